// Medians of repeated runs, the shared clock and peak memory.
#include "measure.h"

#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace nv::bench {

// Reorders the caller's list. An even count averages the middle two: 1, 2, 3, 4 gives 2.5, while
// 1, 3, 5 gives 3.
double Median(std::vector<double>& times) {
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

std::int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widening before the multiplication keeps the product in 64 bits whatever the width of
    // tv_sec.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

double TimeOnce(const Work& w) {
    // A Work may have no setup, as Insert+Post does, and calling an empty std::function would
    // throw. The clock is read only after setup.
    if (w.setup) w.setup();
    const std::int64_t t0 = MonotonicNs();
    w.run();
    return static_cast<double>(MonotonicNs() - t0);
}

}  // namespace

PairFigure PairedMedians(const Work& ours, const Work& floor, int reps, int warmup, int steps) {
    for (int i = 0; i < warmup; ++i) {
        TimeOnce(ours);
        TimeOnce(floor);
    }
    std::vector<double> a, b;
    a.reserve(static_cast<std::size_t>(reps));
    b.reserve(static_cast<std::size_t>(reps));
    for (int i = 0; i < reps; ++i) {
        // Which side goes first changes each round.
        if (i % 2) {
            a.push_back(TimeOnce(ours));
            b.push_back(TimeOnce(floor));
        } else {
            b.push_back(TimeOnce(floor));
            a.push_back(TimeOnce(ours));
        }
    }
    // A step count of zero or less is treated as 1. A median of 1998000 ns over 999 steps becomes
    // 2000 ns per step.
    const double per = steps > 0 ? steps : 1;
    return {Median(a) / per, Median(b) / per};
}

long PeakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux reports ru_maxrss in KiB already, so no conversion is needed.
    return u.ru_maxrss;
}

}  // namespace nv::bench
