#pragma once

#include "alerts/followed_plans.h"
#include "app/analysis_window.h"
#include "app/desktop_settings.h"
#include "app/desktop_tray.h"
#include "app/dialogs.h"
#include "app/event_pumping_transport.h"
#include "app/external_links.h"
#include "app/main_window.h"
#include "app/notifier.h"
#include "app/settings_dialog.h"
#include "app/source_agreement_dialog.h"
#include "app/stake_window.h"
#include "app/status_window.h"
#include "app/update_hand_off.h"
#include "live/draw_timer.h"
#include "startup/app_context.h"
#include "startup/startup_stages.h"
#include "startup/startup_view.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zorlith {

// The parts of the desktop tool that tests replace: the message boxes, the system's browser and
// the updater.
struct DesktopSeams {
    Dialogs& dialogs;
    ExternalLinks& links;
    UpdateHandOff& updateHandOff;
};

// The desktop tool: the objects that live for the whole run, the status window and the main
// window, which shows what the core's start-up and draw timer produce, and the tray icon with
// the alerts about the followed plans, late draws and the service.
class DesktopApp final : public LiveView {
public:
    static constexpr int kSkinNumber = 2;

    DesktopApp(EventPumpingTransport& transport, const Clock& clock, DesktopSeams seams,
               StartupOptions options, QString executableDir);
    // The exit routine: everything is released, whichever way the program ends.
    ~DesktopApp() override;
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    // The main window's creation sequence: start-up through the core's stages, then the draw
    // timer, the skin and the window. False when start-up ended the program (a failure, an
    // update, or the user closing the status window); the main window is then never shown.
    bool start();
    // Ends the program with exit code 0: running requests are aborted, no further message
    // boxes appear, and the message loop stops.
    void end();
    bool ending() const { return ending_; }

    // Alerts go here instead of the desktop's notifications.
    void setNotifier(Notifier& notifier) { notifier_ = &notifier; }
    // Opens the alert settings, or brings the open dialog to the front.
    void openSettings();
    void showWindow();

    AppContext& core() { return *core_; }
    IssueClock& issueClock() { return drawTimer_->issueClock(); }
    MainWindow& mainWindow() { return *mainWindow_; }
    StatusWindow& statusWindow() { return *statusWindow_; }
    // Every plan the window runs; the analysis window exists once start-up has shown the main
    // window.
    PlanRoster& roster() { return core_->roster; }
    AnalysisWindow* analysisWindow() { return analysisWindow_.get(); }
    // The button below the links and F2.
    void openAnalysis();
    // "资金模拟…" in the analysis window: the plan's stake window, made the first time and
    // brought to the front after.
    void openStake(const QString& plan);
    // The plan's stake window; null before it was first opened.
    StakeWindow* stakeWindow(const QString& plan) const;
    DesktopSettings& settings() { return *settings_; }
    DesktopTray& tray() { return *tray_; }
    FollowedPlans& followedPlans() { return core_->followed; }
    SettingsDialog* settingsDialog() const { return settingsDialog_; }
    // What the service said last of its feeds' agreement, and its details; the details open
    // from the status line's link.
    void sourceAgreementRead(const SourceAgreement& agreement);
    void openSourceDetails();
    SourceAgreementDialog* sourceDetails() const { return sourceDetails_; }
    StartupOutcome startupOutcome() const { return outcome_; }

    void showStatus(const std::string& text) override;
    void closeStatus() override;
    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    void showLinks(const std::vector<std::string>& titles,
                   const std::vector<std::string>& urls) override;
    void showPage(const std::string& url) override;
    void showLatestDraw(const std::string& issueLabel, const std::string& numbersLabel) override;
    void addHistoryRow(const std::string& issue, const std::string& numbers) override;
    void logRefusedDraw(const std::string& text) override;
    void showCountdownCaption(const std::string& text) override;
    void showCountdownValue(const std::string& text) override;
    void pumpEvents() override;
    void handOffToUpdater(const UpdateOffer& offer) override;
    void showDraws(const DrawBatch& batch, const DrawHistory& newestFirst) override;

private:
    void onDrawTimerTick();
    void clearPlan();
    void followPlans(const QStringList& plans);
    void raiseAlerts(const std::vector<Alert>& alerts);
    void showCountdownInTray();
    void askSourceAgreement();
    void showStatusLine();

    EventPumpingTransport& transport_;
    const Clock& clock_;
    DesktopSeams seams_;
    StartupOptions options_;
    QString executableDir_;
    bool ending_ = false;
    StartupOutcome outcome_ = StartupOutcome::Failed;
    // Created in this order. The exit routine stops the draw timer and releases the settings
    // dialog and the tray, the stake windows (their simulations stopped), the analysis window and
    // the board that read the core, and the core's objects, then the status window,
    // then the main window the presenter wrote into.
    std::unique_ptr<DesktopSettings> settings_;
    std::unique_ptr<AppContext> core_;
    std::unique_ptr<StatusWindow> statusWindow_;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<DrawTimer> drawTimer_;
    std::unique_ptr<AnalysisWindow> analysisWindow_;
    // One per plan asked for, by plan name.
    std::map<std::string, std::unique_ptr<StakeWindow>> stakeWindows_;
    std::unique_ptr<DesktopTray> tray_;
    std::unique_ptr<TrayNotifier> trayNotifier_;
    Notifier* notifier_ = nullptr;
    QPointer<SettingsDialog> settingsDialog_;
    // The status line's two notices: the self-test's anomaly until its page was seen, the feeds'
    // disagreement until its details were opened (a new one shows again).
    QString selfTestNotice_;
    SourceAgreement sourceAgreement_;
    std::string sourceNoticeSeen_;
    QPointer<SourceAgreementDialog> sourceDetails_;
};

} // namespace zorlith
