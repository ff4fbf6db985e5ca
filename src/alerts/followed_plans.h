#pragma once

#include "analysis/plan_roster.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zorlith {

enum class FollowedOutcome { Open, Hit, Miss, Void };

// What one live draw did to a followed plan.
struct PlanOutcome {
    std::string plan;
    FollowedOutcome outcome = FollowedOutcome::Open;
    // The misses in a row among the genuine predictions settled since the plan was followed in
    // this session, this draw's included.
    int32_t missStreak = 0;
    // The genuine predictions settled since the plan was followed, and their mean chance.
    int32_t settled = 0;
    double meanChance = 0.0;
    // The chance of the cycle now open.
    double nextChance = 0.0;
};

// The plans the user follows, each a row of the roster: the alerts read the same engines and
// live records as the board and the plan text. Only genuine predictions (made before the draw
// that settled them) count towards a streak; a steered one is reported but not counted.
class FollowedPlans {
public:
    explicit FollowedPlans(const PlanRoster& roster) : roster_(roster) {}

    // The plans to follow by their labels, in the order their outcomes are reported. A plan
    // newly followed starts its count at the next live draw; one followed before keeps it.
    void follow(const std::vector<std::string>& labels);
    const std::vector<std::string>& followed() const { return followed_; }

    // The outcome of every followed plan for the live draw that has just reached every row of
    // the roster.
    std::vector<PlanOutcome> drawTaken();

private:
    struct Count {
        int32_t missStreak = 0;
        int32_t settled = 0;
        double chanceSum = 0.0;
    };

    const PlanRoster& roster_;
    std::vector<std::string> followed_;
    std::map<std::string, Count, std::less<>> counts_;
};

} // namespace zorlith
