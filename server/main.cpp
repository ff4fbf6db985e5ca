// zorlith-drawd: the local cloud application service. Wires the layers together: the HTTP front
// (http/), the store (store/), the drawing (drawing/) and what each address answers (routes/).
#include "base/clock.h"
#include "drawd_backup.h"
#include "drawd_control.h"
#include "drawd_options.h"
#include "drawing/draw_book.h"
#include "drawing/draw_import.h"
#include "drawing/draw_scheduler.h"
#include "drawing/feed_address.h"
#include "drawing/followed_feed.h"
#include "drawing/simulated_draws.h"
#include "http/fair_queue.h"
#include "http/http_server.h"
#include "routes/service_routes.h"
#include "store/counted_service_store.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <thread>

namespace zorlith {
namespace {

namespace net = boost::asio;

constexpr int kUsageExit = 2;
constexpr int kFailureExit = 1;
// Threads for calls that may wait on the store (token look-ups and writes): a stalled store
// holds these, never the event loops, which go on answering from memory. The PostgreSQL store
// keeps a connection for each and one for the scheduler.
constexpr size_t kStoreThreads = 4;
// One thread for long work (a self-test over up to every stored draw): such requests queue behind
// one another, never ahead of the protected calls, and at most one counts at a time.
constexpr size_t kApartThreads = 1;

void Log(const std::string& line) {
    std::fprintf(stderr, "zorlith-drawd: %s\n", line.c_str());
}

std::filesystem::path OwnDirectory() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

// Each connection is a descriptor: the soft limit is raised as far as allowed, and the server
// keeps its connections below it (ConnectionCap).
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The feeds as the start line names them: addresses without their secrets.
std::string FollowingText(const DrawdOptions& options) {
    const std::string every = "每 " + std::to_string(options.follow.front().poll.count()) + " 秒";
    std::string text = "跟随结果源 ";
    for (size_t i = 0; i < options.follow.size(); ++i) {
        const FeedSettings& feed = options.follow[i];
        text += (i == 0 ? "" : "、") + MaskedFeedAddress(feed.url) + "（" +
                std::string(FeedFormatName(feed.format)) +
                (options.follow.size() == 1 ? "，" + every : "") + "）";
    }
    if (options.follow.size() > 1) {
        text += "，" + every + "，" + std::to_string(options.quorum) + " 个结果源一致才存入";
    }
    return text;
}

int Run(const DrawdOptions& options) {
    RaiseDescriptorLimit();
    ServiceControl control(Log);
    const SystemClock clock;
    std::string error;
    // Listening comes first, so that the first log line can name the port a 0 chose.
    auto server = HttpServer::listen(options.host, options.port, error);
    if (!server) {
        Log(error);
        return kFailureExit;
    }
    if (!options.trustedProxy.empty() && !server->trustProxy(options.trustedProxy, error)) {
        Log(error);
        return kUsageExit;
    }
    Log("listening on " + options.host + ":" + std::to_string(server->port()));
    const StoreLocation location =
        options.store.value_or(StoreLocation{StoreLocation::Kind::Sqlite, DefaultDbPath()});
    const auto opened = OpenServiceStore(location, error);
    if (!opened) {
        Log(error);
        return kFailureExit;
    }
    CountedServiceStore store(*opened);
    DrawBook book(store, options.schedule);
    if (!options.importPath.empty()) {
        const auto imported = ImportDrawFile(book, options.importPath, clock.unixNow(), error);
        if (!imported) {
            Log(error);
            return kUsageExit;
        }
        Log("已导入 " + std::to_string(*imported) + " 期开奖记录");
    }
    // The import's buffers go back to the system before the service settles down.
    malloc_trim(0);
    SimulatedDraws simulated(book, options.holdDraws);
    // One connection a feed, kept between its polls.
    std::vector<std::unique_ptr<CurlFeedFetcher>> fetchers;
    std::vector<FollowedSource> feeds;
    for (const FeedSettings& feed : options.follow) {
        fetchers.push_back(std::make_unique<CurlFeedFetcher>());
        feeds.push_back({feed, *fetchers.back()});
    }
    std::optional<FollowedFeed> followed;
    if (!feeds.empty()) {
        followed.emplace(book, store, std::move(feeds), options.quorum, Log);
    }
    DrawSource& source = followed ? static_cast<DrawSource&>(*followed) : simulated;
    // Only the service that draws prepares its source; the others follow it, and the scheduler
    // takes over should it stop.
    int64_t caughtUp = 0;
    std::string lockError;
    if (store.holdsDrawing(lockError)) {
        const DrawSource::Round start = source.start(clock.unixNowMs());
        if (start.stored < 0) {
            Log(start.error);
            return kFailureExit;
        }
        caughtUp = start.stored;
    }

    std::optional<UpdateSecretKey> signingKey;
    if (!options.signingKeyPath.empty()) {
        signingKey = ReadUpdateSecretKey(options.signingKeyPath, error);
        if (!signingKey) {
            Log(error);
            return kUsageExit;
        }
    }
    UpdateDownload download(OwnDirectory() / "zorlith-pk10", signingKey);
    ExchangeKeys keys;
    TokenBook tokens(store, Log);
    const std::string publicHost = options.host == "0.0.0.0" ? "127.0.0.1" : options.host;
    ServiceProtocol protocol(book, keys, tokens,
                             {"http://" + publicHost + ":" + std::to_string(server->port()),
                              options.announceVersion, options.proupUrl});
    TrendRoutes trend(book);
    SelfTestRoutes selfTest(book, store);
    DrawScheduler scheduler(store, book, source, clock, Log);
    const ServiceStatus status({book, scheduler, followed ? &*followed : nullptr, store, keys,
                                clock, [&store] { return store.errors(); },
                                [&server] { return server->counts(); }});
    net::thread_pool storeWork(kStoreThreads);
    net::thread_pool apartWork(kApartThreads);
    // The calls of each client address are taken in turn with every other address's.
    FairQueue storeCalls(
        [&storeWork](std::function<void()> turn) { net::post(storeWork, std::move(turn)); });
    FairQueue apartCalls(
        [&apartWork](std::function<void()> turn) { net::post(apartWork, std::move(turn)); });
    const WebRoutes routes =
        ServiceRoutes({protocol, trend, selfTest, download, status, clock,
                       [&server](std::string_view route, const std::string& line) {
                           server->noteRefusal(route, line);
                       }});
    const auto queueOn = [](FairQueue& queue) {
        return [&queue](std::string_view address, std::function<void()> job) {
            return queue.submit(address, std::move(job));
        };
    };

    std::thread drawing([&] { scheduler.run(); });
    control.start(
        *server, scheduler, options.holdDraws, keys, tokens, clock, storeWork, store, [&] {
            if (location.kind != StoreLocation::Kind::Sqlite) {
                Log("收到备份信号：共享的 PostgreSQL 存储不由本服务备份，忽略");
                return;
            }
            net::post(storeWork, [&] { ServeBackupRequest(location.target, store, Log); });
        });
    const GameProfile& game = options.schedule.profile();
    Log("已启动：存储 " + location.display() + "，" +
        (followed ? FollowingText(options) : std::string("模拟开奖")) + "，周期 " +
        std::to_string(game.period) + " 秒，期号 " + std::string(IssueFormatName(game.format)) +
        (game.window || game.format == IssueFormat::Daily3
             ? "，每天 " + options.schedule.windowText() + " 共 " +
                   std::to_string(options.schedule.drawsPerDay()) + " 期"
             : "") +
        "，最新期号 " + (book.newest() ? protocol.newestIssueText() : "（尚无）") +
        (caughtUp > 0 ? "，补开 " + std::to_string(caughtUp) + " 期" : "") + "，最多 " +
        std::to_string(server->connectionCap()) + " 个连接");
    server->serve(routes, {queueOn(storeCalls), queueOn(apartCalls)}, Log);
    control.stop();
    storeWork.join();
    apartWork.join();
    scheduler.stop();
    drawing.join();
    Log("已停止");
    return 0;
}

} // namespace
} // namespace zorlith

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const zorlith::DrawdCommand command = zorlith::ParseDrawdCommandLine(argc, argv);
    if (!command.options) {
        std::fputs(command.output.c_str(), stdout);
        if (!command.error.empty()) {
            std::fprintf(stderr, "zorlith-drawd: %s\n", command.error.c_str());
        }
        return command.exitCode;
    }
    if (!command.options->backupPath.empty()) {
        const zorlith::DrawdOptions& options = *command.options;
        std::string message;
        const int exitCode =
            zorlith::RunBackup(options.store.value_or(zorlith::StoreLocation{
                                   zorlith::StoreLocation::Kind::Sqlite, zorlith::DefaultDbPath()}),
                               options.backupPath, message);
        std::fprintf(exitCode == 0 ? stdout : stderr, "zorlith-drawd: %s\n", message.c_str());
        return exitCode;
    }
    return zorlith::Run(*command.options);
}
