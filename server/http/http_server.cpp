#include "http/http_server.h"

#include "http/address_turns.h"
#include "http/http_request_reading.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace zorlith {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// What an idle connection reads into when its next request begins.
constexpr size_t kFirstRead = 512;
// After a refusal the rest of the request is read and dropped for a moment, so that the client
// sees the answer instead of a reset; a client that keeps sending is cut at this many bytes.
constexpr size_t kDrainBytes = 1 << 20;
constexpr std::chrono::seconds kDrainTime{2};
// A failed accept (out of descriptors) is retried after this pause instead of spinning.
constexpr std::chrono::milliseconds kAcceptRetry{50};
constexpr std::chrono::milliseconds kStopPoll{50};

// A body that refers to bytes held elsewhere (WebReply::sharedBody).
using SharedBody = http::span_body<const char>;

std::string_view View(beast::string_view text) {
    return {text.data(), text.size()};
}

class Session;

// One event loop and the connections it serves; only its own thread touches them.
// The set is declared first so that it outlives the sessions the context still holds when it
// is destroyed.
struct Loop {
    std::unordered_set<Session*> sessions;
    net::io_context context{1};
    net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(context);
};

// Requests answered, by route and status: one counter each, so that counting takes no lock.
class RequestCounter {
public:
    explicit RequestCounter(const WebRoutes& routes)
        : routes_(routes), counts_((routes.size() + 1) * kStatuses) {}

    void count(const WebRoute* route, int status) {
        if (status >= kFirstStatus && status < kFirstStatus + static_cast<int>(kStatuses)) {
            counts_[row(route) * kStatuses + static_cast<size_t>(status - kFirstStatus)].fetch_add(
                1, std::memory_order_relaxed);
        }
    }

    std::vector<TransportCounts::Requests> counted() const {
        std::vector<TransportCounts::Requests> requests;
        for (size_t row = 0; row <= routes_.size(); ++row) {
            for (size_t status = 0; status < kStatuses; ++status) {
                const uint64_t count =
                    counts_[row * kStatuses + status].load(std::memory_order_relaxed);
                if (count > 0) {
                    requests.push_back({row < routes_.size() ? std::string(routes_[row].path)
                                                             : std::string(kOtherRoute),
                                        static_cast<int>(status) + kFirstStatus, count});
                }
            }
        }
        return requests;
    }

private:
    // Every status HTTP defines; the route table has a row each and one for no route.
    static constexpr int kFirstStatus = 100;
    static constexpr size_t kStatuses = 500;
    static constexpr std::string_view kOtherRoute = "other";

    size_t row(const WebRoute* route) const {
        return route ? static_cast<size_t>(route - routes_.data()) : routes_.size();
    }

    const WebRoutes& routes_;
    std::vector<std::atomic<uint64_t>> counts_;
};

// Lines that a flood multiplies (connections cut or closed at the cap, requests refused): the
// first of a kind in each second is written as it happens, the others of that second are counted
// and written as one line when it ends, so a kind adds at most two lines a second to the log
// however many connections or requests there are. The kinds are few and fixed (a reason, a
// status, a route), never taken from a request.
class BoundedLog {
public:
    static constexpr std::chrono::seconds kWindow{1};

    void setLog(LogLine log) {
        std::lock_guard lock(mutex_);
        log_ = std::move(log);
    }

    // `summary` follows the count in the line for the rest of the second ("个连接断开：…").
    void note(const std::string& kind, const std::string& line, const std::string& summary) {
        std::lock_guard lock(mutex_);
        if (!log_) {
            return;
        }
        Window& window = windows_[kind];
        if (window.open) {
            ++window.more;
            return;
        }
        window.open = true;
        window.summary = summary;
        log_(line);
    }

    // Ends the second: called every kWindow while serving, and once when serving stops.
    void endWindow() {
        std::lock_guard lock(mutex_);
        for (auto& [kind, window] : windows_) {
            if (window.more > 0) {
                log_("过去一秒内另有 " + std::to_string(window.more) + " " + window.summary);
            }
            window = {};
        }
    }

private:
    struct Window {
        bool open = false;
        uint64_t more = 0;
        std::string summary;
    };
    std::mutex mutex_;
    LogLine log_;
    std::map<std::string, Window> windows_;
};

// The open connections of each peer address, so that no one address takes every place
// (AddressShare); the trusted proxy, which brings every client, is not counted.
class AddressShares {
public:
    // False when the address holds its share already; otherwise it holds one place more.
    bool take(const std::string& address, size_t share) {
        std::lock_guard lock(mutex_);
        size_t& held = held_[address];
        if (held >= share) {
            return false;
        }
        ++held;
        return true;
    }
    void release(const std::string& address) {
        std::lock_guard lock(mutex_);
        const auto found = held_.find(address);
        if (found != held_.end() && --found->second == 0) {
            held_.erase(found);
        }
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, size_t> held_;
};

// What every connection shares.
struct Shared {
    const WebRoutes* routes = nullptr;
    OffLoopRunners runners;
    std::unique_ptr<RequestCounter> requests;
    BoundedLog floodLog;
    size_t maxConnections = HttpLimits::kMaxConnections;
    std::optional<net::ip::address> trustedProxy;
    std::atomic<size_t> connections = 0;
    AddressShares shares;
    AddressTurns turns;
    std::atomic<bool> stopping = false;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    // `share` is the address whose place the connection holds, "" for none.
    Session(tcp::socket socket, Loop& loop, Shared& shared, std::string share)
        : stream_(std::move(socket)), loop_(loop), shared_(shared), share_(std::move(share)),
          buffer_(kReadBufferLimit) {
        beast::error_code error;
        const auto remote = stream_.socket().remote_endpoint(error);
        address_ = error ? "（地址未知）" : remote.address().to_string();
        viaProxy_ = !error && shared_.trustedProxy == remote.address();
        loop_.sessions.insert(this);
    }
    ~Session() {
        leaveTurn();
        loop_.sessions.erase(this);
        if (!share_.empty()) {
            shared_.shares.release(share_);
        }
        --shared_.connections;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void start() { waitForRequest(); }

    // On stop: a connection between requests is closed; one in a request finishes it first.
    void closeIfIdle() {
        if (idle_) {
            stream_.cancel();
        }
    }

private:
    void waitForRequest() {
        if (buffer_.size() > 0) {
            readRequest();
            return;
        }
        if (shared_.stopping) {
            return;
        }
        idle_ = true;
        buffer_.shrink_to_fit();
        stream_.expires_after(HttpLimits::kIdle);
        stream_.async_read_some(buffer_.prepare(kFirstRead),
                                [self = shared_from_this()](beast::error_code error, size_t read) {
                                    self->onFirstBytes(error, read);
                                });
    }

    void onFirstBytes(beast::error_code error, size_t read) {
        idle_ = false;
        if (error) {
            return;
        }
        buffer_.commit(read);
        readRequest();
    }

    void readRequest() {
        StartRequestParser(parser_);
        taken_ = 0;
        continued_ = false;
        // One deadline for the whole request, from its first byte.
        stream_.expires_after(HttpLimits::kRequestTime);
        readSome();
    }

    void readSome() {
        http::async_read_some(stream_, buffer_, *parser_,
                              [self = shared_from_this()](beast::error_code error, size_t taken) {
                                  self->onRead(error, taken);
                              });
    }

    void onRead(beast::error_code error, size_t taken) {
        taken_ += taken;
        const ReadVerdict verdict = JudgeRead(error, *parser_, taken_);
        switch (verdict.kind) {
        case ReadVerdict::Kind::Refuse:
            refuse(static_cast<http::status>(verdict.status), verdict.reason);
            return;
        case ReadVerdict::Kind::Cut:
            shared_.floodLog.note(verdict.reason, "断开 " + address_ + "：" + verdict.reason,
                                  "个连接断开：" + verdict.reason);
            return;
        case ReadVerdict::Kind::Drop:
            return;
        case ReadVerdict::Kind::Proceed:
            break;
        }
        if (!parser_->is_done()) {
            if (parser_->is_header_done() && !continued_ && expectsContinue()) {
                continued_ = true;
                auto interim =
                    std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
                http::async_write(
                    stream_, *interim,
                    [self = shared_from_this(), interim](beast::error_code written, size_t) {
                        if (!written) {
                            self->readSome();
                        }
                    });
                return;
            }
            readSome();
            return;
        }
        answer();
    }

    // The peer, or the client the trusted proxy names; an unreadable name counts as the peer.
    std::string clientAddress() const {
        if (!viaProxy_) {
            return address_;
        }
        const auto named = parser_->get().find("X-Real-IP");
        if (named == parser_->get().end()) {
            return address_;
        }
        beast::error_code error;
        const auto address = net::ip::make_address(View(named->value()), error);
        return error ? address_ : address.to_string();
    }

    bool expectsContinue() const {
        const auto expect = parser_->get().find(http::field::expect);
        return expect != parser_->get().end() && beast::iequals(expect->value(), "100-continue");
    }

    void answer() {
        const auto& request = parser_->get();
        const bool keepAlive = request.keep_alive();
        // HEAD is answered as GET without the body.
        head_ = request.method() == http::verb::head;
        const RouteTarget target = SplitTarget(View(request.target()));
        route_ =
            FindRoute(*shared_.routes, head_ ? "GET" : View(request.method_string()), target.path);
        const std::string client = clientAddress();
        const RouteRunner* runner = route_ == nullptr || route_->runsOn == RunsOn::Loop ? nullptr
                                    : route_->runsOn == RunsOn::Store ? &shared_.runners.store
                                                                      : &shared_.runners.apart;
        if (runner != nullptr) {
            // The call waits for a turn of its client's address, its connection unread
            // meanwhile (AddressTurns); the turn is given back with the reply.
            turnOf_ = client;
            const AddressTurns::Entry entry = shared_.turns.enter(
                client,
                // Called on the thread that gives the turn back; like the job below, it hands
                // its hold on the session to the session's loop rather than dropping a copy
                // there, where it might be the last.
                [self = shared_from_this(), runner, query = target.query, keepAlive]() mutable {
                    Loop& loop = self->loop_;
                    net::post(loop.context, [self = std::move(self), runner, query, keepAlive] {
                        self->runOffLoop(*runner, query, keepAlive);
                    });
                });
            if (entry == AddressTurns::Entry::Now) {
                runOffLoop(*runner, target.query, keepAlive);
            } else if (entry == AddressTurns::Entry::Refused) {
                turnOf_.clear();
                answerBusy(client, keepAlive);
            } else {
                const std::string full = "这个地址已有 " +
                                         std::to_string(AddressTurns::kTurnsPerAddress) +
                                         " 个调用在进行";
                shared_.floodLog.note("turn", "暂缓 " + client + " 的调用：" + full,
                                      "个调用因其地址" + full + "而暂缓");
            }
            return;
        }
        answerWith(route_ ? route_->handler({client, target.query, request.body()})
                          : NoRoute(*shared_.routes, target.path),
                   keepAlive);
    }

    // Runs the call of the request read through `runner`, off the loop.
    void runOffLoop(const RouteRunner& runner, std::string_view query, bool keepAlive) {
        const std::string& client = turnOf_;
        // The request stays in the parser until the reply is back on this loop. The job hands
        // its hold on the session to the loop instead of keeping a copy: a copy the worker
        // dropped after the loop had answered and closed would end the session on the worker,
        // outside the loop that alone may touch its set of sessions.
        const bool taken = runner(client, [self = shared_from_this(), client, query, keepAlive,
                                           work = net::make_work_guard(loop_.context)]() mutable {
            WebReply reply = self->route_->handler({client, query, self->parser_->get().body()});
            Loop& loop = self->loop_;
            net::post(loop.context,
                      [self = std::move(self), keepAlive, reply = std::move(reply)]() mutable {
                          self->answerWith(std::move(reply), keepAlive);
                      });
        });
        if (!taken) {
            answerBusy(std::string(client), keepAlive);
        }
    }

    // The refusal of a call when its address has too many in the service already.
    void answerBusy(const std::string& client, bool keepAlive) {
        const std::string busy = "这个地址同时进行的调用过多";
        shared_.floodLog.note("busy", "拒绝 " + client + "：503 " + busy,
                              "个请求因" + busy + "以 503 被拒绝");
        WebReply refusal;
        refusal.status = 503;
        refusal.body = busy + "，请稍后再试";
        refusal.headers = {{"Retry-After", "1"}};
        answerWith(std::move(refusal), keepAlive);
    }

    void leaveTurn() {
        if (!turnOf_.empty()) {
            shared_.turns.leave(std::exchange(turnOf_, std::string()));
        }
    }

    void answerWith(WebReply reply, bool keepAlive) {
        leaveTurn();
        const unsigned version = parser_->get().version();
        parser_.reset();
        if (reply.sharedBody) {
            auto response = std::make_shared<http::response<SharedBody>>(
                static_cast<http::status>(reply.status), version);
            response->body() = {reply.sharedBody->data(), reply.sharedBody->size()};
            send(std::move(response), reply, keepAlive, reply.sharedBody);
            return;
        }
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(reply.status), version);
        response->body() = std::move(reply.body);
        send(std::move(response), reply, keepAlive);
    }

    // `held` is what the body refers to; it is kept until the reply is written.
    template <class Body>
    void send(std::shared_ptr<http::response<Body>> response, const WebReply& reply, bool keepAlive,
              std::shared_ptr<const std::string> held = nullptr) {
        response->set(http::field::content_type, reply.contentType);
        for (const auto& [name, value] : reply.headers) {
            response->set(name, value);
        }
        response->keep_alive(keepAlive && !shared_.stopping);
        response->prepare_payload();
        if (head_) {
            const auto length = response->payload_size();
            response->body() = typename Body::value_type{};
            response->content_length(length);
        }
        const bool close = !response->keep_alive();
        shared_.requests->count(route_, static_cast<int>(response->result_int()));
        stream_.expires_after(HttpLimits::kWriteTime);
        http::async_write(
            stream_, *response,
            [self = shared_from_this(), response, held, close](beast::error_code error, size_t) {
                if (error) {
                    return;
                }
                if (close) {
                    self->closeGracefully();
                } else {
                    self->waitForRequest();
                }
            });
    }

    // A refused request ends its connection: its framing can no longer be trusted.
    void refuse(http::status status, const std::string& reason) {
        const std::string code = std::to_string(static_cast<int>(status));
        shared_.floodLog.note("HTTP " + code, "拒绝 " + address_ + "：" + code + " " + reason,
                              "个请求以 " + code + " 被拒绝");
        const bool headed = parser_ && parser_->is_header_done();
        const unsigned version = headed ? parser_->get().version() : 11;
        route_ = headed ? FindRoute(*shared_.routes, View(parser_->get().method_string()),
                                    SplitTarget(View(parser_->get().target())).path)
                        : nullptr;
        parser_.reset();
        head_ = false;
        auto response = std::make_shared<http::response<http::string_body>>(status, version);
        response->body() = reason;
        send(std::move(response), WebReply{}, false);
    }

    void closeGracefully() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        buffer_.clear();
        stream_.expires_after(kDrainTime);
        drain();
    }

    void drain() {
        stream_.async_read_some(buffer_.prepare(kFirstRead),
                                [self = shared_from_this()](beast::error_code error, size_t read) {
                                    self->drained_ += read;
                                    if (!error && self->drained_ < kDrainBytes) {
                                        self->drain();
                                    }
                                });
    }

    beast::tcp_stream stream_;
    Loop& loop_;
    Shared& shared_;
    const std::string share_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string address_;
    const WebRoute* route_ = nullptr; // the route of the request being answered
    size_t taken_ = 0;
    size_t drained_ = 0;
    bool viaProxy_ = false;
    bool continued_ = false;
    bool idle_ = false;
    bool head_ = false;
    // The address whose turn the call being answered holds, "" when it holds none.
    std::string turnOf_;
};

} // namespace

// Declared so that what sessions and the acceptor refer to is destroyed after them.
struct HttpServer::State {
    Shared shared;
    // Guards the counter's creation against a reading of the counts.
    std::mutex countsMutex;
    std::vector<std::unique_ptr<Loop>> loops;
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::steady_timer> timer;
    std::optional<net::steady_timer> logWindow;
    size_t nextLoop = 0;
    std::chrono::steady_clock::time_point stopDeadline;

    void accept() {
        Loop& loop = *loops[nextLoop];
        nextLoop = (nextLoop + 1) % loops.size();
        acceptor->async_accept(loop.context, [this, &loop](beast::error_code error,
                                                           tcp::socket socket) {
            if (error == net::error::operation_aborted || shared.stopping) {
                return;
            }
            if (error) {
                timer->expires_after(kAcceptRetry);
                timer->async_wait([this](beast::error_code waited) {
                    if (!waited && !shared.stopping) {
                        accept();
                    }
                });
                return;
            }
            beast::error_code unknown;
            const auto remote = socket.remote_endpoint(unknown);
            const std::string address = unknown ? std::string() : remote.address().to_string();
            const bool counted = !unknown && shared.trustedProxy != remote.address();
            const size_t share = AddressShare(shared.maxConnections);
            if (shared.connections.load() >= shared.maxConnections) {
                beast::error_code ignored;
                socket.close(ignored);
                const std::string cap = "连接数已达上限 " + std::to_string(shared.maxConnections);
                shared.floodLog.note("cap", "关闭新连接 " + address + "：" + cap,
                                     "个新连接因" + cap + "被关闭");
            } else if (counted && !shared.shares.take(address, share)) {
                beast::error_code ignored;
                socket.close(ignored);
                const std::string full = "一个地址最多 " + std::to_string(share) + " 个连接";
                shared.floodLog.note("share", "关闭新连接 " + address + "：" + full,
                                     "个新连接因" + full + "被关闭");
            } else {
                ++shared.connections;
                beast::error_code ignored;
                // Head and body may leave in separate writes; Nagle would hold the second.
                socket.set_option(tcp::no_delay(true), ignored);
                net::post(loop.context, [this, &loop, socket = std::move(socket),
                                         held = counted ? address : std::string()]() mutable {
                    std::make_shared<Session>(std::move(socket), loop, shared, std::move(held))
                        ->start();
                });
            }
            accept();
        });
    }

    void endLogWindows() {
        logWindow->expires_after(BoundedLog::kWindow);
        logWindow->async_wait([this](beast::error_code error) {
            shared.floodLog.endWindow();
            if (!error && !shared.stopping) {
                endLogWindows();
            }
        });
    }

    void beginStop() {
        shared.stopping = true;
        beast::error_code ignored;
        acceptor->close(ignored);
        timer->cancel();
        logWindow->cancel();
        // The calls read and waiting for a turn are answered as the others in flight.
        shared.turns.openAll();
        for (auto& loop : loops) {
            net::post(loop->context, [&loop = *loop] {
                // closeIfIdle only cancels; sessions leave the set from their own handlers.
                for (Session* session : loop.sessions) {
                    session->closeIfIdle();
                }
            });
        }
        stopDeadline =
            std::chrono::steady_clock::now() + HttpLimits::kRequestTime + HttpLimits::kWriteTime;
        pollStop();
    }

    void pollStop() {
        const bool overdue = std::chrono::steady_clock::now() > stopDeadline;
        if (shared.connections.load() == 0 || overdue) {
            for (auto& loop : loops) {
                loop->work.reset();
                if (overdue) {
                    loop->context.stop();
                }
            }
            return;
        }
        timer->expires_after(kStopPoll);
        timer->async_wait([this](beast::error_code) { pollStop(); });
    }
};

HttpServer::HttpServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpServer::~HttpServer() = default;

std::unique_ptr<HttpServer> HttpServer::listen(const std::string& host, int port,
                                               std::string& error) {
    auto state = std::make_unique<State>();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
        state->loops.push_back(std::make_unique<Loop>());
    }
    net::io_context& first = state->loops.front()->context;
    beast::error_code failure;
    const std::string where = host + ":" + std::to_string(port);
    auto address = net::ip::make_address(host == "localhost" ? "127.0.0.1" : host, failure);
    if (failure) {
        error = "无法监听 " + where + "：" + host + " 不是 IP 地址";
        return nullptr;
    }
    tcp::acceptor& acceptor = state->acceptor.emplace(first);
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol(), failure);
    if (!failure) {
        acceptor.set_option(net::socket_base::reuse_address(true), failure);
    }
    if (!failure) {
        acceptor.bind(endpoint, failure);
    }
    if (!failure) {
        acceptor.listen(net::socket_base::max_listen_connections, failure);
    }
    if (failure) {
        error = "无法监听 " + where + "：" + failure.message() +
                (failure == net::error::address_in_use ? "（另一个程序已在使用这个地址）" : "");
        return nullptr;
    }
    state->timer.emplace(first);
    state->logWindow.emplace(first);
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY) {
        state->shared.maxConnections = ConnectionCap(descriptors.rlim_cur);
    }
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(state)));
}

size_t AddressShare(size_t cap) {
    return std::max<size_t>(cap - cap / HttpLimits::kCapKeptFromOneAddress, 1);
}

size_t ConnectionCap(uint64_t descriptors) {
    const uint64_t usable = descriptors >= 2 * HttpLimits::kReservedDescriptors
                                ? descriptors - HttpLimits::kReservedDescriptors
                                : descriptors / 2;
    return static_cast<size_t>(std::min<uint64_t>(usable, HttpLimits::kMaxConnections));
}

bool HttpServer::trustProxy(const std::string& address, std::string& error) {
    beast::error_code failure;
    const auto proxy = net::ip::make_address(address, failure);
    if (failure) {
        error = "--trusted-proxy 应为 IP 地址，而不是 " + address.substr(0, 80);
        return false;
    }
    state_->shared.trustedProxy = proxy;
    return true;
}

void HttpServer::noteRefusal(std::string_view route, const std::string& line) {
    const std::string kind(route);
    state_->shared.floodLog.note("route " + kind, line, "个 " + kind + " 请求被拒绝");
}

size_t HttpServer::connectionCap() const {
    return state_->shared.maxConnections;
}

int HttpServer::port() const {
    beast::error_code ignored;
    return state_->acceptor->local_endpoint(ignored).port();
}

void HttpServer::serve(const WebRoutes& routes, OffLoopRunners runners, LogLine log) {
    State& state = *state_;
    state.shared.routes = &routes;
    state.shared.runners = std::move(runners);
    {
        std::lock_guard lock(state.countsMutex);
        state.shared.requests = std::make_unique<RequestCounter>(routes);
    }
    state.shared.floodLog.setLog(std::move(log));
    state.accept();
    state.endLogWindows();
    std::vector<std::thread> threads;
    for (size_t i = 1; i < state.loops.size(); ++i) {
        threads.emplace_back([&loop = *state.loops[i]] { loop.context.run(); });
    }
    state.loops.front()->context.run();
    for (auto& thread : threads) {
        thread.join();
    }
}

TransportCounts HttpServer::counts() const {
    TransportCounts counts;
    counts.connectionsOpen = state_->shared.connections.load();
    std::lock_guard lock(state_->countsMutex);
    if (state_->shared.requests) {
        counts.requests = state_->shared.requests->counted();
    }
    return counts;
}

void HttpServer::stop() {
    State& state = *state_;
    net::post(state.loops.front()->context, [&state] {
        if (!state.shared.stopping) {
            state.beginStop();
        }
    });
}

} // namespace zorlith
