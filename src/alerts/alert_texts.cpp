#include "alerts/alert_texts.h"

#include "plan/plan_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace zorlith {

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
    case FollowedOutcome::Void:
        return "本轮无开奖";
    case FollowedOutcome::Open:
        break;
    }
    return "本轮未结束";
}

bool ReachesThreshold(const PlanOutcome& outcome, int32_t threshold) {
    return outcome.outcome == FollowedOutcome::Miss && outcome.missStreak == threshold;
}

std::string MissStreakText(const PlanOutcome& outcome) {
    const std::string count = std::to_string(outcome.missStreak);
    return outcome.plan + " 已连续 " + count + " 轮未中。随机情况下，" +
           std::to_string(outcome.settled) + " 轮中出现至少 " + count + " 轮连挂的机会约 " +
           ChancePercentText(
               ChanceOfMissRun(outcome.settled, outcome.meanChance, outcome.missStreak)) +
           "%；下一轮命中的机会仍是 " + PercentText(outcome.nextChance * 100.0) + "%。";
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
    return Alert{AlertKind::MissStreak, outcome.plan + " 连续未中", MissStreakText(outcome)};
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

std::vector<Alert> DrawAlerts(const std::vector<DrawOutcomes>& batch, int32_t streakThreshold) {
    if (batch.empty()) {
        return {};
    }
    if (batch.size() == 1) {
        const DrawOutcomes& only = batch.front();
        std::vector<Alert> alerts{NewDrawAlert(only.draw, only.outcomes)};
        for (const PlanOutcome& outcome : only.outcomes) {
            if (ReachesThreshold(outcome, streakThreshold)) {
                alerts.push_back(MissStreakAlert(outcome));
            }
        }
        return alerts;
    }
    // Draws that arrive together are told together: one notification, not one per draw.
    const DrawRecord& newest = batch.back().draw;
    std::string text = "最新一期开奖号码：" + newest.numbers;
    std::vector<std::string> plans;
    std::map<std::string, std::array<int32_t, 3>, std::less<>> tallies; // hits, misses, void
    std::vector<std::string> streaks;
    for (const DrawOutcomes& each : batch) {
        for (const PlanOutcome& outcome : each.outcomes) {
            if (!tallies.contains(outcome.plan)) {
                plans.push_back(outcome.plan);
            }
            auto& tally = tallies[outcome.plan];
            tally[0] += outcome.outcome == FollowedOutcome::Hit ? 1 : 0;
            tally[1] += outcome.outcome == FollowedOutcome::Miss ? 1 : 0;
            tally[2] += outcome.outcome == FollowedOutcome::Void ? 1 : 0;
            if (ReachesThreshold(outcome, streakThreshold)) {
                streaks.push_back(MissStreakText(outcome));
            }
        }
    }
    for (const std::string& plan : plans) {
        const auto& tally = tallies[plan];
        text += "\n" + plan + "：中" + std::to_string(tally[0]) + " 未中" +
                std::to_string(tally[1]) +
                (tally[2] > 0 ? " 无开奖" + std::to_string(tally[2]) : "");
    }
    for (const std::string& streak : streaks) {
        text += "\n" + streak;
    }
    return {Alert{AlertKind::NewDraw,
                  "补收 " + std::to_string(batch.size()) + " 期开奖（PK拾第" +
                      batch.front().draw.issue + "期至第" + newest.issue + "期）",
                  text}};
}

} // namespace zorlith
