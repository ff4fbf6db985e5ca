#include "live/alert_watch.h"

#include "live/issue_clock.h"

namespace zorlith {

std::vector<Alert> AlertWatch::check() {
    std::vector<Alert> alerts;
    const int64_t now = clock_.unixNow();
    const int64_t due = issueClock_.nextDrawTime();
    if (due > 0 && due != lateReportedFor_ && now - due > kLateAfterSeconds) {
        lateReportedFor_ = due;
        alerts.push_back(LateDrawAlert(issueClock_.current().coming.issue, now - due));
    }
    // One failed poll may be a passing fault; polls failing for a whole poll interval are not.
    const std::optional<int64_t> failingSince = transport_.failingSince();
    if (!serviceDown_ && failingSince &&
        transport_.lastFailure() - *failingSince >= IssueClock::kPollInterval) {
        serviceDown_ = true;
        alerts.push_back(ServiceDownAlert());
    } else if (serviceDown_ && !failingSince) {
        serviceDown_ = false;
        alerts.push_back(ServiceBackAlert());
    }
    return alerts;
}

} // namespace zorlith
