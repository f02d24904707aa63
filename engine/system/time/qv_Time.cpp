// Real, game and frame clocks, the real-clock update and the frame pacing.
#include "engine/system/time/qv_Time.h"

#include "engine/system/diag/qv_Log.h"
#include "engine/system/objects/qv_ProcessState.h"
#include "engine/system/time/qv_DateTime.h"
#include "engine/system/time/qv_TimeFrameStats.h"
#include "engine/system/time/qv_TimeHelpers.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerInterval.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// The clocks' process-wide state: every clock field, and the replay clock that stands in for the
// real one while installed. Written on the main thread, read anywhere (relaxed atomics: no torn
// values).
struct ClockState {
    std::atomic<bool> running{false};
    std::atomic<std::int32_t> paused_total{0};
    std::atomic<std::int32_t> pause_count{0};
    std::atomic<float> frozen_game_time{0.0f};  // seconds, taken at the first pause

    std::atomic<std::int32_t> frame_time{30};
    std::atomic<std::int32_t> prev_frame_time{30};
    std::atomic<std::int32_t> frame_start{0};
    std::atomic<std::int32_t> raw_step{30};
    std::atomic<std::int32_t> smoothed_step{30};
    std::atomic<std::int32_t> prev_smoothed_step{30};
    std::atomic<std::int32_t> average_x10{300};

    std::atomic<std::int32_t> freeze_count{0};
    std::atomic<std::int32_t> frozen_frame_time{0};  // paused total + frame time at the first freeze

    std::atomic<std::int32_t> prev_real_time{0};
    std::atomic<std::uint64_t> prev_us{0};
    std::atomic<std::int32_t> real_delta{0};
    std::atomic<std::int64_t> us_delta{0};

    std::atomic<int> frame_sync_mode{kQvFrameSyncNone};
    std::atomic<std::uint64_t> frame_interval{0};
    std::atomic<std::uint64_t> last_sync_stamp{0};
    std::atomic<std::int32_t> last_pacing_stamp{0};

    std::atomic<bool> long_frame_reported{false};

    std::atomic<QV::IReplayClock*> replay{nullptr};
};

ClockState g_clock;

constexpr std::int32_t kLongFrameMs = 500;
constexpr std::int32_t kReportedLongFrameMs = 5000;

template <class T>
T Get(const std::atomic<T>& a) {
    return a.load(std::memory_order_relaxed);
}
template <class T, class V>
void Set(std::atomic<T>& a, V v) {
    a.store(static_cast<T>(v), std::memory_order_relaxed);
}

// The replay view while it plays back, else null.
QV::IReplayClock* PlayingReplay() {
    QV::IReplayClock* replay = g_clock.replay.load(std::memory_order_acquire);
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
float FrameValueSeconds(QV::IReplayClock::RecordedValue which, std::int32_t live_ms) {
    if (const QV::IReplayClock* replay = PlayingReplay()) return replay->GetRecordedValue(which);
    return static_cast<float>(live_ms) * 0.001f;
}

bool IsFrameClockFrozen() { return Get(g_clock.freeze_count) > 0; }

std::int32_t LiveFrameTimeMs() {
    if (IsFrameClockFrozen()) return Get(g_clock.frozen_frame_time) - Get(g_clock.paused_total);
    return Get(g_clock.frame_time);
}

// The frame-clock update's long-frame step: the average replaces the measured step, and from the second
// frame over 5000 ms on the frame is logged.
std::int32_t ClampLongFrame(std::int32_t raw) {
    if (raw > kReportedLongFrameMs) {
        if (Get(g_clock.long_frame_reported)) {
            qv_Log("Long frame period %.2f seconds (%s)", static_cast<double>(raw) * 0.001,
                   qv_Time_LocalDateTimeText());
        }
        Set(g_clock.long_frame_reported, true);
    }
    return Get(g_clock.average_x10) / 10;
}

// Mode-2 wait: until the frame interval has passed since the last sync. It sleeps while more than about
// a millisecond is left and spins only for the rest, so pacing keeps its precision without holding a
// core for the whole interval.
void WaitFrameInterval() {
    const std::uint64_t stamp = Get(g_clock.last_sync_stamp);
    const std::uint64_t target = stamp + Get(g_clock.frame_interval);
    std::uint64_t now = qv_Timer_GetAbsoluteMicroseconds();
    while (now > stamp && now < target) {
        const std::uint64_t left = target - now;
        if (left > 2000) qv_Timer_SleepMs(static_cast<std::uint32_t>((left - 1000) / 1000));
        now = qv_Timer_GetAbsoluteMicroseconds();
    }
    Set(g_clock.last_sync_stamp, now);
}

}  // namespace

void qv_Time_ResetClockState() { qv_ProcessState_Reset(g_clock); }

void qv_Time_ResetState() {
    qv_Time_ResetClockState();
    qv_Timer_ResetState();
    qv_IntervalTimer_ResetState();
    qv_Time_ResetMechanicsState();
    qv_FrameStats_ResetState();
    qv_DateTime_ResetState();
    qv_TimeHelpers_ResetState();
}

void qv_Time_SetReplayClock(QV::IReplayClock* replay) { g_clock.replay.store(replay, std::memory_order_release); }
QV::IReplayClock* qv_Time_GetReplayClock() { return g_clock.replay.load(std::memory_order_acquire); }
bool qv_Time_IsReplayPlaying() { return PlayingReplay() != nullptr; }

// ---- Start-up -----------------------------------------------------------------------------------

void qv_Time_SetClocksRunning(bool running) { Set(g_clock.running, running); }
bool qv_Time_AreClocksRunning() { return Get(g_clock.running); }

void qv_Time_ResetClocks() {
    Set(g_clock.paused_total, qv_Time_GetRealTimeMs());
    Set(g_clock.raw_step, 30);
    Set(g_clock.smoothed_step, 30);
    Set(g_clock.frame_start, 0);
    Set(g_clock.frame_time, 30);
    Set(g_clock.average_x10, 300);
    Set(g_clock.prev_smoothed_step, 30);
    Set(g_clock.prev_frame_time, 30);
    Set(g_clock.freeze_count, 0);
    qv_IntervalTimer_ClearAll();
}

void qv_Time_RestartAtZero() {
    Set(g_clock.paused_total, qv_Time_GetRealTimeMs());
    Set(g_clock.frame_start, 0);
    Set(g_clock.frame_time, 0);
}

// ---- Real and game clocks -----------------------------------------------------------------------

std::int32_t qv_Time_GetRealTimeMs() {
    if (!Get(g_clock.running)) return 0;
    return static_cast<std::int32_t>(qv_Timer_ReadMilliseconds() - qv_Timer_GetMillisecondBase());
}

float qv_Time_GetRealTime() { return static_cast<float>(qv_Time_GetRealTimeMs()) * 0.001f; }

std::int32_t qv_Time_GetGameTimeMs() {
    if (Get(g_clock.pause_count) > 0) return static_cast<std::int32_t>(Get(g_clock.frozen_game_time) * 1000.0f);
    if (!Get(g_clock.running)) return -Get(g_clock.paused_total);
    return qv_Time_GetRealTimeMs() - Get(g_clock.paused_total);
}

float qv_Time_GetGameTime() {
    if (Get(g_clock.pause_count) > 0) return Get(g_clock.frozen_game_time);
    return static_cast<float>(qv_Time_GetGameTimeMs()) * 0.001f;
}

int qv_Time_Pause() {
    if (Get(g_clock.pause_count) == 0) {
        Set(g_clock.frozen_game_time, qv_Time_GetGameTime());
        qv_Time_FreezeFrameClock();
    }
    const int count = Get(g_clock.pause_count) + 1;
    Set(g_clock.pause_count, count);
    return count;
}

int qv_Time_Resume() {
    const int before = Get(g_clock.pause_count);
    if (before <= 0) return 0;  // not paused: a stray Resume must not unbalance the next Pause
    const int count = before - 1;
    Set(g_clock.pause_count, count);
    if (count == 0) {
        qv_Time_UnfreezeFrameClock();
        Set(g_clock.frozen_game_time, 0.0f);
    }
    return count;
}

bool qv_Time_IsPaused() { return Get(g_clock.pause_count) > 0; }
int qv_Time_GetPauseCount() { return Get(g_clock.pause_count); }
std::int32_t qv_Time_GetPausedTimeMs() { return Get(g_clock.paused_total); }
float qv_Time_GetPausedTime() { return static_cast<float>(Get(g_clock.paused_total)) * 0.001f; }

void qv_Time_AddPausedTime(std::int32_t ms) {
    Set(g_clock.paused_total, Get(g_clock.paused_total) + ms);
    if (ms > 0) Set(g_clock.frame_time, Get(g_clock.frame_time) - ms);
}

void qv_Time_AddPausedTimeSeconds(float seconds) {
    qv_Time_AddPausedTime(static_cast<std::int32_t>(std::lround(seconds * 1000.0f)));
}

bool qv_Time_IsFrozen() { return qv_Time_IsPaused() || IsFrameClockFrozen(); }

// ---- Frame clock --------------------------------------------------------------------------------

void qv_Time_UpdateFrameClock() {
    if (PlayingReplay()) return;

    const std::int32_t frame_time = Get(g_clock.frame_time);
    if (qv_Time_IsPaused()) {
        Set(g_clock.prev_frame_time, frame_time);
        Set(g_clock.prev_smoothed_step, Get(g_clock.smoothed_step));
        Set(g_clock.raw_step, 0);
        Set(g_clock.smoothed_step, 0);
        Set(g_clock.frame_start, frame_time);
        return;
    }

    const std::int32_t prev_smoothed = Get(g_clock.smoothed_step);
    Set(g_clock.prev_frame_time, frame_time);
    Set(g_clock.prev_smoothed_step, prev_smoothed);

    const std::int32_t now = qv_Time_GetGameTimeMs();
    const std::int32_t frame_start = Get(g_clock.frame_start);
    std::int32_t base = (now == frame_start) ? now : frame_time;
    const std::int32_t raw = now - frame_start;

    std::int32_t step;
    if (raw > kLongFrameMs) {
        step = ClampLongFrame(raw);
        base = now;
    } else {
        step = raw < 1 ? 0 : raw;
    }

    const std::int32_t average_x10 = step + Get(g_clock.average_x10) * 9 / 10;
    Set(g_clock.average_x10, average_x10);
    Set(g_clock.raw_step, step);
    const std::int32_t avg = average_x10 / 10;

    std::int32_t new_frame_time;
    if (prev_smoothed != 0) {
        const std::int32_t diff = now - base;
        const std::int32_t limit = std::max({avg / 8, 3, diff / 6});
        new_frame_time = base + std::clamp(diff, -limit, limit) + avg;
    } else {
        base = now;
        new_frame_time = now + avg;
    }

    std::int32_t smoothed = new_frame_time - base;
    if (smoothed > kLongFrameMs) {
        smoothed = avg;
    } else if (smoothed < 0) {
        smoothed = 1;
        new_frame_time = base + 1;
    }
    Set(g_clock.smoothed_step, smoothed);
    Set(g_clock.frame_start, now);
    Set(g_clock.frame_time, new_frame_time);
}

std::int32_t qv_Time_GetFrameTimeMs() { return FrameValueMs(QV::IReplayClock::kFrameTime, LiveFrameTimeMs()); }
float qv_Time_GetFrameTime() { return FrameValueSeconds(QV::IReplayClock::kFrameTime, LiveFrameTimeMs()); }
std::int32_t qv_Time_GetPrevFrameTimeMs() {
    return FrameValueMs(QV::IReplayClock::kPrevFrameTime, Get(g_clock.prev_frame_time));
}
std::int32_t qv_Time_GetFrameStartMs() { return FrameValueMs(QV::IReplayClock::kFrameStart, Get(g_clock.frame_start)); }
float qv_Time_GetFrameStart() { return FrameValueSeconds(QV::IReplayClock::kFrameStart, Get(g_clock.frame_start)); }
std::int32_t qv_Time_GetFrameDeltaMs() {
    return FrameValueMs(QV::IReplayClock::kSmoothedStep, Get(g_clock.smoothed_step));
}
float qv_Time_GetFrameDelta() { return FrameValueSeconds(QV::IReplayClock::kSmoothedStep, Get(g_clock.smoothed_step)); }
std::int32_t qv_Time_GetPrevFrameDeltaMs() {
    return FrameValueMs(QV::IReplayClock::kPrevSmoothedStep, Get(g_clock.prev_smoothed_step));
}
float qv_Time_GetPrevFrameDelta() {
    return FrameValueSeconds(QV::IReplayClock::kPrevSmoothedStep, Get(g_clock.prev_smoothed_step));
}
std::int32_t qv_Time_GetRawFrameDeltaMs() { return FrameValueMs(QV::IReplayClock::kRawStep, Get(g_clock.raw_step)); }
float qv_Time_GetRawFrameDelta() { return FrameValueSeconds(QV::IReplayClock::kRawStep, Get(g_clock.raw_step)); }

std::int32_t qv_Time_GetAverageDeltaX10() { return Get(g_clock.average_x10); }

float qv_Time_GetFrameRate() {
    const std::int32_t average_x10 = Get(g_clock.average_x10);
    if (average_x10 < 1) return 1.0f;
    return 10000.0f / static_cast<float>(average_x10);
}

void qv_Time_FreezeFrameClock() {
    const std::int32_t frame_time = qv_Time_GetFrameTimeMs();
    const int count = Get(g_clock.freeze_count);
    Set(g_clock.freeze_count, count + 1);
    if (count == 0) Set(g_clock.frozen_frame_time, Get(g_clock.paused_total) + frame_time);
}

void qv_Time_UnfreezeFrameClock() {
    const int count = Get(g_clock.freeze_count);
    if (count == 0) return;
    Set(g_clock.freeze_count, count - 1);
    if (count - 1 != 0) return;

    const std::int32_t old_paused = Get(g_clock.paused_total);
    const std::int32_t frozen = Get(g_clock.frozen_frame_time);
    const std::int32_t gap = qv_Time_GetRealTimeMs() - frozen;
    Set(g_clock.paused_total, old_paused + gap);
    std::int32_t frame_time = Get(g_clock.frame_time);
    if (gap > 0) frame_time -= gap;
    Set(g_clock.frame_time, std::max(frame_time, frozen - old_paused));
}

int qv_Time_GetFreezeCount() { return Get(g_clock.freeze_count); }

bool qv_Time_Blink() {
    const float t = qv_Time_GetFrameTime();
    return t - std::floor(t) < 0.5f;
}

// ---- Real-clock update ----------------------------------------------------------------------------

int qv_Time_UpdateRealClock() {
    const std::int32_t now = qv_Time_GetRealTimeMs();
    const std::uint64_t us = qv_Timer_GetMicroseconds();
    const std::int32_t prev = Get(g_clock.prev_real_time);
    const std::uint64_t prev_us = Get(g_clock.prev_us);
    Set(g_clock.real_delta, now - (prev != 0 ? prev : now));
    Set(g_clock.us_delta, static_cast<std::int64_t>(us - (prev_us != 0 ? prev_us : us)));
    Set(g_clock.prev_real_time, now);
    Set(g_clock.prev_us, us);
    return qv_IntervalTimer_RunState(kQvIntervalTimerRealClock);
}

std::int32_t qv_Time_GetRealFrameDeltaMs() { return Get(g_clock.real_delta); }
float qv_Time_GetRealFrameDelta() { return static_cast<float>(Get(g_clock.real_delta)) * 0.001f; }
std::int64_t qv_Time_GetMicrosecondDelta() { return Get(g_clock.us_delta); }

// ---- Frame pacing ---------------------------------------------------------------------------------

void qv_Time_SetFrameSync(int mode, std::uint64_t interval_us) {
    Set(g_clock.frame_sync_mode, mode == 0 ? kQvFrameSyncNone : mode);
    Set(g_clock.frame_interval, interval_us);
}

int qv_Time_GetFrameSyncMode() { return Get(g_clock.frame_sync_mode); }
std::uint64_t qv_Time_GetFrameInterval() { return Get(g_clock.frame_interval); }

void qv_Time_FrameSync() {
    QV::IReplayClock* replay = PlayingReplay();
    if (!replay) {
        Set(g_clock.last_pacing_stamp, 0);
        if (Get(g_clock.frame_sync_mode) == kQvFrameSyncInterval) WaitFrameInterval();
        return;
    }

    // A playing replay runs at its playback speed: sleep off a frame that came early, and let the
    // playback clock catch up on one that came late.
    const float speed = replay->GetPlaybackSpeed();
    const std::int32_t stamp = Get(g_clock.last_pacing_stamp);
    if (!replay->IsPaused() && speed != 0.0f && stamp != 0) {
        const float target = static_cast<float>(qv_Time_GetFrameDeltaMs()) / speed;
        const std::int32_t wait = static_cast<std::int32_t>(target) - (qv_Time_GetRealTimeMs() - stamp);
        if (wait > 0) {
            qv_Timer_SleepMs(static_cast<std::uint32_t>(wait));
        } else if (wait < 0) {
            replay->AdvancePlaybackClock(static_cast<std::int32_t>(speed) * -wait);
        }
    }
    if (Get(g_clock.frame_sync_mode) == kQvFrameSyncInterval) WaitFrameInterval();
    Set(g_clock.last_pacing_stamp, qv_Time_GetRealTimeMs());
}
