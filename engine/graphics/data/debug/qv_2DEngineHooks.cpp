// The 2D drawing that lower engine libraries reach through hook tables of their own.
#include "engine/graphics/data/debug/qv_2DEngineHooks.h"

#include <cstdint>

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_FontStyle.h"
#include "engine/graphics/data/font/qv_Text.h"
#include "engine/system/jobs/qv_JobTimeline.h"

namespace {

void TimelineLine(float x0, float y0, float x1, float y1, std::uint32_t colour) { qv_2D_DrawLine(colour, 0, x0, y0, x1, y1); }

void TimelineRect(float x, float y, float width, float height, std::uint32_t colour) {
    qv_2D_DrawImageColour(colour, 0, x, y, width, height, nullptr, nullptr, nullptr);
}

// The legend's text flags (the timeline's own choice; none of them changes bitmap text).
constexpr std::uint32_t kQvTimelineTextFlags = 9;

void TimelineText(void* drawContext, float x, float y, std::uint32_t colour, const char* text) {
    qvFont* font = qv_Font_GetDefault();
    const int previous = qv_Font_SetColourIndex(font, static_cast<int>(colour));
    qv_DrawTextf(static_cast<QV::Renderer*>(drawContext), font, "%s", kQvTimelineTextFlags, static_cast<int>(x),
                 static_cast<int>(y), 0, text);
    qv_Font_SetColourIndex(font, previous);
}

constexpr qvJobTimelineDrawHooks kTimelineHooks{TimelineLine, TimelineRect, TimelineText};

}  // namespace

void qv_2D_InstallEngineHooks() { qv_JobTimeline_SetDrawHooks(&kTimelineHooks); }

void qv_2D_RemoveEngineHooks() { qv_JobTimeline_SetDrawHooks(nullptr); }
