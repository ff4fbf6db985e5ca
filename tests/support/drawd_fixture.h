#pragma once

// The one fixture of the real zorlith-drawd: the program started on 127.0.0.1:0 with its
// database in a temporary directory of the test, the port it says it listens on, its newest
// issue, and its stored rows read by the core's own reader, so that a row the service gets wrong
// fails the test where it is read.
#include "draws/draw_rows.h"
#include "support/drawd_test_support.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorlith::testing_support {

// Issue → the stored draw, as select_draw gives it.
using RowsByIssue = std::map<int64_t, DrawRecord>;

// select_draw's rows read by the core's reader (every row checked, issues strictly falling);
// a failure of the test, and nothing, when it refuses them.
inline RowsByIssue ReadRowsByIssue(std::string_view rows) {
    DrawTextFault fault;
    const auto history = ReadDrawRows(rows, fault);
    if (!history) {
        ADD_FAILURE() << "the service's rows are refused at line " << fault.line << ": "
                      << fault.what << "\n"
                      << rows;
        return {};
    }
    RowsByIssue byIssue;
    for (const DrawRecord& record : *history) {
        byIssue.emplace(std::stoll(record.issue), record);
    }
    return byIssue;
}

// The issue that /newphase of the service at `port` names; 0 when it does not answer.
inline int64_t NewestIssueAt(int port) {
    const auto reply = ProtocolClient(port).get("/newphase");
    return reply && reply->status == 200 ? ReadIssue(reply->body).value_or(0) : 0;
}

// How a service of the fixture is started, besides its options.
struct DrawdStart {
    // Where it listens; the default lets it take a free port and say which.
    std::string listen = "127.0.0.1:0";
    // Its SQLite file (--db): empty for the fixture's own.
    std::string db{};
    // What --store names instead of a file, when it is not empty.
    std::string store{};
    // Its log in the fixture's directory; runs that share a name add to one file.
    std::string logName = "drawd.log";
    // The program: another copy of it has files of its own beside it.
    std::string program = ZORLITH_DRAWD;
    // A program and its options that start the service under a limit (prlimit); empty to
    // start it directly.
    std::vector<std::string> launcher{};
};

class DrawdFixture : public ::testing::Test {
protected:
    // The whole command line of a start.
    std::vector<std::string> arguments(std::vector<std::string> extra = {},
                                       const DrawdStart& how = {}) const {
        std::vector<std::string> args{"--listen", how.listen};
        if (how.store.empty()) {
            args.insert(args.end(), {"--db", how.db.empty() ? db() : how.db});
        } else {
            args.insert(args.end(), {"--store", how.store});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // Starts the service and returns at once: a test of a refused start waits for its end.
    std::unique_ptr<DrawdProcess> start(std::vector<std::string> extra = {},
                                        const DrawdStart& how = {}) {
        std::vector<std::string> args = arguments(std::move(extra), how);
        if (how.launcher.empty()) {
            return std::make_unique<DrawdProcess>(std::move(args), dir_.path() / how.logName,
                                                  how.program);
        }
        std::vector<std::string> launched(how.launcher.begin() + 1, how.launcher.end());
        launched.push_back(how.program);
        launched.insert(launched.end(), args.begin(), args.end());
        return std::make_unique<DrawdProcess>(std::move(launched), dir_.path() / how.logName,
                                              how.launcher.front());
    }
    // Starts the service and waits until it answers on the port it names, which port_ keeps.
    std::unique_ptr<DrawdProcess> startServing(std::vector<std::string> extra = {},
                                               const DrawdStart& how = {}) {
        auto process = start(std::move(extra), how);
        port_ = process->listeningPort();
        EXPECT_NE(port_, 0) << process->log();
        EXPECT_TRUE(port_ != 0 && WaitUntilServing(port_, std::chrono::seconds(30)))
            << process->log();
        return process;
    }
    // Runs the service to its end (a refused start) and answers its exit code, -1 when it
    // still runs after `limit`.
    int runToExit(std::vector<std::string> extra, const DrawdStart& how = {},
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return start(std::move(extra), how)->waitExit(limit).value_or(-1);
    }

    std::string db() const { return (dir_.path() / "draws.sqlite").string(); }
    // A log of the fixture's directory, every run that wrote to it.
    std::string log(const std::string& logName = "drawd.log") const {
        return ReadWholeFile(dir_.path() / logName);
    }
    // How many times the log holds `part`.
    size_t logged(std::string_view part, const std::string& logName = "drawd.log") const {
        const std::string text = log(logName);
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }
    bool waitForLog(std::string_view text,
                    std::chrono::milliseconds limit = std::chrono::seconds(30),
                    const std::string& logName = "drawd.log") const {
        return WaitFor([&] { return log(logName).find(text) != std::string::npos; }, limit);
    }

    // The newest issue of the service at port_ (0 when it does not answer).
    int64_t newestIssue() const { return NewestIssueAt(port_); }
    // Until the newest issue is exactly `issue`.
    bool waitForNewest(int64_t issue,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        return WaitFor([&] { return newestIssue() == issue; }, limit);
    }
    // Until the newest issue is `issue` or a later one.
    bool waitForIssue(int64_t issue,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        return WaitFor([&] { return newestIssue() >= issue; }, limit);
    }
    // The newest `count` stored rows of the service at port_, by issue.
    RowsByIssue rows(int count = 1000) {
        ProtocolClient client(port_);
        if (tokenPort_ != port_ || token_.empty()) {
            token_ = client.token();
            tokenPort_ = port_;
        }
        EXPECT_FALSE(token_.empty()) << "the service at port " << port_ << " gives no token";
        return ReadRowsByIssue(client.rows(token_, count));
    }

    TempDir dir_;
    int port_ = 0;

private:
    std::string token_;
    int tokenPort_ = 0;
};

} // namespace zorlith::testing_support
