#pragma once

#include "predict/predictor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zorlith {

// The exact chance that one uniformly random draw (a random order of the ten cars) verifies a
// prediction of one predictor. The places the predictor reads are enumerated over every order
// of distinct cars they can show, and the predictor's own verification decides each case, so
// its quirks count as they would on a real draw. The two kinds whose enumeration is large (a
// number in one of several places, a group per place) are counted in closed form instead, and
// the tests hold those against the enumeration. Results are kept per prediction text, since a
// plan repeats its few predictions over and over.
class ChanceTable {
public:
    explicit ChanceTable(const Predictor& predictor);

    double chanceOf(std::string_view prediction);

private:
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };

    double compute(std::string_view prediction) const;

    std::unique_ptr<Predictor> predictor_;
    std::unordered_map<std::string, double, TextHash, std::equal_to<>> known_;
};

// The chance of a cycle that plays a prediction of chance `q` over `plannedIssues` draws:
// 1 − (1 − q)^k.
double CycleChance(double q, int64_t plannedIssues);

// The enumeration itself: every order of distinct cars at the distinct places among `places`
// (1-based, negative from the end, others show no car), the remaining cars filling the other
// places, decided by the predictor. Exposed so that the closed forms can be checked against it.
double EnumeratedChance(const Predictor& predictor, std::string_view prediction,
                        const std::vector<int32_t>& places);

// The 0-based index a place reads, or -1 when the place shows no car.
int32_t PlaceIndex(int32_t place);

} // namespace zorlith
