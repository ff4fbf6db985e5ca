#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace zorlith {

// The new program's file while it downloads and is checked, in the program's own directory so
// that one rename swaps it in. It has no name at all while the download runs, where the file
// system allows that (O_TMPFILE): nothing appears next to the program before the signature
// checked out, and nothing is left behind however the updater ends, SIGKILL included. Elsewhere
// it is `.EXENAME.new-XXXXXX` from the start. Once named, it is removed when this object goes
// away without keep(), and by the handler of InstallPendingFileCleanup on SIGTERM, SIGINT and
// SIGHUP.
class PendingFile {
public:
    explicit PendingFile(const std::filesystem::path& executable);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // -1 when the file could not be made; error() says why.
    int fd() const { return fd_; }
    int error() const { return error_; }
    // A path that opens the file, named or not.
    std::string openPath() const;
    // Gives the file its `.EXENAME.new-XXXXXX` name, sets its mode and makes it durable, so that
    // a rename can make it the program; false with error() set on failure.
    bool finish(mode_t mode);
    const std::string& name() const { return name_; }
    void keep();

private:
    bool giveName();

    std::filesystem::path executable_;
    int fd_ = -1;
    int error_ = 0;
    std::string name_;
    bool kept_ = false;
};

// Makes SIGTERM, SIGINT and SIGHUP remove the named pending file before the updater ends with
// the signal's usual effect.
void InstallPendingFileCleanup();

// Removes `.EXENAME.new-*` files an earlier updater left next to `executable`.
void RemoveLeftoverPendingFiles(const std::filesystem::path& executable);

} // namespace zorlith
