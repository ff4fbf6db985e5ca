#pragma once

// The signature that makes a build installable: Ed25519 over the SHA-512 digest of the file's
// bytes, keys and signatures written as lowercase hexadecimal. The signing tool, the service and
// the updater all use these functions, so that what one signs the other verifies.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorlith {

inline constexpr size_t kUpdateKeyBytes = 32;
inline constexpr size_t kUpdateSignatureBytes = 64;
inline constexpr size_t kUpdateDigestBytes = 64;
// A signature file is one line of 128 hex digits. Anything much larger is not a signature, so a
// reader stops there instead of taking whatever a server sends.
inline constexpr size_t kMaxSignatureFileBytes = 1024;

struct UpdatePublicKey {
    std::array<uint8_t, kUpdateKeyBytes> bytes{};
    bool operator==(const UpdatePublicKey&) const = default;
};
struct UpdateSecretKey {
    std::array<uint8_t, kUpdateKeyBytes> bytes{};
};
struct UpdateSignature {
    std::array<uint8_t, kUpdateSignatureBytes> bytes{};
};
using UpdateDigest = std::array<uint8_t, kUpdateDigestBytes>;

struct UpdateKeyPair {
    UpdateSecretKey secret;
    UpdatePublicKey publicKey;
};

// Hex text, case-insensitive, with surrounding white space allowed (a trailing line end in
// particular); nullopt for anything else, including a wrong length.
std::optional<UpdatePublicKey> ParseUpdatePublicKey(std::string_view text);
std::optional<UpdateSecretKey> ParseUpdateSecretKey(std::string_view text);
std::optional<UpdateSignature> ParseUpdateSignature(std::string_view text);

// Lowercase hex without a line end.
std::string HexText(const UpdatePublicKey& key);
std::string HexText(const UpdateSecretKey& key);
std::string HexText(const UpdateSignature& signature);

// A fresh key pair from the system's cryptographic random source; nullopt when it fails.
std::optional<UpdateKeyPair> GenerateUpdateKeyPair();
UpdatePublicKey PublicKeyOf(const UpdateSecretKey& secret);

UpdateDigest DigestOfBytes(std::string_view bytes);
// The digest of everything in the open file `fd`, read from its start without moving its
// offset; nullopt when reading fails.
std::optional<UpdateDigest> DigestOfFile(int fd);

UpdateSignature SignDigest(const UpdateSecretKey& secret, const UpdateDigest& digest);
bool SignatureMatches(const UpdatePublicKey& key, const UpdateDigest& digest,
                      const UpdateSignature& signature);

// The key in the file at `path`; nullopt with `error` set when it cannot be read or is no key.
std::optional<UpdateSecretKey> ReadUpdateSecretKey(const std::string& path, std::string& error);

} // namespace zorlith
