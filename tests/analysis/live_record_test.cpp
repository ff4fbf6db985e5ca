#include "analysis/live_record.h"
#include "analysis/plan_roster.h"
#include "plan/plan_presenter.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace testing_support;

class CapturingView final : public PlanView {
public:
    void replacePlanText(const std::string& text) override { last = text; }
    void moveCaretToEnd() override {}
    void pumpEvents() override {}
    std::string last;
};

DrawRecord Record(int32_t issue, const char* numbers) {
    return DrawRecord{"1", std::to_string(issue), {}, numbers, 7};
}

// Newest first, as the stored draws are.
DrawHistory History(int32_t newestIssue, std::initializer_list<const char*> newestFirst) {
    DrawHistory history;
    int32_t issue = newestIssue;
    for (const char* numbers : newestFirst) {
        history.push_back(Record(issue--, numbers));
    }
    return history;
}

// The main plan of a roster, as the live loop feeds it: a name no plan describes, so that the
// test gives it a slot of its own.
class LiveRecordTest : public testing::Test {
protected:
    FakeClock clock{0, 4321};
    PlanRoster roster{clock, "测试"};
    PlanEngine& engine = roster.mainEngine();
    const LivePlanRecord& record = roster.mainRow().live;
};

TEST_F(LiveRecordTest, CountsOnlyCyclesThatLiveDrawsOpenedAndSettled) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(1, "", 0);
    engine.setWipeOnLosingStreak(1);
    // The replay steers every cycle, including the one the newest stored draw settles.
    roster.replayMain(History(10, {kHitDraw, kMissDraw, kHitDraw, kMissDraw}), 4);
    EXPECT_EQ(record.record().cycles(), 0);

    roster.feedLive(Record(11, kMissDraw));
    roster.feedLive(Record(12, kMissDraw)); // the second miss wipes the engine's list
    roster.feedLive(Record(13, kHitDraw));
    EXPECT_EQ(record.record().cycles(), 3);
    EXPECT_EQ(record.record().hits(), 1);
    EXPECT_EQ(record.record().currentStreak(), 1);
}

TEST_F(LiveRecordTest, TheOpenCycleIsNotCounted) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(3, "", 0);
    // The replay leaves the steered cycle 19-21 open; the live draw 21 settles it uncounted.
    roster.replayMain(History(20, {kMissDraw, kMissDraw}), 2);
    roster.feedLive(Record(21, kMissDraw));
    // The live cycle 22-24 has seen two misses and is still open.
    roster.feedLive(Record(22, kMissDraw));
    roster.feedLive(Record(23, kMissDraw));
    EXPECT_EQ(record.record().cycles(), 0);
    roster.feedLive(Record(24, kMissDraw));
    EXPECT_EQ(record.record().cycles(), 1);
    EXPECT_EQ(record.record().hits(), 0);
}

TEST_F(LiveRecordTest, ARebuildDoesNotCountTheSteeredCycles) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(1, "", 0);
    const DrawHistory history = History(30, {kHitDraw, kHitDraw, kMissDraw});
    roster.replayMain(history, 3);
    roster.feedLive(Record(31, kHitDraw));
    ASSERT_EQ(record.record().cycles(), 1);
    roster.rebuildMain(History(31, {kHitDraw, kHitDraw, kHitDraw, kMissDraw}));
    EXPECT_EQ(record.record().cycles(), 1);
    roster.feedLive(Record(32, kMissDraw));
    EXPECT_EQ(record.record().cycles(), 2);
}

TEST(LiveRecordLineTest, TheLineFollowsTheStatisticsWithItsChanceBaseline) {
    FakeClock clock{0, 4321};
    PlanRoster roster{clock, "冠亚和值大小"};
    const LivePlanRecord& record = roster.mainRow().live;
    CapturingView view;
    PlanPresenter presenter(roster.mainEngine());
    presenter.setup(view, "冠亚和值大小");
    roster.replayMain(History(40, {kHitDraw, kMissDraw}), 2);
    presenter.showPlan(roster.statisticsLine());
    // Nothing settled yet: the baseline is the open cycle's own chance, 8/90 for "小" (8.89 %)
    // or 82/90 for "大" (91.11 %).
    const std::string open = roster.mainEngine().slots().front().cycles.back().prediction;
    const std::string expected = open == "小" ? "8.89" : "91.11";
    EXPECT_EQ(record.statisticsLine(),
              "实时预测（不含回放）：已结算0期，中0期，挂0期，中奖率—，随机期望" + expected + "%");
    const size_t statistics = view.last.find("当前计划统计：");
    const size_t live = view.last.find("\r\n实时预测（不含回放）：");
    ASSERT_NE(live, std::string::npos);
    EXPECT_LT(statistics, live);
    EXPECT_LT(live, view.last.find("彩票有风险"));

    roster.feedLive(Record(41, kHitDraw));
    // The settled cycle's chance is the baseline now.
    EXPECT_EQ(record.statisticsLine().substr(record.statisticsLine().rfind("随机期望")),
              "随机期望" + expected + "%");
    EXPECT_EQ(record.record().cycles(), 1);
}

} // namespace
} // namespace zorlith
