#include "draws/trend_ranges.h"

#include <cmath>

namespace zorlith {
namespace {

// One of the ten cars stands at each place, each as likely as the others.
constexpr double kNumberAtPlaceChance = 0.1;

} // namespace

CountRange TrendCountRange(int32_t window) {
    return CentralCountRange(window, kNumberAtPlaceChance);
}

double ExpectedMaxOmission(int32_t window) {
    return ExpectedLongestMissRun(window, 1.0 - kNumberAtPlaceChance);
}

double OmissionAtLeastChance(int32_t draws) {
    return std::pow(1.0 - kNumberAtPlaceChance, draws);
}

} // namespace zorlith
