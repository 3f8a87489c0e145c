// An open SQLite database and the cursors it hands out.
#include "sqlite/sqlitedatabase.h"

#include "sqlite/sqlitecursor.h"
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
    const Status s = conn_->exec(sql.c_str());
    // A script that failed inside its own transaction leaves it open; the
    // caller's transaction is the caller's to end.
    if (!s.ok() && !conn_->inTransaction()) conn_->rollbackIfOpen();
    return s;
}

}  // namespace nv::engine::sqlite
