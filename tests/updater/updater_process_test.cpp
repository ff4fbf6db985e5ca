// The real zorlith-updater, run as the desktop tool runs it, next to a copy of the program, against
// the real zorlith-drawd serving the new build.
#include "support/updater_test_support.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace zorlith {
namespace {

using namespace testing_support;

// The title passed as the first argument in every update run below.
const std::string kTitle = "ZorlithPK10平刷冠军单双";

// A program directory with the old build and the updater beside it, as the hand-off leaves it.
class UpdaterProcessTest : public ::testing::Test {
protected:
    // The old probe build plays the program, and the real updater sits beside it under its own
    // file name; oldBytes_ is the reference that every check of an untouched program compares
    // against.
    void SetUp() override {
        fs::create_directories(appDir());
        CopyExecutable(ZORLITH_PROBE_OLD, program());
        CopyExecutable(ZORLITH_UPDATER, appDir() / "更新器");
        oldBytes_ = ReadWholeFile(program());
    }

    fs::path appDir() const { return temp_.path() / "app"; }
    fs::path program() const { return appDir() / "zorlith-pk10"; }
    fs::path serviceDir() const { return temp_.path() / "service"; }

    ChildProcess runUpdater(std::vector<std::string> args, ChildOptions options = {}) {
        // Added to whatever options the caller passes, so the updater writes its message to
        // standard error, where err() reads it, instead of opening a window.
        options.environment.emplace_back("ZORLITH_UPDATER_NO_WINDOW", "1");
        return ChildProcess(appDir() / "更新器", std::move(args), std::move(options));
    }
    std::vector<std::string> argsFor(const std::string& url) const {
        // The five positional arguments in the order the updater takes them, with the program
        // named by its file name only.
        return {kTitle, "1.15", "1.2", url, "zorlith-pk10"};
    }

    // The old build is still there byte for byte, runs, and nothing was left beside it.
    void expectOldProgramUntouched() {
        EXPECT_EQ(ReadWholeFile(program()), oldBytes_);
        EXPECT_TRUE(IsExecutableFile(program()));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(appDir())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        // Sorted so the result does not depend on directory order; any leftover download, backup,
        // previous version or ran- marker makes the listing differ.
        EXPECT_EQ(names, (std::vector<std::string>{"zorlith-pk10", "更新器"}));
        // Running the old build proves that it still starts; it exits with 0 and leaves ran-old
        // behind, which a caller that checks again must remove first.
        ChildProcess old(program(), {});
        EXPECT_EQ(old.waitExit(), 0);
        EXPECT_TRUE(fs::exists(appDir() / "ran-old"));
    }

    TempDir temp_;
    std::string oldBytes_;
};

TEST_F(UpdaterProcessTest, ReplacesTheProgramAndStartsTheNewBuild) {
    const std::string newBytes = ReadWholeFile(ZORLITH_PROBE_NEW);
    UpdateService service(serviceDir(), newBytes);
    ASSERT_TRUE(service.serving()) << service.log();

    ChildProcess updater = runUpdater(argsFor(service.downloadUrl()));
    // Exit code 0 together with an empty standard error marks a clean run.
    ASSERT_EQ(updater.waitExit(), 0) << updater.err();

    EXPECT_EQ(ReadWholeFile(program()), newBytes);
    EXPECT_TRUE(IsExecutableFile(program()));
    // The new build is started by the updater and can write ran-new after the updater has exited,
    // hence the wait.
    EXPECT_TRUE(WaitFor([this] { return fs::exists(appDir() / "ran-new"); }));
    // The absence of ran-old means the old build was not started during this run.
    EXPECT_FALSE(fs::exists(appDir() / "ran-old"));
    EXPECT_FALSE(fs::exists(appDir() / ".zorlith-pk10.old")) << "the backup outlived the start";
    // The replaced build is kept as .previous, while the temporary .old backup is gone.
    EXPECT_EQ(ReadWholeFile(appDir() / "zorlith-pk10.previous"), oldBytes_);
    EXPECT_EQ(updater.err(), "");
}

TEST_F(UpdaterProcessTest, WaitsForTheOldProgramToEndBeforeReplacingIt) {
    // The lingering probe stays up for its built-in time before it writes ran-lingering and exits.
    CopyExecutable(ZORLITH_PROBE_LINGERING, program());
    UpdateService service(serviceDir(), ReadWholeFile(ZORLITH_PROBE_NEW));
    ASSERT_TRUE(service.serving()) << service.log();
    ChildProcess old(program(), {});
    // The updater is started only once the old program is seen running, so it has a running
    // program to wait for.
    ASSERT_TRUE(WaitFor([this] { return SomeProcessRuns(program()); }));

    ChildProcess updater = runUpdater(argsFor(service.downloadUrl()));
    ASSERT_EQ(updater.waitExit(), 0) << updater.err();
    EXPECT_EQ(old.waitExit(), 0);

    // The old program wrote its file as it ended; the new one was written after that.
    ASSERT_TRUE(fs::exists(appDir() / "ran-lingering"));
    EXPECT_LE(fs::last_write_time(appDir() / "ran-lingering"), fs::last_write_time(program()));
    EXPECT_TRUE(WaitFor([this] { return fs::exists(appDir() / "ran-new"); }));
}

// Whether `pid` holds a lock on the directory itself, as /proc/locks lists it.
bool HoldsDirectoryLock(pid_t pid, const fs::path& directory) {
    // Looks up the directory's inode. /proc/locks shows each lock's file as major:minor:inode, so
    // for inode 5678 the line must contain ":5678 ". The pid is matched between spaces, and FLOCK
    // picks out flock locks.
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) {
        return false;
    }
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("FLOCK") != std::string::npos &&
            line.find(" " + std::to_string(pid) + " ") != std::string::npos &&
            line.find(inode) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_F(UpdaterProcessTest, ASecondUpdaterInTheSameFolderRefusesAndTheOldVersionStaysForRollback) {
    // The first updater holds the folder while the old program takes its time to end.
    CopyExecutable(ZORLITH_PROBE_LINGERING, program());
    // Read after the lingering probe has replaced the fixture's program, so this value, not
    // oldBytes_, is what the version kept for rollback must hold.
    const std::string oldBytes = ReadWholeFile(program());
    const std::string newBytes = ReadWholeFile(ZORLITH_PROBE_NEW);
    UpdateService service(serviceDir(), newBytes);
    ASSERT_TRUE(service.serving()) << service.log();
    ChildProcess old(program(), {});
    ASSERT_TRUE(WaitFor([this] { return SomeProcessRuns(program()); }));
    ChildProcess first = runUpdater(argsFor(service.downloadUrl()));
    // Waiting for the lock itself, not only for the process, ensures that the second updater meets
    // a folder that is already held.
    ASSERT_TRUE(WaitFor([&] { return HoldsDirectoryLock(first.pid(), appDir()); }));

    ChildProcess second = runUpdater(argsFor(service.downloadUrl()));
    // The second updater ends with exit code 1 and the busy message while the first one goes on.
    ASSERT_EQ(second.waitExit(), 1) << second.err();
    EXPECT_NE(second.err().find("另一个更新器正在更新"), std::string::npos) << second.err();
    // A rollback waits its turn as well.
    ChildProcess rollBack = runUpdater({"--rollback", "zorlith-pk10"});
    ASSERT_EQ(rollBack.waitExit(), 1) << rollBack.err();
    EXPECT_NE(rollBack.err().find("另一个更新器正在更新"), std::string::npos) << rollBack.err();

    // Once the lingering program ends, the first updater finishes the replacement it was waiting
    // for.
    ASSERT_EQ(first.waitExit(), 0) << first.err();
    EXPECT_EQ(old.waitExit(), 0);
    EXPECT_EQ(ReadWholeFile(program()), newBytes);
    // The version kept for rollback is the real old one.
    EXPECT_EQ(ReadWholeFile(appDir() / "zorlith-pk10.previous"), oldBytes);
}

// A download the updater must refuse, with the fragment its message must contain; served is called
// inside the test.
struct FailedDownload {
    const char* name;
    // What the service serves; nullopt serves nothing (HTTP 404).
    std::function<std::optional<std::string>()> served;
    const char* expectedMessage;
};

void PrintTo(const FailedDownload& row, std::ostream* out) {
    *out << row.name;
}

class FailedDownloadTest : public UpdaterProcessTest,
                           public ::testing::WithParamInterface<FailedDownload> {};

TEST_P(FailedDownloadTest, LeavesTheOldProgramRunnableAndSaysWhy) {
    UpdateService service(serviceDir(), GetParam().served());
    ASSERT_TRUE(service.serving()) << service.log();

    ChildProcess updater = runUpdater(argsFor(service.downloadUrl()));
    // Refusals of a well-formed request end with exit code 1, whereas the command-line cases below
    // end with 2.
    ASSERT_EQ(updater.waitExit(), 1);

    const std::string message = updater.err();
    EXPECT_NE(message.find(GetParam().expectedMessage), std::string::npos) << message;
    EXPECT_NE(message.find("程序未作改动"), std::string::npos) << message;
    // Exactly one newline means that the reason and the unchanged-program notice form a single
    // line.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << "one message: " << message;
    expectOldProgramUntouched();
}

// e_machine sits at offset 18 in both the 32-bit and the 64-bit header, 16 bytes of e_ident plus 2
// of e_type, so the Elf64 offset fits either build; memcpy writes the value in host byte order.
std::string NewBuildWithMachine(uint16_t machine) {
    std::string bytes = ReadWholeFile(ZORLITH_PROBE_NEW);
    std::memcpy(bytes.data() + offsetof(Elf64_Ehdr, e_machine), &machine, sizeof machine);
    return bytes;
}

// The rows are: nothing served, half the build, all but its last byte, an HTML page, an empty
// body, and the new build with its machine field changed.
INSTANTIATE_TEST_SUITE_P(
    Downloads, FailedDownloadTest,
    ::testing::Values(FailedDownload{"NothingToDownload", [] { return std::nullopt; }, "HTTP 404"},
                      FailedDownload{"Truncated",
                                     [] {
                                         const std::string whole = ReadWholeFile(ZORLITH_PROBE_NEW);
                                         return whole.substr(0, whole.size() / 2);
                                     },
                                     "文件不完整"},
                      FailedDownload{"CutByOneByte",
                                     [] {
                                         const std::string whole = ReadWholeFile(ZORLITH_PROBE_NEW);
                                         return whole.substr(0, whole.size() - 1);
                                     },
                                     "文件不完整"},
                      FailedDownload{"NotAnExecutable",
                                     [] { return std::string("<html>维护中</html>\n"); },
                                     "没有 ELF 文件头"},
                      FailedDownload{"Empty", [] { return std::string(); }, "没有 ELF 文件头"},
                      FailedDownload{"OtherMachine",
                                     [] { return NewBuildWithMachine(EM_AARCH64 + EM_386); },
                                     "机器类型"}),
    [](const ::testing::TestParamInfo<FailedDownload>& row) { return row.param.name; });

// A signature the updater must refuse, whatever the build it comes with.
struct RefusedSignature {
    const char* name;
    std::function<std::optional<std::string>()> served;
    // How the service signs; gets a scratch directory for key files.
    std::function<ServedSignature(const fs::path&)> signature;
    const char* expectedMessage;
};

void PrintTo(const RefusedSignature& row, std::ostream* out) {
    *out << row.name;
}

class RefusedSignatureTest : public UpdaterProcessTest,
                             public ::testing::WithParamInterface<RefusedSignature> {};

TEST_P(RefusedSignatureTest, LeavesTheOldProgramRunnableAndSaysWhy) {
    // The scratch directory exists before the row's signature function runs, because the other-key
    // row writes its secret there.
    const fs::path scratch = temp_.path() / "keys";
    fs::create_directories(scratch);
    UpdateService service(serviceDir(), GetParam().served(), GetParam().signature(scratch));
    ASSERT_TRUE(service.serving()) << service.log();

    ChildProcess updater = runUpdater(argsFor(service.downloadUrl()));
    // Every row must be refused with exit code 1, and the new build must never start.
    ASSERT_EQ(updater.waitExit(), 1) << updater.err();

    const std::string message = updater.err();
    EXPECT_NE(message.find(GetParam().expectedMessage), std::string::npos) << message;
    EXPECT_NE(message.find("程序未作改动"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << "one message: " << message;
    EXPECT_FALSE(fs::exists(appDir() / "ran-new"));
    expectOldProgramUntouched();
}

// Reads the new probe build afresh at each call.
std::string NewBuild() {
    return ReadWholeFile(ZORLITH_PROBE_NEW);
}

// The service serves this text as the signature file and holds no signing key of its own.
ServedSignature SignatureFile(std::string text) {
    return ServedSignature{.signingKey = "", .file = std::move(text)};
}

constexpr const char* kMismatch = "新版本的签名不符";

// The rows are: a missing signature file, a valid signature of other bytes, a signature by an
// untrusted key, bytes changed or cut after signing, text that is no signature, an empty signature
// and an oversized one; each row names the message it expects.
INSTANTIATE_TEST_SUITE_P(
    Signatures, RefusedSignatureTest,
    ::testing::Values(
        RefusedSignature{
            "NoSignature", NewBuild,
            [](const fs::path&) { return ServedSignature{.signingKey = "", .file = std::nullopt}; },
            "HTTP 404"},
        RefusedSignature{"SignatureOfOtherBytes", NewBuild,
                         [](const fs::path&) {
                             // A correctly made signature, but of the old probe's bytes, while the
                             // new build is what gets served.
                             return SignatureFile(
                                 SignatureFileText(ReadWholeFile(ZORLITH_PROBE_OLD)));
                         },
                         kMismatch},
        RefusedSignature{"SignedByAnotherKey", NewBuild,
                         [](const fs::path& scratch) {
                             // The service itself signs, with a key the updater does not trust.
                             const auto other = GenerateUpdateKeyPair();
                             // The untrusted secret is written as hex text with a trailing newline
                             // and handed to the service by its path.
                             WriteBytes(scratch / "other.secret", HexText(other->secret) + "\n");
                             return ServedSignature{.signingKey =
                                                        (scratch / "other.secret").string(),
                                                    .file = std::nullopt};
                         },
                         kMismatch},
        RefusedSignature{
            "OneByteChangedAfterSigning",
            [] {
                std::string bytes = NewBuild();
                // XOR with 0x20 flips one bit of the middle byte, turning 0x41 into 0x61 for
                // example, while the length stays the same.
                bytes[bytes.size() / 2] ^= 0x20;
                return bytes;
            },
            [](const fs::path&) { return SignatureFile(SignatureFileText(NewBuild())); },
            kMismatch},
        RefusedSignature{
            "TruncatedAfterSigning",
            [] {
                const std::string whole = NewBuild();
                // One byte shorter than the bytes the signature was made for.
                return whole.substr(0, whole.size() - 1);
            },
            [](const fs::path&) { return SignatureFile(SignatureFileText(NewBuild())); },
            kMismatch},
        RefusedSignature{
            "GarbageSignature", NewBuild,
            [](const fs::path&) { return SignatureFile("<html>签名稍后提供</html>\n"); },
            "不是有效的签名"},
        RefusedSignature{"EmptySignature", NewBuild,
                         [](const fs::path&) { return SignatureFile(""); }, "不是有效的签名"},
        RefusedSignature{"OversizedSignature", NewBuild,
                         [](const fs::path&) {
                             // A valid signature line, padded past the bound with white space
                             // that a parser would skip: the size alone refuses it.
                             return SignatureFile(SignatureFileText(NewBuild()) +
                                                  std::string(kMaxSignatureFileBytes, ' '));
                         },
                         "超过 1024 字节"}),
    [](const ::testing::TestParamInfo<RefusedSignature>& row) { return row.param.name; });

TEST_F(UpdaterProcessTest, ASignatureFileMadeBeforehandIsServedAndAccepted) {
    // As a release is served: the service holds no secret, zorlith-sign signed beside the build.
    const std::string newBytes = NewBuild();
    // The signature file is made from exactly the served bytes, and the service signs nothing
    // itself.
    UpdateService service(serviceDir(), newBytes, SignatureFile(SignatureFileText(newBytes)));
    ASSERT_TRUE(service.serving()) << service.log();

    ChildProcess updater = runUpdater(argsFor(service.downloadUrl()));
    ASSERT_EQ(updater.waitExit(), 0) << updater.err();
    EXPECT_EQ(ReadWholeFile(program()), newBytes);
}

// 07750 is 0750 plus the set-user-id, set-group-id and sticky bits; after the update only 07750 &
// 0777, which is 0750, may remain.
TEST_F(UpdaterProcessTest, TheNewProgramTakesThePermissionBitsWithoutSetIdOrSticky) {
    ::chmod(program().c_str(), 07750);
    struct stat before {};
    // lstat reads the program's own directory entry, not whatever a link would point to.
    ASSERT_EQ(::lstat(program().c_str(), &before), 0);
    ASSERT_EQ(before.st_mode & 07777, 07750U) << "the test could not set the bits";
    UpdateService service(serviceDir(), NewBuild());
    ASSERT_TRUE(service.serving()) << service.log();

    ChildProcess updater = runUpdater(argsFor(service.downloadUrl()));
    ASSERT_EQ(updater.waitExit(), 0) << updater.err();

    struct stat after {};
    ASSERT_EQ(::lstat(program().c_str(), &after), 0);
    EXPECT_EQ(ReadWholeFile(program()), NewBuild());
    EXPECT_EQ(after.st_mode & 07777, 0750U);
}

// The program is moved out of the directory and a symbolic link takes its place; the updater must
// refuse, leaving both the link and its target as they were.
TEST_F(UpdaterProcessTest, AProgramThatIsASymlinkIsNotReplaced) {
    const fs::path real = temp_.path() / "elsewhere";
    fs::rename(program(), real);
    fs::create_symlink(real, program());
    UpdateService service(serviceDir(), NewBuild());
    ASSERT_TRUE(service.serving()) << service.log();

    ChildProcess updater = runUpdater(argsFor(service.downloadUrl()));
    ASSERT_EQ(updater.waitExit(), 1);
    EXPECT_NE(updater.err().find("符号链接"), std::string::npos) << updater.err();
    EXPECT_TRUE(fs::is_symlink(program()));
    EXPECT_EQ(ReadWholeFile(real), oldBytes_);
}

// Three steps: a good update keeps the old build as .previous, a refused update leaves that copy
// alone, and rollback restores it once and then has nothing more to restore.
TEST_F(UpdaterProcessTest, ThePreviousVersionStaysUntilTheNextUpdateSucceedsAndComesBack) {
    const std::string newBytes = NewBuild();
    {
        UpdateService service(serviceDir(), newBytes);
        ASSERT_TRUE(service.serving()) << service.log();
        ChildProcess updater = runUpdater(argsFor(service.downloadUrl()));
        ASSERT_EQ(updater.waitExit(), 0) << updater.err();
    }
    const fs::path previous = appDir() / "zorlith-pk10.previous";
    ASSERT_EQ(ReadWholeFile(previous), oldBytes_);
    {
        // A refused update keeps the previous version as it was.
        UpdateService service(serviceDir(), ReadWholeFile(ZORLITH_PROBE_FAILING),
                              SignatureFile(SignatureFileText(newBytes)));
        ASSERT_TRUE(service.serving()) << service.log();
        // The failing probe is served with the new build's signature, so bytes and signature do
        // not match and the update is refused without any change.
        ChildProcess updater = runUpdater(argsFor(service.downloadUrl()));
        ASSERT_EQ(updater.waitExit(), 1) << updater.err();
    }
    EXPECT_EQ(ReadWholeFile(previous), oldBytes_);
    EXPECT_EQ(ReadWholeFile(program()), newBytes);

    ChildProcess rollBack = runUpdater({"--rollback", "zorlith-pk10"});
    // Rollback puts the old bytes back and removes .previous.
    ASSERT_EQ(rollBack.waitExit(), 0) << rollBack.err();
    EXPECT_EQ(ReadWholeFile(program()), oldBytes_);
    EXPECT_FALSE(fs::exists(previous));
    // ran-new was left by the first update's start and would spoil the exact listing checked next.
    fs::remove(appDir() / "ran-new");
    expectOldProgramUntouched();

    ChildProcess again = runUpdater({"--rollback", "zorlith-pk10"});
    // A second rollback, with nothing kept, fails and leaves the program as it is.
    ASSERT_EQ(again.waitExit(), 1);
    EXPECT_NE(again.err().find("没有可恢复的上一版本"), std::string::npos) << again.err();
    EXPECT_EQ(ReadWholeFile(program()), oldBytes_);
}

// Serves a signed build whose download stalls halfway for as long as the server lives, so that
// the updater can be stopped in the middle of it: while the server lives, nothing but the stop
// ends that run.
class StallingServer {
public:
    // The signature handler signs the whole build, so the signature is valid and only the stall
    // can stop the run.
    explicit StallingServer(std::string build) : build_(std::move(build)) {
        server_.Get("/build.sig", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(SignatureFileText(build_), "text/plain");
        });
        server_.Get("/build", [this](const httplib::Request&, httplib::Response& res) {
            // The full size is announced. The provider's first call, at offset 0, sends half the
            // build; any later call waits for ending_ and then returns false, which cuts the
            // reply.
            res.set_content_provider(build_.size(), "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) {
                                             std::unique_lock lock(mutex_);
                                             released_.wait(lock, [this] { return ending_; });
                                             return false;
                                         }
                                         const bool sent =
                                             sink.write(build_.data(), build_.size() / 2);
                                         // Set after the write, so the test acts only once half
                                         // the build has been handed to the sink.
                                         halfSent_ = true;
                                         return sent;
                                     });
        });
        // Bound before the serving thread starts, so url() can name the port right away.
        port_ = server_.bind_to_any_port("127.0.0.1");
        serving_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // ending_ is set under the mutex and the waiters are woken first, so a provider blocked in its
    // wait returns before the server is stopped and its thread is joined.
    ~StallingServer() {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        released_.notify_all();
        server_.stop();
        serving_.join();
    }
    StallingServer(const StallingServer&) = delete;
    StallingServer& operator=(const StallingServer&) = delete;

    // The /build.sig path beside this one serves the signature.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/build"; }
    bool halfSent() const { return halfSent_; }

private:
    std::string build_;
    httplib::Server server_;
    int port_ = 0;
    // Atomic because the server thread sets it while the test thread polls it.
    std::atomic<bool> halfSent_{false};
    std::mutex mutex_;
    std::condition_variable released_;
    // Guarded by mutex_ and read by the wait on released_.
    bool ending_ = false;
    std::thread serving_;
};

class StoppedMidDownloadTest : public UpdaterProcessTest,
                               public ::testing::WithParamInterface<int> {};

TEST_P(StoppedMidDownloadTest, LeavesNothingAndTheNextRunSucceeds) {
    {
        StallingServer stalling(NewBuild());
        ChildProcess updater = runUpdater(argsFor(stalling.url()));
        // The signal goes out only once half the build has been sent and the rest is held back.
        ASSERT_TRUE(WaitFor([&] { return stalling.halfSent(); })) << updater.err();
        // The exit code expected below is 128 plus the signal number: 143 for SIGTERM, which is
        // 15, and 130 for SIGINT, which is 2.
        updater.signal(GetParam());
        // Well inside the updater's own 30-second stall limit, with the download still held: an
        // updater that ignored the signal, or heeded it only once the download ended, fails here.
        EXPECT_EQ(updater.waitExit(std::chrono::seconds(10)), 128 + GetParam()) << updater.err();
        expectOldProgramUntouched();
        // Removes the marker that the check's own run of the old build left behind.
        fs::remove(appDir() / "ran-old");
    }
    // Whatever an earlier run left, as a run on a file system without unnamed files or one
    // killed without warning would.
    WriteBytes(appDir() / ".zorlith-pk10.new-Ab12Cd", "half a build");
    // An empty leftover as well as a partial one; the next successful run must remove both.
    WriteBytes(appDir() / ".zorlith-pk10.new-xY9zQ0", "");

    UpdateService service(serviceDir(), NewBuild());
    ASSERT_TRUE(service.serving()) << service.log();
    ChildProcess updater = runUpdater(argsFor(service.downloadUrl()));
    ASSERT_EQ(updater.waitExit(), 0) << updater.err();
    EXPECT_EQ(ReadWholeFile(program()), NewBuild());
    EXPECT_FALSE(fs::exists(appDir() / ".zorlith-pk10.new-Ab12Cd"));
    EXPECT_FALSE(fs::exists(appDir() / ".zorlith-pk10.new-xY9zQ0"));
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedMidDownloadTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& row) {
                             // Names the two cases after their signals.
                             return std::string(row.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST_F(UpdaterProcessTest, UnreachableAddressLeavesTheOldProgram) {
    // The updater must fail with exit code 1 and the connection message, without touching the
    // program.
    const RefusingLoopbackPort refusing;
    ChildProcess updater =
        runUpdater(argsFor("http://127.0.0.1:" + std::to_string(refusing.port()) + "/x"));
    ASSERT_EQ(updater.waitExit(), 1);
    EXPECT_NE(updater.err().find("无法连接更新服务器"), std::string::npos) << updater.err();
    expectOldProgramUntouched();
}

TEST_F(UpdaterProcessTest, AnAddressOtherThanHttpIsRefused) {
    // A file URL that points to the new build: the build exists on disk, yet only http and https
    // may be fetched.
    ChildProcess updater = runUpdater(argsFor("file://" + std::string(ZORLITH_PROBE_NEW)));
    ASSERT_EQ(updater.waitExit(), 1);
    EXPECT_NE(updater.err().find("不是 http 或 https"), std::string::npos) << updater.err();
    expectOldProgramUntouched();
}

TEST_F(UpdaterProcessTest, ANewBuildThatFailsAtStartIsRolledBack) {
    // The failing probe starts and exits with code 3, so the updater must report that code,
    // restore the old build and end with exit code 1.
    UpdateService service(serviceDir(), ReadWholeFile(ZORLITH_PROBE_FAILING));
    ASSERT_TRUE(service.serving()) << service.log();

    ChildProcess updater = runUpdater(argsFor(service.downloadUrl()));
    ASSERT_EQ(updater.waitExit(), 1);
    EXPECT_NE(updater.err().find("退出码 3"), std::string::npos) << updater.err();
    EXPECT_NE(updater.err().find("已恢复旧版本"), std::string::npos) << updater.err();
    EXPECT_TRUE(fs::exists(appDir() / "ran-failing"));
    // Removed so the listing in the check sees only the program and the updater.
    fs::remove(appDir() / "ran-failing");
    expectOldProgramUntouched();
}

TEST_F(UpdaterProcessTest, AnUnwritableDirectoryLeavesTheOldProgram) {
    UpdateService service(serviceDir(), ReadWholeFile(ZORLITH_PROBE_NEW));
    ASSERT_TRUE(service.serving()) << service.log();
    // Write bits are taken from owner, group and others, so nothing new can be created in the
    // directory.
    fs::permissions(appDir(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ChildOptions options;
    if (::geteuid() == 0) {
        // The superuser writes anywhere; an ordinary user meets the closed directory.
        options.user = std::make_pair(uid_t{65534}, gid_t{65534});
    }

    ChildProcess updater = runUpdater(argsFor(service.downloadUrl()), options);
    ASSERT_EQ(updater.waitExit(), 1) << updater.err();
    EXPECT_NE(updater.err().find("无法在程序目录"), std::string::npos) << updater.err();
    // Owner write comes back before the check, which runs the old build and needs to write ran-old
    // here.
    fs::permissions(appDir(), fs::perms::owner_write, fs::perm_options::add);
    expectOldProgramUntouched();
}

// A command line the updater must reject outright.
struct BadArguments {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const BadArguments& row, std::ostream* out) {
    *out << row.name;
}

class BadArgumentsTest : public UpdaterProcessTest,
                         public ::testing::WithParamInterface<BadArguments> {};

TEST_P(BadArgumentsTest, AreRefusedBeforeAnythingHappens) {
    ChildProcess updater = runUpdater(GetParam().args);
    // Exit code 2 and a message prefixed with the updater's name mark a rejected command line.
    ASSERT_EQ(updater.waitExit(), 2);
    EXPECT_NE(updater.err().find("zorlith-updater: "), std::string::npos);
    expectOldProgramUntouched();
}

// The rows are: four or six arguments, a program path leaving its directory, an unknown option, a
// rollback mixed with an update, and a rollback of a path outside the directory.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadArgumentsTest,
    ::testing::Values(
        BadArguments{"FourArguments", {kTitle, "1.15", "1.2", "http://127.0.0.1:1/"}},
        BadArguments{"SixArguments",
                     {kTitle, "1.15", "1.2", "http://127.0.0.1:1/", "zorlith-pk10", "x"}},
        BadArguments{"ProgramOutsideItsDirectory",
                     {kTitle, "1.15", "1.2", "http://127.0.0.1:1/", "../app/zorlith-pk10"}},
        BadArguments{"UnknownOption",
                     {"--force", kTitle, "1.15", "1.2", "http://127.0.0.1:1/", "zorlith-pk10"}},
        BadArguments{"RollBackWithAnUpdate",
                     {"--rollback", "zorlith-pk10", kTitle, "1.15", "1.2", "http://127.0.0.1:1/",
                      "zorlith-pk10"}},
        BadArguments{"RollBackOutsideItsDirectory", {"--rollback", "../app/zorlith-pk10"}}),
    [](const ::testing::TestParamInfo<BadArguments>& row) { return row.param.name; });

TEST_F(UpdaterProcessTest, HelpAndVersionGoToStandardOutput) {
    for (const char* option : {"--help", "--version"}) {
        // RunToEnd collects standard output, where each option must print the updater's name and
        // exit with 0.
        const auto result = RunToEnd(appDir() / "更新器", {option});
        EXPECT_EQ(result.exitCode, 0) << option;
        EXPECT_NE(result.out.find("zorlith-updater"), std::string::npos) << result.out;
    }
    expectOldProgramUntouched();
}

TEST_F(UpdaterProcessTest, AMissingProgramIsReported) {
    // No file of this name exists in the program directory.
    ChildProcess updater = runUpdater({kTitle, "1.15", "1.2", "http://127.0.0.1:1/", "nothing"});
    ASSERT_EQ(updater.waitExit(), 1);
    EXPECT_NE(updater.err().find("找不到要更新的程序"), std::string::npos) << updater.err();
}

} // namespace
} // namespace zorlith
