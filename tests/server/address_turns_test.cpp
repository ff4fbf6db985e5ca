// The calls of one client address in work at once: a call beyond its address's turns waits and
// takes a turn given back, oldest first; other addresses are not held back; beyond its bound of
// calls an address is refused; a stop lets every waiting call go on; and on real threads no
// address ever has more calls in work than its turns.
#include "http/address_turns.h"

#include <array>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorlith {
namespace {

using Entry = AddressTurns::Entry;

// Records which waiting calls were resumed, in order.
class Resumed {
public:
    AddressTurns::Resume call(std::string name) {
        return [this, name] { names.push_back(name); };
    }
    std::vector<std::string> names;
};

TEST(AddressTurnsTest, ACallBeyondItsAddressTurnsWaitsForOneGivenBackOldestFirst) {
    AddressTurns turns(2);
    Resumed resumed;
    EXPECT_EQ(Entry::Now, turns.enter("10.0.0.1", resumed.call("a1")));
    EXPECT_EQ(Entry::Now, turns.enter("10.0.0.1", resumed.call("a2")));
    EXPECT_EQ(Entry::Waits, turns.enter("10.0.0.1", resumed.call("a3")));
    EXPECT_EQ(Entry::Waits, turns.enter("10.0.0.1", resumed.call("a4")));
    // Another address has turns of its own.
    EXPECT_EQ(Entry::Now, turns.enter("10.0.0.2", resumed.call("b1")));
    EXPECT_TRUE(resumed.names.empty());

    turns.leave("10.0.0.1");
    EXPECT_EQ(resumed.names, (std::vector<std::string>{"a3"}));
    // The turn passed on: a call arriving now still waits behind a4.
    EXPECT_EQ(Entry::Waits, turns.enter("10.0.0.1", resumed.call("a5")));
    turns.leave("10.0.0.1");
    turns.leave("10.0.0.1");
    EXPECT_EQ(resumed.names, (std::vector<std::string>{"a3", "a4", "a5"}));

    // With every call done, both turns are free again and nothing else is resumed.
    turns.leave("10.0.0.1");
    turns.leave("10.0.0.1");
    EXPECT_EQ(Entry::Now, turns.enter("10.0.0.1", resumed.call("a6")));
    EXPECT_EQ(Entry::Now, turns.enter("10.0.0.1", resumed.call("a7")));
    EXPECT_EQ(Entry::Waits, turns.enter("10.0.0.1", resumed.call("a8")));
    EXPECT_EQ(resumed.names.size(), 3u);
}

TEST(AddressTurnsTest, AnAddressWithItsBoundOfCallsIsRefusedUntilOneIsDone) {
    AddressTurns turns(1, 3);
    Resumed resumed;
    EXPECT_EQ(Entry::Now, turns.enter("10.0.0.1", resumed.call("a1")));
    EXPECT_EQ(Entry::Waits, turns.enter("10.0.0.1", resumed.call("a2")));
    EXPECT_EQ(Entry::Waits, turns.enter("10.0.0.1", resumed.call("a3")));
    EXPECT_EQ(Entry::Refused, turns.enter("10.0.0.1", resumed.call("a4")));
    EXPECT_EQ(Entry::Now, turns.enter("10.0.0.2", resumed.call("b1")));
    turns.leave("10.0.0.1");
    EXPECT_EQ(Entry::Waits, turns.enter("10.0.0.1", resumed.call("a5")));
    EXPECT_EQ(Entry::Refused, turns.enter("10.0.0.1", resumed.call("a6")));
    turns.leave("10.0.0.1");
    turns.leave("10.0.0.1");
    // A refused call is never resumed.
    EXPECT_EQ(resumed.names, (std::vector<std::string>{"a2", "a3", "a5"}));
}

TEST(AddressTurnsTest, AStopLetsEveryWaitingCallGoOnAndHoldsNoneBackAfter) {
    AddressTurns turns(1);
    Resumed resumed;
    EXPECT_EQ(Entry::Now, turns.enter("10.0.0.1", resumed.call("a1")));
    EXPECT_EQ(Entry::Waits, turns.enter("10.0.0.1", resumed.call("a2")));
    EXPECT_EQ(Entry::Waits, turns.enter("10.0.0.1", resumed.call("a3")));
    turns.openAll();
    EXPECT_EQ(resumed.names, (std::vector<std::string>{"a2", "a3"}));
    EXPECT_EQ(Entry::Now, turns.enter("10.0.0.1", resumed.call("a4")));
    // The turns given back after the stop resume nothing twice.
    for (int i = 0; i < 4; ++i) {
        turns.leave("10.0.0.1");
    }
    EXPECT_EQ(resumed.names.size(), 2u);
}

// Callers on several threads, their calls done on real workers as the service's loops and
// workers do: every call runs once, and no address has more in work than its turns.
TEST(AddressTurnsTest, OnRealThreadsNoAddressHasMoreCallsInWorkThanItsTurns) {
    constexpr size_t kTurns = 2;
    constexpr int kAddresses = 3;
    constexpr int kCallsEach = 400;
    AddressTurns turns(kTurns);
    boost::asio::thread_pool workers(4);
    std::atomic<int> ran = 0;
    std::array<std::atomic<size_t>, kAddresses> inWork{};
    std::array<std::atomic<size_t>, kAddresses> most{};
    const auto address = [](int i) { return "10.0.0." + std::to_string(i + 1); };
    // A call in work on a worker; its turn goes back when it is done.
    const auto work = [&](int i) {
        boost::asio::post(workers, [&, i] {
            const size_t now = ++inWork[static_cast<size_t>(i)];
            size_t seen = most[static_cast<size_t>(i)].load();
            while (now > seen && !most[static_cast<size_t>(i)].compare_exchange_weak(seen, now)) {
            }
            --inWork[static_cast<size_t>(i)];
            ++ran;
            turns.leave(address(i));
        });
    };
    std::vector<std::thread> callers;
    for (int i = 0; i < kAddresses; ++i) {
        callers.emplace_back([&, i] {
            for (int call = 0; call < kCallsEach; ++call) {
                if (turns.enter(address(i), [&, i] { work(i); }) == Entry::Now) {
                    work(i);
                }
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    workers.join();
    EXPECT_EQ(ran, kAddresses * kCallsEach);
    for (int i = 0; i < kAddresses; ++i) {
        EXPECT_LE(most[static_cast<size_t>(i)].load(), kTurns) << address(i);
    }
}

} // namespace
} // namespace zorlith
