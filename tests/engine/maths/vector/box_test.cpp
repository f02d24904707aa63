// Axis-aligned boxes: growth, tests, planes, exact transformed bounds and placed-box overlap.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_ScaleTranslation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "maths_test_util.h"

namespace {
// Checks the box functions against results worked out by hand, and the transforms against bounds
// gathered corner by corner. Comparisons are exact where the arithmetic allows it and use a small
// tolerance where a rotation or a square root rounds. The tests share just these two constant
// boxes and build everything else locally, so they can run in any order. Boundaries are inclusive
// throughout: a point on a face is inside, and boxes that touch overlap.
const qvBox kBoxUnit = {{0, 0, 0}, {1, 1, 1}};
const qvBox kBoxCentred = {{-1, -1, -1}, {1, 1, 1}};

// An affine map takes its extreme values over a box at the corners, so the bounds of the eight
// mapped corners are the true bounds. That makes this slow route a fair reference for the
// transform functions.
qvBox BoxBruteForceBounds(const qvBox& box, const qvM34& m) {
    qvBox out;
    // Must come before the first AddPoint, since out starts uninitialised.
    qv_Box_SetEmpty(&out);
    for (int k = 0; k < 8; ++k) {
        // Each bit of k picks one axis: k = 5 takes max x, min y and max z.
        const qvV3 corner = {(k & 1) ? box.max.x : box.min.x, (k & 2) ? box.max.y : box.min.y,
                             (k & 4) ? box.max.z : box.min.z};
        qvV3 p;
        qv_V3_MulM34To(&p, corner, m);
        qv_Box_AddPoint(&out, p);
    }
    return out;
}
}  // namespace

TEST(Box, ConstructionAndGrowth) {
    qvBox box;
    qv_Box_SetEmpty(&box);
    // The first point has to become both corners. Growing from a zeroed box instead would leave
    // max.y at 0 rather than -2.
    qv_Box_AddPoint(&box, {1, -2, 3});
    EXPECT_V3_EXACT(box.min, (qvV3{1, -2, 3}));
    EXPECT_V3_EXACT(box.max, (qvV3{1, -2, 3}));
    const qvV3 one[1] = {{4, 5, 6}};
    qv_Box_FromPoints(&box, one, 1);
    EXPECT_V3_EXACT(box.min, one[0]);
    EXPECT_V3_EXACT(box.max, one[0]);
    const qvV3 many[4] = {{0, 0, 0}, {2, -1, 1}, {-3, 4, 0.5f}, {1, 1, -2}};
    qv_Box_FromPoints(&box, many, 4);
    EXPECT_V3_EXACT(box.min, (qvV3{-3, -1, -2}));
    EXPECT_V3_EXACT(box.max, (qvV3{2, 4, 1}));
    // Neither corner is the smaller one on all axes, so the result has to be sorted axis by axis.
    qv_Box_FromCorners(&box, {2, 0, -1}, {0, 3, -5});
    EXPECT_V3_EXACT(box.min, (qvV3{0, 0, -5}));
    EXPECT_V3_EXACT(box.max, (qvV3{2, 3, -1}));
    // Only x and z are the wrong way round. Swapping whole corners would repair those and break y.
    qvBox flipped = {{1, 0, 5}, {0, 2, 3}};
    qv_Box_Reorder(&flipped);
    EXPECT_V3_EXACT(flipped.min, (qvV3{0, 0, 3}));
    EXPECT_V3_EXACT(flipped.max, (qvV3{1, 2, 5}));
    qvBox u = kBoxUnit;
    qv_Box_Union(&u, {{-1, 0.5f, 0}, {0.5f, 3, 0.5f}});
    EXPECT_V3_EXACT(u.min, (qvV3{-1, 0, 0}));
    EXPECT_V3_EXACT(u.max, (qvV3{1, 3, 1}));
    EXPECT_EQ(qv_Box_Volume({{0, 0, 0}, {2, 3, 4}}), 24.0f);
    // The faces measure 6, 8 and 12 here. The three boxes place the 12 in the yz, xy and xz plane
    // in turn, so each product has to be considered.
    EXPECT_EQ(qv_Box_LargestFaceArea({{0, 0, 0}, {2, 3, 4}}), 12.0f);
    EXPECT_EQ(qv_Box_LargestFaceArea({{0, 0, 0}, {4, 3, 2}}), 12.0f);
    EXPECT_EQ(qv_Box_LargestFaceArea({{0, 0, 0}, {3, 1, 4}}), 12.0f);
    qvBox scaled = {{-4, 0, 8}, {4, 4, 12}};
    // Scaling is about the origin, not the box's centre: -4 becomes -3 and 8 becomes 6.
    qv_Box_ScaleThreeQuarters(&scaled);
    EXPECT_V3_EXACT(scaled.min, (qvV3{-3, 0, 6}));
}

TEST(Box, PointTestsAndDistances) {
    struct Case {
        qvV3 p;
        bool inside;
        // Depth is the smallest signed distance to a face over the axes, negative outside. For {2,
        // 3, -1} the axes give -1, -2 and -1, so depth is -2, while the squared distance adds up
        // all three gaps to 6.
        float distance_squared, depth;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, true, 0.0f, 0.5f},
        {{1.0f, 0.5f, 0.5f}, true, 0.0f, 0.0f},  // on a face
        {{2.0f, 0.5f, 0.5f}, false, 1.0f, -1.0f},
        {{2.0f, 3.0f, -1.0f}, false, 1.0f + 4.0f + 1.0f, -2.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_Box_ContainsPoint(kBoxUnit, c.p), c.inside);
        EXPECT_EQ(qv_Box_PointDistanceSquared(kBoxUnit, c.p), c.distance_squared);
        EXPECT_EQ(qv_Box_PointDepth(kBoxUnit, c.p), c.depth);
        qvV3 clamped;
        // The return value says whether the point was already inside, not whether clamping
        // succeeded.
        EXPECT_EQ(qv_Box_ClampPoint(&clamped, kBoxUnit, c.p), c.inside);
        EXPECT_TRUE(qv_Box_ContainsPoint(kBoxUnit, clamped));
    }
    EXPECT_TRUE(qv_Box_OverlapsBox(kBoxUnit, {{1, 0, 0}, {2, 1, 1}}));  // sharing a face
    EXPECT_FALSE(qv_Box_OverlapsBox(kBoxUnit, {{1.01f, 0, 0}, {2, 1, 1}}));
    EXPECT_TRUE(qv_Box_ContainsBox(kBoxCentred, kBoxUnit));
    EXPECT_FALSE(qv_Box_ContainsBox(kBoxUnit, kBoxCentred));
    qvV3 closest;
    EXPECT_TRUE(qv_Box_SphereTouchesSquared(kBoxUnit, {2, 0.5f, 0.5f}, 1.0f, &closest));
    EXPECT_V3_EXACT(closest, (qvV3{1, 0.5f, 0.5f}));
    // The gap is only 1 on x and on y, but the nearest point is the edge at {1, 1, 0.5}, at
    // squared distance 2, beyond the radius.
    EXPECT_FALSE(qv_Box_SphereTouches(kBoxUnit, {2, 2, 0.5f}, 1.0f));
}

TEST(Box, ClosestPointWithNormal) {
    struct Case {
        qvV3 p, closest, normal;
        float distance_squared;
    };
    const float r = 1.0f / std::sqrt(2.0f);
    // Inside the box the closest point is the point itself and the normal is that of the nearest
    // face, with +x winning the six-way tie at the centre. Outside, the normal weighs each axis
    // that lies beyond the box equally: the last offset is {-1, -2, 0}, yet the normal is {-r, -r,
    // 0}, not the normalised offset.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0.0f},          // the exact centre
        {{0, 0.5f, 0}, {0, 0.5f, 0}, {0, 1, 0}, 0.0f},    // inside, nearer the max-Y face
        {{3, 0, 0}, {1, 0, 0}, {1, 0, 0}, 4.0f},
        {{-2, -3, 0.5f}, {-1, -1, 0.5f}, {-r, -r, 0}, 5.0f},
    };
    for (const Case& c : cases) {
        qvV3 closest, normal;
        EXPECT_EQ(qv_Box_ClosestPointWithNormal(kBoxCentred, c.p, &closest, &normal), c.distance_squared);
        EXPECT_V3_EXACT(closest, c.closest);
        EXPECT_V3_NEAR(normal, c.normal, 1e-6f);
    }
}

TEST(Box, PushOut) {
    qvV3 q;
    EXPECT_TRUE(qv_Box_PushOut(kBoxUnit, {2, 2, 2}, -0.1f, &q));
    EXPECT_V3_EXACT(q, (qvV3{2, 2, 2}));
    // False means the point was inside and has been moved. Each axis goes to its nearer face and
    // 0.1 beyond: x = 0.3 leaves through 0 to -0.1, y = 0.8 through 1 to 1.1.
    EXPECT_FALSE(qv_Box_PushOut(kBoxUnit, {0.3f, 0.8f, 0.5f}, -0.1f, &q));
    EXPECT_NEAR(q.x, -0.1f, 1e-6f);
    EXPECT_NEAR(q.y, 1.1f, 1e-6f);
}

TEST(Box, PlaneClassification) {
    struct Case {
        // Signed distance is dot(normal, p) minus the plane's second member: with {1, 0, 0} and -1
        // the unit box spans 1 to 2.
        qvPlane plane;
        int classification;
        float lo, hi;
    };
    const Case cases[] = {
        {{{1, 0, 0}, 0.5f}, 2, -0.5f, 0.5f},
        {{{1, 0, 0}, 1.0f}, 2, -1.0f, 0.0f},    // touching the max face
        {{{1, 0, 0}, -1.0f}, 1, 1.0f, 2.0f},    // wholly on the positive side
        {{{-1, 0, 0}, 1.0f}, 0, -2.0f, -1.0f},  // wholly on the negative side
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_Box_ClassifyPlane(kBoxUnit, c.plane), c.classification);
        EXPECT_EQ(qv_Box_PlaneMinDistance(kBoxUnit, c.plane), c.lo);
        EXPECT_EQ(qv_Box_PlaneMaxDistance(kBoxUnit, c.plane), c.hi);
        EXPECT_EQ(qv_Box_PlaneMeets(kBoxUnit, c.plane), c.classification == 2);
        EXPECT_EQ(qv_Box_PlaneSomeNegative(kBoxUnit, c.plane), c.lo <= 0.0f);
    }
    // A plane through a corner only.
    const float r = 1.0f / std::sqrt(3.0f);
    EXPECT_EQ(qv_Box_ClassifyPlane(kBoxUnit, {{r, r, r}, 0.0f}), 2);
    // Distances run from -2 to -1, so the largest magnitude comes from the minimum.
    EXPECT_EQ(qv_Box_PlaneMaxAbsDistance(kBoxUnit, {{-1, 0, 0}, 1.0f}), 2.0f);
}

TEST(Box, TransformedBoundsAreExact) {
    qvM34 rz;
    qv_M34_SetRotateZExact(&rz, 90.0f);
    qvBox out;
    qv_Box_Transform(&out, {{0, 0, 0}, {1, 2, 3}}, rz);
    EXPECT_V3_EXACT(out.min, (qvV3{-2, 0, 0}));
    EXPECT_V3_EXACT(out.max, (qvV3{0, 1, 3}));

    qvM34 m;
    qv_M34_SetEuler(&m, 25, -60, 110);
    qv_M34_SetTranslation(&m, 3, -4, 5);
    const qvBox box = {{-1, 0.5f, 2}, {3, 1.5f, 2.5f}};
    const qvBox expected = BoxBruteForceBounds(box, m);
    qv_Box_Transform(&out, box, m);
    EXPECT_V3_NEAR(out.min, expected.min, 1e-5f);
    EXPECT_V3_NEAR(out.max, expected.max, 1e-5f);

    // Into the local frame of a rigid matrix: the bounds of the corners carried back.
    qvM34 inverse;
    // This inverse is valid because m is only a rotation and a translation, with no scale.
    qv_M34_InvertOrthonormal(&inverse, m);
    const qvBox local_expected = BoxBruteForceBounds(box, inverse);
    qvBox local = box;
    // Source and destination are the same box, so the result must not depend on corners already
    // overwritten.
    qv_Box_ToLocalRigid(&local, local, m);
    EXPECT_V3_NEAR(local.min, local_expected.min, 1e-5f);
    EXPECT_V3_NEAR(local.max, local_expected.max, 1e-5f);

    qvM44 scale44;
    qv_M44_SetScale(&scale44, -1, 1, 1);
    qv_Box_TransformCornersM44(&out, kBoxUnit, scale44);
    EXPECT_EQ(out.min.x, 0.0f);
    EXPECT_EQ(out.max.x, -1.0f);  // not reordered
}

TEST(Box, SeparatingAxisOverlapOfPlacedBoxes) {
    struct Case {
        float x;
        int overlap;
    };
    // Turned by 45 degrees, the second box reaches sqrt(2) along x. Added to the first box's 1,
    // contact ends at about 2.414, between the 2.3 and 2.5 cases.
    const Case cases[] = {{2.3f, 1}, {2.5f, 0}, {2.0f, 1}, {10.0f, 0}};
    for (const Case& c : cases) {
        qvM34 placement;
        qv_M34_SetRotateZ(&placement, 45.0f);
        qv_M34_SetTranslation(&placement, c.x, 0, 0);
        EXPECT_EQ(qv_Box_Overlap(kBoxCentred, kBoxCentred, &placement, nullptr), c.overlap) << c.x;
        EXPECT_EQ(qv_Box_Overlap(kBoxCentred, kBoxCentred, nullptr, &placement), c.overlap) << c.x;
        // The same pair with both placed, moved together.
        qvM34 shift, a_world, b_world;
        qv_M34_SetEuler(&shift, 30, 10, -20);
        qv_M34_Translate(&shift, 5, 6, 7);
        // With row vectors the left matrix applies first: placement, then shift. Both boxes
        // receive the same shift, so their relative position and the answer stay as before.
        qv_M34_Mul(&a_world, placement, shift);
        b_world = shift;
        EXPECT_EQ(qv_Box_Overlap(kBoxCentred, kBoxCentred, &a_world, &b_world), c.overlap) << c.x;
    }
    EXPECT_EQ(qv_Box_Overlap(kBoxUnit, {{0.5f, 0.5f, 0.5f}, {3, 3, 3}}, nullptr, nullptr), 1);
    EXPECT_EQ(qv_Box_Overlap(kBoxUnit, {{1.0f, 0, 0}, {2, 1, 1}}, nullptr, nullptr), 1);  // touching
}

TEST(Box, ContainmentWithPlacements) {
    const qvBox small = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    EXPECT_TRUE(qv_Box_ContainsPlaced(small, kBoxCentred, nullptr, nullptr));
    qvM34 a, b;
    qv_M34_SetRotateZ(&a, 45.0f);
    qv_M34_SetTranslation(&a, 10.2f, 0, 0);
    qv_M34_SetTranslationMatrix(&b, 10, 0, 0);
    // The third argument places the outer box and the fourth the inner one. The turned small box
    // reaches about 0.707 along x, so an offset of 0.2 fits within 1 (0.907) and 0.4 does not
    // (1.107).
    EXPECT_TRUE(qv_Box_ContainsPlaced(small, kBoxCentred, &b, &a));
    qv_M34_SetTranslation(&a, 10.4f, 0, 0);
    EXPECT_FALSE(qv_Box_ContainsPlaced(small, kBoxCentred, &b, &a));
    // With no placement for the inner box, the outer box's one is ignored too; otherwise a box at
    // 10 could not contain one at the origin.
    EXPECT_TRUE(qv_Box_ContainsPlaced(small, kBoxCentred, &b, nullptr));  // b's placement unused
    EXPECT_FALSE(qv_Box_ContainsPlaced(small, kBoxCentred, nullptr, &a));
}

TEST(Box, SupportCorners) {
    const qvM33 edges = {{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}};
    qvV3 offset;
    // A negative x direction sets bit 1, a positive one bit 8, with 16 and 32 for positive y and
    // z. The zero z component sets no bit and adds nothing to the offset.
    EXPECT_EQ(qv_Box_SupportCorners(edges, {4, 5, 6}, {-1, 1, 0}, &offset), 1 | 16);
    EXPECT_V3_EXACT(offset, (qvV3{1, -5, 0}));
    EXPECT_EQ(qv_Box_SupportCorners(edges, {4, 5, 6}, {1, 1, 1}, &offset), 8 | 16 | 32);
    EXPECT_V3_EXACT(offset, (qvV3{-4, -5, -6}));
}
