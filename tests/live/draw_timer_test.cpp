#include "base/local_time.h"
#include "live/draw_timer.h"
#include "protocol/service_request.h"
#include "startup/startup_stages.h"
#include "support/protocol_test_server.h"
#include "support/service_test_support.h"
#include "support/startup_test_support.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// Start-up against a server whose next draw is five minutes away, with a clock the test moves.
class DrawTimerTest : public testing::Test {
protected:
    void SetUp() override {
        clock.setNow(RealUnixNow());
        StartupOptions options;
        options.primaryEndpoint = server.url("/");
        options.fallbackEndpoint = server.url("/");
        ASSERT_EQ(RunStartup(context, timer.issueClock(), view, view, options),
                  StartupOutcome::Ready);
        view.events.clear();
    }

    ProtocolTestServer server{60, 300};
    CurlTransport transport{CurlTransport::Limits{1000ms, 2000ms}};
    FakeClock clock;
    AppContext context{transport, clock};
    RecordingView view;
    DrawTimer timer{context, view};
};

TEST_F(DrawTimerTest, WorksOnEveryThirdTick) {
    EXPECT_FALSE(timer.tick());
    EXPECT_FALSE(timer.tick());
    EXPECT_TRUE(view.events.empty());
    EXPECT_FALSE(timer.tick());
    EXPECT_EQ(view.events.size(), 1U);
    EXPECT_TRUE(view.events[0].starts_with("value:0")) << view.events[0];
}

TEST_F(DrawTimerTest, CountdownLabelsAreWrittenOnlyWhenTheyChange) {
    EXPECT_FALSE(timer.step());
    EXPECT_FALSE(timer.step());
    const auto firstValues = view.only("value:");
    ASSERT_EQ(firstValues.size(), 1U);
    EXPECT_TRUE(view.only("caption:").empty()); // the counting caption stands from the start
    clock.advance(1);
    EXPECT_FALSE(timer.step());
    EXPECT_EQ(view.only("value:").size(), 2U);
}

TEST_F(DrawTimerTest, DueDrawIsPolledUntilItArrives) {
    const size_t exchangesAtStart = server.exchanges().size();
    clock.advance(301);
    EXPECT_FALSE(timer.step());
    EXPECT_EQ(view.events, (std::vector<std::string>{"value:", "caption:正在开奖……"}));
    // Only the latest-issue text was read: it still names the current draw.
    EXPECT_EQ(server.exchanges().size(), exchangesAtStart + 1);

    view.events.clear();
    EXPECT_FALSE(timer.step()); // within 6 s of the last attempt: no request at all
    EXPECT_TRUE(view.events.empty());
    EXPECT_EQ(server.exchanges().size(), exchangesAtStart + 1);

    server.addDraw(900); // the next one is due well after the moved clock
    clock.advance(6);
    EXPECT_TRUE(timer.step());
    const std::string issue = server.newestIssue();
    // The draws are shown at once, then the plan.
    EXPECT_EQ(view.events,
              (std::vector<std::string>{"row:" + issue + "|" + server.newestNumbers(),
                                        "latest:PK拾第" + issue + "期：|" + server.newestNumbers(),
                                        "plan"}));
    EXPECT_EQ(context.history.size(), 51U);
    EXPECT_EQ(context.history.front().issue, issue);
    EXPECT_EQ(context.latestUpdate.newest.issue, issue);
    EXPECT_NE(view.planText.find(issue), std::string::npos);

    view.events.clear();
    EXPECT_FALSE(timer.step());
    EXPECT_EQ(view.only("caption:"), std::vector<std::string>{"caption:开奖剩余时间： "});
}

TEST_F(DrawTimerTest, TwoDrawsStackNewestFirst) {
    for (int draw = 0; draw < 2; ++draw) {
        server.addDraw(-1);
        clock.advance(400);
        EXPECT_TRUE(timer.step());
    }
    EXPECT_EQ(context.history.size(), 52U);
    const auto rows = view.only("row:");
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[1], "row:" + context.history[0].issue + "|" + context.history[0].numbers);
    EXPECT_EQ(rows[0], "row:" + context.history[1].issue + "|" + context.history[1].numbers);
    EXPECT_EQ(std::stoll(context.history[0].issue), std::stoll(context.history[1].issue) + 1);
}

TEST_F(DrawTimerTest, AClearDuringALiveDrawRebuildsFromAHistoryThatHoldsIt) {
    // The clear button, clicked whenever the window processes events during the step.
    bool clearing = false;
    view.onPump = [&] {
        if (!clearing) {
            clearing = true;
            timer.rebuildMainPlan();
            clearing = false;
        }
    };
    server.addDraw(900);
    clock.advance(400);
    ASSERT_TRUE(timer.step());
    const std::string planAfterClicks = view.planText;

    view.onPump = nullptr;
    timer.rebuildMainPlan();
    EXPECT_EQ(planAfterClicks, view.planText);
    EXPECT_EQ(context.history.front().issue, server.newestIssue());
}

// Start-up whose own poll of the newest draw failed, so that the clock knows no draw yet.
class DrawTimerAfterFailedPollTest : public DrawTimerTest {
protected:
    void SetUp() override {
        server.setFault("newestdraw", Fault::ErrcodeOne);
        DrawTimerTest::SetUp();
        server.setFault("newestdraw", Fault::None);
    }
};

TEST_F(DrawTimerAfterFailedPollTest, TheDrawStartUpHoldsIsNotFedAgain) {
    const std::string newestAtStart = context.history.front().issue;
    clock.advance(IssueClock::kPollInterval + 1);
    EXPECT_FALSE(timer.step());
    EXPECT_EQ(context.latestUpdate.newest.issue, newestAtStart); // the poll itself succeeded
    EXPECT_EQ(context.history.size(), 50U);
    EXPECT_TRUE(view.only("row:").empty());
    EXPECT_TRUE(view.only("plan").empty());

    server.addDraw(900);
    clock.advance(400); // past the coming draw's time that the successful poll brought
    EXPECT_TRUE(timer.step());
    EXPECT_EQ(context.history.size(), 51U);
    EXPECT_EQ(view.only("row:").size(), 1U);
}

// Every settled or void cycle of the main plan names its own issue: the one that settled it, or
// none at all. No cycle is ever settled by the draw of another issue.
void ExpectEveryCycleNamesItsOwnIssue(const AppContext& context) {
    for (const PlanCycle& cycle : context.roster.mainEngine().slots().front().cycles) {
        if (cycle.state == kCycleHit || cycle.state == kCycleMiss) {
            EXPECT_EQ(cycle.checkedIssue, cycle.firstIssue);
        }
        if (cycle.state == kCycleVoid) {
            EXPECT_EQ(cycle.checkedIssue, "");
        }
    }
}

// Draws that came while the program was not polling: a laptop asleep, a network down, a
// service restarted.
class DrawTimerCatchUpTest : public DrawTimerTest {
protected:
    std::vector<std::string> issuesFed(const DrawBatch& batch) {
        std::vector<std::string> issues;
        for (const DrawRecord& draw : batch.fed) {
            issues.push_back(draw.issue);
        }
        return issues;
    }
    int64_t newestAtStart() const { return std::stoll(context.history.front().issue); }
};

TEST_F(DrawTimerCatchUpTest, DrawsMissedWhileNotPollingAreFedOldestFirst) {
    const int64_t start = newestAtStart();
    for (int draw = 0; draw < 4; ++draw) {
        server.addDraw(900);
    }
    clock.advance(400);
    const DrawBatch batch = timer.step();
    EXPECT_EQ(issuesFed(batch),
              (std::vector<std::string>{std::to_string(start + 1), std::to_string(start + 2),
                                        std::to_string(start + 3), std::to_string(start + 4)}));
    ASSERT_EQ(context.history.size(), 54U);
    for (int64_t back = 0; back < 4; ++back) {
        EXPECT_EQ(context.history[static_cast<size_t>(back)].issue,
                  std::to_string(start + 4 - back));
    }
    EXPECT_EQ(view.only("row:").size(), 4U);
    // The plan was shown once, after every draw had reached it.
    EXPECT_EQ(view.only("plan").size(), 1U);
    ExpectEveryCycleNamesItsOwnIssue(context);
    const std::vector<PlanCycle>& cycles = context.roster.mainEngine().slots().front().cycles;
    EXPECT_EQ(cycles.back().firstIssue, std::to_string(start + 5));
    // Every plan of the roster saw every draw: one-issue plans settled four live cycles.
    EXPECT_EQ(context.roster.rows()[1].live.record().cycles(), 4);
    EXPECT_EQ(context.roster.mainRow().live.record().cycles(), 4);
}

TEST_F(DrawTimerCatchUpTest, ATrueGapInTheServicesDrawsVoidsTheCycleOfTheMissingIssue) {
    const int64_t start = newestAtStart();
    server.addDraw(900);
    server.addDraw(900, 1); // start + 2 never gets a draw
    server.addDraw(900);
    clock.advance(400);
    const DrawBatch batch = timer.step();
    EXPECT_EQ(issuesFed(batch),
              (std::vector<std::string>{std::to_string(start + 1), std::to_string(start + 3),
                                        std::to_string(start + 4)}));
    ExpectEveryCycleNamesItsOwnIssue(context);
    const std::vector<PlanCycle>& cycles = context.roster.mainEngine().slots().front().cycles;
    const auto missing = std::ranges::find_if(cycles, [&](const PlanCycle& cycle) {
        return cycle.firstIssue == std::to_string(start + 2);
    });
    ASSERT_NE(missing, cycles.end());
    EXPECT_EQ(missing->state, kCycleVoid);
    EXPECT_NE(view.planText.find(std::to_string(start + 2) + "期 冠军单双【"), std::string::npos);
    EXPECT_NE(view.planText.find("→无开奖"), std::string::npos) << view.planText;
    // The void cycle counts nowhere: three draws, but two settled cycles.
    EXPECT_EQ(context.roster.mainRow().live.record().cycles(), 2);
}

TEST_F(DrawTimerCatchUpTest, AGapBeyondWhatOneRequestBringsRebuildsFromTheNewestDraws) {
    for (int draw = 0; draw < kMaxSelectCount + 5; ++draw) {
        server.addDraw(900);
    }
    clock.advance(400);
    const DrawBatch batch = timer.step();
    EXPECT_TRUE(batch.rebuilt);
    EXPECT_TRUE(batch.fed.empty());
    const auto messages = view.only("message:");
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_NE(messages.front().find("重新建立"), std::string::npos) << messages.front();
    ASSERT_EQ(context.history.size(), PlanRoster::kRebuildDepth);
    EXPECT_EQ(context.history.front().issue, server.newestIssue());
    EXPECT_EQ(view.only("clearRows").size(), 1U);
    EXPECT_EQ(view.only("row:").size(), PlanRoster::kRebuildDepth);
    ExpectEveryCycleNamesItsOwnIssue(context);
    // The plans go on from the newest draw.
    EXPECT_EQ(std::stoll(context.roster.mainEngine().slots().front().cycles.back().firstIssue),
              std::stoll(server.newestIssue()) + 1);
}

TEST_F(DrawTimerCatchUpTest, MissedDrawsThatCannotBeFetchedYetAreFetchedLaterNotSkipped) {
    const int64_t start = newestAtStart();
    server.addDraw(900);
    server.addDraw(900);
    server.setFault("select_draw", Fault::ErrcodeOne);
    clock.advance(400);
    EXPECT_FALSE(timer.step());
    EXPECT_EQ(context.history.size(), 50U);
    server.setFault("select_draw", Fault::None);
    clock.advance(IssueClock::kPollInterval);
    const DrawBatch batch = timer.step();
    EXPECT_EQ(issuesFed(batch),
              (std::vector<std::string>{std::to_string(start + 1), std::to_string(start + 2)}));
}

TEST_F(DrawTimerCatchUpTest, ADrawRightAfterTheLastNeedsNoFetch) {
    server.addDraw(900);
    clock.advance(400);
    ASSERT_TRUE(timer.step());
    const auto kinds = server.kinds();
    EXPECT_EQ(std::ranges::count(kinds, "select_draw"), 1); // start-up's own
}

TEST_F(DrawTimerTest, AfterTheMachineSleptTheCountdownIsTakenFromTheServiceAgain) {
    const int64_t before = timer.issueClock().nextDrawTime();
    // The service's schedule moved while the machine slept; the wall clock ran on, the
    // monotonic clock stood still.
    server.setComingIn(120);
    timer.step();
    clock.advance(60);
    timer.step();
    EXPECT_NE(timer.issueClock().nextDrawTime(), before);
    EXPECT_EQ(timer.issueClock().nextDrawTime(),
              timer.issueClock().current().coming.drawTime->unixSeconds());
    EXPECT_LE(timer.issueClock().nextDrawTime(), RealUnixNow() + 120);
}

TEST_F(DrawTimerTest, ARequestForDrawsIsAnsweredFromTheNextWorkingTick) {
    bool answered = false;
    DrawHistory got;
    timer.requestDraws(10, [&](bool fetched, const DrawHistory& draws, const std::string& error) {
        answered = true;
        EXPECT_TRUE(fetched) << error;
        got = draws;
    });
    EXPECT_FALSE(answered);
    timer.step();
    ASSERT_TRUE(answered);
    ASSERT_EQ(got.size(), 10U);
    EXPECT_EQ(got.front().issue, server.newestIssue());
}

// The analysis board and the stake window may both wait for draws; neither is dropped.
TEST_F(DrawTimerTest, RequestsWaitingTogetherAreEachAnsweredInTheirOrder) {
    std::vector<size_t> answers;
    const auto asker = [&](bool fetched, const DrawHistory& draws, const std::string& error) {
        EXPECT_TRUE(fetched) << error;
        answers.push_back(draws.size());
    };
    timer.requestDraws(10, asker);
    timer.requestDraws(3, asker);
    timer.step();
    EXPECT_EQ(answers, (std::vector<size_t>{10, 3}));
    timer.step();
    EXPECT_EQ(answers.size(), 2U);
}

TEST_F(DrawTimerTest, NoRequestStartsInsideAnother) {
    // A tick that the window runs while it processes events during a request changes the
    // countdown only.
    int nested = 0;
    view.onPump = [&] {
        ++nested;
        EXPECT_FALSE(timer.step());
    };
    server.addDraw(900);
    clock.advance(400);
    const size_t before = server.exchanges().size();
    EXPECT_TRUE(timer.step());
    EXPECT_GT(nested, 0);
    // One poll: the latest issue, then a key and the newest draw.
    EXPECT_EQ(server.exchanges().size(), before + 3);
}

} // namespace
} // namespace zorlith
