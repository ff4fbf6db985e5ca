// The project's own service client against the real zorlith-drawd binary.
#include "base/clock.h"
#include "service/http_transport.h"
#include "service/service_client.h"
#include "support/drawd_fixture.h"

#include <gtest/gtest.h>
#include <regex>

namespace zorlith {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh service started with a two-second period, so new draws keep arriving
// while the test runs.
class DrawdClientTest : public testing_support::DrawdFixture {
protected:
    void SetUp() override {
        drawd_ = startServing({"--period", "2"});
        // Turns any non-fatal failure recorded while starting into a fatal one, so the test body
        // is skipped rather than run against a service that never came up.
        ASSERT_FALSE(HasFailure());
    }

    // Built from the fixture's port_, so it is only meaningful after startServing; the first test
    // expects the service to echo this exact string, trailing slash included, as config.drawurl.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    std::unique_ptr<testing_support::DrawdProcess> drawd_;
    CurlTransport transport_;
    SystemClock clock_;
};

TEST_F(DrawdClientTest, InitSelectNewestAndLatestIssueWorkEndToEnd) {
    ServiceClient client(transport_, clock_);
    ASSERT_TRUE(client.init(url(), 112)) << client.lastError();
    AppConfig config;
    client.fetchAppConfig(config);
    EXPECT_EQ(config.drawurl, url());
    EXPECT_EQ(config.version, "1.15");
    EXPECT_GE(config.linkTitles.size(), 2u);
    EXPECT_FALSE(client.accessToken().empty());

    // Every draw the service sends passes the client's checks.
    DrawHistory rows;
    ASSERT_TRUE(client.selectDraws(50, rows)) << client.lastError();
    ASSERT_EQ(rows.size(), 50u);

    DrawUpdate newest;
    ASSERT_EQ(client.newestDraw(newest), DrawsReply::Taken) << client.lastError();
    // Within one reply the coming issue must be exactly one past the newest, but draws keep
    // arriving between separate calls, so the checks across calls use at least.
    EXPECT_EQ(std::stoll(newest.coming.issue), std::stoll(newest.newest.issue) + 1);
    EXPECT_GE(std::stoll(newest.newest.issue), std::stoll(rows[0].issue));
    const std::string latest = client.latestIssue();
    EXPECT_GE(std::stoll(latest), std::stoll(newest.newest.issue));
}

TEST_F(DrawdClientTest, ARefusedTokenComesBackAsTheServicesOwnMessage) {
    ServiceClient client(transport_, clock_);
    ASSERT_TRUE(client.init(url(), 112)) << client.lastError();
    // The token is replaced after a successful init, so only the token can cause the refusal
    // below.
    client.setAccessToken("not-a-token");
    DrawHistory rows;
    EXPECT_FALSE(client.selectDraws(10, rows));
    EXPECT_NE(client.lastError().find("1003"), std::string::npos) << client.lastError();
}

TEST_F(DrawdClientTest, AWrongAppIdIsRefused) {
    ServiceClient client(transport_, clock_);
    EXPECT_FALSE(client.init(url(), 113));
    EXPECT_NE(client.lastError().find("1002"), std::string::npos) << client.lastError();
}

} // namespace
} // namespace zorlith
