#include "base/local_time.h"
#include "service/service_client.h"
#include "support/protocol_test_server.h"
#include "support/service_test_support.h"

#include <gtest/gtest.h>
#include <ostream>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr const char* kKey = "k0k1k2k3k4k5k6k7";

class ServiceClientServerTest : public testing::Test {
protected:
    ProtocolTestServer server;
    CurlTransport transport{CurlTransport::Limits{1000ms, 2000ms}};
    SystemClock clock;
    ServiceClient client{transport, clock};
};

TEST_F(ServiceClientServerTest, InitTakesTheConfigurationAndTheToken) {
    ASSERT_TRUE(client.init(server.url(), 112));
    AppConfig config;
    client.fetchAppConfig(config);
    EXPECT_EQ(config.drawurl, server.url());
    EXPECT_EQ(config.newphase, server.url("/newphase"));
    EXPECT_EQ(config.advert1, server.url("/page"));
    EXPECT_EQ(config.version, "1.15");
    EXPECT_EQ(config.proupurl, server.url("/download/zorlith-pk10"));
    EXPECT_EQ(config.linkTitles, (std::vector<std::string>{"走势图", "使用说明"}));
    EXPECT_EQ(config.linkUrls,
              (std::vector<std::string>{"http://127.0.0.1/trend", "http://127.0.0.1/help"}));
    EXPECT_EQ(client.accessToken(), ProtocolTestServer::kToken);
    EXPECT_EQ(client.drawEndpoint().url(), server.url());
}

// The in-test server speaks the protocol only: it answers no self-test.
TEST_F(ServiceClientServerTest, ASelfTestTheServiceDoesNotAnswerFailsWithTheReason) {
    ASSERT_TRUE(client.init(server.url(), 112));
    SelfTestReport report;
    report.draws = 7;
    EXPECT_FALSE(client.selfTest("1000", report));
    EXPECT_EQ(report.draws, 7);
    EXPECT_EQ(client.lastError(), "数据体检失败：体检结果格式错误");
}

TEST_F(ServiceClientServerTest, DataFunctionsSendTheToken) {
    ASSERT_TRUE(client.init(server.url(), 112));
    DrawHistory rows;
    ASSERT_TRUE(client.selectDraws(50, rows)) << client.lastError();
    ASSERT_EQ(rows.size(), 50U);
    EXPECT_EQ(rows[0].issue, server.newestIssue());
    EXPECT_EQ(rows[0].numbers, server.newestNumbers());
    DrawUpdate update;
    ASSERT_EQ(client.newestDraw(update), DrawsReply::Taken) << client.lastError();
    EXPECT_EQ(update.newest.issue, server.newestIssue());
    EXPECT_EQ(client.latestIssue(), server.newestIssue());

    const auto exchanges = server.exchanges();
    EXPECT_EQ(exchanges[3].request["param"], (nlohmann::json{ProtocolTestServer::kToken, "50"}));
    EXPECT_EQ(exchanges[5].request["param"], nlohmann::json{ProtocolTestServer::kToken});
}

class InitFailureTest : public ServiceClientServerTest,
                        public testing::WithParamInterface<InitFailureRow> {};

TEST_P(InitFailureTest, ExplainsTheFailureAndKeepsTheConfiguration) {
    ASSERT_TRUE(client.init(server.url(), 112));
    AppConfig before;
    client.fetchAppConfig(before);
    server.setFault(GetParam().target, GetParam().fault);
    server.setVersion("9.9");
    EXPECT_FALSE(client.init(server.url(), 112));
    EXPECT_EQ(client.lastError(), GetParam().message);
    AppConfig after;
    client.fetchAppConfig(after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(client.drawEndpoint().url(), server.url());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InitFailureTest,
    testing::Values(InitFailureRow{"Http500", "init", Fault::Http500Html,
                                   "初始化连接服务器失败！：服务器访问错误! 错误代码：9999"},
                    InitFailureRow{"EmptyBody", "init", Fault::EmptyBody,
                                   "初始化连接服务器失败！：服务器访问失败! 错误代码：9999"},
                    InitFailureRow{"NotJson", "init", Fault::NotJson,
                                   "初始化连接服务器失败！：服务器访问错误! 错误代码：9999"},
                    InitFailureRow{"Refused", "init", Fault::ErrcodeOne,
                                   "初始化连接服务器失败！：测试服务拒绝 错误代码：1"},
                    InitFailureRow{"DataDoesNotOpen", "init", Fault::DataDoesNotOpen,
                                   "初始化连接服务器失败！：服务器访问错误!2 错误代码：9999"},
                    InitFailureRow{"DataNotJson", "init", Fault::DataNotJson,
                                   "初始化连接服务器失败！：服务器访问错误!2 错误代码：9999"},
                    InitFailureRow{"KeyExchangeEmpty", "GETRAND", Fault::EmptyBody,
                                   "初始化连接服务器失败！：服务器访问失败! 错误代码：9999"},
                    InitFailureRow{"KeyExchangeRefused", "GETRAND", Fault::ErrcodeOne,
                                   "初始化连接服务器失败！：测试服务拒绝 错误代码：1"},
                    InitFailureRow{"NeverAnswers", "init", Fault::NeverAnswer,
                                   "初始化连接服务器失败！：服务器访问失败! 错误代码：9999"}),
    [](const testing::TestParamInfo<InitFailureRow>& row) { return row.param.name; });

struct SelectFailureRow {
    std::string name;
    Fault fault;
    std::string message;
};

void PrintTo(const SelectFailureRow& row, std::ostream* out) {
    *out << row.name;
}

class SelectDrawsFailureTest : public ServiceClientServerTest,
                               public testing::WithParamInterface<SelectFailureRow> {};

TEST_P(SelectDrawsFailureTest, ExplainsTheFailureAndKeepsTheRows) {
    ASSERT_TRUE(client.init(server.url(), 112));
    server.setFault("select_draw", GetParam().fault);
    const DrawHistory kept{DrawRecord{"kept", "", {}, "", 0}};
    DrawHistory rows = kept;
    EXPECT_FALSE(client.selectDraws(50, rows));
    EXPECT_EQ(client.lastError(), GetParam().message);
    EXPECT_EQ(rows, kept);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SelectDrawsFailureTest,
    testing::Values(SelectFailureRow{"Http500", Fault::Http500Html,
                                     "获取最新开奖数据失败!服务器访问错误! 错误代码：9999"},
                    SelectFailureRow{"EmptyBody", Fault::EmptyBody,
                                     "获取最新开奖数据失败!服务器访问失败! 错误代码：9999"},
                    SelectFailureRow{"Refused", Fault::ErrcodeOne,
                                     "获取最新开奖数据失败!测试服务拒绝 错误代码：1"},
                    SelectFailureRow{"DataNotJson", Fault::DataNotJson,
                                     "获取最新开奖数据失败!服务器访问错误!2 错误代码：9999"}),
    [](const testing::TestParamInfo<SelectFailureRow>& row) { return row.param.name; });

struct ImpossibleRowsRow {
    std::string name;
    std::string rows;
    // The row the second line of the error names; 0 when it names none.
    size_t line;
};

void PrintTo(const ImpossibleRowsRow& row, std::ostream* out) {
    *out << row.name;
}

class ImpossibleRowsTest : public ServiceClientServerTest,
                           public testing::WithParamInterface<ImpossibleRowsRow> {};

const std::string kSoundRow =
    "1|+|702001|+|2026-12-12 10:05:00|+|03,10,06,07,04,05,08,02,01,09|+|7";
std::string RowOf(const std::string& issue, const std::string& numbers) {
    return "1|+|" + issue + "|+|2026-12-12 10:00:00|+|" + numbers + "|+|5";
}

TEST_P(ImpossibleRowsTest, RefuseTheWholeReplyNamingTheRow) {
    ASSERT_TRUE(client.init(server.url(), 112));
    server.setRowsText(GetParam().rows);
    const DrawHistory kept{DrawRecord{"kept", "", {}, "", 0}};
    DrawHistory table = kept;
    EXPECT_FALSE(client.selectDraws(50, table));
    const std::string error = client.lastError();
    // The first line is the message every caller knows; the second says what is wrong.
    EXPECT_EQ(error.substr(0, error.find("\r\n")), "开奖数据格式错误") << error;
    if (GetParam().line > 0) {
        EXPECT_NE(error.find("第 " + std::to_string(GetParam().line) + " 行"), std::string::npos)
            << error;
    }
    EXPECT_EQ(table, kept);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ImpossibleRowsTest,
    testing::Values(
        ImpossibleRowsRow{"Empty", "", 0}, ImpossibleRowsRow{"OnlyALineEnd", "\r\n", 0},
        ImpossibleRowsRow{"FourFields", "a|+|b|+|c|+|d", 1},
        ImpossibleRowsRow{"SecondRowIncomplete", kSoundRow + "\r\nx", 2},
        ImpossibleRowsRow{"OneCarEverywhere",
                          kSoundRow + "\r\n" + RowOf("702000", "01,01,01,01,01,01,01,01,01,01"), 2},
        ImpossibleRowsRow{"CarEleven", RowOf("702001", "11,10,06,07,04,05,08,02,01,09"), 1},
        ImpossibleRowsRow{"CarZeroZero", RowOf("702001", "00,10,06,07,04,05,08,02,01,09"), 1},
        ImpossibleRowsRow{"NineNumbers", RowOf("702001", "10,06,07,04,05,08,02,01,09"), 1},
        ImpossibleRowsRow{"ElevenNumbers", RowOf("702001", "03,10,06,07,04,05,08,02,01,09,11"), 1},
        ImpossibleRowsRow{"TwentyDigitNumber",
                          RowOf("702001", "30000000000000000000,10,06,07,04,05,08,02,01,09"), 1},
        ImpossibleRowsRow{"NegativeNumber", RowOf("702001", "-3,10,06,07,04,05,08,02,01,09"), 1},
        ImpossibleRowsRow{"IssuesGoingBackwards",
                          RowOf("702000", "03,10,06,07,04,05,08,02,01,09") + "\r\n" + kSoundRow, 2},
        ImpossibleRowsRow{"OneIssueTwiceWithOtherNumbers",
                          kSoundRow + "\r\n" + RowOf("702001", "01,02,03,04,05,06,07,08,09,10"),
                          2}),
    [](const testing::TestParamInfo<ImpossibleRowsRow>& row) { return row.param.name; });

TEST_F(ServiceClientServerTest, LatestIssueFailureIsExplained) {
    ASSERT_TRUE(client.init(server.url(), 112));
    server.setFault("newphase", Fault::EmptyBody);
    EXPECT_EQ(client.latestIssue(), "");
    EXPECT_EQ(client.lastError(), "最新期号获取失败!");
}

TEST_F(ServiceClientServerTest, NewestDrawFailureLeavesListAndLastError) {
    ASSERT_TRUE(client.init(server.url(), 112));
    client.setLastError("earlier");
    server.setFault("newestdraw", Fault::DataDoesNotOpen);
    DrawUpdate update;
    update.newest.issue = "kept";
    EXPECT_EQ(client.newestDraw(update), DrawsReply::Unanswered);
    EXPECT_EQ(update.newest.issue, "kept");
    EXPECT_EQ(client.lastError(), "earlier");
}

// Draw tables from scripted replies.
class SelectDrawsTableTest : public testing::Test {
protected:
    bool selectWith(const std::string& rowsText, DrawHistory& rows) {
        transport.queueText(KeyReply(kKey));
        transport.queueText(nlohmann::json{
            {"errcode", "0"}, {"msg", ""}, {"data", nlohmann::json{{"data", rowsText}}}}
                                .dump());
        client.setAccessToken("t");
        return client.selectDraws(2, rows);
    }

    TransportDouble transport;
    FakeClock clock;
    ServiceClient client{transport, clock};
};

TEST_F(SelectDrawsTableTest, RowsBecomeCheckedRecordsWithCanonicalTexts) {
    DrawHistory rows;
    ASSERT_TRUE(
        selectWith("1|+|0702001|+|2026-12-12 10:05:00|+|03,10,06,07,04,05,08,02,01,09|+|-7\r\n" +
                       RowOf("702000", "01,02,03,04,05,06,07,08,09,10") + "\r\n",
                   rows))
        << client.lastError();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0], (DrawRecord{"1", "702001", LocalDateTime::read("2026-12-12 10:05:00"),
                                   "03,10,06,07,04,05,08,02,01,09", -7}));
    EXPECT_EQ(rows[1].issue, "702000");
}

TEST_F(SelectDrawsTableTest, RowsBeyondTheCountAskedForAreNotKept) {
    DrawHistory rows;
    ASSERT_TRUE(selectWith(kSoundRow + "\r\n" + RowOf("702000", "01,02,03,04,05,06,07,08,09,10") +
                               "\r\n" + RowOf("701999", "01,02,03,04,05,06,07,08,09,10"),
                           rows))
        << client.lastError();
    EXPECT_EQ(rows.size(), 2U);
}

TEST(ServiceClientTokenTest, EmptyTokenSendsNoParameters) {
    TransportDouble transport;
    FakeClock clock;
    ServiceClient client(transport, clock);
    transport.queueText(KeyReply(kKey));
    transport.queueText(R"({"errcode":"1","msg":"x","data":""})");
    DrawHistory rows;
    EXPECT_FALSE(client.selectDraws(50, rows));
    transport.queueText(KeyReply(kKey));
    transport.queueText(R"({"errcode":"1","msg":"x","data":""})");
    DrawUpdate update;
    EXPECT_EQ(client.newestDraw(update), DrawsReply::Unanswered);
    for (const size_t call : {1U, 3U}) {
        const auto request =
            nlohmann::json::parse(OpenedRequest(transport.requests()[call].body, kKey));
        EXPECT_EQ(request["param"], nlohmann::json::array());
    }
}

TEST(ServiceClientNewestDrawTest, AnImpossibleNewestDrawIsRefusedAndSaysWhy) {
    TransportDouble transport;
    FakeClock clock;
    ServiceClient client(transport, clock);
    client.setAccessToken("t");
    const auto reply = [](std::string text) {
        return [text = std::move(text)](const TransportDouble::Request& r) {
            const auto request = nlohmann::json::parse(OpenedRequest(r.body, kKey));
            const int32_t rand = std::stoi(request["rand"].get<std::string>());
            return nlohmann::json{{"errcode", "0"},
                                  {"data", SealData(nlohmann::json{{"data", text}}.dump(), rand)}}
                .dump();
        };
    };
    const std::string sound = "1| |702001| |2026-12-12 10:05:00| |03,10,06,07,04,05,08,02,01,09| |"
                              "7| |1| |702002| |2026-12-12 10:10:00";
    const std::string repeated = "1| |702001| |2026-12-12 10:05:00| |01,01,01,01,01,01,01,01,01,"
                                 "01| |7| |1| |702002| |2026-12-12 10:10:00";
    const std::string comingFirst = "1| |702001| |2026-12-12 10:05:00| |03,10,06,07,04,05,08,02,"
                                    "01,09| |7| |1| |702000| |2026-12-12 10:10:00";
    for (const std::string& text : {repeated, comingFirst, std::string("1| |2| |3| |")}) {
        transport.queueText(KeyReply(kKey));
        transport.queue(reply(text));
        DrawUpdate update;
        EXPECT_EQ(client.newestDraw(update), DrawsReply::Impossible) << text;
        EXPECT_TRUE(update.newest.issue.empty());
        EXPECT_EQ(client.lastError().rfind("开奖数据格式错误", 0), 0U) << client.lastError();
    }
    transport.queueText(KeyReply(kKey));
    transport.queue(reply(sound));
    DrawUpdate update;
    EXPECT_EQ(client.newestDraw(update), DrawsReply::Taken) << client.lastError();
    EXPECT_EQ(update.coming.issue, "702002");
}

class ParseAppConfigTest : public testing::Test {
protected:
    AppConfig parse(const std::string& json, AppConfig config = {}) {
        JsonValue reply;
        EXPECT_TRUE(reply.parse(json));
        ServiceClient::parseAppConfig(reply, config);
        return config;
    }
};

TEST_F(ParseAppConfigTest, TakesTheSevenTextsAndTheLinksInOrder) {
    const AppConfig config =
        parse(R"({"userurl":"U","drawurl":"D","newphase":"N","advert1":"A1","advert2":"A2",)"
              R"("version":"1.2","proupurl":"P","payurl":{"t2":"u2","t1":"u1"}})");
    EXPECT_EQ(config.userurl, "U");
    EXPECT_EQ(config.drawurl, "D");
    EXPECT_EQ(config.newphase, "N");
    EXPECT_EQ(config.advert1, "A1");
    EXPECT_EQ(config.advert2, "A2");
    EXPECT_EQ(config.version, "1.2");
    EXPECT_EQ(config.proupurl, "P");
    EXPECT_EQ(config.linkTitles, (std::vector<std::string>{"t2", "t1"}));
    EXPECT_EQ(config.linkUrls, (std::vector<std::string>{"u2", "u1"}));
}

TEST_F(ParseAppConfigTest, LinksStayWithoutAPayurlObject) {
    EXPECT_EQ(parse(R"({"version":null})").linkTitles, std::vector<std::string>{""});
    AppConfig earlier;
    earlier.linkTitles = {"x"};
    earlier.linkUrls = {"y"};
    EXPECT_EQ(parse(R"({"payurl":"text"})", earlier).linkTitles, std::vector<std::string>{"x"});
    EXPECT_EQ(parse(R"({"payurl":["a"]})", earlier).linkUrls, std::vector<std::string>{"y"});
    EXPECT_TRUE(parse(R"({"payurl":{}})", earlier).linkTitles.empty());
}

TEST_F(ParseAppConfigTest, NestedLinkTargetIsItsJsonText) {
    const AppConfig config = parse(R"({"payurl":{"t":{"a":1}}})");
    EXPECT_EQ(config.linkUrls, std::vector<std::string>{R"({"a":1})"});
}

} // namespace
} // namespace zorlith
