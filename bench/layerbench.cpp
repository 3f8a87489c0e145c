// The operations of the data-layer benchmark, each as the same work on
// both sides: what is set up untimed before a run and what is timed.
#include "layerbench.h"

#include "child.h"
#include "floor.h"
#include "layer.h"
#include "measure.h"

#include "sqlite/sqlitecursor.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace nv::bench {

namespace {

// One benchmark entry. reps, warmup and steps go to PairedMedians(), where steps divides the
// median so that a run of many moves is reported per move; write marks the entries kept when only
// writes are measured.
struct Operation {
    std::string name;
    int reps = 0;
    int warmup = 0;
    int steps = 1;
    bool write = false;
    Work ours;
    Work floor;
};

// Successive calls give Ferraris, Ferrante, Ferraris and so on. The counter is shared by both
// sides, so where they edit the same row each edit still stores a surname different from the one
// before it.
std::string Surname() {
    static int flip = 0;
    return (flip++ & 1) ? std::string("Ferrante") : std::string("Ferraris");
}

std::vector<Operation> Operations(Side& ours, Side& floor, long size, int reps,
                                  std::int64_t staleMs) {
    const int steps = static_cast<int>(std::min<long>(10000, std::max<long>(1, size - 1)));
    const int moveReps = std::max(5, reps / 10);
    const ContactTexts contact = BenchContact();
    auto stale = [staleMs](Side& s) {
        return [&s, staleMs] {
            s.First();
            std::this_thread::sleep_for(std::chrono::milliseconds(staleMs));
        };
    };
    std::vector<Operation> ops;
    ops.push_back({"Open",
                   reps,
                   3,
                   1,
                   false,
                   {[&] { ours.Close(); }, [&] { ours.Open(); }},
                   {[&] { floor.Close(); }, [&] { floor.Open(); }}});
    ops.push_back({"Open table",
                   reps,
                   3,
                   1,
                   false,
                   {[&] { ours.CloseTable(); }, [&] { ours.OpenTable(); }},
                   {[&] { floor.CloseTable(); }, [&] { floor.OpenTable(); }}});
    ops.push_back({"First",
                   reps,
                   3,
                   1,
                   false,
                   {[&] { ours.Last(); }, [&] { ours.First(); }},
                   {[&] { floor.Last(); }, [&] { floor.First(); }}});
    ops.push_back({"Last",
                   reps,
                   3,
                   1,
                   false,
                   {[&] { ours.First(); }, [&] { ours.Last(); }},
                   {[&] { floor.First(); }, [&] { floor.Last(); }}});
    ops.push_back({"Next",
                   moveReps,
                   1,
                   steps,
                   false,
                   {[&] { ours.First(); }, [&, steps] { ours.Next(steps); }},
                   {[&] { floor.First(); }, [&, steps] { floor.Next(steps); }}});
    ops.push_back({"Prior",
                   moveReps,
                   1,
                   steps,
                   false,
                   {[&] { ours.Last(); }, [&, steps] { ours.Prior(steps); }},
                   {[&] { floor.Last(); }, [&, steps] { floor.Prior(steps); }}});
    // The freshness rule's price: one step from rows read ahead longer ago
    // than the bound.
    ops.push_back({"Next past the freshness bound",
                   std::max(5, reps / 20),
                   1,
                   1,
                   false,
                   {stale(ours), [&] { ours.CheckedNext(); }},
                   {stale(floor), [&] { floor.CheckedNext(); }}});
    // From the first contact: a match on the next row, and one half the
    // table on (a scan of that many rows); before the writes, which move
    // rows of a table read by address.
    auto find = [](Side& s, const char* text) {
        return Work{[&s] { s.First(); }, [&s, text] { s.Find(text); }};
    };
    ops.push_back({"Find (match on the next row)", reps, 3, 1, false, find(ours, kFindNearText),
                   find(floor, kFindNearText)});
    const int farReps = size >= 1000000 ? 3 : moveReps;
    ops.push_back({"Find (match half the table on)", farReps, 1, 1, false, find(ours, kFindFarText),
                   find(floor, kFindFarText)});
    ops.push_back({"Edit+Post",
                   reps,
                   3,
                   1,
                   true,
                   {[&] { ours.First(); }, [&] { ours.EditPost(Surname()); }},
                   {[&] { floor.First(); }, [&] { floor.EditPost(Surname()); }}});
    // Every Insert adds a row at the end of the key order; every Delete
    // takes the last row, so the table ends as it began.
    ops.push_back({"Insert+Post",
                   reps,
                   3,
                   1,
                   true,
                   {nullptr, [&, contact] { ours.InsertPost(contact); }},
                   {nullptr, [&, contact] { floor.InsertPost(contact); }}});
    ops.push_back({"Delete",
                   reps,
                   3,
                   1,
                   true,
                   {[&] { ours.Last(); }, [&] { ours.Delete(); }},
                   {[&] { floor.Last(); }, [&] { floor.Delete(); }}});
    ops.push_back({"Refresh",
                   reps,
                   3,
                   1,
                   false,
                   {[&] { ours.First(); }, [&] { ours.Refresh(); }},
                   {[&] { floor.First(); }, [&] { floor.Refresh(); }}});
    return ops;
}

// One timed run, kept out of line so that callgrind counts exactly it.
__attribute__((noinline)) void MeasuredRun(const std::function<void()>& run) {
    run();
    // With a statement after the call, the compiler cannot turn run() into a tail jump, so the
    // work stays within this function's frame.
    asm volatile("" ::: "memory");
}

// The rows a find is measured on (side.h), in the SQLite file at path.
void PlantFindMarks(const std::string& path, long size) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    const std::string sql = "UPDATE TBLNORVELA SET FAX = '" + std::string(kFindNear) +
                            "' WHERE ID = " + std::to_string(FindNearKey()) +
                            "; UPDATE TBLNORVELA SET FAX = '" + kFindFar +
                            "' WHERE ID = " + std::to_string(FindFarKey(size)) + ";";
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("cannot mark the rows a find looks for in " + path);
}

}  // namespace

std::vector<Row> MeasureOperations(Side& ours, Side& floor, long size, int reps,
                                   const std::string& opPrefix, const std::string& against,
                                   bool writesOnly, const std::string& opSuffix) {
    const std::int64_t staleMs =
        opPrefix.empty() ? engine::sqlite::SqliteCursor::kCheckAfterMs + 10 : 1010;
    std::vector<Row> rows;
    for (const Operation& op : Operations(ours, floor, size, reps, staleMs)) {
        if (writesOnly && !op.write) continue;
        const PairFigure f = PairedMedians(op.ours, op.floor, op.reps, op.warmup, op.steps);
        rows.push_back({size, opPrefix + op.name + opSuffix, f.ours, f.floor, against});
    }
    return rows;
}

std::vector<Row> MeasureDataLayer(long size, const std::string& dbPath, const std::string& memCopy,
                                  const std::string& workDir, int reps) {
    std::vector<Row> rows;
    PlantFindMarks(dbPath, size);
    PlantFindMarks(memCopy, size);
    {
        LayerSide ours(LayerSide::SqliteAlias(dbPath), workDir);
        FloorSide floor(dbPath);
        ours.Open();
        floor.Open();
        rows = MeasureOperations(ours, floor, size, reps, "", "sqlite3 floor");
    }
    {
        LayerSide ours(LayerSide::SqliteAlias(memCopy), workDir);
        FloorSide floor(memCopy);
        ours.Open();
        floor.Open();
        for (Row& r :
             MeasureOperations(ours, floor, size, reps, "", "sqlite3 floor", true, " (no flush)"))
            rows.push_back(r);
    }
    rows.push_back(
        {size, "Peak memory (benchmark child)", static_cast<double>(PeakRssKiB()), 0, ""});
    return rows;
}

bool RunForInstructionCount(const std::string& op, const std::string& side,
                            const std::string& dbPath, const std::string& workDir, int runs) {
    LayerSide ours(LayerSide::SqliteAlias(dbPath), workDir);
    FloorSide floor(dbPath);
    ours.Open();
    floor.Open();
    for (const Operation& o : Operations(ours, floor, 1000, 1, 0)) {
        if (o.name != op) continue;
        const Work& w = side == "floor" ? o.floor : o.ours;
        for (int i = 0; i < 3; ++i) {  // warm: statements prepared, pages cached
            if (w.setup) w.setup();
            w.run();
        }
        for (int i = 0; i < runs; ++i) {
            if (w.setup) w.setup();
            MeasuredRun(w.run);
        }
        std::printf("%s (%s): %d runs\n", op.c_str(), side.c_str(), runs);
        return true;
    }
    return false;
}

std::vector<Row> CountWriteInstructions(long size, const std::string& self,
                                        const std::string& dbPath, const std::string& workDir) {
    const char* const candidates[] = {"/usr/bin/valgrind", "/usr/local/bin/valgrind"};
    std::string valgrind;
    for (const char* c : candidates)
        if (std::ifstream(c)) valgrind = c;
    if (valgrind.empty()) return {};
    const int runs = 50;
    std::vector<Row> rows;
    for (const char* op : {"Edit+Post", "Insert+Post", "Delete"}) {
        double counts[2] = {0, 0};
        for (int s = 0; s < 2; ++s) {
            const std::string side = s == 0 ? "ours" : "floor";
            const std::string out = workDir + "/callgrind.out";
            std::string text;
            if (!RunChild({valgrind, "--tool=callgrind", "--callgrind-out-file=" + out,
                           "--collect-atstart=no", "--toggle-collect=*MeasuredRun*", self,
                           "--instructions", op, side, dbPath, workDir, std::to_string(runs)},
                          &text, nullptr, true))
                throw std::runtime_error(std::string("callgrind run failed: ") + op + " " + side);
            std::ifstream in(out);
            for (std::string line; std::getline(in, line);)
                if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
                    counts[s] = std::stod(line.substr(line.find(':') + 1)) / runs;
        }
        rows.push_back(
            {size, std::string(op) + " instructions", counts[0], counts[1], "sqlite3 floor"});
    }
    return rows;
}

bool ProfileOperation(const std::string& op, const std::string& side, const std::string& dbPath,
                      const std::string& workDir, double seconds) {
    LayerSide ours(LayerSide::SqliteAlias(dbPath), workDir);
    FloorSide floor(dbPath);
    ours.Open();
    floor.Open();
    // The size given here only sets the number of moves, which is capped at 10000 for Next and
    // Prior.
    for (const Operation& o : Operations(ours, floor, 1000000, 1, 0)) {
        if (o.name != op) continue;
        const Work& w = side == "floor" ? o.floor : o.ours;
        // The deadline is checked between runs, so the last run finishes past it. Setup time
        // counts towards the period too.
        const std::int64_t end = MonotonicNs() + static_cast<std::int64_t>(seconds * 1e9);
        long runs = 0;
        while (MonotonicNs() < end) {
            if (w.setup) w.setup();
            w.run();
            ++runs;
        }
        std::printf("%s (%s): %ld runs\n", op.c_str(), side.c_str(), runs);
        return true;
    }
    return false;
}

}  // namespace nv::bench
