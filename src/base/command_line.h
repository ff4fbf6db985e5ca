#pragma once

// The command-line behaviour the updater and the signing tool share: --help and --version print
// to stdout and exit 0; any other problem is one line on stderr and exit code 2.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>

namespace zorlith {

inline constexpr int kCommandLineExit = 2;

// Nullopt when the program goes on; otherwise the code it exits with.
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), error.what());
        return kCommandLineExit;
    }
    return std::nullopt;
}

} // namespace zorlith
