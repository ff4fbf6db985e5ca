#pragma once

#include "analysis/stake_simulation.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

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

// The figures of a simulation as the stake window lists them, in order.
enum class StakeFigure {
    Bets,
    Staked,
    ExpectedNet,
    FinalMean,
    FinalP05,
    FinalMedian,
    FinalP95,
    Ahead,
    Ruined,
    TargetReached,
    LargestStake,
    MaxDrawdown,
};
inline constexpr std::array<StakeFigure, 12> kStakeFigures = {
    StakeFigure::Bets,          StakeFigure::Staked,       StakeFigure::ExpectedNet,
    StakeFigure::FinalMean,     StakeFigure::FinalP05,     StakeFigure::FinalMedian,
    StakeFigure::FinalP95,      StakeFigure::Ahead,        StakeFigure::Ruined,
    StakeFigure::TargetReached, StakeFigure::LargestStake, StakeFigure::MaxDrawdown};

std::string_view StakeFigureTitle(StakeFigure figure);
// The figure as the stake table writes it: for random sessions the means over the runs, the
// quantiles and the shares in percent; for the one run of real draws its own figures, "是" or
// "否" for the shares, and "—" for the quantiles that one run does not have.
std::string StakeFigureText(const StakeSummary& summary, StakeFigure figure);

} // namespace zorlith
