/*
 * Tests ServiceEndpoint's two-step call against a scripted TransportDouble and a FakeClock, then
 * twice against a local ProtocolTestServer over CurlTransport. Each call first posts a key
 * exchange whose reply carries the key, then posts the request sealed with that key; a protected
 * reply's data must be sealed with the same rand the request carried. Answers are queued on the
 * double in the order the endpoint posts, and tests read the recorded requests back to check URLs,
 * bodies and counts. The failure rows check that a failed call leaves an errcode and msg in the
 * reply and stops posting at the step that failed.
 */
#include "service/service_endpoint.h"
#include "support/protocol_test_server.h"
#include "support/row_name.h"
#include "support/service_test_support.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <ostream>

namespace zorlith {
namespace {

using namespace testing_support;

// Key that KeyReply hands out in the exchange and that OpenedRequest uses to open sealed requests,
// so the test side can read what the endpoint sent.
constexpr const char* kKey = "AbCdEfGh12345678";

// tzset is needed after setenv so the C library rereads TZ before the endpoint converts local
// times.
void SetTimeZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// The reply of a call whose data is `inner`, protected with the rand of the request.
TransportDouble::Answer ProtectedReply(std::string inner, std::string msg = "") {
    // Moves the strings into the lambda so the answer owns them after the caller's temporaries are
    // gone; it opens the request with kKey and seals the reply with the rand found there, as a
    // live server would.
    return [inner = std::move(inner), msg = std::move(msg)](const TransportDouble::Request& r) {
        const nlohmann::json request = nlohmann::json::parse(OpenedRequest(r.body, kKey));
        // rand travels as decimal text in the request JSON, hence stoi.
        const int32_t rand = std::stoi(request["rand"].get<std::string>());
        // errcode goes out as the string "0" here; NumericErrcodeZeroSucceeds covers the numeric
        // form.
        return nlohmann::json{{"errcode", "0"}, {"msg", msg}, {"data", SealData(inner, rand)}}
            .dump();
    };
}

// Pins TZ to UTC so the key-exchange timestamp can be predicted; the target URL only has to show
// up in the recorded requests, since the double answers every post from its queue.
class ServiceEndpointTest : public testing::Test {
protected:
    void SetUp() override {
        SetTimeZone("UTC0");
        // The appid 112 reappears as the text "appid":"112" inside the sealed request.
        endpoint.setTarget("http://127.0.0.1:1/svc", 112);
    }
    void TearDown() override { unsetenv("TZ"); }

    TransportDouble transport;
    FakeClock clock;
    // Declared after transport and clock because members are built in declaration order, and the
    // endpoint is built from both.
    ServiceEndpoint endpoint{transport, clock};
    // Shared by the calls in a test; a failing call leaves its errcode and msg here.
    ServiceReply reply;
};

TEST_F(ServiceEndpointTest, CallSendsTheKeyExchangeThenTheSealedRequest) {
    // At UTC, now 1700000000 gives the exchange timestamp 1699971200, eight hours less; the uptime
    // is added to that timestamp to derive the rand.
    clock.setNow(1'700'000'000);
    clock.setUptime(123'456);
    transport.queueText(KeyReply(kKey));
    // Queued second because the double answers posts in queue order, and the exchange is posted
    // first.
    transport.queue(ProtectedReply(R"({"version":"1.15"})"));

    // The five strings are the parameter slots; an empty first slot sends no parameters, so param
    // comes out as [].
    ASSERT_TRUE(endpoint.callWith(reply, "init", "", "", "", "", "", ReplyData::Protected));
    EXPECT_EQ(reply.getText("version"), "1.15");

    // Exactly two posts: one key exchange and one call.
    ASSERT_EQ(transport.requests().size(), 2U);
    EXPECT_EQ(transport.requests()[0].url, "http://127.0.0.1:1/svc");
    // Seconds since 1970-01-01 08:00 local time; on a UTC clock that is Unix time - 8 h.
    EXPECT_EQ(transport.requests()[0].body, "DATA=GETRAND?1699971200");
    // Both posts go to the same URL and differ only in body; for the rand below, 1699971200 +
    // 123456 = 1700094656, whose last four digits are 4656.
    EXPECT_EQ(transport.requests()[1].url, "http://127.0.0.1:1/svc");
    // rand: the last four digits of 1699971200 + 123456.
    EXPECT_EQ(OpenedRequest(transport.requests()[1].body, kKey),
              R"({"rand":"4656","funname":"init","appid":"112","param":[]})");
}

// The sealed body is a five-character prefix followed by four upper-hex characters per byte of the
// URL-escaped JSON; a 10-byte escaped request gives a 45-character body.
TEST_F(ServiceEndpointTest, SealedBodyIsFourTimesTheEscapedRequestInUpperHex) {
    transport.queueText(KeyReply(kKey));
    transport.queue(ProtectedReply("{}"));
    ASSERT_TRUE(
        endpoint.callWith(reply, "select_draw", "令牌", "50", "", "", "", ReplyData::Protected));
    const std::string body = transport.requests()[1].body;
    const std::string request = OpenedRequest(body, kKey);
    EXPECT_EQ(body.size() - 5, 4 * UrlEscape(request).size());
    // The search starts at index 5, past the prefix, so the rest must be hex digits alone.
    EXPECT_EQ(body.find_first_not_of("0123456789ABCDEF", 5), std::string::npos);
    EXPECT_NE(request.find(R"("param":["令牌","50"])"), std::string::npos);
}

// The rand is the last four digits read as a number, so 0007 becomes 7 with no zero padding.
TEST_F(ServiceEndpointTest, NonceEndingIn0007IsSentAsSeven) {
    clock.setNow(1'700'000'000);
    clock.setUptime(8807); // 1699971200 + 8807 ends in 0007
    // Calling makeRand directly pins the value that the call below derives from the same clock
    // readings.
    EXPECT_EQ(endpoint.makeRand(), 7);
    transport.queueText(KeyReply(kKey));
    // Seals with a literal 7 instead of reading the request, so the call only succeeds if the
    // endpoint chose 7 as well.
    transport.queue([](const TransportDouble::Request&) {
        return nlohmann::json{{"errcode", "0"}, {"data", SealData(R"({"ok":"yes"})", 7)}}.dump();
    });
    ASSERT_TRUE(endpoint.callWith(reply, "init", "", "", "", "", "", ReplyData::Protected));
    EXPECT_EQ(reply.getText("ok"), "yes");
    // The request carries "7" as text, with no leading zeros.
    EXPECT_NE(OpenedRequest(transport.requests()[1].body, kKey).find(R"("rand":"7")"),
              std::string::npos);
}

// One row: the five parameter slots given to the call and the exact JSON param array expected.
struct ParamsRow {
    const char* name;
    std::vector<std::string> given;
    std::string param;
};

// Lets gtest print a row as its expected param text.
void PrintTo(const ParamsRow& row, std::ostream* out) {
    *out << row.param;
}

class CallWithParamsTest : public ServiceEndpointTest,
                           public testing::WithParamInterface<ParamsRow> {};

// Parameters are taken in slot order up to the first empty one, and non-empty slots after that gap
// are dropped.
TEST_P(CallWithParamsTest, TakesParametersUpToTheFirstEmptyOne) {
    transport.queueText(KeyReply(kKey));
    // A plain reply with empty data succeeds without any opening, so only the request is under
    // test.
    transport.queueText(R"({"errcode":"0","msg":"","data":""})");
    const auto& p = GetParam().given;
    ASSERT_TRUE(endpoint.callWith(reply, "f", p[0], p[1], p[2], p[3], p[4], ReplyData::Plain));
    const nlohmann::json request =
        nlohmann::json::parse(OpenedRequest(transport.requests()[1].body, kKey));
    // Comparing dump() text makes element order and escaping part of the check.
    EXPECT_EQ(request["param"].dump(), GetParam().param);
}

// For example, StopsAtTheFirstEmpty gives a, b, "", d, "" and expects ["a","b"]: d comes after the
// first empty slot, so it is not sent.
INSTANTIATE_TEST_SUITE_P(
    Rows, CallWithParamsTest,
    testing::Values(ParamsRow{"NoParameters", {"", "", "", "", ""}, "[]"},
                    ParamsRow{"EmptyFirstHidesTheRest", {"", "x", "", "", ""}, "[]"},
                    ParamsRow{"StopsAtTheFirstEmpty", {"a", "b", "", "d", ""}, R"(["a","b"])"},
                    ParamsRow{"AllFive", {"1", "2", "3", "4", "5"}, R"(["1","2","3","4","5"])"}),
    RowName);

// Empty data counts as success; the reply keeps the outer msg and does not try to open anything.
TEST_F(ServiceEndpointTest, EmptyDataSucceedsWithTheReplyItself) {
    transport.queueText(KeyReply(kKey));
    transport.queueText(R"({"errcode":"0","msg":"完成","data":""})");
    ASSERT_TRUE(endpoint.callWith(reply, "init", "", "", "", "", "", ReplyData::Protected));
    EXPECT_EQ(reply.msg(), "完成");
}

// errcode is accepted as the number 0 as well as the string "0".
TEST_F(ServiceEndpointTest, NumericErrcodeZeroSucceeds) {
    transport.queueText(KeyReply(kKey));
    transport.queueText(R"({"errcode":0,"msg":"","data":""})");
    EXPECT_TRUE(endpoint.callWith(reply, "init", "", "", "", "", "", ReplyData::Protected));
}

// In Plain mode data is read as the object it is, with nothing to open, so its inner text a|+|b
// passes through.
TEST_F(ServiceEndpointTest, PlainDataIsParsedAsIs) {
    transport.queueText(KeyReply(kKey));
    transport.queueText(R"({"errcode":"0","msg":"","data":{"data":"a|+|b"}})");
    ASSERT_TRUE(endpoint.callWith(reply, "select_draw", "t", "1", "", "", "", ReplyData::Plain));
    EXPECT_EQ(reply.getText("data"), "a|+|b");
}

// A JSON array nested `levels` deep: a reply built to overflow a recursive reader's stack.
std::string Nested(size_t levels) {
    // Nested(2) gives [[]]; each level adds two characters, so kHostileDepth yields a
    // 200000-character reply.
    return std::string(levels, '[') + std::string(levels, ']');
}
constexpr size_t kHostileDepth = 100'000;

// An object of `count` members after the given ones, as a reply of 1.9 MB carried them.
std::string Wide(const std::string& given, size_t count) {
    // Wide("\"a\":\"b\"", 2) gives {"a":"b","m0":0,"m1":0}: the given members first, then the
    // numbered ones.
    std::string text = "{" + given;
    for (size_t i = 0; i < count; ++i) {
        text += ",\"m" + std::to_string(i) + "\":0";
    }
    return text + "}";
}
constexpr size_t kHostileMembers = 200'000;

// answers are queued in order, and posts is how many requests the endpoint should have made before
// giving up: 1 when the exchange fails and 2 when the call does.
struct FailureRow {
    std::string name;
    std::vector<std::string> answers; // key exchange, then call
    std::string errcode;
    std::string msg;
    size_t posts;
};

// Prints the row's name so gtest shows a readable label in place of the raw row.
void PrintTo(const FailureRow& row, std::ostream* out) {
    *out << row.name;
}

class CallFailureTest : public ServiceEndpointTest,
                        public testing::WithParamInterface<FailureRow> {};

// Only the listed answers are queued, so a post count of 1 shows the endpoint does not post the
// call after a failed exchange.
TEST_P(CallFailureTest, LeavesTheExplanationInTheReply) {
    for (const std::string& answer : GetParam().answers) {
        transport.queueText(answer);
    }
    EXPECT_FALSE(endpoint.callWith(reply, "init", "", "", "", "", "", ReplyData::Protected));
    EXPECT_EQ(reply.errcode(), GetParam().errcode);
    EXPECT_EQ(reply.msg(), GetParam().msg);
    EXPECT_EQ(transport.requests().size(), GetParam().posts);
}

// An empty body yields "服务器访问失败!"; unparsable, wrongly shaped, too deep or too wide replies and a
// bad key yield "服务器访问错误!"; data that will not open adds a trailing 2; refusals pass the server's
// errcode and msg through. DataOfAnotherRand seals with 12345, which lies outside the 0 to 9999
// range a four-digit rand can take, so opening always fails.
INSTANTIATE_TEST_SUITE_P(
    Rows, CallFailureTest,
    testing::Values(
        FailureRow{"KeyExchangeEmpty", {""}, "9999", "服务器访问失败!", 1},
        FailureRow{"KeyExchangeNotJson", {"<html>500</html>"}, "9999", "服务器访问错误!", 1},
        FailureRow{"KeyExchangeRefused",
                   {R"({"errcode":"5","msg":"密钥失败","data":""})"},
                   "5",
                   "密钥失败",
                   1},
        FailureRow{"KeyNotHex",
                   {R"({"errcode":"0","msg":"","data":"XYZ"})"},
                   "9999",
                   "服务器访问错误!",
                   1},
        FailureRow{
            "KeyEmpty", {R"({"errcode":"0","msg":"","data":""})"}, "9999", "服务器访问错误!", 1},
        FailureRow{"CallEmpty", {KeyReply(kKey), ""}, "9999", "服务器访问失败!", 2},
        FailureRow{
            "CallNotJson", {KeyReply(kKey), "<html>500</html>"}, "9999", "服务器访问错误!", 2},
        FailureRow{"CallNotAnObject", {KeyReply(kKey), "[1,2]"}, "9999", "服务器访问错误!", 2},
        FailureRow{"CallRefused",
                   {KeyReply(kKey), R"({"errcode":"1","msg":"拒绝","data":""})"},
                   "1",
                   "拒绝",
                   2},
        FailureRow{"DataNotHex",
                   {KeyReply(kKey), R"({"errcode":"0","msg":"","data":"ZZ-not-hex"})"},
                   "9999",
                   "服务器访问错误!2",
                   2},
        FailureRow{
            "KeyExchangeNestedTooDeep", {Nested(kHostileDepth)}, "9999", "服务器访问错误!", 1},
        FailureRow{"ErrcodeNestedTooDeep",
                   {KeyReply(kKey), R"({"errcode":)" + Nested(kHostileDepth) + "}"},
                   "9999",
                   "服务器访问错误!",
                   2},
        FailureRow{
            "MsgNestedTooDeep",
            {KeyReply(kKey), R"({"errcode":"1","msg":)" + Nested(kHostileDepth) + R"(,"data":""})"},
            "9999",
            "服务器访问错误!",
            2},
        FailureRow{"PlainDataNestedTooDeep",
                   {KeyReply(kKey),
                    R"({"errcode":"0","msg":"","data":{"data":)" + Nested(kHostileDepth) + "}}"},
                   "9999",
                   "服务器访问错误!",
                   2},
        FailureRow{"KeyExchangeOfTooManyMembers",
                   {Wide(R"("errcode":"0","msg":"","data":"")", kHostileMembers)},
                   "9999",
                   "服务器访问错误!",
                   1},
        FailureRow{"CallOfTooManyMembers",
                   {KeyReply(kKey), Wide(R"("errcode":"0","msg":"","data":"")", kHostileMembers)},
                   "9999",
                   "服务器访问错误!",
                   2},
        FailureRow{"PlainDataOfTooManyMembers",
                   {KeyReply(kKey), R"({"errcode":"0","msg":"","data":)" +
                                        Wide(R"("a":"b")", kHostileMembers) + "}"},
                   "9999",
                   "服务器访问错误!",
                   2},
        FailureRow{"DataOfAnotherRand",
                   {KeyReply(kKey), R"({"errcode":"0","msg":"","data":")" +
                                        SealData(R"({"a":"b"})", 12345) + R"("})"},
                   "9999",
                   "服务器访问错误!2",
                   2}),
    [](const testing::TestParamInfo<FailureRow>& row) { return row.param.name; });

// The sealed data opens, but its too-deep content is rejected afterwards and reported like data
// that will not open: errcode 9999 and the message ending in 2.
TEST_F(ServiceEndpointTest, ProtectedDataNestedTooDeepIsALocalError) {
    transport.queueText(KeyReply(kKey));
    transport.queue(ProtectedReply(R"({"data":)" + Nested(kHostileDepth) + "}"));
    EXPECT_FALSE(endpoint.callWith(reply, "init", "", "", "", "", "", ReplyData::Protected));
    EXPECT_EQ(reply.errcode(), "9999");
    EXPECT_EQ(reply.msg(), "服务器访问错误!2");
}

// setLocalError replaces whatever the reply held: the earlier "other" member is gone, and the
// members come out in errcode, msg, data order.
TEST_F(ServiceEndpointTest, LocalErrorIsAFreshDocumentInOrder) {
    ASSERT_TRUE(reply.parse(R"({"other":"x"})"));
    ServiceEndpoint::setLocalError(reply, "9999", "服务器访问失败!", "");
    EXPECT_EQ(reply.toString(), R"({"errcode":"9999","msg":"服务器访问失败!","data":""})");
}

// UTF-8 text survives escaping, sealing and opening byte for byte, and a non-empty msg does not
// disturb the data.
TEST_F(ServiceEndpointTest, ProtectedDataInUtf8ComesBackUnchanged) {
    transport.queueText(KeyReply(kKey));
    transport.queue(ProtectedReply(R"({"advert1":"冠军单双走势"})", "成功"));
    ASSERT_TRUE(endpoint.callWith(reply, "init", "", "", "", "", "", ReplyData::Protected));
    EXPECT_EQ(reply.getText("advert1"), "冠军单双走势");
}

// unixTimeText counts seconds from 1970-01-01 08:00 local time: in CST-8, which is UTC+8, it
// equals Unix time, and at UTC it is 28800 less, 1700000000 giving 1699971200.
TEST(UnixTimeTextTest, CountsFromEightOClockLocalTime) {
    SetTimeZone("CST-8");
    EXPECT_EQ(ServiceEndpoint::unixTimeText(1'700'000'000), "1700000000");
    SetTimeZone("UTC0");
    EXPECT_EQ(ServiceEndpoint::unixTimeText(1'700'000'000), "1699971200");
    // Removes the test's zone and calls tzset so later tests use the system zone again.
    unsetenv("TZ");
    tzset();
}

// Over real HTTP the server records each exchange's kind in order, GETRAND for the key exchange
// and then the function name; with the system clock the rand cannot be predicted, so only its 0 to
// 9999 range is checked.
TEST(ServiceEndpointServerTest, CallsTheRealServer) {
    ProtocolTestServer server;
    CurlTransport transport;
    SystemClock clock;
    ServiceEndpoint endpoint(transport, clock);
    endpoint.setTarget(server.url(), 112);
    ServiceReply reply;
    ASSERT_TRUE(endpoint.callWith(reply, "init", "", "", "", "", "", ReplyData::Protected));
    EXPECT_EQ(reply.getText("token"), ProtocolTestServer::kToken);
    EXPECT_EQ(server.kinds(), (std::vector<std::string>{"GETRAND", "init"}));
    const nlohmann::json request = server.exchanges()[1].request;
    EXPECT_EQ(request["appid"], "112");
    EXPECT_EQ(request["param"], nlohmann::json::array());
    const int rand = std::stoi(request["rand"].get<std::string>());
    EXPECT_GE(rand, 0);
    EXPECT_LE(rand, 9999);
}

// A server that never answers init, with the transport limited to 500 ms and 1000 ms, ends as the
// 9999 local error "服务器访问失败!", the same outcome as an empty body.
TEST(ServiceEndpointServerTest, NeverAnsweringServerFailsWithinTheTimeouts) {
    using namespace std::chrono_literals;
    ProtocolTestServer server;
    server.setFault("init", Fault::NeverAnswer);
    CurlTransport transport(CurlTransport::Limits{500ms, 1000ms});
    SystemClock clock;
    ServiceEndpoint endpoint(transport, clock);
    endpoint.setTarget(server.url(), 112);
    ServiceReply reply;
    EXPECT_FALSE(endpoint.callWith(reply, "init", "", "", "", "", "", ReplyData::Protected));
    EXPECT_EQ(reply.msg(), "服务器访问失败!");
    EXPECT_EQ(reply.errcode(), "9999");
}

} // namespace
} // namespace zorlith
