/*
 * Tests the ELF check on downloaded builds by writing bytes to a temporary file and asking
 * ExecutableProblem about them against the running machine's identity. The reference is this
 * test's own executable, read through /proc/self/exe. The cases truncate it, extend it or patch
 * single header fields through the fixture's helpers. A nullopt answer means the file was
 * accepted, and refusals are told apart by fragments of the problem text.
 */
#include "executable_check.h"
#include "support/updater_test_support.h"

#include <cstddef>
#include <cstring>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

namespace zorlith {
namespace {

using namespace testing_support;

class ExecutableCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto running = RunningMachineIdentity();
        ASSERT_TRUE(running.has_value());
        machine_ = *running;
        // The test binary is a known program for this machine and serves as the base for every
        // altered copy.
        program_ = ReadWholeFile("/proc/self/exe");
    }

    std::optional<std::string> problemOf(const std::string& bytes) {
        const fs::path path = temp_.path() / "download";
        WriteBytes(path, bytes);
        return ExecutableProblem(path.string(), machine_);
    }
    template <typename T> void patch(std::string& bytes, size_t offset, T value) {
        // memcpy stores the value in the host's byte order, which is the byte order of the copied
        // program, at a byte offset taken with offsetof on the ELF header.
        std::memcpy(bytes.data() + offset, &value, sizeof value);
    }
    ElfW(Ehdr) header() const {
        ElfW(Ehdr) parsed{};
        std::memcpy(&parsed, program_.data(), sizeof parsed);
        return parsed;
    }

    TempDir temp_;
    MachineIdentity machine_;
    std::string program_;
};

TEST_F(ExecutableCheckTest, TheRunningProgramIsForThisMachine) {
    // An 8-byte pointer means a 64-bit process, so the identity must name ELFCLASS64.
    EXPECT_EQ(machine_.elfClass, sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32);
    EXPECT_EQ(problemOf(program_), std::nullopt);
}

TEST_F(ExecutableCheckTest, BytesAppendedAfterTheProgramDoNoHarm) {
    EXPECT_EQ(problemOf(program_ + "trailing bytes"), std::nullopt);
}

TEST_F(ExecutableCheckTest, EveryCutIsNoticed) {
    // The lengths run from nothing, through only the four magic bytes and one byte short of a full
    // header, up to one byte short of the whole program, and each one must be refused.
    for (const size_t length : {size_t{0}, size_t{4}, sizeof(ElfW(Ehdr)) - 1, sizeof(ElfW(Ehdr)),
                                size_t{4096}, program_.size() / 2, program_.size() - 1}) {
        const auto problem = problemOf(program_.substr(0, length));
        ASSERT_TRUE(problem.has_value()) << length;
    }
    const auto problem = problemOf(program_.substr(0, program_.size() / 2));
    EXPECT_NE(problem->find("文件不完整"), std::string::npos) << *problem;
}

TEST_F(ExecutableCheckTest, ACutInsideASegmentIsNoticedWithoutTheSectionTable) {
    // Without section headers only the segments tell the true length.
    std::string bytes = program_;
    // With zero section headers at offset zero, only the program headers tell how long the file
    // must be; the first check shows that the patched copy is still accepted when whole.
    patch(bytes, offsetof(ElfW(Ehdr), e_shnum), ElfW(Half){0});
    patch(bytes, offsetof(ElfW(Ehdr), e_shoff), ElfW(Off){0});
    EXPECT_EQ(problemOf(bytes), std::nullopt);
    size_t segmentsEnd = 0;
    for (size_t i = 0; i < header().e_phnum; ++i) {
        ElfW(Phdr) segment{};
        std::memcpy(&segment, program_.data() + header().e_phoff + i * sizeof segment,
                    sizeof segment);
        // The file must reach the furthest segment end, the largest p_offset plus p_filesz, so a
        // cut one byte before that end has to be refused.
        segmentsEnd = std::max<size_t>(segmentsEnd, segment.p_offset + segment.p_filesz);
    }
    const auto problem = problemOf(bytes.substr(0, segmentsEnd - 1));
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("文件不完整"), std::string::npos) << *problem;
}

TEST_F(ExecutableCheckTest, TextIsNotAProgram) {
    const auto problem = problemOf("#!/bin/sh\necho hello\n");
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("没有 ELF 文件头"), std::string::npos) << *problem;
}

TEST_F(ExecutableCheckTest, AnotherMachineIsRefused) {
    std::string bytes = program_;
    patch(bytes, offsetof(ElfW(Ehdr), e_machine), ElfW(Half){EM_RISCV});
    const auto problem = problemOf(bytes);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("机器类型 " + std::to_string(EM_RISCV)), std::string::npos) << *problem;
}

TEST_F(ExecutableCheckTest, AnotherWordSizeOrByteOrderIsRefused) {
    std::string otherClass = program_;
    // Switches the class byte in e_ident to the other word size, while every other byte stays as
    // built.
    otherClass[EI_CLASS] =
        static_cast<char>(machine_.elfClass == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64);
    EXPECT_TRUE(problemOf(otherClass).has_value());
    std::string otherOrder = program_;
    otherOrder[EI_DATA] =
        static_cast<char>(machine_.dataEncoding == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB);
    EXPECT_TRUE(problemOf(otherOrder).has_value());
}

TEST_F(ExecutableCheckTest, AnObjectFileIsNotAProgram) {
    std::string bytes = program_;
    patch(bytes, offsetof(ElfW(Ehdr), e_type), ElfW(Half){ET_REL});
    const auto problem = problemOf(bytes);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("ELF 类型"), std::string::npos) << *problem;
}

TEST_F(ExecutableCheckTest, ASharedLibraryIsNotAProgram) {
    // A library this test runs with: ET_DYN without an interpreter.
    std::string library;
    // Walks the objects loaded into this process and stops, by returning 1, at the first one whose
    // path contains libstdc++, which gives a real shared library to check.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            const std::string name = info->dlpi_name;
            if (name.find("libstdc++") != std::string::npos) {
                *static_cast<std::string*>(found) = name;
                return 1;
            }
            return 0;
        },
        &library);
    ASSERT_FALSE(library.empty());
    const auto problem = problemOf(ReadWholeFile(library));
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("共享库"), std::string::npos) << *problem;
}

TEST_F(ExecutableCheckTest, AHeaderTableOutsideTheFileIsRefused) {
    std::string bytes = program_;
    // An offset eight below the largest value leaves no room for the table inside any file, and
    // the offset plus the table's size does not fit in the offset type.
    patch(bytes, offsetof(ElfW(Ehdr), e_phoff), ElfW(Off){~ElfW(Off){0} - 8});
    EXPECT_TRUE(problemOf(bytes).has_value());
}

TEST_F(ExecutableCheckTest, AMissingFileIsReported) {
    // This path is never created.
    EXPECT_TRUE(ExecutableProblem((temp_.path() / "none").string(), machine_).has_value());
}

} // namespace
} // namespace zorlith
