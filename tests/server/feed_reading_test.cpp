// Reading a results feed's reply in both shapes: every spelling and place the shapes allow, the
// draws checked one by one, and the replies that hold nothing to use.
#include "base/local_time.h"
#include "drawing/feed_reading.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zorlith {
namespace {

using Json = nlohmann::ordered_json;

struct ReplyRow {
    std::string name;
    FeedFormat format;
    std::string body;
    std::vector<std::string> draws; // "issue numbers time", numbers as the service writes them
    size_t refused;
    std::string coming; // "issue at time", "issue" without a time, "" when none is named
    std::string fault;  // a part of the fault, "" when the reply is usable
};

void PrintTo(const ReplyRow& row, std::ostream* out) {
    *out << row.name;
}

std::string Described(const FeedReading& reading) {
    std::string text;
    for (const Draw& draw : reading.draws) {
        text += std::to_string(draw.issue) + " " + CarOrderText(draw.cars) + " " +
                LocalDateTimeText(draw.time) + "\n";
    }
    return text;
}

class FeedReplies : public ::testing::TestWithParam<ReplyRow> {};

TEST_P(FeedReplies, AreReadIntoCheckedDraws) {
    const ReplyRow& row = GetParam();
    const FeedReading reading = ReadFeedReply(row.body, row.format);
    std::string expected;
    for (const std::string& draw : row.draws) {
        expected += draw + "\n";
    }
    EXPECT_EQ(Described(reading), expected);
    EXPECT_EQ(reading.refused.size(), row.refused);
    std::string coming;
    if (reading.comingIssue) {
        coming = std::to_string(*reading.comingIssue) +
                 (reading.comingAt ? " at " + LocalDateTimeText(*reading.comingAt) : "");
    }
    EXPECT_EQ(coming, row.coming);
    if (row.fault.empty()) {
        EXPECT_EQ(reading.fault, "");
    } else {
        EXPECT_NE(reading.fault.find(row.fault), std::string::npos) << reading.fault;
    }
}

const std::string kA = "03,10,01,02,04,05,06,07,08,09";
const std::string kB = "10,09,08,07,06,05,04,03,02,01";

std::string Nested(int depth) {
    return "{\"data\":" + std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FeedReplies,
    ::testing::Values(
        ReplyRow{"ExpectNewestFirst",
                 FeedFormat::Expect,
                 R"({"data":[{"expect":"102","opencode":")" + kA +
                     R"(","opentime":"2025-06-10 12:30:00"},{"expect":"101","opencode":")" + kB +
                     R"(","opentime":"2025-06-10 12:25:00"}]})",
                 {"102 " + kA + " 2025-06-10 12:30:00", "101 " + kB + " 2025-06-10 12:25:00"},
                 0,
                 "",
                 ""},
        ReplyRow{"ExpectOtherSpellingOneDigitNumbersAndANumberIssue",
                 FeedFormat::Expect,
                 R"({"data":[{"expect":20250610042,"open_code":"3,10,1,2,4,5,6,7,8,9",)"
                 R"("open_time":"2025-06-10 16:34:00"}]})",
                 {"20250610042 " + kA + " 2025-06-10 16:34:00"},
                 0,
                 "",
                 ""},
        ReplyRow{
            "ExpectNextAtTheTop",
            FeedFormat::Expect,
            R"({"next_expect":"103","next_time":"2025-06-10 12:35:00","data":[{"expect":"102",)"
            R"("opencode":")" +
                kA + R"(","opentime":"2025-06-10 12:30:00"}]})",
            {"102 " + kA + " 2025-06-10 12:30:00"},
            0,
            "103 at 2025-06-10 12:35:00",
            ""},
        ReplyRow{"ExpectNextBesideADraw",
                 FeedFormat::Expect,
                 R"({"data":[{"expect":"102","opencode":")" + kA +
                     R"(","opentime":"2025-06-10 12:30:00","next_expect":103,)"
                     R"("next_time":"2025-06-10 12:35:00"}]})",
                 {"102 " + kA + " 2025-06-10 12:30:00"},
                 0,
                 "103 at 2025-06-10 12:35:00",
                 ""},
        ReplyRow{"ExpectNextWithoutItsTime",
                 FeedFormat::Expect,
                 R"({"next_expect":"103","data":[{"expect":"102","opencode":")" + kA +
                     R"(","opentime":"2025-06-10 12:30:00"}]})",
                 {"102 " + kA + " 2025-06-10 12:30:00"},
                 0,
                 "103",
                 ""},
        ReplyRow{"ExpectAnImpossibleDrawBesideAGoodOne",
                 FeedFormat::Expect,
                 R"({"data":[{"expect":"103","opencode":"01,01,03,04,05,06,07,08,09,10",)"
                 R"("opentime":"2025-06-10 12:35:00"},{"expect":"102","opencode":")" +
                     kA + R"(","opentime":"2025-06-10 12:30:00"}]})",
                 {"102 " + kA + " 2025-06-10 12:30:00"},
                 1,
                 "",
                 ""},
        ReplyRow{"PredrawAtTheTop",
                 FeedFormat::Predraw,
                 R"({"preDrawIssue":"102","preDrawCode":")" + kA +
                     R"(","preDrawTime":"2025-06-10 12:30:00","drawIssue":"103",)"
                     R"("drawTime":"2025-06-10 12:35:00"})",
                 {"102 " + kA + " 2025-06-10 12:30:00"},
                 0,
                 "103 at 2025-06-10 12:35:00",
                 ""},
        ReplyRow{"PredrawUnderResultData",
                 FeedFormat::Predraw,
                 R"({"errorCode":0,"result":{"businessCode":0,"data":{"preDrawIssue":102,)"
                 R"("preDrawCode":"3,10,1,2,4,5,6,7,8,9","preDrawTime":"2025-06-10 12:30:00"}}})",
                 {"102 " + kA + " 2025-06-10 12:30:00"},
                 0,
                 "",
                 ""},
        ReplyRow{"PredrawFirstOfData",
                 FeedFormat::Predraw,
                 R"({"data":[{"preDrawIssue":"102","preDrawCode":")" + kA +
                     R"(","preDrawTime":"2025-06-10 12:30:00"},{"preDrawIssue":"101",)"
                     R"("preDrawCode":")" +
                     kB + R"(","preDrawTime":"2025-06-10 12:25:00"}]})",
                 {"102 " + kA + " 2025-06-10 12:30:00"},
                 0,
                 "",
                 ""},
        ReplyRow{
            "NotJson", FeedFormat::Expect, "<html>502 Bad Gateway</html>", {}, 0, "", "不是 JSON"},
        ReplyRow{"NestedDeeperThanAllowed", FeedFormat::Expect, Nested(65), {}, 0, "", "64"},
        ReplyRow{"NestedAsDeepAsAllowed",
                 FeedFormat::Expect,
                 Nested(63),
                 {},
                 1,
                 "",
                 "没有可用的开奖记录"},
        ReplyRow{
            "NoDataMember", FeedFormat::Expect, R"({"rows":[]})", {}, 0, "", "没有可用的开奖记录"},
        ReplyRow{
            "AnEmptyList", FeedFormat::Expect, R"({"data":[]})", {}, 0, "", "没有可用的开奖记录"},
        ReplyRow{"TheOtherShape",
                 FeedFormat::Expect,
                 R"({"preDrawIssue":"102","preDrawCode":")" + kA +
                     R"(","preDrawTime":"2025-06-10 12:30:00"})",
                 {},
                 0,
                 "",
                 "expect"},
        ReplyRow{"OnlyAnImpossibleDraw",
                 FeedFormat::Predraw,
                 R"({"preDrawIssue":"102","preDrawCode":"1,2,3,4,5,6,7,8,9,11",)"
                 R"("preDrawTime":"2025-06-10 12:30:00"})",
                 {},
                 1,
                 "",
                 "不是 1 到 10 之间的号码"},
        ReplyRow{
            "AnArrayAtTheTop", FeedFormat::Expect, "[1,2,3]", {}, 0, "", "没有可用的开奖记录"}),
    [](const auto& row) { return row.param.name; });

struct ImpossibleRow {
    std::string name;
    std::string issue;
    std::string numbers;
    std::string time;
    std::string says;
};

void PrintTo(const ImpossibleRow& row, std::ostream* out) {
    *out << row.name;
}

class ImpossibleFeedDraws : public ::testing::TestWithParam<ImpossibleRow> {};

TEST_P(ImpossibleFeedDraws, AreRefusedWithTheirReason) {
    const ImpossibleRow& row = GetParam();
    const std::string body =
        Json{
            {"data",
             Json::array(
                 {Json{{"expect", row.issue}, {"opencode", row.numbers}, {"opentime", row.time}},
                  Json{{"expect", "101"}, {"opencode", kB}, {"opentime", "2025-06-10 12:25:00"}}})}}
            .dump();
    const FeedReading reading = ReadFeedReply(body, FeedFormat::Expect);
    ASSERT_EQ(reading.draws.size(), 1u);
    EXPECT_EQ(reading.draws[0].issue, 101);
    ASSERT_EQ(reading.refused.size(), 1u);
    EXPECT_NE(reading.refused[0].find(row.says), std::string::npos) << reading.refused[0];
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ImpossibleFeedDraws,
    ::testing::Values(ImpossibleRow{"ARepeatedNumber", "102", "01,01,03,04,05,06,07,08,09,10",
                                    "2025-06-10 12:30:00", "出现了不止一次"},
                      ImpossibleRow{"ElevenNumbers", "102", "01,02,03,04,05,06,07,08,09,10,10",
                                    "2025-06-10 12:30:00", "多于 10 个"},
                      ImpossibleRow{"NineNumbers", "102", "01,02,03,04,05,06,07,08,09",
                                    "2025-06-10 12:30:00", "应为 10 个"},
                      ImpossibleRow{"AZero", "102", "0,2,3,4,5,6,7,8,9,10", "2025-06-10 12:30:00",
                                    "不是 1 到 10"},
                      ImpossibleRow{"AnEleven", "102", "11,2,3,4,5,6,7,8,9,10",
                                    "2025-06-10 12:30:00", "不是 1 到 10"},
                      ImpossibleRow{"AnUnreadableIssue", "10x2", kA, "2025-06-10 12:30:00", "期号"},
                      ImpossibleRow{"AnIssueOfNineteenDigits", "1234567890123456789", kA,
                                    "2025-06-10 12:30:00", "期号"},
                      ImpossibleRow{"NoSuchDay", "102", kA, "2025-02-30 12:30:00", "开奖时间"},
                      ImpossibleRow{"AnUnreadableTime", "102", kA, "yesterday", "开奖时间"}),
    [](const auto& row) { return row.param.name; });

} // namespace
} // namespace zorlith
