// The SQLite keyset cursor: moves by key through a small read-ahead window,
// reads the current row by its identity, and writes each change in its own
// short transaction, or inside the caller's transaction when one is open.
#include "sqlite/sqlitecursor.h"
#include "sqlite/sqliteerrors.h"

#include "coarseclock.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace nv::engine::sqlite {

namespace {

// Hands a statement of one write back to the connection when it is done.
class KeepGuard {
public:
    // Both references must outlive the guard: the statement is declared before it, so that it
    // still exists when the guard, destroyed first, hands it back.
    KeepGuard(Connection& conn, Statement& st) : conn_(conn), st_(st) {}
    ~KeepGuard() { conn_.keep(st_); }
    KeepGuard(const KeepGuard&) = delete;
    KeepGuard& operator=(const KeepGuard&) = delete;

private:
    Connection& conn_;
    Statement& st_;
};

// Copies a value over another, text into the string already there.
void AssignValue(const Value& from, Value* to) {
    if (const auto* text = std::get_if<std::string>(&from)) {
        if (auto* kept = std::get_if<std::string>(to))
            kept->assign(*text);
        else
            *to = *text;
    } else if (const auto* n = std::get_if<std::int64_t>(&from)) {
        *to = *n;
    } else {
        *to = from;
    }
}

// A step hands out its row this way, into the caller's record of the step
// before.
void CopyRow(const Row& from, Row* to) {
    to->resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) AssignValue(from[i], &(*to)[i]);
}

}  // namespace

SqliteCursor::SqliteCursor(std::shared_ptr<Connection> connection,
                           std::unique_ptr<CursorParts> parts, bool readOnly, bool readThrough)
    : conn_(std::move(connection)),
      parts_(std::move(parts)),
      table_(std::move(parts_->table)),
      readOnly_(readOnly),
      maxWindow_(readThrough ? kReadThroughWindow : kWindow) {
    for (int q = 0; q < QueryCount; ++q) parts_->queries[q].moveTo(queries_[q]);
    window_ = std::move(parts_->window);
    fetched_ = std::move(parts_->fetched);
    window_.clear();
    fetched_.clear();
}

bool SqliteCursor::readOnly() const { return readOnly_ || Damaged(conn_->handle()); }

SqliteCursor::~SqliteCursor() {
    // The next cursor on this table prepares none of them again: the reads
    // go with the shape and the rows' storage, the writes to the connection.
    // Reads limited to a range are only for a cursor with the same range.
    for (int q = 0; q < QueryCount; ++q) {
        if (range_.empty() || q == Current)
            queries_[q].moveTo(parts_->queries[q]);
        else
            conn_->keep(queries_[q]);
    }
    for (Append& a : appends_) conn_->keep(*a.st);
    conn_->keep(update_.st);
    parts_->table = std::move(table_);
    parts_->window = std::move(window_);
    parts_->fetched = std::move(fetched_);
    conn_->park(std::move(parts_));
}

// ---- freshness ----

void SqliteCursor::noteRead() {
    readAt_ = CoarseNowMs();
    readVersion_ = conn_->fileVersion();
}

bool SqliteCursor::windowFresh() {
    if (conn_->fileVersion() != readVersion_) return false;  // written through this connection
    const std::int64_t now = CoarseNowMs();
    if (now - readAt_ < kCheckAfterMs - CoarseLagMs()) return true;
    unsigned version = 0;
    if (!conn_->freshFileVersion(&version).ok() || version != readVersion_) return false;
    readAt_ = now;
    return true;
}

// An answer serves one call. Taking it clears it, so a second current() after a write reads the
// row from the file.
SqliteCursor::Answered SqliteCursor::takeAnswered() {
    const Answered a = answered_;
    answered_ = Answered::Nothing;
    return a;
}

// ---- reading ----

Status SqliteCursor::statement(Query q, Statement** out) {
    Statement& st = queries_[q];
    *out = &st;
    if (st.prepared()) return Status::OK();
    // A First prepared now may meet another schema than the shape's: only a
    // checked read (readAhead) vouches for it again.
    if (q == First) parts_->firstReprepares = -1;
    const int keyCount = static_cast<int>(table_.keyParts().size());
    std::vector<std::string> where;
    if (q != Current && !range_.empty())
        where.push_back(table_.rangeCondition(static_cast<int>(range_.size()), keyCount + 1));
    const int fixed = static_cast<int>(range_.size());
    if (q == Next) where.push_back(table_.afterKey(false, 1, fixed));
    if (q == Prior) where.push_back(table_.afterKey(true, 1, fixed));
    if (q == NextAnywhere) where.push_back(table_.afterKey(false, 1));
    if (q == PriorAnywhere) where.push_back(table_.afterKey(true, 1));
    if (q == Current) where.push_back(table_.identityCondition(1));
    std::string sql = "SELECT " + table_.selectList() + " FROM " + table_.qualifiedName();
    for (std::size_t i = 0; i < where.size(); ++i) sql += (i ? " AND " : " WHERE ") + where[i];
    if (q == Current) {
        sql += " LIMIT 1";
    } else {
        // The window's size is bound last, after the key and the range.
        const int limit = keyCount + static_cast<int>(range_.size()) + 1;
        sql += " ORDER BY " + table_.orderBy(q == Last || q == Prior || q == PriorAnywhere);
        sql += " LIMIT ?" + std::to_string(limit);
    }
    return conn_->prepare(sql, &st);
}

// ---- kept entries ----

RowEntry& RowEntries::add() {
    if (count_ == items_.size()) items_.emplace_back();
    return items_[count_++];
}

void RowEntries::reverse() {
    std::reverse(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(count_));
}

void SqliteCursor::read(const Statement& st, Entry* e) const {
    const auto& cols = table_.columns();
    const auto& keyParts = table_.keyParts();
    const auto& identity = table_.identity();
    e->row.resize(cols.size());
    for (std::size_t i = 0; i < cols.size(); ++i)
        st.typedInto(static_cast<int>(i), cols[i].type, &e->row[i]);
    // A key's column read as an integer just now is that integer as SQLite
    // stored it (only a float column's integers were made doubles), so it
    // is not asked for again.
    auto part = [&](int item, SqlValue* out) {
        const auto i = static_cast<std::size_t>(item);
        if (i < cols.size() && cols[i].type != FieldType::Float &&
            cols[i].type != FieldType::Currency) {
            if (const auto* n = std::get_if<std::int64_t>(&e->row[i])) {
                out->value = *n;
                out->blob = false;
                return;
            }
        }
        st.rawInto(item, out);
    };
    e->key.resize(keyParts.size());
    for (std::size_t i = 0; i < keyParts.size(); ++i) part(keyParts[i].item, &e->key[i]);
    e->identity.resize(identity.size());
    for (std::size_t i = 0; i < identity.size(); ++i) part(identity[i], &e->identity[i]);
}

Status SqliteCursor::collect(Statement& st, Entries* out) {
    for (;;) {
        bool row = false;
        Status s = st.step(&row);
        if (!s.ok()) return s;
        if (!row) return Status::OK();
        ++rowsRead_;
        read(st, &out->add());
    }
}

bool SqliteCursor::positionInRange() const {
    const std::vector<SqlValue>& key = at().key;
    if (key.size() < range_.size()) return false;
    // Equal values are in the range; others may be too (under a collation),
    // and the whole key's comparison answers for them.
    return std::equal(range_.begin(), range_.end(), key.begin());
}

Status SqliteCursor::fetch(Query q, Entries* out) {
    if (q == Current) {
        Status s = readRow(at().identity, out);
        if (s.ok()) noteRead();
        return s;
    }
    if ((q == Next || q == Prior) && !range_.empty() && !positionInRange())
        q = q == Next ? NextAnywhere : PriorAnywhere;
    Statement* st = nullptr;
    Status s = statement(q, &st);
    if (!s.ok()) return s;
    ResetGuard guard(*st);
    int n = 1;
    if (q == Next || q == Prior || q == NextAnywhere || q == PriorAnywhere)
        for (const SqlValue& v : at().key)
            if (!(s = st->bind(n++, v)).ok()) return s;
    n = static_cast<int>(table_.keyParts().size()) + 1;
    for (const SqlValue& v : range_)
        if (!(s = st->bind(n++, v)).ok()) return s;
    const int span = nextSpan(q == First || q == Next || q == NextAnywhere);
    if (!(s = st->bind(n, SqlValue{std::int64_t{span}, false})).ok()) return s;
    s = collect(*st, out);
    stepsRun_ += st->takeSteps();
    if (s.ok()) noteRead();
    return s;
}

void SqliteCursor::readAhead() {
    dropWindow();
    readAheadStatus_ = fetch(First, &window_);
    if (!readAheadStatus_.ok()) window_.clear();
    readAhead_ = true;
    parts_->firstReprepares = readAheadStatus_.ok() ? queries_[First].reprepares() : -1;
}

bool SqliteCursor::readAheadUnchecked() {
    dropWindow();
    const int before = parts_->firstReprepares;
    readAheadStatus_ = fetch(First, &window_);
    readAhead_ = true;
    if (readAheadStatus_.ok() && queries_[First].reprepares() == before) return true;
    // The schema changed since (or the read failed): these parts are not
    // to be offered again unchecked.
    window_.clear();
    parts_->firstReprepares = -1;
    return false;
}

int SqliteCursor::nextSpan(bool forward) {
    span_ = span_ > 0 && spanForward_ == forward ? std::min(span_ * 4, maxWindow_) : kFirstWindow;
    spanForward_ = forward;
    return span_;
}

void SqliteCursor::dropWindow() {
    // The row at the position leaves the window for at_.
    if (place_ == Place::OnRow && windowIndex_ >= 0)
        at_ = window_[static_cast<std::size_t>(windowIndex_)];
    window_.clear();  // the entries stay, for the next read to decode into
    windowIndex_ = -1;
    span_ = 0;
    readAhead_ = false;
}

void SqliteCursor::moveTo(Entry entry) {
    windowIndex_ = -1;  // the row at the position is replaced: nothing to keep of it
    dropWindow();
    at_ = std::move(entry);
    place_ = Place::OnRow;
}

Status SqliteCursor::setToBegin() {
    takeAnswered();
    if (!readAhead_) dropWindow();  // the first rows read at open are still the first rows
    place_ = Place::Begin;
    return Status::OK();
}

Status SqliteCursor::setToEnd() {
    takeAnswered();
    dropWindow();
    place_ = Place::End;
    return Status::OK();
}

Status SqliteCursor::next(Row* row) {
    takeAnswered();
    if (place_ == Place::End) return Status::AtEnd(table_.name());
    if (place_ == Place::Begin && readAhead_) {
        // The first rows, read when the table was opened: as if read now.
        readAhead_ = false;
        if (!readAheadStatus_.ok()) return std::exchange(readAheadStatus_, Status::OK());
        if (windowFresh()) {
            if (window_.empty()) {
                setToEnd();
                return Status::AtEnd(table_.name());
            }
            windowIndex_ = 0;
            place_ = Place::OnRow;
            if (row) CopyRow(at().row, row);
            return Status::OK();
        }
        dropWindow();
    }
    if (place_ == Place::OnRow && windowIndex_ >= 0 &&
        windowIndex_ + 1 < static_cast<int>(window_.size()) && !windowFresh())
        dropWindow();  // read again from the position
    if (place_ == Place::OnRow && windowIndex_ >= 0 &&
        windowIndex_ + 1 < static_cast<int>(window_.size())) {
        ++windowIndex_;
    } else {
        fetched_.clear();
        Status s = fetch(place_ == Place::Begin ? First : Next, &fetched_);
        if (!s.ok()) return s;
        if (fetched_.empty()) {
            setToEnd();
            return Status::AtEnd(table_.name());
        }
        std::swap(window_, fetched_);  // the rows replaced keep their storage for the next read
        windowIndex_ = 0;
        place_ = Place::OnRow;
    }
    if (row) CopyRow(at().row, row);
    return Status::OK();
}

Status SqliteCursor::prior(Row* row) {
    takeAnswered();
    if (place_ == Place::Begin) return Status::AtBeginning(table_.name());
    if (place_ == Place::OnRow && windowIndex_ > 0 && !windowFresh()) dropWindow();
    if (place_ == Place::OnRow && windowIndex_ > 0) {
        --windowIndex_;
    } else {
        fetched_.clear();
        Status s = fetch(place_ == Place::End ? Last : Prior, &fetched_);
        if (!s.ok()) return s;
        if (fetched_.empty()) {
            setToBegin();
            return Status::AtBeginning(table_.name());
        }
        fetched_.reverse();
        std::swap(window_, fetched_);
        windowIndex_ = static_cast<int>(window_.size()) - 1;
        place_ = Place::OnRow;
    }
    if (row) CopyRow(at().row, row);
    return Status::OK();
}

Status SqliteCursor::current(Row* row, bool lock /*SQLite has no row locks*/) {
    const Answered answered = takeAnswered();
    if (place_ != Place::OnRow) return Status::RecordNotFound(table_.name());
    if (!lock && answered == Answered::Gone) return Status::RecordNotFound(table_.name());
    if (!lock && answered == Answered::Written && windowFresh()) {
        // The row as the write stored it, moments ago.
        if (row) CopyRow(at().row, row);
        return Status::OK();
    }
    fetched_.clear();
    Status s = fetch(Current, &fetched_);
    if (!s.ok()) return s;
    if (fetched_.empty()) {
        dropWindow();  // the rows read ahead may be gone too
        return Status::RecordNotFound(table_.name());
    }
    const Entry& fresh = fetched_.front();
    if (fresh.key != at().key) {
        dropWindow();  // the row moved in the order: go on from its new place
        at_ = fresh;
    } else {
        (windowIndex_ >= 0 ? window_[static_cast<std::size_t>(windowIndex_)] : at_) = fresh;
    }
    if (row) CopyRow(at().row, row);
    return Status::OK();
}

Status SqliteCursor::releaseLock() { return Status::OK(); }

Row SqliteCursor::emptyRecord() const { return Row(table_.columns().size()); }

// Keeps the position but gives up the answer of the last write and the rows read ahead, so that
// the following call reads from the file.
Status SqliteCursor::reread() {
    takeAnswered();
    dropWindow();
    return Status::OK();
}

Status SqliteCursor::bookmark(Row* key) const {
    if (place_ != Place::OnRow) return Status::Error(code::NoCurrentRecord, table_.name());
    // Written over what key holds, so that a caller taking a bookmark on
    // every move reuses its storage.
    const Entry& at = this->at();
    const std::size_t values = at.key.size() + at.identity.size();
    key->resize(2 * values);
    std::size_t n = 0;
    for (const SqlValue& v : at.key) AssignValue(v.value, &(*key)[n++]);
    for (const SqlValue& v : at.identity) AssignValue(v.value, &(*key)[n++]);
    for (const SqlValue& v : at.key) (*key)[n++] = std::int64_t{v.blob ? 1 : 0};
    for (const SqlValue& v : at.identity) (*key)[n++] = std::int64_t{v.blob ? 1 : 0};
    return Status::OK();
}

Status SqliteCursor::gotoBookmark(const Row& key) {
    const std::size_t keys = table_.keyParts().size();
    const std::size_t values = keys + table_.identity().size();
    if (key.size() != 2 * values)
        return Status::Error(code::InvalidParameter,
                             table_.name() + ": not a bookmark of this table");
    takeAnswered();
    Entry e;  // the row's values are read by the next current()
    for (std::size_t i = 0; i < values; ++i) {
        const std::int64_t* blob = std::get_if<std::int64_t>(&key[values + i]);
        SqlValue v{key[i], blob && *blob == 1};
        (i < keys ? e.key : e.identity).push_back(std::move(v));
    }
    moveTo(std::move(e));
    return Status::OK();
}

// ---- ranges ----

Status SqliteCursor::setRange(const Row& key) {
    if (key.empty()) return cancelRange();
    if (static_cast<int>(key.size()) > table_.indexFieldCount())
        return Status::Error(code::InvalidParameter,
                             table_.name() + ": range key is longer than the index");
    range_.clear();
    for (std::size_t j = 0; j < key.size(); ++j)
        range_.push_back(bound(table_.keyParts()[j].item, key[j]));
    for (Query q : {First, Last, Next, Prior, NextAnywhere, PriorAnywhere}) queries_[q].finalize();
    dropWindow();
    return setToBegin();
}

Status SqliteCursor::cancelRange() {
    if (!range_.empty()) {
        range_.clear();
        for (Query q : {First, Last, Next, Prior, NextAnywhere, PriorAnywhere})
            queries_[q].finalize();
        dropWindow();
    }
    return setToBegin();
}

// ---- writing ----

bool SqliteCursor::isBlob(int item) const {
    const auto& cols = table_.columns();
    return item < static_cast<int>(cols.size()) &&
           cols[static_cast<std::size_t>(item)].type == FieldType::Blob;
}

SqlValue SqliteCursor::bound(int item, const Value& v) const { return SqlValue{v, isBlob(item)}; }

Status SqliteCursor::checkWrite(const Row& values) const {
    if (readOnly_) return Status::Error(code::ReadOnlyCursor, table_.name());
    if (values.size() != table_.columns().size())
        return Status::Error(code::InvalidParameter, table_.name() + ": wrong number of values");
    return Status::OK();
}

Status SqliteCursor::readRow(const std::vector<SqlValue>& identity, Entries* out) {
    Statement* st = nullptr;
    Status s = statement(Current, &st);
    if (!s.ok()) return s;
    ResetGuard guard(*st);
    int n = 1;
    for (const SqlValue& v : identity)
        if (!(s = st->bind(n++, v)).ok()) return s;
    return collect(*st, out);
}

Status SqliteCursor::modify(const Row& original, const Row& values) {
    takeAnswered();
    Status s = checkWrite(values);
    if (!s.ok()) return s;
    if (original.size() != values.size())
        return Status::Error(code::InvalidParameter, table_.name() + ": wrong number of values");
    if (place_ != Place::OnRow) return Status::Error(code::NoCurrentRecord, table_.name());

    // Only the changed columns are set; the row is found by its identity and
    // by every value it had when it was read, so that a change by someone
    // else in between leaves no match.
    const std::vector<int>& identity = table_.identity();
    auto isIdentity = [&](int i) {
        return std::find(identity.begin(), identity.end(), i) != identity.end();
    };
    std::vector<int> changed, compared;
    for (int i = 0; i < static_cast<int>(values.size()); ++i) {
        if (!table_.writable(i)) continue;
        const std::size_t k = static_cast<std::size_t>(i);
        if (!(values[k] == original[k])) changed.push_back(i);
        if (!isIdentity(i)) compared.push_back(i);
    }
    // A row whose rowid the change leaves alone is read back by it (readBack);
    // any other answers through RETURNING. The statement depends on the
    // changed columns alone: the last change's is kept for the next.
    const bool readBack = table_.hasRowid() && std::find(changed.begin(), changed.end(),
                                                         identity.front()) == changed.end();
    if (!update_.st.prepared() || update_.columns != changed) {
        std::string set;
        for (std::size_t k = 0; k < changed.size(); ++k)
            set += (k ? ", " : "") + table_.item(changed[k]) + " = ?" + std::to_string(k + 1);
        if (changed.empty()) {
            // Nothing changed: the row is written all the same, with its own value.
            int keep = compared.empty() ? -1 : compared.front();
            for (int i = 0; keep < 0 && i < static_cast<int>(values.size()); ++i)
                if (table_.writable(i)) keep = i;
            if (keep < 0) return Status::NotSupported(table_.name() + ": nothing to write");
            set = table_.item(keep) + " = " + table_.item(keep);
        }
        const int w = static_cast<int>(changed.size());
        const int ids = static_cast<int>(at().identity.size());
        std::string same;
        for (std::size_t k = 0; k < compared.size(); ++k)
            same += " AND " + table_.item(compared[k]) + " IS ?" +
                    std::to_string(w + ids + static_cast<int>(k) + 1);
        std::string sql = "UPDATE " + table_.qualifiedName() + " SET " + set + " WHERE " +
                          table_.identityCondition(w + 1) + same;
        if (!readBack) sql += " RETURNING " + table_.selectList();
        conn_->keep(update_.st);  // the statement of other columns goes back to the connection
        if (!(s = conn_->prepare(sql, &update_.st)).ok()) return s;
        update_.columns = changed;
    }
    Statement& st = update_.st;
    bool own = false;
    if (!(s = conn_->beginWrite(&own)).ok()) return s;
    Entries got;
    {
        // The values, the identity and the original row outlive the step:
        // bound without copies.
        ResetGuard guard(st);
        int n = 1;
        for (int i : changed)
            if (!(s = st.bindInPlace(n++, values[static_cast<std::size_t>(i)], isBlob(i))).ok())
                break;
        for (const SqlValue& v : at().identity)
            if (s.ok() && !(s = st.bindInPlace(n++, v.value, v.blob)).ok()) break;
        for (int i : compared)
            if (s.ok() &&
                !(s = st.bindInPlace(n++, original[static_cast<std::size_t>(i)], isBlob(i))).ok())
                break;
        if (s.ok()) s = collect(st, &got);
    }
    if (s.ok() && readBack) {
        const sqlite3_int64 rows = sqlite3_changes64(conn_->handle());
        if (rows == 1) s = readRow(at().identity, &got);
        if (rows > 1) s = Status::Error(code::AmbiguousRecord, table_.name());
    }
    if (s.ok() && got.empty()) {
        // No row as it was read: changed by another program, or gone. The
        // row is looked for by its identity in the same transaction.
        Entries now;
        s = fetch(Current, &now);
        if (s.ok())
            s = Status::Error(now.empty() ? code::RecordDeleted : code::RecordChanged,
                              table_.name());
    }
    if (s.ok() && got.size() > 1) s = Status::Error(code::AmbiguousRecord, table_.name());
    if (!(s = endWrite(own, s)).ok()) return s;
    moveTo(std::move(got.front()));
    noteRead();
    answered_ = Answered::Written;
    return Status::OK();
}

Status SqliteCursor::insert(const Row& values) {
    takeAnswered();
    Status s = checkWrite(values);
    if (!s.ok()) return s;
    std::vector<int>& given = appendGiven_;
    givenColumns(values, &given);
    // A row with a rowid is read back by it, and the insertion is an
    // append's; any other answers through RETURNING.
    const bool readBack = table_.hasRowid();
    Statement returning;
    std::optional<KeepGuard> keep;
    Statement* kept = &returning;
    if (readBack) {
        if (!(s = appendStatement(given, &kept)).ok()) return s;
    } else {
        if (!(s = conn_->prepare(insertSql(given) + " RETURNING " + table_.selectList(),
                                 &returning))
                 .ok())
            return s;
        keep.emplace(*conn_, returning);
    }
    Statement& st = *kept;
    bool own = false;
    if (!(s = conn_->beginWrite(&own)).ok()) return s;
    Entries got;
    {
        ResetGuard guard(st);
        int n = 1;
        for (int i : given)  // values outlive the step: bound without copies
            if (!(s = st.bindInPlace(n++, values[static_cast<std::size_t>(i)], isBlob(i))).ok())
                break;
        if (s.ok()) s = collect(st, &got);
    }
    if (s.ok() && readBack)
        s = readRow({SqlValue{std::int64_t{sqlite3_last_insert_rowid(conn_->handle())}, false}},
                    &got);
    if (s.ok() && got.size() != 1)
        s = Status::Error(code::Internal, table_.name() + ": insert returned no row");
    if (!(s = endWrite(own, s)).ok()) return s;
    moveTo(std::move(got.front()));
    noteRead();
    answered_ = Answered::Written;
    return Status::OK();
}

Status SqliteCursor::append(const Row& values) {
    Status s = checkWrite(values);
    if (!s.ok()) return s;
    std::vector<int>& given = appendGiven_;
    givenColumns(values, &given);
    Statement* kept = nullptr;
    if (!(s = appendStatement(given, &kept)).ok()) return s;
    Statement& st = *kept;
    bool own = false;
    if (!(s = conn_->beginWrite(&own)).ok()) return s;
    {
        ResetGuard guard(st);
        int n = 1;
        // values outlive the step: bound without copies.
        for (int i : given)
            if (!(s = st.bindInPlace(n++, values[static_cast<std::size_t>(i)], isBlob(i))).ok())
                break;
        bool row = false;
        if (s.ok()) s = st.step(&row);
    }
    return endWrite(own, s);
}

Status SqliteCursor::appendStatement(const std::vector<int>& given, Statement** st) {
    auto it = std::find_if(appends_.begin(), appends_.end(),
                           [&](const Append& a) { return a.given == given; });
    if (it == appends_.end()) {
        if (appends_.size() >= kKeptAppends) {
            conn_->keep(*appends_.front().st);
            appends_.erase(appends_.begin());
        }
        Append a{given, std::make_unique<Statement>()};
        Status s = conn_->prepare(insertSql(given), a.st.get());
        if (!s.ok()) return s;
        appends_.push_back(std::move(a));
        it = appends_.end() - 1;
    }
    *st = it->st.get();
    return Status::OK();
}

void SqliteCursor::givenColumns(const Row& values, std::vector<int>* given) const {
    // Only the given values: defaults and the rowid key apply to the rest.
    given->clear();
    // A null counts as not given, so a column with a default gets the default. Values null, "a",
    // null, 5 in writable columns give {1, 3}, the list that also selects the kept statement.
    for (int i = 0; i < static_cast<int>(values.size()); ++i)
        if (table_.writable(i) && !IsNull(values[static_cast<std::size_t>(i)])) given->push_back(i);
}

std::string SqliteCursor::insertSql(const std::vector<int>& given) const {
    std::string sql = "INSERT INTO " + table_.qualifiedName();
    // SQL has no INSERT with an empty column list; this form stores a row made of defaults alone.
    if (given.empty()) return sql + " DEFAULT VALUES";
    std::string cols, params;
    for (std::size_t k = 0; k < given.size(); ++k) {
        cols += (k ? ", " : "") + table_.item(given[k]);
        // Numbered by place in given, not by column: {1, 3} gives ?1, ?2, matching the order in
        // which insert and append bind.
        params += (k ? ", ?" : "?") + std::to_string(k + 1);
    }
    return sql + " (" + cols + ") VALUES (" + params + ")";
}

Status SqliteCursor::endWrite(bool own, Status s) {
    if (!own) return s;  // the caller's transaction goes on, or is rolled back by the caller
    if (!s.ok()) {
        conn_->rollbackIfOpen();
        return s;
    }
    return conn_->commitWrite();
}

Status SqliteCursor::remove() {
    takeAnswered();
    if (readOnly_) return Status::Error(code::ReadOnlyCursor, table_.name());
    if (place_ != Place::OnRow) return Status::Error(code::NoCurrentRecord, table_.name());
    Statement st;
    Status s = conn_->prepare(
        "DELETE FROM " + table_.qualifiedName() + " WHERE " + table_.identityCondition(1), &st);
    if (!s.ok()) return s;
    KeepGuard keep(*conn_, st);
    bool own = false;
    if (!(s = conn_->beginWrite(&own)).ok()) return s;
    {
        ResetGuard guard(st);
        int n = 1;
        for (const SqlValue& v : at().identity)
            if (!(s = st.bind(n++, v)).ok()) break;
        bool row = false;
        if (s.ok()) s = st.step(&row);
    }
    if (s.ok() && sqlite3_changes64(conn_->handle()) == 0)
        s = Status::RecordNotFound(table_.name());
    if (!(s = endWrite(own, s)).ok()) return s;
    // The position keeps the key of the deleted row: next and prior go on
    // from its place, and the re-read that follows knows it is gone.
    dropWindow();
    answered_ = Answered::Gone;
    return Status::OK();
}

}  // namespace nv::engine::sqlite
