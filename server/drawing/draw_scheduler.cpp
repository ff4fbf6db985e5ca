#include "drawing/draw_scheduler.h"

#include "drawing/drawing_role.h"

#include <algorithm>

namespace zorlith {

DrawScheduler::DrawScheduler(DrawingLock& lock, DrawBook& book, DrawSource& source,
                             const Clock& clock, LogLine log)
    : lock_(lock), book_(book), source_(source), clock_(clock), log_(std::move(log)),
      // A store of one service grants it the drawing, so the service says so from its first
      // answer, not only after its first round; a shared store's claim waits for that round.
      drawing_(!lock.shared()) {}

bool DrawScheduler::holdsDrawing(std::string& error) {
    const bool holds = lock_.holdsDrawing(error);
    if (holds != drawing_ && lock_.shared()) {
        log_(std::string(holds ? kTookDrawingLog : kLeftDrawingLog));
    }
    drawing_ = holds;
    return holds;
}

std::chrono::milliseconds DrawScheduler::runOnce() {
    std::string error;
    const bool drawing = holdsDrawing(error);
    const int64_t nowMs = clock_.unixNowMs();
    const bool requested = drawing && requested_.exchange(false);
    int64_t stored = 0;
    int64_t nextAtMs = 0;
    if (drawing) {
        DrawSource::Round round = source_.drawDue(nowMs, requested);
        stored = round.stored;
        error = std::move(round.error);
        nextAtMs = round.nextAtMs;
    } else if (!lock_.shared()) {
        // A store of one service withholds the drawing only once its file is gone (the service's
        // watch logs that): no other service writes to it, so there is nothing to read either.
        nextAtMs = nowMs + kLongestWait.count();
    } else {
        stored = error.empty() && book_.refresh(error) ? 0 : -1;
        source_.observe();
        const auto expected = source_.expectedNextMs();
        nextAtMs = nowMs + (expected && *expected <= nowMs ? kOverduePoll : kSharedPoll).count();
    }
    const bool sound = stored >= 0;
    if (requested && !sound) {
        requested_ = true; // the held draw is made once the store takes it
    }
    // A store that keeps failing (disk full, read-only, locked, unreachable) is logged when it
    // starts and when it clears, not on every retry.
    if (!sound && !failing_) {
        log_((drawing ? "开奖写入失败，稍后重试：" : "读取存储失败，稍后重试：") + error);
    } else if (sound && failing_) {
        log_(drawing ? "开奖写入已恢复：补开 " + std::to_string(stored) + " 期" : "读取存储已恢复");
    }
    failing_ = !sound;
    if (!sound) {
        return kRetryAfterFailure;
    }
    const auto longest = lock_.shared() ? kSharedPoll : kLongestWait;
    const int64_t untilNext = nextAtMs - nowMs;
    return std::clamp(untilNext >= longest.count() ? longest : std::chrono::milliseconds(untilNext),
                      kShortestWait, longest);
}

void DrawScheduler::run() {
    while (true) {
        const auto wait = runOnce();
        std::unique_lock lock(mutex_);
        wakeUp_.wait_for(lock, wait, [this] { return stopping_ || (requested_ && drawing_); });
        if (stopping_) {
            return;
        }
    }
}

void DrawScheduler::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    source_.interrupt();
    wakeUp_.notify_all();
}

void DrawScheduler::requestNextDraw() {
    {
        std::lock_guard lock(mutex_);
        requested_ = true;
    }
    wakeUp_.notify_all();
}

} // namespace zorlith
