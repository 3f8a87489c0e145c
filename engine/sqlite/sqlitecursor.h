// A keyset cursor on one SQLite table: the position is the key of the row,
// rows are read a small window at a time by key, and every statement is
// reset right after use, so no lock is held between calls. Owned by
// whoever opened the table; keeps the connection alive while it lives.
//
// Rows read ahead are shown by later moves only while they are fresh: the
// file unchanged through this connection since they were read, and either
// read less than kCheckAfterMs ago or, when older, no other connection's
// commit since (asked with PRAGMA data_version); else the window is read
// again from the position. A write answers with the row as stored, read
// back in the write's own transaction (by the rowid, which costs SQLite far
// less than RETURNING, and sees what a trigger changed; RETURNING where there
// is no rowid to go by), and the re-read that follows it is answered from
// that row.
#pragma once

#include "engine/engine.h"
#include "sqlite/sqliteconnection.h"
#include "sqlite/sqlitecursorparts.h"
#include "sqlite/sqlitestatement.h"
#include "sqlite/sqlitetable.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nv::engine::sqlite {

class SqliteCursor : public Cursor {
public:
    // Rows read per statement run: few after a jump (First, Last, a write,
    // a re-read), so that a jump reads little more than the row it lands
    // on; growing fourfold while the moves go on in one direction, up to
    // kWindow, so that stepping through the table runs a statement only
    // every kWindow rows.
    static constexpr int kFirstWindow = 2;
    static constexpr int kWindow = 32;
    // The limit instead for a table read through (TableOptions::readThrough),
    // where the lock taken and released by each run would cost more than
    // the rows.
    static constexpr int kReadThroughWindow = 512;
    // How long rows read ahead are shown without asking whether another
    // connection has committed since.
    static constexpr std::int64_t kCheckAfterMs = 100;
    static constexpr std::size_t kKeptAppends = 16;

    // A cursor made of parts (new ones, or those a closed cursor left); it
    // leaves them on the connection when it closes.
    SqliteCursor(std::shared_ptr<Connection> connection, std::unique_ptr<CursorParts> parts,
                 bool readOnly, bool readThrough = false);
    ~SqliteCursor() override;

    // Reads the first rows at once, inside the read the table was opened
    // in: the first next() from the beginning shows them while they are
    // fresh (or answers with what the read answered). The table's shape was
    // checked against the schema in that read.
    void readAhead();
    // As readAhead, for parts taken unchecked (Connection::takeParked), as a
    // read of its own: true when it read the rows and SQLite ran it on the
    // schema the parts were made for; false otherwise, and the cursor is
    // then to be dropped.
    bool readAheadUnchecked();

    const std::vector<ColumnDesc>& columns() const override { return table_.columns(); }
    std::vector<std::string> indexFields() const override { return table_.indexFields(); }
    // Also once SQLite found the file damaged: nothing is written to it then.
    bool readOnly() const override;
    bool temporary() const override { return table_.temporary(); }

    Status setToBegin() override;
    Status setToEnd() override;
    Status next(Row* row) override;
    Status prior(Row* row) override;
    Status current(Row* row, bool lock) override;
    Status releaseLock() override;
    Row emptyRecord() const override;

    Status modify(const Row& original, const Row& values) override;
    Status insert(const Row& values) override;
    // One kept statement per set of given (non-null) columns, at most
    // kKeptAppends of them (shared with insert on a table with a rowid).
    Status append(const Row& values) override;
    Status remove() override;
    Status reread() override;
    // The bookmark holds the ordering key's values, then the identity's,
    // then for each of them whether SQLite stored it as a blob (1) or not.
    Status bookmark(Row* key) const override;
    Status gotoBookmark(const Row& key) override;

    Status setRange(const Row& key) override;
    Status cancelRange() override;
    // One statement per step: the rows beyond the position are tested in
    // SQLite by the connection's find function (sqlitefind.h), which also
    // counts them and lets the row at the limit through.
    Status find(const std::string& text, bool forward, int limit, const Row* stop, Row* row,
                bool* found) override;

    // Rows stepped out of SQLite since the cursor opened (diagnostics).
    std::uint64_t rowsRead() const { return rowsRead_; }
    // The steps SQLite's machine made for this cursor's reads: what it
    // looked at on the way, the rows answered among them.
    std::uint64_t stepsRun() const { return stepsRun_; }

private:
    enum class Place { Begin, OnRow, End };
    using Entry = RowEntry;
    using Entries = RowEntries;
    // Next and Prior, with a range set, compare only the key's parts after
    // the range's (an index seek); NextAnywhere and PriorAnywhere compare
    // the whole key, for a position outside the range (a row written there).
    enum Query { First, Last, Next, Prior, Current, NextAnywhere, PriorAnywhere, QueryCount };
    static_assert(QueryCount == CursorParts::kQueries);

    // What the last write answered, for the call right after it.
    enum class Answered { Nothing, Written, Gone };

    bool windowFresh();
    void noteRead();
    Answered takeAnswered();
    Status statement(Query q, Statement** out);
    Status fetch(Query q, Entries* out);
    int nextSpan(bool forward);
    Status collect(Statement& st, Entries* out);
    // Whether the position's key starts with the range's values.
    bool positionInRange() const;
    // The row the statement stands on, decoded into e's storage.
    void read(const Statement& st, Entry* e) const;
    bool isBlob(int item) const;  // whether the column of item holds blobs
    SqlValue bound(int item, const Value& v) const;
    Status checkWrite(const Row& values) const;
    // The row of identity as this connection sees it now (inside a write:
    // as the write stored it, the columns' types and triggers applied).
    Status readRow(const std::vector<SqlValue>& identity, Entries* out);
    // The columns an insert of values writes, and its statement's text.
    void givenColumns(const Row& values, std::vector<int>* given) const;
    std::string insertSql(const std::vector<int>& given) const;
    // The kept append statement for the given columns, prepared if new.
    Status appendStatement(const std::vector<int>& given, Statement** st);
    // Ends a write begun with Connection::beginWrite; s is its outcome.
    Status endWrite(bool own, Status s);
    void dropWindow();
    void moveTo(Entry entry);
    // The statement of a find step from the position in that direction,
    // up to a stop's key when stopped.
    std::string findSql(bool forward, bool stopped) const;
    // The rows up to the key bound at first.. in that direction, that key's
    // row included.
    std::string upToKey(bool forward, int first) const;
    // The row at the position: in the window while it is there, so that a
    // step inside the window copies nothing but the row handed out.
    const Entry& at() const {
        return windowIndex_ >= 0 ? window_[static_cast<std::size_t>(windowIndex_)] : at_;
    }

    std::shared_ptr<Connection> conn_;
    std::unique_ptr<CursorParts> parts_;  // what it was made of, without the moved members below
    Table table_;
    bool readOnly_;
    int maxWindow_;  // kWindow, or kReadThroughWindow

    struct Append {
        std::vector<int> given;
        std::unique_ptr<Statement> st;
    };

    Statement queries_[QueryCount];
    std::vector<Append> appends_;
    std::vector<int> appendGiven_;  // the columns of the append or insertion under way
    // The last change's statement and the columns it sets, kept for the
    // next change of the same columns.
    struct {
        std::vector<int> columns;
        Statement st;
    } update_;
    std::vector<SqlValue> range_;

    Place place_ = Place::Begin;
    Entry at_;                  // the row at the position (Place::OnRow) when not in the window
    Entries window_;            // rows around the position, in key order
    Entries fetched_;           // the rows a read brings, until they replace window_'s
    int windowIndex_ = -1;      // where at_ stands in window_, -1 if not there
    int span_ = 0;              // rows the last fetch asked for; 0 after a jump
    bool spanForward_ = true;   // the direction of that fetch
    std::int64_t readAt_ = 0;   // when the window (or at_) was read or last found fresh, ms
    unsigned readVersion_ = 0;  // the file's version then
    Answered answered_ = Answered::Nothing;
    bool readAhead_ = false;  // window_ holds the first rows, read at open
    Status readAheadStatus_;  // and what that read answered
    std::uint64_t rowsRead_ = 0;
    std::uint64_t stepsRun_ = 0;
};

}  // namespace nv::engine::sqlite
