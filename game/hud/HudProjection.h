// Where a world point falls in a local player's view, for the HUD elements that place markers over the
// race (the player tags): the game graphics' projection into the view (pixels, and a depth w that is
// positive in front of the camera) with the view's size in whole pixels, and the menus' scale from view
// pixels to layout units (screen 0's device-independent transform).
//
// Threads: read in the race's game update; the views change only at display start.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>
#include <functional>

struct HudProjection {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The point in the view of that index (all zeros outside the views or without the game graphics).
HudProjection Hud_ProjectToView(int view, const qvV3& point);
using HudProjector = std::function<HudProjection(int view, const qvV3& point)>;

struct HudLayoutScale {
    float x = 1.0f;
    float y = 1.0f;
};
// The horizontal and vertical scales of screen 0's device-independent transform (1, 1 without menus).
HudLayoutScale Hud_GetLayoutScale();
