// The visibility culling's settings that the cameras feed: how much the level stands between the chase
// camera and its target, and the normal of what it met. The chase camera writes them when its offset ray
// meets the level; the camera grip clears them at the start of every camera update, so they describe only
// the current frame.
//
// Threads: written by the camera on the main thread and read by culling on any thread: the values are
// copied under the record's lock, so a reader never sees an amount from one write with the normal of
// another.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvCameraObstruction {
    float amount = 0.0f;  // 0 while the view is clear
    qvV3 normal{};
};

// The amount is set always; the normal only when one is given (a hit on a bounding box has none).
void qv_VisibilitySettings_SetCameraObstruction(float amount, const qvV3* normal);
void qv_VisibilitySettings_ClearCameraObstruction();
qvCameraObstruction qv_VisibilitySettings_GetCameraObstruction();
