/*
 * Tests how a plan definition is read and then run. A definition is a plan name followed by
 * single-blank-separated tokens for a selector (random, previous, opposite of previous, hot or
 * cold over a window, absent, fixed), a chase length and a dragon run. Accepted rows check every
 * parsed field, and refused rows check that the error starts with the shared prefix, names the
 * offending token and stays on one line. Player plans configured from a definition are then walked
 * through the engine draw by draw. Finally, selector predictions over bundled real draws are
 * compared with an independent recount.
 */
#include "base/number_text.h"
#include "plan/plan_definition.h"
#include "plan/plan_engine.h"
#include "plan/plan_setup.h"
#include "support/bundled_draws.h"
#include "support/row_name.h"
#include "support/test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

namespace zorlith {
namespace {

using namespace testing_support;

// Expected fields of one accepted definition: window is 0 for selectors without one, chase is
// empty without a chase token, and dragon is 0 without a dragon token.
struct Accepted {
    std::string name;
    std::string text;
    bool player;
    SelectorKind selector;
    int32_t window;
    std::optional<int32_t> chase;
    int32_t dragon;
    std::string fixed;
};

class DefinitionAcceptedTest : public testing::TestWithParam<Accepted> {};

TEST_P(DefinitionAcceptedTest, ReadsEveryToken) {
    const Accepted& row = GetParam();
    const PlanNamePatterns patterns;
    // A reading holds either a definition or an error text.
    const DefinitionReading reading = ReadPlanDefinition(row.text, patterns);
    ASSERT_TRUE(reading.definition) << reading.error;
    const PlanDefinition& definition = *reading.definition;
    EXPECT_EQ(definition.text, row.text);
    // Across these rows player is false only for the bare name; any token, even an explicit random
    // selector, sets it.
    EXPECT_EQ(definition.player, row.player);
    EXPECT_EQ(definition.selector.kind, row.selector);
    EXPECT_EQ(definition.selector.window, row.window);
    EXPECT_EQ(definition.chaseIssues, row.chase);
    EXPECT_EQ(definition.dragon, row.dragon);
    EXPECT_EQ(definition.selector.fixed, row.fixed);
}

// Fixed numbers are sorted and written as two digits, so 9,01,5 becomes 01 05 09, and a chase is
// accepted on a kind that allows only the random selector.
INSTANTIATE_TEST_SUITE_P(
    Definitions, DefinitionAcceptedTest,
    testing::Values(
        Accepted{"BareName", "冠军单双", false, SelectorKind::Random, 0, {}, 0, ""},
        Accepted{"ExplicitRandom", "冠军单双 随机", true, SelectorKind::Random, 0, {}, 0, ""},
        Accepted{
            "PreviousWithDragon", "冠军单双 上期 龙2", true, SelectorKind::Previous, 0, {}, 2, ""},
        Accepted{"OppositeOfTenthPlace",
                 "10号大小 反上期",
                 true,
                 SelectorKind::OppositePrevious,
                 0,
                 {},
                 0,
                 ""},
        Accepted{"TokensInAnyOrder", "亚军大小 龙20 追10期 热1000", true, SelectorKind::Hot, 1000,
                 10, 20, ""},
        Accepted{"ColdOfANumberSet", "冠军5胆3期 冷10", true, SelectorKind::Cold, 10, {}, 0, ""},
        Accepted{"AbsentNumbers", "季军3胆2期 遗漏 追1期", true, SelectorKind::Absent, 0, 1, 0, ""},
        Accepted{"FixedSetSortedAndPadded",
                 "冠军3胆3期 固定9,01,5",
                 true,
                 SelectorKind::Fixed,
                 0,
                 {},
                 0,
                 "01 05 09"},
        Accepted{"FixedSum", "冠亚和值大小 固定大", true, SelectorKind::Fixed, 0, {}, 0, "大"},
        Accepted{"ChaseOnARandomOnlyKind", "前5独胆 追3期", true, SelectorKind::Random, 0, 3, 0,
                 ""}),
    RowName);

struct Refused {
    std::string name;
    std::string text;
    // The token the refusal must name.
    std::string token;
};

class DefinitionRefusedTest : public testing::TestWithParam<Refused> {};

// Every refusal starts with the shared prefix, names the offending token and fits on one line.
TEST_P(DefinitionRefusedTest, NamesTheToken) {
    const Refused& row = GetParam();
    const PlanNamePatterns patterns;
    const DefinitionReading reading = ReadPlanDefinition(row.text, patterns);
    EXPECT_FALSE(reading.definition);
    EXPECT_TRUE(reading.error.starts_with(kDefinitionErrorPrefix)) << reading.error;
    EXPECT_NE(reading.error.find(row.token), std::string::npos) << reading.error;
    EXPECT_EQ(reading.error.find('\n'), std::string::npos) << reading.error;
}

// The rows bound windows to 10..1000, chases to 1..10 issues and dragons to 2..20, allow one
// selector and one chase, and need single blanks between tokens. Fixed numbers must lie in 1..10,
// fill the set and not repeat; a repeat is reported by the repeated number alone.
INSTANTIATE_TEST_SUITE_P(
    Refusals, DefinitionRefusedTest,
    testing::Values(Refused{"Empty", "", "没有计划名称"},
                    Refused{"UnknownName", "冠军单单 冷10", "冠军单单"},
                    Refused{"UnknownToken", "冠军单双 温10", "温10"},
                    Refused{"SelectorWithoutNumber", "冠军单双 热", "热"},
                    Refused{"ChaseWithoutItsEnd", "冠军单双 追3", "追3"},
                    Refused{"HotOfASum", "冠亚和值单双 热10", "热10"},
                    Refused{"AbsentOfAnAttribute", "冠军单双 遗漏", "遗漏"},
                    Refused{"OppositeOfANumberSet", "冠军5胆3期 反上期", "反上期"},
                    Refused{"PreviousOfACarsPlaces", "7号车位置 上期", "上期"},
                    Refused{"FixedOfACombination", "前3名5*5*5注 固定01", "固定01"},
                    Refused{"DragonOfANumberSet", "冠军5胆3期 龙3", "龙3"},
                    Refused{"DragonOfASum", "冠亚和值大小 龙3", "龙3"},
                    Refused{"PreviousOfAPlaceNoDrawHas", "11号单双 上期", "上期"},
                    Refused{"WindowBelowTen", "冠军单双 热9", "热9"},
                    Refused{"WindowAboveAThousand", "冠军单双 冷1001", "冷1001"},
                    Refused{"ChaseOfNone", "冠军单双 追0期", "追0期"},
                    Refused{"ChaseBeyondTen", "冠军单双 追11期", "追11期"},
                    Refused{"DragonOfOne", "冠军单双 龙1", "龙1"},
                    Refused{"DragonBeyondTwenty", "冠军单双 龙21", "龙21"},
                    Refused{"NegativeWindow", "冠军单双 热-10", "热-10"},
                    Refused{"TwoSelectors", "冠军单双 上期 冷10", "冷10"},
                    Refused{"ChaseTwice", "冠军单双 追2期 追3期", "追3期"},
                    Refused{"FixedSetTooSmall", "冠军5胆3期 固定01,02", "固定01,02"},
                    Refused{"FixedSetRepeatsANumber", "冠军3胆3期 固定01,01,02", "01"},
                    Refused{"FixedNumberBeyondTen", "冠军3胆3期 固定01,02,11", "11"},
                    Refused{"FixedEmptyNumber", "冠军3胆3期 固定01,,02", "固定01,,02"},
                    Refused{"FixedBigOfAnOddEvenPlan", "冠军单双 固定大", "大"},
                    Refused{"TwoBlanks", "冠军单双  冷10", "冠军单双  冷10"},
                    Refused{"TrailingBlank", "冠军单双 ", "冠军单双 "},
                    Refused{"LeadingBlank", " 冠军单双", " 冠军单双"}),
    RowName);

// Ten cars with `champion` first and the others ascending after it.
std::string WithChampion(int32_t champion) {
    // Champion first, then the other nine cars ascending, so WithChampion(3) gives
    // 03,01,02,04,05,06,07,08,09,10.
    std::string numbers = TwoDigitText(champion);
    for (int32_t car = 1; car <= 10; ++car) {
        if (car != champion) {
            numbers += "," + TwoDigitText(car);
        }
    }
    return numbers;
}

class PlayerWalkTest : public testing::Test {
protected:
    void configure(std::string_view definition) {
        ASSERT_TRUE(ConfigurePlan(engine, definition, PlanSettings{}));
    }
    void feed(int64_t issue, int32_t champion) {
        // Every walk uses draw seed 1 and no next draw, so cycles run live.
        ASSERT_TRUE(engine.feedDraw(std::to_string(issue), WithChampion(champion), 1, ""));
    }
    const std::vector<PlanCycle>& cycles() const { return engine.slots().front().cycles; }

    FakeClock clock{0, 1000};
    PlanEngine engine{clock};
};

TEST_F(PlayerWalkTest, TheFirstCycleOpensAfterTheFirstDraw) {
    configure("冠军单双 上期");
    feed(100, 3);
    // A player plan opens no cycle at the draw's own issue: its first cycle starts at 101, and the
    // previous selector copies champion 3's outcome.
    ASSERT_EQ(cycles().size(), 1u);
    EXPECT_EQ(cycles()[0].firstIssue, "101");
    EXPECT_EQ(cycles()[0].lastIssue, "101");
    EXPECT_EQ(cycles()[0].state, kCycleOpen);
    EXPECT_EQ(cycles()[0].prediction, "单");
    EXPECT_EQ(engine.slots().front().name, "冠军单双 上期");
}

TEST_F(PlayerWalkTest, AHitSettlesAndTheNextCycleFollowsTheNewDraw) {
    configure("冠军单双 反上期");
    feed(100, 3);
    feed(101, 4);
    ASSERT_EQ(cycles().size(), 2u);
    EXPECT_EQ(cycles()[0].state, kCycleHit);
    EXPECT_EQ(cycles()[0].checkedIssue, "101");
    // The opposite of champion 3's outcome hit against champion 4, and the next prediction is the
    // opposite of 4's.
    EXPECT_EQ(cycles()[1].prediction, "单");
}

TEST_F(PlayerWalkTest, AChaseStaysOpenUntilItsLastIssue) {
    configure("冠军单双 固定单 追2期");
    feed(100, 1);
    feed(101, 2);
    // The two-issue chase spans 101 and 102, and the miss at 101 leaves it open.
    ASSERT_EQ(cycles().size(), 1u);
    EXPECT_EQ(cycles()[0].state, kCycleOpen);
    EXPECT_EQ(cycles()[0].checkedIssue, "101");
    feed(102, 4);
    ASSERT_EQ(cycles().size(), 2u);
    EXPECT_EQ(cycles()[0].state, kCycleMiss);
    EXPECT_EQ(cycles()[1].firstIssue, "103");
    EXPECT_EQ(cycles()[1].lastIssue, "104");
}

TEST_F(PlayerWalkTest, ADrawPastTheCycleVoidsItAndOpensTheNext) {
    configure("冠军单双 上期");
    feed(100, 3);
    feed(105, 2);
    ASSERT_EQ(cycles().size(), 2u);
    EXPECT_EQ(cycles()[0].state, kCycleVoid);
    EXPECT_EQ(cycles()[1].firstIssue, "106");
    // The void cycle gives way to one at 106 whose prediction follows champion 2 of the draw at
    // 105.
    EXPECT_EQ(cycles()[1].prediction, "双");
}

TEST_F(PlayerWalkTest, TheDragonWaitsForItsRunAndThenBetsAgainstIt) {
    configure("冠军单双 反上期 龙3");
    feed(100, 1);
    feed(101, 3);
    // Champions 1 and 3 make a run of two odd outcomes, one short of the dragon's 3, so no cycle
    // opens and no prediction is given.
    EXPECT_TRUE(cycles().empty());
    EXPECT_EQ(engine.currentPredictionAt(1), "");
    feed(102, 5);
    ASSERT_EQ(cycles().size(), 1u);
    EXPECT_EQ(cycles()[0].firstIssue, "103");
    // Champion 5 completes the run of three, and the plan bets against it.
    EXPECT_EQ(cycles()[0].prediction, "双");
    // The hit breaks the run, so the plan waits again with no prediction of its own.
    feed(103, 2);
    ASSERT_EQ(cycles().size(), 1u);
    EXPECT_EQ(cycles()[0].state, kCycleHit);
    EXPECT_EQ(engine.currentPredictionAt(1), "");
}

TEST_F(PlayerWalkTest, ADrawTheEngineSkipsJoinsNoHistory) {
    configure("冠军单双 上期");
    ASSERT_TRUE(engine.feedDraw("100", WithChampion(3), 0, ""));
    // A zero draw seed is accepted, but the draw opens no cycle.
    EXPECT_TRUE(cycles().empty());
}

TEST_F(PlayerWalkTest, RandomPlaysThePlansOwnPicksAfterTheDraw) {
    configure("冠军单双 随机");
    PlanEngine bare(clock);
    ConfigurePlan(bare, "冠军单双", PlanSettings{});
    feed(100, 3);
    // The name's engine opens its cycle for the issue it is fed; its next one is seeded by the
    // same draw as the player's first.
    bare.feedDraw("99", WithChampion(1), 1, "");
    bare.feedDraw("100", WithChampion(3), 1, "");
    // Both open cycles are seeded by the same draw 100 with seed 1, so the predictions agree.
    EXPECT_EQ(engine.currentPredictionAt(1), bare.currentPredictionAt(1));
}

// The selectors against a plain recount of every draw fed, over real draws: what the engine
// keeps by the draw must be what counting from scratch gives.
struct Recount {
    std::string name;
    std::string definition;
};

class SelectorRecountTest : public testing::TestWithParam<Recount> {};

// Keeps the first size numbers of the ranked order, then sorts them and joins their two-digit
// forms with blanks.
std::string ExpectedSet(std::vector<int32_t> order, size_t size) {
    order.resize(size);
    std::ranges::sort(order);
    std::string text;
    for (const int32_t n : order) {
        text += (text.empty() ? "" : " ") + TwoDigitText(n);
    }
    return text;
}

std::string Recounted(const PlanDefinition& definition, const std::vector<int32_t>& seen) {
    // The window is clipped to the draws seen so far, so a window of 1000 over fewer draws counts
    // them all.
    const int32_t window =
        std::min<int32_t>(definition.selector.window, static_cast<int32_t>(seen.size()));
    std::array<int64_t, 11> count{};
    for (size_t i = seen.size() - static_cast<size_t>(window); i < seen.size(); ++i) {
        ++count[static_cast<size_t>(seen[i])];
    }
    std::vector<int32_t> numbers(10);
    std::iota(numbers.begin(), numbers.end(), 1);
    const auto size = static_cast<size_t>(definition.plan.count);
    switch (definition.selector.kind) {
    case SelectorKind::Hot:
    case SelectorKind::Cold: {
        const bool hot = definition.selector.kind == SelectorKind::Hot;
        // Stable sorting keeps tied numbers in ascending order, the tie-break the engine must
        // reproduce.
        std::ranges::stable_sort(numbers, [&](int32_t a, int32_t b) {
            const int64_t left = count[static_cast<size_t>(a)];
            const int64_t right = count[static_cast<size_t>(b)];
            return hot ? left > right : left < right;
        });
        return ExpectedSet(numbers, size);
    }
    case SelectorKind::Absent: {
        std::array<int64_t, 11> absent{};
        for (int32_t n = 1; n <= 10; ++n) {
            // Distance from the newest draw back to the number's last appearance: 0 if just drawn,
            // and the number of draws seen if it never appeared.
            const auto last = std::find(seen.rbegin(), seen.rend(), n);
            absent[static_cast<size_t>(n)] = last - seen.rbegin();
        }
        std::ranges::stable_sort(numbers, [&](int32_t a, int32_t b) {
            return absent[static_cast<size_t>(a)] > absent[static_cast<size_t>(b)];
        });
        return ExpectedSet(numbers, size);
    }
    default: {
        std::vector<int32_t> run;
        for (size_t i = 0; i < size; ++i) {
            // Consecutive numbers from the last value, wrapping past 10: a last value of 8 with
            // size 5 gives 8, 9, 10, 1, 2, written 01 02 08 09 10.
            run.push_back((seen.back() - 1 + static_cast<int32_t>(i)) % 10 + 1);
        }
        return ExpectedSet(run, size);
    }
    }
}

TEST_P(SelectorRecountTest, EveryPredictionMatchesARecount) {
    const PlanNamePatterns patterns;
    const PlanDefinition definition =
        *ReadPlanDefinition(GetParam().definition, patterns).definition;
    FakeClock clock{0, 1000};
    PlanEngine engine(clock);
    ConfigurePlan(engine, definition, PlanSettings{});
    std::vector<int32_t> seen;
    for (const BacktestDraw& draw : BundledBacktestDraws(1500)) {
        engine.feedParsedDraw(draw.issue, draw.numbersText, draw.numbers, 1, {});
        // subject is the 1-based place the selector watches.
        seen.push_back(TextToInt(draw.numbers[static_cast<size_t>(definition.plan.subject - 1)]));
        const PlanCycle& current = engine.slots().front().cycles.back();
        // Only a cycle opened by this draw and not yet checked is compared with the recount of the
        // draws up to it.
        if (current.state == kCycleOpen && current.checkedIssue.empty()) {
            ASSERT_EQ(current.prediction, Recounted(definition, seen)) << "after " << draw.issue;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Selectors, SelectorRecountTest,
                         testing::Values(Recount{"HotOfTheShortestWindow", "冠军5胆3期 热10"},
                                         Recount{"ColdOfALongWindow", "亚军3胆2期 冷300"},
                                         Recount{"HotOfAllDrawsSoFar", "季军4胆2期 热1000"},
                                         Recount{"Absent", "冠军5胆3期 遗漏"},
                                         Recount{"PreviousWrapsPastTen", "亚军5胆3期 上期"}),
                         RowName);

} // namespace
} // namespace zorlith
