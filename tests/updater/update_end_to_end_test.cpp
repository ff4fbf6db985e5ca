// The update as the desktop tool runs it: the real start-up against the real zorlith-drawd
// announcing 1.2, the question answered through the dialog seam, and the real hand-off writing
// the embedded updater next to a copy of the built program and starting it.
#include "app/app_files.h"
#include "app/desktop_app.h"
#include "app/update_hand_off.h"
#include "base/clock.h"
#include "service/http_transport.h"
#include "startup/startup_stages.h"
#include "support/updater_test_support.h"

#include <QApplication>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace testing_support;

// The title handed to the updater; it begins the expected question text and is the first line the
// argument probe writes.
const QString kTitle = QStringLiteral("ZorlithPK10平刷冠军单双");

// True when any visible top-level widget is a StatusWindowWidget.
bool StatusWindowVisible() {
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
        return dynamic_cast<const StatusWindowWidget*>(window) != nullptr && window->isVisible();
    });
}

// Answers the update question and notes whether the status window was still up when it came.
class QuestionDialogs final : public Dialogs {
public:
    void inform(const QString& text) override { messages.push_back(text); }
    // Records each question and ORs in the status window's visibility, so a single sighting stays
    // noted across several questions; it returns the answer that startUp preset.
    bool confirm(const QString& text) override {
        questions.push_back(text);
        statusVisibleAtQuestion = statusVisibleAtQuestion || StatusWindowVisible();
        return answer;
    }

    bool answer = false;
    bool statusVisibleAtQuestion = false;
    QStringList messages;
    QStringList questions;
};

class NoLinks final : public ExternalLinks {
public:
    // Ignores every link, so the start-up opens nothing outside the test.
    void open(const QUrl&) override {}
};

class UpdateEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The updater inherits this and reports to stderr instead of opening a message box.
        qputenv("ZORLITH_UPDATER_NO_WINDOW", "1");
        fs::create_directories(appDir());
        // A copy of the built program stands in the directory the hand-off works in, and its bytes
        // are kept so later checks can tell an untouched program from a replaced one.
        CopyExecutable(ZORLITH_PK10, program());
        oldBytes_ = ReadWholeFile(program());
    }

    fs::path appDir() const { return temp_.path() / "app"; }
    fs::path program() const { return appDir() / "zorlith-pk10"; }
    fs::path updater() const { return appDir() / "更新器"; }

    // The desktop tool's start-up against `service`, answering the update question with
    // `answer`; the tool must end without showing its main window.
    StartupOutcome startUp(const UpdateService& service, bool answer) {
        // The cancel flag is shared by the transport and the event pump and is never set here, so
        // requests run to their end.
        std::atomic<bool> cancel{false};
        CurlTransport curl(CurlTransport::Limits{}, &cancel);
        EventPumpingTransport transport(curl, cancel);
        SystemClock clock;
        dialogs_.answer = answer;
        const QString dir = QString::fromStdString(appDir().string());
        // The hand-off gets the updater path inside the program directory and the program's file
        // name, which arrives as the updater's last argument.
        DetachedUpdaterHandOff handOff(UpdaterPath(dir), QStringLiteral("zorlith-pk10"));
        // Both endpoints name the same service, so whichever one the start-up uses yields the 1.2
        // announcement.
        DesktopApp desktop(transport, clock, DesktopSeams{dialogs_, links_, handOff},
                           StartupOptions{.primaryEndpoint = service.baseUrl(),
                                          .fallbackEndpoint = service.baseUrl()},
                           dir);
        // start() is expected to return false, because the tool ends after the update question
        // instead of going on to its main window.
        EXPECT_FALSE(desktop.start());
        EXPECT_FALSE(desktop.mainWindow().isVisible());
        return desktop.startupOutcome();
    }

    // Until the updater started by the hand-off has ended.
    void waitForUpdater() {
        // Polls until no process runs from the updater's path.
        EXPECT_TRUE(WaitFor([this] { return !SomeProcessRuns(updater()); }));
    }

    TempDir temp_;
    std::string oldBytes_;
    QuestionDialogs dialogs_;
    NoLinks links_;
};

TEST_F(UpdateEndToEndTest, OkReplacesTheProgramAndStartsTheNewBuild) {
    const std::string newBytes = ReadWholeFile(ZORLITH_PROBE_NEW);
    UpdateService service(temp_.path() / "service", newBytes);
    ASSERT_TRUE(service.serving()) << service.log();

    // Accepting must produce exactly one question and no other message, with the status window
    // already hidden when the question is asked.
    EXPECT_EQ(startUp(service, true), StartupOutcome::UpdateAccepted);
    EXPECT_EQ(dialogs_.questions,
              QStringList{kTitle + QStringLiteral("已经更新至1.2\r\n点击确定立即更新")});
    EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("|").toStdString();
    EXPECT_FALSE(dialogs_.statusVisibleAtQuestion) << "the status window was still up";

    // The file written beside the program must be the embedded updater image byte for byte, and it
    // must be executable.
    QFile image(DetachedUpdaterHandOff::kUpdaterResource);
    ASSERT_TRUE(image.open(QIODevice::ReadOnly)) << "the updater image is not embedded";
    EXPECT_EQ(ReadWholeFile(updater()), image.readAll().toStdString());
    EXPECT_TRUE(IsExecutableFile(updater()));

    // The new probe build leaves ran-new when it starts, so its appearance shows that the updater
    // replaced the program and started it; the byte checks then wait for the updater to end.
    EXPECT_TRUE(WaitFor([this] { return fs::exists(appDir() / "ran-new"); }))
        << "the new build did not run";
    waitForUpdater();
    EXPECT_EQ(ReadWholeFile(program()), newBytes);
    EXPECT_TRUE(IsExecutableFile(program()));
    EXPECT_FALSE(fs::exists(appDir() / ".zorlith-pk10.old"));
    EXPECT_EQ(ReadWholeFile(appDir() / "zorlith-pk10.previous"), oldBytes_);
}

TEST_F(UpdateEndToEndTest, CancelEndsTheProgramWithoutUpdater) {
    UpdateService service(temp_.path() / "service", ReadWholeFile(ZORLITH_PROBE_NEW));
    ASSERT_TRUE(service.serving()) << service.log();

    // Declining ends the tool before any updater file is written.
    EXPECT_EQ(startUp(service, false), StartupOutcome::UpdateDeclined);
    EXPECT_EQ(dialogs_.questions.size(), 1);
    EXPECT_FALSE(fs::exists(updater()));
    EXPECT_EQ(ReadWholeFile(program()), oldBytes_);
}

// One way the served update goes wrong; served is called inside the test, so files are read only
// when that row runs.
struct FailedUpdate {
    const char* name;
    // What the service serves; nullopt serves nothing (HTTP 404).
    std::function<std::optional<std::string>()> served;
    ServedSignature signature;
};

// Lets gtest name the row by its name instead of dumping its bytes.
void PrintTo(const FailedUpdate& row, std::ostream* out) {
    *out << row.name;
}

class FailedUpdateTest : public UpdateEndToEndTest,
                         public ::testing::WithParamInterface<FailedUpdate> {};

TEST_P(FailedUpdateTest, LeavesTheCopyUntouched) {
    UpdateService service(temp_.path() / "service", GetParam().served(), GetParam().signature);
    ASSERT_TRUE(service.serving()) << service.log();

    // The tool still reports the update as accepted, because the failure only happens later,
    // inside the updater.
    EXPECT_EQ(startUp(service, true), StartupOutcome::UpdateAccepted);
    ASSERT_TRUE(fs::exists(updater()));
    waitForUpdater();
    EXPECT_EQ(ReadWholeFile(program()), oldBytes_);
    EXPECT_TRUE(IsExecutableFile(program()));
    // The new build never started, and the copy keeps both its old bytes and its executable bit.
    EXPECT_FALSE(fs::exists(appDir() / "ran-new"));
}

// The rows are: nothing served, half the build, an HTML page, and the real build served with
// neither a signing key nor a signature file; the last lambda names each case after its row.
INSTANTIATE_TEST_SUITE_P(
    Downloads, FailedUpdateTest,
    ::testing::Values(FailedUpdate{"DownloadFails", [] { return std::nullopt; }, {}},
                      FailedUpdate{"Truncated",
                                   [] {
                                       const std::string whole = ReadWholeFile(ZORLITH_PROBE_NEW);
                                       return whole.substr(0, whole.size() / 2);
                                   },
                                   {}},
                      FailedUpdate{
                          "NotAProgram", [] { return std::string("<html>维护中</html>"); }, {}},
                      FailedUpdate{"Unsigned", [] { return ReadWholeFile(ZORLITH_PROBE_NEW); },
                                   ServedSignature{.signingKey = "", .file = std::nullopt}}),
    [](const ::testing::TestParamInfo<FailedUpdate>& row) { return row.param.name; });

// The argument probe is put at the updater's path beforehand, and the hand-off must start that
// file as it is; the probe's file shows the five arguments in order: title, running version 1.15,
// announced version 1.2, download URL and program name.
TEST_F(UpdateEndToEndTest, AnExistingUpdaterFileIsStartedUnchangedWithTheArgumentList) {
    UpdateService service(temp_.path() / "service", ReadWholeFile(ZORLITH_PROBE_NEW));
    ASSERT_TRUE(service.serving()) << service.log();
    // Writes the arguments it receives beside itself, one a line.
    CopyExecutable(ZORLITH_ARGUMENTS_PROBE, updater());

    EXPECT_EQ(startUp(service, true), StartupOutcome::UpdateAccepted);
    ASSERT_TRUE(WaitFor([this] { return fs::exists(appDir() / "args"); }));
    EXPECT_EQ(ReadWholeFile(appDir() / "args"),
              "ZorlithPK10平刷冠军单双\n1.15\n1.2\n" + service.downloadUrl() + "\nzorlith-pk10\n");
    EXPECT_TRUE(ReadWholeFile(updater()) == ReadWholeFile(ZORLITH_ARGUMENTS_PROBE));
    // The program stays old because the probe replaces nothing.
    EXPECT_EQ(ReadWholeFile(program()), oldBytes_);
}

} // namespace
} // namespace zorlith
