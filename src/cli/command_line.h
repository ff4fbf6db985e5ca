#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorlith::cli {

// A refusal of the command line: one line for standard error, exit code 2. Or, for --help and
// --version, what goes to standard output with exit code 0.
struct UsageError {
    std::string message;
    std::string answer;
};

// "--name value" and "--name=value" options, read by CLI11. Every name must be among `known`;
// the last occurrence of a name wins. Flags (names in `flags`) take no value. --help prints
// the usage of `command` ("" for the live mode), and --version the program's version.
class Options {
public:
    static std::optional<Options> parse(std::string_view command,
                                        std::span<const std::string_view> args,
                                        std::initializer_list<std::string_view> known,
                                        std::initializer_list<std::string_view> flags,
                                        UsageError& error);

    bool has(std::string_view name) const { return values_.contains(std::string(name)); }
    std::string value(std::string_view name) const;

private:
    std::map<std::string, std::string> values_;
};

// A whole decimal integer (optional "-") within [min, max]; nothing else is accepted.
std::optional<int64_t> ParseWholeInteger(std::string_view text, int64_t min, int64_t max);

} // namespace zorlith::cli
