// The real zorlith-drawd binary on a free loopback port with a temporary database.
#include "base/local_time.h"
#include "base/text_split.h"
#include "drawing/draw_book.h"
#include "draws/draw_rows.h"
#include "draws/self_test.h"
#include "protocol/self_test_json.h"
#include "protocol/update_signature.h"
#include "support/drawd_fixture.h"

#include <gtest/gtest.h>
#include <map>
#include <regex>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

using DrawdProcessTest = DrawdFixture;

// Consecutive issues, one period apart, as a restart must leave them.
void ExpectUnbroken(const RowsByIssue& rows, int64_t period) {
    int64_t previousIssue = 0;
    int64_t previousTime = 0;
    for (const auto& [issue, row] : rows) {
        const int64_t time = row.drawTime->unixSeconds();
        if (previousIssue != 0) {
            EXPECT_EQ(issue, previousIssue + 1);
            EXPECT_EQ(time, previousTime + period)
                << row.issue << " " << LocalDateTimeText(row.drawTime);
        }
        previousIssue = issue;
        previousTime = time;
    }
}

TEST_F(DrawdProcessTest, ServesEveryFunctionOfTheProtocol) {
    auto drawd = startServing({"--announce-version", "1.16", "--proupurl", "http://127.0.0.1:1/u"});
    ProtocolClient client(port_);
    const std::string key = client.fetchKey();
    const auto initReply = client.post(SealedBody(RequestDocument("init", {}, 3).dump(), key));
    ASSERT_TRUE(initReply);
    const Json init = OpenedData(initReply->body, 3);
    ASSERT_TRUE(init.is_object()) << initReply->body;
    EXPECT_EQ(init["version"], "1.16");
    EXPECT_EQ(init["proupurl"], "http://127.0.0.1:1/u");
    EXPECT_EQ(init["drawurl"], "http://127.0.0.1:" + std::to_string(port_) + "/");
    const std::string token = init["token"];

    const std::string rows = client.rows(token, 50);
    ASSERT_EQ(SplitText(rows, "\r\n").size(), 50u);
    const auto newphase = client.get("/newphase");
    ASSERT_TRUE(newphase);
    EXPECT_TRUE(std::regex_match(newphase->body, std::regex("[0-9]+")));
    EXPECT_EQ(newphase->body, SplitText(SplitText(rows, "\r\n")[0], "|+|")[1]);
    EXPECT_EQ(newphase->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
}

TEST_F(DrawdProcessTest, AnAnnouncedVersionThatIsNotUtf8IsStillServed) {
    auto drawd = startServing({"--announce-version", "2.\xff"});
    ProtocolClient client(port_);
    const auto reply =
        client.post(SealedBody(RequestDocument("init", {}, 5).dump(), client.fetchKey()));
    ASSERT_TRUE(reply);
    const Json init = OpenedData(reply->body, 5);
    ASSERT_TRUE(init.is_object()) << reply->body;
    EXPECT_EQ(init["version"], "2.\xEF\xBF\xBD");
}

TEST_F(DrawdProcessTest, ThePageIsSelfContainedWithOutsideLinks) {
    auto drawd = startServing();
    const auto page = ProtocolClient(port_).get("/page");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const std::string& html = page->body;
    EXPECT_NE(html.find("<svg"), std::string::npos);
    EXPECT_NE(html.find("单双"), std::string::npos);
    EXPECT_NE(html.find("大小"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_EQ(html.find("<link"), std::string::npos);
    EXPECT_NE(html.find("<a href=\"https://"), std::string::npos);
    // The last 30 draws: one mark each.
    size_t marks = 0;
    for (size_t at = html.find("<span class=\"d\">"); at != std::string::npos;
         at = html.find("<span class=\"d\">", at + 1)) {
        ++marks;
    }
    EXPECT_EQ(marks, 30u);
}

TEST_F(DrawdProcessTest, ServesTheTrendStatisticsAndRefusesABadWindow) {
    auto drawd = startServing();
    ProtocolClient client(port_);
    const auto statistics = client.get("/trend.json?window=50");
    ASSERT_TRUE(statistics);
    EXPECT_EQ(statistics->status, 200);
    const Json document = Json::parse(statistics->body, nullptr, false);
    ASSERT_TRUE(document.is_object()) << statistics->body;
    EXPECT_EQ(document["window"], 50);
    EXPECT_EQ(document["newest_issue"], client.get("/newphase")->body);
    const auto refused = client.get("/trend.json?window=5000");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->body.find('\n'), std::string::npos);
    EXPECT_NE(log().find(refused->body), std::string::npos) << log();
}

// The self-test document of the newest `window` draws of a plain draws file, oldest first.
std::string SelfTestOfNewest(const std::string& path, size_t window) {
    DrawTextFault fault;
    const auto draws = ReadDrawsAsWritten(ReadWholeFile(path), fault);
    EXPECT_TRUE(draws) << fault.what;
    SelfTestTally tally;
    for (size_t i = draws->size() - std::min(window, draws->size()); i < draws->size(); ++i) {
        tally.add((*draws)[i].issue, (*draws)[i].cars);
    }
    return SelfTestJsonText(tally.report());
}

TEST_F(DrawdProcessTest, ServesTheSelfTestOfTheNewestDraws) {
    const std::string bundled = ZORLITH_DATA_DIR "/pk10-draws.txt";
    // Held, so that the store holds the bundled draws and nothing else.
    auto drawd = startServing({"--import", bundled, "--hold-draws"});
    ProtocolClient client(port_);
    const auto body = [&](const std::string& query) {
        const auto reply = client.get("/selftest.json" + query);
        EXPECT_TRUE(reply && reply->status == 200) << query << " " << (reply ? reply->body : "");
        EXPECT_TRUE(reply &&
                    reply->get_header_value("Content-Type").starts_with("application/json"));
        return reply ? reply->body : "";
    };
    // From memory, from the store beyond it, and all of it.
    EXPECT_EQ(body("?window=500"), SelfTestOfNewest(bundled, 500));
    EXPECT_EQ(body(""), SelfTestOfNewest(bundled, 1000));
    EXPECT_EQ(body("?window=2500"), SelfTestOfNewest(bundled, 2500));
    const std::string all = body("?window=all");
    EXPECT_EQ(all, SelfTestOfNewest(bundled, 8000));
    EXPECT_EQ(body("?window=100000"), all);
    // The kept answer is the same document.
    EXPECT_EQ(body("?window=all"), all);
    EXPECT_EQ(body("?window=1000"), SelfTestOfNewest(bundled, 1000));
}

TEST_F(DrawdProcessTest, RefusesASelfTestWindowItDoesNotServe) {
    auto drawd = startServing();
    ProtocolClient client(port_);
    for (const std::string query :
         {"window=499", "window=100001", "window=0", "window=", "window", "window=abc",
          "window=-500", "window=1e3", "window=ALL", "window=1000&window=1000",
          "window=1000&place=1", "place=1", "window=99999999999999999999", "window=1000%20"}) {
        const auto reply = client.get("/selftest.json?" + query);
        ASSERT_TRUE(reply) << query;
        EXPECT_EQ(reply->status, 400) << query;
        EXPECT_EQ(reply->body.find('\n'), std::string::npos) << query;
        EXPECT_NE(log().find(reply->body), std::string::npos) << log();
    }
}

TEST_F(DrawdProcessTest, DownloadIs404WithAMessageWithoutTheDesktopTool) {
    auto drawd = startServing();
    const auto reply = ProtocolClient(port_).get("/download/zorlith-pk10");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    EXPECT_NE(reply->body.find("zorlith-pk10"), std::string::npos);
}

TEST_F(DrawdProcessTest, DownloadServesTheDesktopToolNextToTheService) {
    const auto copy = dir_.path() / "zorlith-drawd";
    std::filesystem::copy_file(ZORLITH_DRAWD, copy);
    std::string tool(200000, '\0');
    for (size_t i = 0; i < tool.size(); ++i) {
        tool[i] = static_cast<char>(i * 7 % 251);
    }
    std::ofstream(dir_.path() / "zorlith-pk10", std::ios::binary) << tool;
    auto drawd = startServing({}, {.program = copy.string()});
    const auto reply = ProtocolClient(port_).get("/download/zorlith-pk10");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_TRUE(reply->body == tool);
}

TEST_F(DrawdProcessTest, TheSignatureFollowsTheServedBuild) {
    const auto copy = dir_.path() / "zorlith-drawd";
    std::filesystem::copy_file(ZORLITH_DRAWD, copy);
    const auto pair = GenerateUpdateKeyPair();
    ASSERT_TRUE(pair.has_value());
    const auto secretPath = dir_.path() / "update-key.secret";
    std::ofstream(secretPath) << HexText(pair->secret) << "\n";
    const auto build = dir_.path() / "zorlith-pk10";
    std::ofstream(build, std::ios::binary) << "first build";
    auto drawd = startServing({"--signing-key", secretPath.string()}, {.program = copy.string()});
    ProtocolClient client(port_);

    for (const std::string bytes : {"first build", "the second, longer build"}) {
        std::ofstream(build, std::ios::binary | std::ios::trunc) << bytes;
        const auto download = client.get("/download/zorlith-pk10");
        const auto signature = client.get("/download/zorlith-pk10.sig");
        ASSERT_TRUE(download && signature);
        EXPECT_EQ(download->body, bytes);
        ASSERT_EQ(signature->status, 200);
        const auto parsed = ParseUpdateSignature(signature->body);
        ASSERT_TRUE(parsed.has_value()) << signature->body;
        EXPECT_TRUE(SignatureMatches(pair->publicKey, DigestOfBytes(bytes), *parsed)) << bytes;
    }
}

TEST_F(DrawdProcessTest, WithoutKeyOrSignatureFileThereIsNoSignature) {
    const auto copy = dir_.path() / "zorlith-drawd";
    std::filesystem::copy_file(ZORLITH_DRAWD, copy);
    std::ofstream(dir_.path() / "zorlith-pk10", std::ios::binary) << "build";
    auto drawd = startServing({}, {.program = copy.string()});
    const auto signature = ProtocolClient(port_).get("/download/zorlith-pk10.sig");
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->status, 404);
}

TEST_F(DrawdProcessTest, AHeldScheduleDrawsOnceForEachRequestAndNeverByTheClock) {
    auto drawd = startServing({"--hold-draws", "--period", "1"});
    const int64_t start = newestIssue();
    // Several periods pass: the clock alone draws nothing. The idle span is what is tested.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(newestIssue(), start);
    for (const int64_t expected : {start + 1, start + 2}) {
        drawd->kill(SIGUSR1);
        EXPECT_TRUE(waitForNewest(expected, 5s)) << newestIssue();
    }
    // Again periods pass without a request, and without a draw.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(newestIssue(), start + 2);
    // The held draws are consecutive, one period apart, like every draw.
    ExpectUnbroken(rows(10), 1);
}

// The signals are caught before the first log line: one sent right after it, while the service
// is still opening its store, is taken up once it runs, never the end of the process.
TEST_F(DrawdProcessTest, ASigusr1RightAfterTheFirstLogLineMakesTheNextDraw) {
    auto drawd = start({"--hold-draws"});
    port_ = drawd->listeningPort();
    ASSERT_NE(port_, 0) << drawd->log();
    drawd->kill(SIGUSR1);
    ASSERT_TRUE(WaitUntilServing(port_)) << drawd->log();
    // A fresh store's history ends at its hundredth issue; the requested draw follows it.
    EXPECT_TRUE(waitForNewest(DrawBook::kFirstFreshIssue + DrawBook::kFreshHistory, 10s))
        << newestIssue() << "\n"
        << drawd->log();
    EXPECT_TRUE(drawd->running() && !drawd->waitExit(0ms)) << drawd->log();
}

TEST_F(DrawdProcessTest, ASigtermRightAfterTheFirstLogLineStopsCleanly) {
    auto drawd = start();
    ASSERT_NE(drawd->listeningPort(), 0) << drawd->log();
    drawd->kill(SIGTERM);
    EXPECT_EQ(drawd->waitExit(10s), 0) << drawd->log();
    EXPECT_NE(log().find("已停止"), std::string::npos) << log();
}

TEST_F(DrawdProcessTest, SigkillDuringDrawingLosesAndRepeatsNothing) {
    RowsByIssue seen;
    for (int round = 0; round < 4; ++round) {
        auto drawd = startServing({"--period", "1"});
        const auto before = rows();
        ASSERT_FALSE(before.empty()) << drawd->log();
        // Everything seen before any earlier kill is still there, unchanged.
        for (const auto& [issue, row] : seen) {
            ASSERT_TRUE(before.count(issue)) << issue;
            EXPECT_EQ(before.at(issue), row) << issue;
        }
        ExpectUnbroken(before, 1);
        // Kill at varying points of the drawing second: right as the draw appears, or later.
        const int64_t newest = newestIssue();
        ASSERT_TRUE(waitForIssue(newest + 1, 5s)) << drawd->log();
        // The pause is what varies the point of the kill, not what orders the steps.
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 230));
        const auto last = rows();
        seen.insert(last.begin(), last.end());
        drawd->kill(SIGKILL);
        ASSERT_EQ(drawd->waitExit(10s), 128 + SIGKILL);
        // The service stays down for a while, so that draws fall due meanwhile: the restart
        // must catch up on them. The span down is what is tested.
        std::this_thread::sleep_for(1200ms);
    }
    auto drawd = startServing({"--period", "1"});
    const auto finalRows = rows();
    for (const auto& [issue, row] : seen) {
        ASSERT_TRUE(finalRows.count(issue)) << issue;
        EXPECT_EQ(finalRows.at(issue), row) << issue;
    }
    ExpectUnbroken(finalRows, 1);
    const int64_t newestTime = finalRows.rbegin()->second.drawTime->unixSeconds();
    EXPECT_GE(newestTime, static_cast<int64_t>(std::time(nullptr)) - 2);
}

// The issue a draw at a local time has under daily3 over the whole day every 300 seconds:
// the date's digits and the count of periods since midnight, from 001.
std::string Daily3IssueAt(int64_t unixTime) {
    const auto seconds = static_cast<time_t>(unixTime);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday,
                  (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 300 + 1);
    return text;
}

TEST_F(DrawdProcessTest, Daily3NumbersEveryDrawByItsDayAndItsPlaceInIt) {
    auto drawd = startServing({"--issue-format", "daily3", "--period", "300", "--hold-draws"});
    ProtocolClient client(port_);
    const std::string token = client.token();
    const auto stored = rows(100);
    ASSERT_EQ(stored.size(), 100u) << drawd->log();
    for (const auto& [issue, row] : stored) {
        const int64_t time = row.drawTime->unixSeconds();
        EXPECT_EQ(std::to_string(issue), Daily3IssueAt(time)) << LocalDateTimeText(row.drawTime);
        EXPECT_EQ(time % 60, 0) << LocalDateTimeText(row.drawTime);
    }
    const auto newest = SplitText(client.newestDraw(token), "| |");
    ASSERT_EQ(newest.size(), 8u);
    EXPECT_EQ(newest[1], std::to_string(stored.rbegin()->first));
    const int64_t comingTime = ReadLocalDateTime(newest[7]).value_or(0);
    EXPECT_EQ(comingTime, ReadLocalDateTime(newest[2]).value_or(-1) + 300);
    EXPECT_EQ(newest[6], Daily3IssueAt(comingTime));
}

// A day of 999 draws is the most daily3 can number; the profiles beyond it are refused at
// start (drawd_start_refusal_test).
TEST_F(DrawdProcessTest, Daily3NumbersADayOf999Draws) {
    auto drawd =
        startServing({"--issue-format", "daily3", "--day-window", "00:00-16:38", "--period", "60"});
    EXPECT_TRUE(drawd->running() && !drawd->waitExit(0ms));
}

TEST_F(DrawdProcessTest, ATokenOutlivesARestart) {
    std::string token;
    {
        auto drawd = startServing();
        token = ProtocolClient(port_).token();
        ASSERT_FALSE(token.empty());
        drawd->kill(SIGKILL);
        ASSERT_TRUE(drawd->waitExit(10s));
    }
    auto drawd = startServing();
    ProtocolClient client(port_);
    EXPECT_EQ(client.call(RequestDocument("newestdraw", {token}))["errcode"], "0");
}

// Sends raw bytes and closes without waiting for an answer.
void SendAndClose(int port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        !bytes.empty()) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
}

TEST_F(DrawdProcessTest, SurvivesHostileClientsAndThenServesNormally) {
    auto drawd = startServing();
    ProtocolClient client(port_);
    const std::string token = client.token();
    int refusals = 0;
    // The init's key is spent, so a well-formed body finds no key.
    const auto noKey = client.post("DATA=ABCD");
    ASSERT_TRUE(noKey);
    EXPECT_EQ(Json::parse(noKey->body)["errcode"], "1005");
    ++refusals;
    for (const std::string& body :
         {std::string("garbage"), std::string("DATA="), std::string("DATA=ABC"),
          std::string("DATA=ZZ"), std::string("DATA=GETRAND?x"), std::string("\x00\xff", 2)}) {
        const auto reply = client.post(body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(Json::parse(reply->body)["errcode"], "1004") << body;
        ++refusals;
    }
    // Opens to non-JSON and to JSON of the wrong shape.
    for (const std::string& text :
         {std::string("{\"rand\":"), std::string("[]"), std::string("{}")}) {
        const auto reply = client.post(SealedBody(text, client.fetchKey()));
        EXPECT_EQ(Json::parse(reply->body)["errcode"], "1004");
        ++refusals;
    }
    EXPECT_EQ(client.call(RequestDocument("drop", {}))["errcode"], "1001");
    EXPECT_EQ(client.call(RequestDocument("init", {}, 1, "1"))["errcode"], "1002");
    EXPECT_EQ(client.call(RequestDocument("newestdraw", {"nope"}))["errcode"], "1003");
    EXPECT_EQ(client.call(RequestDocument("select_draw", {token, "0"}))["errcode"], "1006");
    refusals += 4;

    // 65,536 bytes are read and refused on their content; one byte more is refused unread.
    const auto exact = client.post("DATA=" + std::string(65531, '0'));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->status, 200);
    EXPECT_EQ(Json::parse(exact->body)["errcode"], "1004");
    const auto over = client.post("DATA=" + std::string(65532, '0'));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413);
    refusals += 2;

    // Truncated requests and abrupt disconnects.
    SendAndClose(port_, "");
    SendAndClose(port_, "POST / HTTP/1.1\r\nHost: x\r\nContent-Le");
    SendAndClose(port_, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\nDATA=00");
    SendAndClose(port_,
                 "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 20\r\n\r\nDATA=GETRAND?17000000");
    SendAndClose(port_, "GARBAGE\r\n\r\n");
    SendAndClose(port_, std::string(100000, 'x'));
    // A client that goes quiet mid-request holds its own connection only, not the service.
    const int quiet = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    ASSERT_EQ(::connect(quiet, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string partial = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nDATA";
    ::send(quiet, partial.data(), partial.size(), MSG_NOSIGNAL);

    ProtocolClient fresh(port_);
    const std::string freshToken = fresh.token();
    ASSERT_FALSE(freshToken.empty());
    EXPECT_EQ(SplitText(fresh.rows(freshToken, 10), "\r\n").size(), 10u);
    const Json newest = fresh.call(RequestDocument("newestdraw", {token}));
    EXPECT_EQ(newest["errcode"], "0");
    ::close(quiet);
    EXPECT_TRUE(drawd->running());
    EXPECT_FALSE(drawd->waitExit(0ms).has_value());

    drawd->kill(SIGTERM);
    ASSERT_EQ(drawd->waitExit(10s), 0);
    const std::string text = log();
    // Protocol refusals and the 413, each in a line of its own or counted in a line for the rest
    // of its second; the raw garbage above may add lines of its own (400).
    const std::regex refusalLine("拒绝 127\\.0\\.0\\.1：(10\\d\\d|413) ");
    auto logged = static_cast<size_t>(std::distance(
        std::sregex_iterator(text.begin(), text.end(), refusalLine), std::sregex_iterator()));
    const std::regex countedLine("另有 (\\d+) 个( / 请求被拒绝|请求以 413 被拒绝)");
    for (auto line = std::sregex_iterator(text.begin(), text.end(), countedLine);
         line != std::sregex_iterator(); ++line) {
        logged += std::stoul((*line)[1]);
    }
    EXPECT_EQ(logged, static_cast<size_t>(refusals)) << text;
}

// Sends `prefix` and then up to 64 MiB without a line end; the number of MiB that went out
// before the service closed the connection.
int FloodWithoutLineEnd(int port, const std::string& prefix) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int sent = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, prefix.data(), prefix.size(), MSG_NOSIGNAL) >= 0) {
        const std::string mebibyte(1 << 20, '0');
        for (; sent < 64; ++sent) {
            if (::send(fd, mebibyte.data(), mebibyte.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(mebibyte.size())) {
                break;
            }
        }
    }
    ::close(fd);
    return sent;
}

TEST_F(DrawdProcessTest, EndlessRequestLinesAndHeadersCannotFillItsMemory) {
    auto drawd = startServing();
    const long before = ResidentKiB(drawd->pid());
    EXPECT_LT(FloodWithoutLineEnd(port_, ""), 64);
    EXPECT_LT(FloodWithoutLineEnd(port_, "POST / HTTP/1.1\r\nHost: x\r\nX-Long: "), 64);
    std::string manyHeaders = "POST / HTTP/1.1\r\n";
    for (int i = 0; i < 20000; ++i) {
        manyHeaders += "X-" + std::to_string(i) + ": 1\r\n";
    }
    EXPECT_LT(FloodWithoutLineEnd(port_, manyHeaders), 64);
    // 192 MiB were offered; a few MiB of slack for the allocator.
    EXPECT_LT(ResidentKiB(drawd->pid()) - before, 8 * 1024);
    ProtocolClient client(port_);
    EXPECT_FALSE(client.token().empty());
}

TEST_F(DrawdProcessTest, AMultipartBodyIsRefusedAsMalformed) {
    auto drawd = startServing();
    httplib::Client http("127.0.0.1", port_);
    const httplib::MultipartFormDataItems items{{"DATA", "GETRAND?1", "", ""}};
    const auto reply = http.Post("/", items);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(Json::parse(reply->body)["errcode"], "1004");
    EXPECT_TRUE(drawd->running());
}

TEST_F(DrawdProcessTest, SigtermAndSigintStopCleanly) {
    for (const int signal : {SIGTERM, SIGINT}) {
        auto drawd = startServing();
        drawd->kill(signal);
        EXPECT_EQ(drawd->waitExit(10s), 0) << signal;
    }
    const std::string text = log();
    EXPECT_NE(text.find("已启动"), std::string::npos);
    EXPECT_NE(text.find("已停止"), std::string::npos);
}

TEST_F(DrawdProcessTest, ImportLoadsRealDrawsAsHistoryAndNewIssuesContinueFromThem) {
    const auto draws = dir_.path() / "draws.txt";
    std::ofstream(draws) << "701882 09 07 03 08 02 01 10 05 06 04\n"
                            "701883 07 04 06 02 10 08 01 05 03 09\n"
                            "701884 02 04 10 05 07 09 08 01 03 06\n";
    auto drawd = startServing({"--import", draws.string(), "--period", "300"});
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 4u) << drawd->log();
    EXPECT_EQ(stored.at(701882).numbers, "09,07,03,08,02,01,10,05,06,04");
    EXPECT_EQ(stored.at(701884).numbers, "02,04,10,05,07,09,08,01,03,06");
    ASSERT_TRUE(stored.count(701885));
    ExpectUnbroken(stored, 300);
    EXPECT_EQ(stored.at(701885).drawTime->unixSeconds() % 300, 0);
}

} // namespace
} // namespace zorlith
