// The shape of an SQLite table, read from its schema, and the SQL fragments
// a cursor builds its statements from.
#include "sqlite/sqlitetable.h"

#include "core/text.h"
#include "sqlite/sqlitecolumntype.h"
#include "sqlite/sqlitestatement.h"

#include <algorithm>
#include <cctype>

namespace nv::engine::sqlite {

namespace {

struct IndexPart {
    int cid = 0;  // -1: the rowid, -2: an expression
    std::string name;
    bool descending = false;
    std::string collation;
};

// One index with its key columns in key order; ReadIndexList leaves out the columns SQLite adds
// behind them.
struct IndexInfo {
    std::string name;
    bool unique = false;
    std::string origin;  // "c" created, "u" unique constraint, "pk" primary key
    std::vector<IndexPart> parts;
};

// A value that is not text, NULL included, reads as empty. The name of an expression in an index
// is such a NULL.
std::string Text(const SqlValue& v) {
    const auto* s = std::get_if<std::string>(&v.value);
    return s ? *s : std::string();
}

std::int64_t Int(const SqlValue& v) {
    const auto* i = std::get_if<std::int64_t>(&v.value);
    return i ? *i : 0;
}

// Looks the table up in the main and temporary schemas (a temporary table
// hides a main one of the same name, as in SQLite's own name lookup). The
// plain pragmas are used, not their table-valued forms: on a fresh
// connection those cost a virtual-table set-up each.
Status FindTable(::sqlite3* db, const std::string& name, std::string* schema, std::string* real,
                 bool* withoutRowid) {
    Statement st;
    Status s = st.prepare(db, "PRAGMA table_list");
    if (!s.ok()) return s;
    bool found = false;
    for (;;) {
        bool row = false;
        if (!(s = st.step(&row)).ok()) return s;
        if (!row) break;
        const std::string sch = Text(st.raw(0));
        if ((sch != "main" && sch != "temp") || Text(st.raw(2)) != "table" ||
            !SameText(Text(st.raw(1)), name))
            continue;
        if (found && *schema == "temp") continue;
        *schema = sch;
        *real = Text(st.raw(1));
        *withoutRowid = Int(st.raw(4)) != 0;
        found = true;
    }
    if (!found) return Status::TableNotFound(name);
    return Status::OK();
}

Status ReadIndexList(::sqlite3* db, const std::string& schema, const std::string& table,
                     std::vector<IndexInfo>* out) {
    Statement list;
    Status s = list.prepare(
        db, "PRAGMA " + QuoteIdentifier(schema) + ".index_list(" + QuoteIdentifier(table) + ")");
    if (!s.ok()) return s;
    std::vector<std::pair<std::int64_t, IndexInfo>> found;
    for (;;) {
        bool row = false;
        if (!(s = list.step(&row)).ok()) return s;
        if (!row) break;
        found.push_back(
            {Int(list.raw(0)),
             IndexInfo{Text(list.raw(1)), Int(list.raw(2)) != 0, Text(list.raw(3)), {}}});
    }
    // Newest first, as the list's sequence numbers give them.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& f : found) out->push_back(std::move(f.second));
    for (IndexInfo& index : *out) {
        Statement parts;
        s = parts.prepare(db, "PRAGMA " + QuoteIdentifier(schema) + ".index_xinfo(" +
                                  QuoteIdentifier(index.name) + ")");
        if (!s.ok()) return s;
        std::vector<std::pair<std::int64_t, IndexPart>> keyParts;
        for (;;) {
            bool row = false;
            if (!(s = parts.step(&row)).ok()) return s;
            if (!row) break;
            // seqno, cid, name, desc, coll, key
            if (Int(parts.raw(5)) != 1) continue;
            keyParts.push_back({Int(parts.raw(0)),
                                IndexPart{static_cast<int>(Int(parts.raw(1))), Text(parts.raw(2)),
                                          Int(parts.raw(3)) != 0, Text(parts.raw(4))}});
        }
        std::stable_sort(keyParts.begin(), keyParts.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& p : keyParts) index.parts.push_back(std::move(p.second));
    }
    return Status::OK();
}

struct ColumnInfo {
    int cid = 0;
    std::string name;
    std::string type;
    bool notNull = false;
    bool hasDefault = false;
    int pk = 0;      // position in the primary key, from 1; 0 if not in it
    int hidden = 0;  // 0 plain, 1 hidden, 2 and 3 generated
};

Status ReadColumns(::sqlite3* db, const std::string& schema, const std::string& table,
                   std::vector<ColumnInfo>* out) {
    Statement st;
    Status s = st.prepare(
        db, "PRAGMA " + QuoteIdentifier(schema) + ".table_xinfo(" + QuoteIdentifier(table) + ")");
    if (!s.ok()) return s;
    for (;;) {
        bool row = false;
        if (!(s = st.step(&row)).ok()) return s;
        if (!row) break;
        // cid, name, type, notnull, dflt_value, pk, hidden
        out->push_back(ColumnInfo{
            static_cast<int>(Int(st.raw(0))), Text(st.raw(1)), Text(st.raw(2)), Int(st.raw(3)) != 0,
            !std::holds_alternative<std::monostate>(st.raw(4).value),
            static_cast<int>(Int(st.raw(5))), static_cast<int>(Int(st.raw(6)))});
    }
    std::stable_sort(out->begin(), out->end(),
                     [](const ColumnInfo& a, const ColumnInfo& b) { return a.cid < b.cid; });
    return Status::OK();
}

// The column that is the rowid (INTEGER PRIMARY KEY), or -1. SQLite makes
// an automatic index for every other primary key of a rowid table.
int RowidAlias(const std::vector<ColumnInfo>& cols, const std::vector<IndexInfo>& indexes) {
    int alias = -1, pkCount = 0;
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (cols[i].pk > 0) {
            ++pkCount;
            alias = static_cast<int>(i);
        }
    // A key over two columns, as in PRIMARY KEY (a, b), cannot be the rowid.
    if (pkCount != 1) return -1;
    for (const IndexInfo& index : indexes)
        if (index.origin == "pk") return -1;
    // "id INTEGER PRIMARY KEY" gets here, as it has no index of its own. "id TEXT PRIMARY KEY" has
    // an automatic one of origin "pk" and returned -1 above. The result is a position in cols, not
    // a cid.
    return alias;
}

}  // namespace

// Wraps the name in double quotes and doubles those inside it: a"b becomes "a""b".
std::string QuoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// Builds a Table from what the schema says of it, part by part: the select
// list, the rowid, the identity of a row, the ordering key and its ties.
class TableLoader {
public:
    TableLoader(Table* t, std::vector<ColumnInfo> cols, std::vector<IndexInfo> indexes,
                bool withoutRowid)
        : t_(*t),
          cols_(std::move(cols)),
          indexes_(std::move(indexes)),
          withoutRowid_(withoutRowid) {
        alias_ = withoutRowid_ ? -1 : RowidAlias(cols_, indexes_);
        for (const IndexInfo& index : indexes_)
            if (index.origin == "pk") primary_ = &index;
    }

    Status load(const std::string& indexName) {
        selectColumns();
        Status s = selectRowid();
        if (s.ok()) s = setIdentity();
        if (s.ok()) s = setOrder(indexName);
        if (s.ok()) breakTies();
        return s;
    }

private:
    // The columns in the select list; hidden columns of virtual tables are
    // left out, generated ones are read but never written.
    void selectColumns() {
        for (std::size_t i = 0; i < cols_.size(); ++i) {
            const ColumnInfo& c = cols_[i];
            if (itemOfCid_.size() <= static_cast<std::size_t>(c.cid))
                itemOfCid_.resize(static_cast<std::size_t>(c.cid) + 1, -1);
            if (c.hidden == 1) continue;
            itemOfCid_[static_cast<std::size_t>(c.cid)] = static_cast<int>(t_.columns_.size());
            t_.columns_.push_back(DescribeColumn(c.name, c.type, c.notNull, c.hasDefault,
                                                 static_cast<int>(i) == alias_));
            t_.writable_.push_back(c.hidden == 0);
            t_.items_.push_back(QuoteIdentifier(c.name));
        }
    }

    // The rowid, when it is not a column: under a name no column takes.
    Status selectRowid() {
        if (withoutRowid_) return Status::OK();
        if (alias_ >= 0) {
            rowidItem_ =
                itemOfCid_[static_cast<std::size_t>(cols_[static_cast<std::size_t>(alias_)].cid)];
            if (rowidItem_ < 0) return Status::NotSupported(t_.name_);
            return Status::OK();
        }
        for (const char* candidate : {"rowid", "oid", "_rowid_"}) {
            bool taken = false;
            for (const ColumnInfo& c : cols_) taken = taken || SameText(c.name, candidate);
            if (!taken) {
                rowidItem_ = static_cast<int>(t_.items_.size());
                t_.items_.push_back(candidate);
                return Status::OK();
            }
        }
        return Status::NotSupported(t_.name_ + ": columns hide the rowid");
    }

    // The identity of a row: its rowid, or the primary key's columns.
    Status setIdentity() {
        if (!withoutRowid_) {
            t_.identity_.push_back(rowidItem_);
            t_.hasRowid_ = true;
            return Status::OK();
        }
        if (!primary_) return Status::Error(code::Internal, t_.name_ + ": no primary key");
        for (const IndexPart& p : primary_->parts) {
            if (itemOf(p.cid) < 0) return Status::NotSupported(t_.name_);
            t_.identity_.push_back(itemOf(p.cid));
        }
        return Status::OK();
    }

    // The key that orders the rows: the index chosen, else the primary
    // key, else the rowid.
    Status setOrder(const std::string& indexName) {
        Status s;
        if (!indexName.empty()) {
            const IndexInfo* chosen = nullptr;
            for (const IndexInfo& index : indexes_)
                if (SameText(index.name, indexName)) chosen = &index;
            if (!chosen) return Status::Error(code::IndexNotFound, indexName);
            s = addParts(*chosen);
        } else if (primary_) {
            s = addParts(*primary_);
        } else if (alias_ >= 0) {
            t_.keyParts_.push_back(KeyPart{rowidItem_, false, "", false});
        }
        t_.indexFieldCount_ = static_cast<int>(t_.keyParts_.size());
        return s;
    }

    // Ties in the order are broken by the identity, so every key is unique.
    void breakTies() {
        for (int id : t_.identity_) {
            bool present = false;
            for (const KeyPart& p : t_.keyParts_) present = present || p.item == id;
            if (present) continue;
            std::string coll;
            if (withoutRowid_ && primary_)
                for (const IndexPart& p : primary_->parts)
                    if (itemOf(p.cid) == id) coll = p.collation;
            t_.keyParts_.push_back(KeyPart{id, false, coll, false});
        }
    }

    Status addParts(const IndexInfo& index) {
        for (const IndexPart& p : index.parts) {
            if (p.cid == -2) return Status::NotSupported(index.name + ": an index on expressions");
            int item = p.cid == -1 ? rowidItem_ : itemOf(p.cid);
            if (item < 0) return Status::NotSupported(index.name);
            t_.keyParts_.push_back(KeyPart{item, p.descending, p.cid == -1 ? "" : p.collation,
                                           p.cid != -1 && nullable(p.cid)});
        }
        return Status::OK();
    }

    // The select-list position of a column, -1 if it is not selected.
    int itemOf(int cid) const {
        return cid >= 0 && static_cast<std::size_t>(cid) < itemOfCid_.size()
                   ? itemOfCid_[static_cast<std::size_t>(cid)]
                   : -1;
    }

    bool nullable(int cid) const {
        for (const ColumnInfo& c : cols_)
            if (c.cid == cid) return !c.notNull && !(withoutRowid_ && c.pk > 0);
        return false;
    }

    Table& t_;
    const std::vector<ColumnInfo> cols_;
    const std::vector<IndexInfo> indexes_;
    const bool withoutRowid_;
    int alias_ = -1;  // the column that is the rowid, or -1
    const IndexInfo* primary_ = nullptr;
    std::vector<int> itemOfCid_;  // cid -> select-list position, -1 if not selected
    int rowidItem_ = -1;
};

Status Table::Load(::sqlite3* db, const std::string& name, const std::string& indexName,
                   Table* out) {
    Table t;
    bool withoutRowid = false;
    Status s = FindTable(db, name, &t.schema_, &t.name_, &withoutRowid);
    if (!s.ok()) return s;
    std::vector<ColumnInfo> cols;
    if (!(s = ReadColumns(db, t.schema_, t.name_, &cols)).ok()) return s;
    std::vector<IndexInfo> indexes;
    if (!(s = ReadIndexList(db, t.schema_, t.name_, &indexes)).ok()) return s;
    if (!(s = TableLoader(&t, std::move(cols), std::move(indexes), withoutRowid).load(indexName))
             .ok())
        return s;
    *out = std::move(t);
    return Status::OK();
}

// Clears out only after the three reads have succeeded, so a failure leaves the old list in place.
Status Table::ReadIndexes(::sqlite3* db, const std::string& name, std::vector<IndexDesc>* out) {
    std::string schema, real;
    bool withoutRowid = false;
    Status s = FindTable(db, name, &schema, &real, &withoutRowid);
    if (!s.ok()) return s;
    std::vector<ColumnInfo> cols;
    if (!(s = ReadColumns(db, schema, real, &cols)).ok()) return s;
    std::vector<IndexInfo> indexes;
    if (!(s = ReadIndexList(db, schema, real, &indexes)).ok()) return s;
    out->clear();
    int alias = withoutRowid ? -1 : RowidAlias(cols, indexes);
    if (alias >= 0) {
        // The rowid key has no index of its own; it is the default order.
        IndexDesc d;
        // Described with an empty name, and put ahead of the real indexes.
        d.fields.push_back(cols[static_cast<std::size_t>(alias)].name);
        d.primary = d.unique = true;
        out->push_back(d);
    }
    for (const IndexInfo& index : indexes) {
        IndexDesc d;
        d.name = index.name;
        d.primary = index.origin == "pk";
        d.unique = index.unique;
        for (const IndexPart& p : index.parts) {
            d.fields.push_back(p.cid == -1 ? "rowid" : p.name);
            // One descending part marks the whole index: (a, b DESC) comes out as descending. An
            // expression part does the same for its flag.
            d.descending = d.descending || p.descending;
            d.expression = d.expression || p.cid == -2;
        }
        out->push_back(d);
    }
    return Status::OK();
}

std::vector<std::string> Table::indexFields() const {
    std::vector<std::string> out;
    for (int i = 0; i < indexFieldCount_; ++i) {
        int item = keyParts_[static_cast<std::size_t>(i)].item;
        // A position past the columns is the added rowid, which has no column description, so its
        // select-list text serves as the name.
        out.push_back(item < static_cast<int>(columns_.size())
                          ? columns_[static_cast<std::size_t>(item)].name
                          : items_[static_cast<std::size_t>(item)]);
    }
    return out;
}

std::string Table::qualifiedName() const {
    return QuoteIdentifier(schema_) + "." + QuoteIdentifier(name_);
}

// Result column i is items_[i], the numbering that key parts and identity rely on.
std::string Table::selectList() const {
    std::string out;
    for (const std::string& i : items_) out += (out.empty() ? "" : ", ") + i;
    return out;
}

namespace {

std::string Param(int n) {
    // Built by appending: GCC 12 warns falsely on "?" + std::string at -O2.
    std::string out = "?";
    out += std::to_string(n);
    return out;
}

// The same collation goes into ordering and comparing. If a NOCASE index were ordered by its
// collation but compared by the column's own, a cursor could skip or repeat rows.
std::string Collated(const std::string& expr, const KeyPart& p) {
    return p.collation.empty() ? expr : expr + " COLLATE " + QuoteIdentifier(p.collation);
}

}  // namespace

std::string Table::orderBy(bool reverse) const {
    std::string out;
    for (const KeyPart& p : keyParts_) {
        if (!out.empty()) out += ", ";
        // A reversed walk flips each part: a, b DESC becomes a DESC, b ASC.
        out += Collated(item(p.item), p) + ((p.descending != reverse) ? " DESC" : " ASC");
    }
    return out;
}

std::string Table::afterKey(bool reverse, int first, int from) const {
    // The parts before from are fixed by a range: leaving them out lets
    // SQLite seek in the index to the key instead of reading the range from
    // its start. The parameters keep their numbers (first + the part's own).
    const auto start = static_cast<std::size_t>(from);
    if (start >= keyParts_.size()) return "0";  // the range holds one key
    // SQLite sorts NULL first going up and last going down; the comparisons
    // below follow that, so that keys holding NULL keep their place.
    bool simple = true;
    for (std::size_t j = start; j < keyParts_.size(); ++j)
        simple = simple && !keyParts_[j].nullable &&
                 keyParts_[j].descending == keyParts_[start].descending;
    if (simple) {
        bool down = keyParts_[start].descending != reverse;
        std::string left, right;
        for (std::size_t j = start; j < keyParts_.size(); ++j) {
            if (j > start) {
                left += ", ";
                right += ", ";
            }
            // The collation goes with the value: a COLLATE on the column
            // side of a row value keeps SQLite from seeking in the index.
            left += item(keyParts_[j].item);
            right += Collated(Param(first + static_cast<int>(j)), keyParts_[j]);
        }
        if (keyParts_.size() - start > 1) {
            left = "(" + left + ")";
            right = "(" + right + ")";
        }
        return left + (down ? " < " : " > ") + right;
    }
    std::string out;
    for (std::size_t i = start; i < keyParts_.size(); ++i) {
        std::string term;
        for (std::size_t j = start; j < i; ++j)
            term += Collated(item(keyParts_[j].item), keyParts_[j]) + " IS " +
                    Param(first + static_cast<int>(j)) + " AND ";
        const KeyPart& p = keyParts_[i];
        std::string e = Collated(item(p.item), p);
        std::string v = Param(first + static_cast<int>(i));
        bool down = p.descending != reverse;
        if (!p.nullable)
            term += e + (down ? " < " : " > ") + v;
        else if (!down)
            term += "(" + e + " > " + v + " OR (" + v + " IS NULL AND " + e + " IS NOT NULL))";
        else
            term += "(" + e + " < " + v + " OR (" + v + " IS NOT NULL AND " + e + " IS NULL))";
        out += (out.empty() ? "(" : " OR (") + term + ")";
    }
    // The first part's bound on its own, which SQLite seeks to; a part
    // that may be NULL has none that holds for every key.
    const KeyPart& lead = keyParts_[start];
    if (lead.nullable) return "(" + out + ")";
    const bool down = lead.descending != reverse;
    return Collated(item(lead.item), lead) + (down ? " <= " : " >= ") +
           Param(first + static_cast<int>(start)) + " AND (" + out + ")";
}

// Ties the first count key parts to parameters from first onwards. count must not exceed the
// number of key parts; zero gives an empty string, which the caller cannot use as a condition.
std::string Table::rangeCondition(int count, int first) const {
    std::string out;
    for (int j = 0; j < count; ++j) {
        const KeyPart& p = keyParts_[static_cast<std::size_t>(j)];
        out += (j ? " AND " : "") + Collated(item(p.item), p) + " = " + Param(first + j);
    }
    return out;
}

// Picks out one row. Values are bound in the order of identity_: a primary key (a, b) of a WITHOUT
// ROWID table with first = 3 gives "a" = ?3 AND "b" = ?4.
std::string Table::identityCondition(int first) const {
    std::string out;
    for (std::size_t j = 0; j < identity_.size(); ++j)
        out += (j ? " AND " : "") + item(identity_[j]) + " = " + Param(first + static_cast<int>(j));
    return out;
}

}  // namespace nv::engine::sqlite
