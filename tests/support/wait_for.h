#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zorlith::testing_support {

// Checks `done` until it holds or `limit` has passed; answers `done`. The pause between checks
// is only the pace of the polling, never what orders the events of a test.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace zorlith::testing_support
