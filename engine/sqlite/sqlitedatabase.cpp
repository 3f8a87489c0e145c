// An open SQLite database and the cursors it hands out.
#include "sqlite/sqlitedatabase.h"

#include "sqlite/sqlitecursor.h"
#include "sqlite/sqliteerrors.h"
#include "sqlite/sqlitetable.h"

#include <sqlite3.h>

namespace nv::engine::sqlite {

SqliteDatabase::SqliteDatabase(std::shared_ptr<Connection> connection)
    : conn_(std::move(connection)) {}

SqliteDatabase::~SqliteDatabase() = default;

Status SqliteDatabase::openTable(const std::string& name, OpenMode mode,
                                 const TableOptions& options, std::unique_ptr<Cursor>* cursor) {
    Table table;
    Status s = conn_->loadTable(name, options.indexName, &table);
    if (!s.ok()) return s;
    // A file opened read-only (by the alias, or because the system would not
    // let it be written) offers the table for reading only.
    if (mode == OpenMode::ReadWrite && sqlite3_db_readonly(conn_->handle(), table.schema().c_str()) == 1)
        return Status::Error(code::TableReadOnly, table.name());
    *cursor = std::make_unique<SqliteCursor>(conn_, std::move(table), mode == OpenMode::ReadOnly);
    return Status::OK();
}

Status SqliteDatabase::indexes(const std::string& table, std::vector<IndexDesc>* out) {
    return Table::ReadIndexes(conn_->handle(), table, out);
}

Status SqliteDatabase::executeScript(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(conn_->handle(), sql.c_str(), nullptr, nullptr, &err);
    if (rc == SQLITE_OK) return Status::OK();
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    // A script that failed inside its own transaction leaves it open.
    conn_->rollbackIfOpen();
    return Status::Error(MapResultCode(rc), msg, std::to_string(rc));
}

}  // namespace nv::engine::sqlite
