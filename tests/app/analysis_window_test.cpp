#include "analysis/plan_report.h"
#include "app/add_plan_dialog.h"
#include "app/analysis_window.h"
#include "app/qt_text.h"
#include "app/source_agreement_dialog.h"
#include "support/desktop_fixture.h"

#include <QChartView>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace zorlith {
namespace {

using namespace testing_support;

QStringList FileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The desktop tool against the real draw service, with the analysis window's settings in a
// directory of the test's own.
class AnalysisWindowTest : public DesktopFixture {
protected:
    DesktopApp& start(const QStringList& serviceArgs = {}) {
        DesktopApp& desktop = startOnFallback(serviceArgs);
        EXPECT_NE(desktop.analysisWindow(), nullptr);
        return desktop;
    }
    AnalysisWindow& window() { return *app_->analysisWindow(); }
    QString cell(int row, BoardColumn column) {
        return window().model()->index(row, BoardModel::columnOf(column)).data().toString();
    }
    int rows() { return window().model()->rowCount(); }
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

    const PlanRoster& roster = app_->roster();
    EXPECT_EQ(roster.backtestDraws(), static_cast<size_t>(kBoardBacktestDraws));
    ASSERT_EQ(rows(), static_cast<int>(kBacktestPlans.size()) + 1);
    const QStringList verdicts{ToQString(kVerdictAbove), ToQString(kVerdictBelow),
                               ToQString(kVerdictNoDifference)};
    for (int row = 0; row < rows(); ++row) {
        const PlanRoster::Row& plan = roster.rows()[static_cast<size_t>(row)];
        SCOPED_TRACE(plan.label);
        if (row < static_cast<int>(kBacktestPlans.size())) {
            EXPECT_EQ(cell(row, BoardColumn::Plan), ToQString(kBacktestPlans[size_t(row)]));
        }
        ASSERT_TRUE(plan.backtest);
        EXPECT_GT(plan.backtest->record.cycles(), 0);
        EXPECT_EQ(cell(row, BoardColumn::Prediction), ToQString(roster.currentPrediction(plan)));
        EXPECT_FALSE(roster.currentPrediction(plan).empty());
        EXPECT_TRUE(cell(row, BoardColumn::BacktestCycles)
                        .startsWith(QStringLiteral("%1期 ").arg(plan.backtest->record.cycles())));
        EXPECT_TRUE(verdicts.contains(cell(row, BoardColumn::Verdict)));
        // The rate and the range chance alone gives it side by side.
        EXPECT_TRUE(cell(row, BoardColumn::BacktestRate).endsWith(QLatin1Char('%')));
        EXPECT_TRUE(cell(row, BoardColumn::ChanceRange).contains(QStringLiteral("%–")));
        EXPECT_TRUE(cell(row, BoardColumn::LiveRate).contains(QStringLiteral("随机期望")));
    }
    // A one-issue plan settles a cycle on every draw.
    EXPECT_EQ(roster.rows().front().backtest->record.cycles(), kBoardBacktestDraws);
    // The main plan's row shows what the main window shows.
    EXPECT_EQ(
        roster.currentPrediction(roster.rows().front()),
        app_->core().roster.mainEngine().currentPrediction(app_->core().presenter.planName()));
    const PlanRoster::Row& control = roster.rows().back();
    EXPECT_TRUE(control.control);
    EXPECT_TRUE(window().controlNote()->text().contains(ToQString(control.label)));
    EXPECT_TRUE(window().controlNote()->text().contains(ToQString(kVerdictNoDifference)));
    // The lines under the board: luck among ten rows, the verdicts adjusted, the halves.
    EXPECT_TRUE(window().luckLine()->text().contains(QStringLiteral("10 行")))
        << window().luckLine()->text().toStdString();
    EXPECT_TRUE(window().luckLine()->text().contains(QStringLiteral("40%")));
    EXPECT_TRUE(window().halvesLine()->text().contains(QStringLiteral("后一半")));
    // The plots of the selected plan: one point per settled cycle, bars per miss-run length, and
    // what the band means for a whole line.
    ASSERT_NE(window().rateChart()->chart(), nullptr);
    EXPECT_EQ(window().rateChart()->chart()->series().size(), 3);
    ASSERT_NE(window().streakChart()->chart(), nullptr);
    EXPECT_EQ(window().streakChart()->chart()->series().size(), 1);
    EXPECT_TRUE(window().rateCaption()->text().contains(QStringLiteral("逐点成立")));
    // For a person to look at: the filled board with its plots.
    QDir().mkpath(QStringLiteral(ZORLITH_ARTIFACTS_DIR));
    EXPECT_TRUE(window().grab().save(QStringLiteral(ZORLITH_ARTIFACTS_DIR "/analysis-window.png")));
}

TEST_F(AnalysisWindowTest, TheVerdictAndTheChanceRangeShowWithoutScrollingAtTheFirstSize) {
    start({QStringLiteral("--import"), QStringLiteral(ZORLITH_DATA_DIR "/pk10-draws.txt")});
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("ZorlithPK10"),
              QStringLiteral("zorlith-pk10"))
        .clear();
    openAndLoad();
    window().resize(AnalysisWindow::kFirstWidth, AnalysisWindow::kFirstHeight);
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return window().width() == AnalysisWindow::kFirstWidth; }));
    QTableView* table = window().table();
    const int visible = table->viewport()->width();
    for (const BoardColumn column : {BoardColumn::ChanceRange, BoardColumn::Verdict}) {
        const int section = BoardModel::columnOf(column);
        EXPECT_LE(table->horizontalHeader()->sectionViewportPosition(section) +
                      table->horizontalHeader()->sectionSize(section),
                  visible)
            << BoardColumnTitle(column);
    }
    // Every row is in view.
    EXPECT_LE(table->rowViewportPosition(rows() - 1) + table->rowHeight(rows() - 1),
              table->viewport()->height());
}

TEST_F(AnalysisWindowTest, LiveDrawsReachEveryRowAndEveryRowCountsAlike) {
    DesktopApp& desktop = start();
    openAndLoad();
    ASSERT_TRUE(takeNextDraw());
    ASSERT_TRUE(takeNextDraw());
    desktop.mainWindow().stopDrawTimer();
    const std::string arrived = desktop.core().history.front().issue;

    const PlanRoster& roster = desktop.roster();
    for (int row = 0; row < rows(); ++row) {
        const PlanRoster::Row& plan = roster.rows()[static_cast<size_t>(row)];
        SCOPED_TRACE(plan.label);
        EXPECT_EQ(cell(row, BoardColumn::Prediction), ToQString(roster.currentPrediction(plan)));
        const PlanRecord& live = plan.live.record();
        EXPECT_TRUE(cell(row, BoardColumn::LiveCycles)
                        .startsWith(QStringLiteral("已结算%1期").arg(live.cycles())));
        // Under thirty settled cycles no live rate is shown, only its baseline.
        EXPECT_TRUE(cell(row, BoardColumn::LiveRate).startsWith(QStringLiteral("样本太少")))
            << cell(row, BoardColumn::LiveRate).toStdString();
        const PlanEngine* engine = roster.engineOf(plan);
        ASSERT_NE(engine, nullptr);
        // The newest draw checked the row's cycle, which either stays open or has settled.
        const std::vector<PlanCycle>& cycles = engine->slots().front().cycles;
        const bool checked =
            cycles.back().checkedIssue == arrived ||
            (cycles.size() >= 2 && cycles[cycles.size() - 2].checkedIssue == arrived);
        EXPECT_TRUE(checked);
    }
    // Both live draws settled a cycle predicted before them, in the main plan as in every other
    // one-issue plan: the cycle open when start-up ended counts everywhere.
    EXPECT_EQ(roster.rows().front().live.record().cycles(), 2);
    EXPECT_EQ(roster.rows()[1].live.record().cycles(), 2);
    EXPECT_EQ(roster.rows().back().live.record().cycles(), 2);
}

TEST_F(AnalysisWindowTest, ExportsTheBoardAndThePlansCycles) {
    start();
    openAndLoad();
    const PlanRoster& roster = app_->roster();

    const QString boardPath = exportDir_.filePath(QStringLiteral("board.csv"));
    ASSERT_TRUE(window().exportBoard(boardPath));
    const QStringList boardLines = FileLines(boardPath);
    ASSERT_EQ(boardLines.size(), static_cast<int>(roster.rows().size()) + 1);
    EXPECT_TRUE(boardLines[0].startsWith(
        QStringLiteral("plan,prediction,live_cycles,live_hits,live_misses,live_hit_rate,"
                       "live_expected_rate,cycles,hits,misses,pending,hit_rate,")));
    EXPECT_TRUE(boardLines[0].endsWith(
        QStringLiteral(",verdict,chance_low,chance_high,p_adjusted,min_detectable_edge,"
                       "expected_longest_miss,longest_miss_p,followed")));
    // The main plan is followed from the start.
    const PlanRoster::Row& main = roster.rows().front();
    const QString mainLine = boardLines[1];
    EXPECT_TRUE(
        mainLine.startsWith(ToQString(main.label + "," + roster.currentPrediction(main) + ",")));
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

TEST_F(AnalysisWindowTest, ExportsTheSelectedPlansReportJudgedWithTheWholeBoard) {
    start();
    const QString path = exportDir_.filePath(QStringLiteral("report.html"));
    // Before the back-test there are no draws to report on.
    EXPECT_FALSE(window().exportReportButton()->isEnabled());
    EXPECT_FALSE(window().exportReport(0, path));
    openAndLoad();
    const PlanRoster& roster = app_->roster();

    window().table()->selectRow(0);
    ASSERT_TRUE(window().exportReportButton()->isEnabled());
    ASSERT_TRUE(window().exportReport(0, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string html = file.readAll().toStdString();
    // The core's page over the board's draws, the other rows counted as tried beside it: the
    // verdict is adjusted over as many plans as the board's.
    const PlanRoster::Row& main = roster.rows().front();
    EXPECT_EQ(window().reportTried(), rows() - 1);
    EXPECT_EQ(html, PlanReportHtml(*ReadPlanDefinition(main.plan, PlanNamePatterns()).definition,
                                   roster.backtestSet(), rows() - 1));
    EXPECT_NE(html.find("<h1>计划报告：" + main.plan + "</h1>"), std::string::npos);
    EXPECT_NE(html.find("按 " + std::to_string(rows()) + " 个计划校正"), std::string::npos);
    EXPECT_NE(
        html.find("<tr><th>期数</th><td>" + std::to_string(roster.backtestDraws()) + "</td></tr>"),
        std::string::npos);

    // The control's predictions come from seeds its definition does not name.
    window().table()->selectRow(rows() - 1);
    EXPECT_FALSE(window().exportReportButton()->isEnabled());
    EXPECT_FALSE(window().exportReport(rows() - 1, path));
    EXPECT_FALSE(window().exportReport(0, exportDir_.filePath(QStringLiteral("missing/r.html"))));
}

TEST_F(AnalysisWindowTest, AServiceGoneSaysSoAndTheNextOpeningTriesAgain) {
    DesktopApp& desktop = start();
    service_.reset();
    desktop.openAnalysis();
    ASSERT_TRUE(window().isVisible());
    const auto failed = [&] {
        return window().statusLabel()->text().startsWith(QStringLiteral("回测未能载入："));
    };
    ASSERT_TRUE(ProcessEventsUntil(failed)) << window().statusLabel()->text().toStdString();
    EXPECT_EQ(desktop.roster().backtestDraws(), 0u);
    for (int row = 0; row < rows(); ++row) {
        // Nothing measured is shown as if it were: no rate, no range, no verdict.
        EXPECT_EQ(cell(row, BoardColumn::BacktestRate), QStringLiteral("—"));
        EXPECT_EQ(cell(row, BoardColumn::ChanceRange), QStringLiteral("—"));
        EXPECT_EQ(cell(row, BoardColumn::Verdict), QStringLiteral("—"));
    }
    EXPECT_TRUE(window().luckLine()->isHidden());
    // The board's export still writes every row, its back-test fields left empty.
    const QString path = exportDir_.filePath(QStringLiteral("board.csv"));
    ASSERT_TRUE(window().exportBoard(path));
    const QStringList lines = FileLines(path);
    ASSERT_EQ(lines.size(), rows() + 1);
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",,,,,,,,,,,,,,,,,,,,")));
    window().close();
    const size_t requests = rules_.requests().size();
    window().statusLabel()->clear();
    desktop.openAnalysis();
    ASSERT_TRUE(ProcessEventsUntil(failed));
    EXPECT_GT(rules_.requests().size(), requests);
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
    AnalysisWindow next(
        desktop.roster(), [](int32_t, DrawTimer::DrawsDone) {},
        [](std::string, DrawTimer::SelfTestDone) {});
    next.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return next.isVisible(); }));
    EXPECT_EQ(next.geometry(), chosen);
    next.hide();
}

TEST_F(AnalysisWindowTest, FollowedPlansStartWithTheMainPlanAndFollowTheCheckboxes) {
    start();
    EXPECT_EQ(window().followedPlans(), QStringList{QStringLiteral("冠军单双")});
    QSignalSpy changes(&window(), &AnalysisWindow::followedPlansChanged);

    ASSERT_TRUE(window().model()->setData(window().model()->index(1, BoardModel::kFollowColumn),
                                          Qt::Checked, Qt::CheckStateRole));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toStringList(),
              (QStringList{QStringLiteral("冠军单双"), QStringLiteral("亚军大小")}));

    window().setFollowedPlans({QStringLiteral("10号单双"), QStringLiteral("没有这个计划")});
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(window().followedPlans(), QStringList{QStringLiteral("10号单双")});
}

// Types a definition into the add-a-plan field, as a player does.
void Type(AddPlanDialog& dialog, const QString& text) {
    dialog.field()->selectAll();
    QTest::keyClick(dialog.field(), Qt::Key_Backspace);
    TypeKeys(dialog.field(), text);
}

TEST_F(AnalysisWindowTest, APlayersPlansAreTestedBeforeTheyAreAddedAndTheTriedCountStays) {
    start();
    openAndLoad();
    int boardRows = rows();
    window().openAddPlan();
    AddPlanDialog& dialog = *window().addPlanDialog();
    ASSERT_TRUE(dialog.isVisible());

    // What is wrong shows as one types, naming the token, and nothing can be added.
    Type(dialog, QStringLiteral("冠军单双 热5"));
    EXPECT_TRUE(dialog.reading()->text().startsWith(QStringLiteral("计划定义错误：")))
        << dialog.reading()->text().toStdString();
    EXPECT_TRUE(dialog.reading()->text().contains(QStringLiteral("热5")));
    EXPECT_FALSE(dialog.addButton()->isEnabled());

    // A valid one shows its back-test beside chance before it can be added.
    for (const QString& definition :
         {QStringLiteral("冠军单双 反上期 龙3"), QStringLiteral("冠军5胆3期 冷30 追2期")}) {
        QSignalSpy shown(&dialog, &AddPlanDialog::previewShown);
        Type(dialog, definition);
        ASSERT_TRUE(ProcessEventsUntil([&] { return shown.count() == 1; }));
        EXPECT_TRUE(dialog.reading()->text().contains(QStringLiteral("随机95%范围")))
            << dialog.reading()->text().toStdString();
        EXPECT_TRUE(dialog.reading()->text().contains(QStringLiteral("下期预测：")));
        ASSERT_TRUE(dialog.addButton()->isEnabled());
        QTest::keyClick(dialog.field(), Qt::Key_Return);
        ASSERT_EQ(rows(), boardRows + 1);
        EXPECT_EQ(cell(rows() - 2, BoardColumn::Plan), definition);
        EXPECT_NE(cell(rows() - 2, BoardColumn::BacktestRate), QStringLiteral("—"));
        // A row's figures are those of every row: its back-test stands beside chance.
        EXPECT_NE(cell(rows() - 2, BoardColumn::ChanceRange), QStringLiteral("—"));
        EXPECT_TRUE(window().model()->rows().back().row->control);
        boardRows = rows();
    }
    EXPECT_TRUE(window().triedLine()->text().contains(QStringLiteral("已试 2 个计划")))
        << window().triedLine()->text().toStdString();
    EXPECT_TRUE(
        window().grab().save(QStringLiteral(ZORLITH_ARTIFACTS_DIR "/analysis-player-plans.png")));

    // Removing a row takes it off the board; it stays among the tried ones.
    window().table()->selectRow(rows() - 3);
    ASSERT_TRUE(window().removePlanButton()->isEnabled());
    QTest::mouseClick(window().removePlanButton(), Qt::LeftButton);
    EXPECT_EQ(rows(), boardRows - 1);
    EXPECT_EQ(cell(rows() - 2, BoardColumn::Plan), QStringLiteral("冠军5胆3期 冷30 追2期"));
    window().table()->selectRow(0);
    EXPECT_FALSE(window().removePlanButton()->isEnabled());
    EXPECT_TRUE(window().triedLine()->text().contains(QStringLiteral("已试 2 个计划")));

    // The next run brings the player's row and the tried list back.
    start();
    EXPECT_EQ(cell(rows() - 2, BoardColumn::Plan), QStringLiteral("冠军5胆3期 冷30 追2期"));
    EXPECT_TRUE(window().triedLine()->text().contains(QStringLiteral("已试 2 个计划")))
        << window().triedLine()->text().toStdString();
}

// The self-test page over the service's bundled draws: the verdict first, then the fifty tests,
// for the newest 1,000 draws and for all of them.
TEST_F(AnalysisWindowTest, TheSelfTestPageSaysTheVerdictFirstThenShowsTheFiftyTests) {
    DesktopApp& desktop =
        start({QStringLiteral("--import"), QStringLiteral(ZORLITH_DATA_DIR "/pk10-draws.txt")});
    desktop.openAnalysis();
    SelfTestTab& tab = *window().selfTestTab();
    window().tabs()->setCurrentWidget(&tab);
    const auto reportOf = [&](int64_t draws) {
        return ProcessEventsUntil(
            [&] { return tab.model()->report() && tab.model()->report()->draws == draws; }, 30000);
    };
    ASSERT_TRUE(reportOf(1000)) << tab.verdictLabel()->text().toStdString();
    EXPECT_TRUE(tab.verdictLabel()->text().startsWith(QStringLiteral(
        "未见异常：这些开奖与公平随机的开奖无可检测的差别；没有计划能胜过公平的开奖\n")))
        << tab.verdictLabel()->text().toStdString();
    ASSERT_EQ(tab.model()->rowCount(), 50);
    const auto cell = [&](int row, int column) {
        return tab.model()->index(row, column).data().toString();
    };
    EXPECT_EQ(cell(10, SelfTestModel::Name), QStringLiteral("car_place"));
    EXPECT_EQ(cell(10, SelfTestModel::Df), QStringLiteral("81"));
    EXPECT_EQ(cell(10, SelfTestModel::Outcome), QStringLiteral("通过"));
    EXPECT_EQ(cell(11, SelfTestModel::Df), QStringLiteral("—"));

    tab.windowChooser()->setCurrentIndex(1);
    ASSERT_TRUE(reportOf(8000)) << tab.verdictLabel()->text().toStdString();
    EXPECT_TRUE(app_->mainWindow().statusLine()->isHidden());
}

// A source whose every draw is the same order of the cars.
TEST_F(AnalysisWindowTest, AnAnomalyShowsOnTheMainWindowUntilTheSelfTestPageIsSeen) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stuck.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int issue = 700001; issue <= 700600; ++issue) {
            file.write(QByteArray::number(issue) + " 01 02 03 04 05 06 07 08 09 10\n");
        }
    }
    DesktopApp& desktop = start({QStringLiteral("--import"), path});
    QLabel* statusLine = app_->mainWindow().statusLine();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !statusLine->isHidden(); }, 30000));
    EXPECT_TRUE(statusLine->text().startsWith(QStringLiteral("数据体检：服务的开奖异常")))
        << statusLine->text().toStdString();

    // The plan page is not the self-test's.
    desktop.openAnalysis();
    ASSERT_TRUE(ProcessEventsUntil([&] { return window().isVisible(); }));
    EXPECT_FALSE(statusLine->isHidden());

    SelfTestTab& tab = *window().selfTestTab();
    window().tabs()->setCurrentWidget(&tab);
    EXPECT_TRUE(statusLine->isHidden());
    const QString verdict = tab.verdictLabel()->text();
    EXPECT_TRUE(verdict.startsWith(QStringLiteral("异常："))) << verdict.toStdString();
    EXPECT_TRUE(verdict.contains(QStringLiteral("有 599 期开奖与上一期完全相同")))
        << verdict.toStdString();
}

// The service's feeds disagreed: the status line says on which issue until the details are
// opened from its link, and says so again when a new disagreement comes.
TEST_F(AnalysisWindowTest, AFeedsDisagreementShowsUntilItsDetailsAreOpened) {
    DesktopApp& desktop = start();
    QLabel* statusLine = desktop.mainWindow().statusLine();
    ASSERT_TRUE(letTicksRun());
    // The local service makes its own draws and has no feeds to disagree.
    EXPECT_TRUE(statusLine->isHidden()) << statusLine->text().toStdString();

    const FeedDisagreement first{"20250610042", "http://127.0.0.1:1/feed?token=***",
                                 "03,10,01,02,04,05,06,07,08,09", "2025-06-10 16:34:05",
                                 std::nullopt};
    const FeedDisagreement second{"20250610042", "http://127.0.0.1:2/feed",
                                  "10,09,08,07,06,05,04,03,02,01", "2025-06-10 16:34:06",
                                  std::nullopt};
    desktop.sourceAgreementRead(SourceAgreement{0, 2, {first, second}});
    ASSERT_FALSE(statusLine->isHidden());
    EXPECT_TRUE(statusLine->text().startsWith(QStringLiteral("开奖源不一致：第 20250610042 期")))
        << statusLine->text().toStdString();

    Q_EMIT statusLine->linkActivated(QStringLiteral("sources"));
    SourceAgreementDialog* details = desktop.sourceDetails();
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isVisible());
    ASSERT_EQ(details->table()->rowCount(), 2);
    EXPECT_EQ(details->table()->item(1, 2)->text(),
              QStringLiteral("10,09,08,07,06,05,04,03,02,01"));
    EXPECT_EQ(details->table()->item(0, 4)->text(), QStringLiteral("尚未存入"));
    EXPECT_TRUE(statusLine->isHidden());
    details->close();

    // The same word again stays quiet; a new disagreement, or draws short of the quorum, speak.
    desktop.sourceAgreementRead(SourceAgreement{0, 2, {first, second}});
    EXPECT_TRUE(statusLine->isHidden());
    desktop.sourceAgreementRead(SourceAgreement{1, 2, {first, second}});
    EXPECT_FALSE(statusLine->isHidden());
    EXPECT_TRUE(statusLine->text().contains(QStringLiteral("有 1 期开奖")))
        << statusLine->text().toStdString();
}

} // namespace
} // namespace zorlith
