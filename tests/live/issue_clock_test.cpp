/*
 * Drives IssueClock through a ServiceClient that talks to a scripted TransportDouble, with a
 * FakeClock standing in for time. Every test begins from a client already initialised by the
 * fixture. A full poll takes three queued answers: a GET of the latest-issue text, a key exchange,
 * and a sealed reply holding the newest draw. The tests cover the six-second throttle, the gate
 * that holds polls until the coming draw is due, the refusal of short or unreadable replies, the
 * guard against a poll starting inside another, and how learnSchedule trims a coming time to the
 * longest pause seen in the held draws. They end with the free helpers CountdownText,
 * LocalTimeToUnix, DrawPeriodSeconds and DrawsPerDay. TZ is pinned to UTC wherever local-time text
 * must map to fixed Unix seconds.
 */
#include "base/local_time.h"
#include "live/alert_watch.h"
#include "live/issue_clock.h"
#include "service/reachability.h"
#include "service/service_client.h"
#include "support/row_name.h"
#include "support/service_test_support.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace zorlith {
namespace {

using namespace testing_support;

// The key that every queued key reply hands out; ProtectedData opens request bodies with the same
// key.
constexpr const char* kKey = "q1w2e3r4t5y6u7i8";
constexpr int64_t kNow = 1'700'000'000; // 2023-11-14 22:13:20 UTC

// Makes an answer that opens the request, reads its "rand" field and seals the inner text with
// that value. Each reply therefore matches the request it answers.
TransportDouble::Answer ProtectedData(std::string inner) {
    return [inner = std::move(inner)](const TransportDouble::Request& r) {
        const auto request = nlohmann::json::parse(OpenedRequest(r.body, kKey));
        const int32_t rand = std::stoi(request["rand"].get<std::string>());
        return nlohmann::json{{"errcode", "0"}, {"msg", ""}, {"data", SealData(inner, rand)}}
            .dump();
    };
}

// SetUp sets the clock and runs client.init against a key reply and init data naming the draw and
// latest-issue URLs. Tests then count only the requests made after init.
class IssueClockTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        // tzset makes the C library reread TZ after setenv. TearDown does the same once TZ is
        // removed.
        tzset();
        clock.setNow(kNow);
        transport.queueText(KeyReply(kKey));
        transport.queue(ProtectedData(
            R"({"drawurl":"http://127.0.0.1:1/","newphase":"http://127.0.0.1:1/newphase","token":"t"})"));
        ASSERT_TRUE(client.init("http://127.0.0.1:1/init", 112));
        requestsBefore = transport.requests().size();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }

    // The answers of one poll: the latest-issue text, the key exchange and the newest draw.
    void queuePoll(const std::string& latestIssue, const std::string& newestText) {
        transport.queueText(latestIssue);
        transport.queueText(KeyReply(kKey));
        transport.queue(ProtectedData(nlohmann::json{{"data", newestText}}.dump()));
    }
    // Writes the eight pieces of a newest-draw reply, separated by "| |": game, issue, draw time,
    // numbers, seed, game, next issue (issue + 1) and coming time.
    static std::string Newest(const std::string& issue, const std::string& comingTime) {
        return "pk10| |" + issue + "| |2023-11-14 22:08:20| |03,10,06,07,04,05,08,02,01,09| |-77" +
               "| |pk10| |" + std::to_string(std::stoll(issue) + 1) + "| |" + comingTime;
    }
    size_t requestsSince() const { return transport.requests().size() - requestsBefore; }

    TransportDouble transport;
    FakeClock clock;
    ServiceClient client{transport, clock};
    IssueClock issueClock{client, clock};
    size_t requestsBefore = 0;
};

// The coming time is 300 s after kNow, so the countdown starts at five minutes. The first request
// is the GET to the latest-issue URL and the third goes to the draw URL.
TEST_F(IssueClockTest, FirstPollAdoptsTheNewestDraw) {
    queuePoll("556342", Newest("556342", "2023-11-14 22:18:20"));
    DrawUpdate update;
    ASSERT_TRUE(issueClock.pollNewest(update));
    EXPECT_EQ(update.newest.issue, "556342");
    EXPECT_EQ(update.newest.numbers, "03,10,06,07,04,05,08,02,01,09");
    EXPECT_EQ(update.newest.seed, -77);
    EXPECT_EQ(update.coming.issue, "556343");
    EXPECT_EQ(LocalDateTimeText(update.coming.drawTime), "2023-11-14 22:18:20");
    EXPECT_EQ(issueClock.current().newest, update.newest);
    EXPECT_EQ(issueClock.nextDrawTime(), kNow + 300);
    EXPECT_EQ(issueClock.countdownText(), "05：00");
    EXPECT_EQ(issueClock.lastPollTime(), kNow);
    EXPECT_FALSE(issueClock.pollBusy());
    ASSERT_EQ(requestsSince(), 3U);
    EXPECT_EQ(transport.requests()[requestsBefore].isGet, true);
    EXPECT_EQ(transport.requests()[requestsBefore].url, "http://127.0.0.1:1/newphase");
    EXPECT_EQ(transport.requests()[requestsBefore + 2].url, "http://127.0.0.1:1/");
}

// The coming time equals now, so only the throttle can hold the poll: at 5 s it sends nothing, and
// at 6 s it runs all three requests.
TEST_F(IssueClockTest, PollsAtMostEverySixSeconds) {
    queuePoll("556342", Newest("556342", "2023-11-14 22:13:20"));
    DrawUpdate update;
    ASSERT_TRUE(issueClock.pollNewest(update));
    const size_t afterFirst = requestsSince();
    clock.advance(5);
    EXPECT_FALSE(issueClock.pollNewest(update));
    EXPECT_EQ(requestsSince(), afterFirst);
    clock.advance(1);
    queuePoll("556343", Newest("556343", "2023-11-14 22:18:26"));
    EXPECT_TRUE(issueClock.pollNewest(update));
    EXPECT_EQ(update.newest.issue, "556343");
    EXPECT_EQ(requestsSince(), afterFirst + 3);
}

// Before the scheduled time no request is sent. The countdown reaches zero at 300 s and turns
// empty one second later, once the remaining seconds go negative.
TEST_F(IssueClockTest, NoPollBeforeTheScheduledTime) {
    queuePoll("556342", Newest("556342", "2023-11-14 22:18:20"));
    DrawUpdate update;
    ASSERT_TRUE(issueClock.pollNewest(update));
    const size_t afterFirst = requestsSince();
    clock.advance(299);
    EXPECT_EQ(issueClock.countdownText(), "00：01");
    EXPECT_FALSE(issueClock.pollNewest(update));
    EXPECT_EQ(requestsSince(), afterFirst);
    clock.advance(1);
    EXPECT_EQ(issueClock.countdownText(), "00：00");
    clock.advance(1);
    EXPECT_EQ(issueClock.countdownText(), "");
    queuePoll("556343", Newest("556343", "2023-11-14 22:23:20"));
    EXPECT_TRUE(issueClock.pollNewest(update));
}

TEST_F(IssueClockTest, UnchangedLatestIssueStopsThePollAfterTheGet) {
    queuePoll("556342", Newest("556342", "2023-11-14 22:13:20"));
    DrawUpdate update;
    ASSERT_TRUE(issueClock.pollNewest(update));
    const size_t afterFirst = requestsSince();
    clock.advance(6);
    // The latest-issue text may carry a longer form of the number; the last three characters
    // of both are compared.
    transport.queueText("20556342");
    EXPECT_FALSE(issueClock.pollNewest(update));
    EXPECT_EQ(requestsSince(), afterFirst + 1);
    EXPECT_EQ(issueClock.lastPollTime(), kNow + 6);
    EXPECT_FALSE(issueClock.pollBusy());
}

// The latest-issue text has changed, so the poll goes on, but the reply still names 556342 and is
// not adopted.
TEST_F(IssueClockTest, SameIssueAgainIsNotANewDraw) {
    queuePoll("556342", Newest("556342", "2023-11-14 22:13:20"));
    DrawUpdate update;
    ASSERT_TRUE(issueClock.pollNewest(update));
    clock.advance(6);
    queuePoll("556343", Newest("556342", "2023-11-14 22:13:20"));
    EXPECT_FALSE(issueClock.pollNewest(update));
    EXPECT_EQ(issueClock.current().newest.issue, "556342");
}

// One piece short of the eight that Newest writes: the caller's update is left as it was and no
// draw time is learned.
TEST_F(IssueClockTest, ReplyOfSevenPiecesLeavesTheCallersPair) {
    queuePoll("556342", "1| |556342| |t| |n| |5| |6| |7");
    DrawUpdate update;
    update.newest.issue = "keep";
    EXPECT_FALSE(issueClock.pollNewest(update));
    EXPECT_EQ(update.newest.issue, "keep");
    EXPECT_EQ(issueClock.nextDrawTime(), 0);
    EXPECT_FALSE(issueClock.pollBusy());
}

// With nothing known yet, an empty latest-issue text ends the poll after its one request and
// leaves an error on the client.
TEST_F(IssueClockTest, EmptyLatestIssueAtStartFindsNothing) {
    transport.queueText("");
    DrawUpdate update;
    EXPECT_FALSE(issueClock.pollNewest(update));
    EXPECT_EQ(requestsSince(), 1U);
    EXPECT_EQ(client.lastError(), "最新期号获取失败!");
}

// The first answer calls pollNewest from inside the running poll. That nested call returns false
// without sending anything, so the total stays at three requests.
TEST_F(IssueClockTest, NestedPollWhileBusyReturnsAtOnce) {
    bool nestedResult = true;
    bool busyDuringPoll = false;
    transport.queue([&](const TransportDouble::Request&) {
        busyDuringPoll = issueClock.pollBusy();
        DrawUpdate nested;
        nestedResult = issueClock.pollNewest(nested);
        return std::string("556342");
    });
    transport.queueText(KeyReply(kKey));
    transport.queue(
        ProtectedData(nlohmann::json{{"data", Newest("556342", "2023-11-14 22:18:20")}}.dump()));
    DrawUpdate update;
    EXPECT_TRUE(issueClock.pollNewest(update));
    EXPECT_TRUE(busyDuringPoll);
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(requestsSince(), 3U);
}

// The refusal can be taken once and is then cleared. The clock learns no draw time, yet a later
// good poll is adopted.
TEST_F(IssueClockTest, AnUnreadableNextTimeIsRefusedAndThePollGoesOn) {
    queuePoll("556342", Newest("556342", "soon"));
    DrawUpdate update;
    EXPECT_FALSE(issueClock.pollNewest(update));
    EXPECT_TRUE(update.newest.issue.empty());
    const std::string refusal = issueClock.takeRefusal();
    EXPECT_NE(refusal.find("开奖时间"), std::string::npos) << refusal;
    EXPECT_EQ(issueClock.takeRefusal(), "");
    EXPECT_EQ(issueClock.nextDrawTime(), 0);
    clock.advance(6);
    queuePoll("556343", Newest("556343", "2023-11-14 22:18:26"));
    EXPECT_TRUE(issueClock.pollNewest(update));
    EXPECT_EQ(update.newest.issue, "556343");
}

// The draws the client holds, newest first: 300 s apart, and a night of ten hours before the
// oldest two.
DrawHistory HeldDraws() {
    // The gaps between held draws, newest first, are 300 s, 300 s and 36,000 s.
    DrawHistory held;
    for (const auto& [issue, time] :
         {std::pair{"556342", "2023-11-14 22:08:20"}, std::pair{"556341", "2023-11-14 22:03:20"},
          std::pair{"556340", "2023-11-14 21:58:20"}, std::pair{"556339", "2023-11-14 11:58:20"}}) {
        held.push_back(DrawRecord{"pk10", issue, LocalDateTime::read(time),
                                  "03,10,06,07,04,05,08,02,01,09", 0});
    }
    return held;
}

struct ComingRow {
    const char* name;
    const char* comingTime;
    const char* due; // when the clock takes the coming draw to be due
};

class ComingTimeTest : public IssueClockTest, public testing::WithParamInterface<ComingRow> {};

// The newest draw is at 22:08:20, and the longest held gap is 36,000 s. A coming time up to
// 08:08:20 the next day is believed; one second later, or in the year 9999, the clock falls back
// to one 300 s period after the newest draw, 22:13:20.
TEST_P(ComingTimeTest, IsBelievedUpToThePausesSeen) {
    queuePoll("556342", Newest("556342", GetParam().comingTime));
    DrawUpdate update;
    ASSERT_TRUE(issueClock.pollNewest(update));
    issueClock.learnSchedule(HeldDraws());
    EXPECT_EQ(issueClock.nextDrawTime(), LocalTimeToUnix(GetParam().due));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ComingTimeTest,
    testing::Values(ComingRow{"OnePeriodOn", "2023-11-14 22:13:20", "2023-11-14 22:13:20"},
                    ComingRow{"ThreePeriodsOn", "2023-11-14 22:23:20", "2023-11-14 22:23:20"},
                    ComingRow{"AsLongAsTheNightSeen", "2023-11-15 08:08:20", "2023-11-15 08:08:20"},
                    ComingRow{"PastTheNightSeen", "2023-11-15 08:08:21", "2023-11-14 22:13:20"},
                    ComingRow{"InTheYear9999", "9999-12-31 23:59:59", "2023-11-14 22:13:20"}),
    RowName);

// A service that names the year 9999 stops neither the polls nor the late-draw alert.
TEST_F(IssueClockTest, AComingTimeInTheYear9999LeavesThePollsAndTheLateAlert) {
    queuePoll("556342", Newest("556342", "9999-12-31 23:59:59"));
    DrawUpdate update;
    ASSERT_TRUE(issueClock.pollNewest(update));
    issueClock.learnSchedule(HeldDraws());
    ReachabilityTransport reachability(transport, clock);
    AlertWatch alerts(clock, issueClock, reachability);
    // Moves the clock to one second past the late limit after the fallback due time. Exactly one
    // late-draw alert must be raised, and the next poll must still send its three requests.
    const int64_t due = LocalTimeToUnix("2023-11-14 22:13:20");
    clock.advance(due + AlertWatch::kLateAfterSeconds + 1 - kNow);
    const std::vector<Alert> raised = alerts.check();
    ASSERT_EQ(raised.size(), 1U);
    EXPECT_EQ(raised[0].kind, LateDrawAlert("556343", 0).kind);
    const size_t beforePoll = requestsSince();
    queuePoll("556343", Newest("556343", "9999-12-31 23:59:59"));
    EXPECT_TRUE(issueClock.pollNewest(update));
    EXPECT_EQ(update.newest.issue, "556343");
    EXPECT_EQ(requestsSince(), beforePoll + 3);
}

struct SecondsRow {
    const char* name;
    int32_t seconds;
    std::string text;
};

void PrintTo(const SecondsRow& row, std::ostream* out) {
    *out << row.seconds;
}

class SecondsToTextTest : public testing::TestWithParam<SecondsRow> {};

// Minutes have no upper bound: 7530 s is 125 min 30 s. A negative count gives empty text.
TEST_P(SecondsToTextTest, WritesMinutesAndSeconds) {
    EXPECT_EQ(IssueClock::CountdownText(GetParam().seconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, SecondsToTextTest,
                         testing::Values(SecondsRow{"Negative", -1, ""},
                                         SecondsRow{"Zero", 0, "00：00"},
                                         SecondsRow{"UnderAMinute", 59, "00：59"},
                                         SecondsRow{"OneMinute", 60, "01：00"},
                                         SecondsRow{"TenMinutes", 600, "10：00"},
                                         SecondsRow{"ThreeDigitMinutes", 7530, "125：30"}),
                         RowName);

struct DateTimeRow {
    const char* name;
    std::string text;
    int64_t unix;
};

void PrintTo(const DateTimeRow& row, std::ostream* out) {
    *out << "\"" << row.text << "\"";
}

class LocalTimeToUnixTest : public testing::TestWithParam<DateTimeRow> {
protected:
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

// Only the dashed and the slashed form are read, each with one separator throughout. Any other
// text, an impossible month, a stray letter or a trailing space yields 0.
TEST_P(LocalTimeToUnixTest, ReadsBothDateForms) {
    EXPECT_EQ(LocalTimeToUnix(GetParam().text), GetParam().unix);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LocalTimeToUnixTest,
    testing::Values(DateTimeRow{"Dashes", "2023-11-14 22:13:20", kNow},
                    DateTimeRow{"Slashes", "2023/11/14 22:13:20", kNow},
                    DateTimeRow{"TBetweenDateAndTime", "2023-11-14T22:13:20", 0},
                    DateTimeRow{"MixedSeparators", "2023-11/14 22:13:20", 0},
                    DateTimeRow{"MonthThirteen", "2023-13-14 22:13:20", 0},
                    DateTimeRow{"LetterInTheSeconds", "2023-11-14 22:13:2x", 0},
                    DateTimeRow{"TrailingSpace", "2023-11-14 22:13:20 ", 0},
                    DateTimeRow{"Empty", "", 0}),
    RowName);

TEST(LocalTimeToUnixZoneTest, ReadsTheTextAsLocalTime) {
    // The POSIX zone CST-8 is eight hours ahead of UTC, so 06:13:20 local time is 22:13:20 UTC on
    // the day before, which is kNow.
    setenv("TZ", "CST-8", 1);
    tzset();
    EXPECT_EQ(LocalTimeToUnix("2023-11-15 06:13:20"), kNow);
    unsetenv("TZ");
    tzset();
}

// period is empty when either time is missing, when a date does not exist (November 31), or when
// the coming time is not later than the newest.
struct PeriodRow {
    std::string name;
    std::string newest;
    std::string coming;
    std::optional<int64_t> period;
};

void PrintTo(const PeriodRow& row, std::ostream* out) {
    *out << row.name;
}

class DrawPeriodTest : public testing::TestWithParam<PeriodRow> {};

// The period is the coming draw time minus the newest, in seconds. Over midnight, 23:58 to 00:03
// still gives 300.
TEST_P(DrawPeriodTest, IsTheComingTimeMinusTheNewest) {
    DrawUpdate update;
    update.newest.drawTime = LocalDateTime::read(GetParam().newest);
    update.coming.drawTime = LocalDateTime::read(GetParam().coming);
    EXPECT_EQ(DrawPeriodSeconds(update), GetParam().period);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DrawPeriodTest,
    testing::Values(
        PeriodRow{"FiveMinutes", "2023-11-14 22:10:00", "2023-11-14 22:15:00", 300},
        PeriodRow{"OverMidnight", "2023-11-14 23:58:00", "2023-11-15 00:03:00", 300},
        PeriodRow{"FortyEightMinutes", "2023-11-14 22:00:00", "2023-11-14 22:48:00", 2880},
        PeriodRow{"NoComingTime", "2023-11-14 22:10:00", "", std::nullopt},
        PeriodRow{"NoNewestTime", "", "2023-11-14 22:15:00", std::nullopt},
        PeriodRow{"NoRealTime", "2023-11-14 22:10:00", "2023-11-31 22:15:00", std::nullopt},
        PeriodRow{"ComingAtTheSameTime", "2023-11-14 22:10:00", "2023-11-14 22:10:00",
                  std::nullopt},
        PeriodRow{"ComingEarlier", "2023-11-14 22:10:00", "2023-11-14 22:05:00", std::nullopt}),
    [](const testing::TestParamInfo<PeriodRow>& row) { return row.param.name; });

// A day's 86,400 s divided by the period, rounded down and never below 1: a period of 100,000 s
// would give 0 and is raised to 1.
TEST(DrawsPerDayTest, CountsWholeDrawsInADayAndAtLeastOne) {
    EXPECT_EQ(DrawsPerDay(300), 288);
    EXPECT_EQ(DrawsPerDay(2880), 30);
    // 86,400 / 7 = 12,342.9.
    EXPECT_EQ(DrawsPerDay(7), 12'342);
    EXPECT_EQ(DrawsPerDay(100'000), 1);
}

} // namespace
} // namespace zorlith
