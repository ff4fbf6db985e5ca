#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zorlith {

// The outstanding exchange keys, per client address. They expire and are capped, so that a flood
// of key exchanges cannot exhaust the service's memory.
class ExchangeKeys {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::seconds kKeyLife{60};
    // Many clients may share one address (all of loopback, a NAT): 10,000 concurrent clients of
    // one address each keep their key. kKeys bounds all addresses together (40 bytes a key).
    static constexpr size_t kKeysPerAddress = 16384;
    static constexpr size_t kKeys = 65536;
    // A key that expired, was dropped or was used is remembered this long, so that a call made
    // with it is told to fetch a new key (1005) rather than that its body is wrong (1004). As
    // many are remembered as there are live keys.
    static constexpr std::chrono::seconds kSpentMemory{60};

    // Each key's first RC4 keystream bytes are computed once when it is issued, so that a call
    // can rule out most keys by a comparison instead of a key schedule each.
    static constexpr size_t kStreamPrefix = 16;

    enum class KeyOutcome { NoLiveKey, NoneOpened, Opened };
    using Opens = std::function<bool(std::string_view key)>;
    // Given a key's first kStreamPrefix keystream bytes: false when the key cannot open the body.
    using MayOpen = std::function<bool(std::string_view streamPrefix)>;

    // A fresh 16-character key. Beyond kKeysPerAddress outstanding keys of the address, or kKeys
    // in all, the oldest key of the address (or of all addresses) is dropped.
    std::string issueKey(const std::string& address, TimePoint now);
    // Tries the address's live keys newest first; the first key for which `opens` returns true
    // is consumed. Keys that fail stay, so a failed attempt costs the caller nothing. When no
    // live key opens the body but a spent one of the address does, or a concurrent call
    // consumed the key in the meantime, the outcome is NoLiveKey.
    // `opens` is asked only about keys that `mayOpen` (when given) lets through.
    KeyOutcome useKey(const std::string& address, TimePoint now, const Opens& opens,
                      const MayOpen& mayOpen = {});

    // Drops every expired key (remembering it as spent) and forgets spent keys past their time.
    void sweep(TimePoint now);

    size_t addressCount() const;
    size_t keyCount() const;

private:
    using KeyText = std::array<char, 16>;
    using StreamPrefix = std::array<char, kStreamPrefix>;
    struct Key {
        KeyText text;
        StreamPrefix stream;
        TimePoint until; // live: when it expires; spent: when it is forgotten
    };
    struct Keys {
        std::deque<Key> live;  // oldest first
        std::deque<Key> spent; // oldest first
    };
    using Table = std::unordered_map<std::string, Keys>;

    void sweepLocked(Table::iterator entry, TimePoint now);
    void spendLocked(Keys& keys, const Key& key, TimePoint now);
    void dropOldestLiveLocked(TimePoint now);
    void dropOldestSpentLocked();

    mutable std::mutex mutex_;
    Table keys_;
    size_t liveCount_ = 0;
    size_t spentCount_ = 0;
};

} // namespace zorlith
