#include "app/board_charts.h"

#include "app/compact_chart.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QLegend>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>

namespace zorlith {

namespace {

// The histogram shows miss runs up to this length at least, so that a short back-test still
// shows where the geometric expectation fades out.
constexpr int32_t kMinimumRunBars = 8;

} // namespace

QChart* RunningRateChart(const QString& label, const std::vector<CycleOutcome>& outcomes) {
    auto* rates = CompactChart(QStringLiteral("%1：回测累计中奖率与随机的95%范围").arg(label));
    auto* hitRate = new QLineSeries;
    hitRate->setName(QStringLiteral("累计中奖率"));
    auto* expected = new QLineSeries;
    expected->setName(QStringLiteral("随机期望"));
    auto* low = new QLineSeries;
    auto* high = new QLineSeries;
    QList<QPointF> ratePoints;
    QList<QPointF> expectedPoints;
    QList<QPointF> lowPoints;
    QList<QPointF> highPoints;
    for (const RunningRate& point : RunningRates(outcomes)) {
        ratePoints.append({double(point.cycles), point.hitRate});
        expectedPoints.append({double(point.cycles), point.expectedRate});
        lowPoints.append({double(point.cycles), point.bandLow});
        highPoints.append({double(point.cycles), point.bandHigh});
    }
    hitRate->replace(ratePoints);
    expected->replace(expectedPoints);
    low->replace(lowPoints);
    high->replace(highPoints);
    auto* band = new QAreaSeries(high, low);
    band->setName(QStringLiteral("随机的95%范围"));
    band->setColor(QColor(160, 190, 230, 110));
    band->setBorderColor(QColor(160, 190, 230));
    rates->addSeries(band);
    // The band's edges belong to no one else once the chart owns the band.
    low->setParent(band);
    high->setParent(band);
    rates->addSeries(expected);
    rates->addSeries(hitRate);
    auto* cyclesAxis = new QValueAxis;
    cyclesAxis->setTitleText(QStringLiteral("已结算期数"));
    cyclesAxis->setLabelFormat(QStringLiteral("%d"));
    cyclesAxis->setRange(1, static_cast<double>(std::max<qsizetype>(2, ratePoints.size())));
    auto* rateAxis = new QValueAxis;
    rateAxis->setRange(0, 1);
    rateAxis->setLabelFormat(QStringLiteral("%.1f"));
    CompactAxis(cyclesAxis, rates->legend()->font());
    CompactAxis(rateAxis, rates->legend()->font());
    AttachAxes(rates, cyclesAxis, rateAxis);
    return rates;
}

QChart* MissRunChart(const std::vector<CycleOutcome>& outcomes, double meanChance) {
    auto* streaks = CompactChart(QStringLiteral("连挂长度：回测实际次数与随机（几何分布）期望"));
    const std::vector<int32_t> counts = MissRunCounts(outcomes);
    const auto cycles = static_cast<int32_t>(outcomes.size());
    const int32_t bars = std::max<int32_t>(kMinimumRunBars, static_cast<int32_t>(counts.size()));
    auto* seen = new QBarSet(QStringLiteral("实际"));
    auto* chance = new QBarSet(QStringLiteral("随机期望"));
    QStringList lengths;
    double highest = 1.0;
    for (int32_t length = 1; length <= bars; ++length) {
        const int32_t count = length <= static_cast<int32_t>(counts.size())
                                  ? counts[static_cast<size_t>(length - 1)]
                                  : 0;
        const double wanted = ExpectedMissRuns(cycles, meanChance, length);
        seen->append(count);
        chance->append(wanted);
        highest = std::max({highest, double(count), wanted});
        lengths.append(QString::number(length));
    }
    auto* histogram = new QBarSeries;
    histogram->append(seen);
    histogram->append(chance);
    streaks->addSeries(histogram);
    auto* lengthAxis = new QBarCategoryAxis;
    lengthAxis->append(lengths);
    lengthAxis->setTitleText(QStringLiteral("连挂期数"));
    auto* countAxis = new QValueAxis;
    countAxis->setRange(0, highest * 1.1);
    countAxis->setLabelFormat(QStringLiteral("%.0f"));
    CompactAxis(lengthAxis, streaks->legend()->font());
    CompactAxis(countAxis, streaks->legend()->font());
    streaks->addAxis(lengthAxis, Qt::AlignBottom);
    streaks->addAxis(countAxis, Qt::AlignLeft);
    histogram->attachAxis(lengthAxis);
    histogram->attachAxis(countAxis);
    return streaks;
}

} // namespace zorlith
