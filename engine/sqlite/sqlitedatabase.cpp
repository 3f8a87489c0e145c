// An open SQLite database and the cursors it hands out.
#include "sqlite/sqlitedatabase.h"

#include "sqlite/sqlitecursor.h"
#include "sqlite/sqlitecursorparts.h"
#include "sqlite/sqliteerrors.h"
#include "sqlite/sqlitestatement.h"
#include "sqlite/sqlitetable.h"

#include <sqlite3.h>

namespace nv::engine::sqlite {

SqliteDatabase::SqliteDatabase(std::shared_ptr<Connection> connection)
    : conn_(std::move(connection)) {}

SqliteDatabase::~SqliteDatabase() = default;

Status SqliteDatabase::openTable(const std::string& name, OpenMode mode,
                                 const TableOptions& options, std::unique_ptr<Cursor>* cursor) {
    // A table opened again: the parts its last cursor left, checked by the
    // first read alone, when SQLite runs that read on the schema they were
    // made for. Any other outcome takes the way below.
    const bool readOnly = mode == OpenMode::ReadOnly;
    if (std::unique_ptr<CursorParts> parked = conn_->takeParked(name, options.indexName)) {
        if (!readOnly &&
            (sqlite3_db_readonly(conn_->handle(), parked->table.schema().c_str()) == 1 ||
             Damaged(conn_->handle()))) {
            conn_->park(std::move(parked));
        } else {
            auto opened = std::make_unique<SqliteCursor>(conn_, std::move(parked), readOnly,
                                                         options.readThrough);
            if (opened->readAheadUnchecked()) {
                *cursor = std::move(opened);
                return Status::OK();
            }
        }  // the cursor leaves its parts for the check below
    }
    // One read for the schema check, the shape and the first rows.
    bool own = false;
    Status s = conn_->beginRead(&own);
    if (!s.ok()) return s;
    std::unique_ptr<CursorParts> parts;
    std::unique_ptr<SqliteCursor> opened;
    s = conn_->takeParts(name, options.indexName, &parts);
    // A file opened read-only (by the alias, or because the system would not
    // let it be written) offers the table for reading only.
    // So does a file found damaged since it was opened.
    if (s.ok() && mode == OpenMode::ReadWrite &&
        (sqlite3_db_readonly(conn_->handle(), parts->table.schema().c_str()) == 1 ||
         Damaged(conn_->handle()))) {
        s = Status::TableReadOnly(parts->table.name());
        conn_->park(std::move(parts));  // for the read-only open that follows
    }
    if (s.ok()) {
        opened = std::make_unique<SqliteCursor>(conn_, std::move(parts), mode == OpenMode::ReadOnly,
                                                options.readThrough);
        opened->readAhead();
    }
    s = conn_->endRead(own, s);
    if (!s.ok()) return s;
    *cursor = std::move(opened);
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

Status SqliteDatabase::checkIntegrity(std::vector<std::string>* problems) {
    return runCheck("PRAGMA integrity_check", problems);
}

Status SqliteDatabase::checkTable(const std::string& table, std::vector<std::string>* problems) {
    // A pragma takes no bound value: the name is quoted as an identifier.
    std::string quoted = "\"";
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return runCheck("PRAGMA quick_check(" + quoted + "\")", problems);
}

Status SqliteDatabase::runCheck(const std::string& pragma, std::vector<std::string>* problems) {
    problems->clear();
    Statement st;
    Status s = st.prepare(conn_->handle(), pragma);
    if (!s.ok()) return s;
    for (;;) {
        bool row = false;
        s = st.step(&row);
        // Damage bad enough to stop the check is one more thing it found.
        if (s.category() == Category::DataCorrupt) {
            problems->push_back(sqlite3_errmsg(conn_->handle()));
            break;
        }
        if (!s.ok()) return s;
        if (!row) break;
        const SqlValue v = st.raw(0);
        const auto* text = std::get_if<std::string>(&v.value);
        if (!text || *text != "ok") problems->push_back(text ? *text : "?");
    }
    return Status::OK();
}

}  // namespace nv::engine::sqlite
