#include "analysis/plan_record.h"

#include <algorithm>
#include <cmath>

namespace zorlith {

void PlanRecord::add(bool hit, double chance) {
    ++cycles_;
    hits_ += hit ? 1 : 0;
    expectedHits_ += chance;
    variance_ += chance * (1.0 - chance);
    if (hit) {
        currentStreak_ = currentStreak_ > 0 ? currentStreak_ + 1 : 1;
        longestHitStreak_ = std::max(longestHitStreak_, currentStreak_);
    } else {
        currentStreak_ = currentStreak_ < 0 ? currentStreak_ - 1 : -1;
        longestMissStreak_ = std::max(longestMissStreak_, -currentStreak_);
    }
}

PlanVerdict JudgeRecord(const PlanRecord& record) {
    PlanVerdict verdict;
    const double n = record.cycles();
    const double hits = record.hits();
    if (record.cycles() > 0) {
        verdict.hitRate = hits / n;
        // The textbook form, term for term, so that other implementations agree to the bit.
        const double z = kNormalQuantile95;
        const double rate = verdict.hitRate;
        const double centre = rate + z * z / (2.0 * n);
        const double spread = z * std::sqrt(rate * (1.0 - rate) / n + z * z / (4.0 * n * n));
        const double scale = 1.0 + z * z / n;
        // Rounding may leave an end a hair outside [0, 1] when every or no cycle hit.
        verdict.wilsonLow = std::max(0.0, (centre - spread) / scale);
        verdict.wilsonHigh = std::min(1.0, (centre + spread) / scale);
    }
    const double deviation = std::sqrt(record.variance());
    if (deviation > 0.0) {
        verdict.z = (hits - record.expectedHits()) / deviation;
    }
    verdict.pValue = std::erfc(std::fabs(verdict.z) / std::sqrt(2.0));
    if (verdict.z >= kNormalQuantile95) {
        verdict.verdict = kVerdictAbove;
    } else if (verdict.z <= -kNormalQuantile95) {
        verdict.verdict = kVerdictBelow;
    } else {
        verdict.verdict = kVerdictNoDifference;
    }
    return verdict;
}

} // namespace zorlith
