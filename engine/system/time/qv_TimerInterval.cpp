// Interval timers over the frame clock.
#include "engine/system/time/qv_TimerInterval.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/time/qv_TimeState.h"
#include "engine/system/time/qv_Time.h"

namespace {

// Integer division rounding toward minus and plus infinity (the frame clock may be negative).
std::int32_t FloorDiv(std::int32_t a, std::int32_t b) {
    // C++ division cuts toward zero, so only an inexact quotient with operands of different sign
    // needs lowering: -7 / 2 gives -3 and becomes -4, while 7 / 2 stays 3.
    std::int32_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
std::int32_t CeilDiv(std::int32_t a, std::int32_t b) {
    // The mirror case: an inexact quotient of operands with the same sign is raised, so 7 / 2
    // gives 4 and -7 / 2 stays -3.
    std::int32_t q = a / b;
    if ((a % b != 0) && ((a < 0) == (b < 0))) ++q;
    return q;
}

// The last period boundary strictly before now.
std::int32_t BoundaryBefore(std::int32_t now, std::int32_t period) { return period * ((now - 1) / period); }

}  // namespace

void qv_IntervalTimer_ResetState() { qv_ProcessState_Reset(qv_Time_State().intervals); }

void qv_IntervalTimer_SetDefaultCallbacks(const qvIntervalTimerCallbacks& callbacks) {
    // Registration copies these, so timers that are already registered keep the call-backs they
    // have.
    qv_Time_State().intervals.defaults = callbacks;
}

qvIntervalTimer* qv_IntervalTimer_Register(std::int32_t period) {
    qvIntervalTimersState& intervals = qv_Time_State().intervals;
    if (period <= 0) return nullptr;  // every run divides by the period
    for (qvIntervalTimer& t : intervals.timers) {
        if (t.state != kQvIntervalTimerFree) continue;
        t.step = intervals.defaults.step;
        t.notify = intervals.defaults.notify;
        t.finish = intervals.defaults.finish;
        t.resync = intervals.defaults.resync;
        t.period = period;
        t.due = 0;
        t.state = kQvIntervalTimerOwner;
        t.max_steps = kQvIntervalTimerDefaultMaxSteps;
        return &t;
    }
    return nullptr;
}

int qv_IntervalTimer_Run(qvIntervalTimer* timer) {
    if (!timer || timer->period <= 0) return 0;
    qvIntervalTimer& t = *timer;
    const std::int32_t period = t.period;
    // A frame delta of 0 counts as forward.
    const bool forward = qv_Time_GetFrameDeltaMs() >= 0;
    std::int32_t now = qv_Time_GetFrameTimeMs() + t.clockOffset;

    // A timer far behind jumps to the present instead of firing every missed step.
    if (t.resync) {
        if (t.resync(t.due, now, period)) t.due = BoundaryBefore(now, period);
        now = qv_Time_GetFrameTimeMs() + t.clockOffset;  // the call-back may have shifted the clock
    } else {
        // Lateness is measured in the direction of time. With period 10, due 1400 and now 2000 it
        // is 600, so due jumps to 1990 and a single step then brings it to 2000.
        const std::int32_t late = forward ? now - t.due : t.due - now;
        if (late > kQvIntervalTimerLateLimitMs) t.due = BoundaryBefore(now, period);
    }

    // A due time equal to now counts as ahead, which ends the stepping; 0 means unset and is never
    // ahead.
    auto is_ahead = [&](std::int32_t due) { return due != 0 && (forward ? due >= now : due <= now); };
    if (t.notify) t.notify(period, t.due, !is_ahead(t.due));

    bool no_step = true;
    bool settled = false;  // stopped because the timer caught up or the step said stop
    for (std::int32_t steps = 0;; ++steps) {
        // Tested before the step limit, so a timer that catches up with its last permitted step is
        // not an overrun.
        if (is_ahead(t.due)) {
            settled = true;
            break;
        }
        if (steps >= t.max_steps) break;
        if (t.due == 0) {
            // An unset timer starts from the previous frame's time: with period 10, no offset and
            // a previous time of 995, c is 100 and the first step ends at 1010.
            const std::int32_t c = CeilDiv(qv_Time_GetPrevFrameTimeMs() + t.clockOffset, period);
            t.due = period * (forward ? c + 1 : c - 1);
        } else {
            t.due += forward ? period : -period;
        }
        no_step = false;
        // The due time has already moved when the step is called, so a step that answers stop
        // still counts as done.
        if (t.step && !t.step(period, t.due)) {
            settled = true;
            break;
        }
    }

    const bool overrun = !settled;
    // Drops the steps that did not fit: period 10, due 1400 and now 1550 reach 1500 after 10
    // steps, and due is then set to 1550. With a resynchronise call-back the lag stays for it to
    // judge on the next run.
    if (overrun && !t.resync) t.due = period * (forward ? CeilDiv(now, period) : FloorDiv(now, period));

    const std::int32_t remaining = forward ? t.due - now : now - t.due;
    return t.finish ? t.finish(remaining, no_step, overrun) : 0;
}

int qv_IntervalTimer_RunState(std::int32_t state) {
    int result = 0;
    for (qvIntervalTimer& t : qv_Time_State().intervals.timers) {
        // Records run in table order, and each result replaces the one before.
        if (t.state == state) result = qv_IntervalTimer_Run(&t);
    }
    return result;
}

int qv_Time_RunIntervalTimers() { return qv_IntervalTimer_RunState(kQvIntervalTimerRunAll); }

void qv_IntervalTimer_ClearAll() {
    // Only the state changes. Pointers held by owners still lead to the records, and
    // qv_MechanicsTimer_Run returns 0 on seeing its record free.
    for (qvIntervalTimer& t : qv_Time_State().intervals.timers) t.state = kQvIntervalTimerFree;
}

qvIntervalTimer* qv_IntervalTimer_Get(int n) {
    return (n >= 0 && n < kQvIntervalTimerCount) ? &qv_Time_State().intervals.timers[n] : nullptr;
}
