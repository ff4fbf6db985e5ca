/*
 * Keeps the new program's file out of sight until it is ready to be renamed over the program. The
 * constructor first asks for an unnamed O_TMPFILE file in the program's directory and falls back
 * to a mkostemp name. finish later gives an unnamed file its name through linkat on its
 * /proc/self/fd path. Whenever the file has a name a crash could leave behind, that name is copied
 * into a fixed global buffer that the handler installed by InstallPendingFileCleanup unlinks. The
 * destructor removes the name unless keep() was called after the rename.
 */
#include "pending_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorlith {

namespace {

namespace fs = std::filesystem;

// What the signal handler removes. Only async-signal-safe operations touch it there: a
// lock-free flag and a fixed buffer that is written only while the flag is down.
std::array<char, 4096> gNamedPending{};
// Lowered before the buffer changes and raised after, so a handler running in between sees the
// flag down and leaves a half-written path alone.
std::atomic<bool> gNamedPendingSet{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// False when the path and its terminating NUL would not fit the buffer; callers then report
// ENAMETOOLONG rather than make a file the handler could not remove.
bool RegisterForSignals(const std::string& path) {
    if (path.size() >= gNamedPending.size()) {
        return false;
    }
    gNamedPendingSet.store(false);
    std::memcpy(gNamedPending.data(), path.c_str(), path.size() + 1);
    gNamedPendingSet.store(true);
    return true;
}

void UnregisterForSignals() {
    gNamedPendingSet.store(false);
}

void RemovePendingAndEnd(int signal) {
    if (gNamedPendingSet.load()) {
        ::unlink(gNamedPending.data());
    }
    // The handler was reset to the default on entry: the raised signal ends the process as if
    // no handler had been there, once this handler returns.
    ::raise(signal);
}

std::string PendingPrefix(const fs::path& executable) {
    return "." + executable.filename().string() + ".new-";
}

// Six characters drawn from the 62 letters and digits, or the process id when getrandom does not
// return all six bytes.
std::string RandomSuffix() {
    constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, 6> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        return std::to_string(::getpid());
    }
    std::string suffix;
    for (const unsigned char byte : random) {
        suffix += kLetters[byte % kLetters.size()];
    }
    return suffix;
}

} // namespace

PendingFile::PendingFile(const fs::path& executable) : executable_(executable) {
    // With O_TMPFILE the path names the directory, and the kernel makes a file with no name in it.
    fd_ = ::open(executable.parent_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        return;
    }
    // Only these two errors mean the kernel or file system lacks O_TMPFILE; any other, such as a
    // denied permission, is reported as it is.
    if (errno != EOPNOTSUPP && errno != EISDIR) {
        error_ = errno;
        return;
    }
    // This file system has no unnamed files: the file is named from the start.
    std::string pattern =
        (executable.parent_path() / (PendingPrefix(executable) + "XXXXXX")).string();
    // Registered before the file exists, which proves the name fits the buffer; it is registered
    // again below with the name mkostemp filled in.
    if (!RegisterForSignals(pattern)) {
        error_ = ENAMETOOLONG;
        return;
    }
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        UnregisterForSignals();
        return;
    }
    name_ = pattern;
    RegisterForSignals(name_);
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    // An unnamed file disappears with its last descriptor, so only a named one needs unlinking.
    if (!name_.empty() && !kept_) {
        ::unlink(name_.c_str());
        UnregisterForSignals();
    }
}

// For an O_TMPFILE file this is its only path; linkat and the executable check open the file
// through it.
std::string PendingFile::openPath() const {
    return "/proc/self/fd/" + std::to_string(fd_);
}

// linkat with AT_SYMLINK_FOLLOW on the /proc/self/fd link gives the unnamed file a name. The name
// is registered before the link, so a signal right after the link still removes it; only EEXIST
// leads to another try.
bool PendingFile::giveName() {
    // A handful of tries: a clash of six random letters and digits is rare already.
    constexpr int kTries = 8;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const std::string name =
            (executable_.parent_path() / (PendingPrefix(executable_) + RandomSuffix())).string();
        if (!RegisterForSignals(name)) {
            error_ = ENAMETOOLONG;
            return false;
        }
        if (::linkat(AT_FDCWD, openPath().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            name_ = name;
            return true;
        }
        error_ = errno;
        UnregisterForSignals();
        if (error_ != EEXIST) {
            return false;
        }
    }
    return false;
}

// The mode is set and the data synced before the name appears, so the named file is complete when
// the rename swaps it in. On success fd_ is -1, so the destructor only deals with the name.
bool PendingFile::finish(mode_t mode) {
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) {
        error_ = errno;
        return false;
    }
    if (name_.empty() && !giveName()) {
        return false;
    }
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

// Called once the name was renamed over the program: the name now belongs to the program and must
// not be removed.
void PendingFile::keep() {
    kept_ = true;
    UnregisterForSignals();
}

void InstallPendingFileCleanup() {
    struct sigaction action {};
    action.sa_handler = &RemovePendingAndEnd;
    // SA_RESETHAND restores the default action before the handler runs, so the handler's raise
    // ends the process with that signal.
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

// A directory that cannot be read leaves nothing to do. Every name starting with the prefix is
// unlinked, a live updater's file included, so RunUpdate calls this only while holding the update
// lock.
void RemoveLeftoverPendingFiles(const fs::path& executable) {
    const std::string prefix = PendingPrefix(executable);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(executable.parent_path(), error)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            ::unlink(entry.path().c_str());
        }
    }
}

} // namespace zorlith
