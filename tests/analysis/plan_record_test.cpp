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

} // namespace
} // namespace zorlith
