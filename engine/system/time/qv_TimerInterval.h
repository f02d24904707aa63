// qv_TimerInterval: interval timers, which fire fixed-period steps on the frame clock.
//
// A record has a period and a due time; each run steps the due time on by whole periods until it is
// ahead of the frame clock, calling the step call-back for each one, at most a fixed number of times per
// run. A timer that has fallen far behind (over 500 ms) jumps instead of firing every missed step,
// unless it has a resynchronise call-back that decides. While the frame clock runs backward (a replay
// played in reverse) the timer steps backward.
//
// Who runs a record is its state: 1 the real-clock update, 2 qv_Time_RunIntervalTimers, 3 its owner
// (qv_IntervalTimer_Run), 0 free. The mechanics owns one record, registered through
// qv_IntervalTimer_Register with the default call-backs that the physics layer installs.
//
// Threads: main thread only (the call-backs run the simulation).
#pragma once

#include <cstdint>

struct qvIntervalTimer;

// Runs one step that ends at the due time; answers whether to go on stepping.
using qvIntervalStepFn = bool (*)(std::int32_t period, std::int32_t due);
// Told once per run, before the steps; passed is false only when the due time is set and not behind.
using qvIntervalNotifyFn = void (*)(std::int32_t period, std::int32_t due, bool passed);
// Told once per run, after the steps: milliseconds left to the due time (in the direction of time),
// whether no step ran, whether the step limit was reached. Its result is the run's result.
using qvIntervalFinishFn = int (*)(std::int32_t remaining, bool no_step, bool overrun);
// Asked first on each run; answering true moves the due time to the last period boundary before now.
using qvIntervalResyncFn = bool (*)(std::int32_t due, std::int32_t now, std::int32_t period);

enum qvIntervalTimerState : std::int32_t {
    kQvIntervalTimerFree = 0,
    kQvIntervalTimerRealClock = 1,  // run by qv_Time_UpdateRealClock
    kQvIntervalTimerRunAll = 2,     // run by qv_Time_RunIntervalTimers
    kQvIntervalTimerOwner = 3,      // run by its owner
};

struct qvIntervalTimer {
    qvIntervalStepFn step = nullptr;      // null: stepping goes on (nothing to run)
    qvIntervalNotifyFn notify = nullptr;  // null: not told
    qvIntervalFinishFn finish = nullptr;  // null: the run's result is 0
    qvIntervalResyncFn resync = nullptr;  // null: a lag over 500 ms jumps the due time
    std::int32_t period = 0;              // ms
    std::int32_t due = 0;                 // ms on the frame clock; 0 = not set yet
    std::int32_t state = kQvIntervalTimerFree;
    std::int32_t max_steps = 0;
    // Added to the frame clock for the timer's own time line (the mechanics of a network session run on
    // the session's clock, this machine's game clock corrected by the time synchronisation).
    std::int32_t clockOffset = 0;
};

inline constexpr int kQvIntervalTimerCount = 16;
inline constexpr std::int32_t kQvIntervalTimerDefaultMaxSteps = 10;
inline constexpr std::int32_t kQvIntervalTimerLateLimitMs = 500;

// The default call-backs that qv_IntervalTimer_Register puts into a new record (the physics layer
// installs the mechanics step's four when it starts; until then they are all null).
struct qvIntervalTimerCallbacks {
    qvIntervalStepFn step;
    qvIntervalNotifyFn notify;
    qvIntervalFinishFn finish;
    qvIntervalResyncFn resync;
};
void qv_IntervalTimer_SetDefaultCallbacks(const qvIntervalTimerCallbacks& callbacks);

// Takes the first free record: the period, the default call-backs, due 0, state 3, 10 steps at most.
// Null when every record is in use or the period is not positive.
qvIntervalTimer* qv_IntervalTimer_Register(std::int32_t period);
// Runs one record once against the frame clock; returns its finish result.
int qv_IntervalTimer_Run(qvIntervalTimer* timer);
// Runs every record in state 2; returns the last finish result (0 when none ran).
int qv_Time_RunIntervalTimers();
// Runs every record in the given state (the real-clock update runs state 1); same result.
int qv_IntervalTimer_RunState(std::int32_t state);
// Sets every record's state to 0.
void qv_IntervalTimer_ClearAll();
// Every timer free and cleared, and no default call-backs.
void qv_IntervalTimer_ResetState();
// Record n of the table (0 .. kQvIntervalTimerCount - 1), or null.
qvIntervalTimer* qv_IntervalTimer_Get(int n);
