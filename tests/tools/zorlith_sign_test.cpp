// zorlith-sign run as a program: the key pair it makes and the signatures the updater checks.
#include "support/updater_test_support.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace testing_support;

// Each test gets a new TempDir, so `keys()` does not exist until a keygen creates it.
class ZorlithSignTest : public ::testing::Test {
protected:
    // The exit code; the program's stderr is in `log()`.
    std::optional<int> run(std::vector<std::string> args) {
        // The program's stderr goes to sign.log in the temporary directory, which `log()` reads
        // back. An empty result from waitExit compares unequal to every exit code, so assertions
        // on it fail.
        ChildProcess sign(ZORLITH_SIGN, std::move(args),
                          ChildOptions{.errPath = temp_.path() / "sign.log"});
        return sign.waitExit();
    }
    std::string log() const { return ReadWholeFile(temp_.path() / "sign.log"); }
    fs::path keys() const { return temp_.path() / "keys"; }

    TempDir temp_;
};

TEST_F(ZorlithSignTest, KeyGenWritesAMatchingPairWithAPrivateSecret) {
    ASSERT_EQ(run({"keygen", keys().string()}), 0) << log();
    const std::string secretText = ReadWholeFile(keys() / "update-key.secret");
    const std::string publicText = ReadWholeFile(keys() / "update-key.public");
    EXPECT_EQ(std::count(secretText.begin(), secretText.end(), '\n'), 1);
    const auto secret = ParseUpdateSecretKey(secretText);
    const auto publicKey = ParseUpdatePublicKey(publicText);
    ASSERT_TRUE(secret && publicKey) << secretText << publicText;
    EXPECT_EQ(PublicKeyOf(*secret), *publicKey);
    struct stat info {};
    ASSERT_EQ(::stat((keys() / "update-key.secret").c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits, so only owner read and write may remain.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST_F(ZorlithSignTest, KeyGenNeverOverwritesAKey) {
    ASSERT_EQ(run({"keygen", keys().string()}), 0) << log();
    const std::string secret = ReadWholeFile(keys() / "update-key.secret");
    // The second keygen into the same directory must fail with code 2 and print exactly one line,
    // and the secret file's bytes must be unchanged afterwards.
    EXPECT_EQ(run({"keygen", keys().string()}), 2);
    const std::string message = log();
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(ReadWholeFile(keys() / "update-key.secret"), secret);
}

TEST_F(ZorlithSignTest, SignWritesTheSignatureTheUpdaterChecks) {
    ASSERT_EQ(run({"keygen", keys().string()}), 0) << log();
    const fs::path build = temp_.path() / "zorlith-pk10";
    // The test binary's own bytes serve as a non-trivial file to sign.
    const std::string bytes = ReadWholeFile(ZORLITH_SIGN);
    WriteBytes(build, bytes);
    ASSERT_EQ(run({"sign", (keys() / "update-key.secret").string(), build.string()}), 0) << log();

    // The signature file's name is the signed file's full name with ".sig" appended.
    const std::string text = ReadWholeFile(build.string() + ".sig");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    const auto signature = ParseUpdateSignature(text);
    ASSERT_TRUE(signature.has_value()) << text;
    const auto key = ParseUpdatePublicKey(ReadWholeFile(keys() / "update-key.public"));
    EXPECT_TRUE(SignatureMatches(*key, DigestOfBytes(bytes), *signature));
    // One extra byte changes the digest, so the same signature must no longer match.
    EXPECT_FALSE(SignatureMatches(*key, DigestOfBytes(bytes + "x"), *signature));
}

struct BadCommand {
    const char* name;
    // The arguments are built from the fixture's directory, which is only known once the test
    // runs.
    std::function<std::vector<std::string>(const fs::path&)> args;
};

// Prints the row's name instead of the raw bytes of its std::function.
void PrintTo(const BadCommand& row, std::ostream* out) {
    *out << row.name;
}

class BadCommandTest : public ZorlithSignTest, public ::testing::WithParamInterface<BadCommand> {};

TEST_P(BadCommandTest, IsOneLineOnStderrAndExitCode2) {
    WriteBytes(temp_.path() / "file", "bytes");
    // Both files exist before every row, so each row fails for the reason it names. "not-a-key"
    // exists but holds no key, and "none" does not exist.
    WriteBytes(temp_.path() / "not-a-key", "0123\n");
    EXPECT_EQ(run(GetParam().args(temp_.path())), 2);
    const std::string message = log();
    EXPECT_TRUE(message.starts_with("zorlith-sign: ")) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    // A refused command must not leave a signature file behind.
    EXPECT_FALSE(fs::exists(temp_.path() / "file.sig"));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BadCommandTest,
    ::testing::Values(
        BadCommand{"NoSubcommand", [](const fs::path&) { return std::vector<std::string>{}; }},
        BadCommand{"UnknownSubcommand",
                   [](const fs::path&) { return std::vector<std::string>{"verify"}; }},
        BadCommand{"SignWithoutFile",
                   [](const fs::path& dir) {
                       // A key is given, but no file to sign.
                       return std::vector<std::string>{"sign", (dir / "not-a-key").string()};
                   }},
        BadCommand{"SecretThatIsNoKey",
                   [](const fs::path& dir) {
                       return std::vector<std::string>{"sign", (dir / "not-a-key").string(),
                                                       (dir / "file").string()};
                   }},
        BadCommand{"MissingSecret",
                   [](const fs::path& dir) {
                       return std::vector<std::string>{"sign", (dir / "none").string(),
                                                       (dir / "file").string()};
                   }},
        BadCommand{"KeyGenWithTwoDirectories",
                   [](const fs::path& dir) {
                       return std::vector<std::string>{"keygen", (dir / "a").string(),
                                                       (dir / "b").string()};
                   }}),
    [](const ::testing::TestParamInfo<BadCommand>& row) { return row.param.name; });

TEST(ZorlithSignOutputTest, HelpAndVersionGoToStandardOutput) {
    // RunToEnd captures standard output, so finding the subcommand names there shows that help is
    // printed to stdout and not to stderr.
    const auto help = RunToEnd(ZORLITH_SIGN, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("keygen"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("sign"), std::string::npos) << help.out;
    const auto version = RunToEnd(ZORLITH_SIGN, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.starts_with("zorlith-sign ")) << version.out;
}

} // namespace
} // namespace zorlith
