#include "drawing/followed_feed.h"

#include "base/local_time.h"
#include "drawing/feed_address.h"

#include <algorithm>

namespace zorlith {

namespace {

constexpr std::string_view kUsable = "usable";

} // namespace

FollowedFeed::FollowedFeed(DrawBook& book, DrawStore& store, std::vector<FollowedSource> sources,
                           int quorum, LogLine log)
    : book_(book), store_(store), quorum_(quorum), log_(std::move(log)) {
    for (FollowedSource& source : sources) {
        Source followed;
        followed.settings = source.settings;
        followed.fetcher = &source.fetcher;
        followed.shown = MaskedFeedAddress(source.settings.url);
        followed.state.url = followed.shown;
        followed.state.format = source.settings.format;
        sources_.push_back(std::move(followed));
    }
    // A store that fails here is read again by a later round of a service that does not draw.
    std::string ignored;
    conflicts_ = static_cast<uint64_t>(store_.conflictCount(ignored).value_or(0));
}

DrawSource::Round FollowedFeed::start(int64_t nowMs) {
    for (Source& source : sources_) {
        source.nextPollMs = nowMs;
    }
    return {0, "", nowMs};
}

int64_t FollowedFeed::nextPollMs() const {
    int64_t next = sources_.front().nextPollMs;
    for (const Source& source : sources_) {
        next = std::min(next, source.nextPollMs);
    }
    return next;
}

DrawSource::Round FollowedFeed::drawDue(int64_t nowMs, bool) {
    std::set<int64_t> touched;
    bool polled = false;
    for (Source& source : sources_) {
        if (nowMs < source.nextPollMs) {
            continue;
        }
        polled = poll(source, nowMs, touched) || polled;
        if (interrupted_) {
            return {0, "", nowMs};
        }
    }
    if (!polled) {
        return {0, "", nextPollMs()};
    }
    std::string error;
    const int64_t stored = settle(touched, nowMs / 1000, error);
    if (stored < 0) {
        // The replies are read again once the store takes writes.
        for (Source& source : sources_) {
            source.nextPollMs = nowMs;
        }
        return {-1, error, nowMs};
    }
    nameComing(nowMs / 1000);
    return {stored, "", nextPollMs()};
}

void FollowedFeed::nameComing(int64_t now) {
    // The first feed, in the order given, that names the coming issue names it.
    const auto namer = std::find_if(sources_.begin(), sources_.end(),
                                    [](const Source& source) { return source.comingIssue; });
    if (namer == sources_.end()) {
        book_.nameComing(std::nullopt, std::nullopt);
        return;
    }
    // The coming draw is up to a period after the newest: bounded as a draw is, a period on.
    const Draw named{
        *namer->comingIssue, LocalDateTime::fromUnix(namer->comingAt.value_or(now)), {}};
    std::string fault = book_.implausible(named, now + book_.schedule().profile().period);
    if (!fault.empty()) {
        fault = "不采用其中的下一期：" + fault;
    }
    if (fault != namer->comingFault && !fault.empty()) {
        log_("结果源 " + namer->shown + "：" + fault);
        std::lock_guard lock(stateMutex_);
        ++namer->state.errors;
        namer->state.lastError = fault;
    }
    namer->comingFault = fault;
    book_.nameComing(fault.empty() ? namer->comingIssue : std::nullopt,
                     fault.empty() ? namer->comingAt : std::nullopt);
}

void FollowedFeed::interrupt() {
    interrupted_ = true;
    for (Source& source : sources_) {
        source.fetcher->interrupt();
    }
}

void FollowedFeed::observe() {
    std::string error;
    if (const auto count = store_.conflictCount(error)) {
        std::lock_guard lock(stateMutex_);
        conflicts_ = static_cast<uint64_t>(*count);
    }
}

FollowState FollowedFeed::state() const {
    std::lock_guard lock(stateMutex_);
    FollowState state{{}, quorum_, shortQuorumDraws_, conflicts_};
    for (const Source& source : sources_) {
        state.feeds.push_back(source.state);
    }
    return state;
}

int FollowedFeed::effectiveQuorum() const {
    const auto healthy = std::count_if(sources_.begin(), sources_.end(), [](const Source& source) {
        return source.failures < kHealthWindow;
    });
    return std::max(1, std::min(quorum_, static_cast<int>(healthy)));
}

bool FollowedFeed::poll(Source& source, int64_t nowMs, std::set<int64_t>& touched) {
    const FeedFetch fetched = source.fetcher->fetch(source.settings.url);
    if (interrupted_) {
        return false;
    }
    if (!fetched.fault.empty()) {
        badReply(source, fetched.fault, nowMs);
        return false;
    }
    const FeedReading reading = ReadFeedReply(fetched.body, source.settings.format);
    if (!reading.fault.empty()) {
        badReply(source, reading.fault, nowMs);
        return false;
    }
    const int64_t now = nowMs / 1000;
    std::vector<std::string> problems;
    for (const std::string& refused : reading.refused) {
        problems.push_back("拒绝其中的记录：" + refused);
    }
    std::map<int64_t, CarOrder> inReply;
    uint64_t fresh = 0;
    for (const Draw& draw : reading.draws) {
        if (const auto first = inReply.find(draw.issue); first != inReply.end()) {
            if (first->second != draw.cars) {
                disagree(source, draw.issue, draw.cars,
                         "同一回复中的 " + CarOrderText(first->second) + " ", now);
            }
            continue;
        }
        inReply.emplace(draw.issue, draw.cars);
        if (const std::string fault = book_.implausible(draw, now); !fault.empty()) {
            problems.push_back("拒绝其中的记录：" + fault);
            continue;
        }
        const auto [published, isNew] = source.published.try_emplace(draw.issue);
        if (isNew) {
            ++fresh;
        } else if (published->second.cars != draw.cars) {
            disagree(source, draw.issue, draw.cars,
                     "此前给出的 " + CarOrderText(published->second.cars) + " ", now);
        }
        published->second = {draw.cars, draw.time};
        touched.insert(draw.issue);
    }
    while (source.published.size() > kRememberedIssues) {
        source.published.erase(source.published.begin());
    }
    source.comingIssue = reading.comingIssue;
    source.comingAt = reading.comingAt;
    if (source.condition != kUsable) {
        log_((source.condition.empty() ? "开始跟随结果源 " : "结果源已恢复：") + source.shown);
        source.condition = kUsable;
    }
    noteProblems(source, problems);
    source.failures = 0;
    source.nextPollMs = nowMs + source.settings.poll.count() * 1000;
    std::lock_guard lock(stateMutex_);
    source.state.lastOk = now;
    source.state.healthy = true;
    source.state.drawsSeen += fresh;
    return true;
}

void FollowedFeed::badReply(Source& source, const std::string& fault, int64_t nowMs) {
    ++source.failures;
    // poll, 2 × poll, 4 × poll, … up to the longest wait.
    const int64_t doublings = std::min(source.failures - 1, 16);
    const int64_t wait =
        std::min<int64_t>(source.settings.poll.count() << doublings, kLongestWait.count());
    source.nextPollMs = nowMs + wait * 1000;
    if (source.condition != fault) {
        log_("结果源 " + source.shown + " 的回复无法使用：" + fault +
             "；稍后重试（间隔逐次加倍，最长 " + std::to_string(kLongestWait.count()) +
             " 秒），其间照常提供已有的开奖记录");
        source.condition = fault;
        source.problems.clear();
    }
    std::lock_guard lock(stateMutex_);
    ++source.state.errors;
    source.state.lastError = fault;
    source.state.healthy = source.failures < kHealthWindow;
}

void FollowedFeed::noteProblems(Source& source, const std::vector<std::string>& problems) {
    std::set<std::string> now(problems.begin(), problems.end());
    for (const std::string& problem : now) {
        if (source.problems.count(problem) == 0) {
            log_("结果源 " + source.shown + "：" + problem);
            std::lock_guard lock(stateMutex_);
            ++source.state.errors;
            source.state.lastError = problem;
        }
    }
    source.problems = std::move(now);
}

void FollowedFeed::disagree(Source& source, int64_t issue, const CarOrder& cars,
                            const std::string& against, int64_t now) {
    const std::string numbers = CarOrderText(cars);
    const std::string key = std::to_string(issue) + "|" + source.shown + "|" + numbers;
    if (kept_.count(key) != 0) {
        return;
    }
    std::string error;
    const auto added = store_.keepConflict({issue, source.shown, cars, now, std::nullopt}, error);
    if (!added) {
        return; // kept at a later poll, once the store takes writes
    }
    kept_.insert(key);
    if (!*added) {
        return; // kept and logged before a restart
    }
    const std::string line =
        "结果源 " + source.shown + " 给出第 " + std::to_string(issue) + " 期为 " + numbers +
        "，与" + against + "冲突，" +
        (book_.storedAt(issue) ? std::string("已存的开奖不变")
                               : "等待 " + std::to_string(quorum_) + " 个结果源给出相同号码");
    log_(line);
    std::lock_guard lock(stateMutex_);
    ++source.state.errors;
    source.state.lastError = line;
    ++conflicts_;
}

int64_t FollowedFeed::settle(const std::set<int64_t>& touched, int64_t now, std::string& error) {
    const int quorum = effectiveQuorum();
    std::vector<Draw> agreed;
    for (const int64_t issue : touched) {
        std::vector<std::pair<Source*, const Publication*>> publications;
        for (Source& source : sources_) {
            if (const auto found = source.published.find(issue); found != source.published.end()) {
                publications.emplace_back(&source, &found->second);
            }
        }
        if (const auto stored = book_.storedAt(issue)) {
            for (const auto& [source, publication] : publications) {
                if (publication->cars != stored->cars) {
                    disagree(*source, issue, publication->cars,
                             "已存的 " + CarOrderText(stored->cars) + " ", now);
                }
            }
            continue;
        }
        // The numbers published for the issue, each with the feeds that publish them, in the
        // order of the feeds.
        std::vector<std::pair<const Publication*, int>> variants;
        for (const auto& [source, publication] : publications) {
            const auto variant =
                std::find_if(variants.begin(), variants.end(), [&](const auto& seen) {
                    return seen.first->cars == publication->cars;
                });
            if (variant == variants.end()) {
                variants.emplace_back(publication, 1);
            } else {
                ++variant->second;
            }
        }
        if (variants.size() > 1) {
            for (const auto& [source, publication] : publications) {
                const auto other = std::find_if(
                    publications.begin(), publications.end(), [&](const auto& candidate) {
                        return candidate.second->cars != publication->cars;
                    });
                disagree(*source, issue, publication->cars,
                         "结果源 " + other->first->shown + " 给出的 " +
                             CarOrderText(other->second->cars) + " ",
                         now);
            }
        }
        const auto best =
            std::max_element(variants.begin(), variants.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        // A tie at the top is no agreement.
        const bool alone =
            std::count_if(variants.begin(), variants.end(),
                          [&](const auto& variant) { return variant.second == best->second; }) == 1;
        if (alone && best->second >= quorum) {
            agreed.push_back({issue, best->first->time, best->first->cars});
        }
    }
    if (agreed.empty()) {
        return 0;
    }
    std::vector<std::string> conflicts;
    const int64_t stored = book_.takeFollowed(std::move(agreed), conflicts, error);
    // Another service stored one of the issues meanwhile with other numbers: compared again with
    // the store at the next poll, and kept as a disagreement then.
    if (stored > 0 && quorum < quorum_) {
        std::lock_guard lock(stateMutex_);
        shortQuorumDraws_ += static_cast<uint64_t>(stored);
    }
    return stored;
}

} // namespace zorlith
