#pragma once

#include "cli/command_line.h"

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorlith::cli {

// Each returns the exit code: 0 done, 2 refused (one line on `err`, nothing on `out`).
int RunPredict(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);
int RunVerify(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);
int RunReplay(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

// The whole contents of a file; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// The line of a refusal.
int Refuse(std::ostream& err, std::string_view message);
// The same for a command line that was not read: --help and --version answer on `out` with 0.
int Refuse(std::ostream& out, std::ostream& err, const UsageError& error);

} // namespace zorlith::cli
