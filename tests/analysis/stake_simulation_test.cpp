#include "analysis/stake_fan.h"
#include "analysis/stake_simulation.h"
#include "plan/plan_setup.h"
#include "predict/random_source.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

namespace zorlith {
namespace {

// A settled cycle as the back-test reports it: `fedDraws` bets, the last one won on a hit.
BacktestCycle Cycle(bool hit, int64_t fedDraws, double drawChance) {
    BacktestCycle cycle;
    cycle.hit = hit;
    cycle.fedDraws = fedDraws;
    cycle.drawChance = drawChance;
    return cycle;
}

BacktestCycle Hit(double q, int64_t fedDraws = 1) {
    return Cycle(true, fedDraws, q);
}

BacktestCycle Miss(double q, int64_t fedDraws = 1) {
    return Cycle(false, fedDraws, q);
}

struct Expected {
    double bankroll = 0.0;
    int64_t bets = 0;
    double staked = 0.0;
    double expectedNet = 0.0;
    double maxDrawdown = 0.0;
    int64_t largestStake = 0;
    bool ruined = false;
    bool targetReached = false;
};

struct HandRun {
    std::string name;
    StakeRules rules;
    std::vector<BacktestCycle> cycles;
    Expected expected;
};

void PrintTo(const HandRun& row, std::ostream* out) {
    *out << row.name;
}

StakeRules Rules(std::vector<int64_t> ladder, double bankroll, double edge = 1.0,
                 std::optional<double> odds = std::nullopt,
                 std::optional<double> target = std::nullopt) {
    StakeRules rules;
    rules.ladder = std::move(ladder);
    rules.bankroll = bankroll;
    rules.edgePercent = edge;
    rules.odds = odds;
    rules.target = target;
    return rules;
}

class StakeRunTest : public testing::TestWithParam<HandRun> {};

// Every figure worked out by hand, bet by bet, in the comments of the rows.
TEST_P(StakeRunTest, MatchesTheHandComputedSession) {
    const HandRun& row = GetParam();
    StakeRun run(row.rules);
    for (const BacktestCycle& cycle : row.cycles) {
        run.settle(cycle);
    }
    const Expected& want = row.expected;
    EXPECT_NEAR(run.bankroll(), want.bankroll, 1e-9);
    EXPECT_EQ(run.bets(), want.bets);
    EXPECT_NEAR(run.staked(), want.staked, 1e-9);
    EXPECT_NEAR(run.expectedNet(), want.expectedNet, 1e-9);
    EXPECT_NEAR(run.maxDrawdown(), want.maxDrawdown, 1e-9);
    EXPECT_EQ(run.largestStake(), want.largestStake);
    EXPECT_EQ(run.ruined(), want.ruined);
    EXPECT_EQ(run.targetReached(), want.targetReached);
    EXPECT_EQ(run.stopped(), want.ruined || want.targetReached);
}

INSTANTIATE_TEST_SUITE_P(
    HandComputed, StakeRunTest,
    testing::Values(
        // Odds 0.99 / 0.5 = 1.98: 10 → 10.98 → 9.98 → 10.96; each bet expects −0.01.
        HandRun{"FlatBetsAtTheDefaultEdge",
                Rules({1}, 10),
                {Hit(0.5), Miss(0.5), Hit(0.5)},
                {10.96, 3, 3, -0.03, 1.0, 1, false, false}},
        // Stakes 1, 2, 4 lost, the last rung lost so back to 1, lost, then 2 won at odds 2:
        // 100 → 99 → 97 → 93 → 92 → 94. Each bet expects stake · (2 · 0.25 − 1).
        HandRun{"LadderStartsAgainAfterItsLastRungIsLost",
                Rules({1, 2, 4}, 100, 1.0, 2.0),
                {Miss(0.25), Miss(0.25), Miss(0.25), Miss(0.25), Hit(0.25)},
                {94, 5, 10, -5, 8, 4, false, false}},
        // Odds 3.96 from the edge: 10 → 12.96 → 11.96 → 10.96, each bet expects −0.01.
        HandRun{"EdgeOddsFollowTheChanceOfTheBet",
                Rules({1}, 10),
                {Hit(0.25), Miss(0.25), Miss(0.25)},
                {10.96, 3, 3, -0.03, 2.0, 1, false, false}},
        // Fixed odds 3 on the same bets: 10 → 12 → 11 → 10, each bet expects 3 · 0.25 − 1.
        HandRun{"FixedOddsIgnoreTheChanceOfTheBet",
                Rules({1}, 10, 1.0, 3.0),
                {Hit(0.25), Miss(0.25), Miss(0.25)},
                {10, 3, 3, -0.75, 2.0, 1, false, false}},
        // 10 → 9 → 7 → 3; the next stake, 8, exceeds 3: ruined before that bet, and the
        // cycles after it make no bets.
        HandRun{"RuinedBeforeABetItCannotCover",
                Rules({1, 2, 4, 8}, 10, 0.0),
                {Miss(0.5), Miss(0.5), Miss(0.5), Hit(0.5), Hit(0.5)},
                {3, 3, 7, 0, 7, 4, true, false}},
        // A stake equal to the bankroll may still be placed: 3 → 2 → 0, then ruined.
        HandRun{"AStakeOfTheWholeBankrollIsPlaced",
                Rules({1, 2}, 3, 0.0),
                {Miss(0.5), Miss(0.5), Miss(0.5)},
                {0, 2, 3, 0, 3, 2, true, false}},
        // 10 → 11 → 12 reaches the target; the third hit is never bet.
        HandRun{"StopsOnceTheTargetIsReached",
                Rules({1}, 10, 0.0, std::nullopt, 12.0),
                {Hit(0.5), Hit(0.5), Hit(0.5)},
                {12, 2, 2, 0, 0, 1, false, true}},
        HandRun{"ABankrollAtTheTargetPlaysNothing",
                Rules({1}, 10, 0.0, std::nullopt, 10.0),
                {Hit(0.5)},
                {10, 0, 0, 0, 0, 0, false, true}},
        // Odds 1 / 0.1 = 10. A two-issue hit on its second draw: 1 lost, 2 won: 100 → 99 →
        // 117. A three-issue miss: 1, 2, 4 lost: 116 → 114 → 110, the ladder starts again.
        // Then 1 won: 119.
        HandRun{"ACycleBetsOncePerDrawFedWhileItWasOpen",
                Rules({1, 2, 4}, 100, 0.0),
                {Hit(0.1, 2), Miss(0.1, 3), Hit(0.1)},
                {119, 6, 11, 0, 7, 4, false, false}},
        // No draw verifies the prediction, so each bet expects to lose its whole stake.
        HandRun{"AnUnwinnableBetExpectsToLoseItsStake",
                Rules({5}, 100),
                {Miss(0.0), Miss(0.0)},
                {90, 2, 10, -10, 10, 5, false, false}}),
    [](const testing::TestParamInfo<HandRun>& row) { return row.param.name; });

struct QuantileRow {
    std::string name;
    int64_t runs;
    // The indexes ⌈f·runs⌉ − 1 for f = 0.05, 0.5, 0.95, worked out by hand.
    int64_t p05;
    int64_t median;
    int64_t p95;
};

void PrintTo(const QuantileRow& row, std::ostream* out) {
    *out << row.name;
}

class StakeTallyTest : public testing::TestWithParam<QuantileRow> {};

// Run i (1 to n) loses one bet of i, so the sorted finals are 1000 − n, …, 999 and the sorted
// deepest falls 1, …, n.
TEST_P(StakeTallyTest, QuantilesAreTheSortedValuesAtTheRoundedUpRank) {
    const QuantileRow& row = GetParam();
    StakeTally tally(1000);
    std::vector<StakeRules> rules;
    for (int64_t stake = row.runs; stake >= 1; --stake) {
        rules.push_back(Rules({stake}, 1000));
    }
    for (const StakeRules& rule : rules) {
        StakeRun run(rule);
        run.settle(Miss(0.5));
        tally.add(run);
    }
    const StakeSummary summary = tally.summary("计划", kStakeModeRandom, 7);
    const auto finalAt = [&](int64_t index) {
        return static_cast<double>(1000 - row.runs + index);
    };
    EXPECT_EQ(summary.plan, "计划");
    EXPECT_EQ(summary.mode, "random");
    EXPECT_EQ(summary.runs, row.runs);
    EXPECT_EQ(summary.draws, 7);
    EXPECT_EQ(summary.finalP05, finalAt(row.p05));
    EXPECT_EQ(summary.finalMedian, finalAt(row.median));
    EXPECT_EQ(summary.finalP95, finalAt(row.p95));
    EXPECT_EQ(summary.maxDrawdownMedian, static_cast<double>(row.median + 1));
    EXPECT_DOUBLE_EQ(summary.finalMean, 1000.0 - (static_cast<double>(row.runs) + 1) / 2);
    EXPECT_DOUBLE_EQ(summary.staked, (static_cast<double>(row.runs) + 1) / 2);
    EXPECT_EQ(summary.bets, 1.0);
    EXPECT_EQ(summary.largestStake, row.runs);
    EXPECT_EQ(summary.ahead, 0.0);
    EXPECT_EQ(summary.ruined, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Ranks, StakeTallyTest,
                         testing::Values(QuantileRow{"OneRun", 1, 0, 0, 0},
                                         QuantileRow{"ThreeRuns", 3, 0, 1, 2},
                                         QuantileRow{"TwentyRuns", 20, 0, 9, 18},
                                         QuantileRow{"HundredAndOneRuns", 101, 5, 50, 95}),
                         [](const testing::TestParamInfo<QuantileRow>& row) {
                             return row.param.name;
                         });

TEST(StakeTallyTest, SharesCountRunsAheadRuinedAndAtTheTarget) {
    const StakeRules rules = Rules({1, 2}, 3, 0.0, std::nullopt, 4.0);
    StakeTally tally(3);
    for (const auto& cycles : std::vector<std::vector<BacktestCycle>>{
             // 3 → 4: ahead, at the target.
             {Hit(0.5)},
             // 3 → 2 → 0, then a stake of 1 is too much: ruined.
             {Miss(0.5), Miss(0.5), Miss(0.5)},
             // 3 → 2 → 4: ahead, at the target.
             {Miss(0.5), Hit(0.5)}}) {
        StakeRun run(rules);
        for (const BacktestCycle& cycle : cycles) {
            run.settle(cycle);
        }
        tally.add(run);
    }
    const StakeSummary summary = tally.summary("p", kStakeModeDraws, 2);
    EXPECT_DOUBLE_EQ(summary.ahead, 2.0 / 3);
    EXPECT_DOUBLE_EQ(summary.ruined, 1.0 / 3);
    EXPECT_DOUBLE_EQ(summary.targetReached, 2.0 / 3);
    EXPECT_DOUBLE_EQ(summary.bets, 5.0 / 3);
    EXPECT_DOUBLE_EQ(summary.finalMean, 8.0 / 3);
    EXPECT_EQ(summary.largestStake, 2);
}

struct LadderText {
    std::string name;
    std::string text;
    std::optional<std::vector<int64_t>> ladder;
};

void PrintTo(const LadderText& row, std::ostream* out) {
    *out << row.name;
}

class StakeLadderTest : public testing::TestWithParam<LadderText> {};

TEST_P(StakeLadderTest, ReadsOnlyWholePositiveStakes) {
    EXPECT_EQ(ParseStakeLadder(GetParam().text), GetParam().ladder);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StakeLadderTest,
    testing::Values(
        LadderText{"Flat", "1", std::vector<int64_t>{1}},
        LadderText{"Doubling", "1,2,4,8", std::vector<int64_t>{1, 2, 4, 8}},
        LadderText{"LargestExactStake", "9007199254740992", std::vector<int64_t>{int64_t{1} << 53}},
        LadderText{"BeyondExactStakes", "9007199254740993", std::nullopt},
        LadderText{"Zero", "1,0", std::nullopt}, LadderText{"Negative", "-1", std::nullopt},
        LadderText{"Plus", "+1", std::nullopt}, LadderText{"Empty", "", std::nullopt},
        LadderText{"EmptyRung", "1,,2", std::nullopt},
        LadderText{"TrailingComma", "1,2,", std::nullopt},
        LadderText{"Blank", "1, 2", std::nullopt}, LadderText{"Fraction", "1.5", std::nullopt}),
    [](const testing::TestParamInfo<LadderText>& row) { return row.param.name; });

TEST(RandomDrawSourceTest, DrawsAreWholeOrdersOfTheCarsOnConsecutiveIssues) {
    RandomDrawSource source(7);
    // A refill overwrites whatever the list held and keeps every draw well formed.
    std::vector<BacktestDraw> draws(20, BacktestDraw{"x", std::string(29, 'x'), {"x"}, 0});
    source.fill(draws, 50);
    source.fill(draws, 300);
    ASSERT_EQ(draws.size(), 300U);
    for (size_t at = 0; at < draws.size(); ++at) {
        const BacktestDraw& draw = draws[at];
        EXPECT_EQ(draw.issue, std::to_string(at + 1));
        EXPECT_NE(draw.seedAddend, 0);
        ASSERT_EQ(draw.numbers.size(), 10U);
        std::string joined;
        for (const std::string& car : draw.numbers) {
            joined += (joined.empty() ? "" : ",") + car;
        }
        EXPECT_EQ(draw.numbersText, joined);
        const std::set<std::string> cars(draw.numbers.begin(), draw.numbers.end());
        EXPECT_EQ(cars, (std::set<std::string>{"01", "02", "03", "04", "05", "06", "07", "08", "09",
                                               "10"}));
    }
}

TEST(RandomDrawSourceTest, EveryCarIsEquallyLikelyAtEveryPlace) {
    RandomDrawSource source(11);
    std::vector<BacktestDraw> draws;
    constexpr int64_t kDraws = 200'000;
    source.fill(draws, kDraws);
    std::map<std::pair<size_t, std::string>, int64_t> counts;
    std::set<std::string> orders;
    for (const BacktestDraw& draw : draws) {
        for (size_t place = 0; place < 10; ++place) {
            ++counts[{place, draw.numbers[place]}];
        }
        orders.insert(draw.numbersText);
    }
    // Each of the 100 cells is binomial(n, 1/10); five standard deviations either side.
    const double mean = kDraws / 10.0;
    const double sd = std::sqrt(kDraws * 0.1 * 0.9);
    ASSERT_EQ(counts.size(), 100U);
    for (const auto& [cell, count] : counts) {
        EXPECT_NEAR(static_cast<double>(count), mean, 5 * sd) << cell.first << " " << cell.second;
    }
    // 200,000 draws among 3,628,800 orders repeat about 5,400 times on average (birthday
    // count n²/2N), far more only when orders are not uniform.
    const double repeats = static_cast<double>(kDraws - static_cast<int64_t>(orders.size()));
    const double expectedRepeats = 0.5 * kDraws * static_cast<double>(kDraws) / 3'628'800;
    EXPECT_NEAR(repeats, expectedRepeats, 5 * std::sqrt(expectedRepeats));
}

TEST(RandomDrawSourceTest, TheSeedDecidesTheDraws) {
    std::vector<BacktestDraw> first;
    std::vector<BacktestDraw> again;
    std::vector<BacktestDraw> other;
    RandomDrawSource(3).fill(first, 100);
    RandomDrawSource(3).fill(again, 100);
    RandomDrawSource(4).fill(other, 100);
    const auto texts = [](const std::vector<BacktestDraw>& draws) {
        std::vector<std::pair<std::string, int32_t>> out;
        for (const BacktestDraw& draw : draws) {
            out.emplace_back(draw.numbersText, draw.seedAddend);
        }
        return out;
    };
    EXPECT_EQ(texts(first), texts(again));
    EXPECT_NE(texts(first), texts(other));
}

// The exact distribution of a session on an even chance at fair odds (2), by dynamic
// programming over (rung, bankroll) bet by bet: each bet wins with probability 1/2, and a run
// whose next stake exceeds its bankroll stops there, ruined. Bankrolls stay whole numbers.
struct ExactSession {
    // P(final bankroll = b) over b = 0, 1, …
    std::vector<double> finals;
    double ruined = 0.0;
};

ExactSession ExactEvenSession(const std::vector<int64_t>& ladder, int64_t bankroll, int64_t bets) {
    // No bet gains more than the largest stake.
    const int64_t top = bankroll + bets * ladder.back() + 1;
    const size_t rungs = ladder.size();
    const auto index = [&](size_t rung, int64_t money) {
        return rung * static_cast<size_t>(top) + static_cast<size_t>(money);
    };
    std::vector<double> alive(rungs * static_cast<size_t>(top), 0.0);
    alive[index(0, bankroll)] = 1.0;
    ExactSession exact;
    exact.finals.assign(static_cast<size_t>(top), 0.0);
    for (int64_t bet = 0; bet < bets; ++bet) {
        std::vector<double> next(alive.size(), 0.0);
        for (size_t rung = 0; rung < rungs; ++rung) {
            const int64_t stake = ladder[rung];
            for (int64_t money = 0; money < top; ++money) {
                const double p = alive[index(rung, money)];
                if (p == 0.0) {
                    continue;
                }
                if (stake > money) {
                    exact.ruined += p;
                    exact.finals[static_cast<size_t>(money)] += p;
                    continue;
                }
                next[index(0, money + stake)] += p / 2;
                next[index(rung + 1 == rungs ? 0 : rung + 1, money - stake)] += p / 2;
            }
        }
        alive = std::move(next);
    }
    for (size_t rung = 0; rung < rungs; ++rung) {
        for (int64_t money = 0; money < top; ++money) {
            exact.finals[static_cast<size_t>(money)] += alive[index(rung, money)];
        }
    }
    return exact;
}

// The exact distribution of the deepest fall from an earlier peak of a ±1 walk of `steps`
// fair steps, by dynamic programming over (distance below the peak, deepest fall so far).
std::vector<double> ExactWalkDrawdowns(int64_t steps) {
    const auto size = static_cast<size_t>(steps + 1);
    std::vector<double> state(size * size, 0.0);
    state[0] = 1.0;
    for (int64_t step = 0; step < steps; ++step) {
        std::vector<double> next(state.size(), 0.0);
        for (size_t below = 0; below < size; ++below) {
            for (size_t deepest = below; deepest < size; ++deepest) {
                const double p = state[below * size + deepest];
                if (p == 0.0) {
                    continue;
                }
                next[(below == 0 ? 0 : below - 1) * size + deepest] += p / 2;
                next[(below + 1) * size + std::max(deepest, below + 1)] += p / 2;
            }
        }
        state = std::move(next);
    }
    std::vector<double> deepest(size, 0.0);
    for (size_t below = 0; below < size; ++below) {
        for (size_t fall = 0; fall < size; ++fall) {
            deepest[fall] += state[below * size + fall];
        }
    }
    return deepest;
}

double Mean(const std::vector<double>& distribution) {
    double mean = 0.0;
    for (size_t value = 0; value < distribution.size(); ++value) {
        mean += static_cast<double>(value) * distribution[value];
    }
    return mean;
}

double Variance(const std::vector<double>& distribution) {
    const double mean = Mean(distribution);
    double variance = 0.0;
    for (size_t value = 0; value < distribution.size(); ++value) {
        variance += std::pow(static_cast<double>(value) - mean, 2) * distribution[value];
    }
    return variance;
}

double Above(const std::vector<double>& distribution, int64_t bound) {
    double share = 0.0;
    for (size_t value = static_cast<size_t>(bound) + 1; value < distribution.size(); ++value) {
        share += distribution[value];
    }
    return share;
}

// A sample quantile at level f of `runs` draws from `distribution` lies where the exact
// distribution function crosses f, give or take four standard errors of a share.
void ExpectQuantile(const std::vector<double>& distribution, double value, double f, int64_t runs,
                    const char* what) {
    const auto at = static_cast<size_t>(value);
    ASSERT_EQ(static_cast<double>(at), value) << what;
    double below = 0.0;
    for (size_t v = 0; v < at && v < distribution.size(); ++v) {
        below += distribution[v];
    }
    const double upTo = below + (at < distribution.size() ? distribution[at] : 0.0);
    const double slack = 4 * std::sqrt(f * (1 - f) / static_cast<double>(runs));
    EXPECT_LE(below, f + slack) << what;
    EXPECT_GE(upTo, f - slack) << what;
}

class RandomSessionsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ConfigurePlan(engine, "冠军单双", PlanSettings{})); }

    FixedUptimeClock clock{0};
    PlanEngine engine{clock};
    static constexpr RandomSessions kSessions{10'000, 288, 1};
};

// Betting 1 at odds 2 on an even chance: the final bankroll is B + 2W − n with W binomial.
TEST_F(RandomSessionsTest, FlatBetsAtFairOddsFollowTheBinomial) {
    const StakeRules rules = Rules({1}, 1000, 0.0);
    const StakeSummary summary = SimulateRandomStakes(engine, kSessions, rules);
    const ExactSession exact = ExactEvenSession(rules.ladder, 1000, kSessions.draws);
    const auto runs = static_cast<double>(kSessions.runs);
    EXPECT_EQ(summary.plan, "冠军单双");
    EXPECT_EQ(summary.mode, "random");
    EXPECT_EQ(summary.runs, kSessions.runs);
    EXPECT_EQ(summary.draws, kSessions.draws);
    // One-issue cycles: every draw settles one cycle, one bet each.
    EXPECT_EQ(summary.bets, 288.0);
    EXPECT_EQ(summary.staked, 288.0);
    EXPECT_EQ(summary.expectedNet, 0.0);
    EXPECT_EQ(summary.largestStake, 1);
    EXPECT_EQ(summary.ruined, 0.0);
    EXPECT_NEAR(Mean(exact.finals), 1000.0, 1e-9);
    EXPECT_NEAR(summary.finalMean, 1000.0, 4 * std::sqrt(Variance(exact.finals) / runs));
    const double ahead = Above(exact.finals, 1000);
    EXPECT_NEAR(summary.ahead, ahead, 4 * std::sqrt(ahead * (1 - ahead) / runs));
    ExpectQuantile(exact.finals, summary.finalP05, 0.05, kSessions.runs, "p05");
    ExpectQuantile(exact.finals, summary.finalMedian, 0.5, kSessions.runs, "median");
    ExpectQuantile(exact.finals, summary.finalP95, 0.95, kSessions.runs, "p95");
    ExpectQuantile(ExactWalkDrawdowns(kSessions.draws), summary.maxDrawdownMedian, 0.5,
                   kSessions.runs, "drawdown");
}

// Doubling from 1 to 64 at odds 2 from a bankroll of 100: ruin is common, and the exact
// distribution (ruin included) still has mean 100.
TEST_F(RandomSessionsTest, ADoublingLadderAtFairOddsFollowsItsExactDistribution) {
    const StakeRules rules = Rules({1, 2, 4, 8, 16, 32, 64}, 100, 0.0);
    const StakeSummary summary = SimulateRandomStakes(engine, kSessions, rules);
    const ExactSession exact = ExactEvenSession(rules.ladder, 100, kSessions.draws);
    const auto runs = static_cast<double>(kSessions.runs);
    EXPECT_NEAR(Mean(exact.finals), 100.0, 1e-9);
    EXPECT_GT(exact.ruined, 0.1);
    EXPECT_NEAR(summary.finalMean, 100.0, 4 * std::sqrt(Variance(exact.finals) / runs));
    EXPECT_NEAR(summary.ruined, exact.ruined,
                4 * std::sqrt(exact.ruined * (1 - exact.ruined) / runs));
    const double ahead = Above(exact.finals, 100);
    EXPECT_NEAR(summary.ahead, ahead, 4 * std::sqrt(ahead * (1 - ahead) / runs));
    ExpectQuantile(exact.finals, summary.finalP05, 0.05, kSessions.runs, "p05");
    ExpectQuantile(exact.finals, summary.finalMedian, 0.5, kSessions.runs, "median");
    ExpectQuantile(exact.finals, summary.finalP95, 0.95, kSessions.runs, "p95");
    EXPECT_EQ(summary.expectedNet, 0.0);
    EXPECT_EQ(summary.largestStake, 64);
}

// At the default edge every bet expects to lose 1 % of its stake, whatever the ladder.
TEST_F(RandomSessionsTest, TheEdgeTakesItsShareOfEveryStake) {
    for (const std::vector<int64_t>& ladder : {std::vector<int64_t>{1}, {1, 2, 4, 8}}) {
        const StakeSummary summary =
            SimulateRandomStakes(engine, RandomSessions{2'000, 288, 5}, Rules(ladder, 1000));
        EXPECT_NEAR(summary.expectedNet, -0.01 * summary.staked, 1e-9 * summary.staked);
    }
}

TEST_F(RandomSessionsTest, TheSeedMakesARunReproducible) {
    const StakeRules rules = Rules({1, 2, 4}, 50);
    const auto figures = [&](uint64_t seed) {
        const StakeSummary s = SimulateRandomStakes(engine, RandomSessions{300, 100, seed}, rules);
        return std::vector<double>{s.bets,      s.staked,   s.expectedNet,
                                   s.finalMean, s.finalP05, s.finalP95,
                                   s.ahead,     s.ruined,   s.maxDrawdownMedian};
    };
    EXPECT_EQ(figures(9), figures(9));
    EXPECT_NE(figures(9), figures(10));
}

TEST_F(RandomSessionsTest, RealDrawsAreOneRun) {
    RandomDrawSource source(2);
    std::vector<BacktestDraw> draws;
    source.fill(draws, 40);
    const StakeSummary summary = SimulateStakes(engine, draws, Rules({1}, 1000, 0.0));
    EXPECT_EQ(summary.mode, "draws");
    EXPECT_EQ(summary.runs, 1);
    EXPECT_EQ(summary.draws, 40);
    EXPECT_EQ(summary.bets, 40.0);
    // One run: every quantile is its final bankroll, a whole number at odds 2.
    EXPECT_EQ(summary.finalP05, summary.finalMean);
    EXPECT_EQ(summary.finalP95, summary.finalMean);
    EXPECT_EQ(summary.finalMean, std::round(summary.finalMean));
    EXPECT_EQ(summary.ahead, summary.finalMean > 1000 ? 1.0 : 0.0);
}

std::vector<double> Figures(const StakeSummary& s) {
    return {static_cast<double>(s.runs),
            static_cast<double>(s.draws),
            s.bets,
            s.staked,
            s.expectedNet,
            s.finalMean,
            s.finalP05,
            s.finalMedian,
            s.finalP95,
            s.ahead,
            s.ruined,
            s.targetReached,
            static_cast<double>(s.largestStake),
            s.maxDrawdownMedian};
}

// Watching a simulation (progress, a fan) changes nothing of what it finds, and the fan ends
// where the final quantiles are.
TEST_F(RandomSessionsTest, AWatchedSimulationFindsWhatAnUnwatchedOneFinds) {
    const StakeRules rules = Rules({1, 2, 4, 8}, 100, 1.0, std::nullopt, 130.0);
    const RandomSessions sessions{200, 150, 4};
    const StakeSummary unwatched = SimulateRandomStakes(engine, sessions, rules);
    StakeFan fan(rules.bankroll, sessions.runs, sessions.draws);
    std::vector<int64_t> progress;
    const auto watched = SimulateRandomStakes(
        engine, sessions, rules,
        StakeWatch{nullptr, [&](int64_t finished) { progress.push_back(finished); }, &fan});
    ASSERT_TRUE(watched);
    EXPECT_EQ(Figures(*watched), Figures(unwatched));
    ASSERT_EQ(progress.size(), 200U);
    for (size_t at = 0; at < progress.size(); ++at) {
        EXPECT_EQ(progress[at], static_cast<int64_t>(at) + 1);
    }
    EXPECT_EQ(fan.runs(), sessions.runs);
    const std::vector<StakeFanPoint> points = fan.points();
    ASSERT_GE(points.size(), 2U);
    EXPECT_EQ(points.front().bankroll[0], 100.0);
    EXPECT_EQ(points.front().bankroll[4], 100.0);
    const StakeFanPoint& last = points.back();
    EXPECT_LE(last.bets, sessions.draws);
    EXPECT_EQ(last.bankroll[0], unwatched.finalP05);
    EXPECT_EQ(last.bankroll[2], unwatched.finalMedian);
    EXPECT_EQ(last.bankroll[4], unwatched.finalP95);
    for (const StakeFanPoint& point : points) {
        EXPECT_TRUE(std::ranges::is_sorted(point.bankroll)) << "after bet " << point.bets;
    }
}

TEST_F(RandomSessionsTest, ACancelStopsBeforeTheNextRun) {
    std::atomic<bool> cancel{false};
    int64_t lastFinished = 0;
    const auto result = SimulateRandomStakes(engine, RandomSessions{1'000, 50, 1}, Rules({1}, 100),
                                             StakeWatch{&cancel, [&](int64_t finished) {
                                                            lastFinished = finished;
                                                            cancel = finished == 7;
                                                        }});
    EXPECT_FALSE(result);
    EXPECT_EQ(lastFinished, 7);
}

// The path of one run, bet by bet, holds what the summary says: its count of bets, its final
// bankroll and its deepest fall, the last worked out here from the path alone.
TEST_F(RandomSessionsTest, TheRealPathHasTheBankrollAfterEveryBet) {
    RandomDrawSource source(8);
    std::vector<BacktestDraw> draws;
    source.fill(draws, 120);
    const StakeRules rules = Rules({1, 2, 4}, 50, 0.0);
    std::vector<double> path;
    const StakeSummary summary = SimulateStakes(engine, draws, rules, &path);
    EXPECT_EQ(Figures(summary), Figures(SimulateStakes(engine, draws, rules)));
    ASSERT_EQ(static_cast<double>(path.size()), summary.bets);
    EXPECT_EQ(path.back(), summary.finalMean);
    double peak = 50.0;
    double deepest = 0.0;
    double before = 50.0;
    for (const double bankroll : path) {
        // At odds 2 a bet of 1, 2 or 4 moves the bankroll by its stake either way.
        const double step = std::abs(bankroll - before);
        EXPECT_TRUE(step == 1 || step == 2 || step == 4) << step;
        peak = std::max(peak, bankroll);
        deepest = std::max(deepest, peak - bankroll);
        before = bankroll;
    }
    EXPECT_EQ(deepest, summary.maxDrawdownMedian);
}

// A simulation on a worker thread, while this thread makes predictions from the process's
// generator: neither disturbs the other.
TEST_F(RandomSessionsTest, ASimulationOnAWorkerAndPredictionsHereDoNotMeet) {
    const StakeRules rules = Rules({1, 2, 4, 8}, 300);
    const RandomSessions sessions{3'000, 288, 6};
    std::atomic<bool> done{false};
    StakeSummary onWorker;
    std::thread worker([&] {
        const FixedUptimeClock workerClock(0);
        PlanEngine own(workerClock);
        ConfigurePlan(own, "冠军5胆3期", PlanSettings{});
        onWorker = SimulateRandomStakes(own, sessions, rules);
        done = true;
    });
    ResetRandom();
    int64_t wrong = 0;
    int64_t rounds = 0;
    while (!done) {
        SeedRandom(1);
        wrong += RandomInRange(0, 32767) != 41 ? 1 : 0;
        ++rounds;
    }
    worker.join();
    EXPECT_EQ(wrong, 0) << "of " << rounds;
    PlanEngine here(clock);
    ConfigurePlan(here, "冠军5胆3期", PlanSettings{});
    EXPECT_EQ(Figures(onWorker), Figures(SimulateRandomStakes(here, sessions, rules)));
}

} // namespace
} // namespace zorlith
