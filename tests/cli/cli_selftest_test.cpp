// Runs `zorlith-pk10-cli selftest` as a separate process, as scripts do.
#include "support/child_process.h"
#include "support/cli_refusal.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// Runs the selftest subcommand of the CLI binary as a child process and checks its JSON, CSV and
// default table output and its refusals. RunSelfTest puts the subcommand in front of the arguments
// and waits up to 60 seconds. Json expects exit code 0 and an empty stderr, then parses stdout
// into an ordered object so member order can be compared. PlainLines reads the bundled draws file,
// and RowsText re-encodes those lines in the row format. A test can then feed the same draws both
// ways, or insert faulty lines before writing them into a TempDir.
const std::string kDraws = ZORLITH_DATA_DIR "/pk10-draws.txt";

// Takes the arguments by value so the subcommand can be put in front without changing the caller's
// vector.
ProcessResult RunSelfTest(std::vector<std::string> args) {
    args.insert(args.begin(), "selftest");
    return RunToEnd(ZORLITH_CLI, args, 60s);
}

// Returns member names in stored order; with ordered_json that is the order the CLI printed them,
// which the member-order checks compare.
std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& member : object.items()) {
        keys.push_back(member.key());
    }
    return keys;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The bundled draws' lines, oldest first.
std::vector<std::string> PlainLines() {
    // A file that cannot be opened yields an empty vector, not an error; the tests that index into
    // the result, up to lines[3999], rely on the bundled file being that long.
    std::ifstream file(kDraws);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The same draws as the service's rows, newest first.
std::string RowsText(const std::vector<std::string>& plainLines) {
    // Walks the lines backwards so the rows come out newest first. The first word of a plain line
    // is the issue and the rest are the cars. So the line "702000 03 10 06 07 04 05 08 02 01 09"
    // becomes 1|+|702000|+|2025-06-10 16:35:00|+|03,10,06,07,04,05,08,02,01,09|+|12345 followed by
    // \r\n. The tag, time and last field are the same for every row.
    std::string text;
    for (auto line = plainLines.rbegin(); line != plainLines.rend(); ++line) {
        std::istringstream fields(*line);
        std::string issue;
        fields >> issue;
        std::string numbers;
        for (std::string car; fields >> car;) {
            numbers += (numbers.empty() ? "" : ",") + car;
        }
        text += "1|+|" + issue + "|+|2025-06-10 16:35:00|+|" + numbers + "|+|12345\r\n";
    }
    return text;
}

// Binary mode keeps the \r\n of rows unchanged on every platform; the stream is a temporary, so it
// is flushed and closed before the path is returned for use after --draws.
std::string Write(const TempDir& dir, const std::string& name, const std::string& text) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// Failures are recorded with EXPECT so stderr is printed and the run continues; output that is not
// JSON makes parse throw, which fails the test as well.
nlohmann::ordered_json Json(const ProcessResult& result) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.ends_with("}\n")) << result.out;
    return nlohmann::ordered_json::parse(result.out);
}

// Fifty tests are expected, place_uniform_1 first and runs_big_small_10 last; df is either null or
// an integer, and statistic is always printed as a float.
TEST(CliSelfTestTest, JsonHasExactlyTheMembersInOrder) {
    const auto json = Json(RunSelfTest({"--draws", kDraws, "--json"}));
    EXPECT_EQ(Keys(json), (std::vector<std::string>{"draws", "duplicate_issues", "repeated_draws",
                                                    "tests", "min_detectable_rate", "verdict"}));
    EXPECT_EQ(json["draws"], 8000);
    EXPECT_EQ(json["duplicate_issues"], 0);
    EXPECT_EQ(json["repeated_draws"], 0);
    EXPECT_EQ(json["verdict"], "未见异常");
    ASSERT_EQ(json["tests"].size(), 50u);
    for (const auto& test : json["tests"]) {
        EXPECT_EQ(Keys(test),
                  (std::vector<std::string>{"name", "statistic", "df", "p_value", "p_adjusted"}));
        EXPECT_TRUE(test["statistic"].is_number_float()) << test;
        EXPECT_TRUE(test["df"].is_null() || test["df"].is_number_integer()) << test;
    }
    EXPECT_EQ(json["tests"][0]["name"], "place_uniform_1");
    EXPECT_EQ(json["tests"][49]["name"], "runs_big_small_10");
}

// The bundled draws' figures as a separate implementation of the battery (Python with mpmath at
// 30 digits) works them out; car_place has the smallest p of the fifty, place_uniform_5 the
// second smallest.
TEST(CliSelfTestTest, FiguresAgreeWithAnIndependentImplementation) {
    const auto json = Json(RunSelfTest({"--draws", kDraws, "--json"}));
    // Finds a test by name, not position; an unknown name records a failure and returns a null
    // value, so the figure checks on it fail too.
    const auto test = [&](const std::string& name) {
        for (const auto& entry : json["tests"]) {
            if (entry["name"] == name) {
                return entry;
            }
        }
        ADD_FAILURE() << name;
        return nlohmann::ordered_json();
    };
    // The tolerance is relative, 1e-12 of the expected value: for 133.7825 that is about 1.34e-10,
    // so the figures must agree to nearly full double precision.
    const auto expectFigure = [](const nlohmann::ordered_json& value, double expected) {
        EXPECT_NEAR(value.get<double>(), expected, std::abs(expected) * 1e-12);
    };
    expectFigure(test("car_place")["statistic"], 133.7825);
    expectFigure(test("car_place")["p_value"], 0.000204514081254965);
    expectFigure(test("car_place")["p_adjusted"], 0.0102257040627482);
    expectFigure(test("place_uniform_5")["statistic"], 23.045);
    expectFigure(test("place_uniform_5")["p_adjusted"], 0.298706007687825);
    expectFigure(test("repeat_8")["statistic"], -1.30072750492208);
    expectFigure(test("lehmer_9")["statistic"], 4.418);
    expectFigure(test("lehmer_9")["p_value"], 0.0355616949546512);
    expectFigure(test("runs_odd_even_10")["statistic"], 2.08877874683816);
    expectFigure(test("runs_odd_even_10")["p_value"], 0.0367276444167126);
    expectFigure(json["min_detectable_rate"], 0.115296843157319);
}

// For the outputs to be identical, reading rows must put them back oldest first and drop the time
// and trailing field that the plain format lacks. Only the rows run's exit code is asserted,
// because a failed plain run still shows up as a mismatch.
TEST(CliSelfTestTest, BothFormatsOfTheSameDrawsGiveTheSameReport) {
    TempDir dir;
    const std::string rows = Write(dir, "rows.txt", RowsText(PlainLines()));
    const ProcessResult fromRows = RunSelfTest({"--draws", rows, "--json"});
    const ProcessResult fromPlain = RunSelfTest({"--draws", kDraws, "--json"});
    ASSERT_EQ(fromRows.exitCode, 0) << fromRows.err;
    EXPECT_EQ(fromRows.out, fromPlain.out);
}

// A whole source has each issue once and never the same draw twice running; a file that breaks
// this is counted, not refused, in both formats.
struct FaultyFileRow {
    std::string name;
    bool rows;
};

class CliSelfTestFaultyFileTest : public ::testing::TestWithParam<FaultyFileRow> {};

TEST_P(CliSelfTestFaultyFileTest, CountsARepeatedRowAndAnIssueTwice) {
    std::vector<std::string> lines = PlainLines();
    const std::string again = lines[3999];
    // Adds one line, one issue seen twice and one draw equal to the previous one; the insert at
    // 1000 below shifts this pair to 4000 and 4001 but keeps it adjacent.
    lines.insert(lines.begin() + 4000, again); // the same issue and draw again
    // An issue out of order, but not twice: the draw of 1000 comes again as issue 1.
    lines.insert(lines.begin() + 1000, "1" + lines[999].substr(lines[999].find(' ')));
    TempDir dir;
    const std::string file = Write(
        dir, "draws.txt", GetParam().rows ? RowsText(lines) : [&] {
            std::string text;
            for (const auto& line : lines) {
                text += line + "\n";
            }
            return text;
        }());
    const auto json = Json(RunSelfTest({"--draws", file, "--json"}));
    EXPECT_EQ(json["draws"], 8002);
    EXPECT_EQ(json["duplicate_issues"], 1);
    EXPECT_EQ(json["repeated_draws"], 2);
    EXPECT_EQ(json["verdict"], "异常");

    // The same faults in the default table: the exit code stays 0 because faulty files are
    // counted, not refused.
    const ProcessResult table = RunSelfTest({"--draws", file});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    const std::vector<std::string> said = Lines(table.out);
    ASSERT_FALSE(said.empty());
    EXPECT_TRUE(said[0].starts_with("异常：")) << said[0];
    EXPECT_NE(table.out.find("有 1 行的期号在前面已出现过"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("有 2 期开奖与上一期完全相同"), std::string::npos) << table.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, CliSelfTestFaultyFileTest,
                         ::testing::Values(FaultyFileRow{"plain", false},
                                           FaultyFileRow{"rows", true}),
                         RowName);

// Each name is searched with a newline before it and a space after it, so it cannot match inside a
// longer name; 11.5% matches min_detectable_rate 0.1153 as a percentage rounded to one decimal.
TEST(CliSelfTestTest, TheTableSaysTheVerdictFirstThenOneLinePerTest) {
    const ProcessResult result = RunSelfTest({"--draws", kDraws});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              "未见异常：这些开奖与公平随机的开奖无可检测的差别；没有计划能胜过公平的开奖");
    EXPECT_NE(result.out.find("11.5%"), std::string::npos) << result.out;
    for (const char* name : {"place_uniform_1 ", "car_place ", "lehmer_9 ", "runs_big_small_10 "}) {
        EXPECT_NE(result.out.find(std::string("\n") + name), std::string::npos) << name;
    }
}

// 499 lines is one short of the 500 needed; too few draws is reported on stdout with exit code 0,
// not refused.
TEST(CliSelfTestTest, TooFewDrawsSayHowManyAreNeeded) {
    std::vector<std::string> lines = PlainLines();
    lines.resize(499);
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    TempDir dir;
    const ProcessResult result = RunSelfTest({"--draws", Write(dir, "few.txt", text)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("样本太少：只有 499 期开奖，至少需要 500 期")) << result.out;
}

TEST(CliSelfTestTest, CsvHasAHeaderAndOneLinePerTestWithTheJsonFigures) {
    const ProcessResult csv = RunSelfTest({"--draws", kDraws, "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const std::vector<std::string> lines = Lines(csv.out);
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[0], "name,statistic,df,p_value,p_adjusted");
    const auto json = Json(RunSelfTest({"--draws", kDraws, "--json"}));
    const auto& carPlace = json["tests"][10];
    EXPECT_EQ(lines[11], "car_place," + carPlace["statistic"].dump() + ",81," +
                             carPlace["p_value"].dump() + "," + carPlace["p_adjusted"].dump());
    EXPECT_TRUE(lines[12].starts_with("repeat_1,")) << lines[12];
    EXPECT_NE(lines[12].find(",null,"), std::string::npos) << lines[12];
}

struct RefusalRow {
    std::string name;
    std::vector<std::string> args;
    std::string mentions;
};

class CliSelfTestRefusalTest : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(CliSelfTestRefusalTest, RefusesInOneLineWithExitCode2) {
    TempDir dir;
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        if (arg == "IMPOSSIBLE") {
            arg =
                Write(dir, "bad.txt", PlainLines()[0] + "\n709999 01 01 02 03 04 05 06 07 08 09\n");
        }
    }
    ExpectOneLineRefusal(RunSelfTest(args), GetParam().mentions);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, CliSelfTestRefusalTest,
    ::testing::Values(
        RefusalRow{"no_draws_option", {"--json"}, "--draws"},
        RefusalRow{
            "unreadable_file", {"--draws", "/nonexistent/draws.txt"}, "cannot read the draws file"},
        RefusalRow{"impossible_draw", {"--draws", "IMPOSSIBLE"}, "bad.txt:2:"},
        RefusalRow{"json_and_csv",
                   {"--draws", kDraws, "--json", "--csv"},
                   "at most one of --json and --csv"},
        RefusalRow{"unknown_option", {"--draws", kDraws, "--window", "5"}, "--window"}),
    RowName);

} // namespace
} // namespace zorlith
