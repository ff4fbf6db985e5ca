#pragma once

// A results feed for tests and benchmarks: a real HTTP server on a free loopback port whose
// reply the caller sets, which counts the requests it gets and can keep silent.
#include "base/local_time.h"
#include "support/wait_for.h"

#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace zorlith::testing_support {

class FakeFeed {
public:
    FakeFeed() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            answer(request, response);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ > 0) {
            thread_ = std::thread([this] { server_.listen_after_bind(); });
            WaitFor([this] { return server_.is_running(); }, std::chrono::seconds(5));
        }
    }
    ~FakeFeed() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        server_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    FakeFeed(const FakeFeed&) = delete;
    FakeFeed& operator=(const FakeFeed&) = delete;

    int port() const { return port_; }
    // The address of the feed; `path` may carry a query that tells callers apart.
    std::string url(const std::string& path = "/feed") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // What every request gets from now on (a silent feed answers with it too).
    void serve(std::string body, int status = 200) {
        {
            std::lock_guard lock(mutex_);
            body_ = std::move(body);
            status_ = status;
            silent_ = false;
        }
        changed_.notify_all();
    }
    // Requests are read and left unanswered until the next serve() or the end.
    void silence() {
        std::lock_guard lock(mutex_);
        silent_ = true;
    }

    // The requests so far, all of them or those of one path and query ("/feed?who=a").
    int requests(const std::string& target = "") const {
        std::lock_guard lock(mutex_);
        if (target.empty()) {
            return total_;
        }
        const auto counted = byTarget_.find(target);
        return counted == byTarget_.end() ? 0 : counted->second;
    }
    // Waits until at least `count` requests came (of `target`, when given); false at the limit.
    bool waitForRequests(int count, std::chrono::milliseconds limit,
                         const std::string& target = "") const {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] {
            const auto counted = byTarget_.find(target);
            return (target.empty()               ? total_
                    : counted == byTarget_.end() ? 0
                                                 : counted->second) >= count;
        });
    }

private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        ++total_;
        ++byTarget_[request.target];
        arrived_.notify_all();
        changed_.wait(lock, [this] { return !silent_ || stopping_; });
        response.status = status_;
        response.set_content(body_, "application/json; charset=utf-8");
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    mutable std::condition_variable arrived_;
    std::string body_ = "{}";
    int status_ = 200;
    bool silent_ = false;
    bool stopping_ = false;
    int total_ = 0;
    std::map<std::string, int> byTarget_;
};

// One draw as a feed lists it.
struct FeedDraw {
    std::string issue;
    std::string numbers; // "3,10,…" or "03,10,…"
    std::string time;    // "YYYY-MM-DD HH:MM:SS"
};

// When the feed tests' issue is drawn: issue 101 at 12:25 on 10 June 2025, every other issue a
// period of 300 s from it.
inline std::string FeedTime(int64_t issue) {
    return LocalDateTimeText(*ReadLocalDateTime("2025-06-10 12:25:00") + (issue - 101) * 300);
}

// {"data":[{"expect","opencode","opentime"}, …]}, newest first as feeds list them.
inline std::string ExpectBody(const std::vector<FeedDraw>& newestFirst) {
    nlohmann::ordered_json data = nlohmann::ordered_json::array();
    for (const FeedDraw& draw : newestFirst) {
        data.push_back(
            {{"expect", draw.issue}, {"opencode", draw.numbers}, {"opentime", draw.time}});
    }
    return nlohmann::ordered_json{{"data", data}}.dump();
}

// {"preDrawIssue","preDrawCode","preDrawTime"} at the top.
inline std::string PredrawBody(const FeedDraw& draw) {
    return nlohmann::ordered_json{
        {"preDrawIssue", draw.issue}, {"preDrawCode", draw.numbers}, {"preDrawTime", draw.time}}
        .dump();
}

} // namespace zorlith::testing_support
