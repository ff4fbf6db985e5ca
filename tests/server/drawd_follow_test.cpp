// The real zorlith-drawd following a results feed that the test serves: both shapes of reply,
// gaps, conflicts, impossible draws and bad replies, each with the service's recovery, seen
// through the protocol, /newphase and the log.
#include "base/local_time.h"
#include "base/text_split.h"
#include "drawing/game_schedule.h"
#include "support/drawd_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_feed.h"
#include "support/prometheus_text.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <map>
#include <regex>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// Two orderings of 1 to 10: kA is the default, and kB gives an issue other numbers so that a
// stored draw and a fed draw can disagree.
const std::string kA = "3,10,1,2,4,5,6,7,8,9";
const std::string kB = "10,9,8,7,6,5,4,3,2,1";

// The time comes from FeedTime, so two Fed draws of one issue share their time and differ only in
// their numbers.
FeedDraw Fed(int64_t issue, const std::string& numbers = kA) {
    return {std::to_string(issue), numbers, FeedTime(issue)};
}

// Two digits a car, as the service writes them.
std::string Written(const std::string& numbers) {
    std::string text;
    for (const std::string& car : SplitText(numbers, ",")) {
        // Pads one-digit cars with a leading zero and keeps longer ones, so "3,10,1" becomes
        // "03,10,01"; numbers already written with two digits pass through unchanged.
        text += (text.empty() ? "" : ",") + std::string(car.size() == 1 ? "0" : "") + car;
    }
    return text;
}

// Each test serves replies from feed_ and starts a service that follows it; client_ and token_
// belong to the most recent follow call.
class FollowTest : public DrawdFixture {
protected:
    // A service following the test's feed every second, once it answers.
    std::unique_ptr<DrawdProcess> follow(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--source", "follow:" + feed_.url(), "--poll", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        // Replaces client_ so it talks to the service just started; the token check is non-fatal,
        // so the process and its log are still returned when no token comes back.
        auto process = startServing(args);
        client_ = std::make_unique<ProtocolClient>(port_);
        token_ = client_->token();
        EXPECT_FALSE(token_.empty()) << process->log();
        return process;
    }

    // Issue → "time numbers" of every stored draw, each with a seed of its own.
    std::map<int64_t, std::string> timesAndNumbers() {
        // Keyed by issue in a std::map, so comparisons with expected maps ignore the order in
        // which rows() lists the draws.
        std::map<int64_t, std::string> byIssue;
        for (const auto& [issue, row] : rows()) {
            // Every stored draw must carry a non-zero seed, including draws copied from the feed.
            EXPECT_NE(row.seed, 0) << issue;
            byIssue[issue] = LocalDateTimeText(row.drawTime) + " " + row.numbers;
        }
        return byIssue;
    }
    // Builds the same "time numbers" text that timesAndNumbers builds, but from what the feed
    // sent, so a fed draw and its stored row compare equal.
    static std::string Row(const FeedDraw& draw) { return draw.time + " " + Written(draw.numbers); }

    FakeFeed feed_;
    std::unique_ptr<ProtocolClient> client_;
    std::string token_;
};

// One reply shape: format goes to --feed-format, body is the raw reply, stored lists the expected
// draws with the newest first, and coming is what newestdraw must name next.
struct ShapeRow {
    std::string name;
    std::string format;
    std::string body;
    std::vector<FeedDraw> stored;
    std::string coming; // "issue time" as newestdraw names it
};

// Makes gtest print only the row's name in test names and failure messages, instead of dumping its
// fields.
void PrintTo(const ShapeRow& row, std::ostream* out) {
    *out << row.name;
}

class FeedShapes : public FollowTest, public ::testing::WithParamInterface<ShapeRow> {};

TEST_P(FeedShapes, AreStoredAndServedAsTheFeedGivesThem) {
    const ShapeRow& row = GetParam();
    feed_.serve(row.body);
    auto drawd = follow({"--feed-format", row.format});
    // Waits only for the newest expected issue; the full map comparison that follows checks that
    // no other draw was stored.
    ASSERT_TRUE(waitForNewest(std::stoll(row.stored.front().issue))) << drawd->log();
    std::map<int64_t, std::string> expected;
    for (const FeedDraw& draw : row.stored) {
        expected[std::stoll(draw.issue)] = Row(draw);
    }
    EXPECT_EQ(timesAndNumbers(), expected);
    // The newestdraw reply splits into eight pieces on "| |": piece 1 is the newest issue, and
    // pieces 6 and 7 are the coming issue and its time.
    const auto pieces = SplitText(client_->newestDraw(token_), "| |");
    ASSERT_EQ(pieces.size(), 8u);
    EXPECT_EQ(pieces[1], row.stored.front().issue);
    EXPECT_EQ(pieces[6] + " " + pieces[7], row.coming);
}

// One expect-style entry; the field names are parameters so that rows can try other spellings of
// the same draw.
Json Entry(const FeedDraw& draw, const std::string& issueName = "expect",
           const std::string& codeName = "opencode", const std::string& timeName = "opentime") {
    return {{issueName, draw.issue}, {codeName, draw.numbers}, {timeName, draw.time}};
}

std::string ExpectOtherSpelling() {
    Json newest = Entry(Fed(102), "expect", "open_code", "open_time");
    // Replaces the string issue with a number, so this row also checks that a numeric issue is
    // read.
    newest["expect"] = 102;
    return Json{{"next_expect", "103"},
                {"next_time", "2025-06-10 12:36:00"},
                {"data", {newest, Entry(Fed(101, kB), "expect", "open_code", "open_time")}}}
        .dump();
}

// Here the coming issue and its time sit inside the newest entry instead of at the top of the
// reply.
std::string ExpectNextBesideADraw() {
    Json newest = Entry(Fed(102));
    newest["next_expect"] = 103;
    newest["next_time"] = "2025-06-10 12:36:00";
    return Json{{"data", {newest, Entry(Fed(101, kB))}}}.dump();
}

Json PredrawObject(const FeedDraw& draw) {
    return Json{
        {"preDrawIssue", draw.issue}, {"preDrawCode", draw.numbers}, {"preDrawTime", draw.time}};
}

// Adds drawIssue and drawTime, which name the coming draw beside the predraw fields.
std::string PredrawWithComing() {
    Json object = PredrawObject(Fed(102));
    object["drawIssue"] = "103";
    object["drawTime"] = "2025-06-10 12:36:00";
    return object.dump();
}

// The predraw rows expect only one stored draw even where data lists two; the result-data row
// sends numbers already padded, which Written leaves as they are.
INSTANTIATE_TEST_SUITE_P(
    Rows, FeedShapes,
    ::testing::Values(
        // Without a named coming issue the profile names it: the next multiple of 300 s.
        ShapeRow{"ExpectWithoutTheComingIssue",
                 "expect",
                 ExpectBody({Fed(102), Fed(101, kB)}),
                 {Fed(102), Fed(101, kB)},
                 "103 2025-06-10 12:35:00"},
        ShapeRow{"ExpectOtherSpellingAndTheComingIssueAtTheTop",
                 "expect",
                 ExpectOtherSpelling(),
                 {Fed(102), Fed(101, kB)},
                 "103 2025-06-10 12:36:00"},
        ShapeRow{"ExpectTheComingIssueBesideADraw",
                 "expect",
                 ExpectNextBesideADraw(),
                 {Fed(102), Fed(101, kB)},
                 "103 2025-06-10 12:36:00"},
        ShapeRow{"PredrawAtTheTopWithTheComingIssue",
                 "predraw",
                 PredrawWithComing(),
                 {Fed(102)},
                 "103 2025-06-10 12:36:00"},
        ShapeRow{
            "PredrawUnderResultData",
            "predraw",
            Json{{"result", {{"data", PredrawObject(Fed(102, "03,10,01,02,04,05,06,07,08,09"))}}}}
                .dump(),
            {Fed(102)},
            "103 2025-06-10 12:35:00"},
        ShapeRow{"PredrawFirstOfData",
                 "predraw",
                 Json{{"data", {PredrawObject(Fed(102)), PredrawObject(Fed(101, kB))}}}.dump(),
                 {Fed(102)},
                 "103 2025-06-10 12:35:00"}),
    [](const auto& row) { return row.param.name; });

// The first reply skips 103, so 101, 102 and 104 are stored; a later reply that lists 103 fills
// the gap with whatever numbers the feed gives, here kB.
TEST_F(FollowTest, AGapIsFilledWhenTheFeedListsIt) {
    feed_.serve(ExpectBody({Fed(104), Fed(102), Fed(101)}));
    auto drawd = follow();
    ASSERT_TRUE(waitForNewest(104)) << drawd->log();
    EXPECT_EQ(timesAndNumbers().count(103), 0u);
    feed_.serve(ExpectBody({Fed(105), Fed(104), Fed(103, kB), Fed(102), Fed(101)}));
    ASSERT_TRUE(waitForNewest(105)) << drawd->log();
    const auto stored = timesAndNumbers();
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored.at(103), Row(Fed(103, kB)));
}

// Issue 101 is first stored with kA; the second reply repeats 101 with kB, which must be reported
// but must not replace the stored numbers.
TEST_F(FollowTest, OtherNumbersForAStoredIssueAreLoggedOnceAsAConflictAndNeverStored) {
    feed_.serve(ExpectBody({Fed(102), Fed(101)}));
    auto drawd = follow();
    ASSERT_TRUE(waitForNewest(102)) << drawd->log();
    feed_.serve(ExpectBody({Fed(103), Fed(102), Fed(101, kB)}));
    ASSERT_TRUE(waitForNewest(103)) << drawd->log();
    ASSERT_TRUE(waitForLog("冲突")) << log();
    // Two more polls of the same reply log nothing new.
    const int seen = feed_.requests();
    ASSERT_TRUE(feed_.waitForRequests(seen + 2, 10s));
    const std::string text = log();
    EXPECT_EQ(logged("冲突"), 1u) << text;
    EXPECT_NE(text.find("第 101 期"), std::string::npos) << text;
    // The stored row keeps the numbers that were received first.
    EXPECT_EQ(timesAndNumbers().at(101), Row(Fed(101)));
}

// Issue 90 lies below the oldest stored issue, 102, so it fills no gap and is dropped while 104 is
// stored from the same reply; 102, 103 and 104 remain.
TEST_F(FollowTest, AnOlderIssueThatFillsNoGapIsIgnored) {
    feed_.serve(ExpectBody({Fed(103), Fed(102)}));
    auto drawd = follow();
    ASSERT_TRUE(waitForNewest(103)) << drawd->log();
    // The reply that brings 104 brings 90 as well.
    feed_.serve(ExpectBody({Fed(104), Fed(103), Fed(102), Fed(90)}));
    ASSERT_TRUE(waitForNewest(104)) << drawd->log();
    const auto stored = timesAndNumbers();
    EXPECT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.count(90), 0u);
}

// says is a substring that the refusal log line must contain for this draw.
struct ImpossibleRow {
    std::string name;
    FeedDraw draw;
    std::string says;
};

void PrintTo(const ImpossibleRow& row, std::ostream* out) {
    *out << row.name;
}

class ImpossibleDraws : public FollowTest, public ::testing::WithParamInterface<ImpossibleRow> {};

TEST_P(ImpossibleDraws, AreRefusedWithTheirReasonAndTheFeedGoesOn) {
    const ImpossibleRow& row = GetParam();
    feed_.serve(ExpectBody({Fed(101)}));
    auto drawd = follow();
    ASSERT_TRUE(waitForNewest(101)) << drawd->log();
    // The bad 102 arrives first in the reply, beside the already stored 101.
    feed_.serve(ExpectBody({row.draw, Fed(101)}));
    ASSERT_TRUE(waitForLog("拒绝其中的记录")) << log();
    EXPECT_NE(log().find(row.says), std::string::npos) << log();
    // The refused draw leaves the newest issue where it was.
    EXPECT_EQ(newestIssue(), 101);
    // The feed mends the draw: it is stored.
    feed_.serve(ExpectBody({Fed(102), Fed(101)}));
    // Once the feed sends a valid 102 it is stored, which shows that a refusal does not stop the
    // polling; two draws remain in all.
    ASSERT_TRUE(waitForNewest(102)) << log();
    EXPECT_EQ(timesAndNumbers().size(), 2u);
}

// Each row breaks one rule: a number given twice, eleven numbers, a number outside 1 to 10, a
// letter O inside the issue, or a time naming a day the month lacks.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImpossibleDraws,
    ::testing::Values(
        ImpossibleRow{
            "ARepeatedNumber", {"102", "1,1,3,4,5,6,7,8,9,10", FeedTime(102)}, "出现了不止一次"},
        ImpossibleRow{
            "ElevenNumbers", {"102", "1,2,3,4,5,6,7,8,9,10,1", FeedTime(102)}, "多于 10 个"},
        ImpossibleRow{"AZero", {"102", "0,2,3,4,5,6,7,8,9,10", FeedTime(102)}, "不是 1 到 10"},
        ImpossibleRow{"AnEleven", {"102", "11,2,3,4,5,6,7,8,9,10", FeedTime(102)}, "不是 1 到 10"},
        ImpossibleRow{"AnUnreadableIssue", {"1O2", kA, FeedTime(102)}, "期号"},
        ImpossibleRow{"AnUnreadableTime", {"102", kA, "2025-06-31 12:30:00"}, "开奖时间"}),
    [](const auto& row) { return row.param.name; });

// A status of 0 pairs with an empty body to keep the feed silent; any other status is sent with
// body, so even a valid body under HTTP 500 counts as bad.
struct BadReplyRow {
    std::string name;
    std::string body; // "" with status 0: the feed keeps silent
    int status;
    std::string says;
};

void PrintTo(const BadReplyRow& row, std::ostream* out) {
    *out << row.name;
}

class BadReplies : public FollowTest, public ::testing::WithParamInterface<BadReplyRow> {};

TEST_P(BadReplies, AreLoggedOnceRetriedAndRecoveredFrom) {
    const BadReplyRow& row = GetParam();
    feed_.serve(ExpectBody({Fed(101)}));
    auto drawd = follow();
    ASSERT_TRUE(waitForNewest(101)) << drawd->log();
    if (row.status == 0) {
        feed_.silence();
    } else {
        feed_.serve(row.body, row.status);
    }
    const std::string line = "的回复无法使用：" + row.says;
    // The expected log line joins a fixed prefix with the row's reason.
    ASSERT_TRUE(waitForLog(line)) << log();
    // Two more bad replies were read once the third request since comes in.
    const int seen = feed_.requests();
    // Two more requests let at least two more bad replies arrive; these must add no log line while
    // the error counter keeps growing.
    ASSERT_TRUE(feed_.waitForRequests(seen + 2, 60s)) << log();
    EXPECT_EQ(logged("的回复无法使用"), 1u) << log();
    const Json status = client_->getJson("/status.json");
    EXPECT_GE(status["feed"].value("errors", 0), 2) << status;
    // last_error must carry the reason of this row's failure.
    EXPECT_NE(status["feed"].value("last_error", "").find(row.says), std::string::npos) << status;
    // The service goes on serving what it has.
    EXPECT_EQ(timesAndNumbers().count(101), 1u);
    feed_.serve(ExpectBody({Fed(102), Fed(101)}));
    // Allows up to 90 s for the service to poll again after its failures and store 102.
    ASSERT_TRUE(waitForNewest(102, 90s)) << log();
    EXPECT_NE(log().find("结果源已恢复"), std::string::npos) << log();
}

// Deep(2) gives {"data":[[]]}; Deep(100) nests 100 arrays under the outer object, past the
// 64-level limit that the row expects to see reported.
std::string Deep(int depth) {
    return "{\"data\":" + std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']') + "}";
}

// 1 << 20 is 1048576 x characters, and the JSON around them pushes the body beyond 1 MiB;
// NoValidDraw is well-formed but lists nothing that can be stored.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadReplies,
    ::testing::Values(BadReplyRow{"NotJson", "<html>Bad Gateway</html>", 200, "回复不是 JSON"},
                      BadReplyRow{"AboveOneMebibyte",
                                  "{\"data\":[],\"pad\":\"" + std::string(1 << 20, 'x') + "\"}",
                                  200, "回复超过 1 MiB"},
                      BadReplyRow{"NestedTooDeep", Deep(100), 200, "回复嵌套超过 64 层"},
                      BadReplyRow{"NoValidDraw", "{\"data\":[]}", 200, "回复中没有可用的开奖记录"},
                      BadReplyRow{"Http500", ExpectBody({Fed(102), Fed(101)}), 500, "HTTP 500"},
                      BadReplyRow{"NeverAnswers", "", 0, "10 秒内没有完整的回复"}),
    [](const auto& row) { return row.param.name; });

TEST_F(FollowTest, TheStatusTellsTheFeedItsFaultsAndTheGaps) {
    feed_.serve(ExpectBody({Fed(104), Fed(102), Fed(101)}));
    auto drawd = follow();
    ASSERT_TRUE(waitForNewest(104)) << log();
    const Json status = client_->getJson("/status.json");
    // Collects member names in the order items() yields them, so the comparison fixes both the set
    // of members and their order.
    std::vector<std::string> members;
    for (const auto& [name, value] : status.items()) {
        members.push_back(name);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"source", "game", "newest_issue", "newest_time",
                                                 "next_issue", "next_time", "late_seconds", "feed",
                                                 "feeds", "quorum", "short_quorum_draws",
                                                 "conflicts", "drawer", "gaps"}));
    EXPECT_EQ(status["source"], "follow");
    EXPECT_EQ(status["feed"]["url"], feed_.url());
    EXPECT_TRUE(status["feed"]["last_ok"].is_string()) << status;
    EXPECT_TRUE(status["feed"]["last_error"].is_null()) << status;
    EXPECT_EQ(status["feed"]["errors"], 0);
    // Issue 103 is missing between the stored 102 and 104, so it is the only gap.
    EXPECT_EQ(status["gaps"], Json::array({"103"}));
    EXPECT_EQ(status["newest_time"], FeedTime(104));
    EXPECT_EQ(status["next_issue"], "105");
    EXPECT_EQ(status["next_time"], FeedTime(105));
    EXPECT_EQ(status["drawer"], true);
    // The feed's draws are old: the coming one is late by all the time since its own.
    const int64_t late = RealUnixNow() - *ReadLocalDateTime(FeedTime(105));
    EXPECT_NEAR(status["late_seconds"].get<double>(), static_cast<double>(late), 2.0);

    // Switches to a failing reply after the draws are stored, so the error counters change while
    // the stored data stays.
    feed_.serve("{}", 500);
    ASSERT_TRUE(WaitFor(
        [&] { return client_->getJson("/status.json")["feed"].value("errors", 0) >= 1; }, 30s))
        << log();
    // Both answers read the same counters.
    const auto metrics = [&] { return ReadExposition(client_->get("/metrics")->body); };
    // Reading the metrics before and after one status call brackets it: a _total counter only
    // grows, so the status count must lie between the two readings.
    const double before = metrics().value("zorlith_feed_errors_total").value_or(-1);
    const Json failing = client_->getJson("/status.json");
    const Exposition after = metrics();
    EXPECT_LE(before, failing["feed"]["errors"].get<double>());
    EXPECT_LE(failing["feed"]["errors"].get<double>(),
              after.value("zorlith_feed_errors_total").value_or(-1));
    EXPECT_EQ(failing["feed"]["last_error"], "HTTP 500");
    EXPECT_TRUE(failing["feed"]["last_ok"].is_string());
    // The gap gauge agrees with the single gap listed in the status.
    EXPECT_EQ(after.value("zorlith_draw_gaps"), 1);
    EXPECT_NEAR(after.value("zorlith_draw_late_seconds").value_or(0), static_cast<double>(late),
                5.0);
}

TEST_F(FollowTest, FollowingMakesNoDrawOfItsOwn) {
    // With a failing feed and an empty store nothing is drawn: /newphase and rows answer empty,
    // and newestdraw is refused with 503.
    feed_.serve("{}", 500);
    auto drawd = follow();
    ASSERT_TRUE(waitForLog("HTTP 500")) << log();
    EXPECT_EQ(client_->get("/newphase")->body, "");
    EXPECT_EQ(client_->rows(token_, 10), "");
    // Sends newestdraw by hand, sealed with the key fetched from the service, so that the raw HTTP
    // status can be checked.
    const auto refused = client_->post(
        SealedBody(RequestDocument("newestdraw", {token_}).dump(), client_->fetchKey()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    feed_.serve(ExpectBody({Fed(102), Fed(101)}));
    ASSERT_TRUE(waitForNewest(102, 30s)) << log();
    EXPECT_EQ(timesAndNumbers().size(), 2u);
}

TEST_F(FollowTest, AnImportBringsTheHistoryAndTheFeedGoesOnFromIt) {
    const auto draws = dir_.path() / "draws.txt";
    // Each import line is an issue followed by ten two-digit numbers; issue 100 matches the feed's
    // 100 once the feed's numbers are padded.
    std::ofstream(draws) << "99 09 07 03 08 02 01 10 05 06 04\n"
                            "100 07 04 06 02 10 08 01 05 03 09\n";
    // The import places its newest draw a period before the latest multiple of the period: the
    // feed's next draw falls on that multiple, as a draw after it must.
    const int64_t latest = LatestMultiple(RealUnixNow(), 300);
    feed_.serve(ExpectBody({{"101", kA, LocalDateTimeText(latest)},
                            {"100", "7,4,6,2,10,8,1,5,3,9", LocalDateTimeText(latest - 300)}}));
    auto drawd = follow({"--import", draws.string()});
    ASSERT_TRUE(waitForNewest(101)) << log();
    const auto stored = timesAndNumbers();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE(stored.count(99));
    // The feed repeats 100 with the imported numbers, so no conflict may be logged.
    EXPECT_EQ(log().find("冲突"), std::string::npos) << log();
}

TEST_F(FollowTest, TheProfileNamesTheComingIssueAcrossADaysEnd) {
    // 09:00 + 178 × 300 s = 23:50, the last of the day's 179 draws.
    feed_.serve(ExpectBody(
        {{"20250610179", kA, "2025-06-10 23:50:00"}, {"20250610178", kB, "2025-06-10 23:45:00"}}));
    // daily3 with the window 09:00-23:50 makes 179 the last issue of the day, so the next issue is
    // the next day's 001 at 09:00.
    auto drawd = follow({"--issue-format", "daily3", "--day-window", "09:00-23:50"});
    ASSERT_TRUE(waitForNewest(20250610179)) << log();
    const auto pieces = SplitText(client_->newestDraw(token_), "| |");
    ASSERT_EQ(pieces.size(), 8u);
    EXPECT_EQ(pieces[6], "20250611001");
    EXPECT_EQ(pieces[7], "2025-06-11 09:00:00");
}

} // namespace
} // namespace zorlith
