// Whether a local player can see a point: the AI drives differently where a human watches (it holds back
// the tricks that only work unseen). A point is seen when it lies inside the view volume of the player's
// viewport, each of its six planes moved out by a margin, and within a range of the viewport's camera.
//
// Threads: the AI's step reads the viewport and its camera lump while the main thread draws; both only
// read them then (the camera moves on the main thread after the game update has been waited for).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Viewport;
}  // namespace QV

// False without a camera, or for a viewport of no size.
bool AI_IsInPlayerView(const QV::Viewport& viewport, const qvV3& point, float margin, float range);
