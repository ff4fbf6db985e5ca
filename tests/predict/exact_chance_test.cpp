#include "predict/exact_chance.h"
#include "support/predictor_kinds.h"

#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <sstream>

namespace zorlith {
namespace {

using namespace testing_support;

using MakePredictor = std::function<std::unique_ptr<Predictor>()>;

struct KnownChance {
    std::string name;
    MakePredictor make;
    std::string prediction;
    double chance;
};

void PrintTo(const KnownChance& row, std::ostream* out) {
    *out << row.name;
}

class KnownChanceTest : public testing::TestWithParam<KnownChance> {};

TEST_P(KnownChanceTest, MatchesTheHandCount) {
    EXPECT_NEAR(GetParam().make()->exactChance(GetParam().prediction), GetParam().chance, 1e-15);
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

// The chance the predictor answers against its own verification of every one of the 10! orders
// of the ten cars: nothing about which places it reads is assumed. Both are a count of orders
// divided by their number, and the same fraction divides to the same double however it is
// reduced, so they agree to the bit.
struct EveryOrder {
    std::string name;
    MakePredictor make;
    // Quirks of the kind's reading; one prediction it really makes is added.
    std::vector<std::string> predictions;
};

void PrintTo(const EveryOrder& row, std::ostream* out) {
    *out << row.name;
}

// For each prediction, the share of the 10! orders that `predictor` verifies.
std::vector<double> ShareOfEveryOrder(const Predictor& predictor,
                                      const std::vector<std::string>& predictions) {
    std::array<int32_t, 10> cars{};
    std::iota(cars.begin(), cars.end(), 1);
    std::array<std::string, 11> texts;
    for (int32_t car = 1; car <= 10; ++car) {
        texts[static_cast<size_t>(car)] = TwoDigitText(car);
    }
    DrawNumbers numbers(cars.size());
    std::vector<int64_t> verified(predictions.size());
    int64_t orders = 0;
    do {
        for (size_t place = 0; place < cars.size(); ++place) {
            numbers[place] = texts[static_cast<size_t>(cars[place])];
        }
        ++orders;
        for (size_t i = 0; i < predictions.size(); ++i) {
            verified[i] += predictor.验证预测(numbers, predictions[i]) ? 1 : 0;
        }
    } while (std::ranges::next_permutation(cars).found);
    std::vector<double> shares;
    for (int64_t count : verified) {
        shares.push_back(static_cast<double>(count) / static_cast<double>(orders));
    }
    return shares;
}

class EveryOrderTest : public testing::TestWithParam<EveryOrder> {};

TEST_P(EveryOrderTest, ChanceIsTheShareOfOrdersVerified) {
    const auto predictor = GetParam().make();
    std::vector<std::string> predictions = GetParam().predictions;
    predictions.push_back(predictor->取下期预测(7919));
    const std::vector<double> shares = ShareOfEveryOrder(*predictor, predictions);
    for (size_t i = 0; i < predictions.size(); ++i) {
        EXPECT_EQ(predictor->exactChance(predictions[i]), shares[i])
            << "prediction \"" << predictions[i] << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, EveryOrderTest,
    testing::Values(
        // Not one of the two texts: never verified.
        EveryOrder{"PlaceOddEvenChampion", [] { return PlaceOddEven(1); }, {"单双"}},
        EveryOrder{"PlaceBigSmallLast", [] { return PlaceBigSmall(-1); }, {""}},
        // Place 11 shows no car, and its 0 is even.
        EveryOrder{"PlaceOddEvenPastTheEnd", [] { return PlaceOddEven(11); }, {"双"}},
        EveryOrder{"SumOddEvenFirstTwo", [] { return SumOddEven(1, 2); }, {}},
        // Places 9, 10 and the blank 11.
        EveryOrder{"SumOddEvenPastTheEnd", [] { return SumOddEven(9, 3); }, {"单"}},
        // Three distinct cars sum to at least 6: never small.
        EveryOrder{"SumBigSmallFirstThree", [] { return SumBigSmall(1, 3); }, {"小"}},
        // A repeated number counts once; "0110" holds "01" and "10".
        EveryOrder{
            "NumberSetThird", [] { return NumberSet(3, 5); }, {"01 02 03 04 04", "0110", ""}},
        // Negative places count from the end; only the first three places named are read.
        EveryOrder{"CarPositionSeven",
                   [] { return CarPosition(7, 3); },
                   {"-1 -2", "01 01 02 09", "00 11 03"}},
        // Place 0 shows no car, so the number 0 is found every time.
        EveryOrder{
            "SingleNumberFromPlaceZero", [] { return SingleNumber(0, 3); }, {"00", "10", "11"}},
        EveryOrder{"SingleNumberLastThree", [] { return SingleNumber(-3, 3); }, {"1"}},
        // A trailing "," adds no group, a missing group is never matched, and "10" is ten.
        EveryOrder{"ComboFiveFiveFive",
                   [] { return Combo(1, "5*5*5"); },
                   {"13579,13579,13579,", "12345,12345", "678910,1,10"}},
        EveryOrder{"ComboFromTheEnd", [] { return Combo(-2, "3*2"); }, {"1210,10"}}),
    [](const testing::TestParamInfo<EveryOrder>& row) { return row.param.name; });

// The kinds counted in closed form agree with the enumeration of the places they read, for the
// predictions they really make.
struct ClosedForm {
    std::string name;
    MakePredictor make;
    std::vector<int32_t> places;
};

void PrintTo(const ClosedForm& row, std::ostream* out) {
    *out << row.name;
}

class ClosedFormTest : public testing::TestWithParam<ClosedForm> {};

TEST_P(ClosedFormTest, AgreesWithTheEnumeration) {
    const auto predictor = GetParam().make();
    for (int32_t seed = 1; seed <= 12; ++seed) {
        const std::string prediction = predictor->取下期预测(seed * 7919);
        EXPECT_DOUBLE_EQ(predictor->exactChance(prediction),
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
    for (int32_t seed = 1; seed <= 8; ++seed) {
        const std::string prediction = predictor->取下期预测(seed * 104729);
        std::vector<int32_t> places;
        std::istringstream numbers(prediction);
        for (int32_t place = 0; numbers >> place;) {
            places.push_back(place);
        }
        EXPECT_DOUBLE_EQ(predictor->exactChance(prediction),
                         EnumeratedChance(*predictor, prediction, places))
            << prediction;
    }
}

} // namespace
} // namespace zorlith
