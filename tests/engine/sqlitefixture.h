// Helpers for the SQLite driver tests: opening a database file through the
// driver, a second plain connection playing "another program", and value
// conversions for comparisons.
#pragma once

#include "engine/engine.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace nv::test {

// Opens path with the SQLite driver and the extra parameter lines.
engine::Status OpenDb(const std::string& path, std::unique_ptr<engine::Database>* db,
                      const engine::ParamList& extra = {});
// Opens the table of db read-write on its default index (or indexName).
engine::Status OpenTable(engine::Database& db, const std::string& table,
                         std::unique_ptr<engine::Cursor>* cursor,
                         const std::string& indexName = {},
                         engine::OpenMode mode = engine::OpenMode::ReadWrite);

// Another program's connection to the same file; never waits for locks.
class OtherConnection {
public:
    explicit OtherConnection(const std::string& path);
    ~OtherConnection();
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;
    // The SQLite result of running sql.
    int exec(const std::string& sql);

private:
    sqlite3* db_ = nullptr;
};

// Values as text for comparisons: "NULL", numbers in decimal, text as is.
std::string Text(const engine::Value& v);
// Text of each row's column col, moving with next from the beginning.
std::vector<std::string> Walk(engine::Cursor& c, int col);
std::vector<std::string> WalkBack(engine::Cursor& c, int col);

}  // namespace nv::test
