// Settings of the on-screen diagnostics.
#include "engine/system/platform/qv_DiagnosticDisplay.h"

#include <atomic>

namespace {
std::atomic<bool> g_fps_on{false};
std::atomic<bool> g_fps_second_display{false};
std::atomic<std::int32_t> g_fps_width{0};
std::atomic<std::int32_t> g_fps_height{0};
std::atomic<std::int32_t> g_safe_area{0};
}  // namespace

qvFrameRateMonitor qv_FrameRateMonitor_Get() {
    qvFrameRateMonitor monitor;
    monitor.on = g_fps_on.load(std::memory_order_relaxed);
    monitor.second_display = g_fps_second_display.load(std::memory_order_relaxed);
    monitor.width = g_fps_width.load(std::memory_order_relaxed);
    monitor.height = g_fps_height.load(std::memory_order_relaxed);
    return monitor;
}

void qv_FrameRateMonitor_Set(const qvFrameRateMonitor& monitor) {
    g_fps_on.store(monitor.on, std::memory_order_relaxed);
    g_fps_second_display.store(monitor.second_display, std::memory_order_relaxed);
    g_fps_width.store(monitor.width, std::memory_order_relaxed);
    g_fps_height.store(monitor.height, std::memory_order_relaxed);
}

std::int32_t qv_SafeArea_GetPercent() { return g_safe_area.load(std::memory_order_relaxed); }

std::int32_t qv_SafeArea_SetPercent(std::int32_t percent) {
    const std::int32_t kept = percent < 0 ? 0 : percent > kQvSafeAreaMax ? kQvSafeAreaMax : percent;
    g_safe_area.store(kept, std::memory_order_relaxed);
    return kept;
}
