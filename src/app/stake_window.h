#pragma once

#include "analysis/stake_fan.h"
#include "analysis/stake_simulation.h"
#include "app/analysis_window.h"
#include "app/stake_figures_model.h"
#include "draws/draw_history.h"

#include <QFutureWatcher>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QChartView;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;

namespace zorlith {

// The real path is played over as many of the service's newest draws as the analysis board's
// back-test: all that one `select_draw` answers.
inline constexpr int32_t kStakeRealDraws = kBoardBacktestDraws;
// Until the service's schedule is known a day counts five-minute draws, the service's default.
inline constexpr int64_t kAssumedDrawPeriod = 300;

// The ladders offered, in the order of the choice.
enum class LadderPreset { Flat, Doubling, Custom };
// "1" and "1,2,4,8,16,32,64", written as the console's --ladder reads them.
std::string_view LadderPresetText(LadderPreset preset);

// What a staking ladder does to money on one plan: many random sessions simulated on a worker
// thread, shown as a fan of the bankroll's quantiles bet by bet, beside one run over the
// service's newest real draws, with the figures of both and what every bet expects. Nothing in it
// recommends a ladder or a stake.
class StakeWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFirstWidth = 1120;
    static constexpr int kFirstHeight = 760;

    // `plan` is a plan name as the console takes it; `fetch` brings the real draws through the
    // program's one path to the service.
    StakeWindow(std::string plan, BoardDrawsFetcher fetch);
    // A simulation still running is stopped before its next run and waited for.
    ~StakeWindow() override;
    StakeWindow(const StakeWindow&) = delete;
    StakeWindow& operator=(const StakeWindow&) = delete;

    // Shows the window, or brings it to the front.
    void open();
    // The service's newest draw and the coming one, whose times give the draws of a day.
    void setSchedule(const DrawUpdate& update);

    // Reads the inputs, simulates the random sessions on a worker thread and asks for the real
    // draws. False, with the reason shown, when an input is refused or a simulation is running.
    bool run();
    // Stops the running simulation before its next run; nothing of it is shown.
    void cancel();
    // A simulation is running (or stopping after a cancel).
    bool running() const { return running_; }

    const std::string& plan() const { return plan_; }
    int64_t drawsPerDay() const { return drawsPerDay_; }
    // What the figures show: the random sessions and the real run of the last run started, each
    // once it has come.
    const std::optional<StakeSummary>& randomSummary() const { return figures_->random(); }
    const std::optional<StakeSummary>& realSummary() const { return figures_->real(); }
    // The fan and the real path as drawn.
    const std::vector<StakeFanPoint>& fan() const { return fan_; }
    const std::vector<double>& realPath() const { return realPath_; }

    QComboBox* ladderChoice() const { return ladderChoice_; }
    QLineEdit* customLadder() const { return customLadder_; }
    QRadioButton* edgeChoice() const { return edgeChoice_; }
    QRadioButton* oddsChoice() const { return oddsChoice_; }
    QDoubleSpinBox* edgeBox() const { return edgeBox_; }
    QDoubleSpinBox* oddsBox() const { return oddsBox_; }
    QDoubleSpinBox* bankrollBox() const { return bankrollBox_; }
    QDoubleSpinBox* targetBox() const { return targetBox_; }
    QSpinBox* daysBox() const { return daysBox_; }
    QSpinBox* runsBox() const { return runsBox_; }
    QSpinBox* seedBox() const { return seedBox_; }
    QPushButton* runButton() const { return runButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* noticeLabel() const { return notice_; }
    QLabel* sentenceLabel() const { return sentence_; }
    QChartView* fanChart() const { return fanChart_; }
    QChartView* realChart() const { return realChart_; }
    QTableView* figuresTable() const { return figuresTable_; }
    StakeFiguresModel* figures() const { return figures_; }

Q_SIGNALS:
    // The random sessions of a run finished (true) or were cancelled (false).
    void randomSessionsEnded(bool finished);
    // The real draws of a run came and their path is drawn (true), or their failure is shown.
    void realPathEnded(bool drawn);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct SessionsOutcome {
        bool planKnown = false;
        std::optional<StakeSummary> summary;
        std::vector<StakeFanPoint> fan;
    };

    // The rules the inputs give; nothing, with the reason shown, when the custom ladder is bad.
    std::optional<StakeRules> readRules();
    void showDaysCaption();
    void showProgress(int finished);
    void sessionsEnded();
    void realDrawsFetched(int64_t job, bool fetched, const DrawHistory& draws,
                          const std::string& error);
    void showFan();
    void showRealPath();

    std::string plan_;
    BoardDrawsFetcher fetch_;
    int64_t drawsPerDay_ = 0;
    QString scheduleNote_;
    // Each run has its number; whatever arrives for an earlier one (a cancelled run's end, its
    // real draws) is dropped.
    int64_t job_ = 0;
    StakeRules jobRules_;
    RandomSessions jobSessions_;
    int jobDays_ = 0;
    // The random sessions run on Qt Concurrent's pool; the watcher brings their progress and
    // their end to this thread, and cancels them.
    QFutureWatcher<SessionsOutcome>* sessions_;
    bool running_ = false;
    std::vector<StakeFanPoint> fan_;
    std::vector<double> realPath_;
    QString realFailure_;

    QLabel* notice_;
    QComboBox* ladderChoice_;
    QLineEdit* customLadder_;
    QRadioButton* edgeChoice_;
    QRadioButton* oddsChoice_;
    QDoubleSpinBox* edgeBox_;
    QDoubleSpinBox* oddsBox_;
    QDoubleSpinBox* bankrollBox_;
    QDoubleSpinBox* targetBox_;
    QSpinBox* daysBox_;
    QLabel* daysCaption_;
    QSpinBox* runsBox_;
    QSpinBox* seedBox_;
    QPushButton* runButton_;
    QPushButton* cancelButton_;
    QProgressBar* progress_;
    QLabel* status_;
    QChartView* fanChart_;
    QChartView* realChart_;
    StakeFiguresModel* figures_;
    QTableView* figuresTable_;
    QLabel* figuresNote_;
    QLabel* sentence_;
};

} // namespace zorlith
