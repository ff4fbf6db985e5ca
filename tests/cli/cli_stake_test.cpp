// Runs `zorlith-pk10-cli stake` as a separate process, as scripts do.
#include "support/child_process.h"
#include "support/cli_refusal.h"
#include "support/temp_dir.h"

#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// Runs the stake subcommand of the CLI binary as a child process. It plays a plan's bets with a
// stake ladder, either once over a draws file or for many runs over a given number of random
// draws. It reports bankroll figures as a table, as CSV, or as one JSON object whose members, in
// order, are kMembers. StakeJson appends --json, expects a clean exit and parses the object. The
// tests tie stake to backtest on the same file, edge to odds, and the seed to reproducible output,
// and tie each refusal row to the option its one-line error must name.
const std::vector<std::string> kMembers = {
    "plan",      "mode",           "runs",          "draws",
    "bets",      "staked",         "expected_net",  "final_mean",
    "final_p05", "final_median",   "final_p95",     "ahead",
    "ruined",    "target_reached", "largest_stake", "max_drawdown_median"};

const std::string kDraws = ZORLITH_DATA_DIR "/pk10-draws.txt";

ProcessResult RunCli(std::vector<std::string> args) {
    return RunToEnd(ZORLITH_CLI, args, 120s);
}

ProcessResult RunStake(std::vector<std::string> args) {
    args.insert(args.begin(), "stake");
    return RunCli(args);
}

// The arguments are taken by value and --json is appended, so a test can pass the same vector it
// uses for a table or CSV run.
nlohmann::ordered_json StakeJson(std::vector<std::string> args) {
    args.push_back("--json");
    const ProcessResult result = RunStake(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return nlohmann::ordered_json::parse(result.out);
}

std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& member : object.items()) {
        keys.push_back(member.key());
    }
    return keys;
}

TEST(CliStakeTest, APlayersDefinitionBetsOnlyWhenItsCycleIsOpen) {
    // The plan text is echoed unchanged, inner blanks included; both plans run over the same 8000
    // bundled draws, so bets are counted out of 8000.
    const auto dragon = StakeJson({"--plan", "冠军单双 反上期 龙5", "--draws", kDraws});
    const auto every = StakeJson({"--plan", "冠军单双 反上期", "--draws", kDraws});
    EXPECT_EQ(dragon["plan"], "冠军单双 反上期 龙5");
    // One bet per draw of an open cycle: the plan that waits for five equal parities bets on a
    // small share of the draws, the one that never waits on all but the first.
    EXPECT_EQ(every["bets"].get<double>(), 7999.0);
    EXPECT_GT(dragon["bets"].get<double>(), 0.0);
    EXPECT_LT(dragon["bets"].get<double>(), 8000.0 / 10);
}

// The find check means the object sits on a single line ended by its only newline. Only runs,
// draws and largest_stake are integers; the other figures are floats even when whole.
TEST(CliStakeTest, JsonHasExactlyTheMembersInOrder) {
    const ProcessResult result =
        RunStake({"--plan", "冠军单双", "--random", "50", "--runs", "200", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(result.out.ends_with("}\n"));
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1);
    const auto json = nlohmann::ordered_json::parse(result.out);
    EXPECT_EQ(Keys(json), kMembers);
    EXPECT_EQ(json["plan"], "冠军单双");
    EXPECT_EQ(json["mode"], "random");
    EXPECT_EQ(json["runs"], 200);
    EXPECT_EQ(json["draws"], 50);
    for (const char* count : {"runs", "draws", "largest_stake"}) {
        EXPECT_TRUE(json[count].is_number_integer()) << count;
    }
    for (const char* number :
         {"bets", "staked", "expected_net", "final_mean", "final_p05", "final_median", "final_p95",
          "ahead", "ruined", "target_reached", "max_drawdown_median"}) {
        EXPECT_TRUE(json[number].is_number_float()) << number;
    }
}

// Flat bets of 1 at the default edge on an even chance pay 0.99 / 0.5 = 1.98 on a hit, so the
// final bankroll follows from the back-test's hits alone.
TEST(CliStakeTest, RealDrawsAgreeWithTheBacktestOfTheSameDraws) {
    const ProcessResult backtest =
        RunCli({"backtest", "--plan", "冠军单双", "--draws", kDraws, "--json"});
    ASSERT_EQ(backtest.exitCode, 0) << backtest.err;
    const int hits = nlohmann::json::parse(backtest.out)["hits"];
    const auto json = StakeJson({"--plan", "冠军单双", "--draws", kDraws});
    EXPECT_EQ(json["mode"], "draws");
    EXPECT_EQ(json["runs"], 1);
    EXPECT_EQ(json["draws"], 8000);
    EXPECT_EQ(json["bets"], 8000);
    EXPECT_EQ(json["staked"], 8000);
    // Each stake of 1 expects 1.98 × 0.5 − 1 = −0.01, so 8000 stakes expect −80.
    EXPECT_NEAR(json["expected_net"].get<double>(), -80, 1e-9);
    // Bankroll 1000, less 8000 stakes, plus 1.98 per hit: for example, 4000 hits would give 1000 −
    // 8000 + 7920 = 920.
    const double final = 1000 - 8000 + 1.98 * hits;
    EXPECT_NEAR(json["final_mean"].get<double>(), final, 1e-6);
    // With one run, every quantile is that run's final bankroll.
    for (const char* quantile : {"final_p05", "final_median", "final_p95"}) {
        EXPECT_EQ(json[quantile], json["final_mean"]) << quantile;
    }
    // With a single run, ahead can only be 1 or 0, depending on whether the final bankroll is
    // above 1000.
    EXPECT_EQ(json["ahead"], final > 1000 ? 1.0 : 0.0);
    EXPECT_EQ(json["ruined"], 0.0);
    EXPECT_EQ(json["target_reached"], 0.0);
    EXPECT_EQ(json["largest_stake"], 1);
    EXPECT_GT(json["max_drawdown_median"].get<double>(), 0.0);
}

TEST(CliStakeTest, EachDrawFedToALongerCycleIsOneBet) {
    const auto json = StakeJson({"--plan", "冠军单双", "--draws", kDraws, "--cycle-issues", "3"});
    // The open cycle at the end holds at most two draws, which bet nothing.
    EXPECT_GE(json["bets"].get<double>(), 7998);
    EXPECT_LE(json["bets"].get<double>(), 8000);
}

// On an even chance, odds 2 are what an edge of 0 gives and 1.98 what the default edge gives.
TEST(CliStakeTest, FixedOddsEqualToTheEdgeOddsGiveTheSameFigures) {
    // Common arguments with the default seed, so two runs that differ only in equivalent pricing
    // must print identical JSON.
    const std::vector<std::string> common = {"--plan",     "冠军单双", "--random", "100",
                                             "--runs",     "300",      "--ladder", "1,2,4",
                                             "--bankroll", "30"};
    auto withEdge = common;
    withEdge.insert(withEdge.end(), {"--edge", "0"});
    auto withOdds = common;
    withOdds.insert(withOdds.end(), {"--odds", "2"});
    EXPECT_EQ(StakeJson(withEdge), StakeJson(withOdds));
    // withDefaultEdge adds no pricing option, so it runs at the default edge, whose odds equal
    // 0.99 / 0.5 = 1.98.
    auto withDefaultEdge = common;
    auto withDefaultOdds = common;
    withDefaultOdds.insert(withDefaultOdds.end(), {"--odds", "1.98"});
    EXPECT_EQ(StakeJson(withDefaultEdge), StakeJson(withDefaultOdds));
    // Edge 0 and the default edge must differ, so the equalities above cannot come from the
    // pricing being ignored.
    EXPECT_NE(StakeJson(withEdge), StakeJson(withDefaultEdge));
}

TEST(CliStakeTest, TheSeedMakesARandomRunReproducible) {
    const std::vector<std::string> args = {"--plan", "前5独胆", "--random", "100",
                                           "--runs", "300",     "--ladder", "1,2,4,8",
                                           "--seed", "42",      "--json"};
    const ProcessResult first = RunStake(args);
    const ProcessResult again = RunStake(args);
    auto otherArgs = args;
    // Index 9 is the value after --seed at index 8.
    otherArgs[9] = "43";
    const ProcessResult other = RunStake(otherArgs);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, again.out);
    EXPECT_NE(first.out, other.out);
    // The default seed is 1.
    auto defaultArgs = args;
    defaultArgs[9] = "1";
    auto withoutSeed = args;
    // Removes --seed and its value at indexes 8 and 9, leaving --json last.
    withoutSeed.erase(withoutSeed.begin() + 8, withoutSeed.begin() + 10);
    EXPECT_EQ(RunStake(defaultArgs).out, RunStake(withoutSeed).out);
}

TEST(CliStakeTest, TargetStopsRunsAndRuinIsCounted) {
    // The rungs sum to 1 + 2 + … + 64 = 127, more than the bankroll of 100, and the target is 20
    // above the bankroll; over 1000 runs of 288 draws at edge 0, both ends are expected to occur.
    const auto json =
        StakeJson({"--plan", "冠军单双", "--random", "288", "--runs", "1000", "--ladder",
                   "1,2,4,8,16,32,64", "--bankroll", "100", "--target", "120", "--edge", "0"});
    const double reached = json["target_reached"];
    const double ruined = json["ruined"];
    EXPECT_GT(reached, 0.0);
    EXPECT_GT(ruined, 0.0);
    // A run stops at the first of the two; a run at the target is ahead.
    EXPECT_LE(reached + ruined, 1.0);
    EXPECT_GE(json["ahead"].get<double>(), reached);
    // A run that stops bets no more, so bets stays below the 288 draws.
    EXPECT_LT(json["bets"].get<double>(), 288);
    // No stake may exceed the ladder's top rung.
    EXPECT_LE(json["largest_stake"].get<int>(), 64);
}

TEST(CliStakeTest, CsvHasTheMemberNamesAsHeaderAndTheJsonFigures) {
    const std::vector<std::string> args = {"--plan", "亚军大小", "--random", "60",
                                           "--runs", "100",      "--ladder", "1,3"};
    auto csvArgs = args;
    csvArgs.push_back("--csv");
    const ProcessResult csv = RunStake(csvArgs);
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const auto json = StakeJson(args);
    std::istringstream lines(csv.out);
    std::string header;
    std::string row;
    std::string extra;
    std::getline(lines, header);
    std::getline(lines, row);
    // No third line may follow the data row.
    EXPECT_FALSE(std::getline(lines, extra));
    std::string expectedHeader;
    std::string expectedRow;
    // Builds the expected header and row from the JSON's own members in order: strings go in bare,
    // so the plan name is unquoted, and numbers go in their JSON dump form.
    for (const auto& member : json.items()) {
        expectedHeader += (expectedHeader.empty() ? "" : ",") + member.key();
        const auto& value = member.value();
        expectedRow += (expectedRow.empty() ? "" : ",") +
                       (value.is_string() ? value.get<std::string>() : value.dump());
    }
    EXPECT_EQ(header, expectedHeader);
    EXPECT_EQ(row, expectedRow);
}

TEST(CliStakeTest, TableSaysWhatEveryBetExpectsAndWhatALadderChanges) {
    // --edge 2.5 must be quoted as the share of every stake lost in expectation, and the table
    // must carry the sentence on what a ladder changes.
    const ProcessResult edge =
        RunStake({"--plan", "冠军单双", "--random", "50", "--runs", "100", "--edge", "2.5"});
    ASSERT_EQ(edge.exitCode, 0) << edge.err;
    EXPECT_NE(edge.out.find("冠军单双"), std::string::npos);
    EXPECT_NE(edge.out.find("每一注的期望都是输掉注金的 2.5%"), std::string::npos) << edge.out;
    EXPECT_NE(edge.out.find("倍投只改变一局结束时领先的频率和资金可能跌落的深度"),
              std::string::npos);
    // With --odds, the table names the odds rather than an edge and prints the expected net per
    // stake with two decimals.
    const ProcessResult odds = RunStake({"--plan", "冠军单双", "--draws", kDraws, "--odds", "1.9"});
    ASSERT_EQ(odds.exitCode, 0) << odds.err;
    // 1.9 · 0.5 − 1 = −5 % of every stake.
    EXPECT_NE(odds.out.find("按赔率 1.9"), std::string::npos) << odds.out;
    EXPECT_NE(odds.out.find("-5.00%"), std::string::npos) << odds.out;
}

TEST(CliStakeTest, HelpListsTheOptions) {
    // Each random-mode, pricing and bankroll option must appear in the stake help, and the
    // top-level help must mention stake.
    const ProcessResult help = RunStake({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--random", "--runs", "--seed", "--ladder", "--edge", "--odds",
                               "--bankroll", "--target"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_NE(RunCli({"--help"}).out.find("stake"), std::string::npos);
}

struct Refusal {
    std::string name;
    std::vector<std::string> args;
    // Text that the single refusal line must contain.
    std::string inMessage;
    std::string fileContents = {}; // written and named by --draws when not empty
};

// Lets gtest print a row by its name.
void PrintTo(const Refusal& row, std::ostream* out) {
    *out << row.name;
}

class CliStakeRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(CliStakeRefusalTest, OneLineOnStandardErrorAndExitTwo) {
    TempDir dir;
    std::vector<std::string> args = GetParam().args;
    // Non-empty fileContents is written to draws.txt and passed as --draws after the row's own
    // arguments.
    if (!GetParam().fileContents.empty()) {
        args.push_back("--draws");
        args.push_back(dir.write("draws.txt", GetParam().fileContents));
    }
    ExpectOneLineRefusal(RunStake(args), GetParam().inMessage);
}

// Starts from an accepted random-mode call, a plan and 10 random draws, so each row differs from
// it only by what it adds.
std::vector<std::string> Random(std::vector<std::string> more) {
    std::vector<std::string> args = {"--plan", "冠军单双", "--random", "10"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A run of 309 nines is about 1e309, above the largest double of about 1.8e308, so bankroll,
// target and odds must refuse values that overflow. Odds must exceed 1 and be written without an
// exponent. --edge with --odds blames --odds, and a draws file added to random draws blames
// --draws. MalformedDrawsFile's second line has three cars, so its message cites draws.txt:2. Row
// names also serve as gtest parameter names, so they keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CliStakeRefusalTest,
    testing::Values(
        Refusal{"LadderWithAZeroStake", Random({"--ladder", "1,0,2"}), "--ladder"},
        Refusal{"LadderWithANegativeStake", Random({"--ladder", "-1"}), "--ladder"},
        Refusal{"LadderWithAFraction", Random({"--ladder", "1,2.5"}), "--ladder"},
        Refusal{"LadderWithAnEmptyRung", Random({"--ladder", "1,,2"}), "--ladder"},
        Refusal{"LadderWithLetters", Random({"--ladder", "1,2,x"}), "--ladder"},
        Refusal{"OddsOfOne", Random({"--odds", "1"}), "--odds"},
        Refusal{"OddsBelowOne", Random({"--odds", "0.5"}), "--odds"},
        Refusal{"OddsNotANumber", Random({"--odds", "two"}), "--odds"},
        Refusal{"OddsWithAnExponent", Random({"--odds", "2e0"}), "--odds"},
        Refusal{"EdgeAbove99", Random({"--edge", "99.5"}), "--edge"},
        Refusal{"EdgeBelowZero", Random({"--edge", "-1"}), "--edge"},
        Refusal{"EdgeAndOddsTogether", Random({"--edge", "1", "--odds", "2"}), "--odds"},
        Refusal{"ZeroRuns", Random({"--runs", "0"}), "--runs"},
        Refusal{"ZeroDraws", {"--plan", "冠军单双", "--random", "0"}, "--random"},
        Refusal{"TooManyDraws", {"--plan", "冠军单双", "--random", "200001"}, "--random"},
        Refusal{"ZeroBankroll", Random({"--bankroll", "0"}), "--bankroll"},
        Refusal{"BankrollOf309Digits", Random({"--bankroll", std::string(309, '9')}), "--bankroll"},
        Refusal{"TargetOf309Digits", Random({"--target", std::string(309, '9')}), "--target"},
        Refusal{"OddsOf309Digits", Random({"--odds", std::string(309, '9')}), "--odds"},
        Refusal{"TargetNotANumber", Random({"--target", "lots"}), "--target"},
        Refusal{"SeedNotAnInteger", Random({"--seed", "1.5"}), "--seed"},
        Refusal{"BothSources", Random({"--draws", kDraws}), "--draws"},
        Refusal{"NoSource", {"--plan", "冠军单双"}, "--draws"},
        Refusal{"NoPlan", {"--random", "10"}, "--plan"},
        Refusal{
            "PlanWithATrailingBlank", {"--plan", "冠军单双 ", "--random", "10"}, "计划定义错误："},
        Refusal{"DefinitionOutOfRange", {"--plan", "冠军单双 热5", "--random", "10"}, "热5"},
        Refusal{"UnknownOption", Random({"--stake", "5"}), "--stake"},
        Refusal{"JsonAndCsv", Random({"--json", "--csv"}), "--csv"},
        Refusal{"UnreadableDrawsFile",
                {"--plan", "冠军单双", "--draws", "/nonexistent/draws.txt"},
                "/nonexistent/draws.txt"},
        Refusal{"MalformedDrawsFile",
                {"--plan", "冠军单双"},
                "draws.txt:2: ",
                "701882 09 07 03 08 02 01 10 05 06 04\n701883 09 07 03\n"}),
    [](const testing::TestParamInfo<Refusal>& row) { return row.param.name; });

} // namespace
} // namespace zorlith
