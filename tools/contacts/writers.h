// Writing contacts as vCard 3.0 or 4.0 cards and as CSV records with our
// six columns, and the stable UID of a card. Each call appends to a
// caller's buffer, so that an export writes large blocks.
#pragma once

#include "contacts/mapping.h"

#include <string>
#include <string_view>

namespace nv::contacts {

// "urn:uuid:..." derived from the alias and the row's key: the same row of
// the same alias gets the same UID in every export.
std::string StableUid(const std::string& alias, const std::string& key);

// A text value with the escapes of vCard 3.0 and 4.0, appended to out.
void EscapeText(const std::string& value, std::string* out);
// A content line folded at 75 octets, never inside a UTF-8 sequence, and
// its CRLF, appended to out.
void FoldLine(const std::string& line, std::string* out);
// Whether a value starts with a scheme ("mailto:", "tel:") that a reader
// takes off a URI.
bool StartsLikeUri(std::string_view value);

class VcardWriter {
public:
    // version "3.0" or "4.0".
    explicit VcardWriter(std::string version) : version_(std::move(version)) {}
    // One card: FN built from the two names, N, the e-mail and the numbers.
    // A line break in a value is written as "\n" (a carriage return too:
    // vCard has no other line break). A value that starts with "mailto:"
    // or "tel:" is marked VALUE=text, so that it is read back as it is.
    void Write(const Contact& contact, const std::string& uid, std::string* out) const;

private:
    std::string version_;
};

// The header row "NOME,COGNOME,EMAIL,TELEFONO,TELEFONINO,FAX".
void WriteCsvHeader(std::string* out);
// One record; a value is quoted only when it holds a comma, a quote or a
// line break, or starts or ends with a blank. Lines end in CRLF.
void WriteCsvRecord(const Contact& contact, std::string* out);

}  // namespace nv::contacts
