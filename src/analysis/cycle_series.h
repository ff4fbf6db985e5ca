#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zorlith {

// One settled cycle as the plots read it.
struct CycleOutcome {
    bool hit = false;
    // Its chance of hitting by chance alone.
    double chance = 0.0;
};

// The running hit rate after n settled cycles beside what chance alone gives after n: the mean
// chance and the band of ± 1.96 standard deviations around it.
struct RunningRate {
    int32_t cycles = 0;
    double hitRate = 0.0;
    double expectedRate = 0.0;
    double bandLow = 0.0;
    double bandHigh = 0.0;
};

// One point per settled cycle, in order.
std::vector<RunningRate> RunningRates(std::span<const CycleOutcome> cycles);

// counts[k - 1]: the maximal runs of exactly k misses in a row, the run still going at the end
// included. Empty when nothing missed.
std::vector<int32_t> MissRunCounts(std::span<const CycleOutcome> cycles);

// How many maximal runs of exactly `length` misses `cycles` independent cycles of hit chance
// `chance` show on average, the runs at either end included: the geometric expectation that
// MissRunCounts is held against.
double ExpectedMissRuns(int32_t cycles, double chance, int32_t length);

} // namespace zorlith
