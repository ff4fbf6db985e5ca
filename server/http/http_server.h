#pragma once

#include "base/log_line.h"
#include "http/http_limits.h"
#include "web/web_route.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorlith {

// How many connections the service keeps open when the process may hold `descriptors`: all it
// may hold but kReservedDescriptors (half of them when they are fewer than twice that), and never
// more than kMaxConnections. A connection beyond it is accepted and closed at once, so that no
// client waits in the backlog for a descriptor that will not come.
size_t ConnectionCap(uint64_t descriptors);
// The connections one peer address may hold under the cap: all but a kCapKeptFromOneAddress-th.
size_t AddressShare(size_t cap);

// Runs a job of the client at an address on threads of its own, off the event loop; false when
// it refuses the job (that address has too many in flight), which is then never run.
using RouteRunner = std::function<bool(std::string_view address, std::function<void()>)>;

// Where the routes that do not run on the loop (RunsOn) run.
struct OffLoopRunners {
    RouteRunner store;
    RouteRunner apart;
};

// The HTTP/1.1 front of the service: one event loop per core over an exclusive listening
// socket; each request is handed to the route table and its reply written back.
class HttpServer {
public:
    // Listens on host:port, a port of 0 choosing a free one. SO_REUSEADDR lets a restart bind
    // beside connections in TIME_WAIT; SO_REUSEPORT is never set, so a second service on a
    // taken address fails here. Null with `error` filled on failure.
    static std::unique_ptr<HttpServer> listen(const std::string& host, int port,
                                              std::string& error);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Requests whose peer is `address` (the reverse proxy in front) are counted under the
    // client address its X-Real-IP field names; from any other peer that field is ignored, so
    // no client can pass for another. False with `error` filled when `address` is no IP address.
    bool trustProxy(const std::string& address, std::string& error);

    int port() const;
    // The connection cap under the descriptor limit at listen() (ConnectionCap).
    size_t connectionCap() const;

    // Serves until stop(), then stops accepting, closes idle connections and returns once the
    // requests in flight are answered (or after kRequestTime + kWriteTime at most).
    // A route that runs off the loop is run through its runner, and its reply written back from
    // the loop, so that the loop's other connections are never held by it; one client address has
    // at most AddressTurns::kTurnsPerAddress such calls in work, its further ones waiting unread.
    void serve(const WebRoutes& routes, OffLoopRunners runners, LogLine log);
    // Safe from any thread, also before serve(): serving then ends as soon as it began.
    void stop();
    // Safe from any thread; the requests are counted while serving.
    TransportCounts counts() const;
    // Logs a refusal by a route while serving: the first of each second for the route, then
    // one line with the count of the others (a flood of refused requests would write a line
    // each otherwise).
    void noteRefusal(std::string_view route, const std::string& line);

private:
    struct State;

    explicit HttpServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace zorlith
