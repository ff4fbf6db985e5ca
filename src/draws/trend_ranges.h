#pragma once

#include "base/run_probability.h"

#include <cstdint>

namespace zorlith {

// What chance alone gives one number at one place over a window of draws, to stand beside the
// trend statistics: every number is equally likely at every place in every draw.

// The central 95 % range of the times one number stands at one place in `window` draws.
CountRange TrendCountRange(int32_t window);

// The expected longest run of draws without one number at one place in `window` draws.
double ExpectedMaxOmission(int32_t window);

// The chance that one number has been away from one place for at least the last `draws` draws,
// at any moment: 0.9 to the power `draws`.
double OmissionAtLeastChance(int32_t draws);

} // namespace zorlith
