// Timing helpers of the benchmark: medians of repeated runs after a
// warm-up, two sides measured turn about so that drift hits both alike,
// the clock shared with child processes, and peak resident memory.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace nv::bench {

// One piece of measured work: setup runs untimed before each run.
struct Work {
    std::function<void()> setup;
    std::function<void()> run;
};

// Median per step of our work and of the floor's, in nanoseconds.
struct PairFigure {
    double ours = 0;
    double floor = 0;
};

// Runs both sides warmup times, then reps times each, alternating; each
// median is divided by steps.
PairFigure PairedMedians(const Work& ours, const Work& floor, int reps, int warmup, int steps);

// Median of a list of times (sorted in place); 0 for an empty list.
double Median(std::vector<double>& times);

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process.
std::int64_t MonotonicNs();

// Peak resident set size of this process, in KiB.
long PeakRssKiB();

}  // namespace nv::bench
