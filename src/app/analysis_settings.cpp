#include "app/analysis_settings.h"

#include <QSettings>

namespace zorlith {

namespace {

QSettings UserSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("ZorlithPK10"),
                     QStringLiteral("zorlith-pk10"));
}

constexpr QLatin1StringView kGeometryKey("analysis/geometry");

} // namespace

QByteArray LoadAnalysisWindowGeometry() {
    return UserSettings().value(kGeometryKey).toByteArray();
}

void SaveAnalysisWindowGeometry(const QByteArray& geometry) {
    UserSettings().setValue(kGeometryKey, geometry);
}

} // namespace zorlith
