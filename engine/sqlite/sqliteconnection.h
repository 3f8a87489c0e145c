// One open SQLite connection, shared by the database object and the cursors
// opened on it, so that a cursor never outlives the handle it reads from.
// It also keeps what makes opening a table again cheap: the statements
// that closed cursors left prepared, the table shapes already read, and
// the parts of closed cursors (shape, reads, row storage), which hold while
// the schema is unchanged.
#pragma once

#include "engine/status.h"
#include "sqlite/sqlitestatement.h"
#include "sqlite/sqlitetable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace nv::engine::sqlite {

struct CursorParts;

class Connection {
public:
    // Prepared statements kept for reuse, at most.
    static constexpr std::size_t kKeptStatements = 32;
    // Parts of closed cursors kept, at most (one per table and index).
    static constexpr std::size_t kParkedCursors = 8;

    Connection(::sqlite3* db, std::string path);
    ~Connection();  // closes the handle
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ::sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }

    // Runs SQL text: the driver's own (pragmas, transaction control) or an
    // admin script; SQLite's failure goes through the driver's one mapping.
    Status exec(const char* sql);
    // Rolls back a transaction left open by a failed step; nothing otherwise.
    void rollbackIfOpen();

    // The caller's transaction (Database::startTransaction), begun with a
    // write lock so that a busy database refuses at once rather than at
    // the first write. While it is open the cursors' writes join it.
    Status startTransaction();
    Status commitTransaction();
    Status rollbackTransaction();
    bool inTransaction() const { return transaction_; }
    // Around one write of a cursor: outside the caller's transaction the
    // write gets one of its own (*own true: the cursor commits it, or rolls
    // it back on failure); inside, the write joins it, which SQLite may
    // have rolled back after a failure (NoTransaction then).
    Status beginWrite(bool* own);
    // Commits the transaction beginWrite began, or rolls it back when the
    // commit cannot finish.
    Status commitWrite();

    // Prepares sql into st, taking a kept statement of the same text when
    // there is one.
    Status prepare(const std::string& sql, Statement* st);
    // Keeps st's prepared statement (reset, as every statement is after
    // use) for a later prepare of the same text; st is left unprepared.
    void keep(Statement& st);

    // A number that changes whenever the file's content changed, through
    // this connection or, as far as the last read found, any other. Costs
    // no lock.
    unsigned fileVersion() const;
    // As fileVersion, after looking at the file again (PRAGMA data_version,
    // which takes the read lock for a moment): commits of other connections
    // since the last read then count too.
    Status freshFileVersion(unsigned* version);

    // A read transaction around the opening of a table, so that the file
    // is locked and checked once for the schema versions, the shape and the
    // first rows: *own true when it began one (outside the caller's
    // transaction); endRead ends it, s being the outcome so far.
    Status beginRead(bool* own);
    Status endRead(bool own, Status s);
    // The parts for a cursor on a table: those a closed cursor left when the
    // schema of the main and the temporary database is unchanged since, else
    // new ones around the table's shape (Table::Load, read again only when
    // the schema has changed since it was last read).
    Status takeParts(const std::string& name, const std::string& indexName,
                     std::unique_ptr<CursorParts>* out);
    // Keeps what a closing cursor leaves, for the next cursor on its table.
    void park(std::unique_ptr<CursorParts> parts);
    // The parts a closed cursor left, unchecked, when they can be checked by
    // their first read alone: the temporary database's schema known to be
    // theirs, and their First query prepared on their main schema. Null
    // otherwise; takeParts then checks the schema.
    std::unique_ptr<CursorParts> takeParked(const std::string& name, const std::string& indexName);

private:
    struct Shape {
        std::string name;
        std::string indexName;
        std::int64_t mainVersion = 0;
        std::int64_t tempVersion = 0;
        Table table;
    };
    Status schemaVersions(std::int64_t* main, std::int64_t* temp);
    Status loadShape(const std::string& name, const std::string& indexName, std::int64_t main,
                     std::int64_t temp, Table* out);
    // Steps a statement of fixed text once, preparing it on first use.
    Status run(Statement& st, const char* sql);

    ::sqlite3* db_;
    std::string path_;
    std::vector<std::unique_ptr<Statement>> kept_;  // oldest first
    std::vector<Shape> shapes_;
    std::vector<std::unique_ptr<CursorParts>> parked_;  // oldest first
    Statement mainVersion_;
    Statement tempVersion_;
    Statement begin_;
    Statement beginWrite_;
    Statement commit_;
    Statement dataVersion_;
    bool transaction_ = false;
    std::uint64_t execs_ = 0;  // SQL texts run through exec
    // The temporary database's schema version, as asked after execs_ texts.
    bool tempKnown_ = false;
    std::uint64_t tempCheckedAt_ = 0;
    std::int64_t knownTempVersion_ = 0;
};

}  // namespace nv::engine::sqlite
