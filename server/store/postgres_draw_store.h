#pragma once

#include "store/draw_store.h"

#include <memory>
#include <mutex>
#include <pqxx/connection>

namespace zorlith {

// The store shared by several services: PostgreSQL through libpqxx. Calls take turns on one
// connection (the store is off the hot path: replies come from memory); a second connection
// does nothing but hold the advisory lock that makes its service the one that draws, so that
// the lock lives exactly as long as that session. libpqxx throws; every exception is caught here
// and comes back as an error value.
class PostgresDrawStore final : public DrawStore {
public:
    // Connects and migrates; null with `error` filled when the server cannot be reached.
    static std::unique_ptr<PostgresDrawStore> open(const std::string& address, std::string& error);
    ~PostgresDrawStore() override;
    PostgresDrawStore(const PostgresDrawStore&) = delete;
    PostgresDrawStore& operator=(const PostgresDrawStore&) = delete;

    std::optional<int64_t> count(std::string& error) override;
    std::optional<std::vector<StoredDraw>> newest(size_t limit, std::string& error) override;
    AppendOutcome append(const std::vector<StoredDraw>& draws, std::string& error) override;
    bool saveToken(const std::string& token, int64_t lastUse) override;
    std::optional<int64_t> tokenLastUse(const std::string& token) override;
    bool forgetTokens(int64_t cutoff, size_t keep) override;
    std::optional<int> schemaVersion(std::string& error) override;
    bool holdsDrawing(std::string& error) override;
    bool shared() const override { return true; }

private:
    explicit PostgresDrawStore(std::string address);
    // Runs `work` on the data connection, opening it first when needed; false with `error`
    // filled when it threw.
    template <typename Work> bool run(Work&& work, std::string& error);
    bool migrate(std::string& error);

    const std::string address_;
    std::mutex mutex_;
    std::unique_ptr<pqxx::connection> data_;
    std::mutex lockMutex_;
    std::unique_ptr<pqxx::connection> lockSession_;
};

} // namespace zorlith
