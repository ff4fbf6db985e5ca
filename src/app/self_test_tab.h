#pragma once

#include "draws/self_test.h"
#include "live/draw_timer.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

namespace zorlith {

// Asks the service for its self-test of the newest `window` draws ("1000", "all") through the
// program's one path to the service; the answer comes back later, through `done`.
using SelfTestFetcher = std::function<void(std::string window, DrawTimer::SelfTestDone done)>;

// The fifty tests of a self-test, one row each: the test, what a failure means, the figures and
// whether it failed.
class SelfTestModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Name, Meaning, Statistic, Df, PValue, PAdjusted, Outcome, kColumns };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setReport(std::optional<SelfTestReport> report);
    const std::optional<SelfTestReport>& report() const { return report_; }

private:
    std::optional<SelfTestReport> report_;
};

// The "数据体检" page of the analysis window: whether the service's draws look like those of a
// fair and whole source, over its newest 1,000 draws or all it stores. The verdict first, in
// words a player reads, then the table.
class SelfTestTab final : public QWidget {
    Q_OBJECT

public:
    // The windows offered, in the chooser's order.
    static constexpr const char* kWindows[] = {"1000", "all"};

    explicit SelfTestTab(SelfTestFetcher fetch, QWidget* parent = nullptr);

    // Asks for the chosen window's self-test; false while one is being asked for already (a
    // different window chosen meanwhile is asked for when that one comes).
    bool load();
    // Whether the player has looked at the page: from then on an 异常 verdict need not be pointed
    // out elsewhere.
    bool seen() const { return seen_; }

    QComboBox* windowChooser() const { return windowChooser_; }
    QLabel* verdictLabel() const { return verdict_; }
    QTableView* table() const { return table_; }
    SelfTestModel* model() const { return model_; }

Q_SIGNALS:
    // A self-test came back 异常 before the player looked at the page: `line` says so in one
    // line, for the main window's status line; empty once the page has been seen.
    void unseenAnomalyChanged(const QString& line);

protected:
    // The page comes into view: the player has seen it, and it asks for a self-test the first
    // time.
    void showEvent(QShowEvent* event) override;

private:
    void reportFetched(const std::optional<SelfTestReport>& report, const std::string& error);

    SelfTestFetcher fetch_;
    bool loading_ = false;
    std::string asked_; // the window being asked for
    bool seen_ = false;
    bool anomalyPointedOut_ = false;
    QComboBox* windowChooser_;
    QPushButton* reloadButton_;
    QLabel* verdict_;
    QTableView* table_;
    SelfTestModel* model_;
};

} // namespace zorlith
