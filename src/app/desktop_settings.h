#pragma once

#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>

namespace zorlith {

// The user's choices that outlive the program: the followed plans, the alerts, the miss-streak
// threshold, the alert sound and the analysis window's geometry. Kept with QSettings in
// $XDG_CONFIG_HOME/ZorlithPK10/zorlith-pk10.conf (~/.config when unset): the file and keys that
// QSettings gives the organisation "ZorlithPK10" and the application "zorlith-pk10".
class DesktopSettings final : public QObject {
    Q_OBJECT

public:
    // A streak of one is every miss, which the draw alert already reports; past fifty the chance
    // of a streak is so small that a threshold there would never be reached in practice.
    static constexpr int kMinStreakThreshold = 2;
    static constexpr int kMaxStreakThreshold = 50;
    static constexpr int kDefaultStreakThreshold = 5;

    explicit DesktopSettings(QObject* parent = nullptr);

    // The settings file under the user's configuration directory as it is now.
    static QString filePath();

    QStringList followedPlans() const;
    void setFollowedPlans(const QStringList& plans);
    bool alertsOn() const;
    void setAlertsOn(bool on);
    int streakThreshold() const;
    // Clamped to the range above.
    void setStreakThreshold(int threshold);
    bool soundOn() const;
    void setSoundOn(bool on);
    QByteArray analysisGeometry() const;
    void setAnalysisGeometry(const QByteArray& geometry);

Q_SIGNALS:
    void followedPlansChanged(const QStringList& plans);
    void alertsOnChanged(bool on);

private:
    QSettings settings_;
};

} // namespace zorlith
