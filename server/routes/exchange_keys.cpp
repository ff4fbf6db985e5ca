#include "routes/exchange_keys.h"

#include "drawing/draw_making.h"
#include "protocol/protection.h"

#include <algorithm>
#include <vector>

namespace zorlith {

namespace {

template <size_t N> std::string_view AsView(const std::array<char, N>& text) {
    return {text.data(), text.size()};
}

} // namespace

std::string ExchangeKeys::issueKey(const std::string& address, TimePoint now) {
    std::string key = SecureAlphanumeric(std::tuple_size_v<KeyText>);
    Key issued{};
    std::copy(key.begin(), key.end(), issued.text.begin());
    const std::string stream = Arcfour(key, std::string(kStreamPrefix, '\0'));
    std::copy(stream.begin(), stream.end(), issued.stream.begin());
    issued.until = now + kKeyLife;
    std::lock_guard lock(mutex_);
    if (liveCount_ >= kKeys) {
        for (auto entry = keys_.begin(); entry != keys_.end();) {
            const auto next = std::next(entry);
            sweepLocked(entry, now);
            entry = next;
        }
    }
    if (liveCount_ >= kKeys) {
        dropOldestLiveLocked(now);
    }
    Keys& keys = keys_[address];
    keys.live.push_back(issued);
    ++liveCount_;
    if (keys.live.size() > kKeysPerAddress) {
        const Key dropped = keys.live.front();
        keys.live.pop_front();
        --liveCount_;
        spendLocked(keys, dropped, now);
    }
    return key;
}

void ExchangeKeys::spendLocked(Keys& keys, const Key& key, TimePoint now) {
    keys.spent.push_back({key.text, key.stream, now + kSpentMemory});
    ++spentCount_;
    if (keys.spent.size() > kKeysPerAddress) {
        keys.spent.pop_front();
        --spentCount_;
    }
    if (spentCount_ > kKeys) {
        dropOldestSpentLocked();
    }
}

void ExchangeKeys::dropOldestLiveLocked(TimePoint now) {
    const auto oldest = std::min_element(keys_.begin(), keys_.end(), [](auto& a, auto& b) {
        if (a.second.live.empty() || b.second.live.empty()) {
            return !a.second.live.empty();
        }
        return a.second.live.front().until < b.second.live.front().until;
    });
    const Key dropped = oldest->second.live.front();
    oldest->second.live.pop_front();
    --liveCount_;
    spendLocked(oldest->second, dropped, now);
}

void ExchangeKeys::dropOldestSpentLocked() {
    const auto oldest = std::min_element(keys_.begin(), keys_.end(), [](auto& a, auto& b) {
        if (a.second.spent.empty() || b.second.spent.empty()) {
            return !a.second.spent.empty();
        }
        return a.second.spent.front().until < b.second.spent.front().until;
    });
    // The entry stays even when emptied (the caller may hold it); sweeping erases it.
    oldest->second.spent.pop_front();
    --spentCount_;
}

ExchangeKeys::KeyOutcome ExchangeKeys::useKey(const std::string& address, TimePoint now,
                                              const Opens& opens, const MayOpen& mayOpen) {
    const auto tryKey = [&](const Key& key) {
        return (!mayOpen || mayOpen(AsView(key.stream))) && opens(AsView(key.text));
    };
    // The keys are tried outside the lock, so that one call's attempts never hold up the
    // others; only taking the opening key away is done under it. Spent keys are looked at only
    // when no live key opens the body, which a well-behaved client never causes.
    std::vector<Key> live;
    {
        std::lock_guard lock(mutex_);
        const auto found = keys_.find(address);
        if (found == keys_.end()) {
            return KeyOutcome::NoLiveKey;
        }
        sweepLocked(found, now);
        const auto swept = keys_.find(address);
        if (swept == keys_.end()) {
            return KeyOutcome::NoLiveKey;
        }
        const Keys& keys = swept->second;
        live.reserve(keys.live.size());
        for (auto key = keys.live.rbegin(); key != keys.live.rend(); ++key) {
            live.push_back(*key);
        }
    }
    const auto opening = std::find_if(live.begin(), live.end(), tryKey);
    if (opening == live.end()) {
        std::vector<Key> spent;
        {
            std::lock_guard lock(mutex_);
            if (const auto found = keys_.find(address); found != keys_.end()) {
                for (auto key = found->second.spent.rbegin(); key != found->second.spent.rend();
                     ++key) {
                    spent.push_back(*key);
                }
            }
        }
        const bool spentOpens = std::any_of(spent.begin(), spent.end(), tryKey);
        return live.empty() || spentOpens ? KeyOutcome::NoLiveKey : KeyOutcome::NoneOpened;
    }
    std::lock_guard lock(mutex_);
    const auto found = keys_.find(address);
    if (found == keys_.end()) {
        return KeyOutcome::NoLiveKey;
    }
    Keys& keys = found->second;
    const auto key = std::find_if(keys.live.begin(), keys.live.end(),
                                  [&](const Key& k) { return k.text == opening->text; });
    // Gone meanwhile: a concurrent call with the same body used it first.
    if (key == keys.live.end()) {
        return KeyOutcome::NoLiveKey;
    }
    keys.live.erase(key);
    --liveCount_;
    spendLocked(keys, *opening, now);
    return KeyOutcome::Opened;
}

void ExchangeKeys::sweep(TimePoint now) {
    std::lock_guard lock(mutex_);
    for (auto entry = keys_.begin(); entry != keys_.end();) {
        const auto next = std::next(entry);
        sweepLocked(entry, now);
        entry = next;
    }
}

// Erases the entry when nothing of it is left.
void ExchangeKeys::sweepLocked(Table::iterator entry, TimePoint now) {
    Keys& keys = entry->second;
    while (!keys.spent.empty() && keys.spent.front().until <= now) {
        keys.spent.pop_front();
        --spentCount_;
    }
    // Keys expire in the order they were issued.
    while (!keys.live.empty() && keys.live.front().until <= now) {
        const Key expired = keys.live.front();
        keys.live.pop_front();
        --liveCount_;
        spendLocked(keys, expired, now);
    }
    if (keys.live.empty() && keys.spent.empty()) {
        keys_.erase(entry);
    }
}

size_t ExchangeKeys::addressCount() const {
    std::lock_guard lock(mutex_);
    return keys_.size();
}

size_t ExchangeKeys::keyCount() const {
    std::lock_guard lock(mutex_);
    return liveCount_;
}

} // namespace zorlith
