#include "drawing/followed_feed.h"

#include <algorithm>

namespace zorlith {

namespace {

constexpr std::string_view kUsable = "usable";

} // namespace

FollowedFeed::FollowedFeed(DrawBook& book, FeedFetcher& fetcher, FeedSettings settings, LogLine log)
    : book_(book), fetcher_(fetcher), settings_(std::move(settings)), log_(std::move(log)) {
    state_.url = settings_.url;
}

DrawSource::Round FollowedFeed::start(int64_t nowMs) {
    nextPollMs_ = nowMs;
    return {0, "", nowMs};
}

DrawSource::Round FollowedFeed::drawDue(int64_t nowMs, bool) {
    if (nowMs < nextPollMs_) {
        return {0, "", nextPollMs_};
    }
    return poll(nowMs);
}

void FollowedFeed::interrupt() {
    interrupted_ = true;
    fetcher_.interrupt();
}

FeedState FollowedFeed::state() const {
    std::lock_guard lock(stateMutex_);
    return state_;
}

DrawSource::Round FollowedFeed::poll(int64_t nowMs) {
    const FeedFetch fetched = fetcher_.fetch(settings_.url);
    if (interrupted_) {
        return {0, "", nowMs};
    }
    if (!fetched.fault.empty()) {
        return badReply(fetched.fault, nowMs);
    }
    const FeedReading reading = ReadFeedReply(fetched.body, settings_.format);
    if (!reading.fault.empty()) {
        return badReply(reading.fault, nowMs);
    }
    book_.nameComing(reading.comingIssue, reading.comingAt);
    std::vector<std::string> conflicts;
    std::string error;
    const int64_t stored = book_.takeFollowed(reading.draws, conflicts, error);
    if (stored < 0) {
        // The reply is read again once the store takes writes.
        nextPollMs_ = nowMs;
        return {-1, error, nowMs};
    }
    std::vector<std::string> problems;
    for (const std::string& refused : reading.refused) {
        problems.push_back("拒绝其中的记录：" + refused);
    }
    problems.insert(problems.end(), conflicts.begin(), conflicts.end());
    if (condition_ != kUsable) {
        log_((condition_.empty() ? "开始跟随结果源 " : "结果源已恢复：") + settings_.url);
        condition_ = kUsable;
    }
    noteProblems(problems);
    failures_ = 0;
    nextPollMs_ = nowMs + settings_.poll.count() * 1000;
    {
        std::lock_guard lock(stateMutex_);
        state_.lastOk = nowMs / 1000;
    }
    return {stored, "", nextPollMs_};
}

DrawSource::Round FollowedFeed::badReply(const std::string& fault, int64_t nowMs) {
    ++failures_;
    // poll, 2 × poll, 4 × poll, … up to the longest wait.
    const int64_t doublings = std::min(failures_ - 1, 16);
    const int64_t wait =
        std::min<int64_t>(settings_.poll.count() << doublings, kLongestWait.count());
    nextPollMs_ = nowMs + wait * 1000;
    if (condition_ != fault) {
        log_("结果源 " + settings_.url + " 的回复无法使用：" + fault +
             "；稍后重试（间隔逐次加倍，最长 " + std::to_string(kLongestWait.count()) +
             " 秒），其间照常提供已有的开奖记录");
        condition_ = fault;
        problems_.clear();
    }
    std::lock_guard lock(stateMutex_);
    ++state_.errors;
    state_.lastError = fault;
    return {0, "", nextPollMs_};
}

void FollowedFeed::noteProblems(const std::vector<std::string>& problems) {
    std::set<std::string> now(problems.begin(), problems.end());
    for (const std::string& problem : now) {
        if (problems_.count(problem) == 0) {
            log_("结果源 " + settings_.url + "：" + problem);
            std::lock_guard lock(stateMutex_);
            ++state_.errors;
            state_.lastError = problem;
        }
    }
    problems_ = std::move(now);
}

} // namespace zorlith
