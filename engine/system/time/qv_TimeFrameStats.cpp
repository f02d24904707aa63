// Frame statistics table, frames-per-second counter and the statistics display's text.
#include "engine/system/time/qv_TimeFrameStats.h"

#include "engine/system/objects/qv_ProcessState.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct FrameStatEntry {
    bool enabled = false;
    char name[kQvFrameStatNameChars + 1] = {};
    std::uint32_t index = 0;
    float value = 0.0f;  // accumulated this frame
    std::uint32_t mask = kQvFrameStatSamples - 1;
    float samples[kQvFrameStatSamples] = {};
    std::atomic<float> average{0.0f};
};

// The frame statistics' process-wide state: the table, the frames-per-second counter and the display
// switch. The table and the counter belong to the main thread; the averages, the rates and the switch
// are atomic because the display may read them from any thread.
struct FrameStatsState {
    FrameStatEntry entries[kQvFrameStatEntries];
    std::uint32_t fpsFrame = 0;
    std::uint64_t fpsLastUs = 0;
    std::uint64_t fpsResetUs = 0;
    std::uint64_t fpsTotalFrames = 0;
    std::atomic<float> fps{0.0f};
    std::atomic<float> fpsAverage{0.0f};
    std::atomic<bool> displayShown{false};
};
FrameStatsState g_frameStats;

// Frames counted between two readings of the rate.
constexpr std::uint32_t kFpsFrames = 10;

bool ValidEntry(int n) { return n >= 0 && n < kQvFrameStatEntries; }

void SetName(FrameStatEntry& e, const char* name) {
    std::strncpy(e.name, name ? name : "", kQvFrameStatNameChars);
    e.name[kQvFrameStatNameChars] = '\0';
}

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

void qv_FrameStats_ResetState() { qv_ProcessState_Reset(g_frameStats); }

void qv_FrameStats_Reset() {
    for (FrameStatEntry& e : g_frameStats.entries) {
        e.enabled = false;
        e.name[0] = '\0';
        e.index = 0;
        e.value = 0.0f;
        e.mask = kQvFrameStatSamples - 1;
        for (float& s : e.samples) s = 0.0f;
        e.average.store(0.0f, std::memory_order_relaxed);
    }
    SetName(g_frameStats.entries[0], "S DRAW:     ");
    g_frameStats.entries[0].enabled = true;
}

void qv_FrameStats_SetEntry(int n, const char* name, bool enabled) {
    if (!ValidEntry(n)) return;
    SetName(g_frameStats.entries[n], name);
    g_frameStats.entries[n].enabled = enabled;
}

void qv_FrameStats_AddValue(int n, float amount) {
    if (ValidEntry(n)) g_frameStats.entries[n].value += amount;
}

void qv_FrameStats_Update() {
    for (FrameStatEntry& e : g_frameStats.entries) {
        if (!e.enabled) continue;
        e.samples[e.index & e.mask] = e.value;
        e.value = 0.0f;
        if (e.index == e.mask) {
            float sum = 0.0f;
            for (float s : e.samples) sum += s;
            e.average.store(sum / static_cast<float>(kQvFrameStatSamples), std::memory_order_relaxed);
        }
        e.index = (e.index + 1) & e.mask;
    }
}

const char* qv_FrameStats_GetName(int n) { return ValidEntry(n) ? g_frameStats.entries[n].name : ""; }

float qv_FrameStats_GetAverage(int n) {
    return ValidEntry(n) ? g_frameStats.entries[n].average.load(std::memory_order_relaxed) : 0.0f;
}

void qv_FrameStats_CountFrame() {
    ++g_frameStats.fpsTotalFrames;
    if (++g_frameStats.fpsFrame < kFpsFrames) return;
    g_frameStats.fpsFrame = 0;
    const std::uint64_t now = qv_Timer_GetMicroseconds();
    if (now > g_frameStats.fpsLastUs) {
        g_frameStats.fps.store(static_cast<float>(kFpsFrames) / (static_cast<float>(now - g_frameStats.fpsLastUs) * 0.000001f),
                    std::memory_order_relaxed);
    }
    g_frameStats.fpsLastUs = now;
    if (now > g_frameStats.fpsResetUs) {
        g_frameStats.fpsAverage.store(static_cast<float>(g_frameStats.fpsTotalFrames) / (static_cast<float>(now - g_frameStats.fpsResetUs) * 0.000001f),
                            std::memory_order_relaxed);
    }
}

void qv_FrameStats_ResetFPS() {
    const std::uint64_t now = qv_Timer_GetMicroseconds();
    g_frameStats.fpsFrame = 0;
    g_frameStats.fpsTotalFrames = 0;
    g_frameStats.fpsLastUs = now;
    g_frameStats.fpsResetUs = now;
    g_frameStats.fps.store(0.0f, std::memory_order_relaxed);
    g_frameStats.fpsAverage.store(0.0f, std::memory_order_relaxed);
}

float qv_FrameStats_FPS() { return g_frameStats.fps.load(std::memory_order_relaxed); }
float qv_FrameStats_AverageFPS() { return g_frameStats.fpsAverage.load(std::memory_order_relaxed); }

void qv_FrameStats_Show() { g_frameStats.displayShown.store(true, std::memory_order_relaxed); }
void qv_FrameStats_Hide() {
    // The job timeline is switched off with the display once the profiler exists.
    g_frameStats.displayShown.store(false, std::memory_order_relaxed);
}
void qv_FrameStats_Toggle() {
    if (qv_FrameStats_IsShown()) {
        qv_FrameStats_Hide();
    } else {
        qv_FrameStats_Show();
    }
}
bool qv_FrameStats_IsShown() { return g_frameStats.displayShown.load(std::memory_order_relaxed); }

std::vector<std::string> qv_FrameStats_DisplayLines() {
    // The graphics profiler's counters come first ("%s:" and "%llu%s") once the profiler exists.
    std::vector<std::string> lines;
    lines.push_back(Printf("FRAMES:\t\t\t%3.2f", static_cast<double>(qv_FrameStats_FPS())));
    lines.push_back(Printf("FRAME MS:\t\t\t%3.2f", static_cast<double>(qv_Time_GetMicrosecondDelta()) * 0.001));
    for (int n = 0; n < kQvFrameStatEntries; ++n) {
        const FrameStatEntry& e = g_frameStats.entries[n];
        if (e.name[0] == '\0') continue;
        lines.push_back(Printf("%s@J(120)%3.2f", e.name, static_cast<double>(e.average.load(std::memory_order_relaxed))));
    }
    return lines;
}
