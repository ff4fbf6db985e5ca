#include "drawd_options.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace zorlith {

namespace {

constexpr int kUsageExit = 2;
constexpr const char* kVersion = "zorlith-drawd 1.15";
constexpr std::string_view kFollowPrefix = "follow:";

// "ADDR:PORT" with a port of 0 to 65535; the address is checked when it is bound.
std::string SplitListen(const std::string& value, DrawdOptions& options) {
    const size_t colon = value.rfind(':');
    const std::string port = colon == std::string::npos ? "" : value.substr(colon + 1);
    if (colon == 0 || colon == std::string::npos || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535) {
        return "--listen 应为 地址:端口（端口 0 到 65535，0 表示任选空闲端口），例如 "
               "127.0.0.1:19200";
    }
    options.host = value.substr(0, colon);
    options.port = std::stoi(port);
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
    auto* db = app.add_option("--db", dbPath, "SQLite 数据库文件，默认在用户数据目录");
    app.add_option("--store", storeText,
                   "存储：sqlite:文件（同 --db），或 postgresql://…（多个服务共享开奖与令牌）")
        ->excludes(db);
    GameProfile profile;
    app.add_option("--period", profile.period, "开奖周期（秒），默认 300")
        ->check(CLI::Range(int64_t{1}, int64_t{86400}));
    std::string issueFormat = "sequential";
    app.add_option(
           "--issue-format", issueFormat,
           "期号格式：sequential（每期加一，默认）或 daily3（年月日加当天三位序号，从 001 起）")
        ->check(CLI::IsMember({"sequential", "daily3"}));
    std::string source = "simulate";
    app.add_option(
        "--source", source,
        "开奖来源：simulate（本服务模拟开奖，默认）或 follow:URL（跟随 http/https 结果源，"
        "本服务不自行开奖）");
    std::string feedFormat = "expect";
    app.add_option("--feed-format", feedFormat, "结果源的格式：expect（默认）或 predraw")
        ->check(CLI::IsMember({"expect", "predraw"}));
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
    app.add_option("--signing-key", options.signingKeyPath,
                   "发布私钥文件：为 /download/zorlith-pk10 提供签名 /download/zorlith-pk10.sig");

    DrawdCommand command;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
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
    if (!dbPath.empty()) {
        options.store = StoreLocation{StoreLocation::Kind::Sqlite, dbPath};
    } else if (!storeText.empty()) {
        std::string problem;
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
    const auto schedule = problem.empty() ? GameSchedule::Make(profile, problem) : std::nullopt;
    if (!schedule) {
        command.exitCode = kUsageExit;
        command.error = std::move(problem);
        return command;
    }
    options.schedule = *schedule;
    if (source.starts_with(kFollowPrefix)) {
        const std::string url = source.substr(kFollowPrefix.size());
        if (!url.starts_with("http://") && !url.starts_with("https://")) {
            command.exitCode = kUsageExit;
            command.error = "--source follow: 之后应为 http:// 或 https:// 开头的结果源地址";
            return command;
        }
        options.follow =
            FeedSettings{url, feedFormat == "predraw" ? FeedFormat::Predraw : FeedFormat::Expect,
                         std::chrono::seconds(poll)};
    } else if (source != "simulate") {
        command.exitCode = kUsageExit;
        command.error = "--source 应为 simulate 或 follow:URL，而不是 " + source.substr(0, 80);
        return command;
    }
    command.options = std::move(options);
    return command;
}

std::string DefaultDbPath() {
    namespace fs = std::filesystem;
    fs::path directory;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        directory = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        directory = fs::path(home) / ".local" / "share";
    } else {
        directory = fs::current_path();
    }
    directory /= "zorlith";
    std::error_code ignored;
    fs::create_directories(directory, ignored);
    return (directory / "drawd.sqlite").string();
}

} // namespace zorlith
