// The vCard reader: unfolding, splitting content lines, the parameters of
// the three versions, value decoding (quoted-printable, charsets, escapes)
// and the choice of values for the six columns.
#include "contacts/vcardreader.h"

#include "contacts/text.h"

#include "core/component.h"
#include "core/text.h"

#include <uniconv.h>

#include <cstdlib>
#include <memory>

namespace nv::contacts {

namespace {

bool IsBlankLine(const std::string& line) {
    for (char c : line)
        if (c != ' ' && c != '\t') return false;
    return true;
}

// Independent of the locale, unlike Upper, so property names compare the same under every setting.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// The start of a line for a message, at most about 60 bytes and never cut
// inside a UTF-8 sequence (the message is escaped where it is printed).
std::string Excerpt(std::string_view line) {
    if (line.size() <= 60) return std::string(line);
    std::size_t cut = 60;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return std::string(line.substr(0, cut)) + "...";
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
        if (SameText(text.substr(i, word.size()), word)) return true;
    return false;
}

// Properties whose values the columns may take; the rest are only counted.
bool Kept(std::string_view name) {
    return name == "N" || name == "FN" || name == "ORG" || name == "EMAIL" || name == "TEL" ||
           name == "KIND" || name == "X-ABSHOWAS";
}

// The parameter types that choose a column.
enum Type : unsigned {
    kTypeCell = 1,
    kTypeFax = 2,
    kTypeVoice = 4,
    kTypeHome = 8,
    kTypeWork = 16,
    kTypePager = 32,
    kTypeOtherLine = 64,
};

unsigned TypeBit(std::string_view t) {
    static const struct {
        const char* name;
        unsigned bit;
    } kTypes[] = {{"cell", kTypeCell},       {"mobile", kTypeCell},
                  {"iphone", kTypeCell},     {"fax", kTypeFax},
                  {"voice", kTypeVoice},     {"home", kTypeHome},
                  {"work", kTypeWork},       {"pager", kTypePager},
                  {"video", kTypeOtherLine}, {"textphone", kTypeOtherLine},
                  {"modem", kTypeOtherLine}, {"bbs", kTypeOtherLine}};
    for (const auto& k : kTypes)
        if (SameText(t, k.name)) return k.bit;
    return 0;
}

// What the parameters of a property say, in any of the three versions.
struct Params {
    unsigned types = 0;
    int rank = ContactBuilder::kNoPreference;
    std::string encoding;  // upper case
    std::string charset;
    std::string value;  // VALUE=, upper case: "URI", "TEXT" or none
};

std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

// One type value of TYPE= (or a bare 2.1 parameter).
void AddType(std::string_view t, Params* p) {
    // The older "pref" type ranks the same as PREF=1 of 4.0.
    if (SameText(t, "pref"))
        p->rank = std::min(p->rank, 1);
    else
        p->types |= TypeBit(t);
}

void AddParam(std::string_view part, Params* p) {
    if (part.empty()) return;
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
        // 2.1: a bare value names a type or an encoding.
        if (SameText(part, "QUOTED-PRINTABLE") || SameText(part, "BASE64") ||
            SameText(part, "8BIT") || SameText(part, "7BIT"))
            p->encoding = Upper(part);
        else
            AddType(part, p);
        return;
    }
    const std::string_view name = part.substr(0, eq);
    const std::string_view value = part.substr(eq + 1);
    if (SameText(name, "TYPE")) {
        // 4.0 quotes the whole list: TYPE="voice,cell".
        std::size_t start = 0;
        for (std::size_t i = 0; i <= value.size(); ++i) {
            if (i < value.size() && value[i] != ',') continue;
            std::string_view one = value.substr(start, i - start);
            while (!one.empty() && one.front() == '"') one.remove_prefix(1);
            while (!one.empty() && one.back() == '"') one.remove_suffix(1);
            if (!one.empty()) AddType(one, p);
            start = i + 1;
        }
    } else if (SameText(name, "PREF")) {
        const int n = std::atoi(std::string(Unquote(value)).c_str());
        if (n >= 1 && n <= 100) p->rank = std::min(p->rank, n);
    } else if (SameText(name, "ENCODING")) {
        p->encoding = Upper(Unquote(value));
    } else if (SameText(name, "CHARSET")) {
        p->charset = std::string(Unquote(value));
    } else if (SameText(name, "VALUE")) {
        p->value = Upper(Unquote(value));
    }
}

Params ParseParams(std::string_view text) {
    Params p;
    // Parameters are separated by ";" outside quotes.
    bool quoted = false;
    // Each parameter runs from start to the next separator. The last has no separator after it and
    // is added after the loop; a property without parameters passes an empty part there, which
    // AddParam skips.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == ';' && !quoted) {
            AddParam(text.substr(start, i - start), &p);
            start = i + 1;
        }
    }
    AddParam(text.substr(start), &p);
    return p;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Quoted-printable to bytes; false on a broken escape.
bool DecodeQuotedPrintable(std::string_view in, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '=') {
            out->push_back(in[i]);
            continue;
        }
        // A lone "=" as the last byte is dropped and not treated as a broken escape.
        if (i + 1 >= in.size()) break;  // a soft line break left at the end
        const int hi = i + 1 < in.size() ? HexValue(in[i + 1]) : -1;
        const int lo = i + 2 < in.size() ? HexValue(in[i + 2]) : -1;
        // Both digits must be there: "=C3=A9" gives the two bytes of "é", while "=C" or "=ZZ"
        // fails the whole value.
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

// Bytes in charset to UTF-8; false when the charset is unknown or the
// bytes are not of it.
bool ToUtf8(const std::string& charset, std::string* text) {
    const std::string upper = Upper(charset);
    if (upper.empty() || upper == "UTF-8" || upper == "UTF8" || upper == "US-ASCII") return true;
    std::size_t length = 0;
    uint8_t* converted = u8_conv_from_encoding(charset.c_str(), iconveh_error, text->data(),
                                               text->size(), nullptr, nullptr, &length);
    if (!converted) return false;
    std::unique_ptr<uint8_t, decltype(&std::free)> owned(converted, &std::free);
    text->assign(reinterpret_cast<const char*>(converted), length);
    return true;
}

// Splits at unescaped sep (the escapes stay, for Unescape).
std::vector<std::string> SplitEscaped(std::string_view text, char sep) {
    // Starts with one empty piece, so there is always one more piece than there are separators:
    // "Rossi;Anna;;;" gives five, the last three empty.
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The backslash and the character after it are copied as a pair. An escaped separator
        // therefore does not split, and the second backslash of an escaped backslash cannot escape
        // the separator that follows it.
        if (text[i] == '\\' && i + 1 < text.size()) {
            out.back().push_back(text[i]);
            out.back().push_back(text[++i]);
        } else if (text[i] == sep) {
            out.emplace_back();
        } else {
            out.back().push_back(text[i]);
        }
    }
    return out;
}

// Text escapes: "\\," "\\;" "\\\\" in every version, "\\n" and "\\N" from 3.0 on.
std::string Unescape(std::string_view text, bool v21) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end escapes nothing and is kept.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char next = text[i + 1];
        if (next == ',' || next == ';' || next == '\\' || next == ':') {
            out.push_back(next);
            ++i;
        } else if (!v21 && (next == 'n' || next == 'N')) {
            out.push_back('\n');
            ++i;
        } else {
            // Only the backslash is written for an unknown escape; the next turn copies the
            // character after it, so the text comes through unchanged.
            out.push_back('\\');
        }
    }
    return out;
}

// The values of one component of a structured value, joined by a space.
std::string Component(const std::vector<std::string>& components, std::size_t i, bool v21) {
    if (i >= components.size()) return {};
    if (v21) return TrimBlanks(Unescape(components[i], true));
    std::string out;
    for (const std::string& v : SplitEscaped(components[i], ',')) {
        const std::string one = TrimBlanks(Unescape(v, false));
        if (one.empty()) continue;
        if (!out.empty()) out.push_back(' ');
        out += one;
    }
    return out;
}

// A tel: URI without its scheme (RFC 3966): the number, and the extension
// from its parameters; phone-context and the others are not for people.
void TelUri(std::string_view uri, std::string* number, std::string* extension) {
    std::size_t semi = uri.find(';');
    number->assign(uri.substr(0, semi));
    extension->clear();
    while (semi != std::string_view::npos) {
        uri.remove_prefix(semi + 1);
        semi = uri.find(';');
        const std::string_view param = uri.substr(0, semi);
        if (StartsNoCase(param, "ext=")) extension->assign(param.substr(4));
    }
}

}  // namespace

// One line from the input, or the line LogicalLine read too far and put back. Both come with their
// own line number, so messages stay right after a put-back.
bool VcardReader::Physical(std::string* out, long* lineNo) {
    if (hasLookahead_) {
        hasLookahead_ = false;
        out->swap(lookahead_);  // buffers go round, none is made anew
        *lineNo = lookaheadLine_;
        return true;
    }
    if (!in_.Line(out, kMaxLine)) return false;
    *lineNo = in_.line();
    if (!started_) {
        started_ = true;
        // A byte-order mark can stand only at the start of the file. Left in place, it would
        // become part of the first name and BEGIN would not be recognised.
        if (out->rfind("\xEF\xBB\xBF", 0) == 0) out->erase(0, 3);
        if (out->rfind("\xFF\xFE", 0) == 0 || out->rfind("\xFE\xFF", 0) == 0)
            throw FormatError(in_.Where(1), "UTF-16 text; save the file as UTF-8");
    }
    return true;
}

bool VcardReader::LogicalLine(std::string* out, long* first) {
    if (!Physical(out, first)) return false;
    // Quoted-printable values of 2.1 go on after a line that ends in "=".
    const std::string_view head(out->data(), std::min(out->find(':'), out->size()));
    const bool qp =
        head.find(';') != std::string_view::npos && ContainsNoCase(head, "QUOTED-PRINTABLE");
    std::string& next = next_;
    long nextLine = 0;
    while (Physical(&next, &nextLine)) {
        if (!next.empty() && (next[0] == ' ' || next[0] == '\t')) {
            out->append(next, 1, std::string::npos);
        } else if (qp && !out->empty() && out->back() == '=') {
            out->pop_back();
            out->append(next);
        } else {
            lookahead_.swap(next);
            lookaheadLine_ = nextLine;
            hasLookahead_ = true;
            break;
        }
        if (out->size() > kMaxLine)
            throw FormatError(in_.Where(*first), "a property longer than " + SizeText(kMaxLine));
    }
    return true;
}

// params and value are views into line and hold only until that buffer is read into again.
// "item1.tel;TYPE=cell:123" gives the name "TEL", the params "TYPE=cell" and the value "123".
bool VcardReader::Split(std::string_view line, Line* p) {
    // The name ends at the first ";" or ":"; the parameters at the first
    // ":" outside quotes.
    std::size_t i = 0;
    while (i < line.size() && line[i] != ';' && line[i] != ':') ++i;
    if (i >= line.size()) return false;
    // The group prefix is cut off here, so grouped and plain properties are told apart nowhere
    // else.
    std::string_view name = line.substr(0, i);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name.remove_prefix(dot + 1);  // item1.EMAIL
    p->name.assign(name);
    for (char& c : p->name) c = AsciiUpper(c);
    std::size_t colon = i;
    if (line[i] == ';') {
        bool quoted = false;
        for (colon = i + 1; colon < line.size(); ++colon) {
            if (line[colon] == '"') quoted = !quoted;
            if (line[colon] == ':' && !quoted) break;
        }
        if (colon >= line.size()) return false;
        p->params = line.substr(i + 1, colon - i - 1);
    } else {
        p->params = {};
    }
    p->value = line.substr(colon + 1);
    return true;
}

ContactSource::Result VcardReader::Next(Contact* contact, std::string* where,
                                        std::string* problem) {
    std::string& line = line_;
    long lineNo = 0;
    Line p;
    // Up to the next BEGIN:VCARD.
    for (;;) {
        if (!LogicalLine(&line, &lineNo)) return Result::End;
        if (IsBlankLine(line)) continue;
        if (Split(line, &p) && p.name == "BEGIN" && SameText(p.value, "VCARD")) break;
        if (!ValidUtf8(line)) throw FormatError(in_.Where(lineNo), "binary data, not a vCard file");
        throw FormatError(in_.Where(lineNo),
                          "text outside a card (a card starts with BEGIN:VCARD): it reads \"" +
                              Excerpt(line) + "\"");
    }
    const long begun = lineNo;
    begun_ = begun;
    ++cards_;
    *where = in_.Where(begun) + ": card " + std::to_string(cards_);

    std::size_t kept = 0;
    std::size_t keptBytes = 0;
    std::string version;
    std::string broken;  // the first property that is not one
    builder_.Reset();
    uid_.clear();
    for (;;) {
        if (!LogicalLine(&line, &lineNo))
            throw FormatError(in_.Where(begun),
                              "the card begun here has no END:VCARD (the file ends at line " +
                                  std::to_string(in_.line()) + ")");
        if (IsBlankLine(line)) continue;
        if (!Split(line, &p)) {
            // Not a property (a bare "FN", as one desktop program writes):
            // nothing to take from it.
            ++skipped_;
            continue;
        }
        if (p.name == "END") {
            if (!SameText(p.value, "VCARD") && broken.empty())
                broken = "line " + std::to_string(lineNo) + ": END:" + std::string(p.value);
            break;
        }
        if (p.name == "BEGIN") {
            throw FormatError(in_.Where(begun),
                              "the card begun here has no END:VCARD (another card begins at line " +
                                  std::to_string(lineNo) + ")");
        }
        if (p.name == "VERSION") {
            version = p.value;
            continue;
        }
        if (p.name == kUidProperty) {
            uid_ = TrimBlanks(p.value);
            if (StartsNoCase(uid_, "urn:uuid:")) uid_.erase(0, 9);
        }
        if (!Kept(p.name)) {
            builder_.NotStored(p.name);
            continue;
        }
        // Empty values are held too: the properties count as well as the
        // bytes.
        keptBytes += p.value.size() + p.params.size();
        if (keptBytes > kMaxCard || kept >= kMaxProperties)
            throw FormatError(in_.Where(begun), "a card holding more than " + SizeText(kMaxCard) +
                                                    " or " + Thousands(kMaxProperties) +
                                                    " names, e-mail addresses and numbers");
        // The kept properties' strings are reused from card to card.
        if (kept == kept_.size()) kept_.emplace_back();
        Property& k = kept_[kept++];
        k.name = p.name;
        k.params.assign(p.params);
        k.value.assign(p.value);
        k.line = lineNo;
    }
    if (!broken.empty()) {
        *problem = broken;
        return Result::Invalid;
    }
    Decode(kept, version);
    *contact = builder_.Settle(&notStored_, problem);
    return problem->empty() ? Result::Contact : Result::Invalid;
}

std::string VcardReader::WhereOf(Column column) const {
    const ContactBuilder::Origin& o = builder_.OriginOf(column);
    const std::string card = ": card " + std::to_string(cards_);
    if (o.source.empty()) return in_.Where(begun_) + card;
    return in_.Where(o.line) + card + ": " + o.source;
}

void VcardReader::Decode(std::size_t count, const std::string& version) {
    const bool v21 = version.rfind("2.", 0) == 0;
    bool haveN = false;
    for (std::size_t i = 0; i < count; ++i) {
        const Property& p = kept_[i];
        const Params params = ParseParams(p.params);
        // A value that cannot be read refuses the card only if it is
        // stored: the problem goes with the value to the builder.
        std::string problem;
        std::string raw = p.value;
        builder_.SetLine(p.line);
        if (params.encoding == "QUOTED-PRINTABLE") {
            std::string bytes;
            if (DecodeQuotedPrintable(raw, &bytes))
                raw = std::move(bytes);
            else
                problem = "line " + std::to_string(p.line) + ": broken quoted-printable text in " +
                          p.name;
        } else if (params.encoding == "BASE64" || params.encoding == "B") {
            builder_.NotStored(p.name);
            continue;
        }
        if (problem.empty() && !params.charset.empty() && !ToUtf8(params.charset, &raw))
            problem = "line " + std::to_string(p.line) + ": " + p.name + " is not in the charset " +
                      params.charset;
        if (problem.empty() && !ValidUtf8(raw))
            problem = "line " + std::to_string(p.line) + ": " + p.name + " is not valid UTF-8 text";

        // Every value is taken without the blanks around it, which are not
        // the user's ("N: Doe ; John ;;;").
        if (p.name == "N") {
            const std::vector<std::string> parts = SplitEscaped(raw, ';');
            if (haveN) {
                builder_.NotStored("N");
                continue;
            }
            haveN = true;
            builder_.Offer(Role::Family, Component(parts, 0, v21), 0, "N", problem);
            builder_.Offer(Role::Given, Component(parts, 1, v21), 0, "N", problem);
            builder_.Offer(Role::Additional, Component(parts, 2, v21), 0, "N", problem);
        } else if (p.name == "FN") {
            builder_.Offer(Role::FullName, TrimBlanks(Unescape(raw, v21)),
                           ContactBuilder::kNoPreference, "FN", problem);
        } else if (p.name == "ORG") {
            // The organisation's name is the first component; commas are
            // part of it ("Ximian, Inc."), only ";" separates.
            const std::vector<std::string> parts = SplitEscaped(raw, ';');
            builder_.Offer(Role::Organisation, TrimBlanks(Unescape(parts[0], v21)),
                           ContactBuilder::kNoPreference, "ORG", problem);
        } else if (p.name == "KIND" || p.name == "X-ABSHOWAS") {
            const std::string kind = TrimBlanks(raw);
            if (SameText(kind, "org") || SameText(kind, "organization") ||
                SameText(kind, "company"))
                builder_.SetOrganisationCard();
        } else if (p.name == "EMAIL") {
            // A mailto: URI gives its address; VALUE=text keeps the text as
            // it is (that is how the export writes such a value).
            std::string v = TrimBlanks(Unescape(raw, v21));
            if (params.value != "TEXT" && StartsNoCase(v, "mailto:")) v = TrimBlanks(v.substr(7));
            builder_.Offer(Role::Email, std::move(v), params.rank, "EMAIL", problem);
        } else if (p.name == "TEL") {
            const unsigned t = params.types;
            Role role = Role::Phone;
            if (t & kTypeCell)
                role = Role::Mobile;
            else if (t & kTypeFax)
                role = Role::Fax;
            else if (!(t & (kTypeVoice | kTypeHome | kTypeWork)) &&
                     (t & (kTypePager | kTypeOtherLine)))
                role = Role::Column;  // a pager, say: no column takes it
            std::string v = TrimBlanks(Unescape(raw, v21));
            if (role == Role::Column) {
                if (!v.empty()) builder_.NotStored("TEL");
                continue;
            }
            if (params.value != "TEXT" && StartsNoCase(v, "tel:")) {
                std::string number, extension;
                TelUri(std::string_view(v).substr(4), &number, &extension);
                // The extension where the column has room for it.
                const int width = widths_[ColumnOf(role)];
                std::string withExtension = number + " ext. " + extension;
                if (!extension.empty() &&
                    (width <= 0 || CharCount(withExtension) <= static_cast<std::size_t>(width)))
                    number = std::move(withExtension);
                v = TrimBlanks(number);
            }
            builder_.Offer(role, std::move(v), params.rank, "TEL", problem);
        }
    }
}

}  // namespace nv::contacts
