#include "base/local_time.h"
#include "drawing/draw_book.h"
#include "store/sqlite_draw_store.h"
#include "support/drawd_test_support.h"
#include "support/game_schedules.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

constexpr int64_t kNow = 1765436523;
constexpr int64_t kPeriod = 300;

class DrawBookTest : public ::testing::Test {
protected:
    DrawBookTest() {
        std::string error;
        store_ = SqliteDrawStore::open((dir_.path() / "draws.sqlite").string(), error);
    }

    testing_support::TempDir dir_;
    std::unique_ptr<SqliteDrawStore> store_;
    std::string error_;
};

// Consecutive issues at consecutive multiples of the period, newest first.
void ExpectUnbroken(const std::vector<StoredDraw>& newestFirst, int64_t period) {
    for (size_t i = 0; i + 1 < newestFirst.size(); ++i) {
        EXPECT_EQ(newestFirst[i].issue, newestFirst[i + 1].issue + 1);
        EXPECT_EQ(newestFirst[i].drawnAt, newestFirst[i + 1].drawnAt + period);
        EXPECT_EQ(newestFirst[i].drawnAt % period, 0);
    }
}

TEST_F(DrawBookTest, AFreshStoreGetsAHistoryEndingAtTheLatestMultiple) {
    DrawBook book(*store_, testing_support::EveryPeriod(kPeriod));
    ASSERT_TRUE(book.seedFreshHistory(kNow, error_));
    const auto draws = book.recent(1000);
    ASSERT_EQ(draws.size(), static_cast<size_t>(DrawBook::kFreshHistory));
    EXPECT_EQ(draws.front().drawnAt, LatestMultiple(kNow, kPeriod));
    ExpectUnbroken(draws, kPeriod);
    EXPECT_EQ(book.comingAfter(draws.front()).at, draws.front().drawnAt + kPeriod);
}

TEST_F(DrawBookTest, CatchesUpOnEveryDrawThatFellDue) {
    DrawBook book(*store_, testing_support::EveryPeriod(kPeriod));
    ASSERT_TRUE(book.seedFreshHistory(kNow, error_));
    const StoredDraw before = book.newest().value();
    EXPECT_EQ(book.makeDueDraws(kNow, error_), 0);
    EXPECT_EQ(book.makeDueDraws(before.drawnAt + 10 * kPeriod + 5, error_), 10);
    const auto draws = book.recent(1000);
    EXPECT_EQ(draws.front().issue, before.issue + 10);
    ExpectUnbroken(draws, kPeriod);
}

TEST_F(DrawBookTest, ARestartKeepsEveryDrawAndContinuesTheIssues) {
    std::vector<StoredDraw> before;
    {
        DrawBook book(*store_, testing_support::EveryPeriod(kPeriod));
        ASSERT_TRUE(book.seedFreshHistory(kNow, error_));
        ASSERT_EQ(book.makeDueDraws(kNow + 3 * kPeriod, error_), 3);
        before = book.recent(1000);
    }
    DrawBook again(*store_, testing_support::EveryPeriod(kPeriod));
    EXPECT_EQ(again.recent(1000), before);
    ASSERT_EQ(again.makeDueDraws(kNow + 4 * kPeriod, error_), 1);
    EXPECT_EQ(again.newest()->issue, before.front().issue + 1);
}

TEST_F(DrawBookTest, AnotherPeriodAfterARestartDrawsOnItsOwnMultiples) {
    {
        DrawBook book(*store_, testing_support::EveryPeriod(kPeriod));
        ASSERT_TRUE(book.seedFreshHistory(kNow, error_));
    }
    constexpr int64_t kShorter = 7;
    DrawBook book(*store_, testing_support::EveryPeriod(kShorter));
    const StoredDraw last = book.newest().value();
    ASSERT_GT(book.makeDueDraws(kNow + 60, error_), 0);
    const auto draws = book.recent(1000);
    for (const StoredDraw& draw : draws) {
        if (draw.issue > last.issue) {
            EXPECT_EQ(draw.drawnAt % kShorter, 0) << draw.issue;
        }
    }
    EXPECT_EQ(draws.front().issue - last.issue,
              (LatestMultiple(kNow + 60, kShorter) - LatestMultiple(last.drawnAt, kShorter)) /
                  kShorter);
}

TEST_F(DrawBookTest, ImportedDrawsEndOnePeriodBeforeTheFirstSimulatedOne) {
    DrawBook book(*store_, testing_support::EveryPeriod(kPeriod));
    ASSERT_TRUE(book.importHistory(
        {{41, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, {42, {}, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}}},
        kNow, error_));
    ASSERT_TRUE(book.seedFreshHistory(kNow, error_));
    ASSERT_EQ(book.makeDueDraws(kNow, error_), 1);
    const auto draws = book.recent(1000);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].issue, 43);
    EXPECT_EQ(draws[0].drawnAt, LatestMultiple(kNow, kPeriod));
    EXPECT_EQ(draws[1].cars, (CarOrder{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_NE(draws[1].seed, 0);
    ExpectUnbroken(draws, kPeriod);

    EXPECT_FALSE(book.importHistory({{50, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}, kNow, error_));
    EXPECT_FALSE(error_.empty());
}

TEST_F(DrawBookTest, AFullDiskLosesAndRepeatsNoIssue) {
    DrawBook book(*store_, testing_support::EveryPeriod(kPeriod));
    ASSERT_TRUE(book.seedFreshHistory(kNow, error_));
    const StoredDraw before = book.newest().value();
    store_->simulateFullDisk(true);
    EXPECT_EQ(book.makeDueDraws(kNow + 3 * kPeriod, error_), -1);
    EXPECT_FALSE(error_.empty());
    // Nothing of the failed write is visible, in memory or on disk, and the store still
    // takes writes once space is back.
    EXPECT_EQ(book.newest()->issue, before.issue);
    EXPECT_EQ(store_->newest(1, error_).value().front().issue, before.issue);
    EXPECT_EQ(book.makeDueDraws(kNow + 4 * kPeriod, error_), -1);
    store_->simulateFullDisk(false);
    EXPECT_EQ(book.makeDueDraws(kNow + 5 * kPeriod, error_), 5) << error_;
    const auto stored = store_->newest(1000, error_).value();
    EXPECT_EQ(stored.front().issue, before.issue + 5);
    EXPECT_EQ(stored.size(), static_cast<size_t>(DrawBook::kFreshHistory) + 5);
    ExpectUnbroken(stored, kPeriod);
}

TEST_F(DrawBookTest, KeepsOnlyTheNewestThousandInMemory) {
    DrawBook book(*store_, testing_support::EveryPeriod(1));
    ASSERT_TRUE(book.seedFreshHistory(kNow, error_));
    ASSERT_EQ(book.makeDueDraws(kNow + 1500, error_), 1500);
    EXPECT_EQ(book.recent(5000).size(), DrawBook::kKeptInMemory);
    EXPECT_EQ(store_->count(error_), 1600);
}

// A draw as a feed gives it, checked, at a local time.
Draw FedDraw(int64_t issue, const std::string& time,
             CarOrder cars = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
    return {issue, LocalDateTime::read(time), cars};
}

std::vector<int64_t> Issues(const std::vector<StoredDraw>& draws) {
    std::vector<int64_t> issues;
    for (const StoredDraw& draw : draws) {
        issues.push_back(draw.issue);
    }
    return issues;
}

TEST_F(DrawBookTest, TakesNewerFeedDrawsInIssueOrderAndFillsAGapWhenItComes) {
    DrawBook book(*store_, testing_support::EveryPeriod(kPeriod));
    std::vector<std::string> conflicts;
    EXPECT_EQ(
        book.takeFollowed({FedDraw(104, "2025-06-10 12:40:00"), FedDraw(101, "2025-06-10 12:25:00"),
                           FedDraw(102, "2025-06-10 12:30:00")},
                          conflicts, error_),
        3);
    EXPECT_EQ(Issues(book.recent(10)), (std::vector<int64_t>{104, 102, 101}));
    EXPECT_EQ(book.gaps(100), std::vector<int64_t>{103});
    EXPECT_EQ(LocalDateTimeText(book.newest()->drawnAt), "2025-06-10 12:40:00");
    EXPECT_NE(book.newest()->seed, 0);

    EXPECT_EQ(book.takeFollowed(
                  {FedDraw(104, "2025-06-10 12:40:00"), FedDraw(103, "2025-06-10 12:35:00")},
                  conflicts, error_),
              1);
    EXPECT_EQ(Issues(book.recent(10)), (std::vector<int64_t>{104, 103, 102, 101}));
    EXPECT_EQ(Issues(store_->newest(10, error_).value()), Issues(book.recent(10)));
    EXPECT_TRUE(book.gaps(100).empty());
    EXPECT_TRUE(conflicts.empty());
    EXPECT_EQ(book.storedCount(), 4u);
}

TEST_F(DrawBookTest, AStoredIssueIsNeverWrittenAgainAndOtherNumbersForItAreAConflict) {
    DrawBook book(*store_, testing_support::EveryPeriod(kPeriod));
    std::vector<std::string> conflicts;
    ASSERT_EQ(book.takeFollowed({FedDraw(101, "2025-06-10 12:25:00")}, conflicts, error_), 1);
    const StoredDraw first = book.newest().value();
    EXPECT_EQ(
        book.takeFollowed({FedDraw(101, "2025-06-10 12:25:00", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}),
                           FedDraw(102, "2025-06-10 12:30:00")},
                          conflicts, error_),
        1);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_NE(conflicts[0].find("101"), std::string::npos) << conflicts[0];
    EXPECT_EQ(store_->newest(2, error_).value().back(), first);
    // The same numbers again are no conflict.
    conflicts.clear();
    EXPECT_EQ(book.takeFollowed({FedDraw(101, "2025-06-10 12:25:00")}, conflicts, error_), 0);
    EXPECT_TRUE(conflicts.empty());
}

TEST_F(DrawBookTest, AnOlderFeedDrawThatFillsNoGapIsPassedOver) {
    DrawBook book(*store_, testing_support::EveryPeriod(kPeriod));
    std::vector<std::string> conflicts;
    ASSERT_EQ(book.takeFollowed(
                  {FedDraw(101, "2025-06-10 12:25:00"), FedDraw(102, "2025-06-10 12:30:00")},
                  conflicts, error_),
              2);
    EXPECT_EQ(book.takeFollowed({FedDraw(90, "2025-06-10 11:30:00")}, conflicts, error_), 0);
    EXPECT_EQ(store_->count(error_), 2);
}

TEST_F(DrawBookTest, Daily3GapsFollowTheDaysCount) {
    std::string error;
    GameProfile profile{300, IssueFormat::Daily3, DayWindow::Read("13:09-04:04", error)};
    DrawBook book(*store_, GameSchedule::Make(profile, error).value());
    std::vector<std::string> conflicts;
    ASSERT_EQ(book.takeFollowed({FedDraw(20250610179, "2025-06-11 03:59:00"),
                                 FedDraw(20250611002, "2025-06-11 13:14:00")},
                                conflicts, error_),
              2);
    EXPECT_EQ(book.gaps(100), (std::vector<int64_t>{20250610180, 20250611001}));
    // An issue the day's count does not have fills no gap.
    EXPECT_EQ(book.takeFollowed({FedDraw(20250610500, "2025-06-11 04:00:00")}, conflicts, error_),
              0);
}

TEST_F(DrawBookTest, GapsReachBackOverTheNewestThousandIssuesAndListTheNewest) {
    DrawBook book(*store_, testing_support::EveryPeriod(kPeriod));
    std::vector<std::string> conflicts;
    ASSERT_EQ(
        book.takeFollowed({FedDraw(1, "2025-06-10 00:00:00"), FedDraw(5000, "2025-06-27 08:35:00")},
                          conflicts, error_),
        2);
    const auto listed = book.gaps(100);
    ASSERT_EQ(listed.size(), 100u);
    EXPECT_EQ(listed.front(), 4900);
    EXPECT_EQ(listed.back(), 4999);
    // 5000 and the 999 issues before it.
    EXPECT_EQ(book.gaps(100000).size(), 999u);
}

TEST_F(DrawBookTest, AComingIssueTheFeedNamesHoldsUntilItsDrawIsIn) {
    DrawBook book(*store_, testing_support::EveryPeriod(kPeriod));
    EXPECT_EQ(book.coming(), std::nullopt);
    std::vector<std::string> conflicts;
    ASSERT_EQ(book.takeFollowed({FedDraw(101, "2025-06-10 12:25:00")}, conflicts, error_), 1);
    const int64_t at = *ReadLocalDateTime("2025-06-10 12:25:00");
    EXPECT_EQ(book.coming(), (ComingDraw{102, at + kPeriod}));
    book.nameComing(102, at + 7 * 60);
    EXPECT_EQ(book.coming(), (ComingDraw{102, at + 7 * 60}));
    book.nameComing(102, std::nullopt);
    EXPECT_EQ(book.coming(), (ComingDraw{102, at + kPeriod}));
    book.nameComing(102, at + 7 * 60);
    ASSERT_EQ(book.takeFollowed({FedDraw(102, "2025-06-10 12:31:00")}, conflicts, error_), 1);
    EXPECT_EQ(book.coming(), (ComingDraw{103, at + 2 * kPeriod}));
}

TEST_F(DrawBookTest, AFeedDrawIsPlausibleWithinThePeriodsElapsedAcrossADaysEnd) {
    std::string error;
    GameProfile profile{300, IssueFormat::Daily3, DayWindow::Read("09:00-23:50", error)};
    DrawBook book(*store_, GameSchedule::Make(profile, error).value());
    std::vector<std::string> conflicts;
    ASSERT_EQ(book.takeFollowed({FedDraw(20250610179, "2025-06-10 23:50:00")}, conflicts, error_),
              1);
    // 9 h 15 min later: 111 periods have elapsed, and three more are allowed.
    const int64_t now = *ReadLocalDateTime("2025-06-11 09:05:00");
    EXPECT_EQ(book.implausible(FedDraw(20250611002, "2025-06-11 09:05:00"), now), "");
    EXPECT_EQ(book.implausible(FedDraw(20250611114, "2025-06-11 09:05:00"), now), "");
    EXPECT_NE(
        book.implausible(FedDraw(20250611115, "2025-06-11 09:05:00"), now).find("超前 115 期"),
        std::string::npos);
    // Older than the newest: its time is not held against the newest's.
    EXPECT_EQ(book.implausible(FedDraw(20250610100, "2025-06-10 17:15:00"), now), "");
    EXPECT_NE(book.implausible(FedDraw(20250610180, "2025-06-10 23:55:00"), now).find("daily3"),
              std::string::npos);
    // A draw that names no time cannot be placed among the stored ones.
    const Draw untimed{20250611002, std::nullopt, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_NE(book.implausible(untimed, now).find("没有开奖时间"), std::string::npos);
    EXPECT_EQ(book.takeFollowed({untimed}, conflicts, error_), 0);
}

} // namespace
} // namespace zorlith
