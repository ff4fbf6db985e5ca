#pragma once

#include "draws/draw.h"

#include <array>
#include <cstdint>
#include <span>

namespace zorlith {

inline constexpr int kTrendPlaces = 10;
inline constexpr int kTrendNumbers = 10;

// What one number did at one place over a window of draws.
struct NumberTrend {
    int count = 0;
    // The window's size over the ten numbers; the same for every number of every place.
    double expected = 0;
    // count − expected.
    double deviation = 0;
    // Draws since the number last stood at the place: 0 when it stands there in the newest
    // draw, the window's size when it never does.
    int currentOmission = 0;
    // The longest run of draws without it, the runs before its first and after its last
    // appearance included.
    int maxOmission = 0;
    // (window − count) / (count + 1): the mean length of the count + 1 gaps around its
    // appearances, the leading and trailing gap included.
    double averageOmission = 0;
    // The longest run of consecutive draws with it.
    int maxRun = 0;

    bool operator==(const NumberTrend&) const = default;
};

struct TrendStatistics {
    // The number of draws the statistics cover.
    int window = 0;
    // places[p - 1][x - 1]: number x at place p.
    std::array<std::array<NumberTrend, kTrendNumbers>, kTrendPlaces> places{};

    const NumberTrend& at(int place, int number) const {
        return places[static_cast<size_t>(place - 1)][static_cast<size_t>(number - 1)];
    }
};

// The statistics of every number at every place over the given draws, oldest first.
TrendStatistics ComputeTrendStatistics(std::span<const CarOrder> oldestFirst);

} // namespace zorlith
