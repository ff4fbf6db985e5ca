#pragma once

#include "analysis/cycle_series.h"

#include <QString>
#include <vector>

class QChart;

namespace zorlith {

// The analysis board's two plots of the selected row's back-test, beside the stake window's.

// The running hit rate after every settled cycle, within the 95 % range of chance around the
// rate chance alone would give.
QChart* RunningRateChart(const QString& label, const std::vector<CycleOutcome>& outcomes);

// How many miss runs of each length the back-test had, beside how many chance alone (a geometric
// run length at the cycles' mean chance) would give.
QChart* MissRunChart(const std::vector<CycleOutcome>& outcomes, double meanChance);

} // namespace zorlith
