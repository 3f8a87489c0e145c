// The find function on the SQLite connection, and the cursor's find step.
#include "sqlite/sqlitefind.h"

#include "core/fold.h"
#include "sqlite/sqlitecursor.h"
#include "sqlite/sqliteerrors.h"

#include <sqlite3.h>

namespace nv::engine::sqlite {

namespace {

void FindFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* state = static_cast<FindState*>(sqlite3_value_pointer(argv[0], kFindStateType));
    if (!state) {
        sqlite3_result_error(ctx, "nv_find is only run by a find", -1);
        return;
    }
    if (state->stopped) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    ++state->seen;
    state->matched = false;
    for (int i = 1; i < argc && !state->matched; ++i) {
        const int type = sqlite3_value_type(argv[i]);
        if (type == SQLITE_NULL || type == SQLITE_BLOB) continue;
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
        if (!text) continue;
        const std::string_view value(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[i])));
        state->matched = FoldedContains(value, state->needle, state->scratch);
    }
    if (!state->matched && state->seen >= state->limit) state->stopped = true;
    sqlite3_result_int(ctx, state->matched || state->stopped ? 1 : 0);
}

bool IsText(FieldType type) {
    return type == FieldType::String || type == FieldType::FixedChar || type == FieldType::Memo;
}

}  // namespace

Status RegisterFindFunction(::sqlite3* db) {
    const int rc = sqlite3_create_function_v2(db, "nv_find", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                              nullptr, FindFunction, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? Status::OK() : ErrorStatus(rc, db);
}

std::string SqliteCursor::upToKey(bool forward, int first) const {
    const std::vector<KeyPart>& parts = table_.keyParts();
    bool simple = true;
    for (const KeyPart& p : parts)
        simple = simple && !p.nullable && p.descending == parts.front().descending;
    if (!simple) return "(" + table_.afterKey(!forward, first) + ") IS NOT TRUE";
    // A plain comparison, which SQLite ends its scan of the key with.
    std::string left, right;
    for (std::size_t j = 0; j < parts.size(); ++j) {
        left += (j ? ", " : "") + table_.item(parts[j].item);
        if (!parts[j].collation.empty()) left += " COLLATE " + QuoteIdentifier(parts[j].collation);
        right += (j ? ", ?" : "?") + std::to_string(first + static_cast<int>(j));
    }
    if (parts.size() > 1) {
        left = "(" + left + ")";
        right = "(" + right + ")";
    }
    const bool down = parts.front().descending == forward;
    return left + (down ? " >= " : " <= ") + right;
}

std::string SqliteCursor::findSql(bool forward, bool stopped) const {
    const int keyCount = static_cast<int>(table_.keyParts().size());
    const int state = keyCount + static_cast<int>(range_.size()) + 1;
    std::vector<std::string> where;
    if (!range_.empty())
        where.push_back(table_.rangeCondition(static_cast<int>(range_.size()), keyCount + 1));
    if (place_ == Place::OnRow) where.push_back(table_.afterKey(!forward, 1));
    if (stopped) where.push_back(upToKey(forward, state + 1));
    // Last, so that it is asked about the rows in order, and only about
    // those the other conditions let through.
    std::string test = "nv_find(?" + std::to_string(state);
    const auto& cols = table_.columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (IsText(cols[i].type)) test += ", " + table_.item(static_cast<int>(i));
    where.push_back(test + ")");
    std::string sql = "SELECT " + table_.selectList() + " FROM " + table_.qualifiedName();
    for (std::size_t i = 0; i < where.size(); ++i) sql += (i ? " AND " : " WHERE ") + where[i];
    return sql + " ORDER BY " + table_.orderBy(!forward) + " LIMIT 1";
}

Status SqliteCursor::find(const std::string& text, bool forward, int limit, const Row* stop,
                          Row* row, bool* found) {
    *found = false;
    takeAnswered();
    if (place_ == (forward ? Place::End : Place::Begin))
        return forward ? Status::AtEnd(table_.name()) : Status::AtBeginning(table_.name());
    // The stop's key: the leading values of the bookmark, with their flags
    // after the identity's values (bookmark()).
    const std::size_t keys = table_.keyParts().size();
    const std::size_t values = keys + table_.identity().size();
    if (stop && stop->size() != 2 * values)
        return Status::Error(code::InvalidParameter,
                             table_.name() + ": not a bookmark of this table");
    FindState state;
    state.needle = Fold(text);
    state.limit = limit > 0 ? limit : 1;
    Statement st;
    Status s = conn_->prepare(findSql(forward, stop != nullptr), &st);
    if (!s.ok()) return s;
    Entries got;
    {
        ResetGuard guard(st);
        int n = 1;
        if (place_ == Place::OnRow)
            for (const SqlValue& v : at().key)
                if (!(s = st.bind(n++, v)).ok()) break;
        n = static_cast<int>(table_.keyParts().size()) + 1;
        for (const SqlValue& v : range_)
            if (s.ok() && !(s = st.bind(n++, v)).ok()) break;
        if (s.ok()) s = st.bindPointer(n++, &state, kFindStateType);
        for (std::size_t i = 0; stop && s.ok() && i < keys; ++i) {
            const std::int64_t* blob = std::get_if<std::int64_t>(&(*stop)[values + i]);
            s = st.bind(n++, SqlValue{(*stop)[i], blob && *blob == 1});
        }
        if (s.ok()) s = collect(st, &got);
    }
    conn_->keep(st);
    if (!s.ok()) return s;
    if (got.empty())
        return forward ? Status::AtEnd(table_.name()) : Status::AtBeginning(table_.name());
    moveTo(std::move(got.front()));
    noteRead();
    *found = state.matched;
    if (row && *found) *row = at_.row;
    return Status::OK();
}

}  // namespace nv::engine::sqlite
