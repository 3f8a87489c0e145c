// Window benchmark: the parent that times the four windows (the program, the
// bare window and the two Qt forms) from the spawn and runs their
// operations.
#include "windowbench.h"

#include "child.h"
#include "measure.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace nv::bench {

namespace {

namespace fs = std::filesystem;

// The first contact's first name, read the plain way.
std::string FirstName(const std::string& dbPath) {
    sqlite3* db = nullptr;
    std::string name;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT NOME FROM TBLNORVELA ORDER BY ID LIMIT 1", -1, &st,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return name;
}

// One child's figures: start (from the spawn), each operation's median and
// the child's peak memory.
struct ChildFigures {
    double start = 0;
    std::map<std::string, double> ops;
    long peakKiB = 0;
};

bool Spawn(const std::vector<std::string>& args, ChildFigures* out) {
    std::string text;
    std::int64_t spawned = 0;
    if (!RunChild(args, &text, &spawned, true, &out->peakKiB)) return false;
    std::istringstream lines(text);
    bool started = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string what;
        double v = 0;
        if (!(std::getline(f, what, '\t') && f >> v)) continue;
        if (what == "start") {
            out->start = v - static_cast<double>(spawned);
            started = true;
        } else {
            out->ops[what] = v;
        }
    }
    return started;
}

std::string SelfPath() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("/proc/self/exe") : exe.string();
}

std::string Beside(const char* name) {
    return (fs::path(SelfPath()).parent_path() / name).string();
}

std::string Copy(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
}

// The commits of the window's writes alone, on a copy of the same file: an
// Edit+Post's change of one surname and an Insert's new contact, each one
// statement committed with the file's own journal and SQLite's full
// synchronous setting (the engine's and the Qt form's), with no window, no
// read-back and nothing prepared again. No window can post faster than its
// commit waits for the disk.
struct CommitFigures {
    double edit = 0;
    double insert = 0;
};

CommitFigures MeasureCommits(const std::string& path, int reps) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("the commits' copy did not open");
    }
    sqlite3_stmt* edit = nullptr;
    sqlite3_stmt* insert = nullptr;
    const bool ready =
        sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "UPDATE TBLNORVELA SET COGNOME = ?1 WHERE ID = "
                           "(SELECT MIN(ID) FROM TBLNORVELA)",
                           -1, &edit, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "INSERT INTO TBLNORVELA (NOME) VALUES (?1)", -1, &insert, nullptr) ==
            SQLITE_OK;
    auto timed = [&](sqlite3_stmt* st, int i) {
        // Two texts in turn, as the window's typing gives.
        sqlite3_bind_text(st, 1, i % 2 ? "Rossa" : "Rosso", -1, SQLITE_STATIC);
        const std::int64_t t0 = MonotonicNs();
        const int rc = sqlite3_step(st);
        const double t = static_cast<double>(MonotonicNs() - t0);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("a commit alone failed: ") + sqlite3_errmsg(db));
        return t;
    };
    CommitFigures figures;
    constexpr int warmup = 3;
    for (auto [st, out] : {std::pair{edit, &figures.edit}, std::pair{insert, &figures.insert}}) {
        if (!ready) break;
        std::vector<double> times;
        for (int i = 0; i < warmup + reps; ++i) {
            const double t = timed(st, i);
            if (i >= warmup) times.push_back(t);
        }
        *out = Median(times);
    }
    const std::string error = ready ? std::string() : sqlite3_errmsg(db);
    sqlite3_finalize(edit);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    if (!ready) throw std::runtime_error("the commits alone could not be prepared: " + error);
    return figures;
}

}  // namespace

std::vector<Row> MeasureWindow(long size, const std::string& dbPath, const std::string& workDir,
                               int reps, const std::string& platform) {
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    const std::string expected = FirstName(dbPath);
    // Each program on a copy of its own: the operations change it.
    const std::string ours = Copy(dbPath, workDir + "/ours.db");
    const std::string peer = Copy(dbPath, workDir + "/peer.db");
    const std::string config = workDir + "/engine.ini";
    {
        std::ofstream out(config);
        out << "[nvo]\nDRIVER=SQLITE\nPATH=" << ours << "\n";
    }
    setenv("NORVELA_ENGINE_CONFIG", config.c_str(), 1);
    const std::string n = std::to_string(reps);
    auto program = [&](const std::string& ops) {
        return std::vector<std::string>{Beside("norvela-bench-program"), ours, expected, n, ops};
    };
    auto bare = [&](const std::string& ops) {
        return std::vector<std::string>{Beside("norvela-bench-bare"), dbPath, expected, n, ops};
    };
    auto form = [&](const std::string& ops, const char* submit) {
        return std::vector<std::string>{
            Beside("norvela-bench-qtform"), peer, expected, n, ops, submit};
    };
    // The windows, by their index in what follows.
    constexpr int kProgram = 0, kBare = 1, kManual = 2, kRowChange = 3, kWindows = 4;
    auto window = [&](int w, const std::string& ops) {
        switch (w) {
        case kProgram: return program(ops);
        case kBare: return bare(ops);
        case kManual: return form(ops, "manual");
        default: return form(ops, "row");
        }
    };

    // Start: the four take turns, each round in another order.
    std::vector<double> starts[kWindows];
    const int warmup = 2;
    for (int i = 0; i < warmup + reps; ++i) {
        for (int k = 0; k < kWindows; ++k) {
            const int w = (i + k) % kWindows;
            ChildFigures f;
            if (!Spawn(window(w, ""), &f))
                throw std::runtime_error("a window child failed (" + platform + ")");
            if (i >= warmup) starts[w].push_back(f.start);
        }
    }
    // The operations take turns in runs of their own, and each figure is
    // the median of its runs, so that a slow spell of the display server
    // falls on all alike: Next, which the bare window does too, in
    // kNextRuns runs of the four (before anything changes the copies);
    // then all of them, Next first as before, in kOpRuns runs of the
    // program and the two Qt forms, each on a fresh copy (the operations
    // change it).
    // Each program's peak memory is the highest of its runs that did
    // everything it does.
    constexpr int kNextRuns = 9, kOpRuns = 3;
    std::map<std::string, std::vector<double>> figures[kWindows];
    long peaks[kWindows] = {0, 0, 0, 0};
    auto run = [&](const std::vector<std::string>& args, int w) {
        ChildFigures f;
        if (!Spawn(args, &f)) throw std::runtime_error("a window child failed (" + platform + ")");
        for (const auto& [op, v] : f.ops) figures[w][op].push_back(v);
        if (w == kBare || f.ops.size() > 1) peaks[w] = std::max(peaks[w], f.peakKiB);
    };
    for (int r = 0; r < kNextRuns; ++r)
        for (int k = 0; k < kWindows; ++k)
            run(window((r + k) % kWindows, "next"), (r + k) % kWindows);
    const std::string ops = "next,first,last,edit,insert,delete";
    const int withOps[] = {kProgram, kManual, kRowChange};
    // The commits alone in each round too, beside the windows' writes, on a
    // fresh copy in the program's place (a third copy of a large file may
    // not fit).
    std::vector<double> commitEdits, commitInserts;
    for (int r = 0; r < kOpRuns; ++r) {
        for (int k = 0; k < 3; ++k) {
            const int w = withOps[(r + k) % 3];
            Copy(dbPath, w == kProgram ? ours : peer);
            run(window(w, ops), w);
        }
        const CommitFigures c = MeasureCommits(Copy(dbPath, ours), reps);
        commitEdits.push_back(c.edit);
        commitInserts.push_back(c.insert);
    }
    auto medians = [&](int w) {
        ChildFigures m;
        for (auto& [op, v] : figures[w]) m.ops[op] = Median(v);
        m.peakKiB = peaks[w];
        return m;
    };
    ChildFigures a = medians(kProgram), b = medians(kBare), manual = medians(kManual),
                 rowChange = medians(kRowChange);

    // Each Qt form's figure, and the better of the two, which is what the
    // targets hold the program against.
    const std::string tag = " [" + platform + "]";
    std::vector<Row> rows;
    auto peers = [&](const std::string& op, double ours, double m, double c) {
        rows.push_back({size, op, ours, m, "Qt manual"});
        rows.push_back({size, op, ours, c, "Qt row change"});
        rows.push_back({size, op, ours, std::min(m, c), "best Qt form"});
    };
    rows.push_back({size, "Window start" + tag, Median(starts[kProgram]), Median(starts[kBare]),
                    "bare window"});
    peers("Window start" + tag, Median(starts[kProgram]), Median(starts[kManual]),
          Median(starts[kRowChange]));
    rows.push_back({size, "Window Next" + tag, a.ops["next"], b.ops["next"], "bare window"});
    const std::pair<const char*, const char*> named[] = {
        {"next", "Next"},      {"first", "First"},   {"last", "Last"},
        {"edit", "Edit+Post"}, {"insert", "Insert"}, {"delete", "Delete"}};
    for (const auto& [key, label] : named)
        peers(std::string("Window ") + label + tag, a.ops[key], manual.ops[key],
              rowChange.ops[key]);
    // Where the writes' time goes: each side against the commit alone, and
    // what is left of each beyond it (the part a window's own work decides).
    const std::pair<const char*, double> commits[] = {{"edit", Median(commitEdits)},
                                                      {"insert", Median(commitInserts)}};
    for (const auto& [key, commit] : commits) {
        const std::string label = std::string(key) == "edit" ? "Edit+Post" : "Insert";
        const double best = std::min(manual.ops[key], rowChange.ops[key]);
        rows.push_back({size, "Window " + label + tag, a.ops[key], commit, "the commit alone"});
        rows.push_back({size, "The commit alone, " + label + tag, commit, best, "best Qt form"});
        rows.push_back({size, "Window " + label + tag, a.ops[key] - commit, best - commit,
                        "best Qt form, beyond the commit"});
    }
    rows.push_back({size, "Peak memory, window" + tag, static_cast<double>(a.peakKiB),
                    static_cast<double>(b.peakKiB), "bare window"});
    rows.push_back({size, "Peak memory, window" + tag, static_cast<double>(a.peakKiB),
                    static_cast<double>(manual.peakKiB), "Qt manual"});
    rows.push_back({size, "Peak memory, window" + tag, static_cast<double>(a.peakKiB),
                    static_cast<double>(rowChange.peakKiB), "Qt row change"});
    fs::remove(ours);
    fs::remove(peer);
    return rows;
}

}  // namespace nv::bench
