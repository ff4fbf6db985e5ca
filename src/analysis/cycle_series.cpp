#include "analysis/cycle_series.h"

#include "analysis/plan_record.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace zorlith {

RunningRate RunningRateTracker::add(const CycleOutcome& cycle) {
    ++cycles_;
    hits_ += cycle.hit ? 1 : 0;
    expectedHits_ += cycle.chance;
    variance_ += cycle.chance * (1.0 - cycle.chance);
    const double spread = kNormalQuantile95 * std::sqrt(variance_) / cycles_;
    const double mean = expectedHits_ / cycles_;
    return RunningRate{cycles_, static_cast<double>(hits_) / cycles_, mean,
                       std::max(0.0, mean - spread), std::min(1.0, mean + spread)};
}

std::vector<RunningRate> RunningRates(std::span<const CycleOutcome> cycles) {
    std::vector<RunningRate> rates;
    rates.reserve(cycles.size());
    RunningRateTracker tracker;
    for (const CycleOutcome& cycle : cycles) {
        rates.push_back(tracker.add(cycle));
    }
    return rates;
}

namespace {

// Enough simulated lines that the estimate's standard error stays near one percentage point
// (√(0.25 ÷ 2000) ≈ 0.011) while a line of thousands of cycles is simulated in well under a
// second.
constexpr int kBandExitLines = 2000;
// Any fixed seed: the figure must not change each time the chart is drawn.
constexpr uint64_t kBandExitSeed = 20240601;

HalfReading ReadHalf(std::span<const CycleOutcome> cycles) {
    PlanRecord record;
    for (const CycleOutcome& cycle : cycles) {
        record.add(cycle.hit, cycle.chance);
    }
    const PlanVerdict verdict = JudgeRecord(record);
    return HalfReading{record.cycles(),   record.hits(),
                       verdict.hitRate,   record.expectedHits() / record.cycles(),
                       verdict.z,         verdict.chanceLow,
                       verdict.chanceHigh};
}

} // namespace

double BandExitChance(std::span<const CycleOutcome> cycles) {
    if (cycles.empty()) {
        return 0.0;
    }
    // A generator of its own: the predictors' random state must not move when a chart is drawn.
    // Its sequence is fixed by the standard, and its top 53 bits make a uniform double in [0, 1)
    // without a library's own conversion.
    std::mt19937_64 generator(kBandExitSeed);
    int exits = 0;
    for (int line = 0; line < kBandExitLines; ++line) {
        RunningRateTracker tracker;
        for (const CycleOutcome& cycle : cycles) {
            const double uniform = static_cast<double>(generator() >> 11) * 0x1.0p-53;
            const RunningRate rate =
                tracker.add(CycleOutcome{uniform < cycle.chance, cycle.chance});
            if (rate.hitRate < rate.bandLow || rate.hitRate > rate.bandHigh) {
                ++exits;
                break;
            }
        }
    }
    return static_cast<double>(exits) / kBandExitLines;
}

std::optional<HalvesReading> ReadHalves(std::span<const std::vector<CycleOutcome>> rows) {
    std::optional<HalvesReading> best;
    for (size_t row = 0; row < rows.size(); ++row) {
        const std::span<const CycleOutcome> cycles = rows[row];
        if (cycles.size() < 2) {
            continue;
        }
        const size_t firstCycles = cycles.size() / 2;
        const HalfReading first = ReadHalf(cycles.first(firstCycles));
        if (!best || first.z > best->firstHalf.z) {
            best = HalvesReading{row, first, ReadHalf(cycles.subspan(firstCycles))};
        }
    }
    return best;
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
