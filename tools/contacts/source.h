// What the import reads contacts from: a source of one format on an open
// file (owned by the caller), the gathering of one card's or record's
// values into the six columns, and the errors that name where the input
// is broken. Owned by the import, one source per file.
#pragma once

#include "contacts/mapping.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nv::contacts {

// The input cannot be read on (a truncated card, an unterminated quote, a
// binary file, a line too long): where names file and line.
class FormatError : public std::runtime_error {
public:
    FormatError(std::string where, const std::string& reason)
        : std::runtime_error(where + ": " + reason), where_(std::move(where)) {}
    const std::string& where() const { return where_; }

private:
    std::string where_;
};

// Buffered reading of a file descriptor, with the line counting that the
// error messages need. Never holds more than one block and one line.
class ByteInput {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    ByteInput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    // The next block of bytes (empty at the end); throws FormatError on a
    // read error.
    std::string_view Block();
    // The next line without its line break (LF, CR LF, CR CR LF or a lone
    // CR), at most max bytes long (FormatError past that); false at the
    // end. line() is then its number, from 1.
    bool Line(std::string* out, std::size_t max);
    long line() const { return line_; }
    // "name:line".
    std::string Where(long line) const { return name_ + ":" + std::to_string(line); }

private:
    bool Fill();

    int fd_;
    std::string name_;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool eof_ = false;
    long line_ = 0;
};

// "4 MiB", "64 KiB", "100 bytes".
std::string SizeText(std::size_t bytes);

// One card or record as it offers its values; Settle turns them into the
// six columns and counts what stays behind under its source's name.
class ContactBuilder {
public:
    // Rank of a value with no preference given; lower ranks are preferred.
    static constexpr int kNoPreference = 1000;
    // Distinct names counted one by one, in a card and in a file; names
    // past them are counted together under kOthers, so that a hostile
    // file of distinct names costs no more memory than a card.
    static constexpr std::size_t kMaxNames = 1000;
    static constexpr const char* kOthers = "others";

    // Where a column's value came from: the property or header, its line.
    struct Origin {
        std::string source;
        long line = 0;
    };

    void Reset();
    // The line of the values offered from now on.
    void SetLine(long line) { line_ = line; }
    // A value of one of our six columns, given by its column's own name.
    void OfferColumn(Column column, std::string value, const std::string& source);
    // A value of a role; source names it in the not-stored count. problem
    // says why the value cannot be stored (text that is not UTF-8, say):
    // the contact is refused for it only if the value is chosen.
    void Offer(Role role, std::string value, int rank, const std::string& source,
               std::string problem = {});
    // A card that stands for an organisation (vCard KIND:org).
    void SetOrganisationCard() { organisationCard_ = true; }
    // A value that has no column.
    void NotStored(std::string_view source);

    // The contact; what was offered but not used is added to notStored.
    // When a chosen value has a problem, *problem tells it and nothing is
    // counted.
    Contact Settle(std::map<std::string, long>* notStored, std::string* problem);
    // After Settle: where the value of a column came from.
    const Origin& OriginOf(Column column) const { return origins_[column]; }

private:
    struct Candidate {
        std::string value;
        int rank = kNoPreference;
        std::string source;
        std::string problem;
        long line = 0;
    };
    Origin origins_[kColumnCount];
    long line_ = 0;
    std::vector<Candidate> byRole_[12];
    Contact direct_;
    bool hasDirect_[kColumnCount] = {};
    bool organisationCard_ = false;
    // Names looked up as string views, without a copy.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, long, NameHash, std::equal_to<>> pendingNotStored_;
};

// A source of contacts in one format.
class ContactSource {
public:
    enum class Result { Contact, Invalid, End };

    virtual ~ContactSource() = default;
    // The next contact (Result::Contact), or one that cannot be taken
    // (Result::Invalid, with the reason), or the end. where names the
    // file, the line and the card or record. Throws FormatError when the
    // input is broken.
    virtual Result Next(Contact* contact, std::string* where, std::string* problem) = 0;
    // Values that have no column, counted by property or header name.
    const std::map<std::string, long>& NotStored() const { return notStored_; }
    // Lines that are not properties, skipped (a bare "FN" line in a card).
    long Skipped() const { return skipped_; }
    // The width of a column in characters (0: none), where a value has a
    // longer and a shorter form (a number and its extension).
    void SetWidth(Column column, int width) { widths_[column] = width; }
    // Where the last contact's value of a column came from, as Next's
    // where but with the line and name of its property or header:
    // "contacts.vcf:14: card 3: TEL".
    virtual std::string WhereOf(Column column) const = 0;
    // The last contact's UID (without "urn:uuid:"), where the format has
    // one; empty otherwise.
    virtual std::string Uid() const { return {}; }

protected:
    std::map<std::string, long> notStored_;
    long skipped_ = 0;
    int widths_[kColumnCount] = {};
};

}  // namespace nv::contacts
