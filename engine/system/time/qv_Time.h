// engine/system/time: clocks and timers. Raw time sources, the real, game and frame clocks and frame
// pacing, frame statistics, interval and mechanics timers, countdowns and date helpers.
//
// qv_Time: the engine's three clocks and the frame pacing.
//
//   real clock   milliseconds since qv_Timer_Init, unaffected by anything else (0 until the clocks run)
//   game clock   real clock minus a paused total; pausing nests; adding to the paused total shifts it
//   frame clock  one stamp per frame on the game clock, advanced by a smoothed step with a bounded
//                correction toward the game clock; long frames are clamped; it can be frozen apart. On
//                the virtual clock (qv_VirtualClock.h) it is not smoothed: each frame's step is the
//                clock's step and the stamp is the game clock one step on
//
// All values are whole milliseconds unless a name says seconds (float). The frame clock update is
// integer arithmetic, every division truncating toward zero, so a run is reproducible from its clock
// readings.
//
// While the action replay plays a recording back, every frame-clock read returns the recording's
// timing instead and the update changes nothing. The replay lives above this library, so it installs a
// QV::IReplayClock when it starts; with none installed nothing is ever played back.
//
// Threads: the clocks are updated on the main thread once per frame and read on any thread. Every field
// is an atomic read and written with relaxed order: a reader sees each value whole, though not
// necessarily the same frame's set of values.
#pragma once

#include <cstdint>

namespace QV {
// What the clocks need of the action replay while it plays a recording back.
class IReplayClock {
public:
    // The six frame-clock values of the frame being played, in seconds, in this order.
    enum RecordedValue { kFrameTime, kPrevFrameTime, kFrameStart, kSmoothedStep, kPrevSmoothedStep, kRawStep,
                         kRecordedValues };

    virtual ~IReplayClock() = default;
    // True while the replay is set up and playing a recording back.
    virtual bool IsPlayingBack() const = 0;
    virtual bool IsPaused() const = 0;
    // The playback speed factor (0 while paused or not playing back).
    virtual float GetPlaybackSpeed() const = 0;
    // Moves the replay's playback clock on by the given milliseconds.
    virtual void AdvancePlaybackClock(std::int32_t ms) = 0;
    // The current frame record's value.
    virtual float GetRecordedValue(RecordedValue which) const = 0;
};
}  // namespace QV

// Installs the replay's clock view (null: nothing plays back). It must stay valid until replaced.
void qv_Time_SetReplayClock(QV::IReplayClock* replay);
QV::IReplayClock* qv_Time_GetReplayClock();
// True while a recording plays back.
bool qv_Time_IsReplayPlaying();

// ---- Start-up -----------------------------------------------------------------------------------

// The clocks-running flag, set by engine start-up. While it is clear the real clock and the
// microsecond clocks read 0.
void qv_Time_SetClocksRunning(bool running);
bool qv_Time_AreClocksRunning();
// Resets the clocks: the game clock reads 0, the frame clock 30 with steps of 30 ms (average 30), no
// freeze, and every interval-timer record free.
void qv_Time_ResetClocks();
// Starts the game clock again at 0, with the frame clock's time and start at 0 (the mechanics timer's
// reset); steps and averages are kept.
void qv_Time_RestartAtZero();

// Returns the whole time system to its state before start-up: clocks stopped and reset, no replay
// clock, no frame pacing; and with it the timer system (system clock source), the interval timers,
// the mechanics time, the frame statistics, the calendar's clock and the helpers' memories. Engine
// shut-down calls it, and tests between cases.
void qv_Time_ResetState();
// The clocks' own part of that.
void qv_Time_ResetClockState();

// ---- Real and game clocks -----------------------------------------------------------------------

std::int32_t qv_Time_GetRealTimeMs();
float qv_Time_GetRealTime();
// While paused: the game time at the first pause. Otherwise real time minus the paused total (minus
// the paused total alone while the clocks are not running).
std::int32_t qv_Time_GetGameTimeMs();
float qv_Time_GetGameTime();

// Pausing nests: the first Pause takes the game time and freezes the frame clock; the Resume that
// brings the count back to 0 unfreezes it. Each returns the new pause count. A Resume without a Pause
// changes nothing and returns 0.
int qv_Time_Pause();
int qv_Time_Resume();
bool qv_Time_IsPaused();
int qv_Time_GetPauseCount();
std::int32_t qv_Time_GetPausedTimeMs();
float qv_Time_GetPausedTime();
// Shifts the game clock back by ms (forward for a negative amount); a positive amount also moves the
// frame time back, so the frame clock does not see a jump.
void qv_Time_AddPausedTime(std::int32_t ms);
// The same in seconds, rounded to whole milliseconds.
void qv_Time_AddPausedTimeSeconds(float seconds);
// True while paused or while the frame clock is frozen.
bool qv_Time_IsFrozen();

// ---- Frame clock (each read returns the recording's value while a replay plays back) ---------------

// Once per frame (the mechanics driver calls it): measures the step, clamps a long frame, smooths (not
// on the virtual clock, whose frames are all one step long).
void qv_Time_UpdateFrameClock();
// The frame time; while frozen, the frozen frame time minus the paused total.
std::int32_t qv_Time_GetFrameTimeMs();
float qv_Time_GetFrameTime();
std::int32_t qv_Time_GetPrevFrameTimeMs();
std::int32_t qv_Time_GetFrameStartMs();
float qv_Time_GetFrameStart();
// The smoothed step.
std::int32_t qv_Time_GetFrameDeltaMs();
float qv_Time_GetFrameDelta();
std::int32_t qv_Time_GetPrevFrameDeltaMs();
float qv_Time_GetPrevFrameDelta();
// The measured step after the long-frame clamp.
std::int32_t qv_Time_GetRawFrameDeltaMs();
float qv_Time_GetRawFrameDelta();
// The smoothed average step x 10 (a running sum whose tenth is the average).
std::int32_t qv_Time_GetAverageDeltaX10();
// Frames per second from the average step: 10000 / (average x 10), or 1 below an average of 0.1 ms.
float qv_Time_GetFrameRate();
// Freezing nests. The last unfreeze adds the frozen interval to the paused total, so the game clock
// does not move on over it.
void qv_Time_FreezeFrameClock();
void qv_Time_UnfreezeFrameClock();
int qv_Time_GetFreezeCount();
// True during the first half of every second of the frame clock.
bool qv_Time_Blink();

// ---- Real-clock update ----------------------------------------------------------------------------

// Once per frame: measures the real and microsecond steps since the previous call, then runs the
// interval timers in state 1. Returns the last of their finish results (0 when none ran).
int qv_Time_UpdateRealClock();
// The real step between the last two updates, in ms and in seconds; the microsecond step.
std::int32_t qv_Time_GetRealFrameDeltaMs();
float qv_Time_GetRealFrameDelta();
std::int64_t qv_Time_GetMicrosecondDelta();

// ---- Frame pacing ---------------------------------------------------------------------------------

enum qvFrameSyncMode : int {
    kQvFrameSyncNone = 1,      // no clamp
    kQvFrameSyncInterval = 2,  // wait until the frame interval has passed since the last sync
    kQvFrameSyncVSync = 3,     // the display's vertical sync paces (nothing waits here)
    kQvFrameSyncGame = 4,      // the game's setting: nothing waits here either
};
// Sets the mode (0 is taken as 1) and the frame interval in microseconds.
void qv_Time_SetFrameSync(int mode, std::uint64_t interval_us);
int qv_Time_GetFrameSyncMode();
std::uint64_t qv_Time_GetFrameInterval();
// Paces the end of a frame: a playing replay at its playback speed, and mode 2 to the frame interval.
void qv_Time_FrameSync();
