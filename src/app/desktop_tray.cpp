#include "app/desktop_tray.h"

#include "app/qt_text.h"
#include "startup/app_identity.h"

#include <QIcon>

// Outside any namespace, as the registration function is. The resources sit in a static library,
// where nothing else would pull them into the program.
static void RegisterAppResources() {
    Q_INIT_RESOURCE(app_resources);
}

namespace zorlith {

void RegisterDesktopResources() {
    RegisterAppResources();
}

QIcon AppIcon() {
    RegisterDesktopResources();
    return QIcon(QStringLiteral(":/icons/zorlith-pk10.svg"));
}

DesktopTray::DesktopTray(DesktopSettings& settings, TrayHandlers handlers)
    : settings_(settings), handlers_(std::move(handlers)), icon_(AppIcon()),
      showWindow_(menu_.addAction(QStringLiteral("显示主窗口"))),
      analysis_(menu_.addAction(QStringLiteral("计划分析窗口"))),
      alerts_(menu_.addAction(QStringLiteral("提醒"))),
      settingsAction_(menu_.addAction(QStringLiteral("设置…"))) {
    menu_.addSeparator();
    quit_ = menu_.addAction(QStringLiteral("退出"));

    analysis_->setEnabled(false);
    alerts_->setCheckable(true);
    alerts_->setChecked(settings_.alertsOn());
    connect(showWindow_, &QAction::triggered, this, [this] { handlers_.showWindow(); });
    connect(analysis_, &QAction::triggered, this, [this] {
        if (openAnalysis_) {
            openAnalysis_();
        }
    });
    connect(alerts_, &QAction::toggled, &settings_, &DesktopSettings::setAlertsOn);
    connect(&settings_, &DesktopSettings::alertsOnChanged, alerts_, &QAction::setChecked);
    connect(settingsAction_, &QAction::triggered, this, [this] { handlers_.openSettings(); });
    connect(quit_, &QAction::triggered, this, [this] { handlers_.quit(); });
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    handlers_.showWindow();
                }
            });

    icon_.setContextMenu(&menu_);
    updateToolTip();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        icon_.show();
    }
}

DesktopTray::~DesktopTray() {
    icon_.hide();
}

void DesktopTray::setAnalysisOpener(std::function<void()> open) {
    openAnalysis_ = std::move(open);
    analysis_->setEnabled(static_cast<bool>(openAnalysis_));
}

void DesktopTray::setLatestDraw(const QString& issueLabel, const QString& numbers) {
    const QString text = issueLabel + numbers;
    if (text != latestDraw_) {
        latestDraw_ = text;
        updateToolTip();
    }
}

void DesktopTray::setCountdown(const QString& caption, const QString& value) {
    const QString text = caption + value;
    if (text != countdown_) {
        countdown_ = text;
        updateToolTip();
    }
}

void DesktopTray::updateToolTip() {
    QStringList lines{ToQString(AppIdentity.title)};
    for (const QString& line : {latestDraw_, countdown_}) {
        if (!line.isEmpty()) {
            lines.push_back(line);
        }
    }
    icon_.setToolTip(lines.join(QLatin1Char('\n')));
}

} // namespace zorlith
