#include "engine/system/time/qv_VirtualClock.h"

#include <atomic>

#include "engine/system/time/qv_TimeState.h"
#include "engine/system/time/qv_Timer.h"

namespace {

// The clock's record: process-wide, as the clock source is. The step is 0 until installed.
struct VirtualClockState {
    std::atomic<std::uint64_t> nowMs{0};
    std::atomic<std::uint32_t> stepMs{0};
};

VirtualClockState& State() {
    static VirtualClockState state;
    return state;
}

std::uint32_t VirtualMilliseconds() { return static_cast<std::uint32_t>(qv_VirtualClock_NowMs()); }

constexpr std::uint64_t kStartMs = 1000;

// The counter counts microseconds of virtual time.
constexpr std::int64_t kCountsPerSecond = 1000000;

bool VirtualCounter(std::int64_t* value) {
    *value = static_cast<std::int64_t>(qv_VirtualClock_NowMs()) * (kCountsPerSecond / 1000);
    return true;
}

bool VirtualFrequency(std::int64_t* value) {
    *value = kCountsPerSecond;
    return true;
}

// Sleeping sleeps for real: the system clock's own sleep.
void RealSleepMs(std::uint32_t ms) { kQvSystemClockSource.sleepMs(ms); }

const qvClockSource kVirtualClockSource = {VirtualMilliseconds, VirtualCounter, VirtualFrequency, RealSleepMs};

}  // namespace

void qv_VirtualClock_Install(std::uint32_t stepMs) {
    // Not 0: the clocks take a reading of 0 for "none yet".
    State().nowMs.store(kStartMs, std::memory_order_relaxed);
    State().stepMs.store(stepMs > 0 ? stepMs : 1, std::memory_order_relaxed);
    qv_Timer_SetClockSource(&kVirtualClockSource);
}

void qv_VirtualClock_Uninstall() {
    State().stepMs.store(0, std::memory_order_relaxed);
    qv_Timer_SetClockSource(nullptr);
}

bool qv_VirtualClock_IsInstalled() { return State().stepMs.load(std::memory_order_relaxed) != 0; }

std::uint32_t qv_VirtualClock_GetStepMs() { return State().stepMs.load(std::memory_order_relaxed); }

void qv_VirtualClock_Advance() {
    const std::uint32_t step = State().stepMs.load(std::memory_order_relaxed);
    if (step) State().nowMs.fetch_add(step, std::memory_order_relaxed);
}

std::uint64_t qv_VirtualClock_NowMs() { return State().nowMs.load(std::memory_order_relaxed); }
