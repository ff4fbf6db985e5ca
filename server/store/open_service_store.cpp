#include "store/open_service_store.h"

#include "store/postgres_draw_store.h"
#include "store/sqlite_draw_store.h"

namespace zorlith {

namespace {

constexpr std::string_view kSqlitePrefix = "sqlite:";
// Both spellings libpq accepts for a connection address.
constexpr std::string_view kPostgresPrefixes[] = {"postgresql://", "postgres://"};

} // namespace

std::optional<StoreLocation> StoreLocation::parse(const std::string& text, std::string& error) {
    if (text.starts_with(kSqlitePrefix) && text.size() > kSqlitePrefix.size()) {
        return StoreLocation{Kind::Sqlite, text.substr(kSqlitePrefix.size())};
    }
    for (const std::string_view prefix : kPostgresPrefixes) {
        if (text.starts_with(prefix)) {
            return StoreLocation{Kind::Postgres, text};
        }
    }
    error = "--store 应为 sqlite:文件 或 postgresql://…（PostgreSQL 连接地址），而不是 " + text;
    return std::nullopt;
}

std::string StoreLocation::display() const {
    if (kind == Kind::Sqlite) {
        return "sqlite:" + target;
    }
    // postgresql://user:password@host/… shows as postgresql://user@host/…
    const size_t scheme = target.find("://") + 3;
    const size_t at = target.find('@', scheme);
    const size_t colon = target.find(':', scheme);
    if (at == std::string::npos || colon == std::string::npos || colon > at) {
        return target;
    }
    return target.substr(0, colon) + target.substr(at);
}

std::unique_ptr<ServiceStore> OpenServiceStore(const StoreLocation& location, std::string& error) {
    if (location.kind == StoreLocation::Kind::Sqlite) {
        return SqliteDrawStore::open(location.target, error);
    }
    return PostgresDrawStore::open(location.target, error);
}

} // namespace zorlith
