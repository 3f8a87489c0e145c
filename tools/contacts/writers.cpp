// The vCard and CSV writers.
#include "contacts/writers.h"

#include "core/text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

namespace nv::contacts {

namespace {

// FNV-1a, then a final mix so that close keys give unlike UIDs.
std::uint64_t Hash(const std::string& text, std::uint64_t hash) {
    // Read as unsigned char so that bytes above 0x7F give the same hash whether or not char is
    // signed.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ULL;
    hash ^= hash >> 33;
    return hash;
}

}  // namespace

void EscapeText(const std::string& value, std::string* out) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The plain run up to the next character to escape goes in whole.
        std::size_t end = i;
        while (end < value.size() && value[end] != '\\' && value[end] != ',' && value[end] != ';' &&
               value[end] != '\n' && value[end] != '\r')
            ++end;
        out->append(value, i, end - i);
        if (end == value.size()) break;
        i = end;
        const char c = value[i];
        switch (c) {
        case '\\': *out += "\\\\"; break;
        case ',': *out += "\\,"; break;
        case ';': *out += "\\;"; break;
        case '\n': *out += "\\n"; break;
        case '\r':
            *out += "\\n";
            if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
            break;
        default: break;  // the run stops only at the characters above
        }
    }
}

bool StartsLikeUri(std::string_view value) {
    for (std::string_view scheme : {"mailto:", "tel:"})
        if (value.size() >= scheme.size() && SameText(value.substr(0, scheme.size()), scheme))
            return true;
    return false;
}

void FoldLine(const std::string& line, std::string* out) {
    std::size_t pos = 0;
    std::size_t room = 75;
    while (line.size() - pos > room) {
        std::size_t cut = pos + room;
        while (cut > pos && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out->append(line, pos, cut - pos);
        *out += "\r\n ";
        pos = cut;
        room = 74;
    }
    out->append(line, pos, std::string::npos);
    *out += "\r\n";
}

std::string StableUid(const std::string& alias, const std::string& key) {
    std::string lowered = alias;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string text = "norvela-contacts\n" + lowered + "\n" + key;
    const std::uint64_t a = Hash(text, 0xcbf29ce484222325ULL);
    const std::uint64_t b = Hash(text, 0x84222325cbf29ce4ULL);
    // Laid out as a UUID of the custom version 8 (RFC 9562), in lower-case
    // hexadecimal digits written here (one per contact of an export: a
    // formatted print would cost more than the card).
    std::string uid = "urn:uuid:";
    auto hex = [&uid](std::uint64_t v, int digits) {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            uid.push_back("0123456789abcdef"[(v >> shift) & 0xF]);
    };
    hex(a >> 32, 8);
    uid.push_back('-');
    hex((a >> 16) & 0xFFFF, 4);
    uid += "-8";
    hex(a & 0x0FFF, 3);
    uid.push_back('-');
    hex(0x8000 | ((b >> 48) & 0x3FFF), 4);
    uid.push_back('-');
    hex(b & 0xFFFFFFFFFFFFULL, 12);
    return uid;
}

void VcardWriter::Write(const Contact& c, const std::string& uid, std::string* out) const {
    const bool v4 = version_ == "4.0";
    *out += "BEGIN:VCARD\r\nVERSION:" + version_ + "\r\n";
    std::string line;
    line = "UID:" + uid;
    FoldLine(line, out);
    std::string full = c[kNome];
    if (!c[kNome].empty() && !c[kCognome].empty()) full += " ";
    full += c[kCognome];
    line = "FN:";
    EscapeText(full, &line);
    FoldLine(line, out);
    line = "N:";
    EscapeText(c[kCognome], &line);
    line += ";";
    EscapeText(c[kNome], &line);
    line += ";;;";
    FoldLine(line, out);
    struct Typed {
        Column column;
        const char* prefix;
    };
    const Typed typed[] = {
        {kEmail, v4 ? "EMAIL:" : "EMAIL;TYPE=INTERNET:"},
        {kTelefono, v4 ? "TEL;TYPE=voice:" : "TEL;TYPE=VOICE:"},
        {kTelefonino, v4 ? "TEL;TYPE=cell:" : "TEL;TYPE=CELL:"},
        {kFax, v4 ? "TEL;TYPE=fax:" : "TEL;TYPE=FAX:"},
    };
    for (const Typed& t : typed) {
        const std::string& value = c[t.column];
        if (value.empty()) continue;
        line = t.prefix;
        // Text that starts like a URI is marked as text, or a reader would
        // take "mailto:" or "tel:" for the scheme and drop it.
        if (StartsLikeUri(value)) line.insert(line.size() - 1, ";VALUE=text");
        EscapeText(value, &line);
        FoldLine(line, out);
    }
    *out += "END:VCARD\r\n";
}

void WriteCsvHeader(std::string* out) {
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        if (i) out->push_back(',');
        *out += kColumns[i].column;
    }
    *out += "\r\n";
}

void WriteCsvRecord(const Contact& c, std::string* out) {
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        if (i) out->push_back(',');
        const std::string& v = c[i];
        // Blanks at either end are kept only inside quotes.
        const bool blankEnds = !v.empty() && (v.front() == ' ' || v.front() == '\t' ||
                                              v.back() == ' ' || v.back() == '\t');
        // One pass over the value (find_first_of would search the set of
        // four for each of its characters).
        const bool special = std::any_of(v.begin(), v.end(), [](char ch) {
            return ch == ',' || ch == '"' || ch == '\r' || ch == '\n';
        });
        if (!blankEnds && !special) {
            *out += v;
            continue;
        }
        out->push_back('"');
        for (char ch : v) {
            if (ch == '"') out->push_back('"');
            out->push_back(ch);
        }
        out->push_back('"');
    }
    *out += "\r\n";
}

}  // namespace nv::contacts
