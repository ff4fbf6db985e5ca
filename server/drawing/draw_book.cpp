#include "drawing/draw_book.h"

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
    const auto newestStored = store_.newest(1, error);
    if (!newestStored) {
        return false;
    }
    const auto known = newest();
    if (newestStored->empty() || (known && known->issue == newestStored->front().issue)) {
        return true;
    }
    const auto stored = store_.newest(kKeptInMemory, error);
    if (!stored) {
        return false;
    }
    std::unique_lock lock(mutex_);
    recent_.assign(stored->begin(), stored->end());
    return true;
}

bool DrawBook::importHistory(std::vector<Draw> draws, int64_t now, std::string& error) {
    const auto stored = store_.count(error);
    if (!stored) {
        return false;
    }
    if (*stored > 0) {
        error = "数据库中已有开奖记录，拒绝导入";
        return false;
    }
    std::vector<StoredDraw> history(draws.size());
    Slot slot = schedule_.latestAtOrBefore(now);
    for (size_t i = draws.size(); i-- > 0;) {
        slot = schedule_.preceding(slot);
        history[i] = {draws[i].issue, slot.at, draws[i].cars, RandomNonZeroSeed()};
    }
    switch (commit(std::move(history), error)) {
    case AppendOutcome::Committed:
        return true;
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
    if (!last) {
        return 0;
    }
    int64_t made = 0;
    ComingDraw coming = comingAfter(*last);
    while (coming.at <= now) {
        std::vector<StoredDraw> batch;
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
    std::unique_lock lock(mutex_);
    for (StoredDraw& draw : draws) {
        recent_.push_front(std::move(draw));
    }
    while (recent_.size() > kKeptInMemory) {
        recent_.pop_back();
    }
    return outcome;
}

std::vector<StoredDraw> DrawBook::recent(size_t limit) const {
    std::shared_lock lock(mutex_);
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
