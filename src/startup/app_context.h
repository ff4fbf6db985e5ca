#pragma once

#include "analysis/live_record.h"
#include "draws/draw_history.h"
#include "plan/plan_engine.h"
#include "plan/plan_presenter.h"
#include "service/cloud_sdk.h"
#include "service/service_client.h"
#include "startup/issue_clock.h"

namespace zorlith {

// The objects that live from start-up to the end of the program, created in this order and
// released in reverse. The engine and the live record precede the presenter that refers to them.
struct AppContext {
    AppContext(HttpTransport& transport, const Clock& clock)
        : client(transport, clock), issueClock(client, clock), engine(clock),
          presenter(engine, clock) {
        presenter.setLiveObserver(&liveRecord);
    }

    CloudSdk cloudSdk;
    ServiceClient client;
    AppConfig config;
    IssueClock issueClock;
    // Receives each new draw of the draw timer's polls.
    DrawUpdate latestUpdate;
    PlanEngine engine;
    // The genuine predictions since start-up, shown after the statistics.
    LivePlanRecord liveRecord;
    PlanPresenter presenter;
    DrawHistory history;
};

} // namespace zorlith
