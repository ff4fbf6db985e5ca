#include "routes/exchange_keys.h"

#include "drawing/draw_making.h"
#include "protocol/protection.h"

#include <algorithm>
#include <vector>

namespace zorlith {

namespace {

// The digits a hex layer may hold; HexDecode takes either case.
constexpr std::string_view kHexDigits = "0123456789ABCDEFabcdef";

constexpr std::array<bool, 256> kIsHexDigit = [] {
    std::array<bool, 256> table{};
    for (const char digit : kHexDigits) {
        table[static_cast<unsigned char>(digit)] = true;
    }
    return table;
}();

template <size_t N> std::string_view AsView(const std::array<char, N>& text) {
    return {text.data(), text.size()};
}

uint16_t IndexOf(unsigned char first, unsigned char second) {
    return static_cast<uint16_t>(first << 8 | second);
}

template <size_t N> uint16_t IndexOf(const std::array<char, N>& stream) {
    return IndexOf(static_cast<unsigned char>(stream[0]), static_cast<unsigned char>(stream[1]));
}

// Whether the keystream turns the call's first bytes into hex digits.
template <size_t N> bool Fits(const std::array<char, N>& stream, std::string_view sealedStart) {
    for (size_t i = 0; i < N; ++i) {
        if (!kIsHexDigit[static_cast<unsigned char>(stream[i] ^ sealedStart[i])]) {
            return false;
        }
    }
    return true;
}

template <class Index, class Key> auto FindIndexed(Index& index, const Key& key) {
    const auto [first, last] = index.equal_range(IndexOf(key.stream));
    const auto found = std::find_if(
        first, last, [&](const auto& entry) { return entry.second.key.serial == key.serial; });
    return found == last ? index.end() : found;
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
    issued.serial = nextSerial_++;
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
    keys.index.emplace(IndexOf(issued.stream), Indexed{issued, false});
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
    Key spent = key;
    spent.until = now + kSpentMemory;
    keys.spent.push_back(spent);
    if (const auto indexed = FindIndexed(keys.index, key); indexed != keys.index.end()) {
        indexed->second.spent = true;
    }
    ++spentCount_;
    if (keys.spent.size() > kKeysPerAddress) {
        forgetSpentLocked(keys);
    }
    if (spentCount_ > kKeys) {
        dropOldestSpentLocked();
    }
}

void ExchangeKeys::forgetSpentLocked(Keys& keys) {
    if (const auto indexed = FindIndexed(keys.index, keys.spent.front());
        indexed != keys.index.end()) {
        keys.index.erase(indexed);
    }
    keys.spent.pop_front();
    --spentCount_;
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
    forgetSpentLocked(oldest->second);
}

ExchangeKeys::KeyOutcome ExchangeKeys::useKey(const std::string& address, TimePoint now,
                                              std::string_view sealedStart, const Opens& opens) {
    struct Candidate {
        KeyText text;
        uint64_t serial;
        bool spent;
    };
    // The keys are found under the lock, but opened outside it, so that one call's attempts
    // never hold up the others; only taking the opening key away is done under it.
    std::vector<Candidate> candidates;
    bool anyLive = false;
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
        anyLive = !keys.live.empty();
        if (sealedStart.size() >= kStreamPrefix) {
            const auto first = static_cast<unsigned char>(sealedStart[0]);
            const auto second = static_cast<unsigned char>(sealedStart[1]);
            for (const char high : kHexDigits) {
                for (const char low : kHexDigits) {
                    const auto [begin, end] =
                        keys.index.equal_range(IndexOf(static_cast<unsigned char>(first ^ high),
                                                       static_cast<unsigned char>(second ^ low)));
                    for (auto entry = begin; entry != end; ++entry) {
                        ++examined_;
                        const Indexed& indexed = entry->second;
                        if (Fits(indexed.key.stream, sealedStart)) {
                            candidates.push_back(
                                {indexed.key.text, indexed.key.serial, indexed.spent});
                        }
                    }
                }
            }
        }
    }
    // Live keys newest first, then the spent ones.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.spent != b.spent ? b.spent : a.serial > b.serial;
    });
    const auto opening =
        std::find_if(candidates.begin(), candidates.end(),
                     [&](const Candidate& c) { return !c.spent && opens(AsView(c.text)); });
    if (opening == candidates.end()) {
        const bool spentOpens =
            std::any_of(candidates.begin(), candidates.end(),
                        [&](const Candidate& c) { return c.spent && opens(AsView(c.text)); });
        return !anyLive || spentOpens ? KeyOutcome::NoLiveKey : KeyOutcome::NoneOpened;
    }
    std::lock_guard lock(mutex_);
    const auto found = keys_.find(address);
    if (found == keys_.end()) {
        return KeyOutcome::NoLiveKey;
    }
    Keys& keys = found->second;
    const auto key =
        std::lower_bound(keys.live.begin(), keys.live.end(), opening->serial,
                         [](const Key& k, uint64_t serial) { return k.serial < serial; });
    // Gone meanwhile: a concurrent call with the same body used it first.
    if (key == keys.live.end() || key->serial != opening->serial) {
        return KeyOutcome::NoLiveKey;
    }
    const Key used = *key;
    keys.live.erase(key);
    --liveCount_;
    spendLocked(keys, used, now);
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
        forgetSpentLocked(keys);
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

uint64_t ExchangeKeys::keysExamined() const {
    std::lock_guard lock(mutex_);
    return examined_;
}

} // namespace zorlith
