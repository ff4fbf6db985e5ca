#pragma once

#include "store/service_store.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <pqxx/connection>
#include <vector>

namespace zorlith {

// The store shared by several services: PostgreSQL through libpqxx. Calls share a few
// connections, each used by one call at a time, so that one slow query (a token lookup behind a
// lock, a server that stalls) does not hold every other call; a further connection does nothing
// but hold the advisory lock that makes its service the one that draws, so that the lock lives
// exactly as long as that session. libpqxx throws; every exception is caught here and comes back
// as an error value.
class PostgresDrawStore final : public ServiceStore {
public:
    // As many as the service's four store threads and its scheduler use at once; each is a server
    // process on the PostgreSQL side, so a cluster of services stays well under its
    // max_connections.
    static constexpr size_t kConnections = 5;

    // Connects and migrates; null with `error` filled when the server cannot be reached.
    static std::unique_ptr<PostgresDrawStore> open(const std::string& address, std::string& error);
    ~PostgresDrawStore() override;
    PostgresDrawStore(const PostgresDrawStore&) = delete;
    PostgresDrawStore& operator=(const PostgresDrawStore&) = delete;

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
    bool holdsDrawing(std::string& error) override;
    bool shared() const override { return true; }
    bool backupTo(const std::string& target, std::string& error) override;

private:
    explicit PostgresDrawStore(std::string address);
    // Runs `work` on an idle connection, opening one when fewer than kConnections are open and
    // waiting for one otherwise; false with `error` filled when it threw.
    template <typename Work> bool run(Work&& work, std::string& error);
    std::unique_ptr<pqxx::connection> takeConnection();
    void giveBack(std::unique_ptr<pqxx::connection> connection);
    bool migrate(std::string& error);

    const std::string address_;
    std::mutex poolMutex_;
    std::condition_variable connectionFree_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
    size_t open_ = 0; // idle and in use

    std::mutex lockMutex_;
    std::unique_ptr<pqxx::connection> lockSession_;
};

} // namespace zorlith
