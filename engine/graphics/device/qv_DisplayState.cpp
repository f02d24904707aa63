// The display facts that 2D drawing reads.
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"

#include <atomic>

void qv_Display_SetOpen(bool open) { qv_GraphicsDevice_State().display.open.store(open, std::memory_order_release); }
bool qv_Display_IsOpen() { return qv_GraphicsDevice_State().display.open.load(std::memory_order_acquire); }

void qv_Display_SetBackBufferSize(std::uint32_t width, std::uint32_t height) {
    qvDisplayState& display = qv_GraphicsDevice_State().display;
    display.backBufferWidth.store(width, std::memory_order_relaxed);
    display.backBufferHeight.store(height, std::memory_order_relaxed);
}
std::uint32_t qv_Display_GetBackBufferWidth() {
    return qv_GraphicsDevice_State().display.backBufferWidth.load(std::memory_order_relaxed);
}
std::uint32_t qv_Display_GetBackBufferHeight() {
    return qv_GraphicsDevice_State().display.backBufferHeight.load(std::memory_order_relaxed);
}

void qv_Display_SetModeSize(std::uint32_t width, std::uint32_t height) {
    qvDisplayState& display = qv_GraphicsDevice_State().display;
    display.modeWidth.store(width, std::memory_order_relaxed);
    display.modeHeight.store(height, std::memory_order_relaxed);
}
std::uint32_t qv_Display_GetModeWidth() {
    return qv_GraphicsDevice_State().display.modeWidth.load(std::memory_order_relaxed);
}
std::uint32_t qv_Display_GetModeHeight() {
    return qv_GraphicsDevice_State().display.modeHeight.load(std::memory_order_relaxed);
}

void qv_Graphics_Suppress2D() { qv_GraphicsDevice_State().display.suppress2D.store(true, std::memory_order_release); }
void qv_Graphics_Unsuppress2D() {
    qv_GraphicsDevice_State().display.suppress2D.store(false, std::memory_order_release);
}
bool qv_Graphics_Is2DSuppressed() {
    return qv_GraphicsDevice_State().display.suppress2D.load(std::memory_order_acquire);
}

bool qv_Graphics_Is2DAvailable() { return qv_Display_IsOpen() && !qv_Graphics_Is2DSuppressed(); }

void qv_DisplayState_Reset() {
    qvDisplayState& display = qv_GraphicsDevice_State().display;
    display.open.store(false, std::memory_order_relaxed);
    display.suppress2D.store(false, std::memory_order_relaxed);
    qv_Display_SetBackBufferSize(0, 0);
    qv_Display_SetModeSize(0, 0);
}
