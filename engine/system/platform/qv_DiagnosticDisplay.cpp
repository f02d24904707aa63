// Settings of the on-screen diagnostics.
#include "engine/system/platform/qv_DiagnosticDisplay.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/platform/qv_PlatformState.h"

#include <atomic>

namespace {}  // namespace

// Resets just the diagnosticDisplay member of the platform record; the other platform settings
// stay as they are.
void qv_DiagnosticDisplay_ResetState() { qv_ProcessState_Reset(qv_Platform_State().diagnosticDisplay); }

qvFrameRateMonitor qv_FrameRateMonitor_Get() {
    // The four fields are loaded one by one with relaxed order, so they are not one snapshot: a
    // call that overlaps qv_FrameRateMonitor_Set can pair a new width with an old height.
    qvDiagnosticDisplayState& display = qv_Platform_State().diagnosticDisplay;
    qvFrameRateMonitor monitor;
    monitor.on = display.fpsOn.load(std::memory_order_relaxed);
    monitor.second_display = display.fpsSecondDisplay.load(std::memory_order_relaxed);
    monitor.width = display.fpsWidth.load(std::memory_order_relaxed);
    monitor.height = display.fpsHeight.load(std::memory_order_relaxed);
    return monitor;
}

void qv_FrameRateMonitor_Set(const qvFrameRateMonitor& monitor) {
    qvDiagnosticDisplayState& display = qv_Platform_State().diagnosticDisplay;
    // Stored as given: unlike the safe-area percentage, width and height are not limited here.
    display.fpsOn.store(monitor.on, std::memory_order_relaxed);
    display.fpsSecondDisplay.store(monitor.second_display, std::memory_order_relaxed);
    display.fpsWidth.store(monitor.width, std::memory_order_relaxed);
    display.fpsHeight.store(monitor.height, std::memory_order_relaxed);
}

std::int32_t qv_SafeArea_GetPercent() {
    return qv_Platform_State().diagnosticDisplay.safeArea.load(std::memory_order_relaxed);
}

std::int32_t qv_SafeArea_SetPercent(std::int32_t percent) {
    // Limits to 0..kQvSafeAreaMax before storing, so readers need no check: -5 is kept as 0, 30 as
    // 30 and 75 as 50.
    const std::int32_t kept = percent < 0 ? 0 : percent > kQvSafeAreaMax ? kQvSafeAreaMax : percent;
    qv_Platform_State().diagnosticDisplay.safeArea.store(kept, std::memory_order_relaxed);
    return kept;
}
