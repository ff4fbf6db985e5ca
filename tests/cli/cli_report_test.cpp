// Runs `zorlith-pk10-cli report` as a separate process: the page is the same for the same inputs,
// reaches nothing outside itself, and carries the figures the other commands print.
#include "support/child_process.h"
#include "support/cli_refusal.h"
#include "support/row_name.h"
#include "support/temp_dir.h"
#include "support/whole_file.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// The bundled draw file; the figures test below expects it to hold 8000 draws numbered 701882 to
// 709881.
const std::string kDraws = ZORLITH_DATA_DIR "/pk10-draws.txt";

// Every run of the command-line tool goes through here and is given up to 120 seconds to finish.
ProcessResult RunCli(std::vector<std::string> args) {
    return RunToEnd(ZORLITH_CLI, args, 120s);
}

// The report of `plan` over `draws`, written under `dir` as `name`.
std::string Report(const TempDir& dir, const std::string& name, const std::string& plan,
                   const std::string& draws, const std::string& tried = "0") {
    // The page goes to the file named by --out, and the tool must print that path and a newline on
    // standard output with nothing on standard error. Failures are recorded with EXPECT, so
    // whatever was written is still read back and returned.
    const std::string out = (dir.path() / name).string();
    const ProcessResult result =
        RunCli({"report", "--plan", plan, "--draws", draws, "--out", out, "--tried", tried});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, out + "\n");
    return ReadWholeFile(out);
}

// Adds --json to the arguments and parses standard output as a whole, so any extra text on
// standard output makes the parse throw.
nlohmann::json Json(std::vector<std::string> args) {
    args.push_back("--json");
    const ProcessResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return nlohmann::json::parse(result.out);
}

// As the page writes a share and a figure.
std::string Percent(double share) {
    // Formats a share of one as a percentage with two decimals: 0.5123 gives "51.23%".
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", share * 100.0);
    return text;
}

// Rounds to a given number of decimals: 0.01234 with 4 gives "0.0123".
std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

TEST(CliReportTest, TheSameInputsGiveTheSameBytes) {
    TempDir dir;
    const std::string first = Report(dir, "first.html", "冠军5胆3期 冷30 追2期", kDraws, "3");
    const std::string second = Report(dir, "second.html", "冠军5胆3期 冷30 追2期", kDraws, "3");
    // Keeps two empty or truncated pages from passing the comparison just by being equal.
    ASSERT_GT(first.size(), 1000u);
    EXPECT_EQ(first, second);
    // Another tried count judges the same record differently, so the page must change.
    EXPECT_NE(first, Report(dir, "third.html", "冠军5胆3期 冷30 追2期", kDraws, "40"));
}

TEST(CliReportTest, ThePageReachesNothingOutsideItself) {
    TempDir dir;
    const std::string html = Report(dir, "report.html", "冠军单双", kDraws);
    ASSERT_TRUE(html.starts_with("<!DOCTYPE html>")) << html.substr(0, 100);
    // Each marker would bring in an outside resource or a script: an absolute link, an src or href
    // attribute, a stylesheet import or url(), a link element or a script element.
    for (const char* outside :
         {"http://", "https://", "src=", "href=", "@import", "url(", "<link", "<script"}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
    EXPECT_NE(html.find("@page { size: A4"), std::string::npos);
    EXPECT_NE(html.find("@media print"), std::string::npos);
    size_t charts = 0;
    // Starts the next search one byte after the last match, so each "<svg " is counted once.
    for (size_t at = html.find("<svg "); at != std::string::npos; at = html.find("<svg ", at + 1)) {
        ++charts;
    }
    EXPECT_EQ(charts, 2u) << "the running rate and the miss runs, each as inline SVG";
}

// One plan to report on. `name` becomes the test's name through PrintTo and RowName, and `tried`
// is passed unchanged as the value of --tried.
struct ReportRow {
    std::string name;
    std::string plan;
    std::string tried;
};

void PrintTo(const ReportRow& row, std::ostream* out) {
    *out << row.name;
}

class CliReportFigures : public testing::TestWithParam<ReportRow> {};

// The page carries what backtest, selftest and stake print for the same plan and draws.
TEST_P(CliReportFigures, MatchTheOtherCommands) {
    const ReportRow& row = GetParam();
    TempDir dir;
    const std::string html = Report(dir, "report.html", row.plan, kDraws, row.tried);
    // Each figure on the page is checked against a separate run: backtest with the same tried
    // count, selftest on the draws alone, and stake with a flat stake and with a doubling ladder.
    const auto backtest =
        Json({"backtest", "--plan", row.plan, "--draws", kDraws, "--tried", row.tried});
    const auto selftest = Json({"selftest", "--draws", kDraws});
    const auto flat = Json({"stake", "--plan", row.plan, "--draws", kDraws});
    const auto doubling =
        Json({"stake", "--plan", row.plan, "--draws", kDraws, "--ladder", "1,2,4,8,16,32,64"});

    // The correction counts the reported plan as well as the tried ones, so a tried count of 9
    // must show "按 10 个计划校正". In both stake rows the flat figure comes first and the doubling
    // figure second.
    const std::vector<std::string> figures = {
        "计划报告：" + row.plan,
        "<tr><th>期数</th><td>8000</td></tr>",
        "<tr><th>第一期</th><td>701882</td></tr>",
        "<tr><th>最后一期</th><td>709881</td></tr>",
        "结论：" + backtest["verdict"].get<std::string>(),
        "<tr><th>中奖率</th><td>" + Percent(backtest["hit_rate"]) + "</td></tr>",
        "<tr><th>随机95%范围</th><td>" + Percent(backtest["chance_low"]) + "–" +
            Percent(backtest["chance_high"]) + "</td></tr>",
        "<tr><th>校正后p</th><td>" + Fixed(backtest["p_adjusted"], 4) + "</td></tr>",
        "按 " + std::to_string(1 + std::stoi(row.tried)) + " 个计划校正",
        "<tr><th>最长连挂</th><td>" + std::to_string(backtest["longest_miss_streak"].get<int>()) +
            "</td></tr>",
        "<tr><th>连挂期望</th><td>" + Fixed(backtest["expected_longest_miss"], 1) + "</td></tr>",
        "<p class=\"verdict\">" + selftest["verdict"].get<std::string>(),
        "<td>" + Fixed(flat["final_mean"], 2) + "</td><td>" + Fixed(doubling["final_mean"], 2) +
            "</td>",
        "<td>" + Fixed(flat["staked"], 2) + "</td><td>" + Fixed(doubling["staked"], 2) + "</td>",
        "这份报告不能告诉你的",
    };
    for (const std::string& figure : figures) {
        EXPECT_NE(html.find(figure), std::string::npos) << figure;
    }
}

// Covers a built-in plan with no tried count, a player's plan with nine tried ones, and a plan
// with a gate.
INSTANTIATE_TEST_SUITE_P(Plans, CliReportFigures,
                         testing::Values(ReportRow{"BuiltInPlanAlone", "冠军单双", "0"},
                                         ReportRow{"PlayersPlanWithTriedOnes",
                                                   "冠军5胆3期 冷30 追2期", "9"},
                                         ReportRow{"PlanWithAGate", "亚军大小 反上期 龙4", "2"}),
                         RowName);

TEST(CliReportTest, AFileWithFewDrawsSaysTheSelfTestHasTooFew) {
    TempDir dir;
    // Only two draws, so the selftest verdict on the page must say the sample is too small.
    const std::string draws = dir.write("draws.txt", "700001 01 02 03 04 05 06 07 08 09 10\n"
                                                     "700002 10 09 08 07 06 05 04 03 02 01\n");
    const std::string html = Report(dir, "report.html", "冠军单双", draws);
    EXPECT_NE(html.find("<p class=\"verdict\">样本太少"), std::string::npos);
    const auto backtest = Json({"backtest", "--plan", "冠军单双", "--draws", draws});
    // The cycle count on the page must equal the one backtest reports, followed by the opening
    // full-width parenthesis.
    EXPECT_NE(html.find("<tr><th>结算轮数</th><td>" +
                        std::to_string(backtest["cycles"].get<int>()) + "（"),
              std::string::npos);
}

// One command line the tool must refuse. An argument of "OUT" stands for a path inside the test's
// temporary directory, and `inMessage` is the text the refusal must contain.
struct Refusal {
    std::string name;
    std::vector<std::string> args;
    std::string inMessage;
};

void PrintTo(const Refusal& row, std::ostream* out) {
    *out << row.name;
}

class CliReportRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(CliReportRefusalTest, OneLineOnStandardErrorAndNoFile) {
    TempDir dir;
    std::vector<std::string> args = {"report"};
    for (const std::string& arg : GetParam().args) {
        // Each "OUT" becomes a path in the otherwise empty temporary directory, so the emptiness
        // check afterwards can tell whether any file was written.
        args.push_back(arg == "OUT" ? (dir.path() / "report.html").string() : arg);
    }
    ExpectOneLineRefusal(RunCli(args), GetParam().inMessage);
    // A refused run must not leave a partial report, or any other file, behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Covers bad or unknown plan definitions, each missing required option, a negative tried count, an
// unreadable draw file, an output path in a directory that does not exist, and --json, which
// report does not take.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CliReportRefusalTest,
    testing::Values(
        Refusal{"BadDefinition",
                {"--plan", "冠军单双 热5", "--draws", kDraws, "--out", "OUT"},
                "计划定义错误："},
        Refusal{"UnknownPlan",
                {"--plan", "第十一名", "--draws", kDraws, "--out", "OUT"},
                "计划定义错误："},
        Refusal{"NoPlan", {"--draws", kDraws, "--out", "OUT"}, "--plan"},
        Refusal{"NoOut", {"--plan", "冠军单双", "--draws", kDraws}, "--out"},
        Refusal{"NoDraws", {"--plan", "冠军单双", "--out", "OUT"}, "--draws"},
        Refusal{"NegativeTried",
                {"--plan", "冠军单双", "--draws", kDraws, "--out", "OUT", "--tried", "-1"},
                "--tried"},
        Refusal{"UnreadableDraws",
                {"--plan", "冠军单双", "--draws", "/nonexistent/draws.txt", "--out", "OUT"},
                "/nonexistent/draws.txt"},
        Refusal{"UnwritableOut",
                {"--plan", "冠军单双", "--draws", kDraws, "--out", "/nonexistent/report.html"},
                "/nonexistent/report.html"},
        Refusal{"UnknownOption",
                {"--plan", "冠军单双", "--draws", kDraws, "--out", "OUT", "--json"},
                "--json"}),
    RowName);

} // namespace
} // namespace zorlith
