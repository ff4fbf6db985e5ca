#pragma once

#include "analysis/plan_board.h"
#include "protocol/service_request.h"
#include "service/service_client.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QWidget>

class QChartView;

namespace zorlith {

// The draws the board's back-test asks the service for: as many as `select_draw` serves.
inline constexpr int32_t kBoardBacktestDraws = kMaxSelectCount;

// The plan analysis: every plan side by side with its live record and its walk-forward
// back-test over the service's newest draws, each rate beside what chance alone gives, a
// control plan predicted from independent seeds, and the plots of the selected plan.
class AnalysisWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFirstWidth = 1024;
    static constexpr int kFirstHeight = 640;

    enum Column {
        kFollowColumn,
        kPlanColumn,
        kPredictionColumn,
        kLiveColumn,
        kLiveRateColumn,
        kBacktestColumn,
        kRateColumn,
        kChanceColumn,
        kWilsonColumn,
        kZColumn,
        kVerdictColumn,
        kLongestColumn,
        kCurrentColumn,
        kColumnCount
    };

    // `client` fetches the back-test's draws; both outlive the window.
    AnalysisWindow(PlanBoard& board, ServiceClient& client);
    ~AnalysisWindow() override;
    AnalysisWindow(const AnalysisWindow&) = delete;
    AnalysisWindow& operator=(const AnalysisWindow&) = delete;

    // Shows the window, or brings it to the front; the first time it fetches the back-test.
    void open();
    // Fetches the newest draws from the service and back-tests every row; false on failure,
    // which the window then shows.
    bool loadBacktest();
    // Shows the board's figures again: after a live draw, or a back-test.
    void refreshBoard();

    // The labels of the followed rows, in board order.
    QStringList followedPlans() const;
    // Checks exactly the rows named; does not signal.
    void setFollowedPlans(const QStringList& plans);

    // The writing behind the export buttons; false when the file cannot be written.
    bool exportBoard(const QString& path) const;
    bool exportCycles(int row, const QString& path) const;

    QTableWidget* table() const { return table_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* controlNote() const { return controlNote_; }
    QChartView* rateChart() const { return rateChart_; }
    QChartView* streakChart() const { return streakChart_; }
    int selectedRow() const;

Q_SIGNALS:
    void followedPlansChanged(const QStringList& plans);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fillRow(int row);
    void showCharts(int row);
    void onItemChanged(QTableWidgetItem* item);
    void onExportBoard();
    void onExportCycles();

    PlanBoard& board_;
    ServiceClient& client_;
    bool loading_ = false;
    bool loaded_ = false;
    // Check states set by the window itself do not count as the user's choice.
    bool filling_ = false;
    QLabel* status_;
    QTableWidget* table_;
    QLabel* controlNote_;
    QChartView* rateChart_;
    QChartView* streakChart_;
    QPushButton* reloadButton_;
    QPushButton* exportBoardButton_;
    QPushButton* exportCyclesButton_;
};

// Writes `text` to `path` whole, replacing the file; false when that fails.
bool WriteTextFile(const QString& path, const std::string& text);

} // namespace zorlith
