// One contract, two stores: every case runs against SQLite and against a real PostgreSQL.
#include "drawing/draw_book.h"
#include "routes/token_book.h"
#include "store/open_service_store.h"
#include "store/postgres_draw_store.h"
#include "store/sqlite_draw_store.h"
#include "support/drawd_test_support.h"
#include "support/game_schedules.h"
#include "support/postgres_server.h"

#include <future>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace zorlith {
namespace {

// A fixed clock keeps every case repeatable. kPeriod spaces the draws of the schedules the books
// use, and kDay is the idle span the token case crosses.
constexpr int64_t kNow = 1765436523;
constexpr int64_t kPeriod = 300;
constexpr int64_t kDay = 24 * 3600;

// Chooses which opener the parameterised test builds. It also feeds PrintTo and the test names.
enum class Kind { Sqlite, Postgres };

// Builds a draw from its issue alone. The second field is issue times kPeriod (issue 5 gives
// 1500), the cars run 1 to 10, and the last field is the issue. So two calls with one issue
// compare equal, and the hand-written upgrade row (5, 1500, ..., 5) reads back as Draw(5).
StoredDraw Draw(int64_t issue) {
    return {issue, issue * kPeriod, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, static_cast<int32_t>(issue)};
}

// Opens the store under test, as often as a case asks (a reopening stands for a restart).
class StoreOpener {
public:
    virtual ~StoreOpener() = default;
    // Returns null and fills error on failure. Each call opens a new store over the same data, so
    // a case can drop one store and reopen to check that writes persist.
    virtual std::unique_ptr<ServiceStore> open(std::string& error) = 0;
};

class SqliteOpener : public StoreOpener {
public:
    std::unique_ptr<ServiceStore> open(std::string& error) override {
        // Every open uses the same file in this opener's temporary directory, so a reopened store
        // sees earlier writes. The directory lives as long as the opener.
        return SqliteDrawStore::open((dir_.path() / "draws.sqlite").string(), error);
    }

private:
    testing_support::TempDir dir_;
};

class PostgresOpener : public StoreOpener {
public:
    // Takes the address of a database made fresh for one case. Every open connects to that same
    // database.
    explicit PostgresOpener(std::string address) : address_(std::move(address)) {}
    std::unique_ptr<ServiceStore> open(std::string& error) override {
        return PostgresDrawStore::open(address_, error);
    }

private:
    std::string address_;
};

// One row of the contract: a name used in the test name, and a function that runs the whole case
// against any opener.
struct ContractCase {
    const char* name;
    void (*run)(StoreOpener& opener);
};

// Lets gtest show the row by its name in failure messages instead of dumping its bytes.
void PrintTo(const ContractCase& contractCase, std::ostream* out) {
    *out << contractCase.name;
}

void PrintTo(Kind kind, std::ostream* out) {
    *out << (kind == Kind::Sqlite ? "SQLite" : "PostgreSQL");
}

// A store that works logs nothing about its tokens.
LogLine NoLog() {
    // Any logged line fails the current test, so a TokenBook built with this sink proves the store
    // gave it nothing to report.
    return [](const std::string& line) { ADD_FAILURE() << "logged: " << line; };
}

// Records a non-fatal failure with the store's error but still returns the null, since ASSERT
// cannot leave a function that returns a value. Callers follow with ASSERT_TRUE to stop.
std::unique_ptr<ServiceStore> OpenOrFail(StoreOpener& opener) {
    std::string error;
    auto store = opener.open(error);
    EXPECT_TRUE(store) << error;
    return store;
}

// Each entry runs twice, once per Kind, through the Combine in the instantiation below.
const ContractCase kCases[] = {
    {"AppendedDrawsComeBackNewestFirst",
     [](StoreOpener& opener) {
         auto store = OpenOrFail(opener);
         ASSERT_TRUE(store);
         std::string error;
         // A fresh store is empty: count gives zero, not a failure.
         EXPECT_EQ(store->count(error), 0);
         ASSERT_EQ(store->append({Draw(1), Draw(2), Draw(3)}, error), AppendOutcome::Committed)
             << error;
         // newest(n) gives at most n draws, highest issue first, so of issues 1 to 3 it gives 3
         // then 2.
         const auto newest = store->newest(2, error);
         ASSERT_TRUE(newest) << error;
         EXPECT_EQ(*newest, (std::vector<StoredDraw>{Draw(3), Draw(2)}));
         EXPECT_EQ(store->count(error), 3);
     }},
    {"AnIssueStoredTwiceRefusesTheWholeWrite",
     [](StoreOpener& opener) {
         auto store = OpenOrFail(opener);
         ASSERT_TRUE(store);
         std::string error;
         ASSERT_EQ(store->append({Draw(1), Draw(2)}, error), AppendOutcome::Committed);
         // again differs from the stored issue 2 only in its cars.
         StoredDraw again = Draw(2);
         again.cars = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
         // The append is all or nothing. Issue 3 is new, but it travels with a different draw for
         // issue 2, so the whole batch reports IssueTaken.
         EXPECT_EQ(store->append({Draw(3), again}, error), AppendOutcome::IssueTaken);
         // Neither the new issue before the conflict nor the conflicting draw was written.
         EXPECT_EQ(store->count(error), 2);
         EXPECT_EQ(store->newest(1, error).value(), std::vector<StoredDraw>{Draw(2)});
         // The refused batch left issue 3 free, so appending it alone now commits.
         EXPECT_EQ(store->append({Draw(3)}, error), AppendOutcome::Committed) << error;
     }},
    {"ASecondDrawerReadsTheDrawsInsteadOfDrawingThemAgain",
     [](StoreOpener& opener) {
         auto store = OpenOrFail(opener);
         ASSERT_TRUE(store);
         std::string error;
         // Two books over one store stand for two processes sharing it. EveryPeriod(kPeriod)
         // schedules one draw each period.
         DrawBook first(*store, testing_support::EveryPeriod(kPeriod));
         DrawBook second(*store, testing_support::EveryPeriod(kPeriod));
         ASSERT_TRUE(first.seedFreshHistory(kNow, error)) << error;
         // The second seeding finds the history the first wrote and reads it rather than adding to
         // it, so both books report the same newest draw.
         ASSERT_TRUE(second.seedFreshHistory(kNow, error)) << error;
         EXPECT_EQ(second.newest(), first.newest());
         // Moving two periods on makes the first book draw two issues.
         ASSERT_EQ(first.makeDueDraws(kNow + 2 * kPeriod, error), 2) << error;
         // The second book's memory is behind; it continues after the stored draws.
         EXPECT_EQ(second.makeDueDraws(kNow + 3 * kPeriod, error), 1) << error;
         // Counted from the newest, the entry after the second book's own draw is the first book's
         // latest. So the second drew on top of it rather than repeating it.
         EXPECT_EQ(second.recent(3)[1], first.newest().value());
         // kFreshHistory is seeded once, plus two and one new draws. A second seeding that wrote
         // again would raise the count.
         EXPECT_EQ(store->count(error), DrawBook::kFreshHistory + 3);
     }},
    {"TokensLiveAcrossBooksAndExpireAfterADayIdle",
     [](StoreOpener& opener) {
         auto store = OpenOrFail(opener);
         ASSERT_TRUE(store);
         TokenBook issuer(*store, NoLog());
         // The token's first use, kNow, is recorded in the store as it is issued.
         const std::string token = issuer.issue(kNow);
         TokenBook other(*store, NoLog());
         // other never issued the token, so it reads the store. At kNow + kDay - 1 the token is
         // one second short of a day idle and is accepted.
         EXPECT_TRUE(other.use(token, kNow + kDay - 1));
         EXPECT_FALSE(other.use("unknown", kNow));
         // Used through the other book: the issuer's memory is idle, the store is not.
         EXPECT_TRUE(issuer.use(token, kNow + kDay + 10));
         // A new book at kNow plus three days sees the last use at kNow + kDay + 10, nearly two
         // days earlier, and refuses the token.
         EXPECT_FALSE(TokenBook(*store, NoLog()).use(token, kNow + 3 * kDay));
     }},
    {"ATokenSaveNeverMovesItsUseBack",
     [](StoreOpener& opener) {
         auto store = OpenOrFail(opener);
         ASSERT_TRUE(store);
         std::string error;
         ASSERT_TRUE(store->saveToken("t", 100, error)) << error;
         // A save keeps the later of the stored and given times, so after 100 and then 50 the last
         // use stays 100.
         ASSERT_TRUE(store->saveToken("t", 50, error)) << error;
         EXPECT_EQ(store->tokenLastUse("t", error), 100);
         // A token the store lacks gives an empty optional and leaves error untouched, as the next
         // check requires.
         EXPECT_FALSE(store->tokenLastUse("other", error).has_value());
         EXPECT_EQ(error, "") << "a token the store does not hold is no failure";
     }},
    {"ForgettingDropsIdleTokensAndThoseBeyondTheBound",
     [](StoreOpener& opener) {
         auto store = OpenOrFail(opener);
         ASSERT_TRUE(store);
         std::string error;
         ASSERT_TRUE(store->saveToken("a", 10, error));
         ASSERT_TRUE(store->saveToken("b", 20, error));
         ASSERT_TRUE(store->saveToken("c", 30, error));
         ASSERT_TRUE(store->saveToken("d", 40, error));
         // With 15 and 2, a (10) is older than 15 and goes. Of b, c and d only the two most recent
         // fit the bound, so b (20) goes too.
         ASSERT_TRUE(store->forgetTokens(15, 2, error)) << error;
         EXPECT_FALSE(store->tokenLastUse("a", error).has_value());
         EXPECT_FALSE(store->tokenLastUse("b", error).has_value());
         EXPECT_EQ(store->tokenLastUse("c", error), 30);
         EXPECT_EQ(store->tokenLastUse("d", error), 40);
         EXPECT_EQ(error, "");
     }},
    {"ADisagreementIsKeptOnceNewestFirstWithTheStoredDraw",
     [](StoreOpener& opener) {
         std::string error;
         const CarOrder other{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
         // Issues 5 and 6 come from different sources with the same other order. Their final
         // member, stored, is left empty here.
         const FeedConflict first{5, "http://a/feed?k=***", other, kNow, std::nullopt};
         const FeedConflict second{6, "http://b/feed", other, kNow + 1, std::nullopt};
         {
             auto store = OpenOrFail(opener);
             ASSERT_TRUE(store);
             ASSERT_EQ(store->append({Draw(5)}, error), AppendOutcome::Committed) << error;
             // keepConflict gives true when it records a new disagreement and false for a repeat.
             EXPECT_EQ(store->keepConflict(first, error), true) << error;
             EXPECT_EQ(store->keepConflict(second, error), true) << error;
             // The same issue, source and numbers again, even seen later, is kept once.
             FeedConflict again = first;
             again.seenAt = kNow + 100;
             // Only seenAt differs, and it is not part of what makes two conflicts the same.
             EXPECT_EQ(store->keepConflict(again, error), false) << error;
         }
         // The reopened store must still hold both conflicts, so they are persisted and not only
         // kept in memory.
         auto reopened = OpenOrFail(opener);
         ASSERT_TRUE(reopened);
         EXPECT_EQ(reopened->conflictCount(error), 2);
         FeedConflict storedFirst = first;
         // Issue 5 was appended, so reading back fills stored from Draw(5). Issue 6 has no draw,
         // so second's stored stays empty.
         storedFirst.stored = Draw(5).cars;
         // Newest first puts second (issue 6, seen a second later) before first. A limit of 1
         // keeps only second.
         EXPECT_EQ(reopened->conflicts(10, error).value(),
                   (std::vector<FeedConflict>{second, storedFirst}));
         EXPECT_EQ(reopened->conflicts(1, error).value(), std::vector<FeedConflict>{second});
     }},
    {"MigrationsAreAppliedOnceAndKeepTheData",
     [](StoreOpener& opener) {
         std::string error;
         std::optional<int> version;
         {
             auto store = OpenOrFail(opener);
             ASSERT_TRUE(store);
             // Opening has already run the migrations, so a version of at least 1 shows one took
             // effect.
             version = store->schemaVersion(error);
             ASSERT_TRUE(version) << error;
             EXPECT_GE(*version, 1);
             ASSERT_EQ(store->append({Draw(7)}, error), AppendOutcome::Committed);
         }
         auto reopened = OpenOrFail(opener);
         ASSERT_TRUE(reopened);
         // Reopening must report the same version and keep the draw written before, so no
         // migration repeats or wipes data.
         EXPECT_EQ(reopened->schemaVersion(error), version);
         EXPECT_EQ(reopened->newest(5, error).value(), std::vector<StoredDraw>{Draw(7)});
     }},
};

// The server of every PostgreSQL case, started once for the program.
testing_support::PostgresServer& Server() {
    // A function-local static starts the server on first call only, and SQLite cases never call
    // it. failure() reports why the server could not start.
    static testing_support::PostgresServer server;
    return server;
}

// Each parameter pairs a store kind with a contract case.
class StoreContractTest : public ::testing::TestWithParam<std::tuple<Kind, ContractCase>> {};

TEST_P(StoreContractTest, Holds) {
    const auto& [kind, contractCase] = GetParam();
    std::unique_ptr<StoreOpener> opener;
    if (kind == Kind::Sqlite) {
        opener = std::make_unique<SqliteOpener>();
    } else {
        // A missing server fails the PostgreSQL cases rather than skipping them.
        ASSERT_EQ(Server().failure(), "") << "the PostgreSQL cases need a real server";
        std::string error;
        // Named after the case: the cases run side by side, each in a process of its own.
        const std::string address =
            Server().freshDatabase(std::string("contract_") + contractCase.name, error);
        ASSERT_NE(address, "") << error;
        opener = std::make_unique<PostgresOpener>(address);
    }
    // The opener lives for the whole case, so a SQLite case's directory outlasts every store the
    // case opens.
    contractCase.run(*opener);
}

INSTANTIATE_TEST_SUITE_P(BothStores, StoreContractTest,
                         ::testing::Combine(::testing::Values(Kind::Sqlite, Kind::Postgres),
                                            ::testing::ValuesIn(kCases)),
                         [](const ::testing::TestParamInfo<StoreContractTest::ParamType>& row) {
                             // Produces names such as Sqlite_AppendedDrawsComeBackNewestFirst.
                             // gtest accepts them because the case names hold only letters.
                             return std::string(std::get<0>(row.param) == Kind::Sqlite
                                                    ? "Sqlite_"
                                                    : "Postgres_") +
                                    std::get<1>(row.param).name;
                         });

TEST(SqliteUpgradeTest, ADatabaseWrittenBeforeVersionsWereKeptIsAdoptedWithItsDraws) {
    testing_support::TempDir dir;
    const std::string path = (dir.path() / "old.sqlite").string();
    sqlite3* db = nullptr;
    // Writes draws and tokens tables by hand with no record of a schema version.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE draws (issue INTEGER PRIMARY KEY, drawn_at INTEGER NOT "
                           "NULL, numbers TEXT NOT NULL, seed INTEGER NOT NULL);"
                           "CREATE TABLE tokens (token TEXT PRIMARY KEY, last_use INTEGER NOT "
                           "NULL);"
                           "INSERT INTO draws VALUES (5, 1500, '01,02,03,04,05,06,07,08,09,10', 5);"
                           "INSERT INTO tokens VALUES ('kept', 99);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string error;
    // Opening must adopt this file. Its version must equal a fresh file's, and both hand-written
    // rows must read back.
    auto store = SqliteDrawStore::open(path, error);
    ASSERT_TRUE(store) << error;
    auto fresh = SqliteDrawStore::open((dir.path() / "fresh.sqlite").string(), error);
    ASSERT_TRUE(fresh) << error;
    EXPECT_EQ(store->schemaVersion(error), fresh->schemaVersion(error));
    EXPECT_EQ(store->newest(5, error).value(), std::vector<StoredDraw>{Draw(5)});
    EXPECT_EQ(store->tokenLastUse("kept", error), 99);
}

TEST(SqliteDamageTest, ARowWhoseNumbersAreNoCarOrderIsRefusedWhereItIsRead) {
    testing_support::TempDir dir;
    const std::string path = (dir.path() / "damaged.sqlite").string();
    std::string error;
    {
        auto store = SqliteDrawStore::open(path, error);
        ASSERT_TRUE(store) << error;
        // Two valid rows go in through the store before the file is edited directly.
        ASSERT_EQ(store->append({Draw(7), Draw(8)}, error), AppendOutcome::Committed) << error;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The edited order repeats car 01, so it is no longer a car order.
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE draws SET numbers = '01,01,03,04,05,06,07,08,09,10' "
                           "WHERE issue = 7",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto store = SqliteDrawStore::open(path, error);
    ASSERT_TRUE(store) << error;
    // Reading only issue 8 succeeds, because a damaged row fails only the reads that reach it.
    EXPECT_EQ(store->newest(1, error).value(), std::vector<StoredDraw>{Draw(8)});
    error.clear();
    // Reading two rows reaches issue 7, so the whole read fails and its error must contain the
    // expected marker.
    EXPECT_FALSE(store->newest(2, error));
    EXPECT_NE(error.find("第 7 期"), std::string::npos) << error;
}

// A fresh PostgreSQL database for one test, or "" with the test failed.
std::string FreshPostgres(const std::string& name) {
    // Records a failure and returns "" rather than asserting, so the caller's ASSERT_NE is what
    // stops the test.
    if (!Server().failure().empty()) {
        ADD_FAILURE() << "this test needs a real PostgreSQL server: " << Server().failure();
        return "";
    }
    std::string error;
    const std::string address = Server().freshDatabase(name, error);
    EXPECT_NE(address, "") << error;
    return address;
}

// A call stuck behind another session's lock holds one connection; the others serve on.
TEST(PostgresPoolTest, ACallWaitingOnALockDoesNotHoldTheOthers) {
    const std::string address = FreshPostgres("pool_waits");
    ASSERT_NE(address, "");
    std::string error;
    auto store = PostgresDrawStore::open(address, error);
    ASSERT_TRUE(store) << error;
    ASSERT_EQ(store->append({Draw(1)}, error), AppendOutcome::Committed) << error;
    // A session outside the store takes an exclusive lock on tokens inside an open transaction and
    // holds it until the commit below.
    pqxx::connection other(address);
    pqxx::work locking(other);
    locking.exec("LOCK TABLE tokens IN ACCESS EXCLUSIVE MODE");
    // saveToken touches tokens, so this call blocks on the lock and occupies one of the store's
    // connections.
    auto waiting = std::async(std::launch::async, [&] {
        std::string saveError;
        return store->saveToken("t", 100, saveError);
    });
    // The wait shows on the server before the other calls are made.
    pqxx::connection watcher(address);
    // Polled from a third session, since the locking session is busy in its transaction. An
    // ungranted row in pg_locks proves the save is waiting.
    pqxx::nontransaction watch(watcher);
    ASSERT_TRUE(testing_support::WaitFor([&] {
        return watch.exec1("SELECT COUNT(*) FROM pg_locks WHERE NOT granted")[0].as<int>() > 0;
    }));
    // count and newest read only draws, so they can finish if the store gives them another
    // connection. count must be 1 after the single append.
    auto others = std::async(std::launch::async, [&] {
        std::string otherError;
        return store->count(otherError).value_or(-1) == 1 &&
               store->newest(1, otherError).has_value();
    });
    const bool servedMeanwhile =
        others.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Committing frees the lock, so the waiting save can finish and its result can be checked.
    locking.commit();
    EXPECT_TRUE(servedMeanwhile) << "a call waited for another's connection";
    EXPECT_TRUE(others.get());
    EXPECT_TRUE(waiting.get());
}

// A token the store cannot look up is refused, as an unknown one, and the failure is logged.
TEST(PostgresTokenFailureTest, ALookupThatFailsIsRefusedAndLogged) {
    const std::string address = FreshPostgres("token_failure");
    ASSERT_NE(address, "");
    std::string error;
    auto store = PostgresDrawStore::open(address, error);
    ASSERT_TRUE(store) << error;
    std::vector<std::string> logged;
    // The sink collects lines so the test can count them.
    TokenBook tokens(*store, [&](const std::string& line) { logged.push_back(line); });
    {
        pqxx::connection other(address);
        // Dropping tokens from another session makes every later lookup by the store fail.
        pqxx::nontransaction(other).exec("DROP TABLE tokens");
    }
    EXPECT_FALSE(tokens.use("issued-before-a-restart", kNow));
    EXPECT_FALSE(tokens.use("another", kNow));
    // Two failed lookups give exactly one logged line.
    ASSERT_EQ(logged.size(), 1u);
    // The line must carry the expected marker and name the missing table.
    EXPECT_NE(logged.front().find("令牌存储失败"), std::string::npos) << logged.front();
    EXPECT_NE(logged.front().find("tokens"), std::string::npos) << logged.front();
}

TEST(StoreLocationTest, ReadsBothKindsAndRefusesOthers) {
    std::string error;
    const auto sqlite = StoreLocation::parse("sqlite:/tmp/x.sqlite", error);
    ASSERT_TRUE(sqlite);
    EXPECT_EQ(sqlite->kind, StoreLocation::Kind::Sqlite);
    EXPECT_EQ(sqlite->target, "/tmp/x.sqlite");
    const auto postgres = StoreLocation::parse("postgresql://u:secret@h/db", error);
    ASSERT_TRUE(postgres);
    EXPECT_EQ(postgres->kind, StoreLocation::Kind::Postgres);
    EXPECT_EQ(postgres->target, "postgresql://u:secret@h/db");
    // display() must leave out the password in the address.
    EXPECT_EQ(postgres->display().find("secret"), std::string::npos) << postgres->display();
    // An empty path and an unknown scheme are refused, and a refusal fills error.
    EXPECT_FALSE(StoreLocation::parse("sqlite:", error));
    EXPECT_FALSE(StoreLocation::parse("mysql://h/db", error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace zorlith
