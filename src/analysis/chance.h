#pragma once

#include "predict/predictor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorlith {

class TopPlacesComboPredictor;

// The exact chance that one uniformly random draw (a random order of the ten cars) verifies a
// prediction of one predictor. The places the predictor reads are enumerated over every order
// of distinct cars they can show, and the predictor's own verification decides each case, so
// its quirks count as they would on a real draw. The two kinds whose enumeration is large (a
// number in one of several places, a group per place) are counted in closed form instead, and
// the tests hold those against the enumeration. Results are kept per prediction text, since a
// plan repeats its few predictions over and over: in one flat table, because a look-up runs for
// every settled cycle and a node-based map cost more than the back-test's engine work allows.
class ChanceTable {
public:
    explicit ChanceTable(const Predictor& predictor);

    double chanceOf(std::string_view prediction);

private:
    struct Known {
        std::string prediction;
        // Its first eight bytes, zero-padded.
        uint64_t head = 0;
        double chance = 0.0;
    };
    // A power of two, four times the most predictions a kept kind makes (252 sets of five
    // numbers), so that probes stay short; each slot holds an index into `known_` plus one, 0
    // when empty, so that the probed table stays small enough for the fastest cache.
    static constexpr size_t kSlots = 1024;

    double compute(std::string_view prediction) const;

    std::unique_ptr<Predictor> predictor_;
    const TopPlacesComboPredictor* combo_;
    int64_t comboCases_;
    std::vector<Known> known_;
    std::vector<uint16_t> slots_ = std::vector<uint16_t>(kSlots);
};

// The chance of a cycle that plays a prediction of chance `q` over `plannedIssues` draws:
// 1 − (1 − q)^k.
double CycleChance(double q, int64_t plannedIssues);

// The enumeration itself: every order of distinct cars at the distinct places among `places`
// (1-based, negative from the end, others show no car), the remaining cars filling the other
// places, decided by the predictor. Exposed so that the closed forms can be checked against it.
double EnumeratedChance(const Predictor& predictor, std::string_view prediction,
                        const std::vector<int32_t>& places);

} // namespace zorlith
