#include "cli/offline_commands.h"

#include "cli/command_line.h"
#include "cli/draws_file.h"
#include "draws/draw.h"
#include "plan/plan_presenter.h"
#include "plan/plan_setup.h"
#include "plan/plan_text.h"

#include <iostream>
#include <limits>
#include <memory>

namespace zorlith::cli {
namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kUint32Max = std::numeric_limits<uint32_t>::max();

// Keeps the last plan text the presenter wrote.
class CapturedPlanView final : public PlanView {
public:
    void replacePlanText(const std::string& text) override { text_ = text; }
    void moveCaretToEnd() override {}
    void pumpEvents() override {}
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Reads an integer option into `target`; false (with the refusal) when it is malformed.
bool ReadInteger(const Options& options, std::string_view name, int64_t min, int64_t max,
                 int64_t& target, UsageError& error) {
    if (!options.has(name)) {
        return true;
    }
    const auto value = ParseWholeInteger(options.value(name), min, max);
    if (!value) {
        error.message = "option --" + std::string(name) + " needs an integer from " +
                        std::to_string(min) + " to " + std::to_string(max) + ", not \"" +
                        options.value(name) + "\"";
        return false;
    }
    target = *value;
    return true;
}

bool RequireOptions(const Options& options, std::initializer_list<std::string_view> names,
                    UsageError& error) {
    for (std::string_view name : names) {
        if (!options.has(name)) {
            error.message = "option --" + std::string(name) + " is required";
            return false;
        }
    }
    return true;
}

// An engine with the plan's slot; null (with the refusal) for a name no plan has.
std::unique_ptr<PlanEngine> EngineForPlan(const Clock& clock, const std::string& planName,
                                          const PlanSettings* settings, UsageError& error) {
    auto engine = std::make_unique<PlanEngine>(clock);
    const bool recognised = settings ? ConfigurePlan(*engine, planName, *settings)
                                     : engine->configure(planName, planName, 1);
    if (!recognised) {
        error.message = "unrecognised plan name: \"" + planName + "\"";
        return nullptr;
    }
    return engine;
}

} // namespace

int RunPredict(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    UsageError error;
    const auto options = Options::parse("predict", args, {"plan", "seed"}, {}, error);
    int64_t seed = 0;
    if (!options || !RequireOptions(*options, {"plan", "seed"}, error) ||
        !ReadInteger(*options, "seed", kInt32Min, kUint32Max, seed, error)) {
        return Refuse(out, err, error);
    }
    const SystemClock clock;
    const auto engine = EngineForPlan(clock, options->value("plan"), nullptr, error);
    if (!engine) {
        return Refuse(out, err, error);
    }
    out << engine->slots().front().predictor->取下期预测(static_cast<int32_t>(seed)) << '\n';
    return 0;
}

int RunVerify(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    UsageError error;
    const auto options =
        Options::parse("verify", args, {"plan", "numbers", "prediction"}, {}, error);
    if (!options || !RequireOptions(*options, {"plan", "numbers", "prediction"}, error)) {
        return Refuse(out, err, error);
    }
    const auto cars = ReadCarOrder(options->value("numbers"), ",", CarDigits::Two);
    if (!cars) {
        return Refuse(err, "option --numbers needs the ten cars 01 to 10, each once, joined by "
                           "\",\", not \"" +
                               options->value("numbers") + "\"");
    }
    const SystemClock clock;
    const auto engine = EngineForPlan(clock, options->value("plan"), nullptr, error);
    if (!engine) {
        return Refuse(out, err, error);
    }
    DrawNumbers numbers;
    PlanEngine::parseNumbers(CarOrderText(*cars), numbers);
    const bool hit =
        engine->slots().front().predictor->验证预测(numbers, options->value("prediction"));
    out << (hit ? "hit" : "miss") << '\n';
    return 0;
}

int RunReplay(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    UsageError error;
    const auto options = Options::parse(
        "replay", args,
        {"plan", "draws", "hit-percent", "wipe", "cycle-issues", "history-limit", "fixed-uptime"},
        {}, error);
    PlanSettings settings;
    int64_t hitPercent = settings.hitPercent;
    int64_t wipe = settings.wipeOnLosingStreak;
    int64_t cycleIssues = settings.cycleIssues;
    int64_t historyLimit = settings.historyLimit;
    int64_t fixedUptime = -1;
    if (!options || !RequireOptions(*options, {"plan", "draws"}, error) ||
        !ReadInteger(*options, "hit-percent", kInt32Min, kInt32Max, hitPercent, error) ||
        !ReadInteger(*options, "wipe", 0, 1, wipe, error) ||
        !ReadInteger(*options, "cycle-issues", 1, kInt32Max, cycleIssues, error) ||
        !ReadInteger(*options, "history-limit", 0, kInt32Max, historyLimit, error) ||
        !ReadInteger(*options, "fixed-uptime", 0, kUint32Max, fixedUptime, error)) {
        return Refuse(out, err, error);
    }
    settings = PlanSettings{static_cast<int32_t>(cycleIssues), static_cast<int32_t>(historyLimit),
                            static_cast<int32_t>(hitPercent), static_cast<int32_t>(wipe)};

    const std::string path = options->value("draws");
    const auto text = ReadWholeFile(path);
    if (!text) {
        return Refuse(err, "cannot read the draws file \"" + path + "\"");
    }
    const auto history = ReadDrawsFile(*text, path, DrawsFileFormats::RowsOnly, 0, error);
    if (!history) {
        return Refuse(out, err, error);
    }

    std::unique_ptr<Clock> clock;
    if (fixedUptime >= 0) {
        clock = std::make_unique<FixedUptimeClock>(static_cast<uint32_t>(fixedUptime));
    } else {
        clock = std::make_unique<SystemClock>();
    }
    const auto engine = EngineForPlan(*clock, options->value("plan"), &settings, error);
    if (!engine) {
        return Refuse(out, err, error);
    }
    CapturedPlanView view;
    if (!history->empty()) {
        // Steered up to the newest draw, which is fed as a live one: what start-up does.
        ReplaySteered(*engine, *history, history->size());
        const DrawRecord& newest = history->front();
        engine->feedDraw(newest.issue, newest.numbers, static_cast<int32_t>(clock->uptimeMs()), "");
        PlanPresenter presenter(*engine);
        presenter.setup(view, options->value("plan"));
        presenter.showPlan();
    }
    out << ToConsoleLineEnds(view.text());
    return 0;
}

} // namespace zorlith::cli
