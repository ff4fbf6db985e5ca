/*
 * Tests PlanEngine's settings, its slots addressed by name or by 1-based index, and the plan
 * title. Fresh, configured and reset engines each carry their own defaults. Name lookups reach
 * only the first slot of a duplicate name, and unknown names or indexes yield empty results.
 * Copies are deep, and clearing cycles keeps slots and settings. The title prefixes rendered lines
 * and sets the plan seed. The static helpers are also covered: parsing comma-separated draw
 * numbers and issue arithmetic.
 */
#include "plan/plan_engine.h"
#include "plan/plan_setup.h"
#include "support/row_name.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace testing_support;

class PlanEngineTest : public testing::Test {
protected:
    FakeClock clock{0, 1000};
    PlanEngine engine{clock};
};

TEST_F(PlanEngineTest, FreshEngineDefaults) {
    EXPECT_EQ(engine.hitPercent(), 80);
    EXPECT_EQ(engine.wipeOnLosingStreak(), 1);
    EXPECT_EQ(engine.historyLimit(), 0);
    EXPECT_EQ(engine.getSlotCount(), 0);
    EXPECT_EQ(engine.getPlanTitle(), "");
    EXPECT_EQ(engine.planSeed(), 0);
}

TEST_F(PlanEngineTest, StartUpConfiguration) {
    ASSERT_TRUE(ConfigurePlan(engine, "冠军5胆3期", PlanSettings{}));
    // Configuring from a definition replaces the fresh defaults with hit percent 60, wipe off and
    // one-issue cycles.
    EXPECT_EQ(engine.hitPercent(), 60);
    EXPECT_EQ(engine.wipeOnLosingStreak(), 0);
    EXPECT_EQ(engine.historyLimit(), 0);
    ASSERT_EQ(engine.getSlotCount(), 1);
    EXPECT_EQ(engine.slots()[0].cycleIssues, 1);
    EXPECT_EQ(engine.slots()[0].name, "冠军5胆3期");
}

TEST_F(PlanEngineTest, ResetClearsEverything) {
    engine.setPlanTitle("甲");
    engine.addSlot(ChampionOnePredictor());
    engine.setHistoryLimit(5);
    engine.reset();
    EXPECT_EQ(engine.getSlotCount(), 0);
    EXPECT_EQ(engine.getPlanTitle(), "");
    EXPECT_EQ(engine.planSeed(), 0);
    // After reset the hit percent is 0, unlike a fresh engine's 80, while the wipe rule returns to
    // 1.
    EXPECT_EQ(engine.hitPercent(), 0);
    EXPECT_EQ(engine.wipeOnLosingStreak(), 1);
    EXPECT_EQ(engine.historyLimit(), 0);
}

TEST_F(PlanEngineTest, AddSlotTakesNameModeCycleAndNameSeedFromThePredictor) {
    ChampionOnePredictor predictor("冠军单双");
    predictor.置显示方式(2);
    predictor.置周期期数(4);
    engine.addSlot(predictor);
    // The slot takes name, display mode and cycle length when added, so renaming the predictor
    // later does not reach it.
    predictor.置名称("changed");
    const PlanSlot& slot = engine.slots()[0];
    EXPECT_EQ(slot.name, "冠军单双");
    EXPECT_EQ(slot.displayMode, 2);
    EXPECT_EQ(slot.cycleIssues, 4);
    // The name seed is NameSeed of the slot name, the value checked in the name seed tests.
    EXPECT_EQ(slot.nameSeed, 0x793a6d);
    EXPECT_TRUE(slot.cycles.empty());
}

TEST_F(PlanEngineTest, SetCycleIssuesByNameOrForAll) {
    engine.addSlot(ChampionOnePredictor("a"));
    engine.addSlot(ChampionOnePredictor("b"));
    // Both slots start at 3 issues. With a last argument of 1 only slots of that name change, so
    // an unknown name changes none; with 0 every slot changes.
    engine.setCycleIssues(7, "nobody", 1);
    EXPECT_EQ(engine.slots()[0].cycleIssues, 3);
    EXPECT_EQ(engine.slots()[1].cycleIssues, 3);
    engine.setCycleIssues(7, "b", 1);
    EXPECT_EQ(engine.slots()[0].cycleIssues, 3);
    EXPECT_EQ(engine.slots()[1].cycleIssues, 7);
    engine.setCycleIssues(2, "nobody", 0);
    EXPECT_EQ(engine.slots()[0].cycleIssues, 2);
    EXPECT_EQ(engine.slots()[1].cycleIssues, 2);
}

TEST_F(PlanEngineTest, DuplicateNamesReachOnlyTheFirstSlot) {
    engine.addSlot(ChampionOnePredictor("same", "first"));
    engine.addSlot(ChampionOnePredictor("same", "second"));
    engine.feedDraw("100", kHitDraw, 5, "");
    // The first slot of a name shadows later ones until removed, and each removeSlot call removes
    // one slot and returns how many it removed.
    EXPECT_EQ(engine.findSlot("same"), 1);
    EXPECT_EQ(engine.currentPrediction("same"), "first");
    EXPECT_EQ(engine.currentPredictionAt(2), "second");
    engine.setCycleIssues(9, "same", 1);
    EXPECT_EQ(engine.slots()[1].cycleIssues, 3);
    EXPECT_EQ(engine.removeSlot("same"), 1);
    EXPECT_EQ(engine.currentPrediction("same"), "second");
    EXPECT_EQ(engine.removeSlot("same"), 1);
    EXPECT_EQ(engine.removeSlot("same"), 0);
}

TEST_F(PlanEngineTest, UnknownNamesAndIndexesAreHarmless) {
    engine.addSlot(ChampionOnePredictor("a"));
    EXPECT_EQ(engine.renderPlan("b"), "");
    EXPECT_EQ(engine.currentPrediction("b"), "");
    EXPECT_EQ(engine.currentPredictionAt(1), ""); // no cycle yet
    // With one slot, -1, 0 and 2 are all out of range.
    for (int32_t index : {-1, 0, 2}) {
        EXPECT_EQ(engine.slotNameAt(index), "");
        EXPECT_EQ(engine.renderSlotAt(index), "");
        EXPECT_EQ(engine.currentPredictionAt(index), "");
    }
    PlanSlot untouched;
    untouched.name = "keep";
    // An unknown name or index leaves the target slot untouched.
    engine.copySlot("b", untouched);
    engine.copySlotAt(5, untouched);
    EXPECT_EQ(untouched.name, "keep");
    EXPECT_EQ(untouched.predictor, nullptr);
}

TEST_F(PlanEngineTest, CopySlotIsDeep) {
    engine.addSlot(ChampionOnePredictor("a"));
    engine.feedDraw("100", kHitDraw, 5, "");
    PlanSlot copy;
    engine.copySlot("a", copy);
    ASSERT_NE(copy.predictor, nullptr);
    // The copy gets its own predictor object and the cycles as they stood at copy time.
    EXPECT_NE(copy.predictor.get(), engine.slots()[0].predictor.get());
    EXPECT_EQ(copy.cycles, engine.slots()[0].cycles);
    engine.clearCycles();
    EXPECT_EQ(copy.cycleCount(), 2);
}

TEST_F(PlanEngineTest, ClearCyclesKeepsSlotsAndSettings) {
    // The settings fill cycle issues, history limit, hit percent and wipe rule in that order, as
    // the checks below show.
    ConfigurePlan(engine, "冠军单双", PlanSettings{2, 4, 70, 1});
    engine.feedDraw("100", kHitDraw, 5, "");
    engine.clearCycles();
    ASSERT_EQ(engine.getSlotCount(), 1);
    EXPECT_EQ(engine.slotNameAt(1), "冠军单双");
    EXPECT_TRUE(engine.slots()[0].cycles.empty());
    EXPECT_EQ(engine.slots()[0].cycleIssues, 2);
    EXPECT_EQ(engine.historyLimit(), 4);
    EXPECT_EQ(engine.hitPercent(), 70);
    EXPECT_EQ(engine.wipeOnLosingStreak(), 1);
}

TEST_F(PlanEngineTest, PlanTitlePrefixesLinesAndSeedsPredictions) {
    engine.setPlanTitle("丙");
    EXPECT_EQ(engine.planSeed(), 1212568733);
    engine.addSlot(ChampionOnePredictor("a"));
    engine.setCycleIssues(1, "", 0);
    engine.feedDraw("100", kHitDraw, 5, "");
    // The title is put before the slot name on every rendered line, and lines end in CRLF.
    EXPECT_EQ(engine.renderSlotAt(1), "100期 丙a【P】 <100期>→中\r\n101期 丙a【P】 等开\r\n");
}

struct NumbersCase {
    const char* name;
    const char* text;
    bool ok;
    size_t elements;
};

void PrintTo(const NumbersCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ParseNumbersTest : public testing::TestWithParam<NumbersCase> {};

TEST_P(ParseNumbersTest, OnlyTheNumberOfFieldsCounts) {
    DrawNumbers out;
    // The result depends only on the number of comma-separated fields, and out is filled even when
    // parsing fails.
    EXPECT_EQ(PlanEngine::parseNumbers(GetParam().text, out), GetParam().ok) << GetParam().text;
    EXPECT_EQ(out.size(), GetParam().elements);
}

// A trailing comma adds no field, while an empty field between commas still counts as one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumbersTest,
    testing::Values(NumbersCase{"TenNumbers", "03,10,01,02,04,05,06,07,08,09", true, 10},
                    NumbersCase{"SpacesInsteadOfCommas", "03 10 01 02 04 05 06 07 08 09", false, 1},
                    NumbersCase{"TrailingComma", "03,10,01,02,04,05,06,07,08,09,", true, 10},
                    NumbersCase{"EmptyField", "03,,01,02,04,05,06,07,08,09", true, 10},
                    NumbersCase{"NineNumbers", "03,10,01,02,04,05,06,07,08", false, 9},
                    NumbersCase{"ElevenNumbers", "03,10,01,02,04,05,06,07,08,09,11", false, 11},
                    NumbersCase{"EmptyText", "", false, 0}),
    RowName);

TEST(IssueTextTest, PlainDecimalSum) {
    EXPECT_EQ(PlanEngine::issueText(342, 1), "343");
    EXPECT_EQ(PlanEngine::issueText(99, 1), "100");
    EXPECT_EQ(PlanEngine::issueText(100, -1), "99");
    // The sum does not wrap at 32 bits: 2147483647 + 1 gives 2147483648.
    EXPECT_EQ(PlanEngine::issueText(2147483647, 1), "2147483648");
}

} // namespace
} // namespace zorlith
