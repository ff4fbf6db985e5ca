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

    // Calls of one address in work at once: one for each of the two cores this service is
    // measured on, so that one address alone still keeps both at work, and as many as it may
    // run on the store's workers at once (FairQueue::kRunningPerAddress).
    static constexpr size_t kTurnsPerAddress = 2;

    explicit AddressTurns(size_t turnsPerAddress = kTurnsPerAddress)
        : turnsPerAddress_(turnsPerAddress) {}
    AddressTurns(const AddressTurns&) = delete;
    AddressTurns& operator=(const AddressTurns&) = delete;

    // True when the call of `address` may go on now, holding a turn until leave(); false when
    // it waits, `resume` kept to be called once the call has a turn.
    bool enter(const std::string& address, Resume resume);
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
    std::mutex mutex_;
    std::unordered_map<std::string, Turns> addresses_;
    bool open_ = false;
};

} // namespace zorlith
