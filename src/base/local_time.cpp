#include "base/local_time.h"

#include <ctime>

namespace zorlith {

int64_t LocalTimeToUnix(std::string_view dateTime) {
    // Exactly "YYYY?MM?DD HH:MM:SS" with "-" or "/" between the date's fields.
    if (dateTime.size() != 19) {
        return 0;
    }
    const char dateSeparator = dateTime[4];
    if ((dateSeparator != '-' && dateSeparator != '/') || dateTime[7] != dateSeparator ||
        dateTime[10] != ' ' || dateTime[13] != ':' || dateTime[16] != ':') {
        return 0;
    }
    const auto field = [&](size_t at, size_t length, int32_t& out) {
        out = 0;
        for (size_t i = at; i < at + length; ++i) {
            if (dateTime[i] < '0' || dateTime[i] > '9') {
                return false;
            }
            out = out * 10 + (dateTime[i] - '0');
        }
        return true;
    };
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    if (!field(0, 4, year) || !field(5, 2, month) || !field(8, 2, day) || !field(11, 2, hour) ||
        !field(14, 2, minute) || !field(17, 2, second)) {
        return 0;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        return 0;
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const time_t converted = std::mktime(&local);
    return converted == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(converted);
}

} // namespace zorlith
