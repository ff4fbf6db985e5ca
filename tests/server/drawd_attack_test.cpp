// The real zorlith-drawd under an attacker's load and under store faults: idle floods, slow
// clients, endless framing lines, bursts from one address, second instances, a locked store.
#include "base/text_split.h"
#include "support/child_process.h"
#include "support/drawd_fixture.h"
#include "support/prometheus_text.h"
#include "support/wait_for.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// The tests hold thousands of connections; each is a descriptor here and in the service.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A connected loopback socket, -1 when the connection fails.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the service closed the connection (end of stream or reset) within `limit`.
bool ClosedByPeer(int fd, std::chrono::milliseconds limit) {
    timeval timeout{static_cast<time_t>(limit.count() / 1000),
                    static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char byte = 0;
    while (true) {
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        if (got == 0 || (got < 0 && errno == ECONNRESET)) {
            return true;
        }
        if (got < 0) {
            return false;
        }
    }
}

class DrawdAttackTest : public DrawdFixture {
protected:
    DrawdAttackTest() { RaiseDescriptorLimit(); }
};

TEST_F(DrawdAttackTest, TwoThousandIdleConnectionsLeaveFiftyClientsServed) {
    auto drawd = startServing();
    std::vector<int> idle;
    for (int i = 0; i < 2000; ++i) {
        const int fd = Connect(port_);
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    std::atomic<int> served = 0;
    std::vector<std::thread> clients;
    for (int i = 0; i < 50; ++i) {
        clients.emplace_back([&] {
            ProtocolClient client(port_);
            const std::string token = client.token();
            if (!token.empty() && !client.rows(token, 5).empty()) {
                ++served;
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    EXPECT_EQ(served, 50) << drawd->log();
    // They were served while every idle connection was still held, not after the idle ones
    // were cut.
    const auto stillOpen = std::count_if(idle.begin(), idle.end(), [](int fd) {
        char byte = 0;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
    });
    EXPECT_EQ(stillOpen, 2000);
    for (const int fd : idle) {
        ::close(fd);
    }
    EXPECT_TRUE(drawd->running());
}

TEST_F(DrawdAttackTest, ASlowClientIsCutTenSecondsAfterItsFirstByte) {
    auto drawd = startServing();
    const int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    const std::string request =
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nDATA=GETRAND?1";
    const auto start = std::chrono::steady_clock::now();
    bool cut = false;
    // One byte every two seconds: never idle for the 5 s of a keep-alive wait.
    for (const char byte : request) {
        if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1 || ClosedByPeer(fd, 2s)) {
            cut = true;
            break;
        }
    }
    const auto after = std::chrono::steady_clock::now() - start;
    ::close(fd);
    EXPECT_TRUE(cut);
    EXPECT_GE(after, 9s);
    EXPECT_LT(after, 30s);
    // The service logs the cut as it closes; the log may reach the file a moment later.
    EXPECT_TRUE(drawd->waitForLog("请求未在 10 秒内读完", 5s)) << drawd->log();
}

struct EndlessFraming {
    const char* name;
    const char* prefix; // then megabytes of '0' without a line end
};

class EndlessFramingTest : public DrawdAttackTest,
                           public ::testing::WithParamInterface<EndlessFraming> {};

TEST_P(EndlessFramingTest, IsCutWithMemoryFlat) {
    auto drawd = startServing();
    const long before = ResidentKiB(drawd->pid());
    const int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const std::string prefix = GetParam().prefix;
    ::send(fd, prefix.data(), prefix.size(), MSG_NOSIGNAL);
    const std::string mebibyte(1 << 20, '0');
    int sent = 0;
    for (; sent < 64; ++sent) {
        if (::send(fd, mebibyte.data(), mebibyte.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(mebibyte.size())) {
            break;
        }
    }
    ::close(fd);
    EXPECT_LT(sent, 64);
    // A few MiB of slack for the allocator; the framing itself is held to about 130 KiB.
    EXPECT_LT(ResidentKiB(drawd->pid()) - before, 8 * 1024);
    EXPECT_FALSE(ProtocolClient(port_).token().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EndlessFramingTest,
    ::testing::Values(
        EndlessFraming{"ChunkSize",
                       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1"},
        EndlessFraming{"ChunkExtension",
                       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5;a="},
        EndlessFraming{"Trailer", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                                  "5\r\nDATA=\r\n0\r\nX-Trailer: "},
        EndlessFraming{"HeaderLine", "POST / HTTP/1.1\r\nHost: x\r\nX-Long: "}),
    [](const ::testing::TestParamInfo<EndlessFraming>& row) { return row.param.name; });

TEST_F(DrawdAttackTest, ManySmallChunksCountTheirFramingAgainstTheLimit) {
    auto drawd = startServing();
    const int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    std::string request = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    // One body byte per chunk under a long extension: 40 KiB of body, 4 MiB of framing.
    const std::string chunk = "1;x=" + std::string(100, 'e') + "\r\nA\r\n";
    for (int i = 0; i < 40000; ++i) {
        request += chunk;
    }
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply(64, '\0');
    const ssize_t got = ::recv(fd, reply.data(), reply.size(), 0);
    ::close(fd);
    ASSERT_GT(got, 0);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 413")) << reply;
}

TEST_F(DrawdAttackTest, ABurstOfTwoThousandClientsOfOneAddressIsAnswered) {
    auto drawd = startServing();
    ProtocolClient client(port_);
    // Every key is outstanding before the first call, as when 2,000 clients start at once.
    std::vector<std::string> keys;
    for (int i = 0; i < 2000; ++i) {
        keys.push_back(client.fetchKey());
        ASSERT_FALSE(keys.back().empty()) << i;
    }
    // What each call got: "0" when answered, else its errcode or why no reply came.
    std::mutex mutex;
    std::map<std::string, int> outcomes;
    std::vector<std::thread> callers;
    for (int worker = 0; worker < 8; ++worker) {
        callers.emplace_back([&, worker] {
            ProtocolClient caller(port_);
            for (size_t i = static_cast<size_t>(worker); i < keys.size(); i += 8) {
                const auto reply =
                    caller.post(SealedBody(RequestDocument("init", {}, 5).dump(), keys[i]));
                const std::string outcome =
                    reply ? "errcode " +
                                Json::parse(reply->body, nullptr, false)
                                    .value("errcode", "HTTP " + std::to_string(reply->status))
                          : "no reply: " + caller.lastError();
                std::lock_guard lock(mutex);
                ++outcomes[outcome];
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    std::string seen;
    for (const auto& [outcome, count] : outcomes) {
        seen += outcome + " x" + std::to_string(count) + "; ";
    }
    EXPECT_EQ(outcomes["errcode 0"], 2000) << seen << drawd->log();
}

void SendPost(int fd, const std::string& body) {
    const std::string request =
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
}

// The body of the next reply on fd, "" when none comes whole within 30 s.
std::string ReadReplyBody(int fd) {
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string text;
    char chunk[4096];
    size_t headEnd = std::string::npos;
    size_t length = 0;
    while (headEnd == std::string::npos || text.size() < headEnd + 4 + length) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return "";
        }
        text.append(chunk, static_cast<size_t>(got));
        if (headEnd == std::string::npos &&
            (headEnd = text.find("\r\n\r\n")) != std::string::npos) {
            const size_t field = text.find("Content-Length: ");
            length = field < headEnd ? std::stoul(text.substr(field + 16)) : 0;
        }
    }
    return text.substr(headEnd + 4, length);
}

TEST_F(DrawdAttackTest, TwoThousandConnectionsOfOneAddressAtOnceAreAllAnswered) {
    auto drawd = startServing();
    std::vector<int> clients;
    for (int i = 0; i < 2000; ++i) {
        clients.push_back(Connect(port_));
        ASSERT_GE(clients.back(), 0) << i;
    }
    for (const int fd : clients) {
        SendPost(fd, "DATA=GETRAND?1700000000");
    }
    std::vector<std::string> keys;
    for (const int fd : clients) {
        keys.push_back(KeyOfReply(ReadReplyBody(fd)));
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        SendPost(clients[i], SealedBody(RequestDocument("init", {}, 9).dump(), keys[i]));
    }
    int answered = 0;
    for (const int fd : clients) {
        const Json reply = Json::parse(ReadReplyBody(fd), nullptr, false);
        answered += reply.is_object() && reply.value("errcode", "") == "0" ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(answered, 2000) << drawd->log().substr(0, 2000);
}

TEST_F(DrawdAttackTest, HeadIsAnsweredLikeGetWithoutTheBody) {
    auto drawd = startServing();
    const std::string newest = ProtocolClient(port_).get("/newphase")->body;
    const int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    const std::string requests = "HEAD /newphase HTTP/1.1\r\nHost: x\r\n\r\n"
                                 "GET /newphase HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL);
    std::string text;
    char chunk[4096];
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    for (ssize_t got = 0; (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
        text.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    const std::string length = "Content-Length: " + std::to_string(newest.size()) + "\r\n";
    // Both heads announce the length; only the second reply carries the digits.
    ASSERT_EQ(text.find("HTTP/1.1 200", text.find("HTTP/1.1 200") + 1) != std::string::npos, true)
        << text;
    EXPECT_EQ(text.find(newest), text.rfind(newest)) << text;
    EXPECT_TRUE(text.ends_with("\r\n\r\n" + newest)) << text;
    EXPECT_NE(text.find(length), text.rfind(length)) << text;
}

TEST_F(DrawdAttackTest, ASpentKeyIsToldToFetchANewOneWhileOthersAreLive) {
    auto drawd = startServing();
    ProtocolClient client(port_);
    const std::string key = client.fetchKey();
    const std::string body = SealedBody(RequestDocument("init", {}).dump(), key);
    ASSERT_EQ(Json::parse(client.post(body)->body)["errcode"], "0");
    client.fetchKey(); // another client's live key
    EXPECT_EQ(Json::parse(client.post(body)->body)["errcode"], "1005");
}

TEST_F(DrawdAttackTest, JsonNestedDeeperThanTheBoundIsRefusedAsMalformed) {
    auto drawd = startServing();
    ProtocolClient client(port_);
    const std::string deep = "{\"rand\":\"1\",\"funname\":\"init\",\"appid\":\"112\",\"param\":[],"
                             "\"x\":" +
                             std::string(1000, '[') + std::string(1000, ']') + "}";
    const auto reply = client.post(SealedBody(deep, client.fetchKey()));
    ASSERT_TRUE(reply);
    EXPECT_EQ(Json::parse(reply->body)["errcode"], "1004");
    EXPECT_TRUE(drawd->running());
}

TEST_F(DrawdAttackTest, ARestartBindsBesideConnectionsInTimeWait) {
    auto first = startServing();
    const int port = port_;
    // The service closes these connections first, so their TIME_WAIT is on its port.
    for (int i = 0; i < 20; ++i) {
        const int fd = Connect(port);
        ASSERT_GE(fd, 0);
        const std::string request =
            "GET /newphase HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        EXPECT_TRUE(ClosedByPeer(fd, 5s));
        ::close(fd);
    }
    first->kill(SIGTERM);
    ASSERT_EQ(first->waitExit(10s), 0);
    auto second = startServing({}, {.listen = "127.0.0.1:" + std::to_string(port)});
    EXPECT_EQ(port_, port);
    EXPECT_TRUE(second->running()) << second->log();
}

TEST_F(DrawdAttackTest, AStopFinishesTheRequestInFlight) {
    auto drawd = startServing();
    const int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    const std::string head =
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 18\r\nExpect: 100-continue\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    // The interim answer proves that the service has read the head: the request has begun.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string interim(64, '\0');
    const ssize_t interimSize = ::recv(fd, interim.data(), interim.size(), 0);
    ASSERT_GT(interimSize, 0) << drawd->log();
    interim.resize(static_cast<size_t>(interimSize));
    ASSERT_TRUE(interim.starts_with("HTTP/1.1 100")) << interim;
    const std::string firstPart = "DATA=GETRAND";
    ::send(fd, firstPart.data(), firstPart.size(), MSG_NOSIGNAL);
    // The stop arrives; once the service has taken it (it listens no more) the request's end
    // follows.
    drawd->kill(SIGTERM);
    ASSERT_TRUE(WaitFor([&] {
        const int probe = Connect(port_);
        if (probe >= 0) {
            ::close(probe);
        }
        return probe < 0;
    })) << drawd->log();
    const std::string rest = "?12345";
    ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    std::string reply(4096, '\0');
    const ssize_t got = ::recv(fd, reply.data(), reply.size(), 0);
    ::close(fd);
    ASSERT_GT(got, 0);
    reply.resize(static_cast<size_t>(got));
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    EXPECT_NE(reply.find("\"errcode\":\"0\""), std::string::npos) << reply;
    EXPECT_EQ(drawd->waitExit(20s), 0);
}

// A fault made from outside the running service; the returned function ends it.
using EndFault = std::function<void()>;

// Ends a fault by end() or at the latest when it goes, so that a failed check leaves no locked
// or immutable file behind.
class FaultEnding {
public:
    explicit FaultEnding(EndFault end) : end_(std::move(end)) {}
    ~FaultEnding() { end(); }
    FaultEnding(const FaultEnding&) = delete;
    FaultEnding& operator=(const FaultEnding&) = delete;
    void end() {
        if (end_) {
            std::exchange(end_, nullptr)();
        }
    }

private:
    EndFault end_;
};

// Sets or clears the immutable flag, which the file system holds even against descriptors the
// service opened for writing, as when it turns read-only under a running program.
void SetImmutable(const std::filesystem::path& file, bool immutable) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << file << ": " << std::strerror(errno);
    int flags = 0;
    bool changed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (changed) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        changed = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    const int cause = errno;
    ::close(fd);
    ASSERT_TRUE(changed) << "cannot " << (immutable ? "set" : "clear") << " the immutable flag of "
                         << file << ": " << std::strerror(cause)
                         << " (the test needs CAP_LINUX_IMMUTABLE and a file system that keeps "
                            "the flag, such as ext4, xfs or btrfs)";
}

// The database and its write-ahead log refuse every write.
EndFault MakeReadOnly(const std::filesystem::path& db) {
    const std::vector<std::filesystem::path> files{db, db.string() + "-wal"};
    for (const auto& file : files) {
        SetImmutable(file, true);
    }
    return [files] {
        for (const auto& file : files) {
            SetImmutable(file, false);
        }
    };
}

struct StoreFaultRow {
    const char* name;
    EndFault (*begin)(const std::filesystem::path& db);
};

void PrintTo(const StoreFaultRow& row, std::ostream* out) {
    *out << row.name;
}

class DrawdStoreFaultTest : public DrawdAttackTest,
                            public ::testing::WithParamInterface<StoreFaultRow> {};

TEST_P(DrawdStoreFaultTest, DelaysDrawsAndLosesOrRepeatsNone) {
    auto drawd = startServing({"--period", "1"});
    const auto before = rows();
    FaultEnding fault(GetParam().begin(db()));
    ASSERT_FALSE(::testing::Test::HasFailure());
    const int64_t faulted = newestIssue();
    // While the fault lasts no draw can commit, and so none is announced (one already past its
    // writes may still land); clients are served. The span of the fault is what is tested: it
    // holds for several periods, and the checks are made throughout.
    const auto until = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_LE(newestIssue(), faulted + 1);
        EXPECT_FALSE(ProtocolClient(port_).token().empty());
        std::this_thread::sleep_for(200ms);
    }
    // The failed writes are counted where scrapers look.
    const auto metrics = ReadExposition(ProtocolClient(port_).get("/metrics")->body);
    EXPECT_GE(metrics.value("zorlith_store_errors_total").value_or(0), 1) << drawd->log();
    fault.end();
    ASSERT_TRUE(waitForIssue(faulted + 4, 30s)) << drawd->log();
    const auto after = rows();
    for (const auto& [issue, row] : before) {
        ASSERT_TRUE(after.count(issue)) << issue;
        EXPECT_EQ(after.at(issue), row) << issue;
    }
    int64_t previous = 0;
    for (const auto& [issue, row] : after) {
        if (previous != 0) {
            EXPECT_EQ(issue, previous + 1);
        }
        previous = issue;
    }
    const std::string text = drawd->log();
    const auto lines = SplitText(text, "\n");
    const auto failures = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("开奖写入失败") != std::string::npos;
    });
    EXPECT_EQ(failures, 1) << text;
    EXPECT_NE(text.find("开奖写入已恢复"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Rows, DrawdStoreFaultTest,
                         ::testing::Values(StoreFaultRow{"MadeReadOnly", MakeReadOnly}),
                         [](const ::testing::TestParamInfo<StoreFaultRow>& row) {
                             return std::string(row.param.name);
                         });

// The service's SQLite lock is exclusive: another program can neither lock the draws away
// from it nor read them half written, and the service draws on.
TEST_F(DrawdAttackTest, AnotherProgramCannotLockTheDatabaseAwayFromTheService) {
    auto drawd = startServing({"--period", "1"});
    const int64_t before = newestIssue();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_BUSY);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(waitForIssue(before + 2, 10s)) << drawd->log();
    EXPECT_EQ(drawd->log().find("开奖写入失败"), std::string::npos) << drawd->log();
}

// Its refusals of options are rows of drawd_start_refusal_test.
TEST_F(DrawdAttackTest, TheCommandLineHasHelpAndVersion) {
    const auto help = RunToEnd(ZORLITH_DRAWD, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--listen"), std::string::npos);
    const auto version = RunToEnd(ZORLITH_DRAWD, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("zorlith-drawd"), std::string::npos);
}

} // namespace
} // namespace zorlith
