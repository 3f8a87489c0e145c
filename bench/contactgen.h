// Makes the benchmark's contact databases: TBLNORVELA with n rows of
// invented, realistic contacts, written once and kept in a cache folder.
#pragma once

#include <string>

namespace nv::bench {

// Path of the database of n contacts under cacheDir, made if missing.
std::string EnsureContactDb(const std::string& cacheDir, long n);

}  // namespace nv::bench
