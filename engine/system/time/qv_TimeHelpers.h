// qv_TimeHelpers: small helpers around the clocks: a countdown, real time since the previous call,
// waves, calendar date and time, and sleeps.
//
// The countdown and each since-previous-call helper keep one process-wide state and so serve one caller
// each; the date text is one shared buffer (not for concurrent use). The rest keep no state.
#pragma once

#include <cstdint>

// ---- Countdown and elapsed time -------------------------------------------------------------------

// Counts value (seconds) down by the real time since the previous tick of the same countdown: the
// helper remembers the last value it wrote and when; a tick whose value is not that value (a new
// countdown) subtracts nothing, and a gap of over a second counts as 0.1 s (a stall is not charged to
// the countdown). Returns true when the value has run out (<= 0).
bool qv_CountdownTimer_Tick(float& value);
// Real time since the previous call of the same helper, capped at 100 s and at 100 ms.
float qv_Time_SecondsSinceLastCall();
std::int32_t qv_Time_MsSinceLastCall();
// Forgets what the countdown and the since-previous-call helpers remember.
void qv_TimeHelpers_ResetState();

// ---- Waves (frequency in Hz, phase in percent of a cycle, duty in percent) --------------------------

// The position in the cycle at time t (seconds), in [0, 1).
float qv_Wave_Fraction(float frequency, float phase, float t);
// sin of the cycle position x 360 degrees.
float qv_Wave_Sine(float frequency, float phase, float t);
float qv_Wave_SineGameTime(float frequency, float phase);
float qv_Wave_SineFrameTime(float frequency, float phase);
// True during the first duty percent of each cycle.
bool qv_Wave_Pulse(float frequency, float phase, float duty, float t);
bool qv_Wave_PulseGameTime(float frequency, float phase, float duty);
bool qv_Wave_PulseFrameTime(float frequency, float phase, float duty);

// ---- Calendar ------------------------------------------------------------------------------------

// Seconds since 1970 (0 for an earlier clock).
std::int64_t qv_Time_CalendarSeconds();
// The local date and time as "%d/%m/%Y %H:%M:%S" in a shared 64-character buffer, overwritten by the
// next call.
const char* qv_Time_LocalDateTimeText();
// The local clock time: hours 0..23, or with twelve_hour set 1..12 and *pm told (pm may be null).
void qv_Time_GetLocalClock(bool twelve_hour, int* hours, int* minutes, int* seconds, bool* pm);
// Today's date in UTC: day 1..31, month 1..12, four-digit year.
void qv_Time_GetUTCDate(int* day, int* month, int* year);
// Days from the first date to the second (negative when the second is earlier), over the Gregorian
// calendar.
std::int32_t qv_Time_DaysBetween(int day1, int month1, int year1, int day2, int month2, int year2);

// ---- Sleeps: nothing for 0 or less, else the whole milliseconds, at least 1 ------------------------

void qv_SleepMicroseconds(std::int64_t us);
void qv_SleepMs(std::int32_t ms);
void qv_SleepSeconds(float seconds);
