/*
 * Checks that PlanNamePatterns turns a plan name into a kind with its subject, count and group
 * sizes, or refuses it. It also checks that PlanEngine::configure turns each accepted name into
 * exactly one new slot. The parameterised suite passes each ParseCase text to recognise and
 * compares the plan's fields only when a plan comes back. The configure tests each build a fresh
 * engine on a FakeClock. They check slot count, cycle length, display mode, slot naming, and that
 * an earlier slot keeps its own predictor after a later configure.
 */
#include "plan/plan_engine.h"
#include "support/fake_clock.h"
#include "support/row_name.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace testing_support;

// One row of the recognise table. A nullopt kind means the text must be refused, and then the
// numeric fields are never read. The defaults (zero counts, empty group sizes) are what a
// recognised kind without those values must report: ChampionOddEven expects count 0 and groupSizes
// "".
struct ParseCase {
    const char* name;
    const char* text;
    std::optional<PlanKind> kind;
    int32_t subject = 0;
    int32_t count = 0;
    const char* groupSizes = "";
};

// gtest finds this overload by argument-dependent lookup and uses it to print a failing row, so
// the report shows the quoted input text.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class PlanNamePatternsTest : public testing::TestWithParam<ParseCase> {};

TEST_P(PlanNamePatternsTest, RecognisesTheKindAndItsValues) {
    const PlanNamePatterns patterns;
    const auto& c = GetParam();
    const auto plan = patterns.recognise(c.text);
    // This is an ASSERT so a mismatch stops the test before *c.kind is read. If recognise accepted
    // "0号单双", the nullopt kind would otherwise be dereferenced.
    ASSERT_EQ(plan.has_value(), c.kind.has_value()) << c.text;
    if (!plan) {
        return;
    }
    EXPECT_EQ(plan->kind, *c.kind) << c.text;
    EXPECT_EQ(plan->subject, c.subject) << c.text;
    EXPECT_EQ(plan->count, c.count) << c.text;
    EXPECT_EQ(plan->groupSizes, c.groupSizes) << c.text;
}

// The values need not appear in the text. "7号车位置" reports count 5 and both sum kinds report count
// 2. The cycle in "冠军5胆3期" is not part of the plan. The text must match whole: surrounding spaces,
// trailing digits, place 0, a 10*10 combo, a full-width digit, top six, an empty name, a place
// without a kind and invalid UTF-8 are all refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanNamePatternsTest,
    testing::Values(
        ParseCase{"ChampionOddEven", "冠军单双", PlanKind::PlaceOddEven, 1},
        ParseCase{"RunnerUpBigSmallFiveIssues", "亚军大小5期", PlanKind::PlaceBigSmall, 2},
        ParseCase{"ThirdOddEven", "季军单双", PlanKind::PlaceOddEven, 3},
        ParseCase{"PlaceTenOddEven", "10号单双", PlanKind::PlaceOddEven, 10},
        ParseCase{"ChampionWithNumberSuffix", "冠号单双", PlanKind::PlaceOddEven, 1},
        ParseCase{"DigitWithRankSuffix", "3军大小", PlanKind::PlaceBigSmall, 3},
        ParseCase{"ChampionFiveNumbers", "冠军5胆3期", PlanKind::PlaceNumberSet, 1, 5},
        ParseCase{"ThirdTwelveNumbers", "季军12胆1期", PlanKind::PlaceNumberSet, 3, 12},
        ParseCase{"TopThreeCombo", "前3名5*5*5注", PlanKind::TopPlacesCombo, 1, 0, "5*5*5"},
        ParseCase{"TopTwoComboOfTenAndFive", "前2名10*5注", PlanKind::TopPlacesCombo, 1, 0, "10*5"},
        ParseCase{"CarSevenPosition", "7号车位置", PlanKind::CarPosition, 7, 5},
        ParseCase{"SumOddEven", "冠亚和值单双", PlanKind::SumOddEven, 1, 2},
        ParseCase{"SumBigSmall", "冠亚和值大小", PlanKind::SumBigSmall, 1, 2},
        ParseCase{"TopFiveSingleNumber", "前5独胆", PlanKind::TopSingleNumber, 1, 5},
        ParseCase{"PlaceZero", "0号单双", std::nullopt},
        ParseCase{"PlaceDoubleZero", "00号单双", std::nullopt},
        ParseCase{"TrailingSpace", "冠军单双 ", std::nullopt},
        ParseCase{"LeadingSpace", " 冠军单双", std::nullopt},
        ParseCase{"TrailingDigit", "冠军单双5", std::nullopt},
        ParseCase{"TopTwoComboOfTenAndTen", "前2名10*10注", std::nullopt},
        ParseCase{"FullWidthDigit", "１号单双", std::nullopt},
        ParseCase{"TopSixSingleNumber", "前6独胆", std::nullopt},
        ParseCase{"EmptyName", "", std::nullopt},
        ParseCase{"PlaceWithoutKind", "冠军", std::nullopt},
        ParseCase{"InvalidUtf8", "\xFF\xFE", std::nullopt},
        ParseCase{"InvalidByteInside", "冠\xFF军单双", std::nullopt}),
    RowName);

// configure(planName, slotName, cycle) appends at the back. The count is asserted before back() is
// read, so each check looks at the slot this name just added.
TEST(PlanEngineConfigureTest, EveryRecognisedNameAddsOneSlotWithTheGivenCycle) {
    const FakeClock clock{0, 0};
    PlanEngine engine(clock);
    const char* names[] = {"冠军单双",     "亚军大小5期",  "10号单双",
                           "冠军5胆3期",   "前3名5*5*5注", "7号车位置",
                           "冠亚和值单双", "冠亚和值大小", "前5独胆"};
    int32_t expectedSlots = 0;
    for (const char* name : names) {
        EXPECT_TRUE(engine.configure(name, name, 2)) << name;
        ++expectedSlots;
        ASSERT_EQ(engine.getSlotCount(), expectedSlots);
        const PlanSlot& slot = engine.slots().back();
        EXPECT_EQ(slot.name, name);
        EXPECT_EQ(slot.cycleIssues, 2) << name;
    }
}

// Odd/even and top-single kinds get mode 1. Number-set, car-position and combo kinds get mode 2,
// which renderSlot uses to print the current prediction once below the lines.
TEST(PlanEngineConfigureTest, DisplayModesFollowTheKind) {
    const FakeClock clock{0, 0};
    PlanEngine engine(clock);
    engine.configure("冠军单双", "a", 1);
    engine.configure("冠军5胆3期", "b", 1);
    engine.configure("7号车位置", "c", 1);
    engine.configure("前3名5*5*5注", "d", 1);
    engine.configure("前5独胆", "e", 1);
    std::vector<int32_t> modes;
    for (const auto& slot : engine.slots()) {
        modes.push_back(slot.displayMode);
    }
    // The order matches the configure calls because each accepted name is appended.
    EXPECT_EQ(modes, (std::vector<int32_t>{1, 2, 2, 2, 1}));
}

// An empty name, place zero and a text matching no pattern each return false without adding a
// slot, so the count stays 0.
TEST(PlanEngineConfigureTest, RefusedNamesLeaveTheEngineUnchanged) {
    const FakeClock clock{0, 0};
    PlanEngine engine(clock);
    EXPECT_FALSE(engine.configure("", "", 1));
    EXPECT_FALSE(engine.configure("0号单双", "x", 1));
    EXPECT_FALSE(engine.configure("随便", "x", 1));
    EXPECT_EQ(engine.getSlotCount(), 0);
}

TEST(PlanEngineConfigureTest, SlotNameMayDifferFromThePlanName) {
    const FakeClock clock{0, 0};
    PlanEngine engine(clock);
    // With an empty slot name, the name is rebuilt from the kind using the cycle passed in. The
    // plan name's 3 becomes 4.
    ASSERT_TRUE(engine.configure("冠军5胆3期", "", 4));
    // An empty slot name lets the kind build its own name, with the cycle it was given.
    EXPECT_EQ(engine.slotNameAt(1), "冠军5胆4期");
    // A given slot name replaces the plan name. findSlot and slotNameAt count slots from 1, so the
    // second slot is 2.
    ASSERT_TRUE(engine.configure("7号车位置", "车7", 1));
    EXPECT_EQ(engine.findSlot("车7"), 2);
}

TEST(PlanEngineConfigureTest, LaterConfigurationLeavesEarlierSlotsAlone) {
    const FakeClock clock{0, 0};
    PlanEngine engine(clock);
    ASSERT_TRUE(engine.configure("冠军单双", "一", 1));
    ASSERT_TRUE(engine.configure("亚军单双", "二", 1));
    // Place 1 holds 01 (odd) and place 2 holds 02 (even). The second configure must therefore have
    // made its own predictor for place 2 rather than changing the first slot's.
    const DrawNumbers draw = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10"};
    EXPECT_TRUE(engine.slots()[0].predictor->验证预测(draw, "单"));
    EXPECT_TRUE(engine.slots()[1].predictor->验证预测(draw, "双"));
}

} // namespace
} // namespace zorlith
