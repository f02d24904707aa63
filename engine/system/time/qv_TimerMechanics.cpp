// The mechanics timer and the mechanics time bookkeeping.
#include "engine/system/time/qv_TimerMechanics.h"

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

std::atomic<float> g_step_seconds{0.0f};
std::atomic<std::int32_t> g_mechanics_ms{0};
std::atomic<float> g_mechanics_seconds{0.0f};
std::atomic<std::int32_t> g_time_offset{0};
std::atomic<bool> g_mechanics_paused{false};
std::atomic<int> g_timing_mode{0};

// Main thread only.
qvIntervalTimer* g_timer = nullptr;
std::vector<QV::ITimedCallback*> g_callbacks;
std::multiset<std::int32_t> g_pending;
std::multiset<std::pair<std::int32_t, std::uint8_t>> g_window;
std::int32_t g_window_earliest = 0;
std::int32_t g_window_minimum = 0;
std::uint8_t g_window_flag = 0;

}  // namespace

// ---- The mechanics timer --------------------------------------------------------------------------

void qv_Time_SetMechanicsStep(float seconds) { g_step_seconds.store(seconds, std::memory_order_relaxed); }
float qv_Time_GetMechanicsStep() { return g_step_seconds.load(std::memory_order_relaxed); }
std::int32_t qv_Time_GetMechanicsStepMs() {
    return static_cast<std::int32_t>(std::lround(qv_Time_GetMechanicsStep() * 1000.0f));
}

qvIntervalTimer* qv_MechanicsTimer_Register() {
    // A stopped record is free again (any timer may have taken it since): register afresh.
    if (!g_timer || g_timer->state == kQvIntervalTimerFree) {
        g_timer = qv_IntervalTimer_Register(qv_Time_GetMechanicsStepMs());
        if (g_timer) g_timer->due = qv_Time_GetMechanicsMs();
    }
    return g_timer;
}

qvIntervalTimer* qv_MechanicsTimer_Get() { return g_timer; }

void qv_MechanicsTimer_Stop() {
    if (g_timer) g_timer->state = kQvIntervalTimerFree;
}

int qv_MechanicsTimer_Run() {
    if (!g_timer || g_timer->state != kQvIntervalTimerOwner) return 0;
    const int result = qv_IntervalTimer_Run(g_timer);
    g_mechanics_ms.store(g_timer->due, std::memory_order_relaxed);
    g_mechanics_seconds.store(static_cast<float>(g_timer->due) * 0.001f, std::memory_order_relaxed);
    return result;
}

void qv_MechanicsTimer_Reset() {
    qv_Time_RestartAtZero();
    const std::int32_t period = qv_Time_GetMechanicsStepMs();
    // The first period boundary: 0 for any period of 1 ms or more.
    qv_Time_SetMechanicsMs(period > 0 ? period * ((period - 1) / period) : 0);
    if (g_timer && period > 0) g_timer->period = period;
}

// ---- Mechanics time bookkeeping -------------------------------------------------------------------

std::int32_t qv_Time_GetMechanicsMs() { return g_mechanics_ms.load(std::memory_order_relaxed); }
float qv_Time_GetMechanicsSeconds() { return g_mechanics_seconds.load(std::memory_order_relaxed); }

void qv_Time_SetMechanicsMs(std::int32_t ms) {
    g_mechanics_ms.store(ms, std::memory_order_relaxed);
    g_mechanics_seconds.store(static_cast<float>(ms) * 0.001f, std::memory_order_relaxed);
    if (g_timer) g_timer->due = ms;
}

std::int32_t qv_Time_GetMechanicsTimeOffset() { return g_time_offset.load(std::memory_order_relaxed); }
void qv_Time_SetMechanicsTimeOffset(std::int32_t offset) { g_time_offset.store(offset, std::memory_order_relaxed); }
bool qv_Time_IsMechanicsPaused() { return g_mechanics_paused.load(std::memory_order_relaxed); }
void qv_Time_SetMechanicsPaused(bool paused) { g_mechanics_paused.store(paused, std::memory_order_relaxed); }
int qv_Time_GetTimingMode() { return g_timing_mode.load(std::memory_order_relaxed); }
void qv_Time_SetTimingMode(int mode) { g_timing_mode.store(mode, std::memory_order_relaxed); }
bool qv_Time_IsTimingMode2() { return qv_Time_GetTimingMode() == 2; }
bool qv_Time_HasTimingMode() { return qv_Time_GetTimingMode() != 0; }

void qv_Timers_AddCallback(QV::ITimedCallback* callback) {
    if (callback && std::find(g_callbacks.begin(), g_callbacks.end(), callback) == g_callbacks.end()) {
        g_callbacks.push_back(callback);
    }
}

void qv_Timers_RemoveCallback(QV::ITimedCallback* callback) {
    g_callbacks.erase(std::remove(g_callbacks.begin(), g_callbacks.end(), callback), g_callbacks.end());
}

void qv_Timers_AddPendingTime(std::int32_t ms) { g_pending.insert(ms); }

void qv_Timers_DropPendingUpTo(std::int32_t ms) { g_pending.erase(g_pending.begin(), g_pending.upper_bound(ms)); }

std::size_t qv_Timers_GetPendingCount() { return g_pending.size(); }

std::int32_t qv_Timers_GetNextDueTime() {
    std::int32_t next = qv_Time_GetMechanicsMs();
    for (const QV::ITimedCallback* callback : g_callbacks) {
        if (callback->HasTarget()) next = std::min(next, callback->GetDueTime());
    }
    if (!g_pending.empty()) next = std::min(next, *g_pending.begin());
    return next;
}

void qv_ActivityWindow_Mark() {
    if (qv_Time_IsMechanicsPaused()) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    const std::int32_t offset = qv_Time_GetMechanicsTimeOffset();
    const std::int32_t t = now - offset;
    if (qv_Time_IsTimingMode2()) {
        if (t < g_window_earliest) g_window_earliest = std::max(t, g_window_minimum + offset);
        return;
    }
    g_window.insert({t, g_window_flag});
    // Entries are ordered by time: everything before the cut-off is at the front.
    g_window.erase(g_window.begin(), g_window.lower_bound({now - kActivityWindowMs, 0}));
}

void qv_ActivityWindow_SetEarliest(std::int32_t ms) { g_window_earliest = ms; }
std::int32_t qv_ActivityWindow_GetEarliest() { return g_window_earliest; }
void qv_ActivityWindow_SetMinimum(std::int32_t ms) { g_window_minimum = ms; }
void qv_ActivityWindow_SetCurrentFlag(std::uint8_t flag) { g_window_flag = flag; }
std::size_t qv_ActivityWindow_GetCount() { return g_window.size(); }

bool qv_ActivityWindow_GetEntry(std::size_t n, std::int32_t* ms, std::uint8_t* flag) {
    if (n >= g_window.size()) return false;
    const auto& entry = *std::next(g_window.begin(), static_cast<std::ptrdiff_t>(n));
    if (ms) *ms = entry.first;
    if (flag) *flag = entry.second;
    return true;
}

void qv_ActivityWindow_Clear() { g_window.clear(); }
