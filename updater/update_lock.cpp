#include "update_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zorlith {

UpdateLock::UpdateLock(const std::filesystem::path& directory)
    // Close-on-exec, so that the restarted program does not go on holding it.
    : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

UpdateLock::~UpdateLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace zorlith
