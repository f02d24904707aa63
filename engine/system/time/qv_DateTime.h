// qv_DateTime: a calendar date and time of the local clock, as nine 16-bit fields.
//
// One record serves every caller that needs "now" in calendar terms: log and dump file names, save
// dates, the life-cycle manager's event stamps and the metrics' elapsed times. The fields are kept
// in this order: year, month (1-12), day of the week (0 = Sunday), day of the year (1 = 1 January),
// day of the month, hour, minute, second, millisecond.
//
// The local clock is CLOCK_REALTIME broken down by localtime_r, with the milliseconds taken from the
// nanoseconds. A test installs its own clock (qv_DateTime_SetLocalClock) to stand at a fixed instant.
//
// Threads: a record is a plain value. The clock hook is an atomic pointer; install it while no other
// thread reads the clock.
#pragma once

#include <cstdint>

namespace QV {

struct DateTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day_of_week = 0;
    std::uint16_t day_of_year = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t millisecond = 0;

    // Reads the local clock into every field but the day of the year, which keeps its old value.
    // False when the clock cannot be read (the record is then unchanged).
    bool SetToNow();
    // SetToNow, then the day of the week and the day of the year computed from the date.
    bool SetToNowWithYearDay();
    // Clears every field and stores the given ones; when year and month are both non-zero the day of
    // the week and the day of the year are computed too. Returns true.
    bool Set(int year, int month, int day, int hour, int minute, int second, int millisecond);

    // 0 = Sunday.
    static int DayOfWeek(int year, int month, int day);
    // 1 = 1 January.
    static int DayOfYear(int year, int month, int day);
    static bool IsLeapYear(int year);
    // later - earlier in milliseconds, from the year, day of the year, hour, minute, second and
    // millisecond of each record (so both need their day of the year filled). Years count their true
    // number of days.
    static std::int64_t MillisecondsBetween(const DateTime& later, const DateTime& earlier);

    // All nine fields 0.
    void Clear() { *this = DateTime{}; }
    // A time value (microseconds since 1970-01-01 00:00 UTC, the system clock's) as its date and time of
    // day, stored with Set. False for a null record.
    static bool FromTimeValue(DateTime* record, std::int64_t microseconds);
    // The packed date and time words of the FAT file system: date (year - 1980) x 512 + month x 32 + day,
    // time hour x 2048 + minute x 32 + ((second mod 60) / 2 + 1) mod 32 (00:00:00 packs to 1). Either
    // out may be null. True.
    bool PackFatDateTime(std::uint16_t* date, std::uint16_t* time) const;
    // Cleared, then the date and the hour and minute (seconds stay 0); the day of the week and of the year
    // computed. True.
    bool UnpackFatDateTime(std::uint16_t date, std::uint16_t time);
};

}  // namespace QV

// The system clock now, in milliseconds or whole seconds since 1970-01-01 UTC (the seconds pass through
// 32 bits, sign-extended). False for a null out.
bool qv_Time_NowMilliseconds(std::int64_t* out);
bool qv_Time_NowSeconds(std::int64_t* out);
// The C library's 64-bit time and local-time calls.
std::int64_t qv_Time_Time64(std::int64_t* out);
bool qv_Time_LocalTime64(const std::int64_t* time, struct tm* out);

// A local clock: fills every field of the record but the day of the year; false when it has no time.
using qvLocalClock = bool (*)(QV::DateTime& now);
// Installs a local clock (null puts back the system's).
void qv_DateTime_SetLocalClock(qvLocalClock clock);
// The system's local clock again.
void qv_DateTime_ResetState();
