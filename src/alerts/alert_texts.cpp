#include "alerts/alert_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

} // namespace zorlith
