// Runs zorlith-pk10-cli in its live mode as a separate process against the in-test server.
#include "support/child_process.h"
#include "support/protocol_test_server.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr const char* kLiveLineStart = "实时预测（不含回放）：";

ProcessResult RunCli(const std::vector<std::string>& args) {
    return RunToEnd(ZORLITH_CLI, args, 40s);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(CliLiveTest, OncePrintsThePlanInTheWindowsRequestOrder) {
    ProtocolTestServer server;
    const ProcessResult result = RunCli({"--once", "--service", server.url()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("当前计划统计：总计"), std::string::npos);
    EXPECT_NE(
        result.out.find(std::to_string(std::stoll(server.newestIssue()) + 1) + "期 冠军单双【"),
        std::string::npos);
    EXPECT_NE(result.out.find("彩票有风险，投注需谨慎！\n"), std::string::npos);
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    // The live record follows the statistics: the only live cycle so far is still open, so
    // nothing has settled and the baseline is the open cycle's chance.
    const size_t live = result.out.rfind(kLiveLineStart);
    ASSERT_NE(live, std::string::npos);
    // Before anything has settled there is no rate; and the steered statistics above it say so.
    EXPECT_TRUE(result.out.substr(live).starts_with(
        "实时预测（不含回放）：已结算0期，中0期，挂0期，中奖率—，随机期望50%\n"
        "注：当前计划统计含启动时的回放，回放经过引导，不代表计划效果\n"));
    EXPECT_LT(result.out.find("当前计划统计："), live);
    EXPECT_EQ(server.kinds(),
              (std::vector<std::string>{"GETRAND", "init", "GET /newphase", "GETRAND", "newestdraw",
                                        "GETRAND", "select_draw"}));
}

TEST(CliLiveTest, PlanOptionChoosesThePlan) {
    ProtocolTestServer server;
    const ProcessResult result =
        RunCli({"--once", "--plan", "冠军大小", "--service", server.url()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("期 冠军大小【"), std::string::npos);
}

// Whether the console has printed its plan `count` times.
std::function<bool(const std::string&)> PlansShown(size_t count) {
    return [count](const std::string& out) { return Count(out, kLiveLineStart) == count; };
}

TEST(CliLiveTest, FollowsLiveDrawsAndStopsOnCtrlC) {
    ProtocolTestServer server;
    ChildProcess cli(ZORLITH_CLI, {"--service", server.url()});
    ASSERT_TRUE(cli.waitForText(Stream::Out, kLiveLineStart, 60s)) << cli.out() << cli.err();
    server.addDraw(300);
    const std::string newIssue = server.newestIssue();
    ASSERT_TRUE(cli.waitForOutput(Stream::Out, PlansShown(2), 60s)) << cli.out() << cli.err();
    cli.signal(SIGINT);
    EXPECT_EQ(cli.waitExit(10s), 0);
    EXPECT_EQ(cli.err(), "");
    const std::string out = cli.out();
    const std::string drawLine = "PK拾第" + newIssue + "期：" + server.newestNumbers() + "\n";
    const size_t drawAt = out.find(drawLine);
    ASSERT_NE(drawAt, std::string::npos) << out;
    // After the new draw: the new plan text, with the first live cycle settled and counted.
    const std::string after = out.substr(drawAt);
    EXPECT_NE(after.find("<" + newIssue + "期>→"), std::string::npos);
    EXPECT_NE(after.find("实时预测（不含回放）：已结算1期，"), std::string::npos);
}

// The line of one cycle in the plan text, from its issue to its end.
std::string CycleLine(const std::string& planText, const std::string& issueAndPlan) {
    const size_t at = planText.rfind(issueAndPlan);
    return at == std::string::npos ? std::string()
                                   : planText.substr(at, planText.find('\n', at) - at);
}

// What the console printed while it followed one new draw with `args`, and the alert of it.
struct FollowedDraw {
    std::string out;
    std::string issue;
    size_t alertAt = std::string::npos;
    std::string alert;
};

FollowedDraw FollowOneDraw(ProtocolTestServer& server, std::vector<std::string> args) {
    args.insert(args.end(), {"--service", server.url()});
    ChildProcess cli(ZORLITH_CLI, args);
    FollowedDraw followed;
    EXPECT_TRUE(cli.waitForText(Stream::Out, kLiveLineStart, 60s)) << cli.out() << cli.err();
    server.addDraw(300);
    followed.issue = server.newestIssue();
    EXPECT_TRUE(cli.waitForText(Stream::Out, "提醒：", 60s)) << cli.out() << cli.err();
    EXPECT_TRUE(cli.waitForOutput(Stream::Out, PlansShown(2), 60s)) << cli.out() << cli.err();
    cli.signal(SIGINT);
    EXPECT_EQ(cli.waitExit(10s), 0);
    EXPECT_EQ(cli.err(), "");
    followed.out = cli.out();
    followed.alertAt = followed.out.find("提醒：");
    if (followed.alertAt != std::string::npos) {
        followed.alert = followed.out.substr(
            followed.alertAt, followed.out.find('\n', followed.alertAt) - followed.alertAt);
    }
    return followed;
}

TEST(CliLiveTest, AFollowedPlansDrawIsToldOnALineOfItsOwn) {
    ProtocolTestServer server;
    // The main plan is the one of --plan, and it is followed unless --follow names others.
    const FollowedDraw followed = FollowOneDraw(server, {"--plan", "冠军大小"});
    // The plan text's cycle of the draw and the alert tell the same outcome of the same plan.
    const std::string cycle = CycleLine(followed.out, followed.issue + "期 冠军大小【");
    ASSERT_FALSE(cycle.empty()) << followed.out;
    const bool hit = cycle.ends_with("→中");
    EXPECT_EQ(followed.alert, "提醒：PK拾第" + followed.issue + "期已开奖：开奖号码：" +
                                  server.newestNumbers() + "；冠军大小：" + (hit ? "中" : "未中"))
        << followed.out;
    // After the plan text of the draw, which the alert follows.
    EXPECT_LT(followed.out.find("<" + followed.issue + "期>→"), followed.alertAt) << followed.out;
}

TEST(CliLiveTest, EveryFollowedPlanIsToldInTheOrderGiven) {
    ProtocolTestServer server;
    const FollowedDraw followed =
        FollowOneDraw(server, {"--follow", "10号单双", "--follow", "冠军单双"});
    const size_t tenth = followed.alert.find("；10号单双：");
    const size_t champion = followed.alert.find("；冠军单双：");
    ASSERT_NE(tenth, std::string::npos) << followed.out;
    ASSERT_NE(champion, std::string::npos) << followed.out;
    EXPECT_LT(tenth, champion) << followed.alert;
}

TEST(CliLiveTest, DrawsMissedDuringAnOutageAreEachCheckedAgainstTheirOwnIssue) {
    ProtocolTestServer server;
    ChildProcess cli(ZORLITH_CLI, {"--service", server.url()});
    ASSERT_TRUE(cli.waitForText(Stream::Out, kLiveLineStart, 60s)) << cli.out() << cli.err();
    // Three draws at once, the middle issue never drawn: the console missed them.
    const int64_t start = std::stoll(server.newestIssue());
    server.addDraw(300);
    server.addDraw(300, 1);
    server.addDraw(300);
    ASSERT_TRUE(cli.waitForOutput(Stream::Out, PlansShown(2), 60s)) << cli.out() << cli.err();
    cli.signal(SIGINT);
    EXPECT_EQ(cli.waitExit(10s), 0);
    EXPECT_EQ(cli.err(), "");
    const std::string out = cli.out();
    // Every draw that came is shown, oldest first.
    size_t at = 0;
    for (const int64_t issue : {start + 1, start + 3, start + 4}) {
        at = out.find("PK拾第" + std::to_string(issue) + "期：", at);
        ASSERT_NE(at, std::string::npos) << issue << "\n" << out;
    }
    const std::string plan = out.substr(at);
    // Each cycle line names its own issue and the draw of that issue; the cycle of the issue
    // without a draw has no outcome, and the draw after it settles nothing but opens the next.
    for (const int64_t issue : {start + 1, start + 4}) {
        const std::string issueText = std::to_string(issue);
        EXPECT_NE(plan.find(issueText + "期 冠军单双【"), std::string::npos) << plan;
        EXPECT_NE(plan.find("<" + issueText + "期>→"), std::string::npos) << plan;
    }
    EXPECT_EQ(plan.find("<" + std::to_string(start + 3) + "期>"), std::string::npos) << plan;
    const std::string voidLine = std::to_string(start + 2) + "期 冠军单双【";
    const size_t voidAt = plan.find(voidLine);
    ASSERT_NE(voidAt, std::string::npos) << plan;
    EXPECT_EQ(plan.substr(voidAt, plan.find('\n', voidAt) - voidAt).find("→无开奖") ==
                  std::string::npos,
              false)
        << plan;
    // The cycle open when start-up ended and the one after the gap settled; the void one counts
    // nowhere.
    EXPECT_NE(plan.find("实时预测（不含回放）：已结算2期，"), std::string::npos) << plan;
}

struct FailureRow {
    std::string name;
    Fault fault;
    std::string rows;
    std::string firstLine;
};

void PrintTo(const FailureRow& row, std::ostream* out) {
    *out << row.name;
}

class CliDrawFailureTest : public testing::TestWithParam<FailureRow> {};

TEST_P(CliDrawFailureTest, PrintsTheWindowsMessagesAndExitsOne) {
    ProtocolTestServer server;
    if (GetParam().fault == Fault::None) {
        server.setRowsText(GetParam().rows);
    } else {
        server.setFault("select_draw", GetParam().fault);
    }
    const ProcessResult result = RunCli({"--once", "--service", server.url()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GetParam().firstLine + "\n获取网络开奖数据失败！\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliDrawFailureTest,
    testing::Values(
        FailureRow{"EmptyRows", Fault::None, "",
                   "查询最近开奖数据失败！开奖数据格式错误\n没有开奖记录"},
        FailureRow{
            "ShortRows", Fault::None, "a|+|b|+|c",
            "查询最近开奖数据失败！开奖数据格式错误\n第 1 行：应为以“|+|”分隔的 5 项，实有 3 项"},
        FailureRow{
            "OneCarEverywhere", Fault::None,
            "1|+|556342|+|2026-12-12 10:05:00|+|01,01,01,01,01,01,01,01,01,01|+|7",
            "查询最近开奖数据失败！开奖数据格式错误\n第 1 行：第 556342 期的号码“01,01,01,01,"
            "01,01,01,01,01,01”中 1 出现了不止一次"},
        FailureRow{
            "CarEleven", Fault::None,
            "1|+|556342|+|2026-12-12 10:05:00|+|11,02,03,04,05,06,07,08,09,10|+|7",
            "查询最近开奖数据失败！开奖数据格式错误\n第 1 行：第 556342 期的号码“11,02,03,04,"
            "05,06,07,08,09,10”中的“11”不是 01 到 10 之间的号码"},
        FailureRow{"IssuesGoingBackwards", Fault::None,
                   "1|+|556341|+|2026-12-12 10:00:00|+|01,02,03,04,05,06,07,08,09,10|+|7\r\n"
                   "1|+|556342|+|2026-12-12 10:05:00|+|02,01,03,04,05,06,07,08,09,10|+|7",
                   "查询最近开奖数据失败！开奖数据格式错误\n第 2 行：第 556342 期不早于上一行的第 "
                   "556341 期（应从新到旧，每期只出现一次）"},
        FailureRow{"Refused", Fault::ErrcodeOne, "",
                   "查询最近开奖数据失败！获取最新开奖数据失败!测试服务拒绝 错误代码：1"},
        FailureRow{"Http500", Fault::Http500Html, "",
                   "查询最近开奖数据失败！获取最新开奖数据失败!服务器访问错误! 错误代码：9999"},
        FailureRow{"NotJson", Fault::NotJson, "",
                   "查询最近开奖数据失败！获取最新开奖数据失败!服务器访问错误! 错误代码：9999"},
        FailureRow{"EmptyBody", Fault::EmptyBody, "",
                   "查询最近开奖数据失败！获取最新开奖数据失败!服务器访问失败! 错误代码：9999"},
        FailureRow{"DataDoesNotOpen", Fault::DataDoesNotOpen, "",
                   "查询最近开奖数据失败！获取最新开奖数据失败!服务器访问错误!2 错误代码：9999"},
        FailureRow{"RowsNestedTooDeep", Fault::NestedTooDeep, "",
                   "查询最近开奖数据失败！获取最新开奖数据失败!服务器访问错误! 错误代码：9999"},
        FailureRow{"NeverAnswers", Fault::NeverAnswer, "",
                   "查询最近开奖数据失败！获取最新开奖数据失败!服务器访问失败! 错误代码：9999"}),
    [](const testing::TestParamInfo<FailureRow>& row) { return row.param.name; });

TEST(CliLiveTest, FailingNewestDrawDoesNotStopStartUp) {
    ProtocolTestServer server;
    server.setFault("newestdraw", Fault::DataDoesNotOpen);
    server.setFault("newphase", Fault::EmptyBody);
    const ProcessResult result = RunCli({"--once", "--service", server.url()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(kLiveLineStart), std::string::npos);
}

TEST(CliLiveTest, NewestDrawNestedTooDeepDoesNotStopStartUp) {
    ProtocolTestServer server;
    server.setFault("newestdraw", Fault::DataNestedTooDeep);
    const ProcessResult result = RunCli({"--once", "--service", server.url()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find(kLiveLineStart), std::string::npos);
}

TEST(CliLiveTest, EscapeSequencesFromTheServiceNeverReachTheTerminal) {
    ProtocolTestServer server;
    server.setVersion("9.9\x1b]0;owned\x07\x1b[2J");
    const ProcessResult result = RunCli({"--service", server.url()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "ZorlithPK10平刷冠军单双已经更新至9.9?]0;owned??[2J\n点击确定立即更新\n");
}

TEST(CliLiveTest, NewerVersionPrintsTheQuestionAndExitsZero) {
    ProtocolTestServer server;
    server.setVersion("1.2");
    const ProcessResult result = RunCli({"--service", server.url()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "ZorlithPK10平刷冠军单双已经更新至1.2\n点击确定立即更新\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(server.kinds(), (std::vector<std::string>{"GETRAND", "init"}));
}

struct UsageRow {
    std::string name;
    std::vector<std::string> args;
};

void PrintTo(const UsageRow& row, std::ostream* out) {
    *out << row.name;
}

class CliLiveUsageTest : public testing::TestWithParam<UsageRow> {};

TEST_P(CliLiveUsageTest, RefusesWithOneLineAndExitTwo) {
    const ProcessResult result = RunCli(GetParam().args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Count(result.err, "\n"), 1U) << result.err;
    EXPECT_TRUE(result.err.ends_with("\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliLiveUsageTest,
    testing::Values(UsageRow{"UnknownOption", {"--fast"}},
                    UsageRow{"ServiceWithoutValue", {"--service"}},
                    UsageRow{"OnceWithValue", {"--once=1"}},
                    UsageRow{"UnknownPlan",
                             {"--plan", "冠军单双 ", "--service", "http://127.0.0.1:1/"}},
                    UsageRow{"FullWidthDigits", {"--plan", "冠军５码"}},
                    UsageRow{"FollowingAPlanOffTheBoard",
                             {"--follow", "冠军7码", "--service", "http://127.0.0.1:1/"}},
                    UsageRow{"StreakOfOne", {"--streak", "1"}},
                    UsageRow{"StreakNotANumber", {"--streak", "五"}}),
    [](const testing::TestParamInfo<UsageRow>& row) { return row.param.name; });

} // namespace
} // namespace zorlith
