#pragma once

#include "base/local_time.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The typed draw: what every source of draws (a service reply, a results feed, a file, the
// store) is read into where it enters, or refused there with its reason. Code behind that edge
// never parses or doubts a draw again.
namespace zorlith {

inline constexpr size_t kCarCount = 10;
// An issue number is at most this long, so that every issue fits a signed 64-bit value.
inline constexpr size_t kMaxIssueDigits = 18;

// The ten cars in finishing order, element 0 the champion: each of 1 to 10 exactly once.
using CarOrder = std::array<uint8_t, kCarCount>;

struct Draw {
    int64_t issue = 0;
    // Nothing where the source names no time (a plain file).
    std::optional<LocalDateTime> time;
    CarOrder cars{};

    bool operator==(const Draw&) const = default;
};

// 1 to 18 ASCII digits, not all of them 0.
std::optional<int64_t> ReadIssue(std::string_view text);
// How a car's number may be written: files and the service write two digits ("03"); results
// feeds write one or two ("3" or "03").
enum class CarDigits { Two, OneOrTwo };

// Ten numbers joined by `separator`, each written as `digits` says, that together are 1 to 10
// each exactly once. `fault` (when given) says what is wrong otherwise.
std::optional<CarOrder> ReadCarOrder(std::string_view text, std::string_view separator = ",",
                                     CarDigits digits = CarDigits::Two,
                                     std::string* fault = nullptr);
// "03,10,…": two digits a car, joined by ",", as the service writes them.
std::string CarOrderText(const CarOrder& cars);

// The draw of these fields, or nothing with `fault` saying (in the product's language) what
// makes it impossible: an issue that is not 1 to 18 digits, a time that is no real local
// date-time, numbers that are not 1 to 10 each once.
std::optional<Draw> CheckDraw(std::string_view issue, std::string_view time,
                              std::string_view numbers, std::string& fault,
                              CarDigits digits = CarDigits::Two);

} // namespace zorlith
