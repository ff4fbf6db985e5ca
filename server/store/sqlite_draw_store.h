#pragma once

#include "store/draw_store.h"

#include <mutex>

struct sqlite3;

namespace zorlith {

// The store of one service: SQLite in WAL mode behind one connection, so there is exactly one
// writer; calls from several threads take turns. An exclusive lock on the database file keeps a
// second service away from the same draws, whatever name it uses, so this service always makes
// the draws.
class SqliteDrawStore final : public DrawStore {
public:
    // Null with `error` filled when the file cannot be opened, locked or migrated.
    static std::unique_ptr<SqliteDrawStore> open(const std::string& path, std::string& error);
    ~SqliteDrawStore() override;
    SqliteDrawStore(const SqliteDrawStore&) = delete;
    SqliteDrawStore& operator=(const SqliteDrawStore&) = delete;

    std::optional<int64_t> count(std::string& error) override;
    std::optional<std::vector<StoredDraw>> newest(size_t limit, std::string& error) override;
    AppendOutcome append(const std::vector<StoredDraw>& draws, std::string& error) override;
    bool saveToken(const std::string& token, int64_t lastUse) override;
    std::optional<int64_t> tokenLastUse(const std::string& token) override;
    bool forgetTokens(int64_t cutoff, size_t keep) override;
    std::optional<int> schemaVersion(std::string& error) override;
    bool holdsDrawing(std::string&) override { return true; }
    bool shared() const override { return false; }

    // Fault injection for tests: while set, every append fails as on a full disk, after its
    // rows were written and before its commit, so that the rollback is exercised.
    void simulateFullDisk(bool full);

private:
    class Transaction;

    SqliteDrawStore(sqlite3* db, int lockFd) : db_(db), lockFd_(lockFd) {}
    bool execute(const char* sql, std::string& error);
    bool migrate(std::string& error);
    AppendOutcome appendLocked(const std::vector<StoredDraw>& draws, std::string& error);

    std::mutex mutex_;
    sqlite3* db_;
    int lockFd_;
    bool fullDisk_ = false;
};

} // namespace zorlith
