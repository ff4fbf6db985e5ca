#pragma once

#include "analysis/backtest.h"
#include "analysis/chance.h"
#include "analysis/cycle_series.h"
#include "analysis/live_record.h"
#include "draws/draw_history.h"
#include "plan/plan_engine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorlith {

// The control plan's seed for a draw whose own seed is `seed`: the seed scrambled by a mixing
// function, so that its predictions have no link to the plan's. Adding a constant would not do:
// the predictors read the high bits of one step of a linear congruential generator, which a
// constant offset of the seed shifts almost predictably (a binary plan's control then differs
// from the plan in five predictions of six). Never 0, which the engine would skip.
int32_t ControlSeed(int32_t seed);

// One settled cycle of a row's back-test.
struct BoardCycle {
    std::string settledIssue;
    std::string prediction;
    int64_t plannedIssues = 0;
    bool hit = false;
    double chance = 0.0;
};

// Every plan of the analysis board side by side, and a control: the same plan as the main one,
// predicted from independent seeds. Each row runs its own engine on the live draws (the main
// plan's row shows the main engine and its live record instead, so that the board and the plan
// text agree), and a walk-forward back-test over the newest draws of the service.
class PlanBoard {
public:
    struct Row {
        // The plan name the engine is configured with.
        std::string plan;
        // What the board shows: the plan name, or the control's own name.
        std::string label;
        bool control = false;
        bool mirrorsMain = false;
        std::unique_ptr<PlanEngine> engine;
        std::unique_ptr<LivePlanRecord> live;
        // The chance baseline of the row's open cycle before anything live has settled.
        std::unique_ptr<ChanceTable> chances;
        std::optional<BacktestResult> backtest;
        std::vector<BoardCycle> cycles;
    };

    // `mainEngine` runs `mainPlan` with `mainRecord` as its live record; both outlive the board.
    PlanBoard(const Clock& clock, const PlanEngine& mainEngine, const LivePlanRecord& mainRecord,
              std::string mainPlan);

    // Walks the rows' engines over the stored draws (newest first), oldest first and unsteered,
    // so that every row has a current prediction; nothing of this counts as live.
    void prime(const DrawHistory& history);
    // One live draw for every row, seeded as the main plan's live draws are. A draw not newer
    // than the last one fed is ignored, so that no draw settles a cycle twice.
    void feedLive(const DrawRecord& draw);
    // The back-test of every row over the service's draws (newest first, as `select_draw`
    // sends them). False when there are none.
    bool loadBacktest(const DrawHistory& newestFirst);

    const std::vector<Row>& rows() const { return rows_; }
    const std::string& mainPlan() const { return mainPlan_; }
    std::string currentPrediction(const Row& row) const;
    const PlanRecord& liveRecord(const Row& row) const;
    // The mean chance of the settled live cycles, or the open cycle's chance while none has
    // settled, so that a rate of nothing yet still has its baseline beside it.
    double liveExpectedRate(const Row& row) const;
    // The draws the last back-test covered.
    size_t backtestDraws() const { return backtestDraws_; }

private:
    const PlanEngine& engineOf(const Row& row) const;

    const Clock& clock_;
    const PlanEngine& mainEngine_;
    const LivePlanRecord& mainRecord_;
    std::string mainPlan_;
    std::vector<Row> rows_;
    std::string lastIssue_;
    size_t backtestDraws_ = 0;
};

std::vector<CycleOutcome> CycleOutcomes(const std::vector<BoardCycle>& cycles);

// The board as CSV, one line per row under a header, every rate beside its chance baseline;
// `followed` names the labels of the followed rows.
std::string BoardCsvText(const PlanBoard& board, const std::vector<std::string>& followed);
// A row's back-test cycles as CSV, in the order they settled, with the running figures.
std::string CyclesCsvText(const PlanBoard::Row& row);

} // namespace zorlith
