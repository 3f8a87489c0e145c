// A prepared SQLite statement owned by a cursor or database object: binding
// engine values, stepping, reading typed values, and the reset after use.
#pragma once

#include "engine/status.h"
#include "engine/value.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace nv::engine::sqlite {

// A value as SQLite holds it: an engine value, and whether text is a blob.
struct SqlValue {
    Value value;
    bool blob = false;
    bool operator==(const SqlValue&) const = default;
};

class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Status prepare(::sqlite3* db, const std::string& sql);
    bool prepared() const { return stmt_ != nullptr; }
    void finalize();
    // The text it was prepared from.
    const std::string& sql() const { return sql_; }
    // Hands the prepared statement over to other (finalizing what other
    // held); this one is left unprepared.
    void moveTo(Statement& other);

    Status bind(int index, const SqlValue& v);
    // Binds v without a copy: v must stay unchanged until the statement
    // is reset (a bulk append binds its caller's row this way).
    Status bindInPlace(int index, const Value& v, bool blob);
    // Binds a pointer that only an SQL function of ours reads back by its
    // type name (sqlite3_value_pointer); p must outlive the run.
    Status bindPointer(int index, void* p, const char* type);
    // Steps once: *row true on a row, false when done; a failure otherwise.
    Status step(bool* row);
    // Ends the use: resets the statement and clears its bindings, so that
    // it holds no lock on the database file.
    void reset();

    int columnCount() const;
    // How often SQLite prepared it again because the schema changed under
    // it (since it was first prepared).
    int reprepares() const;
    // The machine's steps since the last call (SQLITE_STMTSTATUS_VM_STEP).
    int takeSteps();
    // Column i as SQLite stored it.
    SqlValue raw(int i) const;
    // Column i as the engine hands it out for a column of type t.
    Value typed(int i, FieldType t) const;
    // As raw and typed, into a value that may hold an earlier row's: text
    // goes into the string already there, so a row read over another of
    // the same shape allocates nothing.
    void rawInto(int i, SqlValue* out) const;
    void typedInto(int i, FieldType t, Value* out) const;

private:
    Status bindAs(int index, const Value& v, bool blob, void (*keep)(void*));
    // Column i into out; true when SQLite stored it as a blob.
    bool valueInto(int i, Value* out) const;

    ::sqlite3* db_ = nullptr;
    ::sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
};

// Resets a statement when the scope that used it ends, on every path.
class ResetGuard {
public:
    explicit ResetGuard(Statement& s) : s_(s) {}
    ~ResetGuard() { s_.reset(); }
    ResetGuard(const ResetGuard&) = delete;
    ResetGuard& operator=(const ResetGuard&) = delete;

private:
    Statement& s_;
};

}  // namespace nv::engine::sqlite
