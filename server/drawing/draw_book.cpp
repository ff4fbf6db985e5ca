/*
 * Keeps the store's newest draws in memory, newest first, in a deque guarded by a shared mutex.
 * commit is the single path that appends to the store, and it adds draws to memory only after the
 * append has committed. The writing thread calls refresh before it makes or takes draws, so memory
 * follows a store that another service may also write. When the store reports that an issue is
 * already taken, the book rereads the store instead of retrying. Readers take the shared lock and
 * read only the deque and the next draw that scheduleNextLocked has already worked out; only
 * commit and refresh write them, under the unique lock.
 */
#include "drawing/draw_book.h"

#include "base/local_time.h"

#include <algorithm>
#include <mutex>

namespace zorlith {

namespace {

// Catch-up after a long pause commits in batches so that memory stays bounded.
constexpr size_t kBatch = 10000;

} // namespace

DrawBook::DrawBook(DrawStore& store, const GameSchedule& schedule)
    : store_(store), schedule_(schedule) {
    // A store that fails here is read again by the first refresh.
    std::string ignored;
    refresh(ignored);
}

bool DrawBook::refresh(std::string& error) {
    // Reading only the newest stored draw is cheap; the full read of kKeptInMemory draws happens
    // only when that draw's issue differs from the newest in memory.
    const auto newestStored = store_.newest(1, error);
    if (!newestStored) {
        return false;
    }
    const auto known = newest();
    // An empty store leaves memory as it is and still counts as success.
    if (newestStored->empty() || (known && known->issue == newestStored->front().issue)) {
        return true;
    }
    const auto stored = store_.newest(kKeptInMemory, error);
    if (!stored) {
        return false;
    }
    std::unique_lock lock(mutex_);
    // Memory is replaced with the store's newest draws, not merged into them.
    recent_.assign(stored->begin(), stored->end());
    scheduleNextLocked();
    return true;
}

bool DrawBook::importHistory(std::vector<Draw> draws, int64_t now, std::string& error) {
    const auto stored = store_.count(error);
    if (!stored) {
        return false;
    }
    // Import is refused when the store holds any draw at all.
    if (*stored > 0) {
        error = "数据库中已有开奖记录，拒绝导入";
        return false;
    }
    std::vector<StoredDraw> history(draws.size());
    Slot slot = schedule_.latestAtOrBefore(now);
    // The loop walks from the last imported draw to the first, giving each the schedule slot
    // before the one it gave the draw after it. The newest imported draw therefore takes the slot
    // just before latestAtOrBefore(now), and an empty list makes no slots. Issues come from the
    // file unchanged.
    for (size_t i = draws.size(); i-- > 0;) {
        slot = schedule_.preceding(slot);
        history[i] = {draws[i].issue, slot.at, draws[i].cars, RandomNonZeroSeed()};
    }
    switch (commit(std::move(history), error)) {
    case AppendOutcome::Committed:
        return true;
    // Another service wrote draws between the count above and this append.
    case AppendOutcome::IssueTaken:
        error = "另一个服务同时写入了开奖记录，拒绝导入";
        return false;
    case AppendOutcome::Failed:
        break;
    }
    return false;
}

bool DrawBook::seedFreshHistory(int64_t now, std::string& error) {
    const auto stored = store_.count(error);
    if (!stored) {
        return false;
    }
    if (*stored > 0) {
        return refresh(error);
    }
    // Slots are gathered newest first, kFreshHistory in all, and walked oldest first below, so
    // that issues ascend. Each issue comes from issueAt applied to the previous one, starting one
    // below kFirstFreshIssue.
    std::vector<Slot> slots{schedule_.latestAtOrBefore(now)};
    while (slots.size() < static_cast<size_t>(kFreshHistory)) {
        slots.push_back(schedule_.preceding(slots.back()));
    }
    std::vector<StoredDraw> history;
    int64_t issue = kFirstFreshIssue - 1;
    for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot) {
        issue = schedule_.issueAt(*slot, issue);
        history.push_back({issue, slot->at, RandomCarOrder(), RandomNonZeroSeed()});
    }
    switch (commit(std::move(history), error)) {
    case AppendOutcome::Committed:
        return true;
    case AppendOutcome::IssueTaken:
        // Another service seeded the store first, so its draws are read instead.
        return refresh(error);
    case AppendOutcome::Failed:
        break;
    }
    return false;
}

int64_t DrawBook::makeDueDraws(int64_t now, std::string& error) {
    // This service may have just taken over from one that drew meanwhile, or a commit whose
    // outcome was unknown may have gone through: the store's newest draw is where to go on.
    if (!refresh(error)) {
        return -1;
    }
    auto last = newest();
    // With no draw in memory nothing can be continued, so the store must be seeded or imported
    // first.
    if (!last) {
        return 0;
    }
    int64_t made = 0;
    ComingDraw coming = comingAfter(*last);
    while (coming.at <= now) {
        std::vector<StoredDraw> batch;
        // Each batch holds at most kBatch draws, each chained from the one before it. For example,
        // 25,000 due draws commit as batches of 10,000, 10,000 and 5,000.
        while (batch.size() < kBatch && coming.at <= now) {
            batch.push_back({coming.issue, coming.at, RandomCarOrder(), RandomNonZeroSeed()});
            coming = comingAfter(batch.back());
        }
        const auto size = static_cast<int64_t>(batch.size());
        switch (commit(std::move(batch), error)) {
        case AppendOutcome::Committed:
            made += size;
            break;
        case AppendOutcome::IssueTaken:
            // Another service drew these issues: they are read, not drawn again.
            return refresh(error) ? made : -1;
        case AppendOutcome::Failed:
            return -1;
        }
    }
    return made;
}

AppendOutcome DrawBook::commit(std::vector<StoredDraw> draws, std::string& error) {
    const AppendOutcome outcome = store_.append(draws, error);
    if (outcome != AppendOutcome::Committed) {
        return outcome;
    }
    // Only draws of a committed append are counted, after the store confirmed them.
    stored_ += draws.size();
    std::unique_lock lock(mutex_);
    for (StoredDraw& draw : draws) {
        // Newest first: a newer draw goes to the front, one that fills a gap to its place.
        const auto place =
            std::find_if(recent_.begin(), recent_.end(),
                         [&](const StoredDraw& kept) { return kept.issue < draw.issue; });
        recent_.insert(place, std::move(draw));
    }
    // Trimming drops the oldest draws, which sit at the back.
    while (recent_.size() > kKeptInMemory) {
        recent_.pop_back();
    }
    scheduleNextLocked();
    return outcome;
}

int64_t DrawBook::takeFollowed(std::vector<Draw> draws, std::vector<std::string>& conflicts,
                               std::string& error) {
    // Another service may have stored draws before this one took over.
    if (!refresh(error)) {
        return -1;
    }
    // Ascending order puts duplicates of one reply next to each other, so `listed` only needs to
    // compare with fresh.back(); it also hands commit the draws in issue order.
    std::sort(draws.begin(), draws.end(),
              [](const Draw& a, const Draw& b) { return a.issue < b.issue; });
    std::vector<StoredDraw> fresh;
    {
        std::shared_lock lock(mutex_);
        const auto keptAt = [&](int64_t issue) {
            return std::find_if(recent_.begin(), recent_.end(),
                                [&](const StoredDraw& kept) { return kept.issue <= issue; });
        };
        for (const Draw& draw : draws) {
            const auto kept = keptAt(draw.issue);
            const bool stored = kept != recent_.end() && kept->issue == draw.issue;
            const bool listed = !fresh.empty() && fresh.back().issue == draw.issue;
            if (stored || listed) {
                const CarOrder& held = stored ? kept->cars : fresh.back().cars;
                if (held != draw.cars) {
                    conflicts.push_back("结果源给出第 " + std::to_string(draw.issue) + " 期为 " +
                                        CarOrderText(draw.cars) + "，与" +
                                        (stored ? "已存的 " : "同一回复中的 ") +
                                        CarOrderText(held) + " 冲突，保留后者");
                }
                continue;
            }
            // Older than every kept draw: it fills no gap the service knows of.
            const bool newest = recent_.empty() || draw.issue > recent_.front().issue;
            const bool fillsGap =
                kept != recent_.begin() && kept != recent_.end() && schedule_.names(draw.issue);
            if ((newest || fillsGap) && draw.time) {
                fresh.push_back(
                    {draw.issue, draw.time->unixSeconds(), draw.cars, RandomNonZeroSeed()});
            }
        }
    }
    if (fresh.empty()) {
        return 0;
    }
    const auto size = static_cast<int64_t>(fresh.size());
    switch (commit(std::move(fresh), error)) {
    case AppendOutcome::Committed:
        return size;
    case AppendOutcome::IssueTaken:
        // Another service stored one of them meanwhile: read, and compared at the next poll.
        return refresh(error) ? 0 : -1;
    case AppendOutcome::Failed:
        break;
    }
    return -1;
}

std::string DrawBook::implausible(const Draw& draw, int64_t now) const {
    const std::string issue = "第 " + std::to_string(draw.issue) + " 期";
    const GameProfile& profile = schedule_.profile();
    // The checks run in order, and the first one that fails gives the text.
    if (profile.format == IssueFormat::Daily3 && !schedule_.names(draw.issue)) {
        return issue + "不是期号格式 daily3 每天 " + std::to_string(schedule_.drawsPerDay()) +
               " 期中的一期";
    }
    if (profile.format == IssueFormat::Sequential && draw.issue >= kLastSequentialIssue) {
        return issue + "之后的期号将超过 " + std::to_string(kMaxIssueDigits) + " 位";
    }
    if (!draw.time) {
        return issue + "没有开奖时间";
    }
    const int64_t at = draw.time->unixSeconds();
    if (at > now + profile.period) {
        return issue + "的开奖时间 " + draw.time->text() + " 晚于此刻一个周期以上";
    }
    const auto newest = this->newest();
    // A draw at or below the newest stored draw needs no comparison with it; takeFollowed compares
    // such draws against the kept numbers.
    if (!newest || draw.issue <= newest->issue) {
        return "";
    }
    const std::string against = "已存最新的第 " + std::to_string(newest->issue) + " 期";
    if (at < newest->drawnAt) {
        return issue + "的开奖时间 " + draw.time->text() + " 早于" + against;
    }
    const auto from = schedule_.ordinal(newest->issue);
    const auto to = schedule_.ordinal(draw.issue);
    // With a period of 300 and the newest draw made 900 seconds ago, 900 / 300 + 3 allows six
    // issues ahead, and seven ahead is refused. A newest draw time later than now counts as 0
    // elapsed. When either ordinal is missing, the check is skipped.
    const int64_t allowed =
        std::max<int64_t>(now - newest->drawnAt, 0) / profile.period + kPlausibleMargin;
    if (from && to && *to - *from > allowed) {
        return issue + "比" + against + "超前 " + std::to_string(*to - *from) +
               " 期，超出自那时起按周期可能开出的期数";
    }
    return "";
}

std::optional<StoredDraw> DrawBook::storedAt(int64_t issue) const {
    std::shared_lock lock(mutex_);
    // Newest first: the first kept draw at or below the issue.
    const auto kept = std::lower_bound(
        recent_.begin(), recent_.end(), issue,
        [](const StoredDraw& draw, int64_t wanted) { return draw.issue > wanted; });
    if (kept == recent_.end() || kept->issue != issue) {
        return std::nullopt;
    }
    return *kept;
}

void DrawBook::nameComing(std::optional<int64_t> issue, std::optional<int64_t> at) {
    // The unique lock keeps a reply from reading a named issue together with the time of an
    // earlier naming.
    std::unique_lock lock(mutex_);
    namedComingIssue_ = issue;
    namedComingAt_ = at;
}

void DrawBook::scheduleNextLocked() {
    // The caller holds the unique lock. An empty deque leaves the previous value in place, and
    // coming() does not read it then.
    if (!recent_.empty()) {
        scheduledNext_ = comingAfter(recent_.front());
    }
}

std::optional<ComingDraw> DrawBook::coming() const {
    std::shared_lock lock(mutex_);
    if (recent_.empty()) {
        return std::nullopt;
    }
    const StoredDraw& newest = recent_.front();
    ComingDraw coming = scheduledNext_;
    // A feed's naming holds until its draw is in: the schedule's time stands in for a time it
    // does not name.
    if (namedComingIssue_ && *namedComingIssue_ > newest.issue) {
        coming.issue = *namedComingIssue_;
        coming.at = namedComingAt_.value_or(coming.at);
    }
    return coming;
}

std::vector<int64_t> DrawBook::gaps(size_t limit) const {
    std::shared_lock lock(mutex_);
    std::vector<int64_t> missing;
    // `reached` counts every issue looked at, kept or missing, up to kGapReach, so the walk stays
    // bounded however far apart two kept draws are.
    size_t reached = 1; // the newest draw is the first of the issues looked at
    for (size_t i = 0; i + 1 < recent_.size() && reached < kGapReach && missing.size() < limit;
         ++i) {
        const int64_t older = recent_[i + 1].issue;
        // Walks the adjacent kept draws from newest to oldest and lists the schedule's issues
        // between them. Under sequential numbering, kept 105 and 102 yield 104 and then 103.
        auto issue = schedule_.issueBefore(recent_[i].issue);
        for (; issue && *issue > older && reached < kGapReach && missing.size() < limit;
             issue = schedule_.issueBefore(*issue)) {
            missing.push_back(*issue);
            ++reached;
        }
        ++reached;
    }
    // Gaps were collected newest first, and reversing them gives ascending order.
    std::reverse(missing.begin(), missing.end());
    return missing;
}

std::vector<StoredDraw> DrawBook::recent(size_t limit) const {
    std::shared_lock lock(mutex_);
    // A limit larger than memory returns everything kept.
    const size_t count = std::min(limit, recent_.size());
    return {recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::optional<StoredDraw> DrawBook::newest() const {
    std::shared_lock lock(mutex_);
    if (recent_.empty()) {
        return std::nullopt;
    }
    return recent_.front();
}

} // namespace zorlith
