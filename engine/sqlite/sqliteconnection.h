// One open SQLite connection, shared by the database object and the cursors
// opened on it, so that a cursor never outlives the handle it reads from.
#pragma once

#include "engine/status.h"

#include <string>

struct sqlite3;

namespace nv::engine::sqlite {

class Connection {
public:
    Connection(::sqlite3* db, std::string path);
    ~Connection();  // closes the handle
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ::sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }

    // Runs fixed SQL text of the driver's own (pragmas, transaction control).
    Status exec(const char* sql);
    // Rolls back a transaction left open by a failed step; nothing otherwise.
    void rollbackIfOpen();

private:
    ::sqlite3* db_;
    std::string path_;
};

}  // namespace nv::engine::sqlite
