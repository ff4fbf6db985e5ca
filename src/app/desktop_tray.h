#pragma once

#include "app/desktop_settings.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>

namespace zorlith {

// What the tray menu asks of the rest of the tool.
struct TrayHandlers {
    std::function<void()> showWindow;
    std::function<void()> openSettings;
    std::function<void()> quit;
};

// The tray icon: the newest draw and the countdown in its tooltip, and a menu to bring the
// window back, open the analysis window or the settings, switch the alerts and quit.
class DesktopTray final : public QObject {
    Q_OBJECT

public:
    DesktopTray(DesktopSettings& settings, TrayHandlers handlers);
    ~DesktopTray() override;
    DesktopTray(const DesktopTray&) = delete;
    DesktopTray& operator=(const DesktopTray&) = delete;

    // The analysis window's opener; its entry stays disabled until there is one.
    void setAnalysisOpener(std::function<void()> open);

    // Each rewrites the tooltip only when the text changes.
    void setLatestDraw(const QString& issueLabel, const QString& numbers);
    void setCountdown(const QString& caption, const QString& value);

    QSystemTrayIcon& icon() { return icon_; }
    QMenu& menu() { return menu_; }
    QAction* showWindowAction() const { return showWindow_; }
    QAction* analysisAction() const { return analysis_; }
    QAction* alertsAction() const { return alerts_; }
    QAction* settingsAction() const { return settingsAction_; }
    QAction* quitAction() const { return quit_; }

private:
    void updateToolTip();

    DesktopSettings& settings_;
    TrayHandlers handlers_;
    std::function<void()> openAnalysis_;
    QMenu menu_;
    QSystemTrayIcon icon_;
    QAction* showWindow_;
    QAction* analysis_;
    QAction* alerts_;
    QAction* settingsAction_;
    QAction* quit_;
    QString latestDraw_;
    QString countdown_;
};

// Makes the icon and the alert sound available as resources; repeating it does no harm.
void RegisterDesktopResources();
// The tool's icon, shipped as a resource and installed for the desktop's menus.
QIcon AppIcon();

} // namespace zorlith
