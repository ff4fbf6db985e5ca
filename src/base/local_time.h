#pragma once

#include <cstdint>
#include <string_view>

namespace zorlith {

// "YYYY-MM-DD HH:MM:SS" or "YYYY/MM/DD HH:MM:SS" read as a local time; 0 for any other text.
int64_t LocalTimeToUnix(std::string_view dateTime);

} // namespace zorlith
