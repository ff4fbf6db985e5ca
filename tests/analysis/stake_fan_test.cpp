#include "analysis/stake_fan.h"
#include "analysis/stake_simulation.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace zorlith {
namespace {

using Bankrolls = std::array<double, kFanPercents.size()>;

// Four runs from 10, worked out by hand. With four runs the quantile indexes ⌈f·4⌉ − 1 are 0, 0,
// 1, 2 and 3 for 5, 25, 50, 75 and 95 %. A run that stopped counts with where it stopped.
TEST(StakeFanTest, QuantilesPerBetOfHandMadeRuns) {
    StakeFan fan(10, 4, 4);
    fan.add(std::vector<double>{9, 8, 7});
    fan.add(std::vector<double>{11});
    fan.add(std::vector<double>{});
    fan.add(std::vector<double>{11, 12, 13, 14});
    const std::vector<StakeFanPoint> points = fan.points();
    ASSERT_EQ(points.size(), 5U);
    const std::vector<std::pair<int64_t, Bankrolls>> expected = {
        {0, {10, 10, 10, 10, 10}},
        // 9, 11, 10, 11 sorted: 9 10 11 11.
        {1, {9, 9, 10, 11, 11}},
        // 8, 11, 10, 12 sorted: 8 10 11 12.
        {2, {8, 8, 10, 11, 12}},
        // 7, 11, 10, 13 sorted: 7 10 11 13.
        {3, {7, 7, 10, 11, 13}},
        // Every run at its end: 7, 11, 10, 14.
        {4, {7, 7, 10, 11, 14}}};
    for (size_t at = 0; at < expected.size(); ++at) {
        EXPECT_EQ(points[at].bets, expected[at].first);
        EXPECT_EQ(points[at].bankroll, expected[at].second) << "after bet " << expected[at].first;
    }
    EXPECT_EQ(fan.runs(), 4);
}

TEST(StakeFanTest, NoRunsNoPointsAndRunsWithoutBetsOnlyTheStart) {
    StakeFan fan(100, 3, 10);
    EXPECT_TRUE(fan.points().empty());
    fan.add(std::vector<double>{});
    fan.add(std::vector<double>{});
    const std::vector<StakeFanPoint> points = fan.points();
    ASSERT_EQ(points.size(), 1U);
    EXPECT_EQ(points[0].bets, 0);
    EXPECT_EQ(points[0].bankroll, (Bankrolls{100, 100, 100, 100, 100}));
}

struct Bound {
    std::string name;
    int64_t runs;
    int64_t maxBets;
    // Worked out by hand from the two bounds.
    int64_t stride;
};

void PrintTo(const Bound& row, std::ostream* out) {
    *out << row.name;
}

class StakeFanBoundTest : public testing::TestWithParam<Bound> {};

// The kept indexes stay within both bounds and still reach evenly to the end of the longest run.
TEST_P(StakeFanBoundTest, KeptIndexesStayWithinTheBoundsAndSpanTheRuns) {
    const Bound& row = GetParam();
    const StakeFan fan(1000, row.runs, row.maxBets);
    EXPECT_EQ(fan.stride(), row.stride);
    EXPECT_LE(fan.columns() * row.runs, kMaxFanCells);
    EXPECT_LE(fan.columns(), kMaxFanColumns);
    if (fan.stride() > 0) {
        EXPECT_LE(fan.columns() * fan.stride(), row.maxBets);
        EXPECT_GT((fan.columns() + 1) * fan.stride(), row.maxBets);
    } else {
        EXPECT_EQ(fan.columns(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StakeFanBoundTest,
    testing::Values(
        // 288 indexes fit both bounds.
        Bound{"EveryBetOfADay", 10'000, 288, 1},
        // 2,000 bets in at most 500 indexes: every 4th.
        Bound{"TheChartWidthBoundsTheIndexes", 100, 2'000, 4},
        // 4,000,000 / 100,000 = 40 indexes for 288 bets: every ⌈288/40⌉ = 8th, 36 of them.
        Bound{"MemoryBoundsTheIndexes", 100'000, 288, 8},
        // 4 indexes for 288 bets: every 72nd.
        Bound{"AMillionRunsKeepFour", 1'000'000, 288, 72},
        // Not one cell per run is left: only the start and the end.
        Bound{"MoreRunsThanCellsKeepOnlyStartAndEnd", 5'000'000, 288, 0},
        Bound{"NoBets", 10, 0, 0}),
    [](const testing::TestParamInfo<Bound>& row) { return row.param.name; });

// The quantile by sorting every run's bankroll after `bets` bets, a run that stopped earlier at
// its last bankroll.
Bankrolls SortedAt(const std::vector<std::vector<double>>& runs, double start, int64_t bets) {
    std::vector<double> values;
    for (const std::vector<double>& run : runs) {
        const auto made = static_cast<int64_t>(run.size());
        values.push_back(bets == 0 || made == 0 ? start
                         : bets <= made         ? run[static_cast<size_t>(bets - 1)]
                                                : run.back());
    }
    std::ranges::sort(values);
    Bankrolls quantiles{};
    for (size_t at = 0; at < kFanPercents.size(); ++at) {
        quantiles[at] = values[static_cast<size_t>(
            SortedQuantileIndex(static_cast<int64_t>(values.size()), kFanPercents[at]))];
    }
    return quantiles;
}

struct RandomRuns {
    std::string name;
    int64_t runs;
    int64_t maxBets;
};

void PrintTo(const RandomRuns& row, std::ostream* out) {
    *out << row.name;
}

class StakeFanSortTest : public testing::TestWithParam<RandomRuns> {};

// Runs of random lengths and bankrolls against sorting every index in full.
TEST_P(StakeFanSortTest, EveryPointIsTheFullSortsQuantile) {
    const RandomRuns& row = GetParam();
    std::mt19937_64 generator(5);
    std::uniform_int_distribution<int64_t> length(0, row.maxBets);
    std::uniform_real_distribution<double> money(0, 2000);
    std::vector<std::vector<double>> runs(static_cast<size_t>(row.runs));
    StakeFan fan(1000, row.runs, row.maxBets);
    int64_t most = 0;
    for (std::vector<double>& run : runs) {
        run.resize(static_cast<size_t>(length(generator)));
        for (double& bankroll : run) {
            bankroll = money(generator);
        }
        most = std::max(most, static_cast<int64_t>(run.size()));
        fan.add(run);
    }
    const std::vector<StakeFanPoint> points = fan.points();
    ASSERT_GE(points.size(), 2U);
    EXPECT_EQ(points.front().bets, 0);
    EXPECT_EQ(points.back().bets, most);
    for (size_t at = 0; at < points.size(); ++at) {
        if (at > 0 && at + 1 < points.size()) {
            EXPECT_EQ(points[at].bets, static_cast<int64_t>(at) * fan.stride());
        }
        EXPECT_EQ(points[at].bankroll, SortedAt(runs, 1000, points[at].bets))
            << "after bet " << points[at].bets;
        EXPECT_TRUE(std::ranges::is_sorted(points[at].bankroll));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StakeFanSortTest,
                         testing::Values(RandomRuns{"EveryBetKept", 101, 50},
                                         RandomRuns{"EveryThirdBetKept", 21, 1'200},
                                         RandomRuns{"OneRun", 1, 30}),
                         [](const testing::TestParamInfo<RandomRuns>& row) {
                             return row.param.name;
                         });

} // namespace
} // namespace zorlith
