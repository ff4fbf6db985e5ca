#pragma once

#include "alerts/followed_plans.h"
#include "analysis/plan_roster.h"
#include "draws/draw_history.h"
#include "plan/plan_presenter.h"
#include "service/cloud_sdk.h"
#include "service/reachability.h"
#include "service/service_client.h"
#include "startup/app_identity.h"
#include "startup/startup_options.h"

#include <cstdint>

namespace zorlith {

// The objects that live from start-up to the end of the program, created in this order and
// released in reverse. The roster precedes the presenter that shows its main engine; the main
// plan and the followed plans are the start-up options'.
struct AppContext {
    AppContext(HttpTransport& transport, const Clock& clockSource,
               const StartupOptions& options = {})
        : clock(clockSource), reachability(transport, clock), client(reachability, clock),
          roster(clock, options.planName), followed(roster),
          streakThreshold(options.streakThreshold), presenter(roster.mainEngine()) {
        followed.follow(options.followedPlans);
    }

    // The main plan's text, its live record after the statistics; then the view lets events run.
    void showMainPlan() { presenter.showPlan(roster.statisticsLine()); }

    const Clock& clock;
    // Watches every request of the core, so that failing polls can be told apart from quiet ones.
    ReachabilityTransport reachability;
    CloudSdk cloudSdk;
    ServiceClient client;
    AppConfig config;
    // Receives each new draw of the draw timer's polls.
    DrawUpdate latestUpdate;
    // Every plan's engine, the main one included, with the genuine predictions of each since
    // start-up; the main plan's record is shown after the statistics.
    PlanRoster roster;
    // The plans whose live outcomes the draw timer's steps report, and the misses in a row that
    // make a streak alert.
    FollowedPlans followed;
    int32_t streakThreshold;
    PlanPresenter presenter;
    DrawHistory history;
};

} // namespace zorlith
