#pragma once

#include "store/service_store.h"

#include <atomic>
#include <cstdint>

namespace zorlith {

// A store that counts its failures for the service's metrics; every call goes on to the store
// it wraps unchanged.
class CountedServiceStore final : public ServiceStore {
public:
    explicit CountedServiceStore(ServiceStore& store) : store_(store) {}

    // The calls that failed since the service started.
    uint64_t errors() const { return errors_.load(std::memory_order_relaxed); }

    std::optional<int64_t> count(std::string& error) override {
        return counted(store_.count(error));
    }
    std::optional<std::vector<StoredDraw>> newest(size_t limit, std::string& error) override {
        return counted(store_.newest(limit, error));
    }
    AppendOutcome append(const std::vector<StoredDraw>& draws, std::string& error) override {
        const AppendOutcome outcome = store_.append(draws, error);
        counted(outcome != AppendOutcome::Failed);
        return outcome;
    }
    bool saveToken(const std::string& token, int64_t lastUse, std::string& error) override {
        return counted(store_.saveToken(token, lastUse, error));
    }
    // A token that is not there is no failure of the store.
    std::optional<int64_t> tokenLastUse(const std::string& token, std::string& error) override {
        error.clear();
        auto lastUse = store_.tokenLastUse(token, error);
        counted(error.empty());
        return lastUse;
    }
    bool forgetTokens(int64_t cutoff, size_t keep, std::string& error) override {
        return counted(store_.forgetTokens(cutoff, keep, error));
    }
    std::optional<bool> keepConflict(const FeedConflict& conflict, std::string& error) override {
        return counted(store_.keepConflict(conflict, error));
    }
    std::optional<std::vector<FeedConflict>> conflicts(size_t limit, std::string& error) override {
        return counted(store_.conflicts(limit, error));
    }
    std::optional<int64_t> conflictCount(std::string& error) override {
        return counted(store_.conflictCount(error));
    }
    std::optional<int> schemaVersion(std::string& error) override {
        return counted(store_.schemaVersion(error));
    }
    bool holdsDrawing(std::string& error) override {
        error.clear();
        const bool holds = store_.holdsDrawing(error);
        counted(error.empty());
        return holds;
    }
    bool shared() const override { return store_.shared(); }
    bool backupTo(const std::string& target, std::string& error) override {
        return counted(store_.backupTo(target, error));
    }

private:
    template <typename Result> Result counted(Result result) {
        if (!result) {
            errors_.fetch_add(1, std::memory_order_relaxed);
        }
        return result;
    }

    ServiceStore& store_;
    std::atomic<uint64_t> errors_ = 0;
};

} // namespace zorlith
