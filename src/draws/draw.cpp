#include "draws/draw.h"

#include "base/local_time.h"
#include "base/number_text.h"

namespace zorlith {

namespace {

// At most this much of an offending text goes into a fault, so that a hostile reply cannot
// make a log line or a message box of any length.
constexpr size_t kQuotedLimit = 40;

std::string Quoted(std::string_view text) {
    if (text.size() <= kQuotedLimit) {
        return "“" + std::string(text) + "”";
    }
    // Cut on a character boundary, so that the quote stays valid UTF-8.
    size_t end = kQuotedLimit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return "“" + std::string(text.substr(0, end)) + "…”";
}

} // namespace

std::optional<int64_t> ReadIssue(std::string_view text) {
    const auto value = text.size() <= kMaxIssueDigits ? ReadDigits<int64_t>(text) : std::nullopt;
    if (!value || *value == 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<CarOrder> ReadCarOrder(std::string_view text, std::string_view separator,
                                     CarDigits digits, std::string* fault) {
    const auto refuse = [&](std::string why) -> std::optional<CarOrder> {
        if (fault != nullptr) {
            *fault = "号码" + Quoted(text) + why;
        }
        return std::nullopt;
    };
    CarOrder cars{};
    std::array<bool, kCarCount + 1> seen{};
    size_t count = 0;
    for (std::string_view rest = text;; ++count) {
        const size_t end = std::min(rest.find(separator), rest.size());
        const std::string_view number = rest.substr(0, end);
        if (count == kCarCount) {
            return refuse("多于 10 个");
        }
        const bool wellWritten =
            number.size() == 2 || (number.size() == 1 && digits == CarDigits::OneOrTwo);
        const int value = wellWritten ? ReadDigits<int>(number).value_or(0) : 0;
        if (value < 1 || value > static_cast<int>(kCarCount)) {
            return refuse("中的“" + std::string(number.substr(0, 4)) +
                          (number.size() > 4 ? "…" : "") + "”不是 " +
                          (digits == CarDigits::Two ? "01" : "1") + " 到 10 之间的号码");
        }
        if (seen[static_cast<size_t>(value)]) {
            return refuse("中 " + std::to_string(value) + " 出现了不止一次");
        }
        seen[static_cast<size_t>(value)] = true;
        cars[count] = static_cast<uint8_t>(value);
        if (end == rest.size()) {
            break;
        }
        rest.remove_prefix(end + separator.size());
    }
    if (count + 1 != kCarCount) {
        return refuse("只有 " + std::to_string(count + 1) + " 个，应为 10 个");
    }
    return cars;
}

std::string CarOrderText(const CarOrder& cars) {
    std::string text;
    text.reserve(kCarCount * 3);
    for (size_t place = 0; place < kCarCount; ++place) {
        if (place > 0) {
            text += ',';
        }
        text += static_cast<char>('0' + cars[place] / 10);
        text += static_cast<char>('0' + cars[place] % 10);
    }
    return text;
}

std::optional<Draw> CheckDraw(std::string_view issue, std::string_view time,
                              std::string_view numbers, std::string& fault, CarDigits digits) {
    Draw draw;
    const auto issueValue = ReadIssue(issue);
    if (!issueValue) {
        fault = "期号" + Quoted(issue) + "不是 1 到 18 位的十进制数";
        return std::nullopt;
    }
    draw.issue = *issueValue;
    draw.time = LocalDateTime::read(time);
    if (!draw.time) {
        fault = "第 " + std::to_string(draw.issue) + " 期的开奖时间" + Quoted(time) +
                "不是有效的“年-月-日 时:分:秒”";
        return std::nullopt;
    }
    std::string carsFault;
    const auto cars = ReadCarOrder(numbers, ",", digits, &carsFault);
    if (!cars) {
        fault = "第 " + std::to_string(draw.issue) + " 期的" + carsFault;
        return std::nullopt;
    }
    draw.cars = *cars;
    return draw;
}

} // namespace zorlith
