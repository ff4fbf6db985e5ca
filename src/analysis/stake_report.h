#pragma once

#include "analysis/stake_simulation.h"

#include <nlohmann/json.hpp>
#include <string>

namespace zorlith {

// The members of a stake simulation, in their order: "plan", "mode", "runs", "draws", "bets",
// "staked", "expected_net", "final_mean", "final_p05", "final_median", "final_p95", "ahead",
// "ruined", "target_reached", "largest_stake", "max_drawdown_median". Counts (and the largest
// stake, a rung of the ladder) are integers; the other numbers are written as the shortest text
// that reads back as the same double.
nlohmann::ordered_json StakeJson(const StakeSummary& summary);

// The object on one line, ended by "\n".
std::string StakeJsonText(const StakeSummary& summary);

// A header line of the member names and one line of the figures.
std::string StakeCsvText(const StakeSummary& summary);

// The same figures for a person, the rules they were played by, and what a ladder can and cannot
// change.
std::string StakeTableText(const StakeSummary& summary, const StakeRules& rules);

// What every bet expects under the rules, and that a ladder does not change it.
std::string StakeExpectationSentence(const StakeSummary& summary, const StakeRules& rules);

} // namespace zorlith
