// qv_TimerMechanics: the mechanics timer and the mechanics time bookkeeping.
//
// The mechanics steps the simulation in fixed steps on one interval-timer record: its period is the
// mechanics step and its due time is the mechanics time, the time the simulation has reached. Beside it
// the mechanics and the network rewind keep a little shared bookkeeping here: the time offset, the
// mechanics-paused flag, the timing mode, the timed call-backs whose due times bound how far back a
// rewind may have to go, a set of pending times, and the activity window of recent event times.
//
// Threads: the timer, the registry and the window are used on the main thread; the mechanics time and
// step are atomics any thread may read.
#pragma once

#include "engine/system/time/qv_TimerInterval.h"

#include <cstdint>
#include <cstddef>

namespace QV {
// A timed call-back the mechanics will run at its due time.
class ITimedCallback {
public:
    virtual ~ITimedCallback() = default;
    // Whether it has something to run (only those count for the next due time).
    virtual bool HasTarget() const = 0;
    // The mechanics time (ms) it is due at.
    virtual std::int32_t GetDueTime() const = 0;
};
}  // namespace QV

// ---- The mechanics timer --------------------------------------------------------------------------

// The fixed mechanics step in seconds (the period of the mechanics timer).
void qv_Time_SetMechanicsStep(float seconds);
float qv_Time_GetMechanicsStep();
// The step in whole milliseconds: seconds x 1000, rounded.
std::int32_t qv_Time_GetMechanicsStepMs();
// Registers the mechanics timer record (period = the step in ms, the default call-backs, state 3, due
// at the mechanics time) when there is none or it was stopped; returns it (null when no record is free
// or the step is under half a millisecond).
qvIntervalTimer* qv_MechanicsTimer_Register();
qvIntervalTimer* qv_MechanicsTimer_Get();
// Stops it (state 0: the record is free again).
void qv_MechanicsTimer_Stop();
// Runs it when its state is 3; returns its finish result (0 when it did not run).
int qv_MechanicsTimer_Run();
// Restarts mechanics time: the game clock and the frame clock start again at 0, the period is taken
// from the step again and the mechanics time and the record's due time start at the first period
// boundary (0 for any step of 1 ms or more).
void qv_MechanicsTimer_Reset();
// Returns the mechanics time to its state before start-up: no step, no timer, no call-backs, nothing
// pending, an empty activity window.
void qv_Time_ResetMechanicsState();

// ---- Mechanics time bookkeeping -------------------------------------------------------------------

// The mechanics time in ms and in seconds. Setting it also sets the mechanics timer's due time.
std::int32_t qv_Time_GetMechanicsMs();
float qv_Time_GetMechanicsSeconds();
void qv_Time_SetMechanicsMs(std::int32_t ms);
std::int32_t qv_Time_GetMechanicsTimeOffset();
void qv_Time_SetMechanicsTimeOffset(std::int32_t offset);
bool qv_Time_IsMechanicsPaused();
void qv_Time_SetMechanicsPaused(bool paused);
int qv_Time_GetTimingMode();
void qv_Time_SetTimingMode(int mode);
// The two tests of the timing mode: equal to 2, and not 0.
bool qv_Time_IsTimingMode2();
bool qv_Time_HasTimingMode();
// Whether the steps must come out alike in every run and on every machine: on the virtual clock, and
// while the game says so (a network race, whose machines each run every step; an automated run, which
// is compared with others). The passes that can run their work side by side on workers run it in one
// order on this thread then, since that work draws from shared generators and wakes shared bodies.
void qv_Time_SetRepeatableSteps(bool repeatable);
bool qv_Time_AreStepsRepeatable();

// Timed call-backs whose due times count (an object must stay valid until it is removed).
void qv_Timers_AddCallback(QV::ITimedCallback* callback);
void qv_Timers_RemoveCallback(QV::ITimedCallback* callback);
// The pending-time set.
void qv_Timers_AddPendingTime(std::int32_t ms);
// Drops every pending time at or before ms.
void qv_Timers_DropPendingUpTo(std::int32_t ms);
std::size_t qv_Timers_GetPendingCount();
// The earliest of the mechanics time, the due times of the call-backs that have a target, and the
// pending times.
std::int32_t qv_Timers_GetNextDueTime();

// The activity window.
//   Timing mode 2: the running earliest time moves back to the marked time (but not below the minimum
//   time plus the offset).
//   Other modes: the marked time is filed with the current flag byte, and times more than 3000 ms older
//   than the mechanics time are dropped.
// Nothing happens while the mechanics is paused. The marked time is the mechanics time minus the offset.
void qv_ActivityWindow_Mark();
void qv_ActivityWindow_SetEarliest(std::int32_t ms);
std::int32_t qv_ActivityWindow_GetEarliest();
void qv_ActivityWindow_SetMinimum(std::int32_t ms);
void qv_ActivityWindow_SetCurrentFlag(std::uint8_t flag);
// The filed entries, oldest first: count, and entry n's time and flag (false for a bad n).
std::size_t qv_ActivityWindow_GetCount();
bool qv_ActivityWindow_GetEntry(std::size_t n, std::int32_t* ms, std::uint8_t* flag);
// Forgets every entry.
void qv_ActivityWindow_Clear();
