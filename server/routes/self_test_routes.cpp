#include "routes/self_test_routes.h"

#include "base/number_text.h"
#include "draws/self_test.h"
#include "protocol/self_test_json.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zorlith {

namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kTextType = "text/plain; charset=utf-8";
// More digits than the largest window has, so that a long run of digits cannot overflow.
constexpr size_t kMaxWindowDigits = 6;

// The window of "window=N" or "window=all"; nothing for any other query.
std::optional<int64_t> ReadWindow(std::string_view query, int64_t all) {
    constexpr std::string_view kName = "window=";
    if (!query.starts_with(kName)) {
        return std::nullopt;
    }
    const std::string_view text = query.substr(kName.size());
    if (text == "all") {
        return all;
    }
    const auto window =
        text.size() <= kMaxWindowDigits ? ReadDigits<int64_t>(text) : std::optional<int64_t>();
    if (!window || *window < SelfTestRoutes::kMinWindow || *window > SelfTestRoutes::kMaxWindow) {
        return std::nullopt;
    }
    return window;
}

} // namespace

WebReply SelfTestRoutes::selfTestJson(std::string_view query) {
    if (query.empty()) {
        return answer(kDefaultWindow);
    }
    const auto window = ReadWindow(query, kAllDraws);
    if (!window) {
        return Uncached(400, std::string(kTextType),
                        "只接受参数 window，应为 500 到 100000 之间的整数或 all");
    }
    return answer(*window);
}

WebReply SelfTestRoutes::answer(int64_t window) {
    const auto newest = book_.newest();
    if (auto kept = answers_.find(newest ? std::optional(newest->issue) : std::nullopt, window)) {
        return *std::move(kept);
    }

    // The draws in memory serve the windows they cover; longer ones read the store.
    std::vector<StoredDraw> newestFirst;
    if (window != kAllDraws && window <= static_cast<int64_t>(DrawBook::kKeptInMemory)) {
        newestFirst = book_.recent(static_cast<size_t>(window));
    } else {
        std::string error;
        auto stored = store_.newest(window == kAllDraws
                                        ? static_cast<size_t>(std::numeric_limits<int64_t>::max())
                                        : static_cast<size_t>(window),
                                    error);
        if (!stored) {
            return Uncached(503, std::string(kTextType), "读取开奖记录失败：" + error);
        }
        newestFirst = std::move(*stored);
    }
    SelfTestTally tally;
    for (auto draw = newestFirst.rbegin(); draw != newestFirst.rend(); ++draw) {
        tally.add(draw->issue, draw->cars);
    }
    const WebReply reply = Uncached(200, std::string(kJsonType), SelfTestJsonText(tally.report()));
    const int64_t answeredIssue = newestFirst.empty() ? 0 : newestFirst.front().issue;

    answers_.keep(answeredIssue, window, reply);
    return reply;
}

} // namespace zorlith
