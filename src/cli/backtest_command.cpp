#include "cli/backtest_command.h"

#include "analysis/backtest_report.h"
#include "analysis/plan_backtest.h"
#include "cli/command_line.h"
#include "cli/draws_file.h"
#include "cli/offline_commands.h"

#include <limits>
#include <ostream>
#include <vector>

namespace zorlith::cli {
namespace {

// The addend of files without seeds when none is given.
constexpr int32_t kDefaultSeedAddend = 1;

std::optional<int64_t> IntegerOption(const Options& options, std::string_view name,
                                     int64_t fallback, int64_t min, int64_t max,
                                     UsageError& error) {
    if (!options.has(name)) {
        return fallback;
    }
    const auto value = ParseWholeInteger(options.value(name), min, max);
    if (!value) {
        error.message = "option --" + std::string(name) + " needs an integer from " +
                        std::to_string(min) + " to " + std::to_string(max) + ", not \"" +
                        options.value(name) + "\"";
    }
    return value;
}

} // namespace

int RunBacktestCommand(std::span<const std::string_view> args, std::ostream& out,
                       std::ostream& err) {
    UsageError error;
    const auto options = Options::parse(
        "backtest", args, {"plan", "all", "draws", "seed-addend", "cycle-issues", "json", "csv"},
        {"all", "json", "csv"}, error);
    if (!options) {
        return Refuse(out, err, error);
    }
    if (options->has("plan") == options->has("all")) {
        return Refuse(err, "give either --plan NAME or --all");
    }
    if (options->has("json") && options->has("csv")) {
        return Refuse(err, "give at most one of --json and --csv");
    }
    if (!options->has("draws")) {
        return Refuse(err, "option --draws is required");
    }
    constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
    constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
    const auto seedAddend =
        IntegerOption(*options, "seed-addend", kDefaultSeedAddend, kInt32Min, kInt32Max, error);
    if (!seedAddend) {
        return Refuse(out, err, error);
    }
    std::optional<int32_t> cycleIssues;
    if (options->has("cycle-issues")) {
        const auto value = IntegerOption(*options, "cycle-issues", 1, 1, kInt32Max, error);
        if (!value) {
            return Refuse(out, err, error);
        }
        cycleIssues = static_cast<int32_t>(*value);
    }

    const std::string path = options->value("draws");
    const auto text = ReadWholeFile(path);
    if (!text) {
        return Refuse(err, "cannot read the draws file \"" + path + "\"");
    }
    const auto history = ReadDrawsFile(*text, path, DrawsFileFormats::RowsOrPlain,
                                       static_cast<int32_t>(*seedAddend), error);
    if (!history) {
        return Refuse(out, err, error);
    }
    const std::vector<BacktestDraw> draws = BacktestDrawsOf(*history);

    std::vector<std::string> plans;
    if (options->has("all")) {
        plans.assign(kBacktestPlans.begin(), kBacktestPlans.end());
    } else {
        plans.push_back(options->value("plan"));
    }
    std::vector<BacktestResult> results;
    for (const std::string& plan : plans) {
        auto result = BacktestPlan(plan, draws, cycleIssues);
        if (!result) {
            return Refuse(err, "unrecognised plan name: \"" + plan + "\"");
        }
        results.push_back(std::move(*result));
    }

    if (options->has("json")) {
        out << BacktestJsonText(results, options->has("all"));
    } else if (options->has("csv")) {
        out << BacktestCsvText(results);
    } else {
        out << BacktestTableText(results);
    }
    return 0;
}

} // namespace zorlith::cli
