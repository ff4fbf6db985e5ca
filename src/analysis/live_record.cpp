#include "analysis/live_record.h"

#include "plan/plan_text.h"

namespace zorlith {

void LivePlanRecord::replayStarting() {
    openCycleLive_ = false;
}

void LivePlanRecord::liveFeedStarting(const PlanEngine& engine, const PlanSlot& slot) {
    watch_.beforeFeed(engine, slot);
}

void LivePlanRecord::liveFeedDone(const PlanSlot& slot, const DrawRecord& record) {
    DrawNumbers numbers;
    PlanEngine::parseNumbers(record.numbers, numbers);
    const FeedEffect effect = watch_.afterFeed(slot, record.issue, numbers);
    if (!effect.fed) {
        return;
    }
    ChanceTable& chances = chancesFor(slot);
    if (effect.settled && (openCycleLive_ || effect.openedChecked)) {
        record_.add(effect.settled->hit, CycleChance(chances.chanceOf(effect.settled->prediction),
                                                     effect.settled->plannedIssues));
    }
    // Every cycle a live feed opens is a live prediction; a steered cycle that stays open stays
    // what it was.
    if (effect.settled || effect.voided || effect.openedChecked) {
        openCycleLive_ = true;
    }
    const PlanCycle& current = slot.cycles.back();
    currentChance_ = CycleChance(chances.chanceOf(current.prediction),
                                 PlannedIssues(current.firstIssue, current.lastIssue));
}

double LivePlanRecord::expectedRate() const {
    return record_.cycles() == 0 ? currentChance_ : record_.expectedHits() / record_.cycles();
}

std::string LivePlanRecord::statisticsLine() const {
    return "实时预测（不含回放）：已结算" + std::to_string(record_.cycles()) + "期，中" +
           std::to_string(record_.hits()) + "期，挂" + std::to_string(record_.misses()) +
           "期，中奖率" + HitRateText(record_.cycles(), record_.hits()) + "%，随机期望" +
           PercentText(expectedRate() * 100.0) + "%";
}

ChanceTable& LivePlanRecord::chancesFor(const PlanSlot& slot) {
    if (!chances_ || tableSlot_ != slot.name) {
        chances_ = std::make_unique<ChanceTable>(*slot.predictor);
        tableSlot_ = slot.name;
    }
    return *chances_;
}

} // namespace zorlith
