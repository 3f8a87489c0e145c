// Printing, checking, storing and comparing the benchmark's figures.
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace nv::bench {

namespace {

bool IsMemory(const std::string& op) { return op == "Peak memory"; }

std::string Human(const std::string& op, double v) {
    char buf[64];
    if (IsMemory(op))
        std::snprintf(buf, sizeof buf, "%.1f MiB", v / 1024.0);
    else if (v >= 1e6)
        std::snprintf(buf, sizeof buf, "%.2f ms", v / 1e6);
    else if (v >= 1e3)
        std::snprintf(buf, sizeof buf, "%.2f us", v / 1e3);
    else
        std::snprintf(buf, sizeof buf, "%.0f ns", v);
    return buf;
}

// The most our figure may be against the floor; 0: no target.
double RatioLimit(const std::string& op) {
    static const std::map<std::string, double> limits = {
        {"Open", 2.0},        {"Open table", 2.0}, {"First", 2.0},  {"Last", 2.0},
        {"Next", 2.0},        {"Prior", 2.0},      {"Edit+Post", 1.5},
        {"Insert+Post", 1.5}, {"Delete", 1.5},     {"Start to first paint", 1.2},
    };
    const auto it = limits.find(op);
    return it == limits.end() ? 0 : it->second;
}

// Figures of the usual Qt form (a table model with a widget mapper) that
// ours must beat by the given factor.
struct Reference {
    const char* op;
    long size;
    double ns;
    double factor;
    const char* what;
};
const Reference kReferences[] = {
    {"Last", 1000000, 1.5e9, 1000, "1,000 times faster than the usual Qt form's 1.5 s"},
    {"Start to first paint", 0, 25e6, 1, "faster than the usual Qt form's 25 ms"},
};

}  // namespace

int PrintTable(const std::vector<Row>& rows) {
    int missed = 0;
    std::printf("%-9s %-22s %12s %12s %7s %6s\n", "rows", "operation", "Norvela", "floor",
                "ratio", "limit");
    for (const Row& r : rows) {
        const double limit = RatioLimit(r.op);
        std::string ratio = "-", mark;
        if (r.floor > 0) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.2f", r.ours / r.floor);
            ratio = buf;
            if (limit > 0 && r.ours > limit * r.floor) {
                mark = "  MISS";
                ++missed;
            }
        }
        char lim[16] = "-";
        if (limit > 0) std::snprintf(lim, sizeof lim, "%.1f", limit);
        std::printf("%-9ld %-22s %12s %12s %7s %6s%s\n", r.size, r.op.c_str(),
                    Human(r.op, r.ours).c_str(), r.floor > 0 ? Human(r.op, r.floor).c_str() : "-",
                    ratio.c_str(), lim, mark.c_str());
    }

    // Flat in size: the largest size against the smallest, at most 1.2x.
    long smallest = 0, largest = 0;
    for (const Row& r : rows) {
        if (!smallest || r.size < smallest) smallest = r.size;
        largest = std::max(largest, r.size);
    }
    if (smallest && largest > smallest) {
        std::printf("\nflat in size (%ld rows against %ld rows, limit 1.2):\n", largest, smallest);
        for (const Row& big : rows) {
            if (big.size != largest) continue;
            for (const Row& small : rows) {
                if (small.size != smallest || small.op != big.op || small.ours <= 0) continue;
                const double f = big.ours / small.ours;
                const bool miss = f > 1.2;
                missed += miss;
                std::printf("  %-22s %12s %12s %7.2f%s\n", big.op.c_str(),
                            Human(big.op, big.ours).c_str(), Human(small.op, small.ours).c_str(), f,
                            miss ? "  MISS" : "");
            }
        }
    }

    bool header = false;
    for (const Reference& ref : kReferences) {
        for (const Row& r : rows) {
            if (r.op != ref.op || (ref.size && r.size != ref.size)) continue;
            if (!header) std::printf("\nagainst the usual Qt form:\n");
            header = true;
            // A reference figure that the floor itself does not reach on
            // this machine says nothing about ours here.
            const bool floorSlower = r.floor * ref.factor > ref.ns;
            const bool miss = !floorSlower && r.ours * ref.factor > ref.ns;
            missed += miss;
            const std::string verdict =
                miss          ? "MISS"
                : floorSlower ? "not judged: the floor alone takes " + Human(r.op, r.floor) + " here"
                              : "met";
            std::printf("  %-9ld %-22s %12s  target: %s  (%s)\n", r.size, r.op.c_str(),
                        Human(r.op, r.ours).c_str(), ref.what, verdict.c_str());
        }
    }
    return missed;
}

bool WriteFigures(const std::string& path, const std::vector<Row>& rows) {
    std::ofstream out(path);
    if (!out) return false;
    for (const Row& r : rows) out << r.size << '\t' << r.op << '\t' << r.ours << '\t' << r.floor << '\n';
    return static_cast<bool>(out);
}

std::vector<Row> ReadFigures(const std::string& path) {
    std::vector<Row> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        Row r;
        std::string size, ours, floor;
        if (!std::getline(f, size, '\t') || !std::getline(f, r.op, '\t') ||
            !std::getline(f, ours, '\t') || !std::getline(f, floor))
            continue;
        try {
            r.size = std::stol(size);
            r.ours = std::stod(ours);
            r.floor = std::stod(floor);
        } catch (...) {
            continue;  // not a figures line
        }
        rows.push_back(r);
    }
    return rows;
}

void CompareWithBaseline(const std::vector<Row>& baseline, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        for (const Row& b : baseline) {
            if (b.size != r.size || b.op != r.op || b.ours <= 0) continue;
            if (r.ours > b.ours * 1.25)
                std::printf("warning: %ld rows, %s: %s against %s in the baseline (+%.0f%%)\n",
                            r.size, r.op.c_str(), Human(r.op, r.ours).c_str(),
                            Human(b.op, b.ours).c_str(), (r.ours / b.ours - 1) * 100);
        }
    }
}

}  // namespace nv::bench
