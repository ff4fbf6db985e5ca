#pragma once

#include "alerts/alert_texts.h"
#include "live/alert_watch.h"
#include "live/issue_clock.h"
#include "startup/app_context.h"
#include "startup/startup_view.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorlith {

// What one tick brought: the live draws fed, oldest first (more than one when draws were missed
// while the program was not polling), what each did to the followed plans, whether the plans
// were rebuilt from the newest draws because too many had been missed to fetch, and the alerts
// due: the followed plans' and those of time and the service (a late draw, the service lost and
// back).
struct DrawBatch {
    std::vector<DrawRecord> fed;
    std::vector<DrawOutcomes> outcomes;
    std::vector<Alert> alerts;
    bool rebuilt = false;

    // Whether the tick took any draw.
    explicit operator bool() const { return !fed.empty() || rebuilt; }
};

// What the live loop shows besides start-up's: the draws one step took, all at once, after the
// plans, the history and the followed plans' records agree and before the plan text is written
// and events run.
class LiveView : public StartupView {
public:
    // `batch` took draws; `newestFirst` is the history as it now stands (after a rebuild, all of
    // it is new).
    virtual void showDraws(const DrawBatch& batch, const DrawHistory& newestFirst) = 0;
};

// The live part of the program: the countdown and, once a draw is due, the poll that brings the
// new draw to the display, the plans and the history. Every request to the service after
// start-up runs from here, one at a time, so that no two ever share the client.
class DrawTimer {
public:
    // The front end ticks every 100 ms; the work runs on every third tick.
    static constexpr int kTickMs = 100;
    static constexpr int kTicksPerStep = 3;
    // Wall time running this far ahead of the machine's monotonic clock between two working
    // ticks means the machine slept: the countdown is then taken again from the service.
    static constexpr int64_t kSleepGapSeconds = 10;

    using DrawsDone =
        std::function<void(bool fetched, const DrawHistory& newestFirst, const std::string& error)>;

    DrawTimer(AppContext& context, LiveView& view);

    // One timer tick: what the working tick brought, when this was one, and the alerts of time
    // and the service on every tick.
    DrawBatch tick();
    // The work of one working tick.
    DrawBatch step();

    // What start-up polls the newest draw and learns the schedule through.
    IssueClock& issueClock() { return issueClock_; }
    const IssueClock& issueClock() const { return issueClock_; }
    // The main plan forgets its cycles and replays the newest stored draws (the clear button).
    void rebuildMainPlan();

    // The newest `count` draws, fetched at the next working tick that is not itself inside a
    // request; `done` gets them (or the error) then. Requests waiting together are answered in
    // the order they came, each by a fetch of its own, so that every asker hears back.
    void requestDraws(int32_t count, DrawsDone done);
    // The service's self-test of its newest `window` draws ("1000", "all"), asked the same way
    // after the waiting draws requests; `done` gets it, or nothing and the error.
    using SelfTestDone =
        std::function<void(const std::optional<SelfTestReport>& report, const std::string& error)>;
    void requestSelfTest(std::string window, SelfTestDone done);
    // Whether the service's results feeds agree, asked the same way after the self-tests.
    using AgreementDone = std::function<void(const std::optional<SourceAgreement>& agreement)>;
    void requestSourceAgreement(AgreementDone done);

private:
    struct DrawsRequest {
        int32_t count = 0;
        DrawsDone done;
    };
    struct SelfTestRequest {
        std::string window;
        SelfTestDone done;
    };

    void noticeSleep();
    void runRequest();
    DrawBatch takeNewest(const DrawRecord& newest);
    bool followsDirectly(const DrawRecord& newest) const;
    // The draws between the history's newest and `newest`, oldest first; nothing when the
    // service could not be asked. `tooMany` when they reach back beyond what one request gets.
    std::optional<DrawHistory> fetchMissed(const DrawRecord& newest, bool& tooMany);
    DrawOutcomes feedOne(const DrawRecord& draw);
    DrawBatch rebuildFrom(const DrawHistory& newestFirst, const DrawRecord& newest);
    void showCaption(const std::string& text);
    void showValue(const std::string& text);

    AppContext& context_;
    LiveView& view_;
    IssueClock issueClock_;
    AlertWatch alertWatch_;
    int tickCounter_ = 0;
    // A working tick is running a request; a tick nested in its event processing only counts.
    bool busy_ = false;
    std::vector<DrawsRequest> requests_;
    std::vector<SelfTestRequest> selfTestRequests_;
    std::vector<AgreementDone> agreementRequests_;
    // The issue the service announced as the next one when the history's newest draw was fed;
    // taken from start-up's poll at the first working tick.
    std::string expectedNext_;
    bool firstStep_ = true;
    // A newest draw whose missed predecessors could not be fetched yet, and when that was tried.
    std::optional<DrawRecord> pendingNewest_;
    int64_t lastCatchUpTry_ = 0;
    int64_t lastWallTime_ = 0;
    uint32_t lastUptimeMs_ = 0;
    // The labels as the window starts with them.
    std::string caption_ = "开奖剩余时间： ";
    std::string value_ = "00:00";
};

} // namespace zorlith
