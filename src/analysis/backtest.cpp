#include "analysis/backtest.h"

#include "analysis/settlement_watch.h"

namespace zorlith {

std::vector<BacktestDraw> BacktestDrawsOf(const DrawHistory& newestFirst) {
    std::vector<BacktestDraw> draws;
    draws.reserve(newestFirst.size());
    for (auto record = newestFirst.rbegin(); record != newestFirst.rend(); ++record) {
        BacktestDraw& draw =
            draws.emplace_back(BacktestDraw{record->issue, record->numbers, {}, record->seed});
        PlanEngine::parseNumbers(draw.numbersText, draw.numbers);
    }
    return draws;
}

BacktestResult RunBacktest(PlanEngine& engine, std::span<const BacktestDraw> draws,
                           const BacktestCycleVisitor& visit) {
    ChanceTable chances(*engine.slots().front().predictor);
    return RunBacktest(engine, draws, chances, visit);
}

BacktestResult RunBacktest(PlanEngine& engine, std::span<const BacktestDraw> draws,
                           ChanceTable& chances, const BacktestCycleVisitor& visit) {
    const PlanSlot& slot = engine.slots().front();
    SettlementWatch watch;
    BacktestResult result{slot.name, {}, 0};
    const DrawNumbers noNextNumbers;
    int64_t fedWhileOpen = 0;
    for (const BacktestDraw& draw : draws) {
        if (draw.seedAddend == 0) {
            continue;
        }
        watch.beforeFeed(engine, slot);
        engine.feedParsedDraw(draw.issue, draw.numbersText, draw.numbers, draw.seedAddend,
                              noNextNumbers);
        ++fedWhileOpen;
        const FeedEffect effect = watch.afterFeed(slot, draw.issue, draw.numbers);
        if (effect.settled) {
            const SettledCycle& settled = *effect.settled;
            const double drawChance = chances.chanceOf(settled.prediction);
            const double chance = CycleChance(drawChance, settled.plannedIssues);
            result.record.add(settled.hit, chance);
            if (visit) {
                visit(BacktestCycle{draw.issue, settled.prediction, settled.plannedIssues,
                                    settled.hit, chance, drawChance, fedWhileOpen});
            }
        }
        // A cycle the feed opened has not been checked yet, and its count starts afresh.
        if (slot.cycles.empty() || slot.cycles.back().checkedIssue.empty()) {
            fedWhileOpen = 0;
        }
    }
    result.pending = !slot.cycles.empty() && slot.cycles.back().state == kCycleOpen ? 1 : 0;
    return result;
}

} // namespace zorlith
