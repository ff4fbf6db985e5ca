// The real zorlith-drawd at the edge of its wire: transfer codings it cannot read, calls no key
// opens from a flooding address, the connection cap under a low descriptor limit, and the client
// address taken from a trusted proxy.
#include "routes/exchange_keys.h"
#include "server/wire_client.h"
#include "support/drawd_test_support.h"

#include <atomic>
#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using testing::DrawdProcess;
using testing::Json;
using testing::ProtocolClient;
using testing::RequestDocument;
using testing::TempDir;

using testing::ConnectFrom;
using testing::PostRequest;
using testing::ReplyReader;
using testing::SendAll;

// Everything the service sends on fd until it closes the connection; `closed` tells whether it
// did so within `limit`.
std::string ReadUntilClosed(int fd, std::chrono::seconds limit, bool& closed) {
    testing::SetReceiveTimeout(fd, limit);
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

class DrawdWireTest : public ::testing::Test {
protected:
    std::unique_ptr<DrawdProcess> startServing(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--listen", "127.0.0.1:0", "--db",
                                      (dir_.path() / "draws.sqlite").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        auto process = std::make_unique<DrawdProcess>(args, dir_.path() / "drawd.log");
        port_ = process->listeningPort();
        EXPECT_NE(port_, 0) << process->log();
        EXPECT_TRUE(testing::WaitUntilServing(port_)) << process->log();
        return process;
    }

    TempDir dir_;
    int port_ = 0;
};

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

TEST_F(DrawdWireTest, ALoneChunkedOfEitherCaseIsRead) {
    auto drawd = startServing();
    for (const char* coding : {"chunked", "Chunked"}) {
        const std::string body =
            ReplyBody(port_, std::string("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: ") +
                                 coding + "\r\n\r\n17\r\nDATA=GETRAND?1700000000\r\n0\r\n\r\n");
        EXPECT_FALSE(testing::KeyOfReply(body).empty()) << coding << ": " << body;
    }
}

// The flooding address holds every key it may (16,384 live, 16,384 spent) and sends calls that
// none of them opens, from many connections at once; a client of another address is served
// meanwhile, and every flooding call gets the refusal it always got.
TEST_F(DrawdWireTest, CallsNoKeyOpensFromAFloodingAddressLeaveOthersServed) {
    auto drawd = startServing();
    const std::string exchange = PostRequest("DATA=GETRAND?1700000000");
    ASSERT_EQ(testing::Pipeline(port_, "127.0.0.2", exchange, 2 * kKeysPerAddress),
              2 * kKeysPerAddress)
        << drawd->log().substr(0, 2000);
    const std::string bad =
        PostRequest(testing::SealedBody(RequestDocument("init", {}).dump(), "never issued key"));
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

} // namespace
} // namespace zorlith
