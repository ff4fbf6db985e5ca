#include "app/app_files.h"
#include "app/desktop_app.h"
#include "app/termination_signals.h"
#include "app/web_engine_setup.h"
#include "base/clock.h"
#include "service/http_transport.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <optional>

namespace {

constexpr int kUsageExit = 2;

// --help and --version are answered before Qt starts, so that they work without a display. Qt's
// own options (-platform and the like) pass on to QApplication.
std::optional<int> ParseCommandLine(int argc, char** argv) {
    CLI::App app{"ZorlithPK10 桌面程序：开奖、计划、托盘提醒", "zorlith-pk10"};
    app.set_version_flag("--version", std::string("zorlith-pk10 ") + ZORLITH_VERSION);
    app.allow_extras();
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "zorlith-pk10: %s\n", error.what());
        return kUsageExit;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    using namespace zorlith;
    if (const auto exit = ParseCommandLine(argc, argv)) {
        return *exit;
    }
    PrepareWebEngine();
    QApplication app(argc, argv);
    ChooseBrowserRendering();
    // The main window's close ends the program, not the status window's disappearance.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(AppIcon());
    QApplication::setDesktopFileName(QStringLiteral("zorlith-pk10"));
    const QString executableDir = QCoreApplication::applicationDirPath();

    std::atomic<bool> cancelRequests{false};
    CurlTransport curl(CurlTransport::Limits{}, &cancelRequests);
    EventPumpingTransport transport(curl, cancelRequests);
    SystemClock clock;
    MessageBoxDialogs dialogs;
    SystemBrowserLinks links;
    DetachedUpdaterHandOff updateHandOff(
        UpdaterPath(executableDir), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    DesktopApp desktop(transport, clock, DesktopSeams{dialogs, links, updateHandOff},
                       StartupOptions{}, executableDir);

    RemoveStaleUpdater(UpdaterPath(executableDir));
    EndOnTerminationSignals([&desktop] {
        if (desktop.mainWindow().isVisible()) {
            desktop.mainWindow().close();
        } else {
            desktop.end();
        }
    });
    if (!desktop.start()) {
        return 0;
    }
    QApplication::exec();
    return 0;
}
