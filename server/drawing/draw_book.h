#pragma once

#include "drawing/draw_making.h"
#include "drawing/game_schedule.h"
#include "draws/draw.h"
#include "store/draw_store.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace zorlith {

// The service's draws: the store plus the newest ones in memory for the replies. A draw enters
// memory only after its transaction has committed, so no reply can mention a draw that a crash
// could still take back. With a shared store another service may draw: memory then follows the
// store through refresh(), and a draw that another service stored first is read, never made
// again.
class DrawBook {
public:
    static constexpr size_t kKeptInMemory = 1000;
    static constexpr int64_t kFirstFreshIssue = 700001;
    static constexpr int kFreshHistory = 100;

    DrawBook(DrawStore& store, const GameSchedule& schedule);

    const GameSchedule& schedule() const { return schedule_; }
    // The issue after `draw` and when it is drawn, by the schedule.
    ComingDraw comingAfter(const StoredDraw& draw) const {
        return schedule_.comingAfter(draw.issue, draw.drawnAt);
    }

    // Imported draws take the draw times of the schedule before its latest one at `now`, where
    // the first simulated draw falls. Refused when the store already holds draws.
    bool importHistory(std::vector<Draw> draws, int64_t now, std::string& error);
    // A store without draws gets kFreshHistory simulated ones on the schedule, the newest at its
    // latest draw time at `now` (unless another service seeded it first).
    bool seedFreshHistory(int64_t now, std::string& error);
    // Makes every draw that has fallen due by `now` (catch-up after a pause included), after
    // the newest draw of the store. Returns how many this service made; -1 when the store
    // failed.
    int64_t makeDueDraws(int64_t now, std::string& error);
    // Brings memory up to the newest draws of the store.
    bool refresh(std::string& error);

    // Stores the draws of a results feed that are new: those newer than the newest (all of them
    // at once, in issue order, so that a gap the feed lists is filled) and older ones that fill a
    // gap among the kept draws; older ones that fill none are passed over. A stored issue is never
    // written again: a draw of it with other numbers comes back in `conflicts`. Each stored draw
    // gets a random non-zero seed; a draw without a time is passed over. Returns how many were
    // stored; -1 when the store failed.
    int64_t takeFollowed(std::vector<Draw> draws, std::vector<std::string>& conflicts,
                         std::string& error);
    // Why a results feed's draw cannot be what it claims, "" when it can be: under daily3 an issue
    // the profile does not name; an issue whose next would need more than 18 digits; no time, a
    // time past `now` + a period; and for a draw newer than the newest stored, a time before the
    // newest's or an issue further ahead of it than the periods elapsed since its time allow, plus
    // kPlausibleMargin (a feed's clock and ours may differ by a little). The text stays the same
    // while the fault does, so that it is logged once.
    std::string implausible(const Draw& draw, int64_t now) const;
    static constexpr int64_t kPlausibleMargin = 3;
    // The largest issue of 18 digits: under Sequential no draw may carry it, since the issue
    // after it could not be written.
    static constexpr int64_t kLastSequentialIssue = 999'999'999'999'999'999;
    // The stored draw of `issue` among those kept in memory.
    std::optional<StoredDraw> storedAt(int64_t issue) const;

    // The coming issue as a results feed names it (nothing: it names none); `at` nothing when it
    // names no time.
    void nameComing(std::optional<int64_t> issue, std::optional<int64_t> at);
    // The draw after the newest: as the feed named it while that is still to come, else by the
    // schedule. Nothing before the first draw.
    std::optional<ComingDraw> coming() const;
    // The issues the numbering misses among the newest kGapReach issues up to the newest draw
    // (none before the oldest kept draw), the newest `limit` of them, ascending.
    std::vector<int64_t> gaps(size_t limit) const;
    static constexpr size_t kGapReach = 1000;

    // Newest first, at most `limit` (and at most kKeptInMemory).
    std::vector<StoredDraw> recent(size_t limit) const;
    std::optional<StoredDraw> newest() const;
    // The draws this book wrote to the store since it was made.
    uint64_t storedCount() const { return stored_; }

private:
    AppendOutcome commit(std::vector<StoredDraw> draws, std::string& error);
    // Works out the scheduled draw after the newest once, when the newest changes: replies only
    // read it, so a local time is turned into a moment (mktime, which rewrites the C library's
    // zone state on every call) by the thread that stores draws, never by the serving threads.
    void scheduleNextLocked();

    DrawStore& store_;
    const GameSchedule schedule_;
    mutable std::shared_mutex mutex_;
    std::deque<StoredDraw> recent_; // newest first
    ComingDraw scheduledNext_;      // after recent_.front(), while there is one
    std::optional<int64_t> namedComingIssue_;
    std::optional<int64_t> namedComingAt_;
    std::atomic<uint64_t> stored_ = 0;
};

} // namespace zorlith
