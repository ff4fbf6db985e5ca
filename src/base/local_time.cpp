#include "base/local_time.h"

#include "base/number_text.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace zorlith {

namespace {

using DateTimeFields = LocalDateTime::Fields;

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
        const auto value = ReadDigits<int32_t>(text.substr(at, length));
        out = value.value_or(0);
        return value.has_value();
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
    const auto read = LocalDateTime::read(dateTime);
    return read ? std::optional(read->unixSeconds()) : std::nullopt;
}

std::string LocalDateTimeText(int64_t unixTime) {
    return LocalDateTime::fromUnix(unixTime).text();
}

std::string LocalDateTimeText(const std::optional<LocalDateTime>& time) {
    return time ? time->text() : std::string();
}

std::optional<LocalDateTime> LocalDateTime::read(std::string_view text) {
    const auto fields = ReadFields(text, "-");
    if (!fields || fields->year < 1970 || fields->day > DaysInMonth(fields->year, fields->month)) {
        return std::nullopt;
    }
    const auto unix = ToUnix(*fields);
    if (!unix) {
        return std::nullopt;
    }
    return LocalDateTime(*fields, *unix);
}

LocalDateTime LocalDateTime::fromUnix(int64_t unixTime) {
    const auto seconds = static_cast<time_t>(unixTime);
    std::tm local{};
    localtime_r(&seconds, &local);
    return LocalDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec},
                         unixTime);
}

std::string LocalDateTime::text() const {
    // Room for any int32 fields, so that the compiler sees no truncation.
    std::array<char, 80> text{};
    const int length =
        std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d", fields_.year,
                      fields_.month, fields_.day, fields_.hour, fields_.minute, fields_.second);
    return std::string(text.data(), static_cast<size_t>(length));
}

} // namespace zorlith
