#pragma once

#include "drawing/draw_book.h"
#include "drawing/draw_source.h"
#include "drawing/feed_fetcher.h"
#include "drawing/feed_reading.h"
#include "drawing/log_line.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace zorlith {

struct FeedSettings {
    std::string url;
    FeedFormat format = FeedFormat::Expect;
    std::chrono::seconds poll{5};
};

// What the service tells of the feed it follows.
struct FeedState {
    std::string url;
    std::optional<int64_t> lastOk; // Unix seconds of the latest reply that could be used
    std::string lastError;         // the latest fault, "" while there was none
    // Replies that could not be used, and draws refused or contradicting the store (each once
    // while the feed keeps listing it).
    uint64_t errors = 0;
};

// Follows a results feed: polls it, stores the draws that are new, and makes none of its own. A
// reply that cannot be used is logged once per change of fault and tried again after a wait that
// doubles up to kLongestWait; the service goes on serving what it has meanwhile.
class FollowedFeed final : public DrawSource {
public:
    static constexpr std::chrono::seconds kLongestWait{60};

    FollowedFeed(DrawBook& book, FeedFetcher& fetcher, FeedSettings settings, LogLine log);

    // Nothing to prepare: the first round polls at once.
    Round start(int64_t nowMs) override;
    Round drawDue(int64_t nowMs, bool nextRequested) override;
    // A feed promises no time; a service that does not draw reads the store at its usual pace.
    std::optional<int64_t> expectedNextMs() const override { return std::nullopt; }
    void interrupt() override;

    FeedState state() const;

private:
    Round poll(int64_t nowMs);
    Round badReply(const std::string& fault, int64_t nowMs);
    void noteProblems(const std::vector<std::string>& problems);

    DrawBook& book_;
    FeedFetcher& fetcher_;
    const FeedSettings settings_;
    LogLine log_;
    std::atomic<bool> interrupted_ = false;
    int64_t nextPollMs_ = 0;
    int failures_ = 0; // replies in a row that could not be used
    // "" before the first reply, kUsable while replies can be used, else the fault.
    std::string condition_;
    // The refusals and conflicts of the latest usable reply, each logged when it first appears.
    std::set<std::string> problems_;
    mutable std::mutex stateMutex_;
    FeedState state_;
};

} // namespace zorlith
