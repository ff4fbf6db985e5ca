#pragma once

#include "draws/trend_statistics.h"

namespace zorlith::testing_support {

// A draw with `champion` at place 1 and the other cars after it in ascending order.
inline CarOrder WithChampion(int champion) {
    CarOrder cars{};
    cars[0] = static_cast<uint8_t>(champion);
    size_t place = 1;
    for (int car = 1; car <= kTrendNumbers; ++car) {
        if (car != champion) {
            cars[place++] = static_cast<uint8_t>(car);
        }
    }
    return cars;
}

} // namespace zorlith::testing_support
