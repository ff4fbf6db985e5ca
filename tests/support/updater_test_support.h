#pragma once

// Temporary program directories and a running zorlith-drawd for the updater's tests. Every wait
// is bounded.
#include "protocol/update_signature.h"
#include "support/child_process.h"
#include "support/drawd_test_support.h"
#include "support/loopback_port.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "support/whole_file.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zorlith::testing_support {

namespace fs = std::filesystem;

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void CopyExecutable(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

inline bool IsExecutableFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

// The secret half of the key pair this build's updater trusts.
inline UpdateSecretKey BuildSecretKey() {
    std::string error;
    const auto key = ReadUpdateSecretKey(ZORLITH_SIGNING_SECRET, error);
    if (!key) {
        throw std::runtime_error(error + " (set ZORLITH_UPDATE_SECRET_KEY_FILE to the secret key "
                                         "of the pinned public key)");
    }
    return *key;
}

// The contents of a signature file for `bytes`, as zorlith-sign writes it.
inline std::string SignatureFileText(const std::string& bytes,
                                     const UpdateSecretKey& key = BuildSecretKey()) {
    return HexText(SignDigest(key, DigestOfBytes(bytes))) + "\n";
}

// How the service comes by the download's signature.
struct ServedSignature {
    // The secret key file it signs with (--signing-key); empty: it does not sign.
    std::string signingKey = ZORLITH_SIGNING_SECRET;
    // Without a signing key: written beside the download as its signature file; nullopt: none.
    std::optional<std::string> file;
};

// The real zorlith-drawd, copied into `directory` so that it serves `served` as its download,
// signed as `signature` says, and announcing version 1.2.
class UpdateService {
public:
    UpdateService(const fs::path& directory, const std::optional<std::string>& served,
                  const ServedSignature& signature = {}) {
        fs::create_directories(directory);
        CopyExecutable(ZORLITH_DRAWD, directory / "zorlith-drawd");
        if (served) {
            WriteBytes(directory / "zorlith-pk10", *served);
        }
        if (signature.file) {
            WriteBytes(directory / "zorlith-pk10.sig", *signature.file);
        }
        std::vector<std::string> args{
            "--listen",           "127.0.0.1:0", "--db", (directory / "draws.db").string(),
            "--announce-version", "1.2"};
        if (!signature.signingKey.empty()) {
            args.insert(args.end(), {"--signing-key", signature.signingKey});
        }
        process_.emplace(args, directory / "drawd.log", (directory / "zorlith-drawd").string());
        port_ = process_->listeningPort(std::chrono::seconds(15));
        serving_ = port_ != 0 && WaitUntilServing(port_, std::chrono::seconds(15));
    }
    ~UpdateService() {
        process_->kill(SIGTERM);
        process_->waitExit(std::chrono::seconds(10));
    }
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

    bool serving() const { return serving_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::string downloadUrl() const { return baseUrl() + "download/zorlith-pk10"; }
    std::string log() const { return process_->log(); }

private:
    int port_ = 0;
    std::optional<DrawdProcess> process_;
    bool serving_ = false;
};

// Whether any process runs the file now at `path`.
inline bool SomeProcessRuns(const fs::path& path) {
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        return false;
    }
    for (const auto& entry : fs::directory_iterator("/proc")) {
        struct stat running {};
        if (::stat((entry.path() / "exe").c_str(), &running) == 0 &&
            running.st_dev == target.st_dev && running.st_ino == target.st_ino) {
            return true;
        }
    }
    return false;
}

} // namespace zorlith::testing_support
