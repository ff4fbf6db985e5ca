#include "app/stake_window.h"

#include "analysis/stake_report.h"
#include "app/compact_chart.h"
#include "app/qt_text.h"
#include "app/stake_charts.h"
#include "base/clock.h"
#include "base/local_time.h"
#include "live/issue_clock.h"
#include "plan/plan_setup.h"

#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <limits>

namespace zorlith {

namespace {

// Below this the inputs, the two plots and the figures no longer share the window legibly.
constexpr int kMinimumWidth = 760;
constexpr int kMinimumHeight = 560;
// Below this a plot has no room for its axes.
constexpr int kMinimumChartHeight = 200;
// The largest bankroll or target typed in; far beyond any player's money, well within a double's
// exact whole numbers.
constexpr double kMaxMoney = 1e12;
// The progress bar moves in steps of a hundredth, so that the worker posts at most a hundred
// updates whatever the runs.
constexpr int64_t kProgressSteps = 100;

constexpr double kDefaultOdds = 1.98;

} // namespace

std::string_view LadderPresetText(LadderPreset preset) {
    switch (preset) {
    case LadderPreset::Flat:
        return kFlatLadder;
    case LadderPreset::Doubling:
        return kDoublingLadder;
    case LadderPreset::Custom:
        break;
    }
    return {};
}

StakeWindow::StakeWindow(std::string plan, BoardDrawsFetcher fetch)
    : plan_(std::move(plan)), fetch_(std::move(fetch)),
      sessions_(new QFutureWatcher<SessionsOutcome>(this)), notice_(new QLabel(this)),
      ladderChoice_(new QComboBox(this)), customLadder_(new QLineEdit(this)),
      edgeChoice_(new QRadioButton(QStringLiteral("抽水"), this)),
      oddsChoice_(new QRadioButton(QStringLiteral("固定赔率"), this)),
      edgeBox_(new QDoubleSpinBox(this)), oddsBox_(new QDoubleSpinBox(this)),
      bankrollBox_(new QDoubleSpinBox(this)), targetBox_(new QDoubleSpinBox(this)),
      daysBox_(new QSpinBox(this)), daysCaption_(new QLabel(this)), runsBox_(new QSpinBox(this)),
      seedBox_(new QSpinBox(this)), runButton_(new QPushButton(QStringLiteral("运行"), this)),
      cancelButton_(new QPushButton(QStringLiteral("取消"), this)),
      progress_(new QProgressBar(this)), status_(new QLabel(this)), fanChart_(new QChartView(this)),
      realChart_(new QChartView(this)), figures_(new StakeFiguresModel(this)),
      figuresTable_(new QTableView(this)), figuresNote_(new QLabel(this)),
      sentence_(new QLabel(this)) {
    setObjectName(QStringLiteral("StakeWindow"));
    setWindowTitle(QStringLiteral("ZorlithPK10 资金模拟 — %1").arg(ToQString(plan_)));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kFirstWidth, kFirstHeight);

    notice_->setWordWrap(true);
    notice_->setText(QStringLiteral(
        "每一注的期望都是输掉注金里庄家抽水的那一份，不论之前输赢；倍投只改变一局结束时领先的"
        "频率和资金可能跌落的深度，不改变这个期望。这里只显示模拟的结果，不推荐任何注码或注金。"));

    // The form's labels stand beside rows of several controls, which Qt cannot name from them.
    ladderChoice_->setAccessibleName(QStringLiteral("注码"));
    customLadder_->setAccessibleName(QStringLiteral("自定义注码"));
    edgeBox_->setAccessibleName(QStringLiteral("抽水百分比"));
    oddsBox_->setAccessibleName(QStringLiteral("固定赔率"));
    bankrollBox_->setAccessibleName(QStringLiteral("本金"));
    targetBox_->setAccessibleName(QStringLiteral("目标"));
    daysBox_->setAccessibleName(QStringLiteral("天数"));
    runsBox_->setAccessibleName(QStringLiteral("局数"));
    seedBox_->setAccessibleName(QStringLiteral("种子"));
    progress_->setAccessibleName(QStringLiteral("模拟进度"));
    fanChart_->setAccessibleName(QStringLiteral("随机开奖的资金扇形图"));
    realChart_->setAccessibleName(QStringLiteral("真实开奖的资金路径"));
    figuresTable_->setAccessibleName(QStringLiteral("模拟结果"));
    ladderChoice_->addItem(QStringLiteral("平注：1"));
    ladderChoice_->addItem(QStringLiteral("倍投：1-2-4-8-16-32-64"));
    ladderChoice_->addItem(QStringLiteral("自定义"));
    customLadder_->setPlaceholderText(QStringLiteral("例如 1,2,4,8"));
    customLadder_->setToolTip(
        QStringLiteral("每一级的注金，1 到 %1 的整数，用英文逗号隔开；输一注升一级，赢一注或"
                       "最后一级也输了就回到第一级。")
            .arg(kMaxLadderStake));
    customLadder_->setEnabled(false);
    connect(ladderChoice_, &QComboBox::currentIndexChanged, this, [this](int index) {
        customLadder_->setEnabled(index == static_cast<int>(LadderPreset::Custom));
    });

    edgeChoice_->setChecked(true);
    edgeBox_->setRange(0, 99);
    edgeBox_->setDecimals(2);
    edgeBox_->setValue(1);
    edgeBox_->setSuffix(QStringLiteral(" %"));
    edgeBox_->setToolTip(
        QStringLiteral("赢一注赔注金 ×（1 − 抽水）÷ 该注的单期中奖机会（含本金），所以每注期望"
                       "输掉注金的这个百分比。"));
    oddsBox_->setRange(1.001, 1e6);
    oddsBox_->setDecimals(3);
    oddsBox_->setValue(kDefaultOdds);
    oddsBox_->setToolTip(
        QStringLiteral("赢一注按这个赔率赔付注金（含本金），不论该注的中奖机会。"));
    oddsBox_->setEnabled(false);
    connect(oddsChoice_, &QRadioButton::toggled, this, [this](bool odds) {
        oddsBox_->setEnabled(odds);
        edgeBox_->setEnabled(!odds);
    });

    bankrollBox_->setRange(0.01, kMaxMoney);
    bankrollBox_->setDecimals(2);
    bankrollBox_->setValue(1000);
    bankrollBox_->setToolTip(
        QStringLiteral("每局开始时的资金；下一注的注金超过剩余资金时，这局破产结束。"));
    targetBox_->setRange(0, kMaxMoney);
    targetBox_->setDecimals(2);
    targetBox_->setSpecialValueText(QStringLiteral("无"));
    targetBox_->setToolTip(QStringLiteral("资金达到这个数就停止这局；“无”表示不设目标。"));

    daysBox_->setValue(1);
    runsBox_->setRange(1, static_cast<int>(kMaxStakeRuns));
    runsBox_->setValue(static_cast<int>(RandomSessions{}.runs));
    runsBox_->setGroupSeparatorShown(true);
    runsBox_->setToolTip(QStringLiteral("模拟多少局随机开奖，每局从本金开始。"));
    seedBox_->setRange(0, std::numeric_limits<int>::max());
    seedBox_->setValue(static_cast<int>(RandomSessions{}.seed));
    seedBox_->setToolTip(QStringLiteral(
        "随机开奖的种子：同样的种子和设置得出同样的结果，与控制台 stake 命令的 --seed 相同。"));
    connect(daysBox_, &QSpinBox::valueChanged, this, [this] { showDaysCaption(); });
    setSchedule(DrawUpdate{});

    cancelButton_->setEnabled(false);
    progress_->setVisible(false);
    progress_->setFormat(QStringLiteral("%v / %m 局"));
    status_->setWordWrap(true);
    status_->setText(QStringLiteral("设好注码、赔付、本金、天数和局数后点“运行”。"));

    fanChart_->setRenderHint(QPainter::Antialiasing);
    realChart_->setRenderHint(QPainter::Antialiasing);
    fanChart_->setMinimumHeight(kMinimumChartHeight);
    realChart_->setMinimumHeight(kMinimumChartHeight);
    showFan();
    showRealPath();

    figuresTable_->setModel(figures_);
    figuresTable_->setSelectionMode(QAbstractItemView::NoSelection);
    figuresTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    figuresTable_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    figuresTable_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    // Every figure in view without scrolling; the column titles take two lines.
    figuresTable_->horizontalHeader()->setFixedHeight(fontMetrics().height() * 2 + 8);
    figuresTable_->setFixedHeight(figuresTable_->horizontalHeader()->height() +
                                  figures_->rowCount() *
                                      figuresTable_->verticalHeader()->defaultSectionSize() +
                                  2 * figuresTable_->frameWidth());
    figuresTable_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sentence_->setWordWrap(true);

    // Left the inputs and the figures, right the two plots above each other.
    const auto row = [](std::initializer_list<QWidget*> widgets) {
        auto* line = new QHBoxLayout;
        for (QWidget* widget : widgets) {
            line->addWidget(widget);
        }
        line->addStretch(1);
        return line;
    };
    auto* inputs = new QFormLayout;
    inputs->addRow(QStringLiteral("注码"), row({ladderChoice_, customLadder_}));
    inputs->addRow(QStringLiteral("赔付"), row({edgeChoice_, edgeBox_, oddsChoice_, oddsBox_}));
    inputs->addRow(QStringLiteral("本金"), row({bankrollBox_}));
    inputs->addRow(QStringLiteral("目标"), row({targetBox_}));
    inputs->addRow(QStringLiteral("天数"), row({daysBox_, daysCaption_}));
    inputs->addRow(QStringLiteral("局数"), row({runsBox_}));
    inputs->addRow(QStringLiteral("种子"), row({seedBox_}));
    auto* controls = new QHBoxLayout;
    controls->addWidget(runButton_);
    controls->addWidget(cancelButton_);
    controls->addWidget(progress_, 1);
    controls->addStretch(0);
    figuresNote_->setWordWrap(true);
    figuresNote_->setText(
        QStringLiteral("随机开奖的下注次数、总注金、期望盈亏为每局平均，最大回撤为"
                       "各局的中位；真实开奖是一局。"));
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addLayout(inputs);
    leftLayout->addLayout(controls);
    leftLayout->addWidget(status_);
    leftLayout->addWidget(figuresTable_);
    leftLayout->addWidget(figuresNote_);
    leftLayout->addWidget(sentence_);
    leftLayout->addStretch(1);
    auto* plots = new QSplitter(Qt::Vertical);
    plots->addWidget(fanChart_);
    plots->addWidget(realChart_);
    plots->setChildrenCollapsible(false);
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(left);
    split->addWidget(plots);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    split->setSizes({kFirstWidth * 2 / 5, kFirstWidth * 3 / 5});
    split->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(notice_);
    layout->addWidget(split, 1);

    // Tab follows the form as it reads, each choice of payout before its figure.
    setTabOrder(edgeChoice_, edgeBox_);
    setTabOrder(edgeBox_, oddsChoice_);
    setTabOrder(oddsChoice_, oddsBox_);
    setTabOrder(oddsBox_, bankrollBox_);
    ladderChoice_->setFocus();

    connect(runButton_, &QPushButton::clicked, this, [this] { run(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
    connect(sessions_, &QFutureWatcherBase::progressValueChanged, this,
            [this](int finished) { showProgress(finished); });
    connect(sessions_, &QFutureWatcherBase::finished, this, [this] { sessionsEnded(); });
}

StakeWindow::~StakeWindow() {
    sessions_->cancel();
    sessions_->waitForFinished();
}

void StakeWindow::keyPressEvent(QKeyEvent* event) {
    // The inputs pass Enter and Escape on: Enter runs the form as a dialog's default button
    // would, Escape stops a running simulation or else closes the window.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!running()) {
            run();
        }
        return;
    case Qt::Key_Escape:
        if (running()) {
            cancel();
        } else {
            close();
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void StakeWindow::open() {
    show();
    raise();
    activateWindow();
}

void StakeWindow::setSchedule(const DrawUpdate& update) {
    const std::optional<int64_t> period = DrawPeriodSeconds(update);
    drawsPerDay_ = DrawsPerDay(period.value_or(kAssumedDrawPeriod));
    scheduleNote_ =
        period ? QStringLiteral("每天的期数来自服务的开奖时间：最新一期（%1期）%2 开出，下一期"
                                "（%3期）%4 开出，相隔 %5 秒；一天 86400 秒，所以每天 %6 期。")
                     .arg(ToQString(update.newest.issue),
                          ToQString(LocalDateTimeText(update.newest.drawTime)),
                          ToQString(update.coming.issue),
                          ToQString(LocalDateTimeText(update.coming.drawTime)))
                     .arg(*period)
                     .arg(drawsPerDay_)
               : QStringLiteral("服务的开奖时间还不知道，按每 %1 秒一期计，每天 %2 期。")
                     .arg(kAssumedDrawPeriod)
                     .arg(drawsPerDay_);
    // A run holds its draws at once; the days stop where a run would exceed the longest one.
    daysBox_->setRange(1, static_cast<int>(std::max<int64_t>(kMaxRandomDraws / drawsPerDay_, 1)));
    showDaysCaption();
}

void StakeWindow::showDaysCaption() {
    const int64_t draws = daysBox_->value() * drawsPerDay_;
    daysCaption_->setText(QStringLiteral("每局 %1 期").arg(draws));
    const QString tip =
        scheduleNote_ +
        QStringLiteral(" %1 天即每局模拟 %2 期。").arg(daysBox_->value()).arg(draws);
    daysBox_->setToolTip(tip);
    daysCaption_->setToolTip(tip);
}

std::optional<StakeRules> StakeWindow::readRules() {
    StakeRules rules;
    const auto preset = static_cast<LadderPreset>(ladderChoice_->currentIndex());
    const std::string ladderText = preset == LadderPreset::Custom
                                       ? ToUtf8(customLadder_->text().trimmed())
                                       : std::string(LadderPresetText(preset));
    // The very parser of the console's --ladder, so that both refuse the same texts.
    auto ladder = ParseStakeLadder(ladderText);
    if (!ladder) {
        status_->setText(QStringLiteral("注码须是 1 到 %1 的整数，用英文逗号隔开，例如 1,2,4,8；"
                                        "“%2”不是，没有运行。")
                             .arg(kMaxLadderStake)
                             .arg(ToQString(ladderText)));
        return std::nullopt;
    }
    rules.ladder = std::move(*ladder);
    rules.edgePercent = edgeBox_->value();
    if (oddsChoice_->isChecked()) {
        rules.odds = oddsBox_->value();
    }
    rules.bankroll = bankrollBox_->value();
    if (targetBox_->value() > 0) {
        rules.target = targetBox_->value();
    }
    return rules;
}

bool StakeWindow::run() {
    if (running()) {
        return false;
    }
    std::optional<StakeRules> rules = readRules();
    if (!rules) {
        return false;
    }
    ++job_;
    jobRules_ = std::move(*rules);
    jobDays_ = daysBox_->value();
    jobSessions_ = RandomSessions{runsBox_->value(), daysBox_->value() * drawsPerDay_,
                                  static_cast<uint64_t>(seedBox_->value())};
    figures_->setRandom(std::nullopt);
    figures_->setReal(std::nullopt);
    fan_.clear();
    realPath_.clear();
    realFailure_.clear();
    sentence_->clear();
    showFan();
    showRealPath();
    status_->setText(QStringLiteral("正在模拟 %1 局随机开奖，每局 %2 期……")
                         .arg(jobSessions_.runs)
                         .arg(jobSessions_.draws));
    progress_->setRange(0, static_cast<int>(jobSessions_.runs));
    progress_->setValue(0);
    progress_->setVisible(true);
    runButton_->setEnabled(false);
    cancelButton_->setEnabled(true);
    running_ = true;

    // The simulation has copies of all it reads and objects of its own: the engine, the random
    // draws, and (inside the simulation) the generator its predictions draw from. It reaches the
    // window only through its promise; the window waits for it before it goes.
    sessions_->setFuture(
        QtConcurrent::run([plan = plan_, rules = jobRules_,
                           sessions = jobSessions_](QPromise<SessionsOutcome>& promise) {
            const FixedUptimeClock clock(0);
            PlanEngine engine(clock);
            SessionsOutcome outcome;
            outcome.planKnown = ConfigurePlan(engine, plan, PlanSettings{});
            if (outcome.planKnown) {
                StakeFan fan(rules.bankroll, sessions.runs, sessions.draws);
                // A cancel is seen after the run that is going on, before the next one starts.
                std::atomic<bool> cancelled = false;
                int64_t shown = 0;
                const auto progress = [&](int64_t finished) {
                    cancelled = promise.isCanceled();
                    if (finished * kProgressSteps / sessions.runs != shown) {
                        shown = finished * kProgressSteps / sessions.runs;
                        promise.setProgressValue(static_cast<int>(finished));
                    }
                };
                outcome.summary = SimulateRandomStakes(engine, sessions, rules,
                                                       StakeWatch{&cancelled, progress, &fan});
                if (outcome.summary) {
                    outcome.fan = fan.points();
                }
            }
            promise.addResult(std::move(outcome));
        }));

    // The real draws come with the program's next turn at the service, never by a request of
    // the window's own.
    fetch_(kStakeRealDraws, [self = QPointer<StakeWindow>(this), job = job_](
                                bool fetched, const DrawHistory& draws, const std::string& error) {
        if (self) {
            self->realDrawsFetched(job, fetched, draws, error);
        }
    });
    return true;
}

void StakeWindow::cancel() {
    if (!running()) {
        return;
    }
    sessions_->cancel();
    // Whatever comes later for this run, its real path included, belongs to no run shown.
    ++job_;
    cancelButton_->setEnabled(false);
    status_->setText(QStringLiteral("正在取消……"));
}

void StakeWindow::showProgress(int finished) {
    if (!sessions_->isCanceled()) {
        progress_->setValue(finished);
    }
}

void StakeWindow::sessionsEnded() {
    running_ = false;
    runButton_->setEnabled(true);
    cancelButton_->setEnabled(false);
    progress_->setVisible(false);
    // A cancelled run was given up by the time its end arrives, whether or not it had finished.
    const bool cancelled = sessions_->isCanceled() || sessions_->future().resultCount() == 0;
    const SessionsOutcome outcome = cancelled ? SessionsOutcome{} : sessions_->result();
    if (!cancelled && !outcome.planKnown) {
        status_->setText(QStringLiteral("没有名为“%1”的计划。").arg(ToQString(plan_)));
        Q_EMIT randomSessionsEnded(false);
        return;
    }
    if (cancelled || !outcome.summary) {
        status_->setText(QStringLiteral("已取消；没有显示不完整的结果。"));
        Q_EMIT randomSessionsEnded(false);
        return;
    }
    fan_ = outcome.fan;
    figures_->setRandom(outcome.summary);
    sentence_->setText(ToQString(StakeExpectationSentence(*outcome.summary, jobRules_)));
    status_->setText(QStringLiteral("随机开奖 %1 局，每局 %2 期（%3 天），种子 %4。")
                         .arg(jobSessions_.runs)
                         .arg(jobSessions_.draws)
                         .arg(jobDays_)
                         .arg(jobSessions_.seed));
    showFan();
    Q_EMIT randomSessionsEnded(true);
}

void StakeWindow::realDrawsFetched(int64_t job, bool fetched, const DrawHistory& draws,
                                   const std::string& error) {
    if (job != job_) {
        return;
    }
    const std::vector<BacktestDraw> played = BacktestDrawsOf(draws);
    const FixedUptimeClock clock(0);
    PlanEngine engine(clock);
    const bool planKnown = ConfigurePlan(engine, plan_, PlanSettings{});
    if (!fetched || played.empty() || !planKnown) {
        realFailure_ = !fetched
                           ? ToQString(error).replace(QStringLiteral("\r\n"), QStringLiteral(" "))
                       : !planKnown ? QStringLiteral("没有名为“%1”的计划").arg(ToQString(plan_))
                                    : QStringLiteral("服务没有可用的开奖");
        showRealPath();
        Q_EMIT realPathEnded(false);
        return;
    }
    // A thousand draws take well under a millisecond; the simulation draws from a generator of
    // its own, so the plans' sequence on this thread is left where it was.
    figures_->setReal(SimulateStakes(engine, played, jobRules_, &realPath_));
    showRealPath();
    Q_EMIT realPathEnded(true);
}

void StakeWindow::showFan() {
    ReplaceChart(fanChart_,
                 fan_.empty() ? CompactChart(QStringLiteral("随机开奖：运行后这里显示每注之后资金的"
                                                            "分布"))
                              : StakeFanChart(fan_, jobSessions_.runs, jobRules_.bankroll));
}

void StakeWindow::showRealPath() {
    if (realPath_.empty()) {
        ReplaceChart(realChart_,
                     CompactChart(realFailure_.isEmpty()
                                      ? QStringLiteral("真实开奖：运行后这里显示服务最近 %1 期"
                                                       "开奖上每注之后的资金")
                                            .arg(kStakeRealDraws)
                                      : QStringLiteral("真实开奖未能取得：%1").arg(realFailure_)));
        return;
    }
    ReplaceChart(realChart_, RealPathChart(realPath_, figures_->real()->draws, jobRules_.bankroll));
}

void StakeWindow::closeEvent(QCloseEvent* event) {
    // A window out of sight does not keep the machine busy.
    cancel();
    event->accept();
}

} // namespace zorlith
