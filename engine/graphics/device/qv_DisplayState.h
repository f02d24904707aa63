// The display facts that 2D drawing reads: whether the display is open, the back buffer's size and the
// configured display mode's size, and the renderer's switch that suppresses 2D queueing.
//
// 2D drawing is unavailable until the display is opened and while 2D is suppressed; both are set by the
// renderer's display code (opening the display, the begin/end of a pass that must not see 2D). They live
// in one record, reset by qv_DisplayState_Reset (graphics start-up and shut-down); every field is an
// atomic, read by whichever thread draws.
#pragma once

#include <cstdint>

void qv_Display_SetOpen(bool open);
bool qv_Display_IsOpen();
void qv_Display_SetBackBufferSize(std::uint32_t width, std::uint32_t height);
std::uint32_t qv_Display_GetBackBufferWidth();
std::uint32_t qv_Display_GetBackBufferHeight();
void qv_Display_SetModeSize(std::uint32_t width, std::uint32_t height);
std::uint32_t qv_Display_GetModeWidth();
std::uint32_t qv_Display_GetModeHeight();

// The screen metrics of the last display open (the graphics-ready flag is qv_Display_IsOpen): the
// window size, the refresh rate set, windowed or full screen, the display flags, the multisample setting,
// the aspect ratio (back-buffer width / height) and the aspect scale (1). The centre is half the back
// buffer.
struct qvScreenMetrics {
    std::uint32_t backBufferWidth, backBufferHeight;
    std::uint32_t windowWidth, windowHeight;
    std::uint32_t centreX, centreY;
    std::uint32_t refreshNumerator, refreshDenominator;
    bool windowed;
    std::uint32_t flags;
    std::uint32_t multisample;
    float aspectRatio, aspectScale;
    bool ready;
};
qvScreenMetrics qv_Display_GetScreenMetrics();
void qv_Display_SetWindowSize(std::uint32_t width, std::uint32_t height);
void qv_Display_SetRefreshRate(std::uint32_t numerator, std::uint32_t denominator);
void qv_Display_SetModeFlags(bool windowed, std::uint32_t flags, std::uint32_t multisample);
// Publishes the requested aspect ratio (width over height) and the aspect factor it gives against the back
// buffer's own shape (requested / back-buffer ratio; 1 while there is no back buffer). Returns 0.
int qv_Display_SetAspectRatio(float ratio);
// The display's aspect factor: how much wider than tall one pixel is shown (1 for square pixels, the
// start value). Screen layouts divide their horizontal scale by it.
float qv_AspectFactor();
void qv_SetAspectFactor(float factor);

// The renderer's 2D suppression: while set, nothing is queued for 2D drawing.
void qv_Graphics_Suppress2D();
void qv_Graphics_Unsuppress2D();
bool qv_Graphics_Is2DSuppressed();

// True when 2D commands may be queued: the display is open and 2D is not suppressed.
bool qv_Graphics_Is2DAvailable();

// Closed, no sizes, not suppressed.
void qv_DisplayState_Reset();
