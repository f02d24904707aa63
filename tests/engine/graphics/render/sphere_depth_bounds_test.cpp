// The depth range of a sphere along the view direction through a perspective view-projection.
#include "engine/graphics/render/qv_SphereDepthBounds.h"

#include <gtest/gtest.h>

namespace {

// A perspective projection looking down +z (row vectors, translation in the fourth row): depth 0 at the
// near plane, 1 at the far plane.
qvM44 Perspective(float n, float f) {
    qvM44 m{};
    m.m[0][0] = m.m[1][1] = 1.0f;
    m.m[2][2] = f / (f - n);
    m.m[3][2] = -n * f / (f - n);
    m.m[2][3] = 1.0f;
    return m;
}

float DepthAt(float z, float n, float f) { return (z * f / (f - n) - n * f / (f - n)) / z; }

TEST(SphereDepthBounds, TheNearAndFarPointsAlongTheViewAreProjectedAndOutsideDepthsBecomeZero) {
    const float n = 1.0f, f = 100.0f;
    const qvM44 vp = Perspective(n, f);
    const qvV3 forward{0.0f, 0.0f, 1.0f};
    struct Case {
        const char* what;
        float centre_z;
        float radius;
        float near_depth;
        float far_depth;
    };
    const Case cases[] = {
        {"wholly in view", 10.0f, 2.0f, DepthAt(8.0f, n, f), DepthAt(12.0f, n, f)},
        {"across the near plane", 1.0f, 2.0f, 0.0f, DepthAt(3.0f, n, f)},
        {"wholly behind the near plane", -5.0f, 1.0f, 0.0f, 0.0f},
        {"beyond the far plane", 150.0f, 10.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const qvDepthBounds b = qv_SphereDepthBounds(forward, {3.0f, -2.0f, c.centre_z}, c.radius, vp);
        EXPECT_NEAR(b.nearDepth, c.near_depth, 1e-6f) << c.what;
        EXPECT_NEAR(b.farDepth, c.far_depth, 1e-6f) << c.what;
    }
    // The direction decides which point is near: against the view the pair comes back swapped.
    const qvDepthBounds back = qv_SphereDepthBounds({0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 10.0f}, 2.0f, vp);
    EXPECT_NEAR(back.nearDepth, DepthAt(12.0f, n, f), 1e-6f);
    EXPECT_NEAR(back.farDepth, DepthAt(8.0f, n, f), 1e-6f);
}

}  // namespace
