/*
 * Checks the cycle-series statistics against brute force. Miss-run counts are tested on fixed
 * patterns. The closed-form expected number of miss runs, and the estimated chance that the
 * running hit rate leaves its band, are each compared with every hit/miss sequence weighted by its
 * probability. The running rates and the split of a record into halves are checked with worked
 * numbers. Outcomes turns a pattern of H and M into cycles at chance 0.5, and the two-argument
 * overload sets another chance. The exhaustive loops use a 32-bit mask over n cycles, so n here
 * stays at 12 or below.
 */
#include "analysis/cycle_series.h"
#include "analysis/plan_record.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zorlith {
namespace {

// "HMM…": a hit or a miss per cycle, every cycle with chance 0.5.
std::vector<CycleOutcome> Outcomes(const std::string& pattern) {
    std::vector<CycleOutcome> outcomes;
    for (char c : pattern) {
        // Any character other than 'H' counts as a miss.
        outcomes.push_back(CycleOutcome{c == 'H', 0.5});
    }
    return outcomes;
}

struct RunRow {
    const char* name;
    const char* pattern;
    // counts[k] is the number of maximal miss runs of length k + 1.
    std::vector<int32_t> counts;
};

void PrintTo(const RunRow& row, std::ostream* out) {
    *out << row.name;
}

class MissRunCountsTest : public testing::TestWithParam<RunRow> {};

TEST_P(MissRunCountsTest, CountsMaximalRunsEndsIncluded) {
    EXPECT_EQ(MissRunCounts(Outcomes(GetParam().pattern)), GetParam().counts);
}

// Worked: "MMHMHHMMM" has runs of 2, 1 and 3, so one of each length. The vector ends at the
// longest run and is empty when there is no miss.
INSTANTIATE_TEST_SUITE_P(Patterns, MissRunCountsTest,
                         testing::Values(RunRow{"Empty", "", {}}, RunRow{"OnlyHits", "HHH", {}},
                                         RunRow{"OnlyMisses", "MMMM", {0, 0, 0, 1}},
                                         RunRow{"LeadingAndTrailing", "MMHMHHMMM", {1, 1, 1}},
                                         RunRow{"RepeatedLengths", "HMHMHMMH", {2, 1}}),
                         [](const testing::TestParamInfo<RunRow>& row) {
                             return std::string(row.param.name);
                         });

struct ExpectationRow {
    const char* name;
    int32_t cycles;
    double chance;
};

void PrintTo(const ExpectationRow& row, std::ostream* out) {
    *out << row.name;
}

class ExpectedMissRunsTest : public testing::TestWithParam<ExpectationRow> {};

// Every sequence of hits and misses, weighted by its probability: the exact mean count of runs
// of each length, to hold the closed form against.
TEST_P(ExpectedMissRunsTest, AgreesWithEveryShortSequenceWeighted) {
    const auto [name, n, p] = GetParam();
    // Indexed by run length, so slot 0 stays unused and counts[k] lands in mean[k + 1].
    std::vector<double> mean(static_cast<size_t>(n) + 1, 0.0);
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
        std::vector<CycleOutcome> outcomes;
        double weight = 1.0;
        for (int32_t i = 0; i < n; ++i) {
            const bool hit = ((mask >> i) & 1u) != 0;
            outcomes.push_back(CycleOutcome{hit, p});
            // Each bit is a hit with chance p or a miss with 1 − p. The product is the sequence's
            // probability, and all 2^n weights sum to 1.
            weight *= hit ? p : 1.0 - p;
        }
        const std::vector<int32_t> counts = MissRunCounts(outcomes);
        for (size_t k = 0; k < counts.size(); ++k) {
            mean[k + 1] += weight * counts[k];
        }
    }
    for (int32_t length = 1; length <= n; ++length) {
        EXPECT_NEAR(ExpectedMissRuns(n, p, length), mean[static_cast<size_t>(length)], 1e-12)
            << "length " << length;
    }
    // No run can be longer than n, and none has length 0.
    EXPECT_EQ(ExpectedMissRuns(n, p, n + 1), 0.0);
    EXPECT_EQ(ExpectedMissRuns(n, p, 0), 0.0);
}

// Every miss lies in exactly one run, so summing length times the expected count gives the
// expected number of misses, n(1 − p).
TEST_P(ExpectedMissRunsTest, RunsHoldEveryExpectedMiss) {
    const auto [name, n, p] = GetParam();
    double misses = 0.0;
    for (int32_t length = 1; length <= n; ++length) {
        misses += length * ExpectedMissRuns(n, p, length);
    }
    EXPECT_NEAR(misses, n * (1.0 - p), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Chances, ExpectedMissRunsTest,
    testing::Values(ExpectationRow{"OneCycle", 1, 0.3}, ExpectationRow{"Even", 6, 0.5},
                    ExpectationRow{"Uneven", 9, 0.325}, ExpectationRow{"Rare", 10, 0.1},
                    ExpectationRow{"Likely", 8, 0.875}),
    [](const testing::TestParamInfo<ExpectationRow>& row) { return std::string(row.param.name); });

TEST(RunningRatesTest, RateAndBandAfterEachCycle) {
    const std::vector<CycleOutcome> outcomes = {{true, 0.5}, {false, 0.5}, {false, 0.2}};
    const std::vector<RunningRate> rates = RunningRates(outcomes);
    ASSERT_EQ(rates.size(), 3u);
    EXPECT_EQ(rates[0].cycles, 1);
    EXPECT_DOUBLE_EQ(rates[0].hitRate, 1.0);
    // 0.5 ± 1.96·0.5 reaches past both ends of [0, 1]: the band stays within.
    EXPECT_EQ(rates[0].bandLow, 0.0);
    EXPECT_EQ(rates[0].bandHigh, 1.0);
    EXPECT_DOUBLE_EQ(rates[1].hitRate, 0.5);
    EXPECT_DOUBLE_EQ(rates[1].expectedRate, 0.5);
    // After three: mean chance 0.4, variance 0.25 + 0.25 + 0.16.
    EXPECT_NEAR(rates[2].hitRate, 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(rates[2].expectedRate, 0.4, 1e-12);
    // The band is the expected rate ± kNormalQuantile95 · √(Σ p(1 − p)) ÷ cycles. Here 0.4 − 1.96
    // · 0.812 ÷ 3 ≈ −0.13, so the low end is clamped to 0.
    EXPECT_NEAR(rates[2].bandHigh, 0.4 + kNormalQuantile95 * std::sqrt(0.66) / 3.0, 1e-12);
    EXPECT_EQ(rates[2].bandLow, 0.0);
}

// "HMM…" at one chance for every cycle.
std::vector<CycleOutcome> Outcomes(const std::string& pattern, double chance) {
    // Builds on the one-argument overload, then overwrites each cycle's chance.
    std::vector<CycleOutcome> outcomes = Outcomes(pattern);
    for (CycleOutcome& outcome : outcomes) {
        outcome.chance = chance;
    }
    return outcomes;
}

struct BandRow {
    std::string name;
    std::vector<double> chances;
};

void PrintTo(const BandRow& row, std::ostream* out) {
    *out << row.name;
}

class BandExitChanceTest : public testing::TestWithParam<BandRow> {};

// Every sequence of hits and misses, weighted by its probability, run through the chart's own
// running rates: the exact chance that the line leaves its band somewhere.
double ExactBandExitChance(const std::vector<double>& chances) {
    const auto n = static_cast<uint32_t>(chances.size());
    double exits = 0.0;
    // Twelve cycles give 4,096 sequences, each one weighted below.
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
        std::vector<CycleOutcome> outcomes;
        double weight = 1.0;
        for (uint32_t i = 0; i < n; ++i) {
            const bool hit = ((mask >> i) & 1u) != 0;
            outcomes.push_back(CycleOutcome{hit, chances[i]});
            weight *= hit ? chances[i] : 1.0 - chances[i];
        }
        for (const RunningRate& rate : RunningRates(outcomes)) {
            // A sequence counts once, at its first step outside the band. The break keeps later
            // exits from adding its weight again.
            if (rate.hitRate < rate.bandLow || rate.hitRate > rate.bandHigh) {
                exits += weight;
                break;
            }
        }
    }
    return exits;
}

TEST_P(BandExitChanceTest, EstimatesTheExactChanceOfLeavingTheBand) {
    std::vector<CycleOutcome> cycles;
    for (double chance : GetParam().chances) {
        // Every cycle is given as a miss, since only the chances feed the estimate.
        cycles.push_back(CycleOutcome{false, chance});
    }
    const double exact = ExactBandExitChance(GetParam().chances);
    const double estimate = BandExitChance(cycles);
    // 2,000 lines: a standard error of at most √(0.25 ÷ 2000) = 0.0112; four of them.
    EXPECT_NEAR(estimate, exact, 0.045) << "exact " << exact;
    // The hits of the cycles given play no part, and the seed is fixed.
    for (CycleOutcome& cycle : cycles) {
        cycle.hit = true;
    }
    EXPECT_EQ(BandExitChance(cycles), estimate);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BandExitChanceTest,
    testing::Values(BandRow{"TwelveEven", std::vector<double>(12, 0.5)},
                    BandRow{"TwelveUnlikely", std::vector<double>(12, 0.125)},
                    BandRow{"TenMixed", {0.5, 0.1, 0.9, 0.3, 0.5, 0.2, 0.7, 0.5, 0.4, 0.6}},
                    BandRow{"OneEven", {0.5}}),
    [](const testing::TestParamInfo<BandRow>& row) { return row.param.name; });

TEST(BandExitChanceTest, NoCyclesNeverLeave) {
    // An empty series has no band to leave, so the result is exactly 0.
    EXPECT_EQ(BandExitChance({}), 0.0);
}

struct HalvesRow {
    std::string name;
    std::vector<std::vector<CycleOutcome>> rows;
    // Index of the row expected to win, or none when no reading is expected.
    std::optional<size_t> best;
    int32_t firstCycles;
    int32_t secondCycles;
    int32_t secondHits;
};

void PrintTo(const HalvesRow& row, std::ostream* out) {
    *out << row.name;
}

class ReadHalvesTest : public testing::TestWithParam<HalvesRow> {};

TEST_P(ReadHalvesTest, PicksTheBestFirstHalfAndShowsItsSecond) {
    const std::optional<HalvesReading> reading = ReadHalves(GetParam().rows);
    // A reading exists only when some row has halves. A row of one cycle or none has no halves.
    ASSERT_EQ(reading.has_value(), GetParam().best.has_value());
    if (!reading) {
        return;
    }
    // row is the index of the winner within the rows given, not a count.
    EXPECT_EQ(reading->row, *GetParam().best);
    EXPECT_EQ(reading->firstHalf.cycles, GetParam().firstCycles);
    EXPECT_EQ(reading->secondHalf.cycles, GetParam().secondCycles);
    EXPECT_EQ(reading->secondHalf.hits, GetParam().secondHits);
}

// First-half z: "HHMM" at 0.5 gives (2 − 1) ÷ √0.5 = 1.41; "HMMMM" at 0.2 gives
// (1 − 0.4) ÷ √0.32 = 1.06; "HHHMMH" at 0.1 gives (3 − 0.3) ÷ √0.27 = 5.20.
INSTANTIATE_TEST_SUITE_P(
    Boards, ReadHalvesTest,
    testing::Values(
        HalvesRow{"HighestFirstHalfZ",
                  {Outcomes("HHMM", 0.5), Outcomes("HMMMM", 0.2), Outcomes("H", 0.5),
                   Outcomes("HHHMMH", 0.1)},
                  3,
                  3,
                  3,
                  1},
        // Five cycles: two in the first half, three in the second.
        HalvesRow{"OddLengthGivesTheExtraCycleToTheSecondHalf",
                  {Outcomes("HMMMM", 0.2), Outcomes("HHMM", 0.5)},
                  1,
                  2,
                  2,
                  0},
        HalvesRow{"OddLengthAlone", {Outcomes("HMHMH", 0.2)}, 0, 2, 3, 2},
        HalvesRow{"EarlierRowWinsATie", {Outcomes("HMHH", 0.5), Outcomes("HMMM", 0.5)}, 0, 2, 2, 2},
        HalvesRow{"NoRowHasHalves", {Outcomes("H", 0.5), {}}, std::nullopt, 0, 0, 0},
        HalvesRow{"NoRows", {}, std::nullopt, 0, 0, 0}),
    [](const testing::TestParamInfo<HalvesRow>& row) { return row.param.name; });

TEST(ReadHalvesTest, SecondHalfStandsBesideItsChance) {
    // "HHHMMH" at 0.1: the second half "MMH" hits 1 of 3 against 0.1 each; its range is
    // (0.3 ∓ 1.959964·√0.27) ÷ 3, the low end clamped at 0.
    const std::vector<std::vector<CycleOutcome>> rows = {Outcomes("HHHMMH", 0.1)};
    const std::optional<HalvesReading> reading = ReadHalves(rows);
    ASSERT_TRUE(reading);
    EXPECT_NEAR(reading->firstHalf.z, 5.196152422706632, 1e-12);
    EXPECT_NEAR(reading->firstHalf.hitRate, 1.0, 1e-15);
    // The first half "HHH" hits every time, and the second half "MMH" hits 1 in 3.
    EXPECT_NEAR(reading->secondHalf.hitRate, 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(reading->secondHalf.expectedRate, 0.1, 1e-15);
    // Worked: (1 − 0.3) ÷ √0.27 = 0.7 ÷ 0.5196 ≈ 1.347.
    EXPECT_NEAR(reading->secondHalf.z, 1.3471506281091266, 1e-12);
    EXPECT_EQ(reading->secondHalf.chanceLow, 0.0);
    // Worked: (0.3 + 1.959964 · 0.5196) ÷ 3 ≈ 1.3184 ÷ 3 ≈ 0.4395.
    EXPECT_NEAR(reading->secondHalf.chanceHigh, 0.4394757229005928, 1e-12);
}

} // namespace
} // namespace zorlith
