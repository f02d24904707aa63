// Calendar date-time records: weekday and day-of-year rules, Set, the local clock and differences.
#include "engine/system/time/qv_DateTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace qv_datetime_test {

struct CalendarCase {
    int year, month, day;
    int day_of_week, day_of_year;
};

TEST(DateTime, WeekdayAndDayOfYearFollowTheGregorianCalendar) {
    const CalendarCase cases[] = {
        {2026, 12, 15, 2, 349},  // a Tuesday
        {2024, 3, 1, 5, 61},     // leap year: February has 29 days
        {2023, 3, 1, 3, 60},
        {2024, 1, 1, 1, 1},      // January of a leap year has its own weekday key
        {2024, 2, 29, 4, 60},
        {2000, 3, 1, 3, 61},     // divisible by 400: a leap year
        {1900, 3, 1, 4, 60},     // divisible by 100 only: not one
        {2015, 7, 3, 5, 184},
        {2026, 12, 31, 4, 365},
    };
    for (const CalendarCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(QV::DateTime::DayOfWeek(c.year, c.month, c.day), c.day_of_week);
        EXPECT_EQ(QV::DateTime::DayOfYear(c.year, c.month, c.day), c.day_of_year);
    }
    // A month outside the calendar never reads outside the tables.
    EXPECT_EQ(QV::DateTime::DayOfYear(2026, 13, 5), 5);
    EXPECT_GE(QV::DateTime::DayOfWeek(2026, 0, 5), 0);
}

TEST(DateTime, SetClearsStoresAndDerivesTheCalendarFields) {
    QV::DateTime t;
    t.day_of_year = 99;
    EXPECT_TRUE(t.Set(2026, 12, 15, 13, 45, 30, 7));
    const QV::DateTime expected = {2026, 12, 2, 349, 15, 13, 45, 30, 7};
    EXPECT_EQ(std::memcmp(&t, &expected, sizeof t), 0);

    // Without a year or a month there is nothing to derive: both stay 0.
    t.Set(0, 5, 1, 0, 0, 0, 0);
    EXPECT_EQ(t.day_of_week, 0);
    EXPECT_EQ(t.day_of_year, 0);
}

// 23:59:59.999 on Wednesday 31 December 2025, as a clock reports it (no day of the year).
bool NewYearsEve(QV::DateTime& now) {
    now = {2025, 12, 3, 0, 31, 23, 59, 59, 999};
    return true;
}
bool NoClock(QV::DateTime&) { return false; }

TEST(DateTime, SetToNowReadsTheClockAndKeepsTheDayOfYear) {
    qv_DateTime_SetLocalClock(NewYearsEve);
    QV::DateTime t;
    t.day_of_year = 17;
    EXPECT_TRUE(t.SetToNow());
    EXPECT_EQ(t.year, 2025);
    EXPECT_EQ(t.millisecond, 999);
    EXPECT_EQ(t.day_of_year, 17);
    EXPECT_TRUE(t.SetToNowWithYearDay());
    EXPECT_EQ(t.day_of_year, 365);
    EXPECT_EQ(t.day_of_week, 3);

    qv_DateTime_SetLocalClock(NoClock);
    EXPECT_FALSE(t.SetToNow());
    EXPECT_FALSE(t.SetToNowWithYearDay());
    EXPECT_EQ(t.year, 2025);  // unchanged

    // The system clock: a plausible local time.
    qv_DateTime_SetLocalClock(nullptr);
    ASSERT_TRUE(t.SetToNowWithYearDay());
    EXPECT_GE(t.year, 2024);
    EXPECT_LT(t.millisecond, 1000);
    EXPECT_EQ(t.day_of_year, QV::DateTime::DayOfYear(t.year, t.month, t.day));
}

struct BetweenCase {
    int later[7];
    int earlier[7];
    std::int64_t ms;
};

TEST(DateTime, MillisecondsBetweenCountsTrueDays) {
    const BetweenCase cases[] = {
        {{2027, 1, 1, 0, 0, 0, 0}, {2026, 12, 31, 23, 59, 59, 999}, 1},
        // Across the end of a leap year: 366 days, not 365.
        {{2025, 1, 1, 0, 0, 0, 0}, {2024, 12, 31, 23, 59, 59, 999}, 1},
        {{2025, 3, 1, 0, 0, 0, 0}, {2024, 3, 1, 0, 0, 0, 0}, 365LL * 86400000},
        {{2024, 3, 1, 0, 0, 0, 0}, {2023, 3, 1, 0, 0, 0, 0}, 366LL * 86400000},
        {{2026, 6, 1, 12, 0, 0, 0}, {2026, 6, 1, 12, 0, 1, 500}, -1500},
        {{2030, 1, 1, 0, 0, 0, 0}, {2020, 1, 1, 0, 0, 0, 0}, 3653LL * 86400000},
    };
    for (const BetweenCase& c : cases) {
        QV::DateTime a, b;
        a.Set(c.later[0], c.later[1], c.later[2], c.later[3], c.later[4], c.later[5], c.later[6]);
        b.Set(c.earlier[0], c.earlier[1], c.earlier[2], c.earlier[3], c.earlier[4], c.earlier[5], c.earlier[6]);
        EXPECT_EQ(QV::DateTime::MillisecondsBetween(a, b), c.ms) << c.later[0] << " vs " << c.earlier[0];
        EXPECT_EQ(QV::DateTime::MillisecondsBetween(b, a), -c.ms);
    }
}

}  // namespace qv_datetime_test
