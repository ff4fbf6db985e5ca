#include "app/analysis_window.h"

#include "analysis/cycle_series.h"
#include "analysis/plan_record.h"
#include "app/analysis_settings.h"
#include "app/qt_text.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineSeries>
#include <QSaveFile>
#include <QSplitter>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

namespace zorlith {

namespace {

// Below this the board and the two plots no longer share the window legibly.
constexpr int kMinimumWidth = 720;
constexpr int kMinimumHeight = 480;
// Below this a plot has no room for its axes.
constexpr int kMinimumChartHeight = 160;
// The histogram shows miss runs up to this length at least, so that a short back-test still
// shows where the geometric expectation fades out.
constexpr int32_t kMinimumRunBars = 8;

QString Percent(double share) {
    return QStringLiteral("%1%").arg(share * 100.0, 0, 'f', 2);
}

QString StreakText(int32_t streak) {
    if (streak > 0) {
        return QStringLiteral("连中%1").arg(streak);
    }
    if (streak < 0) {
        return QStringLiteral("连挂%1").arg(-streak);
    }
    return QStringLiteral("—");
}

QTableWidgetItem* TextItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Plots inside the window's share of them: thin margins, small type.
QChart* CompactChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->setBackgroundRoundness(0);
    QFont font = chart->titleFont();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    chart->setTitleFont(font);
    chart->legend()->setFont(font);
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}

void CompactAxis(QAbstractAxis* axis, const QFont& font) {
    axis->setLabelsFont(font);
    axis->setTitleFont(font);
}

void ReplaceChart(QChartView* view, QChart* chart) {
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

} // namespace

AnalysisWindow::AnalysisWindow(PlanBoard& board, ServiceClient& client)
    : board_(board), client_(client), status_(new QLabel(this)), table_(new QTableWidget(this)),
      controlNote_(new QLabel(this)), rateChart_(new QChartView(this)),
      streakChart_(new QChartView(this)),
      reloadButton_(new QPushButton(QStringLiteral("重新回测"), this)),
      exportBoardButton_(new QPushButton(QStringLiteral("导出计划表（CSV）…"), this)),
      exportCyclesButton_(new QPushButton(QStringLiteral("导出所选计划的回测（CSV）…"), this)) {
    setObjectName(QStringLiteral("AnalysisWindow"));
    setWindowTitle(QStringLiteral("ZorlithPK10 计划分析"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    const QByteArray geometry = LoadAnalysisWindowGeometry();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        resize(kFirstWidth, kFirstHeight);
    }

    status_->setWordWrap(true);
    status_->setText(QStringLiteral("回测尚未载入。"));

    table_->setColumnCount(kColumnCount);
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("关注"), QStringLiteral("计划"), QStringLiteral("当前预测"),
         QStringLiteral("实时（启动后）"), QStringLiteral("实时中奖率（随机期望）"),
         QStringLiteral("回测期数"), QStringLiteral("回测中奖率"), QStringLiteral("随机期望"),
         QStringLiteral("Wilson 95%区间"), QStringLiteral("z / p值"), QStringLiteral("结论"),
         QStringLiteral("最长连中/连挂"), QStringLiteral("当前")});
    table_->setRowCount(static_cast<int>(board_.rows().size()));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    // Ten rows fit without scrolling, so that the plots keep their share of the window.
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    filling_ = true;
    for (int row = 0; row < table_->rowCount(); ++row) {
        auto* follow = new QTableWidgetItem;
        follow->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        follow->setCheckState(board_.rows()[static_cast<size_t>(row)].plan == board_.mainPlan() &&
                                      !board_.rows()[static_cast<size_t>(row)].control
                                  ? Qt::Checked
                                  : Qt::Unchecked);
        table_->setItem(row, kFollowColumn, follow);
        for (int column = kPlanColumn; column < kColumnCount; ++column) {
            table_->setItem(row, column, TextItem(QString()));
        }
        fillRow(row);
    }
    filling_ = false;
    connect(table_, &QTableWidget::itemChanged, this, &AnalysisWindow::onItemChanged);
    connect(table_, &QTableWidget::currentCellChanged, this, [this](int row) { showCharts(row); });

    const PlanBoard::Row& control = board_.rows().back();
    controlNote_->setWordWrap(true);
    controlNote_->setText(
        QStringLiteral(
            "最后一行“%1”是对照：与%2同一形状，预测来自与开奖无关的独立种子，命中只能来自随机，"
            "所以它长期应当“与随机无显著差异”（按95%的界线，约每20次回测偶然越界一次）；"
            "上面每个计划都应与它对照来看。"
            "每个中奖率旁都列出随机期望；连中或连挂不改变下一期的机会。")
            .arg(ToQString(control.label), ToQString(control.plan)));

    rateChart_->setRenderHint(QPainter::Antialiasing);
    rateChart_->setMinimumHeight(kMinimumChartHeight);
    streakChart_->setMinimumHeight(kMinimumChartHeight);

    // The user moves the line between the board and the plots; the plots side by side.
    auto* plots = new QSplitter(Qt::Horizontal);
    plots->addWidget(rateChart_);
    plots->addWidget(streakChart_);
    plots->setStretchFactor(0, 3);
    plots->setStretchFactor(1, 2);
    auto* upper = new QWidget;
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->addWidget(table_);
    upperLayout->addWidget(controlNote_);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(upper);
    split->addWidget(plots);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(reloadButton_);
    buttons->addStretch(1);
    buttons->addWidget(exportBoardButton_);
    buttons->addWidget(exportCyclesButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    connect(reloadButton_, &QPushButton::clicked, this, [this] { loadBacktest(); });
    connect(exportBoardButton_, &QPushButton::clicked, this, &AnalysisWindow::onExportBoard);
    connect(exportCyclesButton_, &QPushButton::clicked, this, &AnalysisWindow::onExportCycles);
    table_->selectRow(0);
}

AnalysisWindow::~AnalysisWindow() {
    // The program may end with the window open; it then opens where it was left.
    if (isVisible()) {
        SaveAnalysisWindowGeometry(saveGeometry());
    }
}

void AnalysisWindow::open() {
    refreshBoard();
    show();
    raise();
    activateWindow();
    if (!loaded_ && !loading_) {
        loadBacktest();
    }
}

bool AnalysisWindow::loadBacktest() {
    if (loading_) {
        return false;
    }
    loading_ = true;
    reloadButton_->setEnabled(false);
    status_->setText(QStringLiteral("正在从服务取最近%1期开奖……").arg(kBoardBacktestDraws));
    // The client's transport keeps the window painting while the service answers.
    DrawHistory draws;
    const bool fetched = client_.selectDraws(kBoardBacktestDraws, draws);
    const bool loaded = fetched && board_.loadBacktest(draws);
    loading_ = false;
    reloadButton_->setEnabled(true);
    if (!loaded) {
        status_->setText(QStringLiteral("回测未能载入：%1")
                             .arg(fetched ? QStringLiteral("服务没有可用的开奖")
                                          : ToQString(client_.lastError())));
        return false;
    }
    loaded_ = true;
    status_->setText(
        QStringLiteral("回测：服务最近%1期开奖，从最早一期起逐期喂给计划，每期预测都在开奖前作出，"
                       "不作任何引导。实时：本次启动后开出的期数，只计已结算的。")
            .arg(board_.backtestDraws()));
    refreshBoard();
    return true;
}

void AnalysisWindow::refreshBoard() {
    filling_ = true;
    for (int row = 0; row < table_->rowCount(); ++row) {
        fillRow(row);
    }
    filling_ = false;
    showCharts(selectedRow());
}

void AnalysisWindow::fillRow(int row) {
    const PlanBoard::Row& plan = board_.rows()[static_cast<size_t>(row)];
    const auto set = [&](int column, const QString& text) {
        QTableWidgetItem* item = table_->item(row, column);
        if (item->text() != text) {
            item->setText(text);
        }
    };
    set(kPlanColumn, ToQString(plan.label));
    const std::string prediction = board_.currentPrediction(plan);
    set(kPredictionColumn, prediction.empty() ? QStringLiteral("—") : ToQString(prediction));
    const PlanRecord& live = board_.liveRecord(plan);
    set(kLiveColumn, QStringLiteral("已结算%1期 中%2 挂%3")
                         .arg(live.cycles())
                         .arg(live.hits())
                         .arg(live.misses()));
    const double liveRate =
        live.cycles() == 0 ? 0.0 : static_cast<double>(live.hits()) / live.cycles();
    set(kLiveRateColumn, QStringLiteral("%1（随机期望%2）")
                             .arg(live.cycles() == 0 ? QStringLiteral("—") : Percent(liveRate),
                                  Percent(board_.liveExpectedRate(plan))));
    if (!plan.backtest) {
        for (int column = kBacktestColumn; column < kColumnCount; ++column) {
            set(column, QStringLiteral("—"));
        }
        return;
    }
    const PlanRecord& record = plan.backtest->record;
    const PlanVerdict verdict = JudgeRecord(record);
    set(kBacktestColumn, QStringLiteral("%1期 中%2 挂%3")
                             .arg(record.cycles())
                             .arg(record.hits())
                             .arg(record.misses()));
    set(kRateColumn, Percent(verdict.hitRate));
    set(kChanceColumn,
        Percent(record.cycles() == 0 ? 0.0 : record.expectedHits() / record.cycles()));
    set(kWilsonColumn,
        QStringLiteral("%1 – %2").arg(Percent(verdict.wilsonLow), Percent(verdict.wilsonHigh)));
    set(kZColumn,
        QStringLiteral("z=%1  p=%2").arg(verdict.z, 0, 'f', 2).arg(verdict.pValue, 0, 'f', 3));
    set(kVerdictColumn, ToQString(verdict.verdict));
    set(kLongestColumn,
        QStringLiteral("%1 / %2").arg(record.longestHitStreak()).arg(record.longestMissStreak()));
    set(kCurrentColumn, StreakText(record.currentStreak()));
}

void AnalysisWindow::showCharts(int row) {
    if (row < 0 || row >= table_->rowCount()) {
        return;
    }
    const PlanBoard::Row& plan = board_.rows()[static_cast<size_t>(row)];
    const std::vector<CycleOutcome> outcomes = CycleOutcomes(plan.cycles);

    auto* rates = CompactChart(
        QStringLiteral("%1：回测累计中奖率与随机的95%范围").arg(ToQString(plan.label)));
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
    rates->addAxis(cyclesAxis, Qt::AlignBottom);
    rates->addAxis(rateAxis, Qt::AlignLeft);
    for (QAbstractSeries* series : rates->series()) {
        series->attachAxis(cyclesAxis);
        series->attachAxis(rateAxis);
    }
    ReplaceChart(rateChart_, rates);

    auto* streaks = CompactChart(QStringLiteral("连挂长度：回测实际次数与随机（几何分布）期望"));
    const std::vector<int32_t> counts = MissRunCounts(outcomes);
    const auto cycles = static_cast<int32_t>(outcomes.size());
    const double meanChance =
        plan.backtest && cycles > 0 ? plan.backtest->record.expectedHits() / cycles : 0.0;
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
    ReplaceChart(streakChart_, streaks);
}

int AnalysisWindow::selectedRow() const {
    const int row = table_->currentRow();
    return row < 0 ? 0 : row;
}

QStringList AnalysisWindow::followedPlans() const {
    QStringList plans;
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (table_->item(row, kFollowColumn)->checkState() == Qt::Checked) {
            plans.append(ToQString(board_.rows()[static_cast<size_t>(row)].label));
        }
    }
    return plans;
}

void AnalysisWindow::setFollowedPlans(const QStringList& plans) {
    filling_ = true;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const bool followed =
            plans.contains(ToQString(board_.rows()[static_cast<size_t>(row)].label));
        table_->item(row, kFollowColumn)->setCheckState(followed ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
}

void AnalysisWindow::onItemChanged(QTableWidgetItem* item) {
    if (!filling_ && item->column() == kFollowColumn) {
        Q_EMIT followedPlansChanged(followedPlans());
    }
}

bool AnalysisWindow::exportBoard(const QString& path) const {
    std::vector<std::string> followed;
    for (const QString& plan : followedPlans()) {
        followed.push_back(ToUtf8(plan));
    }
    return WriteTextFile(path, BoardCsvText(board_, followed));
}

bool AnalysisWindow::exportCycles(int row, const QString& path) const {
    if (row < 0 || row >= table_->rowCount()) {
        return false;
    }
    return WriteTextFile(path, CyclesCsvText(board_.rows()[static_cast<size_t>(row)]));
}

void AnalysisWindow::closeEvent(QCloseEvent* event) {
    SaveAnalysisWindowGeometry(saveGeometry());
    event->accept();
}

void AnalysisWindow::onExportBoard() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("导出计划表"),
                                     QStringLiteral("计划分析.csv"), QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty() && !exportBoard(path)) {
        status_->setText(QStringLiteral("无法写入 %1").arg(path));
    }
}

void AnalysisWindow::onExportCycles() {
    const int row = selectedRow();
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出所选计划的回测"),
        QStringLiteral("%1-回测.csv")
            .arg(ToQString(board_.rows()[static_cast<size_t>(row)].plan))
            .replace(QLatin1Char('*'), QLatin1Char('x')),
        QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty() && !exportCycles(row, path)) {
        status_->setText(QStringLiteral("无法写入 %1").arg(path));
    }
}

bool WriteTextFile(const QString& path, const std::string& text) {
    // Written aside and renamed over the target, so that a failed export leaves no half file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

} // namespace zorlith
