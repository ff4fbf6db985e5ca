#include "cli/live_command.h"

#include "cli/command_line.h"
#include "cli/console_view.h"
#include "cli/offline_commands.h"
#include "live/draw_timer.h"
#include "startup/startup_stages.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <ostream>

namespace zorlith::cli {

namespace {

// Set by Ctrl+C (or a termination request); everything that waits looks at it.
std::atomic<bool> stopRequested = false;

extern "C" void RequestStop(int) {
    stopRequested = true;
}

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = &RequestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: a sleep ends at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void SleepOneTick() {
    timespec tick{0, DrawTimer::kTickMs * 1'000'000L};
    nanosleep(&tick, nullptr);
}

} // namespace

int RunLive(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
            bool outIsTerminal) {
    UsageError error;
    const auto options = Options::parse("", args, {"service", "plan", "once", "follow", "streak"},
                                        {"once"}, error, {"follow"});
    if (!options) {
        return Refuse(out, err, error);
    }
    const auto streak = IntegerOption(*options, "streak", kDefaultStreakThreshold,
                                      kMinStreakThreshold, kMaxStreakThreshold, error);
    if (!streak) {
        return Refuse(out, err, error);
    }
    StartupOptions startup;
    if (options->has("service")) {
        startup.primaryEndpoint = options->value("service");
    }
    if (options->has("plan")) {
        startup.planName = options->value("plan");
    }
    startup.followedPlans = options->has("follow") ? options->values("follow")
                                                   : std::vector<std::string>{startup.planName};
    startup.streakThreshold = static_cast<int32_t>(*streak);
    const SystemClock clock;
    if (PlanEngine probe(clock); !probe.configure(startup.planName, startup.planName, 1)) {
        return Refuse(err, "unrecognised plan name: \"" + startup.planName + "\"");
    }

    stopRequested = false;
    InstallStopHandlers();
    CurlTransport transport(CurlTransport::Limits{}, &stopRequested);
    AppContext context(transport, clock, startup);
    for (const std::string& followed : startup.followedPlans) {
        if (context.roster.find(followed) == nullptr) {
            return Refuse(err, "no plan of the board is called \"" + followed + "\"");
        }
    }
    context.cloudSdk.load();
    ConsoleView view(out, err, outIsTerminal, stopRequested);
    DrawTimer timer(context, view);

    switch (RunStartup(context, timer.issueClock(), view, view, startup)) {
    case StartupOutcome::Ready:
        break;
    case StartupOutcome::UpdateDeclined:
    case StartupOutcome::UpdateAccepted:
        return 0;
    case StartupOutcome::Failed:
        return stopRequested ? 130 : 1;
    }
    if (options->has("once")) {
        return 0;
    }
    while (!stopRequested) {
        const DrawBatch batch = timer.tick();
        for (const Alert& alert : batch.alerts) {
            view.showAlert(alert);
        }
        SleepOneTick();
    }
    view.finish();
    return 0;
}

} // namespace zorlith::cli
