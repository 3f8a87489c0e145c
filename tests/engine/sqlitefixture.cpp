// Helpers for the SQLite driver tests.
#include "tests/engine/sqlitefixture.h"

#include "engine/sqlite/sqlitedriver.h"

#include <QtTest>

#include <cstdio>

namespace nv::test {

using namespace nv::engine;

// The PATH line goes first and the extra lines follow in the order given; the password is empty.
Status OpenDb(const std::string& path, std::unique_ptr<Database>* db, const ParamList& extra) {
    ParamList p{"PATH=" + path};
    p.insert(p.end(), extra.begin(), extra.end());
    return MakeSqliteDriver()->open(p, "", db);
}

Status OpenTable(Database& db, const std::string& table, std::unique_ptr<Cursor>* cursor,
                 const std::string& indexName, OpenMode mode) {
    TableOptions o;
    o.indexName = indexName;
    return db.openTable(table, mode, o, cursor);
}

OtherConnection::OtherConnection(const std::string& path) {
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database. A
    // failed open only warns, and the destructor still closes whatever handle SQLite left in db_.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        qWarning("cannot open %s", path.c_str());
}

OtherConnection::~OtherConnection() { sqlite3_close(db_); }

int OtherConnection::exec(const std::string& sql) {
    // No row callback and no error text are asked for, so the result code is all a test learns.
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string Text(const Value& v) {
    if (IsNull(v)) return "NULL";
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        char buf[64];
        // Seventeen significant digits tell any two doubles apart, so 0.1 reads
        // 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return buf;
    }
    return std::get<std::string>(v);
}

std::vector<std::string> Walk(Cursor& c, int col) {
    std::vector<std::string> out;
    c.setToBegin();
    Row r;
    Status s;
    while ((s = c.next(&r)).ok()) out.push_back(Text(r[static_cast<std::size_t>(col)]));
    // AtEnd is the normal way out of the loop; another failure becomes the last element, after the
    // rows read so far, so that a comparison shows it.
    if (s.code() != code::AtEnd) out.push_back("error " + s.ToString());
    return out;
}

std::vector<std::string> WalkBack(Cursor& c, int col) {
    std::vector<std::string> out;
    c.setToEnd();
    Row r;
    Status s;
    while ((s = c.prior(&r)).ok()) out.push_back(Text(r[static_cast<std::size_t>(col)]));
    // Here AtBeginning is the normal end; the rows come last to first.
    if (s.code() != code::AtBeginning) out.push_back("error " + s.ToString());
    return out;
}

}  // namespace nv::test
