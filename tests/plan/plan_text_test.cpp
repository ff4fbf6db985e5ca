/*
 * Checks the text layout of plan slots. It covers renderSlot for both display modes and different
 * cycle lengths, PlanTextWithStatistics with its totals and closing lines, the rounding in
 * HitRateText, and ToConsoleLineEnds. Slots are built by hand from Cycle rows, except where the
 * engine is fed draws to produce them. Every line ends in "\r\n".
 */
#include "plan/plan_text.h"
#include "support/row_name.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace testing_support;

// Builds a cycle from its first and last issue, state, prediction and the issue it was checked on.
// The last field is left empty.
PlanCycle Cycle(const char* first, const char* last, int32_t state, const char* prediction,
                const char* checked) {
    return PlanCycle{first, last, state, prediction, checked, ""};
}

class PlanTextTest : public testing::Test {
protected:
    FakeClock clock{0, 1000};
    PlanEngine engine{clock};
};

TEST_F(PlanTextTest, OneIssueCyclesShowPredictionAndOutcomeOnEachLine) {
    PlanSlot slot;
    slot.name = "冠军单双";
    slot.displayMode = 1;
    slot.cycleIssues = 1;
    slot.cycles = {Cycle("340", "340", kCycleHit, "单", "340"),
                   Cycle("341", "341", kCycleMiss, "双", "341"),
                   Cycle("342", "342", kCycleOpen, "单", "")};
    // A one-issue cycle shows only its first issue. Mode 1 puts the prediction in 【】 after the
    // name. A hit shows the checked issue and 中, a miss shows 无, and an open cycle shows 等开.
    EXPECT_EQ(engine.renderSlot(slot, ""), "340期 冠军单双【单】 <340期>→中\r\n"
                                           "341期 冠军单双【双】 <341期>→无\r\n"
                                           "342期 冠军单双【单】 等开\r\n");
}

TEST_F(PlanTextTest, DisplayModeTwoShowsTheCurrentPredictionOnceBelow) {
    PlanSlot slot;
    slot.name = "X";
    slot.displayMode = 2;
    slot.cycleIssues = 3;
    slot.cycles = {Cycle("338", "340", kCycleHit, "01 02", "339"),
                   Cycle("340", "342", kCycleMiss, "03 04", "342"),
                   Cycle("343", "345", kCycleOpen, "05 06", "")};
    // Mode 2 leaves the prediction off every line, puts the second argument before the name
    // ("TX"), and writes a miss as 挂. After two blank lines it adds the last cycle's prediction
    // with a leading space.
    EXPECT_EQ(engine.renderSlot(slot, "T"), "338-340期 TX <339期>→中\r\n"
                                            "340-342期 TX 挂\r\n"
                                            "343-345期 TX 等开\r\n"
                                            "\r\n\r\n 05 06\r\n");

    slot.cycles.resize(1);
    slot.cycles[0].state = kCycleOpen;
    // With a single open cycle, the block below shows that cycle's prediction, "01 02".
    EXPECT_EQ(engine.renderSlot(slot, ""), "338-340期 X 等开\r\n\r\n\r\n 01 02\r\n");
}

TEST_F(PlanTextTest, LayoutFollowsTheSlotsCurrentCycleLength) {
    PlanSlot slot;
    slot.name = "X";
    slot.displayMode = 1;
    slot.cycleIssues = 2;
    slot.cycles = {Cycle("7", "7", kCycleMiss, "p", "7")};
    // The slot's cycleIssues of 2, not the cycle's own span, picks the range layout "7-7期" and the
    // miss word 挂.
    EXPECT_EQ(engine.renderSlot(slot, ""), "7-7期 X【p】 挂\r\n");
}

// No cycles gives an empty string in both modes; mode 2 adds no prediction block either.
TEST_F(PlanTextTest, SlotWithoutCyclesRendersEmpty) {
    PlanSlot slot;
    slot.name = "X";
    for (int32_t mode : {1, 2}) {
        slot.displayMode = mode;
        EXPECT_EQ(engine.renderSlot(slot, "T"), "");
    }
}

// Feeding 340 (hit) and 341 (miss) leaves 342 open. The total of 3 counts the open cycle, so the
// rate is 1/3, written as 33.33%.
TEST_F(PlanTextTest, WholeTextWithStatistics) {
    engine.addSlot(ChampionOnePredictor("冠军单双", "单"));
    engine.setCycleIssues(1, "", 0);
    engine.feedDraw("340", kHitDraw, 5, "");
    engine.feedDraw("341", kMissDraw, 5, "");
    EXPECT_EQ(PlanTextWithStatistics(engine, "冠军单双"),
              "340期 冠军单双【单】 <340期>→中\r\n"
              "341期 冠军单双【单】 <341期>→无\r\n"
              "342期 冠军单双【单】 等开\r\n"
              "\r\n\r\n"
              "当前计划统计：总计3期，中1期，挂1期，中奖率为33.33%\r\n"
              "彩票有风险，投注需谨慎！\r\n\r\n");
}

// No slot has this name, so only the statistics block appears, with zero counts and a rate of 0.
TEST_F(PlanTextTest, UnknownPlanShowsEmptyStatistics) {
    EXPECT_EQ(PlanTextWithStatistics(engine, "冠军单双"),
              "\r\n\r\n当前计划统计：总计0期，中0期，挂0期，中奖率为0%\r\n"
              "彩票有风险，投注需谨慎！\r\n\r\n");
}

struct RateCase {
    const char* name;
    int32_t total;
    int32_t hits;
    const char* text;
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.hits << " of " << c.total;
}

class HitRateTextTest : public testing::TestWithParam<RateCase> {};

// The rate is hits/total×100 rounded half away from zero to two places, with trailing zeros
// dropped. For example, 17/32 = 53.125 becomes 53.13, 1/8 becomes 12.5, and 3/5 becomes 60. With
// total 0 the answer is 0.
TEST_P(HitRateTextTest, RoundsHalfAwayFromZeroToTwoDecimals) {
    EXPECT_EQ(HitRateText(GetParam().total, GetParam().hits), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HitRateTextTest,
    testing::Values(RateCase{"OneOfThree", 3, 1, "33.33"}, RateCase{"SixOfEleven", 11, 6, "54.55"},
                    RateCase{"OneOfEight", 8, 1, "12.5"}, RateCase{"OneOfSixteen", 16, 1, "6.25"},
                    RateCase{"SeventeenOfThirtyTwo", 32, 17, "53.13"},
                    RateCase{"TwoOfThree", 3, 2, "66.67"}, RateCase{"ThreeOfFive", 5, 3, "60"},
                    RateCase{"AllFour", 4, 4, "100"}, RateCase{"NoneOfFive", 5, 0, "0"},
                    RateCase{"NothingSettled", 0, 0, "0"},
                    RateCase{"ThirtyOfFiftyOne", 51, 30, "58.82"}),
    RowName);

// Only a "\r\n" pair loses its "\r". A lone "\r" is kept as it is.
TEST(ConsoleLineEndsTest, DropsCarriageReturnsOfLineEndsOnly) {
    EXPECT_EQ(ToConsoleLineEnds("a\r\nb\r\n\r\n"), "a\nb\n\n");
    EXPECT_EQ(ToConsoleLineEnds("a\rb\r"), "a\rb\r");
}

} // namespace
} // namespace zorlith
