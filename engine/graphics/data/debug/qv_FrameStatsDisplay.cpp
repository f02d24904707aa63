/*
 * Draws two independent 2D overlays, each of which checks its own setting and draws nothing when
 * that is off. The statistics display draws the job timeline first, because the rows and legend it
 * reports decide where the text lines start. The safe-area outline takes its rectangle from a
 * function that depends only on its arguments.
 */
#include "engine/graphics/data/debug/qv_FrameStatsDisplay.h"

#include <string>
#include <vector>

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/font/qv_Text.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/platform/qv_DiagnosticDisplay.h"
#include "engine/system/time/qv_TimeFrameStats.h"

namespace {

constexpr std::uint32_t kQvSafeAreaColour = 0xFFFF0000u;  // opaque red
constexpr int kQvDisplayLeft = 10;
constexpr int kQvDisplayGap = 8;       // between the timeline's legend and the first line
constexpr int kQvTimelineRowPitch = 17;  // the timeline's rows and legend lines
constexpr int kQvTimelineTop = 6;
constexpr std::uint32_t kQvDisplayTextFlags = 9;  // as the timeline's legend

}  // namespace

void qv_FrameStats_DrawDisplay() {
    if (!qv_FrameStats_IsShown()) return;
    qvJobTimelineDrawing timeline;
    // Drawn before the font check, so the timeline call is made even when there is no default font
    // for the lines.
    qv_JobTimeline_Draw(nullptr, 0.0f, &timeline);
    qvFont* font = qv_Font_GetDefault();
    if (!font) return;
    const int rows = timeline.rows + static_cast<int>(timeline.legend_texts.size());
    // Three rows and two legend texts put the first line at 6 + 17 * 5 + 8 = 99.
    int y = kQvTimelineTop + kQvTimelineRowPitch * rows + kQvDisplayGap;
    const float line_height = qv_Font_GetScaledLineHeight(font);
    const int step = line_height > 0.0f ? static_cast<int>(line_height) : kQvTimelineRowPitch;
    for (const std::string& line : qv_FrameStats_DisplayLines()) {
        qv_DrawTextf(nullptr, font, "%s", kQvDisplayTextFlags, kQvDisplayLeft, y, 0, line.c_str());
        y += step;
    }
}

// Multiplying before dividing keeps the fraction until the end: 5 percent of 1920 x 1080 gives
// insets of 96 and 54, so {96, 54, 1728, 972}. The same truncated inset comes off both sides,
// which keeps the rectangle centred.
qvSafeAreaRect qv_SafeArea_Rect(std::int32_t percent, std::int32_t width, std::int32_t height) {
    const std::int32_t inset_x = width * percent / 100;
    const std::int32_t inset_y = height * percent / 100;
    return {inset_x, inset_y, width - 2 * inset_x, height - 2 * inset_y};
}

void qv_SafeArea_DrawOutline() {
    const std::int32_t percent = qv_SafeArea_GetPercent();
    if (percent <= 0) return;
    const qvScreenMetrics screen = qv_Display_GetScreenMetrics();
    const qvSafeAreaRect rect = qv_SafeArea_Rect(percent, static_cast<std::int32_t>(screen.backBufferWidth),
                                                 static_cast<std::int32_t>(screen.backBufferHeight));
    qv_2D_DrawRectOutline(kQvSafeAreaColour, kQvSafeAreaColour, static_cast<float>(rect.x), static_cast<float>(rect.y),
                          static_cast<float>(rect.width), static_cast<float>(rect.height));
}
