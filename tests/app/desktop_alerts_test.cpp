/*
 * Tests the desktop tool's tray menu, tray tooltip, alerts and stored settings against a running
 * draw service whose clock the fixture drives. Each fixture instance points XDG_CONFIG_HOME at a
 * new temporary directory, so every DesktopSettings object made by the app or the test reads and
 * writes there, and the old value comes back after the app is destroyed. makeApp always gives the
 * app a dead primary endpoint with the service as fallback, and installs a RecordingNotifier so
 * tests can count alerts by kind. Polls and alerts happen on timer ticks, so tests advance the
 * clock and then process events until the expected state appears.
 */
#include "support/desktop_fixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace zorlith {
namespace {

using namespace testing_support;

// Remembers every alert instead of showing it.
class RecordingNotifier final : public Notifier {
public:
    // Appends in arrival order, so seen also shows the order in which alerts were raised.
    void notify(const Notification& notification) override { seen.push_back(notification); }
    // Linear scan over everything recorded; zero when no alert of that kind arrived.
    int count(AlertKind kind) const {
        return static_cast<int>(std::ranges::count_if(
            seen, [kind](const Notification& each) { return each.kind == kind; }));
    }
    // Answers a copy of the earliest alert of this kind, or nullopt when there is none; the tests
    // check the count before they dereference it.
    std::optional<Notification> first(AlertKind kind) const {
        for (const Notification& each : seen) {
            if (each.kind == kind) {
                return each;
            }
        }
        return std::nullopt;
    }
    std::vector<Notification> seen;
};

// The desktop tool against the real draw service, with its settings in a configuration
// directory of its own and its alerts recorded.
class DesktopAlertsTest : public DesktopFixture {
protected:
    // configHome_ is declared first, so the temporary directory exists before the old value is
    // saved and the variable is pointed at it.
    DesktopAlertsTest() : savedConfigHome_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", configHome_.path().toUtf8());
    }
    // The app is destroyed while the variable still names this test's directory and while
    // notifier_, a member of this class, is still alive to receive anything it raises while
    // ending.
    ~DesktopAlertsTest() override {
        app_.reset();
        qputenv("XDG_CONFIG_HOME", savedConfigHome_);
    }

    // With no service started, both endpoints are the dead one. The notifier is set before start
    // so that start-up alerts are recorded too.
    DesktopApp& makeApp() {
        StartupOptions options;
        options.primaryEndpoint = deadEndpoint();
        options.fallbackEndpoint = service_ ? service_->url() : options.primaryEndpoint;
        DesktopApp& desktop = DesktopFixture::makeApp(std::move(options), noHandOff_);
        desktop.setNotifier(notifier_);
        return desktop;
    }
    // EXPECT rather than ASSERT lets the test continue; the failure output lists the dialog
    // messages joined by "|" to show why start failed.
    DesktopApp& startApp() {
        DesktopApp& desktop = makeApp();
        EXPECT_TRUE(desktop.start()) << dialogs_.messages.join("|").toStdString();
        return desktop;
    }

    // A fresh empty directory for each test, so settings from one test never leak into the next.
    QTemporaryDir configHome_;
    // Empty when the variable was not set before the test.
    QByteArray savedConfigHome_;
    RecordingNotifier notifier_;
};

// Each tray action is checked by its visible effect: the hidden main window returns, the analysis
// window exists but stays hidden until asked for, the alerts switch is written to storage and read
// back, the settings dialog opens, and quitting ends the app.
TEST_F(DesktopAlertsTest, TheTrayMenuShowsTheWindowOpensTheOtherWindowsSwitchesAlertsAndQuits) {
    startService();
    DesktopApp& desktop = startApp();
    DesktopTray& tray = desktop.tray();

    desktop.mainWindow().hide();
    tray.showWindowAction()->trigger();
    EXPECT_TRUE(desktop.mainWindow().isVisible());

    ASSERT_TRUE(tray.analysisAction()->isEnabled());
    ASSERT_NE(desktop.analysisWindow(), nullptr);
    EXPECT_FALSE(desktop.analysisWindow()->isVisible());
    tray.analysisAction()->trigger();
    EXPECT_TRUE(desktop.analysisWindow()->isVisible());

    ASSERT_TRUE(tray.alertsAction()->isChecked());
    tray.alertsAction()->trigger();
    EXPECT_FALSE(desktop.settings().alertsOn());
    // A newly built DesktopSettings reads from the stored file, so this shows the switch was saved
    // and not only changed in the app's own instance.
    EXPECT_FALSE(DesktopSettings().alertsOn());
    tray.alertsAction()->trigger();
    EXPECT_TRUE(DesktopSettings().alertsOn());

    tray.settingsAction()->trigger();
    ASSERT_NE(desktop.settingsDialog(), nullptr);
    EXPECT_TRUE(desktop.settingsDialog()->isVisible());

    tray.quitAction()->trigger();
    EXPECT_TRUE(desktop.ending());
    EXPECT_FALSE(desktop.mainWindow().isVisible());
}

// Quitting must also stop the draw timer, so a hidden window does not keep polling after the
// program is ending.
TEST_F(DesktopAlertsTest, QuittingFromTheTrayWithTheWindowHiddenEndsTheProgramToo) {
    startService();
    DesktopApp& desktop = startApp();
    desktop.mainWindow().hide();
    desktop.tray().quitAction()->trigger();
    EXPECT_TRUE(desktop.ending());
    EXPECT_FALSE(desktop.mainWindow().drawTimer()->isActive());
}

TEST_F(DesktopAlertsTest, TheTooltipShowsTheNewestDrawAndTheCountdown) {
    DrawService& service = startService();
    DesktopApp& desktop = startApp();
    const QString newest = QString::fromStdString(service.newestIssue());

    // The countdown caption followed by two digits, a full-width colon and two digits; the tooltip
    // is polled until the first tick has filled it in.
    const QRegularExpression countdown(QStringLiteral("开奖剩余时间： \\d\\d：\\d\\d"));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return countdown.match(desktop.tray().icon().toolTip()).hasMatch(); }));
    const QString tip = desktop.tray().icon().toolTip();
    // The tooltip carries the same issue label and numbers that the main window shows.
    EXPECT_TRUE(tip.contains(QStringLiteral("PK拾第%1期：").arg(newest) +
                             desktop.mainWindow().numbersLabel()->text()))
        << tip.toStdString();
    EXPECT_TRUE(tip.startsWith(QStringLiteral("ZorlithPK10"))) << tip.toStdString();
}

// One NewDraw alert is expected. Its text has three lines: the numbers, then one line for each
// followed plan in the order they were stored.
TEST_F(DesktopAlertsTest, ANewDrawIsAnnouncedWithTheOutcomeOfEveryFollowedPlan) {
    // Written before the app starts, so the app picks the two plans up when it reads its settings.
    DesktopSettings().setFollowedPlans({QStringLiteral("冠军单双"), QStringLiteral("亚军大小")});
    startService();
    DesktopApp& desktop = startApp();
    ASSERT_TRUE(takeNextDraw());
    // Stops further ticks so the history and the plan's cycles stay as they were at this draw
    // while they are inspected.
    desktop.mainWindow().stopDrawTimer();

    // The front of the history is the newest draw.
    const DrawRecord& draw = desktop.core().history.front();
    ASSERT_EQ(notifier_.count(AlertKind::NewDraw), 1);
    const Notification shown = *notifier_.first(AlertKind::NewDraw);
    EXPECT_EQ(shown.title.toStdString(), "PK拾第" + draw.issue + "期已开奖");
    const QStringList lines = shown.text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << shown.text.toStdString();
    EXPECT_EQ(lines[0].toStdString(), "开奖号码：" + draw.numbers);
    // The main plan's line says what its cycle checked at this draw shows in the window.
    const PlanSlot& slot = desktop.core().roster.mainEngine().slots().front();
    const auto checked = std::ranges::find_if(
        slot.cycles, [&](const PlanCycle& cycle) { return cycle.checkedIssue == draw.issue; });
    ASSERT_NE(checked, slot.cycles.end());
    // The cycle checked at this draw decides the expected word: hit, miss, or a third text for a
    // cycle still running. The second plan's line is only required to show one of the two settled
    // results.
    const QString mainOutcome = checked->state == kCycleHit    ? QStringLiteral("中")
                                : checked->state == kCycleMiss ? QStringLiteral("未中")
                                                               : QStringLiteral("本轮未结束");
    EXPECT_EQ(lines[1], QStringLiteral("冠军单双：") + mainOutcome);
    EXPECT_TRUE(lines[2] == QStringLiteral("亚军大小：中") ||
                lines[2] == QStringLiteral("亚军大小：未中"))
        << lines[2].toStdString();
}

// Three draws made while the app is not polling must all reach the history, the history list, the
// plan's cycles and the board, and must be announced together in one alert whose title gives the
// count.
TEST_F(DesktopAlertsTest, DrawsCaughtUpAfterAnOutageReachEveryViewAndMakeOneNotification) {
    startService();
    DesktopApp& desktop = startApp();
    // Issues are numeric strings, so the caught-up draws are expected to be start+1, start+2 and
    // start+3.
    const int64_t start = std::stoll(desktop.core().history.front().issue);
    // Three draws while the window is not polling: its clock has not reached the next draw.
    for (int draw = 0; draw < 3; ++draw) {
        ASSERT_TRUE(service_->requestDraw());
    }
    // Advances far enough past the next draw's time to make a poll happen.
    clock_.advance(400);
    // 53 is the 50 draws loaded at start-up plus the three caught up.
    ASSERT_TRUE(ProcessEventsUntil([&] { return desktop.core().history.size() == 53; }));
    desktop.mainWindow().stopDrawTimer();

    // Newest first: index 0 must be start+3 and index 2 start+1, in the history and in the list
    // alike.
    for (int64_t back = 0; back < 3; ++back) {
        EXPECT_EQ(desktop.core().history[static_cast<size_t>(back)].issue,
                  std::to_string(start + 3 - back));
        EXPECT_EQ(desktop.mainWindow()
                      .historyList()
                      ->topLevelItem(0 + static_cast<int>(back))
                      ->text(0)
                      .toStdString(),
                  std::to_string(start + 3 - back));
    }
    // Each of the main plan's cycles was checked against its own issue's draw.
    for (const PlanCycle& cycle : desktop.core().roster.mainEngine().slots().front().cycles) {
        // Cycles that were not checked yet are skipped; each one that was checked must have been
        // checked at its own first issue.
        if (!cycle.checkedIssue.empty()) {
            EXPECT_EQ(cycle.checkedIssue, cycle.firstIssue);
        }
    }
    // Every row of the board saw every draw.
    EXPECT_EQ(desktop.roster().rows()[1].live.record().cycles(), 3);
    ASSERT_EQ(notifier_.count(AlertKind::NewDraw), 1);
    EXPECT_TRUE(
        notifier_.first(AlertKind::NewDraw)->title.startsWith(QStringLiteral("补收 3 期开奖")))
        << notifier_.first(AlertKind::NewDraw)->title.toStdString();
}

// With alerts switched off before start, no kind of alert is recorded at all, not only the
// new-draw one.
TEST_F(DesktopAlertsTest, WithAlertsOffNothingIsRaised) {
    DesktopSettings().setAlertsOn(false);
    startService();
    DesktopApp& desktop = startApp();
    ASSERT_TRUE(takeNextDraw());
    desktop.mainWindow().stopDrawTimer();
    EXPECT_TRUE(notifier_.seen.empty());
}

// Example: now 1000, due 1100 and a threshold of 60 give an advance of 155, reaching 1155, five
// short of lateness; the next advance of 10 reaches 1165, five past it.
TEST_F(DesktopAlertsTest, ADrawLateByAMinuteIsReportedOnce) {
    startService();
    DesktopApp& desktop = startApp();
    const int64_t due = desktop.issueClock().nextDrawTime();
    ASSERT_GT(due, 0);

    // Just inside the minute: the draw is due but not late yet.
    clock_.advance(due - clock_.unixNow() + AlertWatch::kLateAfterSeconds - 5);
    // The ticks run but raise nothing, because the draw is not yet late.
    ASSERT_TRUE(letTicksRun());
    EXPECT_EQ(notifier_.count(AlertKind::LateDraw), 0);

    clock_.advance(10);
    ASSERT_TRUE(ProcessEventsUntil([&] { return notifier_.count(AlertKind::LateDraw) == 1; }));
    const Notification late = *notifier_.first(AlertKind::LateDraw);
    // The alert names the issue the clock says is coming.
    const std::string coming = desktop.issueClock().current().coming.issue;
    EXPECT_TRUE(
        late.text.startsWith(QString::fromStdString("PK拾第" + coming + "期已过预定开奖时间 ")))
        << late.text.toStdString();
    // Later ticks and polls of the same draw add nothing.
    const size_t requests = rules_.requests().size();
    clock_.advance(IssueClock::kPollInterval + 1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return rules_.requests().size() > requests; }));
    ASSERT_TRUE(letTicksRun());
    EXPECT_EQ(notifier_.count(AlertKind::LateDraw), 1);
}

// Every request is made to fail. One failed poll raises nothing, failures lasting a whole poll
// interval raise exactly one ServiceDown, more failures add nothing, and once requests pass again
// exactly one ServiceBack follows.
TEST_F(DesktopAlertsTest, TheServiceLostAndBackIsReportedOnceEach) {
    startService();
    DesktopApp& desktop = startApp();
    rules_.setFailRule([](const TransportDouble::Request&) { return true; });

    // One failed poll may be a passing fault.
    const size_t before = rules_.requests().size();
    // One past the due time, so the next tick makes a poll.
    clock_.advance(desktop.issueClock().nextDrawTime() - clock_.unixNow() + 1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return rules_.requests().size() > before; }));
    // Waits for the failed poll to finish, so its result has been handled before the ticks are
    // checked.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !desktop.issueClock().pollBusy(); }));
    ASSERT_TRUE(letTicksRun());
    EXPECT_EQ(notifier_.count(AlertKind::ServiceDown), 0);

    // Polls failing for a whole poll interval are not.
    clock_.advance(IssueClock::kPollInterval + 1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return notifier_.count(AlertKind::ServiceDown) == 1; }));
    const size_t afterDown = rules_.requests().size();
    clock_.advance(IssueClock::kPollInterval + 1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return rules_.requests().size() > afterDown; }));
    ASSERT_TRUE(letTicksRun());
    EXPECT_EQ(notifier_.count(AlertKind::ServiceDown), 1);
    EXPECT_EQ(notifier_.count(AlertKind::ServiceBack), 0);

    // An empty rule lets requests through again, as the ServiceBack that follows shows.
    rules_.setFailRule({});
    clock_.advance(IssueClock::kPollInterval + 1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return notifier_.count(AlertKind::ServiceBack) == 1; }));
    EXPECT_EQ(notifier_.count(AlertKind::ServiceDown), 1);
}

// Changes made in the dialog, plus a geometry written straight to the settings, must be read back
// by a second app built after the first is destroyed.
TEST_F(DesktopAlertsTest, SettingsMadeInTheDialogSurviveARestartOfTheWindow) {
    startService();
    DesktopApp& first = startApp();
    QTest::mouseClick(first.mainWindow().settingsButton(), Qt::LeftButton);
    SettingsDialog* dialog = first.settingsDialog();
    ASSERT_NE(dialog, nullptr);
    // Defaults: the main plan followed, alerts on, no sound, a streak of five.
    ASSERT_EQ(first.settings().followedPlans(), QStringList{QStringLiteral("冠军单双")});
    EXPECT_TRUE(dialog->alertsBox()->isChecked());
    EXPECT_FALSE(dialog->soundBox()->isChecked());
    EXPECT_EQ(dialog->thresholdBox()->value(), 5);
    // Every plan box is set, so only the two named plans remain ticked.
    for (QCheckBox* box : dialog->planBoxes()) {
        box->setChecked(box->text() == QStringLiteral("10号单双") ||
                        box->text() == QStringLiteral("冠军单双"));
    }
    dialog->alertsBox()->setChecked(false);
    dialog->soundBox()->setChecked(true);
    dialog->thresholdBox()->setValue(8);
    dialog->accept();
    first.settings().setAnalysisGeometry(QByteArray("geometry"));
    // Destroys the first app, so the second one can learn the choices only from the file on disk.
    app_.reset();

    EXPECT_TRUE(
        QFile::exists(configHome_.filePath(QStringLiteral("ZorlithPK10/zorlith-pk10.conf"))));
    DesktopApp& second = startApp();
    EXPECT_EQ(second.settings().followedPlans(),
              (QStringList{QStringLiteral("冠军单双"), QStringLiteral("10号单双")}));
    EXPECT_EQ(second.followedPlans().followed(),
              (std::vector<std::string>{"冠军单双", "10号单双"}));
    // The newly followed plan appears on the board as well, not only in the stored list.
    EXPECT_NE(second.roster().find("10号单双"), nullptr);
    EXPECT_FALSE(second.settings().alertsOn());
    EXPECT_FALSE(second.tray().alertsAction()->isChecked());
    EXPECT_TRUE(second.settings().soundOn());
    EXPECT_EQ(second.settings().streakThreshold(), 8);
    EXPECT_EQ(second.settings().analysisGeometry(), QByteArray("geometry"));
}

// The button's rectangle lies wholly inside the link strip and its left edge is right of the
// strip's centre; the main window opens at 900 by 664.
TEST_F(DesktopAlertsTest, TheSettingsButtonSitsAtTheRightEndOfTheLinkStrip) {
    startService();
    DesktopApp& desktop = startApp();
    const QRect strip = desktop.mainWindow().linkStrip()->geometry();
    const QRect button = desktop.mainWindow().settingsButton()->geometry();
    EXPECT_TRUE(strip.contains(button)) << button.x() << "," << button.y();
    EXPECT_GT(button.left(), strip.center().x());
    EXPECT_EQ(desktop.mainWindow().size(), QSize(900, 664));
}

// A value written to the threshold setting and the value expected back.
struct ThresholdRow {
    const char* name;
    int written;
    int read;
};

// Lets googletest print a row by its name in failure output.
void PrintTo(const ThresholdRow& row, std::ostream* out) {
    *out << row.name;
}

// Takes the alerts fixture, so each row writes into a configuration directory of its own.
class StreakThresholdTest : public DesktopAlertsTest,
                            public ::testing::WithParamInterface<ThresholdRow> {};

// The rows show the stored threshold is held within 2 to 50: 1 and -3 read back as 2, 99 as 50,
// and 7 unchanged.
TEST_P(StreakThresholdTest, IsKeptWithinItsRange) {
    DesktopSettings().setStreakThreshold(GetParam().written);
    EXPECT_EQ(DesktopSettings().streakThreshold(), GetParam().read);
}

// Names each instance after its row, for example
// StreakThresholdTest.IsKeptWithinItsRange/BelowTwo.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, StreakThresholdTest,
    ::testing::Values(ThresholdRow{"Chosen", 7, 7}, ThresholdRow{"BelowTwo", 1, 2},
                      ThresholdRow{"Negative", -3, 2}, ThresholdRow{"AboveFifty", 99, 50}),
    [](const ::testing::TestParamInfo<ThresholdRow>& row) { return row.param.name; });

// A stored empty list stays empty and does not turn back into the default of the main plan.
TEST_F(DesktopAlertsTest, FollowingNoPlanIsKeptApartFromTheDefault) {
    DesktopSettings().setFollowedPlans({});
    EXPECT_TRUE(DesktopSettings().followedPlans().isEmpty());
}

// Reading every default must not create the settings file.
TEST_F(DesktopAlertsTest, WithoutASettingsFileTheDefaultsHold) {
    const DesktopSettings settings;
    EXPECT_EQ(settings.followedPlans(), QStringList{QStringLiteral("冠军单双")});
    EXPECT_TRUE(settings.alertsOn());
    EXPECT_FALSE(settings.soundOn());
    EXPECT_EQ(settings.streakThreshold(), 5);
    EXPECT_FALSE(QFile::exists(DesktopSettings::filePath()));
}

// 44 bytes is the size of a canonical PCM WAV header; the file must be larger than that, start
// with "RIFF" and carry "WAVEfmt " at byte offsets 8 to 15. The application icon must load as
// well.
TEST(AlertSound, IsAShortPcmWave) {
    QFile sound(AlertSoundResource());
    ASSERT_TRUE(sound.open(QIODevice::ReadOnly));
    const QByteArray bytes = sound.readAll();
    ASSERT_GT(bytes.size(), 44);
    EXPECT_TRUE(bytes.startsWith("RIFF"));
    EXPECT_EQ(bytes.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_FALSE(AppIcon().isNull());
}

} // namespace
} // namespace zorlith
