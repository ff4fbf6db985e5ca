#include "http/address_turns.h"

#include <utility>
#include <vector>

namespace zorlith {

AddressTurns::Entry AddressTurns::enter(const std::string& address, Resume resume) {
    std::lock_guard lock(mutex_);
    if (open_) {
        return Entry::Now;
    }
    Turns& turns = addresses_[address];
    // While calls wait every turn is held (leave() passes a turn on), so a call that came
    // later never overtakes one that waits.
    if (turns.held < turnsPerAddress_) {
        ++turns.held;
        return Entry::Now;
    }
    if (turns.held + turns.waiting.size() >= maxCallsPerAddress_) {
        return Entry::Refused;
    }
    turns.waiting.push_back(std::move(resume));
    return Entry::Waits;
}

void AddressTurns::leave(const std::string& address) {
    Resume next;
    {
        std::lock_guard lock(mutex_);
        const auto found = addresses_.find(address);
        if (found == addresses_.end()) {
            return; // openAll() let everyone in, this one too
        }
        Turns& turns = found->second;
        if (turns.waiting.empty()) {
            if (--turns.held == 0) {
                addresses_.erase(found);
            }
        } else {
            // The turn passes on as it is.
            next = std::move(turns.waiting.front());
            turns.waiting.pop_front();
        }
    }
    if (next) {
        next();
    }
}

void AddressTurns::openAll() {
    std::vector<Resume> all;
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        for (auto& [address, turns] : addresses_) {
            for (Resume& resume : turns.waiting) {
                all.push_back(std::move(resume));
            }
        }
        addresses_.clear();
    }
    for (Resume& resume : all) {
        resume();
    }
}

} // namespace zorlith
