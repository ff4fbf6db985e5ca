#include "analysis/backtest.h"
#include "analysis/plan_backtest.h"
#include "analysis/plan_board.h"
#include "analysis/plan_record.h"
#include "plan/plan_engine.h"
#include "plan/plan_setup.h"
#include "support/bundled_draws.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sstream>

namespace zorlith {
namespace {

using testing_support::FakeClock;

// The bundled real draws as the service sends them: newest first, each with a seed.
DrawHistory RealRows(size_t newest) {
    DrawHistory rows;
    uint32_t seed = 7;
    for (const auto& [issue, numbers] : testing_support::BundledDraws()) {
        // Seeds that vary from draw to draw, as the service's do.
        seed = seed * 31u + 977u;
        rows.push_front(DrawRecord{"PK10", issue, "2026-01-01 00:00:00", numbers,
                                   static_cast<int32_t>(seed | 1u)});
    }
    if (rows.size() > newest) {
        rows.resize(newest);
    }
    return rows;
}

DrawHistory HistoryOf(const DrawHistory& rows) {
    return rows;
}

class PlanBoardTest : public testing::Test {
protected:
    FakeClock clock{0, 4242};
    PlanEngine mainEngine{clock};
    LivePlanRecord mainRecord;
    PlanBoard board{clock, mainEngine, mainRecord, "冠军单双"};
};

TEST_F(PlanBoardTest, NinePlansInTheirOrderThenTheControl) {
    ASSERT_EQ(board.rows().size(), kBacktestPlans.size() + 1);
    for (size_t i = 0; i < kBacktestPlans.size(); ++i) {
        EXPECT_EQ(board.rows()[i].plan, kBacktestPlans[i]);
        EXPECT_EQ(board.rows()[i].label, kBacktestPlans[i]);
        EXPECT_FALSE(board.rows()[i].control);
        EXPECT_EQ(board.rows()[i].mirrorsMain, i == 0);
    }
    const PlanBoard::Row& control = board.rows().back();
    EXPECT_TRUE(control.control);
    EXPECT_EQ(control.plan, "冠军单双");
    EXPECT_NE(control.label, control.plan);
}

TEST_F(PlanBoardTest, AMainPlanNoNameDescribesLeavesTheFirstPlanAsControl) {
    PlanBoard other(clock, mainEngine, mainRecord, "没有这个计划");
    EXPECT_EQ(other.rows().back().plan, kBacktestPlans.front());
    for (const PlanBoard::Row& row : other.rows()) {
        EXPECT_FALSE(row.mirrorsMain);
    }
}

TEST_F(PlanBoardTest, PrimedRowsPredictAndALiveDrawReachesEveryRowOnce) {
    const DrawHistory rows = RealRows(52);
    // The two newest draws come live, the rest are stored.
    const DrawHistory stored = HistoryOf(DrawHistory(rows.begin() + 2, rows.end()));
    board.prime(stored);
    for (const PlanBoard::Row& row : board.rows()) {
        if (!row.mirrorsMain) {
            EXPECT_FALSE(board.currentPrediction(row).empty()) << row.label;
        }
        EXPECT_EQ(board.liveRecord(row).cycles(), 0) << row.label;
    }
    // Nothing live has settled, yet every rate has its baseline: the open cycle's chance.
    EXPECT_DOUBLE_EQ(board.liveExpectedRate(board.rows()[1]), 0.5);
    EXPECT_DOUBLE_EQ(board.liveExpectedRate(board.rows().back()), 0.5);
    EXPECT_DOUBLE_EQ(board.liveExpectedRate(board.rows()[5]), 0.5);
    const DrawHistory live = HistoryOf(DrawHistory(rows.begin(), rows.begin() + 2));
    board.feedLive(live[1]);
    board.feedLive(live[0]);
    // The same draw again, or an older one, changes nothing.
    board.feedLive(live[0]);
    board.feedLive(live[1]);
    for (const PlanBoard::Row& row : board.rows()) {
        if (row.mirrorsMain) {
            EXPECT_EQ(&board.liveRecord(row), &mainRecord.record());
            continue;
        }
        // The first live draw settles the primed cycle, which is no live prediction; the
        // second settles the cycle the first one opened, unless it is still running.
        EXPECT_LE(board.liveRecord(row).cycles(), 1) << row.label;
        const PlanCycle& current = row.engine->slots().front().cycles.back();
        EXPECT_EQ(current.checkedIssue.empty() ? 1 : 0, board.liveRecord(row).cycles())
            << row.label;
    }
    // One-issue plans settle on every draw.
    EXPECT_EQ(board.liveRecord(board.rows()[1]).cycles(), 1);
}

TEST_F(PlanBoardTest, BacktestOfEveryRowKeepsItsCyclesInOrder) {
    const DrawHistory rows = RealRows(1000);
    ASSERT_TRUE(board.loadBacktest(rows));
    EXPECT_EQ(board.backtestDraws(), rows.size());
    for (const PlanBoard::Row& row : board.rows()) {
        ASSERT_TRUE(row.backtest) << row.label;
        const PlanRecord& record = row.backtest->record;
        ASSERT_EQ(row.cycles.size(), static_cast<size_t>(record.cycles())) << row.label;
        int32_t hits = 0;
        double expected = 0.0;
        for (const BoardCycle& cycle : row.cycles) {
            hits += cycle.hit ? 1 : 0;
            expected += cycle.chance;
        }
        EXPECT_EQ(hits, record.hits()) << row.label;
        EXPECT_NEAR(expected, record.expectedHits(), 1e-9) << row.label;
        // The newest draw settles the last cycle of a one-issue plan.
        EXPECT_EQ(row.cycles.back().settledIssue, rows.front().issue) << row.label;
    }
    // The control plays the same shape from other seeds: its odd or even guess agrees with the
    // plan's about as often as two independent coin tosses do (half the time, give or take
    // five standard deviations of 1,000 tosses).
    const PlanBoard::Row& main = board.rows().front();
    const PlanBoard::Row& control = board.rows().back();
    ASSERT_EQ(control.cycles.size(), main.cycles.size());
    size_t differing = 0;
    for (size_t i = 0; i < main.cycles.size(); ++i) {
        differing += main.cycles[i].prediction != control.cycles[i].prediction ? 1u : 0u;
    }
    EXPECT_GT(differing, main.cycles.size() * 42 / 100);
    EXPECT_LT(differing, main.cycles.size() * 58 / 100);
}

TEST_F(PlanBoardTest, NoDrawsNoBacktest) {
    EXPECT_FALSE(board.loadBacktest(DrawHistory{}));
}

TEST(ControlPlanTest, ComesOutNoDifferentFromChanceOverEveryBundledDraw) {
    DrawHistory rows = RealRows(100000);
    ASSERT_GT(rows.size(), 7000u);
    FakeClock clock{0, 1000};
    PlanEngine mainEngine(clock);
    LivePlanRecord mainRecord;
    PlanBoard board(clock, mainEngine, mainRecord, "冠军单双");
    ASSERT_TRUE(board.loadBacktest(rows));
    const PlanBoard::Row& control = board.rows().back();
    ASSERT_TRUE(control.backtest);
    EXPECT_EQ(control.backtest->record.cycles(), static_cast<int32_t>(rows.size()));
    EXPECT_EQ(JudgeRecord(control.backtest->record).verdict, kVerdictNoDifference);
}

TEST_F(PlanBoardTest, CsvTextsCarryEveryRowAndEveryCycle) {
    ASSERT_TRUE(board.loadBacktest(RealRows(200)));
    const std::string boardCsv = BoardCsvText(board, {"亚军大小"});
    std::istringstream lines(boardCsv);
    std::string header;
    std::getline(lines, header);
    EXPECT_EQ(header.rfind("plan,prediction,live_cycles,", 0), 0u);
    const auto columns = std::count(header.begin(), header.end(), ',');
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), columns) << line;
        const bool followed = line.ends_with(",1");
        EXPECT_EQ(followed, line.starts_with("亚军大小,")) << line;
    }
    EXPECT_EQ(count, board.rows().size());

    const PlanBoard::Row& row = board.rows()[1];
    const std::string cycles = CyclesCsvText(row);
    EXPECT_EQ(static_cast<size_t>(std::count(cycles.begin(), cycles.end(), '\n')),
              row.cycles.size() + 1);
    EXPECT_NE(cycles.find("\n亚军大小,1," + row.cycles.front().settledIssue + ","),
              std::string::npos);
}

} // namespace
} // namespace zorlith
