// Real, game and frame clocks, the real-clock update and the frame pacing.
#include "engine/system/time/qv_Time.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/time/qv_TimeState.h"
#include "engine/system/time/qv_DateTime.h"
#include "engine/system/time/qv_TimeFrameStats.h"
#include "engine/system/time/qv_TimeHelpers.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerInterval.h"
#include "engine/system/time/qv_VirtualClock.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Keeps the real clock, the game clock (real time less a paused total) and a smoothed frame clock,
// all in one shared state record. qv_Time_UpdateFrameClock turns the game time passed since its
// last call into a frame step and a frame time, which the getters hand out unless a playing replay
// supplies recorded values. Pausing and freezing are nested counts; releasing the last freeze
// moves the paused total so that time goes on from where it stood. qv_Time_UpdateRealClock
// measures real-time deltas and runs the real-clock timers, and qv_Time_FrameSync holds a frame
// back to its interval or to the replay's speed.
constexpr std::int32_t kLongFrameMs = 500;
constexpr std::int32_t kReportedLongFrameMs = 5000;

template <class T>
T Get(const std::atomic<T>& a) {
    return a.load(std::memory_order_relaxed);
}
// Each field is atomic on its own, but a Get followed by a Set is not one step and relaxed order
// ties no fields together. The functions that change the clocks therefore belong on one thread,
// while others may read single values.
template <class T, class V>
void Set(std::atomic<T>& a, V v) {
    a.store(static_cast<T>(v), std::memory_order_relaxed);
}

// The replay view while it plays back, else null.
QV::IReplayClock* PlayingReplay() {
    // Acquire pairs with the release in qv_Time_SetReplayClock, so whatever was written to the
    // replay object before it was installed is visible here.
    QV::IReplayClock* replay = qv_Time_State().clock.replay.load(std::memory_order_acquire);
    return replay && replay->IsPlayingBack() ? replay : nullptr;
}

// A recorded value in seconds as whole milliseconds (+0.0001 so 0.016 s reads 16 ms, not 15).
std::int32_t RecordedMs(const QV::IReplayClock* replay, QV::IReplayClock::RecordedValue which) {
    return static_cast<std::int32_t>(replay->GetRecordedValue(which) * 1000.0f + 0.0001f);
}

// A frame-clock value: the recording's while a replay plays back, else the live one (ms).
std::int32_t FrameValueMs(QV::IReplayClock::RecordedValue which, std::int32_t live_ms) {
    if (const QV::IReplayClock* replay = PlayingReplay()) return RecordedMs(replay, which);
    return live_ms;
}
// The recorded seconds are returned as they are, without the cut to whole milliseconds that
// FrameValueMs makes.
float FrameValueSeconds(QV::IReplayClock::RecordedValue which, std::int32_t live_ms) {
    if (const QV::IReplayClock* replay = PlayingReplay()) return replay->GetRecordedValue(which);
    return static_cast<float>(live_ms) * 0.001f;
}

bool IsFrameClockFrozen() { return Get(qv_Time_State().clock.freezeCount) > 0; }

std::int32_t LiveFrameTimeMs() {
    qvClockState& clock = qv_Time_State().clock;
    // The frozen value was stored with the paused total added, so taking the current total off
    // gives the frame time at the freeze. Time added to the total meanwhile shows up: frozen 6000
    // and total 1000 read 5000, and after qv_Time_AddPausedTime(200) they read 4800.
    if (IsFrameClockFrozen()) return Get(clock.frozenFrameTime) - Get(clock.pausedTotal);
    return Get(clock.frameTime);
}

// The frame-clock update's long-frame step: the average replaces the measured step, and from the second
// frame over 5000 ms on the frame is logged.
std::int32_t ClampLongFrame(std::int32_t raw) {
    qvClockState& clock = qv_Time_State().clock;
    if (raw > kReportedLongFrameMs) {
        const qvTimeReport report = qv_Time_State().report.load(std::memory_order_acquire);
        if (Get(clock.longFrameReported) && report) {
            report("Long frame period %.2f seconds (%s)", static_cast<double>(raw) * 0.001,
                   qv_Time_LocalDateTimeText());
        }
        Set(clock.longFrameReported, true);
    }
    // The average is held times ten: with 300 stored, a frame of 700 ms counts as a step of 30 ms.
    return Get(clock.averageX10) / 10;
}

// Mode-2 wait: until the frame interval has passed since the last sync. It sleeps while more than about
// a millisecond is left and spins only for the rest, so pacing keeps its precision without holding a
// core for the whole interval.
void WaitFrameInterval() {
    qvClockState& clock = qv_Time_State().clock;
    const std::uint64_t stamp = Get(clock.lastSyncStamp);
    const std::uint64_t target = stamp + Get(clock.frameInterval);
    std::uint64_t now = qv_Timer_GetAbsoluteMicroseconds();
    // A reading at or before the last stamp ends the wait at once instead of waiting for the clock
    // to catch up with the stamp.
    while (now > stamp && now < target) {
        const std::uint64_t left = target - now;
        // The sleep stops a millisecond short because it may overrun: with 16000 microseconds left
        // it asks for 15 ms, and the loop polls the clock for the rest.
        if (left > 2000) qv_Timer_SleepMs(static_cast<std::uint32_t>((left - 1000) / 1000));
        now = qv_Timer_GetAbsoluteMicroseconds();
    }
    // The time really reached is stored, not the target, so a late frame is not made up for by
    // shorter ones after it.
    Set(clock.lastSyncStamp, now);
}

}  // namespace

void qv_Time_ResetClockState() { qv_ProcessState_Reset(qv_Time_State().clock); }

void qv_Time_ResetState() {
    qv_Time_ResetClockState();
    qv_Timer_ResetState();
    qv_IntervalTimer_ResetState();
    qv_Time_ResetMechanicsState();
    qv_FrameStats_ResetState();
    qv_DateTime_ResetState();
    qv_TimeHelpers_ResetState();
}

// Only the pointer is kept and nothing here deletes it, so the object must live until another one
// or null is installed.
void qv_Time_SetReplayClock(QV::IReplayClock* replay) {
    qv_Time_State().clock.replay.store(replay, std::memory_order_release);
}
QV::IReplayClock* qv_Time_GetReplayClock() {
    return qv_Time_State().clock.replay.load(std::memory_order_acquire);
}
bool qv_Time_IsReplayPlaying() { return PlayingReplay() != nullptr; }

// ---- Start-up -----------------------------------------------------------------------------------

void qv_Time_SetClocksRunning(bool running) { Set(qv_Time_State().clock.running, running); }
bool qv_Time_AreClocksRunning() { return Get(qv_Time_State().clock.running); }

void qv_Time_ResetClocks() {
    qvClockState& clock = qv_Time_State().clock;
    // Counting all real time so far as paused makes the game time start at 0.
    Set(clock.pausedTotal, qv_Time_GetRealTimeMs());
    // The fields are set as if a steady run of 30 ms frames had just gone by (300 is 30 ms times
    // ten), so the first update has a usable average and a non-zero previous step.
    Set(clock.rawStep, 30);
    Set(clock.smoothedStep, 30);
    Set(clock.frameStart, 0);
    Set(clock.frameTime, 30);
    Set(clock.averageX10, 300);
    Set(clock.prevSmoothedStep, 30);
    Set(clock.prevFrameTime, 30);
    Set(clock.freezeCount, 0);
    qv_IntervalTimer_ClearAll();
}

// Unlike qv_Time_ResetClocks, this keeps the steps, the average, the freeze count and the interval
// timers; only the game and frame times go back to 0.
void qv_Time_RestartAtZero() {
    qvClockState& clock = qv_Time_State().clock;
    Set(clock.pausedTotal, qv_Time_GetRealTimeMs());
    Set(clock.frameStart, 0);
    Set(clock.frameTime, 0);
}

// ---- Real and game clocks -----------------------------------------------------------------------

std::int32_t qv_Time_GetRealTimeMs() {
    if (!Get(qv_Time_State().clock.running)) return 0;
    return static_cast<std::int32_t>(qv_Timer_ReadMilliseconds() - qv_Timer_GetMillisecondBase());
}

float qv_Time_GetRealTime() { return static_cast<float>(qv_Time_GetRealTimeMs()) * 0.001f; }

std::int32_t qv_Time_GetGameTimeMs() {
    qvClockState& clock = qv_Time_State().clock;
    if (Get(clock.pauseCount) > 0) return static_cast<std::int32_t>(Get(clock.frozenGameTime) * 1000.0f);
    // Stopped clocks have a real time of 0, so this is the formula below with 0 put in.
    if (!Get(clock.running)) return -Get(clock.pausedTotal);
    return qv_Time_GetRealTimeMs() - Get(clock.pausedTotal);
}

float qv_Time_GetGameTime() {
    qvClockState& clock = qv_Time_State().clock;
    if (Get(clock.pauseCount) > 0) return Get(clock.frozenGameTime);
    return static_cast<float>(qv_Time_GetGameTimeMs()) * 0.001f;
}

int qv_Time_Pause() {
    qvClockState& clock = qv_Time_State().clock;
    if (Get(clock.pauseCount) == 0) {
        // The game time must be read before the count goes up: with the count above 0,
        // qv_Time_GetGameTime returns the very field being set here.
        Set(clock.frozenGameTime, qv_Time_GetGameTime());
        qv_Time_FreezeFrameClock();
    }
    const int count = Get(clock.pauseCount) + 1;
    Set(clock.pauseCount, count);
    return count;
}

int qv_Time_Resume() {
    qvClockState& clock = qv_Time_State().clock;
    const int before = Get(clock.pauseCount);
    if (before <= 0) return 0;  // not paused: a stray Resume must not unbalance the next Pause
    const int count = before - 1;
    Set(clock.pauseCount, count);
    // Inner resumes only lower the count. The last one gives back the single freeze that the first
    // Pause took.
    if (count == 0) {
        qv_Time_UnfreezeFrameClock();
        Set(clock.frozenGameTime, 0.0f);
    }
    return count;
}

bool qv_Time_IsPaused() { return Get(qv_Time_State().clock.pauseCount) > 0; }
int qv_Time_GetPauseCount() { return Get(qv_Time_State().clock.pauseCount); }
std::int32_t qv_Time_GetPausedTimeMs() { return Get(qv_Time_State().clock.pausedTotal); }
float qv_Time_GetPausedTime() { return static_cast<float>(Get(qv_Time_State().clock.pausedTotal)) * 0.001f; }

void qv_Time_AddPausedTime(std::int32_t ms) {
    qvClockState& clock = qv_Time_State().clock;
    Set(clock.pausedTotal, Get(clock.pausedTotal) + ms);
    // Game time falls by ms through the larger total, and the frame time has to follow or it would
    // stand ahead by that much. A negative amount moves the game time forward and leaves the frame
    // time for the next updates to bring along.
    if (ms > 0) Set(clock.frameTime, Get(clock.frameTime) - ms);
}

void qv_Time_AddPausedTimeSeconds(float seconds) {
    // Rounded to the nearest millisecond, so 0.0166 s adds 17 ms, where a plain cast would add 16.
    qv_Time_AddPausedTime(static_cast<std::int32_t>(std::lround(seconds * 1000.0f)));
}

bool qv_Time_IsFrozen() { return qv_Time_IsPaused() || IsFrameClockFrozen(); }

// ---- Frame clock --------------------------------------------------------------------------------

void qv_Time_UpdateFrameClock() {
    qvClockState& clock = qv_Time_State().clock;
    // During playback the getters read the recording, and the live fields stay as they were.
    if (PlayingReplay()) return;

    const std::int32_t frame_time = Get(clock.frameTime);
    // Zero steps tell readers that no time passes. The average is left alone, so the first frame
    // after the pause starts from the pace before it, and the zero smoothed step sends that frame
    // into the branch without smoothing. A freeze without a pause does not stop this update;
    // LiveFrameTimeMs merely hides its result.
    if (qv_Time_IsPaused()) {
        Set(clock.prevFrameTime, frame_time);
        Set(clock.prevSmoothedStep, Get(clock.smoothedStep));
        Set(clock.rawStep, 0);
        Set(clock.smoothedStep, 0);
        Set(clock.frameStart, frame_time);
        return;
    }

    const std::int32_t prev_smoothed = Get(clock.smoothedStep);
    Set(clock.prevFrameTime, frame_time);
    Set(clock.prevSmoothedStep, prev_smoothed);

    const std::int32_t now = qv_Time_GetGameTimeMs();
    const std::int32_t frame_start = Get(clock.frameStart);
    // The frame time stored last time was a forecast for this frame, one average step ahead, so it
    // is normally the base to correct from. When no game time has passed, the base is the current
    // time instead.
    std::int32_t base = (now == frame_start) ? now : frame_time;
    const std::int32_t raw = now - frame_start;

    std::int32_t step;
    if (raw > kLongFrameMs) {
        step = ClampLongFrame(raw);
        // With the base at now the correction below is 0. The long gap thus appears in the frame
        // time, which jumps to the present, but not in the step.
        base = now;
    } else {
        // Game time can also go back, for instance after paused time was added; that counts as no
        // step.
        step = raw < 1 ? 0 : raw;
    }

    // A running average times ten that keeps nine tenths of its old value. Steady 30 ms frames
    // hold it at 30 + 270 = 300; one 50 ms frame lifts it to 50 + 270 = 320, an average of 32.
    const std::int32_t average_x10 = step + Get(clock.averageX10) * 9 / 10;
    Set(clock.averageX10, average_x10);
    Set(clock.rawStep, step);
    const std::int32_t avg = average_x10 / 10;

    // On the virtual clock every frame is exactly one step long: there is no measuring noise to smooth, and
    // the smoothing would carry the frames before (how many the loading took, which depends on the
    // machine's load) into where the frame clock stands against the mechanics steps, so that one run's
    // race could take two steps in a frame where another's took one. The frame clock steps exactly.
    if (const auto fixed = static_cast<std::int32_t>(qv_VirtualClock_GetStepMs()); fixed > 0) {
        // The measured step and the average are already stored at this point; only the smoothed
        // step and the frame time take the fixed length.
        Set(clock.smoothedStep, fixed);
        Set(clock.frameStart, now);
        Set(clock.frameTime, now + fixed);
        return;
    }

    std::int32_t new_frame_time;
    if (prev_smoothed != 0) {
        const std::int32_t diff = now - base;
        // The forecast's error is corrected by a limited amount per frame. With base 1000, now
        // 1020 and average 32, the error is 20 and the limit max(4, 3, 3) = 4, so the frame time
        // becomes 1000 + 4 + 32 = 1036 and the step 36, not 52. For large positive errors diff / 6
        // takes over, so the clock closes about a sixth of the gap each frame.
        const std::int32_t limit = std::max({avg / 8, 3, diff / 6});
        new_frame_time = base + std::clamp(diff, -limit, limit) + avg;
    } else {
        // After a zero step, as left by a pause, the old forecast is no guide and the clock starts
        // again from now.
        base = now;
        new_frame_time = now + avg;
    }

    std::int32_t smoothed = new_frame_time - base;
    if (smoothed > kLongFrameMs) {
        smoothed = avg;
    } else if (smoothed < 0) {
        // The frame time must not run backwards. With average 1 and an error of -10 the limit is
        // 3, the sum is base - 3 + 1 and the step -2; it becomes 1 instead.
        smoothed = 1;
        new_frame_time = base + 1;
    }
    Set(clock.smoothedStep, smoothed);
    Set(clock.frameStart, now);
    Set(clock.frameTime, new_frame_time);
}

std::int32_t qv_Time_GetFrameTimeMs() { return FrameValueMs(QV::IReplayClock::kFrameTime, LiveFrameTimeMs()); }
float qv_Time_GetFrameTime() { return FrameValueSeconds(QV::IReplayClock::kFrameTime, LiveFrameTimeMs()); }
std::int32_t qv_Time_GetPrevFrameTimeMs() {
    return FrameValueMs(QV::IReplayClock::kPrevFrameTime, Get(qv_Time_State().clock.prevFrameTime));
}
std::int32_t qv_Time_GetFrameStartMs() {
    return FrameValueMs(QV::IReplayClock::kFrameStart, Get(qv_Time_State().clock.frameStart));
}
float qv_Time_GetFrameStart() {
    return FrameValueSeconds(QV::IReplayClock::kFrameStart, Get(qv_Time_State().clock.frameStart));
}
std::int32_t qv_Time_GetFrameDeltaMs() {
    return FrameValueMs(QV::IReplayClock::kSmoothedStep, Get(qv_Time_State().clock.smoothedStep));
}
float qv_Time_GetFrameDelta() {
    return FrameValueSeconds(QV::IReplayClock::kSmoothedStep, Get(qv_Time_State().clock.smoothedStep));
}
std::int32_t qv_Time_GetPrevFrameDeltaMs() {
    return FrameValueMs(QV::IReplayClock::kPrevSmoothedStep, Get(qv_Time_State().clock.prevSmoothedStep));
}
float qv_Time_GetPrevFrameDelta() {
    return FrameValueSeconds(QV::IReplayClock::kPrevSmoothedStep, Get(qv_Time_State().clock.prevSmoothedStep));
}
// Raw means without smoothing, not untouched: a paused frame reads 0 and a frame over 500 ms reads
// the average.
std::int32_t qv_Time_GetRawFrameDeltaMs() {
    return FrameValueMs(QV::IReplayClock::kRawStep, Get(qv_Time_State().clock.rawStep));
}
float qv_Time_GetRawFrameDelta() {
    return FrameValueSeconds(QV::IReplayClock::kRawStep, Get(qv_Time_State().clock.rawStep));
}

// Comes from the live average even while a replay plays, as does the frame rate below.
std::int32_t qv_Time_GetAverageDeltaX10() { return Get(qv_Time_State().clock.averageX10); }

float qv_Time_GetFrameRate() {
    const std::int32_t average_x10 = Get(qv_Time_State().clock.averageX10);
    // Guards the division. An average of 300 gives 10000 / 300, about 33.3 frames per second.
    if (average_x10 < 1) return 1.0f;
    return 10000.0f / static_cast<float>(average_x10);
}

void qv_Time_FreezeFrameClock() {
    qvClockState& clock = qv_Time_State().clock;
    // Has to be read before the count goes up, since a frozen clock answers from frozenFrameTime,
    // which is not yet set for this freeze.
    const std::int32_t frame_time = qv_Time_GetFrameTimeMs();
    const int count = Get(clock.freezeCount);
    Set(clock.freezeCount, count + 1);
    // Adding the paused total turns the frame time into a position on the real clock, which the
    // unfreeze can compare with real time directly.
    if (count == 0) Set(clock.frozenFrameTime, Get(clock.pausedTotal) + frame_time);
}

void qv_Time_UnfreezeFrameClock() {
    qvClockState& clock = qv_Time_State().clock;
    const int count = Get(clock.freezeCount);
    // An unfreeze without a freeze is ignored, so the count cannot fall below 0.
    if (count == 0) return;
    Set(clock.freezeCount, count - 1);
    if (count - 1 != 0) return;

    const std::int32_t old_paused = Get(clock.pausedTotal);
    const std::int32_t frozen = Get(clock.frozenFrameTime);
    // Example: total 1000 and frame time 5000 were frozen as 6000. At real time 9000 the gap is
    // 3000, the total becomes 4000, and the game time goes on at 9000 - 4000 = 5000. The gap is
    // negative when the forecast frame time was still ahead of the real clock.
    const std::int32_t gap = qv_Time_GetRealTimeMs() - frozen;
    Set(clock.pausedTotal, old_paused + gap);
    std::int32_t frame_time = Get(clock.frameTime);
    if (gap > 0) frame_time -= gap;
    // The lower bound is the frame time at the freeze, so it cannot drop below that: in the
    // example max(2000, 6000 - 1000) = 5000.
    Set(clock.frameTime, std::max(frame_time, frozen - old_paused));
}

int qv_Time_GetFreezeCount() { return Get(qv_Time_State().clock.freezeCount); }

bool qv_Time_Blink() {
    const float t = qv_Time_GetFrameTime();
    // True in the first half of each second of frame time: 12.3 gives true, 12.7 false. It holds
    // still while the frame clock is frozen.
    return t - std::floor(t) < 0.5f;
}

// ---- Real-clock update ----------------------------------------------------------------------------

int qv_Time_UpdateRealClock() {
    qvClockState& clock = qv_Time_State().clock;
    const std::int32_t now = qv_Time_GetRealTimeMs();
    const std::uint64_t us = qv_Timer_GetMicroseconds();
    const std::int32_t prev = Get(clock.prevRealTime);
    const std::uint64_t prev_us = Get(clock.prevUs);
    // A previous value of 0 means there was no earlier reading, so the first call yields a delta
    // of 0 rather than the whole time since start.
    Set(clock.realDelta, now - (prev != 0 ? prev : now));
    Set(clock.usDelta, static_cast<std::int64_t>(us - (prev_us != 0 ? prev_us : us)));
    Set(clock.prevRealTime, now);
    Set(clock.prevUs, us);
    // Timers run last, when the new deltas are already stored.
    return qv_IntervalTimer_RunState(kQvIntervalTimerRealClock);
}

std::int32_t qv_Time_GetRealFrameDeltaMs() { return Get(qv_Time_State().clock.realDelta); }
float qv_Time_GetRealFrameDelta() { return static_cast<float>(Get(qv_Time_State().clock.realDelta)) * 0.001f; }
std::int64_t qv_Time_GetMicrosecondDelta() { return Get(qv_Time_State().clock.usDelta); }

// ---- Frame pacing ---------------------------------------------------------------------------------

void qv_Time_SetFrameSync(int mode, std::uint64_t interval_us) {
    qvClockState& clock = qv_Time_State().clock;
    Set(clock.frameSyncMode, mode == 0 ? kQvFrameSyncNone : mode);
    Set(clock.frameInterval, interval_us);
}

int qv_Time_GetFrameSyncMode() { return Get(qv_Time_State().clock.frameSyncMode); }
std::uint64_t qv_Time_GetFrameInterval() { return Get(qv_Time_State().clock.frameInterval); }

void qv_Time_FrameSync() {
    qvClockState& clock = qv_Time_State().clock;
    QV::IReplayClock* replay = PlayingReplay();
    if (!replay) {
        // Clearing the stamp keeps a replay that starts later from measuring its first frame
        // against an old time.
        Set(clock.lastPacingStamp, 0);
        if (Get(clock.frameSyncMode) == kQvFrameSyncInterval) WaitFrameInterval();
        return;
    }

    // A playing replay runs at its playback speed: sleep off a frame that came early, and let the
    // playback clock catch up on one that came late.
    const float speed = replay->GetPlaybackSpeed();
    const std::int32_t stamp = Get(clock.lastPacingStamp);
    // A stamp of 0 marks the first replay frame, which has nothing to measure from. The speed test
    // also protects the division below.
    if (!replay->IsPaused() && speed != 0.0f && stamp != 0) {
        // A 30 ms step at speed 2 should take 15 ms; if 10 ms have passed since the stamp, the
        // frame sleeps 5.
        const float target = static_cast<float>(qv_Time_GetFrameDeltaMs()) / speed;
        const std::int32_t wait = static_cast<std::int32_t>(target) - (qv_Time_GetRealTimeMs() - stamp);
        if (wait > 0) {
            qv_Timer_SleepMs(static_cast<std::uint32_t>(wait));
        } else if (wait < 0) {
            replay->AdvancePlaybackClock(static_cast<std::int32_t>(speed) * -wait);
        }
    }
    if (Get(clock.frameSyncMode) == kQvFrameSyncInterval) WaitFrameInterval();
    // Stamped after both waits, so the next frame measures only the time since this one was let
    // go.
    Set(clock.lastPacingStamp, qv_Time_GetRealTimeMs());
}
