#include "draws/trend_statistics.h"

#include <algorithm>

namespace zorlith {

TrendStatistics ComputeTrendStatistics(std::span<const CarOrder> oldestFirst) {
    TrendStatistics statistics;
    const int window = static_cast<int>(oldestFirst.size());
    statistics.window = window;
    for (size_t place = 0; place < statistics.places.size(); ++place) {
        auto& numbers = statistics.places[place];
        // The current gap and run of every number as the draws go by.
        std::array<int, kTrendNumbers> gap{};
        std::array<int, kTrendNumbers> run{};
        for (const CarOrder& draw : oldestFirst) {
            const auto drawn = static_cast<size_t>(draw[place] - 1);
            for (size_t number = 0; number < numbers.size(); ++number) {
                NumberTrend& trend = numbers[number];
                if (number == drawn) {
                    ++trend.count;
                    gap[number] = 0;
                    trend.maxRun = std::max(trend.maxRun, ++run[number]);
                } else {
                    run[number] = 0;
                    trend.maxOmission = std::max(trend.maxOmission, ++gap[number]);
                }
            }
        }
        for (size_t number = 0; number < numbers.size(); ++number) {
            NumberTrend& trend = numbers[number];
            trend.currentOmission = gap[number];
            trend.expected = window / static_cast<double>(kTrendNumbers);
            // From tenths, so that 3 − 3.3 reads −0.3 rather than the sum of two rounded values.
            trend.deviation =
                (trend.count * kTrendNumbers - window) / static_cast<double>(kTrendNumbers);
            trend.averageOmission =
                static_cast<double>(window - trend.count) / static_cast<double>(trend.count + 1);
        }
    }
    return statistics;
}

} // namespace zorlith
