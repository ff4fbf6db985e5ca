/*
 * Builds windows of draws from champion numbers listed oldest first, runs ComputeTrendStatistics
 * over them and checks the figures it keeps for each place and number. The parameterised table
 * checks place 1 for one chosen number: its count, its current and longest omissions and its
 * longest run, plus the expected share, deviation and average omission derived from them. The
 * remaining tests check that each place is read from its own column, that the deviation equals the
 * written decimal exactly, and that an empty window gives default figures.
 */
#include "draws/trend_statistics.h"
#include "support/car_orders.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zorlith {
namespace {

using namespace testing_support;

// Keeps the order given, so the last champion becomes the newest draw of the window.
std::vector<CarOrder> WithChampions(const std::vector<int>& oldestFirst) {
    std::vector<CarOrder> draws;
    for (const int champion : oldestFirst) {
        draws.push_back(WithChampion(champion));
    }
    return draws;
}

// One table row for place 1. currentOmission counts the draws since the number last appeared,
// which is the whole window when it never does. maxOmission also counts leading and trailing gaps,
// and maxRun is the longest unbroken stretch.
struct ChampionCase {
    std::string name;
    std::vector<int> championsOldestFirst;
    int number;
    int count;
    int currentOmission;
    int maxOmission;
    int maxRun;
};

// Prints only the row's name, so a failing case is reported by name.
void PrintTo(const ChampionCase& row, std::ostream* out) {
    *out << row.name;
}

class ChampionStatistics : public ::testing::TestWithParam<ChampionCase> {};

TEST_P(ChampionStatistics, CountsOmissionsAndRuns) {
    const ChampionCase& row = GetParam();
    const auto draws = WithChampions(row.championsOldestFirst);
    const TrendStatistics statistics = ComputeTrendStatistics(draws);
    const int window = static_cast<int>(draws.size());
    ASSERT_EQ(statistics.window, window);
    const NumberTrend& trend = statistics.at(1, row.number);
    EXPECT_EQ(trend.count, row.count);
    EXPECT_EQ(trend.currentOmission, row.currentOmission);
    EXPECT_EQ(trend.maxOmission, row.maxOmission);
    EXPECT_EQ(trend.maxRun, row.maxRun);
    // Ten numbers share each place, so every number expects a tenth of the window.
    EXPECT_DOUBLE_EQ(trend.expected, window / 10.0);
    EXPECT_DOUBLE_EQ(trend.deviation, row.count - window / 10.0);
    // The misses fall into count + 1 gaps. RunsAtBothEnds gives (7 − 5) / 6 = 1/3.
    EXPECT_DOUBLE_EQ(trend.averageOmission,
                     static_cast<double>(window - row.count) / (row.count + 1));
}

INSTANTIATE_TEST_SUITE_P(
    CraftedWindows, ChampionStatistics,
    ::testing::Values(ChampionCase{"AbsentFromTheWindow", {1, 2, 1, 3}, 5, 0, 4, 4, 0},
                      ChampionCase{"OnlyInTheNewestDraw", {1, 2, 1, 3}, 3, 1, 0, 3, 1},
                      ChampionCase{"RunsAtBothEnds", {7, 7, 1, 2, 7, 7, 7}, 7, 5, 0, 2, 3},
                      ChampionCase{"TrailingGapIsTheLongest", {7, 7, 1, 2, 7, 7, 7}, 1, 1, 4, 4, 1},
                      ChampionCase{"LeadingGapIsTheLongest", {2, 2, 2, 1, 2}, 1, 1, 1, 3, 1},
                      ChampionCase{"InEveryDraw", {4, 4, 4}, 4, 3, 0, 0, 3},
                      ChampionCase{"GapInTheMiddle", {6, 1, 2, 3, 6, 1, 6}, 6, 3, 0, 3, 1}),
    [](const auto& row) { return row.param.name; });

// Every draw puts exactly one number in each place, so each place's counts must add up to the
// window size of 4.
TEST(TrendStatistics, ReadsEachPlaceFromItsOwnColumn) {
    // Place 2 holds car 1 except after champion 1; place 10 always holds car 10.
    const auto draws = WithChampions({3, 3, 1, 3});
    const TrendStatistics statistics = ComputeTrendStatistics(draws);
    EXPECT_EQ(statistics.at(1, 3).count, 3);
    EXPECT_EQ(statistics.at(2, 1).count, 3);
    // The newest draw's champion is 3, not 1, so car 1 sits at place 2 in it.
    EXPECT_EQ(statistics.at(2, 1).currentOmission, 0);
    EXPECT_EQ(statistics.at(10, 10).count, 4);
    EXPECT_EQ(statistics.at(10, 10).maxRun, 4);
    for (int place = 1; place <= kTrendPlaces; ++place) {
        int total = 0;
        for (int number = 1; number <= kTrendNumbers; ++number) {
            total += statistics.at(place, number).count;
        }
        EXPECT_EQ(total, 4) << "place " << place;
    }
}

TEST(TrendStatistics, DeviationIsTheNearestDoubleToItsDecimal) {
    // 33 draws expect 3.3 of every number; a count of 3 deviates by exactly −0.3 as written,
    // where 3 − 3.3 in doubles would be −0.2999999999999998.
    std::vector<int> champions(33, 2);
    // Three champions of 1 among 33 draws; every other draw has 2.
    champions[0] = champions[10] = champions[20] = 1;
    const TrendStatistics statistics = ComputeTrendStatistics(WithChampions(champions));
    // EXPECT_EQ rather than EXPECT_DOUBLE_EQ, so only the exact double nearest to −0.3 passes.
    EXPECT_EQ(statistics.at(1, 1).deviation, -0.3);
    EXPECT_EQ(statistics.at(1, 1).expected, 3.3);
}

TEST(TrendStatistics, AnEmptyWindowCountsNothing) {
    // Even with no draws, at() still answers for any place and number.
    const TrendStatistics statistics = ComputeTrendStatistics({});
    EXPECT_EQ(statistics.window, 0);
    EXPECT_EQ(statistics.at(4, 7), NumberTrend{});
}

} // namespace
} // namespace zorlith
