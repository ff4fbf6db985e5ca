#pragma once

#include "base/clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zorlith::testing_support {

// The one test double of the clock: wall time and uptime that the test sets and moves, and a
// count of the uptime readings. Atomic, since the window's transport reads the clock on its
// worker thread.
class FakeClock final : public Clock {
public:
    explicit FakeClock(int64_t unixNow = 1'700'000'000, uint32_t uptime = 123'456)
        : unixNow_(unixNow), uptime_(uptime) {}

    int64_t unixNow() const override { return unixNow_; }
    uint32_t uptimeMs() const override {
        ++uptimeReads_;
        return uptime_;
    }

    void setNow(int64_t now) { unixNow_ = now; }
    void advance(int64_t seconds) { unixNow_ += seconds; }
    void setUptime(uint32_t uptime) { uptime_ = uptime; }
    int uptimeReads() const { return uptimeReads_; }

private:
    std::atomic<int64_t> unixNow_;
    std::atomic<uint32_t> uptime_;
    mutable std::atomic<int> uptimeReads_ = 0;
};

// The real wall time, where a fake clock starts beside a service whose draws carry real times.
inline int64_t RealUnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace zorlith::testing_support
