#pragma once

#include "base/local_time.h"
#include "base/log_line.h"
#include "drawing/draw_book.h"
#include "drawing/draw_source.h"
#include "drawing/feed_fetcher.h"
#include "drawing/feed_reading.h"
#include "store/draw_store.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorlith {

struct FeedSettings {
    std::string url;
    FeedFormat format = FeedFormat::Expect;
    std::chrono::seconds poll{5};
};

// What the service tells of one feed it follows.
struct FeedState {
    std::string url; // as MaskedFeedAddress shows it
    FeedFormat format = FeedFormat::Expect;
    bool healthy = true;
    std::optional<int64_t> lastOk; // Unix seconds of the latest reply that could be used
    std::string lastError;         // the latest fault, "" while there was none
    // Replies that could not be used, draws refused, and disagreements this feed took part in
    // (each once while the feed keeps listing it).
    uint64_t errors = 0;
    // The issues this feed has published since the service started.
    uint64_t drawsSeen = 0;
};

// What the service tells of the feeds together.
struct FollowState {
    std::vector<FeedState> feeds; // in the order of the command line
    int quorum = 1;
    // Draws stored while fewer feeds than the quorum were healthy.
    uint64_t shortQuorumDraws = 0;
    // Disagreements kept in the store.
    uint64_t conflicts = 0;
};

// One feed to follow: where, how, and who asks it.
struct FollowedSource {
    FeedSettings settings;
    FeedFetcher& fetcher;
};

// Follows one or several results feeds: polls each, stores a draw once `quorum` feeds publish the
// same numbers for its issue, and makes none of its own. A feed is healthy while not all of its
// last kHealthWindow polls failed; with fewer healthy feeds than the quorum, the healthy ones
// (at least one) suffice, and the draws so stored are counted. Feeds that publish different
// numbers for one issue, a feed that corrects itself, or a feed that contradicts a stored draw
// disagree: each such publication is kept once in the store and logged once, the stored draw
// never changes, and a disputed issue waits until a quorum agrees. A reply that cannot be used
// is logged once per change of fault and tried again after a wait that doubles up to
// kLongestWait; the service goes on serving what it has meanwhile.
class FollowedFeed final : public DrawSource {
public:
    static constexpr std::chrono::seconds kLongestWait{60};
    static constexpr int kHealthWindow = 3;
    // The issues remembered per feed: far more than a feed lists at once, and bounded.
    static constexpr size_t kRememberedIssues = 2 * DrawBook::kKeptInMemory;

    FollowedFeed(DrawBook& book, DrawStore& store, std::vector<FollowedSource> sources, int quorum,
                 LogLine log);

    // Nothing to prepare: the first round polls every feed at once.
    Round start(int64_t nowMs) override;
    Round drawDue(int64_t nowMs, bool nextRequested) override;
    // A feed promises no time; a service that does not draw reads the store at its usual pace.
    std::optional<int64_t> expectedNextMs() const override { return std::nullopt; }
    void interrupt() override;
    // A service that does not draw reads the count of disagreements the drawer keeps.
    void observe() override;

    FollowState state() const;

private:
    struct Publication {
        CarOrder cars{};
        std::optional<LocalDateTime> time;
    };
    struct Source {
        FeedSettings settings;
        FeedFetcher* fetcher = nullptr;
        std::string shown; // the masked address
        int64_t nextPollMs = 0;
        int failures = 0; // polls in a row that failed
        // "" before the first reply, kUsable while replies can be used, else the fault.
        std::string condition;
        // The refusals of the latest usable reply, each logged when it first appears.
        std::set<std::string> problems;
        // The numbers the feed publishes now for each issue it listed.
        std::map<int64_t, Publication> published;
        std::optional<int64_t> comingIssue;
        std::optional<int64_t> comingAt;
        // Why the coming issue it names is not taken, "" while it is (logged when it changes).
        std::string comingFault;
        FeedState state;
    };

    // Polls one feed; the issues its reply lists join `touched`. False when the reply could not
    // be used.
    bool poll(Source& source, int64_t nowMs, std::set<int64_t>& touched);
    void badReply(Source& source, const std::string& fault, int64_t nowMs);
    void noteProblems(Source& source, const std::vector<std::string>& problems);
    // Stores the touched issues a quorum agrees on; -1 when the store failed.
    int64_t settle(const std::set<int64_t>& touched, int64_t now, std::string& error);
    // Keeps and logs a disagreement the first time it is seen.
    void disagree(Source& source, int64_t issue, const CarOrder& cars, const std::string& against,
                  int64_t now);
    // Names the coming issue as the first feed that names one does, when that is plausible.
    void nameComing(int64_t now);
    int effectiveQuorum() const;
    int64_t nextPollMs() const;

    DrawBook& book_;
    DrawStore& store_;
    const int quorum_;
    LogLine log_;
    std::vector<Source> sources_;
    std::atomic<bool> interrupted_ = false;
    // The disagreements this service kept or found kept ("issue|source|numbers").
    std::set<std::string> kept_;
    mutable std::mutex stateMutex_;
    uint64_t shortQuorumDraws_ = 0;
    uint64_t conflicts_ = 0;
};

} // namespace zorlith
