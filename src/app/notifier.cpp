#include "app/notifier.h"

#include "app/desktop_tray.h"

#include <QSoundEffect>
#include <QUrl>

namespace zorlith {

namespace {

// Long enough to read two or three lines of outcomes.
constexpr int kShownForMs = 10000;

} // namespace

QString AlertSoundResource() {
    RegisterDesktopResources();
    return QStringLiteral(":/sounds/alert.wav");
}

TrayNotifier::TrayNotifier(QSystemTrayIcon& tray, const DesktopSettings& settings)
    : tray_(tray), settings_(settings) {}

TrayNotifier::~TrayNotifier() = default;

void TrayNotifier::notify(const Notification& notification) {
    if (QSystemTrayIcon::isSystemTrayAvailable() && tray_.isVisible()) {
        const auto icon =
            notification.kind == AlertKind::ServiceDown || notification.kind == AlertKind::LateDraw
                ? QSystemTrayIcon::Warning
                : QSystemTrayIcon::Information;
        tray_.showMessage(notification.title, notification.text, icon, kShownForMs);
    }
    if (settings_.soundOn()) {
        if (!sound_) {
            sound_ = std::make_unique<QSoundEffect>();
            sound_->setSource(QUrl(QStringLiteral("qrc") + AlertSoundResource()));
        }
        sound_->play();
    }
}

} // namespace zorlith
