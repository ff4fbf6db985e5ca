#include "analysis/trend_statistics.h"

#include <algorithm>

namespace zorlith {

std::optional<CarOrder> ParseCarOrder(std::string_view numbersText) {
    constexpr size_t kTextLength = kTrendPlaces * 3 - 1;
    if (numbersText.size() != kTextLength) {
        return std::nullopt;
    }
    CarOrder cars{};
    std::array<bool, kTrendNumbers + 1> seen{};
    for (size_t place = 0; place < cars.size(); ++place) {
        const char tens = numbersText[place * 3];
        const char units = numbersText[place * 3 + 1];
        if (tens < '0' || tens > '9' || units < '0' || units > '9' ||
            (place + 1 < cars.size() && numbersText[place * 3 + 2] != ',')) {
            return std::nullopt;
        }
        const int car = (tens - '0') * 10 + (units - '0');
        if (car < 1 || car > kTrendNumbers || seen[static_cast<size_t>(car)]) {
            return std::nullopt;
        }
        seen[static_cast<size_t>(car)] = true;
        cars[place] = static_cast<int8_t>(car);
    }
    return cars;
}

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
