// Boxes, frusta, planes, rays and shapes: axis-aligned boxes, the view frustum, planes and triangles, rays
// and distances, collision shapes and the contact tests between forms.
#include "engine/maths/forms/qv_FormContact.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/geometry/qv_Cone.h"
#include "engine/maths/geometry/qv_Distance.h"
#include "engine/maths/geometry/qv_Frustum.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/geometry/qv_Triangle.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_ScaleTranslation.h"
#include "engine/maths/vector/qv_Vector.h"

#include "maths_test_util.h"
#include "form_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

// Axis-aligned boxes: growth, tests, planes, exact transformed bounds and placed-box overlap.
namespace {
const qvBox kBoxUnit = {{0, 0, 0}, {1, 1, 1}};
const qvBox kBoxCentred = {{-1, -1, -1}, {1, 1, 1}};

// Reference answer for the transformed bounds: an affine map sends a box to the hull of its eight
// mapped corners, so the bounds of those corners are the tightest possible.
qvBox BoxBruteForceBounds(const qvBox& box, const qvM34& m) {
    qvBox out;
    // AddPoint grows whatever box it is given, so the uninitialised box has to be emptied first.
    qv_Box_SetEmpty(&out);
    for (int k = 0; k < 8; ++k) {
        // Each bit of k picks min or max on one axis: k = 5 (binary 101) gives max x, min y, max
        // z.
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
    // An empty box takes its first point as both min and max, which is what lets growth loops
    // start without a special case.
    qv_Box_SetEmpty(&box);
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
    // The two corners may be any opposite pair; each axis is sorted by itself. Here x takes 0 from
    // the second corner while y takes 0 from the first.
    qv_Box_FromCorners(&box, {2, 0, -1}, {0, 3, -5});
    EXPECT_V3_EXACT(box.min, (qvV3{0, 0, -5}));
    EXPECT_V3_EXACT(box.max, (qvV3{2, 3, -1}));
    // Only x (1 > 0) and z (5 > 3) are the wrong way round. y is already in order and must stay as
    // it is.
    qvBox flipped = {{1, 0, 5}, {0, 2, 3}};
    qv_Box_Reorder(&flipped);
    EXPECT_V3_EXACT(flipped.min, (qvV3{0, 0, 3}));
    EXPECT_V3_EXACT(flipped.max, (qvV3{1, 2, 5}));
    qvBox u = kBoxUnit;
    qv_Box_Union(&u, {{-1, 0.5f, 0}, {0.5f, 3, 0.5f}});
    EXPECT_V3_EXACT(u.min, (qvV3{-1, 0, 0}));
    EXPECT_V3_EXACT(u.max, (qvV3{1, 3, 1}));
    EXPECT_EQ(qv_Box_Volume({{0, 0, 0}, {2, 3, 4}}), 24.0f);
    // The same face area with the shortest side on x, then z, then y, so each of the three side
    // products is the largest once.
    EXPECT_EQ(qv_Box_LargestFaceArea({{0, 0, 0}, {2, 3, 4}}), 12.0f);
    EXPECT_EQ(qv_Box_LargestFaceArea({{0, 0, 0}, {4, 3, 2}}), 12.0f);
    EXPECT_EQ(qv_Box_LargestFaceArea({{0, 0, 0}, {3, 1, 4}}), 12.0f);
    // The scaling is about the origin, not the box centre: −4 becomes −3 and 8 becomes 6. About
    // the centre (0, 2, 10) the min corner would be (−3, 0.5, 8.5).
    qvBox scaled = {{-4, 0, 8}, {4, 4, 12}};
    qv_Box_ScaleThreeQuarters(&scaled);
    EXPECT_V3_EXACT(scaled.min, (qvV3{-3, 0, 6}));
}

// Depth is the smallest of the six signed distances to the faces: positive inside, zero on a face,
// negative outside. It is not a Euclidean distance. For (2, 3, −1) the axes give −1, −2 and −1, so
// the depth is −2 while the squared distance is 1 + 4 + 1 = 6.
TEST(Box, PointTestsAndDistances) {
    struct Case {
        qvV3 p;
        bool inside;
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
        // ClampPoint reports whether the point was already inside, not whether it succeeded. The
        // clamped point lies in the box either way, faces included.
        EXPECT_EQ(qv_Box_ClampPoint(&clamped, kBoxUnit, c.p), c.inside);
        EXPECT_TRUE(qv_Box_ContainsPoint(kBoxUnit, clamped));
    }
    EXPECT_TRUE(qv_Box_OverlapsBox(kBoxUnit, {{1, 0, 0}, {2, 1, 1}}));  // sharing a face
    EXPECT_FALSE(qv_Box_OverlapsBox(kBoxUnit, {{1.01f, 0, 0}, {2, 1, 1}}));
    // The containing box comes first here; qv_Box_ContainsPlaced takes the pair the other way
    // round.
    EXPECT_TRUE(qv_Box_ContainsBox(kBoxCentred, kBoxUnit));
    EXPECT_FALSE(qv_Box_ContainsBox(kBoxUnit, kBoxCentred));
    qvV3 closest;
    // The centre is exactly 1 from the face x = 1, so touching counts as contact. In the last
    // check the nearest point is an edge √2 away, beyond the radius of 1.
    EXPECT_TRUE(qv_Box_SphereTouchesSquared(kBoxUnit, {2, 0.5f, 0.5f}, 1.0f, &closest));
    EXPECT_V3_EXACT(closest, (qvV3{1, 0.5f, 0.5f}));
    EXPECT_FALSE(qv_Box_SphereTouches(kBoxUnit, {2, 2, 0.5f}, 1.0f));
}

// Inside the box the closest point is the query point itself, at distance 0, and the normal is
// that of the nearest face. At the exact centre all six faces tie and +X is the answer.
TEST(Box, ClosestPointWithNormal) {
    struct Case {
        qvV3 p, closest, normal;
        float distance_squared;
    };
    // Beyond an edge the normal is the even mix of the two face normals, not the direction to the
    // point. From (−2, −3, 0.5) the offset is (−1, −2, 0), squared length 5, yet the normal is
    // (−r, −r, 0).
    const float r = 1.0f / std::sqrt(2.0f);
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
    // True means the point was already outside and is copied unchanged; false means it had to be
    // moved.
    EXPECT_TRUE(qv_Box_PushOut(kBoxUnit, {2, 2, 2}, -0.1f, &q));
    EXPECT_V3_EXACT(q, (qvV3{2, 2, 2}));
    // A negative margin places the point beyond the face. x = 0.3 is nearer the min face and goes
    // to −0.1; y = 0.8 is nearer the max face and goes to 1.1. Both axes move, not just the one
    // with the shortest way out.
    EXPECT_FALSE(qv_Box_PushOut(kBoxUnit, {0.3f, 0.8f, 0.5f}, -0.1f, &q));
    EXPECT_NEAR(q.x, -0.1f, 1e-6f);
    EXPECT_NEAR(q.y, 1.1f, 1e-6f);
}

// Distances are n·p − d, and lo and hi are their extremes over the box. The class is 0 when the
// box is wholly negative, 1 when wholly positive and 2 when the plane meets it, contact included.
// For x = 0.5 the unit box spans −0.5 to 0.5, hence 2.
TEST(Box, PlaneClassification) {
    struct Case {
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
    // Only the corner at the origin lies on this plane, so the smallest distance is exactly 0, and
    // that still counts as meeting it.
    EXPECT_EQ(qv_Box_ClassifyPlane(kBoxUnit, {{r, r, r}, 0.0f}), 2);
    // The distances run from −2 to −1, so the largest size comes from the negative end.
    EXPECT_EQ(qv_Box_PlaneMaxAbsDistance(kBoxUnit, {{-1, 0, 0}, 1.0f}), 2.0f);
}

TEST(Box, TransformedBoundsAreExact) {
    qvM34 rz;
    // A quarter turn sends (x, y) to (−y, x), so y 0..2 becomes x −2..0. The exact comparisons
    // below need a cosine of exactly 0; a small residue from a rounded angle could show up in the
    // bounds.
    qv_M34_SetRotateZExact(&rz, 90.0f);
    qvBox out;
    qv_Box_Transform(&out, {{0, 0, 0}, {1, 2, 3}}, rz);
    EXPECT_V3_EXACT(out.min, (qvV3{-2, 0, 0}));
    EXPECT_V3_EXACT(out.max, (qvV3{0, 1, 3}));

    qvM34 m;
    qv_M34_SetEuler(&m, 25, -60, 110);
    qv_M34_SetTranslation(&m, 3, -4, 5);
    const qvBox box = {{-1, 0.5f, 2}, {3, 1.5f, 2.5f}};
    // With a general rotation no axis stays aligned, so each output bound mixes all three input
    // extents. The corner loop gives the expected box independently of the fast routine.
    const qvBox expected = BoxBruteForceBounds(box, m);
    qv_Box_Transform(&out, box, m);
    EXPECT_V3_NEAR(out.min, expected.min, 1e-5f);
    EXPECT_V3_NEAR(out.max, expected.max, 1e-5f);

    // Into the local frame of a rigid matrix: the bounds of the corners carried back.
    qvM34 inverse;
    qv_M34_InvertOrthonormal(&inverse, m);
    const qvBox local_expected = BoxBruteForceBounds(box, inverse);
    qvBox local = box;
    // The matrix itself is passed, not its inverse. Output and input are the same box, so the
    // routine has to finish with the old values before it overwrites them.
    qv_Box_ToLocalRigid(&local, local, m);
    EXPECT_V3_NEAR(local.min, local_expected.min, 1e-5f);
    EXPECT_V3_NEAR(local.max, local_expected.max, 1e-5f);

    qvM44 scale44;
    // The min and max corners are carried through one by one. Mirroring x sends 0 to 0 and 1 to
    // −1, which leaves min above max on that axis; qv_Box_Reorder is the routine that sorts such a
    // box. A negative zero still compares equal to 0.
    qv_M44_SetScale(&scale44, -1, 1, 1);
    qv_Box_TransformCornersM44(&out, kBoxUnit, scale44);
    EXPECT_EQ(out.min.x, 0.0f);
    EXPECT_EQ(out.max.x, -1.0f);  // not reordered
}

// A box of half size 1 turned 45 degrees reaches √2 along x, so the pair meets up to 1 + √2 ≈
// 2.414 between centres: 2.3 overlaps and 2.5 does not.
TEST(Box, SeparatingAxisOverlapOfPlacedBoxes) {
    struct Case {
        float x;
        int overlap;
    };
    const Case cases[] = {{2.3f, 1}, {2.5f, 0}, {2.0f, 1}, {10.0f, 0}};
    for (const Case& c : cases) {
        qvM34 placement;
        qv_M34_SetRotateZ(&placement, 45.0f);
        qv_M34_SetTranslation(&placement, c.x, 0, 0);
        // A null placement stands for the identity. Passing the same placement for either box must
        // give the same answer, since the two boxes are equal.
        EXPECT_EQ(qv_Box_Overlap(kBoxCentred, kBoxCentred, &placement, nullptr), c.overlap) << c.x;
        EXPECT_EQ(qv_Box_Overlap(kBoxCentred, kBoxCentred, nullptr, &placement), c.overlap) << c.x;
        // The same pair with both placed, moved together.
        qvM34 shift, a_world, b_world;
        qv_M34_SetEuler(&shift, 30, 10, -20);
        qv_M34_Translate(&shift, 5, 6, 7);
        // Matrices apply left to right: placement first, then shift. Relative to b_world the first
        // box is therefore still at placement, and the answer may not change.
        qv_M34_Mul(&a_world, placement, shift);
        b_world = shift;
        EXPECT_EQ(qv_Box_Overlap(kBoxCentred, kBoxCentred, &a_world, &b_world), c.overlap) << c.x;
    }
    EXPECT_EQ(qv_Box_Overlap(kBoxUnit, {{0.5f, 0.5f, 0.5f}, {3, 3, 3}}, nullptr, nullptr), 1);
    EXPECT_EQ(qv_Box_Overlap(kBoxUnit, {{1.0f, 0, 0}, {2, 1, 1}}, nullptr, nullptr), 1);  // touching
}

// The first box is tested for lying inside the second, but the placements come in the other order:
// the third argument places the large box, the fourth the small one.
TEST(Box, ContainmentWithPlacements) {
    const qvBox small = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    EXPECT_TRUE(qv_Box_ContainsPlaced(small, kBoxCentred, nullptr, nullptr));
    qvM34 a, b;
    qv_M34_SetRotateZ(&a, 45.0f);
    // Turned 45 degrees, the small box reaches 0.5 · √2 ≈ 0.707 along x. Offset by 0.2 from the
    // large box's centre it ends at 0.907, within 1. Offset by 0.4, as below, it ends at 1.107 and
    // sticks out.
    qv_M34_SetTranslation(&a, 10.2f, 0, 0);
    qv_M34_SetTranslationMatrix(&b, 10, 0, 0);
    EXPECT_TRUE(qv_Box_ContainsPlaced(small, kBoxCentred, &b, &a));
    qv_M34_SetTranslation(&a, 10.4f, 0, 0);
    EXPECT_FALSE(qv_Box_ContainsPlaced(small, kBoxCentred, &b, &a));
    EXPECT_TRUE(qv_Box_ContainsPlaced(small, kBoxCentred, &b, nullptr));  // b's placement unused
    // Here the large box stays at the origin while the small one sits near x = 10, so a single
    // null in the third place still leaves the other placement in force.
    EXPECT_FALSE(qv_Box_ContainsPlaced(small, kBoxCentred, nullptr, &a));
}

// Each non-zero direction component sets one bit: 1, 2, 4 stand for negative x, y, z and 8, 16, 32
// for positive. A zero component sets none and adds nothing to the offset. For (−1, 1, 0), x sets
// 1 and gives +1, y sets 16 and gives −5, and z gives 0.
TEST(Box, SupportCorners) {
    const qvM33 edges = {{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}};
    qvV3 offset;
    EXPECT_EQ(qv_Box_SupportCorners(edges, {4, 5, 6}, {-1, 1, 0}, &offset), 1 | 16);
    EXPECT_V3_EXACT(offset, (qvV3{1, -5, 0}));
    EXPECT_EQ(qv_Box_SupportCorners(edges, {4, 5, 6}, {1, 1, 1}, &offset), 8 | 16 | 32);
    EXPECT_V3_EXACT(offset, (qvV3{-4, -5, -6}));
}

// The view frustum: planes from a matrix, corners, bounds and the sphere and box tests.
namespace {

// Under the identity matrix the visible volume is clip space itself: x and y from −1 to 1, z from
// 0 to 1. Expected planes and test positions can then be read off directly.
qvFrustum FrustumFromIdentity() {
    qvM44 identity;
    qv_M44_Set(&identity, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    // The frustum starts zeroed because the flags are later compared as a whole word; leftover
    // bits would fail that comparison.
    qvFrustum f = {};
    qv_Frustum_FromMatrix(&f, identity);
    return f;
}

// A left-handed perspective (depth 0 to w, w = z) looking along +Z: 90 degrees, near 1, far 100.
qvFrustum FrustumPerspective() {
    const float n = 1.0f, f = 100.0f;
    qvM44 m;
    // Row-vector layout: w takes z, and depth is (z − n) · f / (f − n). At z = 1 that is 0; at z =
    // 100 it is 100, which divided by w = 100 gives 1.
    qv_M44_Set(&m, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, f / (f - n), 1, 0, 0, -n * f / (f - n), 0);
    qvFrustum frustum = {};
    qv_Frustum_FromMatrix(&frustum, m);
    return frustum;
}

}  // namespace

// Plane normals point into the volume, and a point is inside when n·p ≥ d for all six. The far
// plane (0, 0, −1) with d = −1 reads −z ≥ −1, so z ≤ 1. Other tests name planes by this order,
// near first, so reordering them changes what the reported indices mean.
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

// Corners 0 to 3 lie on the near plane and 4 to 7 on the far one, with corner k + 4 behind corner
// k. At 90 degrees the half width equals the depth, so the far corners reach ±100.
TEST(Frustum, CornersAndRoundTrip) {
    const qvFrustum f = FrustumPerspective();
    qvV3 corners[8];
    qv_Frustum_GetCorners(f, corners);
    EXPECT_V3_NEAR(corners[0], (qvV3{-1, -1, 1}), 1e-4f);
    EXPECT_V3_NEAR(corners[2], (qvV3{1, 1, 1}), 1e-4f);
    // The far corners are a hundred times larger than the near ones, so they get a tolerance a
    // hundred times wider.
    EXPECT_V3_NEAR(corners[6], (qvV3{100, 100, 100}), 1e-2f);
    EXPECT_V3_NEAR(corners[7], (qvV3{100, -100, 100}), 1e-2f);

    qvFrustum rebuilt = {};
    // Planes to corners to planes and back to corners: a wrong corner order or an inverted normal
    // would show up as a corner that doesn't return.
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
    // Negating the x scale reverses the winding of the corners. Normals built from a fixed
    // cross-product order would then point outwards unless the builder corrects them.
    mirrored.m[0][0] = -1.0f;
    qvM34 view;
    qv_M34_SetEuler(&view, 20.0f, -35.0f, 10.0f);
    qv_M34_SetTranslation(&view, 5.0f, -3.0f, 12.0f);
    qvM44 moved;
    // The view applies first and the projection second, so this frustum is both turned and off the
    // origin.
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
            // The offset d gets a wider tolerance than the normal: the corners lie about 100 units
            // out, and a small tilt is multiplied by that distance.
            EXPECT_NEAR(rebuilt.planes[i].d, expected.planes[i].d, 0.05f) << "plane " << i;
        }
        // A point between the near corners and the far ones is inside; one behind the near plane is not.
        qvV3 inside, behind;
        // The line joins opposite corners. In the plain perspective, 0.1 of the way gives about
        // (9.1, 9.1, 10.9), well inside. Starting from the far corner, 1.5 overshoots the near
        // corner to z = −48.5, behind the viewer.
        qv_V3_Lerp(&inside, corners[0], corners[6], 0.1f);
        qv_V3_Lerp(&behind, corners[6], corners[0], 1.5f);
        int plane = -1;
        EXPECT_EQ(qv_Frustum_TestSphere(rebuilt, inside, 0.0f, &plane), 2) << "plane " << plane;
        EXPECT_EQ(qv_Frustum_TestSphere(rebuilt, behind, 0.0f, &plane), 0);
        // The index names the first plane that rejects the sphere. In the plain perspective the
        // left plane rejects this point too, but near is tested first.
        EXPECT_EQ(plane, 0);
    }
}

// 2 means inside and 0 outside. The plane output is the index of the rejecting plane, or 6, one
// past the last, when none rejects.
TEST(Frustum, SphereTests) {
    const qvFrustum f = FrustumFromIdentity();
    int plane = -1;
    EXPECT_EQ(qv_Frustum_TestSphere(f, {0, 0, 0.5f}, 0.1f, &plane), 2);
    EXPECT_EQ(plane, 6);
    EXPECT_EQ(qv_Frustum_TestSphere(f, {1, 0, 0.5f}, 0.0f, &plane), 2);  // on a plane, radius 0
    // The sphere's foremost point is at z = −1, still behind the near plane z = 0.
    EXPECT_EQ(qv_Frustum_TestSphere(f, {0, 0, -2}, 1.0f, &plane), 0);
    EXPECT_EQ(plane, 0);
    EXPECT_EQ(qv_Frustum_TestSphere(f, {0, 3, 0.5f}, 1.0f, &plane), 0);
    EXPECT_EQ(plane, 4);
    // Plane 3 is x ≤ 1. A sphere of radius 1 centred at x = 2 just touches it and passes; at 2.5 a
    // gap of 0.5 remains.
    EXPECT_TRUE(qv_Frustum_PlaneTestSphere(f, 3, {2, 0, 0}, 1.0f));
    EXPECT_FALSE(qv_Frustum_PlaneTestSphere(f, 3, {2.5f, 0, 0}, 1.0f));
}

// 2 means wholly inside, 1 crossing at least one plane, 0 wholly outside. Faces lying on the
// planes still count as inside.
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
        // For the near plane alone, a box fails only if even its largest z is negative; one
        // reaching exactly 0 passes.
        EXPECT_EQ(qv_Frustum_PlaneTestBox(f, 0, c.box), !(c.box.max.z < 0.0f));
    }
    // The distance pre-check: only with a margin.
    const qvFrustum p = FrustumPerspective();
    // The box is 2 on each side, so its half diagonal is √3 ≈ 1.73. A margin of 5 gives 6.73² ≈
    // 45.3, below 60, and the box is dropped although all six planes accept it. A margin of 10
    // gives about 137.6 and keeps it. With a margin of 0 the step is skipped.
    const qvBox far_box = {{-1, -1, 60}, {1, 1, 62}};
    EXPECT_EQ(qv_Frustum_TestBox(p, 0.0f, far_box), 2);
    EXPECT_EQ(qv_Frustum_TestBox(p, 5.0f, far_box), 0);    // 60 > (1.73 + 5)²
    EXPECT_EQ(qv_Frustum_TestBox(p, 10.0f, far_box), 2);   // 60 < (1.73 + 10)²
}

// Planes and triangles: construction, frame changes, intersections, the area above a plane, 2D tests.
TEST(Plane, ConstructionAndFallbacks) {
    qvPlane p;
    // The normal is (b − a) × (c − a): x cross y gives +z, so points in counter-clockwise order
    // face the viewer.
    qv_Plane_FromPointsExact(&p, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_V3_EXACT(p.n, (qvV3{0, 0, 1}));
    EXPECT_EQ(p.d, 0.0f);
    // Coincident points define no normal. The fallback is the X axis, but d is still taken from
    // the points (3), so the plane passes through them. The robust form does the same with the Y
    // axis and d = 4.
    qv_Plane_FromPointsExact(&p, {3, 4, 5}, {3, 4, 5}, {3, 4, 5});
    EXPECT_V3_EXACT(p.n, kQvV3XAxis);
    EXPECT_EQ(p.d, 3.0f);
    qv_Plane_FromPointsRobust(&p, {3, 4, 5}, {3, 4, 5}, {3, 4, 5});
    EXPECT_V3_EXACT(p.n, kQvV3YAxis);
    EXPECT_EQ(p.d, 4.0f);
    // The robust form keeps tiny triangles that the exact form gives up on.
    qv_Plane_FromPointsRobust(&p, {0, 0, 0}, {1e-8f, 0, 0}, {0, 1e-8f, 0});
    // Edges of 1e-8 give a cross product of length 1e-16. Its square, 1e-32, is still a normal
    // float, so normalising it can work.
    EXPECT_V3_NEAR(p.n, (qvV3{0, 0, 1}), 1e-6f);
    const qvV3 degenerate[3] = {{1, 1, 1}, {1, 1, 1}, {2, 2, 2}};
    qvV3 n;
    // Two equal corners leave no area, and with no extra points to fall back on the Z axis is
    // returned.
    qv_Triangle_NormalFromRecord(&n, degenerate, nullptr, nullptr);
    EXPECT_V3_EXACT(n, kQvV3ZAxis);
    const qvV3 c1 = {0, 0, 1}, c2 = {0, 1, 1};
    // With both extra points given, they replace the corners in the cross product, each taken
    // relative to the triangle's first corner (1, 1, 1).
    qv_Triangle_NormalFromRecord(&n, degenerate, &c1, &c2);
    EXPECT_V3_NEAR(n, (qvV3{0, 0, -1}), 1e-6f);  // (−1, −1, 0) × (−1, 0, 0)
}

TEST(Plane, Measures) {
    const qvPlane p = {{0, 1, 0}, 2};
    // The signed distance is n·p − d = −1 − 2. PointDistance takes its arguments the other way
    // round and drops the sign.
    EXPECT_EQ(qv_Plane_SignedDistance(p, {5, -1, 7}), -3.0f);
    EXPECT_EQ(qv_Plane_PointDistance({5, -1, 7}, p), 3.0f);
    EXPECT_TRUE(qv_Plane_OnPlane(p, {0, 2.01f, 0}, 0.02f));
    qvV3 out = {9, 9, 9};
    // A null output is accepted and handed back as null. Otherwise the return value is the output
    // pointer, so calls can be nested.
    EXPECT_EQ(qv_Plane_ProjectPoint(nullptr, p, {1, 5, 1}), nullptr);
    EXPECT_EQ(qv_Plane_ProjectPoint(&out, p, {1, 5, 1}), &out);
    EXPECT_V3_EXACT(out, (qvV3{1, 2, 1}));
    // 2y = 4 is again the plane y = 2. The AnyNormal forms divide by the normal's length: (2 · 5 −
    // 4) / 2 = 3. Projection that assumes a unit normal would carry y = 5 to 5 − 2 · 6 = −7.
    const qvPlane long_normal = {{0, 2, 0}, 4};  // the same plane with a normal of length 2
    qv_Plane_ProjectPointAnyNormal(&out, long_normal, {1, 5, 1});
    EXPECT_V3_EXACT(out, (qvV3{1, 2, 1}));
    EXPECT_EQ(qv_Plane_DistanceAnyNormal(long_normal, {1, 5, 1}), 3.0f);
    // Reflection goes as far past the plane as the point stood before it: y = 5 becomes 2 · 2 − 5
    // = −1.
    qv_Plane_ReflectPointTo(&out, p, {1, 5, 1});
    EXPECT_V3_EXACT(out, (qvV3{1, -1, 1}));
    // A half-space is the side where n·p ≤ d. This is the opposite of the frustum's planes, whose
    // inside is n·p ≥ d.
    EXPECT_FALSE(qv_Plane_HalfSpacesMayMeet({{0, 1, 0}, 0}, {{0, -1, 0}, -1}));  // y ≤ 0 and y ≥ 1
    EXPECT_TRUE(qv_Plane_HalfSpacesMayMeet({{0, 1, 0}, 1}, {{0, -1, 0}, 0}));
}

TEST(Plane, FrameChanges) {
    qvM34 m;
    qv_M34_SetEuler(&m, 20, 40, 60);
    qv_M34_SetTranslation(&m, 1, -2, 3);
    const qvPlane local = {{0, 0, 1}, 1.5f};
    const qvV3 on_local = {4, -7, 1.5f};
    qvV3 on_world;
    // One point known to lie on the local plane is carried along. Wherever the matrix puts it, it
    // must lie on the transformed plane, which checks n and d together.
    qv_V3_MulM34To(&on_world, on_local, m);

    qvPlane world, back, general;
    qv_Plane_TransformRigidTo(&world, local, m);
    EXPECT_NEAR(qv_Plane_SignedDistance(world, on_world), 0.0f, 1e-5f);
    // The way back takes the same matrix, not an inverse: the routine itself undoes the rigid
    // placement.
    qv_Plane_ToLocalRigidTo(&back, world, m);
    EXPECT_V3_NEAR(back.n, local.n, 1e-6f);
    EXPECT_NEAR(back.d, local.d, 1e-5f);
    qv_Plane_TransformTo(&general, local, m);
    EXPECT_V3_NEAR(general.n, world.n, 1e-6f);
    EXPECT_NEAR(general.d, world.d, 1e-5f);

    // A scaled matrix keeps points on the plane and gives a unit normal.
    qvM34 scaled = m;
    qv_M34_PreScaleTo(&scaled, m, 2, 0.5f, 3);
    // The carried point has to be computed again, because the scaled matrix sends it somewhere
    // else.
    qv_V3_MulM34To(&on_world, on_local, scaled);
    qv_Plane_TransformTo(&general, local, scaled);
    // Scaling stretches a normal, so the general routine has to normalise. Without that, signed
    // distances would come out in a different unit.
    EXPECT_NEAR(qv_V3_Length(general.n), 1.0f, 1e-6f);
    EXPECT_NEAR(qv_Plane_SignedDistance(general, on_world), 0.0f, 1e-5f);
    qvPlane normal_only;
    qv_Plane_TransformNormalTo(&normal_only, local, scaled);
    // Only the normal is compared; nothing here fixes what this call leaves in d.
    EXPECT_V3_NEAR(normal_only.n, general.n, 1e-6f);
}

// Parallel planes have no single meeting point or line, and opposite normals count as parallel
// too, as the pair with normals +X and −X shows.
TEST(Plane, Intersections) {
    const qvPlane x1 = {{1, 0, 0}, 1}, y2 = {{0, 1, 0}, 2}, z3 = {{0, 0, 1}, 3};
    qvV3 point, direction;
    ASSERT_TRUE(qv_Plane_IntersectThreePlanes(x1, y2, z3, &point));
    EXPECT_V3_NEAR(point, (qvV3{1, 2, 3}), 1e-6f);
    EXPECT_FALSE(qv_Plane_IntersectPlane(x1, {{1, 0, 0}, 5}, &point, &direction));
    EXPECT_FALSE(qv_Plane_IntersectThreePlanes(x1, {{-1, 0, 0}, 5}, z3, &point));
    ASSERT_TRUE(qv_Plane_IntersectPlane(x1, y2, &point, &direction));
    // The direction is the cross product of the normals in argument order, x × y = z, so swapping
    // the planes would turn it round. The point is the one on the line nearest the origin.
    EXPECT_V3_EXACT(direction, kQvV3ZAxis);
    EXPECT_V3_EXACT(point, (qvV3{1, 2, 0}));

    EXPECT_FALSE(qv_Plane_IntersectLine(y2, {0, 0, 0}, {1, 0, 0}, &point));
    // A null output asks for the yes or no alone.
    EXPECT_TRUE(qv_Plane_IntersectLine(y2, {0, 0, 0}, {0, -1, 0}, nullptr));
    // The direction runs away from the plane, so y = 2 is met at t = −2. A line, unlike a segment,
    // accepts that.
    ASSERT_TRUE(qv_Plane_IntersectLine(y2, {0, 0, 0}, {0, -1, 0}, &point));
    EXPECT_V3_EXACT(point, (qvV3{0, 2, 0}));  // any t, negative included

    struct SegmentCase {
        qvV3 a, b;
        bool hits;
        qvV3 point;
    };
    const SegmentCase cases[] = {
        {{0, 0, 0}, {0, 4, 0}, true, {0, 2, 0}},
        {{0, 3, 0}, {0, 4, 0}, false, {}},
        {{1, 2, 0}, {5, 2, 0}, true, {1, 2, 0}},  // both ends on the plane: the first end
        {{0, 0, 0}, {0, 2, 0}, true, {0, 2, 0}},  // ending on the plane
    };
    for (const SegmentCase& c : cases) {
        // The point starts with marker values and is compared only on a hit, so nothing is
        // promised about its content after a miss.
        qvV3 hit = {9, 9, 9};
        EXPECT_EQ(qv_Plane_IntersectSegment(y2, c.a, c.b, &hit), c.hits);
        if (c.hits) {
            EXPECT_V3_EXACT(hit, c.point);
        }
    }
}

// A cut through edge midpoints removes a corner triangle of ½ · ½ = ¼ of the area. With one vertex
// above at y = 1 and two at −1 that corner is the part above (0.25); with one vertex below the
// rest is (0.75). A triangle lying in the plane counts as fully above.
TEST(Triangle, AreaFractionAbovePlane) {
    const qvPlane ground = {{0, 1, 0}, 0};
    struct Case {
        qvV3 p0, p1, p2;
        float fraction;
        bool any_above;
    };
    const Case cases[] = {
        {{0, 1, 0}, {1, -1, 0}, {-1, -1, 1}, 0.25f, true},
        {{0, -1, 0}, {1, 1, 0}, {-1, 1, 1}, 0.75f, true},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1.0f, true},  // lying in the plane
        {{0, -1, 0}, {1, -2, 0}, {0, -3, 1}, 0.0f, false},
        {{0, 2, 0}, {1, 3, 0}, {0, 4, 1}, 1.0f, true},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(qv_Triangle_AreaFractionAbove(ground, c.p0, c.p1, c.p2), c.fraction);
        // The fraction means something only when AreaAbove returns true, so it is not compared for
        // a triangle wholly below.
        float fraction = -1.0f;
        EXPECT_EQ(qv_Triangle_AreaAbove(ground, c.p0, c.p1, c.p2, &fraction), c.any_above);
        if (c.any_above) {
            EXPECT_FLOAT_EQ(fraction, c.fraction);
        }
    }
}

TEST(Triangle, Measures) {
    EXPECT_FLOAT_EQ(qv_Triangle_Area({0, 0, 0}, {2, 0, 0}, {0, 3, 0}), 3.0f);
    qvV3 c;
    // The centroid is the plain average of the corners: each coordinate sums to 3 and is divided
    // by 3.
    qv_Triangle_Centroid(&c, {0, 0, 0}, {3, 0, 0}, {0, 3, 3});
    EXPECT_V3_NEAR(c, (qvV3{1, 1, 1}), 1e-6f);
    // Counter-clockwise corners give a positive area; swapping two of them flips the sign. The
    // unsigned form drops it.
    EXPECT_EQ(qv_Triangle2D_SignedArea({0, 0}, {1, 0}, {0, 1}), 0.5f);
    EXPECT_EQ(qv_Triangle2D_SignedArea({0, 0}, {0, 1}, {1, 0}), -0.5f);
    EXPECT_EQ(qv_Triangle2D_Area({0, 0}, {0, 1}, {1, 0}), 0.5f);
    EXPECT_EQ(qv_Triangle2D_Perimeter({0, 0}, {3, 0}, {3, 4}), 12.0f);
}

TEST(Triangle, TwoDimensionalTests) {
    const qvV2 a = {0, 0}, b = {2, 0}, c = {1, 2};
    struct Case {
        qvV2 p;
        bool inside;
    };
    // The last point lies within the triangle's bounding box but left of its left edge, which at y
    // = 1.5 is at x = 0.75. A bounds check alone would accept it.
    const Case cases[] = {{{1, 0.5f}, true}, {{1, 0}, true}, {{3, 0.5f}, false}, {{1, 2.5f}, false}, {{0.1f, 1.5f}, false}};
    for (const Case& k : cases) {
        // The lower edge belongs to the triangle, as (1, 0) shows, while an upper horizontal one
        // does not. Triangles stacked on a shared horizontal edge therefore don't both claim a
        // point on it.
        EXPECT_EQ(qv_Triangle2D_ContainsPoint(k.p, a, b, c), k.inside) << k.p.x << "," << k.p.y;
    }
    // A point on an upper horizontal edge is outside.
    EXPECT_FALSE(qv_Triangle2D_ContainsPoint({1, 2}, {0, 0}, {2, 2}, {0, 2}));

    EXPECT_FLOAT_EQ(qv_Segment2D_CrossParameter({0, 0}, {1, 1}, {0, 1}, {1, 0}), 0.5f);
    EXPECT_TRUE(qv_Segment2D_Cross({0, 0}, {1, 1}, {0, 1}, {1, 0}));
    EXPECT_FALSE(qv_Segment2D_Cross({0, 0}, {1, 1}, {1, 1}, {2, 0}));  // meeting at an end
    EXPECT_FALSE(qv_Segment2D_Cross({0, 0}, {1, 0}, {0, 1}, {1, 1}));  // parallel
    // The second segment crosses the first one's line at x = 2, past its end at 1. The result 0
    // stands for no crossing, so it can't be read as a crossing at the start.
    EXPECT_EQ(qv_Segment2D_CrossParameter({0, 0}, {1, 0}, {2, 1}, {2, -1}), 0.0f);

    float u = -1, v = -1;
    // The return value flags failure: false means u and v were computed, true that the triangle
    // has no area. The three corners (0, 0), (1, 1), (2, 2) below lie on one line and give true.
    EXPECT_FALSE(qv_Triangle2D_Barycentric({0.25f, 0.5f}, {0, 0}, {1, 0}, {0, 1}, &u, &v));
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.5f);
    EXPECT_TRUE(qv_Triangle2D_Barycentric({0.25f, 0.5f}, {0, 0}, {1, 1}, {2, 2}, &u, &v));
    qvV2 uv;
    // False is success here as well. (1, 0) lies halfway along the first edge, so its attribute is
    // halfway from (0, 0) to (1, 0).
    EXPECT_FALSE(qv_Triangle2D_MapToAttributes(&uv, {1, 0}, {0, 0}, {2, 0}, {0, 2}, {0, 0}, {1, 0}, {0, 1}));
    EXPECT_FLOAT_EQ(uv.x, 0.5f);
    EXPECT_FLOAT_EQ(uv.y, 0.0f);
}

// Rays, segments, spheres, capsules, cones and distances.
namespace {
const qvBox kRayUnitBox = {{0, 0, 0}, {1, 1, 1}};
}

// The code names the face entered: 2 is max Y, 4 min X and 6 min Z. 7 means the start is inside
// and 0 is a miss. t counts in lengths of delta, so from x = −5 a delta of 10 gives 0.5 and an
// unbounded delta of 1 gives 5. A bounded ray with that delta stops short and misses.
TEST(Ray, BoxFaceCodes) {
    struct Case {
        qvRay ray;
        int code;
        float t;
        qvV3 point, normal;
    };
    // For a start inside there is no face to take a normal from, so the normal is the reversed
    // unit direction: (1, 1, 0) gives (−r, −r, 0).
    const float r = 1.0f / std::sqrt(2.0f);
    const Case cases[] = {
        {{{-5, 0.5f, 0.5f}, {1, 0, 0}, true}, 4, 5.0f, {0, 0.5f, 0.5f}, {-1, 0, 0}},
        {{{-5, 0.5f, 0.5f}, {1, 0, 0}, false}, 0, 0, {}, {}},
        {{{-5, 0.5f, 0.5f}, {10, 0, 0}, false}, 4, 0.5f, {0, 0.5f, 0.5f}, {-1, 0, 0}},
        {{{0.5f, 3, 0.5f}, {0, -1, 0}, true}, 2, 2.0f, {0.5f, 1, 0.5f}, {0, 1, 0}},
        {{{0.5f, 0.5f, -1}, {0, 0, 2}, false}, 6, 0.5f, {0.5f, 0.5f, 0}, {0, 0, -1}},
        {{{0.5f, 0.5f, 0.5f}, {1, 1, 0}, false}, 7, 0.0f, {0.5f, 0.5f, 0.5f}, {-r, -r, 0}},
        {{{-1, 1, 0.5f}, {1, 0, 0}, true}, 4, 1.0f, {0, 1, 0.5f}, {-1, 0, 0}},  // grazing the max-Y edge
        {{{-1, 1.5f, 0.5f}, {1, 0, 0}, true}, 0, 0, {}, {}},
        {{{2, 0.5f, 0.5f}, {1, 0, 0}, true}, 0, 0, {}, {}},  // pointing away
    };
    for (const Case& c : cases) {
        float t = -9;
        qvV3 point, normal;
        const int code = qv_Ray_IntersectBox(kRayUnitBox, c.ray, &t, &point, &normal);
        EXPECT_EQ(code, c.code) << c.ray.start.x << "," << c.ray.start.y;
        // The outputs are optional, and leaving them out must not change the code returned.
        EXPECT_EQ(qv_Ray_IntersectBox(kRayUnitBox, c.ray, nullptr, nullptr, nullptr), c.code);
        if (code != 0) {
            EXPECT_FLOAT_EQ(t, c.t);
            EXPECT_V3_NEAR(point, c.point, 1e-6f);
            EXPECT_V3_NEAR(normal, c.normal, 1e-6f);
        }
    }
    qvV3 hit;
    // The line starts at x = 3 and points away from the box, yet the box behind it still counts.
    // The point is the one nearest the start, on x = 1.
    EXPECT_TRUE(qv_Line_IntersectBoxEitherWay(kRayUnitBox, {3, 0.5f, 0.5f}, {1, 0, 0}, &hit));
    EXPECT_V3_EXACT(hit, (qvV3{1, 0.5f, 0.5f}));
}

// The segment test leaves its hit parameter behind for a separate getter to read. That stored
// value is kept per thread, so it has to be read on the same thread, before that thread runs the
// next segment test.
TEST(Ray, SegmentBoxParameterIsPerThread) {
    EXPECT_TRUE(qv_Segment_IntersectsBox(kRayUnitBox, {-1, 0.5f, 0.5f}, {3, 0.5f, 0.5f}));
    // From x = −1 to 3 is a length of 4, and the face x = 0 lies 1 along it: 0.25.
    EXPECT_FLOAT_EQ(qv_Segment_BoxHitParameter(), 0.25f);
    std::thread other([] {
        EXPECT_TRUE(qv_Segment_IntersectsBox(kRayUnitBox, {0.5f, -3, 0.5f}, {0.5f, 1, 0.5f}));
        EXPECT_FLOAT_EQ(qv_Segment_BoxHitParameter(), 0.75f);
    });
    // After the join the other thread's 0.75 has certainly been written. A store shared between
    // threads would now show it in place of 0.25.
    other.join();
    EXPECT_FLOAT_EQ(qv_Segment_BoxHitParameter(), 0.25f);
    EXPECT_FALSE(qv_Segment_IntersectsBox(kRayUnitBox, {-1, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}));

    qvM34 placement;
    // The quarter turn sends (x, y) to (−y, x); adding 10 to x gives the ranges noted below.
    qv_M34_SetRotateZExact(&placement, 90.0f);
    qv_M34_SetTranslation(&placement, 10, 0, 0);
    // The placed box covers x 9..10, y 0..1.
    EXPECT_TRUE(qv_Segment_IntersectsPlacedBox(kRayUnitBox, placement, {9.5f, -1, 0.5f}, {9.5f, 2, 0.5f}));
    EXPECT_FALSE(qv_Segment_IntersectsPlacedBox(kRayUnitBox, placement, {10.5f, -1, 0.5f}, {10.5f, 2, 0.5f}));
}

TEST(Ray, Transforms) {
    qvM34 m;
    qv_M34_SetEuler(&m, 10, 70, -30);
    qv_M34_SetTranslation(&m, 1, 2, 3);
    const qvRay ray = {{1, -1, 2}, {0, 2, 0}, true};
    qvRay world, back;
    // delta is a displacement, so the translation applies to start only. Its length has to survive
    // as well, since ray parameters are counted in it, and the unbounded flag must be carried
    // along.
    qv_Ray_TransformTo(&world, ray, m);
    qv_Ray_ToLocalRigidTo(&back, world, m);
    EXPECT_V3_NEAR(back.start, ray.start, 1e-5f);
    EXPECT_V3_NEAR(back.delta, ray.delta, 1e-5f);
    EXPECT_TRUE(back.unbounded);
}

// A bounded ray covers t from 0 to 1, ends included, so reaching the sphere exactly at t = 1 is a
// hit. A start inside reports t = 0 and not the exit point, but a zero delta misses even from
// inside.
TEST(Ray, Spheres) {
    const qvV3 centre = {0, 0, 0};
    struct Case {
        qvRay ray;
        bool hits;
        float t;
    };
    const Case cases[] = {
        {{{-3, 0, 0}, {2, 0, 0}, false}, true, 1.0f},     // ending exactly on the sphere
        {{{0.5f, 0, 0}, {5, 0, 0}, false}, true, 0.0f},   // starting inside
        {{{-3, 0, 0}, {1, 0, 0}, false}, false, 0.0f},    // too short
        {{{-3, 0, 0}, {1, 0, 0}, true}, true, 2.0f},
        {{{3, 0, 0}, {1, 0, 0}, true}, false, 0.0f},      // behind
        {{{-3, 2, 0}, {1, 0, 0}, true}, false, 0.0f},
        {{{0.5f, 0, 0}, {0, 0, 0}, false}, false, 0.0f},  // no direction
    };
    for (const Case& c : cases) {
        float t = -1;
        EXPECT_EQ(qv_Ray_HitsSphere(centre, 1.0f, c.ray, &t), c.hits);
        if (c.hits) {
            EXPECT_FLOAT_EQ(t, c.t);
        }
    }
    qvV3 near_point, far_point;
    // Here the ray start comes between the centre and the radius. From x = 5 heading to −x, the
    // near point is +1 and the far one −1.
    ASSERT_TRUE(qv_Ray_IntersectSphere(centre, {5, 0, 0}, 1.0f, {-1, 0, 0}, &near_point, &far_point));
    EXPECT_V3_EXACT(near_point, (qvV3{1, 0, 0}));
    EXPECT_V3_EXACT(far_point, (qvV3{-1, 0, 0}));
    // The overlap is strict: centres exactly 2 apart with radii 1 and 1 don't overlap. The
    // axis-aligned box tests above do count touching.
    EXPECT_FALSE(qv_Sphere_OverlapsSphere({0, 0, 0}, 1, {2, 0, 0}, 1));  // touching
    EXPECT_TRUE(qv_Sphere_OverlapsSphere({0, 0, 0}, 1, {1.9f, 0, 0}, 1));
    // The point is 0.5 from the line in all three calls. At x = 6 it is 2 past the segment's end
    // and fails; the line form ignores the ends and accepts even x = 60.
    EXPECT_TRUE(qv_Segment_WithinDistanceOfPoint({0, 0, 0}, {4, 0, 0}, {2, 0.5f, 0}, 0.6f));
    EXPECT_FALSE(qv_Segment_WithinDistanceOfPoint({0, 0, 0}, {4, 0, 0}, {6, 0.5f, 0}, 0.6f));
    EXPECT_TRUE(qv_Line_WithinDistanceOfPoint({0, 0, 0}, {4, 0, 0}, {60, 0.5f, 0}, 0.6f));
}

// 1 is a hit from outside, −1 a start inside and 0 a miss. The start inside gives t = 0, the start
// as the point and a zero normal, so a caller must check the code before using the normal. d is
// the whole displacement, and t is the fraction of it covered.
TEST(Ray, Capsules) {
    const qvV3 a = {0, 0, 0}, b = {0, 4, 0};
    struct Case {
        qvV3 s, d;
        int code;
        qvV3 point, normal;
        float t;
    };
    // In the row at y = −0.5 the ray meets the round end at A: x = √(1 − 0.25) = 0.8660254, and t
    // = (3 − 0.8660254) / 6 = 0.3556624. The normal points from A to the hit.
    const Case cases[] = {
        {{-3, 2, 0}, {4, 0, 0}, 1, {-1, 2, 0}, {-1, 0, 0}, 0.5f},     // the side
        {{0.5f, 1, 0}, {0, 1, 0}, -1, {0.5f, 1, 0}, {0, 0, 0}, 0.0f},  // parallel, inside
        {{0, 8, 0}, {0, -4, 0}, 1, {0, 5, 0}, {0, 1, 0}, 0.75f},      // parallel, beyond B: B's sphere
        {{0, -3, 0}, {0, 4, 0}, 1, {0, -1, 0}, {0, -1, 0}, 0.5f},     // parallel, beyond A: A's sphere
        {{3, 6, 0}, {-6, 0, 0}, 0, {}, {}, 0.0f},                     // passing above the B end
        {{-3, 2, 0}, {1, 0, 0}, 0, {}, {}, 0.0f},                     // short of it
        {{3, -0.5f, 0}, {-6, 0, 0}, 1, {0.8660254f, -0.5f, 0}, {0.8660254f, -0.5f, 0}, 0.3556624f},
        {{0.5f, 2, 0}, {5, 0, 0}, -1, {0.5f, 2, 0}, {0, 0, 0}, 0.0f},  // crossing, start inside
    };
    for (const Case& c : cases) {
        qvV3 point, normal;
        float t = -1;
        const int code = qv_Ray_IntersectCapsule(c.s, c.d, a, b, 1.0f, &point, &normal, &t);
        EXPECT_EQ(code, c.code) << c.s.x << "," << c.s.y;
        EXPECT_EQ(qv_Ray_IntersectCapsule(c.s, c.d, a, b, 1.0f, nullptr, nullptr, nullptr), c.code);
        if (code != 0) {
            EXPECT_V3_NEAR(point, c.point, 1e-5f);
            EXPECT_V3_NEAR(normal, c.normal, 1e-5f);
            EXPECT_NEAR(t, c.t, 1e-5f);
        }
    }
    // This form takes two end points where the ray form takes a start and a displacement.
    EXPECT_EQ(qv_Segment_IntersectsCapsule({-3, 2, 0}, {1, 2, 0}, a, b, 1.0f), 1);
}

TEST(Distance, PointsSegmentsAndLines) {
    qvV3 closest = {9, 9, 9};
    // For a segment of no length the distance is still right, √(9 + 16) = 5, but the closest point
    // is left as it was. A caller must set it beforehand if it can pass such a segment.
    EXPECT_EQ(qv_Segment_PointDistance({1, 1, 1}, {1, 1, 1}, {1, 4, 5}, &closest), 5.0f);
    EXPECT_V3_EXACT(closest, (qvV3{9, 9, 9}));  // zero length: nothing written
    // (6, 3) projects 2 past the end at x = 4, so the end is the closest point and the distance is
    // √(4 + 9).
    EXPECT_EQ(qv_Segment_PointDistance({0, 0, 0}, {4, 0, 0}, {6, 3, 0}, &closest), std::sqrt(13.0f));
    EXPECT_V3_EXACT(closest, (qvV3{4, 0, 0}));
    float t;
    // The line form returns the squared distance, 3² = 9, where the segment form returns the
    // distance itself. t is not clamped here: 6 / 4 = 1.5 lies past the second point.
    EXPECT_EQ(qv_Line_ClosestPoint({0, 0, 0}, {4, 0, 0}, {6, 3, 0}, false, &closest, &t), 9.0f);
    EXPECT_EQ(t, 1.5f);

    qvV3 q1, q2;
    // For crossing directions the distance is signed along the first direction crossed with the
    // second: x × y = z. The line at z = 2 gives +2 and the one at z = −2 gives −2, so take the
    // size before comparing it with a radius.
    EXPECT_FLOAT_EQ(qv_Line_ClosestPoints({0, 0, 0}, {1, 0, 0}, {0, 0, 2}, {0, 1, 0}, &q1, &q2), 2.0f);
    EXPECT_V3_NEAR(q1, (qvV3{0, 0, 0}), 1e-6f);
    EXPECT_V3_NEAR(q2, (qvV3{0, 0, 2}), 1e-6f);
    EXPECT_FLOAT_EQ(qv_Line_ClosestPoints({0, 0, 0}, {1, 0, 0}, {0, 0, -2}, {0, 1, 0}, nullptr, nullptr), -2.0f);
    // Parallel lines: the unsigned distance.
    EXPECT_FLOAT_EQ(qv_Line_ClosestPoints({0, 0, 0}, {1, 0, 0}, {5, -3, 0}, {-1, 0, 0}, &q1, &q2), 3.0f);
    // Parallel lines have endless closest pairs. The one chosen lies opposite the first line's own
    // point, at x = 0, and not at the second line's point, where x = 5.
    EXPECT_V3_NEAR(q2, (qvV3{0, -3, 0}), 1e-6f);

    struct Case {
        qvV3 a, b, c, d;
        float distance;
    };
    // In the row with √17 the directions are opposite and the segments don't face each other: the
    // nearest ends are (1, 0) and (2, 4), giving 1 + 16. The last row has a segment of no length,
    // which must act as a point and not divide by its zero length.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0.5f, -1, 1}, {0.5f, 1, 1}, 1.0f},  // crossing above
        {{0, 0, 0}, {1, 0, 0}, {3, -1, 0}, {3, 1, 0}, 2.0f},        // beyond b
        {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {1, 2, 0}, 2.0f},         // parallel, side by side
        {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {5, 0, 0}, 2.0f},         // parallel, end to end
        {{0, 0, 0}, {1, 0, 0}, {4, 4, 0}, {2, 4, 0}, std::sqrt(17.0f)},
        {{0, 0, 0}, {0, 0, 0}, {1, -1, 0}, {1, 1, 0}, 1.0f},        // a point against a segment
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(qv_Segment_SegmentDistance(c.a, c.b, c.c, c.d), c.distance);
    }
    // A tilt of one in a thousand already counts as not parallel, while an exactly opposite
    // direction counts as parallel.
    EXPECT_TRUE(qv_V3_NotParallel({1, 0, 0}, {1, 1e-3f, 0}));
    EXPECT_FALSE(qv_V3_NotParallel({1, 0, 0}, {-2, 0, 0}));
}

// The nearest point is the foot of the height when that falls inside the triangle, otherwise a
// point on an edge or a corner. (3, 3) is past the long edge x + y = 4 and lands on its middle,
// (2, 2).
TEST(Distance, TrianglePoints) {
    const qvV3 p0 = {0, 0, 0}, p1 = {4, 0, 0}, p2 = {0, 4, 0};
    struct Case {
        qvV3 p, closest;
    };
    const Case cases[] = {
        {{1, 1, 3}, {1, 1, 0}},     // above the interior: the height
        {{-1, -1, 0}, {0, 0, 0}},   // beyond a corner
        {{2, -2, 1}, {2, 0, 0}},    // beyond the edge p0–p1
        {{3, 3, 0}, {2, 2, 0}},     // beyond the long edge
    };
    for (const Case& c : cases) {
        qvV3 closest;
        const float d = qv_Triangle_PointDistance(p0, p1, p2, c.p, &closest);
        EXPECT_V3_NEAR(closest, c.closest, 1e-6f);
        EXPECT_FLOAT_EQ(d, qv_V3_Distance(c.p, c.closest));
    }
    // Around an obtuse triangle, outside points are as far as their nearest edge, whichever it is.
    const qvV3 o0 = {0, 0, 0}, o1 = {10, 0, 0}, o2 = {-1, 1, 0};
    const qvV3 outside[] = {{-2, -0.5f, 0}, {-3, 0.2f, 1}, {-0.5f, -2, -1}, {5, 3, 2}, {-1.5f, 1.2f, 0}, {12, -1, 0}};
    for (const qvV3& p : outside) {
        // The smallest of the three edge distances is a valid reference only because each point
        // projects outside the triangle. Over the interior the height would be shorter.
        const float nearest_edge = std::fmin(qv_Segment_PointDistance(o0, o1, p, nullptr),
                                             std::fmin(qv_Segment_PointDistance(o1, o2, p, nullptr),
                                                       qv_Segment_PointDistance(o2, o0, p, nullptr)));
        qvV3 closest;
        EXPECT_NEAR(qv_Triangle_PointDistance(o0, o1, o2, p, &closest), nearest_edge, 1e-5f) << p.x << "," << p.y;
        EXPECT_NEAR(qv_V3_Distance(closest, p), nearest_edge, 1e-5f);
    }

    qvV3 x;
    // The last two arguments are points on an endless line, not the ends of a segment: z runs from
    // 5 to 4 and the hit is at z = 0. Since the point is written on a miss too, only the return
    // value tells the two apart.
    EXPECT_TRUE(qv_Line_IntersectTriangle(p0, p1, p2, {1, 1, 5}, {1, 1, 4}, &x));
    EXPECT_V3_NEAR(x, (qvV3{1, 1, 0}), 1e-6f);
    EXPECT_FALSE(qv_Line_IntersectTriangle(p0, p1, p2, {5, 5, 5}, {5, 5, 4}, &x));
    EXPECT_V3_NEAR(x, (qvV3{5, 5, 0}), 1e-6f);  // written even when outside
    EXPECT_FALSE(qv_Line_IntersectTriangle(p0, p1, p2, {2, 0, 5}, {2, 0, 4}, &x));  // on the edge p0–p1
    EXPECT_TRUE(qv_Line_IntersectTriangle(p0, p1, p2, {0, 2, 5}, {0, 2, 4}, &x));   // on the edge p0–p2
}

// A point inside all planes is its own nearest point, at distance 0. Outside, the answer can lie
// on a face, an edge or a corner, so up to three planes have to hold at once.
TEST(Distance, NearestPointOfConvexPlanes) {
    // The unit cube as six outward planes.
    const qvPlane cube[6] = {{{1, 0, 0}, 1}, {{-1, 0, 0}, 0}, {{0, 1, 0}, 1}, {{0, -1, 0}, 0}, {{0, 0, 1}, 1}, {{0, 0, -1}, 0}};
    struct Case {
        qvV3 p, nearest;
        bool ok;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {{3, 0.5f, 0.5f}, {1, 0.5f, 0.5f}, true},
        {{3, 3, 0.5f}, {1, 1, 0.5f}, true},
        {{3, 3, 3}, {1, 1, 1}, true},
        {{30, 0.5f, 0.5f}, {}, false},  // beyond the limit
    };
    for (const Case& c : cases) {
        qvV3 nearest;
        float distance = -1;
        // 10 is the largest distance accepted. From x = 30 the cube is 29 away, so the call fails,
        // and its outputs are not compared.
        EXPECT_EQ(qv_Planes_NearestPoint(c.p, cube, 6, 10.0f, &nearest, &distance), c.ok);
        if (c.ok) {
            EXPECT_V3_NEAR(nearest, c.nearest, 1e-5f);
            EXPECT_NEAR(distance, qv_V3_Distance(c.p, c.nearest), 1e-5f);
        }
    }
    // The array holds only six planes, so the count has to be refused before any plane is read.
    EXPECT_FALSE(qv_Planes_NearestPoint({0, 0, 0}, cube, kQvMaxConvexPlanes + 1, 10.0f, nullptr, nullptr));
}

TEST(Cone, Tests) {
    const qvV3 apex = {0, 0, 0}, axis = {0, 0, 1};
    // The cone is given by the cosine of its half angle, so a wider cone has a smaller value. The
    // sphere test needs the sine too.
    const float c45 = std::cos(45.0f * kQvDegToRad), s45 = std::sin(45.0f * kQvDegToRad);
    // (0.5, 0, 1) is 26.6 degrees off the axis, cosine 0.894, above 0.707. (2, 0, 1) is 63.4
    // degrees off, cosine 0.447, and falls outside.
    EXPECT_TRUE(qv_Cone_ContainsPoint(apex, axis, c45, {0.5f, 0, 1}));
    EXPECT_FALSE(qv_Cone_ContainsPoint(apex, axis, c45, {2, 0, 1}));
    EXPECT_TRUE(qv_Cone_ContainsPoint(apex, axis, c45, apex));  // the apex takes (0, 0, 1)
    // The extra number is a least distance from the apex: the point at 1 fails against 2 and
    // passes against 0.5.
    EXPECT_FALSE(qv_Cone_ContainsPointBeyond(apex, axis, c45, 2.0f, {0, 0, 1}));
    EXPECT_TRUE(qv_Cone_ContainsPointBeyond(apex, axis, c45, 0.5f, {0, 0, 1}));
    // The line at z = 3 enters the cone at x = −3, about 4.24 from the apex. With a range of 2 it
    // can't qualify, as it comes no nearer than 3.
    EXPECT_TRUE(qv_Cone_LineMeetsWithinRange(apex, axis, c45, 10.0f, {-5, 0, 3}, {1, 0, 0}));
    EXPECT_FALSE(qv_Cone_LineMeetsWithinRange(apex, axis, c45, 2.0f, {-5, 0, 3}, {1, 0, 0}));

    EXPECT_TRUE(qv_Cone_OverlapsSphere(apex, axis, c45, s45, 10.0f, {0, 0, 5}, 1.0f));
    // The centre is outside the cone, but only (2.2 − 1) · 0.707 ≈ 0.85 from its side, less than
    // the radius of 1. For x = 5 the gap is about 2.83.
    EXPECT_TRUE(qv_Cone_OverlapsSphere(apex, axis, c45, s45, 10.0f, {2.2f, 0, 1}, 1.0f));   // near the side
    EXPECT_FALSE(qv_Cone_OverlapsSphere(apex, axis, c45, s45, 10.0f, {5, 0, 1}, 1.0f));
    EXPECT_FALSE(qv_Cone_OverlapsSphere(apex, axis, c45, s45, 10.0f, {0, 0, 20}, 1.0f));    // out of range
    EXPECT_TRUE(qv_Cone_OverlapsSphere(apex, axis, c45, s45, 10.0f, {0, 0, -0.5f}, 1.0f));  // the apex inside
    EXPECT_FALSE(qv_Cone_OverlapsSphere(apex, axis, c45, s45, 10.0f, {0, 0, -3}, 1.0f));

    // Triangles: containing a corner, crossed by an edge only, pierced by the axis only, and behind.
    EXPECT_TRUE(qv_Cone_MeetsTriangle(apex, axis, c45, {0, 0, 2}, {5, 0, 2}, {0, 5, 2}));
    // At z = 2 the cone's section is a circle of radius 2. This triangle has no corner in it, but
    // its edge at y = 0.5 cuts it. In the next one the nearest edge is about 4 from the axis, so
    // only the interior is pierced.
    EXPECT_TRUE(qv_Cone_MeetsTriangle(apex, axis, c45, {-5, 0.5f, 2}, {5, 0.5f, 2}, {5, 9, 2}));
    EXPECT_TRUE(qv_Cone_MeetsTriangle(apex, axis, c45, {-9, -9, 2}, {9, -9, 2}, {0, 9, 2}));
    EXPECT_FALSE(qv_Cone_MeetsTriangle(apex, axis, c45, {-9, -9, -2}, {9, -9, -2}, {0, 9, -2}));
    EXPECT_FALSE(qv_Cone_MeetsTriangle(apex, axis, c45, {5, 0, 2}, {9, 0, 2}, {5, 4, 2}));

    const qvBox box = {{-1, -1, 3}, {1, 1, 4}};
    EXPECT_TRUE(qv_Cone_OverlapsBox(box, apex, 10.0f, axis, c45));
    EXPECT_FALSE(qv_Cone_OverlapsBox({{5, -1, 1}, {6, 1, 2}}, apex, 10.0f, axis, c45));
    // The apex is at z = 100 and looks towards +Z, so the box at z = 30 lies behind it.
    EXPECT_FALSE(qv_Cone_OverlapsBox({{-1, -1, 30}, {1, 1, 31}}, {0, 0, 100}, 10.0f, axis, c45));
    // A large box around the axis whose corners all lie outside the angle: found through its faces.
    EXPECT_TRUE(qv_Cone_OverlapsBox({{-50, -50, 1}, {50, 50, 2}}, apex, 10.0f, axis, c45));
    // Range and axis change places between the two functions: OverlapsBox takes the range before
    // the axis, MayTouchBox after it.
    EXPECT_TRUE(qv_Cone_MayTouchBox(box, apex, axis, 10.0f, c45));
    EXPECT_FALSE(qv_Cone_MayTouchBox({{-1, -1, -20}, {1, 1, -10}}, apex, axis, 5.0f, c45));

    float t = 0;
    // The radius runs from 1 at the apex end to 3 at length 10, so it is 2 at z = 5: 1.5 is inside
    // and 2.5 outside. t is the distance along the axis, not a fraction of the length.
    EXPECT_TRUE(qv_TruncatedCone_ContainsPoint(apex, axis, 10.0f, 1.0f, 3.0f, {1.5f, 0, 5}, &t));
    EXPECT_EQ(t, 5.0f);
    EXPECT_FALSE(qv_TruncatedCone_ContainsPoint(apex, axis, 10.0f, 1.0f, 3.0f, {2.5f, 0, 5}, &t));
    EXPECT_FALSE(qv_TruncatedCone_ContainsPoint(apex, axis, 10.0f, 1.0f, 3.0f, {0, 0, 11}, &t));
}

// Collision shapes: the form list, bounds, flags and totals, placing, copying and adding placed forms.
TEST(Shape, BoundsFlagsAndTotalsOverTheForms) {
    ShapePtr shape(qv_Shape_Create(QV_FORM_ALIGNED_CUBOID));
    // Creating the shape with a kind already gives it one form of that kind; only its bounds are
    // filled in here.
    shape->forms->poly.bounds = {{-1, 0, 0}, {1, 2, 1}};
    FormPtr sphere = MakeSphereForm({0, 0, 4}, 1.0f);
    FormPtr hull = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}));
    // The shape holds its own reference to an appended form, beside the one in the local pointer,
    // so both can let go independently.
    shape->AppendForm(sphere.get());
    shape->AppendForm(hull.get());
    ASSERT_EQ(shape->Rederive(), 0);
    EXPECT_EQ(shape->flags, 0);
    EXPECT_EQ(shape->num_forms, 3);
    // A sphere counts as one vertex; the cuboid and the hull bring eight each.
    EXPECT_EQ(shape->num_vertices, 8 + 1 + 8);
    EXPECT_GE(shape->scratch_size, 416);
    // One scratch block serves every form, so it must fit the largest need: 28 bytes a point and
    // 32 a plane. Eight points and six planes come to 224 + 192 = 416, the floor checked above.
    EXPECT_GE(shape->scratch_size, 28 * hull->poly.num_points + 32 * hull->poly.num_planes);
    EXPECT_V3_EXACT(shape->bounds.min, (qvV3{-1, -1, 0}));
    EXPECT_V3_EXACT(shape->bounds.max, (qvV3{1, 2, 5}));
    // The radius is measured from the shape's origin to the farthest corner of the bounds, here
    // (1, 2, 5), not from the centre of the bounds.
    EXPECT_FLOAT_EQ(shape->radius, std::sqrt(1.0f + 4.0f + 25.0f));
    // The sides are 2, 3 and 5, so the largest face is 3 · 5.
    EXPECT_FLOAT_EQ(shape->GetLargestBoundsFaceArea(), 3.0f * 5.0f);

    // A disabled form counts in the totals but not in the bounds.
    sphere->disabled = 1;
    shape->RefreshBounds();
    EXPECT_EQ(shape->num_forms, 3);
    EXPECT_V3_EXACT(shape->bounds.max, (qvV3{1, 2, 1}));
}

TEST(Shape, HalfSpacesAndDisabledFormsLeaveTheBoundsOpen) {
    ShapePtr shape(qv_Shape_Create(QV_FORM_NULL));
    // A shape with no forms gets zero-size bounds at the origin, unlike a shape whose forms
    // contribute nothing, which is checked further down.
    EXPECT_EQ(shape->UpdateBounds(false), 0);
    EXPECT_EQ(shape->flags, 0);
    EXPECT_V3_EXACT(shape->bounds.min, (qvV3{0, 0, 0}));
    EXPECT_V3_EXACT(shape->bounds.max, (qvV3{0, 0, 0}));

    FormPtr half = MakeHalfSpaceForm({0, 1, 0}, 0.0f);
    FormPtr aligned = MakeAlignedHalfSpaceForm(QV_FORM_AXIS_X_PLUS, 1.0f);
    shape->AppendForm(half.get());
    shape->AppendForm(aligned.get());
    shape->RefreshBounds();
    EXPECT_EQ(shape->flags, QV_SHAPE_HAS_HALF_SPACE);
    // Half-spaces add nothing to the bounds, so these stay at their starting values with min above
    // max. Any overlap test against them would say no, so code has to look at the half-space flag
    // before it uses the bounds.
    EXPECT_EQ(shape->bounds.min.x, kQvFloatMax);
    EXPECT_EQ(shape->bounds.max.y, -kQvFloatMax);
    EXPECT_TRUE(std::isinf(shape->radius));
    EXPECT_EQ(shape->num_vertices, 0);

    half->disabled = 1;
    aligned->disabled = 1;
    shape->RefreshBounds();
    // With both forms disabled the flag goes, but the bounds stay open. No flag marks this state,
    // and it isn't the zero box of an empty shape.
    EXPECT_EQ(shape->flags, 0);
    EXPECT_EQ(shape->bounds.min.z, kQvFloatMax);

    FormPtr crushable(qv_Form_New(QV_FORM_CRUSHABLE_CUBOID));
    // PushForm puts the form at the head of the list, AppendForm at the tail.
    shape->PushForm(crushable.get());
    EXPECT_EQ(shape->forms, crushable.get());
    shape->RefreshBounds();
    EXPECT_EQ(shape->flags, QV_SHAPE_HAS_CRUSHABLE);
}

TEST(Shape, RederiveStopsAtTheFirstBadHull) {
    // Three points on one line enclose no area, so no hull can be built. Points 1 and 2 are set
    // along x, and point 0 stays as qv_Form_New left it.
    FormPtr bad(qv_Form_New(QV_FORM_POLYHEDRON, 3, 0, 0));
    bad->poly.points[1] = {1, 0, 0};
    bad->poly.points[2] = {2, 0, 0};
    ShapePtr shape(qv_Shape_CreateFromForm(bad.get()));
    EXPECT_EQ(shape->Rederive(), QV_ERR_INVALID_CONVEX_HULL);
}

TEST(Shape, RemovingAFormOfAnotherShapeChangesNothing) {
    FormPtr a = MakeSphereForm({0, 0, 0}, 1.0f);
    FormPtr b = MakeSphereForm({3, 0, 0}, 1.0f);
    FormPtr c = MakeSphereForm({6, 0, 0}, 1.0f);
    ShapePtr first(qv_Shape_CreateFromForm(a.get()));
    first->AppendForm(b.get());
    ShapePtr second(qv_Shape_CreateFromForm(c.get()));
    // A form knows its next neighbour but may belong to another list. Unlinking it without finding
    // it in this list first would cut a's link to b and damage the first shape, so all the links
    // are checked after the refusal.
    EXPECT_EQ(second->RemoveForm(a.get()), QV_ERR_FORM_NOT_IN_LIST);
    EXPECT_EQ(first->forms, a.get());
    EXPECT_EQ(a->next, b.get());
    EXPECT_EQ(second->forms, c.get());
    EXPECT_EQ(c->next, nullptr);

    EXPECT_EQ(first->RemoveForm(a.get()), 0);
    // The removed form was the head, so the head moves on to b. Clearing a's link lets it be added
    // to another shape without dragging b along.
    EXPECT_EQ(first->forms, b.get());
    EXPECT_EQ(a->next, nullptr);
    a->Release();  // the shape's reference, now the caller's to drop
}

TEST(Shape, TransformMovesEveryFormAndTheBounds) {
    ShapePtr shape(qv_Shape_Create(QV_FORM_NULL));
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 1.0f);
    FormPtr capsule = MakeCapsuleForm({0, 0, 0}, {0, 2, 0}, 0.5f);
    shape->AppendForm(sphere.get());
    shape->AppendForm(capsule.get());
    // Transform refreshes the bounds itself; no RefreshBounds call follows. The sphere gives 4 to
    // 6 in x, and the capsule's round end gives 2 + 0.5 in y.
    qv_Shape_Transform(shape.get(), Translation({5, 0, 0}));
    EXPECT_V3_EXACT(sphere->sphere.centre, (qvV3{5, 0, 0}));
    EXPECT_V3_EXACT(shape->bounds.min, (qvV3{4, -1, -1}));
    EXPECT_V3_EXACT(shape->bounds.max, (qvV3{6, 2.5f, 1}));
}

TEST(Shape, CloneCopiesFormsInOrderAndLeavesOutUncopyableOnes) {
    ShapePtr shape(qv_Shape_Create(QV_FORM_NULL));
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 1.0f);
    FormPtr half = MakeHalfSpaceForm({0, 1, 0}, 0.0f);
    FormPtr hull = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}));
    shape->AppendForm(sphere.get());
    shape->AppendForm(half.get());
    shape->AppendForm(hull.get());
    shape->RefreshBounds();
    FormContinuing([&] {
        ShapePtr copy(qv_Shape_Clone(shape.get()));
        ASSERT_NE(copy->forms, nullptr);
        // The half-space between the sphere and the hull is left out, and the links close over the
        // gap while the order is kept.
        EXPECT_EQ(copy->forms->type, QV_FORM_SPHERE);
        ASSERT_NE(copy->forms->next, nullptr);
        EXPECT_EQ(copy->forms->next->type, QV_FORM_POLYHEDRON);
        EXPECT_EQ(copy->forms->next->next, nullptr);
        // Flags and bounds come straight from the source. The half-space flag is therefore still
        // set on the copy although that form is missing from it.
        EXPECT_EQ(copy->flags, shape->flags);
        EXPECT_V3_EXACT(copy->bounds.max, shape->bounds.max);
        EXPECT_EQ(copy->num_forms, 0);  // totals wait for the next UpdateBounds
    });
}

TEST(Shape, AddingPlacedFormsMergesHullsOfTheSameKind) {
    ShapePtr shape(qv_Shape_Create(QV_FORM_NULL));
    FormPtr cube = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}));
    FormPtr flat = MakeHullForm({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}});
    ASSERT_EQ(flat->type, QV_FORM_POLYGON);
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 0.5f);
    const qvM34 up = Translation({0, 3, 0});
    qvFormScratch scratch;
    // A missing form is refused with −1 and leaves the shape empty, as the form count further down
    // confirms.
    EXPECT_EQ(qv_Shape_AddFormTransformed(shape.get(), nullptr, nullptr, &scratch), -1);
    EXPECT_EQ(qv_Shape_AddFormTransformed(shape.get(), cube.get(), nullptr, &scratch), 0);
    // The flat square lands at y = 3, above the cube, and is merged into the existing hull. The
    // sphere can't be merged and becomes a form of its own.
    EXPECT_EQ(qv_Shape_AddFormTransformed(shape.get(), flat.get(), &up, &scratch), 0);
    EXPECT_EQ(qv_Shape_AddFormTransformed(shape.get(), sphere.get(), &up, &scratch), 0);
    ASSERT_EQ(shape->Rederive(), 0);
    EXPECT_EQ(shape->num_forms, 2);
    const qvForm* merged = shape->forms;
    EXPECT_EQ(merged->type, QV_FORM_POLYHEDRON);
    // The square's corners sit straight above the cube's, so the cube's upper corners now lie on
    // the long vertical edges and drop out: four points at y = 0 and four at y = 3.
    EXPECT_EQ(merged->poly.num_points, 8);
    EXPECT_V3_NEAR(merged->poly.bounds.max, (qvV3{1, 3, 1}), 1e-6f);
    EXPECT_V3_EXACT(merged->next->sphere.centre, (qvV3{0, 3, 0}));
    EXPECT_V3_NEAR(shape->bounds.max, (qvV3{1, 3.5f, 1}), 1e-6f);
}

// Contact tests between pairs of collision forms, the pair table and the shape, form and box queries
// that dispatch through it.
namespace {

const qvM34 kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};

}  // namespace

// Each pair is asked three ways: as listed, with the forms exchanged, and with both placements
// supplied. b_in_a is b's placement in a's frame. Most rows sit just either side of their limit,
// so a small change in a test's reach shows up.
TEST(FormContact, PairsOfKindsTouchOrNot) {
    struct Case {
        const char* name;
        FormPtr a, b;
        qvM34 b_in_a;
        bool touching;
    };
    // Limits for the rows that follow: the turned boxes meet up to 1 + √2 ≈ 2.414. A capsule 0.2
    // out from an edge in both directions is 0.2 · √2 ≈ 0.283 away, within 0.3; at 0.3 it is 0.424
    // away, beyond 0.4. A sphere 0.3 off a corner on all axes is 0.52 away, beyond 0.5.
    const qvBox unit = {{0, 0, 0}, {1, 1, 1}};
    const qvBox centred = {{-1, -1, -1}, {1, 1, 1}};
    // Spheres exactly touching don't count, but a sphere resting on a box face does. The aligned
    // half-spaces also read n·p ≤ d: X minus with 2 is −x ≤ 2, so x ≥ −2. The box ending at −1.5
    // reaches into it, and the one ending at −2.5 does not.
    Case cases[] = {
        {"spheres exactly 2 apart", MakeSphereForm({0, 0, 0}, 1), MakeSphereForm({0, 0, 0}, 1), Translation({2, 0, 0}),
         false},
        {"spheres overlapping", MakeSphereForm({0, 0, 0}, 1), MakeSphereForm({0, 0, 0}, 1), Translation({1.99f, 0, 0}),
         true},
        {"sphere on a box face", MakeBoxForm(unit), MakeSphereForm({0, 0, 0}, 0.5f), Translation({0.5f, 1.5f, 0.5f}),
         true},
        {"sphere off a box corner", MakeBoxForm(unit), MakeSphereForm({0, 0, 0}, 0.5f), Translation({1.3f, 1.3f, 1.3f}),
         false},
        {"small box inside a large hull", MakeHullForm(BoxCornerPoints({{-5, -5, -5}, {5, 5, 5}})), MakeBoxForm(unit),
         Translation({0, 0, 0}), true},
        {"boxes apart", MakeBoxForm(unit), MakeBoxForm(unit), Translation({1.01f, 0, 0}), false},
        {"boxes turned and touching", MakeBoxForm(centred), MakeBoxForm(centred), Placement({0, 1, 0}, 45, {2.4f, 0, 0}),
         true},
        {"boxes turned apart", MakeBoxForm(centred), MakeBoxForm(centred), Placement({0, 1, 0}, 45, {2.45f, 0, 0}),
         false},
        {"capsule across a box", MakeBoxForm(unit), MakeCapsuleForm({-2, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, 0.1f), kIdentity,
         true},
        {"capsule over a box edge", MakeBoxForm(unit), MakeCapsuleForm({-2, 1.2f, 1.2f}, {3, 1.2f, 1.2f}, 0.3f),
         kIdentity, true},
        {"capsule past a box edge", MakeBoxForm(unit), MakeCapsuleForm({-2, 1.3f, 1.3f}, {3, 1.3f, 1.3f}, 0.4f),
         kIdentity, false},
        {"capsule across a hull", MakeHullForm(BoxCornerPoints(unit)), MakeCapsuleForm({0.5f, -3, 0.5f}, {0.5f, 3, 0.5f}, 0.1f),
         kIdentity, true},
        {"capsule near a hull edge", MakeHullForm(BoxCornerPoints(unit)),
         MakeCapsuleForm({-2, 1.2f, 1.2f}, {3, 1.2f, 1.2f}, 0.3f), kIdentity, true},
        {"capsules crossing", MakeCapsuleForm({-1, 0, 0}, {1, 0, 0}, 0.2f), MakeCapsuleForm({0, -1, 0}, {0, 1, 0}, 0.2f),
         Translation({0, 0, 0.39f}), true},
        {"capsules passing", MakeCapsuleForm({-1, 0, 0}, {1, 0, 0}, 0.2f), MakeCapsuleForm({0, -1, 0}, {0, 1, 0}, 0.2f),
         Translation({0, 0, 0.41f}), false},
        {"capsules end to end", MakeCapsuleForm({-1, 0, 0}, {1, 0, 0}, 0.2f), MakeCapsuleForm({-1, 0, 0}, {1, 0, 0}, 0.2f),
         Translation({2.39f, 0, 0}), true},
        {"capsule and sphere", MakeSphereForm({0, 0, 0}, 0.5f), MakeCapsuleForm({0, 0, 0}, {0, 4, 0}, 0.5f),
         Translation({0.99f, -2, 0}), true},
        {"sphere near a hull corner", MakeHullForm(BoxCornerPoints(unit)), MakeSphereForm({0, 0, 0}, 0.3f),
         Translation({1.2f, 1.2f, 1.2f}), false},
        {"cuboid and sphere", ExampleCuboidForm(), MakeSphereForm({0, 0, 0}, 0.3f), Translation({0.5f, 0.5f, 0.25f}),
         true},
        {"cuboid and box", ExampleCuboidForm(), MakeBoxForm(unit), Translation({0, 0, -3.1f}), false},
        {"cuboid and box touching", ExampleCuboidForm(), MakeBoxForm(unit), Translation({0, 0, -2.9f}), true},
        {"cuboid and hull", ExampleCuboidForm(), MakeHullForm(BoxCornerPoints(unit)),
         Translation({0.9f, 0, -0.5f}), true},
        {"cuboid and hull apart", ExampleCuboidForm(), MakeHullForm(BoxCornerPoints(unit)),
         Translation({1.1f, 0, -0.5f}), false},
        {"cuboids", ExampleCuboidForm(), ExampleCuboidForm(), Translation({1.05f, 0, 0}), false},
        {"y < 0 and a capsule 0.1 above", MakeHalfSpaceForm({0, 1, 0}, 0), MakeCapsuleForm({0, 0.1f, 0}, {0, 2, 0}, 0.2f),
         kIdentity, true},
        {"y < 0 and a capsule 0.3 above", MakeHalfSpaceForm({0, 1, 0}, 0), MakeCapsuleForm({0, 0.3f, 0}, {0, 2, 0}, 0.2f),
         kIdentity, false},
        {"XMinus 2 and a box to -1.5", MakeAlignedHalfSpaceForm(QV_FORM_AXIS_X_MINUS, 2), MakeBoxForm({{-4, 0, 0}, {-1.5f, 1, 1}}),
         kIdentity, true},
        {"XMinus 2 and a box to -2.5", MakeAlignedHalfSpaceForm(QV_FORM_AXIS_X_MINUS, 2), MakeBoxForm({{-4, 0, 0}, {-2.5f, 1, 1}}),
         kIdentity, false},
        {"half-space and a hull", MakeHalfSpaceForm({0, 1, 0}, 0), MakeHullForm(BoxCornerPoints(unit)),
         Translation({0, 0.01f, 0}), false},
        {"half-space and a sphere", MakeHalfSpaceForm({0, 1, 0}, 0), MakeSphereForm({0, 0, 0}, 1), Translation({0, 0.99f, 0}),
         true},
        {"aligned and half-space facing apart", MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Y_PLUS, 0),
         MakeHalfSpaceForm({0, -1, 0}, -1), kIdentity, false},
        {"half-spaces facing apart", MakeHalfSpaceForm({0, 1, 0}, 0), MakeHalfSpaceForm({0, -1, 0}, -1), kIdentity, false},
        {"half-spaces overlapping", MakeHalfSpaceForm({0, 1, 0}, 0), MakeHalfSpaceForm({0, -1, 0}, 1), kIdentity, true},
        {"aligned half-spaces apart", MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Z_PLUS, -1),
         MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Z_MINUS, -1), kIdentity, false},
        {"aligned half-spaces crossing", MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Z_PLUS, -1),
         MakeAlignedHalfSpaceForm(QV_FORM_AXIS_X_MINUS, -1), kIdentity, true},
        {"crushable never", FormPtr(qv_Form_New(QV_FORM_CRUSHABLE_CUBOID)), MakeSphereForm({0, 0, 0}, 5), kIdentity, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_Form_Intersects(*c.a, *c.b, c.b_in_a), c.touching) << c.name;
        // The same pair asked the other way round.
        qvM34 a_in_b, same;
        // The null stands for a at the origin. Given both placements, the call yields a as seen
        // from b, the inverse of b_in_a, and b as seen from a, which is b_in_a again and is not
        // used.
        qv_M34_RelativeTo(nullptr, &c.b_in_a, &a_in_b, &same);
        EXPECT_EQ(qv_Form_Intersects(*c.b, *c.a, a_in_b), c.touching) << c.name << " (reversed)";
        EXPECT_EQ(qv_Form_IntersectsPlaced(*c.a, *c.b, c.b_in_a, a_in_b), c.touching) << c.name << " (placed)";
    }
}

TEST(FormContact, RoundedCubesTouchWithinTheirRoundings) {
    const std::vector<qvV3> cube = BoxCornerPoints({{0, 0, 0}, {1, 1, 1}});
    // The roundings add up, so the cubes touch while their cores are less than 0.2 apart.
    FormPtr a = MakeHullForm(cube, QV_FORM_ROUNDED_POLYHEDRON, 0.1f);
    FormPtr b = MakeHullForm(cube, QV_FORM_ROUNDED_POLYHEDRON, 0.1f);
    struct Case {
        const char* name;
        qvM34 b_in_a;
        bool touching;
    };
    // An offset of 0.106 on two axes is a gap of 0.106 · √2 ≈ 0.15, and 0.11 on three axes is 0.11
    // · √3 ≈ 0.19. In the turned rows the added 0.7071 cancels the corner's own setback, so the
    // leading edge sits 0.15 or 0.25 off the middle of the face.
    const Case cases[] = {
        {"faces 0.15 apart", Translation({1.15f, 0, 0}), true},
        {"faces 0.25 apart", Translation({1.25f, 0, 0}), false},
        {"edges 0.15 apart", Translation({1.106f, 1.106f, 0}), true},
        {"edges 0.25 apart", Translation({1.18f, 1.18f, 0}), false},
        {"corners 0.19 apart", Translation({1.11f, 1.11f, 1.11f}), true},
        {"corners 0.21 apart", Translation({1.122f, 1.122f, 1.122f}), false},
                // Turned 45 degrees about z, the corner edge that started at (0, 1) leads, 0.7071 back from the origin.
        {"turned edge on a face", Placement({0, 0, 1}, 45, {1.15f + 0.7071068f, 0.5f - 0.7071068f, 0}), true},
        {"turned edge off a face", Placement({0, 0, 1}, 45, {1.25f + 0.7071068f, 0.5f - 0.7071068f, 0}), false},
        {"overlapping", Translation({0.5f, 0.5f, 0.5f}), true},
    };
    FormPtr hull = MakeHullForm(cube);
    FormPtr box = MakeBoxForm({{0, 0, 0}, {1, 1, 1}});
    for (const Case& c : cases) {
        EXPECT_EQ(qv_Form_Intersects(*a, *b, c.b_in_a), c.touching) << c.name;
        // A plain hull or box with the same rounding (0.1) against a rounding of 0.2 reaches as far.
        FormPtr rounder = MakeHullForm(cube, QV_FORM_ROUNDED_POLYHEDRON, 0.2f);
        // Only the sum of the roundings matters: 0 + 0.2 reaches as far as 0.1 + 0.1, so the same
        // table of answers applies.
        EXPECT_EQ(qv_Form_Intersects(*hull, *rounder, c.b_in_a), c.touching) << c.name << " (hull)";
        EXPECT_EQ(qv_Form_Intersects(*box, *rounder, c.b_in_a), c.touching) << c.name << " (box)";
    }
}

TEST(FormContact, RoundedHullsWithManyFacesStillTouch) {
    // A rounded ball of well over 64 faces: every face count takes part in the tests.
    FormPtr ball = MakeHullForm(SpherePoints(80, 3, 1.0f), QV_FORM_ROUNDED_POLYHEDRON, 0.1f);
    // Guards the premise: if the hull builder returned fewer faces, the checks below would still
    // pass but no longer cover a large face count.
    ASSERT_GT(ball->poly.num_planes, 64);
    FormPtr box = MakeBoxForm({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    FormPtr other = MakeHullForm(SpherePoints(80, 4, 1.0f), QV_FORM_ROUNDED_POLYHEDRON, 0.1f);
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 0.5f);
    // The ball reaches at most 1 + 0.1 from its centre, so the limits are about 1.6 against the
    // box, 2.2 against the other ball and 1.6 against the sphere. The distances keep clear of them
    // because the hull's flat faces lie slightly inside the radius.
    EXPECT_TRUE(qv_Form_Intersects(*ball, *box, Translation({1.2f, 0, 0})));
    EXPECT_FALSE(qv_Form_Intersects(*ball, *box, Translation({1.8f, 0, 0})));
    EXPECT_TRUE(qv_Form_Intersects(*ball, *other, Translation({1.9f, 0, 0})));
    EXPECT_FALSE(qv_Form_Intersects(*ball, *other, Translation({2.4f, 0, 0})));
    EXPECT_TRUE(qv_Form_Intersects(*ball, *sphere, Translation({1.4f, 0, 0})));
    EXPECT_FALSE(qv_Form_Intersects(*ball, *sphere, Translation({1.7f, 0, 0})));
}

TEST(FormContact, WireFramesTouchByTheirEdgesOnly) {
    // Three points but only two edges: the side from (2, 2) back to the origin is not part of the
    // frame.
    FormPtr wire(qv_Form_New(QV_FORM_WIREFRAME, 3, 2));
    wire->poly.points[0] = {0, 0, 0};
    wire->poly.points[1] = {2, 0, 0};
    wire->poly.points[2] = {2, 2, 0};
    wire->poly.edges[0] = {0, 1};
    wire->poly.edges[1] = {1, 2};
    // Points and edges were written directly, so the data derived from them has to be rebuilt
    // before the first contact test.
    qv_Form_UpdateDerived(wire.get());
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 0.3f);
    FormPtr capsule = MakeCapsuleForm({0, 0, -1}, {0, 0, 1}, 0.3f);
    // Inside the triangle the edges make, but away from every edge: no contact.
    EXPECT_FALSE(qv_Form_Intersects(*wire, *sphere, Translation({1.4f, 0.6f, 0})));
    EXPECT_TRUE(qv_Form_Intersects(*wire, *sphere, Translation({1.0f, 0.25f, 0})));
    EXPECT_FALSE(qv_Form_Intersects(*wire, *capsule, Translation({1.4f, 0.6f, 0})));
    EXPECT_TRUE(qv_Form_Intersects(*wire, *capsule, Translation({1.75f, 1.0f, 0})));
    // Against hulls a WireFrame's edges cross or not as any hull's do.
    FormPtr box = MakeBoxForm({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    EXPECT_TRUE(qv_Form_Intersects(*wire, *box, Translation({1.0f, 0.0f, 0})));
    // The box spans x 0.4 to 1.4 and y 0.5 to 1.5. It covers part of the missing diagonal but
    // reaches neither y = 0 nor x = 2.
    EXPECT_FALSE(qv_Form_Intersects(*wire, *box, Translation({0.9f, 1.0f, 0})));
}

// The table is indexed by the higher kind first and the lower second. A null entry means the pair
// has no test, so code that reads the table directly must check for it.
TEST(FormContact, TableHasTheListedHoles) {
    EXPECT_EQ(qv_FormPairTable[QV_FORM_ROUNDED_POLYHEDRON][QV_FORM_WIREFRAME], nullptr);
    EXPECT_EQ(qv_FormPairTable[QV_FORM_ROUNDED_POLYHEDRON][QV_FORM_CUBOID], nullptr);
    EXPECT_EQ(qv_FormPairTable[QV_FORM_ROUNDED_POLYHEDRON][QV_FORM_HALF_SPACE], nullptr);
    for (int k = 0; k < kQvFormKinds; ++k) {
        EXPECT_EQ(qv_FormPairTable[QV_FORM_CRUSHABLE_CUBOID][k], nullptr) << k;
        EXPECT_EQ(qv_FormPairTable[k][QV_FORM_NULL], nullptr) << k;
        EXPECT_EQ(qv_FormPairTable[0][k], nullptr) << k;
    }
    // Several pairs share one routine: flat polygons, wire frames, cuboids and polyhedra all go
    // through the edge-crossing test.
    EXPECT_EQ(qv_FormPairTable[QV_FORM_POLYGON][QV_FORM_WIREFRAME], qv_Contact_EdgesCross);
    EXPECT_EQ(qv_FormPairTable[QV_FORM_CUBOID][QV_FORM_POLYHEDRON], qv_Contact_EdgesCross);
    EXPECT_EQ(qv_FormPairTable[QV_FORM_TICTAC][QV_FORM_SPHERE], qv_Contact_CapsuleSphere);
    EXPECT_EQ(qv_FormPairTable[QV_FORM_SPHERE][QV_FORM_TICTAC], nullptr);  // only higher ≥ lower is used
}

TEST(FormContact, CapsuleAndSphereRecordPutsTheSphereFirst) {
    // The sphere sits 3 along x in the capsule's frame; the capsule runs along y from the origin.
    FormPtr capsule = MakeCapsuleForm({0, 0, 0}, {0, 2, 0}, 0.5f);
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 0.5f);
    // The sphere's centre is 0.9 from the capsule's axis, less than the two radii together (0.5 +
    // 0.5), so they touch.
    const qvM34 sphere_in_capsule = Translation({0.9f, 1, 0});
    EXPECT_TRUE(qv_Form_Intersects(*capsule, *sphere, sphere_in_capsule));
    // The first placement is the first form seen from the second, and the second placement is the
    // reverse. Both have to describe the same arrangement, since a routine may read either one.
    const qvFormPair right = {sphere.get(), capsule.get(), sphere_in_capsule, Translation({-0.9f, -1, 0})};
    EXPECT_TRUE(qv_FormPair_Test(right));
    // With the placements the wrong way round the sphere would be looked for at (−0.9, −1).
    const qvFormPair wrong = {sphere.get(), capsule.get(), Translation({-0.9f, -1, 0}), sphere_in_capsule};
    EXPECT_FALSE(qv_FormPair_Test(wrong));
}

TEST(FormContact, ShapesRespectGroupsDisabledFormsAndBounds) {
    ShapePtr a(qv_Shape_Create(QV_FORM_SPHERE));
    a->forms->sphere.radius = 1.0f;
    ShapePtr b(qv_Shape_Create(QV_FORM_SPHERE));
    b->forms->sphere.radius = 1.0f;
    // The radii were written straight into the forms, so the shapes' bounds are out of date until
    // Rederive runs.
    a->Rederive();
    b->Rederive();
    const qvM34 at_origin = Translation({10, 0, 0});
    const qvM34 near = Translation({11.5f, 0, 0});
    // The centres are 1.5 apart against a reach of 2. With a null placement the second shape falls
    // back to the origin, 10 away.
    EXPECT_TRUE(qv_Shape_Intersects(*a, *b, &at_origin, &near));
    EXPECT_FALSE(qv_Shape_Intersects(*a, *b, &at_origin, nullptr));

    // b belongs to group 2, which a excludes. One side's exclusion is enough, whichever shape is
    // passed first.
    a->forms->collision_member_flags = 1;
    b->forms->collision_member_flags = 2;
    a->forms->collision_exclusion_flags = 2;
    EXPECT_FALSE(qv_Shape_Intersects(*a, *b, &at_origin, &near));
    EXPECT_FALSE(qv_Shape_Intersects(*b, *a, &near, &at_origin));
    a->forms->collision_exclusion_flags = 0;
    b->forms->disabled = 1;
    EXPECT_FALSE(qv_Shape_Intersects(*a, *b, &at_origin, &near));
    b->forms->disabled = 0;
    EXPECT_TRUE(qv_Shape_Intersects(*b, *a, &near, &at_origin));

    // A half-space shape has no bounds to compare: the forms decide.
    ShapePtr ground(qv_Shape_Create(QV_FORM_HALF_SPACE));
    ground->forms->half.plane = {{0, 1, 0}, 0.0f};
    // This sets the half-space flag, which tells the shape test not to compare bounds.
    ground->RefreshBounds();
    const qvM34 low = Translation({50, 0.5f, 50});
    const qvM34 high = Translation({50, 1.5f, 50});
    // The sphere of radius 1 reaches down to y = −0.5 from the low placement and only to 0.5 from
    // the high one. x and z are 50 to show that the ground has no sides.
    EXPECT_TRUE(qv_Shape_Intersects(*ground, *a, nullptr, &low));
    EXPECT_FALSE(qv_Shape_Intersects(*a, *ground, &high, nullptr));
}

TEST(FormContact, BoxesAgainstFormsAndShapes) {
    const qvBox box = {{0, 0, 0}, {1, 1, 1}};
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 0.5f);
    // The gap from the face x = 1 to the centre is 0.4, within the radius of 0.5; in the next
    // check it is 0.6.
    EXPECT_TRUE(qv_Box_IntersectsForm(box, *sphere, Translation({1.4f, 0.5f, 0.5f})));
    EXPECT_FALSE(qv_Box_IntersectsForm(box, *sphere, Translation({1.6f, 0.5f, 0.5f})));
    FormPtr hull = MakeHullForm(BoxCornerPoints(box));
    EXPECT_TRUE(qv_Box_IntersectsForm(box, *hull, Placement({1, 1, 0}, 30, {0.5f, 1.2f, 0.5f})));

    ShapePtr shape(qv_Shape_CreateFromForm(sphere.get()));
    // The same gaps of 0.4 and 0.6 as above, with everything moved 5 along x. Both placements are
    // in a common frame, so only their difference may count.
    const qvM34 box_at = Translation({5, 0, 0});
    const qvM34 shape_near = Translation({6.4f, 0.5f, 0.5f});
    const qvM34 shape_far = Translation({6.6f, 0.5f, 0.5f});
    EXPECT_TRUE(qv_Box_IntersectsShape(box, *shape, &box_at, &shape_near));
    EXPECT_FALSE(qv_Box_IntersectsShape(box, *shape, &box_at, &shape_far));
}

TEST(FormContact, LargeHullsCrossWithoutOverrunningTheirLists) {
    FormPtr ball = MakeHullForm(SpherePoints(700, 9, 1.0f));
    // Makes sure the hull really keeps more than 512 points, as the builder may drop some of the
    // 700.
    ASSERT_GT(ball->poly.num_points, 512);
    FormPtr box = MakeBoxForm({{-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f}});
    // The box's near face lies 0.2 closer than its centre: at 1.1 it is 0.9 from the ball's
    // centre, just inside the surface, and at 1.3 it is 1.1 away, outside.
    EXPECT_TRUE(qv_Form_Intersects(*box, *ball, Translation({1.1f, 0, 0})));
    EXPECT_FALSE(qv_Form_Intersects(*box, *ball, Translation({1.3f, 0, 0})));
    // One form may stand on both sides of a test; only the placement tells the two apart.
    EXPECT_TRUE(qv_Form_Intersects(*ball, *ball, Translation({1.9f, 0, 0})));
}

TEST(FormContact, SharedRoutines) {
    // The two radii add to 0.7, so offsets of 0.69 and 0.71 fall either side of the limit. Past
    // the ends the distance is taken to the end point: 0.59 against a sum of 0.6 touches, 0.7 does
    // not.
    EXPECT_TRUE(qv_Point_NearSegment({0, 0, 0}, {2, 0, 0}, 0.5f, {1, 0.69f, 0}, 0.2f));
    EXPECT_FALSE(qv_Point_NearSegment({0, 0, 0}, {2, 0, 0}, 0.5f, {1, 0.71f, 0}, 0.2f));
    EXPECT_TRUE(qv_Point_NearSegment({0, 0, 0}, {2, 0, 0}, 0.5f, {2.59f, 0, 0}, 0.1f));
    EXPECT_FALSE(qv_Point_NearSegment({0, 0, 0}, {2, 0, 0}, 0.5f, {-0.7f, 0, 0}, 0.1f));
    // Parallel capsules side by side, overlapping along their length or not.
    EXPECT_TRUE(qv_Capsule_TouchesCapsule({0, 0, 0}, {2, 0, 0}, 0.5f, {1, 0.9f, 0}, {2, 0, 0}, 0.5f));
    EXPECT_FALSE(qv_Capsule_TouchesCapsule({0, 0, 0}, {2, 0, 0}, 0.5f, {0, 1.1f, 0}, {2, 0, 0}, 0.5f));
    EXPECT_TRUE(qv_Capsule_TouchesCapsule({0, 0, 0}, {2, 0, 0}, 0.5f, {2.9f, 0, 0}, {2, 0, 0}, 0.5f));
    // The second vector of each capsule is a displacement, not an end point. This capsule runs
    // from x = 3.1 to 5.1, which leaves 1.1 to the first one's end, more than the radii together.
    EXPECT_FALSE(qv_Capsule_TouchesCapsule({0, 0, 0}, {2, 0, 0}, 0.5f, {3.1f, 0, 0}, {2, 0, 0}, 0.5f));
    const qvBox box = {{0, 0, 0}, {1, 1, 1}};
    // The result is a face number for an entry from outside, −1 for a start inside the grown box
    // and 0 for no face hit. In the second call y = 1.1 is outside the box but inside it once
    // grown by 0.25 to 1.25.
    EXPECT_EQ(qv_Segment_HitsExpandedBox({0.5f, 3, 0.5f}, {0.5f, -3, 0.5f}, 0.25f, box), 2);
    EXPECT_EQ(qv_Segment_HitsExpandedBox({0.5f, 1.1f, 0.5f}, {0.5f, 3, 0.5f}, 0.25f, box), -1);
    // The segment passes inside both grown faces but is 0.2 · √2 ≈ 0.283 from the real edge,
    // beyond 0.25. The rounded edge is therefore missed, although a square-cornered grown box
    // would be hit.
    EXPECT_EQ(qv_Segment_HitsExpandedBox({1.2f, 1.2f, 3}, {1.2f, 1.2f, -3}, 0.25f, box), 0);  // the edge region
    FormPtr hull = MakeHullForm(BoxCornerPoints(box));
    // A hull's face numbers depend on the order of its planes, so only the sign is checked.
    EXPECT_GT(qv_Segment_HitsExpandedHull({0.5f, 3, 0.5f}, {0.5f, -3, 0.5f}, 0.25f, hull->poly), 0);
    EXPECT_EQ(qv_Segment_HitsExpandedHull({0.5f, 0.5f, 0.5f}, {3, 3, 3}, 0.25f, hull->poly), -1);
    EXPECT_EQ(qv_Segment_HitsExpandedHull({1.2f, 1.2f, 3}, {1.2f, 1.2f, -3}, 0.25f, hull->poly), 0);
    // The arguments are start, radius and then displacement. At 1.1 the edge is 0.141 away, within
    // 0.2; at 1.2 it is 0.283 away.
    EXPECT_TRUE(qv_Segment_NearHullEdges(hull->poly, {1.1f, 1.1f, -2}, 0.2f, {0, 0, 4}));
    EXPECT_FALSE(qv_Segment_NearHullEdges(hull->poly, {1.2f, 1.2f, -2}, 0.2f, {0, 0, 4}));
    qvPlane placed;
    // The plane y = 1 turns a quarter about z, so its normal becomes −X. Its point (0, 1) goes to
    // (−1, 0) and then to (4, 0), which gives d = −1 · 4 = −4.
    qv_Plane_PlaceAligned(&placed, QV_FORM_AXIS_Y_PLUS, 1.0f, Placement({0, 0, 1}, 90, {5, 0, 0}));
    EXPECT_V3_NEAR(placed.n, (qvV3{-1, 0, 0}), 1e-6f);
    EXPECT_NEAR(placed.d, -4.0f, 1e-5f);
}
