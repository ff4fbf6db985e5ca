/*
 * Tests the HTTP download into an open file descriptor against an in-process server on a loopback
 * port, which each test fills with its own handlers. The fixture starts the server in SetUp and
 * stops it in TearDown. Its download helper hands the test both the returned problem, where
 * nullopt means success, and the bytes that reached the file. Failures are recognised by a
 * fragment of the problem text, and limits, progress, timeout and cancellation each get their own
 * case.
 */
#include "download.h"
#include "support/updater_test_support.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace testing_support;

// An in-process HTTP server on a free loopback port.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Binding before the serving thread starts makes the port known at once, so url() works as
        // soon as SetUp returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        serving_ = std::thread([this] { server_.listen_after_bind(); });
        // listen_after_bind runs on another thread, so a request sent too early could find no
        // listener; this waits until the server reports it is running.
        ASSERT_TRUE(WaitFor([this] { return server_.is_running(); }));
    }
    void TearDown() override {
        // Set before stopping, so that a handler still waiting on it, as in the timeout case, ends
        // instead of holding back the server's shutdown and the join.
        release_ = true;
        server_.stop();
        serving_.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Downloads into a fresh file; the file's bytes land in `body`.
    std::optional<std::string> download(const std::string& path, const DownloadLimits& limits,
                                        std::string& body, const DownloadProgress& progress = {},
                                        const std::atomic<bool>* cancel = nullptr) {
        const fs::path target = temp_.path() / "download";
        // O_TRUNC empties whatever an earlier call left in the target, so body holds only this
        // download's bytes.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        auto problem = DownloadToFile(fd, url(path), limits, progress, cancel);
        ::close(fd);
        // Read after the descriptor is closed, so whatever DownloadToFile wrote is seen, on
        // failure as well as on success.
        body = ReadWholeFile(target);
        return problem;
    }

    httplib::Server server_;
    // Lets a handler that holds its answer back finish; it outlives every handler.
    std::atomic<bool> release_{false};
    int port_ = 0;
    std::thread serving_;
    TempDir temp_;
};

// The bytes vary with position, so a dropped or shifted range shows in the comparison: i of 1
// gives 7, and i of 36 gives 252 % 251, which is 1.
std::string Payload(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    return bytes;
}

TEST_F(DownloadTest, WritesTheWholeBodyAndReportsProgress) {
    const std::string payload = Payload(300000);
    server_.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(payload, "application/octet-stream");
    });
    int64_t lastReceived = 0;
    int64_t lastExpected = 0;
    std::string body;
    // The progress callback keeps only its latest values, so the last call must report all 300000
    // bytes received out of the 300000 the server announced.
    EXPECT_EQ(download("/file", {}, body,
                       [&](int64_t received, int64_t expected) {
                           lastReceived = received;
                           lastExpected = expected;
                       }),
              std::nullopt);
    EXPECT_EQ(body, payload);
    EXPECT_EQ(lastReceived, 300000);
    EXPECT_EQ(lastExpected, 300000);
}

TEST_F(DownloadTest, FollowsARedirect) {
    // Only the redirect's target answers with a body, so getting that body proves the redirect was
    // followed.
    server_.Get("/old",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    server_.Get("/new", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("new build", "application/octet-stream");
    });
    std::string body;
    EXPECT_EQ(download("/old", {}, body), std::nullopt);
    EXPECT_EQ(body, "new build");
}

TEST_F(DownloadTest, AnErrorStatusFails) {
    std::string body;
    // No handler is registered for this path, so the server answers 404.
    const auto problem = download("/missing", {}, body);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("HTTP 404"), std::string::npos) << *problem;
}

TEST_F(DownloadTest, ABodyAboveTheLimitFailsWhetherAnnouncedOrNot) {
    const std::string payload = Payload(5000);
    server_.Get("/announced", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(payload, "application/octet-stream");
    });
    server_.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        // The chunked reply carries no length up front, so the limit has to be met while reading:
        // chunks of 1000 land at offsets 0 to 4000, and the running total passes 4096 during the
        // fifth chunk.
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](size_t offset, httplib::DataSink& sink) {
                                             if (offset >= payload.size()) {
                                                 sink.done();
                                                 return true;
                                             }
                                             return sink.write(payload.data() + offset, 1000);
                                         });
    });
    DownloadLimits limits;
    limits.maxBytes = 4096;
    for (const char* path : {"/announced", "/chunked"}) {
        std::string body;
        const auto problem = download(path, limits, body);
        ASSERT_TRUE(problem.has_value()) << path;
        EXPECT_NE(problem->find("上限"), std::string::npos) << *problem;
        // Whichever way the size becomes known, no more than the limit may reach the file.
        EXPECT_LE(body.size(), 4096U) << path;
    }
}

TEST_F(DownloadTest, AConnectionCutBeforeTheAnnouncedLengthFails) {
    const std::string payload = Payload(20000);
    server_.Get("/cut", [&](const httplib::Request&, httplib::Response& res) {
        // 20000 bytes are announced but only the first 8000 are sent, because returning false at
        // offset 8000 ends the reply, so the download must fail on the short body.
        res.set_content_provider(payload.size(), "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset >= 8000) {
                                         return false;
                                     }
                                     return sink.write(payload.data() + offset, 8000);
                                 });
    });
    std::string body;
    const auto problem = download("/cut", {}, body);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("下载中途断开"), std::string::npos) << *problem;
}

TEST_F(DownloadTest, AServerThatNeverAnswersRunsIntoTheTimeout) {
    server_.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
        // Holds its answer back for up to ten seconds, far past the one-second total timeout set
        // below.
        WaitFor([this] { return release_.load(); }, std::chrono::seconds(10));
        res.set_content("late", "text/plain");
    });
    DownloadLimits limits;
    limits.totalTimeoutSeconds = 1;
    std::string body;
    const auto problem = download("/silent", limits, body);
    // Releases the held handler as soon as the download has given up.
    release_ = true;
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("超时"), std::string::npos) << *problem;
}

TEST_F(DownloadTest, OnlyHttpAndHttpsAreFetched) {
    const fs::path local = temp_.path() / "local";
    WriteBytes(local, "local file");
    const int fd = ::open((temp_.path() / "download").c_str(), O_WRONLY | O_CREAT, 0600);
    // The file is new here, and the check below needs it still empty after the file URL is
    // refused.
    const auto problem = DownloadToFile(fd, "file://" + local.string(), {}, {});
    ::close(fd);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("不是 http 或 https"), std::string::npos) << *problem;
    EXPECT_EQ(ReadWholeFile(temp_.path() / "download"), "");
}

TEST_F(DownloadTest, CancellingStopsTheDownload) {
    const std::string payload = Payload(100000);
    server_.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(payload, "application/octet-stream");
    });
    // The flag is already set before the download begins.
    const std::atomic<bool> cancel{true};
    std::string body;
    const auto problem = download("/file", {}, body, {}, &cancel);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("已取消"), std::string::npos) << *problem;
}

} // namespace
} // namespace zorlith
