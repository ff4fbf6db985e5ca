// The signature check that decides whether a build may be installed. The known answers come from
// outside this code: the key pair is RFC 8032's first test key, the digest is SHA-512("abc") from
// FIPS 180-2, and the signature was made once with OpenSSL's Ed25519.
#include "protocol/update_signature.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zorlith {
namespace {

constexpr std::string_view kSecret =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr std::string_view kPublic =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
constexpr std::string_view kAbcDigest =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
constexpr std::string_view kAbcSignature =
    "e95114c234a1c9fcbf369690cf6d1733c25cac7fa65534589bf8f9e886a01a85"
    "70c391a2b6367e3f6f8adae1336f9a12cbc963fbe9dc4a6ff9f234626bf0a002";

UpdateSecretKey Secret() {
    return *ParseUpdateSecretKey(kSecret);
}

UpdatePublicKey Public() {
    return *ParseUpdatePublicKey(kPublic);
}

std::string DigestHex(const UpdateDigest& digest) {
    UpdateSignature asBytes;
    std::copy(digest.begin(), digest.end(), asBytes.bytes.begin());
    return HexText(asBytes);
}

TEST(UpdateSignatureTest, KnownAnswers) {
    EXPECT_EQ(HexText(PublicKeyOf(Secret())), kPublic);
    const UpdateDigest digest = DigestOfBytes("abc");
    EXPECT_EQ(DigestHex(digest), kAbcDigest);
    EXPECT_EQ(HexText(SignDigest(Secret(), digest)), kAbcSignature);
    EXPECT_TRUE(SignatureMatches(Public(), digest, *ParseUpdateSignature(kAbcSignature)));
}

TEST(UpdateSignatureTest, TheDigestOfAFileIsTheDigestOfItsBytes) {
    char path[] = "/tmp/update-signature-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // Larger than one read, so that the chunks are joined.
    std::string bytes(200000, 'x');
    bytes += "abc";
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const auto digest = DigestOfFile(fd);
    ::close(fd);
    ::unlink(path);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*digest, DigestOfBytes(bytes));
}

struct Refused {
    const char* name;
    std::function<bool()> matches;
};

void PrintTo(const Refused& row, std::ostream* out) {
    *out << row.name;
}

class RefusedSignatureTest : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedSignatureTest, DoesNotMatch) {
    EXPECT_FALSE(GetParam().matches());
}

UpdateSignature AbcSignature() {
    return *ParseUpdateSignature(kAbcSignature);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSignatureTest,
    ::testing::Values(
        Refused{"OtherBytes",
                [] { return SignatureMatches(Public(), DigestOfBytes("abd"), AbcSignature()); }},
        Refused{"OtherKey",
                [] {
                    const auto other = GenerateUpdateKeyPair();
                    return SignatureMatches(other->publicKey, DigestOfBytes("abc"), AbcSignature());
                }},
        Refused{"OneBitOfTheSignatureFlipped",
                [] {
                    UpdateSignature signature = AbcSignature();
                    signature.bytes[10] ^= 0x01;
                    return SignatureMatches(Public(), DigestOfBytes("abc"), signature);
                }},
        Refused{
            "AllZeroSignature",
            [] { return SignatureMatches(Public(), DigestOfBytes("abc"), UpdateSignature{}); }}),
    [](const ::testing::TestParamInfo<Refused>& row) { return row.param.name; });

TEST(UpdateSignatureTest, GeneratedPairsSignAndDiffer) {
    const auto first = GenerateUpdateKeyPair();
    const auto second = GenerateUpdateKeyPair();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->publicKey == second->publicKey);
    EXPECT_EQ(PublicKeyOf(first->secret), first->publicKey);
    const UpdateDigest digest = DigestOfBytes("build");
    EXPECT_TRUE(SignatureMatches(first->publicKey, digest, SignDigest(first->secret, digest)));
}

struct SignatureText {
    const char* name;
    std::string text;
    bool valid;
};

void PrintTo(const SignatureText& row, std::ostream* out) {
    *out << row.name;
}

class SignatureTextTest : public ::testing::TestWithParam<SignatureText> {};

TEST_P(SignatureTextTest, ParsesOnlyOneSignatureOfHex) {
    const auto parsed = ParseUpdateSignature(GetParam().text);
    ASSERT_EQ(parsed.has_value(), GetParam().valid);
    if (parsed) {
        EXPECT_EQ(HexText(*parsed), kAbcSignature);
    }
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SignatureTextTest,
    ::testing::Values(
        SignatureText{"OneLine", std::string(kAbcSignature) + "\n", true},
        SignatureText{"CarriageReturnLineEnd", std::string(kAbcSignature) + "\r\n", true},
        SignatureText{"UpperCase", Upper(kAbcSignature), true}, SignatureText{"Empty", "", false},
        SignatureText{"OneDigitShort", std::string(kAbcSignature.substr(1)), false},
        SignatureText{"OneDigitLong", std::string(kAbcSignature) + "0", false},
        SignatureText{"NotHex", "g" + std::string(kAbcSignature.substr(1)), false},
        SignatureText{"TwoSignatures",
                      std::string(kAbcSignature) + "\n" + std::string(kAbcSignature), false},
        SignatureText{"SpaceInside",
                      std::string(kAbcSignature.substr(0, 64)) + " " +
                          std::string(kAbcSignature.substr(64)),
                      false}),
    [](const ::testing::TestParamInfo<SignatureText>& row) { return row.param.name; });

TEST(UpdateSignatureTest, KeysParseFromTheirHexOnly) {
    EXPECT_EQ(ParseUpdatePublicKey(std::string(kPublic) + "\n"), Public());
    EXPECT_FALSE(ParseUpdatePublicKey(kAbcSignature).has_value());
    EXPECT_FALSE(ParseUpdateSecretKey(kSecret.substr(2)).has_value());
}

} // namespace
} // namespace zorlith
