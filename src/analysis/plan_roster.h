#pragma once

#include "analysis/backtest.h"
#include "analysis/chance.h"
#include "analysis/cycle_series.h"
#include "analysis/live_record.h"
#include "draws/draw_history.h"
#include "plan/plan_engine.h"
#include "plan/plan_presenter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorlith {

// The control plan's seed for a draw: the draw's own seed and its issue mixed by a hash
// finaliser, so that the control's predictions have no link to the plan's, also when every draw
// carries the same seed (a file of plain draws). Adding a constant would not do: the predictors
// read the high bits of one step of a linear congruential generator, which a constant offset of
// the seed shifts almost predictably. Never 0, which the engine would skip.
int32_t ControlSeed(int32_t seed, int64_t issue);

// One settled cycle of a row's back-test.
struct BoardCycle {
    std::string settledIssue;
    std::string prediction;
    int64_t plannedIssues = 0;
    bool hit = false;
    double chance = 0.0;
};

// Every plan the tool runs, one engine per plan, the main plan's included, owned here once and
// shared by the main window, the analysis board, the alerts and the console, so that every view
// of a plan shows the same prediction and the same live record. Every live draw reaches every
// row once, in one fixed order: the other rows, then the main plan. The nine plans of the
// back-test come first, the main plan after them when it is none of them, and last a control:
// the main plan's shape predicted from seeds unrelated to the draws.
class PlanRoster final {
public:
    // A newly added plan plays this many of the newest draws: as far back as 热N and 冷N read.
    static constexpr size_t kRecentDraws = kSelectorWindowMax;
    // A rebuild of the main plan replays at most this many stored draws, the newest ones.
    static constexpr size_t kRebuildDepth = 50;

    struct Row {
        // The plan name the engine is configured with.
        std::string plan;
        // What the board shows: the plan name, or the control's own name.
        std::string label;
        bool control = false;
        // The row is the main plan: its replays are steered, and the plan text shows it.
        bool main = false;
        // A player's definition, added to the board and removable.
        bool player = false;
        // Null for a name no plan describes (the main plan's engine is always there, without a
        // slot then).
        std::unique_ptr<PlanEngine> engine;
        LivePlanRecord live;
        std::optional<BacktestResult> backtest;
        std::vector<BoardCycle> cycles;
    };

    PlanRoster(const Clock& clock, std::string mainPlan);

    // The main plan's start: the stored draws (newest first) but the newest replayed steered,
    // then the newest as a live draw. `afterFeed` sees every record once it has been fed.
    void replayMain(const DrawHistory& history, size_t depth, const RecordVisitor& afterFeed = {});
    // The main plan forgets its cycles and replays the newest stored draws afresh.
    void rebuildMain(const DrawHistory& history);
    // Every other row plays the stored draws (newest first), oldest first and unsteered, so
    // that each has a current prediction made before the next draw; their open cycles count
    // once a live draw settles them.
    void prime(const DrawHistory& history);
    // Every row forgets its cycles and plays these stored draws afresh (the main plan steered,
    // as at start-up): the plans go on from the newest draws instead of a broken sequence. The
    // live records stay.
    void rebuild(const DrawHistory& history);
    // One live draw for every row, the main plan last, each seeded with the uptime (the control
    // with its own seed). A draw not newer than the last one fed is ignored, so that no draw
    // settles a cycle twice.
    void feedLive(const DrawRecord& draw);
    // The main plan's live record, shown after its statistics.
    std::string statisticsLine() const;

    // The back-test of every row over the service's draws (newest first, as `select_draw`
    // sends them). False when there are none.
    bool loadBacktest(const DrawHistory& newestFirst);

    // A player's plan joins the board before the control: it plays the newest draws the roster
    // has seen, so that its first live prediction is made before its draw, and is back-tested
    // over the board's draws when they are loaded. False when a row of that label exists.
    bool addPlayerPlan(const PlanDefinition& definition);
    // False when no player's row has the label.
    bool removePlayerPlan(std::string_view label);

    // What a definition would show before it is added: its next prediction after the newest
    // draws the roster has seen ("" while its gate is shut or before any draw), and its
    // back-test over the board's draws (nothing before they are loaded).
    struct Preview {
        std::string prediction;
        std::optional<BacktestResult> backtest;
    };
    Preview preview(const PlanDefinition& definition) const;

    // Every definition whose back-test was shown, in the order first shown: tried hypotheses
    // count in the adjustment of the board's verdicts even when they are not on the board.
    void setTried(std::vector<std::string> tried) { tried_ = std::move(tried); }
    // Adds the definition to the tried list unless it is there; true when it was added.
    bool noteTried(std::string_view definition);
    const std::vector<std::string>& tried() const { return tried_; }
    // The tried definitions that are not a row of the board.
    int32_t triedOffBoard() const;
    // The draws the last back-test covered.
    size_t backtestDraws() const { return backtestDraws_; }
    // Those draws, oldest first, as the plans' rows play them (the control plays its own seeds).
    std::span<const BacktestDraw> backtestSet() const { return backtestSet_; }

    const std::vector<Row>& rows() const { return rows_; }
    const Row* find(std::string_view label) const;
    const Row& mainRow() const;
    const std::string& mainPlan() const { return mainPlan_; }
    // The row's current prediction; "" when it has none.
    std::string currentPrediction(const Row& row) const;
    const PlanEngine* engineOf(const Row& row) const;
    PlanEngine& mainEngine() { return *mainRowOf().engine; }
    const PlanEngine& mainEngine() const { return *mainRow().engine; }

private:
    Row& mainRowOf();
    void feedRowLive(Row& row, const DrawRecord& draw, int32_t uptime);
    Row makeRow(std::string_view plan, bool control) const;
    void primeRow(Row& row, const DrawHistory& history) const;
    void backtestRow(Row& row);

    const Clock& clock_;
    std::string mainPlan_;
    std::vector<Row> rows_;
    std::string lastIssue_;
    // The newest draws seen, newest first, at most kRecentDraws: what a newly added plan plays.
    DrawHistory recent_;
    std::vector<BacktestDraw> backtestSet_;
    std::vector<BacktestDraw> controlSet_;
    size_t backtestDraws_ = 0;
    std::vector<std::string> tried_;
};

std::vector<CycleOutcome> CycleOutcomes(const std::vector<BoardCycle>& cycles);

} // namespace zorlith
