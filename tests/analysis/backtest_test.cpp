#include "analysis/backtest.h"
#include "analysis/plan_backtest.h"
#include "base/text_split.h"
#include "plan/plan_setup.h"
#include "plan/plan_text.h"
#include "support/bundled_draws.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace zorlith {
namespace {

using namespace testing_support;

BacktestDraw Draw(int32_t issue, const char* numbers, int32_t seedAddend = 5) {
    return BacktestDraw{std::to_string(issue), numbers, SplitText(numbers, ","), seedAddend};
}

class BacktestTest : public testing::Test {
protected:
    FakeClock clock{0, 1000};
    PlanEngine engine{clock};
};

TEST_F(BacktestTest, WipedCyclesStillCountAndSkippedDrawsDoNot) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(1, "", 0);
    engine.setWipeOnLosingStreak(1);
    // The last draw carries seed addend 0: the engine skips it, so its hit counts nowhere.
    const std::vector<BacktestDraw> draws = {
        Draw(100, kMissDraw), Draw(101, kMissDraw), Draw(102, kHitDraw),   Draw(103, kMissDraw),
        Draw(104, kMissDraw), Draw(105, kMissDraw), Draw(106, kHitDraw, 0)};
    const BacktestResult result = RunBacktest(engine, draws);
    EXPECT_EQ(result.record.cycles(), 6);
    EXPECT_EQ(result.record.hits(), 1);
    EXPECT_EQ(result.record.longestMissStreak(), 3);
    EXPECT_EQ(result.record.currentStreak(), -3);
    EXPECT_EQ(result.pending, 1);
    // The engine itself forgot the losing streaks.
    EXPECT_LT(engine.slots().front().cycleCount(), 6);
}

struct GapCase {
    std::string name;
    bool wipeOnLosingStreak;
    int32_t historyLimit;
};

void PrintTo(const GapCase& row, std::ostream* out) {
    *out << row.name;
}

class BacktestGapTest : public BacktestTest, public testing::WithParamInterface<GapCase> {};

TEST_P(BacktestGapTest, ACycleWithoutItsDrawCountsNowhere) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(1, "", 0);
    engine.setWipeOnLosingStreak(GetParam().wipeOnLosingStreak ? 1 : 0);
    engine.setHistoryLimit(GetParam().historyLimit);
    // 103 never came. Without the gap the hit of 104 would be counted for the cycle of 103.
    const std::vector<BacktestDraw> draws = {Draw(100, kMissDraw), Draw(101, kMissDraw),
                                             Draw(102, kMissDraw), Draw(104, kHitDraw),
                                             Draw(105, kMissDraw), Draw(106, kHitDraw)};
    std::vector<std::string> settled;
    const BacktestResult result = RunBacktest(engine, draws, [&](const BacktestCycle& cycle) {
        settled.emplace_back(cycle.settledIssue);
    });
    // 100, 101 and 102 settle their own cycles; 104 voids the cycle of 103 and settles nothing;
    // the cycle of 105 misses; the cycle of 106 hits.
    EXPECT_EQ(settled, (std::vector<std::string>{"100", "101", "102", "105", "106"}));
    EXPECT_EQ(result.record.cycles(), 5);
    EXPECT_EQ(result.record.hits(), 1);
    EXPECT_EQ(result.pending, 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, BacktestGapTest,
                         testing::Values(GapCase{"KeepingEveryCycle", false, 0},
                                         GapCase{"WipingLosingStreaks", true, 0},
                                         GapCase{"KeepingTwoCycles", false, 2}),
                         [](const testing::TestParamInfo<GapCase>& row) { return row.param.name; });

TEST_F(BacktestTest, LongerCyclesSettleOnTheirLastIssueOrAHit) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(3, "", 0);
    // 200-202 misses three times; 203-205 hits at once; 204-206 is still open after 205.
    const std::vector<BacktestDraw> draws = {Draw(200, kMissDraw), Draw(201, kMissDraw),
                                             Draw(202, kMissDraw), Draw(203, kHitDraw),
                                             Draw(204, kMissDraw), Draw(205, kMissDraw)};
    const BacktestResult result = RunBacktest(engine, draws);
    EXPECT_EQ(result.record.cycles(), 2);
    EXPECT_EQ(result.record.hits(), 1);
    EXPECT_EQ(result.pending, 1);
}

TEST_F(BacktestTest, EachCycleCountsTheDrawsFedWhileItWasOpen) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(3, "", 0);
    // 200-202 hits on its second draw; 202-204 misses all three; 205-207 hits on 207, the second
    // draw fed, since 206 carries seed addend 0; 208-210 is still open after 208.
    const std::vector<BacktestDraw> draws = {
        Draw(200, kMissDraw),   Draw(201, kHitDraw),  Draw(202, kMissDraw),
        Draw(203, kMissDraw),   Draw(204, kMissDraw), Draw(205, kMissDraw),
        Draw(206, kHitDraw, 0), Draw(207, kHitDraw),  Draw(208, kMissDraw)};
    std::vector<std::pair<bool, int64_t>> seen;
    RunBacktest(engine, draws, [&seen](const BacktestCycle& cycle) {
        seen.emplace_back(cycle.hit, cycle.fedDraws);
    });
    const std::vector<std::pair<bool, int64_t>> expected = {{true, 2}, {false, 3}, {true, 2}};
    EXPECT_EQ(seen, expected);
}

TEST_F(BacktestTest, NothingFedLeavesNothingPending) {
    engine.addSlot(ChampionOnePredictor());
    const std::vector<BacktestDraw> draws = {Draw(300, kHitDraw, 0)};
    const BacktestResult result = RunBacktest(engine, draws);
    EXPECT_EQ(result.record.cycles(), 0);
    EXPECT_EQ(result.pending, 0);
}

TEST_F(BacktestTest, AgreesWithTheCyclesTheEngineKeeps) {
    // Start-up settings neither wipe nor limit, so the engine's own list holds every cycle.
    ASSERT_TRUE(ConfigurePlan(engine, "前3名5*5*5注", PlanSettings{}));
    const BacktestResult result = RunBacktest(engine, BundledBacktestDraws(400));
    const PlanStatistics kept = CountCycles(engine.slots().front());
    EXPECT_EQ(result.record.cycles(), 400);
    EXPECT_EQ(result.record.hits(), kept.hits);
    EXPECT_EQ(result.record.misses(), kept.misses);
    EXPECT_EQ(kept.total, 401);
    EXPECT_EQ(result.plan, "前3名5*5*5注");
}

TEST(BacktestPlanTest, EachCyclesChanceCoversItsIssues) {
    // An odd or even champion over three issues: 1 − 0.5³ = 0.875 per cycle.
    const auto result = BacktestPlan("冠军单双", BundledBacktestDraws(300), 3);
    ASSERT_TRUE(result);
    EXPECT_GT(result->record.cycles(), 0);
    EXPECT_DOUBLE_EQ(result->record.expectedHits(), 0.875 * result->record.cycles());
    EXPECT_EQ(result->pending, 1);
}

TEST(BacktestPlanTest, EachCycleCarriesTheChanceOfOneDrawAndItsFedDraws) {
    const std::vector<BacktestDraw> draws = BundledBacktestDraws(500);
    int64_t fed = 0;
    int64_t cycles = 0;
    const auto result = BacktestPlan("冠军单双", draws, 3, [&](const BacktestCycle& cycle) {
        ++cycles;
        EXPECT_EQ(cycle.drawChance, 0.5);
        EXPECT_DOUBLE_EQ(cycle.chance, 0.875);
        // A miss plays all three issues; a hit ends on the draw that verified it.
        EXPECT_GE(cycle.fedDraws, 1);
        EXPECT_LE(cycle.fedDraws, 3);
        if (!cycle.hit) {
            EXPECT_EQ(cycle.fedDraws, 3);
        }
        fed += cycle.fedDraws;
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(cycles, result->record.cycles());
    // Every draw went to exactly one cycle; the open one holds at most two of them.
    EXPECT_GE(fed, 498);
    EXPECT_LE(fed, 500);
}

TEST(BacktestPlanTest, UnknownPlanHasNoBacktest) {
    EXPECT_FALSE(BacktestPlan("冠军单双 ", BundledBacktestDraws(10), std::nullopt));
}

} // namespace
} // namespace zorlith
