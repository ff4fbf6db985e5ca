#pragma once

#include "base/clock.h"
#include "base/log_line.h"
#include "drawing/draw_scheduler.h"
#include "http/http_server.h"
#include "routes/exchange_keys.h"
#include "routes/token_book.h"
#include "store/drawing_lock.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace zorlith {

// The process's signals and housekeeping, on a loop of their own: SIGINT and SIGTERM stop the
// service, SIGUSR1 asks a held schedule for its next draw, kBackupSignal asks for a copy of the
// store (made with the other store work, never on this loop). The signals are caught from before
// the first log line, so that none sent after it can end the process unasked; one that arrives
// before the loop runs waits for it. The token sweep writes to the store, so it runs with the
// other store work, never on this loop.
class ServiceControl {
public:
    // Expired exchange keys are dropped this often, idle tokens forgotten every kTokenSweepEvery.
    static constexpr std::chrono::seconds kKeySweepEvery{30};
    static constexpr int64_t kTokenSweepEvery = 600;
    // A store of one service checks this often that its path still names the file it opened, so
    // that a replaced database stops the drawing within seconds even between draws.
    static constexpr std::chrono::seconds kStoreWatchEvery{2};

    explicit ServiceControl(LogLine log);

    void start(HttpServer& server, DrawScheduler& scheduler, bool held, ExchangeKeys& keys,
               TokenBook& tokens, const Clock& clock, boost::asio::thread_pool& storeWork,
               DrawingLock& lock, std::function<void()> backup);
    void stop();

private:
    void waitForSignal(HttpServer& server, DrawScheduler& scheduler, bool held);
    void sweep(ExchangeKeys& keys, TokenBook& tokens, const Clock& clock,
               boost::asio::thread_pool& storeWork, int64_t tokensSweptAt);
    // Until the store of this one service has lost its file; then the drawing has stopped, and
    // this says so once.
    void watch(DrawingLock& lock);

    LogLine log_;
    boost::asio::io_context context_{1};
    boost::asio::signal_set signals_;
    boost::asio::steady_timer sweep_;
    boost::asio::steady_timer watch_;
    std::function<void()> backup_;
    std::thread thread_;
};

} // namespace zorlith
