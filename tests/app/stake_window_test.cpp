#include "analysis/stake_report.h"
#include "app/qt_text.h"
#include "app/stake_window.h"
#include "base/local_time.h"
#include "plan/plan_setup.h"
#include "support/desktop_fixture.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

namespace zorlith {
namespace {

using namespace testing_support;

// A day of the held service at this period holds 86,400 / 2,880 = 30 draws, so that one day is a
// small run.
const QString kSmallDayPeriod = QStringLiteral("2880");

// Every line series of a chart by object name, the edges of its bands included.
std::map<QString, QLineSeries*> LinesOf(QChartView* view) {
    std::map<QString, QLineSeries*> lines;
    const auto keep = [&](QLineSeries* line) {
        if (line != nullptr && !line->objectName().isEmpty()) {
            lines[line->objectName()] = line;
        }
    };
    for (QAbstractSeries* series : view->chart()->series()) {
        if (auto* area = qobject_cast<QAreaSeries*>(series)) {
            keep(area->upperSeries());
            keep(area->lowerSeries());
        } else {
            keep(qobject_cast<QLineSeries*>(series));
        }
    }
    return lines;
}

// The desktop tool against the real draw service, its windows' settings in a directory of the
// test's own; the stake window is opened as the user opens it, from the analysis window.
class StakeWindowTest : public DesktopFixture {
protected:
    DesktopApp& start(const QStringList& serviceArgs = {}) { return startOnFallback(serviceArgs); }
    // Selects the board's row and presses "资金模拟…".
    StakeWindow* openStake(int row) {
        AnalysisWindow& analysis = *app_->analysisWindow();
        app_->openAnalysis();
        analysis.table()->selectRow(row);
        QTest::mouseClick(analysis.stakeButton(), Qt::LeftButton);
        return app_->stakeWindow(ToQString(app_->roster().rows()[static_cast<size_t>(row)].plan));
    }
    // Sets the inputs of a run; the payout stays at the default edge.
    static void SetInputs(StakeWindow& window, LadderPreset ladder, double bankroll, int runs,
                          int seed) {
        window.ladderChoice()->setCurrentIndex(static_cast<int>(ladder));
        window.bankrollBox()->setValue(bankroll);
        window.daysBox()->setValue(1);
        window.runsBox()->setValue(runs);
        window.seedBox()->setValue(seed);
    }
    // Runs and waits for both halves: the random sessions and the real path.
    static bool RunAndWait(StakeWindow& window) {
        QSignalSpy sessions(&window, &StakeWindow::randomSessionsEnded);
        QSignalSpy real(&window, &StakeWindow::realPathEnded);
        return window.run() &&
               ProcessEventsUntil([&] { return !sessions.isEmpty() && !real.isEmpty(); }, 30000);
    }
};

TEST_F(StakeWindowTest, OpensForTheSelectedPlanAndComesToTheFrontAgain) {
    start({QStringLiteral("--period"), kSmallDayPeriod});
    StakeWindow* window = openStake(1);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZorlithPK10 资金模拟 — 亚军大小"));
    EXPECT_EQ(window->plan(), "亚军大小");
    window->close();
    EXPECT_EQ(openStake(1), window);
    EXPECT_TRUE(window->isVisible());
    // Another plan has a window of its own.
    StakeWindow* other = openStake(0);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, window);
    EXPECT_EQ(other->windowTitle(), QStringLiteral("ZorlithPK10 资金模拟 — 冠军单双"));

    // The days count the service's draws of a day, and say how that was worked out.
    EXPECT_EQ(window->drawsPerDay(), 30);
    const QString tip = window->daysBox()->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("相隔 2880 秒"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("每天 30 期"))) << tip.toStdString();
    EXPECT_TRUE(
        tip.contains(ToQString(LocalDateTimeText(app_->issueClock().current().coming.drawTime))));
    // The inputs start at the defaults: flat, an edge of 1 %, 1,000, a day, 10,000 runs.
    EXPECT_EQ(window->ladderChoice()->currentIndex(), static_cast<int>(LadderPreset::Flat));
    EXPECT_EQ(window->edgeBox()->value(), 1.0);
    EXPECT_EQ(window->bankrollBox()->value(), 1000.0);
    EXPECT_EQ(window->daysBox()->value(), 1);
    EXPECT_EQ(window->runsBox()->value(), 10'000);
    // What the window says before anything runs, and never a recommendation.
    const QString notice = window->noticeLabel()->text();
    EXPECT_TRUE(notice.contains(QStringLiteral("每一注的期望都是输掉")));
    EXPECT_TRUE(
        notice.contains(QStringLiteral("倍投只改变一局结束时领先的频率和资金可能跌落的深度")));
    EXPECT_TRUE(notice.contains(QStringLiteral("不推荐任何注码或注金")));
}

// Twenty sessions of one small day with a fixed seed: the window shows exactly what the core
// finds for the same inputs, the fan's lines in order, and the real run bet by bet.
TEST_F(StakeWindowTest, ASmallRunShowsWhatTheCoreFindsForTheSameInputs) {
    start({QStringLiteral("--period"), kSmallDayPeriod, QStringLiteral("--import"),
           QStringLiteral(ZORLITH_DATA_DIR "/pk10-draws.txt")});
    StakeWindow* window = openStake(0);
    ASSERT_NE(window, nullptr);
    SetInputs(*window, LadderPreset::Doubling, 100, 20, 7);
    ASSERT_TRUE(RunAndWait(*window)) << window->statusLabel()->text().toStdString();
    EXPECT_FALSE(window->running());

    StakeRules rules;
    rules.ladder = {1, 2, 4, 8, 16, 32, 64};
    rules.bankroll = 100;
    const FixedUptimeClock clock(0);
    PlanEngine engine(clock);
    ASSERT_TRUE(ConfigurePlan(engine, "冠军单双", PlanSettings{}));
    const StakeSummary core = SimulateRandomStakes(engine, RandomSessions{20, 30, 7}, rules);
    ASSERT_TRUE(window->randomSummary());
    EXPECT_EQ(StakeJsonText(*window->randomSummary()), StakeJsonText(core));
    for (const StakeFigure figure : kStakeFigures) {
        const QModelIndex cell = window->figures()->index(StakeFiguresModel::rowOf(figure),
                                                          StakeFiguresModel::kRandomColumn);
        EXPECT_EQ(cell.data().toString(), ToQString(StakeFigureText(core, figure)))
            << StakeFigureTitle(figure);
    }
    EXPECT_EQ(window->sentenceLabel()->text(), ToQString(StakeExpectationSentence(core, rules)));

    // The fan: one line per quantile, in order at every bet, from the start to the final
    // quantiles.
    std::map<QString, QLineSeries*> fan = LinesOf(window->fanChart());
    const QStringList names{QStringLiteral("p05"), QStringLiteral("p25"), QStringLiteral("p50"),
                            QStringLiteral("p75"), QStringLiteral("p95")};
    for (const QString& name : names) {
        ASSERT_TRUE(fan.contains(name)) << name.toStdString();
        ASSERT_EQ(fan[name]->count(), fan[names[0]]->count());
    }
    const int points = fan[names[0]]->count();
    ASSERT_GE(points, 2);
    for (int at = 0; at < points; ++at) {
        for (int line = 1; line < names.size(); ++line) {
            const QPointF lower = fan[names[line - 1]]->at(at);
            const QPointF upper = fan[names[line]]->at(at);
            EXPECT_EQ(lower.x(), upper.x());
            EXPECT_LE(lower.y(), upper.y())
                << "bet " << lower.x() << ", " << names[line - 1].toStdString();
        }
    }
    EXPECT_EQ(fan[names[0]]->at(0).y(), 100.0);
    EXPECT_EQ(fan[names[0]]->at(points - 1).y(), core.finalP05);
    EXPECT_EQ(fan[names[2]]->at(points - 1).y(), core.finalMedian);
    EXPECT_EQ(fan[names[4]]->at(points - 1).y(), core.finalP95);

    // The real path: the service's newest 1,000 draws, one point per bet of that run.
    ASSERT_TRUE(window->realSummary());
    const StakeSummary& real = *window->realSummary();
    EXPECT_EQ(real.mode, kStakeModeDraws);
    EXPECT_EQ(real.draws, kStakeRealDraws);
    std::map<QString, QLineSeries*> realLines = LinesOf(window->realChart());
    ASSERT_TRUE(realLines.contains(QStringLiteral("real")));
    QLineSeries* path = realLines[QStringLiteral("real")];
    ASSERT_EQ(static_cast<double>(path->count()), real.bets);
    EXPECT_EQ(path->at(path->count() - 1).y(), real.finalMean);
    EXPECT_EQ(path->at(0).x(), 1.0);
    EXPECT_EQ(
        window->figures()
            ->index(StakeFiguresModel::rowOf(StakeFigure::Bets), StakeFiguresModel::kRealColumn)
            .data()
            .toString(),
        QString::number(path->count()));
    // Over the same draws the analysis board's back-test settled one cycle per draw, one bet
    // each, unless the run was ruined first.
    const PlanRoster::Row& board = app_->roster().rows().front();
    ASSERT_TRUE(ProcessEventsUntil([&] { return board.backtest.has_value(); }, 30000));
    if (real.ruined > 0.0) {
        EXPECT_LT(real.bets, static_cast<double>(board.backtest->record.cycles()));
    } else {
        EXPECT_EQ(real.bets, static_cast<double>(board.backtest->record.cycles()));
    }
}

TEST_F(StakeWindowTest, ACancelStopsTheWorkerAndTheWindowRunsAgain) {
    start({QStringLiteral("--period"), kSmallDayPeriod});
    StakeWindow* window = openStake(0);
    ASSERT_NE(window, nullptr);
    // Far more runs than finish while the test looks on.
    SetInputs(*window, LadderPreset::Flat, 1000, 1'000'000, 1);
    QSignalSpy sessions(window, &StakeWindow::randomSessionsEnded);
    ASSERT_TRUE(window->run());
    EXPECT_TRUE(window->running());
    EXPECT_FALSE(window->runButton()->isEnabled());
    EXPECT_TRUE(window->cancelButton()->isEnabled());
    EXPECT_FALSE(window->run());
    // The window keeps taking events while the worker runs: the progress moves on.
    ASSERT_TRUE(ProcessEventsUntil([&] { return window->progressBar()->value() > 0; }, 30000));
    const int early = window->progressBar()->value();
    ASSERT_TRUE(ProcessEventsUntil([&] { return window->progressBar()->value() > early; }, 30000));

    QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !window->running(); }, 30000));
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_FALSE(sessions[0][0].toBool());
    EXPECT_LT(window->progressBar()->value(), window->progressBar()->maximum());
    EXPECT_TRUE(window->statusLabel()->text().startsWith(QStringLiteral("已取消")));
    EXPECT_FALSE(window->randomSummary());
    EXPECT_TRUE(window->fan().empty());
    EXPECT_TRUE(window->runButton()->isEnabled());
    EXPECT_FALSE(window->cancelButton()->isEnabled());
    EXPECT_FALSE(window->progressBar()->isVisible());

    window->runsBox()->setValue(20);
    ASSERT_TRUE(RunAndWait(*window));
    ASSERT_TRUE(window->randomSummary());
    EXPECT_EQ(window->randomSummary()->runs, 20);
    EXPECT_FALSE(window->fan().empty());
}

// A day of sessions beside the real draws, for a person to look at.
TEST_F(StakeWindowTest, ADayOfSessionsBesideTheRealDraws) {
    start({QStringLiteral("--import"), QStringLiteral(ZORLITH_DATA_DIR "/pk10-draws.txt")});
    StakeWindow* window = openStake(0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->drawsPerDay(), 288);
    SetInputs(*window, LadderPreset::Doubling, 1000, 2'000, 1);
    ASSERT_TRUE(RunAndWait(*window));
    ASSERT_TRUE(window->randomSummary());
    ASSERT_TRUE(window->realSummary());
    EXPECT_EQ(window->randomSummary()->draws, 288);
    EXPECT_EQ(static_cast<double>(window->realPath().size()), window->realSummary()->bets);
    QDir().mkpath(QStringLiteral(ZORLITH_ARTIFACTS_DIR));
    EXPECT_TRUE(window->grab().save(QStringLiteral(ZORLITH_ARTIFACTS_DIR "/stake-window.png")));
}

struct BadLadder {
    std::string name;
    QString text;
};

void PrintTo(const BadLadder& row, std::ostream* out) {
    *out << row.name;
}

class StakeWindowLadderTest : public StakeWindowTest,
                              public ::testing::WithParamInterface<BadLadder> {};

// The console's --ladder parser refuses it, and so does the window: it says why and runs
// nothing, not even a request for the real draws.
TEST_P(StakeWindowLadderTest, ABadCustomLadderIsRefusedAndNothingRuns) {
    start();
    StakeWindow* window = openStake(0);
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(ParseStakeLadder(ToUtf8(GetParam().text)));
    window->ladderChoice()->setCurrentIndex(static_cast<int>(LadderPreset::Custom));
    EXPECT_TRUE(window->customLadder()->isEnabled());
    window->customLadder()->setText(GetParam().text);
    QSignalSpy sessions(window, &StakeWindow::randomSessionsEnded);
    QSignalSpy real(window, &StakeWindow::realPathEnded);
    QTest::mouseClick(window->runButton(), Qt::LeftButton);
    EXPECT_FALSE(window->running());
    EXPECT_TRUE(window->statusLabel()->text().startsWith(QStringLiteral("注码须是")))
        << window->statusLabel()->text().toStdString();
    EXPECT_TRUE(window->runButton()->isEnabled());
    EXPECT_FALSE(window->progressBar()->isVisible());
    // A working tick of the draw timer answers every request waiting; none was.
    ASSERT_TRUE(takeNextDraw());
    EXPECT_TRUE(sessions.isEmpty());
    EXPECT_TRUE(real.isEmpty());
    EXPECT_FALSE(window->randomSummary());
    EXPECT_FALSE(window->realSummary());
}

INSTANTIATE_TEST_SUITE_P(Texts, StakeWindowLadderTest,
                         ::testing::Values(BadLadder{"Empty", QString()},
                                           BadLadder{"EmptyRung", QStringLiteral("1,,2")},
                                           BadLadder{"Zero", QStringLiteral("1,0,2")},
                                           BadLadder{"BlankInside", QStringLiteral("1, 2")},
                                           BadLadder{"ChineseComma", QStringLiteral("1，2，4")},
                                           BadLadder{"Fraction", QStringLiteral("1.5")}),
                         [](const ::testing::TestParamInfo<BadLadder>& row) {
                             return row.param.name;
                         });

} // namespace
} // namespace zorlith
