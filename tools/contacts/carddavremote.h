// Opening a CardDAV address book as the other side of a sync: the URL of
// the address book, or of the server only (then found through the
// well-known address, the user's principal and its address-book home).
#pragma once

#include "contacts/remote.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nv::contacts {

struct AddressBookInfo {
    std::string url;
    std::string name;  // its display name; empty when it has none
};

struct CardDavOptions {
    std::string url;  // https://..., or http:// on 127.0.0.1 or ::1 only
    std::string user;
    std::string password;  // never logged or shown
    // Picks one when discovery finds several; returns its index, or -1 to
    // stop (the choices then go into the error).
    std::function<int(const std::vector<AddressBookInfo>&)> choose;
};

// The address book, or null with *error set ("the user name or password
// was refused by https://...", say).
std::unique_ptr<Remote> OpenCardDav(const CardDavOptions& options, RemoteStatus* error);

}  // namespace nv::contacts
