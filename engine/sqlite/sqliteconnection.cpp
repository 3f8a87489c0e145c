// One shared SQLite connection handle.
#include "engine/sqlite/sqliteconnection.h"

#include "engine/sqlite/sqliteerrors.h"

#include <sqlite3.h>

namespace nv::engine::sqlite {

Connection::Connection(::sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

Connection::~Connection() {
    // close_v2 defers the close until the last statement is finalized.
    sqlite3_close_v2(db_);
}

Status Connection::exec(const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc == SQLITE_OK) return Status::OK();
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return Status::Error(MapResultCode(rc), msg, std::to_string(rc));
}

void Connection::rollbackIfOpen() {
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
}

}  // namespace nv::engine::sqlite
