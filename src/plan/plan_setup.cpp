#include "plan/plan_setup.h"

namespace zorlith {

bool ConfigurePlan(PlanEngine& engine, std::string_view planName, const PlanSettings& settings) {
    const bool recognised = engine.configure(planName, planName, kConfiguredCycleIssues);
    engine.setCycleIssues(settings.cycleIssues, "", 0);
    engine.setHistoryLimit(settings.historyLimit);
    engine.setHitPercent(settings.hitPercent);
    engine.setWipeOnLosingStreak(settings.wipeOnLosingStreak);
    return recognised;
}

} // namespace zorlith
