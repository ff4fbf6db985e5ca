#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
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
    // one address each keep their key. kKeys bounds all addresses together (about 150 bytes a
    // key with its place in the index).
    static constexpr size_t kKeysPerAddress = 16384;
    static constexpr size_t kKeys = 65536;
    // A key that expired, was dropped or was used is remembered this long, so that a call made
    // with it is told to fetch a new key (1005) rather than that its body is wrong (1004). As
    // many are remembered as there are live keys.
    static constexpr std::chrono::seconds kSpentMemory{60};

    // Each key's first RC4 keystream bytes are computed once when it is issued. The inner layer
    // of a call is hex text, so the key that sealed a call turns the call's first kStreamPrefix
    // bytes into hex digits; any other key does so by chance only, (22/256)^16 < 1e-17.
    static constexpr size_t kStreamPrefix = 16;

    enum class KeyOutcome { NoLiveKey, NoneOpened, Opened };
    using Opens = std::function<bool(std::string_view key)>;

    // A fresh 16-character key. Beyond kKeysPerAddress outstanding keys of the address, or kKeys
    // in all, the oldest key of the address (or of all addresses) is dropped.
    std::string issueKey(const std::string& address, TimePoint now);

    // Finds the keys of the address that can have sealed a call beginning with `sealedStart`
    // (the call's bytes as sent, its outer hex layer decoded; fewer than kStreamPrefix bytes
    // open with no key) and asks `opens` about them, newest first; the first for which it
    // returns true is consumed. Keys that fail stay, so a failed attempt costs the caller
    // nothing. When no live key opens the call but a spent one of the address does, or a
    // concurrent call consumed the key in the meantime, the outcome is NoLiveKey.
    //
    // The search is bounded so that a call no key opens costs no more than a key exchange,
    // however many keys its address holds: the keys are indexed by their first two keystream
    // bytes, and only the 22 x 22 index entries that turn the call's first two bytes into hex
    // digits are looked at, which hold about 1 in 135 of the address's keys (some 240 of
    // 16,384 live and 16,384 spent). Of those, only keys whose all kStreamPrefix bytes fit are
    // handed to `opens`.
    KeyOutcome useKey(const std::string& address, TimePoint now, std::string_view sealedStart,
                      const Opens& opens);

    // Drops every expired key (remembering it as spent) and forgets spent keys past their time.
    void sweep(TimePoint now);

    size_t addressCount() const;
    size_t keyCount() const;
    // Keys whose keystream was compared with a call's first bytes, since the start: what the
    // searches cost.
    uint64_t keysExamined() const;

private:
    using KeyText = std::array<char, 16>;
    using StreamPrefix = std::array<char, kStreamPrefix>;
    struct Key {
        KeyText text;
        StreamPrefix stream;
        TimePoint until; // live: when it expires; spent: when it is forgotten
        uint64_t serial; // issue order, unique
    };
    struct Indexed {
        Key key;
        bool spent;
    };
    struct Keys {
        std::deque<Key> live;  // oldest first, so in serial order
        std::deque<Key> spent; // oldest first
        // Every key above by its first two keystream bytes.
        std::unordered_multimap<uint16_t, Indexed> index;
    };
    using Table = std::unordered_map<std::string, Keys>;

    void sweepLocked(Table::iterator entry, TimePoint now);
    void spendLocked(Keys& keys, const Key& key, TimePoint now);
    void forgetSpentLocked(Keys& keys);
    void dropOldestLiveLocked(TimePoint now);
    void dropOldestSpentLocked();

    mutable std::mutex mutex_;
    Table keys_;
    size_t liveCount_ = 0;
    size_t spentCount_ = 0;
    uint64_t nextSerial_ = 0;
    uint64_t examined_ = 0;
};

} // namespace zorlith
