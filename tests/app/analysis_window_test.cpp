#include "app/analysis_window.h"
#include "app/qt_text.h"
#include "support/desktop_fixture.h"

#include <QChartView>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace zorlith {
namespace {

using testing::ProcessEventsUntil;

QStringList FileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The desktop tool against the real draw service, with the analysis window's settings in a
// directory of the test's own.
class AnalysisWindowTest : public testing::DesktopFixture {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    }

    DesktopApp& start(QStringList serviceArgs = {}) {
        startService(std::move(serviceArgs));
        StartupOptions options;
        options.primaryEndpoint = deadEndpoint();
        options.fallbackEndpoint = service_->url();
        DesktopApp& desktop = makeApp(std::move(options), noHandOff_);
        EXPECT_TRUE(desktop.start());
        EXPECT_NE(desktop.analysisWindow(), nullptr);
        return desktop;
    }
    AnalysisWindow& window() { return *app_->analysisWindow(); }
    QString cell(int row, int column) { return window().table()->item(row, column)->text(); }
    bool backtestLoaded() {
        return window().statusLabel()->text().startsWith(QStringLiteral("回测：服务最近"));
    }
    // F2 on the main window, as the user presses it: the window must be the active one.
    void pressF2() {
        app_->mainWindow().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app_->mainWindow()));
        QTest::keyClick(&app_->mainWindow(), Qt::Key_F2);
    }
    // Opens the window by F2 and waits for its back-test.
    void openAndLoad() {
        pressF2();
        ASSERT_TRUE(ProcessEventsUntil([&] { return backtestLoaded(); }, 30000))
            << window().statusLabel()->text().toStdString();
    }

    QTemporaryDir settingsDir_;
    QTemporaryDir exportDir_;
};

TEST_F(AnalysisWindowTest, OpensByF2AndByTheButtonBelowTheLinks) {
    DesktopApp& desktop = start();
    EXPECT_FALSE(window().isVisible());

    pressF2();
    ASSERT_TRUE(window().isVisible());
    EXPECT_TRUE(window().isWindow());
    EXPECT_EQ(window().windowTitle(), QStringLiteral("ZorlithPK10 计划分析"));
    EXPECT_GE(window().width(), 960);
    EXPECT_GE(window().height(), 600);
    ASSERT_TRUE(ProcessEventsUntil([&] { return backtestLoaded(); }, 30000));
    window().close();
    ASSERT_FALSE(window().isVisible());

    // The button sits in the window's free margin below the link strip, inside the window.
    QPushButton* button = desktop.mainWindow().analysisButton();
    const QRect strip = desktop.mainWindow().linkStrip()->geometry();
    EXPECT_GE(button->geometry().top(), strip.bottom());
    EXPECT_TRUE(desktop.mainWindow().rect().contains(button->geometry()));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(window().isVisible());
}

TEST_F(AnalysisWindowTest, BoardHoldsTheNinePlansAndTheControlFromTheServicesHistory) {
    start({QStringLiteral("--import"), QStringLiteral(ZORLITH_DATA_DIR "/pk10-draws.txt")});
    openAndLoad();

    const PlanBoard& board = app_->planBoard();
    EXPECT_EQ(board.backtestDraws(), static_cast<size_t>(kBoardBacktestDraws));
    ASSERT_EQ(window().table()->rowCount(), static_cast<int>(kBacktestPlans.size()) + 1);
    const QStringList verdicts{ToQString(kVerdictAbove), ToQString(kVerdictBelow),
                               ToQString(kVerdictNoDifference)};
    for (int row = 0; row < window().table()->rowCount(); ++row) {
        const PlanBoard::Row& plan = board.rows()[static_cast<size_t>(row)];
        SCOPED_TRACE(plan.label);
        if (row < static_cast<int>(kBacktestPlans.size())) {
            EXPECT_EQ(cell(row, AnalysisWindow::kPlanColumn),
                      ToQString(kBacktestPlans[size_t(row)]));
        }
        ASSERT_TRUE(plan.backtest);
        EXPECT_GT(plan.backtest->record.cycles(), 0);
        EXPECT_EQ(cell(row, AnalysisWindow::kPredictionColumn),
                  ToQString(board.currentPrediction(plan)));
        EXPECT_FALSE(board.currentPrediction(plan).empty());
        EXPECT_TRUE(cell(row, AnalysisWindow::kBacktestColumn)
                        .startsWith(QStringLiteral("%1期 ").arg(plan.backtest->record.cycles())));
        EXPECT_TRUE(verdicts.contains(cell(row, AnalysisWindow::kVerdictColumn)));
        // The rate and its chance baseline side by side.
        EXPECT_TRUE(cell(row, AnalysisWindow::kRateColumn).endsWith(QLatin1Char('%')));
        EXPECT_TRUE(cell(row, AnalysisWindow::kChanceColumn).endsWith(QLatin1Char('%')));
        EXPECT_TRUE(
            cell(row, AnalysisWindow::kLiveRateColumn).contains(QStringLiteral("随机期望")));
    }
    // A one-issue plan settles a cycle on every draw.
    EXPECT_EQ(board.rows().front().backtest->record.cycles(), kBoardBacktestDraws);
    // The main plan's row shows what the main window shows.
    EXPECT_EQ(board.currentPrediction(board.rows().front()),
              app_->core().engine.currentPrediction(app_->core().presenter.planName()));
    const PlanBoard::Row& control = board.rows().back();
    EXPECT_TRUE(control.control);
    EXPECT_TRUE(window().controlNote()->text().contains(ToQString(control.label)));
    EXPECT_TRUE(window().controlNote()->text().contains(ToQString(kVerdictNoDifference)));
    // The plots of the selected plan: one point per settled cycle, bars per miss-run length.
    ASSERT_NE(window().rateChart()->chart(), nullptr);
    EXPECT_EQ(window().rateChart()->chart()->series().size(), 3);
    ASSERT_NE(window().streakChart()->chart(), nullptr);
    EXPECT_EQ(window().streakChart()->chart()->series().size(), 1);
    // For a person to look at: the filled board with its plots.
    QDir().mkpath(QStringLiteral(ZORLITH_ARTIFACTS_DIR));
    EXPECT_TRUE(window().grab().save(QStringLiteral(ZORLITH_ARTIFACTS_DIR "/analysis-window.png")));
}

TEST_F(AnalysisWindowTest, ALiveDrawReachesEveryRow) {
    DesktopApp& desktop = start();
    openAndLoad();
    ASSERT_TRUE(takeNextDraw());
    ASSERT_TRUE(takeNextDraw());
    desktop.mainWindow().stopDrawTimer();
    const std::string arrived = desktop.core().history.front().issue;

    const PlanBoard& board = desktop.planBoard();
    for (int row = 0; row < window().table()->rowCount(); ++row) {
        const PlanBoard::Row& plan = board.rows()[static_cast<size_t>(row)];
        SCOPED_TRACE(plan.label);
        EXPECT_EQ(cell(row, AnalysisWindow::kPredictionColumn),
                  ToQString(board.currentPrediction(plan)));
        const PlanRecord& live = board.liveRecord(plan);
        EXPECT_TRUE(cell(row, AnalysisWindow::kLiveColumn)
                        .startsWith(QStringLiteral("已结算%1期").arg(live.cycles())));
        if (plan.mirrorsMain) {
            EXPECT_EQ(&live, &desktop.core().liveRecord.record());
            continue;
        }
        // The newest draw checked the row's cycle, which either stays open or has settled.
        const std::vector<PlanCycle>& cycles = plan.engine->slots().front().cycles;
        const bool checked =
            cycles.back().checkedIssue == arrived ||
            (cycles.size() >= 2 && cycles[cycles.size() - 2].checkedIssue == arrived);
        EXPECT_TRUE(checked);
    }
    // The first live draw settled the cycle opened before start-up ended; the second settled a
    // live one of every one-issue plan.
    EXPECT_EQ(board.liveRecord(board.rows()[1]).cycles(), 1);
    EXPECT_EQ(board.liveRecord(board.rows().back()).cycles(), 1);
}

TEST_F(AnalysisWindowTest, ExportsTheBoardAndThePlansCycles) {
    start();
    openAndLoad();
    const PlanBoard& board = app_->planBoard();

    const QString boardPath = exportDir_.filePath(QStringLiteral("board.csv"));
    ASSERT_TRUE(window().exportBoard(boardPath));
    const QStringList boardLines = FileLines(boardPath);
    ASSERT_EQ(boardLines.size(), static_cast<int>(board.rows().size()) + 1);
    EXPECT_TRUE(boardLines[0].startsWith(
        QStringLiteral("plan,prediction,live_cycles,live_hits,live_misses,live_hit_rate,"
                       "live_expected_rate,cycles,hits,misses,pending,hit_rate,expected_rate,")));
    EXPECT_TRUE(boardLines[0].endsWith(QStringLiteral(",verdict,followed")));
    // The main plan is followed from the start.
    const PlanBoard::Row& main = board.rows().front();
    const QString mainLine = boardLines[1];
    EXPECT_TRUE(
        mainLine.startsWith(ToQString(main.label + "," + board.currentPrediction(main) + ",")));
    EXPECT_TRUE(mainLine.contains(QStringLiteral(",%1,%2,")
                                      .arg(main.backtest->record.cycles())
                                      .arg(main.backtest->record.hits())));
    EXPECT_TRUE(mainLine.endsWith(QStringLiteral(",1")));
    EXPECT_TRUE(boardLines[2].endsWith(QStringLiteral(",0")));

    const QString cyclesPath = exportDir_.filePath(QStringLiteral("cycles.csv"));
    ASSERT_TRUE(window().exportCycles(0, cyclesPath));
    const QStringList cycleLines = FileLines(cyclesPath);
    ASSERT_EQ(cycleLines.size(), static_cast<int>(main.cycles.size()) + 1);
    EXPECT_EQ(cycleLines[0], QStringLiteral("plan,cycle,settled_issue,prediction,planned_issues,"
                                            "hit,chance,hit_rate,expected_rate,band_low,"
                                            "band_high"));
    const BoardCycle& first = main.cycles.front();
    EXPECT_TRUE(cycleLines[1].startsWith(ToQString(main.label + ",1," + first.settledIssue + "," +
                                                   first.prediction + ",1," +
                                                   (first.hit ? "1" : "0") + ",0.5,")));

    EXPECT_FALSE(window().exportBoard(exportDir_.filePath(QStringLiteral("missing/board.csv"))));
}

TEST_F(AnalysisWindowTest, AServiceGoneSaysSoAndTheNextOpeningTriesAgain) {
    DesktopApp& desktop = start();
    service_.reset();
    desktop.openAnalysis();
    ASSERT_TRUE(window().isVisible());
    EXPECT_TRUE(window().statusLabel()->text().startsWith(QStringLiteral("回测未能载入：")))
        << window().statusLabel()->text().toStdString();
    EXPECT_EQ(desktop.planBoard().backtestDraws(), 0u);
    for (int row = 0; row < window().table()->rowCount(); ++row) {
        // Nothing measured is shown as if it were: no rate, no verdict.
        EXPECT_EQ(cell(row, AnalysisWindow::kRateColumn), QStringLiteral("—"));
        EXPECT_EQ(cell(row, AnalysisWindow::kVerdictColumn), QStringLiteral("—"));
    }
    // The board's export still writes every row, its back-test fields left empty.
    const QString path = exportDir_.filePath(QStringLiteral("board.csv"));
    ASSERT_TRUE(window().exportBoard(path));
    const QStringList lines = FileLines(path);
    ASSERT_EQ(lines.size(), window().table()->rowCount() + 1);
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",,,,,,,,,,,,,,,")));
    window().close();
    const size_t requests = rules_.requests().size();
    desktop.openAnalysis();
    EXPECT_GT(rules_.requests().size(), requests);
    EXPECT_TRUE(window().statusLabel()->text().startsWith(QStringLiteral("回测未能载入：")));
}

TEST_F(AnalysisWindowTest, GeometrySurvivesCloseAndReopen) {
    DesktopApp& desktop = start();
    desktop.openAnalysis();
    ASSERT_TRUE(window().isVisible());
    // Within the offscreen platform's screen, so that nothing is moved back onto it.
    const QRect chosen(30, 40, 740, 500);
    window().setGeometry(chosen);
    ASSERT_TRUE(ProcessEventsUntil([&] { return window().geometry() == chosen; }));
    window().close();
    desktop.openAnalysis();
    EXPECT_EQ(window().geometry(), chosen);
    window().close();

    // A window made anew, as in the next run, opens where the last one was left.
    AnalysisWindow next(desktop.planBoard(), desktop.core().client);
    next.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return next.isVisible(); }));
    EXPECT_EQ(next.geometry(), chosen);
    next.hide();
}

TEST_F(AnalysisWindowTest, FollowedPlansStartWithTheMainPlanAndFollowTheCheckboxes) {
    start();
    EXPECT_EQ(window().followedPlans(), QStringList{QStringLiteral("冠军单双")});
    QSignalSpy changes(&window(), &AnalysisWindow::followedPlansChanged);

    window().table()->item(1, AnalysisWindow::kFollowColumn)->setCheckState(Qt::Checked);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toStringList(),
              (QStringList{QStringLiteral("冠军单双"), QStringLiteral("亚军大小")}));

    window().setFollowedPlans({QStringLiteral("10号单双"), QStringLiteral("没有这个计划")});
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(window().followedPlans(), QStringList{QStringLiteral("10号单双")});
}

} // namespace
} // namespace zorlith
