// Several real zorlith-drawd sharing one real PostgreSQL: one of them draws, another takes over
// when it is killed, and no issue is lost or drawn twice.
#include "drawing/drawing_role.h"
#include "store/postgres_draw_store.h"
#include "support/drawd_fixture.h"
#include "support/fake_feed.h"
#include "support/postgres_server.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <memory>

namespace zorlith {
namespace {

using namespace std::chrono_literals;

// Short enough that many draws fit into a test, long enough for a loaded machine.
constexpr int64_t kPeriod = 2;
// A takeover polls the lock once a second; the next draw is due at most a period after the
// holder died, so it must be stored within this.
constexpr auto kTakeoverLimit = std::chrono::seconds(kPeriod + 2);

testing_support::PostgresServer& Server() {
    static testing_support::PostgresServer server;
    return server;
}

class ClusterTest : public testing_support::DrawdFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(server().failure(), "")
            << "these tests need a real PostgreSQL server; they never pass without one";
        std::string error;
        address_ = server().freshDatabase(
            ::testing::UnitTest::GetInstance()->current_test_info()->name(), error);
        ASSERT_NE(address_, "") << error;
        store_ = PostgresDrawStore::open(address_, error);
        ASSERT_TRUE(store_) << error;
    }

    // A service on a port of its own choice sharing the test's store, once it serves.
    testing_support::DrawdProcess& startSharing(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--period", std::to_string(kPeriod)};
        args.insert(args.end(), extra.begin(), extra.end());
        services_.push_back(
            startServing(args, {.store = address_,
                                .logName = "drawd-" + std::to_string(services_.size()) + ".log"}));
        ports_.push_back(port_);
        return *services_.back();
    }

    static bool Draws(const testing_support::DrawdProcess& service) {
        return service.log().find(kTookDrawingLog) != std::string::npos;
    }

    // The running service that holds the drawing lock, waiting up to `limit` for one.
    testing_support::DrawdProcess* holder(std::chrono::milliseconds limit = 15s) {
        testing_support::DrawdProcess* found = nullptr;
        testing_support::WaitFor(
            [&] {
                for (auto& service : services_) {
                    if (service->running() && !service->waitExit(0ms) && Draws(*service)) {
                        found = service.get();
                    }
                }
                return found != nullptr;
            },
            limit);
        return found;
    }

    // The newest issue of the shared store, as the store reads it.
    int64_t storedNewestIssue() {
        std::string error;
        const auto newest = store_->newest(1, error);
        return newest && !newest->empty() ? newest->front().issue : 0;
    }

    // Waits until the store holds an issue of at least `issue`; false when `limit` passes.
    bool waitForStoredIssue(int64_t issue, std::chrono::milliseconds limit) {
        return testing_support::WaitFor([&] { return storedNewestIssue() >= issue; }, limit);
    }

    // Every issue from `first` to the newest is stored exactly once, one period apart.
    void expectUnbrokenFrom(int64_t first) {
        std::string error;
        const auto draws = store_->newest(100000, error);
        ASSERT_TRUE(draws) << error;
        int64_t checked = 0;
        for (size_t i = 0; i + 1 < draws->size() && (*draws)[i + 1].issue >= first; ++i) {
            const StoredDraw& later = (*draws)[i];
            const StoredDraw& earlier = (*draws)[i + 1];
            EXPECT_EQ(later.issue, earlier.issue + 1);
            EXPECT_EQ(later.drawnAt, earlier.drawnAt + kPeriod) << later.issue;
            ++checked;
        }
        EXPECT_EQ(checked, draws->front().issue - first);
    }

    // The run's shared server, unless a test disturbs the server and so needs one of its own.
    virtual testing_support::PostgresServer& server() { return Server(); }

    std::string address_;
    std::unique_ptr<PostgresDrawStore> store_;
    std::vector<std::unique_ptr<testing_support::DrawdProcess>> services_;
    std::vector<int> ports_;
};

TEST_F(ClusterTest, ExactlyOneOfTwoServicesDraws) {
    startSharing();
    startSharing();
    ASSERT_NE(holder(), nullptr) << services_[0]->log() << services_[1]->log();
    const int64_t first = storedNewestIssue();
    ASSERT_TRUE(waitForStoredIssue(first + 3, 30s));
    EXPECT_NE(Draws(*services_[0]), Draws(*services_[1]))
        << services_[0]->log() << services_[1]->log();
    // Each says so in its status.
    for (size_t i = 0; i < services_.size(); ++i) {
        EXPECT_EQ(testing_support::ProtocolClient(ports_[i]).getJson("/status.json")["drawer"],
                  Draws(*services_[i]))
            << services_[i]->log();
    }
    expectUnbrokenFrom(first - 10);
}

TEST_F(ClusterTest, AKilledDrawerIsFollowedByTheNextDrawOnTime) {
    testing_support::DrawdProcess& first = startSharing();
    ASSERT_EQ(holder(), &first) << first.log();
    testing_support::DrawdProcess& second = startSharing();
    // Killed right after a draw, so the next one falls due a whole period later.
    const int64_t before = storedNewestIssue();
    ASSERT_TRUE(waitForStoredIssue(before + 1, 30s));
    first.kill(SIGKILL);
    const auto killedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForStoredIssue(before + 2, kTakeoverLimit))
        << "no draw within " << kTakeoverLimit.count() << " s of the kill\n"
        << second.log();
    EXPECT_LE(std::chrono::steady_clock::now() - killedAt, kTakeoverLimit);
    EXPECT_TRUE(Draws(second)) << second.log();
    expectUnbrokenFrom(before - 5);
}

TEST_F(ClusterTest, RepeatedKillsOfTheDrawerLoseAndRepeatNoIssue) {
    constexpr int kPeriods = 30;
    startSharing();
    startSharing();
    startSharing();
    ASSERT_NE(holder(), nullptr);
    const int64_t first = storedNewestIssue();
    int kills = 0;
    // Each round kills the drawer and starts a service in its place, until the issues are
    // reached; bounded: 30 periods with takeovers take about a minute.
    testing_support::WaitFor(
        [&] {
            if (storedNewestIssue() >= first + kPeriods || HasFailure()) {
                return true;
            }
            testing_support::DrawdProcess* drawer = holder();
            if (drawer == nullptr) {
                ADD_FAILURE() << "no service took the lock";
                return true;
            }
            // Let each drawer make a draw before it is killed, then replace it.
            if (!waitForStoredIssue(storedNewestIssue() + 1, 30s)) {
                ADD_FAILURE() << "no draw within 30 s\n" << drawer->log();
                return true;
            }
            drawer->kill(SIGKILL);
            drawer->waitExit(10s);
            ++kills;
            startSharing();
            return false;
        },
        150s);
    ASSERT_FALSE(HasFailure());
    ASSERT_GE(storedNewestIssue(), first + kPeriods);
    EXPECT_GE(kills, 5);
    expectUnbrokenFrom(first - 10);
}

// The other tests of the run share a server; this one restarts its own.
class RestartedServerTest : public ClusterTest {
protected:
    testing_support::PostgresServer& server() override { return ownServer_; }

    testing_support::PostgresServer ownServer_{testing_support::PostgresServer::kOwnServer};
};

TEST_F(RestartedServerTest, DrawingGoesOnAfterTheDatabaseServerRestarts) {
    startSharing();
    startSharing();
    ASSERT_NE(holder(), nullptr);
    const int64_t before = storedNewestIssue();
    ASSERT_TRUE(waitForStoredIssue(before + 1, 30s));
    // Every session ends, the drawing lock's included; the services connect again, one of them
    // takes the lock and catches up.
    ASSERT_TRUE(server().restart());
    ASSERT_TRUE(waitForStoredIssue(before + 4, 60s)) << services_[0]->log() << services_[1]->log();
    EXPECT_TRUE(services_[0]->running() && !services_[0]->waitExit(0ms));
    EXPECT_TRUE(services_[1]->running() && !services_[1]->waitExit(0ms));
    expectUnbrokenFrom(before - 5);
}

TEST_F(ClusterTest, ATokenIssuedByOneServiceIsAcceptedByAnother) {
    startSharing();
    startSharing();
    testing_support::ProtocolClient issuer(ports_[0]);
    testing_support::ProtocolClient other(ports_[1]);
    const std::string token = issuer.token();
    ASSERT_FALSE(token.empty());
    EXPECT_NE(other.rows(token, 3), "");
    EXPECT_EQ(other.rows("unknown-token", 3), "");
}

TEST_F(ClusterTest, ImportFillsTheSharedStoreOnceOnly) {
    const auto draws = dir_.path() / "draws.txt";
    {
        std::ifstream all(std::string(ZORLITH_DATA_DIR) + "/pk10-draws.txt");
        std::ofstream some(draws);
        std::string line;
        for (int i = 0; i < 50 && std::getline(all, line); ++i) {
            some << line << "\n";
        }
    }
    startSharing({"--import", draws.string()});
    std::string error;
    EXPECT_GE(store_->count(error), 50);
    auto again = start({"--import", draws.string()}, {.store = address_, .logName = "again.log"});
    EXPECT_EQ(again->waitExit(30s), 2) << again->log();
    EXPECT_NE(again->log().find("拒绝导入"), std::string::npos) << again->log();
}

// Services that follow a feed share its draws the same way: only the holder of the drawing lock
// asks the feed (each service asks at an address of its own, so the feed tells them apart), and
// when it dies another takes over the polling.
TEST_F(ClusterTest, OnlyTheDrawerPollsTheFeedAndAnotherTakesOverWhenItDies) {
    testing_support::FakeFeed feed;
    const testing_support::FeedDraw first{"101", "3,10,1,2,4,5,6,7,8,9", "2025-06-10 12:25:00"};
    const testing_support::FeedDraw second{"102", "10,9,8,7,6,5,4,3,2,1", "2025-06-10 12:30:00"};
    feed.serve(testing_support::ExpectBody({first}));
    const auto following = [&](const std::string& who) {
        return std::vector<std::string>{"--source", "follow:" + feed.url("/feed?who=" + who),
                                        "--poll", "1"};
    };
    testing_support::DrawdProcess& drawer = startSharing(following("a"));
    ASSERT_EQ(holder(), &drawer) << drawer.log();
    testing_support::DrawdProcess& other = startSharing(following("b"));
    ASSERT_TRUE(waitForStoredIssue(101, 30s)) << drawer.log();
    const int polled = feed.requests("/feed?who=a");
    ASSERT_TRUE(feed.waitForRequests(polled + 3, 30s, "/feed?who=a"));
    EXPECT_EQ(feed.requests("/feed?who=b"), 0);
    // The other service serves what the drawer stored.
    EXPECT_TRUE(testing_support::WaitFor(
        [&] { return testing_support::NewestIssueAt(ports_[1]) == 101; }, 10s))
        << other.log();

    feed.serve(testing_support::ExpectBody({second, first}));
    drawer.kill(SIGKILL);
    drawer.waitExit(10s);
    ASSERT_TRUE(feed.waitForRequests(1, 30s, "/feed?who=b")) << other.log();
    ASSERT_TRUE(waitForStoredIssue(102, 30s)) << other.log();
    EXPECT_TRUE(Draws(other)) << other.log();
    std::string error;
    EXPECT_EQ(store_->count(error), 2);
}

TEST_F(ClusterTest, TheDisagreementsTheDrawerKeepsAreReadByEveryService) {
    testing_support::FakeFeed a;
    testing_support::FakeFeed b;
    a.serve(testing_support::ExpectBody({{"101", "3,10,1,2,4,5,6,7,8,9", "2025-06-10 12:25:00"}}));
    b.serve(testing_support::ExpectBody({{"101", "10,9,8,7,6,5,4,3,2,1", "2025-06-10 12:25:00"}}));
    const std::vector<std::string> following{
        "--source", "follow:" + a.url(), "--source", "follow:" + b.url(), "--quorum", "2", "--poll",
        "1"};
    testing_support::DrawdProcess& drawer = startSharing(following);
    ASSERT_EQ(holder(), &drawer) << drawer.log();
    testing_support::DrawdProcess& other = startSharing(following);
    testing_support::ProtocolClient otherClient(ports_[1]);
    // The other service reads them from the shared store, and counts them.
    ASSERT_TRUE(testing_support::WaitFor(
        [&] {
            const auto list = otherClient.getJson("/conflicts.json");
            return list.is_array() && list.size() == 2 &&
                   otherClient.getJson("/status.json")["conflicts"] == 2;
        },
        30s))
        << drawer.log() << other.log();
    for (const auto& conflict : otherClient.getJson("/conflicts.json")) {
        EXPECT_EQ(conflict["issue"], "101");
        EXPECT_TRUE(conflict["stored"].is_null());
    }
    EXPECT_EQ(storedNewestIssue(), 0);
}

} // namespace
} // namespace zorlith
