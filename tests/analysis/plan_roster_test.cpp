/*
 * Tests the roster that holds the nine back-test plans in a fixed order, any main or player plan
 * rows, and a control row that plays the main plan's shape from other seeds. Most tests share one
 * roster on a fake clock for the main plan "冠军单双" and feed it draws from RealRows, which are
 * newest first, so index 0 is the newest draw. Stored draws go in through replayMain or prime;
 * later draws go in through feedLive, and only cycles predicted before their draw count in a row's
 * live record. Back-tests, the CSV texts and the Holm adjustment read rows that loadBacktest has
 * filled.
 */
#include "analysis/backtest.h"
#include "analysis/board_table.h"
#include "analysis/plan_backtest.h"
#include "analysis/plan_record.h"
#include "analysis/plan_roster.h"
#include "base/local_time.h"
#include "plan/plan_definition.h"
#include "plan/plan_engine.h"
#include "plan/plan_setup.h"
#include "predict/attribute_predictors.h"
#include "support/bundled_draws.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace zorlith {
namespace {

using namespace testing_support;

// The bundled real draws as the service sends them: newest first, each with a seed.
DrawHistory RealRows(size_t newest) {
    // push_front reverses the bundled order, so the last bundled draw ends up at index 0.
    DrawHistory rows;
    uint32_t seed = 7;
    for (const auto& [issue, numbers] : BundledDraws()) {
        // Seeds that vary from draw to draw, as the service's do.
        seed = seed * 31u + 977u;
        // Worked seed: the first draw gets 7 × 31 + 977 = 1194, and the | 1u turns it into 1195;
        // every seed is odd and so never zero.
        rows.push_front(DrawRecord{"PK10", issue, LocalDateTime::read("2026-01-01 00:00:00"),
                                   numbers, static_cast<int32_t>(seed | 1u)});
    }
    // resize keeps the front, which holds the newest draws; a shorter bundle is kept whole.
    if (rows.size() > newest) {
        rows.resize(newest);
    }
    return rows;
}

// The clock's 4242 comes back as the uptime part of the main plan's seed in
// TheMainPlansLiveDrawIsSeededWithTheUptime.
class PlanRosterTest : public testing::Test {
protected:
    FakeClock clock{0, 4242};
    PlanRoster board{clock, "冠军单双"};
};

// The main plan names one of the nine, so row 0 is the main row and no extra row is added.
TEST_F(PlanRosterTest, NinePlansInTheirOrderThenTheControl) {
    ASSERT_EQ(board.rows().size(), kBacktestPlans.size() + 1);
    for (size_t i = 0; i < kBacktestPlans.size(); ++i) {
        EXPECT_EQ(board.rows()[i].plan, kBacktestPlans[i]);
        EXPECT_EQ(board.rows()[i].label, kBacktestPlans[i]);
        EXPECT_FALSE(board.rows()[i].control);
        EXPECT_EQ(board.rows()[i].main, i == 0);
    }
    const PlanRoster::Row& control = board.rows().back();
    EXPECT_TRUE(control.control);
    EXPECT_EQ(control.plan, "冠军单双");
    // The control keeps the main plan's name but needs its own label so that lookups by label tell
    // the two rows apart.
    EXPECT_NE(control.label, control.plan);
}

// With an unknown main plan, the main row keeps the unknown name and gets an engine with no slots,
// so its prediction is the empty string.
TEST_F(PlanRosterTest, AMainPlanNoNameDescribesLeavesTheFirstPlanAsControl) {
    PlanRoster other(clock, "没有这个计划");
    EXPECT_EQ(other.rows().back().plan, kBacktestPlans.front());
    EXPECT_EQ(other.mainRow().label, "没有这个计划");
    ASSERT_NE(other.mainRow().engine, nullptr);
    EXPECT_TRUE(other.mainRow().engine->slots().empty());
    EXPECT_EQ(other.currentPrediction(other.mainRow()), "");
}

// A main plan outside the nine is inserted at index nine, between the nine and the control, and
// the control plays it.
TEST_F(PlanRosterTest, AMainPlanBesideTheNineGetsARowOfItsOwn) {
    PlanRoster other(clock, "冠军3胆2期");
    ASSERT_EQ(other.rows().size(), kBacktestPlans.size() + 2);
    EXPECT_EQ(other.rows()[kBacktestPlans.size()].label, "冠军3胆2期");
    EXPECT_TRUE(other.rows()[kBacktestPlans.size()].main);
    EXPECT_EQ(other.rows().back().plan, "冠军3胆2期");
    EXPECT_EQ(other.find("冠军3胆2期"), &other.rows()[kBacktestPlans.size()]);
}

TEST_F(PlanRosterTest, EveryRowCountsTheCycleOpenWhenStartUpEndedAlike) {
    const DrawHistory rows = RealRows(52);
    // The two newest draws come live, the rest are stored.
    const DrawHistory stored(rows.begin() + 2, rows.end());
    // As start-up ends: the main plan's open cycle was opened by the live feed of the newest
    // stored draw.
    board.replayMain(stored, stored.size());
    // prime runs after replayMain so that every other row opens its cycle from the same stored
    // draws the main plan has already seen.
    board.prime(stored);
    for (const PlanRoster::Row& row : board.rows()) {
        EXPECT_FALSE(board.currentPrediction(row).empty()) << row.label;
        EXPECT_EQ(row.live.record().cycles(), 0) << row.label;
    }
    // Nothing live has settled, yet every rate has its baseline: the open cycle's chance.
    EXPECT_DOUBLE_EQ(board.rows()[1].live.expectedRate(), 0.5);
    EXPECT_DOUBLE_EQ(board.rows().back().live.expectedRate(), 0.5);
    EXPECT_DOUBLE_EQ(board.rows()[5].live.expectedRate(), 0.5);
    // The older live draw goes first; feeding them in issue order is what lets each draw settle
    // the cycle the one before it opened.
    for (const DrawRecord& draw : {rows[1], rows[0]}) {
        board.feedLive(draw);
    }
    // The same draw again, or an older one, changes nothing.
    board.feedLive(rows[0]);
    board.feedLive(rows[1]);
    // Every one-issue plan predicted both settled cycles before their draws: the main plan and
    // every other row show two.
    for (const size_t index : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}}) {
        EXPECT_EQ(board.rows()[index].live.record().cycles(), 2) << board.rows()[index].label;
    }
    EXPECT_EQ(board.rows().back().live.record().cycles(), 2);
    // lastStep reports whether the most recent live draw added a settled cycle to the main row's
    // record.
    EXPECT_EQ(board.mainRow().live.lastStep().counted, true);
}

TEST_F(PlanRosterTest, TheMainRowShowsTheMainEnginesPredictionAndRecord) {
    const DrawHistory rows = RealRows(3);
    board.feedLive(rows[2]);
    board.feedLive(rows[1]);
    EXPECT_EQ(board.currentPrediction(board.mainRow()),
              board.mainEngine().currentPrediction("冠军单双"));
    // The first feed opened the cycle it checked: predicted before the draw was read, it counts.
    EXPECT_EQ(board.mainRow().live.record().cycles(), 2);
    // The roster's statistics line is simply the main row's live line.
    EXPECT_EQ(board.statisticsLine(), board.mainRow().live.statisticsLine());
}

TEST_F(PlanRosterTest, TheMainPlansLiveDrawIsSeededWithTheUptime) {
    board.feedLive(DrawRecord{"t", "100", {}, kHitDraw, 0});
    PlaceOddEvenPredictor predictor;
    predictor.置参数(1, "冠军单双");
    // The main plan's live seed adds the issue, the clock's uptime and the slot's nameSeed: 100 +
    // 4242 + nameSeed here, so a predictor set up the same way predicts the same thing.
    const int32_t seed = 100 + 4242 + board.mainEngine().slots()[0].nameSeed;
    EXPECT_EQ(board.mainEngine().currentPrediction("冠军单双"), predictor.取下期预测(seed));
}

TEST_F(PlanRosterTest, TheMainPlanReplaysSteeredOldestFirstThenTheNewestLive) {
    const DrawHistory history = RealRows(50);
    std::vector<std::string> visited;
    // A count equal to the history's size replays all 50 draws; the callback sees them from the
    // oldest issue to the newest.
    board.replayMain(history, history.size(),
                     [&](const DrawRecord& record) { visited.push_back(record.issue); });
    ASSERT_EQ(visited.size(), 50u);
    EXPECT_EQ(visited.front(), history.back().issue);
    EXPECT_EQ(visited.back(), history.front().issue);
    const auto& cycles = board.mainEngine().slots()[0].cycles;
    EXPECT_EQ(cycles.front().firstIssue, history.back().issue);
    EXPECT_EQ(cycles.back().firstIssue, std::to_string(std::stoll(history.front().issue) + 1));
    // 51 cycles, because the newest draw settles the 50th and opens one more at the newest issue +
    // 1.
    EXPECT_EQ(cycles.size(), 51u);
    // Only the newest draw was live: the open cycle is a genuine prediction, nothing settled.
    EXPECT_EQ(board.mainRow().live.record().cycles(), 0);
}

TEST_F(PlanRosterTest, AMainPlanRebuildReplaysOnlyTheNewestDrawsAndKeepsItsSettings) {
    board.mainEngine().setHitPercent(73);
    const DrawHistory history = RealRows(60);
    board.replayMain(history, history.size());
    ASSERT_EQ(board.mainEngine().slots()[0].cycles.front().firstIssue, history.back().issue);
    board.rebuildMain(history);
    const auto& cycles = board.mainEngine().slots()[0].cycles;
    // The rebuild replays only the kRebuildDepth newest draws, so the first cycle starts at the
    // oldest of them, history[kRebuildDepth - 1], while the hit percent and the slot count
    // survive.
    EXPECT_EQ(cycles.front().firstIssue, history[PlanRoster::kRebuildDepth - 1].issue);
    EXPECT_EQ(cycles.back().firstIssue, std::to_string(std::stoll(history.front().issue) + 1));
    EXPECT_EQ(board.mainEngine().hitPercent(), 73);
    EXPECT_EQ(board.mainEngine().getSlotCount(), 1);
}

TEST_F(PlanRosterTest, AMainPlanRebuildOfAShortOrEmptyHistoryIsSafe) {
    const DrawHistory history = RealRows(2);
    board.rebuildMain(history);
    // With fewer draws than the rebuild depth, the whole history is replayed from its older draw;
    // an empty history leaves the slot with no cycles.
    EXPECT_EQ(board.mainEngine().slots()[0].cycles.front().firstIssue, history.back().issue);
    board.rebuildMain({});
    EXPECT_TRUE(board.mainEngine().slots()[0].cycles.empty());
}

TEST(ControlSeedTest, MixesTheIssueSoThatEqualSeedsGiveUnrelatedControls) {
    // Plain draws all carry the seed addend 1: the control must still vary from draw to draw.
    std::set<int32_t> seeds;
    // A hundred consecutive issues with the same addend must give a hundred distinct nonzero
    // seeds, and two addends must differ on the same issue.
    for (int64_t issue = 700000; issue < 700100; ++issue) {
        seeds.insert(ControlSeed(1, issue));
        EXPECT_NE(ControlSeed(1, issue), 0);
    }
    EXPECT_EQ(seeds.size(), 100U);
    EXPECT_NE(ControlSeed(5, 700000), ControlSeed(6, 700000));
}

TEST_F(PlanRosterTest, BacktestOfEveryRowKeepsItsCyclesInOrder) {
    const DrawHistory rows = RealRows(1000);
    ASSERT_TRUE(board.loadBacktest(rows));
    EXPECT_EQ(board.backtestDraws(), rows.size());
    for (const PlanRoster::Row& row : board.rows()) {
        ASSERT_TRUE(row.backtest) << row.label;
        const PlanRecord& record = row.backtest->record;
        ASSERT_EQ(row.cycles.size(), static_cast<size_t>(record.cycles())) << row.label;
        int32_t hits = 0;
        double expected = 0.0;
        // Each row's cycles must add up to its back-test record: the hit count and the sum of the
        // chances, which is expectedHits.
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
    const PlanRoster::Row& main = board.rows().front();
    const PlanRoster::Row& control = board.rows().back();
    ASSERT_EQ(control.cycles.size(), main.cycles.size());
    size_t differing = 0;
    for (size_t i = 0; i < main.cycles.size(); ++i) {
        differing += main.cycles[i].prediction != control.cycles[i].prediction ? 1u : 0u;
    }
    // Worked bounds: 1,000 fair tosses have a standard deviation of √250 ≈ 15.8, five of which are
    // about 79, so 500 ± 79 lies inside the 420 to 580 that these checks allow.
    EXPECT_GT(differing, main.cycles.size() * 42 / 100);
    EXPECT_LT(differing, main.cycles.size() * 58 / 100);
}

TEST_F(PlanRosterTest, NoDrawsNoBacktest) {
    EXPECT_FALSE(board.loadBacktest(DrawHistory{}));
}

TEST(ControlPlanTest, ComesOutNoDifferentFromChanceOverEveryBundledDraw) {
    DrawHistory rows = RealRows(100000);
    ASSERT_GT(rows.size(), 7000u);
    FakeClock clock{0, 1000};
    PlanRoster board(clock, "冠军单双");
    ASSERT_TRUE(board.loadBacktest(rows));
    const PlanRoster::Row& control = board.rows().back();
    ASSERT_TRUE(control.backtest);
    // The control settles one cycle per draw, so its cycle count equals the number of draws.
    EXPECT_EQ(control.backtest->record.cycles(), static_cast<int32_t>(rows.size()));
    EXPECT_EQ(JudgeRecord(control.backtest->record).verdict, kVerdictNoDifference);
}

TEST_F(PlanRosterTest, CsvTextsCarryEveryRowAndEveryCycle) {
    ASSERT_TRUE(board.loadBacktest(RealRows(200)));
    const std::string boardCsv = BoardCsvText(BoardRows(board), {"亚军大小"});
    std::istringstream lines(boardCsv);
    std::string header;
    std::getline(lines, header);
    // The header must start with these columns; every later line must have the same number of
    // commas, and only the followed plan's line ends with the ",1" flag.
    EXPECT_EQ(header.rfind("plan,prediction,live_cycles,", 0), 0u);
    const auto columns = std::count(header.begin(), header.end(), ',');
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), columns) << line;
        const bool followed = line.ends_with(",1");
        EXPECT_EQ(followed, line.starts_with("亚军大小,")) << line;
    }
    EXPECT_EQ(count, board.rows().size());

    const PlanRoster::Row& row = board.rows()[1];
    // The cycles text has a header line plus one line per cycle; each cycle line starts with the
    // row's label, then 1, then the settled issue.
    const std::string cycles = CyclesCsvText(row);
    EXPECT_EQ(static_cast<size_t>(std::count(cycles.begin(), cycles.end(), '\n')),
              row.cycles.size() + 1);
    EXPECT_NE(cycles.find("\n亚军大小,1," + row.cycles.front().settledIssue + ","),
              std::string::npos);
}

// The text must read as a plan definition, since the parsed result is dereferenced directly.
PlanDefinition Definition(std::string_view text) {
    const PlanNamePatterns patterns;
    return *ReadPlanDefinition(text, patterns).definition;
}

TEST_F(PlanRosterTest, APlayersPlanJoinsBeforeTheControlPrimedAndBacktested) {
    const DrawHistory history = RealRows(1000);
    // The roster is primed and back-tested before the player plan is added, so the check below
    // shows that a plan added later still gets both.
    board.prime(DrawHistory(history.begin(), history.begin() + 50));
    ASSERT_TRUE(board.loadBacktest(history));
    ASSERT_TRUE(board.addPlayerPlan(Definition("冠军5胆3期 冷30")));
    // Adding the same definition a second time is refused and leaves the row count unchanged.
    EXPECT_FALSE(board.addPlayerPlan(Definition("冠军5胆3期 冷30")));
    ASSERT_EQ(board.rows().size(), kBacktestPlans.size() + 2);
    const PlanRoster::Row& row = board.rows()[kBacktestPlans.size()];
    EXPECT_TRUE(row.player);
    EXPECT_EQ(row.label, "冠军5胆3期 冷30");
    EXPECT_TRUE(board.rows().back().control);
    // Primed with the newest draws it saw, so that its prediction waits for the next draw.
    EXPECT_EQ(board.currentPrediction(row).size(), std::string("01 02 03 04 05").size());
    EXPECT_EQ(board.preview(Definition("冠军5胆3期 冷30")).prediction,
              board.currentPrediction(row));
    // Its back-test is the one the console runs over the same draws.
    ASSERT_TRUE(row.backtest);
    const auto alone = BacktestPlan("冠军5胆3期 冷30", BacktestDrawsOf(history), std::nullopt);
    EXPECT_EQ(row.backtest->record.hits(), alone->record.hits());
    EXPECT_EQ(row.backtest->record.cycles(), alone->record.cycles());
    EXPECT_EQ(row.cycles.size(), static_cast<size_t>(alone->record.cycles()));

    // removePlayerPlan refuses a built-in plan and removes only player rows.
    EXPECT_FALSE(board.removePlayerPlan("冠军单双"));
    EXPECT_TRUE(board.removePlayerPlan("冠军5胆3期 冷30"));
    EXPECT_EQ(board.rows().size(), kBacktestPlans.size() + 1);
}

TEST_F(PlanRosterTest, APlayersPlanCountsItsLiveCyclesLikeEveryRow) {
    const DrawHistory history = RealRows(60);
    // Draws 10 to 59 prime the roster; the ten newest are then fed live from history[9] down to
    // history[0].
    board.prime(DrawHistory(history.begin() + 10, history.end()));
    ASSERT_TRUE(board.addPlayerPlan(Definition("冠军单双 上期")));
    const PlanRoster::Row* row = board.find("冠军单双 上期");
    ASSERT_NE(row, nullptr);
    // i-- > 0 runs i from 9 down to 0, feeding the oldest live draw first.
    for (size_t i = 10; i-- > 0;) {
        board.feedLive(history[i]);
    }
    // Every live draw settles the one-issue cycle opened by the draw before it.
    EXPECT_EQ(row->live.record().cycles(), 10);
    // Ten settled cycles at an even chance give 10 × 0.5 = 5 expected hits.
    EXPECT_DOUBLE_EQ(row->live.record().expectedHits(), 5.0);
}

TEST_F(PlanRosterTest, TriedDefinitionsOffTheBoardWidenTheBoardsAdjustment) {
    ASSERT_TRUE(board.loadBacktest(RealRows(1000)));
    ASSERT_TRUE(board.addPlayerPlan(Definition("亚军大小 热20")));
    // One of the three tried names is already on the board, so two are off it; noteTried rejects a
    // name it already holds and accepts a new one, which makes three.
    board.setTried({"亚军大小 热20", "冠军单双 冷10", "冠军单双 冷10 龙3"});
    EXPECT_FALSE(board.noteTried("冠军单双 冷10"));
    EXPECT_TRUE(board.noteTried("冠军单双 冷20"));
    EXPECT_EQ(board.triedOffBoard(), 3);
    const std::vector<BoardRow> rows = BoardRows(board);
    std::vector<double> pValues;
    for (const BoardRow& row : rows) {
        pValues.push_back(JudgeRecord(row.backtest->record).pValue);
    }
    // Each tried definition off the board enters the Holm adjustment as an extra p-value of 1.0,
    // so the board's adjusted values must equal Holm over its rows plus three ones.
    pValues.resize(pValues.size() + 3, 1.0);
    const std::vector<double> adjusted = HolmAdjusted(pValues);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_DOUBLE_EQ(rows[i].verdict.pAdjusted, adjusted[i]) << rows[i].label;
    }
    const std::string line = BoardTriedLine(rows, board);
    // Four tried plans in all: the three given to setTried plus the one noted afterwards.
    EXPECT_NE(line.find("已试 4 个计划"), std::string::npos) << line;
    EXPECT_NE(line.find("判定已按 " + std::to_string(rows.size() + 3) + " 个校正"),
              std::string::npos)
        << line;
}

} // namespace
} // namespace zorlith
