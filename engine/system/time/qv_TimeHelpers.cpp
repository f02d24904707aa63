// Countdown, elapsed-time, wave, calendar and sleep helpers.
#include "engine/system/time/qv_TimeHelpers.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/time/qv_TimeState.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Days since 1 March of year 0 in the proleptic Gregorian calendar (any fixed origin will do).
std::int64_t DayNumber(int day, int month, int year) {
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    // Integer division truncates toward zero, so negative years are shifted by 399 to round down;
    // year -1 falls in era -1 with yoe 399, keeping yoe in 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;  // March = 0
    // Yields the days before the month without a table: April (mp 1) gives 155 / 5 = 31, May (mp
    // 2) gives 308 / 5 = 61.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

void SleepWholeMs(double ms) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // times.
    if (!(ms > 0.0)) return;
    const double whole = std::floor(ms);
    // The upper limit is applied before the cast, because converting a double outside the range of
    // the target integer is undefined. 0.4 ms becomes 1 and 2.9 ms becomes 2.
    const std::uint32_t n = whole < 1.0 ? 1u : (whole > 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(whole));
    qv_Timer_SleepMs(n);
}

}  // namespace

void qv_TimeHelpers_ResetState() { qv_ProcessState_Reset(qv_Time_State().helpers); }

// ---- Countdown and elapsed time -------------------------------------------------------------------

bool qv_CountdownTimer_Tick(float& value) {
    qvTimeHelperState& helpers = qv_Time_State().helpers;
    const std::int32_t now = qv_Time_GetRealTimeMs();
    // Exact float equality is intended: the caller must hand back the value untouched between
    // ticks. With 3.0 remembered and 16 ms gone, 3.0 becomes 2.984; after a gap of 1500 ms it
    // becomes 2.9.
    if (value == helpers.countdownValue.load(std::memory_order_relaxed)) {
        const std::int32_t elapsed = now - helpers.countdownTime.load(std::memory_order_relaxed);
        value -= elapsed > 1000 ? 0.1f : static_cast<float>(elapsed) * 0.001f;
    }
    // Stored after the subtraction, so the next tick compares against what the caller now holds.
    helpers.countdownValue.store(value, std::memory_order_relaxed);
    helpers.countdownTime.store(now, std::memory_order_relaxed);
    return value <= 0.0f;
}

float qv_Time_SecondsSinceLastCall() {
    const std::int32_t now = qv_Time_GetRealTimeMs();
    // The exchange reads the old stamp and leaves the new one in a single step, so no interval is
    // counted twice. qv_Time_MsSinceLastCall has its own stamp, and neither helper disturbs the
    // other.
    const std::int32_t elapsed =
        now - qv_Time_State().helpers.sinceCallSPrev.exchange(now, std::memory_order_relaxed);
    const float seconds = static_cast<float>(elapsed) * 0.001f;
    return seconds > 100.0f ? 100.0f : seconds;
}

std::int32_t qv_Time_MsSinceLastCall() {
    const std::int32_t now = qv_Time_GetRealTimeMs();
    const std::int32_t elapsed =
        now - qv_Time_State().helpers.sinceCallMsPrev.exchange(now, std::memory_order_relaxed);
    return elapsed > 100 ? 100 : elapsed;
}

// ---- Waves ---------------------------------------------------------------------------------------

float qv_Wave_Fraction(float frequency, float phase, float t) {
    // The phase is turned from percent of a cycle into seconds, so frequency must not be 0.
    // Frequency 2, phase 25 and t 0.25 give (0.25 + 0.125) * 2 = 0.75. Taking off the floor also
    // wraps negative times upward: -0.25 becomes 0.75.
    const float x = (t + phase * 0.01f / frequency) * frequency;
    return x - std::floor(x);
}

float qv_Wave_Sine(float frequency, float phase, float t) {
    return static_cast<float>(std::sin(static_cast<double>(qv_Wave_Fraction(frequency, phase, t)) * 2.0 * kPi));
}
// Follows the game clock and so holds still while the game is paused; the frame-time variant takes
// the recording's time during replay playback.
float qv_Wave_SineGameTime(float frequency, float phase) { return qv_Wave_Sine(frequency, phase, qv_Time_GetGameTime()); }
float qv_Wave_SineFrameTime(float frequency, float phase) { return qv_Wave_Sine(frequency, phase, qv_Time_GetFrameTime()); }

bool qv_Wave_Pulse(float frequency, float phase, float duty, float t) {
    // The comparison is strict, so a duty of 0 never pulses. With duty 25 a fraction of 0.2 is on
    // and 0.3 is off.
    return duty * 0.01f > qv_Wave_Fraction(frequency, phase, t);
}
bool qv_Wave_PulseGameTime(float frequency, float phase, float duty) {
    return qv_Wave_Pulse(frequency, phase, duty, qv_Time_GetGameTime());
}
bool qv_Wave_PulseFrameTime(float frequency, float phase, float duty) {
    return qv_Wave_Pulse(frequency, phase, duty, qv_Time_GetFrameTime());
}

// ---- Calendar ------------------------------------------------------------------------------------

std::int64_t qv_Time_CalendarSeconds() {
    const std::time_t now = std::time(nullptr);
    // std::time reports failure as -1, which also ends up as 0 here.
    return now > 0 ? static_cast<std::int64_t>(now) : 0;
}

const char* qv_Time_LocalDateTimeText() {
    qvTimeHelperState& helpers = qv_Time_State().helpers;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // strftime returns 0 when the text does not fit and leaves the buffer's contents unspecified,
    // so either failure yields an empty string.
    if (!localtime_r(&now, &local) ||
        std::strftime(helpers.dateTimeText, sizeof helpers.dateTimeText, "%d/%m/%Y %H:%M:%S", &local) == 0) {
        helpers.dateTimeText[0] = '\0';
    }
    return helpers.dateTimeText;
}

void qv_Time_GetLocalClock(bool twelve_hour, int* hours, int* minutes, int* seconds, bool* pm) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    int h = local.tm_hour;
    if (twelve_hour) {
        // Must be taken before the hour is reduced below. Hour 0 becomes 12 with pm false, 12
        // stays 12 with pm true, and 13 becomes 1 with pm true. In 24-hour mode pm is left
        // unwritten.
        if (pm) *pm = h >= 12;
        h %= 12;
        if (h == 0) h = 12;
    }
    if (hours) *hours = h;
    if (minutes) *minutes = local.tm_min;
    if (seconds) *seconds = local.tm_sec;
}

void qv_Time_GetUTCDate(int* day, int* month, int* year) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    if (day) *day = utc.tm_mday;
    // The C library counts months from 0 and years from 1900, hence the two offsets.
    if (month) *month = utc.tm_mon + 1;
    if (year) *year = utc.tm_year + 1900;
}

std::int32_t qv_Time_DaysBetween(int day1, int month1, int year1, int day2, int month2, int year2) {
    // The arbitrary origin of DayNumber cancels out in the difference: 28 February 2024 to 1 March
    // 2024 gives 2, and equal dates give 0.
    return static_cast<std::int32_t>(DayNumber(day2, month2, year2) - DayNumber(day1, month1, year1));
}

// ---- Sleeps --------------------------------------------------------------------------------------

void qv_SleepMicroseconds(std::int64_t us) { SleepWholeMs(static_cast<double>(us) * 0.001); }
void qv_SleepMs(std::int32_t ms) { SleepWholeMs(static_cast<double>(ms)); }
void qv_SleepSeconds(float seconds) { SleepWholeMs(static_cast<double>(seconds) * 1000.0); }
