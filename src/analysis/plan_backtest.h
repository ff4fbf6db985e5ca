#pragma once

#include "analysis/backtest.h"

#include <optional>
#include <span>
#include <string_view>

namespace zorlith {

// The walk-forward back-test of a plan whose engine is configured as start-up configures it,
// `cycleIssues` replacing the cycle length of every slot when given. Nothing when no plan has
// the name. `visit` sees every settled cycle in order.
std::optional<BacktestResult> BacktestPlan(std::string_view planName,
                                           std::span<const BacktestDraw> draws,
                                           std::optional<int32_t> cycleIssues,
                                           const BacktestCycleVisitor& visit = {});

} // namespace zorlith
