#include "analysis/settlement_watch.h"

#include "draws/number_text.h"

namespace zorlith {

int64_t PlannedIssues(const PlanCycle& cycle) {
    return int64_t{TextToInt(cycle.lastIssue)} - TextToInt(cycle.firstIssue) + 1;
}

void SettlementWatch::beforeFeed(const PlanSlot& slot) {
    hadCycle_ = !slot.cycles.empty();
    if (hadCycle_) {
        prediction_.assign(slot.cycles.back().prediction);
        plannedIssues_ = PlannedIssues(slot.cycles.back());
    }
}

FeedEffect SettlementWatch::afterFeed(const PlanSlot& slot, std::string_view issue,
                                      const DrawNumbers& numbers) {
    FeedEffect effect;
    if (slot.cycles.empty()) {
        return effect;
    }
    const PlanCycle& current = slot.cycles.back();
    // A checked cycle that stays open carries the issue that checked it; a cycle opened after a
    // settlement starts at the next issue and has not been checked yet.
    if (current.checkedIssue == issue) {
        effect.fed = true;
        effect.openedChecked = !hadCycle_;
        return effect;
    }
    if (!current.checkedIssue.empty() ||
        current.firstIssue != PlanEngine::issueText(TextToInt(issue), 1)) {
        return effect;
    }
    effect.fed = true;
    effect.openedChecked = !hadCycle_;
    const size_t count = slot.cycles.size();
    if (count >= 2 && slot.cycles[count - 2].checkedIssue == issue) {
        const PlanCycle& checked = slot.cycles[count - 2];
        effect.settled =
            SettledCycle{checked.state == kCycleHit, checked.prediction, PlannedIssues(checked)};
    } else if (hadCycle_) {
        // Wiped or erased as it settled: what it was is what it was before the feed.
        effect.settled = SettledCycle{slot.predictor->验证预测(numbers, prediction_), prediction_,
                                      plannedIssues_};
    }
    return effect;
}

} // namespace zorlith
