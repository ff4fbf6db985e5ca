#include "live/draw_timer.h"

#include "base/number_text.h"
#include "protocol/service_request.h"
#include "startup/startup_stages.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zorlith {

namespace {

constexpr const char* kCountingCaption = "开奖剩余时间： ";
constexpr const char* kDrawingCaption = "正在开奖……";
// The draws a rebuild replays when too many were missed to go on from where the plans stood.
constexpr int32_t kRebuildDraws = static_cast<int32_t>(PlanRoster::kRebuildDepth);

// Marks a working tick as running for as long as it lives.
class BusyScope {
public:
    explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& busy_;
};

} // namespace

DrawTimer::DrawTimer(AppContext& context, LiveView& view)
    : context_(context), view_(view), issueClock_(context.client, context.clock),
      alertWatch_(context.clock, issueClock_, context.reachability) {}

DrawBatch DrawTimer::tick() {
    DrawBatch batch;
    if (tickCounter_ < kTicksPerStep - 1) {
        ++tickCounter_;
    } else {
        tickCounter_ = 0;
        batch = step();
    }
    std::ranges::move(alertWatch_.check(), std::back_inserter(batch.alerts));
    return batch;
}

void DrawTimer::rebuildMainPlan() {
    context_.roster.rebuildMain(context_.history);
    context_.showMainPlan();
}

void DrawTimer::requestSourceAgreement(AgreementDone done) {
    agreementRequests_.push_back(std::move(done));
}

void DrawTimer::requestDraws(int32_t count, DrawsDone done) {
    requests_.push_back(DrawsRequest{count, std::move(done)});
}

void DrawTimer::requestSelfTest(std::string window, SelfTestDone done) {
    selfTestRequests_.push_back(SelfTestRequest{std::move(window), std::move(done)});
}

DrawBatch DrawTimer::step() {
    if (std::exchange(firstStep_, false)) {
        const DrawUpdate& known = issueClock_.current();
        if (!context_.history.empty() && known.newest.issue == context_.history.front().issue) {
            expectedNext_ = known.coming.issue;
        }
    }
    noticeSleep();
    const std::string countdown = issueClock_.countdownText();
    if (!countdown.empty()) {
        showCaption(kCountingCaption);
        showValue(countdown);
    }
    if (busy_) {
        return {};
    }
    BusyScope busy(busy_);
    runRequest();
    if (pendingNewest_) {
        // Missed draws that could not be fetched are tried again at the pace of the polls.
        if (UnixNow(context_.clock) < lastCatchUpTry_ + IssueClock::kPollInterval) {
            return {};
        }
        const DrawRecord newest = *pendingNewest_;
        return takeNewest(newest);
    }
    if (!countdown.empty()) {
        return {};
    }
    if (caption_ != kDrawingCaption) {
        showValue("");
        showCaption(kDrawingCaption);
    }
    view_.pumpEvents();
    if (!issueClock_.pollNewest(context_.latestUpdate)) {
        if (const std::string refusal = issueClock_.takeRefusal(); !refusal.empty()) {
            view_.logRefusedDraw(refusal);
        }
        return {};
    }
    // A copy: the events pumped below may run a nested tick that rewrites the shared pair.
    const DrawRecord newest = context_.latestUpdate.newest;
    // When start-up's own poll failed, the clock's first poll brings back the draw that the
    // history already ends with; fed again, it would settle a cycle against it a second time.
    if (!context_.history.empty() && !IsNewerIssue(newest.issue, context_.history.front().issue)) {
        return {};
    }
    return takeNewest(newest);
}

DrawBatch DrawTimer::takeNewest(const DrawRecord& newest) {
    std::vector<DrawRecord> draws;
    if (!context_.history.empty() && !followsDirectly(newest)) {
        lastCatchUpTry_ = UnixNow(context_.clock);
        bool tooMany = false;
        const auto missed = fetchMissed(newest, tooMany);
        if (!missed) {
            pendingNewest_ = newest;
            return {};
        }
        if (tooMany) {
            pendingNewest_.reset();
            return rebuildFrom(*missed, newest);
        }
        draws.assign(missed->rbegin(), missed->rend());
    }
    pendingNewest_.reset();
    draws.push_back(newest);
    // Engine, plans, history and rows agree before the view lets events run, so that a click on
    // the clear button now rebuilds from a history that holds every draw.
    DrawBatch batch;
    for (const DrawRecord& draw : draws) {
        batch.outcomes.push_back(feedOne(draw));
    }
    batch.alerts = DrawAlerts(batch.outcomes, context_.streakThreshold);
    batch.fed = std::move(draws);
    expectedNext_ = issueClock_.current().newest.issue == newest.issue
                        ? issueClock_.current().coming.issue
                        : std::string();
    view_.showDraws(batch, context_.history);
    context_.showMainPlan();
    return batch;
}

bool DrawTimer::followsDirectly(const DrawRecord& newest) const {
    const std::string& last = context_.history.front().issue;
    // The next issue is one more, or, for issues counted within a day, the one the service
    // named as the next when the last draw came.
    return TextToInt64(newest.issue) == TextToInt64(last) + 1 ||
           (!expectedNext_.empty() && newest.issue == expectedNext_);
}

std::optional<DrawHistory> DrawTimer::fetchMissed(const DrawRecord& newest, bool& tooMany) {
    const std::string last = context_.history.front().issue;
    const int64_t span = TextToInt64(newest.issue) - TextToInt64(last) + 1;
    // As many as the gap in the issues when they count one by one; otherwise (issues counted
    // within a day) as many as one request brings.
    int32_t count =
        span > 1 && span < kMaxSelectCount ? static_cast<int32_t>(span) : kMaxSelectCount;
    DrawHistory rows;
    for (;;) {
        if (!context_.client.selectDraws(count, rows)) {
            return std::nullopt;
        }
        const bool reachesBack = !IsNewerIssue(rows.back().issue, last);
        if (reachesBack || count == kMaxSelectCount) {
            tooMany = !reachesBack;
            break;
        }
        count = kMaxSelectCount;
    }
    if (tooMany) {
        return rows;
    }
    DrawHistory missed;
    for (const DrawRecord& row : rows) {
        if (IsNewerIssue(row.issue, last) && IsNewerIssue(newest.issue, row.issue)) {
            missed.push_back(row);
        }
    }
    return missed;
}

DrawOutcomes DrawTimer::feedOne(const DrawRecord& draw) {
    context_.roster.feedLive(draw);
    PrependDraw(context_.history, draw);
    return DrawOutcomes{draw, context_.followed.drawTaken()};
}

DrawBatch DrawTimer::rebuildFrom(const DrawHistory& newestFirst, const DrawRecord& newest) {
    view_.showMessage("错过的开奖超过 " + std::to_string(kMaxSelectCount) +
                      " 期，无法逐期补齐；计划已按最近 " + std::to_string(kRebuildDraws) +
                      " 期开奖重新建立，此前的实时记录保留。");
    DrawHistory history(newestFirst.begin(),
                        newestFirst.begin() +
                            std::min<std::ptrdiff_t>(
                                kRebuildDraws, static_cast<std::ptrdiff_t>(newestFirst.size())));
    if (history.front().issue != newest.issue) {
        history.push_front(newest);
        history.pop_back();
    }
    context_.history = history;
    context_.roster.rebuild(history);
    expectedNext_ = issueClock_.current().coming.issue;
    DrawBatch batch;
    batch.rebuilt = true;
    view_.showDraws(batch, context_.history);
    context_.showMainPlan();
    return batch;
}

void DrawTimer::runRequest() {
    // Those that came while these are answered wait for the next working tick.
    const std::vector<DrawsRequest> waiting = std::exchange(requests_, {});
    for (const DrawsRequest& request : waiting) {
        DrawHistory draws;
        const bool fetched = context_.client.selectDraws(request.count, draws);
        request.done(fetched, draws, fetched ? std::string() : context_.client.lastError());
    }
    for (const SelfTestRequest& request : std::exchange(selfTestRequests_, {})) {
        SelfTestReport report;
        if (context_.client.selfTest(request.window, report)) {
            request.done(report, "");
        } else {
            request.done(std::nullopt, context_.client.lastError());
        }
    }
    for (const AgreementDone& done : std::exchange(agreementRequests_, {})) {
        SourceAgreement agreement;
        done(context_.client.sourceAgreement(agreement) ? std::optional(agreement) : std::nullopt);
    }
}

void DrawTimer::noticeSleep() {
    const int64_t now = UnixNow(context_.clock);
    const uint32_t uptime = context_.clock.uptimeMs();
    if (lastWallTime_ != 0) {
        // The monotonic clock stands still while the machine sleeps; the wall clock does not.
        const int64_t wallMs = (now - lastWallTime_) * 1000;
        const int64_t monotonicMs = uptime - lastUptimeMs_; // the 32-bit value wraps
        if (wallMs - monotonicMs > kSleepGapSeconds * 1000) {
            issueClock_.forgetSchedule();
        }
    }
    lastWallTime_ = now;
    lastUptimeMs_ = uptime;
}

void DrawTimer::showCaption(const std::string& text) {
    if (caption_ != text) {
        caption_ = text;
        view_.showCountdownCaption(text);
    }
}

void DrawTimer::showValue(const std::string& text) {
    if (value_ != text) {
        value_ = text;
        view_.showCountdownValue(text);
    }
}

} // namespace zorlith
