#include "app/stake_charts.h"

#include "app/compact_chart.h"

#include <QAreaSeries>
#include <QChart>
#include <QLegend>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <array>

namespace zorlith {

namespace {

// The bankroll's axis with a little room above and below what is drawn.
QValueAxis* MoneyAxis(double low, double high, const QFont& font) {
    const double room = std::max((high - low) * 0.05, 1.0);
    auto* axis = new QValueAxis;
    axis->setRange(low - room, high + room);
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->setTitleText(QStringLiteral("资金"));
    CompactAxis(axis, font);
    return axis;
}

QValueAxis* BetsAxis(int64_t bets, const QFont& font) {
    auto* axis = new QValueAxis;
    axis->setRange(0, static_cast<double>(std::max<int64_t>(bets, 1)));
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setTitleText(QStringLiteral("已下注数"));
    CompactAxis(axis, font);
    return axis;
}

// A dashed level line at the starting bankroll.
QLineSeries* StartLine(double bankroll, int64_t bets) {
    auto* line = new QLineSeries;
    line->setName(QStringLiteral("本金"));
    line->append(0, bankroll);
    line->append(static_cast<double>(std::max<int64_t>(bets, 1)), bankroll);
    QPen pen(QColor(120, 120, 120));
    pen.setStyle(Qt::DashLine);
    line->setPen(pen);
    return line;
}

QString FanLineName(int64_t percent) {
    return QStringLiteral("p%1").arg(percent, 2, 10, QLatin1Char('0'));
}

} // namespace

QChart* StakeFanChart(const std::vector<StakeFanPoint>& fan, int64_t runs, double bankroll) {
    auto* chart = CompactChart(
        QStringLiteral("随机开奖 %1 局：每注之后资金的 5%–95% 与 25%–75% 范围和中位").arg(runs));
    std::array<QList<QPointF>, kFanPercents.size()> points;
    double low = bankroll;
    double high = bankroll;
    for (const StakeFanPoint& point : fan) {
        for (size_t at = 0; at < kFanPercents.size(); ++at) {
            points[at].append({static_cast<double>(point.bets), point.bankroll[at]});
        }
        low = std::min(low, point.bankroll.front());
        high = std::max(high, point.bankroll.back());
    }
    std::array<QLineSeries*, kFanPercents.size()> lines{};
    for (size_t at = 0; at < kFanPercents.size(); ++at) {
        lines[at] = new QLineSeries;
        lines[at]->setObjectName(FanLineName(kFanPercents[at]));
        lines[at]->replace(points[at]);
    }
    auto* outer = new QAreaSeries(lines[4], lines[0]);
    outer->setName(QStringLiteral("5%–95%"));
    outer->setColor(QColor(160, 190, 230, 110));
    outer->setBorderColor(QColor(160, 190, 230));
    auto* inner = new QAreaSeries(lines[3], lines[1]);
    inner->setName(QStringLiteral("25%–75%"));
    inner->setColor(QColor(90, 140, 210, 140));
    inner->setBorderColor(QColor(90, 140, 210));
    QLineSeries* median = lines[2];
    median->setName(QStringLiteral("中位"));
    median->setPen(QPen(QColor(20, 60, 140), 2));
    const int64_t bets = fan.empty() ? 0 : fan.back().bets;
    chart->addSeries(outer);
    chart->addSeries(inner);
    // The bands' edges belong to no one else once the chart owns the bands.
    for (const size_t edge : {size_t{0}, size_t{1}, size_t{3}, size_t{4}}) {
        lines[edge]->setParent(edge == 0 || edge == 4 ? outer : inner);
    }
    chart->addSeries(median);
    chart->addSeries(StartLine(bankroll, bets));
    const QFont font = chart->legend()->font();
    AttachAxes(chart, BetsAxis(bets, font), MoneyAxis(low, high, font));
    return chart;
}

QChart* RealPathChart(const std::vector<double>& path, int64_t draws, double bankroll) {
    auto* chart = CompactChart(
        QStringLiteral("真实开奖：最近 %1 期，%2 注，每注之后的资金").arg(draws).arg(path.size()));
    auto* line = new QLineSeries;
    line->setObjectName(QStringLiteral("real"));
    line->setName(QStringLiteral("真实开奖"));
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(path.size()));
    double low = bankroll;
    double high = bankroll;
    for (size_t bet = 0; bet < path.size(); ++bet) {
        points.append({static_cast<double>(bet + 1), path[bet]});
        low = std::min(low, path[bet]);
        high = std::max(high, path[bet]);
    }
    line->replace(points);
    const auto bets = static_cast<int64_t>(path.size());
    chart->addSeries(line);
    chart->addSeries(StartLine(bankroll, bets));
    const QFont font = chart->legend()->font();
    AttachAxes(chart, BetsAxis(bets, font), MoneyAxis(low, high, font));
    return chart;
}

} // namespace zorlith
