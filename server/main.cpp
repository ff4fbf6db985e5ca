// zorlith-drawd: the local cloud application service. Draws on the period's rhythm, kept in
// SQLite or, shared by several services, in PostgreSQL; the protected service protocol on "/", the
// latest issue on "/newphase", the trend statistics on "/trend.json", the trend page on "/page"
// and the desktop tool's update on "/download/zorlith-pk10" with its signature on
// "/download/zorlith-pk10.sig".
#include "draw_book.h"
#include "drawd_options.h"
#include "drawing_role.h"
#include "draws/draw_rows.h"
#include "http_server.h"
#include "service_protocol.h"
#include "trend_routes.h"
#include "update_download.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace zorlith {
namespace {

constexpr int kUsageExit = 2;
constexpr int kFailureExit = 1;
constexpr int64_t kTokenSweepEvery = 600;
// How often a service sharing its store looks for the drawing lock and for draws another
// service made: a takeover costs at most this much delay of a draw.
constexpr auto kSharedPoll = std::chrono::milliseconds(1000);
// While a draw is past due and not yet in memory, a follower looks more often, so that its
// replies lag the drawer's by about this much rather than a whole poll; a few light queries a
// second, and only until the draw is read.
constexpr auto kOverduePoll = std::chrono::milliseconds(200);

void Log(const std::string& line) {
    std::fprintf(stderr, "zorlith-drawd: %s\n", line.c_str());
}

int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::filesystem::path OwnDirectory() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

// Set by SIGUSR1 while the schedule is held; the scheduler makes the next draw and clears it.
std::atomic<bool> nextDrawRequested = false;

extern "C" void RequestNextDraw(int) {
    nextDrawRequested = true;
}

// Makes the draws as they fall due (when this service is the one that draws; otherwise follows
// the draws of the one that does) and drops expired keys and tokens, until stopped.
class DrawScheduler {
public:
    DrawScheduler(DrawStore& store, DrawBook& book, ExchangeKeys& keys, TokenBook& tokens,
                  bool holdDraws)
        : store_(store), book_(book), keys_(keys), tokens_(tokens), holdDraws_(holdDraws) {}

    void run() {
        std::unique_lock lock(mutex_);
        int64_t tokensSweptAt = 0;
        bool failing = false;
        while (!stopping_) {
            std::string error;
            const bool drawing = holdsDrawing(error);
            const bool requested = drawing && holdDraws_ && nextDrawRequested.exchange(false);
            const int64_t made = drawing ? book_.makeDueDraws(drawTimeReached(requested), error)
                                 : error.empty() && book_.refresh(error) ? 0
                                                                         : -1;
            const bool sound = made >= 0;
            if (requested && !sound) {
                nextDrawRequested = true; // the held draw is made once the store takes it
            }
            // A store that keeps failing (disk full, read-only, locked, unreachable) is logged
            // when it starts and when it clears, not on every retry.
            if (!sound && !failing) {
                Log((drawing ? "开奖写入失败，稍后重试：" : "读取存储失败，稍后重试：") + error);
            } else if (sound && failing) {
                Log(drawing ? "开奖写入已恢复：补开 " + std::to_string(made) + " 期"
                            : "读取存储已恢复");
            }
            failing = !sound;
            keys_.sweep(std::chrono::steady_clock::now());
            if (UnixNow() - tokensSweptAt >= kTokenSweepEvery) {
                tokens_.sweep(UnixNow());
                tokensSweptAt = UnixNow();
            }
            const auto now = std::chrono::system_clock::now();
            const auto newest = book_.newest();
            const auto due = std::chrono::system_clock::time_point(
                std::chrono::seconds(newest ? book_.nextDrawTime(*newest) : UnixNow() + 1));
            // Wakes at least every 30 s so that sweeping goes on and clock jumps are noticed; a
            // failed write is retried after a pause rather than in a tight loop. A shared store
            // is polled every second, for the lock and for the other services' draws, and more
            // often while a draw another service is to make is past due; a held schedule looks
            // for requested draws often.
            const std::chrono::milliseconds longest = holdDraws_        ? kHeldPoll
                                                      : store_.shared() ? kSharedPoll
                                                                        : std::chrono::seconds(30);
            const auto overdue = store_.shared() ? kOverduePoll : longest;
            const auto next = due > now ? std::min(due, now + longest) : now + overdue;
            const auto wake = sound ? next : now + std::chrono::seconds(5);
            wakeUp_.wait_until(lock, wake, [this] { return stopping_; });
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wakeUp_.notify_all();
    }

private:
    // A requested draw is noticed within this while the schedule is held.
    static constexpr std::chrono::milliseconds kHeldPoll{50};

    // The time up to which due draws are made: now, or while held, the next draw's own time
    // when it was asked for, and nothing new otherwise.
    int64_t drawTimeReached(bool requested) const {
        if (!holdDraws_) {
            return UnixNow();
        }
        const auto newest = book_.newest();
        if (!newest) {
            return 0;
        }
        return requested ? book_.nextDrawTime(*newest) : newest->drawnAt;
    }

    // Asks the store and logs each change of the drawing role.
    bool holdsDrawing(std::string& error) {
        const bool holds = store_.holdsDrawing(error);
        if (holds != drawing_ && store_.shared()) {
            Log(std::string(holds ? kTookDrawingLog : kLeftDrawingLog));
        }
        drawing_ = holds;
        return holds;
    }

    DrawStore& store_;
    bool drawing_ = false;
    DrawBook& book_;
    ExchangeKeys& keys_;
    TokenBook& tokens_;
    const bool holdDraws_;
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool stopping_ = false;
};

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = std::move(buffer).str();
    return true;
}

int ImportDraws(DrawBook& book, const std::string& path) {
    std::string text;
    if (!ReadFile(path, text)) {
        Log("无法读取导入文件 " + path);
        return kUsageExit;
    }
    DrawTextFault fault;
    auto parsed = ReadPlainDraws(text, fault);
    std::string().swap(text);
    if (!parsed) {
        Log("导入被拒绝，未导入任何记录：文件 " + path +
            (fault.line == 0 ? "" : " 第 " + std::to_string(fault.line) + " 行") + "：" +
            fault.what);
        return kUsageExit;
    }
    std::string error;
    const size_t count = parsed->size();
    if (!book.importHistory(std::move(*parsed), UnixNow(), error)) {
        Log("导入被拒绝：" + error);
        return kUsageExit;
    }
    Log("已导入 " + std::to_string(count) + " 期开奖记录");
    return 0;
}

RouteReply Download(UpdateDownload& download) {
    const auto snapshot = download.current();
    RouteReply reply;
    if (!snapshot->bytes) {
        reply.status = 404;
        reply.body = "本机没有可供下载的 zorlith-pk10：它应位于 zorlith-drawd 所在的目录 " +
                     OwnDirectory().string();
        return reply;
    }
    reply.contentType = "application/octet-stream";
    reply.headers = {{"Content-Disposition", "attachment; filename=\"zorlith-pk10\""}};
    reply.body = *snapshot->bytes;
    return reply;
}

RouteReply Signature(UpdateDownload& download) {
    const auto snapshot = download.current();
    RouteReply reply;
    if (!snapshot->signature) {
        reply.status = 404;
        reply.body = "本机没有 zorlith-pk10 的签名";
        return reply;
    }
    reply.contentType = "text/plain";
    reply.body = *snapshot->signature;
    return reply;
}

RouteReply NoCache(std::string contentType, std::string body) {
    RouteReply reply;
    reply.contentType = std::move(contentType);
    reply.body = std::move(body);
    reply.headers = {{"Cache-Control", "no-cache"}};
    return reply;
}

// Up to 20,000 connections, each a descriptor: the soft limit is raised as far as allowed.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int Run(const DrawdOptions& options) {
    RaiseDescriptorLimit();
    std::string error;
    // Listening comes first, so that the first log line can name the port a 0 chose.
    auto server = HttpServer::listen(options.host, options.port, error);
    if (!server) {
        Log(error);
        return kFailureExit;
    }
    Log("listening on " + options.host + ":" + std::to_string(server->port()));
    const StoreLocation location =
        options.store.value_or(StoreLocation{StoreLocation::Kind::Sqlite, DefaultDbPath()});
    auto store = OpenDrawStore(location, error);
    if (!store) {
        Log(error);
        return kFailureExit;
    }
    DrawBook book(*store, options.period);
    if (!options.importPath.empty()) {
        if (const int status = ImportDraws(book, options.importPath); status != 0) {
            return status;
        }
    }
    // The import's buffers go back to the system before the service settles down.
    malloc_trim(0);
    // Only the service that draws seeds and catches up; the others follow it, and the
    // scheduler takes over should it stop.
    int64_t caughtUp = 0;
    std::string lockError;
    if (store->holdsDrawing(lockError)) {
        if (!book.seedFreshHistory(UnixNow(), error)) {
            Log("无法写入初始开奖记录：" + error);
            return kFailureExit;
        }
        caughtUp = options.holdDraws ? 0 : book.makeDueDraws(UnixNow(), error);
        if (caughtUp < 0) {
            Log("补开奖失败：" + error);
            return kFailureExit;
        }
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
    TokenBook tokens(*store);
    const std::string publicHost = options.host == "0.0.0.0" ? "127.0.0.1" : options.host;
    ServiceProtocol protocol(book, keys, tokens,
                             {"http://" + publicHost + ":" + std::to_string(server->port()),
                              options.announceVersion, options.proupUrl});

    TrendRoutes trend(book);
    // A refused trend query is logged like every other refusal.
    const auto trendRoute = [&](auto route) {
        return [&, route](const RouteRequest& request) {
            const WebReply answer = (trend.*route)(request.query);
            if (answer.status != 200) {
                Log("拒绝 " + std::string(request.address) + "：" + std::to_string(answer.status) +
                    " " + answer.body);
            }
            RouteReply reply = NoCache(answer.contentType, answer.body);
            reply.status = answer.status;
            return reply;
        };
    };
    const RouteTable routes = {
        {"POST", "/",
         [&](const RouteRequest& request) {
             const std::string address(request.address);
             const ServiceAnswer answer = protocol.answer(
                 address, request.body, std::chrono::steady_clock::now(), UnixNow());
             if (!answer.refusal.empty()) {
                 Log("拒绝 " + address + "：" + answer.refusal);
             }
             RouteReply reply;
             reply.status = answer.status;
             reply.contentType = "application/json; charset=utf-8";
             reply.body = answer.body;
             return reply;
         }},
        {"GET", "/newphase",
         [&](const RouteRequest&) { return NoCache("text/plain", protocol.newestIssueText()); }},
        {"GET", "/trend.json", trendRoute(&TrendRoutes::trendJson)},
        {"GET", "/page", trendRoute(&TrendRoutes::page)},
        {"GET", "/download/zorlith-pk10", [&](const RouteRequest&) { return Download(download); }},
        {"GET", "/download/zorlith-pk10.sig",
         [&](const RouteRequest&) { return Signature(download); }},
    };

    if (options.holdDraws) {
        std::signal(SIGUSR1, RequestNextDraw);
    }
    DrawScheduler scheduler(*store, book, keys, tokens, options.holdDraws);
    std::thread drawing([&] { scheduler.run(); });
    Log("已启动：存储 " + location.display() + "，周期 " + std::to_string(options.period) +
        " 秒，最新期号 " + protocol.newestIssueText() +
        (caughtUp > 0 ? "，补开 " + std::to_string(caughtUp) + " 期" : ""));
    server->serve(routes, Log);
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
    return zorlith::Run(*command.options);
}
