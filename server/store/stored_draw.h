#pragma once

#include "draws/draw.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorlith {

// One draw as the service keeps it: times are Unix seconds, the cars in place order, and the
// seed the plans are fed with.
struct StoredDraw {
    int64_t issue = 0;
    int64_t drawnAt = 0;
    CarOrder cars{};
    int32_t seed = 0;

    bool operator==(const StoredDraw&) const = default;
};

// A stored row as a draw: the numbers text is the one part of a row that can be damaged, and it
// is checked here, where it enters from the disk. Nothing, with `error` naming the issue, when
// the numbers are no order of the ten cars.
std::optional<StoredDraw> StoredDrawOfRow(int64_t issue, int64_t drawnAt, std::string_view numbers,
                                          int32_t seed, std::string& error);

} // namespace zorlith
