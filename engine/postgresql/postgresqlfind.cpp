// The PostgreSQL cursor's find step. The server folds each text column as
// nv::Fold does, without an extension: plain ASCII text, the common case,
// is matched by ILIKE; text with other characters has its accented letters
// turned into their base letters by translate() and is compared in lower
// case. (Folds that change a letter's length, such as "ß" to "ss", are not
// made there.)
#include "core/fold.h"
#include "core/utf8.h"
#include "postgresql/postgresqlcursor.h"

#include <algorithm>
#include <utility>
#include <cstdio>
#include <cstdlib>

namespace nv::engine::pg {

namespace {

std::string Quote(const std::string& name) { return PostgresqlConnection::QuoteIdentifier(name); }

// The letters of the Latin, Greek and Cyrillic blocks whose fold is one
// other character, and that character: translate()'s two lists.
const std::pair<std::string, std::string>& FoldLists() {
    static const std::pair<std::string, std::string> lists = [] {
        std::pair<std::string, std::string> out;
        auto add = [&](char32_t from, char32_t to) {
            for (char32_t c = from; c <= to; ++c) {
                std::string one;
                utf8::Append(one, c);
                const std::string folded = Fold(one);
                if (folded == one || folded.empty() || utf8::Length(folded) != 1) continue;
                out.first += one;
                out.second += folded;
            }
        };
        add(0xC0, 0x24F);
        add(0x370, 0x3FF);
        add(0x400, 0x4FF);
        add(0x1E00, 0x1EFF);
        return out;
    }();
    return lists;
}

// text as an SQL string literal.
std::string Literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// text as a LIKE pattern that finds it anywhere.
std::string ContainsPattern(const std::string& text) {
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

Param TextParam(std::string data) {
    Param p;
    p.null = false;
    p.data = std::move(data);
    return p;
}

// The block of a row address "(block,offset)"; 0 when it is none.
std::int64_t BlockOf(const std::string& tid) {
    long long block = 0, offset = 0;
    return std::sscanf(tid.c_str(), "(%lld,%lld)", &block, &offset) == 2 ? block : 0;
}

std::string BlockStart(std::int64_t block) { return "(" + std::to_string(block) + ",0)"; }

}  // namespace

std::string PostgresqlCursor::findMatch(const std::string& needle,
                                        std::vector<Param>* params) const {
    params->push_back(TextParam(ContainsPattern(needle)));
    const std::string pattern = "$" + std::to_string(params->size());
    params->push_back(TextParam(needle));
    const std::string plain = "$" + std::to_string(params->size());
    static const std::string from = Literal(FoldLists().first);
    static const std::string to = Literal(FoldLists().second);
    // Each value as it stands by ILIKE; then, for a row with other than
    // ASCII in it, its values joined by a character no text holds, folded
    // once.
    std::string any, joined;
    for (const auto& c : layout_.columns) {
        if (c.kind != Kind::Text) continue;
        const std::string name = Quote(c.desc.name);
        any += (any.empty() ? "" : " OR ") + name + " ILIKE " + pattern;
        joined += ", " + name;
    }
    if (any.empty()) return "FALSE";
    joined = "concat_ws(chr(1)" + joined + ")";
    return "(" + any + " OR (octet_length(" + joined + ") <> char_length(" + joined +
           ") AND strpos(lower(translate(" + joined + ", " + from + ", " + to + ")), " + plain +
           ") > 0))";
}

std::string PostgresqlCursor::upToKey(bool forward, const Key& stop, std::vector<Param>* params) {
    bool simple = true;
    for (const auto& p : layout_.key)
        simple = simple && !p.nullable && p.descending == layout_.key.front().descending;
    if (!simple) {
        // Not beyond the stop, as the moves' own condition spells beyond.
        Key at = std::exchange(position_, stop);
        const std::string beyond = beyondCondition(forward, params);
        position_ = std::move(at);
        return "(" + beyond + ") IS NOT TRUE";
    }
    // A row comparison, which ends the index scan.
    std::string lhs, rhs;
    for (std::size_t i = 0; i < layout_.key.size(); ++i) {
        const int col = layout_.key[i].column;
        lhs += (i ? ", " : "") +
               (col < 0 ? std::string("ctid")
                        : Quote(layout_.columns[static_cast<std::size_t>(col)].desc.name));
        rhs += (i ? ", " : "") + param(stop[i], col, params);
    }
    const bool increasing = forward != layout_.key.front().descending;
    return "(" + lhs + ") " + (increasing ? "<=" : ">=") + " (" + rhs + ")";
}

Status PostgresqlCursor::find(const std::string& text, bool forward, int limit, const Row* stop,
                              Row* row, bool* found) {
    *found = false;
    takeAnswered();
    dropRequest();
    if (where_ == (forward ? Where::End : Where::Begin))
        return forward ? Status::AtEnd() : Status::AtBeginning();
    if (stop && stop->size() != layout_.key.size())
        return Status::Error(code::InvalidParameter, "bookmark does not match the table's key");
    if (limit < 1) limit = 1;
    if (layout_.byAddress) return findByAddress(Fold(text), forward, limit, stop, row, found);
    std::vector<Param> params;
    std::vector<std::string> conditions{rangeCondition(&params)};
    if (where_ == Where::OnRow) conditions.push_back(beyondCondition(forward, &params));
    if (stop) conditions.push_back(upToKey(forward, *stop, &params));
    const std::string match = findMatch(Fold(text), &params);
    const std::string count = param(std::int64_t{limit}, -2, &params);
    // The first of the next limit rows that matches; only when none does,
    // the last of them, where the next step goes on.
    const std::string order = orderBy(forward);
    std::string where = " WHERE " + conditions.front();
    for (std::size_t i = 1; i < conditions.size(); ++i) where += " AND (" + conditions[i] + ")";
    where += " ORDER BY " + order;
    // That last row is read for its key alone, which the key's index holds,
    // so that counting off the step's rows costs little beside testing them.
    std::string keyOnly;
    for (std::size_t i = 0; i < layout_.columns.size(); ++i) {
        const bool inKey =
            std::any_of(layout_.key.begin(), layout_.key.end(),
                        [&](const KeyPart& p) { return p.column == static_cast<int>(i); });
        const Column& c = layout_.columns[i];
        keyOnly += (i ? ", " : "") +
                   (inKey ? Quote(c.desc.name) + (c.kind == Kind::Money ? "::numeric" : "")
                          : std::string("NULL"));
    }
    if (layout_.hasCtid) keyOnly += ", ctid::text";
    const std::string sql = "(SELECT s.* FROM (SELECT " + match + " AS nv_match, " + selectList() +
                            " FROM " + layout_.table + where + " LIMIT " + count +
                            ") AS s WHERE s.nv_match LIMIT 1) UNION ALL (SELECT false, " + keyOnly +
                            " FROM " + layout_.table + where + " OFFSET " + count +
                            "::int8 - 1 LIMIT 1) LIMIT 1";
    Result result;
    Status st = conn_->exec(sql, params, &result);
    if (!st.ok()) return st;
    std::vector<Fetched> rows;
    st = readRows(result, &rows, 1);
    if (!st.ok()) return st;
    if (rows.empty()) return forward ? Status::AtEnd() : Status::AtBeginning();
    *found = PQgetvalue(result.get(), 0, 0)[0] == 't';
    ahead_.clear();
    span_ = 0;
    where_ = Where::OnRow;
    place_.reset();
    position_ = std::move(rows.front().key);
    if (row && *found) *row = std::move(rows.front().row);
    return Status::OK();
}

Status PostgresqlCursor::findByAddress(const std::string& needle, bool forward, int limit,
                                       const Row* stop, Row* row, bool* found) {
    // The blocks of one step lie beside the place: from it up to (down to)
    // a block boundary; the first match in them by address, if any, and
    // the table's size in blocks, which tells where the scan ends.
    const bool onRow = where_ == Where::OnRow;
    // Only an unfinished step leaves the position on a block boundary (no
    // row has offset 0): the search goes on, with a longer step.
    const std::string at = onRow ? place() : std::string();
    const bool goingOn = at.size() > 3 && at.compare(at.size() - 3, 3, ",0)") == 0;
    const std::int64_t most = std::max(1, limit / kFindRowsPerBlock);
    const std::int64_t blocks =
        std::min(most, goingOn && findBlocks_ > 0 ? findBlocks_ * 4 : std::int64_t{2});
    findBlocks_ = 0;
    const std::int64_t block = onRow ? BlockOf(place()) : 0;
    std::vector<Param> params;
    params.push_back(TextParam(layout_.oid));
    const std::string size =
        "(SELECT pg_relation_size($1::oid) / current_setting('block_size')::int8)";
    std::string edge, range;
    if (forward) {
        params.push_back(TextParam(onRow ? place() : "(0,0)"));
        params.push_back(TextParam(std::to_string(block + blocks)));
        edge = "$3::int8";
        range = "ctid > $2::tid AND ctid < ('(' || s.edge || ',0)')::tid";
    } else {
        params.push_back(TextParam(onRow ? place() : "(4294967295,65535)"));
        params.push_back(TextParam(std::to_string(blocks)));
        edge =
            std::string("greatest(") + (onRow ? std::to_string(block) : size) + " - $3::int8, 0)";
        range = "ctid < $2::tid AND ctid >= ('(' || s.edge || ',0)')::tid";
    }
    const std::string* last = stop ? std::get_if<std::string>(&stop->back()) : nullptr;
    if (last) {
        params.push_back(TextParam(*last));
        range += std::string(forward ? " AND ctid <= $" : " AND ctid >= $") +
                 std::to_string(params.size()) + "::tid";
    }
    const std::string match = findMatch(needle, &params);
    const std::string sql = "SELECT s.blocks, s.edge, w.* FROM (SELECT " + size + " AS blocks, " +
                            edge + " AS edge) AS s LEFT JOIN LATERAL (SELECT " + selectList() +
                            " FROM " + layout_.table + " WHERE " + range + " AND " + match +
                            " AND " + rangeCondition(&params) + " ORDER BY ctid " +
                            (forward ? "ASC" : "DESC") + " LIMIT 1) AS w ON TRUE";
    Result result;
    Status st = conn_->exec(sql, params, &result);
    if (!st.ok()) return st;
    if (PQntuples(result.get()) != 1)
        return Status::Error(code::Internal, "find by address: no answer");
    const std::int64_t tableBlocks = std::atoll(PQgetvalue(result.get(), 0, 0));
    const std::int64_t reached = std::atoll(PQgetvalue(result.get(), 0, 1));
    ahead_.clear();
    span_ = 0;
    const int address = 2 + static_cast<int>(layout_.columns.size());
    if (!PQgetisnull(result.get(), 0, address)) {
        std::vector<Fetched> rows;
        st = readRows(result, &rows, 2);
        if (!st.ok()) return st;
        *found = true;
        where_ = Where::OnRow;
        place_.reset();
        position_ = std::move(rows.front().key);
        if (row) *row = std::move(rows.front().row);
        return Status::OK();
    }
    // Done at the end of the table, or once the stop's block is looked at.
    const std::int64_t stopBlock = last ? BlockOf(*last) : -1;
    if (forward ? reached >= tableBlocks || (last && reached > stopBlock)
                : reached <= 0 || (last && reached <= stopBlock))
        return forward ? Status::AtEnd() : Status::AtBeginning();
    // Unfinished: the moves go on from the boundary, before its first row.
    findBlocks_ = blocks;
    where_ = Where::OnRow;
    place_.reset();
    position_ = Key{Value(BlockStart(reached))};
    return Status::OK();
}

}  // namespace nv::engine::pg
