/*
 * Tests how DesktopApp starts up and how its main window behaves against the draw service: falling
 * back to the second endpoint, the dialogs for failed calls, the version check and the hand-off to
 * the updater, closing the status window, the countdown, live draws arriving, and whether the
 * window still responds while a poll is held. DesktopAppTest builds the app from explicit primary
 * and fallback endpoints and a plan name, and by default gives it a RecordingHandOff that keeps
 * each update offer. Tests shape the traffic through the fixture's transport rules, failing or
 * holding requests chosen by their sequence number, their method or their URL, and they advance
 * the fixture's clock to bring on polls.
 */
#include "app/skin.h"
#include "support/desktop_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>

namespace zorlith {
namespace {

using namespace testing_support;

class RecordingHandOff final : public UpdateHandOff {
public:
    // Keeps the offer and answers with an empty optional every time.
    std::optional<QString> start(const UpdateOffer& offer) override {
        offers.push_back(offer);
        return std::nullopt;
    }
    std::vector<UpdateOffer> offers;
};

// The desktop tool against the real draw service, with its updater hand-off recorded.
class DesktopAppTest : public DesktopFixture {
protected:
    // Without an explicit hand-off the app gets handOff_, so tests can inspect the offers it
    // received.
    DesktopApp& startApp(const std::string& primary, const std::string& fallback,
                         std::string planName = std::string(AppIdentity.planName),
                         UpdateHandOff* handOff = nullptr) {
        StartupOptions options;
        options.primaryEndpoint = primary;
        options.fallbackEndpoint = fallback;
        options.planName = std::move(planName);
        return makeApp(std::move(options), handOff != nullptr ? *handOff : handOff_);
    }
    // Valid only after startApp has made the app.
    DesktopApp& app() { return *app_; }
    QString planText() { return app().mainWindow().planTextBox()->toPlainText(); }
    int historyRows() { return app().mainWindow().historyList()->topLevelItemCount(); }
    // Column 0 of a history row holds the issue and column 1 the numbers.
    QString topRow(int column) {
        return app().mainWindow().historyList()->topLevelItem(0)->text(column);
    }
    // The widget is null when the status window was never made or has already gone.
    bool statusWindowOpen() {
        return app().statusWindow().widget() != nullptr &&
               app().statusWindow().widget()->isVisible();
    }

    RecordingHandOff handOff_;
};

// With a dead primary endpoint, start-up must fall back to the service, show the window without
// any dialog, leave no status window behind, and fill the labels, all 50 history rows in stored
// order, the plan text and the embedded page.
TEST_F(DesktopAppTest, StartupFallsBackToTheLocalServiceAndShowsTheWindowWithThePlan) {
    DrawService& service = startService();
    ASSERT_TRUE(service.running());
    DesktopApp& desktop = startApp(deadEndpoint(), service.url());

    ASSERT_TRUE(desktop.start());
    EXPECT_TRUE(dialogs_.messages.isEmpty());
    EXPECT_TRUE(desktop.mainWindow().isVisible());
    EXPECT_TRUE(desktop.mainWindow().startupComplete());
    EXPECT_TRUE(desktop.mainWindow().drawTimer()->isActive());
    EXPECT_EQ(desktop.statusWindow().widget(), nullptr);

    const QString newest = QString::fromStdString(service.newestIssue());
    EXPECT_EQ(desktop.mainWindow().issueLabel()->text(),
              QStringLiteral("PK拾第%1期：").arg(newest));
    ASSERT_EQ(historyRows(), 50);
    EXPECT_EQ(topRow(0), newest);
    EXPECT_EQ(desktop.mainWindow().numbersLabel()->text(), topRow(1));
    EXPECT_EQ(desktop.core().history.size(), 50u);
    // Newest on top, in the order of the stored history.
    for (int row = 0; row < 50; ++row) {
        EXPECT_EQ(desktop.mainWindow().historyList()->topLevelItem(row)->text(0).toStdString(),
                  desktop.core().history[static_cast<size_t>(row)].issue);
    }
    EXPECT_TRUE(planText().contains(QStringLiteral("当前计划统计：总计")));
    EXPECT_TRUE(planText().contains(QStringLiteral("彩票有风险，投注需谨慎！")));
    // The live record follows the statistics: nothing live has settled yet.
    const qsizetype statistics = planText().indexOf(QStringLiteral("当前计划统计："));
    const qsizetype live = planText().indexOf(
        QStringLiteral("\n实时预测（不含回放）：已结算0期，中0期，挂0期，中奖率—，随机期望50%\n"
                       "注：当前计划统计含启动时的回放，回放经过引导，不代表计划效果\n"));
    EXPECT_GT(live, statistics);
    EXPECT_LT(live, planText().indexOf(QStringLiteral("彩票有风险")));
    // The plan text's cursor is left at the end of the text.
    EXPECT_EQ(desktop.mainWindow().planTextBox()->textCursor().position(), planText().size());
    EXPECT_EQ(desktop.mainWindow().browser()->url(),
              QUrl(QString::fromStdString(service.url() + "page")));
}

// Each link label other than the template sits at x = 4 + 99·i, so the third link (i = 2) is at
// 202, and shows its title; the application's style sheet must match the skin file exactly.
TEST_F(DesktopAppTest, StartupLaysOutTheServicesLinksAndAppliesTheSkin) {
    DrawService& service = startService();
    DesktopApp& desktop = startApp(deadEndpoint(), service.url());
    ASSERT_TRUE(desktop.start());

    const std::vector<std::string>& titles = desktop.core().config.linkTitles;
    QList<QLabel*> links;
    for (QLabel* label : desktop.mainWindow().linkStrip()->findChildren<QLabel*>()) {
        if (label != desktop.mainWindow().linkTemplate()) {
            links.push_back(label);
        }
    }
    ASSERT_EQ(static_cast<size_t>(links.size()), titles.size());
    for (qsizetype i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i]->x(), 4 + 99 * static_cast<int>(i));
        EXPECT_TRUE(links[i]->text().contains(QString::fromStdString(titles[size_t(i)])));
    }

    QFile skin(SkinFilePath(exeDir_.path()));
    ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
    EXPECT_EQ(qApp->styleSheet(), QString::fromUtf8(skin.readAll()));
}

// With both endpoints dead, start fails with exactly one dialog, whose text is the client's
// lastError in full, so that error already begins with the init-failure prefix.
TEST_F(DesktopAppTest, BothInitCallsFailing) {
    DesktopApp& desktop = startApp(deadEndpoint(), deadEndpoint());

    EXPECT_FALSE(desktop.start());
    EXPECT_EQ(desktop.startupOutcome(), StartupOutcome::Failed);
    ASSERT_EQ(dialogs_.messages.size(), 1);
    EXPECT_TRUE(dialogs_.messages[0].startsWith(QStringLiteral("初始化连接服务器失败！：")));
    EXPECT_EQ(dialogs_.messages[0].toStdString(), desktop.core().client.lastError());
    EXPECT_FALSE(statusWindowOpen());
    EXPECT_FALSE(desktop.mainWindow().isVisible());
    EXPECT_FALSE(desktop.mainWindow().drawTimer()->isActive());
}

// An announced newer version that the user declines ends start-up without an offer or a window;
// the question text includes the announced version.
TEST_F(DesktopAppTest, NewerVersionDeclinedEndsWithoutTheWindow) {
    DrawService& service =
        startService({QStringLiteral("--announce-version"), QStringLiteral("1.2")});
    DesktopApp& desktop = startApp(deadEndpoint(), service.url());
    // Answers are handed out to question dialogs in order; here the first one says no.
    dialogs_.answers = {false};

    EXPECT_FALSE(desktop.start());
    EXPECT_EQ(desktop.startupOutcome(), StartupOutcome::UpdateDeclined);
    EXPECT_EQ(dialogs_.questions, QStringList{QStringLiteral(
                                      "ZorlithPK10平刷冠军单双已经更新至1.2\r\n点击确定立即更新")});
    EXPECT_TRUE(handOff_.offers.empty());
    EXPECT_FALSE(statusWindowOpen());
    EXPECT_FALSE(desktop.mainWindow().isVisible());
}

// Accepting passes the announced version and the update URL unchanged to the hand-off, and
// start-up ends without showing the window.
TEST_F(DesktopAppTest, NewerVersionAcceptedHandsOverToTheUpdater) {
    DrawService& service = startService(
        {QStringLiteral("--announce-version"), QStringLiteral("1.9"), QStringLiteral("--proupurl"),
         QStringLiteral("http://127.0.0.1:1/download/zorlith-pk10")});
    DesktopApp& desktop = startApp(deadEndpoint(), service.url());
    dialogs_.answers = {true};

    EXPECT_FALSE(desktop.start());
    EXPECT_EQ(desktop.startupOutcome(), StartupOutcome::UpdateAccepted);
    ASSERT_EQ(handOff_.offers.size(), 1u);
    EXPECT_EQ(handOff_.offers[0].announcedVersion, "1.9");
    EXPECT_EQ(handOff_.offers[0].updateUrl, "http://127.0.0.1:1/download/zorlith-pk10");
    EXPECT_TRUE(desktop.ending());
    EXPECT_FALSE(desktop.mainWindow().isVisible());
}

// One way for the real updater hand-off to fail: prepare returns the updater path to use, and
// expectedMessage must appear in the dialog.
struct FailedHandOff {
    const char* name;
    // Prepares the updater file in the program directory; answers its path.
    std::function<QString(const QTemporaryDir&)> prepare;
    const char* expectedMessage;
};

void PrintTo(const FailedHandOff& row, std::ostream* out) {
    *out << row.name;
}

class FailedHandOffTest : public DesktopAppTest,
                          public ::testing::WithParamInterface<FailedHandOff> {};

// Uses the real DetachedUpdaterHandOff with the prepared path; its failure must produce one dialog
// with the update-failure prefix and the row's text, and the app must still end.
TEST_P(FailedHandOffTest, TellsTheUserAndEndsThroughTheExitRoutine) {
    DrawService& service = startService(
        {QStringLiteral("--announce-version"), QStringLiteral("1.9"), QStringLiteral("--proupurl"),
         QStringLiteral("http://127.0.0.1:1/download/zorlith-pk10")});
    DetachedUpdaterHandOff handOff(GetParam().prepare(exeDir_), QStringLiteral("zorlith-pk10"));
    DesktopApp& desktop =
        startApp(deadEndpoint(), service.url(), std::string(AppIdentity.planName), &handOff);
    dialogs_.answers = {true};

    EXPECT_FALSE(desktop.start());
    EXPECT_EQ(desktop.startupOutcome(), StartupOutcome::UpdateAccepted);
    ASSERT_EQ(dialogs_.messages.size(), 1) << dialogs_.messages.join("|").toStdString();
    EXPECT_TRUE(dialogs_.messages[0].startsWith(QStringLiteral("更新失败：")))
        << dialogs_.messages[0].toStdString();
    EXPECT_TRUE(dialogs_.messages[0].contains(QString::fromUtf8(GetParam().expectedMessage)))
        << dialogs_.messages[0].toStdString();
    EXPECT_TRUE(desktop.ending());
    EXPECT_FALSE(desktop.mainWindow().isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Updaters, FailedHandOffTest,
    ::testing::Values(FailedHandOff{"CannotBeWritten",
                                    [](const QTemporaryDir& dir) {
                                        // A path inside a directory that does not exist, so the
                                        // updater cannot be written there.
                                        return dir.filePath(
                                            QStringLiteral("missing-directory/更新器"));
                                    },
                                    "无法写入更新器"},
                      FailedHandOff{"CannotBeStarted",
                                    [](const QTemporaryDir& dir) {
                                        // Leaves a script that only the owner may read and write,
                                        // with no execute permission, so it cannot be started.
                                        const QString path = dir.filePath(QStringLiteral("更新器"));
                                        QFile file(path);
                                        file.open(QIODevice::WriteOnly);
                                        file.write("#!/bin/sh\n");
                                        file.close();
                                        QFile::setPermissions(path,
                                                              QFile::ReadOwner | QFile::WriteOwner);
                                        return path;
                                    },
                                    "无法启动更新器"}),
    [](const ::testing::TestParamInfo<FailedHandOff>& row) { return row.param.name; });

// An announced version equal to the program's own asks no question and start succeeds.
TEST_F(DesktopAppTest, TheSameVersionOffersNoUpdate) {
    DrawService& service =
        startService({QStringLiteral("--announce-version"), QStringLiteral("1.150")});
    DesktopApp& desktop = startApp(deadEndpoint(), service.url());

    EXPECT_TRUE(desktop.start());
    EXPECT_TRUE(dialogs_.questions.isEmpty());
}

// The rule fails the draw-table query by counting what came before it, not by a fixed request
// number.
TEST_F(DesktopAppTest, DrawTableQueryFailingAtStart) {
    DrawService& service = startService();
    DesktopApp& desktop = startApp(deadEndpoint(), service.url());
    // init (key and call), the latest-issue read and the clock's poll (key and call) pass; the
    // draw table query that follows fails.
    const std::string serviceUrl = service.url();
    // Walks the earlier requests: after the first GET it counts the POSTs. Example: POST 1, POST
    // 2, GET 3, POST 4, POST 5; request 6 sees two POSTs after the read and fails, as does every
    // request after it.
    rules_.setFailRule([this, serviceUrl](const TransportDouble::Request& request) {
        int postsAfterRead = 0;
        bool readSeen = false;
        for (const TransportDouble::Request& earlier : rules_.requests()) {
            // Requests are recorded in ascending number, so the walk stops at the first one that
            // is not earlier.
            if (earlier.number >= request.number) {
                break;
            }
            readSeen = readSeen || earlier.isGet;
            postsAfterRead += readSeen && !earlier.isGet ? 1 : 0;
        }
        return readSeen && postsAfterRead >= 2;
    });

    EXPECT_FALSE(desktop.start());
    EXPECT_EQ(desktop.startupOutcome(), StartupOutcome::Failed);
    // Two dialogs in order: the failed query with the client's error, then the general failure;
    // the status window stays open and the main window stays hidden.
    ASSERT_EQ(dialogs_.messages.size(), 2);
    EXPECT_EQ(dialogs_.messages[0].toStdString(),
              "查询最近开奖数据失败！" + desktop.core().client.lastError());
    EXPECT_EQ(dialogs_.messages[1], QStringLiteral("获取网络开奖数据失败！"));
    EXPECT_TRUE(statusWindowOpen());
    EXPECT_FALSE(desktop.mainWindow().isVisible());
}

// Only GETs fail, so the latest-issue read gets nothing while the POSTed calls, the draw table
// among them, still succeed: the window starts with the issue left out of its label, empty
// numbers, and 50 history rows.
TEST_F(DesktopAppTest, ClockPollFailingAtStartLeavesTheIssueOut) {
    DrawService& service = startService();
    DesktopApp& desktop = startApp(deadEndpoint(), service.url());
    rules_.setFailRule([](const TransportDouble::Request& request) { return request.isGet; });

    ASSERT_TRUE(desktop.start());
    EXPECT_TRUE(dialogs_.messages.isEmpty());
    EXPECT_EQ(desktop.mainWindow().issueLabel()->text(), QStringLiteral("PK拾第期："));
    EXPECT_EQ(desktop.mainWindow().numbersLabel()->text(), QString());
    EXPECT_EQ(historyRows(), 50);
}

// An unknown plan name gives the main engine no slots, so the plan text has no cycle lines and its
// statistics count zero.
TEST_F(DesktopAppTest, AnUnknownPlanNameLeavesThePlanEmpty) {
    DrawService& service = startService();
    DesktopApp& desktop = startApp(deadEndpoint(), service.url(), "没有这种计划");

    ASSERT_TRUE(desktop.start());
    EXPECT_TRUE(dialogs_.messages.isEmpty());
    EXPECT_EQ(desktop.core().roster.mainEngine().slots().size(), 0u);
    // No cycle lines; the statistics count nothing.
    EXPECT_FALSE(planText().contains(QStringLiteral("期 ")));
    EXPECT_TRUE(planText().contains(QStringLiteral("总计0期")));
    EXPECT_EQ(historyRows(), 50);
}

// The zero-delay timer fires once start first processes events; closing the status window then
// ends start-up before any request is made.
TEST_F(DesktopAppTest, ClosingTheStatusWindowBeforeAnyRequestEndsStartUp) {
    DrawService& service = startService();
    DesktopApp& desktop = startApp(deadEndpoint(), service.url());
    QTimer::singleShot(0, [&desktop] {
        if (desktop.statusWindow().widget() != nullptr) {
            desktop.statusWindow().widget()->close();
        }
    });

    EXPECT_FALSE(desktop.start());
    EXPECT_TRUE(desktop.ending());
    EXPECT_TRUE(dialogs_.messages.isEmpty());
    EXPECT_TRUE(rules_.requests().empty());
    EXPECT_FALSE(desktop.mainWindow().isVisible());
}

// The service is primary here, so request 1 goes to it.
TEST_F(DesktopAppTest, ClosingTheStatusWindowDuringARequestEndsStartUp) {
    DrawService& service = startService();
    DesktopApp& desktop = startApp(service.url(), deadEndpoint());
    // The user closes the status window while the first request is under way: the request goes
    // on only once the window has handled the close.
    std::promise<void> closed;
    // Request 1 is held until the queued close has run on the application's thread, for at most
    // ten seconds; the close must end start-up after that single request.
    rules_.setBeforeRequest([&desktop, &closed](const TransportDouble::Request& request) {
        if (request.number != 1) {
            return;
        }
        QMetaObject::invokeMethod(
            qApp,
            [&desktop, &closed] {
                if (desktop.statusWindow().widget() != nullptr) {
                    desktop.statusWindow().widget()->close();
                }
                closed.set_value();
            },
            Qt::QueuedConnection);
        closed.get_future().wait_for(std::chrono::seconds(10));
    });

    EXPECT_FALSE(desktop.start());
    EXPECT_TRUE(desktop.ending());
    EXPECT_TRUE(dialogs_.messages.isEmpty());
    EXPECT_EQ(rules_.requests().size(), 1u);
    EXPECT_FALSE(desktop.mainWindow().isVisible());
}

// Before the draw the countdown shows exactly minutes and seconds. Once the time has passed with
// no new draw, the caption changes, the value empties and a poll goes out. While the draw stays
// due, each later allowed poll asks again, and the history keeps its 50 rows.
TEST_F(DesktopAppTest, CountingDownThenDrawingWhileNoNewDrawArrives) {
    DrawService& service = startService();
    DesktopApp& desktop = startApp(deadEndpoint(), service.url());
    ASSERT_TRUE(desktop.start());
    MainWindow& window = desktop.mainWindow();

    const QRegularExpression countdown(QStringLiteral("^\\d\\d：\\d\\d$"));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return countdown.match(window.countdownValue()->text()).hasMatch(); }));
    EXPECT_EQ(window.countdownCaption()->text(), QStringLiteral("开奖剩余时间： "));

    // Past the scheduled time, with no new draw at the service: the poll finds nothing.
    const size_t requestsBefore = rules_.requests().size();
    clock_.advance(400);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return window.countdownCaption()->text() == QStringLiteral("正在开奖……") &&
               rules_.requests().size() > requestsBefore;
    }));
    EXPECT_EQ(window.countdownValue()->text(), QString());
    // The draw stays due, so the next allowed poll asks again, and finds nothing again.
    const size_t requestsAfterFirstPoll = rules_.requests().size();
    clock_.advance(IssueClock::kPollInterval + 1);
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return rules_.requests().size() > requestsAfterFirstPoll; }));
    ASSERT_TRUE(letTicksRun());
    EXPECT_EQ(window.countdownCaption()->text(), QStringLiteral("正在开奖……"));
    EXPECT_EQ(window.countdownValue()->text(), QString());
    EXPECT_EQ(historyRows(), 50);
}

// One live draw must update the history, the labels and the plan text, and must reload the
// embedded page without leaving the service's page or opening an outside link.
TEST_F(DesktopAppTest, ALiveDrawArrives) {
    DrawService& service = startService();
    DesktopApp& desktop = startApp(deadEndpoint(), service.url());
    // Every load of the embedded page: the first at start-up, then one per live draw.
    QSignalSpy pageLoads(desktop.mainWindow().browser(), &QWebEngineView::loadStarted);
    QSignalSpy pageLoadsDone(desktop.mainWindow().browser(), &QWebEngineView::loadFinished);
    ASSERT_TRUE(desktop.start());
    MainWindow& window = desktop.mainWindow();
    const std::string startIssue = desktop.core().history.front().issue;
    const QString planBefore = planText();

    ASSERT_TRUE(service.requestDraw());
    // The start-up page has loaded, so that a reload cannot merge with it.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !pageLoadsDone.isEmpty(); }, 15000));
    // Past the draw's time, so the next working tick polls.
    clock_.advance(400);
    ASSERT_TRUE(ProcessEventsUntil([&] { return historyRows() == 51; }));
    window.stopDrawTimer();

    const DrawRecord& arrived = desktop.core().history.front();
    EXPECT_NE(arrived.issue, startIssue);
    EXPECT_EQ(desktop.core().history.size(), 51u);
    EXPECT_EQ(topRow(0).toStdString(), arrived.issue);
    EXPECT_EQ(topRow(1).toStdString(), arrived.numbers);
    EXPECT_EQ(window.historyList()->topLevelItem(1)->text(0).toStdString(), startIssue);
    EXPECT_EQ(window.issueLabel()->text().toStdString(), "PK拾第" + arrived.issue + "期：");
    EXPECT_EQ(window.numbersLabel()->text().toStdString(), arrived.numbers);
    EXPECT_NE(planText(), planBefore);
    EXPECT_TRUE(planText().contains(QString::fromStdString("<" + arrived.issue + "期>")));
    // The page follows the draw, and stays the service's page rather than going to the browser.
    EXPECT_TRUE(ProcessEventsUntil([&] { return pageLoads.size() >= 2; }))
        << "page loads: " << pageLoads.size();
    EXPECT_EQ(window.browser()->url(), QUrl(QString::fromStdString(service.url() + "page")));
    EXPECT_TRUE(links_.opened.empty());
}

TEST_F(DesktopAppTest, TwoLiveDrawsStackNewestOnTop) {
    DrawService& service = startService();
    DesktopApp& desktop = startApp(deadEndpoint(), service.url());
    ASSERT_TRUE(desktop.start());
    const auto takeNextDraw = [&](int rowsAfter) {
        // The comma operator advances the clock before waiting; if requestDraw fails, the && stops
        // here and the clock is not moved.
        return service.requestDraw() && (clock_.advance(400), ProcessEventsUntil([&] {
                                             return historyRows() == rowsAfter;
                                         }));
    };
    ASSERT_TRUE(takeNextDraw(51));
    const std::string first = desktop.core().history.front().issue;
    ASSERT_TRUE(takeNextDraw(52));
    desktop.mainWindow().stopDrawTimer();

    const std::string second = desktop.core().history.front().issue;
    // Issues compare as numbers; the second live draw must be newer and sit at row 0, above the
    // first.
    EXPECT_GT(std::stoll(second), std::stoll(first));
    EXPECT_EQ(desktop.core().history.size(), 52u);
    EXPECT_EQ(topRow(0).toStdString(), second);
    EXPECT_EQ(desktop.mainWindow().historyList()->topLevelItem(1)->text(0).toStdString(), first);
}

// A request of the issue clock's poll, not one of the window's reads of the service's documents
// (its self-test, its feeds' agreement), which the window asks for once it shows: a test that
// holds the poll must let those through, or they wait out its hold before the poll begins.
bool IsPollRequest(const TransportDouble::Request& request) {
    // Any request whose URL lacks ".json" counts as a poll request.
    return request.url.find(".json") == std::string::npos;
}

// The poll is held until the user has clicked copy, so the click must be handled while the poll is
// busy; meanwhile another poll attempt is turned away.
TEST_F(DesktopAppTest, TheWindowKeepsWorkingDuringASlowRequest) {
    DrawService& service = startService();
    DesktopApp& desktop = startApp(deadEndpoint(), service.url());
    ASSERT_TRUE(desktop.start());
    // The poll's requests are held until the user has clicked the copy button.
    std::atomic<bool> clickedWhilePolling = false;
    // Requests numbered beyond those made during start-up belong to the poll.
    const int startupRequests = static_cast<int>(rules_.requests().size());
    rules_.setBeforeRequest(
        [startupRequests, &clickedWhilePolling](const TransportDouble::Request& request) {
            if (request.number > startupRequests && IsPollRequest(request)) {
                // Blocks the held request until the flag is set; the flag is atomic because the
                // request hook and the timer callback both use it.
                WaitFor([&] { return clickedWhilePolling.load(); });
            }
        });
    bool busyAfterClick = false;
    QTimer user;
    // Every 50 ms: the first time a poll is busy, click copy once and note whether the poll is
    // still busy after the click.
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!clickedWhilePolling && desktop.issueClock().pollBusy()) {
            clickedWhilePolling = true;
            QTest::mouseClick(desktop.mainWindow().copyButton(), Qt::LeftButton);
            busyAfterClick = desktop.issueClock().pollBusy();
        }
    });
    user.start(50);

    clock_.advance(400);
    ASSERT_TRUE(ProcessEventsUntil([&] { return clickedWhilePolling.load(); }));
    EXPECT_TRUE(busyAfterClick);
    EXPECT_EQ(dialogs_.messages, QStringList{QStringLiteral("已将计划内容复制到剪辑版！")});
    // A tick that comes while the poll runs is turned away by the busy flag.
    EXPECT_FALSE(desktop.issueClock().pollNewest(desktop.core().latestUpdate));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !desktop.issueClock().pollBusy(); }));
}

// Closing the main window while a poll is held must end the program and stop the timer. The poll
// then finishes without adding a draw, and the client makes no further request.
TEST_F(DesktopAppTest, ClosingTheMainWindowDuringAPollEndsTheProgram) {
    DrawService& service = startService();
    DesktopApp& desktop = startApp(deadEndpoint(), service.url());
    ASSERT_TRUE(desktop.start());
    // The user closes the window while the poll waits for the service: its requests are held
    // until then.
    std::atomic<bool> closedWhilePolling = false;
    const int startupRequests = static_cast<int>(rules_.requests().size());
    rules_.setBeforeRequest(
        [startupRequests, &closedWhilePolling](const TransportDouble::Request& request) {
            if (request.number > startupRequests && IsPollRequest(request)) {
                WaitFor([&] { return closedWhilePolling.load(); });
            }
        });
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!closedWhilePolling && desktop.issueClock().pollBusy()) {
            closedWhilePolling = true;
            desktop.mainWindow().close();
        }
    });
    user.start(20);

    clock_.advance(400);
    ASSERT_TRUE(ProcessEventsUntil([&] { return closedWhilePolling.load(); }));
    EXPECT_TRUE(desktop.ending());
    EXPECT_FALSE(desktop.mainWindow().isVisible());
    EXPECT_FALSE(desktop.mainWindow().drawTimer()->isActive());
    // The poll came back empty-handed and later requests fail without reaching the service.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !desktop.issueClock().pollBusy(); }));
    EXPECT_EQ(historyRows(), 50);
    const size_t requestsAfterClose = rules_.requests().size();
    // After the app has ended, latestIssue answers with an empty string, and the request count
    // shows it sent nothing.
    EXPECT_EQ(desktop.core().client.latestIssue(), "");
    EXPECT_EQ(rules_.requests().size(), requestsAfterClose);
}

// Copy puts the whole plan text on the clipboard. Clear then fetches the plan again, with both
// confirmations shown in order, while the 50-draw history stays as it was.
TEST_F(DesktopAppTest, CopyAndClearWithTheRealPlan) {
    DrawService& service = startService();
    DesktopApp& desktop = startApp(deadEndpoint(), service.url());
    ASSERT_TRUE(desktop.start());

    QTest::mouseClick(desktop.mainWindow().copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), planText());

    QTest::mouseClick(desktop.mainWindow().clearButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs_.messages, (QStringList{QStringLiteral("已将计划内容复制到剪辑版！"),
                                              QStringLiteral("清理成功！计划已经重新获取。")}));
    EXPECT_TRUE(planText().contains(QStringLiteral("当前计划统计：总计")));
    EXPECT_EQ(desktop.core().history.size(), 50u);
    EXPECT_EQ(historyRows(), 50);
}

} // namespace
} // namespace zorlith
