// The real zorlith-drawd over a real PostgreSQL that stalls: the server's processes are stopped
// with SIGSTOP, so its sessions stay open and answer nothing, as on a machine that hangs. What
// the service answers from memory goes on; calls that need the store wait for it and resume; an
// address whose calls wait holds no other address's calls back.
#include "server/wire_client.h"
#include "support/drawd_fixture.h"
#include "support/postgres_server.h"
#include "support/wait_for.h"

#include <future>
#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// More protected calls from one address than the service has threads for store work: unbounded,
// they would hold every one of those threads on the stalled server.
constexpr int kStalledCalls = 12;
constexpr auto kStall = 3s;

PostgresServer& Server() {
    // It pauses the server, so it has one of its own even under CTest.
    static PostgresServer server{PostgresServer::kOwnServer};
    return server;
}

// Continues the server at the latest when it goes, so that a failed check leaves no stopped
// server behind for the next test or the program's end.
class Stall {
public:
    Stall() : stopped_(Server().signalAll(SIGSTOP)) {}
    ~Stall() { end(); }
    Stall(const Stall&) = delete;
    Stall& operator=(const Stall&) = delete;
    bool stopped() const { return stopped_; }
    bool end() { return !std::exchange(stopped_, false) || Server().signalAll(SIGCONT); }

private:
    bool stopped_;
};

using DrawdStoreStallTest = DrawdFixture;

TEST_F(DrawdStoreStallTest, AStalledDatabaseHoldsNoReplyFromMemoryAndProtectedCallsResume) {
    ASSERT_EQ(Server().failure(), "")
        << "this test needs a real PostgreSQL server; it never passes without one";
    std::string error;
    const std::string address = Server().freshDatabase("stall", error);
    ASSERT_NE(address, "") << error;
    auto served = startServing({"--period", "2"}, {.store = address});
    ASSERT_FALSE(HasFailure());
    DrawdProcess& drawd = *served;
    const int port = port_;
    ProtocolClient probe(port);
    const std::string token = probe.token();
    ASSERT_FALSE(token.empty()) << drawd.log();
    ASSERT_NE(probe.rows(token, 3), "");

    // Each stalled client holds its exchange key before the stall, so that its init is the
    // call that meets the store.
    std::vector<std::unique_ptr<ProtocolClient>> clients;
    std::vector<std::string> keys;
    for (int i = 0; i < kStalledCalls; ++i) {
        clients.push_back(std::make_unique<ProtocolClient>(port));
        keys.push_back(clients.back()->fetchKey());
        ASSERT_FALSE(keys.back().empty());
    }
    Stall stall;
    ASSERT_TRUE(stall.stopped()) << "cannot stop the PostgreSQL server's processes";
    std::atomic<int> answered = 0;
    std::vector<std::future<std::string>> inits;
    for (int i = 0; i < kStalledCalls; ++i) {
        inits.push_back(std::async(std::launch::async, [&, i] {
            const auto reply = clients[static_cast<size_t>(i)]->post(
                SealedBody(RequestDocument("init", {}, 42).dump(), keys[static_cast<size_t>(i)]));
            ++answered;
            if (!reply) {
                return std::string();
            }
            const Json init = OpenedData(reply->body, 42);
            return init.is_object() ? init.value("token", "") : std::string();
        }));
    }
    // Throughout the stall the pages served from memory answer; a reply that waited on the
    // store would come only after the server continues, and this thread continues it only after
    // the loop. The span of the stall is what is tested: no signal could say that nothing was
    // answered.
    const std::string newest = probe.get("/newphase").value_or(httplib::Response()).body;
    int probes = 0;
    const auto until = std::chrono::steady_clock::now() + kStall;
    while (std::chrono::steady_clock::now() < until) {
        const auto phase = probe.get("/newphase");
        ASSERT_TRUE(phase && phase->status == 200) << drawd.log();
        EXPECT_EQ(phase->body, newest);
        const auto trend = probe.get("/trend.json?window=50");
        ASSERT_TRUE(trend && trend->status == 200) << drawd.log();
        ++probes;
    }
    EXPECT_GT(probes, 0);
    // Not one of the calls that need the store was answered while it stood still.
    EXPECT_EQ(answered, 0);
    ASSERT_TRUE(stall.end());

    for (auto& init : inits) {
        EXPECT_FALSE(init.get().empty()) << drawd.log();
    }
    EXPECT_NE(probe.rows(token, 3), "") << drawd.log();
    const std::string fresh = probe.token();
    ASSERT_FALSE(fresh.empty()) << drawd.log();
    EXPECT_NE(probe.rows(fresh, 3), "") << drawd.log();
    EXPECT_TRUE(drawd.running() && !drawd.waitExit(0ms)) << drawd.log();
}

// One address sends more calls than it has turns while the store stands still: those holding
// its turns wait on the store, the others wait for a turn, unread further. A call of another
// address is answered meanwhile, and every call of the first is answered once the store moves.
TEST_F(DrawdStoreStallTest, AnAddressWhoseCallsWaitHoldsNoOtherAddressBack) {
    ASSERT_EQ(Server().failure(), "")
        << "this test needs a real PostgreSQL server; it never passes without one";
    std::string error;
    const std::string address = Server().freshDatabase("turns", error);
    ASSERT_NE(address, "") << error;
    auto served = startServing({}, {.store = address});
    ASSERT_FALSE(HasFailure());
    DrawdProcess& drawd = *served;
    const int port = port_;

    // Each connection of the flooding address holds its exchange key before the stall.
    std::vector<int> connections;
    std::vector<std::unique_ptr<ReplyReader>> readers;
    std::vector<std::string> keys;
    for (int i = 0; i < kStalledCalls; ++i) {
        connections.push_back(ConnectFrom(port, "127.0.0.2"));
        ASSERT_GE(connections.back(), 0);
        readers.push_back(std::make_unique<ReplyReader>(connections.back()));
        SendAll(connections.back(), PostRequest("DATA=GETRAND?1700000000"));
        keys.push_back(KeyOfReply(readers.back()->nextBody()));
        ASSERT_FALSE(keys.back().empty()) << drawd.log();
    }
    Stall stall;
    ASSERT_TRUE(stall.stopped()) << "cannot stop the PostgreSQL server's processes";
    for (size_t i = 0; i < connections.size(); ++i) {
        SendAll(connections[i],
                PostRequest(SealedBody(RequestDocument("init", {}, 42).dump(), keys[i])));
    }
    EXPECT_TRUE(waitForLog("暂缓 127.0.0.2 的调用")) << drawd.log();
    ProtocolClient other(port);
    EXPECT_FALSE(other.fetchKey().empty()) << drawd.log();
    // Nothing of the flooding address's was answered while the store stood still.
    for (const int fd : connections) {
        char byte = 0;
        EXPECT_LT(::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK), 0);
    }
    ASSERT_TRUE(stall.end());

    for (auto& reader : readers) {
        const Json init = OpenedData(reader->nextBody(), 42);
        EXPECT_TRUE(init.is_object() && !init.value("token", "").empty()) << drawd.log();
    }
    for (const int fd : connections) {
        ::close(fd);
    }
}

} // namespace
} // namespace zorlith
