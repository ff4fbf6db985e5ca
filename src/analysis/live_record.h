#pragma once

#include "analysis/chance.h"
#include "analysis/plan_record.h"
#include "analysis/settlement_watch.h"
#include "plan/plan_presenter.h"

#include <memory>
#include <string>

namespace zorlith {

// The record of the genuine predictions of a running plan: the cycles opened by live draws,
// counted as they settle (also when the engine then wipes them from its list), never the
// cycles a replay steered. The open cycle is not counted.
class LivePlanRecord final : public LiveFeedObserver {
public:
    void replayStarting() override;
    void liveFeedStarting(const PlanEngine& engine, const PlanSlot& slot) override;
    void liveFeedDone(const PlanSlot& slot, const DrawRecord& record) override;
    // "实时预测（不含回放）：已结算12期，中5期，挂7期，中奖率41.67%，随机期望50%".
    std::string statisticsLine() const override;

    const PlanRecord& record() const { return record_; }
    // The chance baseline: the mean chance of the settled cycles, or the chance of the current
    // cycle while none has settled (0 before the first live draw).
    double expectedRate() const;

private:
    ChanceTable& chancesFor(const PlanSlot& slot);

    SettlementWatch watch_;
    PlanRecord record_;
    // Whether the slot's open cycle was opened by a live draw.
    bool openCycleLive_ = false;
    double currentChance_ = 0.0;
    std::string tableSlot_;
    std::unique_ptr<ChanceTable> chances_;
};

} // namespace zorlith
