#include "base/local_time.h"

#include <array>
#include <ctime>

namespace zorlith {

namespace {

struct DateTimeFields {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};

// "YYYY?MM?DD HH:MM:SS" with one of `dateSeparators` between the date's fields, each field in
// its range; the day is checked against 31 only.
std::optional<DateTimeFields> ReadFields(std::string_view text, std::string_view dateSeparators) {
    if (text.size() != 19) {
        return std::nullopt;
    }
    const char dateSeparator = text[4];
    if (dateSeparators.find(dateSeparator) == std::string_view::npos || text[7] != dateSeparator ||
        text[10] != ' ' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto field = [&](size_t at, size_t length, int32_t& out) {
        out = 0;
        for (size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return false;
            }
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    DateTimeFields fields;
    if (!field(0, 4, fields.year) || !field(5, 2, fields.month) || !field(8, 2, fields.day) ||
        !field(11, 2, fields.hour) || !field(14, 2, fields.minute) ||
        !field(17, 2, fields.second)) {
        return std::nullopt;
    }
    if (fields.month < 1 || fields.month > 12 || fields.day < 1 || fields.day > 31 ||
        fields.hour > 23 || fields.minute > 59 || fields.second > 59) {
        return std::nullopt;
    }
    return fields;
}

std::optional<int64_t> ToUnix(const DateTimeFields& fields) {
    std::tm local{};
    local.tm_year = fields.year - 1900;
    local.tm_mon = fields.month - 1;
    local.tm_mday = fields.day;
    local.tm_hour = fields.hour;
    local.tm_min = fields.minute;
    local.tm_sec = fields.second;
    local.tm_isdst = -1;
    const time_t converted = std::mktime(&local);
    if (converted == static_cast<time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(converted);
}

bool IsLeapYear(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t DaysInMonth(int32_t year, int32_t month) {
    static constexpr std::array<int32_t, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<size_t>(month - 1)];
}

} // namespace

int64_t LocalTimeToUnix(std::string_view dateTime) {
    const auto fields = ReadFields(dateTime, "-/");
    const auto unix = fields ? ToUnix(*fields) : std::nullopt;
    return unix.value_or(0);
}

std::optional<int64_t> ReadLocalDateTime(std::string_view dateTime) {
    const auto fields = ReadFields(dateTime, "-");
    if (!fields || fields->year < 1970 || fields->day > DaysInMonth(fields->year, fields->month)) {
        return std::nullopt;
    }
    return ToUnix(*fields);
}

std::string LocalDateTimeText(int64_t unixTime) {
    const auto seconds = static_cast<time_t>(unixTime);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::array<char, 32> text{};
    const size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text.data(), length);
}

} // namespace zorlith
