// Cards as text: read through the import's own vCard reader, so that a
// sync and an import take the same values from a card; merged line by
// line, so that what we do not store is never rewritten.
#include "contacts/cardtext.h"

#include "contacts/source.h"
#include "contacts/vcardreader.h"
#include "contacts/writers.h"

#include "core/text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace nv::contacts {

namespace {

// The reader reads a descriptor: the card goes into an anonymous file.
class TextInput {
public:
    explicit TextInput(const std::string& text) : fd_(::memfd_create("card", MFD_CLOEXEC)) {
        std::size_t done = 0;
        while (fd_ >= 0 && done < text.size()) {
            const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (fd_ >= 0) ::lseek(fd_, 0, SEEK_SET);
    }
    ~TextInput() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

constexpr char kInputName[] = "card";

// The line a column's value came from ("card:14: card 1: TEL"), or 0.
long OriginLine(const std::string& where) {
    const std::size_t first = where.find(':');
    const std::size_t second = where.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) return 0;
    // Without a property named after the card number the value had none.
    if (where.find(':', where.find("card", second)) == std::string::npos) return 0;
    return std::strtol(where.c_str() + first + 1, nullptr, 10);
}

bool Read(const std::string& text, CardValues* out, long origins[kColumnCount],
          std::string* problem) {
    TextInput input(text);
    if (input.fd() < 0) {
        *problem = "cannot hold the card";
        return false;
    }
    ByteInput bytes(input.fd(), kInputName);
    VcardReader reader(bytes);
    std::string where;
    try {
        if (reader.Next(&out->contact, &where, problem) != ContactSource::Result::Contact) {
            if (problem->empty()) *problem = "no card";
            return false;
        }
    } catch (const FormatError& e) {
        *problem = e.what();
        return false;
    }
    for (std::size_t c = 0; c < kColumnCount; ++c)
        origins[c] = OriginLine(reader.WhereOf(static_cast<Column>(c)));
    return true;
}

// A logical line of a card: its physical lines as they are, the number
// of the first, and the line unfolded.
struct CardLine {
    long first = 0;
    std::string raw;
    std::string unfolded;
};

std::vector<CardLine> SplitLines(const std::string& text) {
    std::vector<CardLine> lines;
    long number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string physical = text.substr(pos, end - pos);
        pos = end;
        ++number;
        std::string bare = physical;
        while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
        const bool continues = !bare.empty() && (bare[0] == ' ' || bare[0] == '\t');
        if (continues && !lines.empty()) {
            lines.back().raw += physical;
            lines.back().unfolded += bare.substr(1);
        } else {
            lines.push_back({number, physical, bare});
        }
    }
    return lines;
}

// Where the value of a content line starts: after the first colon that is
// not inside a quoted parameter.
std::size_t ValueStart(const std::string& line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) return i + 1;
    }
    return std::string::npos;
}

// The property name of a line, upper case and without its group.
std::string NameOf(const std::string& line) {
    std::size_t end = line.find_first_of(";:");
    std::string name = line.substr(0, end);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(0, dot + 1);
    return Upper(name);
}

// The components of a structured value, split at the semicolons that are
// not escaped; each keeps its escapes.
std::vector<std::string> Components(const std::string& value) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            parts.back() += value.substr(i, 2);
            ++i;
        } else if (value[i] == ';') {
            parts.emplace_back();
        } else {
            parts.back() += value[i];
        }
    }
    return parts;
}

std::string Escaped(const std::string& value) {
    std::string out;
    EscapeText(value, &out);
    return out;
}

std::string Folded(const std::string& line) {
    std::string out;
    FoldLine(line, &out);
    return out;
}

// The lines of the export's card for contact whose property is name, in
// their order.
std::vector<std::string> WriterLines(const Contact& contact, const std::string& version,
                                     const std::string& name) {
    std::string card;
    VcardWriter(version == "4.0" ? "4.0" : "3.0").Write(contact, "x", &card);
    std::vector<std::string> out;
    for (const CardLine& line : SplitLines(card))
        if (NameOf(line.unfolded) == name) out.push_back(line.raw);
    return out;
}

// The export's line for a column's property (EMAIL, or the TEL of its kind).
std::string WriterLineFor(const Contact& contact, const std::string& version, Column column) {
    Contact only{};
    only[column] = contact[column];
    const std::vector<std::string> lines = WriterLines(only, version, kColumns[column].property);
    return lines.empty() ? std::string() : lines.front();
}

std::string Merge(const std::string& card, const Contact& contact, const Contact& old,
                  const long origins[kColumnCount], bool graft) {
    std::vector<CardLine> lines = SplitLines(card);
    std::string version = "3.0";
    for (const CardLine& line : lines)
        if (NameOf(line.unfolded) == "VERSION") {
            const std::size_t v = ValueStart(line.unfolded);
            if (v != std::string::npos) version = Trim(line.unfolded.substr(v));
        }
    std::vector<std::string> added;  // before END
    auto lineAt = [&](long first) -> CardLine* {
        for (CardLine& line : lines)
            if (line.first == first) return &line;
        return nullptr;
    };

    if (contact[kNome] != old[kNome] || contact[kCognome] != old[kCognome]) {
        bool hadN = false, hadFn = false;
        for (CardLine& line : lines) {
            const std::string name = NameOf(line.unfolded);
            const std::size_t v = ValueStart(line.unfolded);
            if (v == std::string::npos) continue;
            if (name == "N" && !hadN) {
                hadN = true;
                // The family and given names change; prefixes and suffixes stay.
                std::vector<std::string> parts = Components(line.unfolded.substr(v));
                parts.resize(std::max<std::size_t>(parts.size(), 5));
                parts[0] = Escaped(contact[kCognome]);
                parts[1] = Escaped(contact[kNome]);
                parts[2].clear();
                std::string value;
                for (std::size_t i = 0; i < parts.size(); ++i) value += (i ? ";" : "") + parts[i];
                line.raw = Folded(line.unfolded.substr(0, v) + value);
            } else if (name == "FN" && !hadFn) {
                hadFn = true;
                std::string full = contact[kNome];
                if (!full.empty() && !contact[kCognome].empty()) full += " ";
                full += contact[kCognome];
                // A card must have a name: with both names gone it keeps its own.
                if (!full.empty()) line.raw = Folded(line.unfolded.substr(0, v) + Escaped(full));
            }
        }
        if (!hadN)
            for (const std::string& l : WriterLines(contact, version, "N")) added.push_back(l);
        if (!hadFn)
            for (const std::string& l : WriterLines(contact, version, "FN")) added.push_back(l);
    }
    for (Column column : {kEmail, kTelefono, kTelefonino, kFax}) {
        if (contact[column] == old[column]) continue;
        CardLine* line = origins[column] ? lineAt(origins[column]) : nullptr;
        if (line && contact[column].empty()) {
            line->raw.clear();
            continue;
        }
        const std::size_t v = line ? ValueStart(line->unfolded) : std::string::npos;
        // The property keeps its group and parameters (its kind, its
        // preference); a URI value keeps its scheme, where the new value
        // can be one (a number with blanks is no tel: URI).
        std::string scheme;
        if (line && v != std::string::npos)
            for (const char* s : {"tel:", "mailto:"}) {
                const std::string prefix = line->unfolded.substr(v, std::string(s).size());
                if (SameText(prefix, s)) scheme = prefix;
            }
        const bool asUri =
            !scheme.empty() && contact[column].find_first_of(" \t,;\\") == std::string::npos;
        if (line && v != std::string::npos && graft && !StartsLikeUri(contact[column]) &&
            (scheme.empty() || asUri)) {
            line->raw = Folded(line->unfolded.substr(0, v) + scheme + Escaped(contact[column]));
        } else {
            if (line) line->raw.clear();
            if (!contact[column].empty()) added.push_back(WriterLineFor(contact, version, column));
        }
    }
    std::string out;
    bool placed = false;
    for (const CardLine& line : lines) {
        if (!placed && NameOf(line.unfolded) == "END") {
            for (const std::string& l : added) out += l;
            placed = true;
        }
        out += line.raw;
    }
    if (!placed)
        for (const std::string& l : added) out += l;
    return out;
}

// Whether a merged card reads back as the contact. A value emptied here
// may leave another property of its kind to be read in its place: that
// one is the card's own and stays.
bool ReadsAs(const Contact& back, const Contact& contact) {
    for (std::size_t c = 0; c < kColumnCount; ++c)
        if (!contact[c].empty() && back[c] != contact[c]) return false;
    return true;
}

}  // namespace

bool ReadCardText(const std::string& text, CardValues* out, std::string* problem) {
    long origins[kColumnCount] = {};
    out->uid.clear();
    if (!Read(text, out, origins, problem)) return false;
    for (const CardLine& line : SplitLines(text)) {
        if (NameOf(line.unfolded) != kUidProperty) continue;
        const std::size_t v = ValueStart(line.unfolded);
        if (v == std::string::npos) continue;
        out->uid = Trim(line.unfolded.substr(v));
        if (out->uid.rfind("urn:uuid:", 0) == 0) out->uid.erase(0, 9);
        break;
    }
    return true;
}

std::string MergeCard(const std::string& card, const Contact& contact) {
    CardValues old;
    long origins[kColumnCount] = {};
    std::string problem;
    if (!Read(card, &old, origins, &problem)) return NewCard(contact, "");
    // Grafting the new values onto the old lines keeps their parameters;
    // where that reads back otherwise (another line of the same kind then
    // wins), the changed lines are written anew.
    for (bool graft : {true, false}) {
        std::string merged = Merge(card, contact, old.contact, origins, graft);
        CardValues back;
        long ignored[kColumnCount] = {};
        if (!graft || (Read(merged, &back, ignored, &problem) && ReadsAs(back.contact, contact)))
            return merged;
    }
    return card;
}

std::string NewCard(const Contact& contact, const std::string& uid) {
    std::string out;
    VcardWriter("3.0").Write(contact, uid, &out);
    return out;
}

}  // namespace nv::contacts
