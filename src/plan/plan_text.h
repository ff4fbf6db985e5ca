#pragma once

#include "plan/plan_engine.h"

#include <string>
#include <string_view>

namespace zorlith {

struct PlanStatistics {
    int32_t total = 0; // every cycle but a void one, the open one included
    int32_t hits = 0;
    int32_t misses = 0;
};

PlanStatistics CountCycles(const PlanSlot& slot);

// 100 ÷ (total ÷ hits), rounded half away from zero to two decimals, at most 13 significant
// digits: "33.33", "12.5", "60". "0" when there is nothing to count yet.
std::string HitRateText(int32_t total, int32_t hits);

// A percentage rounded half away from zero to two decimals, at most 13 significant digits, as
// the hit rate is shown: "8.89" for 8.888….
std::string PercentText(double percent);

// Beside the record of the live predictions: the statistics above it count the start-up replay,
// whose predictions were steered towards a hit rate.
inline constexpr std::string_view kSteeredStatisticsNote =
    "注：当前计划统计含启动时的回放，回放经过引导，不代表计划效果";

// The plan of the named slot, a blank line, the statistics, `liveLine` and the steered-statistics
// note when there is a live line, and the risk notice, each line ended by "\r\n", the whole ended
// by a blank line: what the plan text box shows.
std::string PlanTextWithStatistics(const PlanEngine& engine, std::string_view planName,
                                   std::string_view liveLine = {});

// The same text with "\n" line ends, as a console prints it.
std::string ToConsoleLineEnds(std::string_view text);

} // namespace zorlith
