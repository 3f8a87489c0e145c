// norvela-bench: measures Norvela against floors (the fastest direct use
// doing the same work) and a peer (the usual Qt form on the same file), all
// in the same run, on contact tables of 1,000, 100,000 and 1,000,000 rows
// (and 10,000,000 with --with-10m):
//   data     the data layer on SQLite against the sqlite3 floor, each size in
//            a process of its own; the writes again without flushes and
//            their instruction counts under callgrind (when installed);
//   window   the whole program's start and in-window operations against a
//            bare window and the Qt form, offscreen and on xcb under Xvfb;
//   pg       the data layer on a throwaway PostgreSQL server against a
//            libpq floor (at most 1,000,000 rows);
//   contacts the contacts command's imports, exports and search against
//            the sqlite3 shell on the same files;
//   sync     the contacts command's sync with a local Radicale server against
//            vdirsyncer (sizes above 10,000 measured at 10,000, first round only).
// The sizes take turns for --rounds rounds (3); each figure is the median.
//
//   norvela-bench [--only data,window,pg,contacts,sync] [--no-xcb] [--sizes 1000,100000]
//                 [--with-10m] [--reps N] [--window-reps N] [--rounds N]
//                 [--cache DIR] [--out FILE] [--baseline FILE | --no-baseline]
//   norvela-bench --profile OP ours|floor [--sizes N]   (for a profiler)
//
// The figures file of the previous run is the default baseline. A further
// measurement joins as one more suite in Suites() below.
#include "child.h"
#include "contactgen.h"
#include "contactsbench.h"
#include "layerbench.h"
#include "pgbench.h"
#include "report.h"
#include "syncbench.h"
#include "windowbench.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nv::bench::Row;

// The folder of this executable: the cache and the figures live there.
std::string HomeDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path().string() : exe.parent_path().string();
}

std::string SelfPath() { return HomeDir() + "/norvela-bench"; }

// A copy of the cached table that the run may change.
std::string WorkCopy(const std::string& cached, const std::string& work,
                     const std::string& name = "contacts.db") {
    fs::create_directories(work);
    const std::string copy = work + "/" + name;
    fs::remove(copy + "-journal");
    fs::copy_file(cached, copy, fs::copy_options::overwrite_existing);
    // On disk before the run: the copy's write-back must not land on the
    // first measured commits.
    const int fd = open(copy.c_str(), O_RDONLY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return copy;
}

// A folder in memory (tmpfs), where a flush costs nothing.
std::string MemoryDir(const std::string& what) {
    return (fs::exists("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
           "/norvela-bench-" + std::to_string(getpid()) + "-" + what;
}

struct Options {
    std::vector<long> sizes = {1000, 100000, 1000000};
    std::string cache = HomeDir() + "/cache";
    int reps = 200, windowReps = 30, rounds = 3;
    bool xcb = true;
    std::vector<std::string> only;  // empty: every suite
};

// One measurement of the run: what it measures at one size in one round.
struct Suite {
    std::string name;
    std::function<std::vector<Row>(long size, int round)> measure;
    std::function<void()> end;  // after the last round
};

std::vector<Suite> Suites(const Options& o) {
    std::vector<Suite> suites;
    suites.push_back(
        {"data",
         [o](long size, int round) {
             std::string text;
             if (!nv::bench::RunChild({SelfPath(), "--one", std::to_string(size), "--reps",
                                       std::to_string(o.reps), "--cache", o.cache},
                                      &text))
                 throw std::runtime_error("the data-layer run for " + std::to_string(size) +
                                          " rows failed");
             std::vector<Row> rows = nv::bench::ParseRows(size, text);
             if (round == 1) {
                 // Instruction counts do not vary from round to round.
                 const std::string work = MemoryDir("instr-" + std::to_string(size));
                 const std::string copy = WorkCopy(nv::bench::EnsureContactDb(o.cache, size), work);
                 for (const Row& r :
                      nv::bench::CountWriteInstructions(size, SelfPath(), copy, work))
                     rows.push_back(r);
                 fs::remove_all(work);
             }
             return rows;
         },
         nullptr});

    auto display = std::make_shared<std::string>();
    auto xserver = std::make_shared<nv::bench::Background>();
    suites.push_back(
        {"window",
         [o, display, xserver](long size, int) {
             const std::string db = nv::bench::EnsureContactDb(o.cache, size);
             const std::string work = HomeDir() + "/work-window-" + std::to_string(size);
             fs::create_directories(work);
             std::vector<Row> rows =
                 nv::bench::MeasureWindow(size, db, work, o.windowReps, "offscreen");
             if (o.xcb) {
                 if (display->empty()) *display = nv::bench::StartXvfb(xserver.get());
                 if (display->empty()) {
                     std::fprintf(stderr, "norvela-bench: no Xvfb; the xcb run is left out\n");
                 } else {
                     setenv("DISPLAY", display->c_str(), 1);
                     for (const Row& r :
                          nv::bench::MeasureWindow(size, db, work, o.windowReps, "xcb"))
                         rows.push_back(r);
                 }
             }
             fs::remove_all(work);
             return rows;
         },
         [xserver] { xserver->Stop(); }});

    auto server = std::make_shared<std::unique_ptr<nv::bench::PgServer>>();
    suites.push_back(
        {"pg",
         [o, server](long size, int round) -> std::vector<Row> {
             if (!*server) {
                 for (long s : o.sizes) nv::bench::EnsureContactDb(o.cache, s);
                 *server = std::make_unique<nv::bench::PgServer>(
                     "/tmp/norvela-bench-pg-" + std::to_string(getpid()), o.sizes, o.cache);
             }
             std::vector<Row> rows = (*server)->Measure(SelfPath(), size, std::max(20, o.reps / 4));
             // The contacts command's import and export on the server, once per size.
             if (round == 1 && size <= 100000)
                 for (Row& r : (*server)->MeasureContacts(size, o.cache, 3))
                     rows.push_back(std::move(r));
             return rows;
         },
         [server] { server->reset(); }});

    suites.push_back({"contacts",
                      [o](long size, int) {
                          return nv::bench::MeasureContacts(
                              size, o.cache, HomeDir() + "/work-contacts-" + std::to_string(size),
                              size >= 1000000 ? 1 : 3);
                      },
                      nullptr});

    auto synced = std::make_shared<std::vector<long>>();
    suites.push_back({"sync",
                      [o, synced](long size, int round) -> std::vector<Row> {
                          const long n = std::min(size, 10000L);
                          if (round != 1 ||
                              std::find(synced->begin(), synced->end(), n) != synced->end())
                              return {};
                          synced->push_back(n);
                          return nv::bench::MeasureSync(
                              n, o.cache, HomeDir() + "/work-sync-" + std::to_string(n));
                      },
                      nullptr});
    return suites;
}

int RunOne(long size, const Options& o) {
    const std::string db = nv::bench::EnsureContactDb(o.cache, size);
    const std::string work = HomeDir() + "/work-" + std::to_string(size);
    const std::string copy = WorkCopy(db, work);
    const std::string mem = WorkCopy(db, MemoryDir(std::to_string(size)));
    nv::bench::PrintRows(nv::bench::MeasureDataLayer(size, copy, mem, work, o.reps));
    fs::remove_all(work);
    fs::remove_all(fs::path(mem).parent_path());
    return 0;
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: norvela-bench [--only data,window,pg,contacts,sync] [--no-xcb] [--sizes N,N] "
        "[--with-10m] [--reps N]\n"
        "                     [--window-reps N] [--rounds N] [--cache DIR] [--out FILE]\n"
        "                     [--baseline FILE | --no-baseline]\n"
        "       norvela-bench --profile OP ours|floor [--sizes N] [--cache DIR]\n");
    return 2;
}

// One row per size, operation and other side, in the order first measured,
// with the median over the rounds of our figure and of the other side's.
std::vector<Row> MedianOfRounds(const std::vector<Row>& all) {
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    std::vector<Row> out;
    for (const Row& first : all) {
        auto same = [&](const Row& r) {
            return r.size == first.size && r.op == first.op && r.against == first.against;
        };
        if (std::any_of(out.begin(), out.end(), same)) continue;
        std::vector<double> ours, other;
        for (const Row& r : all)
            if (same(r)) {
                ours.push_back(r.ours);
                other.push_back(r.other);
            }
        Row row = first;
        row.ours = median(ours);
        row.other = median(other);
        out.push_back(row);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Row& a, const Row& b) { return a.size < b.size; });
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // Children.
    if (argc >= 6 && args[1] == "--pg-child")
        return nv::bench::RunPgChild(args[2], std::stol(args[3]), std::stoi(args[4]), args[5]);
    if (argc >= 7 && args[1] == "--pg-instructions")
        return nv::bench::RunPgInstructions(args[2], args[3], args[4], std::stoi(args[5]), args[6]);
    if (argc >= 7 && args[1] == "--instructions")
        return nv::bench::RunForInstructionCount(args[2], args[3], args[4], args[5],
                                                 std::stoi(args[6]))
                   ? 0
                   : 2;

    Options o;
    std::string out, baselinePath, profileOp, profileSide;
    bool noBaseline = false;
    long one = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string& a = args[static_cast<std::size_t>(i)];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "norvela-bench: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return args[static_cast<std::size_t>(++i)];
        };
        auto list = [](const std::string& text) {
            std::vector<std::string> items;
            std::stringstream s(text);
            for (std::string item; std::getline(s, item, ',');) items.push_back(item);
            return items;
        };
        try {
            if (a == "--sizes") {
                o.sizes.clear();
                for (const std::string& n : list(value())) o.sizes.push_back(std::stol(n));
            } else if (a == "--with-10m") {
                o.sizes.push_back(10000000);
            } else if (a == "--reps") {
                o.reps = std::stoi(value());
            } else if (a == "--window-reps") {
                o.windowReps = std::stoi(value());
            } else if (a == "--rounds") {
                o.rounds = std::stoi(value());
            } else if (a == "--cache") {
                o.cache = value();
            } else if (a == "--out") {
                out = value();
            } else if (a == "--baseline") {
                baselinePath = value();
            } else if (a == "--no-baseline") {
                noBaseline = true;
            } else if (a == "--only") {
                o.only = list(value());
            } else if (a == "--no-xcb") {
                o.xcb = false;
            } else if (a == "--one") {
                one = std::stol(value());
            } else if (a == "--profile") {
                profileOp = value();
                profileSide = value();
            } else {
                return Usage();
            }
        } catch (const std::exception&) {
            return Usage();
        }
    }
    if (o.sizes.empty() || o.reps < 1 || o.windowReps < 1 || o.rounds < 1) return Usage();

    try {
        if (one > 0) return RunOne(one, o);
        if (!profileOp.empty()) {
            const std::string db = nv::bench::EnsureContactDb(o.cache, o.sizes.front());
            const std::string work = HomeDir() + "/work-profile";
            const std::string copy = WorkCopy(db, work);
            const bool known = nv::bench::ProfileOperation(profileOp, profileSide, copy, work, 5.0);
            fs::remove_all(work);
            return known ? 0 : Usage();
        }

        std::vector<Suite> suites;
        for (Suite& s : Suites(o))
            if (o.only.empty() || std::find(o.only.begin(), o.only.end(), s.name) != o.only.end())
                suites.push_back(std::move(s));
        // The sizes are measured in turn, round after round, and each figure
        // is the median of its rounds: a slow spell of a shared machine then
        // falls on every size alike instead of on one.
        std::vector<Row> all;
        for (int round = 1; round <= o.rounds; ++round)
            for (long size : o.sizes)
                for (const Suite& s : suites) {
                    std::fprintf(stderr, "norvela-bench: round %d of %d, %ld rows, %s...\n", round,
                                 o.rounds, size, s.name.c_str());
                    nv::bench::EnsureContactDb(o.cache, size);
                    for (const Row& r : s.measure(size, round)) all.push_back(r);
                }
        for (const Suite& s : suites)
            if (s.end) s.end();
        const std::vector<Row> rows = MedianOfRounds(all);
        const int missed = nv::bench::PrintTable(rows);
        std::printf("\n%d target(s) missed\n", missed);

        if (out.empty()) out = HomeDir() + "/bench-figures.tsv";
        if (baselinePath.empty()) baselinePath = out;
        if (!noBaseline) nv::bench::CompareWithBaseline(nv::bench::ReadFigures(baselinePath), rows);
        if (nv::bench::WriteFigures(out, rows)) std::printf("figures written to %s\n", out.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvela-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
