// The mechanics timer and the mechanics time bookkeeping.
#include "engine/system/time/qv_TimerMechanics.h"

#include "engine/system/objects/qv_ProcessState.h"
#include "engine/system/time/qv_Time.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t kActivityWindowMs = 3000;

// The mechanics time's process-wide state. The step, the mechanics clock, the offset, the pause and
// the timing mode are read from any thread (relaxed atomics); the rest belongs to the main thread.
struct MechanicsTimeState {
    std::atomic<float> stepSeconds{0.0f};
    std::atomic<std::int32_t> mechanicsMs{0};
    std::atomic<float> mechanicsSeconds{0.0f};
    std::atomic<std::int32_t> timeOffset{0};
    std::atomic<bool> mechanicsPaused{false};
    std::atomic<int> timingMode{0};
    // Main thread only.
    qvIntervalTimer* timer = nullptr;
    std::vector<QV::ITimedCallback*> callbacks;
    std::multiset<std::int32_t> pending;
    std::multiset<std::pair<std::int32_t, std::uint8_t>> window;
    std::int32_t windowEarliest = 0;
    std::int32_t windowMinimum = 0;
    std::uint8_t windowFlag = 0;
};
MechanicsTimeState g_mechanicsTime;

}  // namespace

void qv_Time_ResetMechanicsState() { qv_ProcessState_Reset(g_mechanicsTime); }

// ---- The mechanics timer --------------------------------------------------------------------------

void qv_Time_SetMechanicsStep(float seconds) { g_mechanicsTime.stepSeconds.store(seconds, std::memory_order_relaxed); }
float qv_Time_GetMechanicsStep() { return g_mechanicsTime.stepSeconds.load(std::memory_order_relaxed); }
std::int32_t qv_Time_GetMechanicsStepMs() {
    return static_cast<std::int32_t>(std::lround(qv_Time_GetMechanicsStep() * 1000.0f));
}

qvIntervalTimer* qv_MechanicsTimer_Register() {
    // A stopped record is free again (any timer may have taken it since): register afresh.
    if (!g_mechanicsTime.timer || g_mechanicsTime.timer->state == kQvIntervalTimerFree) {
        g_mechanicsTime.timer = qv_IntervalTimer_Register(qv_Time_GetMechanicsStepMs());
        if (g_mechanicsTime.timer) g_mechanicsTime.timer->due = qv_Time_GetMechanicsMs();
    }
    return g_mechanicsTime.timer;
}

qvIntervalTimer* qv_MechanicsTimer_Get() { return g_mechanicsTime.timer; }

void qv_MechanicsTimer_Stop() {
    if (g_mechanicsTime.timer) g_mechanicsTime.timer->state = kQvIntervalTimerFree;
}

int qv_MechanicsTimer_Run() {
    if (!g_mechanicsTime.timer || g_mechanicsTime.timer->state != kQvIntervalTimerOwner) return 0;
    const int result = qv_IntervalTimer_Run(g_mechanicsTime.timer);
    g_mechanicsTime.mechanicsMs.store(g_mechanicsTime.timer->due, std::memory_order_relaxed);
    g_mechanicsTime.mechanicsSeconds.store(static_cast<float>(g_mechanicsTime.timer->due) * 0.001f, std::memory_order_relaxed);
    return result;
}

void qv_MechanicsTimer_Reset() {
    qv_Time_RestartAtZero();
    const std::int32_t period = qv_Time_GetMechanicsStepMs();
    // The first period boundary: 0 for any period of 1 ms or more.
    qv_Time_SetMechanicsMs(period > 0 ? period * ((period - 1) / period) : 0);
    if (g_mechanicsTime.timer && period > 0) g_mechanicsTime.timer->period = period;
}

// ---- Mechanics time bookkeeping -------------------------------------------------------------------

std::int32_t qv_Time_GetMechanicsMs() { return g_mechanicsTime.mechanicsMs.load(std::memory_order_relaxed); }
float qv_Time_GetMechanicsSeconds() { return g_mechanicsTime.mechanicsSeconds.load(std::memory_order_relaxed); }

void qv_Time_SetMechanicsMs(std::int32_t ms) {
    g_mechanicsTime.mechanicsMs.store(ms, std::memory_order_relaxed);
    g_mechanicsTime.mechanicsSeconds.store(static_cast<float>(ms) * 0.001f, std::memory_order_relaxed);
    if (g_mechanicsTime.timer) g_mechanicsTime.timer->due = ms;
}

std::int32_t qv_Time_GetMechanicsTimeOffset() { return g_mechanicsTime.timeOffset.load(std::memory_order_relaxed); }
void qv_Time_SetMechanicsTimeOffset(std::int32_t offset) { g_mechanicsTime.timeOffset.store(offset, std::memory_order_relaxed); }
bool qv_Time_IsMechanicsPaused() { return g_mechanicsTime.mechanicsPaused.load(std::memory_order_relaxed); }
void qv_Time_SetMechanicsPaused(bool paused) { g_mechanicsTime.mechanicsPaused.store(paused, std::memory_order_relaxed); }
int qv_Time_GetTimingMode() { return g_mechanicsTime.timingMode.load(std::memory_order_relaxed); }
void qv_Time_SetTimingMode(int mode) { g_mechanicsTime.timingMode.store(mode, std::memory_order_relaxed); }
bool qv_Time_IsTimingMode2() { return qv_Time_GetTimingMode() == 2; }
bool qv_Time_HasTimingMode() { return qv_Time_GetTimingMode() != 0; }

void qv_Timers_AddCallback(QV::ITimedCallback* callback) {
    if (callback && std::find(g_mechanicsTime.callbacks.begin(), g_mechanicsTime.callbacks.end(), callback) == g_mechanicsTime.callbacks.end()) {
        g_mechanicsTime.callbacks.push_back(callback);
    }
}

void qv_Timers_RemoveCallback(QV::ITimedCallback* callback) {
    g_mechanicsTime.callbacks.erase(std::remove(g_mechanicsTime.callbacks.begin(), g_mechanicsTime.callbacks.end(), callback), g_mechanicsTime.callbacks.end());
}

void qv_Timers_AddPendingTime(std::int32_t ms) { g_mechanicsTime.pending.insert(ms); }

void qv_Timers_DropPendingUpTo(std::int32_t ms) { g_mechanicsTime.pending.erase(g_mechanicsTime.pending.begin(), g_mechanicsTime.pending.upper_bound(ms)); }

std::size_t qv_Timers_GetPendingCount() { return g_mechanicsTime.pending.size(); }

std::int32_t qv_Timers_GetNextDueTime() {
    std::int32_t next = qv_Time_GetMechanicsMs();
    for (const QV::ITimedCallback* callback : g_mechanicsTime.callbacks) {
        if (callback->HasTarget()) next = std::min(next, callback->GetDueTime());
    }
    if (!g_mechanicsTime.pending.empty()) next = std::min(next, *g_mechanicsTime.pending.begin());
    return next;
}

void qv_ActivityWindow_Mark() {
    if (qv_Time_IsMechanicsPaused()) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    const std::int32_t offset = qv_Time_GetMechanicsTimeOffset();
    const std::int32_t t = now - offset;
    if (qv_Time_IsTimingMode2()) {
        if (t < g_mechanicsTime.windowEarliest) g_mechanicsTime.windowEarliest = std::max(t, g_mechanicsTime.windowMinimum + offset);
        return;
    }
    g_mechanicsTime.window.insert({t, g_mechanicsTime.windowFlag});
    // Entries are ordered by time: everything before the cut-off is at the front.
    g_mechanicsTime.window.erase(g_mechanicsTime.window.begin(), g_mechanicsTime.window.lower_bound({now - kActivityWindowMs, 0}));
}

void qv_ActivityWindow_SetEarliest(std::int32_t ms) { g_mechanicsTime.windowEarliest = ms; }
std::int32_t qv_ActivityWindow_GetEarliest() { return g_mechanicsTime.windowEarliest; }
void qv_ActivityWindow_SetMinimum(std::int32_t ms) { g_mechanicsTime.windowMinimum = ms; }
void qv_ActivityWindow_SetCurrentFlag(std::uint8_t flag) { g_mechanicsTime.windowFlag = flag; }
std::size_t qv_ActivityWindow_GetCount() { return g_mechanicsTime.window.size(); }

bool qv_ActivityWindow_GetEntry(std::size_t n, std::int32_t* ms, std::uint8_t* flag) {
    if (n >= g_mechanicsTime.window.size()) return false;
    const auto& entry = *std::next(g_mechanicsTime.window.begin(), static_cast<std::ptrdiff_t>(n));
    if (ms) *ms = entry.first;
    if (flag) *flag = entry.second;
    return true;
}

void qv_ActivityWindow_Clear() { g_mechanicsTime.window.clear(); }
