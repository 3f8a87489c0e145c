// The PostgreSQL benchmark: a throwaway server started the way the test run
// starts one (scripts/pgcluster.sh), a contact table per size filled from
// the benchmark's SQLite files, and our data layer against the libpq floor
// on it, each size in a child process of its own.
#pragma once

#include "report.h"

#include <set>
#include <string>
#include <vector>

namespace nv::bench {

class PgServer {
public:
    // Starts the server in dir and makes the tables of the sizes from the
    // SQLite files in cache; throws when it cannot.
    PgServer(const std::string& dir, const std::vector<long>& sizes, const std::string& cache);
    ~PgServer();  // stops the server and removes dir
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Our data layer against the floor on the table of size rows, measured
    // by a child process of self.
    std::vector<Row> Measure(const std::string& self, long size, int reps);
    // norvela-contacts import and export of the table of size rows as CSV
    // against psql's \copy of the same file, each run in turn reps times.
    std::vector<Row> MeasureContacts(long size, const std::string& cache, int reps);

private:
    void Exec(const std::string& sql);
    // The client instructions of each write, ours against the exactly-once
    // floor, under callgrind (when installed), as lines of figures.
    std::string CountInstructions(const std::string& self, const std::string& work);
    std::string dir_;
    void* owner_ = nullptr;    // PGconn of the tables' owner
    std::set<long> measured_;  // the sizes measured in an earlier round
};

// The child's side: measures at size on the server whose socket is in
// socketDir (the table of that size is TBLNORVELA now) and prints the
// figures; returns the exit code.
int RunPgChild(const std::string& socketDir, long size, int reps, const std::string& workDir);
// The operations of RunPgChild that log in with the owner's password.
void MeasureWithPassword(const std::string& socketDir, long size, int reps,
                         const std::string& workDir);

// The writes whose instructions are counted.
inline constexpr const char* kCountedWrites[] = {"Edit+Post", "Insert+Post", "Delete"};
// The child under callgrind: op (one of kCountedWrites; Next: 10,000
// steps from the first contact; "Open (trust login)": a new session) on side ("ours" or "floor")
// runs times, each counted; returns the exit code.
int RunPgInstructions(const std::string& socketDir, const std::string& op, const std::string& side,
                      int runs, const std::string& workDir);

}  // namespace nv::bench
