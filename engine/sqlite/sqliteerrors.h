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
// Two kinds get an entry that says more: a file that cannot be written
// (the file or folder the system refuses, and why), and a damaged file,
// which also marks db as damaged (below).
Status ErrorStatus(int rc, ::sqlite3* db, const std::string& about = {});

// A handle on which SQLite found the file damaged: from then on the driver
// writes nothing through it, until the handle is closed (ForgetHandle).
bool Damaged(::sqlite3* db);
void ForgetHandle(::sqlite3* db);
// The refusal of a write through a damaged handle.
Status DamagedRefusal(::sqlite3* db);

}  // namespace nv::engine::sqlite
