#pragma once

#include <cstdint>
#include <optional>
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

// Follows the running rate and its band one settled cycle at a time: the one definition of the
// chart's line and band, for the recorded cycles and for simulated ones alike.
class RunningRateTracker {
public:
    RunningRate add(const CycleOutcome& cycle);

private:
    int32_t cycles_ = 0;
    int32_t hits_ = 0;
    double expectedHits_ = 0.0;
    double variance_ = 0.0;
};

// One point per settled cycle, in order.
std::vector<RunningRate> RunningRates(std::span<const CycleOutcome> cycles);

// The band holds point by point: each point lies outside it by chance about one time in twenty.
// This is how often a whole line of cycles with these chances (their hits play no part) lies
// strictly outside its band at one point or more by chance alone, estimated from 2,000
// simulated lines with a fixed seed, so the same cycles always give the same figure. 0 without
// cycles.
double BandExitChance(std::span<const CycleOutcome> cycles);

// One half of a row's settled cycles against chance.
struct HalfReading {
    int32_t cycles = 0;
    int32_t hits = 0;
    // hits ÷ cycles, and Σp ÷ cycles: what chance alone gives on average.
    double hitRate = 0.0;
    double expectedRate = 0.0;
    // (hits − Σp) ÷ √Σp(1 − p), 0 without spread, as a verdict computes it.
    double z = 0.0;
    // Where chance alone puts the rate 95 % of the time.
    double chanceLow = 0.0;
    double chanceHigh = 0.0;
};

// The row that did best against chance in the first half of its cycles, and the same row in the
// second half: the best of several rows early on is chosen for its luck as much as for anything
// else, and its later half shows what is left of that.
struct HalvesReading {
    // The chosen row's place in the rows given.
    size_t row = 0;
    HalfReading firstHalf;
    HalfReading secondHalf;
};

// Each row's settled cycles, in the order they settled, split by that order: the first half holds
// the first ⌊n/2⌋ cycles, the second the rest. The best row is the one with the highest
// first-half z, so rows of different chances and lengths compare by how far each is from its own
// chance; the earlier row wins a tie. Rows of fewer than two cycles have no halves and take no
// part; nullopt when no row has halves.
std::optional<HalvesReading> ReadHalves(std::span<const std::vector<CycleOutcome>> rows);

// counts[k - 1]: the maximal runs of exactly k misses in a row, the run still going at the end
// included. Empty when nothing missed.
std::vector<int32_t> MissRunCounts(std::span<const CycleOutcome> cycles);

// How many maximal runs of exactly `length` misses `cycles` independent cycles of hit chance
// `chance` show on average, the runs at either end included: the geometric expectation that
// MissRunCounts is held against.
double ExpectedMissRuns(int32_t cycles, double chance, int32_t length);

} // namespace zorlith
