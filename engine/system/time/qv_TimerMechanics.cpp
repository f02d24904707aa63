// The mechanics timer and the mechanics time bookkeeping.
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/time/qv_VirtualClock.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/time/qv_TimeState.h"
#include "engine/system/time/qv_Time.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace {

// Width of the activity window in milliseconds of mechanics time; qv_ActivityWindow_Mark trims by
// it.
constexpr std::int32_t kActivityWindowMs = 3000;

}  // namespace

void qv_Time_ResetMechanicsState() { qv_ProcessState_Reset(qv_Time_State().mechanics); }

// ---- The mechanics timer --------------------------------------------------------------------------

void qv_Time_SetMechanicsStep(float seconds) {
    // A registered timer keeps its period when the step changes; qv_MechanicsTimer_Reset is what
    // carries the new step over to it.
    qv_Time_State().mechanics.stepSeconds.store(seconds, std::memory_order_relaxed);
}
float qv_Time_GetMechanicsStep() {
    return qv_Time_State().mechanics.stepSeconds.load(std::memory_order_relaxed);
}
std::int32_t qv_Time_GetMechanicsStepMs() {
    // Rounds to the nearest millisecond: a step of 1/60 s gives 17, where a plain cast would give
    // 16. A step under half a millisecond gives 0, which qv_IntervalTimer_Register refuses.
    return static_cast<std::int32_t>(std::lround(qv_Time_GetMechanicsStep() * 1000.0f));
}

// Calling this again while the timer is registered returns the same record, with its period and
// due time untouched. The result is null when the step rounds to 0 or the table is full.
qvIntervalTimer* qv_MechanicsTimer_Register() {
    qvMechanicsTimeState& mechanics = qv_Time_State().mechanics;
    // A stopped record is free again (any timer may have taken it since): register afresh.
    if (!mechanics.timer || mechanics.timer->state == kQvIntervalTimerFree) {
        mechanics.timer = qv_IntervalTimer_Register(qv_Time_GetMechanicsStepMs());
        // Stepping takes up from the current mechanics time. If that is 0, the due time counts as
        // unset and the first run derives it from the frame clock.
        if (mechanics.timer) mechanics.timer->due = qv_Time_GetMechanicsMs();
    }
    return mechanics.timer;
}

qvIntervalTimer* qv_MechanicsTimer_Get() { return qv_Time_State().mechanics.timer; }

void qv_MechanicsTimer_Stop() {
    qvMechanicsTimeState& mechanics = qv_Time_State().mechanics;
    if (mechanics.timer) mechanics.timer->state = kQvIntervalTimerFree;
}

int qv_MechanicsTimer_Run() {
    qvMechanicsTimeState& mechanics = qv_Time_State().mechanics;
    if (!mechanics.timer || mechanics.timer->state != kQvIntervalTimerOwner) return 0;
    const int result = qv_IntervalTimer_Run(mechanics.timer);
    // The mechanics clock is the timer's due time, so it can stand ahead of the frame clock by
    // part of a period: with period 10, due 1000 and frame time 1003, one step sets it to 1010. It
    // is stored after the run, so a step call-back that reads the mechanics time still gets the
    // earlier value unless it set the time itself.
    mechanics.mechanicsMs.store(mechanics.timer->due, std::memory_order_relaxed);
    mechanics.mechanicsSeconds.store(static_cast<float>(mechanics.timer->due) * 0.001f, std::memory_order_relaxed);
    return result;
}

void qv_MechanicsTimer_Reset() {
    qvMechanicsTimeState& mechanics = qv_Time_State().mechanics;
    qv_Time_RestartAtZero();
    const std::int32_t period = qv_Time_GetMechanicsStepMs();
    // The first period boundary: 0 for any period of 1 ms or more.
    qv_Time_SetMechanicsMs(period > 0 ? period * ((period - 1) / period) : 0);
    // A period of 0 is not passed on; the timer then keeps the one it has.
    if (mechanics.timer && period > 0) mechanics.timer->period = period;
}

// ---- Mechanics time bookkeeping -------------------------------------------------------------------

std::int32_t qv_Time_GetMechanicsMs() {
    return qv_Time_State().mechanics.mechanicsMs.load(std::memory_order_relaxed);
}
float qv_Time_GetMechanicsSeconds() {
    return qv_Time_State().mechanics.mechanicsSeconds.load(std::memory_order_relaxed);
}

// Keeps three values together: the milliseconds, the same time in seconds and the timer's due
// time. Changing the clock without the due time would be undone by the next qv_MechanicsTimer_Run,
// which copies the due time back. The two stores are separate, so another thread may briefly see
// new milliseconds with old seconds.
void qv_Time_SetMechanicsMs(std::int32_t ms) {
    qvMechanicsTimeState& mechanics = qv_Time_State().mechanics;
    mechanics.mechanicsMs.store(ms, std::memory_order_relaxed);
    mechanics.mechanicsSeconds.store(static_cast<float>(ms) * 0.001f, std::memory_order_relaxed);
    if (mechanics.timer) mechanics.timer->due = ms;
}

std::int32_t qv_Time_GetMechanicsTimeOffset() {
    return qv_Time_State().mechanics.timeOffset.load(std::memory_order_relaxed);
}
void qv_Time_SetMechanicsTimeOffset(std::int32_t offset) {
    qv_Time_State().mechanics.timeOffset.store(offset, std::memory_order_relaxed);
}
bool qv_Time_IsMechanicsPaused() {
    return qv_Time_State().mechanics.mechanicsPaused.load(std::memory_order_relaxed);
}
void qv_Time_SetMechanicsPaused(bool paused) {
    // The flag does not stop qv_MechanicsTimer_Run, which does not look at it; here it makes
    // qv_ActivityWindow_Mark do nothing.
    qv_Time_State().mechanics.mechanicsPaused.store(paused, std::memory_order_relaxed);
}
int qv_Time_GetTimingMode() { return qv_Time_State().mechanics.timingMode.load(std::memory_order_relaxed); }
void qv_Time_SetTimingMode(int mode) {
    qv_Time_State().mechanics.timingMode.store(mode, std::memory_order_relaxed);
}
bool qv_Time_IsTimingMode2() { return qv_Time_GetTimingMode() == 2; }
bool qv_Time_HasTimingMode() { return qv_Time_GetTimingMode() != 0; }

void qv_Time_SetRepeatableSteps(bool repeatable) {
    qv_Time_State().mechanics.repeatableSteps.store(repeatable, std::memory_order_relaxed);
}
bool qv_Time_AreStepsRepeatable() {
    // An installed virtual clock makes steps repeatable by itself, so clearing the flag does not
    // turn this off while one is in place.
    return qv_Time_State().mechanics.repeatableSteps.load(std::memory_order_relaxed) || qv_VirtualClock_IsInstalled();
}

void qv_Timers_AddCallback(QV::ITimedCallback* callback) {
    qvMechanicsTimeState& mechanics = qv_Time_State().mechanics;
    // Null and repeated pointers are ignored. The list does not own its objects, so a call-back
    // must be removed before it is destroyed: qv_Timers_GetNextDueTime calls through every pointer
    // in it.
    if (callback &&
        std::find(mechanics.callbacks.begin(), mechanics.callbacks.end(), callback) == mechanics.callbacks.end()) {
        mechanics.callbacks.push_back(callback);
    }
}

void qv_Timers_RemoveCallback(QV::ITimedCallback* callback) {
    qvMechanicsTimeState& mechanics = qv_Time_State().mechanics;
    mechanics.callbacks.erase(std::remove(mechanics.callbacks.begin(), mechanics.callbacks.end(), callback),
                              mechanics.callbacks.end());
}

// Equal times are kept as separate entries, so adding the same time twice raises the count by two.
void qv_Timers_AddPendingTime(std::int32_t ms) { qv_Time_State().mechanics.pending.insert(ms); }

void qv_Timers_DropPendingUpTo(std::int32_t ms) {
    qvMechanicsTimeState& mechanics = qv_Time_State().mechanics;
    // The bound is inclusive and takes all duplicates: dropping up to 200 from 100, 200, 200, 300
    // leaves 300.
    mechanics.pending.erase(mechanics.pending.begin(), mechanics.pending.upper_bound(ms));
}

std::size_t qv_Timers_GetPendingCount() { return qv_Time_State().mechanics.pending.size(); }

std::int32_t qv_Timers_GetNextDueTime() {
    qvMechanicsTimeState& mechanics = qv_Time_State().mechanics;
    // Starting from the mechanics time means the answer is never later than that. At 5000, a
    // call-back due at 4800 and a pending time of 4900 give 4800; if everything is due later, the
    // answer is 5000.
    std::int32_t next = qv_Time_GetMechanicsMs();
    for (const QV::ITimedCallback* callback : mechanics.callbacks) {
        if (callback->HasTarget()) next = std::min(next, callback->GetDueTime());
    }
    // The set is ordered, so its first entry is the smallest.
    if (!mechanics.pending.empty()) next = std::min(next, *mechanics.pending.begin());
    return next;
}

void qv_ActivityWindow_Mark() {
    qvMechanicsTimeState& mechanics = qv_Time_State().mechanics;
    if (qv_Time_IsMechanicsPaused()) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    const std::int32_t offset = qv_Time_GetMechanicsTimeOffset();
    const std::int32_t t = now - offset;
    if (qv_Time_IsTimingMode2()) {
        // In this mode the window's entries are left alone and just the earliest time is tracked.
        // With now 10000, offset 200, minimum 9000 and earliest 9900, t is 9800, the lower limit
        // is 9200, and the earliest becomes 9800.
        if (t < mechanics.windowEarliest) mechanics.windowEarliest = std::max(t, mechanics.windowMinimum + offset);
        return;
    }
    // Marks with the same time and flag are all kept. With now at 10000 the cut-off below is 7000:
    // an entry at 6999 goes, and one at exactly 7000 stays whatever its flag, since 0 is the
    // lowest flag.
    mechanics.window.insert({t, mechanics.windowFlag});
    // Entries are ordered by time: everything before the cut-off is at the front.
    mechanics.window.erase(mechanics.window.begin(), mechanics.window.lower_bound({now - kActivityWindowMs, 0}));
}

void qv_ActivityWindow_SetEarliest(std::int32_t ms) { qv_Time_State().mechanics.windowEarliest = ms; }
std::int32_t qv_ActivityWindow_GetEarliest() { return qv_Time_State().mechanics.windowEarliest; }
void qv_ActivityWindow_SetMinimum(std::int32_t ms) { qv_Time_State().mechanics.windowMinimum = ms; }
// Applies to later marks; entries already in the window keep the flag they were made with.
void qv_ActivityWindow_SetCurrentFlag(std::uint8_t flag) { qv_Time_State().mechanics.windowFlag = flag; }
std::size_t qv_ActivityWindow_GetCount() { return qv_Time_State().mechanics.window.size(); }

bool qv_ActivityWindow_GetEntry(std::size_t n, std::int32_t* ms, std::uint8_t* flag) {
    qvMechanicsTimeState& mechanics = qv_Time_State().mechanics;
    if (n >= mechanics.window.size()) return false;
    // Entry 0 is the oldest. The set has no direct indexing, so this walks n entries from the
    // front, and reading the whole window by index costs the square of its size.
    const auto& entry = *std::next(mechanics.window.begin(), static_cast<std::ptrdiff_t>(n));
    if (ms) *ms = entry.first;
    if (flag) *flag = entry.second;
    return true;
}

// Removes the entries alone; the earliest time, the minimum and the current flag stay as they were
// set.
void qv_ActivityWindow_Clear() { qv_Time_State().mechanics.window.clear(); }
