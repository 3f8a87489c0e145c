// The SQLite driver's translation of SQLite result codes into engine codes:
// the one table that maps them. Owned by the SQLite driver.
#pragma once

#include "engine/status.h"

#include <string>

struct sqlite3;

namespace nv::engine::sqlite {

// The engine code for an SQLite result code (extended codes first, then
// their primary code).
Code MapResultCode(int rc);

// A failed Status for rc: the entry keeps SQLite's number as its native code
// and SQLite's message (of db when given, else the code's own text) as context.
// With about, an entry of ours naming what failed (a file) comes first.
Status ErrorStatus(int rc, ::sqlite3* db, const std::string& about = {});

}  // namespace nv::engine::sqlite
