#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zorlith {

// Whether `text` is one or more ASCII digits and nothing else: no sign, no blank, no point.
bool IsAllDigits(std::string_view text);

// The value of `text` when it is all digits (as IsAllDigits says) and fits `Integer`; nothing
// otherwise, so that no sign, blank or overflow slips through.
template <std::integral Integer> std::optional<Integer> ReadDigits(std::string_view text) {
    if (!IsAllDigits(text)) {
        return std::nullopt;
    }
    Integer value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (status != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// Reads an optional "-" and the leading ASCII digits that follow; anything after them is
// ignored. No digits, or a value outside the signed 32-bit range, reads as 0 so that a bad
// text can never wrap into a plausible number.
int32_t TextToInt(std::string_view text);

// The same reading over the signed 64-bit range: the value of an issue number, which may be
// longer than 32 bits (a day and a count within the day).
int64_t TextToInt64(std::string_view text);

// The shortest decimal text that reads back as the same double: "0.5", "2.3333333333333335".
std::string ShortestNumberText(double value);

// `decimals` digits after the point, rounded from the double's exact value as printf's "%.*f"
// rounds; always a point, never the locale's decimal comma, so that a window whose locale writes
// "0,5" shows and writes the figures the console does.
std::string FixedNumberText(double value, int decimals);

// Plain decimal form: no leading zeros, "-" for negatives.
std::string IntToText(int64_t value);

// 32-bit two's-complement addition, the arithmetic of every seed.
constexpr int32_t WrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

} // namespace zorlith
