// The 2D drawing that lower engine libraries reach through hook tables of their own.
#include "engine/graphics/data/draw2d/qv_2DEngineHooks.h"

#include <cstdint>

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/system/jobs/qv_JobTimeline.h"

namespace {

void TimelineLine(float x0, float y0, float x1, float y1, std::uint32_t colour) { qv_2D_DrawLine(colour, 0, x0, y0, x1, y1); }

void TimelineRect(float x, float y, float width, float height, std::uint32_t colour) {
    qv_2D_DrawImageColour(colour, 0, x, y, width, height, nullptr, nullptr, nullptr);
}

constexpr qvJobTimelineDrawHooks kTimelineHooks{TimelineLine, TimelineRect};

}  // namespace

void qv_2D_InstallEngineHooks() { qv_JobTimeline_SetDrawHooks(&kTimelineHooks); }

void qv_2D_RemoveEngineHooks() { qv_JobTimeline_SetDrawHooks(nullptr); }
