// The display facts that 2D drawing reads.
#include "engine/graphics/device/qv_DisplayState.h"

#include <atomic>

namespace {

struct qvDisplayState {
    std::atomic<bool> open{false};
    std::atomic<bool> suppress2D{false};
    std::atomic<std::uint32_t> backBufferWidth{0};
    std::atomic<std::uint32_t> backBufferHeight{0};
    std::atomic<std::uint32_t> modeWidth{0};
    std::atomic<std::uint32_t> modeHeight{0};
};

qvDisplayState g_display;

}  // namespace

void qv_Display_SetOpen(bool open) { g_display.open.store(open, std::memory_order_release); }
bool qv_Display_IsOpen() { return g_display.open.load(std::memory_order_acquire); }

void qv_Display_SetBackBufferSize(std::uint32_t width, std::uint32_t height) {
    g_display.backBufferWidth.store(width, std::memory_order_relaxed);
    g_display.backBufferHeight.store(height, std::memory_order_relaxed);
}
std::uint32_t qv_Display_GetBackBufferWidth() { return g_display.backBufferWidth.load(std::memory_order_relaxed); }
std::uint32_t qv_Display_GetBackBufferHeight() { return g_display.backBufferHeight.load(std::memory_order_relaxed); }

void qv_Display_SetModeSize(std::uint32_t width, std::uint32_t height) {
    g_display.modeWidth.store(width, std::memory_order_relaxed);
    g_display.modeHeight.store(height, std::memory_order_relaxed);
}
std::uint32_t qv_Display_GetModeWidth() { return g_display.modeWidth.load(std::memory_order_relaxed); }
std::uint32_t qv_Display_GetModeHeight() { return g_display.modeHeight.load(std::memory_order_relaxed); }

void qv_Graphics_Suppress2D() { g_display.suppress2D.store(true, std::memory_order_release); }
void qv_Graphics_Unsuppress2D() { g_display.suppress2D.store(false, std::memory_order_release); }
bool qv_Graphics_Is2DSuppressed() { return g_display.suppress2D.load(std::memory_order_acquire); }

bool qv_Graphics_Is2DAvailable() { return qv_Display_IsOpen() && !qv_Graphics_Is2DSuppressed(); }

void qv_DisplayState_Reset() {
    g_display.open.store(false, std::memory_order_relaxed);
    g_display.suppress2D.store(false, std::memory_order_relaxed);
    qv_Display_SetBackBufferSize(0, 0);
    qv_Display_SetModeSize(0, 0);
}
