#include "app/desktop_app.h"

#include "app/qt_text.h"
#include "app/skin.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QWebEngineView>

namespace zorlith {

namespace {

// Start-up milestones for measurements; silent unless enabled with
// QT_LOGGING_RULES="zorlith.startup.info=true".
Q_LOGGING_CATEGORY(startupLog, "zorlith.startup", QtWarningMsg)

} // namespace

DesktopApp::DesktopApp(EventPumpingTransport& transport, const Clock& clock, DesktopSeams seams,
                       StartupOptions options, QString executableDir)
    : transport_(transport), clock_(clock), seams_(seams), options_(std::move(options)),
      executableDir_(std::move(executableDir)), settings_(std::make_unique<DesktopSettings>()),
      core_(std::make_unique<AppContext>(transport, clock, options_)),
      statusWindow_(std::make_unique<StatusWindow>([this] { end(); })) {
    mainWindow_ = std::make_unique<MainWindow>(
        seams_.dialogs, seams_.links,
        MainWindowHandlers{.drawTimerTick = [this] { onDrawTimerTick(); },
                           .clearPlan = [this] { clearPlan(); },
                           .closed = [this] { end(); },
                           .openAnalysis = [this] { openAnalysis(); }});
    QObject::connect(mainWindow_->settingsButton(), &QPushButton::clicked,
                     [this] { openSettings(); });
    QObject::connect(mainWindow_->browser(), &QWebEngineView::loadFinished,
                     [](bool ok) { qCInfo(startupLog, "page loaded: %s", ok ? "ok" : "failed"); });
    drawTimer_ = std::make_unique<DrawTimer>(*core_, *this);
    tray_ = std::make_unique<DesktopTray>(*settings_,
                                          TrayHandlers{.showWindow = [this] { showWindow(); },
                                                       .openSettings = [this] { openSettings(); },
                                                       .quit = [this] { mainWindow_->close(); }});
    trayNotifier_ = std::make_unique<TrayNotifier>(tray_->icon(), *settings_);
    notifier_ = trayNotifier_.get();
    QObject::connect(settings_.get(), &DesktopSettings::followedPlansChanged,
                     [this](const QStringList& plans) { followPlans(plans); });
    core_->streakThreshold = settings_->streakThreshold();
    QObject::connect(settings_.get(), &DesktopSettings::streakThresholdChanged,
                     [this](int threshold) { core_->streakThreshold = threshold; });
}

DesktopApp::~DesktopApp() {
    mainWindow_->stopDrawTimer();
    transport_.stop();
    delete settingsDialog_.data();
    trayNotifier_.reset();
    tray_.reset();
    drawTimer_.reset();
    stakeWindows_.clear();
    analysisWindow_.reset();
    core_.reset();
    statusWindow_.reset();
    mainWindow_.reset();
}

bool DesktopApp::start() {
    outcome_ =
        RunStartup(*core_, drawTimer_->issueClock(), *this, mainWindow_->planView(), options_);
    if (outcome_ != StartupOutcome::Ready || ending_) {
        return false;
    }
    qCInfo(startupLog, "plan text filled: %lld characters",
           static_cast<long long>(mainWindow_->planTextBox()->toPlainText().size()));
    mainWindow_->startDrawTimer();
    mainWindow_->setStartupComplete();
    statusWindow_->close();
    ApplySkin(kSkinNumber, executableDir_);
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
    mainWindow_->planView().moveCaretToEnd();
    qCInfo(startupLog, "main window shown");
    // Its back-test draws come through the draw timer, the window's one path to the service.
    analysisWindow_ = std::make_unique<AnalysisWindow>(
        core_->roster,
        [this](int32_t count, DrawTimer::DrawsDone done) {
            drawTimer_->requestDraws(count, std::move(done));
        },
        [this](std::string window, DrawTimer::SelfTestDone done) {
            drawTimer_->requestSelfTest(std::move(window), std::move(done));
        });
    // The service's draws are checked once at start; an 异常 verdict shows on the main window
    // until the player has looked at the self-test's page.
    QObject::connect(analysisWindow_->selfTestTab(), &SelfTestTab::unseenAnomalyChanged,
                     mainWindow_.get(), [this](const QString& notice) {
                         selfTestNotice_ = notice;
                         showStatusLine();
                     });
    analysisWindow_->selfTestTab()->load();
    // Whether the service's feeds agree is asked with every refresh of the trend page, and once
    // now; the details open from the status line.
    mainWindow_->statusLine()->setTextFormat(Qt::RichText);
    QObject::connect(mainWindow_->statusLine(), &QLabel::linkActivated, mainWindow_.get(),
                     [this] { openSourceDetails(); });
    askSourceAgreement();
    // The board's follow column and the alert settings show the same followed plans, the
    // player's plans among them, which the analysis window brings back onto the roster.
    followPlans(settings_->followedPlans());
    analysisWindow_->setFollowedPlans(settings_->followedPlans());
    QObject::connect(analysisWindow_.get(), &AnalysisWindow::followedPlansChanged, settings_.get(),
                     &DesktopSettings::setFollowedPlans);
    QObject::connect(settings_.get(), &DesktopSettings::followedPlansChanged, analysisWindow_.get(),
                     &AnalysisWindow::setFollowedPlans);
    QObject::connect(analysisWindow_.get(), &AnalysisWindow::stakeSimulationRequested,
                     [this](const QString& plan) { openStake(plan); });
    tray_->setAnalysisOpener([this] { openAnalysis(); });
    return true;
}

void DesktopApp::openAnalysis() {
    if (analysisWindow_ && !ending_) {
        analysisWindow_->open();
    }
}

void DesktopApp::openStake(const QString& plan) {
    if (ending_) {
        return;
    }
    std::unique_ptr<StakeWindow>& window = stakeWindows_[ToUtf8(plan)];
    if (!window) {
        // Its real draws come through the draw timer, like the analysis board's.
        window = std::make_unique<StakeWindow>(ToUtf8(plan),
                                               [this](int32_t count, DrawTimer::DrawsDone done) {
                                                   drawTimer_->requestDraws(count, std::move(done));
                                               });
    }
    window->setSchedule(drawTimer_->issueClock().current());
    window->open();
}

StakeWindow* DesktopApp::stakeWindow(const QString& plan) const {
    const auto found = stakeWindows_.find(ToUtf8(plan));
    return found == stakeWindows_.end() ? nullptr : found->second.get();
}

void DesktopApp::end() {
    if (ending_) {
        return;
    }
    ending_ = true;
    mainWindow_->stopDrawTimer();
    transport_.stop();
    // Stops the message loop once it runs; during start-up the sequence sees `ending_` instead.
    QCoreApplication::quit();
}

void DesktopApp::showStatus(const std::string& text) {
    if (!ending_) {
        statusWindow_->show(ToQString(text));
    }
}

void DesktopApp::closeStatus() {
    statusWindow_->close();
}

void DesktopApp::showMessage(const std::string& text) {
    if (!ending_) {
        seams_.dialogs.inform(ToQString(text));
    }
}

bool DesktopApp::askYesNo(const std::string& text) {
    return !ending_ && seams_.dialogs.confirm(ToQString(text));
}

void DesktopApp::showLinks(const std::vector<std::string>& titles,
                           const std::vector<std::string>& urls) {
    mainWindow_->layOutLinks(titles, urls);
}

void DesktopApp::showPage(const std::string& url) {
    mainWindow_->setPageAddress(url);
}

void DesktopApp::showLatestDraw(const std::string& issueLabel, const std::string& numbersLabel) {
    mainWindow_->showLatestDraw(issueLabel, numbersLabel);
    tray_->setLatestDraw(ToQString(issueLabel), ToQString(numbersLabel));
}

void DesktopApp::addHistoryRow(const std::string& issue, const std::string& numbers) {
    mainWindow_->addHistoryRow(issue, numbers);
}

void DesktopApp::showDraws(const DrawBatch& batch, const DrawHistory& newestFirst) {
    if (batch.rebuilt) {
        mainWindow_->historyList()->clear();
        for (auto record = newestFirst.rbegin(); record != newestFirst.rend(); ++record) {
            addHistoryRow(record->issue, record->numbers);
        }
    } else {
        for (const DrawRecord& draw : batch.fed) {
            addHistoryRow(draw.issue, draw.numbers);
        }
    }
    const DrawRecord& newest = newestFirst.front();
    showLatestDraw(IssueLabel(newest.issue), newest.numbers);
    if (analysisWindow_ && analysisWindow_->isVisible()) {
        analysisWindow_->refreshBoard();
    }
    // The service's page draws its trend from the newest draws, so new draws make it stale;
    // draws caught up together reload it once.
    mainWindow_->reloadPage();
    askSourceAgreement();
}

void DesktopApp::logRefusedDraw(const std::string& text) {
    qWarning("%s", text.c_str());
}

void DesktopApp::showCountdownCaption(const std::string& text) {
    mainWindow_->setCountdownCaption(text);
    showCountdownInTray();
}

void DesktopApp::showCountdownValue(const std::string& text) {
    mainWindow_->setCountdownValue(text);
    showCountdownInTray();
}

void DesktopApp::showCountdownInTray() {
    tray_->setCountdown(mainWindow_->countdownCaption()->text(),
                        mainWindow_->countdownValue()->text());
}

void DesktopApp::pumpEvents() {
    QCoreApplication::processEvents();
}

void DesktopApp::handOffToUpdater(const UpdateOffer& offer) {
    // The program ends either way; without the updater the user must learn why nothing updates.
    if (const auto failure = seams_.updateHandOff.start(offer)) {
        seams_.dialogs.inform(
            QStringLiteral("更新失败：%1。程序未作改动，请稍后重新启动程序再试。").arg(*failure));
    }
    end();
}

void DesktopApp::onDrawTimerTick() {
    raiseAlerts(drawTimer_->tick().alerts);
}

void DesktopApp::askSourceAgreement() {
    drawTimer_->requestSourceAgreement([this](const std::optional<SourceAgreement>& agreement) {
        // A service that does not answer keeps the last word it gave.
        if (agreement) {
            sourceAgreementRead(*agreement);
        }
    });
}

void DesktopApp::sourceAgreementRead(const SourceAgreement& agreement) {
    sourceAgreement_ = agreement;
    if (sourceDetails_ && sourceDetails_->isVisible()) {
        sourceDetails_->show(sourceAgreement_);
        sourceNoticeSeen_ = SourceAgreementLine(sourceAgreement_);
    }
    showStatusLine();
}

void DesktopApp::openSourceDetails() {
    if (!sourceDetails_) {
        sourceDetails_ = new SourceAgreementDialog(mainWindow_.get());
    }
    sourceDetails_->show(sourceAgreement_);
    sourceNoticeSeen_ = SourceAgreementLine(sourceAgreement_);
    showStatusLine();
}

void DesktopApp::showStatusLine() {
    QStringList notices;
    if (!selfTestNotice_.isEmpty()) {
        notices.append(selfTestNotice_.toHtmlEscaped());
    }
    // The notice stays until its details were opened; a new disagreement shows again.
    if (const std::string line = SourceAgreementLine(sourceAgreement_);
        !line.empty() && line != sourceNoticeSeen_) {
        notices.append(ToQString(line).toHtmlEscaped() +
                       QStringLiteral(" <a href=\"sources\">详情…</a>"));
    }
    mainWindow_->setStatusLine(notices.join(QStringLiteral("　")));
}

void DesktopApp::raiseAlerts(const std::vector<Alert>& alerts) {
    if (ending_ || !settings_->alertsOn()) {
        return;
    }
    for (const Alert& alert : alerts) {
        notifier_->notify(Notification{alert.kind, ToQString(alert.title), ToQString(alert.text)});
    }
}

void DesktopApp::followPlans(const QStringList& plans) {
    std::vector<std::string> names;
    for (const QString& plan : plans) {
        names.push_back(ToUtf8(plan));
    }
    core_->followed.follow(names);
}

void DesktopApp::openSettings() {
    if (settingsDialog_ == nullptr) {
        settingsDialog_ = new SettingsDialog(*settings_, mainWindow_.get());
        settingsDialog_->setAttribute(Qt::WA_DeleteOnClose);
        settingsDialog_->setWindowFlag(Qt::Window);
    }
    settingsDialog_->show();
    settingsDialog_->raise();
    settingsDialog_->activateWindow();
}

void DesktopApp::showWindow() {
    mainWindow_->showNormal();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void DesktopApp::clearPlan() {
    drawTimer_->rebuildMainPlan();
}

} // namespace zorlith
