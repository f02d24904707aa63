// Settings of the on-screen diagnostics.
#include "engine/system/platform/qv_DiagnosticDisplay.h"

#include "engine/system/objects/qv_ProcessState.h"

#include <atomic>

namespace {
// The on-screen diagnostics' settings, read from any thread.
struct DiagnosticDisplayState {
    std::atomic<bool> fpsOn{false};
    std::atomic<bool> fpsSecondDisplay{false};
    std::atomic<std::int32_t> fpsWidth{0};
    std::atomic<std::int32_t> fpsHeight{0};
    std::atomic<std::int32_t> safeArea{0};
};
DiagnosticDisplayState g_diagnosticDisplay;

}  // namespace

void qv_DiagnosticDisplay_ResetState() { qv_ProcessState_Reset(g_diagnosticDisplay); }

qvFrameRateMonitor qv_FrameRateMonitor_Get() {
    qvFrameRateMonitor monitor;
    monitor.on = g_diagnosticDisplay.fpsOn.load(std::memory_order_relaxed);
    monitor.second_display = g_diagnosticDisplay.fpsSecondDisplay.load(std::memory_order_relaxed);
    monitor.width = g_diagnosticDisplay.fpsWidth.load(std::memory_order_relaxed);
    monitor.height = g_diagnosticDisplay.fpsHeight.load(std::memory_order_relaxed);
    return monitor;
}

void qv_FrameRateMonitor_Set(const qvFrameRateMonitor& monitor) {
    g_diagnosticDisplay.fpsOn.store(monitor.on, std::memory_order_relaxed);
    g_diagnosticDisplay.fpsSecondDisplay.store(monitor.second_display, std::memory_order_relaxed);
    g_diagnosticDisplay.fpsWidth.store(monitor.width, std::memory_order_relaxed);
    g_diagnosticDisplay.fpsHeight.store(monitor.height, std::memory_order_relaxed);
}

std::int32_t qv_SafeArea_GetPercent() { return g_diagnosticDisplay.safeArea.load(std::memory_order_relaxed); }

std::int32_t qv_SafeArea_SetPercent(std::int32_t percent) {
    const std::int32_t kept = percent < 0 ? 0 : percent > kQvSafeAreaMax ? kQvSafeAreaMax : percent;
    g_diagnosticDisplay.safeArea.store(kept, std::memory_order_relaxed);
    return kept;
}
