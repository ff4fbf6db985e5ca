#include "analysis/cycle_series.h"

#include "analysis/plan_record.h"

#include <algorithm>
#include <cmath>

namespace zorlith {

std::vector<RunningRate> RunningRates(std::span<const CycleOutcome> cycles) {
    std::vector<RunningRate> rates;
    rates.reserve(cycles.size());
    int32_t hits = 0;
    double expected = 0.0;
    double variance = 0.0;
    for (const CycleOutcome& cycle : cycles) {
        hits += cycle.hit ? 1 : 0;
        expected += cycle.chance;
        variance += cycle.chance * (1.0 - cycle.chance);
        const auto n = static_cast<int32_t>(rates.size()) + 1;
        const double spread = kNormalQuantile95 * std::sqrt(variance) / n;
        const double mean = expected / n;
        rates.push_back(RunningRate{n, static_cast<double>(hits) / n, mean,
                                    std::max(0.0, mean - spread), std::min(1.0, mean + spread)});
    }
    return rates;
}

std::vector<int32_t> MissRunCounts(std::span<const CycleOutcome> cycles) {
    std::vector<int32_t> counts;
    size_t run = 0;
    const auto closeRun = [&] {
        if (run == 0) {
            return;
        }
        if (counts.size() < run) {
            counts.resize(run);
        }
        ++counts[run - 1];
        run = 0;
    };
    for (const CycleOutcome& cycle : cycles) {
        if (cycle.hit) {
            closeRun();
        } else {
            ++run;
        }
    }
    closeRun();
    return counts;
}

double ExpectedMissRuns(int32_t cycles, double chance, int32_t length) {
    if (length < 1 || length > cycles) {
        return 0.0;
    }
    // A run of `length` misses bounded on each side by a hit or by an end of the sequence: one
    // run starts at the first cycle, one ends at the last, and cycles − length − 1 lie between
    // two hits; a run that covers everything has no hit around it.
    const double p = chance;
    const double allMiss = std::pow(1.0 - p, length);
    if (length == cycles) {
        return allMiss;
    }
    return allMiss * (2.0 * p + (cycles - length - 1) * p * p);
}

} // namespace zorlith
