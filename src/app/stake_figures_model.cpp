#include "app/stake_figures_model.h"

#include "app/qt_text.h"

#include <algorithm>

namespace zorlith {

StakeFiguresModel::StakeFiguresModel(QObject* parent) : QAbstractTableModel(parent) {}

int StakeFiguresModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kStakeFigures.size());
}

int StakeFiguresModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

int StakeFiguresModel::rowOf(StakeFigure figure) {
    return static_cast<int>(std::ranges::find(kStakeFigures, figure) - kStakeFigures.begin());
}

QVariant StakeFiguresModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    const std::optional<StakeSummary>& summary = index.column() == kRandomColumn ? random_ : real_;
    return summary ? ToQString(
                         StakeFigureText(*summary, kStakeFigures[static_cast<size_t>(index.row())]))
                   : QStringLiteral("—");
}

QVariant StakeFiguresModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Vertical) {
        return section >= 0 && section < rowCount()
                   ? ToQString(StakeFigureTitle(kStakeFigures[static_cast<size_t>(section)]))
                   : QVariant();
    }
    if (section == kRandomColumn) {
        return random_ ? QStringLiteral("随机开奖\n%1 局 × %2 期")
                             .arg(random_->runs)
                             .arg(random_->draws)
                       : QStringLiteral("随机开奖");
    }
    return real_ ? QStringLiteral("真实开奖\n服务最近 %1 期").arg(real_->draws)
                 : QStringLiteral("真实开奖");
}

void StakeFiguresModel::setRandom(std::optional<StakeSummary> summary) {
    beginResetModel();
    random_ = std::move(summary);
    endResetModel();
}

void StakeFiguresModel::setReal(std::optional<StakeSummary> summary) {
    beginResetModel();
    real_ = std::move(summary);
    endResetModel();
}

} // namespace zorlith
