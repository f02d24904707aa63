// qv_Timer: the timer system, the engine's two raw time sources.
//
// A millisecond clock (32-bit, wrapping after about 49.7 days) is the base of the real and game clocks;
// a high-resolution counter with its frequency gives the microsecond clocks. qv_Timer_Init records the
// millisecond clock's value at start and the counter's value and frequency with the factors derived
// from them; every later read is relative to those.
//
// Both sources come from a qvClockSource, which is the system's monotonic clock unless a test installs
// its own (so clock behaviour can be driven step by step). The frame pacing also sleeps through it.
//
// Threads: qv_Timer_Init runs once on the main thread during engine start-up; the reads may come from
// any thread. The recorded values are atomics, so a read on another thread never sees a torn value.
#pragma once

#include <cstdint>

// Where the engine's time comes from. Every entry must be set.
struct qvClockSource {
    // The millisecond clock: any base, wraps at 2^32.
    std::uint32_t (*milliseconds)();
    // The high-resolution counter; false when there is none (the microsecond clocks then read 0).
    bool (*counter)(std::int64_t* value);
    // The counter's counts per second; false when there is no counter.
    bool (*frequency)(std::int64_t* value);
    // Sleeps the calling thread for the given milliseconds (0 gives the processor up once).
    void (*sleepMs)(std::uint32_t ms);
};

// Installs a clock source (it must stay valid until replaced); null puts back the system clock
// (CLOCK_MONOTONIC: milliseconds, and nanoseconds with a frequency of 1,000,000,000). Call
// qv_Timer_Init afterwards so the recorded start values come from the new source.
void qv_Timer_SetClockSource(const qvClockSource* source);
// The source in use.
const qvClockSource& qv_Timer_GetClockSource();

// Starts the timer system: records the counter's frequency, start count and derived factors when there
// is a counter, and the millisecond clock's value at start. Returns that millisecond base.
std::uint32_t qv_Timer_Init();
// Returns the timer system to its state before start-up: the system clock source and nothing recorded.
void qv_Timer_ResetState();

// Microseconds since qv_Timer_Init: (counter - start count) x microseconds per count, in double.
// 0 while the clocks are not running or without a counter.
std::uint64_t qv_Timer_GetMicroseconds();
// The counter in whole microseconds from its own origin (counter / counts per microsecond); same
// conditions as qv_Timer_GetMicroseconds. Frame pacing waits on it.
std::uint64_t qv_Timer_GetAbsoluteMicroseconds();
// The system's monotonic clock in microseconds (from its own origin), whatever clock source is installed:
// the wall time a person reads, such as a load time or a benchmark's frame periods, which a virtual clock
// (a run that must step the same way on every machine) does not move. Nothing the game simulates may
// depend on it.
std::uint64_t qv_Timer_GetWallMicroseconds();
// The raw counter and its frequency (0 without a counter).
std::int64_t qv_Timer_ReadCounter();
std::int64_t qv_Timer_ReadFrequency();
// Whole milliseconds of the counter since its base (0 before qv_Timer_Init, while the clocks are not
// running and without a counter). The base is the start count, moved on by whole chunks of
// frequency x 4,294,967 counts once a reading passes one, so the reading restarts low about every
// 49.7 days.
std::int32_t qv_Timer_GetMilliseconds();

// What qv_Timer_Init recorded.
bool qv_Timer_HasCounter();
// The millisecond clock's value at start: the base of the real clock.
std::uint32_t qv_Timer_GetMillisecondBase();
// The millisecond clock now (raw, not relative to the base).
std::uint32_t qv_Timer_ReadMilliseconds();
// Sleeps through the clock source.
void qv_Timer_SleepMs(std::uint32_t ms);
