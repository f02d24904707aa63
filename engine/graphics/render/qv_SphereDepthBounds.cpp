/*
 * Projects both ends of the sphere's diameter along the given direction, each on its own, so the
 * two depths come back unsorted.
 */
#include "engine/graphics/render/qv_SphereDepthBounds.h"

namespace {

// The depth of a world point after the view-projection (z / w); outside 0..1 gives 0.
float ProjectedDepth(const qvM44& viewProjection, const qvV3& p) {
    // The point is a row vector with w 1, so row 3 is added unscaled.
    const float z = p.x * viewProjection.m[0][2] + p.y * viewProjection.m[1][2] + p.z * viewProjection.m[2][2] +
                    viewProjection.m[3][2];
    const float w = p.x * viewProjection.m[0][3] + p.y * viewProjection.m[1][3] + p.z * viewProjection.m[2][3] +
                    viewProjection.m[3][3];
    if (w == 0.0f) return 0.0f;
    const float depth = z / w;
    // A NaN depth fails the comparisons and also becomes 0.
    return depth >= 0.0f && depth <= 1.0f ? depth : 0.0f;
}

}  // namespace

qvDepthBounds qv_SphereDepthBounds(const qvV3& d, const qvV3& c, float r, const qvM44& viewProjection) {
    return {ProjectedDepth(viewProjection, {c.x - r * d.x, c.y - r * d.y, c.z - r * d.z}),
            ProjectedDepth(viewProjection, {c.x + r * d.x, c.y + r * d.y, c.z + r * d.z})};
}
