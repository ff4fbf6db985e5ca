#pragma once

#include "base/clock.h"
#include "draws/draw_history.h"
#include "startup/issue_schedule.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zorlith {

class ServiceClient;

// Knows the newest draw and when the next one is due; gives the countdown and polls the service
// for a new draw, at most once every 6 seconds, never before the scheduled time and never two
// polls at once.
class IssueClock final : public IssueSchedule {
public:
    static constexpr int64_t kPollInterval = 6;
    // A coming time is believed up to this many periods past the newest draw, or as far as the
    // longest pause between draws the client has seen (a day window's night); a later one (a
    // service that names the year 9999) would stop the polls until then, so the next draw is
    // then taken to be due one period after the newest, polled for and reported late from there.
    static constexpr int64_t kComingAtMostPeriods = 3;
    // Until the client has seen two draws one after the other: the longest period the service
    // accepts.
    static constexpr int64_t kLongestPeriod = 86'400;

    IssueClock(ServiceClient& client, const Clock& clock) : client_(client), clock_(clock) {}

    // True when a draw with a new issue number was adopted; `result` then holds it.
    bool pollNewest(DrawUpdate& result) override;
    // The countdown to the next draw; "" once its time has passed.
    std::string countdownText() const;
    // "mm：ss" with at least two digits each; "" for a negative count.
    static std::string CountdownText(int32_t seconds);
    // One request for the newest draw; `result` changes only on success.
    bool askNewest(DrawUpdate& result);
    // The machine slept: the countdown taken before may be wrong. The next poll asks for the
    // newest draw at once, whatever the latest-issue text says, and takes the coming time from it.
    void forgetSchedule();

    // Learns the period and the longest pause between draws from the draws held, newest first,
    // and bounds the coming time by them from now on.
    void learnSchedule(const DrawHistory& newestFirst) override;

    // Why the service's newest draw was last refused as impossible, once; then empty until the
    // next refusal. The poll goes on regardless.
    std::string takeRefusal() override { return std::exchange(refusal_, {}); }

    bool pollBusy() const { return pollBusy_; }
    int64_t lastPollTime() const { return lastPollTime_; }
    int64_t nextDrawTime() const { return nextDrawTime_; }
    const DrawUpdate& current() const { return current_; }

private:
    void learnGap(const DrawRecord& earlier, const DrawRecord& later);
    int64_t boundedComingTime() const;

    ServiceClient& client_;
    const Clock& clock_;
    DrawUpdate current_;
    int64_t nextDrawTime_ = 0;
    bool pollBusy_ = false;
    int64_t lastPollTime_ = 0;
    std::string refusal_;
    bool scheduleLost_ = false;
    // Seconds between two draws one after the other: the shortest (the period) and the longest
    // seen; 0 until seen.
    int64_t shortestGap_ = 0;
    int64_t longestGap_ = 0;
};

int64_t UnixNow(const Clock& clock);

// The service's time between two draws: the coming draw's time minus the newest draw's, both as
// the service wrote them. Nothing when either is missing or no real local date-time, or when the
// coming draw is not later.
std::optional<int64_t> DrawPeriodSeconds(const DrawUpdate& update);

// The whole draws in a day of 86,400 seconds at that period, at least 1.
int64_t DrawsPerDay(int64_t periodSeconds);

} // namespace zorlith
