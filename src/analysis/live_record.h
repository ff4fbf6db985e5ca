#pragma once

#include "analysis/chance.h"
#include "analysis/plan_record.h"
#include "analysis/settlement_watch.h"
#include "draws/draw_history.h"
#include "plan/plan_engine.h"

#include <memory>
#include <string>

namespace zorlith {

// What one live draw did to a plan's cycle.
enum class LiveOutcome { NotFed, Open, Hit, Miss, Void };

struct LiveStep {
    LiveOutcome outcome = LiveOutcome::NotFed;
    // The settled cycle counts as a genuine prediction: it was predicted before this draw.
    bool counted = false;
    // The settled cycle's chance of hitting by chance alone.
    double settledChance = 0.0;
};

// The record of the genuine predictions of a running plan: every cycle whose prediction was made
// before the live draw that settles it, whichever step opened it, counted as it settles (also
// when the engine then wipes it from its list); never a cycle a replay steered. The open cycle
// is not counted.
class LivePlanRecord final {
public:
    // A replay is about to steer the cycles: the open cycle is no live prediction any more.
    void replayStarting();
    // Around one live draw fed to the slot's engine.
    void liveFeedStarting(const PlanEngine& engine, const PlanSlot& slot);
    void liveFeedDone(const PlanSlot& slot, const DrawRecord& record);
    // "实时预测（不含回放）：已结算12期，中5期，挂7期，中奖率41.67%，随机期望50%"; the rate is "—"
    // until a cycle has settled.
    std::string statisticsLine() const;

    // The slot has played stored draws without steering: its open cycle was predicted without
    // knowing its draw, so it counts once a live draw settles it.
    void primed(const PlanSlot& slot);

    const PlanRecord& record() const { return record_; }
    const LiveStep& lastStep() const { return lastStep_; }
    // The chance of the open cycle (0 before there is one).
    double openChance() const { return currentChance_; }
    // The chance baseline: the mean chance of the settled cycles, or the chance of the open
    // cycle while none has settled.
    double expectedRate() const;

private:
    ChanceTable& chancesFor(const PlanSlot& slot);
    void noteOpenCycle(const PlanSlot& slot);

    SettlementWatch watch_;
    PlanRecord record_;
    LiveStep lastStep_;
    // Whether the slot's open cycle was opened by a live draw.
    bool openCycleLive_ = false;
    double currentChance_ = 0.0;
    std::string tableSlot_;
    std::unique_ptr<ChanceTable> chances_;
};

} // namespace zorlith
