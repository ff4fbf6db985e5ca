#pragma once

#include <filesystem>

namespace zorlith {

// Holds the program directory for one update at a time. Two updaters started together would
// otherwise interleave their renames and leave the new version as the kept "previous" one, so
// that the real old version is lost to rollback. The lock is on the directory itself, so nothing
// is left beside the program, and it ends with the process whichever way that ends.
class UpdateLock {
public:
    explicit UpdateLock(const std::filesystem::path& directory);
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    // False when another updater holds the directory (or it cannot be opened).
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

} // namespace zorlith
