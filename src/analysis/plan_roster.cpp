#include "analysis/plan_roster.h"

#include "analysis/plan_backtest.h"
#include "base/number_text.h"
#include "plan/plan_setup.h"

#include <algorithm>

namespace zorlith {

namespace {

std::string ControlLabel(std::string_view plan) {
    return std::string(plan) + "（对照·独立种子）";
}

int32_t RowSeed(const PlanRoster::Row& row, int32_t seed, std::string_view issue) {
    // A draw the plans skip (seed 0) is skipped by the control too.
    return row.control && seed != 0 ? ControlSeed(seed, TextToInt64(issue)) : seed;
}

} // namespace

int32_t ControlSeed(int32_t seed, int64_t issue) {
    // The finaliser of SplitMix64 over both: every input bit reaches every output bit.
    uint64_t h = (static_cast<uint64_t>(issue) << 32) ^ static_cast<uint32_t>(seed);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBULL;
    h ^= h >> 31;
    const auto mixed = static_cast<uint32_t>(h ^ (h >> 32));
    return mixed == 0 ? 1 : static_cast<int32_t>(mixed);
}

PlanRoster::Row PlanRoster::makeRow(std::string_view plan, bool control) const {
    Row row;
    row.plan = plan;
    row.control = control;
    row.label = control ? ControlLabel(plan) : row.plan;
    row.main = !control && row.plan == mainPlan_;
    auto engine = std::make_unique<PlanEngine>(clock_);
    if (row.main) {
        // A name no plan describes leaves the main plan without a slot and its text empty.
        ConfigureMainPlan(*engine, plan, PlanSettings{});
        row.engine = std::move(engine);
    } else if (ConfigurePlan(*engine, plan, PlanSettings{})) {
        // Unsteered and never wiped, as the back-test runs: what the row shows is genuine.
        row.engine = std::move(engine);
    }
    return row;
}

PlanRoster::PlanRoster(const Clock& clock, std::string mainPlan)
    : clock_(clock), mainPlan_(std::move(mainPlan)) {
    for (const std::string_view plan : kBacktestPlans) {
        rows_.push_back(makeRow(plan, false));
    }
    PlanEngine probe(clock_);
    const bool mainKnown = ConfigurePlan(probe, mainPlan_, PlanSettings{});
    if (std::ranges::none_of(rows_, [](const Row& row) { return row.main; })) {
        rows_.push_back(makeRow(mainPlan_, false));
    }
    // The control takes the main plan's shape; a main plan that no name describes has none, so
    // the first plan of the list stands in.
    rows_.push_back(
        makeRow(mainKnown ? std::string_view(mainPlan_) : kBacktestPlans.front(), true));
}

PlanRoster::Row& PlanRoster::mainRowOf() {
    return *std::ranges::find_if(rows_, [](const Row& row) { return row.main; });
}

const PlanRoster::Row& PlanRoster::mainRow() const {
    return *std::ranges::find_if(rows_, [](const Row& row) { return row.main; });
}

const PlanRoster::Row* PlanRoster::find(std::string_view label) const {
    const auto found =
        std::ranges::find_if(rows_, [&](const Row& row) { return row.label == label; });
    return found == rows_.end() ? nullptr : &*found;
}

const PlanEngine* PlanRoster::engineOf(const Row& row) const {
    return row.engine.get();
}

std::string PlanRoster::currentPrediction(const Row& row) const {
    const PlanEngine* engine = engineOf(row);
    return engine == nullptr ? std::string() : engine->currentPrediction(row.plan);
}

void PlanRoster::prime(const DrawHistory& history) {
    if (!history.empty()) {
        lastIssue_ = history.front().issue;
    }
    recent_.assign(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(history.size(), kRecentDraws)));
    for (Row& row : rows_) {
        primeRow(row, history);
    }
}

void PlanRoster::primeRow(Row& row, const DrawHistory& history) const {
    if (row.main || !row.engine) {
        return;
    }
    for (auto record = history.rbegin(); record != history.rend(); ++record) {
        row.engine->feedDraw(record->issue, record->numbers,
                             RowSeed(row, record->seed, record->issue), "");
    }
    row.live.primed(row.engine->slots().front());
}

void PlanRoster::rebuild(const DrawHistory& history) {
    for (Row& row : rows_) {
        if (row.engine && !row.main) {
            row.engine->clearCycles();
        }
    }
    lastIssue_.clear();
    prime(history);
    rebuildMain(history);
}

void PlanRoster::feedLive(const DrawRecord& draw) {
    if (!lastIssue_.empty() && !IsNewerIssue(draw.issue, lastIssue_)) {
        return;
    }
    lastIssue_ = draw.issue;
    PrependDraw(recent_, draw);
    if (recent_.size() > kRecentDraws) {
        recent_.pop_back();
    }
    const auto uptime = static_cast<int32_t>(clock_.uptimeMs());
    for (Row& row : rows_) {
        if (!row.main && row.engine) {
            feedRowLive(row, draw, uptime);
        }
    }
    // The main plan last: its prediction leaves the process's random state where a rebuild of
    // the main plan expects it, whether or not other plans were fed.
    feedRowLive(mainRowOf(), draw, uptime);
}

void PlanRoster::feedRowLive(Row& row, const DrawRecord& draw, int32_t uptime) {
    const PlanSlot* slot = row.engine->slots().empty() ? nullptr : &row.engine->slots().front();
    if (slot != nullptr) {
        row.live.liveFeedStarting(*row.engine, *slot);
    }
    row.engine->feedDraw(draw.issue, draw.numbers, RowSeed(row, uptime, draw.issue), "");
    if (slot != nullptr) {
        row.live.liveFeedDone(*slot, draw);
    }
}

void PlanRoster::replayMain(const DrawHistory& history, size_t depth,
                            const RecordVisitor& afterFeed) {
    if (std::min(depth, history.size()) == 0) {
        return;
    }
    Row& main = mainRowOf();
    main.live.replayStarting();
    ReplaySteered(*main.engine, history, depth, afterFeed);
    feedRowLive(main, history.front(), static_cast<int32_t>(clock_.uptimeMs()));
    if (afterFeed) {
        afterFeed(history.front());
    }
}

void PlanRoster::rebuildMain(const DrawHistory& history) {
    mainEngine().clearCycles();
    replayMain(history, std::min(kRebuildDepth, history.size()));
}

std::string PlanRoster::statisticsLine() const {
    return mainRow().live.statisticsLine();
}

bool PlanRoster::loadBacktest(const DrawHistory& newestFirst) {
    if (newestFirst.empty()) {
        return false;
    }
    backtestSet_ = BacktestDrawsOf(newestFirst);
    backtestDraws_ = backtestSet_.size();
    controlSet_.clear();
    for (Row& row : rows_) {
        backtestRow(row);
    }
    return true;
}

void PlanRoster::backtestRow(Row& row) {
    std::vector<BoardCycle> cycles;
    const auto keep = [&cycles](const BacktestCycle& cycle) {
        cycles.push_back(BoardCycle{std::string(cycle.settledIssue), std::string(cycle.prediction),
                                    cycle.plannedIssues, cycle.hit, cycle.chance});
    };
    if (row.control && controlSet_.empty()) {
        controlSet_ = backtestSet_;
        for (BacktestDraw& draw : controlSet_) {
            draw.seedAddend = RowSeed(row, draw.seedAddend, draw.issue);
        }
    }
    row.backtest =
        BacktestPlan(row.plan, row.control ? controlSet_ : backtestSet_, std::nullopt, keep);
    row.cycles = std::move(cycles);
}

bool PlanRoster::addPlayerPlan(const PlanDefinition& definition) {
    if (find(definition.text) != nullptr) {
        return false;
    }
    Row row = makeRow(definition.text, false);
    row.player = true;
    primeRow(row, recent_);
    if (!backtestSet_.empty()) {
        backtestRow(row);
    }
    // Before the control, which stays last.
    rows_.insert(rows_.end() - 1, std::move(row));
    return true;
}

bool PlanRoster::removePlayerPlan(std::string_view label) {
    const auto found = std::ranges::find_if(
        rows_, [&](const Row& row) { return row.player && row.label == label; });
    if (found == rows_.end()) {
        return false;
    }
    rows_.erase(found);
    return true;
}

PlanRoster::Preview PlanRoster::preview(const PlanDefinition& definition) const {
    Preview preview;
    PlanEngine engine(clock_);
    ConfigurePlan(engine, definition, PlanSettings{});
    for (auto record = recent_.rbegin(); record != recent_.rend(); ++record) {
        engine.feedDraw(record->issue, record->numbers, record->seed, "");
    }
    preview.prediction = engine.currentPredictionAt(1);
    if (!backtestSet_.empty()) {
        preview.backtest = BacktestPlan(definition, backtestSet_, std::nullopt);
    }
    return preview;
}

bool PlanRoster::noteTried(std::string_view definition) {
    if (std::ranges::find(tried_, definition) != tried_.end()) {
        return false;
    }
    tried_.emplace_back(definition);
    return true;
}

int32_t PlanRoster::triedOffBoard() const {
    return static_cast<int32_t>(std::ranges::count_if(
        tried_, [this](const std::string& definition) { return find(definition) == nullptr; }));
}

std::vector<CycleOutcome> CycleOutcomes(const std::vector<BoardCycle>& cycles) {
    std::vector<CycleOutcome> outcomes;
    outcomes.reserve(cycles.size());
    for (const BoardCycle& cycle : cycles) {
        outcomes.push_back(CycleOutcome{cycle.hit, cycle.chance});
    }
    return outcomes;
}

} // namespace zorlith
