// The CSV reader: feeding libcsv, the header's columns and the settling of
// each record into the six columns.
#include "contacts/csvreader.h"

#include "contacts/text.h"
#include "core/fold.h"

#include "core/component.h"
#include "core/text.h"

#include <cctype>
#include <cstring>
#include <unordered_map>

namespace nv::contacts {

namespace {

// The separator of a header line: ";" when it has more of them than ","
// outside quotes.
char DetectSeparator(std::string_view text) {
    // A doubled quote inside a quoted value flips the state twice and so changes nothing.
    // "Name;Phone;Fax,2" has two semicolons against one comma and gives ';'; a tie, or a line with
    // neither, gives ','.
    int commas = 0, semicolons = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '\n' && !quoted) break;
        if (c == '"') quoted = !quoted;
        if (!quoted && c == ',') ++commas;
        if (!quoted && c == ';') ++semicolons;
    }
    return semicolons > commas ? ';' : ',';
}

// Google's values hold several entries joined by " ::: ".
std::vector<std::string> GoogleEntries(const std::string& value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = value.find(" ::: ", start);
        out.push_back(
            value.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 5;
    }
    return out;
}

std::string TooLong() {
    return "a record of more than " + SizeText(CsvReader::kMaxRecord) + " or " +
           Thousands(CsvReader::kMaxFields) + " values";
}

// Outlook's e-mail columns: "E-mail Address" is 1, "E-mail 2 Address" 2,
// and so on; part is "Address" or "Type". 0 for other names.
int OutlookSlot(std::string_view name, std::string_view part) {
    if (name.size() < 8 || !SameText(name.substr(0, 7), "E-mail ")) return 0;
    name.remove_prefix(7);
    int n = 1;
    if (name.size() > 2 && name[0] >= '2' && name[0] <= '9' && name[1] == ' ') {
        n = name[0] - '0';
        name.remove_prefix(2);
    }
    return SameText(name, part) ? n : 0;
}

}  // namespace

CsvReader::CsvReader(ByteInput& in) : in_(in) {
    // libcsv trims blanks (spaces and tabs) around values; inside quotes
    // they are kept.
    csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI);
}

CsvReader::~CsvReader() { csv_free(&parser_); }

void CsvReader::OnField(void* data, std::size_t size, void* self) {
    // No exception may cross libcsv's C frames: a record too long is noted
    // here and raised once csv_parse has returned.
    auto* r = static_cast<CsvReader*>(self);
    r->recordBytes_ += size;
    if (r->recordBytes_ > kMaxRecord || r->fieldCount_ >= kMaxFields) {
        r->tooLong_ = true;
        return;
    }
    // The strings of the record being read keep their storage from record
    // to record.
    if (r->fieldCount_ == r->fields_.size()) r->fields_.emplace_back();
    r->fields_[r->fieldCount_++].assign(data ? static_cast<const char*>(data) : "", size);
}

// Swaps the finished values with the storage of a record already used, taken from spare_. The
// strings that come back still hold old text, so only the first count entries of a record's fields
// are valid.
void CsvReader::OnRecord(int, void* self) {
    auto* r = static_cast<CsvReader*>(self);
    if (r->tooLong_) return;
    if (r->spare_.empty()) r->spare_.emplace_back();
    Record rec = std::move(r->spare_.back());
    r->spare_.pop_back();
    rec.fields.swap(r->fields_);
    rec.count = r->fieldCount_;
    rec.line = r->recordStart_;
    rec.number = r->records_++;
    r->ready_.push_back(std::move(rec));
    r->fieldCount_ = 0;
    r->recordBytes_ = 0;
    r->recordStart_ = r->line_ + 1;
}

void CsvReader::Feed(std::string_view piece) {
    // One line at a time, so that line_ names the line of every callback.
    while (!piece.empty()) {
        const std::size_t nl = piece.find('\n');
        const std::string_view part =
            piece.substr(0, nl == std::string_view::npos ? piece.size() : nl + 1);
        const std::size_t parsed =
            csv_parse(&parser_, part.data(), part.size(), OnField, OnRecord, this);
        if (tooLong_) throw FormatError(in_.Where(recordStart_), TooLong());
        if (parsed != part.size())
            throw FormatError(in_.Where(line_),
                              "a quote out of place (a quoted value must be followed by " +
                                  std::string(1, separator_) + " or the end of the line)");
        if (csv_get_buffer_size(&parser_) > kMaxValue + ByteInput::kBlock)
            throw FormatError(in_.Where(recordStart_),
                              "a value longer than " + SizeText(kMaxValue));
        if (nl != std::string_view::npos) ++line_;
        piece.remove_prefix(part.size());
    }
}

bool CsvReader::Fill() {
    while (ready_.empty() && !ended_) {
        std::string_view block = in_.Block();
        if (block.empty()) {
            ended_ = true;
            const int fini = csv_fini(&parser_, OnField, OnRecord, this);
            if (tooLong_) throw FormatError(in_.Where(recordStart_), TooLong());
            if (fini != 0)
                throw FormatError(in_.Where(recordStart_),
                                  "a quoted value begun in this record is not closed");
            break;
        }
        if (first_) {
            first_ = false;
            if (block.substr(0, 3) == "\xEF\xBB\xBF") block.remove_prefix(3);
            if (block.substr(0, 2) == "\xFF\xFE" || block.substr(0, 2) == "\xFE\xFF")
                throw FormatError(in_.Where(1), "UTF-16 text; save the file as UTF-8");
            separator_ = DetectSeparator(block);
            csv_set_delim(&parser_, static_cast<unsigned char>(separator_));
        }
        Feed(block);
    }
    return !ready_.empty();
}

void CsvReader::ReadHeader() {
    if (!Fill())
        throw FormatError(in_.Where(1), "an empty file (a CSV file starts with its header row)");
    Record header = std::move(ready_.front());
    ready_.pop_front();
    header.fields.resize(header.count);
    bool any = false;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string& raw = header.fields[i];
        if (!ValidUtf8(raw))
            throw FormatError(in_.Where(header.line), "binary data, not a CSV file");
        Source s;
        s.name = TrimBlanks(raw);
        if (s.name.empty()) s.name = "column " + std::to_string(i + 1);
        for (std::size_t c = 0; c < kColumnCount; ++c)
            if (SameText(s.name, kColumns[c].column)) {
                s.kind = Source::OwnColumn;
                s.column = static_cast<Column>(c);
            }
        if (s.kind == Source::None)
            for (const CsvHeader& h : kCsvHeaders)
                if (SameText(s.name, h.name)) {
                    s.kind = Source::RoleValue;
                    s.role = h.role;
                    s.preferred = h.preferred;
                }
        if (s.kind == Source::RoleValue && s.role == Role::Email)
            s.slot = OutlookSlot(s.name, "Address");
        if (s.kind == Source::None && (s.slot = OutlookSlot(s.name, "Type"))) {
            s.kind = Source::TypeColumn;
            s.role = Role::Email;
        }
        if (s.kind == Source::None) {
            for (const char* kind : {"Phone", "E-mail"}) {
                const bool phone = std::strcmp(kind, "Phone") == 0;
                if (int n = GoogleSlot(s.name, kind, "Value")) {
                    s.kind = Source::GoogleValue;
                    s.role = phone ? Role::GooglePhone : Role::GoogleEmail;
                    s.slot = n;
                } else if ((n = GoogleSlot(s.name, kind, "Type")) ||
                           (n = GoogleSlot(s.name, kind, "Label"))) {
                    s.kind = Source::TypeColumn;
                    s.role = phone ? Role::GooglePhone : Role::GoogleEmail;
                    s.slot = n;
                }
            }
        }
        any = any || (s.kind != Source::None && s.kind != Source::TypeColumn);
        sources_.push_back(std::move(s));
    }
    // Each value's type column, the first of its kind and slot, found in a
    // hash map: Google's exports may have thousands of them.
    const auto key = [](const Source& s) {
        return (static_cast<long long>(s.slot) << 4) | static_cast<int>(s.role);
    };
    std::unordered_map<long long, std::size_t> typeColumns;
    for (std::size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i].kind == Source::TypeColumn) typeColumns.emplace(key(sources_[i]), i);
    for (Source& s : sources_) {
        s.type = sources_.size();
        if (s.slot == 0 || s.kind == Source::TypeColumn) continue;
        const auto it = typeColumns.find(key(s));
        if (it != typeColumns.end()) s.type = it->second;
    }
    if (!any)
        throw FormatError(
            in_.Where(header.line),
            "the header row names none of the contact columns (NOME, COGNOME, EMAIL, TELEFONO, "
            "TELEFONINO, FAX, or those of a Thunderbird, Google Contacts or Outlook export)");
}

ContactSource::Result CsvReader::Next(Contact* contact, std::string* where, std::string* problem) {
    if (sources_.empty()) ReadHeader();
    if (!Fill()) return Result::End;
    Record r = std::move(ready_.front());
    ready_.pop_front();
    *where = in_.Where(r.line) + ": record " + std::to_string(r.number);
    where_ = *where;
    *problem = Settle(r, contact);
    spare_.push_back(std::move(r));
    return problem->empty() ? Result::Contact : Result::Invalid;
}

std::string CsvReader::WhereOf(Column column) const {
    const ContactBuilder::Origin& o = builder_.OriginOf(column);
    return o.source.empty() ? where_ : where_ + ": " + o.source;
}

std::string CsvReader::Settle(const Record& r, Contact* contact) {
    builder_.Reset();
    builder_.SetLine(r.line);
    for (std::size_t i = sources_.size(); i < r.count; ++i)
        if (!r.fields[i].empty())
            return std::to_string(r.count) + " values, but the header has " +
                   std::to_string(sources_.size()) + " columns";
    auto typeOf = [&](const Source& s) {
        return s.type < r.count ? TrimBlanks(r.fields[s.type]) : std::string();
    };
    bool passPreference =
        false;  // an Outlook Exchange address gives its preference to the next one
    for (std::size_t i = 0; i < sources_.size() && i < r.count; ++i) {
        const Source& s = sources_[i];
        const std::string& v = r.fields[i];
        if (s.kind == Source::TypeColumn) continue;
        if (v.empty()) continue;
        if (s.kind == Source::None) {
            builder_.NotStored(s.name);
            continue;
        }
        // A value that is not text refuses the record only if it is stored.
        const std::string problem =
            ValidUtf8(v) ? std::string() : "the value of " + s.name + " is not valid UTF-8 text";
        if (s.kind == Source::OwnColumn) {
            if (!problem.empty()) return problem;
            builder_.OfferColumn(s.column, v, s.name);
        } else if (s.kind == Source::RoleValue) {
            int rank = s.preferred ? 1 : ContactBuilder::kNoPreference;
            if (s.slot > 0) {
                // Outlook: type EX is an Exchange directory name, not an
                // address; the next SMTP address takes its place.
                if (SameText(typeOf(s), "EX")) {
                    builder_.NotStored(s.name);
                    passPreference = passPreference || s.preferred;
                    continue;
                }
                if (passPreference) rank = 1;
                passPreference = false;
            }
            builder_.Offer(s.role, v, rank, s.name, problem);
        } else {
            const std::string type = Fold(typeOf(s));
            const bool pref = type.rfind('*', 0) == 0;
            Role role = Role::Email;
            if (s.role == Role::GooglePhone) {
                role = type.find("mobile") != std::string::npos  ? Role::Mobile
                       : type.find("fax") != std::string::npos   ? Role::Fax
                       : type.find("pager") != std::string::npos ? Role::Column
                                                                 : Role::Phone;
            }
            const std::vector<std::string> entries = GoogleEntries(v);
            for (std::size_t k = 0; k < entries.size(); ++k) {
                if (role == Role::Column)
                    builder_.NotStored(s.name);
                else
                    builder_.Offer(role, TrimBlanks(entries[k]),
                                   pref && k == 0 ? 1 : ContactBuilder::kNoPreference, s.name,
                                   problem);
            }
        }
    }
    std::string problem;
    *contact = builder_.Settle(&notStored_, &problem);
    return problem;
}

}  // namespace nv::contacts
