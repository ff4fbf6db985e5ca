#pragma once

#include "store/service_store.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

struct sqlite3;

namespace zorlith {

// The start of the line a store logs once its path names another file than the one it opened.
inline constexpr std::string_view kDatabaseReplacedLog = "数据库文件已被替换或删除";

// The store of one service: SQLite in WAL mode behind one connection, so there is exactly one
// writer; calls from several threads take turns. An exclusive lock on the database file keeps a
// second service away from the same draws, whatever name it uses, so this service always makes
// the draws. SQLite's own locking is exclusive too: the WAL index lives in this process's memory,
// so no -shm file is created or mapped, and no other program can lock the draws away.
//
// The store holds the file it opened: once its path names another file (a backup put back,
// the file deleted), draws written to the opened one would be lost at the next start and their
// issues drawn again differently; every write is then refused, and so is the drawing. The same
// holds once another program wrote the file (a backup copied over it in place) or removed its
// -wal, whose committed draws are then written back into the file at once.
//
// SQLite replays a -wal onto whatever file bears its name, so a -wal left by a killed service
// beside a backup put back would be replayed onto the backup and damage it. The store alone
// writes into the file, at its own checkpoints, and records after each the file as it left it
// in "<db>-wal-owner"; a start finding a -wal beside another file refuses and changes nothing.
class SqliteDrawStore final : public ServiceStore {
public:
    // Null with `error` filled when the file cannot be opened, locked, checked or migrated; a
    // file that fails SQLite's quick_check is damaged and refused.
    static std::unique_ptr<SqliteDrawStore> open(const std::string& path, std::string& error);
    ~SqliteDrawStore() override;
    SqliteDrawStore(const SqliteDrawStore&) = delete;
    SqliteDrawStore& operator=(const SqliteDrawStore&) = delete;

    std::optional<int64_t> count(std::string& error) override;
    std::optional<std::vector<StoredDraw>> newest(size_t limit, std::string& error) override;
    AppendOutcome append(const std::vector<StoredDraw>& draws, std::string& error) override;
    bool saveToken(const std::string& token, int64_t lastUse, std::string& error) override;
    std::optional<int64_t> tokenLastUse(const std::string& token, std::string& error) override;
    bool forgetTokens(int64_t cutoff, size_t keep, std::string& error) override;
    std::optional<bool> keepConflict(const FeedConflict& conflict, std::string& error) override;
    std::optional<std::vector<FeedConflict>> conflicts(size_t limit, std::string& error) override;
    std::optional<int64_t> conflictCount(std::string& error) override;
    std::optional<int> schemaVersion(std::string& error) override;
    // Granted while the path still names the opened file.
    bool holdsDrawing(std::string& error) override;
    bool shared() const override { return false; }
    // SQLite's online backup through the store's own connection, the only one that can read the
    // file: the copy holds what the -wal holds too, and no write falls between its pages.
    bool backupTo(const std::string& target, std::string& error) override;

    // Fault injection for tests: while set, every append fails as on a full disk, after its
    // rows were written and before its commit, so that the rollback is exercised.
    void simulateFullDisk(bool full);

private:
    class Transaction;

    // A file as the store last left it: another program's write changes its size or its time.
    struct FileMark {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        int64_t modifiedNs = 0;
        bool operator==(const FileMark&) const = default;
    };
    static FileMark MarkOf(const struct stat& file);

    SqliteDrawStore(std::string path, sqlite3* db, int lockFd, dev_t device, ino_t inode)
        : path_(std::move(path)), db_(db), lockFd_(lockFd), device_(device), inode_(inode) {}
    bool execute(const char* sql, std::string& error);
    bool migrate(std::string& error);
    bool quickCheck(std::string& error);
    AppendOutcome appendLocked(const std::vector<StoredDraw>& draws, std::string& error);
    // False with `error` filled once the path no longer names the opened file; it stays false.
    bool holdsFileLocked(std::string& error);
    // Writes the -wal's committed pages into the file and empties it, recording the file as it
    // is left; the record says "checkpointing" meanwhile, since a crash then leaves the file
    // changed and the -wal still its own.
    bool checkpointLocked(std::string& error);
    bool recordOwner(bool checkpointing, std::string& error);

    std::mutex mutex_;
    const std::string path_;
    sqlite3* db_;
    int lockFd_;
    const dev_t device_;
    const ino_t inode_;
    const std::string walPath_ = path_ + "-wal";
    FileMark settled_;
    dev_t walDevice_ = 0;
    ino_t walInode_ = 0;
    bool replaced_ = false;
    // Another program wrote into the opened file: the -wal must not be written into it at the
    // stop, and is left for the operator.
    bool overwritten_ = false;
    std::string lost_;
    bool fullDisk_ = false;
};

} // namespace zorlith
