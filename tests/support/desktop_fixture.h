#pragma once

#include "app/desktop_app.h"
#include "app/event_pumping_transport.h"
#include "support/app_test_support.h"
#include "support/transport_double.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace zorlith::testing_support {

// An updater hand-off that starts nothing.
class NoHandOff final : public UpdateHandOff {
public:
    std::optional<QString> start(const UpdateOffer&) override { return std::nullopt; }
};

// The desktop tool with its real core and real transport, against the real draw service; only
// the message boxes, the system's browser, the updater and the wall clock are stand-ins.
class DesktopFixture : public ::testing::Test {
protected:
    DrawService& startService(const QStringList& extraArgs = {}) {
        service_.emplace(extraArgs);
        EXPECT_TRUE(service_->serving()) << "zorlith-drawd does not serve: " << service_->log();
        return *service_;
    }
    // An address where connections are refused at once.
    std::string deadEndpoint() const {
        return "http://127.0.0.1:" + std::to_string(refusing_.port()) + "/appinit.php";
    }
    // A new run of the program; the previous run stopped the transport as it ended.
    DesktopApp& makeApp(StartupOptions options, UpdateHandOff& handOff) {
        app_.reset();
        cancel_ = false;
        app_ = std::make_unique<DesktopApp>(transport_, clock_,
                                            DesktopSeams{dialogs_, links_, handOff},
                                            std::move(options), exeDir_.path());
        return *app_;
    }
    // The real service and a run of the program that reaches it at its fallback address (the
    // primary refuses at once), its window settings in a directory of the test's own; started.
    DesktopApp& startOnFallback(const QStringList& serviceArgs = {}) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
        startService(serviceArgs);
        StartupOptions options;
        options.primaryEndpoint = deadEndpoint();
        options.fallbackEndpoint = service_->url();
        DesktopApp& desktop = makeApp(std::move(options), noHandOff_);
        EXPECT_TRUE(desktop.start());
        return desktop;
    }
    // Lets the draw timer run `ticks` more ticks, each to its end, so that whatever those ticks
    // could show, poll or raise has happened; a check that nothing more came follows these.
    bool letTicksRun(int ticks = DrawTimer::kTicksPerStep) {
        QSignalSpy timeouts(app_->mainWindow().drawTimer(), &QTimer::timeout);
        // Counted at the top of the event loop, never inside a tick that pumps events during a
        // request, so every tick counted has finished.
        return ProcessEventsUntil([&] { return timeouts.count() >= ticks; });
    }
    // Asks the service for its next draw and lets the draw timer take it.
    bool takeNextDraw() {
        const size_t before = app_->core().history.size();
        return service_->requestDraw() && (clock_.advance(400), ProcessEventsUntil([&] {
                                               return app_->core().history.size() > before;
                                           }));
    }

    std::atomic<bool> cancel_{false};
    CurlTransport curl_{CurlTransport::Limits{}, &cancel_};
    TransportDouble rules_{curl_};
    EventPumpingTransport transport_{rules_, cancel_};
    testing_support::FakeClock clock_{testing_support::RealUnixNow()};
    testing_support::RefusingLoopbackPort refusing_;
    RecordingDialogs dialogs_;
    RecordingLinks links_;
    NoHandOff noHandOff_;
    QTemporaryDir exeDir_;
    QTemporaryDir settingsDir_;
    // Declared before the app, so that the service outlives it.
    std::optional<DrawService> service_;
    std::unique_ptr<DesktopApp> app_;
};

} // namespace zorlith::testing_support
