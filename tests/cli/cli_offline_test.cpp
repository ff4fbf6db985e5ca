// Runs zorlith-pk10-cli as a separate process, as scripts and users do.
#include "support/child_process.h"
#include "support/cli_refusal.h"
#include "support/row_name.h"
#include "support/temp_dir.h"
#include "support/whole_file.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using CliResult = zorlith::testing_support::ProcessResult;
using zorlith::testing_support::ExpectOneLineRefusal;

using zorlith::testing_support::ReadWholeFile;
using zorlith::testing_support::TempDir;

CliResult RunCli(const std::vector<std::string>& args) {
    return zorlith::testing_support::RunToEnd(ZORLITH_CLI, args);
}

const std::string kSampleRows = ZORLITH_DATA_DIR "/sample-rows.txt";

struct OutputCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
};

void PrintArgs(const std::vector<std::string>& args, std::ostream* os) {
    for (const auto& arg : args) {
        *os << (&arg == &args.front() ? "" : " ") << arg;
    }
}

void PrintTo(const OutputCase& c, std::ostream* os) {
    PrintArgs(c.args, os);
}

class CliOutputTest : public testing::TestWithParam<OutputCase> {};

TEST_P(CliOutputTest, PrintsExactlyTheAnswer) {
    const CliResult result = RunCli(GetParam().args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, GetParam().out);
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Predict, CliOutputTest,
    testing::Values(
        OutputCase{"ChampionOddEven", {"predict", "--plan", "冠军单双", "--seed", "1"}, "双\n"},
        OutputCase{"RunnerUpBigSmall", {"predict", "--plan", "亚军大小5期", "--seed", "1"}, "大\n"},
        OutputCase{
            "SeedZeroBeforeThePlan", {"predict", "--seed", "0", "--plan", "冠军单双"}, "单\n"},
        OutputCase{"ChampionFiveNumbers",
                   {"predict", "--plan", "冠军5胆3期", "--seed", "1"},
                   "01 02 05 08 10\n"},
        OutputCase{"ThirdPlaceThreeNumbers",
                   {"predict", "--plan", "季军3胆1期", "--seed", "2"},
                   "06 07 09\n"},
        OutputCase{"CarSevenPosition",
                   {"predict", "--plan", "7号车位置", "--seed", "1"},
                   "01 02 05 08 10\n"},
        OutputCase{"TopThreeCombo",
                   {"predict", "--plan", "前3名5*5*5注", "--seed", "12345"},
                   "45689,134510,356710\n"},
        OutputCase{"TopTwoCombo", {"predict", "--plan", "前2名2*3注", "--seed", "1"}, "28,1510\n"},
        OutputCase{"TopFiveSingleNumber", {"predict", "--plan", "前5独胆", "--seed", "1"}, "02\n"},
        OutputCase{"SumOddEven", {"predict", "--plan", "冠亚和值单双", "--seed", "1"}, "双\n"},
        OutputCase{"ValuesAfterEqualsSigns", {"predict", "--plan=冠军单双", "--seed=1"}, "双\n"},
        // Seeds are 32-bit: 4294967295 is -1.
        OutputCase{"LargestSeedIsMinusOne",
                   {"predict", "--plan", "冠军5胆3期", "--seed", "4294967295"},
                   "02 05 06 09 10\n"},
        OutputCase{"SeedMinusOne",
                   {"predict", "--plan", "冠军5胆3期", "--seed", "-1"},
                   "02 05 06 09 10\n"}),
    zorlith::testing_support::RowName);

INSTANTIATE_TEST_SUITE_P(
    Verify, CliOutputTest,
    testing::Values(
        OutputCase{"OddChampionHitsOdd",
                   {"verify", "--plan", "冠军单双", "--numbers", "05,01,02,03,04,06,07,08,09,10",
                    "--prediction", "单"},
                   "hit\n"},
        OutputCase{"OddChampionMissesEven",
                   {"verify", "--plan", "冠军单双", "--numbers", "05,01,02,03,04,06,07,08,09,10",
                    "--prediction", "双"},
                   "miss\n"},
        OutputCase{"NonsensePredictionMisses",
                   {"verify", "--plan", "冠军单双", "--numbers", "05,01,02,03,04,06,07,08,09,10",
                    "--prediction", "nonsense"},
                   "miss\n"},
        OutputCase{"TopThreeComboHit",
                   {"verify", "--plan", "前3名5*5*5注", "--numbers",
                    "05,03,07,01,02,04,06,08,09,10", "--prediction", "45689,134510,356710"},
                   "hit\n"},
        OutputCase{"TopThreeComboMiss",
                   {"verify", "--plan", "前3名5*5*5注", "--numbers",
                    "05,03,01,07,02,04,06,08,09,10", "--prediction", "45689,134510,356710"},
                   "miss\n"},
        OutputCase{"CarSevenPositionHit",
                   {"verify", "--plan", "7号车位置", "--numbers", "01,02,03,04,07,05,06,08,09,10",
                    "--prediction", "01 02 05 08 10"},
                   "hit\n"},
        OutputCase{"SmallSumHitsSmall",
                   {"verify", "--plan", "冠亚和值大小", "--numbers",
                    "02,03,01,04,05,06,07,08,09,10", "--prediction", "小"},
                   "hit\n"}),
    zorlith::testing_support::RowName);

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    std::string mentions;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    PrintArgs(c.args, os);
}

class CliRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(CliRefusalTest, OneLineOnStandardErrorAndExitTwo) {
    const CliResult result = RunCli(GetParam().args);
    ExpectOneLineRefusal(result, GetParam().mentions);
    EXPECT_TRUE(result.err.starts_with("zorlith-pk10-cli: ")) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CliRefusalTest,
    testing::Values(
        RefusalCase{
            "PlanWithTrailingSpace", {"predict", "--plan", "冠军单双 ", "--seed", "1"}, "plan"},
        RefusalCase{
            "PlanWithFullWidthDigit", {"predict", "--plan", "１号单双", "--seed", "1"}, "plan"},
        RefusalCase{"PlanForPlaceZero", {"predict", "--plan", "0号单双", "--seed", "1"}, "plan"},
        RefusalCase{
            "PlanWithLineBreak", {"predict", "--plan", "冠军\n单双", "--seed", "1"}, "plan"},
        RefusalCase{"PredictWithoutSeed", {"predict", "--plan", "冠军单双"}, "--seed"},
        RefusalCase{"SeedWithLetter", {"predict", "--plan", "冠军单双", "--seed", "1x"}, "--seed"},
        RefusalCase{
            "SeedAbove32Bits", {"predict", "--plan", "冠军单双", "--seed", "4294967296"}, "--seed"},
        RefusalCase{"SeedWithoutValue", {"predict", "--plan", "冠军单双", "--seed"}, "--seed"},
        RefusalCase{"UnknownOption",
                    {"predict", "--plan", "冠军单双", "--seed", "1", "--colour", "red"},
                    "--colour"},
        RefusalCase{
            "StrayArgument", {"predict", "stray", "--plan", "冠军单双", "--seed", "1"}, "stray"},
        RefusalCase{"UnknownCommand", {"guess"}, "guess"},
        RefusalCase{"VerifyThreeNumbers",
                    {"verify", "--plan", "冠军单双", "--numbers", "1,2,3", "--prediction", "单"},
                    "--numbers"},
        RefusalCase{"VerifyNumbersSeparatedBySpaces",
                    {"verify", "--plan", "冠军单双", "--numbers", "01 02 03 04 05 06 07 08 09 10",
                     "--prediction", "单"},
                    "--numbers"},
        RefusalCase{"VerifyCarEleven",
                    {"verify", "--plan", "冠军单双", "--numbers", "01,02,03,04,05,06,07,08,09,11",
                     "--prediction", "单"},
                    "--numbers"},
        RefusalCase{"VerifyNumbersWithTrailingComma",
                    {"verify", "--plan", "冠军单双", "--numbers", "01,02,03,04,05,06,07,08,09,10,",
                     "--prediction", "单"},
                    "--numbers"},
        RefusalCase{"VerifyWithoutPrediction",
                    {"verify", "--plan", "冠军单双", "--numbers", "01,02,03,04,05,06,07,08,09,10"},
                    "--prediction"},
        RefusalCase{"ReplayWithoutDraws", {"replay", "--plan", "冠军单双"}, "--draws"},
        RefusalCase{"ReplayOfAMissingFile",
                    {"replay", "--plan", "冠军单双", "--draws", "/nonexistent/rows.txt"},
                    "/nonexistent/rows.txt"},
        RefusalCase{"ReplayWipeTwo",
                    {"replay", "--plan", "冠军单双", "--draws", kSampleRows, "--wipe", "2"},
                    "--wipe"},
        RefusalCase{"ReplayZeroCycleIssues",
                    {"replay", "--plan", "冠军单双", "--draws", kSampleRows, "--cycle-issues", "0"},
                    "--cycle-issues"},
        RefusalCase{
            "ReplayHitPercentInWords",
            {"replay", "--plan", "冠军单双", "--draws", kSampleRows, "--hit-percent", "sixty"},
            "--hit-percent"},
        RefusalCase{
            "ReplayNegativeUptime",
            {"replay", "--plan", "冠军单双", "--draws", kSampleRows, "--fixed-uptime", "-1"},
            "--fixed-uptime"},
        RefusalCase{"ReplayTopSixSingleNumber",
                    {"replay", "--plan", "前6独胆", "--draws", kSampleRows},
                    "plan"}),
    zorlith::testing_support::RowName);

struct RowsFileCase {
    std::string name;
    std::string contents;
    std::string mentions;
};

void PrintTo(const RowsFileCase& c, std::ostream* os) {
    *os << c.name;
}

class CliRowsFileTest : public testing::TestWithParam<RowsFileCase> {};

TEST_P(CliRowsFileTest, MalformedRowsAreRefusedWithTheirLine) {
    const TempDir dir;
    const std::string path = dir.write("rows.txt", GetParam().contents);
    ExpectOneLineRefusal(RunCli({"replay", "--plan", "冠军单双", "--draws", path}),
                         GetParam().mentions);
}

const std::string kGoodRow = "1|+|709881|+|2025-12-11 07:00:00|+|08,07,01,02,04,03,06,09,10,05|+|9";
std::string OlderRow(const std::string& issue, const std::string& numbers) {
    return "1|+|" + issue + "|+|2025-12-11 06:55:00|+|" + numbers + "|+|1\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRowsFileTest,
    testing::Values(
        RowsFileCase{"Empty", "", "没有开奖记录"},
        RowsFileCase{"OnlyBlankLines", "\r\n\n", "没有开奖记录"},
        RowsFileCase{"FourFields",
                     kGoodRow +
                         "\r\n1|+|709880|+|2025-12-11 06:55:00|+|02,03,06,07,04,09,01,10,08,05\r\n",
                     ":2: 应为以“|+|”分隔的 5 项"},
        RowsFileCase{"SixFields", kGoodRow + "|+|extra\n", ":1: 应为以“|+|”分隔的 5 项"},
        RowsFileCase{"LetterInIssue",
                     kGoodRow + "\n" + OlderRow("70988O", "02,03,06,07,04,09,01,10,08,05"),
                     ":2: 期号"},
        RowsFileCase{"NegativeIssue", OlderRow("-1", "02,03,06,07,04,09,01,10,08,05"), ":1: 期号"},
        RowsFileCase{"IssueZero", OlderRow("0", "02,03,06,07,04,09,01,10,08,05"), ":1: 期号"},
        RowsFileCase{"NineteenDigitIssue",
                     OlderRow("1000000000000000000", "02,03,06,07,04,09,01,10,08,05"), ":1: 期号"},
        RowsFileCase{"UnreadableTime", "1|+|5|+|t|+|02,03,06,07,04,09,01,10,08,05|+|1\n",
                     ":1: 第 5 期的开奖时间"},
        RowsFileCase{"NineNumbers", OlderRow("5", "02,03,06,07,04,09,01,10,08"),
                     ":1: 第 5 期的号码"},
        RowsFileCase{"CarZero", OlderRow("5", "02,03,06,07,04,09,01,10,08,00"),
                     ":1: 第 5 期的号码"},
        RowsFileCase{"RepeatedCar", OlderRow("5", "02,02,06,07,04,09,01,10,08,05"),
                     ":1: 第 5 期的号码"},
        RowsFileCase{"IssuesGoingUp",
                     OlderRow("5", "02,03,06,07,04,09,01,10,08,05") +
                         OlderRow("6", "02,03,06,07,04,09,01,10,08,05"),
                     ":2: 第 6 期不早于"},
        RowsFileCase{"ControlBytes", std::string("\x00\x01\x02", 3), ":1: 应为以“|+|”分隔的 5 项"}),
    [](const testing::TestParamInfo<RowsFileCase>& row) { return row.param.name; });

TEST(CliReplayTest, FixedUptimeMakesTheReplayReproducible) {
    const std::vector<std::string> args = {"replay",    "--plan",         "冠军单双", "--draws",
                                           kSampleRows, "--fixed-uptime", "1000"};
    const CliResult first = RunCli(args);
    const CliResult second = RunCli(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(first.out, ReadWholeFile(ZORLITH_TESTDATA_DIR "/replay-champion-odd-even.txt"));
}

TEST(CliReplayTest, OptionsOverrideTheStartUpSettings) {
    const CliResult result = RunCli({"replay", "--plan", "冠军5胆3期", "--draws", kSampleRows,
                                     "--fixed-uptime", "1000", "--cycle-issues", "3",
                                     "--hit-percent", "90", "--wipe", "1", "--history-limit", "5"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, ReadWholeFile(ZORLITH_TESTDATA_DIR "/replay-champion-set-options.txt"));
}

TEST(CliReplayTest, EveryPlanKindReplaysTheRealDraws) {
    for (const char* plan : {"冠军单双", "亚军大小", "冠亚和值单双", "冠亚和值大小", "冠军5胆3期",
                             "7号车位置", "前5独胆", "前3名5*5*5注"}) {
        const CliResult result = RunCli({"replay", "--plan", plan, "--draws", kSampleRows});
        ASSERT_EQ(result.exitCode, 0) << plan << ": " << result.err;
        EXPECT_NE(result.out.find(std::string(plan)), std::string::npos);
        EXPECT_NE(result.out.find("当前计划统计：总计51期"), std::string::npos) << plan;
        EXPECT_TRUE(result.out.ends_with("%\n彩票有风险，投注需谨慎！\n\n")) << plan;
        EXPECT_EQ(result.out.find('\r'), std::string::npos);
    }
}

TEST(CliReplayTest, ZeroUptimeSkipsTheNewestDraw) {
    const CliResult result =
        RunCli({"replay", "--plan", "冠军单双", "--draws", kSampleRows, "--fixed-uptime", "0"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // 49 replayed draws close 49 cycles; the newest draw leaves the open cycle waiting.
    EXPECT_NE(result.out.find("709881期 冠军单双"), std::string::npos);
    EXPECT_NE(result.out.find("总计50期"), std::string::npos);
    EXPECT_EQ(result.out.find("<709881期>"), std::string::npos);
}

TEST(CliReplayTest, SeedsReadLikeEveryNumberTextAndZeroSkipsTheDraw) {
    const TempDir dir;
    std::string rows = ReadWholeFile(kSampleRows);
    const size_t oldest = rows.rfind("|+|", rows.size() - 3);
    ASSERT_NE(oldest, std::string::npos);
    rows = rows.substr(0, oldest) + "|+|abc\r\n"; // the oldest draw, 709832, seeds 0
    const CliResult result = RunCli({"replay", "--plan", "冠军单双", "--draws",
                                     dir.write("rows.txt", rows), "--fixed-uptime", "1000"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find("709832期"), std::string::npos);
    EXPECT_TRUE(result.out.starts_with("709833期 ")) << result.out.substr(0, 40);
}

TEST(CliReplayTest, AcceptsPlainLineEndsAndABom) {
    const TempDir dir;
    std::string rows = ReadWholeFile(kSampleRows);
    std::string plain;
    for (char c : rows) {
        if (c != '\r') {
            plain += c;
        }
    }
    const std::string path = dir.write("rows.txt", "\xEF\xBB\xBF" + plain + "\n");
    const std::vector<std::string> common = {"--plan", "冠军单双", "--fixed-uptime", "1000"};
    std::vector<std::string> fromPlain = {"replay", "--draws", path};
    std::vector<std::string> fromSample = {"replay", "--draws", kSampleRows};
    fromPlain.insert(fromPlain.end(), common.begin(), common.end());
    fromSample.insert(fromSample.end(), common.begin(), common.end());
    EXPECT_EQ(RunCli(fromPlain).out, RunCli(fromSample).out);
}

} // namespace

namespace {

struct AnswerRow {
    std::string name;
    std::vector<std::string> args;
    std::string outStart;
};

void PrintTo(const AnswerRow& row, std::ostream* out) {
    *out << row.name;
}

class CliAnswerTest : public testing::TestWithParam<AnswerRow> {};

TEST_P(CliAnswerTest, HelpAndVersionAnswerOnStandardOutputWithZero) {
    const CliResult result = RunCli(GetParam().args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with(GetParam().outStart)) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliAnswerTest,
    testing::Values(AnswerRow{"LiveVersion", {"--version"}, "zorlith-pk10-cli 1.15\n"},
                    AnswerRow{
                        "PredictVersion", {"predict", "--version"}, "zorlith-pk10-cli 1.15\n"},
                    AnswerRow{"Overview", {"--help"}, "zorlith-pk10-cli：ZorlithPK10 的控制台界面"},
                    AnswerRow{"LiveHelp", {"--once", "--help"}, "PK10 plans in the console"},
                    AnswerRow{"BacktestHelpBeforeOtherOptions",
                              {"backtest", "--help", "--plan", "冠军单双"},
                              "PK10 plans in the console"},
                    AnswerRow{"ReplayHelp", {"replay", "--help"}, "PK10 plans in the console"}),
    [](const testing::TestParamInfo<AnswerRow>& row) { return row.param.name; });

TEST(CliAnswerTest, HelpNamesTheCommandAndItsOptions) {
    const CliResult result = RunCli({"verify", "--help"});
    EXPECT_NE(result.out.find("Usage: zorlith-pk10-cli verify"), std::string::npos) << result.out;
    for (const char* option : {"--plan", "--numbers", "--prediction"}) {
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
}

TEST(CliAnswerTest, TheLastOfARepeatedOptionWins) {
    const CliResult result =
        RunCli({"predict", "--plan", "冠军单双", "--plan=冠军5胆3期", "--seed", "1"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "01 02 05 08 10\n");
}

} // namespace
