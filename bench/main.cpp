// norvela-bench: measures the data layer against the sqlite3 floor on
// contact tables of 1,000, 100,000 and 1,000,000 rows, each size in a
// process of its own so that its peak memory is its own; with --window,
// the whole program's start and its navigator step against a bare window.
// The sizes take turns for --rounds rounds (3); each figure is the median.
//
//   norvela-bench [--window | --all] [--sizes 1000,100000] [--reps N]
//                 [--window-reps N] [--rounds N] [--cache DIR] [--out FILE]
//                 [--baseline FILE | --no-baseline]
//   norvela-bench --profile OP ours|floor [--sizes N]   (for a profiler)
//
// The figures file of the previous run is the default baseline.
#include "child.h"
#include "contactgen.h"
#include "layerbench.h"
#include "report.h"
#include "windowbench.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folder of this executable: the cache and the figures live there.
std::string HomeDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path().string() : exe.parent_path().string();
}

// A copy of the cached table that the run may change.
std::string WorkCopy(const std::string& cached, const std::string& work) {
    fs::create_directories(work);
    const std::string copy = work + "/contacts.db";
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

int RunOne(long size, const std::string& cache, int reps) {
    const std::string db = nv::bench::EnsureContactDb(cache, size);
    const std::string work = HomeDir() + "/work-" + std::to_string(size);
    const std::string copy = WorkCopy(db, work);
    for (const nv::bench::Row& r : nv::bench::MeasureDataLayer(size, copy, work, reps))
        std::printf("%s\t%.1f\t%.1f\n", r.op.c_str(), r.ours, r.floor);
    fs::remove_all(work);
    return 0;
}

std::vector<nv::bench::Row> ParseChild(long size, const std::string& text) {
    std::vector<nv::bench::Row> rows;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::stringstream s(line);
        nv::bench::Row r;
        r.size = size;
        if (std::getline(s, r.op, '\t') && s >> r.ours >> r.floor) rows.push_back(r);
    }
    return rows;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: norvela-bench [--window | --all] [--sizes N,N] [--reps N] [--window-reps N] [--rounds N]\n"
                 "                     [--cache DIR] [--out FILE] [--baseline FILE | --no-baseline]\n"
                 "       norvela-bench --profile OP ours|floor [--sizes N] [--cache DIR]\n");
    return 2;
}

// One row per size and operation, in the order first measured, with the
// median over the rounds of our figure and of the floor.
std::vector<nv::bench::Row> MedianOfRounds(const std::vector<nv::bench::Row>& all, const std::vector<long>& sizes) {
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    std::vector<nv::bench::Row> out;
    for (long size : sizes) {
        std::vector<std::string> ops;
        for (const nv::bench::Row& r : all)
            if (r.size == size && std::find(ops.begin(), ops.end(), r.op) == ops.end()) ops.push_back(r.op);
        for (const std::string& op : ops) {
            std::vector<double> ours, floor;
            for (const nv::bench::Row& r : all)
                if (r.size == size && r.op == op) {
                    ours.push_back(r.ours);
                    floor.push_back(r.floor);
                }
            nv::bench::Row row;
            row.size = size;
            row.op = op;
            row.ours = median(ours);
            row.floor = median(floor);
            out.push_back(row);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // Children.
    if (argc >= 3 && args[1] == "--program-child")
        return nv::bench::RunProgramChild(args[2], argc >= 4 ? std::stoi(args[3]) : 0);

    std::vector<long> sizes = {1000, 100000, 1000000};
    std::string cache = HomeDir() + "/cache", out, baselinePath, profileOp, profileSide;
    bool noBaseline = false, dataLayer = true, window = false;
    int reps = 200, windowReps = 30, rounds = 3;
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
        try {
            if (a == "--sizes") {
                sizes.clear();
                std::stringstream s(value());
                for (std::string n; std::getline(s, n, ',');) sizes.push_back(std::stol(n));
            } else if (a == "--reps") {
                reps = std::stoi(value());
            } else if (a == "--window-reps") {
                windowReps = std::stoi(value());
            } else if (a == "--rounds") {
                rounds = std::stoi(value());
            } else if (a == "--cache") {
                cache = value();
            } else if (a == "--out") {
                out = value();
            } else if (a == "--baseline") {
                baselinePath = value();
            } else if (a == "--no-baseline") {
                noBaseline = true;
            } else if (a == "--window") {
                dataLayer = false;
                window = true;
            } else if (a == "--all") {
                window = true;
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
    if (sizes.empty() || reps < 1 || windowReps < 1 || rounds < 1) return Usage();

    try {
        if (one > 0) return RunOne(one, cache, reps);
        if (!profileOp.empty()) {
            const std::string db = nv::bench::EnsureContactDb(cache, sizes.front());
            const std::string work = HomeDir() + "/work-profile";
            const std::string copy = WorkCopy(db, work);
            const bool known = nv::bench::ProfileOperation(profileOp, profileSide, copy, work, 5.0);
            fs::remove_all(work);
            return known ? 0 : Usage();
        }

        // The sizes are measured in turn, round after round, and each figure
        // is the median of its rounds: a slow spell of a shared machine then
        // falls on every size alike instead of on one.
        std::vector<nv::bench::Row> all;
        for (int round = 1; round <= rounds; ++round) {
            for (long size : sizes) {
                std::fprintf(stderr, "norvela-bench: round %d of %d, %ld rows...\n", round, rounds, size);
                const std::string db = nv::bench::EnsureContactDb(cache, size);
                if (dataLayer) {
                    std::string text;
                    if (!nv::bench::RunChild({"/proc/self/exe", "--one", std::to_string(size), "--reps",
                                              std::to_string(reps), "--cache", cache},
                                             &text)) {
                        std::fprintf(stderr, "norvela-bench: the run for %ld rows failed\n", size);
                        return 1;
                    }
                    for (const nv::bench::Row& r : ParseChild(size, text)) all.push_back(r);
                }
                if (window) {
                    const std::string work = HomeDir() + "/work-window-" + std::to_string(size);
                    const std::string copy = WorkCopy(db, work);
                    for (const nv::bench::Row& r : nv::bench::MeasureWindow(size, copy, work, windowReps))
                        all.push_back(r);
                    fs::remove_all(work);
                }
            }
        }
        const std::vector<nv::bench::Row> rows = MedianOfRounds(all, sizes);
        const int missed = nv::bench::PrintTable(rows);
        std::printf("\n%d target(s) missed\n", missed);

        if (out.empty())
            out = HomeDir() + (dataLayer ? (window ? "/bench-all.tsv" : "/bench-results.tsv")
                                         : "/bench-window.tsv");
        if (baselinePath.empty()) baselinePath = out;
        if (!noBaseline) nv::bench::CompareWithBaseline(nv::bench::ReadFigures(baselinePath), rows);
        if (nv::bench::WriteFigures(out, rows)) std::printf("figures written to %s\n", out.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvela-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
