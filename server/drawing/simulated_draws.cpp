#include "drawing/simulated_draws.h"

#include <limits>

namespace zorlith {

namespace {

int64_t Seconds(int64_t unixMs) {
    return unixMs >= 0 ? unixMs / 1000 : -((-unixMs + 999) / 1000);
}

} // namespace

DrawSource::Round SimulatedDraws::roundAfter(int64_t stored, std::string error) const {
    Round round{stored, std::move(error), std::numeric_limits<int64_t>::max()};
    if (const auto next = expectedNextMs()) {
        round.nextAtMs = *next;
    }
    return round;
}

DrawSource::Round SimulatedDraws::start(int64_t nowMs) {
    std::string error;
    if (!book_.seedFreshHistory(Seconds(nowMs), error)) {
        return {-1, "无法写入初始开奖记录：" + error, nowMs};
    }
    const int64_t caughtUp = held_ ? 0 : book_.makeDueDraws(Seconds(nowMs), error);
    if (caughtUp < 0) {
        return {-1, "补开奖失败：" + error, nowMs};
    }
    return roundAfter(caughtUp, "");
}

DrawSource::Round SimulatedDraws::drawDue(int64_t nowMs, bool nextRequested) {
    int64_t upTo = Seconds(nowMs);
    if (held_) {
        // Nothing new unless asked; then exactly the next draw, at its own time.
        const auto newest = book_.newest();
        upTo = !newest ? 0 : nextRequested ? book_.comingAfter(*newest).at : newest->drawnAt;
    }
    std::string error;
    const int64_t made = book_.makeDueDraws(upTo, error);
    return roundAfter(made, std::move(error));
}

std::optional<int64_t> SimulatedDraws::expectedNextMs() const {
    const auto newest = book_.newest();
    if (held_ || !newest) {
        return std::nullopt;
    }
    return book_.comingAfter(*newest).at * 1000;
}

} // namespace zorlith
