// The depth range a sphere covers on screen, for the depth-bounds test of light volumes: the sphere's
// nearest and farthest points along the view direction, taken through the view-projection.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvDepthBounds {
    float nearDepth = 0.0f;
    float farDepth = 0.0f;
};

// The projected depths (z / w) of centre - radius x direction and centre + radius x direction, in that
// order; a depth outside 0..1 (or with w 0) becomes 0.
qvDepthBounds qv_SphereDepthBounds(const qvV3& direction, const qvV3& centre, float radius, const qvM44& viewProjection);
