#pragma once

#include "analysis/chance.h"
#include "analysis/plan_record.h"
#include "draws/draw_history.h"
#include "plan/plan_engine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zorlith {

// One draw of a back-test, parsed at the edge.
struct BacktestDraw {
    std::string issue;
    // The ten cars joined by ",", as the engine keeps them with a checked cycle.
    std::string numbersText;
    DrawNumbers numbers;
    // The row's seed, or the addend given for a file without seeds; 0 is skipped.
    int32_t seedAddend = 0;
};

// The back-test draws of checked records, oldest first, each with its record's seed.
std::vector<BacktestDraw> BacktestDrawsOf(const DrawHistory& newestFirst);

struct BacktestResult {
    std::string plan;
    PlanRecord record;
    // 1 when a cycle is still open after the last draw.
    int32_t pending = 0;
};

// The plans of `--all`, in their order.
inline constexpr std::array<std::string_view, 9> kBacktestPlans = {
    "冠军单双",   "亚军大小",  "10号单双", "冠亚和值单双", "冠亚和值大小",
    "冠军5胆3期", "7号车位置", "前5独胆",  "前3名5*5*5注"};

// One cycle of a back-test as it settles; the texts are valid during the visit only.
struct BacktestCycle {
    // The draw that settled it.
    std::string_view settledIssue;
    std::string_view prediction;
    int64_t plannedIssues = 0;
    bool hit = false;
    // Its chance of hitting by chance alone.
    double chance = 0.0;
    // The chance that one random draw verifies its prediction.
    double drawChance = 0.0;
    // The draws fed while it was open, the one that settled it included: a hit on the u-th of
    // them, or a miss after all of them. A draw the engine skips is not fed.
    int64_t fedDraws = 0;
};

using BacktestCycleVisitor = std::function<void(const BacktestCycle&)>;

// The walk-forward back-test of the engine's first slot: every draw, oldest first, is fed as a
// live draw without the next numbers, so every prediction is made before its draw is known and
// nothing is steered. Each cycle counts as it settles. The engine holds the plan's slot, without
// cycles, configured as start-up configures it. `visit` sees every settled cycle in order.
BacktestResult RunBacktest(PlanEngine& engine, std::span<const BacktestDraw> draws,
                           const BacktestCycleVisitor& visit = {});

// The same with the chances of the slot's predictor kept by the caller, so that many back-tests
// of one plan work them out once.
BacktestResult RunBacktest(PlanEngine& engine, std::span<const BacktestDraw> draws,
                           ChanceTable& chances, const BacktestCycleVisitor& visit = {});

} // namespace zorlith
