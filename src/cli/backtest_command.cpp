#include "cli/backtest_command.h"

#include "analysis/backtest_report.h"
#include "analysis/plan_backtest.h"
#include "cli/command_line.h"
#include "cli/draws_file.h"
#include "cli/offline_commands.h"

#include <ostream>
#include <vector>

namespace zorlith::cli {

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
    std::optional<int32_t> cycleIssues;
    if (!ReadCycleIssuesOption(*options, cycleIssues, error)) {
        return Refuse(out, err, error);
    }
    const auto draws = ReadBacktestDrawsOption(*options, error);
    if (!draws) {
        return Refuse(out, err, error);
    }

    std::vector<std::string> plans;
    if (options->has("all")) {
        plans.assign(kBacktestPlans.begin(), kBacktestPlans.end());
    } else {
        plans.push_back(options->value("plan"));
    }
    std::vector<BacktestResult> results;
    for (const std::string& plan : plans) {
        auto result = BacktestPlan(plan, *draws, cycleIssues);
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
