// The report of the bundled draws in headless Chromium whose every request goes to a watching
// proxy on loopback: the page renders whole and asks for nothing, and its screenshot at the width
// of an A4 page stays in the build's test-artifacts for a person to look at (docs/report.png is
// one of them).
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/whole_file.h"

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr const char* kChromium = "/usr/bin/chromium";
// An A4 page at 96 pixels an inch.
constexpr int kA4Width = 794;

// Takes every connection on a loopback port and keeps the first line of what each one asks (a
// proxy sees "GET http://host/…" or "CONNECT host:443"), answering nothing, so that a request
// sent to it fails at once and is counted.
class ProxyWatch {
public:
    ProxyWatch() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(fd_, 64) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~ProxyWatch() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    ProxyWatch(const ProxyWatch&) = delete;
    ProxyWatch& operator=(const ProxyWatch&) = delete;

    int port() const { return port_; }

    // The hosts asked for, leaving out those of Chromium's own background services (updates,
    // accounts, network time), which it contacts whatever the page holds.
    std::vector<std::string> pageHosts() const {
        static const std::regex own(
            R"((^|\.)(googleapis\.com|google\.com|gvt1\.com|gstatic\.com)$)");
        static const std::regex host(R"(^(?:CONNECT ([^: ]+)|\S+ https?://([^/: ]+)))");
        std::vector<std::string> hosts;
        const std::lock_guard lock(mutex_);
        for (const std::string& line : requests_) {
            std::smatch match;
            const std::string name = std::regex_search(line, match, host)
                                         ? (match[1].matched ? match[1] : match[2]).str()
                                         : line;
            if (!std::regex_search(name, own)) {
                hosts.push_back(name);
            }
        }
        return hosts;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd listening{fd_, POLLIN, 0};
            if (::poll(&listening, 1, 50) <= 0) {
                continue;
            }
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) {
                continue;
            }
            pollfd readable{client, POLLIN, 0};
            std::string line;
            char buffer[512];
            if (::poll(&readable, 1, 1000) > 0) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                line.assign(buffer, got > 0 ? static_cast<size_t>(got) : 0);
            }
            ::close(client);
            const std::lock_guard lock(mutex_);
            requests_.push_back(line.substr(0, line.find('\r')));
        }
    }

    int fd_;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// Headless Chromium with a fresh profile, every request through the watch (loopback included).
ProcessResult Chromium(const ProxyWatch& watch, const std::filesystem::path& profile,
                       std::vector<std::string> more) {
    std::vector<std::string> args = {"--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--hide-scrollbars",
                                     "--user-data-dir=" + profile.string(),
                                     "--proxy-server=http://127.0.0.1:" +
                                         std::to_string(watch.port()),
                                     "--proxy-bypass-list=<-loopback>"};
    args.insert(args.end(), more.begin(), more.end());
    return RunToEnd(kChromium, args, 120s);
}

std::string EscapedAttribute(const std::string& text) {
    return std::regex_replace(std::regex_replace(text, std::regex("&"), "&amp;"), std::regex("\""),
                              "&quot;");
}

class CliReportBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kChromium))
            << kChromium << " is missing: install the chromium package (scripts/test does)";
        ASSERT_GT(watch_.port(), 0);
        report_ = dir_.path() / "report.html";
        const ProcessResult written = RunToEnd(ZORLITH_CLI,
                                               {"report", "--plan", "冠军5胆3期 冷30 追2期",
                                                "--draws", ZORLITH_DATA_DIR "/pk10-draws.txt",
                                                "--out", report_.string(), "--tried", "3"},
                                               120s);
        ASSERT_EQ(written.exitCode, 0) << written.err;
    }

    TempDir dir_;
    ProxyWatch watch_;
    std::filesystem::path report_;
};

TEST_F(CliReportBrowserTest, RendersWholeWithoutAskingForAnything) {
    const ProcessResult dom =
        Chromium(watch_, dir_.path() / "profile", {"--dump-dom", "file://" + report_.string()});
    ASSERT_EQ(dom.exitCode, 0) << dom.err;
    EXPECT_NE(dom.out.find("<h1>计划报告：冠军5胆3期 冷30 追2期</h1>"), std::string::npos);
    EXPECT_NE(dom.out.find("</svg>"), dom.out.rfind("</svg>")) << "both charts render";
    EXPECT_NE(dom.out.find("这份报告不能告诉你的"), std::string::npos);
    EXPECT_EQ(watch_.pageHosts(), std::vector<std::string>{});
}

TEST_F(CliReportBrowserTest, TheWatchSeesAPageThatAsksForSomething) {
    const std::string page = dir_.write(
        "outside.html", "<!DOCTYPE html><p>x</p><img src=\"http://report-check.invalid/a.png\">"
                        "<link rel=\"stylesheet\" href=\"https://report-check.invalid/a.css\">");
    const ProcessResult dom =
        Chromium(watch_, dir_.path() / "profile", {"--dump-dom", "file://" + page});
    ASSERT_EQ(dom.exitCode, 0) << dom.err;
    const std::vector<std::string> hosts = watch_.pageHosts();
    EXPECT_NE(std::ranges::find(hosts, "report-check.invalid"), hosts.end())
        << "the watch saw no request of the page";
}

TEST_F(CliReportBrowserTest, AScreenshotOfTheWholePageAtTheWidthOfA4) {
    // The page's height at that width, read from an inline frame by a probe page of the test's
    // own, so that the screenshot holds the whole report and nothing below it.
    const std::string probe = dir_.write(
        "probe.html",
        "<!DOCTYPE html><html><head><title>probe</title></head><body style=\"margin:0\">"
        "<iframe id=\"page\" style=\"border:0;width:" +
            std::to_string(kA4Width) + "px;height:900px\" srcdoc=\"" +
            EscapedAttribute(ReadWholeFile(report_)) +
            "\"></iframe><script>addEventListener('load',()=>{document.title='height '+"
            "document.getElementById('page').contentDocument.documentElement.scrollHeight})"
            "</script></body></html>");
    const ProcessResult measured =
        Chromium(watch_, dir_.path() / "probe-profile",
                 {"--window-size=1000,1000", "--dump-dom", "file://" + probe});
    std::smatch match;
    ASSERT_TRUE(std::regex_search(measured.out, match, std::regex("<title>height (\\d+)</title>")))
        << "the probe reported nothing: " << measured.err;
    const int height = std::stoi(match[1]);
    EXPECT_GT(height, 1000);

    std::filesystem::create_directories(ZORLITH_ARTIFACTS_DIR);
    const auto screenshot = std::filesystem::path(ZORLITH_ARTIFACTS_DIR) / "report.png";
    std::filesystem::remove(screenshot);
    const ProcessResult shot =
        Chromium(watch_, dir_.path() / "shot-profile",
                 {"--screenshot=" + screenshot.string(),
                  "--window-size=" + std::to_string(kA4Width) + "," + std::to_string(height),
                  "file://" + report_.string()});
    ASSERT_EQ(shot.exitCode, 0) << shot.err;
    const std::string png = ReadWholeFile(screenshot);
    EXPECT_EQ(png.substr(1, 3), "PNG") << "no screenshot at " << screenshot;
    EXPECT_EQ(watch_.pageHosts(), std::vector<std::string>{});
}

} // namespace
} // namespace zorlith
