#include "routes/token_book.h"

#include "drawing/draw_making.h"

namespace zorlith {

namespace {

constexpr size_t kTokenLength = 32;

} // namespace

void TokenBook::rememberLocked(const std::string& token, int64_t lastUse, int64_t storedUse) {
    while (tokens_.size() >= kInMemory) {
        tokens_.erase(byUse_.front());
        byUse_.pop_front();
    }
    byUse_.push_back(token);
    tokens_[token] = {lastUse, storedUse, std::prev(byUse_.end())};
}

void TokenBook::noteStore(bool worked, const char* call, const std::string& error) {
    std::string line;
    {
        std::lock_guard lock(failureMutex_);
        if (!worked && failedCalls_++ == 0) {
            line = std::string("令牌存储失败（") + call + "），令牌暂只存于内存：" + error;
        } else if (worked && failedCalls_ > 0) {
            line = "令牌存储已恢复：期间 " + std::to_string(failedCalls_) + " 次调用失败";
            failedCalls_ = 0;
        }
    }
    if (!line.empty()) {
        log_(line);
    }
}

std::string TokenBook::issue(int64_t now) {
    std::string token = SecureAlphanumeric(kTokenLength);
    {
        std::lock_guard lock(mutex_);
        rememberLocked(token, now, now);
    }
    std::string error;
    noteStore(store_.saveToken(token, now, error), "保存", error);
    return token;
}

// The outcome of looking a token up in memory.
enum class TokenBook::InMemory { Live, LiveAndDueForStore, Absent };

TokenBook::InMemory TokenBook::useInMemory(const std::string& token, int64_t now) {
    std::lock_guard lock(mutex_);
    const auto found = tokens_.find(token);
    if (found == tokens_.end()) {
        return InMemory::Absent;
    }
    Entry& entry = found->second;
    if (now - entry.lastUse > kIdleLife) {
        // Idle here, but another service sharing the store may have seen it used since.
        byUse_.erase(entry.age);
        tokens_.erase(found);
        return InMemory::Absent;
    }
    entry.lastUse = now;
    byUse_.splice(byUse_.end(), byUse_, entry.age);
    if (now - entry.storedUse < kStoreTouchEvery) {
        return InMemory::Live;
    }
    entry.storedUse = now;
    return InMemory::LiveAndDueForStore;
}

bool TokenBook::use(const std::string& token, int64_t now) {
    if (token.empty() || token.size() > kTokenLength) {
        return false;
    }
    switch (useInMemory(token, now)) {
    case InMemory::Live:
        return true;
    case InMemory::LiveAndDueForStore:
        break;
    case InMemory::Absent: {
        // Issued before a restart or by another service sharing the store, or dropped from
        // memory by the bound: the store decides.
        std::string error;
        const auto lastUse = store_.tokenLastUse(token, error);
        noteStore(error.empty(), "查询", error);
        if (!lastUse || now - *lastUse > kIdleLife) {
            return false;
        }
        std::lock_guard lock(mutex_);
        if (!tokens_.count(token)) {
            rememberLocked(token, now, now);
        }
        break;
    }
    }
    // Written outside the lock: other calls need not wait for the disk.
    std::string error;
    noteStore(store_.saveToken(token, now, error), "保存", error);
    return true;
}

void TokenBook::sweep(int64_t now) {
    {
        std::lock_guard lock(mutex_);
        // Least recently used first: the sweep stops at the first token still alive.
        while (!byUse_.empty() && now - tokens_.at(byUse_.front()).lastUse > kIdleLife) {
            tokens_.erase(byUse_.front());
            byUse_.pop_front();
        }
    }
    std::string error;
    noteStore(store_.forgetTokens(now - kIdleLife, kStored, error), "清理", error);
}

size_t TokenBook::inMemory() const {
    std::lock_guard lock(mutex_);
    return tokens_.size();
}

} // namespace zorlith
