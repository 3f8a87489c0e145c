// The PostgreSQL database object: table look-up in the catalogue (names
// without regard to case, rights, columns, indexes) and the choice of the key
// that orders a cursor.
#include "postgresql/postgresqldatabase.h"

#include "core/text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace nv::engine::pg {

namespace {

using Column = PostgresqlCursor::Column;
using Kind = PostgresqlCursor::Kind;

std::string Quote(const std::string& name) { return PostgresqlConnection::QuoteIdentifier(name); }

Param TextParam(const std::string& text) { return Param{false, false, text}; }

std::string Get(const Result& r, int row, int col) { return PQgetvalue(r.get(), row, col); }
bool GetBool(const Result& r, int row, int col) { return *PQgetvalue(r.get(), row, col) == 't'; }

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

namespace {

// What the catalogue says of a table, in one statement: the relation found
// by name (without regard to case; the name as a whole among the visible
// tables, else as "schema.table"), then its columns, then the parts of its
// whole-table b-tree indexes, each row marked by its part (0, 1, 2) and all
// values as text. Domains are described by their base type. A fresh server
// process pays for every catalogue it touches and every statement it plans
// the first time, so this is the only statement an opening sends.
constexpr const char* kDescribeSql =
    "WITH rel AS (SELECT c.oid, n.nspname, c.relname, c.relkind, c.relpersistence, c.relnatts"
    " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
    " CROSS JOIN LATERAL (SELECT lower(c.relname::text) = lower($1::text)"
    "  AND pg_table_is_visible(c.oid) AS whole) AS w"
    " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND (w.whole OR ($2::text IS NOT NULL"
    "  AND lower(c.relname::text) = lower($3::text) AND lower(n.nspname::text) = lower($2::text)))"
    " ORDER BY w.whole DESC, c.relname::text = CASE WHEN w.whole THEN $1::text ELSE $3::text END"
    " DESC, c.relname::text LIMIT 1)"
    " SELECT 0 AS part, 0 AS k1, '' AS k2, 0 AS k3, rel.oid::text, rel.nspname::text,"
    " rel.relname::text, rel.relkind::text,"
    " has_table_privilege(rel.oid, 'SELECT')::text,"
    " (has_table_privilege(rel.oid, 'INSERT') AND has_table_privilege(rel.oid, 'UPDATE')"
    "  AND has_table_privilege(rel.oid, 'DELETE')"
    "  AND (pg_relation_is_updatable(rel.oid::regclass, false) & 28) = 28"
    "  AND NOT pg_is_in_recovery())::text,"
    " (rel.relpersistence = 't')::text, rel.relname::text, rel.relnatts::text FROM rel"
    " UNION ALL"
    " SELECT 1, 0, '', a.attnum, a.attname::text, t.typname::text,"
    " (CASE WHEN a.atttypmod = -1 THEN t0.typtypmod ELSE a.atttypmod END)::text,"
    " (a.attnotnull OR t0.typnotnull)::text, (a.atthasdef OR t0.typdefault IS NOT NULL)::text,"
    " a.attidentity::text, a.attgenerated::text,"
    " COALESCE(pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%', false)::text,"
    " (t.typtype = 'e')::text"
    " FROM rel JOIN pg_attribute a ON a.attrelid = rel.oid JOIN pg_type t0 ON t0.oid = a.atttypid"
    " JOIN pg_type t ON t.oid = CASE WHEN t0.typtype = 'd' THEN t0.typbasetype ELSE t0.oid END"
    " LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum"
    " WHERE a.attnum > 0 AND NOT a.attisdropped"
    " UNION ALL"
    " SELECT 2, CASE WHEN x.indisprimary THEN 0 ELSE 1 END, i.relname::text, k.n::int4,"
    " i.relname::text, x.indisprimary::text, x.indisunique::text, COALESCE(a.attname::text, ''),"
    " ((x.indoption[(k.n - 1)::int] & 1) = 1)::text, '', '', '', ''"
    " FROM rel JOIN pg_index x ON x.indrelid = rel.oid JOIN pg_class i ON i.oid = x.indexrelid"
    " JOIN pg_am am ON am.oid = i.relam AND am.amname = 'btree'"
    " CROSS JOIN LATERAL unnest(x.indkey::int2[]) WITH ORDINALITY AS k(attnum, n)"
    " LEFT JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = k.attnum AND k.attnum > 0"
    " WHERE x.indpred IS NULL AND x.indisvalid AND k.n <= x.indnkeyatts"
    " ORDER BY 1, 2, 3, 4";

// The first column of a row's own values (after the part and sort keys).
constexpr int kFirst = 4;

}  // namespace

void PostgresqlDatabase::readShape(const Result& r, Shape* shape) {
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        auto get = [&](int col) { return Get(r, i, kFirst + col); };
        auto flag = [&](int col) { return GetBool(r, i, kFirst + col); };
        const std::string part = Get(r, i, 0);
        if (part == "0") {
            Relation& rel = shape->rel;
            rel.oid = get(0);
            rel.qualified = Quote(get(1)) + "." + Quote(get(2));
            rel.kind = get(3).empty() ? 'r' : get(3).front();
            rel.canSelect = flag(4);
            rel.canWrite = flag(5);
            rel.temporary = flag(6);
            shape->relname = get(7);
            shape->attributes = std::atoi(get(8).c_str());
            shape->found = true;
        } else if (part == "1") {
            Column c;
            c.desc.name = get(0);
            DescribeType(get(1), std::atoi(get(2).c_str()), flag(8), &c);
            const std::string identity = get(5);
            const bool generated = !get(6).empty();
            const bool assigned = !identity.empty() || flag(7);  // identity or serial
            if (assigned && c.kind == Kind::Integer) c.desc.type = FieldType::AutoInc;
            c.notNull = flag(3);
            c.desc.hasDefault = flag(4) || !identity.empty();
            c.desc.required = c.notNull && !c.desc.hasDefault;
            c.writable = !generated && identity != "a";
            shape->columns.push_back(std::move(c));
        } else {
            const std::string name = get(0);
            std::vector<IndexDesc>& out = shape->indexes;
            if (out.empty() || out.back().name != name) {
                IndexDesc d;
                d.name = name;
                d.primary = flag(1);
                d.unique = flag(2);
                out.push_back(std::move(d));
            }
            IndexDesc& d = out.back();
            const std::string field = get(3);
            if (field.empty()) d.expression = true;
            d.fields.push_back(field);
            if (flag(4)) d.descending = true;
        }
    }
}

namespace {

// The schema's version: every change to the shape of the program's tables
// goes through a numbered step that raises it (norvela-engine upgrade).
constexpr const char* kVersionSql = "SELECT max(version)::text FROM norvela_schema";

// What a new session checks of a table whose shape an earlier session of
// this process read: the relation is the same (object id, name, column
// count, visible under the name), every column kept is still there by its
// name (else the statement is refused), the schema's version is unchanged,
// and the facts that are the session's own (rights, a standby) read afresh.
// The select list and the table follow.
const std::string kCheckSql =
    "SELECT has_table_privilege(c.oid, 'SELECT'),"
    " has_table_privilege(c.oid, 'INSERT') AND has_table_privilege(c.oid, 'UPDATE')"
    "  AND has_table_privilege(c.oid, 'DELETE')"
    "  AND (c.relkind IN ('r', 'p') OR (pg_relation_is_updatable(c.oid::regclass, false) & 28) = "
    "28)"
    "  AND NOT pg_is_in_recovery(),"
    " (" +
    std::string(kVersionSql) +
    ")"
    " FROM pg_class c WHERE c.oid = $1::oid AND c.relname::text = $2::text"
    "  AND c.relnatts::int4 = $3::int4 AND pg_table_is_visible(c.oid)"
    "  AND NOT EXISTS (SELECT ";

}  // namespace

PostgresqlDatabase::KeptShapes& PostgresqlDatabase::Kept() {
    static KeptShapes kept;
    return kept;
}

std::string PostgresqlDatabase::serverOf() const {
    // The server the session reached (of a list, the one that answered),
    // the database and the user: shapes kept under another are not used.
    return conn_->where();
}

bool PostgresqlDatabase::storedShape(const std::string& name, KeptShape* out) {
    KeptShapes& store = Kept();
    std::lock_guard<std::mutex> lock(store.mutex);
    const std::string where = serverOf();
    auto it = std::find_if(store.shapes.begin(), store.shapes.end(), [&](const KeptShape& k) {
        return k.where == where && k.shape.name == name;
    });
    if (it == store.shapes.end() || it->shape.columns.empty()) return false;
    *out = *it;
    return true;
}

PostgresqlConnection::Batched PostgresqlDatabase::checkOf(const KeptShape& kept,
                                                          Result* out) const {
    std::string names;
    for (const auto& c : kept.shape.columns)
        names += (names.empty() ? "" : ", ") + Quote(c.desc.name);
    return {kCheckSql + names + " FROM " + kept.shape.rel.qualified + " LIMIT 0)",
            {TextParam(kept.shape.rel.oid), TextParam(kept.relname),
             TextParam(std::to_string(kept.attributes))},
            out};
}

bool PostgresqlDatabase::Holds(const Result& answer, KeptShape* kept) {
    if (!answer || PQntuples(answer.get()) != 1 || PQgetisnull(answer.get(), 0, 2) ||
        Get(answer, 0, 2) != kept->version)
        return false;
    kept->shape.rel.canSelect = GetBool(answer, 0, 0);
    kept->shape.rel.canWrite = GetBool(answer, 0, 1);
    return true;
}

bool PostgresqlDatabase::takeKept(const std::string& name, Shape* shape) {
    KeptShape kept;
    if (!storedShape(name, &kept)) return false;
    Result r;
    std::vector<PostgresqlConnection::Batched> batch{checkOf(kept, &r)};
    if (!conn_->execBatch(batch).ok() || !Holds(r, &kept)) return false;
    *shape = std::move(kept.shape);
    return true;
}

bool PostgresqlDatabase::openKept(const std::string& name, OpenMode mode,
                                  const TableOptions& options, Status* st,
                                  std::unique_ptr<Cursor>* cursor) {
    // Inside the caller's transaction a refused check would spoil it; a
    // shape this session read already needs no check.
    if (conn_->inTransaction()) return false;
    for (const auto& shape : shapes_)
        if (shape->name == name) return false;
    KeptShape kept;
    PostgresqlCursor::Layout layout;
    // A table read by address has windows of its own kind: its check goes
    // alone, as describe makes it.
    if (!storedShape(name, &kept) || !LayoutOf(kept.shape, mode, options, &layout).ok() ||
        layout.byAddress)
        return false;
    auto made = std::make_unique<PostgresqlCursor>(conn_, std::move(layout));
    Result answer, first;
    std::vector<Param> params;
    std::string opening = made->openingSql(&params);
    std::vector<PostgresqlConnection::Batched> batch{
        checkOf(kept, &answer), {std::move(opening), std::move(params), &first}};
    const Status ran = conn_->execBatch(batch);
    if (Status usable = conn_->usable(); !usable.ok()) {
        *st = usable;
        return true;
    }
    if (!Holds(answer, &kept)) return false;
    shapes_.push_back(std::make_unique<Shape>(std::move(kept.shape)));
    *st = Allowed(*shapes_.back(), mode, made->layout());
    if (!st->ok()) return true;
    // Rows the server refused (a right on a column, say) are read again,
    // and refused again, by the first read.
    if (ran.ok() && first) (void)made->takeOpening(std::move(first));
    *cursor = std::move(made);
    return true;
}

void PostgresqlDatabase::keep(const Shape& shape, const std::string& version,
                              const std::string& relname, int attributes) {
    KeptShapes& store = Kept();
    std::lock_guard<std::mutex> lock(store.mutex);
    const std::string where = serverOf();
    store.shapes.erase(std::remove_if(store.shapes.begin(), store.shapes.end(),
                                      [&](const KeptShape& k) {
                                          return k.where == where && k.shape.name == shape.name;
                                      }),
                       store.shapes.end());
    if (store.shapes.size() >= kKeptShapes) store.shapes.erase(store.shapes.begin());
    store.shapes.push_back(KeptShape{where, version, relname, attributes, shape});
}

Status PostgresqlDatabase::describe(const std::string& name, const Shape** out, bool kept) {
    // A kept shape is no reason to hide a connection that is gone.
    if (Status st = conn_->usable(); !st.ok()) return st;
    for (const auto& shape : shapes_)
        if (shape->name == name) {
            *out = shape.get();
            return Status::OK();
        }
    auto shape = std::make_unique<Shape>();
    shape->name = name;
    // Inside the caller's transaction a refused statement would spoil it:
    // only the catalogue is asked there, and nothing is kept.
    const bool keeping = !conn_->inTransaction();
    if (!keeping || !kept || !takeKept(name, shape.get())) {
        if (Status st = conn_->usable(); !st.ok()) return st;
        *shape = Shape{};
        shape->name = name;
        std::vector<Param> params{TextParam(name), Param{}, Param{}};
        if (auto dot = name.find('.'); dot != std::string::npos) {
            params[1] = TextParam(name.substr(0, dot));
            params[2] = TextParam(name.substr(dot + 1));
        }
        // With the schema's version, in the same exchange, for keeping the
        // shape for later sessions; a database without the program's schema
        // table refuses that part, and its shapes are not kept.
        Result r, version;
        std::vector<PostgresqlConnection::Batched> batch{{kDescribeSql, params, &r}};
        if (keeping) batch.push_back({kVersionSql, {}, &version});
        const Status st = conn_->execBatch(batch);
        if (!r) return st.ok() ? Status::Error(code::Internal, "no catalogue answer") : st;
        if (Status usable = conn_->usable(); !usable.ok()) return usable;
        readShape(r, shape.get());
        if (!shape->found) return Status::TableNotFound(name);
        // The row of the relation carries its own name and column count.
        const bool permanent = !shape->rel.temporary;
        if (st.ok() && version && PQntuples(version.get()) == 1 &&
            !PQgetisnull(version.get(), 0, 0) && permanent)
            keep(*shape, Get(version, 0, 0), shape->relname, shape->attributes);
    }
    shapes_.push_back(std::move(shape));
    *out = shapes_.back().get();
    return Status::OK();
}

Status PostgresqlDatabase::openTable(const std::string& name, OpenMode mode,
                                     const TableOptions& options, std::unique_ptr<Cursor>* cursor) {
    Status st;
    if (openKept(name, mode, options, &st, cursor)) return st;
    const Shape* shape = nullptr;
    // A kept shape that did not hold is not checked a second time.
    st = describe(name, &shape, false);
    if (!st.ok()) return st;
    if (!shape->rel.canSelect) return Status::InsufficientRights(name, "42501");
    PostgresqlCursor::Layout layout;
    if (!(st = LayoutOf(*shape, mode, options, &layout)).ok()) return st;
    if (!(st = Allowed(*shape, mode, layout)).ok()) return st;
    *cursor = std::make_unique<PostgresqlCursor>(conn_, std::move(layout));
    return Status::OK();
}

Status PostgresqlDatabase::Allowed(const Shape& shape, OpenMode mode,
                                   const PostgresqlCursor::Layout& layout) {
    if (!shape.rel.canSelect) return Status::InsufficientRights(shape.name, "42501");
    // Rows that cannot be told apart cannot be changed one at a time.
    if (mode == OpenMode::ReadWrite && (!shape.rel.canWrite || !layout.unique))
        return Status::TableReadOnly(shape.name);
    return Status::OK();
}

Status PostgresqlDatabase::LayoutOf(const Shape& shape, OpenMode mode, const TableOptions& options,
                                    PostgresqlCursor::Layout* out) {
    const std::string& name = shape.name;
    const Relation& rel = shape.rel;
    PostgresqlCursor::Layout layout;
    layout.table = rel.qualified;
    layout.oid = rel.oid;
    layout.temporary = rel.temporary;
    layout.readOnly = mode == OpenMode::ReadOnly;
    layout.columns = shape.columns;
    const std::vector<IndexDesc>& indexes = shape.indexes;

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
    *out = std::move(layout);
    return Status::OK();
}

// Hands out a copy, so the caller's list outlives a later clearing of the shapes.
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
    // A script may change any table: their shapes are read again, here and
    // by the process's later sessions.
    shapes_.clear();
    {
        KeptShapes& store = Kept();
        std::lock_guard<std::mutex> lock(store.mutex);
        store.shapes.clear();
    }
    return conn_->execScript(sql);
}

}  // namespace nv::engine::pg
