// The analysis window's first opening — the newest 1,000 draws fetched from the service, every
// plan and the control back-tested over them, the board and the plots filled and painted —
// against the main window's start-up in the same process (start-up stages, plan, window shown
// and painted). Both are wall time, since the user waits for both; the service is the real
// zorlith-drawd with the bundled draws, on a free loopback port. Prints both and their ratio.
//   analysis_window_ratio            (offscreen unless QT_QPA_PLATFORM names another platform)
#include "app/desktop_app.h"
#include "app/web_engine_setup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

using namespace zorlith;

class SilentDialogs final : public Dialogs {
public:
    void inform(const QString& text) override {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    }
    bool confirm(const QString&) override { return false; }
};

class NoLinks final : public ExternalLinks {
public:
    void open(const QUrl&) override {}
};

class NoHandOff final : public UpdateHandOff {
public:
    std::optional<QString> start(const UpdateOffer&) override { return std::nullopt; }
};

int FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    }
    PrepareWebEngine();
    QApplication app(argc, argv);
    ChooseBrowserRendering();
    QApplication::setQuitOnLastWindowClosed(false);

    QTemporaryDir work;
    // The window's remembered geometry stays out of the user's configuration.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.path());
    const int port = FreePort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    QProcess drawd;
    drawd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    drawd.start(QStringLiteral(ZORLITH_DRAWD),
                {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                 QStringLiteral("--db"), work.filePath(QStringLiteral("draws.sqlite")),
                 QStringLiteral("--import"), QStringLiteral(ZORLITH_DATA_DIR "/pk10-draws.txt")});
    CurlTransport probe;
    QElapsedTimer waited;
    waited.start();
    while (probe.getUrl(url + "newphase").empty()) {
        if (waited.elapsed() > 30000) {
            std::fprintf(stderr, "zorlith-drawd did not answer on %s\n", url.c_str());
            return 1;
        }
        QTest::qWait(100);
    }

    std::atomic<bool> cancel{false};
    CurlTransport curl(CurlTransport::Limits{}, &cancel);
    EventPumpingTransport transport(curl, cancel);
    SystemClock clock;
    SilentDialogs dialogs;
    NoLinks links;
    NoHandOff handOff;
    StartupOptions options;
    options.primaryEndpoint = "http://127.0.0.1:" + std::to_string(FreePort()) + "/appinit.php";
    options.fallbackEndpoint = url;
    QTemporaryDir exeDir;

    QElapsedTimer timer;
    timer.start();
    DesktopApp desktop(transport, clock, DesktopSeams{dialogs, links, handOff}, options,
                       exeDir.path());
    if (!desktop.start() || !QTest::qWaitForWindowExposed(&desktop.mainWindow())) {
        std::fprintf(stderr, "the main window did not start\n");
        return 1;
    }
    desktop.mainWindow().repaint();
    const double mainMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    desktop.openAnalysis();
    AnalysisWindow& analysis = *desktop.analysisWindow();
    if (!QTest::qWaitForWindowExposed(&analysis) ||
        desktop.roster().backtestDraws() != static_cast<size_t>(kBoardBacktestDraws)) {
        std::fprintf(stderr, "the analysis window did not fill: %s\n",
                     analysis.statusLabel()->text().toUtf8().constData());
        return 1;
    }
    analysis.repaint();
    const double analysisMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    // What each live draw costs the open window once the rows are fed: the board shown again.
    timer.restart();
    analysis.refreshBoard();
    analysis.repaint();
    const double refreshMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    std::printf("main window start-up (shown and painted)       %8.1f ms\n", mainMs);
    std::printf("analysis window, first opening, board filled   %8.1f ms  (%d draws back-tested)\n",
                analysisMs, kBoardBacktestDraws);
    std::printf("analysis board shown again, as after a draw     %8.1f ms\n", refreshMs);
    std::printf("ratio analysis / main start-up                 %8.2f   (goal at most 2)\n",
                analysisMs / mainMs);
    desktop.end();
    drawd.terminate();
    drawd.waitForFinished(3000);
    return 0;
}
