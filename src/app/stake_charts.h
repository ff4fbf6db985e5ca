#pragma once

#include "analysis/stake_fan.h"

#include <QString>
#include <cstdint>
#include <vector>

class QChart;

namespace zorlith {

// The stake window's two plots, beside the board's: what a ladder did to the bankroll bet by bet.

// The fan of `runs` random sessions from `bankroll`: the 5–95 % and 25–75 % bands and the median
// after every bet, with the starting bankroll as a dashed line. Its quantile lines are named
// after their percent ("p05" … "p95"), so that they can be found.
QChart* StakeFanChart(const std::vector<StakeFanPoint>& fan, int64_t runs, double bankroll);

// The bankroll after every bet over the real draws (the line is named "real").
QChart* RealPathChart(const std::vector<double>& path, int64_t draws, double bankroll);

} // namespace zorlith
