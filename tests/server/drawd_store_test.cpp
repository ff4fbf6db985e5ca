// The real zorlith-drawd over its SQLite file when the file is damaged, replaced, or its
// shared-memory index cannot be written.
#include "base/text_split.h"
#include "drawing/draw_book.h"
#include "store/sqlite_draw_store.h"
#include "support/drawd_fixture.h"
#include "support/sqlite_damage.h"
#include "support/wait_for.h"
#include "support/whole_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <map>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

using DrawdStoreTest = DrawdFixture;

TEST_F(DrawdStoreTest, ADamagedPageIsRefusedAtOpeningWithItsReason) {
    WriteManyDraws(db());
    DamagePage(db(), kDamagedPage);
    std::string error;
    EXPECT_FALSE(SqliteDrawStore::open(db(), error));
    EXPECT_NE(error.find("quick_check"), std::string::npos) << error;
}

TEST_F(DrawdStoreTest, AnUndamagedFileOfManyDrawsStarts) {
    WriteManyDraws(db());
    auto drawd = startServing({"--hold-draws"});
    EXPECT_EQ(newestIssue(), DrawBook::kFirstFreshIssue + kManyDraws - 1) << drawd->log();
}

// The WAL index lives in the service's memory: no -shm file is made, so none can stop it.
TEST_F(DrawdStoreTest, NoSharedMemoryFileIsMadeAndTheServiceDraws) {
    auto drawd = startServing({"--period", "1"});
    const int64_t first = newestIssue();
    ASSERT_TRUE(waitForIssue(first + 2)) << drawd->log();
    EXPECT_FALSE(std::filesystem::exists(db() + "-shm"));
    EXPECT_TRUE(std::filesystem::exists(db() + "-wal"));
}

// Sets or clears the immutable flag; false with `why` filled where the file system or the
// process's capabilities do not allow it.
bool SetImmutable(const std::filesystem::path& file, bool immutable, std::string& why) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    int flags = 0;
    bool changed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (changed) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        changed = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    why = std::strerror(errno);
    ::close(fd);
    return changed;
}

// An immutable -shm left beside the database (a file system that turned it read-only, an
// earlier program's leftover) cannot be written or mapped for writing; the service never needs
// it.
TEST_F(DrawdStoreTest, AnUnwritableSharedMemoryFileDoesNotStopTheService) {
    const std::filesystem::path shm = db() + "-shm";
    { std::ofstream create(shm); }
    std::string why;
    if (!SetImmutable(shm, true, why)) {
        GTEST_SKIP() << "cannot make " << shm << " immutable (" << why
                     << "): the test needs CAP_LINUX_IMMUTABLE and a file system that keeps the "
                        "flag, such as ext4, xfs or btrfs";
    }
    struct Clear {
        std::filesystem::path file;
        ~Clear() {
            std::string ignored;
            SetImmutable(file, false, ignored);
        }
    } clear{shm};
    auto drawd = startServing({"--period", "1"});
    ASSERT_TRUE(drawd->running() && !drawd->waitExit(0ms)) << drawd->log();
    const int64_t first = newestIssue();
    EXPECT_TRUE(waitForIssue(first + 2)) << drawd->log();
    EXPECT_EQ(std::filesystem::file_size(shm), 0u);
}

std::optional<int64_t> StoredCount(const std::string& path) {
    std::string error;
    auto store = SqliteDrawStore::open(path, error);
    EXPECT_TRUE(store) << error;
    return store ? store->count(error) : std::nullopt;
}

// A copy of the database is put back over its path while the service runs (a restored backup,
// a deploy script). Draws made into the file the service opened would be gone at its next start
// and their issues drawn again differently; the service stops drawing instead and says so.
TEST_F(DrawdStoreTest, ADatabaseReplacedUnderTheServiceStopsTheDrawingAndLosesNoSeenDraw) {
    {
        auto first = startServing({"--hold-draws", "--period", "1"});
        first->kill(SIGTERM);
        ASSERT_EQ(first->waitExit(10s), 0) << first->log();
    }
    const std::string copy = (dir_.path() / "copy.sqlite").string();
    std::filesystem::copy_file(db(), copy);
    const auto copied = StoredCount(copy);
    ASSERT_TRUE(copied);

    auto drawd = startServing({"--hold-draws", "--period", "1"});
    const auto seen = rows();
    ASSERT_EQ(static_cast<int64_t>(seen.size()), *copied);
    // A second name keeps the opened file reachable after the rename, to look into it.
    const std::string opened = (dir_.path() / "opened.sqlite").string();
    ASSERT_EQ(::link(db().c_str(), opened.c_str()), 0) << std::strerror(errno);
    std::filesystem::rename(copy, db());
    ASSERT_TRUE(drawd->waitForLog(kDatabaseReplacedLog, 15s)) << drawd->log();

    // A requested draw is not made, into either file; what was drawn is still served.
    const int64_t newest = newestIssue();
    drawd->kill(SIGUSR1);
    // The service says nothing of a request it does not follow: the test waits as long as a
    // draw would take, and the span without a draw is what it shows.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(newestIssue(), newest) << drawd->log();
    EXPECT_EQ(rows(), seen);
    EXPECT_TRUE(drawd->running() && !drawd->waitExit(0ms)) << drawd->log();
    const auto lines = SplitText(drawd->log(), "\n");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find(kDatabaseReplacedLog) != std::string::npos &&
                                       line.find("开奖写入失败") == std::string::npos &&
                                       line.find("令牌存储失败") == std::string::npos;
                            }),
              1)
        << drawd->log();
    drawd->kill(SIGTERM);
    ASSERT_EQ(drawd->waitExit(10s), 0) << drawd->log();
    EXPECT_EQ(StoredCount(opened), copied);
    EXPECT_EQ(StoredCount(db()), copied);

    // Started again on the file now at the path, it gives every seen issue its seen numbers.
    auto again = startServing({"--hold-draws", "--period", "1"}, {.logName = "again.log"});
    EXPECT_EQ(rows(), seen);
    again->kill(SIGUSR1);
    EXPECT_TRUE(waitForIssue(newest + 1)) << again->log();
}

// A backup of the database, taken from a cleanly stopped service, and the service started
// again and holding its draws until asked.
class DrawdRestoreTest : public DrawdStoreTest {
protected:
    void SetUp() override {
        auto first = startServing({"--hold-draws", "--period", "1"});
        first->kill(SIGTERM);
        ASSERT_EQ(first->waitExit(10s), 0) << first->log();
        std::filesystem::copy_file(db(), backup());
        backupBytes_ = ReadWholeFile(backup());
        drawd_ = startServing({"--hold-draws", "--period", "1"}, {.logName = "second.log"});
    }
    // Makes one draw, which the service commits to its -wal.
    int64_t drawOne() {
        const int64_t next = newestIssue() + 1;
        drawd_->kill(SIGUSR1);
        EXPECT_TRUE(waitForIssue(next)) << drawd_->log();
        return next;
    }
    std::string backup() const { return (dir_.path() / "backup.sqlite").string(); }
    std::string wal() const { return db() + "-wal"; }

    std::unique_ptr<DrawdProcess> drawd_;
    std::string backupBytes_;
};

// The backup is copied over the database in place while the service runs: the service notices,
// stops writing, and its stop writes nothing into the copied file; the next start refuses the
// -wal that is not the copy's.
TEST_F(DrawdRestoreTest, ABackupCopiedInPlaceIsNoticedAndNothingIsWrittenIntoIt) {
    drawOne();
    std::filesystem::copy_file(backup(), db(), std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(drawd_->waitForLog(kDatabaseReplacedLog, 15s)) << drawd_->log();
    drawd_->kill(SIGTERM);
    ASSERT_EQ(drawd_->waitExit(10s), 0) << drawd_->log();
    EXPECT_TRUE(ReadWholeFile(db()) == backupBytes_);
    auto again = start({"--hold-draws"}, {.logName = "again.log"});
    EXPECT_EQ(again->waitExit(10s), 1) << again->log();
    EXPECT_NE(again->log().find(wal()), std::string::npos) << again->log();
    EXPECT_TRUE(ReadWholeFile(db()) == backupBytes_);
}

// The -wal is removed under the running service: the service notices, writes the committed
// draws back into the database at once and stops writing, so that a kill loses none of them.
TEST_F(DrawdRestoreTest, AWalRemovedUnderTheServiceLosesNoDrawWhenItIsKilled) {
    const int64_t drawn = drawOne();
    const auto seen = rows();
    std::filesystem::remove(wal());
    ASSERT_TRUE(drawd_->waitForLog(kDatabaseReplacedLog, 15s)) << drawd_->log();
    drawd_->kill(SIGKILL);
    drawd_->waitExit(10s);
    auto again = startServing({"--hold-draws", "--period", "1"}, {.logName = "again.log"});
    EXPECT_EQ(newestIssue(), drawn) << again->log();
    EXPECT_EQ(rows(), seen);
}

// Runs `zorlith-drawd --db DB --backup TARGET` to its end.
ProcessResult Backup(const std::string& db, const std::string& target) {
    return RunToEnd(ZORLITH_DRAWD, {"--db", db, "--backup", target});
}

// Expects every row a client saw in the store at `path`, with the numbers and the seed it saw.
void ExpectEverySeenRow(const std::string& path, const RowsByIssue& seen) {
    std::string error;
    auto store = SqliteDrawStore::open(path, error);
    ASSERT_TRUE(store) << error;
    const auto stored = store->newest(1'000'000, error);
    ASSERT_TRUE(stored) << error;
    std::map<int64_t, std::string> held;
    for (const StoredDraw& draw : *stored) {
        held[draw.issue] = CarOrderText(draw.cars) + "|+|" + std::to_string(draw.seed);
    }
    for (const auto& [issue, row] : seen) {
        const auto found = held.find(issue);
        ASSERT_NE(found, held.end()) << "issue " << issue << " is not in " << path;
        EXPECT_EQ(found->second, row.numbers + "|+|" + std::to_string(row.seed))
            << "issue " << issue;
    }
}

// The service draws every second while a client reads and a backup is taken: the copy holds
// every draw the client saw, though they are still in the -wal, and the service goes on.
TEST_F(DrawdStoreTest, ABackupOfTheRunningServiceHoldsEveryDrawAClientSaw) {
    auto drawd = startServing({"--period", "1"});
    ASSERT_TRUE(waitForIssue(newestIssue() + 2)) << drawd->log();
    const auto seen = rows();
    ASSERT_FALSE(seen.empty());
    ASSERT_GT(std::filesystem::file_size(db() + "-wal"), 0u);

    const std::string backup = (dir_.path() / "backup.sqlite").string();
    const auto result = Backup(db(), backup);
    ASSERT_EQ(result.exitCode, 0) << result.err << drawd->log();
    EXPECT_NE(result.out.find(backup), std::string::npos) << result.out;
    EXPECT_NE(drawd->log().find("已备份到 " + backup), std::string::npos) << drawd->log();
    ExpectEverySeenRow(backup, seen);

    EXPECT_TRUE(waitForIssue(seen.rbegin()->first + 1)) << drawd->log();
    EXPECT_TRUE(drawd->running()) << drawd->log();
}

// With no service on the database the command copies it itself; what the stopped service
// served is in the copy.
TEST_F(DrawdStoreTest, ABackupWithNoRunningServiceIsMadeByTheCommand) {
    RowsByIssue seen;
    {
        auto drawd = startServing({"--period", "1"});
        ASSERT_TRUE(waitForIssue(newestIssue() + 1)) << drawd->log();
        drawd->kill(SIGKILL);
        drawd->waitExit(10s);
    }
    {
        // The rows as a service started again serves them (the killed one's -wal replayed).
        auto drawd = startServing({"--hold-draws"}, {.logName = "again.log"});
        seen = rows();
        drawd->kill(SIGTERM);
        ASSERT_EQ(drawd->waitExit(10s), 0) << drawd->log();
    }
    const std::string backup = (dir_.path() / "backup.sqlite").string();
    const auto result = Backup(db(), backup);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(backup), std::string::npos) << result.out;
    ExpectEverySeenRow(backup, seen);
}

// Refusals: one line on standard error, a non-zero exit, and the database untouched.
TEST_F(DrawdStoreTest, ABackupThatCannotBeMadeIsRefusedInOneLine) {
    {
        std::string error;
        ASSERT_TRUE(SqliteDrawStore::open(db(), error)) << error;
    }
    const std::string absent = (dir_.path() / "absent.sqlite").string();
    const std::string copy = (dir_.path() / "copy.sqlite").string();
    const std::string before = ReadWholeFile(db());
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string named; // what the line names
    } rows[] = {
        {"no database", {"--db", absent, "--backup", copy}, absent},
        {"a shared store",
         {"--store", "postgresql://nobody@127.0.0.1:1/none", "--backup", copy},
         "PostgreSQL"},
        {"the database itself", {"--db", db(), "--backup", db()}, db()},
        {"the database's own -wal", {"--db", db(), "--backup", db() + "-wal"}, db() + "-wal"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = RunToEnd(ZORLITH_DRAWD, row.args);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(row.named), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(copy));
        EXPECT_FALSE(std::filesystem::exists(absent));
        EXPECT_TRUE(ReadWholeFile(db()) == before);
    }
}

} // namespace
} // namespace zorlith
