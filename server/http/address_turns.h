#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zorlith {

// The calls of one client address in work at once, from the moment the loop has read one until
// its reply is back on the loop. Beyond kTurnsPerAddress a call waits, its connection read no
// further, until a turn of its address comes free, in the order the calls came. A flooding
// client then waits on its own requests, with no more of its calls in the service than its
// turns, instead of keeping the workers and the loops busy with a queue of them while another
// client waits for a core. What the loops answer from memory takes no turn.
class AddressTurns {
public:
    // Runs the call held back, its turn then taken; it must only post to the call's loop.
    using Resume = std::function<void()>;
    enum class Entry {
        Now,     // the call holds a turn
        Waits,   // `resume` is kept until the call has a turn
        Refused, // the address has kMaxCallsPerAddress calls already; `resume` is dropped
    };

    // Calls of one address in work at once: one, so that a flooding address has one call on a
    // core at a time, as a client making one call after another has. With two, a flood of 64
    // connections slowed another client's calls on two cores by 1.7 to 2.7 times, with one by
    // 1.4 to 2.1 (bench/drawd_flood_ratio). One address's calls then run one after another
    // however many clients it carries; each takes a millisecond or less.
    static constexpr size_t kTurnsPerAddress = 1;
    // Calls of one address in work or waiting at once. One address may carry many clients (a
    // NAT, the machine's own, 10,000 of them each with a key), and each call waiting holds a
    // connection of that address and its request, so this bounds what one address keeps waiting
    // well below its share of the connections; beyond it a call is refused at once with a status.
    static constexpr size_t kMaxCallsPerAddress = 4096;

    explicit AddressTurns(size_t turnsPerAddress = kTurnsPerAddress,
                          size_t maxCallsPerAddress = kMaxCallsPerAddress)
        : turnsPerAddress_(turnsPerAddress), maxCallsPerAddress_(maxCallsPerAddress) {}
    AddressTurns(const AddressTurns&) = delete;
    AddressTurns& operator=(const AddressTurns&) = delete;

    // Whether the call of `address` goes on now, holding a turn until leave(), or waits, or is
    // refused.
    Entry enter(const std::string& address, Resume resume);
    // Gives the turn back; the oldest waiting call of the address takes it.
    void leave(const std::string& address);
    // Lets every waiting call go on, and all that come from now on (the service stops and
    // answers what it has read).
    void openAll();

private:
    struct Turns {
        size_t held = 0;
        std::deque<Resume> waiting;
    };

    const size_t turnsPerAddress_;
    const size_t maxCallsPerAddress_;
    std::mutex mutex_;
    std::unordered_map<std::string, Turns> addresses_;
    bool open_ = false;
};

} // namespace zorlith
