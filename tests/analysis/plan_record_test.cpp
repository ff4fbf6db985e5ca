#include "analysis/plan_record.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zorlith {
namespace {

struct Settled {
    bool hit;
    double chance;
};

PlanRecord RecordOf(const std::vector<Settled>& cycles) {
    PlanRecord record;
    for (const Settled& cycle : cycles) {
        record.add(cycle.hit, cycle.chance);
    }
    return record;
}

std::vector<Settled> Repeated(bool hit, double chance, int count) {
    return std::vector<Settled>(static_cast<size_t>(count), Settled{hit, chance});
}

// `hits` hits, then misses up to `cycles`, every cycle at an even chance.
std::vector<Settled> EvenChance(int hits, int cycles) {
    std::vector<Settled> settled = Repeated(true, 0.5, hits);
    const std::vector<Settled> misses = Repeated(false, 0.5, cycles - hits);
    settled.insert(settled.end(), misses.begin(), misses.end());
    return settled;
}

TEST(PlanRecordTest, CountsStreaksOverTheSettledCyclesInOrder) {
    // hit hit miss miss miss hit, each an even chance.
    const PlanRecord record =
        RecordOf({{true, 0.5}, {true, 0.5}, {false, 0.5}, {false, 0.5}, {false, 0.5}, {true, 0.5}});
    EXPECT_EQ(record.cycles(), 6);
    EXPECT_EQ(record.hits(), 3);
    EXPECT_EQ(record.misses(), 3);
    EXPECT_DOUBLE_EQ(record.expectedHits(), 3.0);
    EXPECT_DOUBLE_EQ(record.variance(), 1.5);
    EXPECT_EQ(record.longestHitStreak(), 2);
    EXPECT_EQ(record.longestMissStreak(), 3);
    EXPECT_EQ(record.currentStreak(), 1);

    const PlanVerdict verdict = JudgeRecord(record);
    EXPECT_DOUBLE_EQ(verdict.hitRate, 0.5);
    EXPECT_DOUBLE_EQ(verdict.z, 0.0);
    EXPECT_DOUBLE_EQ(verdict.pValue, 1.0);
    // Wilson with z² = 3.8414588 and n = 6: centre 0.5, half width
    // 1.959964 × √(0.25/6 + 3.8414588/144) ÷ (1 + 3.8414588/6) = 0.3123837.
    EXPECT_NEAR(verdict.wilsonLow, 0.1876163, 1e-7);
    EXPECT_NEAR(verdict.wilsonHigh, 0.8123837, 1e-7);
    EXPECT_EQ(verdict.verdict, kVerdictNoDifference);
}

TEST(PlanRecordTest, TheCurrentStreakCountsMissesNegative) {
    const PlanRecord record = RecordOf({{true, 0.1}, {false, 0.1}, {false, 0.1}});
    EXPECT_EQ(record.currentStreak(), -2);
    EXPECT_EQ(record.longestHitStreak(), 1);
    EXPECT_EQ(record.longestMissStreak(), 2);
}

struct VerdictRow {
    std::string name;
    std::vector<Settled> cycles;
    double z;
    double pValue;
    std::string_view verdict;
};

void PrintTo(const VerdictRow& row, std::ostream* out) {
    *out << row.name;
}

class VerdictTest : public testing::TestWithParam<VerdictRow> {};

TEST_P(VerdictTest, ComparesTheHitsWithChance) {
    const PlanVerdict verdict = JudgeRecord(RecordOf(GetParam().cycles));
    EXPECT_NEAR(verdict.z, GetParam().z, 1e-9);
    EXPECT_NEAR(verdict.pValue, GetParam().pValue, 1e-9);
    // Judged alone, a record is the only row: nothing to adjust for.
    EXPECT_EQ(verdict.pAdjusted, verdict.pValue);
    EXPECT_EQ(verdict.verdict, GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, VerdictTest,
    testing::Values(
        // Ten hits at chance 0.1: expected 1, variance 0.9, z = 9 ÷ √0.9 = 9.4868330.
        VerdictRow{"FarAboveChance", Repeated(true, 0.1, 10), 9.486832981, 0.0, kVerdictAbove},
        // Ten misses at chance 0.9: z = −9 ÷ √0.9.
        VerdictRow{"FarBelowChance", Repeated(false, 0.9, 10), -9.486832981, 0.0, kVerdictBelow},
        // One hit in four at an even chance: z = (1 − 2) ÷ √1 = −1, p = erfc(1/√2) = 0.3173105.
        VerdictRow{"WithinChance",
                   {{true, 0.5}, {false, 0.5}, {false, 0.5}, {false, 0.5}},
                   -1.0,
                   0.31731050786,
                   kVerdictNoDifference},
        // 60 of 100 at an even chance: z = 10 ÷ 5 = 2, p = erfc(2/√2) = 0.0455003, alone below
        // the level.
        VerdictRow{"JustAboveAlone", EvenChance(60, 100), 2.0, 0.04550026389635844, kVerdictAbove},
        // 59 of 100: z = 1.8, p = 0.0718606, above the level.
        VerdictRow{"JustShortOfTheLevel", EvenChance(59, 100), 1.8, 0.07186063822585162,
                   kVerdictNoDifference},
        VerdictRow{"JustBelowAlone", EvenChance(40, 100), -2.0, 0.04550026389635844, kVerdictBelow},
        // A cycle that must hit has no spread: z stays 0.
        VerdictRow{"NoSpread", Repeated(true, 1.0, 3), 0.0, 1.0, kVerdictNoDifference},
        VerdictRow{"NothingSettled", {}, 0.0, 1.0, kVerdictNoDifference}),
    [](const testing::TestParamInfo<VerdictRow>& row) { return row.param.name; });

TEST(PlanRecordTest, NothingSettledHasNoRateAndNoInterval) {
    const PlanVerdict verdict = JudgeRecord(PlanRecord{});
    EXPECT_EQ(verdict.hitRate, 0.0);
    EXPECT_EQ(verdict.wilsonLow, 0.0);
    EXPECT_EQ(verdict.wilsonHigh, 0.0);
}

TEST(PlanRecordTest, WilsonStaysWithinZeroAndOne) {
    // No hit in ten: the interval starts at 0 exactly and ends at 3.8414588 ÷ 13.8414588.
    const PlanVerdict none = JudgeRecord(RecordOf(Repeated(false, 0.5, 10)));
    EXPECT_EQ(none.wilsonLow, 0.0);
    EXPECT_NEAR(none.wilsonHigh, 0.2775328, 1e-7);
    const PlanVerdict all = JudgeRecord(RecordOf(Repeated(true, 0.5, 10)));
    EXPECT_NEAR(all.wilsonLow, 0.7224672, 1e-7);
    EXPECT_LE(all.wilsonHigh, 1.0);
}

struct HolmRow {
    std::string name;
    std::vector<double> pValues;
    std::vector<double> adjusted;
};

void PrintTo(const HolmRow& row, std::ostream* out) {
    *out << row.name;
}

class HolmTest : public testing::TestWithParam<HolmRow> {};

TEST_P(HolmTest, AdjustsEachValueInItsPlace) {
    const std::vector<double> adjusted = HolmAdjusted(GetParam().pValues);
    ASSERT_EQ(adjusted.size(), GetParam().adjusted.size());
    for (size_t i = 0; i < adjusted.size(); ++i) {
        EXPECT_NEAR(adjusted[i], GetParam().adjusted[i], 1e-15) << "row " << i;
    }
}

// Worked by hand: sort ascending, multiply the i-th smallest by m − i + 1, cap at 1, and carry
// the largest so far forward.
INSTANTIATE_TEST_SUITE_P(
    Worked, HolmTest,
    testing::Values(
        // Sorted 0.005, 0.01, 0.03, 0.04 → 0.02, 0.03, 0.06, max(0.06, 0.04).
        HolmRow{"FourRows", {0.01, 0.04, 0.03, 0.005}, {0.03, 0.06, 0.06, 0.02}},
        // Sorted 0.2, 0.5, 0.9 → 0.6, min(1, 1.0), max(1, 0.9).
        HolmRow{"CappedAtOne", {0.5, 0.2, 0.9}, {1.0, 0.6, 1.0}},
        // 3·0.01, then 2·0.01 is raised to the 0.03 before it; 0.2 stays.
        HolmRow{"Tied", {0.01, 0.01, 0.2}, {0.03, 0.03, 0.2}},
        // 2·0.011 = 0.022; the larger 0.02 alone would fall below it, so it is raised.
        HolmRow{"RaisedToTheOneBefore", {0.02, 0.011}, {0.022, 0.022}},
        HolmRow{"OneRow", {0.3}, {0.3}}, HolmRow{"NoRows", {}, {}}),
    [](const testing::TestParamInfo<HolmRow>& row) { return row.param.name; });

struct RunRow {
    std::string name;
    std::vector<std::vector<Settled>> rows;
    std::vector<std::string_view> verdicts;
};

void PrintTo(const RunRow& row, std::ostream* out) {
    *out << row.name;
}

class JudgeRecordsTest : public testing::TestWithParam<RunRow> {};

TEST_P(JudgeRecordsTest, VerdictsFollowTheAdjustedValues) {
    std::vector<PlanRecord> records;
    for (const auto& cycles : GetParam().rows) {
        records.push_back(RecordOf(cycles));
    }
    const std::vector<PlanVerdict> verdicts = JudgeRecords(records);
    ASSERT_EQ(verdicts.size(), GetParam().verdicts.size());
    for (size_t i = 0; i < verdicts.size(); ++i) {
        EXPECT_EQ(verdicts[i].verdict, GetParam().verdicts[i]) << "row " << i;
        // Everything but the adjustment is the row's own.
        EXPECT_EQ(verdicts[i].pValue, JudgeRecord(records[i]).pValue);
        EXPECT_GE(verdicts[i].pAdjusted, verdicts[i].pValue);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, JudgeRecordsTest,
    testing::Values(
        // z = 2 (p 0.0455) beside a row at chance: 2 × 0.0455 = 0.091, no longer below 0.05.
        RunRow{"SignificantAloneButNotAmongTwo",
               {EvenChance(60, 100), EvenChance(50, 100)},
               {kVerdictNoDifference, kVerdictNoDifference}},
        // z = 2.6 (p 0.00932): 2 × 0.00932 = 0.0186; then the z = 2 row keeps its 0.0455.
        RunRow{"StepDownKeepsTheSecond",
               {EvenChance(60, 100), EvenChance(226, 400)},
               {kVerdictAbove, kVerdictAbove}},
        RunRow{"StrongDeficitAmongTwo",
               {EvenChance(174, 400), EvenChance(50, 100)},
               {kVerdictBelow, kVerdictNoDifference}},
        RunRow{"NoRows", {}, {}}),
    [](const testing::TestParamInfo<RunRow>& row) { return row.param.name; });

TEST(PlanRecordTest, JudgingAloneEqualsJudgingOneRow) {
    const PlanRecord record = RecordOf(EvenChance(60, 100));
    const std::vector<PlanVerdict> one = JudgeRecords(std::vector<PlanRecord>{record});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.front().pAdjusted, JudgeRecord(record).pAdjusted);
    EXPECT_EQ(one.front().verdict, kVerdictAbove);
}

struct VerdictOfRow {
    std::string name;
    double z;
    double pAdjusted;
    std::string_view verdict;
};

void PrintTo(const VerdictOfRow& row, std::ostream* out) {
    *out << row.name;
}

class VerdictOfTest : public testing::TestWithParam<VerdictOfRow> {};

TEST_P(VerdictOfTest, NeedsBothASignAndAnAdjustedValueBelowTheLevel) {
    EXPECT_EQ(VerdictOf(GetParam().z, GetParam().pAdjusted), GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, VerdictOfTest,
    testing::Values(VerdictOfRow{"AboveBelowTheLevel", 2.2, 0.049, kVerdictAbove},
                    VerdictOfRow{"BelowBelowTheLevel", -2.2, 0.049, kVerdictBelow},
                    VerdictOfRow{"AtTheLevel", 2.2, 0.05, kVerdictNoDifference},
                    VerdictOfRow{"LargeZButAdjustedAway", 2.2, 0.09, kVerdictNoDifference},
                    VerdictOfRow{"NoDeviation", 0.0, 0.01, kVerdictNoDifference}),
    [](const testing::TestParamInfo<VerdictOfRow>& row) { return row.param.name; });

struct RangeRow {
    std::string name;
    std::vector<Settled> cycles;
    double chanceLow;
    double chanceHigh;
    double minDetectableEdge;
};

void PrintTo(const RangeRow& row, std::ostream* out) {
    *out << row.name;
}

class ChanceRangeTest : public testing::TestWithParam<RangeRow> {};

TEST_P(ChanceRangeTest, SpreadsAroundTheChanceRate) {
    const PlanVerdict verdict = JudgeRecord(RecordOf(GetParam().cycles));
    EXPECT_NEAR(verdict.chanceLow, GetParam().chanceLow, 1e-9);
    EXPECT_NEAR(verdict.chanceHigh, GetParam().chanceHigh, 1e-9);
    EXPECT_NEAR(verdict.minDetectableEdge, GetParam().minDetectableEdge, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ChanceRangeTest,
    testing::Values(
        // Σp = 50, √Σp(1 − p) = 5: (50 ∓ 9.79982) ÷ 100; edge 2.801585 × 5 ÷ 100.
        RangeRow{"HundredEven", EvenChance(50, 100), 0.4020018, 0.5979982, 0.14007925},
        // Σp = 0.8, Σp(1 − p) = 0.25 + 0.16 + 0.09 = 0.5: (0.8 + 1.959964·0.7071068) ÷ 3, the
        // low end clamped at 0; edge 2.801585 × 0.7071068 ÷ 3.
        RangeRow{"MixedChancesClampedLow",
                 {{true, 0.5}, {false, 0.2}, {false, 0.1}},
                 0.0,
                 0.7286346118,
                 0.6603399172},
        // Σp = 3.6, √0.36 = 0.6: (3.6 − 1.1759784) ÷ 4, the high end clamped at 1.
        RangeRow{"LikelyClampedHigh", Repeated(true, 0.9, 4), 0.6060054, 1.0, 0.4202377500},
        RangeRow{"NothingSettled", {}, 0.0, 0.0, 0.0}),
    [](const testing::TestParamInfo<RangeRow>& row) { return row.param.name; });

TEST(PlanRecordTest, TheRateLeavesTheChanceRangeExactlyWhenZReachesTheBound) {
    // 60 of 100 lies outside 40.2 %–59.8 % (z = 2); 59 of 100 inside (z = 1.8).
    const PlanVerdict outside = JudgeRecord(RecordOf(EvenChance(60, 100)));
    EXPECT_GT(outside.hitRate, outside.chanceHigh);
    const PlanVerdict inside = JudgeRecord(RecordOf(EvenChance(59, 100)));
    EXPECT_LT(inside.hitRate, inside.chanceHigh);
}

TEST(PlanRecordTest, LongestMissIsReadAtTheMeanChance) {
    // miss miss hit miss at chances 0.2, 0.6, 0.4, 0.8: mean 0.5. Of the 16 even sequences of
    // four, 15 hold a miss, 8 two in a row, 3 three, 1 four: expected longest 27/16, and the
    // observed 2 has chance 8/16.
    const PlanVerdict verdict =
        JudgeRecord(RecordOf({{false, 0.2}, {false, 0.6}, {true, 0.4}, {false, 0.8}}));
    EXPECT_NEAR(verdict.expectedLongestMiss, 27.0 / 16.0, 1e-12);
    EXPECT_NEAR(verdict.longestMissP, 0.5, 1e-12);
}

TEST(PlanRecordTest, NoMissesOrNoCyclesLeaveTheLongestMissUnremarkable) {
    const PlanVerdict none = JudgeRecord(PlanRecord{});
    EXPECT_EQ(none.expectedLongestMiss, 0.0);
    EXPECT_EQ(none.longestMissP, 1.0);
    const PlanVerdict allHits = JudgeRecord(RecordOf(Repeated(true, 0.5, 5)));
    EXPECT_EQ(allHits.longestMissP, 1.0);
    EXPECT_GT(allHits.expectedLongestMiss, 0.0);
}

TEST(PlanRecordTest, SomeRowLooksSignificantByLuck) {
    // 1 − 0.95: one row; 1 − 0.95² = 0.0975; ten rows about 40 %.
    EXPECT_NEAR(ChanceSomeRowLooksSignificant(1), 0.05, 1e-15);
    EXPECT_NEAR(ChanceSomeRowLooksSignificant(2), 0.0975, 1e-15);
    EXPECT_NEAR(ChanceSomeRowLooksSignificant(10), 0.4012630607616213, 1e-12);
    EXPECT_EQ(ChanceSomeRowLooksSignificant(0), 0.0);
}

TEST(PlanRecordTest, MissRunChanceCountsMissesAtTheHitChance) {
    // Three cycles hitting with chance 0.25: a run of three misses needs all three to miss,
    // 0.75³; a run of two is MMx or HMM, 0.75² + 0.25·0.75².
    EXPECT_NEAR(ChanceOfMissRun(3, 0.25, 3), 0.421875, 1e-15);
    EXPECT_NEAR(ChanceOfMissRun(3, 0.25, 2), 0.5625 + 0.140625, 1e-15);
    EXPECT_EQ(ChanceOfMissRun(3, 0.25, 4), 0.0);
}

} // namespace
} // namespace zorlith
