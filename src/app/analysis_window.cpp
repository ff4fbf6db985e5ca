#include "app/analysis_window.h"

#include "analysis/board_table.h"
#include "analysis/cycle_series.h"
#include "analysis/plan_record.h"
#include "analysis/plan_report.h"
#include "app/add_plan_dialog.h"
#include "app/analysis_settings.h"
#include "app/board_charts.h"
#include "app/compact_chart.h"
#include "app/qt_text.h"

#include <QChartView>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

namespace zorlith {

namespace {

// Below this the board and the two plots no longer share the window legibly.
constexpr int kMinimumWidth = 720;
constexpr int kMinimumHeight = 480;
// Below this a plot has no room for its axes.
constexpr int kMinimumChartHeight = 160;

} // namespace

AnalysisWindow::AnalysisWindow(PlanRoster& roster, BoardDrawsFetcher fetch,
                               SelfTestFetcher fetchSelfTest)
    : roster_(roster), fetch_(std::move(fetch)), model_(new BoardModel(roster, this)),
      status_(new QLabel(this)), table_(new QTableView(this)), controlNote_(new QLabel(this)),
      luckLine_(new QLabel(this)), halvesLine_(new QLabel(this)), triedLine_(new QLabel(this)),
      rateCaption_(new QLabel(this)), rateChart_(new QChartView(this)),
      streakChart_(new QChartView(this)),
      reloadButton_(new QPushButton(QStringLiteral("重新回测"), this)),
      stakeButton_(new QPushButton(QStringLiteral("资金模拟…"), this)),
      exportBoardButton_(new QPushButton(QStringLiteral("导出计划表（CSV）…"), this)),
      exportCyclesButton_(new QPushButton(QStringLiteral("导出所选计划的回测（CSV）…"), this)),
      exportReportButton_(new QPushButton(QStringLiteral("导出报告…"), this)),
      addPlanButton_(new QPushButton(QStringLiteral("添加计划…"), this)),
      removePlanButton_(new QPushButton(QStringLiteral("移除所选计划"), this)),
      clearTriedButton_(new QPushButton(QStringLiteral("清除自建计划与试过的记录…"), this)),
      tabs_(new QTabWidget(this)), selfTestTab_(new SelfTestTab(std::move(fetchSelfTest))) {
    setObjectName(QStringLiteral("AnalysisWindow"));
    setWindowTitle(QStringLiteral("ZorlithPK10 计划分析"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    const QByteArray geometry = LoadAnalysisWindowGeometry();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        resize(kFirstWidth, kFirstHeight);
    }

    status_->setWordWrap(true);
    status_->setText(QStringLiteral("回测尚未载入。"));

    // The player's plans and the tried list come back from the last run before the board is
    // first drawn.
    const PlanNamePatterns patterns;
    for (const QString& plan : LoadPlayerPlans()) {
        if (const DefinitionReading reading = ReadPlanDefinition(ToUtf8(plan), patterns);
            reading.definition) {
            roster_.addPlayerPlan(*reading.definition);
        }
    }
    std::vector<std::string> tried;
    for (const QString& plan : LoadTriedPlans()) {
        tried.push_back(ToUtf8(plan));
    }
    roster_.setTried(std::move(tried));
    model_->reload();

    // The main plan is followed until the user says otherwise.
    model_->setFollowedPlans({ToQString(roster_.mainPlan())});
    table_->setModel(model_);
    table_->setAccessibleName(QStringLiteral("计划表"));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    table_->setWordWrap(false);
    // Every row fits without scrolling, so that the plots keep their share of the window.
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A long prediction is cut rather than pushing the rate, its range and the verdict out of
    // sight; the whole text is in the export.
    table_->horizontalHeader()->setSectionResizeMode(BoardModel::columnOf(BoardColumn::Prediction),
                                                     QHeaderView::Interactive);
    table_->setColumnWidth(BoardModel::columnOf(BoardColumn::Prediction),
                           fontMetrics().horizontalAdvance(QStringLiteral("01 02 03 04 05 ")));
    connect(model_, &BoardModel::followedPlansChanged, this, &AnalysisWindow::followedPlansChanged);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                updatePlanButtons();
                showCharts(current.row());
            });

    const PlanRoster::Row& control = roster_.rows().back();
    controlNote_->setWordWrap(true);
    controlNote_->setText(
        QStringLiteral(
            "最后一行“%1”是对照：与%2同一形状，预测来自与开奖无关的独立种子，命中只能来自随机，"
            "所以它长期应当“%3”；上面每个计划都应与它对照来看。每个中奖率旁都列出随机的95%范围；"
            "连中或连挂不改变下一期的机会。")
            .arg(ToQString(control.label), ToQString(control.plan),
                 ToQString(kVerdictNoDifference)));
    luckLine_->setWordWrap(true);
    halvesLine_->setWordWrap(true);
    triedLine_->setWordWrap(true);
    rateCaption_->setWordWrap(true);

    rateChart_->setAccessibleName(QStringLiteral("所选计划的累计中奖率与随机的95%范围"));
    streakChart_->setAccessibleName(QStringLiteral("所选计划的连挂长度与随机期望"));
    tabs_->setAccessibleName(QStringLiteral("计划分析与数据体检"));
    rateChart_->setRenderHint(QPainter::Antialiasing);
    rateChart_->setMinimumHeight(kMinimumChartHeight);
    streakChart_->setMinimumHeight(kMinimumChartHeight);

    // The plots side by side; the user moves the line between them.
    auto* plots = new QSplitter(Qt::Horizontal);
    auto* ratePane = new QWidget;
    auto* rateLayout = new QVBoxLayout(ratePane);
    rateLayout->setContentsMargins(0, 0, 0, 0);
    rateLayout->addWidget(rateChart_, 1);
    rateLayout->addWidget(rateCaption_);
    plots->addWidget(ratePane);
    plots->addWidget(streakChart_);
    plots->setStretchFactor(0, 3);
    plots->setStretchFactor(1, 2);
    table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fitTableHeight();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(reloadButton_);
    buttons->addWidget(stakeButton_);
    buttons->addWidget(addPlanButton_);
    buttons->addWidget(removePlanButton_);
    buttons->addWidget(clearTriedButton_);
    buttons->addStretch(1);
    buttons->addWidget(exportBoardButton_);
    buttons->addWidget(exportCyclesButton_);
    buttons->addWidget(exportReportButton_);
    auto* planPage = new QWidget;
    auto* layout = new QVBoxLayout(planPage);
    layout->addWidget(status_);
    layout->addWidget(table_);
    layout->addWidget(luckLine_);
    layout->addWidget(halvesLine_);
    layout->addWidget(triedLine_);
    layout->addWidget(controlNote_);
    layout->addWidget(plots, 1);
    layout->addLayout(buttons);
    tabs_->addTab(planPage, QStringLiteral("计划分析"));
    tabs_->addTab(selfTestTab_, QStringLiteral("数据体检"));
    (new QVBoxLayout(this))->addWidget(tabs_);

    connect(reloadButton_, &QPushButton::clicked, this, [this] { loadBacktest(); });
    connect(stakeButton_, &QPushButton::clicked, this, [this] {
        Q_EMIT stakeSimulationRequested(
            ToQString(roster_.rows()[static_cast<size_t>(selectedRow())].plan));
    });
    connect(addPlanButton_, &QPushButton::clicked, this, &AnalysisWindow::openAddPlan);
    connect(removePlanButton_, &QPushButton::clicked, this, &AnalysisWindow::removeSelectedPlan);
    connect(clearTriedButton_, &QPushButton::clicked, this, [this] {
        if (QMessageBox::question(
                this, QStringLiteral("清除自建计划与试过的记录"),
                QStringLiteral("试过的计划一直计入判定的校正，免得试得多了总有一个碰巧看似有效。"
                               "清除它们也会移除表中所有自建计划。确定清除吗？")) ==
            QMessageBox::Yes) {
            clearPlayerPlans();
        }
    });
    connect(exportBoardButton_, &QPushButton::clicked, this, &AnalysisWindow::onExportBoard);
    connect(exportCyclesButton_, &QPushButton::clicked, this, &AnalysisWindow::onExportCycles);
    connect(exportReportButton_, &QPushButton::clicked, this, &AnalysisWindow::onExportReport);
    table_->selectRow(0);
    refreshBoard();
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
    // The answer comes from the program's next turn at the service, never from a request of
    // the window's own beside a poll.
    fetch_(kBoardBacktestDraws,
           [this](bool fetched, const DrawHistory& draws, const std::string& error) {
               backtestFetched(fetched, draws, error);
           });
    return true;
}

void AnalysisWindow::backtestFetched(bool fetched, const DrawHistory& draws,
                                     const std::string& error) {
    loading_ = false;
    reloadButton_->setEnabled(true);
    const bool loaded = fetched && roster_.loadBacktest(draws);
    if (!loaded) {
        status_->setText(QStringLiteral("回测未能载入：%1")
                             .arg(fetched ? QStringLiteral("服务没有可用的开奖")
                                          : ToQString(error).replace(QStringLiteral("\r\n"),
                                                                     QStringLiteral(" "))));
        return;
    }
    loaded_ = true;
    status_->setText(
        QStringLiteral("回测：服务最近%1期开奖，从最早一期起逐期喂给计划，每期预测都在开奖前作出，"
                       "不作任何引导。实时：本次启动后开出的期数，只计开奖前作出的预测。")
            .arg(roster_.backtestDraws()));
    refreshBoard();
}

void AnalysisWindow::refreshBoard() {
    model_->refresh();
    luckLine_->setText(ToQString(BoardLuckLine(model_->rows())));
    luckLine_->setVisible(!luckLine_->text().isEmpty());
    halvesLine_->setText(ToQString(BoardHalvesLine(roster_)));
    halvesLine_->setVisible(!halvesLine_->text().isEmpty());
    triedLine_->setText(ToQString(BoardTriedLine(model_->rows(), roster_)));
    triedLine_->setVisible(!triedLine_->text().isEmpty());
    updatePlanButtons();
    showCharts(selectedRow());
}

void AnalysisWindow::updatePlanButtons() {
    const int row = selectedRow();
    removePlanButton_->setEnabled(row < model_->rowCount() &&
                                  roster_.rows()[static_cast<size_t>(row)].player);
    exportReportButton_->setEnabled(canExportReport(row));
    clearTriedButton_->setEnabled(
        !roster_.tried().empty() ||
        std::ranges::any_of(roster_.rows(), [](const auto& plan) { return plan.player; }));
}

void AnalysisWindow::fitTableHeight() {
    // Exactly as tall as its rows, so that the plots get the rest of the window.
    table_->setFixedHeight(table_->horizontalHeader()->sizeHint().height() +
                           model_->rowCount() * table_->verticalHeader()->defaultSectionSize() +
                           table_->horizontalScrollBar()->sizeHint().height() +
                           2 * table_->frameWidth());
}

void AnalysisWindow::rowsChanged() {
    model_->reload();
    fitTableHeight();
    savePlayerPlans();
    Q_EMIT followedPlansChanged(model_->followedPlans());
    refreshBoard();
}

void AnalysisWindow::savePlayerPlans() const {
    QStringList plans;
    for (const PlanRoster::Row& row : roster_.rows()) {
        if (row.player) {
            plans.append(ToQString(row.label));
        }
    }
    SavePlayerPlans(plans);
    QStringList tried;
    for (const std::string& plan : roster_.tried()) {
        tried.append(ToQString(plan));
    }
    SaveTriedPlans(tried);
}

void AnalysisWindow::openAddPlan() {
    if (addPlanDialog_ == nullptr) {
        addPlanDialog_ = new AddPlanDialog(roster_, this);
        connect(addPlanDialog_, &AddPlanDialog::tried, this, [this] {
            savePlayerPlans();
            refreshBoard();
        });
        connect(addPlanDialog_, &AddPlanDialog::planAdded, this, [this] {
            rowsChanged();
            // The new row stands just above the control.
            table_->selectRow(model_->rowCount() - 2);
        });
    }
    addPlanDialog_->show();
    addPlanDialog_->raise();
    addPlanDialog_->activateWindow();
    addPlanDialog_->field()->setFocus();
}

bool AnalysisWindow::removeSelectedPlan() {
    const int row = selectedRow();
    if (row >= model_->rowCount() || !roster_.rows()[static_cast<size_t>(row)].player) {
        return false;
    }
    const std::string label = roster_.rows()[static_cast<size_t>(row)].label;
    roster_.removePlayerPlan(label);
    rowsChanged();
    table_->selectRow(std::min(row, model_->rowCount() - 1));
    return true;
}

void AnalysisWindow::clearPlayerPlans() {
    std::vector<std::string> players;
    for (const PlanRoster::Row& row : roster_.rows()) {
        if (row.player) {
            players.push_back(row.label);
        }
    }
    for (const std::string& label : players) {
        roster_.removePlayerPlan(label);
    }
    roster_.setTried({});
    rowsChanged();
}

void AnalysisWindow::showCharts(int row) {
    if (row < 0 || row >= model_->rowCount()) {
        return;
    }
    const PlanRoster::Row& plan = roster_.rows()[static_cast<size_t>(row)];
    rateCaption_->setText(ToQString(RunningRateCaption(plan)));
    const std::vector<CycleOutcome> outcomes = CycleOutcomes(plan.cycles);

    ReplaceChart(rateChart_, RunningRateChart(ToQString(plan.label), outcomes));
    const auto cycles = static_cast<int32_t>(outcomes.size());
    const double meanChance =
        plan.backtest && cycles > 0 ? plan.backtest->record.expectedHits() / cycles : 0.0;
    ReplaceChart(streakChart_, MissRunChart(outcomes, meanChance));
}

int AnalysisWindow::selectedRow() const {
    const int row = table_->currentIndex().row();
    return row < 0 ? 0 : row;
}

bool AnalysisWindow::exportBoard(const QString& path) const {
    std::vector<std::string> followed;
    for (const QString& plan : followedPlans()) {
        followed.push_back(ToUtf8(plan));
    }
    return WriteTextFile(path, BoardCsvText(model_->rows(), followed));
}

bool AnalysisWindow::canExportReport(int row) const {
    // The control's predictions come from seeds of its own, which its definition does not say.
    return row >= 0 && row < model_->rowCount() && !roster_.backtestSet().empty() &&
           !roster_.rows()[static_cast<size_t>(row)].control;
}

int32_t AnalysisWindow::reportTried() const {
    const std::vector<BoardRow>& rows = model_->rows();
    const auto tested =
        std::ranges::count_if(rows, [](const BoardRow& row) { return row.backtest.has_value(); });
    // The board judges its back-tested rows and the tried plans off it as one family; the report
    // judges its row within the same family, the others counted as tried.
    return static_cast<int32_t>(std::max<std::ptrdiff_t>(tested - 1, 0)) + roster_.triedOffBoard();
}

bool AnalysisWindow::exportReport(int row, const QString& path) const {
    if (!canExportReport(row)) {
        return false;
    }
    const DefinitionReading reading =
        ReadPlanDefinition(roster_.rows()[static_cast<size_t>(row)].plan, PlanNamePatterns());
    return reading.definition &&
           WriteTextFile(path,
                         PlanReportHtml(*reading.definition, roster_.backtestSet(), reportTried()));
}

bool AnalysisWindow::exportCycles(int row, const QString& path) const {
    if (row < 0 || row >= model_->rowCount()) {
        return false;
    }
    return WriteTextFile(path, CyclesCsvText(roster_.rows()[static_cast<size_t>(row)]));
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
            .arg(ToQString(roster_.rows()[static_cast<size_t>(row)].plan))
            .replace(QLatin1Char('*'), QLatin1Char('x')),
        QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty() && !exportCycles(row, path)) {
        status_->setText(QStringLiteral("无法写入 %1").arg(path));
    }
}

void AnalysisWindow::onExportReport() {
    const int row = selectedRow();
    if (!canExportReport(row)) {
        return;
    }
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出报告"),
        QStringLiteral("%1-报告.html")
            .arg(ToQString(roster_.rows()[static_cast<size_t>(row)].plan))
            .replace(QLatin1Char('*'), QLatin1Char('x')),
        QStringLiteral("HTML (*.html)"));
    if (!path.isEmpty() && !exportReport(row, path)) {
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
