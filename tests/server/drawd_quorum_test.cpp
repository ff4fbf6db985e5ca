// The real zorlith-drawd following two and three feeds that the test serves on loopback: a draw
// is stored once a quorum publishes the same numbers, every disagreement is kept in the store and
// shown by /conflicts.json, a feed that goes dark lowers the quorum, and a feed's secrets never
// show.
#include "base/local_time.h"
#include "base/text_split.h"
#include "drawing/game_schedule.h"
#include "store/sqlite_draw_store.h"
#include "support/drawd_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_feed.h"
#include "support/prometheus_text.h"
#include "support/row_name.h"
#include "support/wait_for.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

const std::string kA = "03,10,01,02,04,05,06,07,08,09";
const std::string kB = "10,09,08,07,06,05,04,03,02,01";

FeedDraw Fed(int64_t issue, const std::string& numbers = kA) {
    return {std::to_string(issue), numbers, FeedTime(issue)};
}

class QuorumTest : public DrawdFixture {
protected:
    // A service following `feeds` every second with `quorum`, once it answers.
    std::unique_ptr<DrawdProcess> follow(const std::vector<std::string>& urls, int quorum,
                                         std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--poll", "1", "--quorum", std::to_string(quorum)};
        for (const std::string& url : urls) {
            args.insert(args.end(), {"--source", "follow:" + url});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        auto process = startServing(args);
        client_ = std::make_unique<ProtocolClient>(port_);
        token_ = client_->token();
        return process;
    }
    std::unique_ptr<DrawdProcess> followBoth(int quorum) {
        return follow({a_.url(), b_.url()}, quorum);
    }

    Json conflicts() { return client_->getJson("/conflicts.json"); }
    bool waitForConflicts(size_t count) {
        return WaitFor([&] {
            const Json list = conflicts();
            return list.is_array() && list.size() >= count;
        });
    }
    // Waits until each feed answered `more` further polls, so that what they serve was read.
    static bool WaitForPolls(std::initializer_list<const FakeFeed*> feeds, int more = 2) {
        std::vector<int> seen;
        for (const FakeFeed* feed : feeds) {
            seen.push_back(feed->requests());
        }
        size_t i = 0;
        for (const FakeFeed* feed : feeds) {
            if (!feed->waitForRequests(seen[i++] + more, 30s)) {
                return false;
            }
        }
        return true;
    }

    FakeFeed a_;
    FakeFeed b_;
    std::unique_ptr<ProtocolClient> client_;
    std::string token_;
};

TEST_F(QuorumTest, ALonePublicationWaitsAndAgreementStoresIt) {
    a_.serve(ExpectBody({Fed(101), Fed(100)}));
    b_.serve(ExpectBody({Fed(100)}));
    auto drawd = followBoth(2);
    ASSERT_TRUE(waitForNewest(100)) << log();
    ASSERT_TRUE(WaitForPolls({&a_, &b_}));
    EXPECT_EQ(newestIssue(), 100);
    EXPECT_EQ(rows().count(101), 0u);

    b_.serve(ExpectBody({Fed(101), Fed(100)}));
    ASSERT_TRUE(waitForNewest(101)) << log();
    EXPECT_EQ(rows().at(101).numbers, kA);
    const Json status = client_->getJson("/status.json");
    EXPECT_EQ(status["quorum"], 2);
    EXPECT_EQ(status["short_quorum_draws"], 0);
    EXPECT_EQ(status["conflicts"], 0);
    EXPECT_FALSE(status.contains("feed")) << status;
    ASSERT_EQ(status["feeds"].size(), 2u);
    EXPECT_EQ(status["feeds"][0]["url"], a_.url());
    EXPECT_EQ(status["feeds"][1]["url"], b_.url());
    EXPECT_EQ(status["feeds"][0]["format"], "expect");
    EXPECT_EQ(status["feeds"][0]["healthy"], true);
    EXPECT_EQ(status["feeds"][0]["draws_seen"], 2);
    EXPECT_EQ(conflicts(), Json::array());
}

TEST_F(QuorumTest, ADisagreementWaitsIsKeptOnceAndTheIssueIsStoredOnceTheFeedsAgree) {
    a_.serve(ExpectBody({Fed(101, kA), Fed(100)}));
    b_.serve(ExpectBody({Fed(101, kB), Fed(100)}));
    auto drawd = followBoth(2);
    ASSERT_TRUE(waitForNewest(100)) << log();
    ASSERT_TRUE(waitForConflicts(2)) << log();
    ASSERT_TRUE(WaitForPolls({&a_, &b_}));
    EXPECT_EQ(newestIssue(), 100);
    const Json kept = conflicts();
    ASSERT_EQ(kept.size(), 2u) << kept;
    std::map<std::string, std::string> bySource;
    for (const Json& conflict : kept) {
        EXPECT_EQ(conflict["issue"], "101");
        EXPECT_TRUE(conflict["stored"].is_null());
        EXPECT_TRUE(ReadLocalDateTime(conflict["seen"].get<std::string>())) << conflict;
        bySource[conflict["source"]] = conflict["numbers"];
    }
    EXPECT_EQ(bySource, (std::map<std::string, std::string>{{a_.url(), kA}, {b_.url(), kB}}));
    // Each logged once, however many polls read it again.
    EXPECT_EQ(logged("第 101 期为"), 2u) << log();

    // The second feed corrects itself: the issue is stored with the numbers both now publish, and
    // the disagreement shows what was stored.
    b_.serve(ExpectBody({Fed(101, kA), Fed(100)}));
    ASSERT_TRUE(waitForNewest(101)) << log();
    EXPECT_EQ(rows().at(101).numbers, kA);
    const Json after = conflicts();
    ASSERT_GE(after.size(), 2u);
    for (const Json& conflict : after) {
        EXPECT_EQ(conflict["stored"], kA) << conflict;
    }
    EXPECT_EQ(client_->getJson("/status.json")["conflicts"], after.size());
}

TEST_F(QuorumTest, ALaterDifferentPublicationNeverChangesAStoredDraw) {
    a_.serve(ExpectBody({Fed(101), Fed(100)}));
    b_.serve(ExpectBody({Fed(101), Fed(100)}));
    auto drawd = followBoth(2);
    ASSERT_TRUE(waitForNewest(101)) << log();
    b_.serve(ExpectBody({Fed(102), Fed(101, kB), Fed(100)}));
    ASSERT_TRUE(waitForConflicts(1)) << log();
    const Json kept = conflicts();
    ASSERT_EQ(kept.size(), 1u) << kept;
    EXPECT_EQ(kept[0]["source"], b_.url());
    EXPECT_EQ(kept[0]["numbers"], kB);
    EXPECT_EQ(kept[0]["stored"], kA);
    EXPECT_EQ(rows().at(101).numbers, kA);
    // 102 has one feed only.
    ASSERT_TRUE(WaitForPolls({&a_, &b_}));
    EXPECT_EQ(newestIssue(), 101);
    const auto metrics = ReadExposition(client_->get("/metrics")->body);
    EXPECT_EQ(metrics.fault, "");
    EXPECT_EQ(metrics.value("zorlith_feed_conflicts_total"), 1);
}

TEST_F(QuorumTest, AFeedGoingDarkLowersTheQuorumAndShowsUnhealthy) {
    FakeFeed c;
    a_.serve(ExpectBody({Fed(100)}));
    b_.serve(ExpectBody({Fed(100)}));
    c.serve(ExpectBody({Fed(100)}));
    auto drawd = follow({a_.url(), b_.url(), c.url()}, 3);
    ASSERT_TRUE(waitForNewest(100)) << log();
    c.serve("{}", 503);
    a_.serve(ExpectBody({Fed(101), Fed(100)}));
    b_.serve(ExpectBody({Fed(101), Fed(100)}));
    // Two healthy feeds agree: the quorum of three is lowered to them.
    ASSERT_TRUE(waitForNewest(101, 60s)) << log();
    const Json status = client_->getJson("/status.json");
    EXPECT_EQ(status["quorum"], 3);
    EXPECT_EQ(status["short_quorum_draws"], 1);
    EXPECT_EQ(status["feeds"][0]["healthy"], true);
    EXPECT_EQ(status["feeds"][2]["healthy"], false);
    EXPECT_EQ(status["feeds"][2]["last_error"], "HTTP 503");
    const auto metrics = ReadExposition(client_->get("/metrics")->body);
    EXPECT_EQ(metrics.fault, "");
    EXPECT_EQ(metrics.value("zorlith_feed_healthy", {{"source", c.url()}}), 0);
    EXPECT_EQ(metrics.value("zorlith_feed_healthy", {{"source", a_.url()}}), 1);
    ASSERT_TRUE(std::filesystem::exists(kPromtool))
        << "install the prometheus package (scripts/test does)";
    const auto [code, says] = Promtool(client_->get("/metrics")->body, dir_);
    EXPECT_EQ(code, 0) << says;
    EXPECT_EQ(says, "") << says;
}

TEST_F(QuorumTest, TheDisagreementsOutliveARestartAndAreNotLoggedAgain) {
    a_.serve(ExpectBody({Fed(101, kA), Fed(100)}));
    b_.serve(ExpectBody({Fed(101, kB), Fed(100)}));
    Json before;
    {
        auto drawd = followBoth(2);
        ASSERT_TRUE(waitForConflicts(2)) << log();
        before = conflicts();
        drawd->kill(SIGTERM);
        ASSERT_EQ(drawd->waitExit(20s), 0) << log();
    }
    auto drawd = followBoth(2);
    ASSERT_TRUE(WaitForPolls({&a_, &b_}));
    EXPECT_EQ(conflicts(), before);
    EXPECT_EQ(client_->getJson("/status.json")["conflicts"], 2);
    EXPECT_EQ(logged("第 101 期为"), 2u) << log();
}

TEST_F(QuorumTest, TwoDrawsOfOneIssueInOneReplyKeepTheFirst) {
    a_.serve(ExpectBody({Fed(101, kA), Fed(101, kB), Fed(100)}));
    auto drawd = follow({a_.url()}, 1);
    ASSERT_TRUE(waitForNewest(101)) << log();
    ASSERT_TRUE(waitForConflicts(1)) << log();
    EXPECT_EQ(rows().at(101).numbers, kA);
    EXPECT_EQ(conflicts()[0]["numbers"], kB);
    EXPECT_EQ(conflicts()[0]["stored"], kA);
}

TEST_F(QuorumTest, AFeedsPasswordAndQueryValuesShowNowhere) {
    a_.serve(ExpectBody({Fed(101), Fed(100)}));
    const std::string secret = "http://reader:pa55word@127.0.0.1:" + std::to_string(a_.port()) +
                               "/feed?token=s3cr3t&game=pk10";
    const std::string shown =
        "http://127.0.0.1:" + std::to_string(a_.port()) + "/feed?token=***&game=***";
    auto drawd = follow({secret}, 1);
    ASSERT_TRUE(waitForNewest(101)) << log();
    a_.serve("{}", 500);
    ASSERT_TRUE(waitForLog("HTTP 500")) << log();
    const Json status = client_->getJson("/status.json");
    EXPECT_EQ(status["feed"]["url"], shown);
    EXPECT_EQ(status["feeds"][0]["url"], shown);
    const std::string metrics = client_->get("/metrics")->body;
    for (const std::string& text : {log(), status.dump(), metrics}) {
        EXPECT_EQ(text.find("pa55word"), std::string::npos) << text;
        EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    }
    EXPECT_NE(log().find(shown), std::string::npos) << log();
}

// A database as the service wrote it before it kept disagreements.
TEST_F(QuorumTest, ADatabaseOfTheEarlierSchemaOpensAndMigratesInPlace) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(raw,
                     "CREATE TABLE schema_version (version INTEGER PRIMARY KEY);"
                     "INSERT INTO schema_version VALUES (1);"
                     "CREATE TABLE draws (issue INTEGER PRIMARY KEY, drawn_at INTEGER NOT "
                     "NULL, numbers TEXT NOT NULL, seed INTEGER NOT NULL);"
                     "CREATE TABLE tokens (token TEXT PRIMARY KEY, last_use INTEGER NOT NULL);"
                     "CREATE INDEX tokens_by_use ON tokens (last_use);"
                     "INSERT INTO draws VALUES (100, 1749470000, "
                     "'03,10,01,02,04,05,06,07,08,09', 77);",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);

    a_.serve(ExpectBody({Fed(101, kA), Fed(100, kB)}));
    auto drawd = follow({a_.url()}, 1);
    ASSERT_TRUE(waitForNewest(101)) << log();
    ASSERT_TRUE(waitForConflicts(1)) << log();
    EXPECT_EQ(conflicts()[0]["issue"], "100");
    EXPECT_EQ(conflicts()[0]["stored"], kA);
    drawd->kill(SIGTERM);
    ASSERT_EQ(drawd->waitExit(20s), 0) << log();

    std::string error;
    const auto store = SqliteDrawStore::open(db(), error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->schemaVersion(error), 2);
    EXPECT_EQ(store->count(error), 2);
    EXPECT_EQ(store->conflictCount(error), 1);
}

// A draw that cannot be what it claims, after a first one stored at the latest multiple of the
// period (so that a single period has elapsed since).
struct ImplausibleRow {
    std::string name;
    std::function<FeedDraw(int64_t newestAt)> draw;
    std::string says;
};

void PrintTo(const ImplausibleRow& row, std::ostream* out) {
    *out << row.name;
}

class ImplausibleDraws : public QuorumTest, public ::testing::WithParamInterface<ImplausibleRow> {};

TEST_P(ImplausibleDraws, AreRefusedLoggedOnceAndCountedAsFeedErrors) {
    const ImplausibleRow& row = GetParam();
    const int64_t newestAt = LatestMultiple(RealUnixNow(), 300) - 300;
    const FeedDraw first{"101", kA, LocalDateTimeText(newestAt)};
    a_.serve(ExpectBody({first}));
    auto drawd = follow({a_.url()}, 1);
    ASSERT_TRUE(waitForNewest(101)) << log();
    a_.serve(ExpectBody({row.draw(newestAt), first}));
    ASSERT_TRUE(waitForLog(row.says)) << log();
    ASSERT_TRUE(WaitForPolls({&a_}, 3));
    EXPECT_EQ(logged(row.says), 1u) << log();
    EXPECT_EQ(newestIssue(), 101);
    const Json status = client_->getJson("/status.json");
    EXPECT_EQ(status["feed"]["errors"], 1) << status;
    EXPECT_NE(status["feed"]["last_error"].get<std::string>().find(row.says), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ImplausibleDraws,
    ::testing::Values(
        ImplausibleRow{"ATimeBeyondNowAndAPeriod",
                       [](int64_t at) {
                           return FeedDraw{"102", kB, LocalDateTimeText(at + 3 * 300 + 60)};
                       },
                       "晚于此刻一个周期以上"},
        ImplausibleRow{"ATimeBeforeTheNewestStored",
                       [](int64_t at) {
                           return FeedDraw{"102", kB, LocalDateTimeText(at - 300)};
                       },
                       "早于已存最新的第 101 期"},
        ImplausibleRow{"AnIssueFurtherAheadThanTheElapsedPeriodsAllow",
                       [](int64_t at) {
                           return FeedDraw{"150", kB, LocalDateTimeText(at)};
                       },
                       "第 150 期比已存最新的第 101 期超前 49 期"},
        ImplausibleRow{"TheLastIssueOfEighteenDigits",
                       [](int64_t at) {
                           return FeedDraw{"999999999999999999", kB, LocalDateTimeText(at)};
                       },
                       "之后的期号将超过 18 位"}),
    RowName);

TEST_F(QuorumTest, AComingIssueNamedTooFarAheadIsNotTaken) {
    const int64_t newestAt = LatestMultiple(RealUnixNow(), 300) - 300;
    Json reply = Json::parse(ExpectBody({{"101", kA, LocalDateTimeText(newestAt)}}));
    reply["next_expect"] = "500";
    reply["next_time"] = LocalDateTimeText(newestAt + 300);
    a_.serve(reply.dump());
    auto drawd = follow({a_.url()}, 1);
    ASSERT_TRUE(waitForNewest(101)) << log();
    ASSERT_TRUE(waitForLog("不采用其中的下一期：第 500 期比已存最新的第 101 期超前")) << log();
    const auto pieces = SplitText(client_->newestDraw(token_), "| |");
    ASSERT_EQ(pieces.size(), 8u);
    EXPECT_EQ(pieces[6], "102");
}

TEST_F(QuorumTest, UnderDaily3AnIssueTheDayCannotHaveIsRefused) {
    // 09:00-23:50 has 179 draws a day: a 999th of the day would make the coming issue 001 of the
    // same day.
    a_.serve(ExpectBody(
        {{"20250610999", kB, "2025-06-10 23:55:00"}, {"20250610179", kA, "2025-06-10 23:50:00"}}));
    auto drawd = follow({a_.url()}, 1, {"--issue-format", "daily3", "--day-window", "09:00-23:50"});
    ASSERT_TRUE(waitForNewest(20250610179)) << log();
    ASSERT_TRUE(waitForLog("第 20250610999 期不是期号格式 daily3 每天 179 期中的一期")) << log();
    const auto pieces = SplitText(client_->newestDraw(token_), "| |");
    ASSERT_EQ(pieces.size(), 8u);
    EXPECT_EQ(pieces[6], "20250611001");
}

TEST_F(QuorumTest, AFormatPerFeedPairsWithTheFeedsInOrder) {
    a_.serve(ExpectBody({Fed(101), Fed(100)}));
    b_.serve(PredrawBody(Fed(101)));
    auto drawd =
        follow({a_.url(), b_.url()}, 2, {"--feed-format", "expect", "--feed-format", "predraw"});
    ASSERT_TRUE(waitForNewest(101)) << log();
    const Json status = client_->getJson("/status.json");
    EXPECT_EQ(status["feeds"][0]["format"], "expect");
    EXPECT_EQ(status["feeds"][1]["format"], "predraw");
}

} // namespace
} // namespace zorlith
