#pragma once

#include <cstdint>
#include <string_view>

namespace zorlith {

// The settled cycles of one plan in the order they settled: what they scored and what chance
// alone would have scored.
class PlanRecord {
public:
    // One settled cycle: whether it hit, and its chance p of hitting by chance alone.
    void add(bool hit, double chance);

    int32_t cycles() const { return cycles_; }
    int32_t hits() const { return hits_; }
    int32_t misses() const { return cycles_ - hits_; }
    // Σp and Σp(1 − p) over the settled cycles.
    double expectedHits() const { return expectedHits_; }
    double variance() const { return variance_; }
    int32_t longestHitStreak() const { return longestHitStreak_; }
    int32_t longestMissStreak() const { return longestMissStreak_; }
    // +k after k hits in a row, −k after k misses, 0 before the first settled cycle.
    int32_t currentStreak() const { return currentStreak_; }

private:
    int32_t cycles_ = 0;
    int32_t hits_ = 0;
    double expectedHits_ = 0.0;
    double variance_ = 0.0;
    int32_t longestHitStreak_ = 0;
    int32_t longestMissStreak_ = 0;
    int32_t currentStreak_ = 0;
};

// The two-sided 95 % normal quantile, the bound of the verdict and of the Wilson interval.
inline constexpr double kNormalQuantile95 = 1.959964;

inline constexpr std::string_view kVerdictAbove = "高于随机";
inline constexpr std::string_view kVerdictBelow = "低于随机";
inline constexpr std::string_view kVerdictNoDifference = "与随机无显著差异";

// How a record compares with chance.
struct PlanVerdict {
    // hits ÷ cycles; 0 when nothing settled.
    double hitRate = 0.0;
    // (hits − Σp) ÷ √Σp(1 − p); 0 when that root is 0.
    double z = 0.0;
    // erfc(|z| ÷ √2): the two-sided chance of a deviation at least this large.
    double pValue = 1.0;
    // The Wilson 95 % interval of hits ÷ cycles; both 0 when nothing settled.
    double wilsonLow = 0.0;
    double wilsonHigh = 0.0;
    std::string_view verdict = kVerdictNoDifference;
};

PlanVerdict JudgeRecord(const PlanRecord& record);

} // namespace zorlith
