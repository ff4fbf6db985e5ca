/*
 * Starts the updater as a detached process. start first copies the updater image out of the Qt
 * resource to updaterPath_ when no file exists there, and marks the copy executable. It then
 * launches the file with the UpdaterArguments list. Any failure comes back as a message for the
 * user; nullopt means the process started.
 */
#include "app/update_hand_off.h"

#include "app/qt_text.h"
#include "startup/app_identity.h"

#include <QFile>
#include <QProcess>

namespace zorlith {

QStringList UpdaterArguments(const UpdateOffer& offer, const QString& executableName) {
    return {ToQString(AppIdentity.title), ToQString(AppIdentity.version),
            ToQString(offer.announcedVersion), ToQString(offer.updateUrl), executableName};
}

std::optional<QString> DetachedUpdaterHandOff::start(const UpdateOffer& offer) {
    // An existing file is used unchanged.
    if (!QFile::exists(updaterPath_)) {
        QFile image(QString::fromLatin1(kUpdaterResource));
        if (!image.copy(updaterPath_)) {
            return QStringLiteral("无法写入更新器 %1：%2").arg(updaterPath_, image.errorString());
        }
        // This grants the owner read, write and execute, and grants group and others read and
        // execute. The result is not checked, so a failure surfaces only when startDetached fails.
        QFile::setPermissions(updaterPath_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup |
                                                QFile::ReadOther | QFile::ExeOther);
    }
    QProcess updater;
    updater.setProgram(updaterPath_);
    updater.setArguments(UpdaterArguments(offer, executableName_));
    // startDetached does not wait, so the updater keeps running after this QProcess object goes
    // out of scope.
    if (!updater.startDetached()) {
        return QStringLiteral("无法启动更新器 %1：%2").arg(updaterPath_, updater.errorString());
    }
    return std::nullopt;
}

} // namespace zorlith
