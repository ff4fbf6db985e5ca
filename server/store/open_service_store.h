#pragma once

#include "store/service_store.h"

#include <memory>
#include <optional>
#include <string>

namespace zorlith {

// Where the draws and tokens live: `sqlite:FILE` (one service per file) or a PostgreSQL
// connection address shared by several services. Parsed once from the command line.
struct StoreLocation {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    std::string target; // the SQLite file, or the whole postgresql:// address

    // "sqlite:FILE", "postgresql://…" or "postgres://…"; nullopt with `error` filled otherwise.
    static std::optional<StoreLocation> parse(const std::string& text, std::string& error);
    // The location as a log line may show it: a PostgreSQL password is left out.
    std::string display() const;
};

// Opens (and migrates) the store at `location`; null with `error` filled when it cannot.
std::unique_ptr<ServiceStore> OpenServiceStore(const StoreLocation& location, std::string& error);

} // namespace zorlith
