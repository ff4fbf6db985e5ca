#include "analysis/cycle_series.h"
#include "analysis/plan_record.h"

#include <cmath>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace zorlith {
namespace {

// "HMM…": a hit or a miss per cycle, every cycle with chance 0.5.
std::vector<CycleOutcome> Outcomes(const std::string& pattern) {
    std::vector<CycleOutcome> outcomes;
    for (char c : pattern) {
        outcomes.push_back(CycleOutcome{c == 'H', 0.5});
    }
    return outcomes;
}

struct RunRow {
    const char* name;
    const char* pattern;
    std::vector<int32_t> counts;
};

void PrintTo(const RunRow& row, std::ostream* out) {
    *out << row.name;
}

class MissRunCountsTest : public testing::TestWithParam<RunRow> {};

TEST_P(MissRunCountsTest, CountsMaximalRunsEndsIncluded) {
    EXPECT_EQ(MissRunCounts(Outcomes(GetParam().pattern)), GetParam().counts);
}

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
    std::vector<double> mean(static_cast<size_t>(n) + 1, 0.0);
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
        std::vector<CycleOutcome> outcomes;
        double weight = 1.0;
        for (int32_t i = 0; i < n; ++i) {
            const bool hit = ((mask >> i) & 1u) != 0;
            outcomes.push_back(CycleOutcome{hit, p});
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
    EXPECT_EQ(ExpectedMissRuns(n, p, n + 1), 0.0);
    EXPECT_EQ(ExpectedMissRuns(n, p, 0), 0.0);
}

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
    EXPECT_NEAR(rates[2].bandHigh, 0.4 + kNormalQuantile95 * std::sqrt(0.66) / 3.0, 1e-12);
    EXPECT_EQ(rates[2].bandLow, 0.0);
}

} // namespace
} // namespace zorlith
