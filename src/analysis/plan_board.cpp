#include "analysis/plan_board.h"

#include "analysis/backtest_report.h"
#include "analysis/plan_backtest.h"
#include "analysis/plan_record.h"
#include "analysis/settlement_watch.h"
#include "base/number_text.h"
#include "plan/plan_setup.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace zorlith {

namespace {

// The shortest text that reads back as the same double.
std::string NumberText(double value) {
    std::array<char, 32> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return {buffer.data(), written.ptr};
}

std::string ControlLabel(std::string_view plan) {
    return std::string(plan) + "（对照·独立种子）";
}

int32_t RowSeed(const PlanBoard::Row& row, int32_t seed) {
    return row.control ? ControlSeed(seed) : seed;
}

} // namespace

int32_t ControlSeed(int32_t seed) {
    // The finaliser of MurmurHash3: every input bit reaches every output bit.
    auto h = static_cast<uint32_t>(seed);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h == 0 ? 1 : static_cast<int32_t>(h);
}

PlanBoard::PlanBoard(const Clock& clock, const PlanEngine& mainEngine,
                     const LivePlanRecord& mainRecord, std::string mainPlan)
    : clock_(clock), mainEngine_(mainEngine), mainRecord_(mainRecord),
      mainPlan_(std::move(mainPlan)) {
    const auto makeRow = [&](std::string_view plan, bool control) {
        Row row;
        row.plan = plan;
        row.control = control;
        row.label = control ? ControlLabel(plan) : row.plan;
        row.mirrorsMain = !control && row.plan == mainPlan_;
        row.engine = std::make_unique<PlanEngine>(clock_);
        row.live = std::make_unique<LivePlanRecord>();
        // Unsteered and never wiped, as the back-test runs: what the row shows is genuine.
        if (ConfigurePlan(*row.engine, plan, PlanSettings{})) {
            row.chances = std::make_unique<ChanceTable>(*row.engine->slots().front().predictor);
        }
        return row;
    };
    for (const std::string_view plan : kBacktestPlans) {
        rows_.push_back(makeRow(plan, false));
    }
    // The control takes the main plan's shape; a main plan that no name describes has none, so
    // the first plan of the list stands in.
    PlanEngine probe(clock_);
    const bool mainKnown = ConfigurePlan(probe, mainPlan_, PlanSettings{});
    rows_.push_back(
        makeRow(mainKnown ? std::string_view(mainPlan_) : kBacktestPlans.front(), true));
}

void PlanBoard::prime(const DrawHistory& history) {
    if (!history.empty()) {
        lastIssue_ = history.front().issue;
    }
    for (Row& row : rows_) {
        if (row.mirrorsMain) {
            continue;
        }
        for (auto record = history.rbegin(); record != history.rend(); ++record) {
            row.engine->feedDraw(record->issue, record->numbers, RowSeed(row, record->seed), "");
        }
    }
}

void PlanBoard::feedLive(const DrawRecord& draw) {
    if (!lastIssue_.empty() && !IsNewerIssue(draw.issue, lastIssue_)) {
        return;
    }
    lastIssue_ = draw.issue;
    const auto uptime = static_cast<int32_t>(clock_.uptimeMs());
    for (Row& row : rows_) {
        if (row.mirrorsMain || row.engine->slots().empty()) {
            continue;
        }
        const PlanSlot& slot = row.engine->slots().front();
        row.live->liveFeedStarting(*row.engine, slot);
        row.engine->feedDraw(draw.issue, draw.numbers, RowSeed(row, uptime), "");
        row.live->liveFeedDone(slot, draw);
    }
}

bool PlanBoard::loadBacktest(const DrawHistory& newestFirst) {
    if (newestFirst.empty()) {
        return false;
    }
    const std::vector<BacktestDraw> draws = BacktestDrawsOf(newestFirst);
    backtestDraws_ = draws.size();
    std::vector<BacktestDraw> controlDraws;
    for (Row& row : rows_) {
        std::vector<BoardCycle> cycles;
        const auto keep = [&cycles](const BacktestCycle& cycle) {
            cycles.push_back(BoardCycle{std::string(cycle.settledIssue),
                                        std::string(cycle.prediction), cycle.plannedIssues,
                                        cycle.hit, cycle.chance});
        };
        if (row.control && controlDraws.empty()) {
            controlDraws = draws;
            for (BacktestDraw& draw : controlDraws) {
                draw.seedAddend = RowSeed(row, draw.seedAddend);
            }
        }
        row.backtest =
            BacktestPlan(row.plan, row.control ? controlDraws : draws, std::nullopt, keep);
        row.cycles = std::move(cycles);
    }
    return true;
}

const PlanEngine& PlanBoard::engineOf(const Row& row) const {
    return row.mirrorsMain ? mainEngine_ : *row.engine;
}

std::string PlanBoard::currentPrediction(const Row& row) const {
    return engineOf(row).currentPrediction(row.plan);
}

const PlanRecord& PlanBoard::liveRecord(const Row& row) const {
    return row.mirrorsMain ? mainRecord_.record() : row.live->record();
}

double PlanBoard::liveExpectedRate(const Row& row) const {
    if (row.mirrorsMain) {
        return mainRecord_.expectedRate();
    }
    if (row.live->record().cycles() > 0 || !row.chances || row.engine->slots().empty() ||
        row.engine->slots().front().cycles.empty()) {
        return row.live->expectedRate();
    }
    const PlanCycle& current = row.engine->slots().front().cycles.back();
    return CycleChance(row.chances->chanceOf(current.prediction),
                       PlannedIssues(current.firstIssue, current.lastIssue));
}

std::vector<CycleOutcome> CycleOutcomes(const std::vector<BoardCycle>& cycles) {
    std::vector<CycleOutcome> outcomes;
    outcomes.reserve(cycles.size());
    for (const BoardCycle& cycle : cycles) {
        outcomes.push_back(CycleOutcome{cycle.hit, cycle.chance});
    }
    return outcomes;
}

std::string BoardCsvText(const PlanBoard& board, const std::vector<std::string>& followed) {
    std::string text =
        "plan,prediction,live_cycles,live_hits,live_misses,live_hit_rate,live_expected_rate,"
        "cycles,hits,misses,pending,hit_rate,expected_rate,expected_hits,z,p_value,wilson_low,"
        "wilson_high,longest_hit_streak,longest_miss_streak,current_streak,verdict,followed\n";
    for (const PlanBoard::Row& row : board.rows()) {
        const PlanRecord& live = board.liveRecord(row);
        const double liveRate =
            live.cycles() == 0 ? 0.0 : static_cast<double>(live.hits()) / live.cycles();
        std::vector<std::string> fields{row.label,
                                        board.currentPrediction(row),
                                        std::to_string(live.cycles()),
                                        std::to_string(live.hits()),
                                        std::to_string(live.misses()),
                                        NumberText(liveRate),
                                        NumberText(board.liveExpectedRate(row))};
        if (row.backtest) {
            const PlanRecord& record = row.backtest->record;
            const PlanVerdict verdict = JudgeRecord(record);
            const double expectedRate =
                record.cycles() == 0 ? 0.0 : record.expectedHits() / record.cycles();
            fields.insert(fields.end(),
                          {std::to_string(record.cycles()), std::to_string(record.hits()),
                           std::to_string(record.misses()), std::to_string(row.backtest->pending),
                           NumberText(verdict.hitRate), NumberText(expectedRate),
                           NumberText(record.expectedHits()), NumberText(verdict.z),
                           NumberText(verdict.pValue), NumberText(verdict.wilsonLow),
                           NumberText(verdict.wilsonHigh),
                           std::to_string(record.longestHitStreak()),
                           std::to_string(record.longestMissStreak()),
                           std::to_string(record.currentStreak()), std::string(verdict.verdict)});
        } else {
            // Not back-tested (yet): empty fields rather than figures that look measured.
            fields.resize(fields.size() + 15);
        }
        const bool isFollowed = std::ranges::find(followed, row.label) != followed.end();
        fields.emplace_back(isFollowed ? "1" : "0");
        for (size_t i = 0; i < fields.size(); ++i) {
            text += (i == 0 ? "" : ",") + CsvField(fields[i]);
        }
        text += "\n";
    }
    return text;
}

std::string CyclesCsvText(const PlanBoard::Row& row) {
    std::string text = "plan,cycle,settled_issue,prediction,planned_issues,hit,chance,hit_rate,"
                       "expected_rate,band_low,band_high\n";
    const std::vector<CycleOutcome> outcomes = CycleOutcomes(row.cycles);
    const std::vector<RunningRate> rates = RunningRates(outcomes);
    for (size_t i = 0; i < row.cycles.size(); ++i) {
        const BoardCycle& cycle = row.cycles[i];
        const RunningRate& rate = rates[i];
        const std::vector<std::string> fields{row.label,
                                              std::to_string(rate.cycles),
                                              cycle.settledIssue,
                                              cycle.prediction,
                                              std::to_string(cycle.plannedIssues),
                                              cycle.hit ? "1" : "0",
                                              NumberText(cycle.chance),
                                              NumberText(rate.hitRate),
                                              NumberText(rate.expectedRate),
                                              NumberText(rate.bandLow),
                                              NumberText(rate.bandHigh)};
        for (size_t f = 0; f < fields.size(); ++f) {
            text += (f == 0 ? "" : ",") + CsvField(fields[f]);
        }
        text += "\n";
    }
    return text;
}

} // namespace zorlith
