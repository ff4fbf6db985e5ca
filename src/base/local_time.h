#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorlith {

// A real local date-time (no 31 April, no 25 o'clock, not before 1970), read once where its text
// enters and kept with the Unix seconds it names; its text is written again only where text goes
// out, exactly as it was read.
class LocalDateTime {
public:
    // Exactly "YYYY-MM-DD HH:MM:SS" naming a real local date-time; nothing for any other text.
    static std::optional<LocalDateTime> read(std::string_view text);
    // The Unix time in the machine's local time.
    static LocalDateTime fromUnix(int64_t unixTime);

    int64_t unixSeconds() const { return unixSeconds_; }
    // "YYYY-MM-DD HH:MM:SS".
    std::string text() const;

    bool operator==(const LocalDateTime&) const = default;

    // The date and time as the text names them.
    struct Fields {
        int32_t year = 0;
        int32_t month = 0;
        int32_t day = 0;
        int32_t hour = 0;
        int32_t minute = 0;
        int32_t second = 0;
        bool operator==(const Fields&) const = default;
    };

private:
    LocalDateTime(Fields fields, int64_t unixSeconds)
        : fields_(fields), unixSeconds_(unixSeconds) {}

    Fields fields_;
    int64_t unixSeconds_ = 0;
};

// "YYYY-MM-DD HH:MM:SS" or "YYYY/MM/DD HH:MM:SS" read as a local time; 0 for any other text.
int64_t LocalTimeToUnix(std::string_view dateTime);

// LocalDateTime::read's Unix seconds.
std::optional<int64_t> ReadLocalDateTime(std::string_view dateTime);

// The Unix time as "YYYY-MM-DD HH:MM:SS" in the machine's local time.
std::string LocalDateTimeText(int64_t unixTime);
// The time's text, or "" for none (a draw of a plain file names no time).
std::string LocalDateTimeText(const std::optional<LocalDateTime>& time);

} // namespace zorlith
