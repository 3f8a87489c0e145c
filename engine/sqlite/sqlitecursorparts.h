// The parts of a SQLite cursor that outlive it: the rows it read (with the
// storage they are decoded into), and what a closed cursor leaves on its
// connection so that opening the same table again costs one read.
#pragma once

#include "engine/value.h"
#include "sqlite/sqlitestatement.h"
#include "sqlite/sqlitetable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nv::engine::sqlite {

// One row as a cursor read it.
struct RowEntry {
    Row row;
    std::vector<SqlValue> key;       // the ordering key's values
    std::vector<SqlValue> identity;  // the values that find the row again
};

// Rows whose storage outlives them: clear() keeps every entry, its row's
// strings included, for the next rows read to be decoded into, so that
// stepping through a table in steady state allocates nothing.
class RowEntries {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    RowEntry& operator[](std::size_t i) { return items_[i]; }
    const RowEntry& operator[](std::size_t i) const { return items_[i]; }
    RowEntry& front() { return items_.front(); }
    RowEntry& back() { return items_[count_ - 1]; }
    void clear() { count_ = 0; }
    // The entry for one more row: a kept one, or a new one.
    RowEntry& add();
    void reverse();

private:
    std::vector<RowEntry> items_;
    std::size_t count_ = 0;
};

// What a cursor leaves when it closes, for the next cursor on the same
// table and index of the connection: the table's shape as read at the
// schema versions given, its prepared reads (First, Last, Next, Prior,
// Current and the moves from outside a range) and the storage of its rows.
struct CursorParts {
    static constexpr int kQueries = 7;

    std::string name;       // as the table was asked for
    std::string indexName;  // as asked for
    std::int64_t mainVersion = 0;
    std::int64_t tempVersion = 0;
    // The First query's re-prepares when its rows were last read on the
    // schema of table (-1: not known): while the count stays, SQLite ran it
    // on that schema, which lets the table open again on one read.
    int firstReprepares = -1;
    Table table;
    Statement queries[kQueries];
    RowEntries window;
    RowEntries fetched;
};

}  // namespace nv::engine::sqlite
