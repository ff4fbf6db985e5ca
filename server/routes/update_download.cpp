#include "routes/update_download.h"

#include <fcntl.h>
#include <unistd.h>

namespace zorlith {

namespace {

// The whole file behind `fd`; nullopt when reading fails.
std::optional<std::string> ReadAll(int fd) {
    std::string bytes;
    char chunk[65536];
    while (true) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(chunk, static_cast<size_t>(got));
    }
}

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    auto bytes = ReadAll(fd);
    ::close(fd);
    return bytes;
}

} // namespace

bool UpdateDownload::FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

UpdateDownload::UpdateDownload(std::filesystem::path build,
                               std::optional<UpdateSecretKey> signingKey)
    : build_(std::move(build)), signatureFile_(build_.string() + ".sig"), signingKey_(signingKey) {}

UpdateDownload::FileIdentity UpdateDownload::identityOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

std::shared_ptr<const UpdateDownload::Snapshot> UpdateDownload::current() {
    std::lock_guard lock(mutex_);
    const FileIdentity build = identityOf(build_);
    const FileIdentity signature = signingKey_ ? FileIdentity{} : identityOf(signatureFile_);
    if (!snapshot_ || !(build == buildSeen_) || !(signature == signatureSeen_)) {
        snapshot_ = load();
        buildSeen_ = build;
        signatureSeen_ = signature;
    }
    return snapshot_;
}

std::shared_ptr<const UpdateDownload::Snapshot> UpdateDownload::load() const {
    auto snapshot = std::make_shared<Snapshot>();
    auto bytes = ReadFile(build_);
    if (!bytes) {
        return snapshot;
    }
    if (signingKey_) {
        snapshot->signature = HexText(SignDigest(*signingKey_, DigestOfBytes(*bytes))) + "\n";
    } else {
        snapshot->signature = ReadFile(signatureFile_);
    }
    snapshot->bytes = std::make_shared<const std::string>(std::move(*bytes));
    return snapshot;
}

WebReply UpdateDownload::buildReply() {
    const auto snapshot = current();
    if (!snapshot->bytes) {
        return {404,
                "text/plain; charset=utf-8",
                "本机没有可供下载的 zorlith-pk10：它应位于 zorlith-drawd 所在的目录 " +
                    build_.parent_path().string(),
                {}};
    }
    // The bytes are shared with the snapshot, so a reply costs no copy of the build.
    return {200,
            "application/octet-stream",
            {},
            {{"Content-Disposition", "attachment; filename=\"zorlith-pk10\""}},
            snapshot->bytes};
}

WebReply UpdateDownload::signatureReply() {
    const auto snapshot = current();
    if (!snapshot->signature) {
        return {404, "text/plain; charset=utf-8", "本机没有 zorlith-pk10 的签名", {}};
    }
    return {200, "text/plain", *snapshot->signature, {}};
}

} // namespace zorlith
