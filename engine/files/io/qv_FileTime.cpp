/*
 * Turns Unix and DOS times into one unsigned 64-bit scale on which later is larger and 0 serves as
 * "no time". Both conversions end in qv_File_UnixToFileTime: disk times go there straight from
 * stat, while DOS fields first become a day count and then seconds since 1970. Nothing is kept
 * between calls.
 */
#include "engine/files/io/qv_FileTime.h"

#include <sys/stat.h>

#include <cerrno>

#include "engine/files/paths/qv_PathResolver.h"

namespace {

constexpr std::int64_t kStepsPerSecond = 10000000;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so that a leap day comes last. 1980-01-01 falls in year 1979
    // as day 306 from 1 March: 723120 days in all, less 719468, gives 3652, which is ten years
    // with two leap days.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::uint64_t qv_File_UnixToFileTime(std::int64_t seconds, std::int64_t nanoseconds) {
    const std::int64_t earliest = -static_cast<std::int64_t>(kQvFileTimeUnixEpoch / kStepsPerSecond);
    // Tested before the product, so seconds before 1601 never reach it.
    if (seconds < earliest) return 0;
    const std::int64_t steps = (seconds - earliest) * kStepsPerSecond + nanoseconds / 100;
    return steps < 0 ? 0 : static_cast<std::uint64_t>(steps);
}

std::uint64_t qv_File_GetModifiedTime(const char* path) {
    QV::ResolvedPath resolved;
    if (!path || !qv_PathResolver_Resolve(path, QV::PathLeaf::Existing, resolved)) return 0;
    struct stat st {};
    if (::stat(resolved.native.c_str(), &st) != 0 &&
        !(errno == ENOENT && qv_PathResolver_ResolveAgain(path, QV::PathLeaf::Existing, resolved.native, resolved) &&
          ::stat(resolved.native.c_str(), &st) == 0))
        return 0;
    return qv_File_UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

int qv_File_CompareTimes(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

std::uint64_t qv_File_DosTimeToFileTime(std::uint16_t dos_date, std::uint16_t dos_time) {
    const unsigned day = dos_date & 0x1F;
    const unsigned month = (dos_date >> 5) & 0x0F;
    const unsigned year = 1980 + (dos_date >> 9);
    const unsigned second = (dos_time & 0x1F) * 2;
    const unsigned minute = (dos_time >> 5) & 0x3F;
    const unsigned hour = dos_time >> 11;
    // The month is tested first because DaysInMonth indexes its table with it.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return 0;
    // The two-second field can hold 30 or 31, which would mean second 60 or 62 and gives 0.
    if (hour > 23 || minute > 59 || second > 59) return 0;
    const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return qv_File_UnixToFileTime(seconds, 0);
}
