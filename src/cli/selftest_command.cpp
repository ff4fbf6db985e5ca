#include "cli/selftest_command.h"

#include "analysis/backtest_report.h"
#include "base/figure_text.h"
#include "base/number_text.h"
#include "cli/command_line.h"
#include "cli/draws_file.h"
#include "cli/offline_commands.h"
#include "draws/self_test.h"
#include "protocol/self_test_json.h"

#include <cstdio>
#include <ostream>
#include <vector>

namespace zorlith::cli {

namespace {

// The verdict in words, the counts, then a line per test; a failed test is marked.
std::string SelfTestTableText(const SelfTestReport& report) {
    std::string text;
    for (const std::string& line : SelfTestFindings(report)) {
        text += line + "\n";
    }
    text += "\n开奖 " + std::to_string(report.draws) + " 期；期号重复 " +
            std::to_string(report.duplicateIssues) + " 行；与上一期完全相同 " +
            std::to_string(report.repeatedDraws) + " 期\n\n";
    text += "检验                 统计量     自由度  p值       校正后p\n";
    for (const SelfTestResult& test : report.tests) {
        char line[160];
        std::snprintf(line, sizeof line, "%-20s %10s %6s  %-9s %s", test.name.c_str(),
                      test.statistic ? FixedNumberText(*test.statistic, 3).c_str() : "-",
                      test.df ? std::to_string(*test.df).c_str() : "-",
                      PValueText(test.pValue).c_str(), PValueText(test.pAdjusted).c_str());
        text += line;
        text += test.pAdjusted < kSelfTestAlpha ? "  不通过\n" : "\n";
    }
    text +=
        "统计量：χ² 检验（有自由度）或 z 检验（无自由度）的值。校正后p：按 50 项检验一同比较校正"
        "（Holm）；低于 0.01 为不通过。公平的开奖里每期互不相关，任何计划都只能碰运气。\n";
    return text;
}

} // namespace

int RunSelfTestCommand(std::span<const std::string_view> args, std::ostream& out,
                       std::ostream& err) {
    UsageError error;
    const auto options =
        Options::parse("selftest", args, {"draws", "json", "csv"}, {"json", "csv"}, error);
    if (!options) {
        return Refuse(out, err, error);
    }
    if (options->has("json") && options->has("csv")) {
        return Refuse(err, "give at most one of --json and --csv");
    }
    const auto draws = ReadSelfTestDrawsOption(*options, error);
    if (!draws) {
        return Refuse(out, err, error);
    }
    SelfTestTally tally;
    for (const Draw& draw : *draws) {
        tally.add(draw.issue, draw.cars);
    }
    const SelfTestReport report = tally.report();

    if (options->has("json")) {
        out << SelfTestJsonText(report) << "\n";
    } else if (options->has("csv")) {
        std::vector<nlohmann::ordered_json> rows;
        for (const SelfTestResult& test : report.tests) {
            rows.push_back(SelfTestResultJson(test));
        }
        out << CsvText(rows);
    } else {
        out << SelfTestTableText(report);
    }
    return 0;
}

} // namespace zorlith::cli
