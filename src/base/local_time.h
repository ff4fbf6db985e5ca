#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorlith {

// "YYYY-MM-DD HH:MM:SS" or "YYYY/MM/DD HH:MM:SS" read as a local time; 0 for any other text.
int64_t LocalTimeToUnix(std::string_view dateTime);

// Exactly "YYYY-MM-DD HH:MM:SS" naming a real local date-time (no 31 April, no 25 o'clock), as
// Unix seconds; nothing for any other text.
std::optional<int64_t> ReadLocalDateTime(std::string_view dateTime);

// The Unix time as "YYYY-MM-DD HH:MM:SS" in the machine's local time.
std::string LocalDateTimeText(int64_t unixTime);

} // namespace zorlith
