// The timer system over the installed clock source.
#include "engine/system/time/qv_Timer.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/time/qv_TimeState.h"
#include "engine/system/time/qv_Time.h"

#include <atomic>
#include <ctime>
#include <sched.h>

namespace {

// The sum is made in 64 bits and only then cut to 32, so the result wraps cleanly at 2^32:
// 4,294,967 s and 296 ms make 4,294,967,296, which reads as 0.
std::uint32_t SystemMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

bool SystemCounter(std::int64_t* value) {
    timespec ts{};
    // On failure the caller's value stays unwritten, so callers must look at the result first.
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
    *value = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return true;
}

bool SystemFrequency(std::int64_t* value) {
    *value = 1000000000;
    return true;
}

void SystemSleepMs(std::uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    // The split keeps the nanosecond field below one second, as nanosleep requires: 1500 ms
    // becomes 1 s and 500,000,000 ns.
    timespec ts{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    // nanosleep writes the unslept time back into ts, so each retry asks only for what is left.
    while (nanosleep(&ts, &ts) != 0) {
        // Interrupted by a signal: sleep the rest.
    }
}

}  // namespace

// The entries are matched by position, so their order must follow the fields of qvClockSource.
const qvClockSource kQvSystemClockSource = {SystemMilliseconds, SystemCounter, SystemFrequency, SystemSleepMs};

// Calls SystemCounter directly, not the installed source, and needs neither qv_Timer_Init nor
// running clocks. A failed read gives 0.
std::uint64_t qv_Timer_GetWallMicroseconds() {
    std::int64_t ns = 0;
    return SystemCounter(&ns) ? static_cast<std::uint64_t>(ns) / 1000u : 0;
}

namespace {

// Counts in one chunk of the millisecond reading: about 49.7 days, so that delta x 1000 stays far
// below 2^63 for any counter frequency up to 2^31 per second.
constexpr std::int64_t kSecondsPerChunk = 4294967;

template <class T>
T Load(const std::atomic<T>& a) {
    // Relaxed order protects each value by itself; it promises nothing about how two fields read
    // one after the other fit together.
    return a.load(std::memory_order_relaxed);
}

bool ReadCounter(std::int64_t* value) {
    // The recorded flag is tested first, so the source's counter is not called before
    // qv_Timer_Init or when that found no counter.
    return Load(qv_Time_State().timer.hasCounter) && qv_Timer_GetClockSource().counter(value);
}

}  // namespace

void qv_Timer_SetClockSource(const qvClockSource* source) {
    // The release store pairs with the acquire load in qv_Timer_GetClockSource: a thread that gets
    // the new pointer also sees what was written to the source before it was installed.
    qv_Time_State().timer.source.store(source ? source : &kQvSystemClockSource, std::memory_order_release);
}

void qv_Timer_ResetState() { qv_ProcessState_Reset(qv_Time_State().timer); }

const qvClockSource& qv_Timer_GetClockSource() {
    return *qv_Time_State().timer.source.load(std::memory_order_acquire);
}

std::uint32_t qv_Timer_Init() {
    qvTimerState& timer = qv_Time_State().timer;
    const qvClockSource& src = qv_Timer_GetClockSource();
    std::int64_t frequency = 0;
    std::int64_t start = 0;
    // A counter counts as present only if both calls succeed and the frequency is positive,
    // because the factors below divide by it.
    const bool has = src.frequency(&frequency) && frequency > 0 && src.counter(&start);
    if (has) {
        timer.frequency.store(frequency, std::memory_order_relaxed);
        timer.startCount.store(start, std::memory_order_relaxed);
        timer.msCounterBase.store(start, std::memory_order_relaxed);
        // Whole counts only: 24,000,000 per second gives 24, and a counter slower than 1,000,000
        // per second gives 0, which makes qv_Timer_GetAbsoluteMicroseconds answer 0.
        timer.countsPerUs.store(frequency / 1000000, std::memory_order_relaxed);
        timer.msPerCount.store(1.0f / (static_cast<float>(frequency) * 0.001f), std::memory_order_relaxed);
        timer.usPerCount.store(1.0f / (static_cast<float>(frequency) * 0.000001f), std::memory_order_relaxed);
    }
    // Without a counter the fields above keep their earlier values; this flag is what stops the
    // readers from using them.
    timer.hasCounter.store(has, std::memory_order_relaxed);
    const std::uint32_t base = src.milliseconds();
    timer.msBase.store(base, std::memory_order_relaxed);
    return base;
}

std::uint64_t qv_Timer_GetMicroseconds() {
    qvTimerState& timer = qv_Time_State().timer;
    std::int64_t now = 0;
    if (!qv_Time_AreClocksRunning() || !ReadCounter(&now)) return 0;
    // The start count is taken off in integers, before the change to double, so a large counter
    // value loses no digits. At 1,000,000,000 counts per second, 5,000,000 counts give about 5000.
    const double us = static_cast<double>(now - Load(timer.startCount)) * static_cast<double>(Load(timer.usPerCount));
    // A counter behind the start count reads 0; converting a negative double to an unsigned type
    // would be undefined.
    return us > 0.0 ? static_cast<std::uint64_t>(us) : 0;
}

std::uint64_t qv_Timer_GetAbsoluteMicroseconds() {
    std::int64_t now = 0;
    const std::int64_t per_us = Load(qv_Time_State().timer.countsPerUs);
    if (!qv_Time_AreClocksRunning() || per_us <= 0 || !ReadCounter(&now) || now < 0) return 0;
    return static_cast<std::uint64_t>(now / per_us);
}

std::int64_t qv_Timer_ReadCounter() {
    std::int64_t now = 0;
    return ReadCounter(&now) ? now : 0;
}

std::int64_t qv_Timer_ReadFrequency() {
    qvTimerState& timer = qv_Time_State().timer;
    return Load(timer.hasCounter) ? Load(timer.frequency) : 0;
}

std::int32_t qv_Timer_GetMilliseconds() {
    qvTimerState& timer = qv_Time_State().timer;
    std::int64_t now = 0;
    const std::int64_t frequency = Load(timer.frequency);
    if (!qv_Time_AreClocksRunning() || frequency <= 0 || !ReadCounter(&now)) return 0;
    // Past a whole chunk the base moves on by whole chunks, so the reading starts again from a low
    // value about every 49.7 days instead of overflowing. Readers on other threads may move it at the
    // same time: a lost exchange means another reader moved it to the same place.
    const std::int64_t chunk = frequency * kSecondsPerChunk;
    std::int64_t base = timer.msCounterBase.load(std::memory_order_relaxed);
    std::int64_t delta = now - base;
    if (delta > chunk) {
        // Taking 1 off first leaves a delta between 1 and one chunk. A delta of 2.5 chunks moves
        // the base by 2 and leaves 0.5; exactly 2 chunks moves it by 1 and leaves a whole one.
        const std::int64_t moved = (delta - 1) / chunk * chunk;
        delta -= moved;
        timer.msCounterBase.compare_exchange_strong(base, base + moved, std::memory_order_relaxed);
    }
    return static_cast<std::int32_t>(delta * 1000 / frequency);
}

bool qv_Timer_HasCounter() { return Load(qv_Time_State().timer.hasCounter); }

std::uint32_t qv_Timer_GetMillisecondBase() { return Load(qv_Time_State().timer.msBase); }

std::uint32_t qv_Timer_ReadMilliseconds() { return qv_Timer_GetClockSource().milliseconds(); }

void qv_Timer_SleepMs(std::uint32_t ms) { qv_Timer_GetClockSource().sleepMs(ms); }
