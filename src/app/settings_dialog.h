#pragma once

#include "app/desktop_settings.h"

#include <QCheckBox>
#include <QDialog>
#include <QSpinBox>
#include <vector>

namespace zorlith {

// The alert settings: which plans to follow, alerts and sound on or off, and the miss streak
// that raises an alert. Written to the settings when the user confirms.
class SettingsDialog final : public QDialog {
    Q_OBJECT

public:
    SettingsDialog(DesktopSettings& settings, QWidget* parent = nullptr);

    // Writes the dialog's choices to the settings.
    void apply();

    QCheckBox* alertsBox() const { return alerts_; }
    QCheckBox* soundBox() const { return sound_; }
    QSpinBox* thresholdBox() const { return threshold_; }
    const std::vector<QCheckBox*>& planBoxes() const { return plans_; }

private:
    DesktopSettings& settings_;
    QCheckBox* alerts_;
    QCheckBox* sound_;
    QSpinBox* threshold_;
    std::vector<QCheckBox*> plans_;
};

} // namespace zorlith
