// One vCard held as text, as a sync keeps a card of the other side: its
// six values as the import reads them, its UID, and the card with new
// values put into it so that everything else it holds stays as it was.
#pragma once

#include "contacts/mapping.h"

#include <string>

namespace nv::contacts {

struct CardValues {
    Contact contact;
    std::string uid;  // without a "urn:uuid:" in front; empty when the card has none
};

// The first card of text; false with *problem set when it cannot be read.
bool ReadCardText(const std::string& text, CardValues* out, std::string* problem);

// card with the properties that hold the six columns set to contact's
// values; every other line of card is kept byte for byte (its folding,
// its parameters, its groups, the properties we have no column for).
// Where a column's property is changed only its value is replaced.
std::string MergeCard(const std::string& card, const Contact& contact);

// A new card for contact with uid, as the export writes it.
std::string NewCard(const Contact& contact, const std::string& uid);

}  // namespace nv::contacts
