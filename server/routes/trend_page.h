#pragma once

#include "draws/trend_statistics.h"

#include <cstdint>
#include <span>
#include <string>

namespace zorlith {

// What the trend page shows: the draws of the window, oldest first, with their statistics,
// one place's chart and the window choices that link to the other windows and places.
struct TrendPageView {
    std::span<const int64_t> issues;
    std::span<const CarOrder> draws;
    const TrendStatistics& statistics;
    int place = 1;
    // The window asked for; the statistics cover fewer draws while the history is shorter.
    int window = 0;
    std::span<const int> windowChoices;
};

// The classic trend chart of one place: a row per draw, a column per number, the drawn numbers
// marked and joined by a line of inline SVG, the omission so far in every other cell, shaded
// in layers; below it the counts, omissions and runs of every number, and the champion's
// odd/even and big/small runs. Plain HTML and CSS without external assets, readable down to
// the window's embedded view of about 240 px (a compact layout below 400 px).
std::string RenderTrendPage(const TrendPageView& view);

} // namespace zorlith
