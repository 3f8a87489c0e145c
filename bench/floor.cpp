// The floor's sqlite3 work: prepared statements kept for the whole run.
#include "floor.h"

#include <sqlite3.h>

#include <stdexcept>

namespace nv::bench {

namespace {

constexpr const char* kColumns = "ID, NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX";

std::string Select(const char* tail) {
    return std::string("SELECT ") + kColumns + " FROM TBLNORVELA " + tail;
}

}  // namespace

FloorSide::FloorSide(std::string path) : path_(std::move(path)) {}

FloorSide::~FloorSide() { Close(); }

void FloorSide::Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db_));
}

void FloorSide::Open() {
    Close();
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path_);
    sqlite3_busy_timeout(db_, 5000);
    // The same durability as the engine: every commit is on disk when it
    // returns. The journal mode stays the default rollback journal.
    Exec("PRAGMA synchronous = FULL");
    // Only what the first contact needs; the rest on first use.
    const std::string sql = Select("ORDER BY ID LIMIT 1");
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &first_, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_));
    ReadRow(first_);
}

void FloorSide::Close() {
    Finalize();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void FloorSide::OpenTable() {
    CloseTable();
    const std::string sql = Select("ORDER BY ID LIMIT 1");
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &table_, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_));
    ReadRow(table_);
}

void FloorSide::CloseTable() {
    sqlite3_finalize(table_);
    table_ = nullptr;
}

void FloorSide::Prepare() {
    if (last_) return;
    auto prep = [this](const std::string& sql, sqlite3_stmt** st) {
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    };
    prep(Select("ORDER BY ID DESC LIMIT 1"), &last_);
    prep(Select("WHERE ID > ?1 ORDER BY ID LIMIT 1"), &next_);
    prep(Select("WHERE ID < ?1 ORDER BY ID DESC LIMIT 1"), &prior_);
    prep(Select("WHERE ID = ?1"), &byKey_);
    prep("UPDATE TBLNORVELA SET COGNOME = ?1 WHERE ID = ?2", &update_);
    prep("INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
         &insert_);
    prep("DELETE FROM TBLNORVELA WHERE ID = ?1", &remove_);
}

void FloorSide::Finalize() {
    CloseTable();
    for (sqlite3_stmt** st :
         {&first_, &last_, &next_, &prior_, &byKey_, &update_, &insert_, &remove_}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
}

bool FloorSide::ReadRow(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    const bool row = rc == SQLITE_ROW;
    if (row) {
        key_ = sqlite3_column_int64(st, 0);
        for (int c = 0; c < 6; ++c) {
            const unsigned char* t = sqlite3_column_text(st, c + 1);
            row_[static_cast<std::size_t>(c)].assign(t ? reinterpret_cast<const char*>(t) : "");
        }
    }
    sqlite3_reset(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    return row;
}

void FloorSide::Done(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
}

void FloorSide::First() { ReadRow(first_); }
void FloorSide::Last() {
    Prepare();
    ReadRow(last_);
}

void FloorSide::Next(int steps) {
    Prepare();
    for (int i = 0; i < steps; ++i) {
        sqlite3_bind_int64(next_, 1, key_);
        if (!ReadRow(next_)) break;
    }
}

void FloorSide::Prior(int steps) {
    Prepare();
    for (int i = 0; i < steps; ++i) {
        sqlite3_bind_int64(prior_, 1, key_);
        if (!ReadRow(prior_)) break;
    }
}

void FloorSide::EditPost(const std::string& surname) {
    Prepare();
    sqlite3_bind_int64(byKey_, 1, key_);
    ReadRow(byKey_);
    Exec("BEGIN IMMEDIATE");
    sqlite3_bind_text(update_, 1, surname.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(update_, 2, key_);
    Done(update_);
    Exec("COMMIT");
    row_[1] = surname;
}

void FloorSide::InsertPost(const ContactTexts& c) {
    Prepare();
    Exec("BEGIN IMMEDIATE");
    for (int i = 0; i < 6; ++i)
        sqlite3_bind_text(insert_, i + 1, c[static_cast<std::size_t>(i)].c_str(), -1,
                          SQLITE_TRANSIENT);
    Done(insert_);
    Exec("COMMIT");
    key_ = sqlite3_last_insert_rowid(db_);
    row_ = c;
}

void FloorSide::Delete() {
    Prepare();
    const std::int64_t gone = key_;
    Exec("BEGIN IMMEDIATE");
    sqlite3_bind_int64(remove_, 1, gone);
    Done(remove_);
    Exec("COMMIT");
    sqlite3_bind_int64(next_, 1, gone);
    if (ReadRow(next_)) return;
    sqlite3_bind_int64(prior_, 1, gone);
    ReadRow(prior_);
}

void FloorSide::Refresh() {
    Prepare();
    sqlite3_bind_int64(byKey_, 1, key_);
    ReadRow(byKey_);
}

}  // namespace nv::bench
