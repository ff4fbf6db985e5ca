#include "drawd_backup.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zorlith {

namespace {

namespace fs = std::filesystem;

constexpr int kFailureExit = 1;
constexpr int kUsageExit = 2;
// A copy of even a large store takes seconds; a service this much slower to answer is stuck.
constexpr std::chrono::seconds kAnswerWait{120};
// The pace of looking for the answer, not what orders anything.
constexpr std::chrono::milliseconds kAnswerPoll{20};
constexpr std::string_view kDone = "ok";

std::string RequestPath(const std::string& db) {
    return db + "-backup-request";
}
std::string ReplyPath(const std::string& db) {
    return db + "-backup-reply";
}

// Puts `text` at `path` whole (a reader sees the old file or the new one), readable and
// writable by the owner alone.
bool WriteWhole(const std::string& path, const std::string& text, std::string& error) {
    const std::string temporary = path + ".new";
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool written = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
                   ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
        written = ::close(fd) == 0 && written;
    }
    written = written && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!written) {
        error = "无法写入 " + path + "：" + std::strerror(errno);
    }
    return written;
}

// The text of a file that this user alone can have written: a regular file (not a link) owned
// by this process's user, writable by no one else; nothing otherwise.
std::optional<std::string> ReadOwnFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat file {};
    if (fd < 0 || ::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::geteuid() ||
        (file.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

// The process that holds the exclusive lock on the database file: a service serving it. Read
// from the kernel's list of locks and confirmed by the process having the file open.
std::optional<pid_t> LockHolder(const struct stat& db) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number;
        std::string kind;
        std::string advisory;
        std::string mode;
        pid_t pid = 0;
        std::string where;
        if (!(fields >> number >> kind >> advisory >> mode >> pid >> where) || kind != "FLOCK" ||
            mode != "WRITE" || pid <= 0 || where.empty()) {
            continue;
        }
        const size_t colon = where.rfind(':');
        if (colon == std::string::npos ||
            where.substr(colon + 1) != std::to_string(static_cast<uint64_t>(db.st_ino))) {
            continue;
        }
        std::error_code error;
        for (const auto& entry :
             fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            struct stat open {};
            if (::stat(entry.path().c_str(), &open) == 0 && open.st_dev == db.st_dev &&
                open.st_ino == db.st_ino) {
                return pid;
            }
        }
    }
    return std::nullopt;
}

// Whether the process has a handler for `signal`: one that has none would be ended by it.
bool CatchesSignal(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("SigCgt:")) {
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            return (caught >> (signal - 1) & 1U) != 0;
        }
    }
    return false;
}

std::string NewNonce() {
    std::random_device random;
    std::ostringstream text;
    text << std::hex << random() << random() << ::getpid();
    return text.str();
}

int CopyWithoutService(const StoreLocation& location, const std::string& target,
                       std::string& message) {
    std::string error;
    const auto store = OpenServiceStore(location, error);
    if (!store || !store->backupTo(target, error)) {
        message = error;
        return kFailureExit;
    }
    message = "已备份到 " + target + "（没有服务在运行，由本命令直接复制）";
    return 0;
}

int AskService(pid_t pid, const std::string& db, const std::string& target, std::string& message) {
    struct stat process {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &process) != 0 ||
        process.st_uid != ::geteuid()) {
        message = "数据库 " + db + " 由另一个用户的进程 " + std::to_string(pid) +
                  " 使用；请以运行该服务的用户执行 --backup";
        return kFailureExit;
    }
    if (!CatchesSignal(pid, kBackupSignal)) {
        message = "数据库 " + db + " 由进程 " + std::to_string(pid) +
                  " 使用，但它不接受备份请求（不是这一版的 zorlith-drawd？），未作任何改动";
        return kFailureExit;
    }
    const std::string nonce = NewNonce();
    std::error_code ignored;
    fs::remove(ReplyPath(db), ignored);
    std::string error;
    if (!WriteWhole(RequestPath(db), nonce + "\n" + target + "\n", error)) {
        message = error;
        return kFailureExit;
    }
    if (::kill(pid, kBackupSignal) != 0) {
        message = "无法通知服务（进程 " + std::to_string(pid) + "）：" + std::strerror(errno);
        return kFailureExit;
    }
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    while (true) {
        if (const auto reply = ReadOwnFile(ReplyPath(db));
            reply && reply->starts_with(nonce + "\n")) {
            fs::remove(ReplyPath(db), ignored);
            std::string answer = reply->substr(nonce.size() + 1);
            while (!answer.empty() && answer.back() == '\n') {
                answer.pop_back();
            }
            if (answer == kDone) {
                message = "已备份到 " + target + "（由运行中的服务，进程 " + std::to_string(pid) +
                          "，在线复制）";
                return 0;
            }
            message = answer;
            return kFailureExit;
        }
        if (::kill(pid, 0) != 0) {
            message = "服务（进程 " + std::to_string(pid) + "）在备份完成前停止了，未得到备份";
            return kFailureExit;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            message = "服务（进程 " + std::to_string(pid) + "）" +
                      std::to_string(kAnswerWait.count()) + " 秒内没有完成备份，放弃等待";
            return kFailureExit;
        }
        std::this_thread::sleep_for(kAnswerPoll);
    }
}

} // namespace

int RunBackup(const StoreLocation& location, const std::string& given, std::string& message) {
    if (location.kind != StoreLocation::Kind::Sqlite) {
        message = "--backup 只用于 SQLite 存储；共享的 PostgreSQL 存储请用 PostgreSQL 自己的备份"
                  "工具（如 pg_dump）";
        return kUsageExit;
    }
    const std::string& db = location.target;
    std::error_code unreadable;
    const std::string target = fs::absolute(given, unreadable).lexically_normal().string();
    struct stat file {};
    if (::stat(db.c_str(), &file) != 0) {
        message = "数据库 " + db + " 不存在（" + std::strerror(errno) + "），没有可备份的";
        return kFailureExit;
    }
    std::error_code absent; // a target that does not exist yet is neither
    const std::string beside = fs::absolute(db, absent).lexically_normal().string() + "-";
    if (unreadable || given.empty() || fs::is_directory(target, absent) ||
        fs::equivalent(target, db, absent) || target.starts_with(beside)) {
        message = "--backup 应为一个文件名（不是目录，不是数据库本身，也不是它旁边的 -wal "
                  "等文件），而不是 " +
                  given;
        return kUsageExit;
    }
    const int fd = ::open(db.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        message = "无法打开数据库 " + db + "：" + std::strerror(errno);
        return kFailureExit;
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    if (free) {
        return CopyWithoutService(location, target, message);
    }
    const std::optional<pid_t> holder = LockHolder(file);
    if (!holder) {
        message = "数据库 " + db + " 被另一个进程锁住，但找不到持有它的服务";
        return kFailureExit;
    }
    return AskService(*holder, db, target, message);
}

void ServeBackupRequest(const std::string& db, DrawStore& store,
                        const std::function<void(const std::string&)>& log) {
    const std::string path = RequestPath(db);
    const std::optional<std::string> request = ReadOwnFile(path);
    if (!request) {
        log("收到备份信号，但 " + path + " 不是本服务用户独有的备份请求，忽略");
        return;
    }
    std::error_code ignored;
    fs::remove(path, ignored);
    const size_t end = request->find('\n');
    const size_t targetEnd = end == std::string::npos ? end : request->find('\n', end + 1);
    const std::string nonce = request->substr(0, end);
    const std::string target =
        targetEnd == std::string::npos ? "" : request->substr(end + 1, targetEnd - end - 1);
    std::string error;
    if (nonce.empty() || !fs::path(target).is_absolute()) {
        log("备份请求 " + path + " 无法读懂，忽略");
        return;
    }
    const bool copied = store.backupTo(target, error);
    log(copied ? "已备份到 " + target : error);
    std::string answered;
    if (!WriteWhole(ReplyPath(db), nonce + "\n" + (copied ? std::string(kDone) : error) + "\n",
                    answered)) {
        log(answered);
    }
}

} // namespace zorlith
