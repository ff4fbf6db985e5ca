#include "drawing/game_schedule.h"

#include "base/number_text.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace zorlith {

namespace {

constexpr int64_t kDay = DayWindow::kDay;
// Issues of the day's count: YYYYMMDD × 1000 + the count.
constexpr int64_t kCountDigits = 1000;
constexpr int64_t kFirstYear = 1970;
constexpr int64_t kLastYear = 9999;

struct CivilDate {
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(CivilDate date) {
    const int64_t year = date.year - (date.month <= 2 ? 1 : 0);
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear =
        (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CivilDate CivilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shifted = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool IsRealDate(CivilDate date) {
    static constexpr std::array<int64_t, 12> kDays{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (date.year < kFirstYear || date.year > kLastYear || date.month < 1 || date.month > 12 ||
        date.day < 1 || date.day > kDays[static_cast<size_t>(date.month - 1)]) {
        return false;
    }
    // 29 February only in a leap year: the day after it must then still be in February's count.
    return CivilFromDays(DaysFromCivil(date)).day == date.day;
}

// The local date of a Unix time (as days since 1970-01-01) and the clock's seconds into it.
std::pair<int64_t, int64_t> LocalDayAndSecond(int64_t unixTime) {
    const auto seconds = static_cast<time_t>(unixTime);
    std::tm local{};
    localtime_r(&seconds, &local);
    const int64_t day = DaysFromCivil({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
    return {day, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec};
}

// The moment the local clock shows `second` seconds after the midnight that begins `day` (the
// count may run into the following days).
int64_t LocalClockToUnix(int64_t day, int64_t second) {
    const CivilDate date = CivilFromDays(day + second / kDay);
    second %= kDay;
    std::tm local{};
    local.tm_year = static_cast<int>(date.year - 1900);
    local.tm_mon = static_cast<int>(date.month - 1);
    local.tm_mday = static_cast<int>(date.day);
    local.tm_hour = static_cast<int>(second / 3600);
    local.tm_min = static_cast<int>(second / 60 % 60);
    local.tm_sec = static_cast<int>(second % 60);
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
}

int64_t DateNumber(int64_t day) {
    const CivilDate date = CivilFromDays(day);
    return date.year * 10000 + date.month * 100 + date.day;
}

// "HH:MM", 00:00 to 23:59, as seconds after midnight.
std::optional<int32_t> ReadClockTime(std::string_view text) {
    if (text.size() != 5 || text[2] != ':') {
        return std::nullopt;
    }
    const auto hours = ReadDigits<int32_t>(text.substr(0, 2));
    const auto minutes = ReadDigits<int32_t>(text.substr(3, 2));
    if (!hours || !minutes || *hours > 23 || *minutes > 59) {
        return std::nullopt;
    }
    return *hours * 3600 + *minutes * 60;
}

std::string ClockText(int32_t second) {
    const int32_t minutes = second / 60;
    std::string text = "00:00";
    text[0] = static_cast<char>('0' + minutes / 60 / 10);
    text[1] = static_cast<char>('0' + minutes / 60 % 10);
    text[3] = static_cast<char>('0' + minutes % 60 / 10);
    text[4] = static_cast<char>('0' + minutes % 60 % 10);
    return text;
}

} // namespace

std::string_view IssueFormatName(IssueFormat format) {
    return format == IssueFormat::Daily3 ? "daily3" : "sequential";
}

std::optional<DayWindow> DayWindow::Read(std::string_view text, std::string& error) {
    const auto opening =
        text.size() == 11 && text[5] == '-' ? ReadClockTime(text.substr(0, 5)) : std::nullopt;
    const auto closing = opening ? ReadClockTime(text.substr(6)) : std::nullopt;
    if (!closing) {
        error =
            "--day-window 应为 时:分-时:分（00:00 到 23:59，可跨午夜，例如 13:09-04:04），而不是 " +
            std::string(text.substr(0, 40));
        return std::nullopt;
    }
    return DayWindow{*opening, (*closing - *opening + kDay) % kDay};
}

std::string DayWindow::text() const {
    return ClockText(opening) + "-" + ClockText((opening + span) % kDay);
}

int64_t LatestMultiple(int64_t unixTime, int64_t period) {
    const int64_t remainder = unixTime % period;
    return unixTime - (remainder < 0 ? remainder + period : remainder);
}

GameSchedule::GameSchedule(const GameProfile& profile)
    : profile_(profile), window_(profile.window.value_or(DayWindow{})) {
    if (profile.window || profile.format == IssueFormat::Daily3) {
        drawsPerDay_ = window_.span / profile.period + 1;
    }
}

std::optional<GameSchedule> GameSchedule::Make(const GameProfile& profile, std::string& error) {
    if (profile.period < 1) {
        error = "--period 应至少为 1 秒";
        return std::nullopt;
    }
    GameSchedule schedule(profile);
    if (profile.format == IssueFormat::Daily3 && schedule.drawsPerDay_ > kMaxDaily3Draws) {
        error = "期号格式 daily3 每天最多 999 期，而周期 " + std::to_string(profile.period) +
                " 秒、每天 " + schedule.window_.text() + " 共有 " +
                std::to_string(schedule.drawsPerDay_) + " 期";
        return std::nullopt;
    }
    return schedule;
}

std::string GameSchedule::windowText() const {
    return window_.text();
}

Slot GameSchedule::slotOf(int64_t day, int32_t index) const {
    return {LocalClockToUnix(day, window_.opening + (index - 1) * profile_.period), day, index};
}

Slot GameSchedule::latestAtOrBefore(int64_t unixTime) const {
    if (drawsPerDay_ == 0) {
        return {LatestMultiple(unixTime, profile_.period), 0, 0};
    }
    const auto [today, second] = LocalDayAndSecond(unixTime);
    // The day whose window opened last: today's, or yesterday's before today's opening.
    const int64_t day = second >= window_.opening ? today : today - 1;
    const int64_t sinceOpening = (today - day) * kDay + second - window_.opening;
    const int64_t index = std::min(sinceOpening / profile_.period, drawsPerDay_ - 1) + 1;
    return slotOf(day, static_cast<int32_t>(index));
}

Slot GameSchedule::following(const Slot& slot) const {
    if (drawsPerDay_ == 0) {
        return {slot.at + profile_.period, 0, 0};
    }
    return slot.index < drawsPerDay_ ? slotOf(slot.day, slot.index + 1) : slotOf(slot.day + 1, 1);
}

Slot GameSchedule::preceding(const Slot& slot) const {
    if (drawsPerDay_ == 0) {
        return {slot.at - profile_.period, 0, 0};
    }
    return slot.index > 1 ? slotOf(slot.day, slot.index - 1)
                          : slotOf(slot.day - 1, static_cast<int32_t>(drawsPerDay_));
}

int64_t GameSchedule::issueAt(const Slot& slot, int64_t previousIssue) const {
    if (profile_.format == IssueFormat::Daily3) {
        return DateNumber(slot.day) * kCountDigits + slot.index;
    }
    return previousIssue + 1;
}

bool GameSchedule::names(int64_t issue) const {
    if (profile_.format == IssueFormat::Sequential) {
        return issue >= 1;
    }
    const int64_t count = issue % kCountDigits;
    const int64_t date = issue / kCountDigits;
    return issue > 0 && count >= 1 && count <= drawsPerDay_ &&
           IsRealDate({date / 10000, date / 100 % 100, date % 100});
}

ComingDraw GameSchedule::comingAfter(int64_t issue, int64_t at) const {
    if (profile_.format == IssueFormat::Daily3 && names(issue)) {
        const int64_t date = issue / kCountDigits;
        const Slot slot = following({0, DaysFromCivil({date / 10000, date / 100 % 100, date % 100}),
                                     static_cast<int32_t>(issue % kCountDigits)});
        return {issueAt(slot, issue), slot.at};
    }
    Slot slot = following(latestAtOrBefore(at));
    // A count beyond the day's draws (a 999th of a day of 179) whose time falls before the day's
    // next draw would otherwise name an issue of the same day that comes before it.
    if (profile_.format == IssueFormat::Daily3 && issueAt(slot, issue) <= issue) {
        slot = slotOf(slot.day + 1, 1);
    }
    return {issueAt(slot, issue), slot.at};
}

std::optional<int64_t> GameSchedule::ordinal(int64_t issue) const {
    if (!names(issue)) {
        return std::nullopt;
    }
    if (profile_.format == IssueFormat::Sequential) {
        return issue;
    }
    const int64_t date = issue / kCountDigits;
    return DaysFromCivil({date / 10000, date / 100 % 100, date % 100}) * drawsPerDay_ +
           issue % kCountDigits;
}

std::optional<int64_t> GameSchedule::issueBefore(int64_t issue) const {
    if (!names(issue)) {
        return std::nullopt;
    }
    if (profile_.format == IssueFormat::Sequential) {
        return issue > 1 ? std::optional<int64_t>(issue - 1) : std::nullopt;
    }
    if (issue % kCountDigits > 1) {
        return issue - 1;
    }
    const int64_t date = issue / kCountDigits;
    const int64_t day = DaysFromCivil({date / 10000, date / 100 % 100, date % 100}) - 1;
    if (CivilFromDays(day).year < kFirstYear) {
        return std::nullopt;
    }
    return DateNumber(day) * kCountDigits + drawsPerDay_;
}

} // namespace zorlith
