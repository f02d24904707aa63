// The time's part of the system library's record (qvSystemState::time): the clocks, the timer system, the
// interval timers, the mechanics time, the frame statistics, the calendar's clock and the helpers'
// readings. qv_Time_ResetState puts all of it back; each part also has its own reset. Only the sources of
// engine/system/time use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "engine/system/time/qv_DateTime.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimeFrameStats.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerInterval.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace QV {
class IReplayClock;
class ITimedCallback;
}  // namespace QV

// The system's clock source (CLOCK_MONOTONIC) and local calendar clock, which the records start with.
extern const qvClockSource kQvSystemClockSource;
bool qv_DateTime_SystemLocalClock(QV::DateTime& now);

// The clocks' state: every clock field, and the replay clock that stands in for the
// real one while installed. Written on the main thread, read anywhere (relaxed atomics: no torn
// values).
struct qvClockState {
    std::atomic<bool> running{false};
    std::atomic<std::int32_t> pausedTotal{0};
    std::atomic<std::int32_t> pauseCount{0};
    std::atomic<float> frozenGameTime{0.0f};  // seconds, taken at the first pause

    std::atomic<std::int32_t> frameTime{30};
    std::atomic<std::int32_t> prevFrameTime{30};
    std::atomic<std::int32_t> frameStart{0};
    std::atomic<std::int32_t> rawStep{30};
    std::atomic<std::int32_t> smoothedStep{30};
    std::atomic<std::int32_t> prevSmoothedStep{30};
    std::atomic<std::int32_t> averageX10{300};

    std::atomic<std::int32_t> freezeCount{0};
    std::atomic<std::int32_t> frozenFrameTime{0};  // paused total + frame time at the first freeze

    std::atomic<std::int32_t> prevRealTime{0};
    std::atomic<std::uint64_t> prevUs{0};
    std::atomic<std::int32_t> realDelta{0};
    std::atomic<std::int64_t> usDelta{0};

    std::atomic<int> frameSyncMode{kQvFrameSyncNone};
    std::atomic<std::uint64_t> frameInterval{0};
    std::atomic<std::uint64_t> lastSyncStamp{0};
    std::atomic<std::int32_t> lastPacingStamp{0};

    std::atomic<bool> longFrameReported{false};

    std::atomic<QV::IReplayClock*> replay{nullptr};
};

// The timer system's state: the clock source, and what qv_Timer_Init recorded from it.
// Written on the main thread at start-up, read from any thread (relaxed atomics: no torn values).
struct qvTimerState {
    std::atomic<const qvClockSource*> source{&kQvSystemClockSource};
    // What qv_Timer_Init recorded.
    std::atomic<bool> hasCounter{false};
    std::atomic<std::int64_t> frequency{0};
    std::atomic<std::int64_t> startCount{0};
    std::atomic<std::int64_t> countsPerUs{0};
    std::atomic<float> msPerCount{0.0f};
    std::atomic<float> usPerCount{0.0f};
    std::atomic<std::uint32_t> msBase{0};
    // The counter value the millisecond reading counts from: the start count, moved on in whole chunks.
    std::atomic<std::int64_t> msCounterBase{0};
};

// The interval timers' state: the fixed table of timers and the call-backs new timers
// start with. Main thread only.
struct qvIntervalTimersState {
    qvIntervalTimer timers[kQvIntervalTimerCount];
    qvIntervalTimerCallbacks defaults = {nullptr, nullptr, nullptr, nullptr};
};

// The mechanics time's state. The step, the mechanics clock, the offset, the pause and
// the timing mode are read from any thread (relaxed atomics); the rest belongs to the main thread.
struct qvMechanicsTimeState {
    std::atomic<float> stepSeconds{0.0f};
    std::atomic<std::int32_t> mechanicsMs{0};
    std::atomic<float> mechanicsSeconds{0.0f};
    std::atomic<std::int32_t> timeOffset{0};
    std::atomic<bool> mechanicsPaused{false};
    std::atomic<int> timingMode{0};
    std::atomic<bool> repeatableSteps{false};
    // Main thread only.
    qvIntervalTimer* timer = nullptr;
    std::vector<QV::ITimedCallback*> callbacks;
    std::multiset<std::int32_t> pending;
    std::multiset<std::pair<std::int32_t, std::uint8_t>> window;
    std::int32_t windowEarliest = 0;
    std::int32_t windowMinimum = 0;
    std::uint8_t windowFlag = 0;
};

struct qvFrameStatEntry {
    bool enabled = false;
    char name[kQvFrameStatNameChars + 1] = {};
    std::uint32_t index = 0;
    float value = 0.0f;  // accumulated this frame
    std::uint32_t mask = kQvFrameStatSamples - 1;
    float samples[kQvFrameStatSamples] = {};
    std::atomic<float> average{0.0f};
};

// The frame statistics' state: the table, the frames-per-second counter and the display
// switch. The table and the counter belong to the main thread; the averages, the rates and the switch
// are atomic because the display may read them from any thread.
struct qvFrameStatsState {
    qvFrameStatEntry entries[kQvFrameStatEntries];
    std::uint32_t fpsFrame = 0;
    std::uint64_t fpsLastUs = 0;
    std::uint64_t fpsResetUs = 0;
    std::uint64_t fpsTotalFrames = 0;
    std::atomic<float> fps{0.0f};
    std::atomic<float> fpsAverage{0.0f};
    std::atomic<bool> displayShown{false};
};

// The calendar's state: the local clock it reads (tests install their own).
struct qvDateTimeState {
    std::atomic<qvLocalClock> localClock{qv_DateTime_SystemLocalClock};
};

// The helpers' state: what the countdown and the since-last-call readings remember, and
// the buffer the date-and-time text is returned in (each call overwrites it).
struct qvTimeHelperState {
    // The countdown's shared pair: the last value it wrote and the real time of that tick.
    std::atomic<float> countdownValue{std::numeric_limits<float>::quiet_NaN()};
    std::atomic<std::int32_t> countdownTime{0};
    std::atomic<std::int32_t> sinceCallSPrev{0};
    std::atomic<std::int32_t> sinceCallMsPrev{0};
    char dateTimeText[64] = {};
};

// Where the clocks report (a long frame), in the log's form: a format and its arguments. The log sits
// above the clocks, so the core's record puts it here as the record is made (qv_SystemState.h); null
// drops the reports.
using qvTimeReport = void (*)(const char* format, ...);

struct qvTimeState {
    qvClockState clock;
    qvTimerState timer;
    qvIntervalTimersState intervals;
    qvMechanicsTimeState mechanics;
    qvFrameStatsState frameStats;
    qvDateTimeState dateTime;
    qvTimeHelperState helpers;
    // Outside the parts the time's reset makes again, so the log stays installed.
    std::atomic<qvTimeReport> report{nullptr};
};

// This part of the system library's record (qv_System_State).
qvTimeState& qv_Time_State();
