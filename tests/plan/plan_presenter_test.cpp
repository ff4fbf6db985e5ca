/*
 * Checks that PlanPresenter writes the plan text to a bound PlanView, and that ReplaySteered feeds
 * a stored draw history into the engine oldest first. RecordingView logs each view call as one
 * letter, so the call order can be compared as a string, and it keeps every text written. The
 * fixture adds one champion slot, calls setCycleIssues(1, "", 0) and setWipeOnLosingStreak(0),
 * then binds the view. Tests then feed draws or histories and compare the written text with
 * PlanTextWithStatistics.
 */
#include "plan/plan_presenter.h"
#include "plan/plan_text.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace testing_support;

// Letters: T for a text replacement, C for the caret move, P for an event pump.
class RecordingView final : public PlanView {
public:
    void replacePlanText(const std::string& text) override {
        texts.push_back(text);
        calls += "T";
    }
    void moveCaretToEnd() override { calls += "C"; }
    void pumpEvents() override { calls += "P"; }
    std::vector<std::string> texts;
    std::string calls;
};

// Index 0 is the newest draw, and issues count down from newestIssue: HistoryOf(50, 500) runs from
// "500" at the front to "451" at the back. Records with i divisible by 3 (0, 3, 6 and so on) carry
// kHitDraw and the rest carry kMissDraw.
DrawHistory HistoryOf(int32_t count, int32_t newestIssue) {
    DrawHistory history;
    for (int32_t i = 0; i < count; ++i) {
        history.push_back(DrawRecord{
            "t", std::to_string(newestIssue - i), {}, i % 3 == 0 ? kHitDraw : kMissDraw, 100 + i});
    }
    return history;
}

class PlanPresenterTest : public testing::Test {
protected:
    // The slot is added before it is configured, and the view is bound last, after the engine is
    // ready.
    void SetUp() override {
        engine.addSlot(ChampionOnePredictor("冠军单双"));
        engine.setCycleIssues(1, "", 0);
        engine.setWipeOnLosingStreak(0);
        presenter.setup(view, "冠军单双");
    }

    // Members are constructed in declaration order. The clock must come before the engine that
    // takes it, and the engine before the presenter that takes it.
    FakeClock clock{0, 4321};
    PlanEngine engine{clock};
    PlanPresenter presenter{engine};
    RecordingView view;
};

TEST_F(PlanPresenterTest, ShowPlanWritesTheTextWithTheLiveLineThenLetsEventsRun) {
    engine.feedDraw("100", kHitDraw, 4321, "");
    const std::string liveLine = "实时预测（不含回放）：已结算0期";
    presenter.showPlan(liveLine);
    // Exactly one of each call, in this order: replace the text, move the caret to its end, then
    // pump events.
    EXPECT_EQ(view.calls, "TCP");
    ASSERT_EQ(view.texts.size(), 1u);
    EXPECT_EQ(view.texts[0], PlanTextWithStatistics(engine, "冠军单双", liveLine));
    EXPECT_NE(view.texts[0].find(liveLine), std::string::npos);
}

// Even with no draw fed, showPlan still writes one text: the statistics-only output.
TEST_F(PlanPresenterTest, AnEngineThatHasSeenNoDrawStillWritesItsText) {
    presenter.showPlan();
    ASSERT_EQ(view.texts.size(), 1u);
    EXPECT_EQ(view.texts[0], PlanTextWithStatistics(engine, "冠军单双"));
}

TEST_F(PlanPresenterTest, ReplaySteeredFeedsOldestFirstAndLeavesTheNewestToALiveFeed) {
    const DrawHistory history = HistoryOf(50, 500);
    std::vector<std::string> visited;
    ReplaySteered(engine, history, history.size(),
                  [&](const DrawRecord& record) { visited.push_back(record.issue); });
    // Forty-nine records are visited, from "451" up to "499". The newest, "500", is never fed. It
    // appears only as the open cycle the last fed draw leaves behind, which is why there are 50
    // cycles.
    ASSERT_EQ(visited.size(), 49u);
    EXPECT_EQ(visited.front(), "451");
    EXPECT_EQ(visited.back(), "499");
    const auto& cycles = engine.slots()[0].cycles;
    EXPECT_EQ(cycles.front().firstIssue, "451");
    EXPECT_EQ(cycles.back().firstIssue, "500");
    EXPECT_EQ(cycles.size(), 50u);
    EXPECT_TRUE(view.texts.empty()); // a replay writes no text
}

TEST_F(PlanPresenterTest, ReplaySteeredSkipsEmptyRecordsAtTheOldEnd) {
    DrawHistory history = HistoryOf(3, 500);
    // resize pads with default records after the three real ones, which is the old end of the
    // history.
    history.resize(50);
    std::vector<std::string> visited;
    ReplaySteered(engine, history, history.size(),
                  [&](const DrawRecord& record) { visited.push_back(record.issue); });
    // The callback still sees all 49 non-newest records, padding included. The engine only takes
    // "498" and "499", leaving cycles 498 and 499 settled and 500 open.
    EXPECT_EQ(visited.size(), 49u);
    EXPECT_EQ(engine.slots()[0].cycles.front().firstIssue, "498");
    EXPECT_EQ(engine.slots()[0].cycleCount(), 3);
}

// One record leaves nothing older than the newest to feed. An empty history with a count of 50
// also yields no cycles.
TEST_F(PlanPresenterTest, ReplaySteeredOfAShortOrEmptyHistoryIsSafe) {
    ReplaySteered(engine, HistoryOf(1, 10), 1);
    EXPECT_TRUE(engine.slots()[0].cycles.empty());
    ReplaySteered(engine, {}, 50);
    EXPECT_TRUE(engine.slots()[0].cycles.empty());
}

// setup is never called, so no view is bound. showPlan writes nothing, and the slot gains no
// cycle.
TEST(PlanPresenterUnboundTest, ShowPlanWithoutAViewWritesNothing) {
    FakeClock clock{0, 1000};
    PlanEngine engine(clock);
    engine.addSlot(ChampionOnePredictor());
    PlanPresenter presenter(engine);
    presenter.showPlan("实时预测");
    EXPECT_EQ(engine.slots()[0].cycleCount(), 0);
}

} // namespace
} // namespace zorlith
