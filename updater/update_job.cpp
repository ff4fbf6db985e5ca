/*
 * Carries out an update or a rollback of one program in a directory, each under an UpdateLock on
 * that directory. RunUpdate goes through fixed stages and reports each to the observer: wait for
 * the old program to end, fetch and parse the signature, download the program into a PendingFile,
 * and check its digest against the public key and its fitness for this machine. Then it names the
 * new file, backs up the old program and renames the new one into place. Finally it starts the new
 * program and watches it: a failed start renames the backup back, and a good one turns the backup
 * into EXENAME.previous, which RollBack later renames over the program.
 */
#include "update_job.h"

#include "pending_file.h"
#include "update_lock.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zorlith {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often /proc is scanned while the old program is waited for, and how often the started
// program's exit status is polled.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

std::string ErrnoText(int error) {
    return std::strerror(error);
}

constexpr const char* kAnotherUpdaterMessage =
    "另一个更新器正在更新这个目录中的程序，本次不再更新；请等它结束后再试";

// Used for every failure before the rename, when the program file has not been touched.
std::string Untouched(const std::string& reason) {
    return reason + "。程序未作改动。";
}

// A process other than this one that runs the file `target` refers to.
bool IsRunning(const struct stat& target) {
    // Compares the device and inode of each /proc/PID/exe with the target's, so a program started
    // through any path or link counts; processes whose exe cannot be stat'ed are skipped.
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return false;
    }
    const std::string self = std::to_string(::getpid());
    bool found = false;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // Only all-digit entries are processes, and the updater itself is skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
            name == self) {
            continue;
        }
        struct stat running {};
        if (::stat(("/proc/" + name + "/exe").c_str(), &running) == 0 &&
            running.st_dev == target.st_dev && running.st_ino == target.st_ino) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// True as soon as no other process runs the file, false if one still does at the deadline.
// Example: a 5000 ms limit allows about 100 polls of 50 ms.
bool WaitUntilEnded(const struct stat& target, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (IsRunning(target)) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

// A second name for the old program, so it can be put back after the new one failed to start.
int MakeBackup(const fs::path& executable, const fs::path& backup) {
    ::unlink(backup.c_str());
    // A hard link keeps the old file itself under the backup name, and the rename below leaves
    // that file untouched.
    if (::link(executable.c_str(), backup.c_str()) == 0) {
        return 0;
    }
    // Some file systems have no hard links: a copy keeps the bytes just as well.
    std::error_code error;
    fs::copy_file(executable, backup, fs::copy_options::overwrite_existing, error);
    return error ? error.value() : 0;
}

enum class StartOutcome { Running, Failed };

// Starts the program in its own session, as the user would, and watches it for a moment: a
// missing library or a crash at start shows as an early exit with a failure status.
StartOutcome StartAndWatch(const fs::path& executable, std::chrono::milliseconds watch,
                           std::string& failure) {
    // POSIX_SPAWN_SETSID puts the program in a new session, detached from the updater's terminal,
    // and the file action makes the program's directory its working directory.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, executable.parent_path().c_str());
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno.
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        failure = "新版本无法启动：" + ErrnoText(error);
        return StartOutcome::Failed;
    }
    const auto deadline = Clock::now() + watch;
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // An exit with status 0 inside the watch is accepted as a good start.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                return StartOutcome::Running;
            }
            failure =
                WIFEXITED(status)
                    ? "新版本启动后立即退出（退出码 " + std::to_string(WEXITSTATUS(status)) + "）"
                    : "新版本启动后立即崩溃（信号 " + std::to_string(WTERMSIG(status)) + "）";
            return StartOutcome::Failed;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // Still running when the watch ends counts as a good start.
    return StartOutcome::Running;
}

} // namespace

// The hidden `.EXENAME.old` name beside the program exists only during an update; after a good
// start it is renamed to EXENAME.previous.
fs::path BackupPath(const fs::path& executable) {
    return executable.parent_path() / ("." + executable.filename().string() + ".old");
}

fs::path PreviousPath(const fs::path& executable) {
    return executable.string() + ".previous";
}

UpdateResult RunUpdate(const UpdateRequest& request, const UpdateSettings& settings,
                       UpdateObserver& observer, const std::atomic<bool>* cancel) {
    const fs::path executable = settings.directory / request.executableName;
    // Before anything is removed or written: a second updater must not touch the first one's
    // files.
    const UpdateLock lock(settings.directory);
    if (!lock.held()) {
        return {false, Untouched(kAnotherUpdaterMessage)};
    }
    // Leftovers of an earlier updater, which can exist only where the files were named, are
    // removed now that no other updater can own them.
    RemoveLeftoverPendingFiles(executable);
    // The file's own status, never a symlink target's: the new file takes its permission bits.
    struct stat old {};
    if (::lstat(executable.c_str(), &old) != 0 || !(S_ISREG(old.st_mode) || S_ISLNK(old.st_mode))) {
        return {false, "找不到要更新的程序 " + executable.string() + "，无法更新。"};
    }
    if (S_ISLNK(old.st_mode)) {
        // Renaming over a link would turn it into a file; the link's own bits are no guide.
        return {false,
                Untouched("程序 " + executable.string() + " 是符号链接，更新器只替换普通文件")};
    }

    observer.step(UpdateStep::WaitingForExit);
    // Waiting comes first: if the old program does not end in time, nothing is downloaded.
    if (!WaitUntilEnded(old, settings.exitWait)) {
        return {false, Untouched("旧版本程序仍在运行，请关闭它后重新启动程序再更新")};
    }

    observer.step(UpdateStep::Downloading);
    DownloadLimits signatureLimits = settings.limits;
    // The signature file gets its own small size limit; the timeouts and stall limits stay those
    // of the program download.
    signatureLimits.maxBytes = static_cast<int64_t>(kMaxSignatureFileBytes);
    std::string signatureText;
    if (const auto problem =
            DownloadToText(request.url + ".sig", signatureLimits, signatureText, cancel)) {
        return {false, Untouched("无法取得新版本的签名：" + *problem)};
    }
    // The signature is fetched and parsed before the program, so a missing or malformed signature
    // fails without downloading the large file.
    const auto signature = ParseUpdateSignature(signatureText);
    if (!signature) {
        return {false, Untouched("新版本的签名文件不是有效的签名")};
    }
    PendingFile pending(executable);
    if (pending.fd() < 0) {
        return {false, Untouched("无法在程序目录 " + settings.directory.string() +
                                 " 中写入新版本：" + ErrnoText(pending.error()))};
    }
    // The body goes straight into the pending file's descriptor, and its progress is passed to the
    // observer.
    if (const auto problem = DownloadToFile(
            pending.fd(), request.url, settings.limits,
            [&observer](int64_t received, int64_t expected) {
                observer.downloaded(received, expected);
            },
            cancel)) {
        return {false, Untouched("下载新版本失败：" + *problem)};
    }

    observer.step(UpdateStep::Checking);
    // The digest is computed from the same descriptor that received the bytes, so the file checked
    // is the file that will be installed.
    const auto digest = DigestOfFile(pending.fd());
    if (!digest) {
        return {false, Untouched("无法读取下载的新版本：" + ErrnoText(errno))};
    }
    // Nothing downloaded is installed unless this check passes.
    if (!SignatureMatches(settings.publicKey, *digest, *signature)) {
        return {false, Untouched("新版本的签名不符：下载的文件不是发布者签名的版本")};
    }
    if (const auto problem = ExecutableProblem(pending.openPath(), settings.machine)) {
        return {false, Untouched("下载的新版本无法使用：" + *problem)};
    }

    observer.step(UpdateStep::Installing);
    // Set-user-ID, set-group-ID and sticky bits are not passed on to a downloaded program.
    if (!pending.finish(old.st_mode & 0777)) {
        return {false, Untouched("无法保存新版本：" + ErrnoText(pending.error()))};
    }
    const fs::path backup = BackupPath(executable);
    // The backup is made only once the new file is complete and before the swap, so a failed start
    // can rename it back.
    if (const int error = MakeBackup(executable, backup); error != 0) {
        return {false, Untouched("无法保留旧版本的备份：" + ErrnoText(error))};
    }
    // rename replaces the program in one step, so anyone starting it sees either the old or the
    // new file; the backup is dropped if the program stayed as it was.
    if (::rename(pending.name().c_str(), executable.c_str()) != 0) {
        const int error = errno;
        ::unlink(backup.c_str());
        return {false, Untouched("无法替换程序文件：" + ErrnoText(error))};
    }
    // The pending name is now the program's name and must not be removed with the PendingFile.
    pending.keep();

    observer.step(UpdateStep::Restarting);
    std::string failure;
    if (StartAndWatch(executable, settings.startWatch, failure) == StartOutcome::Failed) {
        // Renaming the backup back restores the old file in one step; if that fails, the message
        // tells where the old version is.
        if (::rename(backup.c_str(), executable.c_str()) != 0) {
            return {false, failure + "，且无法恢复旧版本：" + ErrnoText(errno) + "。旧版本保存在 " +
                               backup.string() + "。"};
        }
        return {false, failure + "。已恢复旧版本。"};
    }
    // The update succeeded: the program it replaced becomes the one a rollback puts back.
    if (::rename(backup.c_str(), PreviousPath(executable).c_str()) != 0) {
        ::unlink(backup.c_str());
    }
    return {true, ""};
}

// Renames EXENAME.previous over the program, so the current program is not kept and a second
// rollback finds no previous version.
UpdateResult RollBack(const fs::path& directory, const std::string& executableName) {
    const UpdateLock lock(directory);
    if (!lock.held()) {
        return {false, Untouched(kAnotherUpdaterMessage)};
    }
    const fs::path executable = directory / executableName;
    const fs::path previous = PreviousPath(executable);
    struct stat info {};
    // Only a regular file is accepted, the kind RunUpdate installs.
    if (::lstat(previous.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {false, "没有可恢复的上一版本：" + previous.string() + " 不存在。程序未作改动。"};
    }
    if (::rename(previous.c_str(), executable.c_str()) != 0) {
        return {false, Untouched("无法恢复上一版本：" + ErrnoText(errno))};
    }
    return {true, ""};
}

} // namespace zorlith
