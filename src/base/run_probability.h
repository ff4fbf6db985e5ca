#pragma once

#include <cstdint>

namespace zorlith {

// Exact chances of runs and counts in independent trials. The plan analysis reads them for
// streaks of misses, the draw service for a number's absence and count at a place; both need
// the same figures, so they are worked out once here.

// The chance that `trials` independent trials, each a miss with chance `missChance`, hold at
// least `length` misses in a row somewhere. 1 for a length of 0 or less; 0 when the length
// exceeds the trials.
double MissRunChance(int64_t trials, double missChance, int64_t length);

// The expected longest run of misses in `trials` such trials: Σ over k ≥ 1 of the chance of a
// run of at least k, summed until what is left cannot move the sum. 0 without trials.
double ExpectedLongestMissRun(int64_t trials, double missChance);

// A range of counts, both ends included.
struct CountRange {
    int64_t low = 0;
    int64_t high = 0;

    bool operator==(const CountRange&) const = default;
};

// The central 95 % range of a binomial(trials, chance) count X: low is the largest count with
// P(X < low) ≤ 0.025, high the smallest with P(X > high) ≤ 0.025.
CountRange CentralCountRange(int64_t trials, double chance);

} // namespace zorlith
