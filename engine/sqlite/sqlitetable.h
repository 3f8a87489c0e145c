// The shape of one SQLite table as a cursor sees it: its real name, its
// columns, the key that orders the rows and the key that identifies one, and
// the SQL fragments built from them (identifiers quoted here, values always
// bound). Owned by the cursor opened on the table.
#pragma once

#include "engine/status.h"
#include "engine/value.h"

#include <string>
#include <vector>

struct sqlite3;

namespace nv::engine::sqlite {

// One part of the ordering key: a position in the select list (the table's
// columns, then the rowid when it is not a column), its direction, its
// collation, and whether it can hold NULL.
struct KeyPart {
    int item = 0;
    bool descending = false;
    std::string collation;
    bool nullable = false;
};

class Table {
public:
    // Finds the table by name without regard to case and reads its shape;
    // indexName chooses the order (empty: primary key, else rowid order).
    static Status Load(::sqlite3* db, const std::string& name, const std::string& indexName,
                       Table* out);
    // The indexes of the table, the primary key among them.
    static Status ReadIndexes(::sqlite3* db, const std::string& name, std::vector<IndexDesc>* out);

    const std::string& name() const { return name_; }
    bool temporary() const { return schema_ == "temp"; }
    const std::string& schema() const { return schema_; }
    const std::vector<ColumnDesc>& columns() const { return columns_; }
    // Generated columns are read but never written.
    bool writable(int column) const { return writable_[static_cast<std::size_t>(column)]; }
    int itemCount() const { return static_cast<int>(items_.size()); }

    const std::vector<KeyPart>& keyParts() const { return keyParts_; }
    // Select-list positions that identify one row (rowid, or the primary key).
    const std::vector<int>& identity() const { return identity_; }
    // A table with a rowid: the identity is that one item.
    bool hasRowid() const { return hasRowid_; }
    // Names of the index fields in key order (the leading key parts).
    std::vector<std::string> indexFields() const;
    int indexFieldCount() const { return indexFieldCount_; }

    // SQL fragments. Parameters are numbered from first.
    std::string qualifiedName() const;
    std::string selectList() const;
    std::string item(int i) const { return items_[static_cast<std::size_t>(i)]; }
    std::string orderBy(bool reverse) const;
    // Rows after the key bound at first.. in the order (before it, reversed),
    // comparing the key's parts from `from` on: those before are equal to a
    // range's (which the caller's condition says).
    std::string afterKey(bool reverse, int first, int from = 0) const;
    // The leading count index fields equal the values bound at first..
    std::string rangeCondition(int count, int first) const;
    // The row whose identity is bound at first..
    std::string identityCondition(int first) const;

private:
    friend class TableLoader;  // reads the shape from the schema

    std::string schema_;
    std::string name_;
    std::vector<ColumnDesc> columns_;
    std::vector<bool> writable_;
    std::vector<std::string> items_;  // select-list expressions
    std::vector<KeyPart> keyParts_;
    std::vector<int> identity_;
    bool hasRowid_ = false;
    int indexFieldCount_ = 0;
};

// "name" with inner double quotes doubled.
std::string QuoteIdentifier(const std::string& name);

}  // namespace nv::engine::sqlite
