#pragma once

#include "predict/attribute_predictors.h"
#include "predict/number_set_predictors.h"
#include "predict/top_places_combo_predictor.h"

#include <memory>

namespace zorlith::testing_support {

// One predictor of each kind, configured as a plan of that kind configures it.

inline std::unique_ptr<Predictor> PlaceOddEven(int32_t place) {
    auto predictor = std::make_unique<PlaceOddEvenPredictor>();
    predictor->置参数(place, "单双");
    return predictor;
}

inline std::unique_ptr<Predictor> PlaceBigSmall(int32_t place) {
    auto predictor = std::make_unique<PlaceBigSmallPredictor>();
    predictor->置参数(place, "大小");
    return predictor;
}

inline std::unique_ptr<Predictor> SumOddEven(int32_t firstPlace, int32_t count) {
    auto predictor = std::make_unique<SumOddEvenPredictor>();
    predictor->置参数(firstPlace, count, "和值单双");
    return predictor;
}

inline std::unique_ptr<Predictor> SumBigSmall(int32_t firstPlace, int32_t count) {
    auto predictor = std::make_unique<SumBigSmallPredictor>();
    predictor->置参数(firstPlace, count, "和值大小");
    return predictor;
}

inline std::unique_ptr<Predictor> NumberSet(int32_t place, int32_t count) {
    auto predictor = std::make_unique<PlaceNumberSetPredictor>();
    predictor->置参数(place, count, "", 1);
    return predictor;
}

inline std::unique_ptr<Predictor> CarPosition(int32_t car, int32_t count) {
    auto predictor = std::make_unique<CarPositionPredictor>();
    predictor->置参数(car, count, "", 1);
    return predictor;
}

inline std::unique_ptr<Predictor> SingleNumber(int32_t firstPlace, int32_t count) {
    auto predictor = std::make_unique<TopSingleNumberPredictor>();
    predictor->置参数(firstPlace, count, "独胆");
    return predictor;
}

inline std::unique_ptr<Predictor> Combo(int32_t firstPlace, const char* sizes) {
    auto predictor = std::make_unique<TopPlacesComboPredictor>();
    predictor->置参数(firstPlace, sizes, "组合");
    return predictor;
}

} // namespace zorlith::testing_support
