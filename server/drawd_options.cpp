/*
 * Turns the drawd command line into a DrawdOptions value, or into a text to print and an exit
 * code. ParseDrawdCommandLine declares the options with CLI11 and lets it parse. It then checks,
 * in a fixed order, what CLI11 cannot check alone: the listen address, the store, the issue format
 * and day window through GameSchedule::Make, the result sources with their formats, and last the
 * quorum, whose upper bound depends on how many feeds were read. The first failure returns at once
 * with exit code 2 and one message, while help and version return their text with code 0.
 * DefaultDbPath picks the database file when no store is given.
 */
#include "drawd_options.h"

#include "base/number_text.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace zorlith {

namespace {

// Used for every rejected option, so a caller can tell a usage error from help or version output,
// which keep the default exit code 0.
constexpr int kUsageExit = 2;
constexpr const char* kVersion = "zorlith-drawd 1.15";
constexpr std::string_view kFollowPrefix = "follow:";

// "ADDR:PORT" with a port of 0 to 65535; the address is checked when it is bound.
std::string SplitListen(const std::string& value, DrawdOptions& options) {
    // rfind takes the last colon, so the address may itself contain colons: "::1:8080" gives host
    // "::1" and port 8080.
    const size_t colon = value.rfind(':');
    const std::string port = colon == std::string::npos ? "" : value.substr(colon + 1);
    // A port text longer than five characters is refused without being read, since no valid port
    // needs more; values from 65536 to 99999 still pass this step and are caught by the range
    // check below.
    const auto number = port.size() <= 5 ? ReadDigits<int>(port) : std::nullopt;
    // A colon at position 0 means an empty address, as in ":19200", and is refused, as is a value
    // with no colon at all.
    if (colon == 0 || colon == std::string::npos || !number || *number > 65535) {
        return "--listen 应为 地址:端口（端口 0 到 65535，0 表示任选空闲端口），例如 "
               "127.0.0.1:19200";
    }
    // Host and port are written only after every check has passed.
    options.host = value.substr(0, colon);
    options.port = *number;
    return "";
}

// The feeds of the --source options with their formats; a text saying what is wrong otherwise.
std::string ReadSources(const std::vector<std::string>& sources,
                        const std::vector<std::string>& formats, std::chrono::seconds poll,
                        DrawdOptions& options) {
    // No source, or a lone "simulate", leaves follow empty, which means the service simulates its
    // own draws; any --feed-format is then ignored.
    if (sources.empty() || (sources.size() == 1 && sources.front() == "simulate")) {
        return "";
    }
    if (sources.size() > DrawdOptions::kMaxFeeds) {
        return "--source 最多给 " + std::to_string(DrawdOptions::kMaxFeeds) +
               " 个结果源，而这里有 " + std::to_string(sources.size()) + " 个";
    }
    // Zero formats mean expect for every feed, and one format applies to all feeds; otherwise the
    // count must match the sources. For example, three sources with two formats are refused.
    if (formats.size() > 1 && formats.size() != sources.size()) {
        return "--feed-format 应给一次（用于全部结果源）或每个结果源各一次（" +
               std::to_string(sources.size()) + " 次），而这里给了 " +
               std::to_string(formats.size()) + " 次";
    }
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string& source = sources[i];
        if (!source.starts_with(kFollowPrefix)) {
            // A lone source cannot be "simulate" here, because that case returned above, so it
            // gets the message that offers simulate; among several sources, even "simulate" is
            // refused. The quoted text is cut to 80 characters to keep the error to one short
            // line.
            return sources.size() == 1 && source != "simulate"
                       ? "--source 应为 simulate 或 follow:URL，而不是 " + source.substr(0, 80)
                       : "多个 --source 应都是 follow:URL，而不是 " + source.substr(0, 80);
        }
        // The URL keeps its scheme; only the "follow:" prefix is removed.
        const std::string url = source.substr(kFollowPrefix.size());
        if (!url.starts_with("http://") && !url.starts_with("https://")) {
            return "--source follow: 之后应为 http:// 或 https:// 开头的结果源地址";
        }
        // With sources A and B and the single format "predraw", both feeds read predraw; with
        // "expect" and "predraw", A reads expect and B reads predraw. Any text other than
        // "predraw" maps to Expect, and the IsMember check limits the texts to these two.
        const std::string& format =
            formats.empty() ? "expect" : formats[formats.size() == 1 ? 0 : i];
        options.follow.push_back(
            {url, format == "predraw" ? FeedFormat::Predraw : FeedFormat::Expect, poll});
    }
    return "";
}

} // namespace

DrawdCommand ParseDrawdCommandLine(int argc, const char* const* argv) {
    DrawdOptions options;
    CLI::App app("zorlith-drawd：本机的云应用服务（开奖、密钥交换、init、select_draw、newestdraw）",
                 "zorlith-drawd");
    app.set_version_flag("--version", kVersion);
    std::string listen;
    app.add_option("--listen", listen,
                   "监听地址，默认 127.0.0.1:19200；端口 0 任选空闲端口，首行日志写明所选端口");
    std::string dbPath;
    std::string storeText;
    // The pointer is kept so that --store can exclude --db, which makes CLI11 refuse the two
    // together at parse time.
    auto* db = app.add_option("--db", dbPath, "SQLite 数据库文件，默认在用户数据目录");
    app.add_option("--store", storeText,
                   "存储：sqlite:文件（同 --db），或 postgresql://…（多个服务共享开奖与令牌）")
        ->excludes(db);
    GameProfile profile;
    // CLI11's range check keeps the period between 1 and 86400 seconds, so a period of 0 never
    // reaches the divisions by the period in DrawBook::implausible.
    app.add_option("--period", profile.period, "开奖周期（秒），默认 300")
        ->check(CLI::Range(int64_t{1}, int64_t{86400}));
    std::string issueFormat = "sequential";
    app.add_option(
           "--issue-format", issueFormat,
           "期号格式：sequential（每期加一，默认）或 daily3（年月日加当天三位序号，从 001 起）")
        ->check(CLI::IsMember({"sequential", "daily3"}));
    std::vector<std::string> sources;
    app.add_option(
        "--source", sources,
        "开奖来源：simulate（本服务模拟开奖，默认）或 follow:URL（跟随 http/https 结果源，"
        "本服务不自行开奖）；follow:URL 可给多次（最多 4 个结果源）");
    std::vector<std::string> feedFormats;
    app.add_option("--feed-format", feedFormats,
                   "结果源的格式：expect（默认）或 predraw；给一次用于全部结果源，或按 --source "
                   "的顺序每个结果源给一次")
        ->check(CLI::IsMember({"expect", "predraw"}));
    int quorum = 1;
    // The option pointer is kept so that the later bound check applies only when --quorum was
    // actually given.
    auto* quorumOption = app.add_option("--quorum", quorum,
                                        "几个结果源给出相同号码才存入一期（1 到结果源个数，默认 "
                                        "1）；健康的结果源不足时以健康的为准");
    int64_t poll = 5;
    app.add_option("--poll", poll, "查询结果源的间隔（秒），默认 5")
        ->check(CLI::Range(int64_t{1}, int64_t{3600}));
    std::string dayWindow;
    app.add_option("--day-window", dayWindow,
                   "每天第一期与最后一期的本地时间 时:分-时:分，可跨午夜（如 13:09-04:04，"
                   "午夜后的各期属于开始的那一天）；默认全天");
    app.add_option("--import", options.importPath, "导入真实开奖记录（每行：期号 n1 … n10）");
    app.add_option("--announce-version", options.announceVersion, "init 宣布的版本");
    app.add_option("--proupurl", options.proupUrl, "init 宣布的更新地址");
    app.add_option("--trusted-proxy", options.trustedProxy,
                   "前置反向代理的 IP 地址：只有来自它的请求按其 X-Real-IP 记作客户地址"
                   "（交换密钥按客户地址计数）；来自其他地址的 X-Real-IP 一律忽略");
    app.add_flag("--hold-draws", options.holdDraws,
                 "不按时钟开奖：每收到一次 SIGUSR1 立即开出下一期（供测试控制开奖时刻）");
    app.add_option("--backup", options.backupPath,
                   "不启动服务，把数据库完整复制到这个文件：有服务在用该数据库时由它在线复制"
                   "（含尚在 -wal 中的开奖），否则由本命令直接复制；复制完成后退出")
        ->type_name("FILE");
    app.add_option("--signing-key", options.signingKeyPath,
                   "发布私钥文件：为 /download/zorlith-pk10 提供签名 /download/zorlith-pk10.sig");

    DrawdCommand command;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as a ParseError with exit code 0. app.exit writes
        // their text to `out`, anything for the error stream goes to `ignored`, and the caller
        // then prints the text to stdout.
        if (e.get_exit_code() == 0) {
            std::ostringstream out;
            std::ostringstream ignored;
            app.exit(e, out, ignored);
            command.output = out.str();
            return command;
        }
        command.exitCode = kUsageExit;
        command.error = std::string(e.what()) + "（--help 列出全部选项）";
        return command;
    }
    if (!listen.empty()) {
        if (std::string problem = SplitListen(listen, options); !problem.empty()) {
            command.exitCode = kUsageExit;
            command.error = std::move(problem);
            return command;
        }
    }
    // The two options exclude each other, so at most one branch runs; with neither given, store
    // stays empty and the default database is used.
    if (!dbPath.empty()) {
        options.store = StoreLocation{StoreLocation::Kind::Sqlite, dbPath};
    } else if (!storeText.empty()) {
        std::string problem;
        // parse signals failure with an empty optional and puts the reason in `problem`.
        options.store = StoreLocation::parse(storeText, problem);
        if (!options.store) {
            command.exitCode = kUsageExit;
            command.error = std::move(problem);
            return command;
        }
    }
    profile.format = issueFormat == "daily3" ? IssueFormat::Daily3 : IssueFormat::Sequential;
    std::string problem;
    if (!dayWindow.empty()) {
        profile.window = DayWindow::Read(dayWindow, problem);
    }
    // A non-empty problem after reading the day window skips GameSchedule::Make and leaves the
    // schedule empty, so the window's error goes out through the same return as a schedule error.
    const auto schedule = problem.empty() ? GameSchedule::Make(profile, problem) : std::nullopt;
    if (!schedule) {
        command.exitCode = kUsageExit;
        command.error = std::move(problem);
        return command;
    }
    options.schedule = *schedule;
    // Every feed gets the same poll interval.
    problem = ReadSources(sources, feedFormats, std::chrono::seconds(poll), options);
    if (!problem.empty()) {
        command.exitCode = kUsageExit;
        command.error = std::move(problem);
        return command;
    }
    // `most` is at least 1, so with no feeds only quorum 1 is accepted. Three follow sources allow
    // 1 to 3, and --quorum 4 is refused. The default of 1 is never checked because it always fits.
    const int most = std::max<int>(1, static_cast<int>(options.follow.size()));
    if (quorumOption->count() > 0 && (quorum < 1 || quorum > most)) {
        command.exitCode = kUsageExit;
        command.error = "--quorum 应为 1 到结果源的个数（" + std::to_string(most) + "），而不是 " +
                        std::to_string(quorum);
        return command;
    }
    options.quorum = quorum;
    command.options = std::move(options);
    return command;
}

std::string DefaultDbPath() {
    namespace fs = std::filesystem;
    fs::path directory;
    // XDG_DATA_HOME is used only when it is an absolute path; otherwise HOME/.local/share is used,
    // and the current directory is the last choice.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        directory = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        directory = fs::path(home) / ".local" / "share";
    } else {
        directory = fs::current_path();
    }
    directory /= "zorlith";
    std::error_code ignored;
    // A directory that cannot be created is not reported here.
    fs::create_directories(directory, ignored);
    return (directory / "drawd.sqlite").string();
}

} // namespace zorlith
