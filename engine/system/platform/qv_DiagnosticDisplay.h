// qv_DiagnosticDisplay: the switches of the engine's on-screen diagnostics that console commands set
// and the diagnostic display reads: the frame-rate monitor and the safe-area frame.
//
// Threads: plain settings; every field is an atomic, read by the display on the main thread.
#pragma once

#include <cstdint>

// The frame-rate monitor ("qv_ShowFPS"): an on switch, a second display switch, and its size in pixels.
struct qvFrameRateMonitor {
    bool on = false;
    bool second_display = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
};
qvFrameRateMonitor qv_FrameRateMonitor_Get();
void qv_FrameRateMonitor_Set(const qvFrameRateMonitor& monitor);

// The safe-area frame: the percentage of the screen (0..50) kept clear at its edges; 0 hides it.
inline constexpr std::int32_t kQvSafeAreaMax = 50;
std::int32_t qv_SafeArea_GetPercent();
// Stores the percentage limited to 0..50; returns what was stored.
std::int32_t qv_SafeArea_SetPercent(std::int32_t percent);

// Both settings back to their values before start-up (monitor off, no safe area).
void qv_DiagnosticDisplay_ResetState();
