#pragma once

// Speaking the service protocol from tests, and running the real zorlith-drawd binary.
#include "protocol/protection.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "support/whole_file.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zorlith::testing_support {

using namespace std::chrono_literals;

using Json = nlohmann::ordered_json;

inline Json RequestDocument(std::string_view funname, const std::vector<std::string>& params,
                            int32_t rand = 7, std::string_view appid = "112") {
    Json request;
    request["rand"] = std::to_string(rand);
    request["funname"] = funname;
    request["appid"] = appid;
    request["param"] = params;
    return request;
}

// The body of a call carrying any request text, sealed under the exchange key.
inline std::string SealedBody(const std::string& requestText, const std::string& key) {
    return "DATA=" + SealPayload(UrlEscape(requestText), key);
}

// The exchange key carried by a key-exchange reply body, "" when there is none.
inline std::string KeyOfReply(const std::string& replyBody) {
    const Json reply = Json::parse(replyBody, nullptr, false);
    if (!reply.is_object() || reply.value("errcode", "") != "0" || !reply["data"].is_string()) {
        return "";
    }
    return OpenExchangeKey(reply["data"].get<std::string>()).value_or("");
}

// The protected data member of a reply body, opened and parsed; discarded JSON when it fails.
inline Json OpenedData(const std::string& replyBody, int32_t rand) {
    const Json reply = Json::parse(replyBody, nullptr, false);
    if (!reply.is_object() || !reply["data"].is_string()) {
        return Json(Json::value_t::discarded);
    }
    const auto opened = OpenData(reply["data"].get<std::string>(), rand);
    return opened ? Json::parse(*opened, nullptr, false) : Json(Json::value_t::discarded);
}

// The real zorlith-drawd as a child process, its output added to a log file that may hold
// earlier runs too; killed at the end.
class DrawdProcess {
public:
    DrawdProcess(std::vector<std::string> args, std::filesystem::path logPath,
                 const std::string& program = ZORLITH_DRAWD)
        : logPath_(logPath), child_(program, std::move(args),
                                    testing_support::ChildOptions{
                                        .outPath = logPath, .errPath = logPath, .append = true}) {}

    bool running() { return child_.running(); }
    pid_t pid() const { return child_.pid(); }
    void kill(int signal) const { child_.signal(signal); }

    // The exit code (128 + signal for a signal), nullopt when it is still running at the limit.
    std::optional<int> waitExit(std::chrono::milliseconds limit) { return child_.waitExit(limit); }

    // The whole log file, earlier runs included.
    std::string log() const { return ReadWholeFile(logPath_); }

    // The port named by this run's first log line ("listening on ADDR:PORT"), 0 when the
    // process ends or the limit passes first.
    int listeningPort(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return child_.listeningPort(limit);
    }
    // Until this run has logged `text`; false when the process ends or the limit passes first.
    bool waitForLog(std::string_view text,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return child_.waitForText(Stream::Err, text, limit);
    }

private:
    std::filesystem::path logPath_;
    testing_support::ChildProcess child_;
};

// VmRSS of a process in KiB, 0 when unknown.
inline long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Waits until GET /newphase answers, at most `limit`.
inline bool WaitUntilServing(int port, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return WaitFor(
        [port] {
            httplib::Client client("127.0.0.1", port);
            client.set_connection_timeout(1, 0);
            const auto reply = client.Get("/newphase");
            return reply && reply->status == 200;
        },
        limit);
}

// A client of one running service: every call is a key exchange and the call itself.
class ProtocolClient {
public:
    explicit ProtocolClient(int port) : http_("127.0.0.1", port) {
        http_.set_connection_timeout(5, 0);
        http_.set_read_timeout(10, 0);
    }

    std::optional<httplib::Response> post(const std::string& body) {
        auto reply = http_.Post("/", body, "application/x-www-form-urlencoded");
        if (!reply) {
            lastError_ = httplib::to_string(reply.error());
            return std::nullopt;
        }
        return *reply;
    }
    // Why the latest post got no reply.
    const std::string& lastError() const { return lastError_; }
    std::optional<httplib::Response> get(const std::string& path) {
        auto reply = http_.Get(path.c_str());
        if (!reply) {
            return std::nullopt;
        }
        return *reply;
    }

    // A GET whose answer is JSON (/status.json), discarded JSON on any failure.
    Json getJson(const std::string& path) {
        const auto reply = get(path);
        return reply && reply->status == 200 ? Json::parse(reply->body, nullptr, false)
                                             : Json(Json::value_t::discarded);
    }

    std::string fetchKey() {
        const auto reply = post("DATA=GETRAND?1700000000");
        return reply ? KeyOfReply(reply->body) : "";
    }

    // The outer reply document of a call made with a fresh key.
    Json call(const Json& request) {
        const std::string key = fetchKey();
        const auto reply = post(SealedBody(request.dump(), key));
        return reply ? Json::parse(reply->body, nullptr, false) : Json(Json::value_t::discarded);
    }

    std::string token() {
        const std::string key = fetchKey();
        const auto reply = post(SealedBody(RequestDocument("init", {}, 42).dump(), key));
        if (!reply) {
            return "";
        }
        const Json init = OpenedData(reply->body, 42);
        return init.is_object() ? init.value("token", "") : "";
    }

    // newestdraw's eight pieces as the service wrote them, "" on any failure.
    std::string newestDraw(const std::string& token) {
        constexpr int32_t kRand = 4321;
        const std::string key = fetchKey();
        const auto reply =
            post(SealedBody(RequestDocument("newestdraw", {token}, kRand).dump(), key));
        if (!reply) {
            return "";
        }
        const Json inner = OpenedData(reply->body, kRand);
        return inner.is_object() ? inner.value("data", "") : "";
    }

    // select_draw's rows text, "" on any failure.
    std::string rows(const std::string& token, int count) {
        const Json reply = call(RequestDocument("select_draw", {token, std::to_string(count)}));
        if (!reply.is_object() || reply.value("errcode", "") != "0" || !reply["data"].is_object()) {
            return "";
        }
        return reply["data"].value("data", "");
    }

private:
    httplib::Client http_;
    std::string lastError_;
};

} // namespace zorlith::testing_support
