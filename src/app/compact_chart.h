#pragma once

#include <QString>

class QAbstractAxis;
class QChart;
class QChartView;
class QFont;

namespace zorlith {

// A plot inside a window's share of it: thin margins, small type, the legend below.
QChart* CompactChart(const QString& title);

// An axis in the chart's small type.
void CompactAxis(QAbstractAxis* axis, const QFont& font);

// Adds `x` below and `y` to the left, and attaches every series of the chart to both.
void AttachAxes(QChart* chart, QAbstractAxis* x, QAbstractAxis* y);

// Shows `chart` in `view` and releases the chart it showed before.
void ReplaceChart(QChartView* view, QChart* chart);

} // namespace zorlith
