// The contact as the import and export formats see it, and the one table
// that maps its six columns to vCard properties and to the CSV headers of
// the exports users have (ours, Thunderbird, Google Contacts, Outlook).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace nv::contacts {

// The six columns of the contact record, in the window's order.
enum Column : std::size_t { kNome, kCognome, kEmail, kTelefono, kTelefonino, kFax, kColumnCount };

// One contact's six values (empty: none), in Column order.
using Contact = std::array<std::string, kColumnCount>;

// What a source value stands for. A CSV header (or a vCard property) with
// one of these roles feeds the column the roles below lead to.
enum class Role {
    Column,        // one of our own six columns, by its name
    Given,         // first name: NOME
    Additional,    // middle names: after the first name in NOME
    Family,        // surname: COGNOME
    FullName,      // the whole name, used when there is no first name or surname
    Organisation,  // the surname of a card that has no personal name
    Email,         // EMAIL: the preferred one, else the first
    Phone,         // TELEFONO: voice, home or work, not cell or fax
    Mobile,        // TELEFONINO
    Fax,           // FAX
    GooglePhone,   // Google's "Phone N - Value": the role comes from "Phone N - Type"
    GoogleEmail,   // Google's "E-mail N - Value"
};

struct ColumnMapping {
    const char* column;  // the column's name in TBLNORVELA and in our CSV header
    const char* label;   // the window's label, for the list command
    const char* vcard;   // where the value comes from in a vCard, for the README
    // The vCard property that holds the value, which a sync replaces in a
    // card it sends back (N and FN together for the two names); every
    // other property of the card is kept as it is.
    const char* property;
};

// The property of a card's identity: a contact's own UID in the cards we
// write; a card of ours coming back is known by it.
inline constexpr char kUidProperty[] = "UID";

// NOME = the N given name (with additional names after it); COGNOME = the N
// family name; without N, from FN (the last word the surname, the rest the
// first name), and for an organisation-only card its ORG as the surname;
// EMAIL, TELEFONO, TELEFONINO and FAX as below.
inline constexpr std::array<ColumnMapping, kColumnCount> kColumns{{
    {"NOME", "Nome", "N given name, then N additional names; else FN but its last word", "N"},
    {"COGNOME", "Cognome", "N family name; else the last word of FN; else ORG", "N"},
    {"EMAIL", "e-mail", "EMAIL: the preferred one (PREF, TYPE=pref), else the first", "EMAIL"},
    {"TELEFONO", "Telefono",
     "TEL of type voice, home or work (or none) that is not cell or fax: the preferred one, else "
     "the first",
     "TEL"},
    {"TELEFONINO", "Telefonino", "TEL of type cell: the preferred one, else the first", "TEL"},
    {"FAX", "Fax", "TEL of type fax: the preferred one, else the first", "TEL"},
}};

// A CSV header name of a known export and what it holds; names compare
// without regard to case. A preferred source wins over the others of its
// role; among equals the first in the file's column order wins.
struct CsvHeader {
    const char* name;
    Role role;
    bool preferred = false;
};

inline constexpr CsvHeader kCsvHeaders[] = {
    // Thunderbird
    {"First Name", Role::Given},
    {"Last Name", Role::Family},
    {"Display Name", Role::FullName},
    {"Primary Email", Role::Email, true},
    {"Secondary Email", Role::Email},
    {"Work Phone", Role::Phone},
    {"Home Phone", Role::Phone},
    {"Mobile Number", Role::Mobile},
    {"Fax Number", Role::Fax},
    {"Organization", Role::Organisation},
    // Google Contacts (the current export and the older one)
    {"Middle Name", Role::Additional},
    {"Name", Role::FullName},
    {"Given Name", Role::Given},
    {"Additional Name", Role::Additional},
    {"Family Name", Role::Family},
    {"Organization Name", Role::Organisation},
    {"Organization 1 - Name", Role::Organisation},
    // Outlook
    {"E-mail Address", Role::Email, true},
    {"E-mail 2 Address", Role::Email},
    {"E-mail 3 Address", Role::Email},
    {"Primary Phone", Role::Phone, true},
    {"Business Phone", Role::Phone},
    {"Business Phone 2", Role::Phone},
    {"Home Phone 2", Role::Phone},
    {"Other Phone", Role::Phone},
    {"Company Main Phone", Role::Phone},
    {"Mobile Phone", Role::Mobile},
    {"Business Fax", Role::Fax},
    {"Home Fax", Role::Fax},
    {"Other Fax", Role::Fax},
    {"Company", Role::Organisation},
};

// The column a role feeds, or kColumnCount for the name roles that are
// combined (Given, Additional, Family, FullName, Organisation).
Column ColumnOf(Role role);

// The header names of Google's typed columns: "Phone 3 - Value" gives 3
// for the Value or Type of its kind; 0 when name is not one of them.
int GoogleSlot(std::string_view name, std::string_view kind, std::string_view part);

// Splits a full name: the last word is the surname, the rest the first
// name; "Surname, First name" with one comma the other way round. Blanks
// around and between words are not kept.
void SplitFullName(std::string_view full, std::string* first, std::string* last);

}  // namespace nv::contacts
