#include "analysis/chance.h"

#include "predict/top_places_combo_predictor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorlith {
namespace {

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

// A group per place makes so many different predictions that keeping them would cost more than
// counting each afresh.
ChanceTable::ChanceTable(const Predictor& predictor)
    : predictor_(predictor.clone()),
      keep_(dynamic_cast<const TopPlacesComboPredictor*>(predictor_.get()) == nullptr) {}

double ChanceTable::chanceOf(std::string_view prediction) {
    if (!keep_) {
        return predictor_->exactChance(prediction);
    }
    // Open addressing with linear probing; every kind that is kept makes at most 252 different
    // predictions, so the table never fills, and if it did the chance would just be counted.
    const uint64_t head = PredictionHead(prediction);
    const size_t start = PredictionHash(prediction, head);
    for (size_t probe = 0; probe < kSlots; ++probe) {
        uint16_t& slot = slots_[(start + probe) & (kSlots - 1)];
        if (slot == 0) {
            known_.push_back(
                Known{std::string(prediction), head, predictor_->exactChance(prediction)});
            slot = static_cast<uint16_t>(known_.size());
            return known_.back().chance;
        }
        const Known& known = known_[slot - 1U];
        if (known.head == head && known.prediction.size() == prediction.size() &&
            (prediction.size() <= sizeof head || known.prediction == prediction)) {
            return known.chance;
        }
    }
    return predictor_->exactChance(prediction);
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
