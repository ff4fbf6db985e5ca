#include "routes/trend_routes.h"

#include "base/number_text.h"
#include "draws/trend_ranges.h"
#include "routes/trend_page.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace zorlith {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
constexpr std::string_view kTextType = "text/plain; charset=utf-8";
// More digits than any accepted value has, so that a long run of digits cannot overflow.
constexpr size_t kMaxValueDigits = 4;

WebReply Refused(std::string message) {
    return Uncached(400, std::string(kTextType), std::move(message));
}

// A parameter the route accepts, with the check of its value.
struct QueryParameter {
    std::string_view name;
    bool (*accepts)(int value);
    std::string_view expected; // what the refusal says a value must be
    std::optional<int> value;
};

// Reads "name=digits&…" into the parameters. Any other piece, an unknown name, a repeated
// name, a missing or refused value: the one-line refusal.
std::optional<std::string> ReadQuery(std::string_view query, std::span<QueryParameter> parameters) {
    if (query.empty()) {
        return std::nullopt;
    }
    std::string names;
    for (const QueryParameter& parameter : parameters) {
        names += (names.empty() ? "" : "、") + std::string(parameter.name);
    }
    while (true) {
        const size_t end = std::min(query.find('&'), query.size());
        const std::string_view piece = query.substr(0, end);
        const size_t equals = piece.find('=');
        const std::string_view name = piece.substr(0, equals);
        const auto parameter =
            std::find_if(parameters.begin(), parameters.end(),
                         [&](const QueryParameter& known) { return known.name == name; });
        if (parameter == parameters.end()) {
            return "只接受参数 " + names;
        }
        const std::string_view text =
            equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        if (parameter->value) {
            return "参数 " + std::string(name) + " 只能出现一次";
        }
        const auto value =
            text.size() <= kMaxValueDigits ? ReadDigits<int>(text) : std::optional<int>();
        if (!value || !parameter->accepts(*value)) {
            return "参数 " + std::string(name) + " 应为" + std::string(parameter->expected);
        }
        parameter->value = value;
        if (end == query.size()) {
            return std::nullopt;
        }
        query.remove_prefix(end + 1);
    }
}

// Whole values as integers, so that a count-like figure never reads "3.0".
Json JsonNumber(double value) {
    constexpr double kExactInteger = 9007199254740992.0; // 2^53
    if (std::trunc(value) == value && std::abs(value) < kExactInteger) {
        return static_cast<int64_t>(value);
    }
    return value;
}

} // namespace

std::string TrendJsonText(const TrendStatistics& statistics, std::string_view newestIssue) {
    Json places = Json::array();
    for (int place = 1; place <= kTrendPlaces; ++place) {
        Json numbers = Json::array();
        for (int number = 1; number <= kTrendNumbers; ++number) {
            const NumberTrend& trend = statistics.at(place, number);
            Json entry;
            entry["number"] = number;
            entry["count"] = trend.count;
            entry["expected"] = JsonNumber(trend.expected);
            entry["deviation"] = JsonNumber(trend.deviation);
            entry["current_omission"] = trend.currentOmission;
            entry["max_omission"] = trend.maxOmission;
            entry["average_omission"] = JsonNumber(trend.averageOmission);
            entry["max_run"] = trend.maxRun;
            numbers.push_back(std::move(entry));
        }
        Json entry;
        entry["place"] = place;
        entry["numbers"] = std::move(numbers);
        places.push_back(std::move(entry));
    }
    const CountRange range = TrendCountRange(statistics.window);
    Json document;
    document["window"] = statistics.window;
    document["newest_issue"] = newestIssue;
    document["count_range"] = {range.low, range.high};
    document["expected_max_omission"] = JsonNumber(ExpectedMaxOmission(statistics.window));
    document["places"] = std::move(places);
    return document.dump();
}

WebReply TrendRoutes::trendJson(std::string_view query) {
    std::array<QueryParameter, 1> parameters{{
        {"window", [](int value) { return value >= kMinWindow && value <= kMaxWindow; },
         " 10 到 1000 之间的整数", std::nullopt},
    }};
    if (auto refusal = ReadQuery(query, parameters)) {
        return Refused(std::move(*refusal));
    }
    return answer({0, parameters[0].value.value_or(kDefaultWindow)});
}

WebReply TrendRoutes::page(std::string_view query) {
    std::array<QueryParameter, 2> parameters{{
        {"window",
         [](int value) {
             return std::find(kPageWindows.begin(), kPageWindows.end(), value) !=
                    kPageWindows.end();
         },
         " 30、50、100 或 200", std::nullopt},
        {"place", [](int value) { return value >= 1 && value <= kTrendPlaces; },
         " 1 到 10 之间的名次", std::nullopt},
    }};
    if (auto refusal = ReadQuery(query, parameters)) {
        return Refused(std::move(*refusal));
    }
    return answer({parameters[1].value.value_or(1), parameters[0].value.value_or(kDefaultWindow)});
}

WebReply TrendRoutes::answer(AnswerKey key) {
    const auto [place, window] = key;
    const auto newest = book_.newest();
    if (auto kept = answers_.find(newest ? std::optional(newest->issue) : std::nullopt, key)) {
        return *std::move(kept);
    }

    const std::vector<StoredDraw> newestFirst = book_.recent(static_cast<size_t>(window));
    std::vector<int64_t> issues;
    std::vector<CarOrder> draws;
    issues.reserve(newestFirst.size());
    draws.reserve(newestFirst.size());
    for (auto draw = newestFirst.rbegin(); draw != newestFirst.rend(); ++draw) {
        issues.push_back(draw->issue);
        draws.push_back(draw->cars);
    }
    const TrendStatistics statistics = ComputeTrendStatistics(draws);
    const int64_t answeredIssue = issues.empty() ? 0 : issues.back();
    WebReply reply;
    if (place == 0) {
        reply = Uncached(
            200, std::string(kJsonType),
            TrendJsonText(statistics, issues.empty() ? "" : std::to_string(answeredIssue)));
    } else {
        reply = Uncached(200, std::string(kHtmlType),
                         RenderTrendPage({issues, draws, statistics, place, window, kPageWindows}));
    }

    answers_.keep(answeredIssue, key, reply);
    return reply;
}

} // namespace zorlith
