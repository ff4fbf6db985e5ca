#pragma once

// SQLite files of the service as a disk or a careless hand leaves them: many draws written
// cleanly, then a page overwritten with garbage.
#include "drawing/draw_book.h"
#include "store/sqlite_draw_store.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace zorlith::testing_support {

inline constexpr int64_t kManyDrawsPeriod = 300;
inline constexpr size_t kPageSize = 4096; // SQLite's default, which the store keeps
// Enough draws that the oldest lie in pages a start never reads: only quick_check finds them.
inline constexpr int64_t kManyDraws = 5000;
// The tenth page holds draws hundreds of issues older than the newest thousand.
inline constexpr size_t kDamagedPage = 10;

// A database of kManyDraws draws on the schedule up to now, closed cleanly.
inline void WriteManyDraws(const std::string& path) {
    std::string error;
    auto store = SqliteDrawStore::open(path, error);
    ASSERT_TRUE(store) << error;
    const int64_t newestAt = std::time(nullptr) / kManyDrawsPeriod * kManyDrawsPeriod;
    std::vector<StoredDraw> draws;
    for (int64_t i = 0; i < kManyDraws; ++i) {
        draws.push_back({DrawBook::kFirstFreshIssue + i,
                         newestAt - (kManyDraws - 1 - i) * kManyDrawsPeriod,
                         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                         static_cast<int32_t>(i + 1)});
    }
    ASSERT_EQ(store->append(draws, error), AppendOutcome::Committed) << error;
}

// Overwrites one page among the oldest draws with garbage, as a bad sector or a stray write
// would.
inline void DamagePage(const std::string& path, size_t page) {
    ASSERT_GT(std::filesystem::file_size(path), (page + 1) * kPageSize);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string garbage(kPageSize, '\xA5');
    const auto written =
        ::pwrite(fd, garbage.data(), garbage.size(), static_cast<off_t>((page - 1) * kPageSize));
    ::close(fd);
    ASSERT_EQ(written, static_cast<ssize_t>(kPageSize));
}

} // namespace zorlith::testing_support
