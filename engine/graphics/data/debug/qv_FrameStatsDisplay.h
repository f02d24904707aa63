// The diagnostic overlays the per-frame graphics update draws in 2D: the frame-statistics display (its
// lines and, above them, the job timeline of the frame just finished) while it is shown, and the safe-area
// outline while a percentage is set.
//
// Threads: the main thread, inside the frame update.
#pragma once

#include <cstdint>

// While the frame-statistics display is shown: the job timeline at the top left, then the display's lines
// (qv_FrameStats_DisplayLines) below it in the default font, one line height apart. Nothing while hidden.
void qv_FrameStats_DrawDisplay();

// The rectangle inset by percent of the screen's width and of its height on each side (the inset
// truncated to whole pixels), for a screen of width by height.
struct qvSafeAreaRect {
    std::int32_t x, y, width, height;
};
qvSafeAreaRect qv_SafeArea_Rect(std::int32_t percent, std::int32_t width, std::int32_t height);
// While a safe-area percentage is set: that rectangle of the back buffer outlined in opaque red.
void qv_SafeArea_DrawOutline();
