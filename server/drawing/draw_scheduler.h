#pragma once

#include "base/clock.h"
#include "base/log_line.h"
#include "drawing/draw_book.h"
#include "drawing/draw_source.h"
#include "store/drawing_lock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zorlith {

// Runs the drawing on its own thread, off the serving loops: the service that holds the drawing
// role asks its source for what is due; the others read the draws it stores. Time is read from
// the injected clock only, so that a round can be played under a fake one.
class DrawScheduler {
public:
    // A failed store is tried again after this pause rather than in a tight loop.
    static constexpr std::chrono::milliseconds kRetryAfterFailure{5000};
    // A service of its own store wakes at least this often, so that a clock that jumps is
    // noticed.
    static constexpr std::chrono::milliseconds kLongestWait{30000};
    // How often a service sharing its store looks for the drawing lock and for draws another
    // service made: a takeover costs at most this much delay of a draw.
    static constexpr std::chrono::milliseconds kSharedPoll{1000};
    // While a draw is past due and not yet in memory, a follower looks more often, so that its
    // replies lag the drawer's by about this much rather than a whole poll; a few light queries a
    // second, and only until the draw is read.
    static constexpr std::chrono::milliseconds kOverduePoll{200};
    // The shortest pause between rounds, so that a source that is behind cannot spin.
    static constexpr std::chrono::milliseconds kShortestWait{50};

    DrawScheduler(DrawingLock& lock, DrawBook& book, DrawSource& source, const Clock& clock,
                  LogLine log);

    // One round: takes or confirms the drawing role, lets the source draw (or reads the store),
    // logs what changed. Returns how long to wait before the next round.
    std::chrono::milliseconds runOnce();
    // Rounds until stop().
    void run();
    void stop();
    // A held schedule makes its next draw at once; the request waits until the store takes it.
    void requestNextDraw();

    // Whether this service held the drawing role at the latest round.
    bool drawing() const { return drawing_; }

private:
    bool holdsDrawing(std::string& error);

    DrawingLock& lock_;
    DrawBook& book_;
    DrawSource& source_;
    const Clock& clock_;
    LogLine log_;
    std::atomic<bool> drawing_;
    bool failing_ = false;
    std::atomic<bool> requested_ = false;
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool stopping_ = false;
};

} // namespace zorlith
