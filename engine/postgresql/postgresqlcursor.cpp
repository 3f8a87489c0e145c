// The PostgreSQL driver's keyset cursor. Every read is a query of its own:
// "the rows beyond the position's key, in key order, a few at a time". Rows
// are changed and deleted only when they still hold the values we read.
#include "postgresql/postgresqlcursor.h"

#include "coarseclock.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace nv::engine::pg {

namespace {

std::string Quote(const std::string& name) { return PostgresqlConnection::QuoteIdentifier(name); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// bytea's text form "\x0a1b..." to its bytes, over *out.
void DecodeBytes(const char* text, std::size_t len, std::string* out) {
    if (len < 2 || text[0] != '\\' || text[1] != 'x') {
        out->assign(text, len);
        return;
    }
    out->clear();
    out->reserve((len - 2) / 2);
    for (std::size_t i = 2; i + 1 < len; i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) break;
        out->push_back(static_cast<char>(hi * 16 + lo));
    }
}

// The text a value holds, made text first if it is not: a string already
// there keeps its storage.
std::string& TextIn(Value* value) {
    if (auto* s = std::get_if<std::string>(value)) return *s;
    return value->emplace<std::string>();
}

// A column's text as the value of its kind, over *to.
void FromText(PostgresqlCursor::Kind kind, const char* text, std::size_t len, Value* to) {
    using Kind = PostgresqlCursor::Kind;
    switch (kind) {
    case Kind::Integer: {
        std::int64_t n = 0;
        auto r = std::from_chars(text, text + len, n);
        if (r.ec == std::errc() && r.ptr == text + len) {
            *to = n;
            return;
        }
        break;
    }
    case Kind::Float:
    case Kind::Numeric:
    case Kind::Money: {
        double d = 0;
        auto r = std::from_chars(text, text + len, d);
        if (r.ec == std::errc() && r.ptr == text + len) {
            *to = d;
            return;
        }
        break;
    }
    case Kind::Boolean: *to = std::int64_t(len > 0 && text[0] == 't' ? 1 : 0); return;
    case Kind::Bytes: DecodeBytes(text, len, &TextIn(to)); return;
    case Kind::Text: break;
    }
    TextIn(to).assign(text, len);
}

std::string DoubleText(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// A row address "(block,offset)" as its two numbers.
bool ParseTid(const std::string& tid, std::uint64_t* block, std::uint64_t* offset) {
    if (tid.size() < 5 || tid.front() != '(' || tid.back() != ')') return false;
    const char* p = tid.data() + 1;
    const char* end = tid.data() + tid.size() - 1;
    auto r = std::from_chars(p, end, *block);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != ',') return false;
    r = std::from_chars(r.ptr + 1, end, *offset);
    return r.ec == std::errc() && r.ptr == end;
}

std::string Tid(std::uint64_t block, std::uint64_t offset) {
    return "(" + std::to_string(block) + "," + std::to_string(offset) + ")";
}

constexpr std::uint64_t kLastBlock = 4294967295u;

// A change's first column: its transaction and the server's timeline
// ("1234:00000001"), for settling it after a loss. A standby that takes over
// starts a new timeline, on which the same transaction id may be another's.
const std::string kXid =
    "pg_current_xact_id()::text || ':' || substr(pg_walfile_name(pg_current_wal_insert_lsn()), 1, "
    "8)";
const std::string kPastAll = "(4294967295,65535)";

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
    selectList_ = buildSelectList();
}

PostgresqlCursor::~PostgresqlCursor() = default;

std::string PostgresqlCursor::buildSelectList() const {
    std::string out;
    for (const auto& c : layout_.columns) {
        if (!out.empty()) out += ", ";
        out += Quote(c.desc.name);
        if (c.kind == Kind::Money) out += "::numeric";
    }
    // Named apart, so that "ctid" in an ORDER BY means the address itself.
    if (layout_.hasCtid) out += ", ctid::text AS nv_address";
    return out;
}

PostgresqlCursor::Key PostgresqlCursor::keyOf(const Row& row, const std::string& ctid) const {
    Key key;
    key.reserve(layout_.key.size());
    for (const auto& part : layout_.key)
        key.push_back(part.column < 0 ? Value(ctid) : row[static_cast<std::size_t>(part.column)]);
    return key;
}

Status PostgresqlCursor::checkLayout(const Result& result, int first) const {
    const int ncols = static_cast<int>(layout_.columns.size());
    if (PQnfields(result.get()) != first + ncols + (layout_.hasCtid ? 1 : 0))
        return Status::Error(code::Internal, "unexpected result layout");
    return Status::OK();
}

void PostgresqlCursor::decodeRow(const PGresult* result, int r, int first, Row* row,
                                 Key* key) const {
    const int ncols = static_cast<int>(layout_.columns.size());
    auto decode = [&](int c, Value* to) {
        if (PQgetisnull(result, r, first + c)) {
            *to = std::monostate{};
            return;
        }
        FromText(layout_.columns[static_cast<std::size_t>(c)].kind,
                 PQgetvalue(result, r, first + c),
                 static_cast<std::size_t>(PQgetlength(result, r, first + c)), to);
    };
    if (row) {
        row->resize(layout_.columns.size());
        for (int c = 0; c < ncols; ++c) decode(c, &(*row)[static_cast<std::size_t>(c)]);
    }
    key->resize(layout_.key.size());
    for (std::size_t i = 0; i < layout_.key.size(); ++i) {
        const int column = layout_.key[i].column;
        if (column < 0)
            TextIn(&(*key)[i])
                .assign(PQgetvalue(result, r, first + ncols),
                        static_cast<std::size_t>(PQgetlength(result, r, first + ncols)));
        else if (row)
            (*key)[i] = (*row)[static_cast<std::size_t>(column)];
        else
            decode(column, &(*key)[i]);
    }
}

Status PostgresqlCursor::readRows(const Result& result, std::vector<Fetched>* out,
                                  int first) const {
    if (Status st = checkLayout(result, first); !st.ok()) return st;
    const int n = PQntuples(result.get());
    out->reserve(out->size() + static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
        Fetched f;
        decodeRow(result.get(), r, first, &f.row, &f.key);
        out->push_back(std::move(f));
    }
    return Status::OK();
}

void PostgresqlCursor::addValue(const Value& value, int column, std::vector<Param>* params) const {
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
}

void PostgresqlCursor::borrowValue(const Value& value, int column,
                                   std::vector<Param>* params) const {
    const auto* s = std::get_if<std::string>(&value);
    if (!s) return addValue(value, column, params);
    const bool bytes =
        column >= 0 && layout_.columns[static_cast<std::size_t>(column)].kind == Kind::Bytes;
    params->push_back(Param{false, bytes, {}, s});
}

std::string PostgresqlCursor::param(const Value& value, int column,
                                    std::vector<Param>* params) const {
    addValue(value, column, params);
    std::string ref = "$" + std::to_string(params->size());
    return column == -1 ? ref + "::tid" : ref;
}

std::string PostgresqlCursor::rangeCondition(std::vector<Param>* params) const {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < range_.size(); ++i) {
        int col = layout_.key[i].column;
        std::string name = Quote(layout_.columns[static_cast<std::size_t>(col)].desc.name);
        parts.push_back(IsNull(range_[i]) ? name + " IS NULL"
                                          : name + " = " + param(range_[i], col, params));
    }
    return AllOf(parts);
}

std::string PostgresqlCursor::orderBy(bool forward) const {
    if (layout_.byAddress) return forward ? "ctid ASC" : "ctid DESC";
    std::string out;
    for (const auto& part : layout_.key) {
        if (!out.empty()) out += ", ";
        out += part.column < 0
                   ? "ctid"
                   : Quote(layout_.columns[static_cast<std::size_t>(part.column)].desc.name);
        // The order of a part is ascending with nulls last, or descending with
        // nulls first; going backwards reverses both.
        out += (forward != part.descending) ? " ASC NULLS LAST" : " DESC NULLS FIRST";
    }
    return out;
}

std::string PostgresqlCursor::beyondCondition(bool forward, std::vector<Param>* params) const {
    if (layout_.byAddress) {
        // Beyond the place, within the next two blocks: the windows by
        // address read no more than that (fetchByAddress goes further).
        std::uint64_t block = 0, offset = 0;
        const std::string at = place();
        ParseTid(at, &block, &offset);
        const std::string here = param(at, -1, params);
        if (forward)
            return "ctid > " + here + " AND ctid < " +
                   param(Tid(std::min(block + 2, kLastBlock), 0), -1, params);
        return "ctid < " + here +
               " AND ctid >= " + param(Tid(block > 0 ? block - 1 : 0, 0), -1, params);
    }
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
                                      : name(layout_.key[j]) + " = " +
                                            param(w, layout_.key[j].column, params));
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
        terms.push_back(IsNull(key[i]) ? name + " IS NULL"
                                       : name + " = " + param(key[i], col, params));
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

std::string PostgresqlCursor::targetCondition(const std::string& match,
                                              std::vector<Param>* params) const {
    if (!layout_.hasCtid) return match;
    // Rows that agree in every value cannot be told apart; the one at our
    // address is preferred, any other will do.
    // The row at our address is looked up directly; only when it has moved
    // are the others searched.
    std::string tid = param(position_.back(), -1, params);
    return "ctid = (SELECT a FROM ((SELECT ctid AS a FROM " + layout_.table +
           " WHERE ctid = " + tid + " AND " + match + ") UNION ALL (SELECT ctid FROM " +
           layout_.table + " WHERE " + match + ")) AS t LIMIT 1)";
}

PostgresqlCursor::Answered PostgresqlCursor::takeAnswered() {
    Answered a = std::move(answered_);
    answered_ = Answered{};
    return a;
}

bool PostgresqlCursor::aheadFresh() const {
    return conn_->writes() == writesSeen_ && CoarseNowMs() - aheadAt_ < kFreshForMs - CoarseLagMs();
}

void PostgresqlCursor::noteWrite() {
    conn_->noteWrite();
    writesSeen_ = conn_->writes();
    aheadAt_ = CoarseNowMs();
}

int PostgresqlCursor::nextSpan(bool forward) {
    span_ = NextSpan(span_, aheadForward_ == forward, CoarseNowMs() - aheadAt_);
    return span_;
}

int PostgresqlCursor::NextSpan(int span, bool onward, std::int64_t sinceLastMs) {
    if (span <= 0 || !onward) return kFirstWindow;
    // A window used up at a program's pace (an export, a listing) is
    // followed by longer ones; at a person's pace they stay short.
    const int most = span >= kWindow && sinceLastMs < kQuickMs ? kLongWindow : kWindow;
    return std::min(span * 4, most);
}

Status PostgresqlCursor::setToBegin() {
    // The first rows read with the opening serve the first read.
    if (where_ == Where::Begin && ahead_.fromBegin && range_.empty() && aheadFresh()) {
        takeAnswered();
        dropRequest();
        return Status::OK();
    }
    standAtEdge(Where::Begin);
    return Status::OK();
}

Status PostgresqlCursor::setToEnd() {
    standAtEdge(Where::End);
    return Status::OK();
}

void PostgresqlCursor::standAtEdge(Where edge) {
    takeAnswered();
    dropRequest();
    place_.reset();
    where_ = edge;
    position_.clear();
    ahead_.clear();
    span_ = 0;
}

Status PostgresqlCursor::fetch(bool forward) {
    ahead_.clear();
    const int span = nextSpan(forward);
    aheadForward_ = forward;
    if (layout_.byAddress) return fetchByAddress(forward, span);
    std::vector<Param> params;
    const std::string sql = windowSql(forward, where_ == Where::OnRow, span, &params);
    Result result;
    Status st = conn_->exec(sql, params, &result);
    if (!st.ok()) return st;
    if (!(st = checkLayout(result, 0)).ok()) return st;
    ahead_.first = 0;
    ahead_.end = PQntuples(result.get());
    ahead_.result = std::move(result);
    aheadAt_ = CoarseNowMs();
    writesSeen_ = conn_->writes();
    return Status::OK();
}

std::string PostgresqlCursor::windowSql(bool forward, bool beyond, int span,
                                        std::vector<Param>* params) const {
    std::vector<std::string> conditions{rangeCondition(params)};
    if (beyond) conditions.push_back(beyondCondition(forward, params));
    return "SELECT " + selectList() + " FROM " + layout_.table + " WHERE " + AllOf(conditions) +
           " ORDER BY " + orderBy(forward) + " LIMIT " + param(std::int64_t{span}, -2, params);
}

std::string PostgresqlCursor::openingSql(std::vector<Param>* params) const {
    return windowSql(true, false, kFirstWindow, params);
}

Status PostgresqlCursor::takeOpening(Result result) {
    if (layout_.byAddress || where_ != Where::Begin || !range_.empty())
        return Status::Error(code::Internal, "an opening's rows on a cursor that moved");
    if (Status st = checkLayout(result, 0); !st.ok()) return st;
    ahead_.clear();
    ahead_.end = PQntuples(result.get());
    ahead_.result = std::move(result);
    ahead_.fromBegin = true;
    aheadForward_ = true;
    span_ = kFirstWindow;  // as a first fetch leaves it: the next window is longer
    aheadAt_ = CoarseNowMs();
    writesSeen_ = conn_->writes();
    return Status::OK();
}

std::string PostgresqlCursor::place() const {
    if (place_) return *place_;
    const auto* tid = position_.empty() ? nullptr : std::get_if<std::string>(&position_.back());
    return tid ? *tid : std::string("(0,0)");
}

Status PostgresqlCursor::fetchByAddress(bool forward, int span) {
    // One statement: the spans of blocks beyond the bound (towards the
    // start: before it, counted from the end of the table when there is no
    // bound), each four times as long as the one before, the first a block
    // or two (a block holds some dozens of contacts); each span's rows
    // sorted on their own, and no span read once the window is full. So a
    // window sorts the rows of a few blocks, however large the table, and
    // a stretch of emptied blocks costs no more exchanges.
    std::uint64_t block = 0, offset = 0;
    std::string bound;
    if (where_ == Where::OnRow) {
        ParseTid(place(), &block, &offset);
        bound = forward ? (offset >= 65535 ? Tid(block + 1, 0) : Tid(block, offset + 1)) : place();
    } else {
        bound = forward ? Tid(0, 0) : kPastAll;
    }
    const bool fromEnd = !forward && where_ != Where::OnRow;
    // The block where span i starts (i = 0: the bound's own), counted away
    // from the base block.
    const std::string base = forward ? "$3::int8" : "coalesce($3::int8, s.blocks)";
    auto edge = [&](const std::string& i) {
        return "$4::int8 * ((4::int8 ^ (" + i + "))::int8 - 1) / 3";
    };
    auto tid = [](const std::string& blockExpr) {
        return "('(' || least(greatest(" + blockExpr + ", 0), " + std::to_string(kLastBlock) +
               ") || ',0)')::tid";
    };
    std::string range, within;
    if (forward) {
        range = "ctid >= CASE WHEN k.i = 0 THEN $2::tid ELSE " + tid(base + " + " + edge("k.i")) +
                " END AND ctid < " + tid(base + " + " + edge("k.i + 1")) + " ORDER BY ctid ASC";
        within = base + " + " + edge("k.i") + " < s.blocks";
    } else {
        range = "ctid < CASE WHEN k.i = 0 THEN $2::tid ELSE " + tid(base + " - " + edge("k.i")) +
                " END AND ctid >= " + tid(base + " - " + edge("k.i + 1")) + " ORDER BY ctid DESC";
        within = base + " - " + edge("k.i") + " > 0";
    }
    const std::string sql =
        "SELECT s.blocks, w.* FROM (SELECT pg_relation_size($1::oid) / "
        "current_setting('block_size')::int8 AS blocks)"
        " AS s LEFT JOIN LATERAL (SELECT r.* FROM generate_series(0, 12) AS k(i), LATERAL "
        "(SELECT " +
        selectList() + " FROM " + layout_.table + " WHERE " + range +
        " LIMIT $5::int8) AS r WHERE k.i = 0 OR " + within + " LIMIT $5::int8) AS w ON TRUE";
    auto text = [](const std::string& t) { return Param{false, false, t}; };
    const std::uint64_t first = forward && where_ == Where::OnRow ? 2 : 1;
    std::vector<Param> params{text(layout_.oid), text(bound),
                              fromEnd ? Param{} : text(std::to_string(block)),
                              text(std::to_string(first)), text(std::to_string(span))};
    Result result;
    Status st = conn_->exec(sql, params, &result);
    if (!st.ok()) return st;
    // No row in any span: one row of nulls, its address too.
    const int address = 1 + static_cast<int>(layout_.columns.size());
    const int n = PQntuples(result.get()) > 0 && !PQgetisnull(result.get(), 0, address)
                      ? PQntuples(result.get())
                      : 0;
    if (n > 0 && !(st = checkLayout(result, 1)).ok()) return st;
    // The spans come one after another, each in order: the window is in
    // order of addresses throughout, or something is amiss.
    for (int k = 1; k < n; ++k) {
        std::uint64_t b1 = 0, o1 = 0, b2 = 0, o2 = 0;
        ParseTid(PQgetvalue(result.get(), k - 1, address), &b1, &o1);
        ParseTid(PQgetvalue(result.get(), k, address), &b2, &o2);
        const bool onward =
            forward ? std::pair(b1, o1) < std::pair(b2, o2) : std::pair(b2, o2) < std::pair(b1, o1);
        if (!onward) return Status::Error(code::Internal, "rows by address out of order");
    }
    ahead_.first = 1;
    ahead_.end = n;
    ahead_.result = std::move(result);
    aheadAt_ = CoarseNowMs();
    writesSeen_ = conn_->writes();
    return Status::OK();
}

Status PostgresqlCursor::checkText(const Row& values) const {
    for (std::size_t i = 0; i < values.size() && i < layout_.columns.size(); ++i) {
        const auto* text = std::get_if<std::string>(&values[i]);
        if (text && layout_.columns[i].kind != Kind::Bytes && text->find('\0') != std::string::npos)
            return Status::Error(code::NulCharacter, layout_.columns[i].desc.name);
    }
    return Status::OK();
}

void PostgresqlCursor::dropRequest() {
    request_.reset();
    if (conn_->unconfirmed(this)) conn_->forgetWrite();
}

Status PostgresqlCursor::runWrite(bool insert, const Row& original, const Row& values,
                                  const std::string& sql, const std::vector<Param>& params,
                                  Result* result) {
    Status st = conn_->execWrite(this, sql, params, result);
    if (!st.ok() && conn_->unconfirmed(this)) request_ = Request{insert, original, values};
    return st;
}

Status PostgresqlCursor::settle(bool insert, Row* original, Row* values, Settled* next) {
    *next = Settled::Write;
    std::optional<Request> asked = std::move(request_);
    request_.reset();
    if (!conn_->unconfirmed(this)) return Status::OK();
    // Only the same change asked again is a repeat: the same record posted
    // again (with more typed into it, perhaps).
    if (!asked || asked->insert != insert || (!insert && asked->original != *original)) {
        conn_->forgetWrite();
        return Status::OK();
    }
    PostgresqlConnection::Fate fate = PostgresqlConnection::Fate::NotSaved;
    Result rows;
    std::string xid;
    Status st = conn_->settleWrite(this, &fate, &rows, &xid);
    if (!st.ok() || fate == PostgresqlConnection::Fate::Pending) {
        request_ = std::move(asked);
        if (!st.ok()) return st;
        return Status::Error(code::ChangePending,
                             "The change stays on screen: try again in a moment.");
    }
    if (fate == PostgresqlConnection::Fate::NotSaved) return Status::OK();
    std::vector<Fetched> found;
    if (fate == PostgresqlConnection::Fate::Moved) {
        // Another server now (a standby that took over): the change was
        // saved if its row stands there as the change wrote it.
        bool saved = false;
        if (!(st = findWritten(rows, *asked, &saved, &found)).ok()) return st;
        if (!saved) return Status::OK();  // written again, once
        rows.reset();
    }
    // Saved: the row as that change left it, from its own answer or found
    // by the transaction that wrote it.
    int first = 1;  // the change's own answer starts with its transaction
    if (fate == PostgresqlConnection::Fate::Moved) {
        // found already
    } else if (!rows) {
        first = 0;
        std::vector<Param> params;
        const std::uint64_t id = std::strtoull(xid.c_str(), nullptr, 10) & 0xFFFFFFFFu;
        std::string where = "xmin = $1::xid";
        params.push_back(Param{false, false, std::to_string(id)});
        if (!insert) where += " AND " + keyMatch(keyOf(asked->values, ""), &params);
        st = conn_->exec(
            "SELECT " + selectList() + " FROM " + layout_.table + " WHERE " + where + " LIMIT 1",
            params, &rows);
        if (!st.ok()) return st;
    }
    if (rows && !(st = readRows(rows, &found, first)).ok()) return st;
    noteWrite();
    if (found.empty()) {
        // Changed or deleted by another since; an insert was made all the same.
        if (!insert)
            return Status::RecordChanged("the row was changed or deleted after it was saved");
        *next = Settled::Done;
        return Status::OK();
    }
    Fetched saved = std::move(found.front());
    if (!insert && layout_.byAddress && !place_) place_ = place();
    if (insert) place_.reset();
    where_ = Where::OnRow;
    span_ = 0;
    ahead_.clear();
    position_ = saved.key;
    if (*values == asked->values) {
        answered_.written = std::move(saved);
        *next = Settled::Done;
        return Status::OK();
    }
    // More was typed since: the change goes on from the row as saved.
    Row merged = saved.row;
    for (std::size_t i = 0; i < merged.size() && i < values->size(); ++i)
        if ((*values)[i] != asked->values[i]) merged[i] = (*values)[i];
    *original = std::move(saved.row);
    *values = std::move(merged);
    *next = Settled::ModifyFrom;
    return Status::OK();
}

Status PostgresqlCursor::findWritten(const Result& answer, const Request& asked, bool* saved,
                                     std::vector<Fetched>* found) {
    *saved = false;
    found->clear();
    std::vector<Fetched> wrote;
    Status st = answer ? readRows(answer, &wrote, 1) : Status::OK();
    if (!st.ok()) return st;
    // A change that matched no row wrote nothing.
    if (wrote.empty()) return Status::OK();
    std::vector<Param> params;
    Result now;
    st = conn_->exec("SELECT " + selectList() + " FROM " + layout_.table + " WHERE " +
                         keyMatch(wrote.front().key, &params) + " LIMIT 1",
                     params, &now);
    if (!st.ok()) return st;
    std::vector<Fetched> there;
    if (!(st = readRows(now, &there)).ok()) return st;
    // There as written: saved.
    if (!there.empty() && there.front().row == wrote.front().row) {
        *saved = true;
        found->push_back(std::move(there.front()));
        return Status::OK();
    }
    // A new row's key held by other values: the new row changed by another
    // user since, or another's row that took the same key from a sequence
    // the new server had not seen advance. Neither can be told from the
    // other, so it is neither counted as saved nor written again.
    if (asked.insert && !there.empty())
        return Status::Error(code::RecordChanged,
                             "Another server took over, and the new record's key now holds other "
                             "values: it may have been saved and changed since, or the key may be "
                             "another record's. It was not saved again.");
    // An insert whose row is not there, or a change of a row that still
    // holds what the change found, is made again; a row changed otherwise
    // since is another's change.
    if (asked.insert || (!there.empty() && there.front().row == asked.original))
        return Status::OK();
    return Status::Error(code::RecordChanged, "the row was changed or deleted by another since");
}

Status PostgresqlCursor::move(bool forward, Row* row) {
    Answered answered = takeAnswered();
    dropRequest();
    if (forward && answered.gone && answered.endKnown && ahead_.empty()) {
        // The delete found no row after the one it took: the end, and the
        // row before it is known for the step back.
        where_ = Where::End;
        position_.clear();
        place_.reset();
        answered_.behind = std::move(answered.behind);
        return Status::AtEnd();
    }
    if (!forward && where_ == Where::End && answered.behind) {
        ahead_.clear();
        span_ = 0;
        where_ = Where::OnRow;
        place_.reset();
        position_ = std::move(answered.behind->key);
        if (row) *row = std::move(answered.behind->row);
        return Status::OK();
    }
    if (where_ == (forward ? Where::End : Where::Begin))
        return Status::Error(forward ? code::AtEnd : code::AtBeginning);
    if (ahead_.empty() || aheadForward_ != forward || !aheadFresh()) {
        if (!ahead_.empty() && aheadForward_ == forward) span_ = 0;  // stale: a jump
        Status st = fetch(forward);
        if (!st.ok()) return st;
    }
    if (ahead_.empty()) {
        where_ = forward ? Where::End : Where::Begin;
        position_.clear();
        place_.reset();
        // Past a row just deleted: the row the delete found before it is
        // the step back.
        if (forward && answered.gone) answered_.behind = std::move(answered.behind);
        return Status::Error(forward ? code::AtEnd : code::AtBeginning);
    }
    const int r = ahead_.next++;
    where_ = Where::OnRow;
    place_.reset();
    decodeRow(ahead_.result.get(), r, ahead_.first, row, &position_);
    return Status::OK();
}

Status PostgresqlCursor::next(Row* row) { return move(true, row); }

Status PostgresqlCursor::prior(Row* row) { return move(false, row); }

Status PostgresqlCursor::current(Row* row, bool lock) {
    // No lock is held between calls: the write checks every value instead.
    Answered answered = takeAnswered();
    dropRequest();
    if (where_ != Where::OnRow) return Status::RecordNotFound("no current record");
    if (!lock && answered.gone) {
        // Deleted just now: the moves after this re-read use what the delete
        // answered.
        answered_ = std::move(answered);
        answered_.written.reset();
        answered_.writtenAnswer.reset();
        return Status::RecordNotFound("the row is gone");
    }
    if (!lock && (answered.written || answered.writtenAnswer) && aheadFresh()) {
        // The row as the write stored it, moments ago.
        if (row && answered.written)
            *row = std::move(answered.written->row);
        else if (row)
            decodeRow(answered.writtenAnswer.get(), 0, 1, row, &position_);
        return Status::OK();
    }
    std::vector<Param> params;
    const std::string from = "SELECT " + selectList() + " FROM " + layout_.table + " WHERE ";
    std::string sql;
    if (layout_.hasCtid) {
        // The row at our address, looked up directly; only when it has moved
        // (a change writes a new version) are the others searched, and of
        // rows that agree in every value any will do.
        std::string match = keyMatch(position_, &params);
        sql = "(" + from + "ctid = " + param(position_.back(), -1, &params) + " AND " + match +
              ") UNION ALL (" + from + match + ") LIMIT 1";
    } else {
        sql = from + keyMatch(position_, &params) + " LIMIT 1";
    }
    Result result;
    Status st = conn_->exec(sql, params, &result);
    if (!st.ok()) return st;
    std::vector<Fetched> rows;
    st = readRows(result, &rows);
    if (!st.ok()) return st;
    if (rows.empty()) return Status::RecordNotFound("the row is gone");
    if (layout_.byAddress && !place_ && rows.front().key.back() != position_.back())
        place_ = place();
    position_ = std::move(rows.front().key);
    if (row) *row = std::move(rows.front().row);
    return Status::OK();
}

Status PostgresqlCursor::releaseLock() {
    dropRequest();
    return Status::OK();
}

Row PostgresqlCursor::emptyRecord() const { return Row(layout_.columns.size()); }

Status PostgresqlCursor::writable() const {
    if (layout_.readOnly) return Status::Error(code::ReadOnlyCursor, layout_.table);
    return Status::OK();
}

Status PostgresqlCursor::moveTo(Result* result, bool keepPlace) {
    Status st = checkLayout(*result, 1);
    if (!st.ok()) return st;
    if (PQntuples(result->get()) == 0)
        return Status::Error(code::Internal, "the written row was not returned");
    noteWrite();
    // By address, a changed row's new version may stand elsewhere: the
    // moves go on from where it stood. A new row's place is its own.
    if (!layout_.byAddress || !keepPlace || where_ != Where::OnRow)
        place_.reset();
    else if (!place_)
        place_ = place();
    where_ = Where::OnRow;
    span_ = 0;
    decodeRow(result->get(), 0, 1, nullptr, &position_);
    answered_.writtenAnswer = std::move(*result);
    return Status::OK();
}

Status PostgresqlCursor::modify(const Row& original, const Row& values) {
    Status st = writable();
    if (!st.ok()) return st;
    takeAnswered();
    if (where_ != Where::OnRow) return Status::Error(code::NoCurrentRecord);
    if (original.size() != layout_.columns.size() || values.size() != layout_.columns.size())
        return Status::Error(code::InvalidParameter, "row does not match the table's columns");
    if (!(st = checkText(values)).ok()) return st;
    if (!conn_->unconfirmed(this)) {
        request_.reset();
        return change(original, values);
    }
    // The write before this one may have been saved: it is settled first.
    Row from = original, to = values;
    Settled next = Settled::Write;
    if (!(st = settle(false, &from, &to, &next)).ok() || next == Settled::Done) return st;
    return change(from, to);
}

Status PostgresqlCursor::change(const Row& original, const Row& values) {
    ahead_.clear();
    // The statement's text depends only on which columns change and which
    // of the values read are null: it is made once for each such shape.
    std::string shape(values.size() + 1, 'U');
    for (std::size_t i = 0; i < values.size(); ++i)
        shape[i + 1] = static_cast<char>('0' + (values[i] != original[i] ? 1 : 0) +
                                         (IsNull(original[i]) ? 2 : 0));
    std::vector<Param>& params = writeParams_;
    params.clear();
    const std::string* sql = keptText(shape);
    if (sql) {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i] != original[i]) borrowValue(values[i], static_cast<int>(i), &params);
        for (std::size_t i = 0; i < original.size(); ++i)
            if (!IsNull(original[i])) borrowValue(original[i], static_cast<int>(i), &params);
        if (layout_.hasCtid) borrowValue(position_.back(), -1, &params);
    } else {
        std::string text;
        Status st = updateSql(original, values, &params, &text);
        if (!st.ok()) return st;
        sql = keepText(shape, std::move(text));
    }
    Result result;
    Status st = runWrite(false, original, values, *sql, params, &result);
    if (!st.ok()) return st;
    if (PQntuples(result.get()) == 0)
        return Status::RecordChanged("the row was changed or deleted since it was read");
    return moveTo(&result, true);
}

Status PostgresqlCursor::updateSql(const Row& original, const Row& values,
                                   std::vector<Param>* params, std::string* sql) const {
    std::string set;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == original[i]) continue;
        if (!set.empty()) set += ", ";
        set += Quote(layout_.columns[i].desc.name) + " = " +
               param(values[i], static_cast<int>(i), params);
    }
    if (set.empty()) {
        // Nothing changed: the row is written all the same, unchanged, through
        // a column outside the key when there is one.
        auto inKey = [&](std::size_t i) {
            return std::any_of(layout_.key.begin(), layout_.key.end(),
                               [&](const KeyPart& p) { return p.column == static_cast<int>(i); });
        };
        for (int pass = 0; pass < 2 && set.empty(); ++pass)
            for (std::size_t i = 0; i < layout_.columns.size(); ++i)
                if (layout_.columns[i].writable && (pass == 1 || !inKey(i))) {
                    set = Quote(layout_.columns[i].desc.name) + " = " +
                          Quote(layout_.columns[i].desc.name);
                    break;
                }
        if (set.empty()) return Status::Error(code::ReadOnlyCursor, "no column can be written");
    }
    std::string match = rowMatch(original, params);
    *sql = "UPDATE " + layout_.table + " SET " + set + " WHERE " + targetCondition(match, params) +
           " RETURNING " + kXid + ", " + selectList();
    return Status::OK();
}

const std::string* PostgresqlCursor::keptText(const std::string& shape) const {
    for (const auto& kept : texts_)
        if (kept.first == shape) return &kept.second;
    return nullptr;
}

const std::string* PostgresqlCursor::keepText(const std::string& shape, std::string sql) {
    // Few shapes ever occur; past the bound the oldest goes.
    if (texts_.size() >= kKeptTexts) texts_.pop_front();
    texts_.emplace_back(shape, std::move(sql));
    return &texts_.back().second;
}

Status PostgresqlCursor::insert(const Row& values) {
    Status st = writable();
    if (!st.ok()) return st;
    takeAnswered();
    if (values.size() != layout_.columns.size())
        return Status::Error(code::InvalidParameter, "row does not match the table's columns");
    if (!(st = checkText(values)).ok()) return st;
    if (conn_->unconfirmed(this)) {
        // The write before this one may have been saved: it is settled first.
        Row from, to = values;
        Settled next = Settled::Write;
        if (!(st = settle(true, &from, &to, &next)).ok() || next == Settled::Done) return st;
        if (next == Settled::ModifyFrom) return change(from, to);
    } else {
        request_.reset();
    }
    ahead_.clear();
    // One text for each set of columns given, as for a change.
    std::string shape(values.size() + 1, 'I');
    for (std::size_t i = 0; i < values.size(); ++i) shape[i + 1] = IsNull(values[i]) ? '0' : '1';
    std::vector<Param>& params = writeParams_;
    params.clear();
    const std::string* sql = keptText(shape);
    if (sql) {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!IsNull(values[i])) borrowValue(values[i], static_cast<int>(i), &params);
    } else {
        sql = keepText(shape,
                       insertSql(values, &params) + " RETURNING " + kXid + ", " + selectList());
    }
    Result result;
    st = runWrite(true, {}, values, *sql, params, &result);
    if (!st.ok()) return st;
    return moveTo(&result, false);
}

std::string PostgresqlCursor::insertSql(const Row& values, std::vector<Param>* params) const {
    // Columns left null take the database's default.
    std::string names, refs;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (IsNull(values[i])) continue;
        if (!names.empty()) names += ", ", refs += ", ";
        names += Quote(layout_.columns[i].desc.name);
        refs += param(values[i], static_cast<int>(i), params);
    }
    return "INSERT INTO " + layout_.table +
           (names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + refs + ")");
}

bool PostgresqlCursor::copyLine(const Row& values, std::string* sql, std::string* line) const {
    // The columns an insert of these values would set, and those without a
    // default, whose null COPY writes as the insert's default would.
    std::string names;
    std::vector<Param> params;
    line->clear();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Column& c = layout_.columns[i];
        if (IsNull(values[i]) && (c.desc.hasDefault || !c.writable)) continue;
        names += (names.empty() ? "" : ", ") + Quote(c.desc.name);
        param(values[i], static_cast<int>(i), &params);
        const Param& p = params.back();
        if (p.binary) return false;
        if (!line->empty()) line->push_back('\t');
        if (p.null) {
            line->append("\\N");
            continue;
        }
        for (char ch : p.text()) {
            switch (ch) {
            case '\\': line->append("\\\\"); break;
            case '\t': line->append("\\t"); break;
            case '\n': line->append("\\n"); break;
            case '\r': line->append("\\r"); break;
            default: line->push_back(ch);
            }
        }
    }
    if (names.empty()) return false;  // DEFAULT VALUES: no COPY for that
    line->push_back('\n');
    *sql = "COPY " + layout_.table + " (" + names + ") FROM STDIN";
    return true;
}

Status PostgresqlCursor::append(const Row& values) {
    Status st = writable();
    if (!st.ok()) return st;
    if (values.size() != layout_.columns.size())
        return Status::Error(code::InvalidParameter, "row does not match the table's columns");
    if (!(st = checkText(values)).ok()) return st;
    std::vector<Param> params;
    // Inside the caller's transaction the rows stream in as a COPY.
    if (conn_->inTransaction()) {
        std::string sql, line;
        if (copyLine(values, &sql, &line)) return conn_->copy(sql, line);
    }
    // Else (or with raw bytes) a batch of rows goes in one round trip.
    return conn_->queue(insertSql(values, &params), params);
}

Status PostgresqlCursor::remove() {
    Status st = writable();
    if (!st.ok()) return st;
    takeAnswered();
    dropRequest();
    if (where_ != Where::OnRow) return Status::Error(code::NoCurrentRecord);
    ahead_.clear();
    span_ = 0;
    // One statement deletes the row and reads the rows on either side of it,
    // as they stand without it, for the re-read that follows.
    std::vector<Param> params;
    // With a key of values that are never null, ordered one way, and no
    // range (a table with a primary key), the text is the same for every
    // row: it is made once, and the values follow its order (the key, the
    // address, then the key once for each side).
    const bool plain =
        !layout_.byAddress && range_.empty() &&
        std::none_of(layout_.key.begin(), layout_.key.end(),
                     [&](const KeyPart& p) {
                         return p.nullable || p.descending != layout_.key.front().descending;
                     }) &&
        std::none_of(position_.begin(), position_.end(), [](const Value& v) { return IsNull(v); });
    const std::string* sql = plain ? keptText("D") : nullptr;
    if (sql) {
        for (std::size_t i = 0; i < layout_.key.size(); ++i)
            if (layout_.key[i].column >= 0) addValue(position_[i], layout_.key[i].column, &params);
        if (layout_.hasCtid) addValue(position_.back(), -1, &params);
        for (int side = 0; side < 2; ++side)
            for (std::size_t i = 0; i < layout_.key.size(); ++i)
                addValue(position_[i], layout_.key[i].column, &params);
    } else {
        std::string target = targetCondition(keyMatch(position_, &params), &params);
        auto beside = [&](bool forward, const char* side) {
            std::string where = AllOf({rangeCondition(&params), beyondCondition(forward, &params)});
            return std::string("(SELECT ") + side + " AS side, " + selectList() + " FROM " +
                   layout_.table + " WHERE " + where + " ORDER BY " + orderBy(forward) +
                   " LIMIT 1)";
        };
        const std::string after = beside(true, "1");
        const std::string before = beside(false, "-1");
        std::string text = "WITH gone AS (DELETE FROM " + layout_.table + " WHERE " + target +
                           " RETURNING 1) SELECT " + kXid +
                           ", (SELECT count(*) FROM gone)::int4, n.* FROM (SELECT 1) AS one"
                           " LEFT JOIN (" +
                           after + " UNION ALL " + before + ") AS n ON TRUE";
        sql = plain ? keepText("D", std::move(text)) : &(oneOff_ = std::move(text));
    }
    Result result;
    st = conn_->execWrite(this, *sql, params, &result);
    if (!st.ok()) return st;
    const bool deleted =
        PQntuples(result.get()) > 0 && std::atoi(PQgetvalue(result.get(), 0, 1)) > 0;
    if (deleted) noteWrite();
    // Only the row before is decoded here: the row after stays in the
    // answer and is decoded by the move that hands it out.
    if (!(st = checkLayout(result, 3)).ok()) return st;
    Answered answered;
    answered.gone = true;
    // By address the rows beside were looked for in the next blocks only.
    answered.endKnown = !layout_.byAddress;
    int after = -1;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        if (PQgetisnull(result.get(), r, 2)) continue;  // no row on either side
        const bool isAfter = std::atoi(PQgetvalue(result.get(), r, 2)) > 0;
        if (isAfter) {
            after = r;
            aheadForward_ = true;
            span_ = 1;
        } else {
            Fetched behind;
            decodeRow(result.get(), r, 3, &behind.row, &behind.key);
            answered.behind = std::move(behind);
        }
    }
    if (after >= 0) {
        ahead_.first = 3;
        ahead_.next = after;
        ahead_.end = after + 1;
        ahead_.result = std::move(result);
    }
    aheadAt_ = CoarseNowMs();
    writesSeen_ = conn_->writes();
    answered_ = std::move(answered);
    if (!deleted) return Status::RecordNotFound("the row is gone");
    return Status::OK();
}

Status PostgresqlCursor::reread() {
    takeAnswered();
    dropRequest();
    ahead_.clear();
    span_ = 0;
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
    takeAnswered();
    dropRequest();
    ahead_.clear();
    span_ = 0;
    where_ = Where::OnRow;
    place_.reset();
    position_ = key;
    return Status::OK();
}

Status PostgresqlCursor::setRange(const Row& key) {
    if (key.size() > layout_.indexParts)
        return Status::Error(code::InvalidParameter,
                             "range has more values than the index has fields");
    Row asRow(layout_.columns.size());
    for (std::size_t i = 0; i < key.size(); ++i)
        asRow[static_cast<std::size_t>(layout_.key[i].column)] = key[i];
    if (Status st = checkText(asRow); !st.ok()) return st;
    range_ = key;
    return setToBegin();
}

Status PostgresqlCursor::cancelRange() {
    range_.clear();
    return setToBegin();
}

}  // namespace nv::engine::pg
