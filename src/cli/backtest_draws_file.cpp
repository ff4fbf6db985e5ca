#include "cli/backtest_draws_file.h"

#include "base/number_text.h"
#include "base/text_split.h"
#include "cli/draw_rows_file.h"
#include "cli/offline_commands.h"
#include "protocol/draw_codec.h"

#include <algorithm>
#include <array>
#include <limits>
#include <sstream>

namespace zorlith::cli {
namespace {

constexpr size_t kPlainFields = 11;

std::string_view WithoutLineEnd(std::string_view line) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::vector<std::string> BlankSeparated(std::string_view line) {
    std::istringstream stream{std::string(line)};
    std::vector<std::string> fields;
    for (std::string field; stream >> field;) {
        fields.push_back(std::move(field));
    }
    return fields;
}

// The problem of one plain line, or nothing when it is a draw.
std::string PlainLineProblem(const std::vector<std::string>& fields) {
    if (fields.size() != kPlainFields) {
        return "expected an issue and ten numbers separated by blanks, found " +
               std::to_string(fields.size()) + " fields";
    }
    if (!ParseWholeInteger(fields[0], 0, std::numeric_limits<int32_t>::max())) {
        return "the issue \"" + fields[0] + "\" is not a decimal issue number";
    }
    std::array<bool, 11> seen{};
    for (size_t place = 1; place < kPlainFields; ++place) {
        const std::string& car = fields[place];
        const auto value = car.size() == 2 ? ParseWholeInteger(car, 1, 10) : std::nullopt;
        if (!value || seen[static_cast<size_t>(*value)]) {
            return "the number \"" + car + "\" at place " + std::to_string(place) +
                   " is not one of the cars 01 to 10 not yet drawn";
        }
        seen[static_cast<size_t>(*value)] = true;
    }
    return {};
}

BacktestDraw MakeDraw(std::string issue, std::string numbersText, int32_t seedAddend) {
    BacktestDraw draw{std::move(issue), std::move(numbersText), {}, seedAddend};
    draw.numbers = SplitText(draw.numbersText, ",");
    return draw;
}

std::optional<std::vector<BacktestDraw>> ParsePlain(std::string_view text,
                                                    std::string_view fileName, int32_t seedAddend,
                                                    UsageError& error) {
    std::vector<BacktestDraw> draws;
    size_t lineNumber = 0;
    for (const std::string& rawLine : SplitText(text, "\n")) {
        ++lineNumber;
        const std::string_view line = WithoutLineEnd(rawLine);
        if (IsBlank(line)) {
            continue;
        }
        auto fields = BlankSeparated(line);
        if (const std::string problem = PlainLineProblem(fields); !problem.empty()) {
            error.message =
                std::string(fileName) + ":" + std::to_string(lineNumber) + ": " + problem;
            return std::nullopt;
        }
        std::string numbers;
        for (size_t place = 1; place < kPlainFields; ++place) {
            numbers += (place == 1 ? "" : ",") + fields[place];
        }
        draws.push_back(MakeDraw(std::move(fields[0]), std::move(numbers), seedAddend));
    }
    if (draws.empty()) {
        error.message = std::string(fileName) + ": no draws";
        return std::nullopt;
    }
    return draws;
}

std::optional<std::vector<BacktestDraw>> ParseRows(std::string_view text, std::string_view fileName,
                                                   UsageError& error) {
    auto rows = ParseDrawRowsText(text, fileName, error);
    if (!rows) {
        return std::nullopt;
    }
    std::vector<BacktestDraw> draws;
    draws.reserve(rows->size());
    for (auto row = rows->rbegin(); row != rows->rend(); ++row) {
        auto& fields = *row;
        draws.push_back(MakeDraw(std::move(fields[1]), std::move(fields[3]), TextToInt(fields[4])));
    }
    return draws;
}

} // namespace

std::optional<std::vector<BacktestDraw>> ParseBacktestDraws(std::string_view text,
                                                            std::string_view fileName,
                                                            int32_t seedAddend, UsageError& error) {
    std::string_view body = text;
    if (body.starts_with("\xEF\xBB\xBF")) {
        body.remove_prefix(3);
    }
    for (size_t start = 0; start < body.size();) {
        const size_t end = std::min(body.find('\n', start), body.size());
        const std::string_view line = body.substr(start, end - start);
        if (!IsBlank(line)) {
            if (line.find(kRowFieldSeparator) != std::string_view::npos) {
                return ParseRows(text, fileName, error);
            }
            break;
        }
        start = end + 1;
    }
    return ParsePlain(body, fileName, seedAddend, error);
}

std::optional<std::vector<BacktestDraw>> ReadBacktestDrawsOption(const Options& options,
                                                                 UsageError& error) {
    if (!options.has("draws")) {
        error.message = "option --draws is required";
        return std::nullopt;
    }
    const auto seedAddend = IntegerOption(options, "seed-addend", kDefaultSeedAddend,
                                          std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max(), error);
    if (!seedAddend) {
        return std::nullopt;
    }
    const std::string path = options.value("draws");
    const auto text = ReadWholeFile(path);
    if (!text) {
        error.message = "cannot read the draws file \"" + path + "\"";
        return std::nullopt;
    }
    return ParseBacktestDraws(*text, path, static_cast<int32_t>(*seedAddend), error);
}

bool ReadCycleIssuesOption(const Options& options, std::optional<int32_t>& cycleIssues,
                           UsageError& error) {
    if (!options.has("cycle-issues")) {
        return true;
    }
    const auto value =
        IntegerOption(options, "cycle-issues", 1, 1, std::numeric_limits<int32_t>::max(), error);
    if (value) {
        cycleIssues = static_cast<int32_t>(*value);
    }
    return value.has_value();
}

} // namespace zorlith::cli
