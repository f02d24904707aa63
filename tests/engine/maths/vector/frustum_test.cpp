// The view frustum: planes from a matrix, corners, bounds and the sphere and box tests.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/maths/geometry/qv_Frustum.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_ScaleTranslation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "maths_test_util.h"

namespace {

qvFrustum FrustumFromIdentity() {
    qvM44 identity;
    qv_M44_Set(&identity, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    qvFrustum f = {};
    qv_Frustum_FromMatrix(&f, identity);
    return f;
}

// A left-handed perspective (depth 0 to w, w = z) looking along +Z: 90 degrees, near 1, far 100.
qvFrustum FrustumPerspective() {
    const float n = 1.0f, f = 100.0f;
    qvM44 m;
    qv_M44_Set(&m, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, f / (f - n), 1, 0, 0, -n * f / (f - n), 0);
    qvFrustum frustum = {};
    qv_Frustum_FromMatrix(&frustum, m);
    return frustum;
}

}  // namespace

TEST(Frustum, PlanesFromTheIdentity) {
    const qvFrustum f = FrustumFromIdentity();
    struct Case {
        qvV3 n;
        float d;
    };
    const Case expected[6] = {
        {{0, 0, 1}, 0},    // near: z ≥ 0
        {{0, 0, -1}, -1},  // far: z ≤ 1
        {{1, 0, 0}, -1},   // left: x ≥ −1
        {{-1, 0, 0}, -1},  // right: x ≤ 1
        {{0, -1, 0}, -1},  // top: y ≤ 1
        {{0, 1, 0}, -1},   // bottom: y ≥ −1
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_V3_EXACT(f.planes[i].n, expected[i].n);
        EXPECT_EQ(f.planes[i].d, expected[i].d) << i;
    }
    EXPECT_EQ(f.flags, kQvFrustumPlanesBuilt);
}

TEST(Frustum, CornersAndRoundTrip) {
    const qvFrustum f = FrustumPerspective();
    qvV3 corners[8];
    qv_Frustum_GetCorners(f, corners);
    EXPECT_V3_NEAR(corners[0], (qvV3{-1, -1, 1}), 1e-4f);
    EXPECT_V3_NEAR(corners[2], (qvV3{1, 1, 1}), 1e-4f);
    EXPECT_V3_NEAR(corners[6], (qvV3{100, 100, 100}), 1e-2f);
    EXPECT_V3_NEAR(corners[7], (qvV3{100, -100, 100}), 1e-2f);

    qvFrustum rebuilt = {};
    qv_Frustum_FromCorners(&rebuilt, corners);
    EXPECT_EQ(rebuilt.flags, kQvFrustumPlanesBuilt);
    qvV3 again[8];
    qv_Frustum_GetCorners(rebuilt, again);
    for (int i = 0; i < 8; ++i) {
        EXPECT_V3_NEAR(again[i], corners[i], 1e-2f) << i;
    }
    qvBox bounds;
    qv_Frustum_GetBounds(f, &bounds);
    EXPECT_V3_NEAR(bounds.min, (qvV3{-100, -100, 1}), 1e-2f);
    EXPECT_V3_NEAR(bounds.max, (qvV3{100, 100, 100}), 1e-2f);
}

// Planes rebuilt from the corners of a matrix frustum are the matrix's own planes, facing into the volume
// whichever handedness the corners have (the mirrored projection swaps left and right).
TEST(Frustum, CornersGiveTheMatrixPlanes) {
    const float n = 1.0f, f = 100.0f;
    qvM44 projection;
    qv_M44_Set(&projection, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, f / (f - n), 1, 0, 0, -n * f / (f - n), 0);
    qvM44 mirrored = projection;
    mirrored.m[0][0] = -1.0f;
    qvM34 view;
    qv_M34_SetEuler(&view, 20.0f, -35.0f, 10.0f);
    qv_M34_SetTranslation(&view, 5.0f, -3.0f, 12.0f);
    qvM44 moved;
    qv_M34_MulM44(&moved, view, projection);
    const char* const names[] = {"perspective", "mirrored", "moved"};
    const qvM44* matrices[] = {&projection, &mirrored, &moved};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(names[k]);
        qvFrustum expected = {}, rebuilt = {};
        qv_Frustum_FromMatrix(&expected, *matrices[k]);
        qvV3 corners[8];
        qv_Frustum_GetCorners(expected, corners);
        qv_Frustum_FromCorners(&rebuilt, corners);
        for (int i = 0; i < 6; ++i) {
            EXPECT_V3_NEAR(rebuilt.planes[i].n, expected.planes[i].n, 1e-3f) << "plane " << i;
            EXPECT_NEAR(rebuilt.planes[i].d, expected.planes[i].d, 0.05f) << "plane " << i;
        }
        // A point between the near corners and the far ones is inside; one behind the near plane is not.
        qvV3 inside, behind;
        qv_V3_Lerp(&inside, corners[0], corners[6], 0.1f);
        qv_V3_Lerp(&behind, corners[6], corners[0], 1.5f);
        int plane = -1;
        EXPECT_EQ(qv_Frustum_TestSphere(rebuilt, inside, 0.0f, &plane), 2) << "plane " << plane;
        EXPECT_EQ(qv_Frustum_TestSphere(rebuilt, behind, 0.0f, &plane), 0);
        EXPECT_EQ(plane, 0);
    }
}

TEST(Frustum, SphereTests) {
    const qvFrustum f = FrustumFromIdentity();
    int plane = -1;
    EXPECT_EQ(qv_Frustum_TestSphere(f, {0, 0, 0.5f}, 0.1f, &plane), 2);
    EXPECT_EQ(plane, 6);
    EXPECT_EQ(qv_Frustum_TestSphere(f, {1, 0, 0.5f}, 0.0f, &plane), 2);  // on a plane, radius 0
    EXPECT_EQ(qv_Frustum_TestSphere(f, {0, 0, -2}, 1.0f, &plane), 0);
    EXPECT_EQ(plane, 0);
    EXPECT_EQ(qv_Frustum_TestSphere(f, {0, 3, 0.5f}, 1.0f, &plane), 0);
    EXPECT_EQ(plane, 4);
    EXPECT_TRUE(qv_Frustum_PlaneTestSphere(f, 3, {2, 0, 0}, 1.0f));
    EXPECT_FALSE(qv_Frustum_PlaneTestSphere(f, 3, {2.5f, 0, 0}, 1.0f));
}

TEST(Frustum, BoxTests) {
    const qvFrustum f = FrustumFromIdentity();
    struct Case {
        qvBox box;
        int result;
    };
    const Case cases[] = {
        {{{-0.5f, -0.5f, 0.2f}, {0.5f, 0.5f, 0.8f}}, 2},
        {{{-1, -1, 0}, {1, 1, 1}}, 2},                 // touching every plane from inside
        {{{0.5f, -0.5f, 0.2f}, {1.5f, 0.5f, 0.8f}}, 1},  // crossing the right plane
        {{{2, 2, 0.2f}, {3, 3, 0.8f}}, 0},
        {{{-0.5f, -0.5f, -0.8f}, {0.5f, 0.5f, -0.2f}}, 0},  // wholly behind the near plane
        // Just in front of the near plane: visible. A term adding the normal's z would have culled
        // the box below it and kept boxes behind the camera.
        {{{-0.1f, -0.1f, 0.0f}, {0.1f, 0.1f, 0.05f}}, 2},
        {{{-0.1f, -0.1f, -0.9f}, {0.1f, 0.1f, -0.5f}}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_Frustum_TestBox(f, 0.0f, c.box), c.result);
        EXPECT_EQ(qv_Frustum_PlaneTestBox(f, 0, c.box), !(c.box.max.z < 0.0f));
    }
    // The distance pre-check: only with a margin.
    const qvFrustum p = FrustumPerspective();
    const qvBox far_box = {{-1, -1, 60}, {1, 1, 62}};
    EXPECT_EQ(qv_Frustum_TestBox(p, 0.0f, far_box), 2);
    EXPECT_EQ(qv_Frustum_TestBox(p, 5.0f, far_box), 0);    // 60 > (1.73 + 5)²
    EXPECT_EQ(qv_Frustum_TestBox(p, 10.0f, far_box), 2);   // 60 < (1.73 + 10)²
}
