// Frame statistics table, frames-per-second counter and the statistics display's text.
#include "engine/system/time/qv_TimeFrameStats.h"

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

FrameStatEntry g_entries[kQvFrameStatEntries];

// Frames-per-second counter.
constexpr std::uint32_t kFpsFrames = 10;
std::uint32_t g_fps_frame = 0;
std::uint64_t g_fps_last_us = 0;
std::uint64_t g_fps_reset_us = 0;
std::uint64_t g_fps_total_frames = 0;
std::atomic<float> g_fps{0.0f};
std::atomic<float> g_fps_average{0.0f};

std::atomic<bool> g_display_shown{false};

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

void qv_FrameStats_Reset() {
    for (FrameStatEntry& e : g_entries) {
        e.enabled = false;
        e.name[0] = '\0';
        e.index = 0;
        e.value = 0.0f;
        e.mask = kQvFrameStatSamples - 1;
        for (float& s : e.samples) s = 0.0f;
        e.average.store(0.0f, std::memory_order_relaxed);
    }
    SetName(g_entries[0], "S DRAW:     ");
    g_entries[0].enabled = true;
}

void qv_FrameStats_SetEntry(int n, const char* name, bool enabled) {
    if (!ValidEntry(n)) return;
    SetName(g_entries[n], name);
    g_entries[n].enabled = enabled;
}

void qv_FrameStats_AddValue(int n, float amount) {
    if (ValidEntry(n)) g_entries[n].value += amount;
}

void qv_FrameStats_Update() {
    for (FrameStatEntry& e : g_entries) {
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

const char* qv_FrameStats_GetName(int n) { return ValidEntry(n) ? g_entries[n].name : ""; }

float qv_FrameStats_GetAverage(int n) {
    return ValidEntry(n) ? g_entries[n].average.load(std::memory_order_relaxed) : 0.0f;
}

void qv_FrameStats_CountFrame() {
    ++g_fps_total_frames;
    if (++g_fps_frame < kFpsFrames) return;
    g_fps_frame = 0;
    const std::uint64_t now = qv_Timer_GetMicroseconds();
    if (now > g_fps_last_us) {
        g_fps.store(static_cast<float>(kFpsFrames) / (static_cast<float>(now - g_fps_last_us) * 0.000001f),
                    std::memory_order_relaxed);
    }
    g_fps_last_us = now;
    if (now > g_fps_reset_us) {
        g_fps_average.store(static_cast<float>(g_fps_total_frames) / (static_cast<float>(now - g_fps_reset_us) * 0.000001f),
                            std::memory_order_relaxed);
    }
}

void qv_FrameStats_ResetFPS() {
    const std::uint64_t now = qv_Timer_GetMicroseconds();
    g_fps_frame = 0;
    g_fps_total_frames = 0;
    g_fps_last_us = now;
    g_fps_reset_us = now;
    g_fps.store(0.0f, std::memory_order_relaxed);
    g_fps_average.store(0.0f, std::memory_order_relaxed);
}

float qv_FrameStats_FPS() { return g_fps.load(std::memory_order_relaxed); }
float qv_FrameStats_AverageFPS() { return g_fps_average.load(std::memory_order_relaxed); }

void qv_FrameStats_Show() { g_display_shown.store(true, std::memory_order_relaxed); }
void qv_FrameStats_Hide() {
    // The job timeline is switched off with the display once the profiler exists.
    g_display_shown.store(false, std::memory_order_relaxed);
}
void qv_FrameStats_Toggle() {
    if (qv_FrameStats_IsShown()) {
        qv_FrameStats_Hide();
    } else {
        qv_FrameStats_Show();
    }
}
bool qv_FrameStats_IsShown() { return g_display_shown.load(std::memory_order_relaxed); }

std::vector<std::string> qv_FrameStats_DisplayLines() {
    // The graphics profiler's counters come first ("%s:" and "%llu%s") once the profiler exists.
    std::vector<std::string> lines;
    lines.push_back(Printf("FRAMES:\t\t\t%3.2f", static_cast<double>(qv_FrameStats_FPS())));
    lines.push_back(Printf("FRAME MS:\t\t\t%3.2f", static_cast<double>(qv_Time_GetMicrosecondDelta()) * 0.001));
    for (int n = 0; n < kQvFrameStatEntries; ++n) {
        const FrameStatEntry& e = g_entries[n];
        if (e.name[0] == '\0') continue;
        lines.push_back(Printf("%s@J(120)%3.2f", e.name, static_cast<double>(e.average.load(std::memory_order_relaxed))));
    }
    return lines;
}
