#pragma once

#include "analysis/stake_report.h"
#include "analysis/stake_simulation.h"

#include <QAbstractTableModel>
#include <optional>

namespace zorlith {

// The figures of a stake simulation as a table model: a row per figure, a column for the random
// sessions and one for the run over the service's real draws. The view asks for what it shows;
// a column whose run has not come shows "—".
class StakeFiguresModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kRandomColumn = 0;
    static constexpr int kRealColumn = 1;

    explicit StakeFiguresModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The table row of a figure.
    static int rowOf(StakeFigure figure);

    void setRandom(std::optional<StakeSummary> summary);
    void setReal(std::optional<StakeSummary> summary);
    const std::optional<StakeSummary>& random() const { return random_; }
    const std::optional<StakeSummary>& real() const { return real_; }

private:
    std::optional<StakeSummary> random_;
    std::optional<StakeSummary> real_;
};

} // namespace zorlith
