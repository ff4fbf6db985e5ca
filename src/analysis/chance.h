#pragma once

#include "predict/predictor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorlith {

// Keeps the exact chances one predictor answers, per prediction text, since a plan repeats its
// few predictions over and over: in one flat table, because a look-up runs for every settled
// cycle and a node-based map cost more than the back-test's engine work allows.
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

    std::unique_ptr<Predictor> predictor_;
    bool keep_;
    std::vector<Known> known_;
    std::vector<uint16_t> slots_ = std::vector<uint16_t>(kSlots);
};

// The chance of a cycle that plays a prediction of chance `q` over `plannedIssues` draws:
// 1 − (1 − q)^k.
double CycleChance(double q, int64_t plannedIssues);

} // namespace zorlith
