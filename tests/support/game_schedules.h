#pragma once

// Schedules for the service's drawing in tests.
#include "drawing/game_schedule.h"

#include <cstdint>

namespace zorlith::testing_support {

// A draw at every multiple of `period` seconds, issues one after another: the service's default
// profile with another period.
inline GameSchedule EveryPeriod(int64_t period) {
    std::string error;
    return GameSchedule::Make({period, IssueFormat::Sequential, std::nullopt}, error).value();
}

} // namespace zorlith::testing_support
