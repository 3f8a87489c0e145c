// One shared SQLite connection handle, its kept statements and table shapes.
#include "sqlite/sqliteconnection.h"

#include "sqlite/sqlitecursorparts.h"
#include "sqlite/sqliteerrors.h"

#include <sqlite3.h>

namespace nv::engine::sqlite {

// Runs transactions, statements and table lookups on one sqlite3 handle, which it closes when
// destroyed. transaction_ records what the caller asked for, while sqlite3_get_autocommit tells
// what SQLite really has open; they differ once SQLite has rolled back by itself, so commit,
// rollback and beginWrite look at both. Statements move out through prepare and back through keep,
// and table shapes are remembered with the schema versions they were read under.
Connection::Connection(::sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

Connection::~Connection() {
    // Statements first: then the handle closes at once.
    kept_.clear();
    parked_.clear();
    for (Statement* st :
         {&mainVersion_, &tempVersion_, &begin_, &beginWrite_, &commit_, &dataVersion_})
        st->finalize();
    // close_v2 defers the close until the last statement is finalized.
    sqlite3_close_v2(db_);
    ForgetHandle(db_);
}

Status Connection::exec(const char* sql) {
    ++execs_;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? Status::OK() : ErrorStatus(rc, db_);
}

void Connection::rollbackIfOpen() {
    // Autocommit is off only while a transaction is open; ROLLBACK outside one would be an error.
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
}

Status Connection::startTransaction() {
    if (transaction_) return Status::Error(code::InTransaction, path_);
    if (Damaged(db_)) return DamagedRefusal(db_);
    // IMMEDIATE takes the write lock now, so a competing writer shows up here and not at the first
    // change.
    Status s = exec("BEGIN IMMEDIATE");
    if (s.ok()) transaction_ = true;
    return s;
}

Status Connection::commitTransaction() {
    if (!transaction_) return Status::Error(code::NoTransaction, path_);
    // Cleared whatever the outcome: a failed commit is rolled back, so the caller can start
    // afresh.
    transaction_ = false;
    if (sqlite3_get_autocommit(db_))
        return Status::Error(code::NoTransaction, path_ + ": rolled back after an earlier failure");
    Status s = exec("COMMIT");
    // A commit that cannot finish (a reader holding the file, say) drops
    // the whole transaction rather than leaving it half open.
    if (!s.ok()) rollbackIfOpen();
    return s;
}

Status Connection::rollbackTransaction() {
    if (!transaction_) return Status::Error(code::NoTransaction, path_);
    transaction_ = false;
    // SQLite has already undone the changes, which is what the caller wanted.
    if (sqlite3_get_autocommit(db_)) return Status::OK();
    return exec("ROLLBACK");
}

Status Connection::beginWrite(bool* own) {
    *own = false;
    if (Damaged(db_)) return DamagedRefusal(db_);
    *own = !transaction_;
    // A write's own transaction runs kept statements: parsing BEGIN and
    // COMMIT again for every write would cost as much as the write's row.
    if (*own) return run(beginWrite_, "BEGIN IMMEDIATE");
    if (sqlite3_get_autocommit(db_))
        return Status::Error(code::NoTransaction, path_ + ": rolled back after an earlier failure");
    return Status::OK();
}

Status Connection::prepare(const std::string& sql, Statement* st) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if ((*it)->sql() != sql) continue;
        (*it)->moveTo(*st);
        // A statement has one user at a time: while it is out, a second request for the same SQL
        // compiles another.
        kept_.erase(it);
        return Status::OK();
    }
    return st->prepare(db_, sql);
}

void Connection::keep(Statement& st) {
    if (!st.prepared()) return;
    // An unreset statement could hold its read lock on the file while it lies unused.
    st.reset();
    // The front is the one kept longest ago, since a reused statement returns at the back.
    if (kept_.size() >= kKeptStatements) kept_.erase(kept_.begin());
    auto kept = std::make_unique<Statement>();
    st.moveTo(*kept);
    kept_.push_back(std::move(kept));
}

unsigned Connection::fileVersion() const {
    unsigned version = 0;
    // No name: the main database, without looking the name up.
    sqlite3_file_control(db_, nullptr, SQLITE_FCNTL_DATA_VERSION, &version);
    return version;
}

Status Connection::freshFileVersion(unsigned* version) {
    Status s = run(dataVersion_, "PRAGMA data_version");
    if (!s.ok()) return s;
    *version = fileVersion();
    return Status::OK();
}

Status Connection::schemaVersions(std::int64_t* main, std::int64_t* temp) {
    struct Query {
        Statement& st;
        const char* sql;
        std::int64_t* out;
    };
    // The temporary database is this connection's alone: its schema can
    // only have changed through SQL text run here (exec), so it is asked
    // again only after some.
    const bool askTemp = !tempKnown_ || tempCheckedAt_ != execs_;
    for (const Query& q : {Query{mainVersion_, "PRAGMA main.schema_version", main},
                           Query{tempVersion_, "PRAGMA temp.schema_version", temp}}) {
        if (q.out == temp && !askTemp) {
            *temp = knownTempVersion_;
            continue;
        }
        Status s;
        if (!q.st.prepared() && !(s = q.st.prepare(db_, q.sql)).ok()) return s;
        ResetGuard guard(q.st);
        bool row = false;
        if (!(s = q.st.step(&row)).ok()) return s;
        const SqlValue v = row ? q.st.raw(0) : SqlValue{};
        const auto* n = std::get_if<std::int64_t>(&v.value);
        *q.out = n ? *n : 0;
    }
    if (askTemp) {
        tempKnown_ = true;
        tempCheckedAt_ = execs_;
        knownTempVersion_ = *temp;
    }
    return Status::OK();
}

Status Connection::commitWrite() {
    Status s = run(commit_, "COMMIT");
    if (!s.ok()) rollbackIfOpen();
    return s;
}

Status Connection::run(Statement& st, const char* sql) {
    Status s;
    if (!st.prepared() && !(s = st.prepare(db_, sql)).ok()) return s;
    ResetGuard guard(st);
    bool row = false;
    return st.step(&row);
}

Status Connection::beginRead(bool* own) {
    // Deferred: the first statement inside takes the read lock, once.
    *own = sqlite3_get_autocommit(db_) != 0;
    return *own ? run(begin_, "BEGIN") : Status::OK();
}

Status Connection::endRead(bool own, Status s) {
    if (!own) return s;
    const Status ended = run(commit_, "COMMIT");
    if (!ended.ok()) rollbackIfOpen();
    return s.ok() ? ended : s;
}

Status Connection::takeParts(const std::string& name, const std::string& indexName,
                             std::unique_ptr<CursorParts>* out) {
    std::int64_t main = 0, temp = 0;
    Status s = schemaVersions(&main, &temp);
    if (!s.ok()) return s;
    for (auto it = parked_.begin(); it != parked_.end(); ++it) {
        if ((*it)->name != name || (*it)->indexName != indexName) continue;
        std::unique_ptr<CursorParts> parts = std::move(*it);
        parked_.erase(it);
        if (parts->mainVersion == main && parts->tempVersion == temp) {
            *out = std::move(parts);
            return Status::OK();
        }
        break;  // made for another schema: dropped, statements and all
    }
    auto parts = std::make_unique<CursorParts>();
    if (!(s = loadShape(name, indexName, main, temp, &parts->table)).ok()) return s;
    parts->name = name;
    parts->indexName = indexName;
    parts->mainVersion = main;
    parts->tempVersion = temp;
    *out = std::move(parts);
    return Status::OK();
}

std::unique_ptr<CursorParts> Connection::takeParked(const std::string& name,
                                                    const std::string& indexName) {
    if (!tempKnown_ || tempCheckedAt_ != execs_) return nullptr;  // SQL run here since
    for (auto it = parked_.begin(); it != parked_.end(); ++it) {
        CursorParts& p = **it;
        if (p.name != name || p.indexName != indexName) continue;
        const bool firstPrepared = p.queries[0].prepared();  // the cursor's First query
        if (p.tempVersion != knownTempVersion_ || p.firstReprepares < 0 || !firstPrepared)
            return nullptr;
        std::unique_ptr<CursorParts> parts = std::move(*it);
        parked_.erase(it);
        return parts;
    }
    return nullptr;
}

void Connection::park(std::unique_ptr<CursorParts> parts) {
    for (std::unique_ptr<CursorParts>& p : parked_) {
        if (p->name != parts->name || p->indexName != parts->indexName) continue;
        p = std::move(parts);
        return;
    }
    if (parked_.size() >= kParkedCursors) parked_.erase(parked_.begin());
    parked_.push_back(std::move(parts));
}

Status Connection::loadShape(const std::string& name, const std::string& indexName,
                             std::int64_t main, std::int64_t temp, Table* out) {
    Status s;
    for (auto it = shapes_.begin(); it != shapes_.end(); ++it) {
        if (it->name != name || it->indexName != indexName) continue;
        if (it->mainVersion == main && it->tempVersion == temp) {
            *out = it->table;
            return Status::OK();
        }
        shapes_.erase(it);
        break;
    }
    if (!(s = Table::Load(db_, name, indexName, out)).ok()) return s;
    shapes_.push_back(Shape{name, indexName, main, temp, *out});
    return Status::OK();
}

}  // namespace nv::engine::sqlite
