#pragma once

#include "analysis/plan_roster.h"
#include "draws/draw_history.h"
#include "plan/plan_engine.h"
#include "plan/plan_presenter.h"
#include "service/cloud_sdk.h"
#include "service/service_client.h"
#include "startup/app_identity.h"
#include "startup/issue_clock.h"

#include <string>

namespace zorlith {

// The objects that live from start-up to the end of the program, created in this order and
// released in reverse. The engine and the roster precede the presenter that refers to them.
struct AppContext {
    AppContext(HttpTransport& transport, const Clock& clockSource,
               std::string mainPlan = std::string(AppIdentity.planName))
        : clock(clockSource), client(transport, clock), issueClock(client, clock), engine(clock),
          roster(clock, engine, std::move(mainPlan)), presenter(engine, clock) {
        presenter.setLiveObserver(&roster);
    }

    const Clock& clock;
    CloudSdk cloudSdk;
    ServiceClient client;
    AppConfig config;
    IssueClock issueClock;
    // Receives each new draw of the draw timer's polls.
    DrawUpdate latestUpdate;
    PlanEngine engine;
    // Every plan, the main one through `engine`, with the genuine predictions of each since
    // start-up; the main plan's record is shown after the statistics.
    PlanRoster roster;
    PlanPresenter presenter;
    DrawHistory history;
};

} // namespace zorlith
