// The display facts that 2D drawing reads.
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"

#include <atomic>
#include <cmath>

// Keeps the display facts in one record of the graphics-device state, as separate atomics that
// setters publish and getters read without a lock. The open and suppress setters store with
// release and their getters load with acquire, so a thread that sees the display open also sees
// what the opener stored before it. Sizes, rate and flags are relaxed and give no order of their
// own. The aspect factor is computed from the back-buffer size, so that size must be stored before
// the ratio is set.
void qv_Display_SetOpen(bool open) { qv_GraphicsDevice_State().display.open.store(open, std::memory_order_release); }
bool qv_Display_IsOpen() { return qv_GraphicsDevice_State().display.open.load(std::memory_order_acquire); }

// The aspect factor is not recomputed here: after a change of shape, qv_Display_SetAspectRatio has
// to be called again for the factor to follow.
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

// Kept apart from the back buffer's size; the screen metrics leave it out, so it is read through
// the two getters below.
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

void qv_Display_SetWindowSize(std::uint32_t width, std::uint32_t height) {
    qvDisplayState& display = qv_GraphicsDevice_State().display;
    display.windowWidth.store(width, std::memory_order_relaxed);
    display.windowHeight.store(height, std::memory_order_relaxed);
}

// Kept as a fraction, so a rate such as 60000/1001 stays exact. After a reset both parts are 0, so
// a reader must test the denominator before dividing.
void qv_Display_SetRefreshRate(std::uint32_t numerator, std::uint32_t denominator) {
    qvDisplayState& display = qv_GraphicsDevice_State().display;
    display.refreshNumerator.store(numerator, std::memory_order_relaxed);
    display.refreshDenominator.store(denominator, std::memory_order_relaxed);
}

void qv_Display_SetModeFlags(bool windowed, std::uint32_t flags, std::uint32_t multisample) {
    qvDisplayState& display = qv_GraphicsDevice_State().display;
    display.windowed.store(windowed, std::memory_order_relaxed);
    display.flags.store(flags, std::memory_order_relaxed);
    display.multisample.store(multisample, std::memory_order_relaxed);
}

int qv_Display_SetAspectRatio(float ratio) {
    qvDisplayState& display = qv_GraphicsDevice_State().display;
    // The ratio is stored as given, even when it is 0 or not finite; only the factor below is
    // guarded.
    display.aspectRatio.store(ratio, std::memory_order_relaxed);
    // The factor is how much the requested shape stretches the display's own: 1 when they agree (the
    // display open asks for the back buffer's own ratio). Before a back buffer exists there is no display
    // shape to compare with, so pixels count as square rather than the factor becoming infinite.
    const std::uint32_t width = display.backBufferWidth.load(std::memory_order_relaxed);
    const std::uint32_t height = display.backBufferHeight.load(std::memory_order_relaxed);
    // A missing side gives 0, which avoids the division and fails the test below.
    const float displayAspect = width && height ? static_cast<float>(width) / static_cast<float>(height) : 0.0f;
    // A NaN ratio fails the greater-than test, and isfinite turns away infinity.
    const bool usable = displayAspect > 0.0f && ratio > 0.0f && std::isfinite(ratio);
    // Asking for 4:3 on a 1920x1080 back buffer gives 1.333 / 1.778 = 0.75; asking for 16:9 there
    // gives 1.
    qv_SetAspectFactor(usable ? ratio / displayAspect : 1.0f);
    // left out(graphics/render): the compositor updates every registered renderer here, but the compositor
    // has no such update of its own to call.
    return 0;
}

float qv_AspectFactor() { return qv_GraphicsDevice_State().display.aspectScale.load(std::memory_order_relaxed); }

// Stores the factor unchecked, and it lasts until the next call of qv_Display_SetAspectRatio.
// Layouts divide by it, so it must not be 0.
void qv_SetAspectFactor(float factor) {
    qv_GraphicsDevice_State().display.aspectScale.store(factor, std::memory_order_relaxed);
}

// Each field is loaded on its own, so the copy is one consistent set only while no setter runs.
qvScreenMetrics qv_Display_GetScreenMetrics() {
    const qvDisplayState& display = qv_GraphicsDevice_State().display;
    qvScreenMetrics metrics{};
    metrics.backBufferWidth = display.backBufferWidth.load(std::memory_order_relaxed);
    metrics.backBufferHeight = display.backBufferHeight.load(std::memory_order_relaxed);
    metrics.windowWidth = display.windowWidth.load(std::memory_order_relaxed);
    metrics.windowHeight = display.windowHeight.load(std::memory_order_relaxed);
    // Taken from the sizes just copied, so centre and size agree within one result. The division
    // rounds down: a width of 1367 gives 683.
    metrics.centreX = metrics.backBufferWidth / 2;
    metrics.centreY = metrics.backBufferHeight / 2;
    metrics.refreshNumerator = display.refreshNumerator.load(std::memory_order_relaxed);
    metrics.refreshDenominator = display.refreshDenominator.load(std::memory_order_relaxed);
    metrics.windowed = display.windowed.load(std::memory_order_relaxed);
    metrics.flags = display.flags.load(std::memory_order_relaxed);
    metrics.multisample = display.multisample.load(std::memory_order_relaxed);
    metrics.aspectRatio = display.aspectRatio.load(std::memory_order_relaxed);
    metrics.aspectScale = display.aspectScale.load(std::memory_order_relaxed);
    metrics.ready = display.open.load(std::memory_order_acquire);
    return metrics;
}

// A plain switch and not a counter: after two suppress calls, a single unsuppress lets 2D through
// again.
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
    qv_Display_SetWindowSize(0, 0);
    qv_Display_SetRefreshRate(0, 0);
    qv_Display_SetModeFlags(true, 0, 0);
    // Comes after the back-buffer size is cleared, so the factor falls back to 1; against
    // 1920x1080 a ratio of 1 would give 0.5625.
    qv_Display_SetAspectRatio(1.0f);
    qv_SetAspectFactor(1.0f);
}
