#include "protocol/update_signature.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nettle/eddsa.h>
#include <nettle/sha2.h>
#include <sys/random.h>
#include <sys/types.h>
#include <unistd.h>

namespace zorlith {

namespace {

static_assert(kUpdateKeyBytes == ED25519_KEY_SIZE);
static_assert(kUpdateSignatureBytes == ED25519_SIGNATURE_SIZE);
static_assert(kUpdateDigestBytes == SHA512_DIGEST_SIZE);

// A key file holds one line of hex; a larger file is not a key file.
constexpr std::streamsize kMaxKeyFileBytes = 1024;

std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

template <size_t N> std::optional<std::array<uint8_t, N>> ParseHex(std::string_view text) {
    text = Trimmed(text);
    if (text.size() != 2 * N) {
        return std::nullopt;
    }
    std::array<uint8_t, N> bytes{};
    for (size_t i = 0; i < N; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return bytes;
}

template <size_t N> std::string Hex(const std::array<uint8_t, N>& bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string text;
    text.reserve(2 * N);
    for (const uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

bool FillRandom(uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t got = ::getrandom(data, size, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace

std::optional<UpdatePublicKey> ParseUpdatePublicKey(std::string_view text) {
    const auto bytes = ParseHex<kUpdateKeyBytes>(text);
    return bytes ? std::optional(UpdatePublicKey{*bytes}) : std::nullopt;
}

std::optional<UpdateSecretKey> ParseUpdateSecretKey(std::string_view text) {
    const auto bytes = ParseHex<kUpdateKeyBytes>(text);
    return bytes ? std::optional(UpdateSecretKey{*bytes}) : std::nullopt;
}

std::optional<UpdateSignature> ParseUpdateSignature(std::string_view text) {
    const auto bytes = ParseHex<kUpdateSignatureBytes>(text);
    return bytes ? std::optional(UpdateSignature{*bytes}) : std::nullopt;
}

std::string HexText(const UpdatePublicKey& key) {
    return Hex(key.bytes);
}

std::string HexText(const UpdateSecretKey& key) {
    return Hex(key.bytes);
}

std::string HexText(const UpdateSignature& signature) {
    return Hex(signature.bytes);
}

std::optional<UpdateKeyPair> GenerateUpdateKeyPair() {
    UpdateKeyPair pair;
    if (!FillRandom(pair.secret.bytes.data(), pair.secret.bytes.size())) {
        return std::nullopt;
    }
    pair.publicKey = PublicKeyOf(pair.secret);
    return pair;
}

UpdatePublicKey PublicKeyOf(const UpdateSecretKey& secret) {
    UpdatePublicKey key;
    ed25519_sha512_public_key(key.bytes.data(), secret.bytes.data());
    return key;
}

UpdateDigest DigestOfBytes(std::string_view bytes) {
    sha512_ctx context{};
    sha512_init(&context);
    sha512_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    UpdateDigest digest{};
    sha512_digest(&context, digest.size(), digest.data());
    return digest;
}

std::optional<UpdateDigest> DigestOfFile(int fd) {
    sha512_ctx context{};
    sha512_init(&context);
    std::array<uint8_t, 65536> chunk{};
    off_t offset = 0;
    while (true) {
        const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        sha512_update(&context, static_cast<size_t>(got), chunk.data());
        offset += got;
    }
    UpdateDigest digest{};
    sha512_digest(&context, digest.size(), digest.data());
    return digest;
}

UpdateSignature SignDigest(const UpdateSecretKey& secret, const UpdateDigest& digest) {
    const UpdatePublicKey key = PublicKeyOf(secret);
    UpdateSignature signature;
    ed25519_sha512_sign(key.bytes.data(), secret.bytes.data(), digest.size(), digest.data(),
                        signature.bytes.data());
    return signature;
}

bool SignatureMatches(const UpdatePublicKey& key, const UpdateDigest& digest,
                      const UpdateSignature& signature) {
    return ed25519_sha512_verify(key.bytes.data(), digest.size(), digest.data(),
                                 signature.bytes.data()) == 1;
}

std::optional<UpdateSecretKey> ReadUpdateSecretKey(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "无法读取签名密钥文件 " + path + "：" + std::strerror(errno);
        return std::nullopt;
    }
    std::string text(static_cast<size_t>(kMaxKeyFileBytes) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    const auto key = ParseUpdateSecretKey(text);
    if (!key) {
        error = "签名密钥文件 " + path + " 不是十六进制的 Ed25519 私钥";
    }
    return key;
}

} // namespace zorlith
