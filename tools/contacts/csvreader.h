// Reading contacts from CSV (RFC 4180: quotes, line breaks inside quoted
// values, UTF-8 with or without a byte-order mark, "," or ";" as the
// separator, found from the header row). The header names our six columns
// or those of a Thunderbird, Google Contacts or Outlook export. Parsing is
// libcsv's; this class feeds it a block at a time, counts lines and keeps
// every value and record within bounds.
#pragma once

#include "contacts/source.h"

#include <csv.h>

#include <deque>
#include <string>
#include <vector>

namespace nv::contacts {

class CsvReader : public ContactSource {
public:
    static constexpr std::size_t kMaxValue = 1024 * 1024;
    // What one record may hold: in bytes, and in values (each costs memory,
    // empty or not).
    static constexpr std::size_t kMaxRecord = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxFields = 128 * 1024;

    explicit CsvReader(ByteInput& in);
    ~CsvReader() override;
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    Result Next(Contact* contact, std::string* where, std::string* problem) override;
    std::string WhereOf(Column column) const override;

    // The separator found ("," until the header has been read).
    char separator() const { return separator_; }

private:
    struct Record {
        std::vector<std::string> fields;  // the first count are this record's
        std::size_t count = 0;
        long line = 0;    // where it starts
        long number = 0;  // records after the header, from 1
    };
    // What one header column feeds.
    struct Source {
        // TypeColumn: a Google "Phone N - Type" or an Outlook "E-mail N Type".
        enum Kind { None, OwnColumn, RoleValue, TypeColumn, GoogleValue } kind = None;
        Column column = kColumnCount;
        Role role = Role::Column;
        bool preferred = false;
        int slot = 0;          // Google's N, or Outlook's (1 for "E-mail Address")
        std::size_t type = 0;  // the column of this value's type; none: sources_.size()
        std::string name;
    };

    static void OnField(void* data, std::size_t size, void* self);
    static void OnRecord(int terminator, void* self);
    // Feeds input until a record is complete or the input ends.
    bool Fill();
    void Feed(std::string_view piece);
    void ReadHeader();
    std::string Settle(const Record& r, Contact* contact);

    ByteInput& in_;
    csv_parser parser_{};
    bool ended_ = false;
    bool first_ = true;
    char separator_ = ',';
    long line_ = 1;         // the line being fed
    long recordStart_ = 1;  // where the record being read starts
    long records_ = 0;
    std::size_t recordBytes_ = 0;
    bool tooLong_ = false;
    std::vector<std::string> fields_;
    std::size_t fieldCount_ = 0;
    std::deque<Record> ready_;
    std::vector<Record> spare_;  // records read, their storage kept for the next
    std::vector<Source> sources_;
    ContactBuilder builder_;
    std::string where_;  // the last record's
};

}  // namespace nv::contacts
