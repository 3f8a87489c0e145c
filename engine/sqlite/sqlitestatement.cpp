// A prepared SQLite statement with the engine's value conversions.
#include "sqlite/sqlitestatement.h"

#include "sqlite/sqliteerrors.h"

#include <sqlite3.h>

#include <cmath>

namespace nv::engine::sqlite {

// Wraps one sqlite3_stmt through its life: prepare compiles the text, the bind calls fill its
// parameters, step runs it, and raw or typed read the current row. reset makes it ready for new
// values, while finalize, which prepare and the destructor also call, ends it. Failures of
// prepare, bind and step go through ErrorStatus, so damage met here marks the database handle.
Statement::~Statement() { finalize(); }

void Statement::finalize() {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    sql_.clear();
}

void Statement::moveTo(Statement& other) {
    // Without this test, finalizing other would destroy the very statement being handed over.
    if (&other == this) return;
    other.finalize();
    other.db_ = db_;
    other.stmt_ = stmt_;
    other.sql_ = std::move(sql_);
    stmt_ = nullptr;
    sql_.clear();
}

Status Statement::prepare(::sqlite3* db, const std::string& sql) {
    finalize();
    db_ = db;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        Status s = ErrorStatus(rc, db);
        finalize();
        return s;
    }
    sql_ = sql;
    return Status::OK();
}

Status Statement::bind(int index, const SqlValue& v) {
    return bindAs(index, v.value, v.blob, SQLITE_TRANSIENT);
}

Status Statement::bindInPlace(int index, const Value& v, bool blob) {
    return bindAs(index, v, blob, SQLITE_STATIC);
}

Status Statement::bindPointer(int index, void* p, const char* type) {
    const int rc = sqlite3_bind_pointer(stmt_, index, p, type, nullptr);
    return rc == SQLITE_OK ? Status::OK() : ErrorStatus(rc, db_);
}

Status Statement::bindAs(int index, const Value& v, bool blob, void (*keep)(void*)) {
    int rc = SQLITE_OK;
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        rc = sqlite3_bind_int64(stmt_, index, *i);
    } else if (const auto* d = std::get_if<double>(&v)) {
        rc = sqlite3_bind_double(stmt_, index, *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        // The length is passed, so zero bytes inside the string survive. An empty string still has
        // a non-null data(), so it binds as empty text or an empty blob, not as NULL.
        if (blob)
            rc = sqlite3_bind_blob64(stmt_, index, s->data(), s->size(), keep);
        else
            rc = sqlite3_bind_text64(stmt_, index, s->data(), s->size(), keep, SQLITE_UTF8);
    } else {
        rc = sqlite3_bind_null(stmt_, index);
    }
    return rc == SQLITE_OK ? Status::OK() : ErrorStatus(rc, db_);
}

Status Statement::step(bool* row) {
    int rc = sqlite3_step(stmt_);
    *row = rc == SQLITE_ROW;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return Status::OK();
    return ErrorStatus(rc, db_);
}

void Statement::reset() {
    if (!stmt_) return;
    // The result repeats the last step's failure, which step reported.
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bindings. Clearing them drops pointers that bindInPlace left into
    // the caller's values.
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

int Statement::reprepares() const {
    return stmt_ ? sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0) : 0;
}

int Statement::takeSteps() {
    return stmt_ ? sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_VM_STEP, 1) : 0;
}

namespace {

// p and n as sqlite3_value_text (or _blob) and then sqlite3_value_bytes
// gave them, in that order.
void AssignText(const char* p, int n, Value* out) {
    const std::size_t size = p ? static_cast<std::size_t>(n) : 0;
    if (auto* s = std::get_if<std::string>(out))
        s->assign(p ? p : "", size);
    else
        out->emplace<std::string>(p ? p : "", size);
}

}  // namespace

bool Statement::valueInto(int i, Value* out) const {
    // The column's value object once, then read without the statement's
    // per-call checks: a connection is used by one thread at a time.
    sqlite3_value* v = sqlite3_column_value(stmt_, i);
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: *out = sqlite3_value_int64(v); return false;
    case SQLITE_FLOAT: *out = sqlite3_value_double(v); return false;
    case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        AssignText(p, sqlite3_value_bytes(v), out);
        return false;
    }
    case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
        AssignText(p, sqlite3_value_bytes(v), out);
        return true;
    }
    default: *out = std::monostate{}; return false;
    }
}

SqlValue Statement::raw(int i) const {
    SqlValue v;
    rawInto(i, &v);
    return v;
}

void Statement::rawInto(int i, SqlValue* out) const { out->blob = valueInto(i, &out->value); }

Value Statement::typed(int i, FieldType t) const {
    Value v;
    typedInto(i, t, &v);
    return v;
}

void Statement::typedInto(int i, FieldType t, Value* out) const {
    // A float column that stored an integer (NUMERIC affinity) hands out a
    // double, as long as the double holds it exactly.
    if ((t == FieldType::Float || t == FieldType::Currency) &&
        sqlite3_column_type(stmt_, i) == SQLITE_INTEGER) {
        const std::int64_t n = sqlite3_column_int64(stmt_, i);
        constexpr std::int64_t exact = std::int64_t{1} << 53;
        if (n >= -exact && n <= exact) {
            *out = static_cast<double>(n);
            return;
        }
    }
    (void)valueInto(i, out);
}

}  // namespace nv::engine::sqlite
