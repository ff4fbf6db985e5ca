/*
 * Checks the text each stake figure is written as, for a summary of many random sessions and for
 * the single run over real draws. Both summaries are fixed below and feed every row of one
 * parameterized suite. Each row names a figure and the text expected from each summary. The test
 * also requires every figure to have a non-empty title.
 */
#include "analysis/stake_report.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

// Many runs: shares read as two-decimal percents and money as two decimals, so 1015.0965 staked
// reads "1015.10" and a mean of 287.5 bets reads "287.50".
StakeSummary RandomSessionsSummary() {
    StakeSummary summary;
    summary.mode = kStakeModeRandom;
    summary.runs = 2000;
    summary.draws = 288;
    summary.bets = 287.5;
    summary.staked = 1015.0965;
    summary.expectedNet = -10.150965;
    summary.finalMean = 991.8325;
    summary.finalP05 = 743.4;
    summary.finalMedian = 1006.6;
    summary.finalP95 = 1144.38;
    summary.ahead = 0.6;
    summary.ruined = 0.0015;
    summary.targetReached = 0.0;
    summary.largestStake = 64;
    summary.maxDrawdownMedian = 138.3;
    return summary;
}

// One run over real draws: its four final figures are the same bankroll, and ruined and
// targetReached are left unset, which the rows expect to read as "否".
StakeSummary RealDrawsSummary() {
    StakeSummary summary;
    summary.mode = kStakeModeDraws;
    summary.runs = 1;
    summary.draws = 1000;
    summary.bets = 1000;
    summary.staked = 2830;
    summary.expectedNet = -28.3;
    summary.finalMean = summary.finalP05 = summary.finalMedian = summary.finalP95 = 1012.5;
    summary.ahead = 1.0;
    summary.largestStake = 8;
    summary.maxDrawdownMedian = 40.5;
    return summary;
}

// One figure with its expected text for the random-sessions summary and for the real-draws
// summary.
struct FigureRow {
    std::string name;
    StakeFigure figure;
    std::string random;
    std::string real;
};

void PrintTo(const FigureRow& row, std::ostream* out) {
    *out << row.name;
}

class StakeFigureTest : public testing::TestWithParam<FigureRow> {};

TEST_P(StakeFigureTest, RandomSessionsAndTheRealRunReadAsTheStakeTableWritesThem) {
    EXPECT_EQ(StakeFigureText(RandomSessionsSummary(), GetParam().figure), GetParam().random);
    EXPECT_EQ(StakeFigureText(RealDrawsSummary(), GetParam().figure), GetParam().real);
    EXPECT_FALSE(StakeFigureTitle(GetParam().figure).empty());
}

// The row name becomes the test name. The one run writes its whole bet count "1000" without
// decimals and its shares as yes or no, so an ahead of 1.0 reads "是".
INSTANTIATE_TEST_SUITE_P(
    Figures, StakeFigureTest,
    testing::Values(FigureRow{"Bets", StakeFigure::Bets, "287.50", "1000"},
                    FigureRow{"Staked", StakeFigure::Staked, "1015.10", "2830.00"},
                    FigureRow{"ExpectedNet", StakeFigure::ExpectedNet, "-10.15", "-28.30"},
                    FigureRow{"FinalMean", StakeFigure::FinalMean, "991.83", "1012.50"},
                    // One run has no spread to take quantiles of.
                    FigureRow{"FinalP05", StakeFigure::FinalP05, "743.40", "—"},
                    FigureRow{"FinalMedian", StakeFigure::FinalMedian, "1006.60", "—"},
                    FigureRow{"FinalP95", StakeFigure::FinalP95, "1144.38", "—"},
                    FigureRow{"Ahead", StakeFigure::Ahead, "60.00%", "是"},
                    FigureRow{"Ruined", StakeFigure::Ruined, "0.15%", "否"},
                    FigureRow{"TargetReached", StakeFigure::TargetReached, "0.00%", "否"},
                    FigureRow{"LargestStake", StakeFigure::LargestStake, "64", "8"},
                    FigureRow{"MaxDrawdown", StakeFigure::MaxDrawdown, "138.30", "40.50"}),
    [](const testing::TestParamInfo<FigureRow>& row) { return row.param.name; });

} // namespace
} // namespace zorlith
