#include "drawing/draw_book.h"

#include <mutex>

namespace zorlith {

namespace {

// Catch-up after a long pause commits in batches so that memory stays bounded.
constexpr size_t kBatch = 10000;

} // namespace

DrawBook::DrawBook(DrawStore& store, int64_t period) : store_(store), period_(period) {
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
    const int64_t firstSimulated = LatestMultiple(now, period_);
    std::vector<StoredDraw> history;
    history.reserve(draws.size());
    const auto total = static_cast<int64_t>(draws.size());
    for (int64_t i = 0; i < total; ++i) {
        const Draw& draw = draws[static_cast<size_t>(i)];
        history.push_back(
            {draw.issue, firstSimulated - (total - i) * period_, draw.cars, RandomNonZeroSeed()});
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
    const int64_t newestAt = LatestMultiple(now, period_);
    std::vector<StoredDraw> history;
    for (int i = 0; i < kFreshHistory; ++i) {
        history.push_back({kFirstFreshIssue + i, newestAt - (kFreshHistory - 1 - i) * period_,
                           RandomCarOrder(), RandomNonZeroSeed()});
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
    while (nextDrawTime(*last) <= now) {
        std::vector<StoredDraw> batch;
        while (batch.size() < kBatch && nextDrawTime(*last) <= now) {
            last = StoredDraw{last->issue + 1, nextDrawTime(*last), RandomCarOrder(),
                              RandomNonZeroSeed()};
            batch.push_back(*last);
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
