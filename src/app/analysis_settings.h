#pragma once

#include <QByteArray>

namespace zorlith {

// The analysis window's geometry between runs, kept with QSettings in the user's configuration
// directory. Everything the window persists passes through these two, so that a settings store
// can take them over in one place.
QByteArray LoadAnalysisWindowGeometry();
void SaveAnalysisWindowGeometry(const QByteArray& geometry);

} // namespace zorlith
