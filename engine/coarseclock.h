// The drivers' freshness clock: the coarse monotonic clock, which costs a
// fraction of the precise one and is read on every step of a cursor. It may
// lag the time by up to its resolution, so an age is held against its bound
// less that lag (CoarseLagMs): rows are asked about a little early, never
// late.
#pragma once

#include <cstdint>
#include <ctime>

namespace nv::engine {

inline std::int64_t CoarseNowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return std::int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

inline std::int64_t CoarseLagMs() {
    static const std::int64_t lag = [] {
        timespec res{};
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return std::int64_t{10};
        return std::int64_t{res.tv_sec} * 1000 + (res.tv_nsec + 999999) / 1000000 + 1;
    }();
    return lag;
}

}  // namespace nv::engine
