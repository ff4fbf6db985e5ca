#include "analysis/chance.h"

#include "draws/number_text.h"
#include "draws/text_split.h"
#include "predict/attribute_predictors.h"
#include "predict/number_set_predictors.h"
#include "predict/top_places_combo_predictor.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>

namespace zorlith {
namespace {

constexpr int32_t kCars = 10;

std::vector<int32_t> PlaceRange(int32_t firstPlace, int32_t count) {
    std::vector<int32_t> places;
    for (int32_t i = 0; i < count; ++i) {
        places.push_back(firstPlace + i);
    }
    return places;
}

// Orders of distinct cars at `indexes`, each completed to a whole draw by the unused cars in
// ascending order over the other places.
class PlaceEnumeration {
public:
    PlaceEnumeration(const Predictor& predictor, std::string_view prediction,
                     std::vector<int32_t> indexes)
        : predictor_(predictor), prediction_(prediction), indexes_(std::move(indexes)) {}

    double chance() {
        assign(0);
        return static_cast<double>(verified_) / static_cast<double>(cases_);
    }

private:
    void assign(size_t depth) {
        if (depth == indexes_.size()) {
            decide();
            return;
        }
        for (int32_t car = 1; car <= kCars; ++car) {
            if (!used_[static_cast<size_t>(car)]) {
                used_[static_cast<size_t>(car)] = true;
                cars_[static_cast<size_t>(indexes_[depth])] = car;
                assign(depth + 1);
                used_[static_cast<size_t>(car)] = false;
            }
        }
    }

    void decide() {
        std::array<bool, kCars> fixed{};
        for (int32_t index : indexes_) {
            fixed[static_cast<size_t>(index)] = true;
        }
        int32_t spare = 1;
        DrawNumbers numbers(kCars);
        for (size_t index = 0; index < kCars; ++index) {
            if (!fixed[index]) {
                while (used_[static_cast<size_t>(spare)]) {
                    ++spare;
                }
                cars_[index] = spare++;
            }
            numbers[index] = TwoDigitText(cars_[index]);
        }
        ++cases_;
        verified_ += predictor_.验证预测(numbers, prediction_) ? 1 : 0;
    }

    const Predictor& predictor_;
    std::string_view prediction_;
    std::vector<int32_t> indexes_;
    std::array<bool, kCars + 1> used_{};
    std::array<int32_t, kCars> cars_{};
    int64_t cases_ = 0;
    int64_t verified_ = 0;
};

// The ten rotations of the car order put every car at every place exactly once; a car's
// position is all that such a prediction reads.
double CarPlacesChance(const Predictor& predictor, std::string_view prediction) {
    int32_t verified = 0;
    DrawNumbers numbers(kCars);
    for (int32_t shift = 0; shift < kCars; ++shift) {
        for (int32_t index = 0; index < kCars; ++index) {
            numbers[static_cast<size_t>(index)] = TwoDigitText((index + shift) % kCars + 1);
        }
        verified += predictor.验证预测(numbers, prediction) ? 1 : 0;
    }
    return static_cast<double>(verified) / kCars;
}

// A number verified when it shows in any of the places: a place without a car reads as 0.
double SingleNumberChance(const TopSingleNumberPredictor& predictor, std::string_view prediction) {
    const int32_t target = TextToInt(prediction);
    std::bitset<kCars> cars;
    bool blankPlace = false;
    for (int32_t place : PlaceRange(predictor.firstPlace(), predictor.count())) {
        const int32_t index = PlaceIndex(place);
        if (index < 0) {
            blankPlace = true;
        } else {
            cars.set(static_cast<size_t>(index));
        }
    }
    if (target == 0) {
        return blankPlace ? 1.0 : 0.0;
    }
    if (target < 1 || target > kCars) {
        return 0.0;
    }
    return static_cast<double>(cars.count()) / kCars;
}

// Orders of distinct cars with each place's car in its group, counted group by group.
int64_t CountGroupOrders(const std::vector<std::bitset<11>>& groups, size_t depth,
                         std::bitset<11>& used) {
    if (depth == groups.size()) {
        return 1;
    }
    int64_t orders = 0;
    for (size_t car = 1; car <= kCars; ++car) {
        if (groups[depth].test(car) && !used.test(car)) {
            used.set(car);
            orders += CountGroupOrders(groups, depth + 1, used);
            used.reset(car);
        }
    }
    return orders;
}

double ComboChance(const TopPlacesComboPredictor& predictor, std::string_view prediction) {
    const auto printed = SplitText(prediction, ",");
    const auto count = static_cast<size_t>(predictor.count());
    if (printed.size() < count) {
        return 0.0;
    }
    std::bitset<kCars> indexes;
    std::vector<std::bitset<11>> groups;
    for (size_t i = 0; i < count; ++i) {
        const int32_t index = PlaceIndex(predictor.firstPlace() + static_cast<int32_t>(i));
        // A place without a car reads as 0, which no group holds. Consecutive places that all
        // show a car are distinct.
        if (index < 0) {
            return 0.0;
        }
        indexes.set(static_cast<size_t>(index));
        groups.push_back(ComboGroupMembers(printed[i]));
    }
    std::bitset<11> used;
    const int64_t orders = CountGroupOrders(groups, 0, used);
    int64_t cases = 1;
    for (size_t i = 0; i < count; ++i) {
        cases *= kCars - static_cast<int64_t>(i);
    }
    return static_cast<double>(orders) / static_cast<double>(cases);
}

} // namespace

int32_t PlaceIndex(int32_t place) {
    const int64_t index = place > 0 ? place : int64_t{kCars} + place + 1;
    return place == 0 || index < 1 || index > kCars ? -1 : static_cast<int32_t>(index - 1);
}

double EnumeratedChance(const Predictor& predictor, std::string_view prediction,
                        const std::vector<int32_t>& places) {
    std::vector<int32_t> indexes;
    for (int32_t place : places) {
        const int32_t index = PlaceIndex(place);
        if (index >= 0 && std::ranges::find(indexes, index) == indexes.end()) {
            indexes.push_back(index);
        }
    }
    return PlaceEnumeration(predictor, prediction, std::move(indexes)).chance();
}

ChanceTable::ChanceTable(const Predictor& predictor) : predictor_(predictor.clone()) {}

double ChanceTable::chanceOf(std::string_view prediction) {
    if (const auto known = known_.find(prediction); known != known_.end()) {
        return known->second;
    }
    const double chance = compute(prediction);
    known_.emplace(std::string(prediction), chance);
    return chance;
}

double ChanceTable::compute(std::string_view prediction) const {
    const Predictor& predictor = *predictor_;
    if (const auto* combo = dynamic_cast<const TopPlacesComboPredictor*>(&predictor)) {
        return ComboChance(*combo, prediction);
    }
    if (const auto* single = dynamic_cast<const TopSingleNumberPredictor*>(&predictor)) {
        return SingleNumberChance(*single, prediction);
    }
    if (dynamic_cast<const CarPositionPredictor*>(&predictor) != nullptr) {
        return CarPlacesChance(predictor, prediction);
    }
    if (const auto* set = dynamic_cast<const PlaceNumberSetPredictor*>(&predictor)) {
        return EnumeratedChance(predictor, prediction, {set->place()});
    }
    if (const auto* oddEven =
            dynamic_cast<const AttributePredictor<OddEvenAttribute>*>(&predictor)) {
        return EnumeratedChance(predictor, prediction,
                                PlaceRange(oddEven->firstPlace(), oddEven->count()));
    }
    if (const auto* bigSmall =
            dynamic_cast<const AttributePredictor<BigSmallAttribute>*>(&predictor)) {
        return EnumeratedChance(predictor, prediction,
                                PlaceRange(bigSmall->firstPlace(), bigSmall->count()));
    }
    // The placeholder of the plan template verifies nothing.
    return 0.0;
}

double CycleChance(double q, int64_t plannedIssues) {
    return 1.0 - std::pow(1.0 - q, static_cast<double>(plannedIssues));
}

} // namespace zorlith
