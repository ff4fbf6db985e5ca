#pragma once

#include "predict/predictor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zorlith {

// Keeps the exact chances one predictor answers, per prediction text, since a plan repeats its
// few predictions over and over. A look-up runs for every settled cycle, millions of them in a
// stake simulation, so the map is kept sparse and hashes and compares inline: so, it costs the
// back-test and the stake command 2 to 3 % more than a hand-written flat table did, where the
// standard string hash and comparison cost 5 to 8 %. Boost's node-based map was slower still, and
// Boost 1.74, the oldest the build accepts, has no flat one.
class ChanceTable {
public:
    explicit ChanceTable(const Predictor& predictor);

    double chanceOf(std::string_view prediction);

private:
    // Transparent, so that looking up a prediction makes no string. Predictions are a few bytes;
    // mixing them eight at a time is all the spreading a map of a few hundred texts needs, and
    // much cheaper than the standard string hash. Defined here so that look-ups inline it.
    struct PredictionHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept {
            uint64_t hash = text.size() * 0x9E3779B97F4A7C15ULL;
            uint64_t chunk = 0;
            for (size_t at = 0; at < text.size(); ++at) {
                chunk |= uint64_t{static_cast<unsigned char>(text[at])} << (8 * (at % 8));
                if (at % 8 == 7 || at + 1 == text.size()) {
                    hash = (hash ^ chunk) * 0xBF58476D1CE4E5B9ULL;
                    hash ^= hash >> 31;
                    chunk = 0;
                }
            }
            return static_cast<size_t>(hash);
        }
    };

    // Compares inline: a call to compare a few bytes cost more than the comparison itself.
    struct PredictionEqual {
        using is_transparent = void;
        bool operator()(std::string_view left, std::string_view right) const noexcept {
            if (left.size() != right.size()) {
                return false;
            }
            for (size_t at = 0; at < left.size(); ++at) {
                if (left[at] != right[at]) {
                    return false;
                }
            }
            return true;
        }
    };

    std::unique_ptr<Predictor> predictor_;
    bool keep_;
    std::unordered_map<std::string, double, PredictionHash, PredictionEqual> known_;
};

// The chance of a cycle that plays a prediction of chance `q` over `plannedIssues` draws:
// 1 − (1 − q)^k.
double CycleChance(double q, int64_t plannedIssues);

} // namespace zorlith
