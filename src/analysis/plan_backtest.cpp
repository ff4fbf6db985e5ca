#include "analysis/plan_backtest.h"

#include "plan/plan_setup.h"

namespace zorlith {

std::optional<BacktestResult> BacktestPlan(std::string_view planName,
                                           std::span<const BacktestDraw> draws,
                                           std::optional<int32_t> cycleIssues,
                                           const BacktestCycleVisitor& visit) {
    // Live feeding never reads the uptime; the engine only needs a clock to exist.
    const FixedUptimeClock clock(0);
    PlanEngine engine(clock);
    PlanSettings settings;
    if (cycleIssues) {
        settings.cycleIssues = *cycleIssues;
    }
    if (!ConfigurePlan(engine, planName, settings)) {
        return std::nullopt;
    }
    return RunBacktest(engine, draws, visit);
}

} // namespace zorlith
