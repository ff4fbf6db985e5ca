#include "base/number_text.h"

#include <array>
#include <charconv>

namespace zorlith {

namespace {

// std::from_chars reads exactly the texts TextToInt promises: an optional "-" (never "+" or a
// blank) and the digits after it, stopping at the first other character.
template <std::integral Integer> Integer LeadingInteger(std::string_view text) {
    Integer value = 0;
    const auto [stop, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    return status == std::errc() ? value : 0;
}

} // namespace

bool IsAllDigits(std::string_view text) {
    // Unsigned, from_chars takes no sign at all; a value too large still reads to its last digit.
    uint64_t ignored = 0;
    const char* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, ignored);
    return !text.empty() && stop == end && status != std::errc::invalid_argument;
}

int32_t TextToInt(std::string_view text) {
    return LeadingInteger<int32_t>(text);
}

int64_t TextToInt64(std::string_view text) {
    return LeadingInteger<int64_t>(text);
}

std::string ShortestNumberText(double value) {
    std::array<char, 32> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return {buffer.data(), written.ptr};
}

std::string FixedNumberText(double value, int decimals) {
    std::array<char, 400> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, decimals);
    return {buffer.data(), written.ptr};
}

std::string IntToText(int64_t value) {
    return std::to_string(value);
}

} // namespace zorlith
