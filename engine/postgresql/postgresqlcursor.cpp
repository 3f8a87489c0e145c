// The PostgreSQL driver's keyset cursor. Every read is a query of its own:
// "the rows beyond the position's key, in key order, a few at a time". Rows
// are changed and deleted only when they still hold the values we read.
#include "postgresql/postgresqlcursor.h"

#include <charconv>
#include <cstdlib>

namespace nv::engine::pg {

namespace {

constexpr int kWindow = 20;  // rows read per query

std::string Quote(const std::string& name) { return PostgresqlConnection::QuoteIdentifier(name); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// bytea's text form "\x0a1b..." to its bytes.
std::string DecodeBytes(const char* text, std::size_t len) {
    if (len < 2 || text[0] != '\\' || text[1] != 'x') return std::string(text, len);
    std::string out;
    out.reserve((len - 2) / 2);
    for (std::size_t i = 2; i + 1 < len; i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) break;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

Value FromText(PostgresqlCursor::Kind kind, const char* text, std::size_t len) {
    using Kind = PostgresqlCursor::Kind;
    switch (kind) {
    case Kind::Integer: {
        std::int64_t n = 0;
        auto r = std::from_chars(text, text + len, n);
        if (r.ec == std::errc() && r.ptr == text + len) return n;
        break;
    }
    case Kind::Float:
    case Kind::Numeric:
    case Kind::Money: {
        double d = 0;
        auto r = std::from_chars(text, text + len, d);
        if (r.ec == std::errc() && r.ptr == text + len) return d;
        break;
    }
    case Kind::Boolean:
        return std::int64_t(len > 0 && text[0] == 't' ? 1 : 0);
    case Kind::Bytes:
        return DecodeBytes(text, len);
    case Kind::Text:
        break;
    }
    return std::string(text, len);
}

std::string DoubleText(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// The AND of the non-empty conditions, or "TRUE".
std::string AllOf(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += " AND ";
        out += "(" + p + ")";
    }
    return out.empty() ? "TRUE" : out;
}

}  // namespace

PostgresqlCursor::PostgresqlCursor(std::shared_ptr<PostgresqlConnection> connection, Layout layout)
    : conn_(std::move(connection)), layout_(std::move(layout)) {
    for (const auto& c : layout_.columns) descs_.push_back(c.desc);
}

PostgresqlCursor::~PostgresqlCursor() = default;

std::string PostgresqlCursor::selectList() const {
    std::string out;
    for (const auto& c : layout_.columns) {
        if (!out.empty()) out += ", ";
        out += Quote(c.desc.name);
        if (c.kind == Kind::Money) out += "::numeric";
    }
    if (layout_.hasCtid) out += ", ctid::text";
    return out;
}

PostgresqlCursor::Key PostgresqlCursor::keyOf(const Row& row, const std::string& ctid) const {
    Key key;
    for (const auto& part : layout_.key)
        key.push_back(part.column < 0 ? Value(ctid) : row[static_cast<std::size_t>(part.column)]);
    return key;
}

Status PostgresqlCursor::readRows(const Result& result, std::vector<Fetched>* out) const {
    const int n = PQntuples(result.get());
    const int ncols = static_cast<int>(layout_.columns.size());
    if (PQnfields(result.get()) != ncols + (layout_.hasCtid ? 1 : 0))
        return Status::Error(code::Internal, "unexpected result layout");
    for (int r = 0; r < n; ++r) {
        Row row;
        row.reserve(layout_.columns.size());
        for (int c = 0; c < ncols; ++c) {
            if (PQgetisnull(result.get(), r, c)) {
                row.emplace_back();
                continue;
            }
            row.push_back(FromText(layout_.columns[static_cast<std::size_t>(c)].kind,
                                   PQgetvalue(result.get(), r, c),
                                   static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
        }
        std::string ctid = layout_.hasCtid ? PQgetvalue(result.get(), r, ncols) : "";
        Key key = keyOf(row, ctid);
        out->push_back(Fetched{std::move(row), std::move(key)});
    }
    return Status::OK();
}

std::string PostgresqlCursor::param(const Value& value, int column, std::vector<Param>* params) const {
    Param p;
    Kind kind = column < 0 ? Kind::Text : layout_.columns[static_cast<std::size_t>(column)].kind;
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        p.null = false;
        p.data = kind == Kind::Boolean ? (*i ? "true" : "false") : std::to_string(*i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        p.null = false;
        p.data = DoubleText(*d);
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        p.null = false;
        p.data = *s;
        p.binary = kind == Kind::Bytes;
    }
    params->push_back(std::move(p));
    std::string ref = "$" + std::to_string(params->size());
    return column < 0 ? ref + "::tid" : ref;
}

std::string PostgresqlCursor::rangeCondition(std::vector<Param>* params) const {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < range_.size(); ++i) {
        int col = layout_.key[i].column;
        std::string name = Quote(layout_.columns[static_cast<std::size_t>(col)].desc.name);
        parts.push_back(IsNull(range_[i]) ? name + " IS NULL" : name + " = " + param(range_[i], col, params));
    }
    return AllOf(parts);
}

std::string PostgresqlCursor::orderBy(bool forward) const {
    std::string out;
    for (const auto& part : layout_.key) {
        if (!out.empty()) out += ", ";
        out += part.column < 0 ? "ctid" : Quote(layout_.columns[static_cast<std::size_t>(part.column)].desc.name);
        // The order of a part is ascending with nulls last, or descending with
        // nulls first; going backwards reverses both.
        out += (forward != part.descending) ? " ASC NULLS LAST" : " DESC NULLS FIRST";
    }
    return out;
}

std::string PostgresqlCursor::beyondCondition(bool forward, std::vector<Param>* params) const {
    auto name = [&](const KeyPart& p) {
        return p.column < 0 ? std::string("ctid")
                            : Quote(layout_.columns[static_cast<std::size_t>(p.column)].desc.name);
    };
    bool anyNullable = false, mixed = false;
    for (const auto& p : layout_.key) {
        anyNullable = anyNullable || p.nullable;
        mixed = mixed || p.descending != layout_.key.front().descending;
    }
    if (!anyNullable && !mixed) {
        // A row comparison, which an index on the key serves directly.
        std::string lhs, rhs;
        for (std::size_t i = 0; i < layout_.key.size(); ++i) {
            if (i) lhs += ", ", rhs += ", ";
            lhs += name(layout_.key[i]);
            rhs += param(position_[i], layout_.key[i].column, params);
        }
        bool increasing = forward != layout_.key.front().descending;
        return "(" + lhs + ") " + (increasing ? ">" : "<") + " (" + rhs + ")";
    }
    // Spelled out part by part: equal on the parts before, beyond on this one.
    std::string any;
    for (std::size_t i = 0; i < layout_.key.size(); ++i) {
        const KeyPart& part = layout_.key[i];
        bool increasing = forward != part.descending;  // then nulls come last
        const Value& v = position_[i];
        std::string beyond;
        if (increasing) {
            if (IsNull(v)) continue;  // nothing comes after the nulls
            beyond = name(part) + " > " + param(v, part.column, params);
            if (part.nullable) beyond = "(" + beyond + " OR " + name(part) + " IS NULL)";
        } else {
            beyond = IsNull(v) ? name(part) + " IS NOT NULL"
                               : name(part) + " < " + param(v, part.column, params);
        }
        std::vector<std::string> terms;
        for (std::size_t j = 0; j < i; ++j) {
            const Value& w = position_[j];
            terms.push_back(IsNull(w) ? name(layout_.key[j]) + " IS NULL"
                                      : name(layout_.key[j]) + " = " + param(w, layout_.key[j].column, params));
        }
        terms.push_back(beyond);
        if (!any.empty()) any += " OR ";
        any += "(" + AllOf(terms) + ")";
    }
    return any.empty() ? "FALSE" : any;
}

std::string PostgresqlCursor::keyMatch(const Key& key, std::vector<Param>* params) const {
    std::vector<std::string> terms;
    for (std::size_t i = 0; i < layout_.key.size(); ++i) {
        int col = layout_.key[i].column;
        if (col < 0) continue;  // the address is only preferred (targetCondition)
        std::string name = Quote(layout_.columns[static_cast<std::size_t>(col)].desc.name);
        terms.push_back(IsNull(key[i]) ? name + " IS NULL" : name + " = " + param(key[i], col, params));
    }
    return AllOf(terms);
}

std::string PostgresqlCursor::rowMatch(const Row& row, std::vector<Param>* params) const {
    std::vector<std::string> terms;
    for (std::size_t i = 0; i < layout_.columns.size(); ++i) {
        std::string name = Quote(layout_.columns[i].desc.name);
        const Kind kind = layout_.columns[i].kind;
        if (IsNull(row[i])) {
            terms.push_back(name + " IS NULL");
            continue;
        }
        std::string value = param(row[i], static_cast<int>(i), params);
        if (!layout_.columns[i].comparable) {
            // A type without equality (json, say) is compared by its text.
            name += "::text";
            value += "::text";
        } else if (kind == Kind::Numeric || kind == Kind::Money) {
            // Decimals travel as doubles: compared as doubles, a value with
            // more digits than a double holds still finds its row.
            name += kind == Kind::Money ? "::numeric::float8" : "::float8";
            value += "::float8";
        }
        terms.push_back(name + " = " + value);
    }
    return AllOf(terms);
}

std::string PostgresqlCursor::targetCondition(const std::string& match, std::vector<Param>* params) const {
    if (!layout_.hasCtid) return match;
    // Rows that agree in every value cannot be told apart; the one at our
    // address is preferred, any other will do.
    std::string tid = param(position_.back(), -1, params);
    return "ctid = (SELECT ctid FROM " + layout_.table + " WHERE " + match + " ORDER BY ctid = " + tid +
           " DESC LIMIT 1)";
}

Status PostgresqlCursor::setToBegin() {
    where_ = Where::Begin;
    position_.clear();
    ahead_.clear();
    return Status::OK();
}

Status PostgresqlCursor::setToEnd() {
    where_ = Where::End;
    position_.clear();
    ahead_.clear();
    return Status::OK();
}

Status PostgresqlCursor::fetch(bool forward) {
    ahead_.clear();
    aheadForward_ = forward;
    std::vector<Param> params;
    std::vector<std::string> conditions{rangeCondition(&params)};
    if (where_ == Where::OnRow) conditions.push_back(beyondCondition(forward, &params));
    std::string sql = "SELECT " + selectList() + " FROM " + layout_.table + " WHERE " + AllOf(conditions) +
                      " ORDER BY " + orderBy(forward) + " LIMIT " + std::to_string(kWindow);
    Result result;
    Status st = conn_->exec(sql, params, &result);
    if (!st.ok()) return st;
    std::vector<Fetched> rows;
    st = readRows(result, &rows);
    if (!st.ok()) return st;
    for (auto& f : rows) ahead_.push_back(std::move(f));
    return Status::OK();
}

Status PostgresqlCursor::move(bool forward, Row* row) {
    if (where_ == (forward ? Where::End : Where::Begin))
        return Status::Error(forward ? code::AtEnd : code::AtBeginning);
    if (ahead_.empty() || aheadForward_ != forward) {
        Status st = fetch(forward);
        if (!st.ok()) return st;
    }
    if (ahead_.empty()) {
        where_ = forward ? Where::End : Where::Begin;
        position_.clear();
        return Status::Error(forward ? code::AtEnd : code::AtBeginning);
    }
    Fetched f = std::move(ahead_.front());
    ahead_.pop_front();
    where_ = Where::OnRow;
    position_ = std::move(f.key);
    if (row) *row = std::move(f.row);
    return Status::OK();
}

Status PostgresqlCursor::next(Row* row) { return move(true, row); }

Status PostgresqlCursor::prior(Row* row) { return move(false, row); }

Status PostgresqlCursor::current(Row* row, bool /*lock*/) {
    // No lock is held between calls: the write checks every value instead.
    if (where_ != Where::OnRow) return Status::Error(code::RecordNotFound, "no current record");
    std::vector<Param> params;
    std::string sql = "SELECT " + selectList() + " FROM " + layout_.table + " WHERE ";
    if (layout_.hasCtid) {
        std::string match = keyMatch(position_, &params);
        sql += match + " ORDER BY ctid = " + param(position_.back(), -1, &params) + " DESC LIMIT 1";
    } else {
        sql += keyMatch(position_, &params) + " LIMIT 1";
    }
    Result result;
    Status st = conn_->exec(sql, params, &result);
    if (!st.ok()) return st;
    std::vector<Fetched> rows;
    st = readRows(result, &rows);
    if (!st.ok()) return st;
    if (rows.empty()) return Status::Error(code::RecordNotFound, "the row is gone");
    position_ = std::move(rows.front().key);
    if (row) *row = std::move(rows.front().row);
    return Status::OK();
}

Status PostgresqlCursor::releaseLock() { return Status::OK(); }

Row PostgresqlCursor::emptyRecord() const { return Row(layout_.columns.size()); }

Status PostgresqlCursor::writable() const {
    if (layout_.readOnly) return Status::Error(code::ReadOnlyCursor, layout_.table);
    return Status::OK();
}

Status PostgresqlCursor::moveTo(const Result& result) {
    std::vector<Fetched> rows;
    Status st = readRows(result, &rows);
    if (!st.ok()) return st;
    if (rows.empty()) return Status::Error(code::Internal, "the written row was not returned");
    where_ = Where::OnRow;
    position_ = std::move(rows.front().key);
    return Status::OK();
}

Status PostgresqlCursor::modify(const Row& original, const Row& values) {
    Status st = writable();
    if (!st.ok()) return st;
    if (where_ != Where::OnRow) return Status::Error(code::NoCurrentRecord);
    if (original.size() != layout_.columns.size() || values.size() != layout_.columns.size())
        return Status::Error(code::InvalidParameter, "row does not match the table's columns");
    ahead_.clear();
    std::vector<Param> params;
    std::string set;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == original[i]) continue;
        if (!set.empty()) set += ", ";
        set += Quote(layout_.columns[i].desc.name) + " = " + param(values[i], static_cast<int>(i), &params);
    }
    if (set.empty()) {
        // Nothing changed: the row is written all the same, unchanged.
        for (const auto& c : layout_.columns)
            if (c.writable) {
                set = Quote(c.desc.name) + " = " + Quote(c.desc.name);
                break;
            }
        if (set.empty()) return Status::Error(code::ReadOnlyCursor, "no column can be written");
    }
    std::string match = rowMatch(original, &params);
    std::string sql = "UPDATE " + layout_.table + " SET " + set + " WHERE " + targetCondition(match, &params) +
                      " RETURNING " + selectList();
    Result result;
    st = conn_->exec(sql, params, &result);
    if (!st.ok()) return st;
    if (PQntuples(result.get()) == 0)
        return Status::Error(code::RecordChanged, "the row was changed or deleted since it was read");
    return moveTo(result);
}

Status PostgresqlCursor::insert(const Row& values) {
    Status st = writable();
    if (!st.ok()) return st;
    if (values.size() != layout_.columns.size())
        return Status::Error(code::InvalidParameter, "row does not match the table's columns");
    ahead_.clear();
    // Columns left null take the database's default.
    std::vector<Param> params;
    std::string names, refs;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (IsNull(values[i])) continue;
        if (!names.empty()) names += ", ", refs += ", ";
        names += Quote(layout_.columns[i].desc.name);
        refs += param(values[i], static_cast<int>(i), &params);
    }
    std::string sql = "INSERT INTO " + layout_.table +
                      (names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + refs + ")") +
                      " RETURNING " + selectList();
    Result result;
    st = conn_->exec(sql, params, &result);
    if (!st.ok()) return st;
    return moveTo(result);
}

Status PostgresqlCursor::remove() {
    Status st = writable();
    if (!st.ok()) return st;
    if (where_ != Where::OnRow) return Status::Error(code::NoCurrentRecord);
    ahead_.clear();
    std::vector<Param> params;
    std::string match = keyMatch(position_, &params);
    std::string sql = "DELETE FROM " + layout_.table + " WHERE " + targetCondition(match, &params);
    Result result;
    st = conn_->exec(sql, params, &result);
    if (!st.ok()) return st;
    if (std::atoi(PQcmdTuples(result.get())) == 0)
        return Status::Error(code::RecordNotFound, "the row is gone");
    return Status::OK();
}

Status PostgresqlCursor::reread() {
    ahead_.clear();
    return Status::OK();
}

Status PostgresqlCursor::bookmark(Row* key) const {
    if (where_ != Where::OnRow) return Status::Error(code::NoCurrentRecord, layout_.table);
    *key = position_;
    return Status::OK();
}

Status PostgresqlCursor::gotoBookmark(const Row& key) {
    if (key.size() != layout_.key.size())
        return Status::Error(code::InvalidParameter, "bookmark does not match the table's key");
    ahead_.clear();
    where_ = Where::OnRow;
    position_ = key;
    return Status::OK();
}

Status PostgresqlCursor::setRange(const Row& key) {
    if (key.size() > layout_.indexParts)
        return Status::Error(code::InvalidParameter, "range has more values than the index has fields");
    range_ = key;
    return setToBegin();
}

Status PostgresqlCursor::cancelRange() {
    range_.clear();
    return setToBegin();
}

}  // namespace nv::engine::pg
