#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace zorlith {

// What one request to the feed came to.
struct FeedFetch {
    std::string body; // the reply, when `fault` is empty
    // Why there is no reply to read, and a key that stays the same while the same fault
    // repeats (so that a lasting fault is logged once): "" on success.
    std::string fault;
    std::string faultKind;
};

// Asks the feed for its reply. One implementation speaks HTTP; tests may give another.
class FeedFetcher {
public:
    virtual ~FeedFetcher() = default;
    virtual FeedFetch fetch(const std::string& url) = 0;
    // Ends a request in progress at once (the service stops); safe from any thread.
    virtual void interrupt() = 0;
};

// GET over http or https through libcurl, one connection kept between polls.
class CurlFeedFetcher final : public FeedFetcher {
public:
    // A feed's reply is a few KiB; anything far beyond is not a feed, and is not held.
    static constexpr size_t kMaxReply = 1 << 20;
    // A request, connection included, ends after this, so that a feed that never answers
    // cannot hold the drawing.
    static constexpr std::chrono::seconds kTotalTime{10};

    CurlFeedFetcher();
    ~CurlFeedFetcher() override;
    CurlFeedFetcher(const CurlFeedFetcher&) = delete;
    CurlFeedFetcher& operator=(const CurlFeedFetcher&) = delete;

    FeedFetch fetch(const std::string& url) override;
    void interrupt() override { interrupted_ = true; }

private:
    void* curl_;
    std::atomic<bool> interrupted_ = false;
};

} // namespace zorlith
