// Load generator for the benchmarks: N concurrent clients, each repeating a full protected call
// (key exchange + call) for a bounded time, then one line of figures on stdout. With SOURCES the
// clients connect from that many loopback networks (127.0.1.1, 127.0.2.1, …), so that a proxy
// that keeps each client network on one instance (nginx ip_hash) spreads them; the times of the
// first and last failure show how long an outage lasted.
#include "base/number_text.h"
#include "protocol/errcodes.h"
#include "protocol/protection.h"
#include "protocol/service_request.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using SteadyClock = std::chrono::steady_clock;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

// One keep-alive connection making blocking POSTs: the lightest client, so that the machine's
// cores go to the service rather than to the load.
class Connection {
public:
    // The constructor only connects; a refused or failed connection is not reported here but shows
    // up as the failure of the first post. context_ must be built before stream_, which the member
    // order below ensures.
    Connection(const std::string& host, int port, std::optional<boost::asio::ip::address> source)
        : source_(source), stream_(context_) {
        beast::error_code error;
        // make_address only parses address text and does no name lookup, so HOST must be given as
        // an IP address.
        endpoint_ = tcp::endpoint(boost::asio::ip::make_address(host, error),
                                  static_cast<unsigned short>(port));
        connect();
    }

    // The reply's body, or the reason there is none. A connection the service closed between
    // requests (as a server may after so many) is opened again once.
    std::optional<std::string> post(const std::string& body, std::string& failure) {
        // Only the three close errors flagged in attempt lead to one reconnect and one retry; a
        // timeout, a non-200 status or a failed retry is returned as it is, with failure holding
        // the last reason.
        auto reply = attempt(body, failure);
        if (!reply && closedBetweenRequests_) {
            connect();
            reply = attempt(body, failure);
        }
        return reply;
    }

private:
    void connect() {
        beast::error_code error;
        // Closing first and clearing buffer_ drop the old socket and any unread bytes from it, so
        // the next read starts at a fresh reply.
        stream_.socket().close(error);
        buffer_.clear();
        if (source_) {
            // The socket has to be open before it can be bound. Port 0 lets the system choose the
            // local port while the source address picks the loopback network.
            stream_.socket().open(endpoint_.protocol(), error);
            stream_.socket().bind(tcp::endpoint(*source_, 0), error);
        }
        // Without a source, connect opens the socket itself; with one, it connects the socket
        // bound above.
        stream_.connect(endpoint_, error);
        // Disabling Nagle sends each small request at once instead of delaying it behind the
        // previous reply's acknowledgement.
        stream_.socket().set_option(tcp::no_delay(true), error);
    }

    std::optional<std::string> attempt(const std::string& body, std::string& failure) {
        // This is reset on every attempt so that a flag from an earlier failure cannot cause a
        // reconnect after an unrelated one.
        closedBetweenRequests_ = false;
        // Version 11 is HTTP/1.1, whose connections stay open by default, which keeps the
        // connection alive across calls.
        http::request<http::string_body> request{http::verb::post, "/", 11};
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::content_type, "application/x-www-form-urlencoded");
        request.body() = body;
        // prepare_payload sets Content-Length from the body.
        request.prepare_payload();
        beast::error_code error;
        http::write(stream_, request, error);
        http::response<http::string_body> response;
        if (!error) {
            http::read(stream_, buffer_, response, error);
        }
        if (error) {
            // These errors mean the peer dropped the connection, as a server does after its
            // keep-alive limit, so only they make post reconnect.
            closedBetweenRequests_ = error == http::error::end_of_stream ||
                                     error == boost::asio::error::connection_reset ||
                                     error == boost::asio::error::broken_pipe;
            failure = error.message();
            return std::nullopt;
        }
        if (response.result_int() != 200) {
            failure = "HTTP " + std::to_string(response.result_int());
            return std::nullopt;
        }
        return std::move(response.body());
    }

    boost::asio::io_context context_;
    tcp::endpoint endpoint_;
    std::optional<boost::asio::ip::address> source_;
    bool closedBetweenRequests_ = false;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
};

// The first failure tells what went wrong; the rest only count.
void ReportFirstFailure(const std::string& what) {
    // The flag is shared by all client threads. test_and_set returns false to exactly one caller,
    // so only one line is printed per run.
    static std::atomic_flag reported;
    if (!reported.test_and_set()) {
        std::fprintf(stderr, "zorlith-drawd-load: first failure: %s\n", what.c_str());
    }
}

// A default CallResult has ok false, so each `return {}` in Call is a failure.
struct CallResult {
    bool ok = false;
    Json data;
};

// One protected call; data is opened unless `plain`.
CallResult Call(Connection& client, const std::string& funname,
                const std::vector<std::string>& params, int32_t rand, bool plain) {
    std::string failure;
    // Every call repeats the key exchange, so each measured latency covers two round trips.
    const auto keyReply = client.post(zorlith::KeyRequestBody("1700000000"), failure);
    if (!keyReply) {
        ReportFirstFailure("key exchange: " + failure);
        return {};
    }
    // With exceptions off, bad JSON parses to a discarded value that is not an object, so the
    // check below rejects it.
    const Json keyDocument = Json::parse(*keyReply, nullptr, false);
    if (!keyDocument.is_object() ||
        keyDocument.value("errcode", "") != zorlith::errcode::kSuccess) {
        return {};
    }
    const auto key = zorlith::OpenExchangeKey(keyDocument.value("data", ""));
    if (!key) {
        return {};
    }
    // The same rand goes into the request and is later passed to OpenData to open the reply.
    const zorlith::ServiceRequest request{rand, funname, std::to_string(zorlith::kAppId), params};
    const std::string body = zorlith::CallBody(
        zorlith::SealPayload(zorlith::UrlEscape(zorlith::RequestJson(request)), *key));
    const auto reply = client.post(body, failure);
    if (!reply) {
        ReportFirstFailure("call: " + failure);
        return {};
    }
    const Json document = Json::parse(*reply, nullptr, false);
    if (!document.is_object() || document.value("errcode", "") != zorlith::errcode::kSuccess) {
        ReportFirstFailure("call: " + *reply);
        return {};
    }
    if (plain) {
        return {true, document["data"]};
    }
    const auto opened = zorlith::OpenData(document.value("data", ""), rand);
    if (!opened) {
        return {};
    }
    Json data = Json::parse(*opened, nullptr, false);
    // ok is true only when the opened text is itself valid JSON.
    return {!data.is_discarded(), data};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: zorlith-drawd-load HOST PORT CLIENTS SECONDS [SOURCES]\n");
        return 2;
    }
    const std::string host = argv[1];
    const int port = zorlith::TextToInt(argv[2]);
    const int clients = zorlith::TextToInt(argv[3]);
    const int seconds = zorlith::TextToInt(argv[4]);
    // 127.0.N.1 for N up to 254 stays a host address of the loopback network.
    constexpr int kMaxSources = 254;
    const int sources = argc == 6 ? zorlith::TextToInt(argv[5]) : 0;
    if (port <= 0 || clients <= 0 || seconds <= 0 || sources < 0 || sources > kMaxSources) {
        std::fprintf(stderr, "zorlith-drawd-load: bad arguments\n");
        return 2;
    }

    // Each client thread has its own vector and writes only to its own index, so no locking is
    // needed. The vectors are merged after the join.
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    // failures also counts clients that got no token, which are not given times.
    std::atomic<int64_t> failures = 0;
    // Milliseconds since the start; the first and the last failure of the run.
    std::atomic<int64_t> firstFailure = INT64_MAX;
    std::atomic<int64_t> lastFailure = -1;
    // runStart and deadline are plain values. They are written before go is set, and the threads
    // read them only after seeing go, so each thread reads the final values.
    SteadyClock::time_point runStart;
    std::atomic<int> ready = 0;
    std::atomic<bool> go = false;
    SteadyClock::time_point deadline;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            std::optional<boost::asio::ip::address> source;
            if (sources > 0) {
                source = boost::asio::ip::make_address_v4("127.0." +
                                                          std::to_string(i % sources + 1) + ".1");
            }
            Connection client(host, port, source);
            // init runs before ready is counted, so setup time falls outside the timed window.
            const CallResult init = Call(client, "init", {}, i % 10000, false);
            const std::string token = init.ok ? init.data.value("token", "") : "";
            ++ready;
            while (!go) {
                std::this_thread::yield();
            }
            // A client without a token adds one failure and makes no timed calls.
            if (token.empty()) {
                ++failures;
                return;
            }
            auto& mine = latencies[static_cast<size_t>(i)];
            // rand steps by 7 modulo 10000: 0, 7, …, 9996, 3, 10, …. A call started just before
            // the deadline still finishes and is counted.
            for (int32_t rand = 0; SteadyClock::now() < deadline; rand = (rand + 7) % 10000) {
                const auto callStart = SteadyClock::now();
                const CallResult result = Call(client, "newestdraw", {token}, rand, false);
                const auto elapsed =
                    std::chrono::duration<double, std::milli>(SteadyClock::now() - callStart);
                if (result.ok) {
                    mine.push_back(elapsed.count());
                } else {
                    ++failures;
                    const int64_t at = std::chrono::duration_cast<std::chrono::milliseconds>(
                                           SteadyClock::now() - runStart)
                                           .count();
                    // A failed compare_exchange_weak reloads seen, so the loop repeats until at is
                    // no longer smaller. That keeps the minimum across threads, and the second
                    // loop keeps the maximum in the same way.
                    int64_t seen = firstFailure.load();
                    while (at < seen && !firstFailure.compare_exchange_weak(seen, at)) {
                    }
                    seen = lastFailure.load();
                    while (at > seen && !lastFailure.compare_exchange_weak(seen, at)) {
                    }
                }
            }
        });
    }
    // Timing starts only when every client has finished init.
    while (ready < clients) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runStart = SteadyClock::now();
    deadline = runStart + std::chrono::seconds(seconds);
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }
    // elapsed runs to the last join, so it includes calls that were still in flight at the
    // deadline.
    const double elapsed = std::chrono::duration<double>(SteadyClock::now() - runStart).count();
    std::vector<double> all;
    for (const auto& mine : latencies) {
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    // The index is floor(p·n) clamped to n−1. With n = 200, p99 reads index 198 and p50 index 100;
    // with n = 1 both read index 0.
    auto percentile = [&](double p) {
        return all.empty()
                   ? 0.0
                   : all[std::min(all.size() - 1,
                                  static_cast<size_t>(p * static_cast<double>(all.size())))];
    };
    std::printf(
        "protected newestdraw calls: %zu in %.2f s = %.0f calls/s, p50 %.2f ms, p99 %.2f ms, "
        "failures %lld, clients %d\n",
        all.size(), elapsed, static_cast<double>(all.size()) / elapsed, percentile(0.50),
        percentile(0.99), static_cast<long long>(failures.load()), clients);
    // lastFailure stays −1 when the only failures were clients without a token, because those
    // record no time.
    if (failures > 0 && lastFailure >= 0) {
        std::printf("failures from %.2f s to %.2f s after the start\n",
                    static_cast<double>(firstFailure.load()) / 1000.0,
                    static_cast<double>(lastFailure.load()) / 1000.0);
    }
    // Any failure, including a failed init, makes the exit status 1.
    return failures > 0 ? 1 : 0;
}
