#include "cli/command_line.h"

#include "base/number_text.h"
#include "base/printable_text.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <fstream>
#include <ostream>
#include <sstream>

namespace zorlith::cli {

namespace {

// What --help says of each option, whichever command takes it.
const std::map<std::string_view, std::string_view> kOptionHelp = {
    {"service", "address of the cloud application service (default: the built-in one, then "
                "http://127.0.0.1:19200/)"},
    {"plan", "plan name, for example 冠军单双; backtest, stake and report also take a player's "
             "definition, for example \"冠军5胆3期 冷30 追2期\""},
    {"plans-file", "backtest: a file of definitions, one a line, run together (blank lines and "
                   "lines beginning with \"#\" are skipped)"},
    {"tried", "backtest and report: hypotheses tried and dropped before, counted in the "
              "adjustment of the verdicts (default 0)"},
    {"out", "report: the HTML file to write (replaced whole)"},
    {"once", "stop after the first plan text"},
    {"follow", "a plan whose live draws are told as lines beginning \"提醒：\"; repeat it to "
               "follow several (default: the plan of --plan)"},
    {"streak", "misses in a row of a followed plan that make a streak alert (default 5, "
               "2 to 50)"},
    {"seed", "predict: seed of the prediction, a 32-bit integer; stake: seed of the random "
             "draws, a 64-bit integer (default 1)"},
    {"numbers", "the ten cars of a draw, 01 to 10 joined by \",\""},
    {"prediction", "the prediction text to verify"},
    {"draws", "draws file: the service's rows format, or lines \"issue n1 … n10\""},
    {"hit-percent", "hit percentage the replay steers toward"},
    {"wipe", "1: wipe losing streaks from the cycle list, 0: keep them"},
    {"cycle-issues", "issues in every cycle"},
    {"history-limit", "cycles kept per plan, 0 for all"},
    {"fixed-uptime", "every uptime reading returns this many milliseconds"},
    {"all", "every plan of the list, in its order"},
    {"seed-addend", "seed addend of the plain draws format (default 1)"},
    {"random", "stake: this many uniformly random draws per run instead of a file (a day of "
               "five-minute draws is 288)"},
    {"runs", "stake: runs of random draws (default 10000)"},
    {"ladder", "the stakes of the rungs joined by \",\" (default 1: flat); one rung up after a "
               "lost bet, back to the first after a won bet or the last rung lost"},
    {"edge", "every bet expects to lose this percentage of its stake (default 1)"},
    {"odds", "fixed odds for every bet instead, the stake included in the payout"},
    {"bankroll", "money at the start of a run (default 1000)"},
    {"target", "a run stops once its money reaches this"},
    {"json", "one JSON object per plan (selftest: the self-test document)"},
    {"csv", "CSV with a header line (selftest: one line per test)"},
};

std::string OptionHelp(std::string_view name) {
    const auto found = kOptionHelp.find(name);
    return found == kOptionHelp.end() ? std::string() : std::string(found->second);
}

} // namespace

std::optional<Options> Options::parse(std::string_view command,
                                      std::span<const std::string_view> args,
                                      std::initializer_list<std::string_view> known,
                                      std::initializer_list<std::string_view> flags,
                                      UsageError& error,
                                      std::initializer_list<std::string_view> repeated) {
    const std::string name =
        command.empty() ? "zorlith-pk10-cli" : "zorlith-pk10-cli " + std::string(command);
    CLI::App app("PK10 plans in the console: the window's start-up and live draws, or one of the "
                 "commands predict, verify, replay, backtest, stake, selftest and report",
                 name);
    app.set_help_flag("--help", "print this usage and exit");
    app.set_version_flag("--version", "zorlith-pk10-cli " ZORLITH_VERSION,
                         "print the version and exit");
    Options options;
    std::map<std::string, int64_t> flagCounts;
    for (const std::string_view option : known) {
        const std::string key(option);
        if (std::ranges::find(flags, option) != flags.end()) {
            // A flag given a value ("--once=1") is refused rather than read.
            app.add_flag("--" + key, flagCounts[key], OptionHelp(option))->disable_flag_override();
        } else if (std::ranges::find(repeated, option) != repeated.end()) {
            app.add_option("--" + key, options.lists_[key], OptionHelp(option))
                ->allow_extra_args(false);
        } else {
            app.add_option("--" + key, options.values_[key], OptionHelp(option))
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                ->allow_extra_args(false);
        }
    }
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            std::ostringstream answer;
            std::ostringstream ignored;
            app.exit(e, answer, ignored);
            error.answer = answer.str();
        } else {
            error.message = e.what();
        }
        return std::nullopt;
    }
    // Only the options given stay, so that has() tells given from absent.
    std::erase_if(options.values_, [&](const auto& entry) {
        return app.get_option("--" + entry.first)->count() == 0;
    });
    std::erase_if(options.lists_, [](const auto& entry) { return entry.second.empty(); });
    for (const auto& [flag, count] : flagCounts) {
        if (count > 0) {
            options.values_[flag] = "";
        }
    }
    return options;
}

std::string Options::value(std::string_view name) const {
    const auto found = values_.find(std::string(name));
    return found == values_.end() ? std::string() : found->second;
}

std::vector<std::string> Options::values(std::string_view name) const {
    const auto found = lists_.find(std::string(name));
    return found == lists_.end() ? std::vector<std::string>() : found->second;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad()) {
        return std::nullopt;
    }
    return contents.str();
}

int Refuse(std::ostream& err, std::string_view message) {
    // Messages quote what the user gave; control characters there must not break the line.
    err << "zorlith-pk10-cli: " << PrintableLine(message) << '\n';
    return 2;
}

int Refuse(std::ostream& out, std::ostream& err, const UsageError& error) {
    if (!error.answer.empty()) {
        out << error.answer;
        return 0;
    }
    return Refuse(err, error.message);
}

std::optional<int64_t> ParseWholeInteger(std::string_view text, int64_t min, int64_t max) {
    const bool negative = text.starts_with('-');
    const std::string_view digits = negative ? text.substr(1) : text;
    if (!IsAllDigits(digits)) {
        return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseDecimalNumber(std::string_view text) {
    const std::string_view magnitude = text.starts_with('-') ? text.substr(1) : text;
    const size_t point = magnitude.find('.');
    const std::string_view whole = magnitude.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view("0") : magnitude.substr(point + 1);
    if (!IsAllDigits(whole) || !IsAllDigits(fraction)) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, status] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (status != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<int64_t> IntegerOption(const Options& options, std::string_view name,
                                     int64_t fallback, int64_t min, int64_t max,
                                     UsageError& error) {
    if (!options.has(name)) {
        return fallback;
    }
    const auto value = ParseWholeInteger(options.value(name), min, max);
    if (!value) {
        error.message = "option --" + std::string(name) + " needs an integer from " +
                        std::to_string(min) + " to " + std::to_string(max) + ", not \"" +
                        options.value(name) + "\"";
    }
    return value;
}

std::optional<double> NumberOption(const Options& options, std::string_view name, double fallback,
                                   bool (*accepted)(double), std::string_view wanted,
                                   UsageError& error) {
    if (!options.has(name)) {
        return fallback;
    }
    const auto value = ParseDecimalNumber(options.value(name));
    if (!value || !accepted(*value)) {
        error.message = "option --" + std::string(name) + " needs " + std::string(wanted) +
                        ", not \"" + options.value(name) + "\"";
        return std::nullopt;
    }
    return value;
}

} // namespace zorlith::cli
