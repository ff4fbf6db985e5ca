#include "draws/trend_ranges.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace zorlith {
namespace {

// Exact rationals from a separate program that followed every draw of the window with the
// number's chance of one tenth at the place.
struct WindowRow {
    std::string name;
    int32_t window;
    CountRange countRange;
    double expectedMaxOmission;
};

void PrintTo(const WindowRow& row, std::ostream* out) {
    *out << row.name;
}

class TrendRangesTest : public testing::TestWithParam<WindowRow> {};

TEST_P(TrendRangesTest, GivesTheExactRangeAndLongestAbsence) {
    EXPECT_EQ(TrendCountRange(GetParam().window), GetParam().countRange);
    EXPECT_NEAR(ExpectedMaxOmission(GetParam().window), GetParam().expectedMaxOmission, 1e-11);
}

INSTANTIATE_TEST_SUITE_P(Windows, TrendRangesTest,
                         testing::Values(WindowRow{"Smallest", 10, {0, 3}, 7.4970762498},
                                         WindowRow{"Default", 30, {0, 7}, 15.8085145658083},
                                         WindowRow{"Hundred", 100, {5, 16}, 26.9281126940208}),
                         [](const testing::TestParamInfo<WindowRow>& row) {
                             return row.param.name;
                         });

TEST(TrendRangesTest, LargestWindowMeetsTheAsymptoticLongestAbsence) {
    // log(1000·0.1)/log(1/0.9) + γ/log(1/0.9) − 1/2 = 48.687; the periodic remainder of that
    // approximation stays near 0.01 at a miss chance of 0.9.
    EXPECT_NEAR(ExpectedMaxOmission(1000), 48.687, 0.02);
    EXPECT_EQ(TrendCountRange(1000), (CountRange{82, 119}));
}

TEST(TrendRangesTest, AnAbsenceOfAtLeastKDrawsHasChanceNineTenthsToTheK) {
    EXPECT_DOUBLE_EQ(OmissionAtLeastChance(0), 1.0);
    EXPECT_DOUBLE_EQ(OmissionAtLeastChance(1), 0.9);
    EXPECT_DOUBLE_EQ(OmissionAtLeastChance(2), 0.81);
    EXPECT_NEAR(OmissionAtLeastChance(10), 0.3486784401, 1e-12);
}

} // namespace
} // namespace zorlith
