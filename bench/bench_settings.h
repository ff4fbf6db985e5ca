#pragma once

// What the benchmarks of the service share: their settings from the environment, and the load
// the machine carried when they began, printed first so that a figure is read against it.
#include "support/whole_file.h"

#include <cstdio>
#include <cstdlib>

namespace zorlith::bench {

inline int EnvironmentInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

inline void PrintLoadAverage() {
    std::printf("load average before: %s", testing_support::ReadWholeFile("/proc/loadavg").c_str());
}

} // namespace zorlith::bench
