// The SQL function that a find runs in SQLite: nv_find(state, v1, v2, ...)
// is true for a row in which one of the values, folded, holds the folded
// text that the bound state carries. It counts the rows it is asked about
// and, at the state's limit, is true for that row too (noting that it was no
// match), so that one statement looks through at most that many rows.
#pragma once

#include "engine/status.h"

#include <string>

struct sqlite3;

namespace nv::engine::sqlite {

// What one find step hands the function, bound as a pointer of type
// kFindStateType.
struct FindState {
    std::string needle;    // folded
    long long limit = 0;   // rows to look at, at most
    long long seen = 0;    // rows looked at so far
    bool matched = false;  // the last row looked at holds the text
    bool stopped = false;  // the limit was reached: every later row passes
    std::string scratch;
};

inline constexpr const char* kFindStateType = "nv_find_state";

// Registers nv_find on a connection (only for direct use in statements:
// no trigger, view or schema can call it).
Status RegisterFindFunction(::sqlite3* db);

}  // namespace nv::engine::sqlite
