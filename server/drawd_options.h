#pragma once

#include "drawing/followed_feed.h"
#include "drawing/game_schedule.h"
#include "store/open_service_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorlith {

struct DrawdOptions {
    // Each feed is polled in turn by the drawing thread; a handful covers the feeds a game has.
    static constexpr size_t kMaxFeeds = 4;

    std::string host = "127.0.0.1";
    int port = 19200;                   // 0: a free port, announced on the first log line
    std::optional<StoreLocation> store; // empty: SQLite in the user's data directory
    // The game's period, issue format and day window.
    GameSchedule schedule;
    // --source follow:URL, once per feed (at most kMaxFeeds): the results feeds the draws come
    // from, in the order given; none: the service simulates its own draws.
    std::vector<FeedSettings> follow;
    // --quorum: how many feeds must publish the same numbers before a draw is stored.
    int quorum = 1;
    std::string importPath;
    std::string announceVersion = "1.15";
    std::string proupUrl;
    // The reverse proxy whose X-Real-IP field names the client (empty: none is trusted).
    std::string trustedProxy;
    // The secret key file the update download is signed with; empty: a signature file beside
    // the build is served instead.
    std::string signingKeyPath;
    // The schedule is held: no draw falls due by the clock, and each SIGUSR1 makes the next
    // draw at once. Tests use it, so that what they see never depends on the wall clock crossing
    // a draw time.
    bool holdDraws = false;
    // --backup FILE: copy the store to FILE (through the running service when one holds it)
    // instead of serving.
    std::string backupPath;
};

// What a command line asks for: the options to serve with, or a text to print and an exit code
// (--help and --version on stdout with 0, a bad option as one stderr line with 2).
struct DrawdCommand {
    std::optional<DrawdOptions> options;
    int exitCode = 0;
    std::string output;
    std::string error;
};

DrawdCommand ParseDrawdCommandLine(int argc, const char* const* argv);

// $XDG_DATA_HOME/zorlith/drawd.sqlite, or ~/.local/share/zorlith/drawd.sqlite; the directory is
// created when missing.
std::string DefaultDbPath();

} // namespace zorlith
