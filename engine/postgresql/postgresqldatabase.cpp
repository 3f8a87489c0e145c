// The PostgreSQL database object: table look-up in the catalogue (names
// without regard to case, rights, columns, indexes) and the choice of the key
// that orders a cursor.
#include "postgresql/postgresqldatabase.h"

#include "core/text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace nv::engine::pg {

namespace {

using Column = PostgresqlCursor::Column;
using Kind = PostgresqlCursor::Kind;

std::string Quote(const std::string& name) { return PostgresqlConnection::QuoteIdentifier(name); }

Param TextParam(const std::string& text) { return Param{false, false, text}; }

std::string Get(const Result& r, int row, int col) { return PQgetvalue(r.get(), row, col); }
bool GetBool(const Result& r, int row, int col) { return Get(r, row, col) == "t"; }

// Fills type, kind and comparability from the column's (base) type name.
void DescribeType(const std::string& type, int typmod, bool isEnum, Column* c) {
    struct Entry {
        const char* name;
        FieldType type;
        Kind kind;
    };
    static const Entry kTypes[] = {
        {"int2", FieldType::SmallInt, Kind::Integer},
        {"int4", FieldType::Integer, Kind::Integer},
        {"int8", FieldType::LargeInt, Kind::Integer},
        {"float4", FieldType::Float, Kind::Float},
        {"float8", FieldType::Float, Kind::Float},
        {"numeric", FieldType::Float, Kind::Numeric},
        {"money", FieldType::Currency, Kind::Money},
        {"bool", FieldType::Boolean, Kind::Boolean},
        {"date", FieldType::Date, Kind::Text},
        {"time", FieldType::Time, Kind::Text},
        {"timetz", FieldType::Time, Kind::Text},
        {"timestamp", FieldType::DateTime, Kind::Text},
        {"timestamptz", FieldType::DateTime, Kind::Text},
        {"uuid", FieldType::Guid, Kind::Text},
        {"bytea", FieldType::Blob, Kind::Bytes},
        {"varchar", FieldType::String, Kind::Text},
        {"bpchar", FieldType::FixedChar, Kind::Text},
        {"text", FieldType::Memo, Kind::Text},
    };
    // Further types that have equality and an order, read as text.
    static const char* const kOrderedText[] = {"name",    "interval", "inet", "cidr",
                                               "macaddr", "oid",      "char"};
    c->desc.type = FieldType::Memo;
    c->kind = Kind::Text;
    c->comparable = isEnum;
    for (const auto& e : kTypes)
        if (type == e.name) {
            c->desc.type = e.type;
            c->kind = e.kind;
            c->comparable = true;
        }
    for (const char* t : kOrderedText)
        if (type == t) c->comparable = true;
    if (c->desc.type == FieldType::String || c->desc.type == FieldType::FixedChar) {
        // varchar(n) and char(n) keep n + 4 in their type modifier; without n
        // they are unbounded text.
        if (typmod >= 4)
            c->desc.width = typmod - 4;
        else
            c->desc.type = FieldType::Memo;
    }
}

}  // namespace

PostgresqlDatabase::PostgresqlDatabase(std::shared_ptr<PostgresqlConnection> connection)
    : conn_(std::move(connection)) {}

PostgresqlDatabase::~PostgresqlDatabase() { conn_->close(); }

Status PostgresqlDatabase::findRelation(const std::string& name, Relation* out) {
    static const char* const kSql =
        "SELECT c.oid::text, n.nspname::text, c.relname::text, c.relkind::text,"
        " has_table_privilege(c.oid, 'SELECT'),"
        " has_table_privilege(c.oid, 'INSERT') AND has_table_privilege(c.oid, 'UPDATE')"
        "  AND has_table_privilege(c.oid, 'DELETE')"
        "  AND (pg_relation_is_updatable(c.oid::regclass, false) & 28) = 28"
        "  AND NOT pg_is_in_recovery(),"
        " c.relpersistence = 't'"
        " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
        " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')"
        "  AND lower(c.relname::text) = lower($1::text)"
        "  AND CASE WHEN $2::text IS NULL THEN pg_table_is_visible(c.oid)"
        "      ELSE lower(n.nspname::text) = lower($2::text) END"
        " ORDER BY c.relname::text = $1::text DESC, c.relname::text LIMIT 1";
    // The name as a whole, else "schema.table".
    std::vector<std::vector<Param>> tries{{TextParam(name), Param{}}};
    if (auto dot = name.find('.'); dot != std::string::npos)
        tries.push_back({TextParam(name.substr(dot + 1)), TextParam(name.substr(0, dot))});
    for (const auto& params : tries) {
        Result r;
        Status st = conn_->exec(kSql, params, &r);
        if (!st.ok()) return st;
        if (PQntuples(r.get()) == 0) continue;
        out->oid = Get(r, 0, 0);
        out->qualified = Quote(Get(r, 0, 1)) + "." + Quote(Get(r, 0, 2));
        out->kind = Get(r, 0, 3).front();
        out->canSelect = GetBool(r, 0, 4);
        out->canWrite = GetBool(r, 0, 5);
        out->temporary = GetBool(r, 0, 6);
        return Status::OK();
    }
    return Status::TableNotFound(name);
}

namespace {

// Domains are described by their base type.
constexpr const char* kColumnsSql =
    "SELECT a.attname::text, t.typname::text,"
    " CASE WHEN a.atttypmod = -1 THEN t0.typtypmod ELSE a.atttypmod END,"
    " a.attnotnull OR t0.typnotnull, a.atthasdef OR t0.typdefault IS NOT NULL,"
    " a.attidentity::text, a.attgenerated::text,"
    " COALESCE(pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%', false), t.typtype = 'e'"
    " FROM pg_attribute a JOIN pg_type t0 ON t0.oid = a.atttypid"
    " JOIN pg_type t ON t.oid = CASE WHEN t0.typtype = 'd' THEN t0.typbasetype ELSE t0.oid END"
    " LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum"
    " WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped"
    " ORDER BY a.attnum";

// Only valid, whole-table b-tree indexes give an order of the rows.
constexpr const char* kIndexesSql =
    "SELECT i.relname::text, x.indisprimary, x.indisunique, COALESCE(a.attname::text, ''),"
    " (x.indoption[(k.n - 1)::int] & 1) = 1"
    " FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid"
    " JOIN pg_am am ON am.oid = i.relam AND am.amname = 'btree'"
    " CROSS JOIN LATERAL unnest(x.indkey::int2[]) WITH ORDINALITY AS k(attnum, n)"
    " LEFT JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = k.attnum AND k.attnum > 0"
    " WHERE x.indrelid = $1::oid AND x.indpred IS NULL AND x.indisvalid AND k.n <= x.indnkeyatts"
    " ORDER BY x.indisprimary DESC, i.relname, k.n";

}  // namespace

void PostgresqlDatabase::readColumns(const Result& r, std::vector<Column>* out) {
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        Column c;
        c.desc.name = Get(r, i, 0);
        DescribeType(Get(r, i, 1), std::atoi(PQgetvalue(r.get(), i, 2)), GetBool(r, i, 8), &c);
        const std::string identity = Get(r, i, 5);
        const bool generated = !Get(r, i, 6).empty();
        const bool assigned = !identity.empty() || GetBool(r, i, 7);  // identity or serial
        if (assigned && c.kind == Kind::Integer) c.desc.type = FieldType::AutoInc;
        c.notNull = GetBool(r, i, 3);
        c.desc.hasDefault = GetBool(r, i, 4) || !identity.empty();
        c.desc.required = c.notNull && !c.desc.hasDefault;
        c.writable = !generated && identity != "a";
        out->push_back(std::move(c));
    }
}

void PostgresqlDatabase::readIndexes(const Result& r, std::vector<IndexDesc>* out) {
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const std::string name = Get(r, i, 0);
        if (out->empty() || out->back().name != name) {
            IndexDesc d;
            d.name = name;
            d.primary = GetBool(r, i, 1);
            d.unique = GetBool(r, i, 2);
            out->push_back(std::move(d));
        }
        IndexDesc& d = out->back();
        const std::string field = Get(r, i, 3);
        if (field.empty()) d.expression = true;
        d.fields.push_back(field);
        if (GetBool(r, i, 4)) d.descending = true;
    }
}

Status PostgresqlDatabase::describe(const std::string& name, const Shape** out) {
    // A kept shape is no reason to hide a connection that is gone.
    if (Status st = conn_->usable(); !st.ok()) return st;
    for (const auto& shape : shapes_)
        if (shape->name == name) {
            *out = shape.get();
            return Status::OK();
        }
    auto shape = std::make_unique<Shape>();
    shape->name = name;
    Status st = findRelation(name, &shape->rel);
    if (!st.ok()) return st;
    Result columns, indexes;
    std::vector<PostgresqlConnection::Batched> batch{
        {kColumnsSql, {TextParam(shape->rel.oid)}, &columns},
        {kIndexesSql, {TextParam(shape->rel.oid)}, &indexes}};
    if (!(st = conn_->execBatch(batch)).ok()) return st;
    readColumns(columns, &shape->columns);
    readIndexes(indexes, &shape->indexes);
    shapes_.push_back(std::move(shape));
    *out = shapes_.back().get();
    return Status::OK();
}

Status PostgresqlDatabase::openTable(const std::string& name, OpenMode mode,
                                     const TableOptions& options, std::unique_ptr<Cursor>* cursor) {
    const Shape* shape = nullptr;
    Status st = describe(name, &shape);
    if (!st.ok()) return st;
    const Relation& rel = shape->rel;
    if (!rel.canSelect) return Status::InsufficientRights(name, "42501");

    PostgresqlCursor::Layout layout;
    layout.table = rel.qualified;
    layout.oid = rel.oid;
    layout.temporary = rel.temporary;
    layout.readOnly = mode == OpenMode::ReadOnly;
    layout.columns = shape->columns;
    const std::vector<IndexDesc>& indexes = shape->indexes;

    auto columnOf = [&](const std::string& field) {
        for (std::size_t i = 0; i < layout.columns.size(); ++i)
            if (layout.columns[i].desc.name == field) return static_cast<int>(i);
        return -1;
    };
    auto hasPart = [&](int column) {
        return std::any_of(layout.key.begin(), layout.key.end(),
                           [&](const PostgresqlCursor::KeyPart& p) { return p.column == column; });
    };
    auto addPart = [&](int column, bool descending) {
        if (column < 0 || hasPart(column)) return;
        layout.key.push_back(
            {column, descending, !layout.columns[static_cast<std::size_t>(column)].notNull});
    };
    const IndexDesc* primary = nullptr;
    for (const auto& ix : indexes)
        if (ix.primary) primary = &ix;

    if (!options.indexName.empty()) {
        auto it = std::find_if(indexes.begin(), indexes.end(), [&](const IndexDesc& ix) {
            return SameText(ix.name, options.indexName);
        });
        if (it == indexes.end()) return Status::Error(code::IndexNotFound, options.indexName);
        if (it->expression) return Status::NotSupported("index on expressions: " + it->name);
        // A descending index orders all its fields downwards.
        for (const auto& f : it->fields) addPart(columnOf(f), it->descending);
        layout.indexFields = it->fields;
    } else if (primary) {
        layout.indexFields = primary->fields;
        for (const auto& f : primary->fields) addPart(columnOf(f), false);
    }
    layout.indexParts = layout.key.size();
    // The rest of the key tells rows apart: the primary key; without one,
    // every value of the row and at last its address.
    if (primary) {
        for (const auto& f : primary->fields) addPart(columnOf(f), false);
    } else {
        for (std::size_t i = 0; i < layout.columns.size(); ++i)
            if (layout.columns[i].comparable) addPart(static_cast<int>(i), false);
        // Plain tables and materialised views have a row address; views,
        // partitioned and foreign tables have none that is unique.
        layout.hasCtid = rel.kind == 'r' || rel.kind == 'm';
        if (layout.hasCtid) layout.key.push_back({-1, false, false});
        layout.unique = layout.hasCtid;
        // With no index to serve an order, the rows come in the order of
        // their addresses, which a range of blocks gives without a sort.
        layout.byAddress = layout.hasCtid && options.indexName.empty();
    }
    if (layout.key.empty()) return Status::NotSupported("no column can order the rows of " + name);
    // Rows that cannot be told apart cannot be changed one at a time.
    if (mode == OpenMode::ReadWrite && (!rel.canWrite || !layout.unique))
        return Status::TableReadOnly(name);

    *cursor = std::make_unique<PostgresqlCursor>(conn_, std::move(layout));
    return Status::OK();
}

Status PostgresqlDatabase::indexes(const std::string& table, std::vector<IndexDesc>* out) {
    const Shape* shape = nullptr;
    Status st = describe(table, &shape);
    if (!st.ok()) return st;
    *out = shape->indexes;
    return Status::OK();
}

bool PostgresqlDatabase::connectionLost() const { return conn_->lost(); }

Status PostgresqlDatabase::reconnect(const ParamList& params, const std::string& password) {
    // The tables may have changed while the server was away.
    shapes_.clear();
    return conn_->reconnect(params, password);
}

Status PostgresqlDatabase::executeScript(const std::string& sql) {
    // A script may change any table: their shapes are read again.
    shapes_.clear();
    return conn_->execScript(sql);
}

}  // namespace nv::engine::pg
