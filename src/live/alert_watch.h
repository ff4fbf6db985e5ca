#pragma once

#include "alerts/alert_texts.h"
#include "base/clock.h"
#include "service/reachability.h"

#include <cstdint>
#include <vector>

namespace zorlith {

class IssueClock;

// Decides, tick by tick, which alerts time and the service's answers make due: a draw late past
// its scheduled time, the service lost and back.
class AlertWatch {
public:
    // A draw counts as late once it is this far past its scheduled time: the service draws on
    // the second and the clock polls every few seconds, so a minute is well past any pacing.
    static constexpr int64_t kLateAfterSeconds = 60;

    AlertWatch(const Clock& clock, const IssueClock& issueClock,
               const ReachabilityTransport& transport)
        : clock_(clock), issueClock_(issueClock), transport_(transport) {}

    std::vector<Alert> check();

private:
    const Clock& clock_;
    const IssueClock& issueClock_;
    const ReachabilityTransport& transport_;
    int64_t lateReportedFor_ = 0;
    bool serviceDown_ = false;
};

} // namespace zorlith
