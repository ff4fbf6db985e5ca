#include "analysis/chance.h"

#include "base/number_text.h"
#include "predict/attribute_predictors.h"
#include "predict/number_set_predictors.h"
#include "predict/top_places_combo_predictor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstring>
#include <span>

namespace zorlith {
namespace {

constexpr int32_t kCars = 10;

// Cars as bits 1 to 10.
using CarMask = uint32_t;

// The 0-based index a place reads (negative places count from the end), or -1 when the place
// shows no car.
int32_t PlaceIndex(int32_t place) {
    const int64_t index = place > 0 ? place : int64_t{kCars} + place + 1;
    return place == 0 || index < 1 || index > kCars ? -1 : static_cast<int32_t>(index - 1);
}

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

// Orders of distinct cars with each place's car in its group, walking only the members of
// each group. The last two places are counted at once: each free car b of the one before last
// leaves the members of the last group that are free and not b.
int64_t CountGroupOrders(std::span<const CarMask> groups, CarMask used) {
    const CarMask free = groups.front() & ~used;
    if (groups.size() == 1) {
        return std::popcount(free);
    }
    if (groups.size() == 2) {
        const CarMask last = groups[1] & ~used;
        return int64_t{std::popcount(free)} * std::popcount(last) - std::popcount(free & last);
    }
    int64_t orders = 0;
    for (CarMask rest = free; rest != 0; rest &= rest - 1) {
        orders += CountGroupOrders(groups.subspan(1), used | (rest & (~rest + 1)));
    }
    return orders;
}

// The orders of distinct cars over a group plan's places; 0 when a place shows no car, since
// such a place reads as 0, which no group holds.
int64_t ComboCases(const TopPlacesComboPredictor& predictor) {
    int64_t cases = 1;
    for (int32_t i = 0; i < predictor.count(); ++i) {
        // Consecutive places that all show a car are distinct, so there are at most ten.
        if (PlaceIndex(predictor.firstPlace() + i) < 0) {
            return 0;
        }
        cases *= kCars - i;
    }
    return cases;
}

// Counted for every settled cycle of such a plan, so nothing here allocates.
double ComboChance(const TopPlacesComboPredictor& predictor, int64_t cases,
                   std::string_view prediction) {
    const auto count = static_cast<size_t>(predictor.count());
    if (cases == 0 || count == 0) {
        return cases == 0 ? 0.0 : 1.0;
    }
    // The groups split at "," as the predictor splits them: a trailing "," adds no group.
    std::array<CarMask, kCars> groups{};
    size_t found = 0;
    for (size_t start = 0; found < count && start < prediction.size(); ++found) {
        const size_t end = std::min(prediction.find(',', start), prediction.size());
        groups[found] = static_cast<CarMask>(
            ComboGroupMembers(prediction.substr(start, end - start)).to_ulong());
        start = end + 1;
    }
    if (found < count) {
        return 0.0;
    }
    return static_cast<double>(CountGroupOrders(std::span(groups.data(), count), 0)) /
           static_cast<double>(cases);
}

// The first eight bytes of a prediction, zero-padded. Most predictions are no longer, so this
// alone tells them apart, without a call to compare or copy texts of a length unknown here.
uint64_t PredictionHead(std::string_view text) {
    uint64_t head = 0;
    for (size_t at = 0; at < std::min(sizeof head, text.size()); ++at) {
        head |= uint64_t{static_cast<unsigned char>(text[at])} << (8 * at);
    }
    return head;
}

// Predictions are a few bytes; mixing them eight at a time is all the spreading a table of a few
// hundred texts needs, and much cheaper than a general string hash.
size_t PredictionHash(std::string_view text, uint64_t head) {
    uint64_t hash = text.size() * 0x9E3779B97F4A7C15ULL;
    for (size_t at = 0; at < text.size(); at += sizeof(uint64_t)) {
        uint64_t chunk = head;
        if (at > 0) {
            chunk = 0;
            std::memcpy(&chunk, text.data() + at, std::min(sizeof chunk, text.size() - at));
        }
        hash = (hash ^ chunk) * 0xBF58476D1CE4E5B9ULL;
        hash ^= hash >> 31;
    }
    return static_cast<size_t>(hash);
}

} // namespace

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

ChanceTable::ChanceTable(const Predictor& predictor)
    : predictor_(predictor.clone()),
      combo_(dynamic_cast<const TopPlacesComboPredictor*>(predictor_.get())),
      comboCases_(combo_ == nullptr ? 0 : ComboCases(*combo_)) {}

double ChanceTable::chanceOf(std::string_view prediction) {
    // A group per place makes so many different predictions that keeping them would cost more
    // than counting each afresh.
    if (combo_ != nullptr) {
        return ComboChance(*combo_, comboCases_, prediction);
    }
    // Open addressing with linear probing; every kind that is kept makes at most 252 different
    // predictions, so the table never fills, and if it did the chance would just be counted.
    const uint64_t head = PredictionHead(prediction);
    const size_t start = PredictionHash(prediction, head);
    for (size_t probe = 0; probe < kSlots; ++probe) {
        uint16_t& slot = slots_[(start + probe) & (kSlots - 1)];
        if (slot == 0) {
            known_.push_back(Known{std::string(prediction), head, compute(prediction)});
            slot = static_cast<uint16_t>(known_.size());
            return known_.back().chance;
        }
        const Known& known = known_[slot - 1U];
        if (known.head == head && known.prediction.size() == prediction.size() &&
            (prediction.size() <= sizeof head || known.prediction == prediction)) {
            return known.chance;
        }
    }
    return compute(prediction);
}

double ChanceTable::compute(std::string_view prediction) const {
    const Predictor& predictor = *predictor_;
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
    // The power of one is the base itself; skipping pow there changes no bit and saves most of
    // the cost, since start-up plays one-issue cycles.
    if (plannedIssues == 1) {
        return 1.0 - (1.0 - q);
    }
    return 1.0 - std::pow(1.0 - q, static_cast<double>(plannedIssues));
}

} // namespace zorlith
