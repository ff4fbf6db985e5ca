#pragma once

#include "analysis/plan_roster.h"
#include "app/board_model.h"
#include "app/self_test_tab.h"
#include "live/draw_timer.h"
#include "protocol/service_request.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QWidget>
#include <functional>

class QChartView;

namespace zorlith {

// The draws the board's back-test asks the service for: as many as `select_draw` serves.
inline constexpr int32_t kBoardBacktestDraws = kMaxSelectCount;

// Fetches the newest draws for the board's back-test through the program's one path to the
// service; the answer comes back later, through `done`.
using BoardDrawsFetcher = std::function<void(int32_t count, DrawTimer::DrawsDone done)>;

// The plan analysis: every plan side by side with its live record and its walk-forward
// back-test over the service's newest draws, each rate beside the range chance alone gives it, a
// control plan predicted from independent seeds, and the plots of the selected plan; on a page of
// its own, the self-test of the service's draws.
class AnalysisWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFirstWidth = 1024;
    static constexpr int kFirstHeight = 768;

    // `roster` outlives the window; the window loads back-tests into it.
    AnalysisWindow(PlanRoster& roster, BoardDrawsFetcher fetch, SelfTestFetcher fetchSelfTest);
    ~AnalysisWindow() override;
    AnalysisWindow(const AnalysisWindow&) = delete;
    AnalysisWindow& operator=(const AnalysisWindow&) = delete;

    // Shows the window, or brings it to the front; the first time it asks for the back-test.
    void open();
    // Asks for the newest draws and back-tests every row once they come; the window shows a
    // failure. False when a back-test is being loaded already.
    bool loadBacktest();
    // Shows the board's figures again: after a live draw, or a back-test.
    void refreshBoard();

    // The labels of the followed rows, in board order.
    QStringList followedPlans() const { return model_->followedPlans(); }
    // Checks exactly the rows named; does not signal.
    void setFollowedPlans(const QStringList& plans) { model_->setFollowedPlans(plans); }

    // The writing behind the export buttons; false when the file cannot be written.
    bool exportBoard(const QString& path) const;
    bool exportCycles(int row, const QString& path) const;
    // The report of the row over the board's draws, judged within the board's family (its
    // back-tested rows and the tried plans off it); false before a back-test, for the control,
    // or when the file cannot be written.
    bool exportReport(int row, const QString& path) const;
    // How many plans the report of a row counts as tried beside it.
    int32_t reportTried() const;

    QTabWidget* tabs() const { return tabs_; }
    SelfTestTab* selfTestTab() const { return selfTestTab_; }
    QTableView* table() const { return table_; }
    BoardModel* model() const { return model_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* controlNote() const { return controlNote_; }
    QLabel* luckLine() const { return luckLine_; }
    QLabel* halvesLine() const { return halvesLine_; }
    QLabel* rateCaption() const { return rateCaption_; }
    QChartView* rateChart() const { return rateChart_; }
    QChartView* streakChart() const { return streakChart_; }
    QPushButton* stakeButton() const { return stakeButton_; }
    QPushButton* exportReportButton() const { return exportReportButton_; }
    QPushButton* addPlanButton() const { return addPlanButton_; }
    QPushButton* removePlanButton() const { return removePlanButton_; }
    QPushButton* clearTriedButton() const { return clearTriedButton_; }
    QLabel* triedLine() const { return triedLine_; }
    // Opens "添加计划…", or brings it to the front.
    void openAddPlan();
    class AddPlanDialog* addPlanDialog() const {
        return addPlanDialog_;
    }
    // Removes the selected player's plan; false when the selected row is none.
    bool removeSelectedPlan();
    // Forgets every tried definition together with the player's plans on the board.
    void clearPlayerPlans();
    int selectedRow() const;

Q_SIGNALS:
    void followedPlansChanged(const QStringList& plans);
    // The user asked for the stake simulation of the selected plan.
    void stakeSimulationRequested(const QString& plan);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void backtestFetched(bool fetched, const DrawHistory& draws, const std::string& error);
    void showCharts(int row);
    void onExportBoard();
    void onExportCycles();
    void onExportReport();
    bool canExportReport(int row) const;
    void rowsChanged();
    void updatePlanButtons();
    void fitTableHeight();
    void savePlayerPlans() const;

    PlanRoster& roster_;
    BoardDrawsFetcher fetch_;
    bool loading_ = false;
    bool loaded_ = false;
    BoardModel* model_;
    QLabel* status_;
    QTableView* table_;
    QLabel* controlNote_;
    QLabel* luckLine_;
    QLabel* halvesLine_;
    QLabel* triedLine_;
    QLabel* rateCaption_;
    QChartView* rateChart_;
    QChartView* streakChart_;
    QPushButton* reloadButton_;
    QPushButton* stakeButton_;
    QPushButton* exportBoardButton_;
    QPushButton* exportCyclesButton_;
    QPushButton* exportReportButton_;
    QPushButton* addPlanButton_;
    QPushButton* removePlanButton_;
    QPushButton* clearTriedButton_;
    class AddPlanDialog* addPlanDialog_ = nullptr;
    QTabWidget* tabs_;
    SelfTestTab* selfTestTab_;
};

// Writes `text` to `path` whole, replacing the file; false when that fails.
bool WriteTextFile(const QString& path, const std::string& text);

} // namespace zorlith
