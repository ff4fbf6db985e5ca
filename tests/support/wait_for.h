#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zorlith::testing_support {

// The pause between two checks when the test has nothing else to do meanwhile.
inline void PauseBriefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Checks `done` until it holds or `limit` has passed; answers `done`. Between checks it calls
// `pause` (a window test processes its events there). The pause is only the pace of the
// polling, never what orders the events of a test.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20),
                    const std::function<void()>& pause = PauseBriefly) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pause();
    }
    return true;
}

} // namespace zorlith::testing_support
