/*
 * Checks the four attribute predictors: odd/even and big/small of one place, and of the sum of
 * places. It covers the seeded prediction from 取下期预测, the defaults 置参数 leaves in place, and 验证预测
 * against draws made of two-digit strings. Draws are padded to ten numbers, and only the places a
 * predictor reads affect the result.
 */
#include "predict/attribute_predictors.h"
#include "support/row_name.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

// Each place left after the given numbers gets the number of that place. {"02", "04", "07"} gives
// 02 04 07 04 05 … 10, so numbers may repeat and place 10 holds "10".
DrawNumbers DrawStarting(std::initializer_list<const char*> first) {
    DrawNumbers numbers(first.begin(), first.end());
    const char* rest[] = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10"};
    for (size_t i = numbers.size(); i < 10; ++i) {
        numbers.emplace_back(rest[i]);
    }
    return numbers;
}

// All four kinds answer seed 1 with the same two words, 双 and 大.
TEST(AttributePredictorsTest, SeedOnePredictsEvenAndBig) {
    PlaceOddEvenPredictor oddEven;
    PlaceBigSmallPredictor bigSmall;
    SumOddEvenPredictor sumOddEven;
    SumBigSmallPredictor sumBigSmall;
    EXPECT_EQ(oddEven.取下期预测(1), "双");
    EXPECT_EQ(bigSmall.取下期预测(1), "大");
    EXPECT_EQ(sumOddEven.取下期预测(1), "双");
    EXPECT_EQ(sumBigSmall.取下期预测(1), "大");
}

TEST(AttributePredictorsTest, PredictionFollowsTheParityOfTheFirstRawDraw) {
    PlaceOddEvenPredictor oddEven;
    // Seed 0: state 2531011, raw draw 38 (even) gives the first text.
    EXPECT_EQ(oddEven.取下期预测(0), "单");
}

// Only place and name are passed, so cycle length 3 and display mode 1 are the values kept.
TEST(AttributePredictorsTest, ConfigurationKeepsSharedDefaults) {
    PlaceOddEvenPredictor predictor;
    predictor.置参数(1, "");
    EXPECT_EQ(predictor.取名称(), "");
    EXPECT_EQ(predictor.取周期期数(), 3);
    EXPECT_EQ(predictor.取显示方式(), 1);
}

struct VerifyCase {
    const char* name;
    const char* kind;
    std::vector<const char*> first;
    const char* prediction;
    bool hit;
};

void PrintTo(const VerifyCase& c, std::ostream* os) {
    *os << c.kind;
    for (const char* n : c.first) {
        *os << " " << n;
    }
    *os << " " << c.prediction;
}

class AttributeVerifyTest : public testing::TestWithParam<VerifyCase> {};

TEST_P(AttributeVerifyTest, ComparesWithTheDrawnAttribute) {
    const auto& c = GetParam();
    PlaceOddEvenPredictor placeOddEven;
    placeOddEven.置参数(1, "x");
    PlaceBigSmallPredictor placeBigSmall;
    placeBigSmall.置参数(1, "x");
    SumOddEvenPredictor sumOddEven;
    sumOddEven.置参数(1, 2, "x");
    SumBigSmallPredictor sumBigSmall;
    sumBigSmall.置参数(1, 2, "x");
    const std::string kind = c.kind;
    // An unknown kind falls through to sumBigSmall. The static_cast to Predictor& gives each
    // conditional a common reference type across the derived classes.
    const Predictor& predictor = kind == "place-odd-even"    ? static_cast<Predictor&>(placeOddEven)
                                 : kind == "place-big-small" ? placeBigSmall
                                 : kind == "sum-odd-even"    ? static_cast<Predictor&>(sumOddEven)
                                                             : sumBigSmall;
    DrawNumbers numbers(c.first.begin(), c.first.end());
    // Padding always starts at rest[0], unlike DrawStarting. It stops once ten numbers exist, so
    // with a single first number the draw holds each of 01 to 10 once.
    const char* rest[] = {"04", "06", "08", "09", "10", "01", "07", "02", "03"};
    for (size_t i = 0; numbers.size() < 10; ++i) {
        numbers.emplace_back(rest[i]);
    }
    EXPECT_EQ(predictor.验证预测(numbers, c.prediction), c.hit) << kind << " " << c.prediction;
}

// Per place, 01 to 05 are small and 06 to 10 big. The two-place sum splits the same way at 5 and
// 6. A prediction with a trailing space, or an empty one, never hits.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeVerifyTest,
    testing::Values(VerifyCase{"FiveIsOdd", "place-odd-even", {"05"}, "单", true},
                    VerifyCase{"FiveIsNotEven", "place-odd-even", {"05"}, "双", false},
                    VerifyCase{"TenIsEven", "place-odd-even", {"10"}, "双", true},
                    VerifyCase{"PredictionWithSpace", "place-odd-even", {"05"}, "单 ", false},
                    VerifyCase{"EmptyPrediction", "place-odd-even", {"05"}, "", false},
                    VerifyCase{"FiveIsSmall", "place-big-small", {"05"}, "小", true},
                    VerifyCase{"SixIsBig", "place-big-small", {"06"}, "大", true},
                    VerifyCase{"SixIsNotSmall", "place-big-small", {"06"}, "小", false},
                    VerifyCase{"TenIsBig", "place-big-small", {"10"}, "大", true},
                    VerifyCase{"SumFiveIsSmall", "sum-big-small", {"02", "03"}, "小", true},
                    VerifyCase{"SumFiveIsOdd", "sum-odd-even", {"02", "03"}, "单", true},
                    VerifyCase{"SumSixIsBig", "sum-big-small", {"01", "05"}, "大", true},
                    VerifyCase{"SumSixIsNotSmall", "sum-big-small", {"01", "05"}, "小", false},
                    VerifyCase{"SumNineteenIsOdd", "sum-odd-even", {"10", "09"}, "单", true},
                    VerifyCase{"SumEighteenIsEven", "sum-odd-even", {"10", "08"}, "双", true}),
    testing_support::RowName);

TEST(AttributePredictorsTest, UsesTheConfiguredPlace) {
    PlaceOddEvenPredictor predictor;
    // Place 3 holds 07, which is odd. Place -1 counts from the end of the draw.
    predictor.置参数(3, "季军单双");
    EXPECT_TRUE(predictor.验证预测(DrawStarting({"02", "04", "07"}), "单"));
    predictor.置参数(-1, "");
    EXPECT_TRUE(predictor.验证预测(DrawStarting({"02", "04", "07"}), "双")); // place 10 holds 10
}

} // namespace
} // namespace zorlith
