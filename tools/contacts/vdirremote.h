// A folder of .vcf files, one card per file, as khard and vdirsyncer keep
// an address book, seen as the other side of a sync. A card's href is its
// file name; its etag is made of the file's modification time (to the
// nanosecond), inode and size, so any rewrite of the file changes it.
#pragma once

#include "contacts/remote.h"

#include <memory>
#include <string>

namespace nv::contacts {

// The folder at dir, which must exist; null with *error set otherwise.
std::unique_ptr<Remote> OpenVdir(const std::string& dir, RemoteStatus* error);

}  // namespace nv::contacts
