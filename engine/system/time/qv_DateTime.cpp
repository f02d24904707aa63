// Calendar date and time records of the local clock.
#include "engine/system/time/qv_DateTime.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/time/qv_TimeState.h"
#include "engine/system/time/qv_TimeHelpers.h"

#include <atomic>
#include <chrono>
#include <ctime>

// Fills calendar records from the system's wall clock and converts them to and from microsecond
// time values and packed FAT words. SetToNow reads through a replaceable clock function kept in
// the shared time state; this function is the one that a null install puts back. The static
// calculators derive the weekday and the day of the year for Set, for unpacking and for
// SetToNowWithYearDay. MillisecondsBetween depends on the day of the year, so a record filled by
// SetToNow alone is not enough for it. The free functions at the end read the system clock
// directly and ignore the installed one.
bool qv_DateTime_SystemLocalClock(QV::DateTime& now) {
    timespec stamp{};
    if (clock_gettime(CLOCK_REALTIME, &stamp) != 0) return false;
    std::tm local{};
    if (!localtime_r(&stamp.tv_sec, &local)) return false;
    // The C library counts years from 1900 and months from 0: March 2024 arrives as 124 and 2 and
    // is stored as 2024 and 3.
    now.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    now.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    now.day_of_week = static_cast<std::uint16_t>(local.tm_wday);
    now.day = static_cast<std::uint16_t>(local.tm_mday);
    now.hour = static_cast<std::uint16_t>(local.tm_hour);
    now.minute = static_cast<std::uint16_t>(local.tm_min);
    // A leap second reads as the last ordinary second.
    now.second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    now.millisecond = static_cast<std::uint16_t>(stamp.tv_nsec / 1000000);
    return true;
}

namespace {

// Day offsets of the months (January first) and the weekday keys of the day-of-week rule.
constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// Each key is the month's day offset modulo 7 in a common year, so April is 90 % 7 = 6.
constexpr int kMonthKey[12] = {0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};

bool ValidMonth(int month) { return month >= 1 && month <= 12; }

}  // namespace

void qv_DateTime_ResetState() { qv_ProcessState_Reset(qv_Time_State().dateTime); }

// Null is replaced before the store, so SetToNow can call the pointer set here without a check.
// The release store pairs with its acquire load.
void qv_DateTime_SetLocalClock(qvLocalClock clock) {
    qv_Time_State().dateTime.localClock.store(clock ? clock : qv_DateTime_SystemLocalClock,
                                                     std::memory_order_release);
}

namespace QV {

bool DateTime::SetToNow() {
    // The clock writes into a copy, so one that fails halfway leaves this record as it was.
    DateTime now = *this;
    if (!qv_Time_State().dateTime.localClock.load(std::memory_order_acquire)(now)) return false;
    // Put back in case the installed clock wrote this field too.
    now.day_of_year = day_of_year;
    *this = now;
    return true;
}

bool DateTime::SetToNowWithYearDay() {
    if (!SetToNow()) return false;
    // Computed from the date even though the clock supplied a weekday, so both derived fields
    // agree with year, month and day.
    day_of_week = static_cast<std::uint16_t>(DayOfWeek(year, month, day));
    day_of_year = static_cast<std::uint16_t>(DayOfYear(year, month, day));
    return true;
}

bool DateTime::Set(int year_, int month_, int day_, int hour_, int minute_, int second_, int millisecond_) {
    *this = DateTime{};
    year = static_cast<std::uint16_t>(year_);
    month = static_cast<std::uint16_t>(month_);
    day = static_cast<std::uint16_t>(day_);
    hour = static_cast<std::uint16_t>(hour_);
    minute = static_cast<std::uint16_t>(minute_);
    second = static_cast<std::uint16_t>(second_);
    millisecond = static_cast<std::uint16_t>(millisecond_);
    // Without a year or a month there is no date to derive from, and both derived fields keep the
    // 0 from the clearing above.
    if (year != 0 && month != 0) {
        day_of_week = static_cast<std::uint16_t>(DayOfWeek(year, month, day));
        day_of_year = static_cast<std::uint16_t>(DayOfYear(year, month, day));
    }
    return true;
}

bool DateTime::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DateTime::DayOfWeek(int year, int month, int day) {
    // A month outside the calendar has no weekday key; it counts as January.
    int key = kMonthKey[ValidMonth(month) ? month - 1 : 0];
    // yy / 4 already counts the leap day of the current year, but January and February lie before
    // it, so their keys drop by one: 0 becomes 6 (modulo 7) and 3 becomes 2.
    if (IsLeapYear(year) && month == 1) key = 6;
    if (IsLeapYear(year) && month == 2) key = 2;
    const int yy = year % 100;
    const int century = year / 100;
    // 15 March 2024 gives 15 + 24 + 6 + 3 - 0 + 6 = 54, and 54 % 7 = 5, a Friday.
    const int value = (day + yy + yy / 4 + key - 2 * (century % 4) + 6) % 7;
    // The remainder takes the sign of the dividend, so negative arguments could give -6 to -1;
    // adding 7 brings those back to 0 to 6.
    return value < 0 ? value + 7 : value;
}

int DateTime::DayOfYear(int year, int month, int day) {
    if (!ValidMonth(month)) return day;
    // 15 March 2024 is 15 + 59 + 1 = 75; the leap day counts only from March on.
    return day + kDaysBeforeMonth[month - 1] + (month > 2 && IsLeapYear(year) ? 1 : 0);
}

std::int64_t DateTime::MillisecondsBetween(const DateTime& later, const DateTime& earlier) {
    // Whole days between the two years' first days, so that a leap year counts 366: counting every year
    // as 365 days puts a difference across a leap year's end a whole day out.
    const std::int64_t year_days = qv_Time_DaysBetween(1, 1, earlier.year, 1, 1, later.year);
    // Differences may be negative at each level and are carried down. From 31 December 2024
    // 23:59:59 to 1 January 2025 00:00:00: 366 + (1 - 366) = 1 day, 24 - 23 = 1 hour, 60 - 59 = 1
    // minute, 60 - 59 = 1 second, so 1000 ms.
    const std::int64_t days = year_days + (static_cast<std::int64_t>(later.day_of_year) - earlier.day_of_year);
    const std::int64_t hours = days * 24 + (static_cast<std::int64_t>(later.hour) - earlier.hour);
    const std::int64_t minutes = hours * 60 + (static_cast<std::int64_t>(later.minute) - earlier.minute);
    const std::int64_t seconds = minutes * 60 + (static_cast<std::int64_t>(later.second) - earlier.second);
    return seconds * 1000 + (static_cast<std::int64_t>(later.millisecond) - earlier.millisecond);
}

}  // namespace QV

namespace QV {

bool DateTime::FromTimeValue(DateTime* record, std::int64_t microseconds) {
    if (!record) return false;
    constexpr std::int64_t kDay = 86400000000LL;
    std::int64_t days = microseconds / kDay;
    std::int64_t ofDay = microseconds % kDay;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 microsecond becomes
    // day -1 with 86399999999 left, which is 31 December 1969, 23:59:59.
    if (ofDay < 0) {
        ofDay += kDay;
        --days;
    }
    // Days since 1970-01-01 to the civil date (the proleptic Gregorian calendar).
    const std::int64_t z = days + 719468;
    // An era is 400 years of 146097 days. Years here begin on 1 March, which puts the leap day
    // last; the subtraction for negative z makes the division round down.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February end the March-based year, so they belong to the next calendar year. Day
    // 0 gives era 4, yoe 369, doy 306 and mp 10, hence 1 January of 369 + 1600 + 1 = 1970.
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    const int hour = static_cast<int>(ofDay / 3600000000LL);
    const int minute = static_cast<int>(ofDay / 60000000LL % 60);
    const int second = static_cast<int>(ofDay / 1000000LL % 60);
    return record->Set(year, month, day, hour, minute, second, 0);
}

bool DateTime::PackFatDateTime(std::uint16_t* date, std::uint16_t* time) const {
    // The year has the upper seven bits, which covers 1980 to 2107. 15 March 2024 packs to 44 x
    // 512 + 3 x 32 + 15 = 22639.
    if (date) {
        *date = static_cast<std::uint16_t>(((year - 1980) << 9) + ((month & 0xF) << 5) + (day & 0x1F));
    }
    if (time) *time = static_cast<std::uint16_t>((hour << 11) + ((minute % 64) << 5) + ((second % 60) / 2 + 1) % 32);
    return true;
}

bool DateTime::UnpackFatDateTime(std::uint16_t date, std::uint16_t time) {
    Clear();
    // 22639 unpacks to day 22639 % 32 = 15, month 707 % 16 = 3 and year 1980 + 44 = 2024.
    day = static_cast<std::uint16_t>(date % 32);
    month = static_cast<std::uint16_t>((date / 32) % 16);
    year = static_cast<std::uint16_t>(1980 + date / 512);
    hour = static_cast<std::uint16_t>(time / 2048);
    minute = static_cast<std::uint16_t>((time / 32) % 64);
    day_of_week = static_cast<std::uint16_t>(DayOfWeek(year, month, day));
    day_of_year = static_cast<std::uint16_t>(DayOfYear(year, month, day));
    return true;
}

}  // namespace QV

bool qv_Time_NowMilliseconds(std::int64_t* out) {
    if (!out) return false;
    *out = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return true;
}

bool qv_Time_NowSeconds(std::int64_t* out) {
    if (!out) return false;
    const std::int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    *out = static_cast<std::int32_t>(seconds);
    return true;
}

std::int64_t qv_Time_Time64(std::int64_t* out) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    if (out) *out = now;
    return now;
}

bool qv_Time_LocalTime64(const std::int64_t* time, struct tm* out) {
    if (!time || !out) return false;
    const std::time_t t = static_cast<std::time_t>(*time);
    // localtime_r writes into the caller's structure, so no static buffer is shared between
    // threads.
    return localtime_r(&t, out) != nullptr;
}
