/*
 * Keeps the newest draw and the time of the coming one, paces polls of the service and counts down
 * to that time. pollNewest first compares the cheap latest-issue text with the newest issue and
 * fetches the full newest draw only when their last three characters differ or the schedule was
 * forgotten. An adopted draw that is the announced coming one teaches a gap between draws, and the
 * gaps learned here and by learnSchedule bound how far ahead an announced coming time is believed.
 */
#include "live/issue_clock.h"

#include "base/local_time.h"
#include "service/service_client.h"

#include <algorithm>
#include <limits>

namespace zorlith {

namespace {

// The issue numbers are compared by their last three characters: the latest-issue address may
// answer a longer or shorter form of the same number than the draw service.
std::string_view LastThree(std::string_view text) {
    return text.size() <= 3 ? text : text.substr(text.size() - 3);
}

} // namespace

bool IssueClock::pollNewest(DrawUpdate& result) {
    if (pollBusy_) {
        return false;
    }
    const int64_t now = UnixNow(clock_);
    // nextDrawTime_ is 0 until a schedule is known and again after forgetSchedule, so then only
    // the poll interval holds a poll back.
    if (now < lastPollTime_ + kPollInterval || now < nextDrawTime_) {
        return false;
    }
    lastPollTime_ = now;
    pollBusy_ = true;
    // After forgetSchedule this shortcut is skipped, so the full answer and its coming time are
    // taken even when the issue has not changed.
    if (!scheduleLost_ && LastThree(client_.latestIssue()) == LastThree(current_.newest.issue)) {
        pollBusy_ = false;
        return false;
    }
    DrawUpdate update;
    if (!askNewest(update)) {
        pollBusy_ = false;
        return false;
    }
    pollBusy_ = false;
    // Set again after the request, so the next poll waits a full interval from when this one
    // ended.
    lastPollTime_ = UnixNow(clock_);
    scheduleLost_ = false;
    const bool newDraw = update.newest.issue != current_.newest.issue;
    // Only the draw announced as coming is known to follow the previous one directly, so only it
    // gives a gap.
    if (newDraw && update.newest.issue == current_.coming.issue) {
        learnGap(current_.newest, update.newest);
    }
    current_ = update;
    nextDrawTime_ = boundedComingTime();
    // An answer with the same issue still refreshes current_ and the coming time but reports no
    // draw.
    if (!newDraw) {
        return false;
    }
    result = update;
    return true;
}

void IssueClock::learnSchedule(const DrawHistory& newestFirst) {
    for (size_t i = 1; i < newestFirst.size(); ++i) {
        learnGap(newestFirst[i], newestFirst[i - 1]);
    }
    // A schedule of 0, not yet known or forgotten, stays 0 so that the next poll is not held back.
    if (nextDrawTime_ != 0) {
        nextDrawTime_ = boundedComingTime();
    }
}

void IssueClock::learnGap(const DrawRecord& earlier, const DrawRecord& later) {
    const std::optional<LocalDateTime>& from = earlier.drawTime;
    const std::optional<LocalDateTime>& to = later.drawTime;
    if (!from || !to || to->unixSeconds() <= from->unixSeconds()) {
        return;
    }
    const int64_t gap = to->unixSeconds() - from->unixSeconds();
    // 0 means no gap seen yet, so the first gap is taken as it is.
    shortestGap_ = shortestGap_ == 0 ? gap : std::min(shortestGap_, gap);
    longestGap_ = std::max(longestGap_, gap);
}

int64_t IssueClock::boundedComingTime() const {
    const int64_t coming = current_.coming.drawTime ? current_.coming.drawTime->unixSeconds() : 0;
    if (!current_.newest.drawTime) {
        return coming;
    }
    const int64_t newest = current_.newest.drawTime->unixSeconds();
    const int64_t period = shortestGap_ > 0 ? shortestGap_ : kLongestPeriod;
    // Example: newest at 1000, period 300, longest gap 600: a coming time up to 1900 is believed
    // and a later one becomes 1300. With no period learned, up to three days past the newest is
    // believed.
    const int64_t latest = newest + std::max(kComingAtMostPeriods * period, longestGap_);
    return coming <= latest ? coming : newest + period;
}

void IssueClock::forgetSchedule() {
    scheduleLost_ = true;
    nextDrawTime_ = 0;
    lastPollTime_ = 0;
}

std::string IssueClock::countdownText() const {
    const int64_t seconds = nextDrawTime_ - UnixNow(clock_);
    // Clamped so that a far coming time cannot overflow the cast; a nextDrawTime_ of 0 gives a
    // negative count and so the empty text.
    const int64_t clamped = std::clamp<int64_t>(seconds, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max());
    return CountdownText(static_cast<int32_t>(clamped));
}

std::string IssueClock::CountdownText(int32_t seconds) {
    if (seconds < 0) {
        return "";
    }
    const auto twoDigits = [](int32_t value) {
        return (value < 10 ? "0" : "") + std::to_string(value);
    };
    // Example: 125 seconds give 02：05; minutes are not capped, so 6000 seconds give 100：00.
    return twoDigits(seconds / 60) + "：" + twoDigits(seconds % 60);
}

bool IssueClock::askNewest(DrawUpdate& result) {
    switch (client_.newestDraw(result)) {
    case DrawsReply::Taken:
        return true;
    case DrawsReply::Impossible:
        refusal_ = client_.lastError();
        return false;
    case DrawsReply::Unanswered:
        break;
    }
    return false;
}

int64_t UnixNow(const Clock& clock) {
    return clock.unixNow();
}

std::optional<int64_t> DrawPeriodSeconds(const DrawUpdate& update) {
    const std::optional<LocalDateTime>& newest = update.newest.drawTime;
    const std::optional<LocalDateTime>& coming = update.coming.drawTime;
    if (!newest || !coming || coming->unixSeconds() <= newest->unixSeconds()) {
        return std::nullopt;
    }
    return coming->unixSeconds() - newest->unixSeconds();
}

int64_t DrawsPerDay(int64_t periodSeconds) {
    constexpr int64_t kDaySeconds = 86'400;
    // A non-positive period counts as 1 second and gives 86,400; a period longer than a day still
    // gives 1. Example: 300 seconds give 288.
    return std::max<int64_t>(kDaySeconds / std::max<int64_t>(periodSeconds, 1), 1);
}

} // namespace zorlith
