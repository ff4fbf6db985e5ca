/*
 * Tests RunStartup against a local ProtocolTestServer over CurlTransport, covering the connection
 * through a primary endpoint with a fallback, the update offer, the newest draw, the recent draw
 * table and the plan, all captured by RecordingView as text events. A FixedUptimeClock keeps the
 * uptime-derived values steady, and DeadEndpoint gives a loopback port that refuses connections,
 * so fallback paths fail at once. Tests check the order of view events and of the server's
 * exchanges to pin which stages ran and where start-up stopped. Parameter tables cover draw-table
 * failures, version comparison and the fixed texts.
 */
#include "base/local_time.h"
#include "live/issue_clock.h"
#include "plan/plan_setup.h"
#include "predict/random_source.h"
#include "startup/startup_stages.h"
#include "support/loopback_port.h"
#include "support/protocol_test_server.h"
#include "support/row_name.h"
#include "support/service_test_support.h"
#include "support/startup_test_support.h"

#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <ostream>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A loopback address where connections are refused at once.
std::string DeadEndpoint() {
    // The static local is built on the first call and lives to the end of the program, so every
    // call names the same refusing port.
    static const RefusingLoopbackPort refusing;
    return "http://127.0.0.1:" + std::to_string(refusing.port()) + "/appinit.php";
}

class StartupStagesTest : public testing::Test {
protected:
    // The primary is the test server and the fallback is dead, so a primary failure surfaces as
    // the fallback's error.
    StartupOutcome start() {
        options.primaryEndpoint = server.url("/");
        options.fallbackEndpoint = DeadEndpoint();
        return RunStartup(context, issueClock, view, view, options);
    }

    ProtocolTestServer server;
    // Short limits keep a stalled request from holding up the test.
    CurlTransport transport{CurlTransport::Limits{1000ms, 2000ms}};
    // The uptime stays at 4242, so values derived from it are the same in each run.
    FixedUptimeClock clock{4242};
    AppContext context{transport, clock};
    // The IssueClock shares context.client; start-up leaves the newest draw in it.
    IssueClock issueClock{context.client, clock};
    RecordingView view;
    StartupOptions options;
};

TEST_F(StartupStagesTest, BuildsThePlanFromTheLatestFiftyDraws) {
    ASSERT_EQ(start(), StartupOutcome::Ready);

    // The connecting status is the first event and closing it is the last one on success.
    EXPECT_EQ(view.events.front(), "status:正在连接服务器……");
    EXPECT_EQ(view.events.back(), "closeStatus");
    EXPECT_EQ(view.only("links:"), std::vector<std::string>{"links:走势图=http://127.0.0.1/trend;"
                                                            "使用说明=http://127.0.0.1/help;"});
    EXPECT_EQ(view.only("page:"), std::vector<std::string>{"page:" + server.url("/page")});
    EXPECT_EQ(view.only("latest:"),
              std::vector<std::string>{"latest:PK拾第" + server.newestIssue() + "期：|" +
                                       server.newestNumbers()});
    EXPECT_TRUE(view.only("message:").empty());

    // Rows come oldest first, so the newest ends on top of the list.
    const auto rows = view.only("row:");
    // Start-up ends with fifty draws on the list and fifty in the history.
    ASSERT_EQ(rows.size(), 50U);
    EXPECT_EQ(rows.back(), "row:" + server.newestIssue() + "|" + server.newestNumbers());
    // The history is newest first while rows come oldest first, so the first row is the history's
    // last entry.
    EXPECT_EQ(rows.front(),
              "row:" + context.history.back().issue + "|" + context.history.back().numbers);
    EXPECT_EQ(context.history.size(), 50U);
    EXPECT_EQ(context.history.front().issue, server.newestIssue());

    // The plan is written exactly once, after all draws are in.
    EXPECT_EQ(view.planWrites, 1);
    EXPECT_NE(view.planText.find("当前计划统计：总计"), std::string::npos);
    EXPECT_EQ(context.presenter.planName(), "冠军单双");
    EXPECT_EQ(issueClock.current().newest.issue, server.newestIssue());

    // Each of the three service calls is preceded by its own GETRAND key exchange, while GET
    // /newphase is a plain fetch with no exchange.
    EXPECT_EQ(server.kinds(),
              (std::vector<std::string>{"GETRAND", "init", "GET /newphase", "GETRAND", "newestdraw",
                                        "GETRAND", "select_draw"}));
}

// A service that names the year 9999 as the coming draw's time: once the draws are held, the
// clock takes the coming draw to be due one period after the newest, as they are spaced.
TEST(StartupComingTimeTest, InTheYear9999IsDueOnePeriodAfterTheNewest) {
    // setComingIn takes seconds from now, so the subtraction puts the announced time at the last
    // second of 9999 in local time.
    ProtocolTestServer server;
    server.setComingIn(LocalTimeToUnix("9999-12-31 23:59:59") - std::time(nullptr));
    CurlTransport transport{CurlTransport::Limits{1000ms, 2000ms}};
    FixedUptimeClock clock{4242};
    AppContext context{transport, clock};
    IssueClock issueClock{context.client, clock};
    RecordingView view;
    StartupOptions options;
    options.primaryEndpoint = server.url("/");
    options.fallbackEndpoint = DeadEndpoint();
    ASSERT_EQ(RunStartup(context, issueClock, view, view, options), StartupOutcome::Ready);
    // The announced year is still held as given; only nextDrawTime is derived from the draws.
    ASSERT_EQ(LocalDateTimeText(issueClock.current().coming.drawTime).substr(0, 4), "9999");
    ASSERT_GE(context.history.size(), 2U);
    // If the newest draw fell at T and the one before at T - 300, the period is 300 and the next
    // draw is expected at T + 300.
    const int64_t newest = context.history[0].drawTime->unixSeconds();
    const int64_t period = newest - context.history[1].drawTime->unixSeconds();
    EXPECT_EQ(issueClock.nextDrawTime(), newest + period);
}

TEST_F(StartupStagesTest, TheMainPlanIsReplayedSteeredUpToTheNewestDrawFedLive) {
    // The random source is reset before both the start-up and the hand replay so both consume the
    // same sequence; otherwise the plan texts could differ.
    ResetRandom();
    ASSERT_EQ(start(), StartupOutcome::Ready);
    // The same history replayed by hand, as the console's replay command does, writes the same
    // plan: the roster's other plans, primed after the main one, leave it as it was.
    ResetRandom();
    PlanEngine engine(clock);
    ConfigureMainPlan(engine, AppIdentity.planName, PlanSettings{});
    // All held draws are replayed steered, then the newest is fed live, the order start-up
    // follows.
    ReplaySteered(engine, context.history, context.history.size());
    const DrawRecord& newest = context.history.front();
    // Fed with the fixed clock's uptime cast to int32_t, the same value start-up saw.
    engine.feedDraw(newest.issue, newest.numbers, static_cast<int32_t>(clock.uptimeMs()), "");
    RecordingView other;
    PlanPresenter presenter(engine);
    presenter.setup(other, std::string(AppIdentity.planName));
    // The statistics line comes from the start-up's roster so the two texts can match in full.
    presenter.showPlan(context.roster.statisticsLine());
    EXPECT_EQ(other.planText, view.planText);
}

// config.drawurl records the endpoint that actually answered, here the fallback.
TEST_F(StartupStagesTest, FallbackServesWhenThePrimaryFails) {
    options.primaryEndpoint = DeadEndpoint();
    options.fallbackEndpoint = server.url("/");
    ASSERT_EQ(RunStartup(context, issueClock, view, view, options), StartupOutcome::Ready);
    EXPECT_EQ(context.config.drawurl, server.url("/"));
}

// With both endpoints dead, the only events are the status, its close and then the error message,
// so nothing past the connection stage ran.
TEST_F(StartupStagesTest, BothEndpointsFailingIsReportedAfterTheStatusCloses) {
    options.primaryEndpoint = DeadEndpoint();
    options.fallbackEndpoint = DeadEndpoint();
    ASSERT_EQ(RunStartup(context, issueClock, view, view, options), StartupOutcome::Failed);
    EXPECT_EQ(view.events, (std::vector<std::string>{
                               "status:正在连接服务器……", "closeStatus",
                               "message:初始化连接服务器失败！：服务器访问失败! 错误代码：9999"}));
}

// The primary refuses with errcode 1, but the message shown is the dead fallback's 9999 error, not
// the refusal.
TEST_F(StartupStagesTest, RefusedPrimaryAndDeadFallbackShowTheFallbacksError) {
    server.setFault("init", Fault::ErrcodeOne);
    EXPECT_EQ(start(), StartupOutcome::Failed);
    EXPECT_EQ(
        view.only("message:"),
        std::vector<std::string>{"message:初始化连接服务器失败！：服务器访问失败! 错误代码：9999"});
}

// An announced 1.2 is taken as newer, so the question is asked; declining ends start-up after
// init, before any draw is fetched or the plan is written.
TEST_F(StartupStagesTest, DeclinedUpdateEndsStartUp) {
    server.setVersion("1.2");
    view.answer = false;
    EXPECT_EQ(start(), StartupOutcome::UpdateDeclined);
    EXPECT_EQ(view.events.back(), "ask:ZorlithPK10平刷冠军单双已经更新至1.2\r\n点击确定立即更新");
    // The status closes before the question is asked.
    EXPECT_EQ(view.events[view.events.size() - 2], "closeStatus");
    EXPECT_EQ(server.kinds(), (std::vector<std::string>{"GETRAND", "init"}));
    EXPECT_EQ(view.planWrites, 0);
}

// Accepting hands off to the view with the announced version and the download URL from the server.
TEST_F(StartupStagesTest, AcceptedUpdateHandsOff) {
    server.setVersion("1.9");
    view.answer = true;
    EXPECT_EQ(start(), StartupOutcome::UpdateAccepted);
    EXPECT_EQ(view.events.back(), "handoff");
    EXPECT_EQ(view.offer.announcedVersion, "1.9");
    EXPECT_EQ(view.offer.updateUrl, server.url("/download/zorlith-pk10"));
}

// rows is the draw-table text served in place of a fault when fault is None.
struct DrawFailureRow {
    std::string name;
    Fault fault;
    std::string rows; // used when fault is None
    std::string firstMessage;
};

void PrintTo(const DrawFailureRow& row, std::ostream* out) {
    *out << row.name;
}

class DrawTableFailureTest : public StartupStagesTest,
                             public testing::WithParamInterface<DrawFailureRow> {};

// A draw-table failure shows two messages, leaves the status open and writes no plan.
TEST_P(DrawTableFailureTest, ShowsBothMessagesAndKeepsTheStatusOpen) {
    if (GetParam().fault == Fault::None) {
        server.setRowsText(GetParam().rows);
    } else {
        server.setFault("select_draw", GetParam().fault);
    }
    EXPECT_EQ(start(), StartupOutcome::Failed);
    EXPECT_EQ(view.only("message:"), (std::vector<std::string>{"message:" + GetParam().firstMessage,
                                                               "message:获取网络开奖数据失败！"}));
    EXPECT_TRUE(view.only("closeStatus").empty());
    EXPECT_EQ(view.planWrites, 0);
}

// Fields are split by |+|; ARepeatedCar's ten numbers hold 09 twice, so the row is rejected and
// the message names the row, the issue and the repeated number.
INSTANTIATE_TEST_SUITE_P(
    Rows, DrawTableFailureTest,
    testing::Values(
        DrawFailureRow{"EmptyRows", Fault::None, "",
                       "查询最近开奖数据失败！开奖数据格式错误\r\n没有开奖记录"},
        DrawFailureRow{
            "ARepeatedCar", Fault::None,
            "1|+|556342|+|2026-12-12 10:05:00|+|01,02,03,04,05,06,07,08,09,09|+|7",
            "查询最近开奖数据失败！开奖数据格式错误\r\n第 1 行：第 556342 期的号码“01,02,"
            "03,04,05,06,07,08,09,09”中 9 出现了不止一次"},
        DrawFailureRow{"Refused", Fault::ErrcodeOne, "",
                       "查询最近开奖数据失败！获取最新开奖数据失败!测试服务拒绝 错误代码：1"},
        DrawFailureRow{"Http500", Fault::Http500Html, "",
                       "查询最近开奖数据失败！获取最新开奖数据失败!服务器访问错误! 错误代码：9999"},
        DrawFailureRow{"NotJson", Fault::NotJson, "",
                       "查询最近开奖数据失败！获取最新开奖数据失败!服务器访问错误! 错误代码：9999"},
        DrawFailureRow{"EmptyBody", Fault::EmptyBody, "",
                       "查询最近开奖数据失败！获取最新开奖数据失败!服务器访问失败! 错误代码：9999"},
        DrawFailureRow{
            "DataDoesNotOpen", Fault::DataDoesNotOpen, "",
            "查询最近开奖数据失败！获取最新开奖数据失败!服务器访问错误!2 错误代码：9999"}),
    [](const testing::TestParamInfo<DrawFailureRow>& row) { return row.param.name; });

// A failed newest-draw poll is not fatal: start-up still reaches Ready, with an empty issue in the
// label and in the clock.
TEST_F(StartupStagesTest, FailedNewestDrawLeavesTheLabelsEmpty) {
    server.setFault("newestdraw", Fault::ErrcodeOne);
    ASSERT_EQ(start(), StartupOutcome::Ready);
    EXPECT_EQ(view.only("latest:"), std::vector<std::string>{"latest:PK拾第期：|"});
    EXPECT_EQ(issueClock.current().newest.issue, "");
}

// A server holding three draws yields a three-entry history; the oldest, 556300, is at the back
// and on the first row.
TEST(StartupShortTableTest, FewerRowsGiveAShorterHistoryWithoutEmptyRows) {
    ProtocolTestServer server(3);
    CurlTransport transport;
    FixedUptimeClock clock{4242};
    AppContext context(transport, clock);
    IssueClock issueClock(context.client, clock);
    RecordingView view;
    StartupOptions options;
    options.primaryEndpoint = server.url("/");
    options.fallbackEndpoint = DeadEndpoint();
    ASSERT_EQ(RunStartup(context, issueClock, view, view, options), StartupOutcome::Ready);
    ASSERT_EQ(context.history.size(), 3U);
    EXPECT_EQ(context.history[2].issue, "556300");
    const auto rows = view.only("row:");
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows.front().rfind("row:556300|", 0), 0U) << rows.front();
}

// One case: the program's own version, the announced text, and whether the announced one counts as
// newer.
struct VersionRow {
    const char* name;
    std::string own;
    std::string announced;
    bool newer;
};

// Prints the two versions being compared.
void PrintTo(const VersionRow& row, std::ostream* out) {
    *out << row.own << " vs \"" << row.announced << "\"";
}

class VersionTest : public testing::TestWithParam<VersionRow> {};

// Leading numbers compare as decimals: 1.9 beats 1.15 because 0.9 is more than 0.15, 1.10 reads as
// 1.1 and is below 1.9, and text after the number is ignored.
TEST_P(VersionTest, ComparesTheLeadingNumbers) {
    EXPECT_EQ(IsNewerVersion(GetParam().announced, GetParam().own), GetParam().newer);
}

// Text with no leading number, such as the empty string or v2, is never newer; a leading space is
// skipped, while a negative number and the out-of-range 1e400 are not newer.
INSTANTIATE_TEST_SUITE_P(Rows, VersionTest,
                         testing::Values(VersionRow{"HigherAsADecimal", "1.15", "1.2", true},
                                         VersionRow{"Same", "1.15", "1.15", false},
                                         VersionRow{"TrailingZero", "1.15", "1.150", false},
                                         VersionRow{"NineTenthsIsHigher", "1.15", "1.9", true},
                                         VersionRow{"OneTenIsBelowOneNine", "1.9", "1.10", false},
                                         VersionRow{"Empty", "1.15", "", false},
                                         VersionRow{"LeadingLetter", "1.15", "v2", false},
                                         VersionRow{"TextAfterTheNumber", "1.15", "2.0beta", true},
                                         VersionRow{"LeadingSpace", "1.15", " 1.16", true},
                                         VersionRow{"Negative", "1.15", "-3", false},
                                         VersionRow{"ExponentOutOfRange", "1.15", "1e400", false}),
                         RowName);

// Pins the fixed question, the issue label format and both endpoint texts.
TEST(StartupTextsTest, QuestionAndLabel) {
    EXPECT_EQ(UpdateQuestion("1.2"), "ZorlithPK10平刷冠军单双已经更新至1.2\r\n点击确定立即更新");
    EXPECT_EQ(IssueLabel("556342"), "PK拾第556342期：");
    EXPECT_EQ(FallbackEndpoint(), "http://127.0.0.1:19200/");
    EXPECT_TRUE(PrimaryEndpoint().ends_with("/appinit.php"));
}

} // namespace
} // namespace zorlith
