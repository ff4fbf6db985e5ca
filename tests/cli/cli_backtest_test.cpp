// Runs `zorlith-pk10-cli backtest` as a separate process, as scripts do.
#include "support/child_process.h"
#include "support/cli_refusal.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

const std::vector<std::string> kMembers = {"plan",
                                           "cycles",
                                           "hits",
                                           "misses",
                                           "pending",
                                           "hit_rate",
                                           "expected_hits",
                                           "z",
                                           "p_value",
                                           "wilson_low",
                                           "wilson_high",
                                           "longest_hit_streak",
                                           "longest_miss_streak",
                                           "current_streak",
                                           "verdict",
                                           "chance_low",
                                           "chance_high",
                                           "p_adjusted",
                                           "min_detectable_edge",
                                           "expected_longest_miss",
                                           "longest_miss_p"};

const std::vector<std::string> kAllPlans = {"冠军单双",     "亚军大小",     "10号单双",
                                            "冠亚和值单双", "冠亚和值大小", "冠军5胆3期",
                                            "7号车位置",    "前5独胆",      "前3名5*5*5注"};

const std::string kDraws = ZORLITH_DATA_DIR "/pk10-draws.txt";

ProcessResult RunBacktest(std::vector<std::string> args) {
    args.insert(args.begin(), "backtest");
    return RunToEnd(ZORLITH_CLI, args, 60s);
}

// The oldest `count` lines of the bundled draws.
std::vector<std::string> PlainLines(size_t count) {
    std::ifstream file(kDraws);
    std::vector<std::string> lines;
    for (std::string line; lines.size() < count && std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& member : object.items()) {
        keys.push_back(member.key());
    }
    return keys;
}

TEST(CliBacktestTest, JsonHasExactlyTheMembersInOrder) {
    const ProcessResult result = RunBacktest({"--plan", "冠军单双", "--draws", kDraws, "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(result.out.ends_with("}\n"));
    const auto json = nlohmann::ordered_json::parse(result.out);
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(Keys(json), kMembers);
    EXPECT_EQ(json["plan"], "冠军单双");
    for (const char* count : {"cycles", "hits", "misses", "pending", "longest_hit_streak",
                              "longest_miss_streak", "current_streak"}) {
        EXPECT_TRUE(json[count].is_number_integer()) << count;
    }
    for (const char* number : {"hit_rate", "expected_hits", "z", "p_value", "wilson_low",
                               "wilson_high", "chance_low", "chance_high", "p_adjusted",
                               "min_detectable_edge", "expected_longest_miss", "longest_miss_p"}) {
        EXPECT_TRUE(json[number].is_number_float()) << number;
    }
    // Every draw of the file is fed and settles its one-issue cycle; the next one is open.
    EXPECT_EQ(json["cycles"], 8000);
    EXPECT_EQ(json["hits"].get<int>() + json["misses"].get<int>(), 8000);
    EXPECT_EQ(json["pending"], 1);
    EXPECT_DOUBLE_EQ(json["expected_hits"].get<double>(), 4000.0);
    EXPECT_LE(json["wilson_low"].get<double>(), json["hit_rate"].get<double>());
    EXPECT_GE(json["wilson_high"].get<double>(), json["hit_rate"].get<double>());
}

TEST(CliBacktestTest, OnePlanReadsAgainstChanceAlone) {
    const ProcessResult result = RunBacktest({"--plan", "冠军单双", "--draws", kDraws, "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto json = nlohmann::ordered_json::parse(result.out);
    // One plan is the only row: nothing to adjust for.
    EXPECT_EQ(json["p_adjusted"], json["p_value"]);
    // 8000 cycles at an even chance: Σp = 4000, √Σp(1 − p) = √2000 = 44.72136.
    // (4000 ∓ 1.959964 × 44.72136) ÷ 8000, and 2.801585 × 44.72136 ÷ 8000.
    EXPECT_NEAR(json["chance_low"].get<double>(), 0.4890434682, 1e-9);
    EXPECT_NEAR(json["chance_high"].get<double>(), 0.5109565318, 1e-9);
    EXPECT_NEAR(json["min_detectable_edge"].get<double>(), 0.0156613363, 1e-9);
    // A fair coin's longest run of misses in n tosses averages log2(n/2) + γ/ln 2 − 1/2 =
    // 12.2985 with a remainder far below 0.001; a run of at least L has chance close to
    // 1 − exp(−(n/2)·2^−L).
    EXPECT_NEAR(json["expected_longest_miss"].get<double>(), 12.2985, 1e-3);
    const double longest = json["longest_miss_streak"].get<int>();
    EXPECT_NEAR(json["longest_miss_p"].get<double>(),
                1.0 - std::exp(-4000.0 * std::pow(2.0, -longest)), 1e-3);
}

// Holm over rows in their order: no row's value falls, the smallest p-value is multiplied by the
// number of rows, and a smaller p-value never gets a larger adjusted one.
void ExpectAdjustedOverTheRun(const nlohmann::ordered_json& rows) {
    double smallest = 2.0;
    size_t smallestRow = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const double p = rows[i]["p_value"].get<double>();
        EXPECT_GE(rows[i]["p_adjusted"].get<double>(), p) << i;
        if (p < smallest) {
            smallest = p;
            smallestRow = i;
        }
        for (size_t j = 0; j < rows.size(); ++j) {
            if (p < rows[j]["p_value"].get<double>()) {
                EXPECT_LE(rows[i]["p_adjusted"].get<double>(), rows[j]["p_adjusted"].get<double>())
                    << i << " " << j;
            }
        }
    }
    EXPECT_NEAR(rows[smallestRow]["p_adjusted"].get<double>(),
                std::min(1.0, static_cast<double>(rows.size()) * smallest), 1e-15);
}

TEST(CliBacktestTest, AllAdjustsOverTheNineRowsAndFindsNoPlanApartFromChance) {
    const ProcessResult result = RunBacktest({"--all", "--draws", kDraws, "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto rows = nlohmann::ordered_json::parse(result.out);
    ASSERT_EQ(rows.size(), kAllPlans.size());
    ExpectAdjustedOverTheRun(rows);
    for (const auto& row : rows) {
        EXPECT_EQ(row["verdict"], "与随机无显著差异") << row["plan"];
        EXPECT_LE(row["chance_low"].get<double>(), row["expected_hits"].get<double>() / 8000);
        EXPECT_GE(row["chance_high"].get<double>(), row["expected_hits"].get<double>() / 8000);
    }
}

TEST(CliBacktestTest, AShortRunIsAdjustedOverItsRowsToo) {
    TempDir dir;
    const std::string plain = dir.write("plain.txt", Joined(PlainLines(300)));
    const ProcessResult result = RunBacktest({"--all", "--draws", plain, "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectAdjustedOverTheRun(nlohmann::ordered_json::parse(result.out));
}

TEST(CliBacktestTest, AllRunsTheNinePlansInTheirOrder) {
    const ProcessResult result = RunBacktest({"--all", "--draws", kDraws, "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto json = nlohmann::ordered_json::parse(result.out);
    ASSERT_TRUE(json.is_array());
    std::vector<std::string> plans;
    for (const auto& entry : json) {
        EXPECT_EQ(Keys(entry), kMembers);
        plans.push_back(entry["plan"]);
    }
    EXPECT_EQ(plans, kAllPlans);
}

TEST(CliBacktestTest, CsvHasTheMemberNamesAsHeaderAndTheJsonFigures) {
    const ProcessResult csv = RunBacktest({"--all", "--draws", kDraws, "--csv"});
    const ProcessResult json = RunBacktest({"--all", "--draws", kDraws, "--json"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string header;
    std::getline(lines, header);
    std::string expectedHeader;
    for (const auto& member : kMembers) {
        expectedHeader += (expectedHeader.empty() ? "" : ",") + member;
    }
    EXPECT_EQ(header, expectedHeader);
    const auto objects = nlohmann::ordered_json::parse(json.out);
    size_t row = 0;
    for (std::string line; std::getline(lines, line); ++row) {
        ASSERT_LT(row, objects.size());
        std::string expected;
        for (const auto& member : objects[row].items()) {
            const auto& value = member.value();
            expected += (expected.empty() ? "" : ",") +
                        (value.is_string() ? value.get<std::string>() : value.dump());
        }
        EXPECT_EQ(line, expected);
    }
    EXPECT_EQ(row, kAllPlans.size());
}

TEST(CliBacktestTest, TableShowsEachRateBesideItsChanceBaseline) {
    const ProcessResult result = RunBacktest({"--all", "--draws", kDraws});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    std::string header;
    std::getline(lines, header);
    std::istringstream words(header);
    const std::vector<std::string> columns{std::istream_iterator<std::string>(words),
                                           std::istream_iterator<std::string>()};
    const auto rate = std::ranges::find(columns, "中奖率");
    ASSERT_NE(rate, columns.end()) << header;
    ASSERT_LT(rate + 2, columns.end()) << header;
    EXPECT_EQ(*(rate + 1), "随机95%范围");
    EXPECT_EQ(*(rate + 2), "随机期望");
    const auto adjusted = std::ranges::find(columns, "校正后p");
    ASSERT_NE(adjusted, columns.end()) << header;
    EXPECT_EQ(*(adjusted - 1), "p值");
    EXPECT_EQ(columns.back(), "结论");
    for (const auto& plan : kAllPlans) {
        EXPECT_NE(result.out.find("\n" + plan + " "), std::string::npos) << plan;
    }
    EXPECT_NE(result.out.find("\n随机95%范围："), std::string::npos);
    EXPECT_NE(result.out.find("按本次比较的行数校正"), std::string::npos);
}

TEST(CliBacktestTest, BothFormatsAgreeWhenTheSeedsAgree) {
    TempDir dir;
    const auto lines = PlainLines(300);
    const std::string plain = dir.write("plain.txt", Joined(lines));
    // The same draws as rows, newest first, every seed 7, lines ended as the service ends them.
    std::string rows;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        std::istringstream fields(*line);
        std::string issue;
        std::string numbers;
        fields >> issue;
        for (std::string car; fields >> car;) {
            numbers += (numbers.empty() ? "" : ",") + car;
        }
        rows += "1|+|" + issue + "|+|2025-01-01 00:00:00|+|" + numbers + "|+|7\r\n";
    }
    const std::string rowsFile = dir.write("rows.txt", rows);
    const ProcessResult fromPlain =
        RunBacktest({"--all", "--draws", plain, "--seed-addend", "7", "--json"});
    const ProcessResult fromRows = RunBacktest({"--all", "--draws", rowsFile, "--json"});
    ASSERT_EQ(fromPlain.exitCode, 0) << fromPlain.err;
    ASSERT_EQ(fromRows.exitCode, 0) << fromRows.err;
    EXPECT_EQ(fromPlain.out, fromRows.out);
    const ProcessResult otherSeed =
        RunBacktest({"--all", "--draws", plain, "--seed-addend", "8", "--json"});
    EXPECT_NE(otherSeed.out, fromPlain.out);
}

TEST(CliBacktestTest, PlainDrawsAcceptWindowsLineEndsBlankLinesAndABom) {
    TempDir dir;
    const auto lines = PlainLines(40);
    std::string windows = "\xEF\xBB\xBF";
    for (const auto& line : lines) {
        windows += line + "\r\n\r\n";
    }
    const ProcessResult plain =
        RunBacktest({"--all", "--draws", dir.write("plain.txt", Joined(lines)), "--json"});
    const ProcessResult other =
        RunBacktest({"--all", "--draws", dir.write("windows.txt", windows), "--json"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(other.out, plain.out);
}

TEST(CliBacktestTest, SeedAddendZeroSkipsEveryDraw) {
    TempDir dir;
    const std::string plain = dir.write("plain.txt", Joined(PlainLines(20)));
    const ProcessResult result =
        RunBacktest({"--plan", "前5独胆", "--draws", plain, "--seed-addend", "0", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto json = nlohmann::ordered_json::parse(result.out);
    EXPECT_EQ(json["cycles"], 0);
    EXPECT_EQ(json["pending"], 0);
    EXPECT_EQ(json["verdict"], "与随机无显著差异");
    // Nothing settled: no range, no edge, no run to remark on.
    EXPECT_EQ(json["chance_low"], 0.0);
    EXPECT_EQ(json["chance_high"], 0.0);
    EXPECT_EQ(json["min_detectable_edge"], 0.0);
    EXPECT_EQ(json["expected_longest_miss"], 0.0);
    EXPECT_EQ(json["longest_miss_p"], 1.0);
}

TEST(CliBacktestTest, CycleIssuesSetTheLengthOfEveryCycle) {
    const ProcessResult result =
        RunBacktest({"--plan", "冠军单双", "--draws", kDraws, "--cycle-issues", "3", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto json = nlohmann::ordered_json::parse(result.out);
    // Each cycle has three issues at an even chance: 1 − 0.5³.
    EXPECT_LT(json["cycles"].get<int>(), 8000);
    EXPECT_DOUBLE_EQ(json["expected_hits"].get<double>(), 0.875 * json["cycles"].get<int>());
}

TEST(CliBacktestTest, APlansFileRunsItsDefinitionsTogetherAsWritten) {
    TempDir dir;
    const std::string plans = dir.write(
        "plans.txt", "# my systems\r\n  冠军5胆3期 冷30 追2期  \r\n\n冠军单双 反上期 龙5\n"
                     "冠军单双\n");
    const ProcessResult result = RunBacktest({"--plans-file", plans, "--draws", kDraws, "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto json = nlohmann::ordered_json::parse(result.out);
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0]["plan"], "冠军5胆3期 冷30 追2期");
    EXPECT_EQ(json[1]["plan"], "冠军单双 反上期 龙5");
    EXPECT_EQ(json[2]["plan"], "冠军单双");
    for (const auto& row : json) {
        EXPECT_EQ(Keys(row), kMembers);
    }
    // Each cycle of two issues at one place holding one of five numbers: 1 − 0.5².
    EXPECT_DOUBLE_EQ(json[0]["expected_hits"].get<double>(), 0.75 * json[0]["cycles"].get<int>());
    // The dragon bets only after five equal parities in a row, which far from every draw is.
    EXPECT_LT(json[1]["cycles"].get<int>(), 8000 / 10);
    EXPECT_GT(json[1]["cycles"].get<int>(), 0);
    // A bare name in the file is the plan of that name, as --plan runs it.
    const ProcessResult alone = RunBacktest({"--plan", "冠军单双", "--draws", kDraws, "--json"});
    const auto aloneJson = nlohmann::ordered_json::parse(alone.out);
    EXPECT_EQ(json[2]["hits"], aloneJson["hits"]);
}

TEST(CliBacktestTest, TriedHypothesesWidenTheAdjustment) {
    const auto run = [](std::vector<std::string> more) {
        std::vector<std::string> args = {"--plan", "冠军单双 冷10", "--draws", kDraws, "--json"};
        args.insert(args.end(), more.begin(), more.end());
        const ProcessResult result = RunBacktest(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return nlohmann::ordered_json::parse(result.out);
    };
    const auto alone = run({});
    const auto tried = run({"--tried", "4"});
    const double p = alone["p_value"].get<double>();
    EXPECT_EQ(alone["p_adjusted"].get<double>(), p);
    // One row and four dropped ones, which rank after it: m = 5.
    EXPECT_DOUBLE_EQ(tried["p_adjusted"].get<double>(), std::min(1.0, 5 * p));
    EXPECT_EQ(tried["p_value"].get<double>(), p);
}

TEST(CliBacktestTest, ADefinitionRefusedInAPlansFileNamesItsLine) {
    TempDir dir;
    const std::string plans = dir.write("plans.txt", "冠军单双 上期\n冠军单双 热5\n");
    const ProcessResult result = RunBacktest({"--plans-file", plans, "--draws", kDraws});
    ExpectOneLineRefusal(result, "计划定义错误：");
    EXPECT_NE(result.err.find("热5"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("第2行"), std::string::npos) << result.err;
}

struct Refusal {
    std::string name;
    std::string fileContents; // empty: no file is written, the args name their own
    std::vector<std::string> args;
    std::string inMessage;
};

void PrintTo(const Refusal& row, std::ostream* out) {
    *out << row.name;
}

class CliBacktestRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(CliBacktestRefusalTest, OneLineOnStandardErrorAndExitTwo) {
    TempDir dir;
    std::vector<std::string> args = GetParam().args;
    if (!GetParam().fileContents.empty()) {
        args.push_back("--draws");
        args.push_back(dir.write("draws.txt", GetParam().fileContents));
    }
    ExpectOneLineRefusal(RunBacktest(args), GetParam().inMessage);
}

const std::string kGoodLine = "701882 09 07 03 08 02 01 10 05 06 04\n";
const std::string kGoodRow =
    "1|+|709881|+|2025-12-11 07:00:00|+|08,07,01,02,04,03,06,09,10,05|+|9\n";

INSTANTIATE_TEST_SUITE_P(
    Refusals, CliBacktestRefusalTest,
    testing::Values(
        Refusal{"PlainLineWithNineNumbers",
                kGoodLine + "701883 07 04 06 02 10 08 01 05 03 09\n" +
                    "701884 02 04 10 05 07 09 08 01 03\n",
                {"--plan", "冠军单双"},
                "draws.txt:3: "},
        Refusal{"PlainLineWithARepeatedCar",
                kGoodLine + "\n701883 07 04 06 02 10 08 01 05 03 07\n",
                {"--all"},
                "draws.txt:3: "},
        Refusal{"PlainLineWithOneDigitCars",
                "701882 9 7 3 8 2 1 10 5 6 4\n",
                {"--all"},
                "draws.txt:1: "},
        Refusal{"PlainIssueNotANumber",
                kGoodLine + "70188x 09 07 03 08 02 01 10 05 06 04\n",
                {"--all"},
                "draws.txt:2: "},
        Refusal{"RowWithBadNumbers",
                kGoodRow + "1|+|709880|+|t|+|02,03,06|+|5\n",
                {"--plan", "冠军单双"},
                "draws.txt:2: "},
        Refusal{"PlainLineInARowsFile", kGoodRow + kGoodLine, {"--all"}, "draws.txt:2: "},
        Refusal{"OnlyBlankLines", "\n  \n", {"--all"}, "没有开奖记录"},
        Refusal{"PlanWithATrailingBlank", kGoodLine, {"--plan", "冠军单双 "}, "计划定义错误："},
        Refusal{"PlanAndAll", kGoodLine, {"--plan", "冠军单双", "--all"}, "--all"},
        Refusal{"PlansFileAndAll", kGoodLine, {"--plans-file", "p.txt", "--all"}, "--all"},
        Refusal{"DefinitionWithAnUnknownToken", kGoodLine, {"--plan", "冠军单双 温10"}, "温10"},
        Refusal{"DefinitionWithTwoSelectors", kGoodLine, {"--plan", "冠军单双 上期 冷10"}, "冷10"},
        Refusal{"MissingPlansFile",
                kGoodLine,
                {"--plans-file", "/nonexistent/plans.txt"},
                "/nonexistent/plans.txt"},
        Refusal{"NegativeTried", kGoodLine, {"--all", "--tried", "-1"}, "--tried"},
        Refusal{"NeitherPlanNorAll", kGoodLine, {}, "--all"},
        Refusal{"JsonAndCsv", kGoodLine, {"--all", "--json", "--csv"}, "--csv"},
        Refusal{"ZeroCycleIssues", kGoodLine, {"--all", "--cycle-issues", "0"}, "--cycle-issues"},
        Refusal{
            "SeedAddendNotANumber", kGoodLine, {"--all", "--seed-addend", "x"}, "--seed-addend"},
        Refusal{"MissingFile",
                "",
                {"--all", "--draws", "/nonexistent/draws.txt"},
                "/nonexistent/draws.txt"},
        Refusal{"NoDrawsOption", "", {"--all"}, "--draws"},
        Refusal{"UnknownOption", kGoodLine, {"--all", "--window", "5"}, "--window"}),
    [](const testing::TestParamInfo<Refusal>& row) { return row.param.name; });

} // namespace
} // namespace zorlith
