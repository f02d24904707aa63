// Frame statistics table, frames-per-second counter and the statistics display's text.
#include "engine/system/time/qv_TimeFrameStats.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/time/qv_TimeState.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Frames counted between two readings of the rate.
constexpr std::uint32_t kFpsFrames = 10;

bool ValidEntry(int n) { return n >= 0 && n < kQvFrameStatEntries; }

// Null becomes an empty name, which qv_FrameStats_DisplayLines treats as an unused entry. strncpy
// writes no terminator when the source fills all 31 characters, so the last byte is set by hand;
// the name buffer must therefore hold kQvFrameStatNameChars + 1 bytes.
void SetName(qvFrameStatEntry& e, const char* name) {
    std::strncpy(e.name, name ? name : "", kQvFrameStatNameChars);
    e.name[kQvFrameStatNameChars] = '\0';
}

// The format attribute lets the compiler check the arguments against the format string. Text
// beyond 255 characters is cut off by vsnprintf, and the result is copied into the string before
// the local buffer goes away.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

}  // namespace

void qv_FrameStats_ResetState() { qv_ProcessState_Reset(qv_Time_State().frameStats); }

// Touches the table only: the frames-per-second counter and the display switch keep their values.
void qv_FrameStats_Reset() {
    qvFrameStatsState& stats = qv_Time_State().frameStats;
    for (qvFrameStatEntry& e : stats.entries) {
        e.enabled = false;
        e.name[0] = '\0';
        e.index = 0;
        e.value = 0.0f;
        // The mask wraps the ring index with a bitwise and, which works only while the sample
        // count is a power of two: 32 samples give mask 31, so index 31 + 1 becomes 0.
        e.mask = kQvFrameStatSamples - 1;
        for (float& s : e.samples) s = 0.0f;
        e.average.store(0.0f, std::memory_order_relaxed);
    }
    SetName(stats.entries[0], "S DRAW:     ");
    stats.entries[0].enabled = true;
}

void qv_FrameStats_SetEntry(int n, const char* name, bool enabled) {
    qvFrameStatsState& stats = qv_Time_State().frameStats;
    if (!ValidEntry(n)) return;
    SetName(stats.entries[n], name);
    stats.entries[n].enabled = enabled;
}

// Several calls for one entry within a frame add up; the sum is held until qv_FrameStats_Update
// files it and starts again from 0.
void qv_FrameStats_AddValue(int n, float amount) {
    if (ValidEntry(n)) qv_Time_State().frameStats.entries[n].value += amount;
}

void qv_FrameStats_Update() {
    for (qvFrameStatEntry& e : qv_Time_State().frameStats.entries) {
        if (!e.enabled) continue;
        e.samples[e.index & e.mask] = e.value;
        e.value = 0.0f;
        // True only once the last slot has just been filled, so the average covers a whole block
        // of 32 fresh samples and then stands for the next 31 updates. It is not a sliding
        // average: a spike in sample 5 shows up only after sample 31 is filed.
        if (e.index == e.mask) {
            float sum = 0.0f;
            for (float s : e.samples) sum += s;
            e.average.store(sum / static_cast<float>(kQvFrameStatSamples), std::memory_order_relaxed);
        }
        e.index = (e.index + 1) & e.mask;
    }
}

// The pointer leads into the table itself, so a later qv_FrameStats_SetEntry or reset changes the
// text behind it.
const char* qv_FrameStats_GetName(int n) {
    return ValidEntry(n) ? qv_Time_State().frameStats.entries[n].name : "";
}

float qv_FrameStats_GetAverage(int n) {
    return ValidEntry(n) ? qv_Time_State().frameStats.entries[n].average.load(std::memory_order_relaxed) : 0.0f;
}

void qv_FrameStats_CountFrame() {
    qvFrameStatsState& stats = qv_Time_State().frameStats;
    ++stats.fpsTotalFrames;
    if (++stats.fpsFrame < kFpsFrames) return;
    stats.fpsFrame = 0;
    const std::uint64_t now = qv_Timer_GetMicroseconds();
    // The strict comparison keeps the unsigned subtraction from wrapping and the division from
    // hitting zero, as when the microsecond clock is stopped and reads 0; the previous rate then
    // stays. Ten frames in 200000 us give 10 / 0.2 = 50 frames per second.
    if (now > stats.fpsLastUs) {
        stats.fps.store(static_cast<float>(kFpsFrames) / (static_cast<float>(now - stats.fpsLastUs) * 0.000001f),
                        std::memory_order_relaxed);
    }
    stats.fpsLastUs = now;
    // The long-term average is also refreshed only on every 10th frame, but divides all frames
    // since the reset by all the time since then.
    if (now > stats.fpsResetUs) {
        stats.fpsAverage.store(
            static_cast<float>(stats.fpsTotalFrames) / (static_cast<float>(now - stats.fpsResetUs) * 0.000001f),
            std::memory_order_relaxed);
    }
}

void qv_FrameStats_ResetFPS() {
    qvFrameStatsState& stats = qv_Time_State().frameStats;
    // One reading serves both stamps, so the short and the long measurement start at the same
    // instant. Both figures read 0 until ten more frames have been counted.
    const std::uint64_t now = qv_Timer_GetMicroseconds();
    stats.fpsFrame = 0;
    stats.fpsTotalFrames = 0;
    stats.fpsLastUs = now;
    stats.fpsResetUs = now;
    stats.fps.store(0.0f, std::memory_order_relaxed);
    stats.fpsAverage.store(0.0f, std::memory_order_relaxed);
}

float qv_FrameStats_FPS() { return qv_Time_State().frameStats.fps.load(std::memory_order_relaxed); }
float qv_FrameStats_AverageFPS() {
    return qv_Time_State().frameStats.fpsAverage.load(std::memory_order_relaxed);
}

void qv_FrameStats_Show() { qv_Time_State().frameStats.displayShown.store(true, std::memory_order_relaxed); }
void qv_FrameStats_Hide() {
    // The job timeline the display draws is switched off by those who hide it (the console's frame-rate
    // monitor command, engine shut-down): it lives in the job system, above the clocks.
    qv_Time_State().frameStats.displayShown.store(false, std::memory_order_relaxed);
}
void qv_FrameStats_Toggle() {
    if (qv_FrameStats_IsShown()) {
        qv_FrameStats_Hide();
    } else {
        qv_FrameStats_Show();
    }
}
bool qv_FrameStats_IsShown() { return qv_Time_State().frameStats.displayShown.load(std::memory_order_relaxed); }

std::vector<std::string> qv_FrameStats_DisplayLines() {
    // The graphics profiler's counters come first ("%s:" and "%llu%s") once the profiler exists.
    std::vector<std::string> lines;
    lines.push_back(Printf("FRAMES:\t\t\t%3.2f", static_cast<double>(qv_FrameStats_FPS())));
    // The step is the one measured by the last qv_Time_UpdateRealClock: 16667 us is shown as
    // 16.67.
    lines.push_back(Printf("FRAME MS:\t\t\t%3.2f", static_cast<double>(qv_Time_GetMicrosecondDelta()) * 0.001));
    for (int n = 0; n < kQvFrameStatEntries; ++n) {
        const qvFrameStatEntry& e = qv_Time_State().frameStats.entries[n];
        // Only the name decides whether an entry is listed. A named entry that is switched off
        // still appears with its last stored average, and a new one shows 0.00 until its first 32
        // samples are in.
        if (e.name[0] == '\0') continue;
        lines.push_back(Printf("%s@J(120)%3.2f", e.name, static_cast<double>(e.average.load(std::memory_order_relaxed))));
    }
    return lines;
}
