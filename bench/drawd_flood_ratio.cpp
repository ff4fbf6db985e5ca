// What calls no key opens cost the real zorlith-drawd, as ratios:
//  1. in the process: the key search of such a call against issuing a key, with the caller's
//     address holding every key it may (16,384 live and 16,384 spent);
//  2. on loopback: the median latency of a victim's full calls (key exchange, then init) from
//     127.0.0.1 while 64 connections from 127.0.0.2 (that address holding every key it may) send
//     calls no key opens, and while as many send key exchanges, each against the victim alone in
//     slices taken in turn with it (so that both meet the same load on the machine), in rounds;
//     with the CPU the service and the clients took meanwhile, since the flooding client shares the
//     machine's cores with the service here, as a remote one would not.
//  3. key exchanges for distinct clients past the bound of 65,536 keys: in the process, keys
//     issued a second before and after the bound and the memory an address costs; against the
//     real service behind --trusted-proxy, the same rates for one pipelining connection and the
//     slowest of a probe's full calls from another address meanwhile.
// Environment: ZORLITH_FLOOD_CALLS (victim calls per measurement, default 300),
// ZORLITH_FLOOD_ROUNDS (rounds of the floods, default 3), ZORLITH_FLOOD_PIN=1 (the flooding
// client's threads on the last core, the victim on the first, the service on all),
// ZORLITH_FLOOD_VICTIM_ONLY=1 (the victim's rounds alone, without 1 and 3).
#include "bench_settings.h"
#include "protocol/protection.h"
#include "routes/exchange_keys.h"
#include "server/wire_client.h"
#include "support/drawd_test_support.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <sys/resource.h>

namespace {

using namespace zorlith;
using namespace zorlith::testing_support;
using Clock = std::chrono::steady_clock;

constexpr int kFloodConnections = 64;

// Where the clients' threads run: nowhere in particular, or a core each side (ZORLITH_FLOOD_PIN).
struct Placement {
    bool pinned = false;
    int cores = 1;

    void victim() const { pin(0); }
    void flood() const { pin(static_cast<unsigned>(cores - 1)); }

private:
    void pin(unsigned core) const {
        if (!pinned) {
            return;
        }
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(core, &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    }
};

// CPU seconds a process has taken, from /proc/PID/stat (user and system time).
double ProcessSeconds(pid_t pid) {
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            user = std::stoull(field);
        } else if (i == 15) {
            system = std::stoull(field);
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double OwnSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double MicrosecondsEach(const std::function<void()>& work, int times) {
    const auto start = Clock::now();
    for (int i = 0; i < times; ++i) {
        work();
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / times;
}

void InProcess() {
    ExchangeKeys keys;
    const auto now = Clock::now();
    for (size_t i = 0; i < 2 * ExchangeKeys::kKeysPerAddress; ++i) {
        keys.issueKey("127.0.0.2", now);
    }
    const std::string payload = SealPayload(UrlEscape(R"({"rand":"1"})"), "never issued key");
    const double issue =
        MicrosecondsEach([&] { SealExchangeKey(keys.issueKey("10.0.0.1", now)); }, 2000);
    const uint64_t examinedBefore = keys.keysExamined();
    const double search = MicrosecondsEach(
        [&] {
            const std::string start = HexDecode(payload.substr(0, 32)).value_or("");
            keys.useKey("127.0.0.2", now, start, [&](std::string_view key) {
                return OpenPayload(payload, key).has_value();
            });
        },
        2000);
    std::printf("in process: key search of a call no key opens %.2f us, issuing a key %.2f us, "
                "ratio %.2f; %.0f keys looked at of %zu\n",
                search, issue, search / issue,
                static_cast<double>(keys.keysExamined() - examinedBefore) / 2000,
                2 * ExchangeKeys::kKeysPerAddress);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds of each victim call (key exchange and init, each on its own request).
std::vector<double> VictimLatencies(int port, int calls, const Placement& placement = {}) {
    placement.victim();
    std::vector<double> latencies;
    const int fd = ConnectFrom(port, "127.0.0.1");
    ReplyReader reader(fd);
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        SendAll(fd, PostRequest("DATA=GETRAND?1700000000"));
        const std::string key = KeyOfReply(reader.nextBody());
        SendAll(fd, PostRequest(SealedBody(RequestDocument("init", {}, 3).dump(), key)));
        const bool served =
            Json::parse(reader.nextBody(), nullptr, false).value("errcode", "") == "0";
        if (served) {
            latencies.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    ::close(fd);
    return latencies;
}

std::string ClientAddress(size_t i) {
    return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

void DistinctClientsInProcess() {
    ExchangeKeys keys;
    const auto now = Clock::now();
    const size_t bound = ExchangeKeys::kKeys;
    const auto heapBefore = mallinfo2().uordblks;
    const auto start = Clock::now();
    for (size_t i = 0; i < bound; ++i) {
        keys.issueKey(ClientAddress(i), now);
    }
    const auto atBound = Clock::now();
    const auto heapAtBound = mallinfo2().uordblks;
    for (size_t i = bound; i < 2 * bound; ++i) {
        keys.issueKey(ClientAddress(i), now);
    }
    const auto end = Clock::now();
    const double before =
        static_cast<double>(bound) / std::chrono::duration<double>(atBound - start).count();
    const double after =
        static_cast<double>(bound) / std::chrono::duration<double>(end - atBound).count();
    std::printf("in process, distinct clients: %.0f keys/s up to %zu keys, %.0f keys/s past them, "
                "ratio %.2f; %.0f bytes an address with its key; %zu addresses at most\n",
                before, bound, after, after / before,
                static_cast<double>(heapAtBound - heapBefore) / static_cast<double>(bound),
                keys.addressCount());
}

// One connection of the trusted proxy 127.0.0.3 exchanges keys for 1.5 x the bound of distinct
// clients; meanwhile 127.0.0.1 makes full calls, one after the other.
void DistinctClientsOnLoopback() {
    TempDir dir;
    DrawdProcess drawd({"--listen", "127.0.0.1:0", "--db", (dir.path() / "d.sqlite").string(),
                        "--trusted-proxy", "127.0.0.3"},
                       dir.path() / "drawd.log");
    const int port = drawd.listeningPort();
    if (port == 0 || !WaitUntilServing(port)) {
        std::fprintf(stderr, "zorlith-drawd did not start:\n%s", drawd.log().c_str());
        return;
    }
    const size_t bound = ExchangeKeys::kKeys;
    const size_t clients = bound + bound / 2;
    const int fd = ConnectFrom(port, "127.0.0.3");
    std::thread writer([&] {
        std::string batch;
        for (size_t i = 0; i < clients; ++i) {
            batch +=
                PostRequest("DATA=GETRAND?1700000000", "X-Real-IP: " + ClientAddress(i) + "\r\n");
            if (batch.size() > 65536 || i + 1 == clients) {
                SendAll(fd, batch);
                batch.clear();
            }
        }
    });
    std::atomic<bool> done = false;
    double worstProbe = 0;
    size_t probes = 0;
    std::thread prober([&] {
        while (!done) {
            const auto start = Clock::now();
            if (!VictimLatencies(port, 1).empty()) {
                ++probes;
            }
            worstProbe =
                std::max(worstProbe,
                         std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    });
    ReplyReader reader(fd);
    const auto start = Clock::now();
    auto atBound = start;
    size_t replies = 0;
    while (replies < clients && !reader.nextBody().empty()) {
        if (++replies == bound) {
            atBound = Clock::now();
        }
    }
    const auto end = Clock::now();
    done = true;
    prober.join();
    ::shutdown(fd, SHUT_RDWR);
    writer.join();
    ::close(fd);
    // The keys of the flood are all outstanding: a stop now waits for nothing of theirs.
    const auto stopAsked = Clock::now();
    drawd.kill(SIGTERM);
    const bool stopped = drawd.waitExit(std::chrono::seconds(300)).has_value();
    const double stopMs =
        std::chrono::duration<double, std::milli>(Clock::now() - stopAsked).count();
    const double before =
        static_cast<double>(bound) / std::chrono::duration<double>(atBound - start).count();
    const double after =
        static_cast<double>(clients - bound) / std::chrono::duration<double>(end - atBound).count();
    std::printf("loopback, distinct clients via the proxy: %.0f keys/s up to %zu keys, %.0f keys/s "
                "past them, ratio %.2f (%zu of %zu answered); slowest of %zu probes %.1f ms; "
                "SIGTERM to exit %.0f ms (%s)\n",
                before, bound, after, after / before, replies, clients, probes, worstProbe, stopMs,
                stopped ? "stopped" : "still running");
}

// One side of a measurement of the victim: its median, the flood's replies meanwhile, and the
// cores the service and this process (the clients) kept busy on average.
struct Phase {
    std::vector<double> latencies;
    double median = 0;
    uint64_t floodReplies = 0;
    double serviceSeconds = 0;
    double clientSeconds = 0;
    double wall = 0;
    double serviceCores() const { return wall > 0 ? serviceSeconds / wall : 0; }
    double clientCores() const { return wall > 0 ? clientSeconds / wall : 0; }
};

// kFloodConnections from 127.0.0.2, each sending `request` and waiting for its reply, while
// sending() is on; switched off, it returns once every connection has its last reply.
class Flood {
public:
    Flood(int port, const std::string& request, const Placement& placement) {
        for (int i = 0; i < kFloodConnections; ++i) {
            threads_.emplace_back([this, port, request, placement] {
                placement.flood();
                const int fd = ConnectFrom(port, "127.0.0.2");
                ReplyReader reader(fd);
                while (true) {
                    {
                        std::unique_lock lock(mutex_);
                        changed_.wait(lock, [this] { return sending_ || done_; });
                        if (done_) {
                            break;
                        }
                        ++busy_;
                    }
                    SendAll(fd, request);
                    const bool answered = !reader.nextBody().empty();
                    {
                        std::lock_guard lock(mutex_);
                        --busy_;
                        replies_ += answered ? 1 : 0;
                    }
                    changed_.notify_all();
                    if (!answered) {
                        break;
                    }
                }
                ::close(fd);
            });
        }
    }
    ~Flood() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    void send(bool on) {
        std::unique_lock lock(mutex_);
        sending_ = on;
        changed_.notify_all();
        if (!on) {
            changed_.wait(lock, [this] { return busy_ == 0; });
        }
    }
    // Waits until the flood has had `more` replies since this was last asked.
    void atSpeed(uint64_t more) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return replies_ >= seen_ + more || done_; });
        seen_ = replies_;
    }
    uint64_t replies() {
        std::lock_guard lock(mutex_);
        return replies_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool sending_ = false;
    bool done_ = false;
    int busy_ = 0;
    uint64_t replies_ = 0;
    uint64_t seen_ = 0;
    std::vector<std::thread> threads_;
};

// Victim calls in kSlices slices, each alone and then under the flood of `request`, so that both
// sides meet the same drift in the machine's load.
constexpr int kSlices = 10;

void MeasureSlice(const DrawdProcess& drawd, int port, int calls, const Placement& placement,
                  Phase& phase) {
    const double serviceBefore = ProcessSeconds(drawd.pid());
    const double clientBefore = OwnSeconds();
    const auto start = Clock::now();
    std::vector<double> latencies;
    std::thread victim([&] { latencies = VictimLatencies(port, calls, placement); });
    victim.join();
    phase.wall += std::chrono::duration<double>(Clock::now() - start).count();
    phase.serviceSeconds += ProcessSeconds(drawd.pid()) - serviceBefore;
    phase.clientSeconds += OwnSeconds() - clientBefore;
    phase.latencies.insert(phase.latencies.end(), latencies.begin(), latencies.end());
}

// The victim alone and under the flood of `request`, `calls` each.
std::pair<Phase, Phase> Measure(const DrawdProcess& drawd, int port, int calls,
                                const std::string& request, const Placement& placement) {
    Phase alone;
    Phase under;
    Flood flood(port, request, placement);
    for (int slice = 0; slice < kSlices; ++slice) {
        flood.send(false);
        MeasureSlice(drawd, port, calls / kSlices, placement, alone);
        flood.send(true);
        // Every connection's call answered once: the flood is at full speed.
        flood.atSpeed(kFloodConnections);
        const uint64_t before = flood.replies();
        MeasureSlice(drawd, port, calls / kSlices, placement, under);
        under.floodReplies += flood.replies() - before;
    }
    alone.median = Median(alone.latencies);
    under.median = Median(under.latencies);
    return {alone, under};
}

void PrintPhase(const char* name, const Phase& phase, double alone) {
    std::printf("  %-28s median %.3f ms, %.2f x alone; flood answered %llu; cores busy: service "
                "%.2f, clients %.2f\n",
                name, phase.median, phase.median / alone,
                static_cast<unsigned long long>(phase.floodReplies), phase.serviceCores(),
                phase.clientCores());
}

} // namespace

int main() {
    const int calls = bench::EnvironmentInt("ZORLITH_FLOOD_CALLS", 300);
    if (bench::EnvironmentInt("ZORLITH_FLOOD_VICTIM_ONLY", 0) != 1) {
        InProcess();
        DistinctClientsInProcess();
        DistinctClientsOnLoopback();
    }
    TempDir dir;
    DrawdProcess drawd({"--listen", "127.0.0.1:0", "--db", (dir.path() / "d.sqlite").string()},
                       dir.path() / "drawd.log");
    const int port = drawd.listeningPort();
    if (port == 0 || !WaitUntilServing(port)) {
        std::fprintf(stderr, "zorlith-drawd did not start:\n%s", drawd.log().c_str());
        return 1;
    }
    const std::string exchange = PostRequest("DATA=GETRAND?1700000000");
    // Every key the flooding address may hold: 16,384 live, and as many spent.
    Pipeline(port, "127.0.0.2", exchange, 2 * ExchangeKeys::kKeysPerAddress);
    const std::string bad =
        PostRequest(SealedBody(RequestDocument("init", {}).dump(), "never issued key"));
    Placement placement;
    placement.pinned = bench::EnvironmentInt("ZORLITH_FLOOD_PIN", 0) == 1;
    placement.cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("victim from 127.0.0.1, %d flooding connections from 127.0.0.2, %d cores: %s\n",
                kFloodConnections, placement.cores,
                placement.pinned ? "the flood's threads on the last core, the victim's on the "
                                   "first, the service on all"
                                 : "the service, the flood and the victim on any core");
    bench::PrintLoadAverage();
    const int rounds = bench::EnvironmentInt("ZORLITH_FLOOD_ROUNDS", 3);
    std::vector<double> badRatios;
    std::vector<double> exchangeRatios;
    for (int round = 1; round <= rounds; ++round) {
        const auto [alone, underBad] = Measure(drawd, port, calls, bad, placement);
        const auto [aloneAgain, underExchanges] = Measure(drawd, port, calls, exchange, placement);
        std::printf("round %d:\n", round);
        PrintPhase("alone", alone, alone.median);
        PrintPhase("under calls no key opens", underBad, alone.median);
        PrintPhase("alone", aloneAgain, aloneAgain.median);
        PrintPhase("under key exchanges", underExchanges, aloneAgain.median);
        badRatios.push_back(underBad.median / alone.median);
        exchangeRatios.push_back(underExchanges.median / aloneAgain.median);
    }
    const auto range = [](const std::vector<double>& ratios) {
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        std::array<char, 64> text{};
        std::snprintf(text.data(), text.size(), "%.2f to %.2f", *low, *high);
        return std::string(text.data());
    };
    std::printf("victim median under flood / alone, over %d rounds: calls no key opens %s, key "
                "exchanges %s\n",
                rounds, range(badRatios).c_str(), range(exchangeRatios).c_str());
    return 0;
}
