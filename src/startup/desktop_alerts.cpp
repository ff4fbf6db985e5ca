#include "startup/desktop_alerts.h"

#include "startup/issue_clock.h"
#include "startup/plan_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
    if (effect.settled || effect.openedChecked) {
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

std::string ChancePercentText(double chance) {
    const double percent = chance * 100.0;
    if (percent <= 0.0) {
        return "0";
    }
    // Two significant digits; at least one decimal, at most as many as a double can mean.
    const int decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(percent))), 1, 15);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, percent);
    return text;
}

namespace {

std::string OutcomeText(FollowedOutcome outcome) {
    switch (outcome) {
    case FollowedOutcome::Hit:
        return "中";
    case FollowedOutcome::Miss:
        return "未中";
    case FollowedOutcome::Open:
        break;
    }
    return "本轮未结束";
}

} // namespace

Alert NewDrawAlert(const DrawRecord& draw, const std::vector<PlanOutcome>& outcomes) {
    std::string text = "开奖号码：" + draw.numbers;
    for (const PlanOutcome& outcome : outcomes) {
        text += "\n" + outcome.plan + "：" + OutcomeText(outcome.outcome);
    }
    return Alert{AlertKind::NewDraw, "PK拾第" + draw.issue + "期已开奖", text};
}

Alert MissStreakAlert(const PlanOutcome& outcome) {
    const std::string count = std::to_string(outcome.missStreak);
    return Alert{AlertKind::MissStreak, outcome.plan + " 连续未中",
                 outcome.plan + " 已连续 " + count + " 期未中（随机情况下连续 " + count +
                     " 期未中的机会约为 " + ChancePercentText(outcome.streakChance) + "%）"};
}

Alert LateDrawAlert(const std::string& issue, int64_t secondsLate) {
    return Alert{AlertKind::LateDraw, "开奖延迟",
                 "PK拾第" + issue + "期已过预定开奖时间 " + std::to_string(secondsLate) +
                     " 秒，仍未收到开奖结果"};
}

Alert ServiceDownAlert() {
    return Alert{AlertKind::ServiceDown, "开奖服务无法连接",
                 "最近的开奖查询都失败了，程序会继续按时查询"};
}

Alert ServiceBackAlert() {
    return Alert{AlertKind::ServiceBack, "开奖服务已恢复", "开奖查询又能得到答复了"};
}

std::string ReachabilityTransport::post(const std::string& url, const std::string& body) {
    return record(inner_.post(url, body));
}

std::string ReachabilityTransport::getUrl(const std::string& url) {
    return record(inner_.getUrl(url));
}

std::string ReachabilityTransport::record(std::string reply) {
    if (!reply.empty()) {
        failingSince_.reset();
        return reply;
    }
    lastFailure_ = clock_.unixNow();
    if (!failingSince_) {
        failingSince_ = lastFailure_;
    }
    return reply;
}

std::vector<Alert> DrawAlerts(const DrawRecord& draw, const std::vector<PlanOutcome>& outcomes,
                              int32_t streakThreshold) {
    std::vector<Alert> alerts{NewDrawAlert(draw, outcomes)};
    for (const PlanOutcome& outcome : outcomes) {
        if (outcome.outcome == FollowedOutcome::Miss && outcome.missStreak == streakThreshold) {
            alerts.push_back(MissStreakAlert(outcome));
        }
    }
    return alerts;
}

std::vector<Alert> AlertWatch::check() {
    std::vector<Alert> alerts;
    const int64_t now = clock_.unixNow();
    const int64_t due = issueClock_.nextDrawTime();
    if (due > 0 && due != lateReportedFor_ && now - due > kLateAfterSeconds) {
        lateReportedFor_ = due;
        alerts.push_back(LateDrawAlert(issueClock_.current().coming.issue, now - due));
    }
    // One failed poll may be a passing fault; polls failing for a whole poll interval are not.
    const std::optional<int64_t> failingSince = transport_.failingSince();
    if (!serviceDown_ && failingSince &&
        transport_.lastFailure() - *failingSince >= IssueClock::kPollInterval) {
        serviceDown_ = true;
        alerts.push_back(ServiceDownAlert());
    } else if (serviceDown_ && !failingSince) {
        serviceDown_ = false;
        alerts.push_back(ServiceBackAlert());
    }
    return alerts;
}

} // namespace zorlith
