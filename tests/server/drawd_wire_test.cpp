// The real zorlith-drawd at the edge of its wire: transfer codings it cannot read, calls no key
// opens from a flooding address, the connection cap under a low descriptor limit, and the client
// address taken from a trusted proxy.
#include "routes/exchange_keys.h"
#include "server/wire_client.h"
#include "support/drawd_fixture.h"
#include "support/prometheus_text.h"
#include "support/wait_for.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// Everything the service sends on fd until it closes the connection; `closed` tells whether it
// did so within `limit`.
std::string ReadUntilClosed(int fd, std::chrono::seconds limit, bool& closed) {
    SetReceiveTimeout(fd, limit);
    std::string text;
    char chunk[4096];
    while (true) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            text.append(chunk, static_cast<size_t>(got));
            continue;
        }
        closed = got == 0 || errno == ECONNRESET;
        return text;
    }
}

// The body of the one reply to `request` on a fresh connection from `source`, "" when none.
std::string ReplyBody(int port, const std::string& request, const char* source = "127.0.0.1") {
    const int fd = ConnectFrom(port, source);
    if (fd < 0) {
        return "";
    }
    SendAll(fd, request);
    const std::string body = ReplyReader(fd).nextBody();
    ::close(fd);
    return body;
}

std::string ErrcodeOf(const std::string& replyBody) {
    const Json reply = Json::parse(replyBody, nullptr, false);
    return reply.is_object() ? reply.value("errcode", "") : "";
}

constexpr size_t kKeysPerAddress = ExchangeKeys::kKeysPerAddress;

using DrawdWireTest = DrawdFixture;

// Each head is followed by bytes that read as a chunked body and then as a second request, as a
// smuggler would send them: a service that took the body's length from anything but a lone
// "chunked" would answer the second request too.
struct TransferCoding {
    const char* name;
    const char* fields;
};

class UnreadableTransferCodingTest : public DrawdWireTest,
                                     public ::testing::WithParamInterface<TransferCoding> {};

TEST_P(UnreadableTransferCodingTest, Gets400AndTheConnectionClosed) {
    auto drawd = startServing();
    const int fd = ConnectFrom(port_);
    ASSERT_GE(fd, 0);
    SendAll(fd, std::string("POST / HTTP/1.1\r\nHost: x\r\n") + GetParam().fields +
                    "\r\n\r\n5\r\nDATA=\r\n0\r\n\r\nGET /newphase HTTP/1.1\r\nHost: x\r\n\r\n");
    bool closed = false;
    const std::string text = ReadUntilClosed(fd, 10s, closed);
    ::close(fd);
    EXPECT_TRUE(text.starts_with("HTTP/1.1 400")) << text;
    EXPECT_EQ(text.find("HTTP/1.1", 1), std::string::npos) << text;
    EXPECT_TRUE(closed) << text;
    EXPECT_TRUE(drawd->running());
}

INSTANTIATE_TEST_SUITE_P(
    Codings, UnreadableTransferCodingTest,
    ::testing::Values(
        TransferCoding{"Gzip", "Transfer-Encoding: gzip"},
        TransferCoding{"XChunked", "Transfer-Encoding: xchunked"},
        TransferCoding{"ChunkedThenIdentity", "Transfer-Encoding: chunked, identity"},
        TransferCoding{"GzipThenChunked", "Transfer-Encoding: gzip, chunked"},
        TransferCoding{"ChunkedTwiceInOneField", "Transfer-Encoding: chunked, chunked"},
        TransferCoding{"ChunkedInTwoFields",
                       "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked"},
        TransferCoding{"IdentityBesideALength", "Transfer-Encoding: identity\r\nContent-Length: 5"},
        TransferCoding{"EmptyList", "Transfer-Encoding: ,"}),
    [](const ::testing::TestParamInfo<TransferCoding>& row) { return row.param.name; });

// `count` header fields of one letter's worth each.
std::string ManyFields(size_t count) {
    std::string fields;
    for (size_t i = 0; i < count; ++i) {
        fields += "X-" + std::to_string(i) + ": v\r\n";
    }
    return fields;
}

struct HeadReply {
    const char* name;
    std::string request;
    const char* statusLine;
    const char* allow; // the Allow field's line, "" where there must be none
};

class HeadReplyTest : public DrawdWireTest, public ::testing::WithParamInterface<HeadReply> {};

TEST_P(HeadReplyTest, IsAnsweredWithItsStatus) {
    auto drawd = startServing();
    const int fd = ConnectFrom(port_);
    ASSERT_GE(fd, 0);
    SendAll(fd, GetParam().request);
    bool closed = false;
    const std::string text = ReadUntilClosed(fd, 10s, closed);
    ::close(fd);
    EXPECT_TRUE(text.starts_with(GetParam().statusLine)) << text;
    const std::string allow = GetParam().allow;
    EXPECT_EQ(text.find(allow.empty() ? "\r\nAllow:" : "\r\n" + allow + "\r\n") !=
                  std::string::npos,
              !allow.empty())
        << text;
    EXPECT_TRUE(closed) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Heads, HeadReplyTest,
    ::testing::Values(
        HeadReply{"AGetOfTheProtocol", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                  "HTTP/1.1 405", "Allow: POST"},
        HeadReply{"APostOfTheLatestIssue",
                  "POST /newphase HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: "
                  "0\r\n\r\n",
                  "HTTP/1.1 405", "Allow: GET, HEAD"},
        HeadReply{"AnUnknownAddress",
                  "GET /nowhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 404",
                  ""},
        HeadReply{"ABrowsersFields",
                  "GET /newphase HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + ManyFields(30) +
                      "\r\n",
                  "HTTP/1.1 200", ""},
        // Some 53 KB of one-letter fields, which the head's size alone lets through.
        HeadReply{"FiveThousandFields",
                  "GET /newphase HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + ManyFields(5000) +
                      "\r\n",
                  "HTTP/1.1 431", ""},
        HeadReply{"ChunkedInHttp10",
                  "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n17\r\nDATA=GETRAND?"
                  "1700000000\r\n0\r\n\r\n",
                  "HTTP/1.0 400", ""}),
    [](const ::testing::TestParamInfo<HeadReply>& row) { return row.param.name; });

TEST_F(DrawdWireTest, ALoneChunkedOfEitherCaseIsRead) {
    auto drawd = startServing();
    for (const char* coding : {"chunked", "Chunked"}) {
        const std::string body =
            ReplyBody(port_, std::string("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: ") +
                                 coding + "\r\n\r\n17\r\nDATA=GETRAND?1700000000\r\n0\r\n\r\n");
        EXPECT_FALSE(KeyOfReply(body).empty()) << coding << ": " << body;
    }
}

// The flooding address holds every key it may (16,384 live, 16,384 spent) and sends calls that
// none of them opens, from many connections at once; a client of another address is served
// meanwhile, and every flooding call gets the refusal it always got.
TEST_F(DrawdWireTest, CallsNoKeyOpensFromAFloodingAddressLeaveOthersServed) {
    auto drawd = startServing();
    const std::string exchange = PostRequest("DATA=GETRAND?1700000000");
    ASSERT_EQ(Pipeline(port_, "127.0.0.2", exchange, 2 * kKeysPerAddress), 2 * kKeysPerAddress)
        << drawd->log().substr(0, 2000);
    const std::string bad =
        PostRequest(SealedBody(RequestDocument("init", {}).dump(), "never issued key"));
    std::atomic<bool> victimDone = false;
    std::atomic<size_t> refused = 0;
    std::atomic<size_t> otherwise = 0;
    std::vector<std::thread> flood;
    for (int connection = 0; connection < 8; ++connection) {
        flood.emplace_back([&] {
            const int fd = ConnectFrom(port_, "127.0.0.2");
            ReplyReader reader(fd);
            // At least 50 calls each, and on until the victim is done.
            for (int sent = 0; sent < 50 || !victimDone; ++sent) {
                SendAll(fd, bad);
                (ErrcodeOf(reader.nextBody()) == "1004" ? refused : otherwise)++;
            }
            ::close(fd);
        });
    }
    ProtocolClient victim(port_);
    const std::string token = victim.token();
    int served = 0;
    for (int call = 0; call < 20; ++call) {
        served += victim.newestDraw(token).empty() ? 0 : 1;
    }
    victimDone = true;
    for (auto& connection : flood) {
        connection.join();
    }
    EXPECT_FALSE(token.empty()) << drawd->log().substr(0, 2000);
    EXPECT_EQ(served, 20);
    EXPECT_GE(refused, 400u);
    EXPECT_EQ(otherwise, 0u);
    EXPECT_TRUE(drawd->running());
}

// The sum of the connections the log's lines about the cap name: one for a line on a single
// connection, N for a line on "另有 N" more; `lines` is how many lines there were.
size_t ConnectionsClosedAtTheCap(const std::string& log, size_t& lines) {
    static const std::regex single("关闭新连接 127\\.0\\.0\\.1：连接数已达上限 \\d+");
    static const std::regex more("过去一秒内另有 (\\d+) 个新连接因连接数已达上限 \\d+被关闭");
    size_t closed = 0;
    lines = 0;
    std::istringstream text(log);
    for (std::string line; std::getline(text, line);) {
        std::smatch match;
        if (std::regex_search(line, match, more)) {
            closed += std::stoul(match[1]);
            ++lines;
        } else if (std::regex_search(line, single)) {
            ++closed;
            ++lines;
        }
    }
    return closed;
}

// Under a descriptor limit of 256 the service keeps 128 connections (256 less the 128 kept for
// the store, the log and its loops). Connections past them are closed at once instead of waiting
// in the backlog for a descriptor, and the log counts them in a line or two a second.
TEST_F(DrawdWireTest, PastTheCapUnderALowDescriptorLimitNewConnectionsAreClosedAtOnce) {
    auto served = startServing({}, {.launcher = {"/usr/bin/prlimit", "--nofile=256:256"}});
    DrawdProcess& drawd = *served;
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(drawd.log().find("最多 128 个连接"), std::string::npos) << drawd.log();
    std::vector<int> held;
    // The service counts a connection once its loop has taken it: a request answered on each
    // proves that every held connection is counted before the cap is probed.
    // From four addresses, as no one address may hold every place.
    const std::array<const char*, 4> sources{"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
    for (int i = 0; i < 128; ++i) {
        held.push_back(ConnectFrom(port_, sources[static_cast<size_t>(i) % sources.size()]));
        ASSERT_GE(held.back(), 0) << i;
        SendAll(held.back(), "GET /newphase HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_FALSE(ReplyReader(held.back()).nextBody().empty()) << i << drawd.log();
    }
    constexpr size_t kPastTheCap = 40;
    size_t closedAtOnce = 0;
    for (size_t i = 0; i < kPastTheCap; ++i) {
        const int fd = ConnectFrom(port_);
        ASSERT_GE(fd, 0);
        bool closed = false;
        ReadUntilClosed(fd, 5s, closed);
        closedAtOnce += closed ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(closedAtOnce, kPastTheCap);
    // The held connections stay open meanwhile.
    for (const int fd : held) {
        char byte = 0;
        EXPECT_TRUE(::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN);
        ::close(fd);
    }
    // Once the counted second ends, its line names the rest.
    size_t lines = 0;
    WaitFor([&] { return ConnectionsClosedAtTheCap(drawd.log(), lines) >= kPastTheCap; }, 10s);
    EXPECT_EQ(ConnectionsClosedAtTheCap(drawd.log(), lines), kPastTheCap) << drawd.log();
    // Two lines a second at most; the closings took a few seconds at the very most.
    EXPECT_GE(lines, 2u);
    EXPECT_LE(lines, 8u) << drawd.log();
    EXPECT_FALSE(ProtocolClient(port_).token().empty()) << drawd.log();
}

// A connection answered on `fd`: a request gets its reply.
bool Answered(int fd) {
    SendAll(fd, "GET /newphase HTTP/1.1\r\nHost: x\r\n\r\n");
    return !ReplyReader(fd).nextBody().empty();
}

// Under a descriptor limit of 256 (128 places), one address holds its share of the places and
// never all of them; another address is served meanwhile. The trusted proxy, which brings every
// client, holds more than any one address may.
TEST_F(DrawdWireTest, OneAddressCannotTakeEveryPlaceButTheTrustedProxyMay) {
    auto served = startServing({"--trusted-proxy", "127.0.0.3"},
                               {.launcher = {"/usr/bin/prlimit", "--nofile=256:256"}});
    DrawdProcess& drawd = *served;
    ASSERT_FALSE(HasFailure());
    std::vector<int> held;
    size_t share = 0;
    for (bool answered = true; answered && held.size() < 128;) {
        held.push_back(ConnectFrom(port_, "127.0.0.2"));
        ASSERT_GE(held.back(), 0);
        answered = Answered(held.back());
        share += answered ? 1 : 0;
    }
    EXPECT_LT(share, 128u) << drawd.log();
    bool closed = false;
    ReadUntilClosed(held.back(), 5s, closed);
    EXPECT_TRUE(closed);
    // The service closes the connection before it writes the line.
    EXPECT_TRUE(WaitFor([&] {
        return drawd.log().find("关闭新连接 127.0.0.2：") != std::string::npos;
    })) << drawd.log();
    EXPECT_FALSE(ProtocolClient(port_).token().empty()) << drawd.log();
    for (const int fd : held) {
        ::close(fd);
    }
    held.clear();
    // Once the service has let them go (the probe's own connection stays counted).
    ASSERT_TRUE(WaitFor([&] {
        const auto metrics = ProtocolClient(port_).get("/metrics");
        return metrics &&
               ReadExposition(metrics->body).value("zorlith_connections_open").value_or(0) <= 1;
    })) << drawd.log();
    for (size_t i = 0; i <= share; ++i) {
        held.push_back(ConnectFrom(port_, "127.0.0.3"));
        ASSERT_GE(held.back(), 0);
        EXPECT_TRUE(Answered(held.back())) << i << drawd.log();
    }
    for (const int fd : held) {
        ::close(fd);
    }
}

// Slow clients of a large update each hold a reply in flight; the replies share the build's bytes
// instead of holding a copy each, and every byte and header arrives as the file has them.
TEST_F(DrawdWireTest, UpdateDownloadsInFlightShareOneCopyOfTheBuild) {
    const auto copy = dir_.path() / "zorlith-drawd";
    std::filesystem::copy_file(ZORLITH_DRAWD, copy);
    // Larger than the sockets' buffers hold, so that every reply stays in flight.
    constexpr size_t kBuildBytes = 32 << 20;
    std::string build(kBuildBytes, '\0');
    for (size_t i = 0; i < build.size(); ++i) {
        build[i] = static_cast<char>(i * 7 % 251);
    }
    std::ofstream(dir_.path() / "zorlith-pk10", std::ios::binary) << build;
    auto served = startServing({}, {.program = copy.string()});
    DrawdProcess& drawd = *served;
    // The first download loads the build.
    ASSERT_EQ(ProtocolClient(port_).get("/download/zorlith-pk10")->body.size(), kBuildBytes);
    const long before = ResidentKiB(drawd.pid());
    constexpr int kClients = 16;
    std::vector<int> clients;
    std::vector<std::string> starts;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(ConnectFrom(port_));
        ASSERT_GE(clients.back(), 0);
        SendAll(clients.back(), "GET /download/zorlith-pk10 HTTP/1.1\r\nHost: x\r\n\r\n");
        // The head has come, so the reply is made and in flight; the client then reads no more.
        std::string start(1024, '\0');
        SetReceiveTimeout(clients.back(), 10s);
        const ssize_t got = ::recv(clients.back(), start.data(), start.size(), MSG_WAITALL);
        ASSERT_EQ(got, 1024) << i;
        starts.push_back(start);
    }
    const long held = ResidentKiB(drawd.pid()) - before;
    // A copy each would be 512 MiB; one shared copy and the sockets' buffers stay far below.
    EXPECT_LT(held, static_cast<long>(4 * kBuildBytes / 1024)) << held << " KiB";
    for (int i = 0; i < kClients; ++i) {
        bool closed = false;
        ::shutdown(clients[static_cast<size_t>(i)], SHUT_WR);
        std::string text = starts[static_cast<size_t>(i)];
        // Keep-alive: the service closes after its idle time once the reply is taken.
        text += ReadUntilClosed(clients[static_cast<size_t>(i)], 30s, closed);
        ::close(clients[static_cast<size_t>(i)]);
        const size_t headEnd = text.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos);
        const std::string head = text.substr(0, headEnd + 4);
        EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
        EXPECT_NE(head.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
        EXPECT_NE(head.find("Content-Disposition: attachment; filename=\"zorlith-pk10\"\r\n"),
                  std::string::npos);
        EXPECT_NE(head.find("Content-Length: " + std::to_string(kBuildBytes) + "\r\n"),
                  std::string::npos);
        EXPECT_TRUE(text.substr(headEnd + 4) == build) << i;
    }
}

// The refusal lines of the log: those of one refused request each, and the requests the
// summary lines ("another N … in the past second") count.
struct RefusalLines {
    size_t lines = 0;
    size_t requests = 0;
};

RefusalLines CountRefusals(const std::string& log, const std::string& summary) {
    RefusalLines counted;
    static const std::regex kSummary("另有 ([0-9]+) (.*)");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, kSummary) && match[2] == summary) {
            ++counted.lines;
            counted.requests += std::stoul(match[1]);
        } else if (line.find("拒绝 ") != std::string::npos) {
            ++counted.lines;
            ++counted.requests;
        }
    }
    return counted;
}

struct RefusalFlood {
    const char* name;
    std::string request;
    size_t connections; // the requests are spread over as many connections
    const char* summary;
};

class RefusalFloodTest : public DrawdWireTest,
                         public ::testing::WithParamInterface<RefusalFlood> {};

// Every refusal is still counted in the log, in at most two lines a second for its kind.
TEST_P(RefusalFloodTest, IsLoggedAsACountEverySecond) {
    auto drawd = startServing();
    constexpr size_t kRequests = 600;
    const RefusalFlood& row = GetParam();
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < row.connections; ++i) {
        Pipeline(port_, "127.0.0.1", row.request, kRequests / row.connections);
    }
    EXPECT_TRUE(WaitFor([&] {
        return CountRefusals(drawd->log(), row.summary).requests >= kRequests;
    })) << drawd->log();
    const RefusalLines counted = CountRefusals(drawd->log(), row.summary);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(counted.requests, kRequests);
    EXPECT_LE(counted.lines, 2 * static_cast<size_t>(seconds.count() + 1)) << drawd->log();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusalFloodTest,
    ::testing::Values(
        RefusalFlood{
            "CallsNoKeyOpens",
            PostRequest(SealedBody(RequestDocument("init", {}).dump(), "never issued key")), 1,
            "个 / 请求被拒绝"},
        RefusalFlood{"UnreadableHeads", "NOT HTTP\r\n\r\n", 600, "个请求以 400 被拒绝"},
        RefusalFlood{"RefusedQueries", "GET /trend.json?count=x HTTP/1.1\r\nHost: x\r\n\r\n", 1,
                     "个 /trend.json 请求被拒绝"}),
    [](const ::testing::TestParamInfo<RefusalFlood>& row) { return row.param.name; });

// Where a key exchange and the call after it come from: the peer, and the X-Real-IP field it
// sends ("" for none).
struct Origin {
    const char* peer;
    const char* realIp;
};

struct ProxiedCall {
    const char* name;
    Origin exchange;
    Origin call;
    const char* errcode; // "0" when the call found the key under its address, else "1005"
};

class TrustedProxyTest : public DrawdWireTest, public ::testing::WithParamInterface<ProxiedCall> {};

// The service trusts 127.0.0.3 as its proxy: its X-Real-IP is the address keys are counted under.
TEST_P(TrustedProxyTest, CountsKeysUnderTheAddressItShouldTrust) {
    auto drawd = startServing({"--trusted-proxy", "127.0.0.3"});
    const auto fields = [](const Origin& origin) {
        return *origin.realIp ? "X-Real-IP: " + std::string(origin.realIp) + "\r\n" : std::string();
    };
    const ProxiedCall& row = GetParam();
    const std::string key = KeyOfReply(ReplyBody(
        port_, PostRequest("DATA=GETRAND?1700000000", fields(row.exchange)), row.exchange.peer));
    ASSERT_FALSE(key.empty()) << drawd->log();
    const std::string reply = ReplyBody(
        port_, PostRequest(SealedBody(RequestDocument("init", {}).dump(), key), fields(row.call)),
        row.call.peer);
    EXPECT_EQ(ErrcodeOf(reply), row.errcode) << reply;
}

INSTANTIATE_TEST_SUITE_P(
    Origins, TrustedProxyTest,
    ::testing::Values(
        ProxiedCall{"ViaTheProxyUnderTheNamedClient",
                    {"127.0.0.3", "10.1.2.3"},
                    {"127.0.0.3", "10.1.2.3"},
                    "0"},
        ProxiedCall{
            "ViaTheProxyNotUnderTheProxy", {"127.0.0.3", "10.1.2.3"}, {"127.0.0.3", ""}, "1005"},
        ProxiedCall{"ViaTheProxyNotUnderAnotherClient",
                    {"127.0.0.3", "10.1.2.3"},
                    {"127.0.0.3", "10.9.9.9"},
                    "1005"},
        ProxiedCall{"ViaTheProxyWithAnIpv6Client",
                    {"127.0.0.3", "2001:db8::7"},
                    {"127.0.0.3", "2001:db8:0::7"},
                    "0"},
        ProxiedCall{
            "FromAnotherPeerTheFieldIsIgnored", {"127.0.0.4", "10.1.2.3"}, {"127.0.0.4", ""}, "0"},
        ProxiedCall{"FromAnotherPeerNoClientIsImpersonated",
                    {"127.0.0.4", "10.1.2.3"},
                    {"127.0.0.3", "10.1.2.3"},
                    "1005"},
        ProxiedCall{"AnUnreadableNameCountsAsTheProxy",
                    {"127.0.0.3", "not an address"},
                    {"127.0.0.3", ""},
                    "0"}),
    [](const ::testing::TestParamInfo<ProxiedCall>& row) { return row.param.name; });

// A trusted proxy's one connection exchanges keys for more distinct clients than the service
// holds keys. Past the bound each key drops the oldest; a client of another address is answered
// meanwhile, and the newest proxied client's key opens its call.
TEST_F(DrawdWireTest, KeysForMoreDistinctClientsThanTheBoundLeaveOthersServed) {
    auto drawd = startServing({"--trusted-proxy", "127.0.0.3"});
    const size_t clients = ExchangeKeys::kKeys + ExchangeKeys::kKeys / 8;
    const auto realIpField = [](size_t i) {
        return "X-Real-IP: 10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) +
               "." + std::to_string(i % 256) + "\r\n";
    };
    const int fd = ConnectFrom(port_, "127.0.0.3");
    ASSERT_GE(fd, 0);
    std::thread writer([&] {
        std::string batch;
        for (size_t i = 0; i < clients; ++i) {
            batch += PostRequest("DATA=GETRAND?1700000000", realIpField(i));
            if (batch.size() > 65536 || i + 1 == clients) {
                SendAll(fd, batch);
                batch.clear();
            }
        }
    });
    std::atomic<size_t> replies = 0;
    std::string newestKey;
    std::thread reader([&] {
        ReplyReader replyReader(fd);
        for (std::string body; replies < clients && !(body = replyReader.nextBody()).empty();) {
            newestKey = KeyOfReply(body);
            ++replies;
        }
    });
    const bool pastTheBound = WaitFor([&] { return replies > ExchangeKeys::kKeys; }, 120s);
    ProtocolClient probe(port_);
    const std::string key = probe.fetchKey();
    const auto call = probe.post(SealedBody(RequestDocument("init", {}).dump(), key));
    const Json status = probe.getJson("/status.json");
    reader.join();
    ::shutdown(fd, SHUT_RDWR);
    writer.join();
    ::close(fd);
    ASSERT_TRUE(pastTheBound) << drawd->log();
    ASSERT_TRUE(call.has_value()) << drawd->log();
    EXPECT_EQ(ErrcodeOf(call->body), "0") << call->body;
    EXPECT_TRUE(status.is_object());
    ASSERT_EQ(replies, clients);
    const std::string newestCall = PostRequest(
        SealedBody(RequestDocument("init", {}).dump(), newestKey), realIpField(clients - 1));
    EXPECT_EQ(ErrcodeOf(ReplyBody(port_, newestCall, "127.0.0.3")), "0");
}

} // namespace
} // namespace zorlith
