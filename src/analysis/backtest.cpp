#include "analysis/backtest.h"

#include "analysis/chance.h"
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
    const PlanSlot& slot = engine.slots().front();
    ChanceTable chances(*slot.predictor);
    SettlementWatch watch;
    BacktestResult result{slot.name, {}, 0};
    const DrawNumbers noNextNumbers;
    for (const BacktestDraw& draw : draws) {
        if (draw.seedAddend == 0) {
            continue;
        }
        watch.beforeFeed(engine, slot);
        engine.feedParsedDraw(draw.issue, draw.numbersText, draw.numbers, draw.seedAddend,
                              noNextNumbers);
        const FeedEffect effect = watch.afterFeed(slot, draw.issue, draw.numbers);
        if (effect.settled) {
            const SettledCycle& settled = *effect.settled;
            const double chance =
                CycleChance(chances.chanceOf(settled.prediction), settled.plannedIssues);
            result.record.add(settled.hit, chance);
            if (visit) {
                visit(BacktestCycle{draw.issue, settled.prediction, settled.plannedIssues,
                                    settled.hit, chance});
            }
        }
    }
    result.pending = !slot.cycles.empty() && slot.cycles.back().state == kCycleOpen ? 1 : 0;
    return result;
}

} // namespace zorlith
