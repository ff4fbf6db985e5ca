#include "alerts/followed_plans.h"

#include "plan/plan_setup.h"

namespace zorlith {

std::optional<PlanOutcome> PlanFollower::afterFeed(const PlanSlot& slot, const DrawRecord& record) {
    DrawNumbers numbers;
    PlanEngine::parseNumbers(record.numbers, numbers);
    const FeedEffect effect = watch_.afterFeed(slot, record.issue, numbers);
    if (!effect.fed) {
        return std::nullopt;
    }
    PlanOutcome outcome{.plan = plan_};
    if (effect.settled) {
        outcome.outcome = effect.settled->hit ? FollowedOutcome::Hit : FollowedOutcome::Miss;
        if (openCycleLive_ || effect.openedChecked) {
            if (effect.settled->hit) {
                missStreak_ = 0;
                streakChance_ = 1.0;
            } else {
                if (!chances_) {
                    chances_ = std::make_unique<ChanceTable>(*slot.predictor);
                }
                ++missStreak_;
                streakChance_ *= 1.0 - CycleChance(chances_->chanceOf(effect.settled->prediction),
                                                   effect.settled->plannedIssues);
            }
        }
    }
    if (effect.settled || effect.voided || effect.openedChecked) {
        openCycleLive_ = true;
    }
    outcome.missStreak = missStreak_;
    outcome.streakChance = streakChance_;
    return outcome;
}

FollowedPlans::FollowedPlans(const Clock& clock, LiveFeedObserver& liveRecord, std::string mainPlan)
    : clock_(clock), liveRecord_(liveRecord), mainPlan_(std::move(mainPlan)),
      mainFollower_(mainPlan_) {}

void FollowedPlans::follow(const std::vector<std::string>& plans, const DrawHistory& history) {
    followed_ = plans;
    std::map<std::string, std::unique_ptr<OwnPlan>, std::less<>> kept;
    for (const std::string& plan : plans) {
        if (plan == mainPlan_ || kept.contains(plan)) {
            continue;
        }
        if (auto found = own_.find(plan); found != own_.end()) {
            kept.emplace(plan, std::move(found->second));
            continue;
        }
        auto own = std::make_unique<OwnPlan>(clock_, plan);
        if (!ConfigurePlan(own->engine, plan, PlanSettings{})) {
            continue;
        }
        for (auto record = history.rbegin(); record != history.rend(); ++record) {
            own->engine.feedDraw(record->issue, record->numbers, record->seed, "");
        }
        // Played without the next numbers, nothing steered the open cycle.
        own->follower.openCycleIsGenuine();
        kept.emplace(plan, std::move(own));
    }
    own_ = std::move(kept);
}

const PlanEngine* FollowedPlans::ownEngine(std::string_view plan) const {
    const auto found = own_.find(plan);
    return found == own_.end() ? nullptr : &found->second->engine;
}

std::vector<PlanOutcome> FollowedPlans::drawTaken(const DrawRecord& record) {
    std::vector<PlanOutcome> outcomes;
    for (const auto& [name, own] : own_) {
        const PlanSlot& slot = own->engine.slots().front();
        own->follower.beforeFeed(own->engine, slot);
        // Seeded like the main plan's live feeds.
        own->engine.feedDraw(record.issue, record.numbers, static_cast<int32_t>(clock_.uptimeMs()),
                             "");
        if (auto outcome = own->follower.afterFeed(slot, record)) {
            outcomes.push_back(std::move(*outcome));
        }
    }
    std::vector<PlanOutcome> ordered;
    for (const std::string& plan : followed_) {
        if (plan == mainPlan_) {
            if (mainOutcome_ && mainOutcomeIssue_ == record.issue) {
                ordered.push_back(*mainOutcome_);
            }
            continue;
        }
        for (PlanOutcome& outcome : outcomes) {
            if (outcome.plan == plan) {
                ordered.push_back(std::move(outcome));
                break;
            }
        }
    }
    return ordered;
}

void FollowedPlans::replayStarting() {
    mainFollower_.replayStarting();
    liveRecord_.replayStarting();
}

void FollowedPlans::liveFeedStarting(const PlanEngine& engine, const PlanSlot& slot) {
    mainFollower_.beforeFeed(engine, slot);
    liveRecord_.liveFeedStarting(engine, slot);
}

void FollowedPlans::liveFeedDone(const PlanSlot& slot, const DrawRecord& record) {
    mainOutcome_ = mainFollower_.afterFeed(slot, record);
    mainOutcomeIssue_ = record.issue;
    liveRecord_.liveFeedDone(slot, record);
}

} // namespace zorlith
