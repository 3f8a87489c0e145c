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
#pragma once

#include "engine/engine.h"
#include "postgresql/postgresqlconnection.h"

#include <deque>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
        bool unique = true;   // the key tells rows apart (primary key or ctid)
        bool hasCtid = false; // the key ends with ctid
        bool readOnly = false;
        bool temporary = false;
    };

    // Rows read per query: few after a jump (First, Last, a write), so that a
    // jump reads little more than the row it lands on; growing fourfold
    // while the moves go on in one direction, up to kWindow.
    static constexpr int kFirstWindow = 2;
    static constexpr int kWindow = 20;
    // How long rows read ahead may be shown without reading them again.
    static constexpr std::int64_t kFreshForMs = 1000;

    PostgresqlCursor(std::shared_ptr<PostgresqlConnection> connection, Layout layout);
    ~PostgresqlCursor() override;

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

private:
    enum class Where { Begin, End, OnRow };
    using Key = std::vector<Value>;
    struct Fetched {
        Row row;
        Key key;
    };

    // What a write or a delete answered, for the calls right after it.
    struct Answered {
        std::optional<Fetched> written;  // the row a write returned
        bool gone = false;               // the row at the position was deleted
        bool endKnown = false;           // and no row follows it
        std::optional<Fetched> behind;   // the row before it
    };

    Status move(bool forward, Row* row);
    Status fetch(bool forward);
    int nextSpan(bool forward);
    bool aheadFresh() const;
    // The answers of the last write, which only the next call may use.
    Answered takeAnswered();
    void noteWrite();
    std::string selectList() const;
    // The rows of result, whose columns start at first.
    Status readRows(const Result& result, std::vector<Fetched>* out, int first = 0) const;
    Key keyOf(const Row& row, const std::string& ctid) const;
    // SQL fragments; each appends the values it needs to params. param's
    // column is -1 for the row address, -2 for a plain count.
    std::string param(const Value& value, int column, std::vector<Param>* params) const;
    std::string rangeCondition(std::vector<Param>* params) const;
    std::string beyondCondition(bool forward, std::vector<Param>* params) const;
    std::string keyMatch(const Key& key, std::vector<Param>* params) const;
    std::string rowMatch(const Row& row, std::vector<Param>* params) const;
    std::string orderBy(bool forward) const;
    // Finds the row of the position again (for tables with ctid: one row).
    std::string targetCondition(const std::string& match, std::vector<Param>* params) const;
    Status writable() const;
    // "INSERT INTO t (given columns) VALUES (refs)", DEFAULT VALUES for none.
    std::string insertSql(const std::string& names, const std::string& refs) const;
    Status moveTo(const Result& result);

    std::shared_ptr<PostgresqlConnection> conn_;
    Layout layout_;
    std::vector<ColumnDesc> descs_;
    Where where_ = Where::Begin;
    Key position_;
    std::deque<Fetched> ahead_;  // rows read ahead in the direction below
    bool aheadForward_ = true;
    std::int64_t aheadAt_ = 0;       // when they were read (steady clock, ms)
    std::uint64_t writesSeen_ = 0;   // the connection's writes then
    int span_ = 0;                   // rows the last fetch asked for; 0 after a jump
    Answered answered_;
    Row range_;
};

}  // namespace nv::engine::pg
