// Every way zorlith-drawd refuses to start, one named row each: what the start meets, the exit
// code (2 for options it cannot use, 1 for a place it cannot take: an address, a database), and
// the words of its reason on standard error. A refused start says nothing on standard output,
// never says it started, and leaves what it met as it was.
#include "support/drawd_fixture.h"
#include "support/row_name.h"
#include "support/sqlite_damage.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// Declared ahead so that RefusedStart, StartRefusal and the set-up helpers can name the fixture by
// reference before its body is defined.
class StartRefusalTest;

// The refused start, as a row's set-up prepares it.
struct RefusedStart {
    // Options the refused start gets beyond what arguments() builds from how; empty for rows that
    // change only how.
    std::vector<std::string> args{};
    // Program, database, listen address, store and log name for the refused start; rows leave most
    // members at their defaults and set only what the case needs.
    DrawdStart how{};
    // Whether the reason is all it writes to standard error (a usage error), or may follow
    // lines of its start.
    bool alone = true;
    // What else must hold after the refusal, given its standard error: what it met is
    // unchanged, what ran still runs.
    std::function<void(const std::string& err)> afterwards{};
};

// One named row: a set-up that prepares the scene and returns the start, the exit code the start
// must end with, and the words that one line of standard error must all contain.
struct StartRefusal {
    std::string name;
    std::function<RefusedStart(StartRefusalTest&)> setUp;
    int exitCode;
    std::vector<std::string> says;
};

// Lets gtest print a row by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const StartRefusal& row, std::ostream* out) {
    *out << row.name;
}

// Re-exports protected fixture members and wraps the rest as public, so free set-up functions such
// as HeldDatabase and ForeignWal can drive the fixture through the reference they are given.
class StartRefusalTest : public DrawdFixture, public ::testing::WithParamInterface<StartRefusal> {
public:
    using DrawdFixture::db;
    using DrawdFixture::rows;
    using DrawdFixture::startServing;
    // Forwards to the fixture's temporary directory, where rows put keys, imports, links and
    // backups.
    const std::filesystem::path& dir() const { return dir_.path(); }
    int port() const { return port_; }
    bool waitForIssue(int64_t issue) const { return DrawdFixture::waitForIssue(issue); }
    int64_t newestIssue() const { return DrawdFixture::newestIssue(); }
    // Services a row keeps running while the refused one starts.
    std::vector<std::unique_ptr<DrawdProcess>> running;
};

// Options only.
std::function<RefusedStart(StartRefusalTest&)> Options(std::vector<std::string> args) {
    // The args are captured by value so the returned set-up stays valid after the row list's
    // temporaries are gone; it ignores the fixture.
    return [args](StartRefusalTest&) { return RefusedStart{.args = args}; };
}

// Builds count follow sources whose feed paths differ by index, so Sources(5) gives five distinct
// URLs rather than one URL five times.
std::vector<std::string> Sources(int count) {
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        args.insert(args.end(), {"--source", "follow:http://127.0.0.1:9/feed" + std::to_string(i)});
    }
    return args;
}

// Takes args by value and appends more, so one Sources list can gain extra options inline inside a
// row.
std::vector<std::string> With(std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A first service holds the database; the second names it as `otherName` makes it.
std::function<RefusedStart(StartRefusalTest&)>
HeldDatabase(std::function<std::string(const std::filesystem::path& db)> otherName) {
    // The first service goes into test.running, so it stays alive until the fixture is destroyed
    // and the second start meets a database that is still held.
    return [otherName](StartRefusalTest& test) {
        test.running.push_back(test.startServing());
        // The raw pointer stays valid as running grows, because the vector moves only the
        // unique_ptr, never the process it owns.
        DrawdProcess* first = test.running.back().get();
        return RefusedStart{.args = {},
                            .how = {.db = otherName(test.db()), .logName = "second.log"},
                            .alone = false,
                            .afterwards = [first](const std::string&) {
                                // A refused second start must not disturb the holder: the first
                                // service is still running afterwards.
                                EXPECT_TRUE(first->running()) << first->log();
                            }};
    };
}

// A store of many draws with a page among the oldest overwritten.
RefusedStart DamagedFile(StartRefusalTest& test) {
    // The store is filled before any service starts, so the refused start is the first to open the
    // damaged file.
    WriteManyDraws(test.db());
    DamagePage(test.db(), kDamagedPage);
    return {.args = {"--hold-draws"}, .alone = false};
}

// A backup of a cleanly stopped service put back by rename after the service was killed with a
// draw in its -wal: the -wal beside it is not its own and must be neither replayed nor changed.
RefusedStart ForeignWal(StartRefusalTest& test) {
    // The backup sits in the test directory beside the database, so a rename can replace the
    // database file later.
    const std::string backup = (test.dir() / "backup.sqlite").string();
    const std::string wal = test.db() + "-wal";
    {
        // The scope bounds the first process's lifetime, so it is gone before the database is
        // copied as a backup.
        auto first = test.startServing({"--hold-draws", "--period", "1"});
        first->kill(SIGTERM);
        // SIGTERM must end in exit 0; that clean stop is what makes the copied file a backup of a
        // cleanly stopped service.
        EXPECT_EQ(first->waitExit(10s), 0) << first->log();
    }
    // The backup's bytes are read here so the afterwards check can prove the refused start wrote
    // nothing into the file.
    std::filesystem::copy_file(test.db(), backup);
    const std::string backupBytes = ReadWholeFile(backup);
    {
        // The second service opens the same database again; its draws from here on are the ones
        // the backup lacks.
        auto second =
            test.startServing({"--hold-draws", "--period", "1"}, {.logName = "second.log"});
        // SIGUSR1 asks for a draw; waiting for the next issue makes sure the draw is stored before
        // the kill.
        const int64_t next = test.newestIssue() + 1;
        second->kill(SIGUSR1);
        EXPECT_TRUE(test.waitForIssue(next)) << second->log();
        // SIGKILL gives no chance of a clean close, so the draw stays in the -wal beside the
        // database file.
        second->kill(SIGKILL);
        second->waitExit(10s);
    }
    // A non-empty -wal shows the scene holds a draw that the backup does not have.
    EXPECT_GT(std::filesystem::file_size(wal), 0u);
    const std::string walBytes = ReadWholeFile(wal);
    // The rename puts the old backup where the database was while the newer -wal stays beside it,
    // which is the foreign -wal the row is about.
    std::filesystem::rename(backup, test.db());
    return {.args = {"--hold-draws"},
            .how = {.logName = "again.log"},
            .alone = false,
            .afterwards = [db = test.db(), wal, backupBytes, walBytes](const std::string& err) {
                // The reason names the -wal it will not replay.
                EXPECT_NE(err.find(wal), std::string::npos) << err;
                // Both files compared byte for byte: the refusal neither replayed the -wal into
                // the database nor changed the -wal.
                EXPECT_TRUE(ReadWholeFile(db) == backupBytes);
                EXPECT_TRUE(ReadWholeFile(wal) == walBytes);
            }};
}

TEST_P(StartRefusalTest, EndsTheStartWithItsReason) {
    const StartRefusal& row = GetParam();
    // A set-up may start services and run EXPECTs of its own; it runs before the refused start it
    // describes.
    const RefusedStart refused = row.setUp(*this);
    // Stops here if the set-up failed, so a broken scene is not reported as a wrong refusal.
    ASSERT_FALSE(HasFailure()) << "the row's set-up failed";
    // Runs the refused start to its exit with a 30 second limit; arguments() builds the command
    // line from the row's args and its DrawdStart.
    const auto result = RunToEnd(refused.how.program, arguments(refused.args, refused.how), 30s);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    // A refused start must write nothing to standard output, whatever it writes to standard error.
    EXPECT_EQ(result.out, "");
    const std::string& text = result.err;
    std::vector<std::string> lines;
    // Splits standard error on newlines without yielding a trailing empty line: for "a\nb\n" at
    // goes 0, 2, 4, giving "a" and "b" and stopping at 4, the size; for "a\nb" the missing newline
    // makes end the size, so "b" is still taken.
    for (size_t at = 0, end = 0; at < text.size(); at = end + 1) {
        end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
    }
    // The reason is one line that holds every word of the row.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        // Every word must be found on the same line; words spread over different lines do not
        // count. Empty standard error gives no lines, so the check fails.
        return std::all_of(row.says.begin(), row.says.end(), [&](const std::string& word) {
            return line.find(word) != std::string::npos;
        });
    })) << text;
    if (refused.alone) {
        // For a usage error the reason must be the only line, not the last of a start's log.
        EXPECT_EQ(lines.size(), 1u) << text;
    }
    // The check behind the header's rule that a refused start never says it started, made on all
    // of standard error.
    EXPECT_EQ(text.find("已启动"), std::string::npos) << text;
    // Runs last, after exit code and reason have been checked, since it may start further services
    // on the same directory.
    if (refused.afterwards) {
        refused.afterwards(text);
    }
}

// RowName names each generated test after its row, so a failure reads as the row's name rather
// than an index.
INSTANTIATE_TEST_SUITE_P(
    Rows, StartRefusalTest,
    ::testing::Values(
        // Options it cannot use: one line on standard error, exit 2.
        StartRefusal{"AnUnknownOption", Options({"--bogus", "1"}), 2, {"--bogus"}},
        StartRefusal{"APeriodOfZero", Options({"--period", "0"}), 2, {"--period"}},
        StartRefusal{"APeriodWithoutItsValue", Options({"--period"}), 2, {"--period"}},
        StartRefusal{"AnAddressWithoutAPort",
                     [](StartRefusalTest&) { return RefusedStart{.how = {.listen = "127.0.0.1"}}; },
                     2,
                     {"--listen"}},
        StartRefusal{"Daily3WithMoreThan999DrawsADay",
                     Options({"--issue-format", "daily3", "--period", "60"}),
                     2,
                     {"999"}},
        StartRefusal{
            "Daily3WithAWindowOf1000Draws",
            Options({"--issue-format", "daily3", "--day-window", "00:00-16:39", "--period", "60"}),
            2,
            {"1000"}},
        StartRefusal{
            "ADayWindowAtHour25", Options({"--day-window", "25:00-04:00"}), 2, {"--day-window"}},
        StartRefusal{
            "AnUnknownIssueFormat", Options({"--issue-format", "daily4"}), 2, {"--issue-format"}},
        StartRefusal{
            "AStoreOfAnUnknownKind",
            [](StartRefusalTest&) { return RefusedStart{.how = {.store = "mysql://h/db"}}; },
            2,
            {"--store"}},
        StartRefusal{"BothStoreAndDb",
                     [](StartRefusalTest& test) {
                         // Only --store is given here, so the --db the reason must also name comes
                         // from the command line that arguments() builds.
                         return RefusedStart{.args = {"--store", "sqlite:" + test.db()}};
                     },
                     2,
                     {"--store", "--db"}},
        StartRefusal{"AFeedAddressOtherThanHttp",
                     Options({"--source", "follow:file:///etc/passwd"}),
                     2,
                     {"http://"}},
        StartRefusal{"FiveSources", Options(Sources(5)), 2, {"最多给 4 个结果源"}},
        StartRefusal{"AQuorumAboveTheSources",
                     Options(With(Sources(2), {"--quorum", "3"})),
                     2,
                     {"--quorum"}},
        StartRefusal{
            "AQuorumOfZero", Options(With(Sources(2), {"--quorum", "0"})), 2, {"--quorum"}},
        StartRefusal{"AQuorumWithoutFeeds", Options({"--quorum", "2"}), 2, {"--quorum"}},
        StartRefusal{
            "TwoFormatsForThreeSources",
            Options(With(Sources(3), {"--feed-format", "expect", "--feed-format", "predraw"})),
            2,
            {"--feed-format"}},
        StartRefusal{"SimulateAmongFeeds",
                     Options(With(Sources(1), {"--source", "simulate"})),
                     2,
                     {"follow:URL"}},
        StartRefusal{"ATrustedProxyThatIsNoAddress",
                     Options({"--trusted-proxy", "nginx"}),
                     2,
                     {"--trusted-proxy"}},
        // Files it cannot use: exit 2 with what is wrong with them.
        StartRefusal{"ASigningKeyThatIsNotHex",
                     [](StartRefusalTest& test) {
                         // A short key file whose content the row expects to be refused as no hex
                         // Ed25519 private key.
                         std::ofstream(test.dir() / "not-a-key") << "0123\n";
                         return RefusedStart{
                             .args = {"--signing-key", (test.dir() / "not-a-key").string()},
                             .alone = false};
                     },
                     2,
                     {"不是十六进制的 Ed25519 私钥"}},
        StartRefusal{"AMissingSigningKey",
                     [](StartRefusalTest& test) {
                         // A path that nothing in this row creates, so the key file cannot be
                         // read.
                         return RefusedStart{
                             .args = {"--signing-key", (test.dir() / "missing").string()},
                             .alone = false};
                     },
                     2,
                     {"无法读取签名密钥文件"}},
        StartRefusal{"AnImportIntoAStoreThatHasDraws",
                     [](StartRefusalTest& test) {
                         // The import file exists before the first service starts, so that service
                         // imports it into the fresh store and stops cleanly.
                         const auto draws = test.dir() / "draws.txt";
                         std::ofstream(draws) << "701882 09 07 03 08 02 01 10 05 06 04\n";
                         auto first = test.startServing({"--import", draws.string()});
                         first->kill(SIGTERM);
                         EXPECT_EQ(first->waitExit(10s), 0) << first->log();
                         // The same import again, now into a store that already holds the draw; it
                         // gets its own log.
                         return RefusedStart{.args = {"--import", draws.string()},
                                             .how = {.logName = "again.log"},
                                             .alone = false};
                     },
                     2,
                     {"已有开奖记录"}},
        StartRefusal{"AMalformedImport",
                     [](StartRefusalTest& test) {
                         // The second line has one number fewer than the others and the fourth
                         // repeats a number; the first bad line, the second, is the one the reason
                         // names.
                         const auto draws = test.dir() / "draws.txt";
                         std::ofstream(draws) << "701882 09 07 03 08 02 01 10 05 06 04\n"
                                                 "701883 07 04 06 02 10 08 01 05 03\n"
                                                 "701884 02 04 10 05 07 09 08 01 03 06\n"
                                                 "701885 02 02 10 05 07 09 08 01 03 06\n";
                         return RefusedStart{
                             .args = {"--import", draws.string()},
                             .alone = false,
                             .afterwards = [&test, draws](const std::string& err) {
                                 // Only the first bad line is named; the file is refused whole, so
                                 // a sound import into the same database is still accepted.
                                 EXPECT_EQ(err.find("第 1 行"), std::string::npos) << err;
                                 // Rewrites the file with only its sound first line before the
                                 // sound import.
                                 std::ofstream(draws) << "701882 09 07 03 08 02 01 10 05 06 04\n";
                                 auto drawd = test.startServing({"--import", draws.string()},
                                                                {.logName = "sound.log"});
                                 // The sound line's draw is present, so the refused import left
                                 // nothing behind that blocked a later import.
                                 EXPECT_TRUE(test.rows().count(701882)) << drawd->log();
                             }};
                     },
                     2,
                     {"第 2 行"}},
        // Places it cannot take: exit 1.
        StartRefusal{"ATakenAddress",
                     [](StartRefusalTest& test) {
                         // The first service holds the fixture's port; it stays in running so the
                         // address stays taken.
                         test.running.push_back(test.startServing());
                         DrawdProcess* first = test.running.back().get();
                         // The second start uses another database, so only the address clashes and
                         // the refusal must be about listening.
                         return RefusedStart{
                             .how = {.listen = "127.0.0.1:" + std::to_string(test.port()),
                                     .db = (test.dir() / "other.sqlite").string(),
                                     .logName = "second.log"},
                             .alone = false,
                             .afterwards = [first](const std::string&) {
                                 EXPECT_TRUE(first->running()) << first->log();
                             }};
                     },
                     1,
                     {"无法监听"}},
        StartRefusal{"ADatabaseHeldByAnother",
                     HeldDatabase([](const std::filesystem::path& db) { return db.string(); }),
                     1,
                     {"已被另一个 zorlith-drawd 使用"}},
        StartRefusal{"ADatabaseHeldByAnotherThroughASymlink",
                     HeldDatabase([](const std::filesystem::path& db) {
                         // A symbolic link elsewhere in the directory names the same held file by
                         // another path.
                         const auto link = db.parent_path() / "symlink.sqlite";
                         std::filesystem::create_symlink(db, link);
                         return link.string();
                     }),
                     1,
                     {"已被另一个 zorlith-drawd 使用"}},
        StartRefusal{"ADatabaseHeldByAnotherThroughAHardLink",
                     HeldDatabase([](const std::filesystem::path& db) {
                         // A hard link gives the held file a second name that is not a link to
                         // resolve.
                         const auto link = db.parent_path() / "hardlink.sqlite";
                         std::filesystem::create_hard_link(db, link);
                         return link.string();
                     }),
                     1,
                     {"已被另一个 zorlith-drawd 使用"}},
        StartRefusal{"ADatabaseHeldByAnotherThroughDotDot",
                     HeldDatabase([](const std::filesystem::path& db) {
                         // Goes up and back into the same directory, e.g. /tmp/x/db.sqlite becomes
                         // /tmp/x/../x/db.sqlite, the same file spelled differently.
                         return (db.parent_path() / ".." / db.parent_path().filename() /
                                 db.filename())
                             .string();
                     }),
                     1,
                     {"已被另一个 zorlith-drawd 使用"}},
        StartRefusal{"ADatabaseHeldByAServiceThatNamedItAsASqliteStore",
                     [](StartRefusalTest& test) {
                         // The first service names the database through a sqlite store URL, while
                         // the refused start names it the default way.
                         test.running.push_back(
                             test.startServing({}, {.store = "sqlite:" + test.db()}));
                         DrawdProcess* first = test.running.back().get();
                         return RefusedStart{.how = {.logName = "second.log"},
                                             .alone = false,
                                             .afterwards = [first](const std::string&) {
                                                 EXPECT_TRUE(first->running()) << first->log();
                                             }};
                     },
                     1,
                     {"已被另一个 zorlith-drawd 使用"}},
        StartRefusal{"ADamagedFile", DamagedFile, 1, {"已损坏", "quick_check"}},
        StartRefusal{"AForeignWalBesideABackupPutBackByRename", ForeignWal, 1, {"-wal"}},
        StartRefusal{"AnUnreachablePostgresServer",
                     [](StartRefusalTest& test) {
                         // A host that is a path makes libpq look for a server's socket there;
                         // nothing here creates one, and connect_timeout keeps the try well within
                         // the 30 second limit.
                         return RefusedStart{.how = {.store = "postgresql:///none?host=" +
                                                              (test.dir() / "no-server").string() +
                                                              "&connect_timeout=2"},
                                             .alone = false};
                     },
                     1,
                     {"PostgreSQL"}}),
    RowName);

} // namespace
} // namespace zorlith
