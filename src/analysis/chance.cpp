#include "analysis/chance.h"

#include "predict/top_places_combo_predictor.h"

#include <cmath>

namespace zorlith {
namespace {

// Every kind that is kept makes at most 252 different predictions (the sets of five numbers), so
// a quarter-full map stays a few kilobytes and a look-up nearly always meets its text first.
constexpr float kLoadFactor = 0.25F;

} // namespace

// A group per place makes so many different predictions (up to 252³ for 5*5*5) that nearly every
// cycle brings a new one: keeping them made the back-test about 6 % slower than counting each
// afresh, which allocates nothing.
ChanceTable::ChanceTable(const Predictor& predictor)
    : predictor_(predictor.clone()),
      keep_(dynamic_cast<const TopPlacesComboPredictor*>(predictor_.get()) == nullptr) {
    known_.max_load_factor(kLoadFactor);
}

double ChanceTable::chanceOf(std::string_view prediction) {
    if (!keep_) {
        return predictor_->exactChance(prediction);
    }
    if (const auto known = known_.find(prediction); known != known_.end()) {
        return known->second;
    }
    const double chance = predictor_->exactChance(prediction);
    known_.emplace(prediction, chance);
    return chance;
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
