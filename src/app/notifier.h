#pragma once

#include "alerts/alert_texts.h"
#include "app/desktop_settings.h"

#include <QString>
#include <QSystemTrayIcon>
#include <memory>

class QSoundEffect;

namespace zorlith {

struct Notification {
    AlertKind kind;
    QString title;
    QString text;
};

// Where the tool's alerts go: the desktop's notifications, or a test's record of them.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const Notification& notification) = 0;
};

// The desktop's notifications through the tray icon, with the short alert sound when the user
// wants it. Without a system tray the notification is dropped and the program goes on.
class TrayNotifier final : public Notifier {
public:
    TrayNotifier(QSystemTrayIcon& tray, const DesktopSettings& settings);
    ~TrayNotifier() override;
    TrayNotifier(const TrayNotifier&) = delete;
    TrayNotifier& operator=(const TrayNotifier&) = delete;

    void notify(const Notification& notification) override;

private:
    QSystemTrayIcon& tray_;
    const DesktopSettings& settings_;
    // Made at the first sound, so that a user without sound never opens the audio device.
    std::unique_ptr<QSoundEffect> sound_;
};

// The alert sound shipped with the program.
QString AlertSoundResource();

} // namespace zorlith
