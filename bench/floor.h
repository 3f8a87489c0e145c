// FloorSide: the benchmark's floor. Each operation of the data layer done
// the fastest sensible way with the sqlite3 C API directly on the same
// file: keyset queries with LIMIT 1 for the moves, and each write in its
// own durable transaction (synchronous=FULL, rollback journal), as the
// engine writes. Owned by the benchmark run of one size.
#pragma once

#include "contact.h"

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace nv::bench {

class FloorSide {
public:
    explicit FloorSide(std::string path);
    ~FloorSide();
    FloorSide(const FloorSide&) = delete;
    FloorSide& operator=(const FloorSide&) = delete;

    // Connects and reads the first contact (a fresh connection each time).
    void Open();
    void Close();
    // On an open connection: a fresh statement reads the first contact.
    void OpenTable();
    void CloseTable();

    void First();
    void Last();
    // steps moves from the current contact.
    void Next(int steps);
    void Prior(int steps);
    // Reads the current row again, changes the surname in its own
    // transaction.
    void EditPost(const std::string& surname);
    void InsertPost(const ContactTexts& c);
    // Deletes the current contact and reads the one that takes its place.
    void Delete();
    void Refresh();

private:
    // Prepares the statements of the other operations, once per connection.
    void Prepare();
    void Finalize();
    void Exec(const char* sql);
    // Steps st once; on a row, reads its texts and notes its key.
    bool ReadRow(sqlite3_stmt* st);
    void Done(sqlite3_stmt* st);

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* table_ = nullptr;  // OpenTable's statement
    sqlite3_stmt* first_ = nullptr;
    sqlite3_stmt* last_ = nullptr;
    sqlite3_stmt* next_ = nullptr;
    sqlite3_stmt* prior_ = nullptr;
    sqlite3_stmt* byKey_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    std::int64_t key_ = -1;
    ContactTexts row_;
};

}  // namespace nv::bench
