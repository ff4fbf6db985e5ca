// zorlith-sign keygen DIR | sign SECRET FILE
//
// Makes the release key pair and signs builds with it, so that the updater installs only what
// the holder of the secret key released. The build runs `keygen` once when no public key is
// pinned.
#include "base/command_line.h"
#include "protocol/update_signature.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace zorlith {
namespace {

namespace fs = std::filesystem;

int Fail(const std::string& message) {
    std::fprintf(stderr, "zorlith-sign: %s\n", message.c_str());
    return kCommandLineExit;
}

// Writes `text` to a file that must not exist yet: an existing key is never overwritten, since
// losing the secret key means no further update can be signed.
bool WriteNewFile(const fs::path& path, const std::string& text, mode_t mode, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        error = "无法创建 " + path.string() + "：" + std::strerror(errno);
        return false;
    }
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   ::fsync(fd) == 0;
    int writeError = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        error = "无法写入 " + path.string() + "：" + std::strerror(writeError);
        ::unlink(path.c_str());
    }
    return written;
}

int KeyGen(const fs::path& directory) {
    std::error_code ignored;
    fs::create_directories(directory, ignored);
    const auto pair = GenerateUpdateKeyPair();
    if (!pair) {
        return Fail(std::string("无法从系统取得随机数：") + std::strerror(errno));
    }
    std::string error;
    if (!WriteNewFile(directory / "update-key.secret", HexText(pair->secret) + "\n", 0600, error)) {
        return Fail(error);
    }
    if (!WriteNewFile(directory / "update-key.public", HexText(pair->publicKey) + "\n", 0644,
                      error)) {
        ::unlink((directory / "update-key.secret").c_str());
        return Fail(error);
    }
    return 0;
}

int Sign(const std::string& secretPath, const fs::path& file) {
    std::string error;
    const auto secret = ReadUpdateSecretKey(secretPath, error);
    if (!secret) {
        return Fail(error);
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Fail("无法读取 " + file.string() + "：" + std::strerror(errno));
    }
    const auto digest = DigestOfFile(fd);
    ::close(fd);
    if (!digest) {
        return Fail("无法读取 " + file.string() + "：" + std::strerror(errno));
    }
    // Written beside and renamed over, so a reader never meets half a signature.
    const fs::path signature = file.string() + ".sig";
    const fs::path partial = file.string() + ".sig.part";
    ::unlink(partial.c_str());
    if (!WriteNewFile(partial, HexText(SignDigest(*secret, *digest)) + "\n", 0644, error)) {
        return Fail(error);
    }
    if (::rename(partial.c_str(), signature.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(partial.c_str());
        return Fail("无法写入 " + signature.string() + "：" + reason);
    }
    return 0;
}

int Run(int argc, char** argv) {
    CLI::App app{"签名发布的 zorlith-pk10，更新器只安装签名相符的版本", "zorlith-sign"};
    app.set_version_flag("--version", std::string("zorlith-sign ") + ZORLITH_VERSION);
    app.require_subcommand(1);

    std::string keyDirectory;
    CLI::App* keygen = app.add_subcommand(
        "keygen",
        "生成 Ed25519 密钥对：DIR/update-key.secret 与 DIR/update-key.public（十六进制）");
    keygen->add_option("DIR", keyDirectory, "存放密钥对的目录")->required();

    std::string secretPath;
    std::string filePath;
    CLI::App* sign =
        app.add_subcommand("sign", "写出 FILE.sig：FILE 的 SHA-512 摘要的 Ed25519 签名");
    sign->add_option("SECRET", secretPath, "私钥文件")->required();
    sign->add_option("FILE", filePath, "要签名的文件")->required();

    if (const auto exit = ParseCommandLine(app, argc, argv)) {
        return *exit;
    }
    return keygen->parsed() ? KeyGen(keyDirectory) : Sign(secretPath, filePath);
}

} // namespace
} // namespace zorlith

int main(int argc, char** argv) {
    return zorlith::Run(argc, argv);
}
