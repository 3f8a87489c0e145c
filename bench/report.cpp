// Printing, checking, storing and comparing the benchmark's figures.
#include "report.h"

#include "contactsbench.h"
#include "syncbench.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace nv::bench {

namespace {

bool IsMemory(const std::string& op) { return op.find("memory") != std::string::npos; }
bool IsCount(const std::string& op) { return op.find("instructions") != std::string::npos; }
bool IsRequests(const std::string& op) { return op.find("requests") != std::string::npos; }

std::string Human(const std::string& op, double v) {
    char buf[64];
    if (IsMemory(op))
        std::snprintf(buf, sizeof buf, "%.1f MiB", v / 1024.0);
    else if (IsRequests(op))
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else if (IsCount(op))
        std::snprintf(buf, sizeof buf, v >= 1e6 ? "%.2f M" : "%.1f k",
                      v >= 1e6 ? v / 1e6 : v / 1e3);
    else if (v >= 1e9)
        std::snprintf(buf, sizeof buf, "%.2f s", v / 1e9);
    else if (v >= 1e6)
        std::snprintf(buf, sizeof buf, "%.2f ms", v / 1e6);
    else if (v >= 1e3)
        std::snprintf(buf, sizeof buf, "%.2f us", v / 1e3);
    else
        std::snprintf(buf, sizeof buf, "%.0f ns", v);
    return buf;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The most our figure may be against the other side; 0: no target.
double RatioLimit(const Row& r) {
    const std::string& op = r.op;
    if (StartsWith(op, "PG ")) {
        const bool write = op == "PG Edit+Post" || op == "PG Insert+Post" || op == "PG Delete";
        // Writes are held against the floor that does the same exactly-once
        // work; the blind floor's figure is for reference.
        if (r.against == "libpq exactly-once floor") return IsCount(op) ? 2.0 : write ? 1.2 : 0;
        if (StartsWith(op, "PG Open")) return r.against == "libpq floor" ? 1.3 : 0;
        if (StartsWith(op, "PG Find")) return r.against == "libpq floor" ? 1.5 : 0;
        if (r.against == "libpq floor") return write ? 0 : 1.2;
    }
    if (r.against == "sqlite3 floor") {
        if (IsCount(op)) return 1.5;
        // Where a flush costs nothing, the writes' own work shows.
        if (op.find("no flush") != std::string::npos) return 1.15;
        for (const char* move : {"Open table", "Next", "Prior"})
            if (op == move) return 1.3;
        for (const char* move : {"Open", "First", "Last"})
            if (op == move) return 2.0;
        for (const char* write : {"Edit+Post", "Insert+Post", "Delete"})
            if (op == write) return 1.3;
        if (StartsWith(op, "Find")) return 1.5;
        return 0;
    }
    if (r.against == "bare window") {
        if (StartsWith(op, "Window Next")) return 1.05;
        if (StartsWith(op, "Window start")) return 1.08;
        return 0;
    }
    if (r.against == "sqlite3 shell") return ContactsRatioLimit(op);
    if (r.against == "vdirsyncer" || r.against == "target") return SyncRatioLimit(r);
    if (r.against == "psql \\copy") return 2.0;
    if (r.against == "psql query") return 2.0;
    // Each Qt form is shown; the writes are held against the better one.
    if (r.against == "best Qt form") {
        if (StartsWith(op, "Window Edit+Post") || StartsWith(op, "Window Insert")) return 0.9;
        return 0;
    }
    return 0;
}

// One operation can be held against several sides, so both texts are needed to identify a figure.
// Size is left out so that rows of different sizes can be matched.
std::string Key(const Row& r) { return r.op + "\t" + r.against; }

}  // namespace

void PrintRows(const std::vector<Row>& rows) {
    for (const Row& r : rows)
        std::printf("%s\t%.1f\t%.1f\t%s\n", r.op.c_str(), r.ours, r.other, r.against.c_str());
}

namespace {

// "op<TAB>ours<TAB>other[<TAB>against]" into *r; false for another line.
bool ParseLine(const std::string& line, Row* r) {
    std::istringstream f(line);
    std::string ours, other;
    if (!std::getline(f, r->op, '\t') || !std::getline(f, ours, '\t') ||
        !std::getline(f, other, '\t'))
        return false;
    std::getline(f, r->against);
    try {
        r->ours = std::stod(ours);
        r->other = std::stod(other);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

std::vector<Row> ParseRows(long size, const std::string& text) {
    std::vector<Row> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        Row r;
        r.size = size;
        if (ParseLine(line, &r)) rows.push_back(r);
    }
    return rows;
}

int PrintTable(const std::vector<Row>& rows) {
    int missed = 0;
    std::printf("%-9s %-34s %-14s %12s %12s %8s %6s\n", "rows", "operation", "against", "Norvela",
                "other", "ratio", "limit");
    for (const Row& r : rows) {
        const double limit = RatioLimit(r);
        std::string ratio = "-", mark;
        if (r.other > 0) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.2f", r.ours / r.other);
            ratio = buf;
            if (limit > 0 && r.ours > limit * r.other) {
                mark = "  MISS";
                ++missed;
            }
        }
        char lim[16] = "-";
        if (limit > 0) std::snprintf(lim, sizeof lim, "%.3g", limit);
        std::printf("%-9ld %-34s %-14s %12s %12s %8s %6s%s\n", r.size, r.op.c_str(),
                    r.against.empty() ? "-" : r.against.c_str(), Human(r.op, r.ours).c_str(),
                    r.other > 0 ? Human(r.op, r.other).c_str() : "-", ratio.c_str(), lim,
                    mark.c_str());
    }

    // Flat in size: ours at the largest size measured for an operation
    // against ours at the smallest, at most 1.2x, for every figure, memory
    // included, but a find whose match lies half the table on: its scan
    // grows with the table on both sides. An operation held against more
    // than one other side is one figure of ours: it is checked once, beside
    // the first other side.
    std::vector<std::string> keys, ops;
    for (const Row& r : rows)
        if (r.op.find("half the table on") == std::string::npos &&
            std::find(ops.begin(), ops.end(), r.op) == ops.end()) {
            ops.push_back(r.op);
            keys.push_back(Key(r));
        }
    bool header = false;
    for (const std::string& key : keys) {
        const Row* small = nullptr;
        const Row* big = nullptr;
        for (const Row& r : rows) {
            if (Key(r) != key || r.ours <= 0) continue;
            if (!small || r.size < small->size) small = &r;
            if (!big || r.size > big->size) big = &r;
        }
        if (!small || small == big) continue;
        if (!header)
            std::printf(
                "\nflat in size (ours at the largest size against ours at the smallest, limit 1.2;"
                " the other side's own factor beside):\n");
        header = true;
        const double f = big->ours / small->ours;
        const bool miss = f > 1.2;
        missed += miss;
        char theirs[32] = "-";
        if (big->other > 0 && small->other > 0)
            std::snprintf(theirs, sizeof theirs, "%.2f", big->other / small->other);
        std::printf("  %-34s %-14s %8ld/%-8ld %12s %12s %7.2f  (%s)%s\n", big->op.c_str(),
                    big->against.empty() ? "-" : big->against.c_str(), big->size, small->size,
                    Human(big->op, big->ours).c_str(), Human(small->op, small->ours).c_str(), f,
                    theirs, miss ? "  MISS" : "");
    }
    return missed;
}

bool WriteFigures(const std::string& path, const std::vector<Row>& rows) {
    std::ofstream out(path);
    if (!out) return false;
    for (const Row& r : rows)
        out << r.size << '\t' << r.op << '\t' << r.ours << '\t' << r.other << '\t' << r.against
            << '\n';
    return static_cast<bool>(out);
}

std::vector<Row> ReadFigures(const std::string& path) {
    std::vector<Row> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t');
        Row r;
        try {
            // Without a tab, find returns npos and the whole line is tried as a number; such a
            // line is dropped by the test below.
            r.size = std::stol(line.substr(0, tab));
        } catch (...) {
            continue;  // not a figures line
        }
        // Past the size, the line has the same layout as a child's output, so ParseLine serves
        // both; it leaves size untouched.
        if (tab != std::string::npos && ParseLine(line.substr(tab + 1), &r)) rows.push_back(r);
    }
    return rows;
}

// Only a slowdown is reported, and it does not count as a missed target. With 100 in the baseline,
// 125 passes silently and 126 warns with +26%. A row with no counterpart of the same size and key
// is passed over.
void CompareWithBaseline(const std::vector<Row>& baseline, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        for (const Row& b : baseline) {
            if (b.size != r.size || Key(b) != Key(r) || b.ours <= 0) continue;
            if (r.ours > b.ours * 1.25)
                std::printf("warning: %ld rows, %s: %s against %s in the baseline (+%.0f%%)\n",
                            r.size, r.op.c_str(), Human(r.op, r.ours).c_str(),
                            Human(b.op, b.ours).c_str(), (r.ours / b.ours - 1) * 100);
        }
    }
}

}  // namespace nv::bench
