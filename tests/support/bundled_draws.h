#pragma once

#include "analysis/backtest.h"
#include "base/text_split.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zorlith::testing_support {

struct BundledDraw {
    std::string issue;
    std::string numbers; // "01,02,…,10"
};

// The oldest `count` of the bundled real draws (data/pk10-draws.txt, "issue n1 … n10" a line,
// oldest first), or all of them.
inline std::vector<BundledDraw> BundledDraws(size_t count = SIZE_MAX) {
    std::ifstream file(ZORLITH_DATA_DIR "/pk10-draws.txt");
    std::vector<BundledDraw> draws;
    std::string line;
    while (draws.size() < count && std::getline(file, line)) {
        std::istringstream fields(line);
        BundledDraw draw;
        fields >> draw.issue;
        for (std::string car; fields >> car;) {
            draw.numbers += (draw.numbers.empty() ? "" : ",") + car;
        }
        draws.push_back(std::move(draw));
    }
    return draws;
}

// The same as back-test draws, each with seed addend 1.
inline std::vector<BacktestDraw> BundledBacktestDraws(size_t count = SIZE_MAX) {
    std::vector<BacktestDraw> draws;
    for (BundledDraw& draw : BundledDraws(count)) {
        auto places = SplitText(draw.numbers, ",");
        draws.push_back(
            BacktestDraw{std::move(draw.issue), std::move(draw.numbers), std::move(places), 1});
    }
    return draws;
}

} // namespace zorlith::testing_support
