// The floor's sqlite3 work: prepared statements kept for the whole run, and
// the same read-ahead windows as the engine's cursor.
#include "floor.h"

#include "sqlite/sqlitecursor.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace nv::bench {

namespace {

// Moves through and changes the contact table with kept SQLite statements, holding a window of
// rows in memory. Open reads the first rows with one statement, and Prepare makes the others when
// an operation first needs them. Moves go through Step, which walks within window_ or calls Fetch
// to read on from the key in at_. Writes drop or replace the window but leave at_ as the place to
// go on from, so an index_ of -1 means that the next step must query.
constexpr const char* kColumns = "ID, NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX";
using Cursor = engine::sqlite::SqliteCursor;

// The key is column 0 and the texts are columns 1 to 6 in each query built here; ReadEntry relies
// on that order.
std::string Select(const char* tail) {
    return std::string("SELECT ") + kColumns + " FROM TBLNORVELA " + tail;
}

// NULL and empty text both come out as "", which is why Entry keeps the NULL columns apart in
// nulls.
std::string Text(sqlite3_stmt* st, int col) {
    const unsigned char* t = sqlite3_column_text(st, col);
    return t ? reinterpret_cast<const char*>(t) : "";
}

void BindText(sqlite3_stmt* st, int n, const std::string& text) {
    sqlite3_bind_text(st, n, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

FloorSide::FloorSide(std::string path) : path_(std::move(path)) {}

FloorSide::~FloorSide() { Close(); }

void FloorSide::Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db_));
}

// Closes first, so calling it again gives a fresh connection with its statements prepared anew.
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
    const std::string sql = Select("ORDER BY ID LIMIT ?1");
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &first_, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_));
    First();
}

void FloorSide::Close() {
    // The statements belong to the connection and are finalized before it is closed.
    Finalize();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void FloorSide::OpenTable() { First(); }

// Only the window goes; at_ keeps the last contact and its key.
void FloorSide::CloseTable() {
    window_.clear();
    index_ = -1;
}

void FloorSide::Prepare() {
    if (last_) return;
    auto prep = [this](const std::string& sql, sqlite3_stmt** st) {
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    };
    prep(Select("ORDER BY ID DESC LIMIT ?1"), &last_);
    prep(Select("WHERE ID > ?1 ORDER BY ID LIMIT ?2"), &next_);
    prep(Select("WHERE ID < ?1 ORDER BY ID DESC LIMIT ?2"), &prior_);
    prep(Select("WHERE ID = ?1"), &byKey_);
    prep(
        "UPDATE TBLNORVELA SET COGNOME = ?1 WHERE ID = ?2 AND NOME IS ?3 AND COGNOME IS ?4 AND "
        "EMAIL IS ?5"
        " AND TELEFONO IS ?6 AND TELEFONINO IS ?7 AND FAX IS ?8",
        &update_);
    prep(
        "INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        &insert_);
    prep("DELETE FROM TBLNORVELA WHERE ID = ?1", &remove_);
    prep("PRAGMA data_version", &version_);
    prep("BEGIN IMMEDIATE", &begin_);
    prep("COMMIT", &commit_);
    prep(Select("WHERE ID > ?1 AND (NOME LIKE ?2 OR COGNOME LIKE ?2 OR EMAIL LIKE ?2 OR TELEFONO "
                "LIKE ?2"
                " OR TELEFONINO LIKE ?2 OR FAX LIKE ?2) ORDER BY ID LIMIT 1"),
         &find_);
}

void FloorSide::Finalize() {
    for (sqlite3_stmt** st : {&first_, &last_, &next_, &prior_, &byKey_, &update_, &insert_,
                              &remove_, &version_, &find_, &begin_, &commit_}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
    CloseTable();
}

int FloorSide::NextSpan(bool forward) {
    span_ = span_ > 0 && spanForward_ == forward ? std::min(span_ * 4, Cursor::kWindow)
                                                 : Cursor::kFirstWindow;
    spanForward_ = forward;
    return span_;
}

void FloorSide::Fetch(sqlite3_stmt* st, int limitParam, bool forward) {
    sqlite3_bind_int(st, limitParam, NextSpan(forward));
    window_.clear();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Entry e;
        ReadEntry(st, &e);
        window_.push_back(std::move(e));
    }
    // Reset before the error check, so that the statement can be used again even when this throws.
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    // Backward rows arrive nearest first. From key 50 the rows 49, 48, 47 become 47, 48, 49, and
    // index_ starts at the end, on 49.
    if (!forward) std::reverse(window_.begin(), window_.end());
    unsigned v = 0;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &v);
    // Kept with the rows, so CheckedNext can tell whether the file has changed since they were
    // read.
    readVersion_ = v;
    index_ = window_.empty() ? -1 : (forward ? 0 : static_cast<int>(window_.size()) - 1);
    if (index_ >= 0) at_ = window_[static_cast<std::size_t>(index_)];
}

void FloorSide::ReadEntry(sqlite3_stmt* st, Entry* e) {
    e->key = sqlite3_column_int64(st, 0);
    e->nulls = 0;
    for (int c = 0; c < kBoxCount; ++c) {
        e->texts[static_cast<std::size_t>(c)] = Text(st, c + 1);
        if (sqlite3_column_type(st, c + 1) == SQLITE_NULL) e->nulls |= 1u << c;
    }
}

void FloorSide::Done(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
}

void FloorSide::First() {
    // A jump forgets the growth of earlier moves, so it reads a small window.
    span_ = 0;
    Fetch(first_, 1, true);
}

void FloorSide::Last() {
    Prepare();
    span_ = 0;
    Fetch(last_, 1, false);
}

void FloorSide::Step(bool forward) {
    const int to = index_ + (forward ? 1 : -1);
    // The test of index_ keeps a dropped window from being walked; the query below then starts
    // from the key in at_.
    if (index_ >= 0 && to >= 0 && to < static_cast<int>(window_.size())) {
        index_ = to;
        at_ = window_[static_cast<std::size_t>(to)];
        return;
    }
    sqlite3_stmt* st = forward ? next_ : prior_;
    sqlite3_bind_int64(st, 1, at_.key);
    const Entry was = at_;
    Fetch(st, 2, forward);
    if (window_.empty()) {
        // Nothing beyond: the current contact stays.
        window_.push_back(was);
        index_ = 0;
        at_ = was;
        // The next attempt to move beyond the end queries again with a small window, so rows added
        // since can be found.
        span_ = 0;
    }
}

void FloorSide::Next(int steps) {
    Prepare();
    for (int i = 0; i < steps; ++i) Step(true);
}

void FloorSide::Prior(int steps) {
    Prepare();
    for (int i = 0; i < steps; ++i) Step(false);
}

void FloorSide::CheckedNext() {
    Prepare();
    sqlite3_step(version_);
    sqlite3_reset(version_);
    unsigned v = 0;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &v);
    if (v != readVersion_) {
        // The rows may be stale, so the step below reads anew from the current key.
        window_.clear();
        index_ = -1;
    }
    Step(true);
}

void FloorSide::EditPost(const std::string& surname) {
    Prepare();
    // The edit starts from the stored values.
    sqlite3_bind_int64(byKey_, 1, at_.key);
    if (sqlite3_step(byKey_) == SQLITE_ROW) ReadEntry(byKey_, &at_);
    sqlite3_reset(byKey_);
    Done(begin_);
    BindText(update_, 1, surname);
    sqlite3_bind_int64(update_, 2, at_.key);
    for (int c = 0; c < kBoxCount; ++c) {
        if (at_.nulls & (1u << c))
            sqlite3_bind_null(update_, c + 3);
        else
            BindText(update_, c + 3, at_.texts[static_cast<std::size_t>(c)]);
    }
    Done(update_);
    if (sqlite3_changes(db_) != 1) throw std::runtime_error("floor: the edited row was not found");
    ReadBack(at_.key);
    Done(commit_);
    window_.clear();
    index_ = -1;
}

void FloorSide::InsertPost(const ContactTexts& c) {
    Prepare();
    Done(begin_);
    for (int i = 0; i < kBoxCount; ++i) BindText(insert_, i + 1, c[static_cast<std::size_t>(i)]);
    Done(insert_);
    ReadBack(sqlite3_last_insert_rowid(db_));
    Done(commit_);
    window_.clear();
    index_ = -1;
    span_ = 0;
}

void FloorSide::Delete() {
    Prepare();
    const std::int64_t gone = at_.key;
    Done(begin_);
    sqlite3_bind_int64(remove_, 1, gone);
    Done(remove_);
    Done(commit_);
    span_ = 0;
    sqlite3_bind_int64(next_, 1, gone);
    Fetch(next_, 2, true);
    if (!window_.empty()) return;
    span_ = 0;
    sqlite3_bind_int64(prior_, 1, gone);
    Fetch(prior_, 2, false);
}

void FloorSide::ReadBack(std::int64_t key) {
    sqlite3_bind_int64(byKey_, 1, key);
    const int rc = sqlite3_step(byKey_);
    if (rc == SQLITE_ROW) ReadEntry(byKey_, &at_);
    sqlite3_reset(byKey_);
    if (rc != SQLITE_ROW) throw std::runtime_error("floor: the written row was not read back");
}

void FloorSide::Find(const std::string& text) {
    Prepare();
    sqlite3_bind_int64(find_, 1, at_.key);
    BindText(find_, 2, "%" + text + "%");
    Entry found;
    const int rc = sqlite3_step(find_);
    if (rc == SQLITE_ROW) ReadEntry(find_, &found);
    sqlite3_reset(find_);
    if (rc == SQLITE_DONE) throw std::runtime_error("floor: no contact holds " + text);
    if (rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db_));
    at_ = found;
    window_.assign(1, found);
    index_ = 0;
    span_ = 0;
}

void FloorSide::Refresh() {
    Prepare();
    sqlite3_bind_int64(byKey_, 1, at_.key);
    if (sqlite3_step(byKey_) == SQLITE_ROW) ReadEntry(byKey_, &at_);
    sqlite3_reset(byKey_);
    // The neighbours are dropped too, so the next move reads them from the file again.
    window_.clear();
    index_ = -1;
    span_ = 0;
}

}  // namespace nv::bench
