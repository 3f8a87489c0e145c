// Creating the files the engine and its admin tool write (alias files, new
// database files): owner-only files (0600) in owner-only folders (0700).
#pragma once

#include "engine/status.h"

#include <string>

namespace nv::engine {

// The folder part of path ("." when it has none).
std::string ParentFolder(const std::string& path);
// Creates the missing folders of dir, each 0700; existing ones stay as they are.
Status MakePrivateFolders(const std::string& dir);
// Replaces the file at path by text, atomically, as a 0600 file. A symbolic
// link at path stays: the file it points to is replaced, in its own folder.
Status WritePrivateFile(const std::string& path, const std::string& text);
// Creates an empty 0600 file at path, with its folders; fails if it exists.
Status CreatePrivateFile(const std::string& path);

}  // namespace nv::engine
