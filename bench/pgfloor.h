// PgFloorSide: the PostgreSQL floor of the benchmark. Each operation of the
// data layer done the fastest sensible way with libpq directly on the same
// table, doing the same work: statements prepared once per connection and
// kept, moves that read the same windows as the engine's cursor, a change
// that finds its row by all the values it had, and a delete that reads the
// row taking its place in the same statement. Owned by the benchmark run of
// one size.
#pragma once

#include "side.h"

#include <cstdint>
#include <deque>
#include <string>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace nv::bench {

class PgFloorSide : public Side {
public:
    // exactlyOnce: each write does what the driver's does to be settled
    // after a lost answer: its transaction's id and the server's timeline
    // come first in its answer, flushed before the sync that commits it,
    // in one exchange. Without it the writes are blind.
    PgFloorSide(std::string socketDir, std::string database, std::string user, std::string password,
                bool exactlyOnce = false);
    ~PgFloorSide() override;
    PgFloorSide(const PgFloorSide&) = delete;
    PgFloorSide& operator=(const PgFloorSide&) = delete;

    void Open() override;
    void Close() override;
    void OpenTable() override;
    void CloseTable() override;
    void First() override;
    void Last() override;
    void Next(int steps) override;
    void Prior(int steps) override;
    void CheckedNext() override;
    void EditPost(const std::string& surname) override;
    void InsertPost(const ContactTexts& c) override;
    void Delete() override;
    void Refresh() override;
    // One statement: the first row after the current one in which one of
    // the six columns is ILIKE '%text%'.
    void Find(const std::string& text) override;

private:
    struct Entry {
        std::string key;
        ContactTexts texts;
        unsigned nulls = 0;
    };
    // Runs a kept statement, preparing it on first use.
    PGresult* Run(const char* name, const char* sql, int n, const char* const* values);
    // Runs a write: as Run, or with exactlyOnce as described above.
    PGresult* RunWrite(const char* name, const std::string& sql, int n, const char* const* values);
    void Fetch(const char* name, const char* sql, bool forward, bool fromKey);
    int NextSpan(bool forward);
    void Step(bool forward);
    static Entry Read(PGresult* r, int row, int first);

    std::string socketDir_, database_, user_, password_;
    bool exactlyOnce_ = false;
    PGconn* conn_ = nullptr;
    std::string prepared_;  // names prepared on this connection, ";"-separated
    std::deque<Entry> ahead_;
    bool aheadForward_ = true;
    int span_ = 0;
    std::int64_t fetchedAt_ = 0;  // when the last window was read (ms)
    Entry at_;
};

}  // namespace nv::bench
