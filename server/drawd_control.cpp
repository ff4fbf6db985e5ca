#include "drawd_control.h"

#include "drawd_backup.h"

#include <boost/asio/post.hpp>
#include <csignal>
#include <string>
#include <utility>

namespace zorlith {

namespace net = boost::asio;

ServiceControl::ServiceControl(LogLine log)
    : log_(std::move(log)), signals_(context_, SIGINT, SIGTERM, SIGUSR1), sweep_(context_),
      watch_(context_) {
    signals_.add(kBackupSignal);
}

void ServiceControl::start(HttpServer& server, DrawScheduler& scheduler, bool held,
                           ExchangeKeys& keys, TokenBook& tokens, const Clock& clock,
                           net::thread_pool& storeWork, DrawingLock& lock,
                           std::function<void()> backup) {
    backup_ = std::move(backup);
    waitForSignal(server, scheduler, held);
    // Tokens are swept at once, then every kTokenSweepEvery.
    sweep(keys, tokens, clock, storeWork, 0);
    if (!lock.shared()) {
        watch(lock);
    }
    thread_ = std::thread([this] { context_.run(); });
}

void ServiceControl::stop() {
    context_.stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ServiceControl::waitForSignal(HttpServer& server, DrawScheduler& scheduler, bool held) {
    signals_.async_wait(
        [this, &server, &scheduler, held](const boost::system::error_code& error, int signal) {
            if (error) {
                return;
            }
            if (signal == SIGUSR1) {
                if (held) {
                    scheduler.requestNextDraw();
                } else {
                    log_("收到 SIGUSR1：开奖未被暂停（--hold-draws），忽略");
                }
            } else if (signal == kBackupSignal) {
                backup_();
            } else {
                server.stop();
            }
            waitForSignal(server, scheduler, held);
        });
}

void ServiceControl::sweep(ExchangeKeys& keys, TokenBook& tokens, const Clock& clock,
                           net::thread_pool& storeWork, int64_t tokensSweptAt) {
    keys.sweep(std::chrono::steady_clock::now());
    if (clock.unixNow() - tokensSweptAt >= kTokenSweepEvery) {
        tokensSweptAt = clock.unixNow();
        net::post(storeWork, [&tokens, now = tokensSweptAt] { tokens.sweep(now); });
    }
    sweep_.expires_after(kKeySweepEvery);
    sweep_.async_wait([this, &keys, &tokens, &clock, &storeWork,
                       tokensSweptAt](const boost::system::error_code& error) {
        if (!error) {
            sweep(keys, tokens, clock, storeWork, tokensSweptAt);
        }
    });
}

void ServiceControl::watch(DrawingLock& lock) {
    std::string lost;
    if (!lock.holdsDrawing(lost)) {
        log_(lost);
        return;
    }
    watch_.expires_after(kStoreWatchEvery);
    watch_.async_wait([this, &lock](const boost::system::error_code& error) {
        if (!error) {
            watch(lock);
        }
    });
}

} // namespace zorlith
