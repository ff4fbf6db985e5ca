#pragma once

#include "alerts/followed_plans.h"
#include "draws/draw_history.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zorlith {

enum class AlertKind { NewDraw, MissStreak, LateDraw, ServiceDown, ServiceBack };

struct Alert {
    AlertKind kind;
    std::string title;
    std::string text;
};

// "3.1" for 0.03125: the chance in percent with two significant digits, never in exponent form.
std::string ChancePercentText(double chance);

// The texts of the alerts. They say what happened and, for a streak, how likely it was by chance;
// none says or implies that an outcome is due.
Alert NewDrawAlert(const DrawRecord& draw, const std::vector<PlanOutcome>& outcomes);
Alert MissStreakAlert(const PlanOutcome& outcome);
Alert LateDrawAlert(const std::string& issue, int64_t secondsLate);
Alert ServiceDownAlert();
Alert ServiceBackAlert();

// The alerts of a live draw the presenter has just fed: the draw with the followed plans'
// outcomes, and each plan whose misses in a row have just reached `streakThreshold`.
std::vector<Alert> DrawAlerts(const DrawRecord& draw, const std::vector<PlanOutcome>& outcomes,
                              int32_t streakThreshold);

} // namespace zorlith
