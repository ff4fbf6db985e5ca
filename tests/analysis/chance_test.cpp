#include "analysis/chance.h"
#include "predict/attribute_predictors.h"
#include "predict/exact_chance.h"
#include "predict/number_set_predictors.h"
#include "predict/top_places_combo_predictor.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace zorlith {
namespace {

std::unique_ptr<Predictor> PlaceOddEven(int32_t place) {
    auto predictor = std::make_unique<PlaceOddEvenPredictor>();
    predictor->置参数(place, "单双");
    return predictor;
}

std::unique_ptr<Predictor> PlaceBigSmall(int32_t place) {
    auto predictor = std::make_unique<PlaceBigSmallPredictor>();
    predictor->置参数(place, "大小");
    return predictor;
}

std::unique_ptr<Predictor> SumOddEven(int32_t firstPlace, int32_t count) {
    auto predictor = std::make_unique<SumOddEvenPredictor>();
    predictor->置参数(firstPlace, count, "和值单双");
    return predictor;
}

std::unique_ptr<Predictor> SumBigSmall(int32_t firstPlace, int32_t count) {
    auto predictor = std::make_unique<SumBigSmallPredictor>();
    predictor->置参数(firstPlace, count, "和值大小");
    return predictor;
}

std::unique_ptr<Predictor> NumberSet(int32_t place, int32_t count) {
    auto predictor = std::make_unique<PlaceNumberSetPredictor>();
    predictor->置参数(place, count, "", 1);
    return predictor;
}

std::unique_ptr<Predictor> CarPosition(int32_t car, int32_t count) {
    auto predictor = std::make_unique<CarPositionPredictor>();
    predictor->置参数(car, count, "", 1);
    return predictor;
}

std::unique_ptr<Predictor> SingleNumber(int32_t firstPlace, int32_t count) {
    auto predictor = std::make_unique<TopSingleNumberPredictor>();
    predictor->置参数(firstPlace, count, "独胆");
    return predictor;
}

std::unique_ptr<Predictor> Combo(int32_t firstPlace, const char* sizes) {
    auto predictor = std::make_unique<TopPlacesComboPredictor>();
    predictor->置参数(firstPlace, sizes, "组合");
    return predictor;
}

struct KnownChance {
    std::string name;
    std::function<std::unique_ptr<Predictor>()> make;
    std::string prediction;
    double chance;
};

void PrintTo(const KnownChance& row, std::ostream* out) {
    *out << row.name;
}

class KnownChanceTest : public testing::TestWithParam<KnownChance> {};

TEST_P(KnownChanceTest, MatchesTheHandCount) {
    const auto predictor = GetParam().make();
    ChanceTable table(*predictor);
    EXPECT_NEAR(table.chanceOf(GetParam().prediction), GetParam().chance, 1e-15);
    // Asked again, the kept answer is the same.
    EXPECT_NEAR(table.chanceOf(GetParam().prediction), GetParam().chance, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, KnownChanceTest,
    testing::Values(
        // Five of the ten cars are odd.
        KnownChance{"ChampionOdd", [] { return PlaceOddEven(1); }, "单", 0.5},
        // Cars 6 to 10 are big.
        KnownChance{"RunnerUpBig", [] { return PlaceBigSmall(2); }, "大", 0.5},
        // Place -1 is the tenth: still five odd cars of ten.
        KnownChance{"LastPlaceEven", [] { return PlaceOddEven(-1); }, "双", 0.5},
        // Place 12 shows no car and reads 0, which is small every time.
        KnownChance{"MissingPlaceAlwaysSmall", [] { return PlaceBigSmall(12); }, "小", 1.0},
        KnownChance{"MissingPlaceNeverBig", [] { return PlaceBigSmall(12); }, "大", 0.0},
        // 90 ordered pairs of distinct cars; an odd sum needs one odd and one even car:
        // 5 × 5 × 2 = 50 pairs.
        KnownChance{"SumOdd", [] { return SumOddEven(1, 2); }, "单", 50.0 / 90.0},
        KnownChance{"SumEven", [] { return SumOddEven(1, 2); }, "双", 40.0 / 90.0},
        // Small sums (at most 5): 1+2, 1+3, 1+4, 2+3, each in two orders = 8 of 90 pairs.
        KnownChance{"SumSmall", [] { return SumBigSmall(1, 2); }, "小", 8.0 / 90.0},
        KnownChance{"SumBig", [] { return SumBigSmall(1, 2); }, "大", 82.0 / 90.0},
        // The champion is one of five named cars in 5 of 10 draws.
        KnownChance{"FiveChampions", [] { return NumberSet(1, 5); }, "01 02 05 08 10", 0.5},
        // "10" among the two: 2 of 10.
        KnownChance{"TwoThirdPlaces", [] { return NumberSet(3, 2); }, "03 10", 0.2},
        // Car 7 finishes in one of five named places in 5 of its 10 places.
        KnownChance{"CarSevenFivePlaces", [] { return CarPosition(7, 5); }, "01 03 05 07 09", 0.5},
        // Only the first `count` places are read and a repeated place counts once: {1, 2}.
        KnownChance{"CarRepeatedPlace", [] { return CarPosition(7, 3); }, "01 01 02 09", 0.2},
        // Car 11 is never drawn.
        KnownChance{"CarNeverDrawn", [] { return CarPosition(11, 5); }, "01 02 03 04 05", 0.0},
        // A car is in the first five places in 5 of 10 draws.
        KnownChance{"TopFiveSingle", [] { return SingleNumber(1, 5); }, "07", 0.5},
        KnownChance{"SingleNoCar", [] { return SingleNumber(1, 5); }, "11", 0.0},
        // Places 9 to 13: only 9 and 10 show a car, so 2 of 10.
        KnownChance{"SinglePastTheEnd", [] { return SingleNumber(9, 5); }, "07", 0.2},
        // A place without a car reads 0, so the number 0 is found every time.
        KnownChance{"SingleZeroFindsTheBlank", [] { return SingleNumber(9, 5); }, "00", 1.0},
        // Champion and runner-up both from {1, 2}: (1,2) and (2,1) of 90 pairs.
        KnownChance{"ComboSharedGroups", [] { return Combo(1, "2*2"); }, "12,12", 2.0 / 90.0},
        // {1, 2} then {3, 4}: 2 × 2 of 90 pairs.
        KnownChance{"ComboDisjointGroups", [] { return Combo(1, "2*2"); }, "12,34", 4.0 / 90.0},
        // Three odd cars in the first three places: 5 × 4 × 3 = 60 of 720 orders.
        KnownChance{"ComboAllOdd", [] { return Combo(1, "5*5*5"); }, "13579,13579,13579",
                    60.0 / 720.0},
        // "678910" is {6, 7, 8, 9, 10}: 5 × 4 × 5 = 100 of 720 orders.
        KnownChance{"ComboWithTen", [] { return Combo(1, "5*5*5"); }, "12345,12345,678910",
                    100.0 / 720.0},
        // A group missing from the prediction is never matched.
        KnownChance{"ComboMissingGroup", [] { return Combo(1, "5*5*5"); }, "12345,12345", 0.0},
        // The plan template's placeholder verifies nothing.
        KnownChance{"Placeholder", [] { return std::make_unique<Predictor>(); }, "单", 0.0}),
    [](const testing::TestParamInfo<KnownChance>& row) { return row.param.name; });

// The kinds counted in closed form agree with the enumeration of the places they read, for the
// predictions they really make.
struct ClosedForm {
    std::string name;
    std::function<std::unique_ptr<Predictor>()> make;
    std::vector<int32_t> places;
};

void PrintTo(const ClosedForm& row, std::ostream* out) {
    *out << row.name;
}

class ClosedFormTest : public testing::TestWithParam<ClosedForm> {};

TEST_P(ClosedFormTest, AgreesWithTheEnumeration) {
    const auto predictor = GetParam().make();
    ChanceTable table(*predictor);
    for (int32_t seed = 1; seed <= 12; ++seed) {
        const std::string prediction = predictor->取下期预测(seed * 7919);
        EXPECT_DOUBLE_EQ(table.chanceOf(prediction),
                         EnumeratedChance(*predictor, prediction, GetParam().places))
            << prediction;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CountedKinds, ClosedFormTest,
    testing::Values(ClosedForm{"TopFiveSingle", [] { return SingleNumber(1, 5); }, {1, 2, 3, 4, 5}},
                    ClosedForm{
                        "SinglePastTheEnd", [] { return SingleNumber(8, 4); }, {8, 9, 10, 11}},
                    ClosedForm{"ComboFiveFiveFive", [] { return Combo(1, "5*5*5"); }, {1, 2, 3}},
                    ClosedForm{"ComboUneven", [] { return Combo(1, "3*7*1*2"); }, {1, 2, 3, 4}},
                    ClosedForm{"ComboFromTheEnd", [] { return Combo(-3, "4*4*4"); }, {-3, -2, -1}},
                    ClosedForm{"ComboPastTheEnd", [] { return Combo(9, "5*5*5"); }, {9, 10, 11}}),
    [](const testing::TestParamInfo<ClosedForm>& row) { return row.param.name; });

// A car's position is read by rotating the draw; the enumeration of the places the prediction
// names says the same.
TEST(CarPositionChanceTest, RotationsAgreeWithTheEnumeration) {
    const auto predictor = CarPosition(7, 4);
    ChanceTable table(*predictor);
    for (int32_t seed = 1; seed <= 8; ++seed) {
        const std::string prediction = predictor->取下期预测(seed * 104729);
        std::vector<int32_t> places;
        std::istringstream numbers(prediction);
        for (int32_t place = 0; numbers >> place;) {
            places.push_back(place);
        }
        EXPECT_DOUBLE_EQ(table.chanceOf(prediction),
                         EnumeratedChance(*predictor, prediction, places))
            << prediction;
    }
}

TEST(CycleChanceTest, OneMinusTheChanceOfMissingEveryIssue) {
    // 1 − 0.5³ = 0.875; one issue keeps the chance of one draw; no issue cannot hit.
    EXPECT_DOUBLE_EQ(CycleChance(0.5, 3), 0.875);
    EXPECT_DOUBLE_EQ(CycleChance(0.2, 1), 0.2);
    EXPECT_DOUBLE_EQ(CycleChance(0.2, 0), 0.0);
}

} // namespace
} // namespace zorlith
