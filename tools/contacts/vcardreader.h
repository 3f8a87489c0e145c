// Reading contacts from vCard 2.1, 3.0 and 4.0 (RFC 2426, RFC 6350): line
// folding, CRLF or LF, a byte-order mark, escapes, the parameter forms of
// all three versions, item groups, quoted-printable and CHARSET in 2.1,
// many cards per file. Streams: only the card being read is held, and no
// line longer than kMaxLine is read.
#pragma once

#include "contacts/source.h"

#include <string>
#include <string_view>
#include <vector>

namespace nv::contacts {

class VcardReader : public ContactSource {
public:
    static constexpr std::size_t kMaxLine = 4 * 1024 * 1024;
    // What one card may hold of the properties that feed the columns: in
    // bytes, and in properties (each costs memory, empty or not).
    static constexpr std::size_t kMaxCard = 16 * 1024 * 1024;
    static constexpr std::size_t kMaxProperties = 128 * 1024;

    // in is read to its end; name is the file's name in messages.
    explicit VcardReader(ByteInput& in) : in_(in) {}
    Result Next(Contact* contact, std::string* where, std::string* problem) override;
    std::string WhereOf(Column column) const override;
    std::string Uid() const override { return uid_; }

private:
    // A content line split in place: the name upper case without its
    // group, the text between the name and the colon, the raw value.
    struct Line {
        std::string name;
        std::string_view params;
        std::string_view value;
    };
    // A property kept until the card's end, when its version is known.
    struct Property {
        std::string name;
        std::string params;
        std::string value;  // still encoded and escaped
        long line = 0;
    };
    // The next unfolded line; false at the end. *first is its first line.
    bool LogicalLine(std::string* out, long* first);
    bool Physical(std::string* out, long* lineNo);
    // Splits a content line; false when it has no colon.
    static bool Split(std::string_view line, Line* p);
    // Decodes the first count kept properties of a card into the builder.
    void Decode(std::size_t count, const std::string& version);

    ByteInput& in_;
    std::string line_, next_, lookahead_;
    std::vector<Property> kept_;  // the card's; their storage goes on to the next
    long lookaheadLine_ = 0;
    bool hasLookahead_ = false;
    bool started_ = false;
    long cards_ = 0;
    long begun_ = 0;  // the line of the last card's BEGIN
    std::string uid_;
    ContactBuilder builder_;
};

}  // namespace nv::contacts
