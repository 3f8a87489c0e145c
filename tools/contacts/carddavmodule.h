// The meeting point of the contacts command and its CardDAV module
// (norvela-carddav.so in the modules folder): the CardDAV client pulls in
// libcurl, libxml2 and through them TLS, Kerberos, LDAP and more, so it is
// kept out of the command and loaded only for a carddav: target. Every
// other run of the command (import, export, list, a vdir: sync, --help)
// never loads it.
//
// The module exports one C function, NvCardDavModule. The command hands it
// the interface it was built with; the module answers its own and, only
// when the two are the same, the function that opens an address book.
// C++ types cross the boundary after that check alone, so a module of
// another release or build is refused before any of them is touched.
#pragma once

#include "contacts/carddavremote.h"

namespace nv::contacts {

// The interface of this build: its number changes whenever the types that
// cross into the module (remote.h, carddavremote.h) or the entry do, and
// the release is part of it, so that a command and a module of two
// releases never meet.
#define NV_CARDDAV_INTERFACE "norvela-carddav 1 (" NORVELA_VERSION ")"

// What the module's OpenCardDav is.
using OpenCardDavFunction = std::unique_ptr<Remote> (*)(const CardDavOptions& options,
                                                        RemoteStatus* error);

// The name of the entry and its type: NvCardDavModule(wanted, &own) sets own
// to the module's interface and returns its OpenCardDav when wanted is the
// same, else null.
inline constexpr char kCardDavEntry[] = "NvCardDavModule";
extern "C" {
using CardDavEntryFunction = OpenCardDavFunction (*)(const char* wanted, const char** own);
}

// The module's file name in the modules folder.
inline constexpr char kCardDavModuleFile[] = "norvela-carddav.so";

}  // namespace nv::contacts
