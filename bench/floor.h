// FloorSide: the benchmark's floor. Each operation of the data layer done
// the fastest sensible way with the sqlite3 C API directly on the same
// file, doing the same work: statements prepared once per connection and
// kept, moves that read the same windows as the engine's cursor (a few rows
// after a jump, growing fourfold up to the same size), a change that finds
// its row by all the values it had, and each write in its own durable
// transaction (rollback journal, synchronous=FULL, BEGIN and COMMIT kept
// prepared too), as the engine writes. A change or an insertion reads the
// row back as stored, inside its transaction, as the engine answers a
// write with it.
// Owned by the benchmark run of one size.
#pragma once

#include "side.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace nv::bench {

class FloorSide : public Side {
public:
    explicit FloorSide(std::string path);
    ~FloorSide() override;
    FloorSide(const FloorSide&) = delete;
    FloorSide& operator=(const FloorSide&) = delete;

    // Connects, prepares and reads the first contact (a fresh connection).
    void Open() override;
    void Close() override;
    // On an open connection: the kept statement reads the first contact.
    void OpenTable() override;
    void CloseTable() override;

    void First() override;
    void Last() override;
    // steps moves from the current contact.
    void Next(int steps) override;
    void Prior(int steps) override;
    // One step on from a window read long enough ago that it must be
    // checked first: asks the file whether another connection committed.
    void CheckedNext() override;
    // Reads the current row again, changes the surname in its own
    // transaction, finding the row by every value it had.
    void EditPost(const std::string& surname) override;
    void InsertPost(const ContactTexts& c) override;
    // Deletes the current contact and reads the one that takes its place.
    void Delete() override;
    void Refresh() override;
    // One statement: the first row after the current one in which one of
    // the six columns is LIKE '%text%' (SQLite's LIKE ignores ASCII case).
    void Find(const std::string& text) override;

private:
    struct Entry {
        std::int64_t key = 0;
        ContactTexts texts;
        unsigned nulls = 0;  // bit c: column c is NULL
    };
    void Prepare();
    void Finalize();
    void Exec(const char* sql);
    // Runs st (its other parameters bound) with the window size bound last;
    // the rows go to window_, in key order.
    void Fetch(sqlite3_stmt* st, int limitParam, bool forward);
    int NextSpan(bool forward);
    void Step(bool forward);
    void Done(sqlite3_stmt* st);
    void ReadEntry(sqlite3_stmt* st, Entry* e);
    // The row of key as stored, into at_ (inside a write's transaction).
    void ReadBack(std::int64_t key);

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* first_ = nullptr;
    sqlite3_stmt* last_ = nullptr;
    sqlite3_stmt* next_ = nullptr;
    sqlite3_stmt* prior_ = nullptr;
    sqlite3_stmt* byKey_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* version_ = nullptr;
    sqlite3_stmt* find_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    std::vector<Entry> window_;
    int index_ = -1;
    int span_ = 0;
    bool spanForward_ = true;
    Entry at_;
    unsigned readVersion_ = 0;
};

}  // namespace nv::bench
