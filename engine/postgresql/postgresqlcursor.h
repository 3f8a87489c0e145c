// A keyset cursor of the PostgreSQL driver on one table: the position is the
// key of a row, and each move reads a small window of rows after (or before)
// it in key order. No transaction stays open between calls. Owned by whoever
// opened the table; its database's connection may close under it.
//
// Rows read ahead are shown by later moves only while they are fresh: read
// less than kFreshFor ago, with no row changed through this connection
// since; an older window is read again from the position. A write answers
// with the row as stored (RETURNING), and the re-read that follows it is
// answered from that row; a delete answers with the rows beside the one it
// deleted, and the re-read that follows it moves onto them.
//
// A table without a primary key is read in the order of the rows' addresses,
// a few blocks at a time, so that no window sorts more than those blocks;
// after a change writes a row's new version elsewhere, the moves go on from
// where it stood.
//
// A change whose commit the server did not confirm (the session ended or
// the server stopped answering) is remembered: when the same change is asked
// for again on the new session, the cursor first finds out whether the first
// one was saved, so that it is never made twice.
#pragma once

#include "engine/engine.h"
#include "postgresql/postgresqlconnection.h"

#include <deque>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nv::engine::pg {

class PostgresqlCursor : public Cursor {
public:
    // How a column's text travels: how the driver reads and writes it.
    enum class Kind { Text, Integer, Float, Numeric, Boolean, Bytes, Money };

    struct Column {
        ColumnDesc desc;
        Kind kind = Kind::Text;
        bool comparable = true;  // has = and a btree order: may be a key or a match
        bool writable = true;    // not a generated column
        bool notNull = false;
    };

    // One part of the key that orders the rows; column -1 is the row's
    // physical address (ctid), the tiebreak of tables without a primary key.
    struct KeyPart {
        int column = -1;
        bool descending = false;
        bool nullable = false;
    };

    struct Layout {
        std::string table;  // schema-qualified and quoted
        std::vector<Column> columns;
        std::vector<KeyPart> key;
        std::vector<std::string> indexFields;  // the fields of the index in use
        std::size_t indexParts = 0;            // leading key parts that are index fields
        bool unique = true;                    // the key tells rows apart (primary key or ctid)
        bool hasCtid = false;                  // the key ends with ctid
        bool byAddress = false;  // ordered by ctid alone (no primary key, no index named)
        std::string oid;         // the table's object id
        bool readOnly = false;
        bool temporary = false;
    };

    // Rows read per query: few after a jump (First, Last, a write), so that a
    // jump reads little more than the row it lands on; growing fourfold
    // while the moves go on in one direction, up to kWindow.
    static constexpr int kFirstWindow = 2;
    static constexpr int kWindow = 20;
    // Beyond kWindow, fourfold again up to kLongWindow while each window is
    // used up within kQuickMs of being read: reading through a table, a
    // program pays one exchange per kLongWindow rows instead of kWindow.
    static constexpr int kLongWindow = 1280;
    static constexpr std::int64_t kQuickMs = 100;
    // The rows the next window asks for, after one of span rows read
    // sinceLastMs ago (span 0: after a jump; onward: in the same direction).
    static int NextSpan(int span, bool onward, std::int64_t sinceLastMs);
    // How long rows read ahead may be shown without reading them again.
    static constexpr std::int64_t kFreshForMs = 1000;

    PostgresqlCursor(std::shared_ptr<PostgresqlConnection> connection, Layout layout);
    ~PostgresqlCursor() override;

    // The statement of the first window from the beginning, for an opening
    // that sends it in the exchange that checks the table; and its rows,
    // which the first read after setToBegin then takes without asking.
    std::string openingSql(std::vector<Param>* params) const;
    const Layout& layout() const { return layout_; }
    Status takeOpening(Result result);

    const std::vector<ColumnDesc>& columns() const override { return descs_; }
    std::vector<std::string> indexFields() const override { return layout_.indexFields; }
    bool readOnly() const override { return layout_.readOnly; }
    bool temporary() const override { return layout_.temporary; }

    Status setToBegin() override;
    Status setToEnd() override;
    Status next(Row* row) override;
    Status prior(Row* row) override;
    Status current(Row* row, bool lock) override;
    Status releaseLock() override;
    Row emptyRecord() const override;

    Status modify(const Row& original, const Row& values) override;
    Status insert(const Row& values) override;
    // Through the connection's kept statements: one per set of given
    // columns.
    Status append(const Row& values) override;
    Status remove() override;
    Status reread() override;
    Status bookmark(Row* key) const override;
    Status gotoBookmark(const Row& key) override;

    Status setRange(const Row& key) override;
    Status cancelRange() override;
    // One query per step over the next limit rows in key order, each text
    // column folded in the query (postgresqlfind.cpp); by address, over the
    // next blocks: a few at first, four times as many each step, up to
    // limit / kFindRowsPerBlock (each step reads all the blocks it covers).
    Status find(const std::string& text, bool forward, int limit, const Row* stop, Row* row,
                bool* found) override;
    static constexpr int kFindRowsPerBlock = 64;

private:
    enum class Where { Begin, End, OnRow };
    using Key = std::vector<Value>;
    struct Fetched {
        Row row;
        Key key;
    };
    // Rows read ahead, kept in the answer they came in: a move decodes only
    // the row it hands out, straight into the caller's record.
    struct Ahead {
        Result result;
        int first = 0;           // the column where a row's values start
        int next = 0;            // the next row to hand out
        int end = 0;             // past the last
        bool fromBegin = false;  // the first rows, read with the table's opening
        bool empty() const { return next >= end; }
        void clear() {
            result.reset();
            next = end = 0;
            fromBegin = false;
        }
    };

    // What a write or a delete answered, for the calls right after it.
    struct Answered {
        std::optional<Fetched> written;  // the row a write returned
        Result writtenAnswer;            // or the write's answer, its row decoded when asked
        bool gone = false;               // the row at the position was deleted
        bool endKnown = false;           // and no row follows it
        std::optional<Fetched> behind;   // the row before it
    };

    // A write whose commit went unconfirmed, kept to tell a repeat of it.
    struct Request {
        bool insert = false;
        Row original;
        Row values;
    };
    // What to do about a write after settling the last unconfirmed one.
    enum class Settled { Write, Done, ModifyFrom };

    // Before the first row (Begin) or after the last (End): no position,
    // no write's answers, nothing read ahead.
    void standAtEdge(Where edge);
    Status move(bool forward, Row* row);
    Status fetch(bool forward);
    // The statement of a window of span rows in the direction, from the
    // position (beyond its row when it stands on one).
    std::string windowSql(bool forward, bool beyond, int span, std::vector<Param>* params) const;
    // A window in the order of addresses: the first rows beyond the place,
    // looked for in spans of blocks that grow while they hold none.
    Status fetchByAddress(bool forward, int span);
    // The address that moves go on from, as ctid text.
    std::string place() const;
    // NulCharacter for text the server would cut at a NUL byte.
    Status checkText(const Row& values) const;
    // Settles the last unconfirmed write before this one: Done when this one
    // repeats it and it was saved (the position is on the row); ModifyFrom
    // when it was saved and this one asks more (*original becomes the row as
    // saved, *values what to change of it). Write otherwise.
    Status settle(bool insert, Row* original, Row* values, Settled* next);
    // The UPDATE of a modify.
    Status change(const Row& original, const Row& values);
    // Forgets an unconfirmed write: the next call is no repeat of it.
    void dropRequest();
    // Runs a change through the connection, remembering it when unconfirmed.
    Status runWrite(bool insert, const Row& original, const Row& values, const std::string& sql,
                    const std::vector<Param>& params, Result* result);
    int nextSpan(bool forward);
    bool aheadFresh() const;
    // The answers of the last write, which only the next call may use.
    Answered takeAnswered();
    void noteWrite();
    const std::string& selectList() const { return selectList_; }
    std::string buildSelectList() const;
    // After a change went unconfirmed and another server took over: *saved
    // when the row of the change's own answer stands there as it wrote it
    // (*found holds it); else the change is to be made again, or it is
    // RecordChanged when the row holds neither what it found nor what it
    // wrote (for an insert: when its key holds other values).
    Status findWritten(const Result& answer, const Request& asked, bool* saved,
                       std::vector<Fetched>* found);
    // The COPY statement and the text line that add values as insert would;
    // false when they cannot (raw bytes, or no column to set).
    bool copyLine(const Row& values, std::string* sql, std::string* line) const;
    // The rows of result, whose columns start at first.
    Status readRows(const Result& result, std::vector<Fetched>* out, int first = 0) const;
    // Whether result holds our columns from first on.
    Status checkLayout(const Result& result, int first) const;
    // Row r of result (columns from first) into *row, when given, and its
    // key into *key, over the values already there, reusing their text.
    void decodeRow(const PGresult* result, int r, int first, Row* row, Key* key) const;
    Key keyOf(const Row& row, const std::string& ctid) const;
    // SQL fragments; each appends the values it needs to params. param's
    // column is -1 for the row address, -2 for a plain count.
    std::string param(const Value& value, int column, std::vector<Param>* params) const;
    // The value alone, for a statement whose text is kept.
    void addValue(const Value& value, int column, std::vector<Param>* params) const;
    // As addValue, the text left in value, which outlives the statement.
    void borrowValue(const Value& value, int column, std::vector<Param>* params) const;
    // The UPDATE of a change, with its values in *params.
    Status updateSql(const Row& original, const Row& values, std::vector<Param>* params,
                     std::string* sql) const;
    // A write's statement text kept under its shape (see change), or null.
    const std::string* keptText(const std::string& shape) const;
    const std::string* keepText(const std::string& shape, std::string sql);
    static constexpr std::size_t kKeptTexts = 32;
    std::string rangeCondition(std::vector<Param>* params) const;
    std::string beyondCondition(bool forward, std::vector<Param>* params) const;
    std::string keyMatch(const Key& key, std::vector<Param>* params) const;
    std::string rowMatch(const Row& row, std::vector<Param>* params) const;
    std::string orderBy(bool forward) const;
    // Whether a row holds the folded needle in a text column.
    std::string findMatch(const std::string& needle, std::vector<Param>* params) const;
    // A find step on a table read by address.
    Status findByAddress(const std::string& needle, bool forward, int limit, const Row* stop,
                         Row* row, bool* found);
    // The rows up to the key stop in that direction, its row included.
    std::string upToKey(bool forward, const Key& stop, std::vector<Param>* params);
    // Finds the row of the position again (for tables with ctid: one row).
    std::string targetCondition(const std::string& match, std::vector<Param>* params) const;
    Status writable() const;
    // "INSERT INTO t (columns) VALUES (refs)" for values' non-null columns,
    // their values added to params; DEFAULT VALUES for none.
    std::string insertSql(const Row& values, std::vector<Param>* params) const;
    // Onto the row a write returned, keeping its answer for the re-read
    // after it; keepPlace: moves by address go on from where the row stood.
    Status moveTo(Result* result, bool keepPlace);

    std::shared_ptr<PostgresqlConnection> conn_;
    Layout layout_;
    std::vector<ColumnDesc> descs_;
    std::string selectList_;
    std::deque<std::pair<std::string, std::string>> texts_;  // shape, statement text
    std::string oneOff_;                                     // a write's text that is not kept
    std::vector<Param> writeParams_;  // a write's values: its storage serves the next write
    Where where_ = Where::Begin;
    Key position_;
    Ahead ahead_;  // rows read ahead in the direction below
    bool aheadForward_ = true;
    std::int64_t aheadAt_ = 0;      // when they were read (steady clock, ms)
    std::uint64_t writesSeen_ = 0;  // the connection's writes then
    int span_ = 0;                  // rows the last fetch asked for; 0 after a jump
    Answered answered_;
    Row range_;
    std::optional<Request> request_;
    std::optional<std::string> place_;  // set while the row moved away from it
    std::int64_t findBlocks_ = 0;       // blocks of the last unfinished find step by address
};

}  // namespace nv::engine::pg
