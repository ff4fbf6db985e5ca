#pragma once

#include "analysis/chance.h"
#include "analysis/settlement_watch.h"
#include "base/clock.h"
#include "draws/draw_history.h"
#include "plan/plan_presenter.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorlith {

enum class FollowedOutcome { Open, Hit, Miss };

// What one live draw did to a followed plan.
struct PlanOutcome {
    std::string plan;
    FollowedOutcome outcome = FollowedOutcome::Open;
    // The misses in a row of the plan's cycles settled by live draws, this draw's included.
    int32_t missStreak = 0;
    // The chance that those cycles all miss when the draws are random: the product of 1 − p.
    double streakChance = 1.0;
};

// Follows one plan's cycles as live draws settle them. Only cycles opened by live draws count
// towards a streak; a cycle that a replay steered is reported but not counted.
class PlanFollower {
public:
    explicit PlanFollower(std::string plan) : plan_(std::move(plan)) {}

    void replayStarting() { openCycleLive_ = false; }
    // The open cycle was predicted without knowing its draw, as a live feed predicts.
    void openCycleIsGenuine() { openCycleLive_ = true; }
    void beforeFeed(const PlanEngine& engine, const PlanSlot& slot) {
        watch_.beforeFeed(engine, slot);
    }
    // Nothing when the engine did not take the draw.
    std::optional<PlanOutcome> afterFeed(const PlanSlot& slot, const DrawRecord& record);

private:
    std::string plan_;
    SettlementWatch watch_;
    std::unique_ptr<ChanceTable> chances_;
    bool openCycleLive_ = false;
    int32_t missStreak_ = 0;
    double streakChance_ = 1.0;
};

// The plans the user follows. The main plan is seen through the presenter's live feeds (this
// stands between the presenter and its live record); every other followed plan runs in its own
// engine, configured as start-up configures the main plan and fed the same live draws.
class FollowedPlans final : public LiveFeedObserver {
public:
    FollowedPlans(const Clock& clock, LiveFeedObserver& liveRecord, std::string mainPlan);

    // The plans to follow, in the order their outcomes are reported. A plan newly followed gets
    // its engine and plays the stored draws, oldest first, as live draws, so that its next cycle
    // is predicted before the next draw; its streak starts at the next live draw.
    void follow(const std::vector<std::string>& plans, const DrawHistory& history);
    const std::vector<std::string>& followed() const { return followed_; }
    // The engine of a followed plan other than the main plan; null when there is none.
    const PlanEngine* ownEngine(std::string_view plan) const;

    // The outcome of every followed plan for a live draw the presenter has just fed.
    std::vector<PlanOutcome> drawTaken(const DrawRecord& record);

    void replayStarting() override;
    void liveFeedStarting(const PlanEngine& engine, const PlanSlot& slot) override;
    void liveFeedDone(const PlanSlot& slot, const DrawRecord& record) override;
    std::string statisticsLine() const override { return liveRecord_.statisticsLine(); }

private:
    struct OwnPlan {
        explicit OwnPlan(const Clock& clock, const std::string& name)
            : engine(clock), follower(name) {}
        PlanEngine engine;
        PlanFollower follower;
    };

    const Clock& clock_;
    LiveFeedObserver& liveRecord_;
    std::string mainPlan_;
    PlanFollower mainFollower_;
    std::optional<PlanOutcome> mainOutcome_;
    std::string mainOutcomeIssue_;
    std::vector<std::string> followed_;
    std::map<std::string, std::unique_ptr<OwnPlan>, std::less<>> own_;
};

} // namespace zorlith
