// Segment casts against forms, containment tests, and edges sweeping against moving edges.
#include "engine/maths/form_test_util.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_EdgeSweep.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_SegmentCast.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

FormPtr CubeHull(float h) { return MakeHullForm(BoxCornerPoints({{-h, -h, -h}, {h, h, h}})); }

void ExpectCastV3(const qvV3& v, const qvV3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
}

const qvBox kCastUnitBox{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
const qvV3 kCastUntouched{7.0f, 7.0f, 7.0f};

// ---- Boxes -------------------------------------------------------------------------------------------------

TEST(SegmentCastTest, BoxCodesFractionsAndNormals) {
    struct Case {
        const char* what;
        qvV3 s, e;
        int code;
        float fraction;
        qvV3 point, normal;
    };
    const Case cases[] = {
        {"down onto the top face", {0.0f, 3.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 2, 0.5f, {0, 1, 0}, {0, -1, 0}},
        {"into the minimum x face", {-3.0f, 0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}, 5, 2.0f / 3.0f, {-1, 0.5f, 0}, {1, 0, 0}},
        {"on a face plane but outside the y range is not inside", {1.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 2, 0.5f,
         {1, 1, 0}, {0, -1, 0}},
        {"equal parameters choose the lower axis", {-2.0f, -2.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 5, 0.5f, {-1, -1, 0},
         {1, 0, 0}},
        {"parallel outside the slab", {1.005f, -3.0f, 0.0f}, {1.005f, 0.0f, 0.0f}, 0, 9.0f, kCastUntouched, kCastUntouched},
        {"stops short", {0.0f, 3.0f, 0.0f}, {0.0f, 1.5f, 0.0f}, 0, 9.0f, kCastUntouched, kCastUntouched},
    };
    FormPtr box = MakeBoxForm(kCastUnitBox);
    for (const Case& c : cases) {
        qvV3 point = kCastUntouched, normal = kCastUntouched;
        float fraction = 9.0f;
        EXPECT_EQ(qv_Segment_CastForm(c.s, c.e, *box, &point, &fraction, &normal), c.code) << c.what;
        EXPECT_NEAR(fraction, c.fraction, 1e-6f) << c.what;
        ExpectCastV3(point, c.point);
        ExpectCastV3(normal, c.normal);
    }
}

TEST(SegmentCastTest, BoxStartInsideAndTouch) {
    qvV3 point, normal;
    float fraction = 9.0f;
    // Strictly inside all three ranges: -1 with the start point and the fraction untouched.
    EXPECT_EQ(qv_Segment_CastAlignedCuboid({0.9f, 0.9f, 0.9f}, {3.0f, 3.0f, 3.0f}, kCastUnitBox, &point, &fraction), -1);
    ExpectCastV3(point, {0.9f, 0.9f, 0.9f});
    EXPECT_EQ(fraction, 9.0f);
    EXPECT_EQ(qv_Segment_CastAlignedCuboidOrTouch({0, 0, 0}, {3, 0, 0}, kCastUnitBox, &point, &normal, &fraction), -1);
    ExpectCastV3(normal, {0.0f, 0.0f, 1.0f});
    // Ending within 0.01 of the box without crossing: touch, fraction 1, the clamped end.
    EXPECT_EQ(qv_Segment_CastAlignedCuboidOrTouch({1.005f, -3, 0}, {1.005f, 0, 0}, kCastUnitBox, &point, &normal, &fraction),
              kQvSegmentTouch);
    EXPECT_EQ(fraction, 1.0f);
    ExpectCastV3(point, {1.0f, 0.0f, 0.0f});
    ExpectCastV3(normal, {-1.0f, 0.0f, 0.0f});
    EXPECT_EQ(qv_Segment_CastAlignedCuboidOrTouch({1.02f, -3, 0}, {1.02f, 0, 0}, kCastUnitBox, &point, &normal, &fraction), 0);
    // Near an edge the normal leans on both faces.
    EXPECT_EQ(qv_Segment_CastAlignedCuboidOrTouch({3, 1.005f, 0}, {1.005f, 1.005f, 0}, kCastUnitBox, &point, &normal,
                                                  &fraction),
              kQvSegmentTouch);
    ExpectCastV3(normal, {-0.70710677f, -0.70710677f, 0.0f});
}

// A start on the surface touches the box without being inside it: the path enters at fraction 0 through
// the face it moves into (the one it moves into fastest at an edge or corner), or not at all when it
// moves out through a face it lies on.
TEST(SegmentCastTest, AStartOnTheSurfaceTouchesRatherThanStartsInside) {
    struct Case {
        const char* name;
        qvV3 s, e;
        int code;
        qvV3 normal;
    };
    const Case cases[] = {
        {"on the top face, moving in", {0.2f, 1.0f, 0.3f}, {0.2f, 0.6f, 0.3f}, 2, {0, -1, 0}},
        {"on the top face, moving out", {0.2f, 1.0f, 0.3f}, {0.2f, 1.4f, 0.3f}, 0, {}},
        {"on the minimum x face, moving in", {-1.0f, 0.0f, 0.0f}, {-0.5f, 0.1f, 0.0f}, 5, {1, 0, 0}},
        {"on a top corner, falling", {1.0f, 1.0f, 1.0f}, {1.0f, 0.6f, 1.0f}, 2, {0, -1, 0}},
        {"on a top corner, falling and drifting in", {1.0f, 1.0f, 1.0f}, {0.99f, 0.6f, 0.995f}, 2, {0, -1, 0}},
        {"on a side edge, pushed sideways", {1.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.9f}, 1, {-1, 0, 0}},
        {"on a top corner, rising while drifting in", {1.0f, 1.0f, 1.0f}, {0.99f, 1.4f, 0.99f}, 0, {}},
        {"on an edge, moving along the face into the box", {-1.0f, 0.5f, 1.0f}, {1.0f, 0.5f, 1.0f}, 5, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        qvV3 point{}, normal{};
        float fraction = 9.0f;
        EXPECT_EQ(qv_Segment_CastAlignedCuboidOrTouch(c.s, c.e, kCastUnitBox, &point, &normal, &fraction), c.code) << c.name;
        if (c.code <= 0) continue;
        EXPECT_EQ(fraction, 0.0f) << c.name;
        ExpectCastV3(point, c.s);
        ExpectCastV3(normal, c.normal);
    }
    // Lying on the face without moving into it: touching at the end of the path, not inside.
    qvV3 point{}, normal{};
    float fraction = 9.0f;
    EXPECT_EQ(qv_Segment_CastAlignedCuboidOrTouch({0, 1, 0}, {0.3f, 1, 0}, kCastUnitBox, &point, &normal, &fraction),
              kQvSegmentTouch);
    ExpectCastV3(normal, {0, -1, 0});
    EXPECT_EQ(qv_Segment_CastAlignedCuboidOrTouch({0, 1, 0}, {0, 1, 0}, kCastUnitBox, &point, &normal, &fraction),
              kQvSegmentTouch);
}

// ---- Hulls -------------------------------------------------------------------------------------------------

TEST(SegmentCastTest, HullCastEntersThroughAFace) {
    FormPtr hull = CubeHull(1.0f);
    qvV3 point, normal;
    float fraction = 9.0f;
    const int code = qv_Segment_CastForm({3, 0, 0}, {0, 0, 0}, *hull, &point, &fraction, &normal);
    ASSERT_GT(code, 0);
    EXPECT_NEAR(fraction, 2.0f / 3.0f, 1e-6f);
    ExpectCastV3(point, {1.0f, 0.0f, 0.0f});
    ExpectCastV3(normal, {-1.0f, 0.0f, 0.0f});
    ExpectCastV3(hull->poly.planes[code - 1].n, {1.0f, 0.0f, 0.0f});
    // Inflated by 0.5 the face is met earlier.
    EXPECT_EQ(qv_Segment_CastPolyhedron({3, 0, 0}, {0, 0, 0}, *hull, &point, 0.5f, &fraction), code);
    EXPECT_NEAR(fraction, 0.5f, 1e-6f);
    // A plane reached only after the segment's end, or a segment passing beside the hull: 0.
    EXPECT_EQ(qv_Segment_CastPolyhedron({5, 0, 0}, {3, 0, 0}, *hull, &point, 0.0f, &fraction), 0);
    EXPECT_EQ(qv_Segment_CastPolyhedron({3, 2, 0}, {-3, 2, 0}, *hull, &point, 0.0f, &fraction), 0);
}

TEST(SegmentCastTest, HullStartInsideAndTouch) {
    FormPtr hull = CubeHull(1.0f);
    qvV3 point, normal;
    float fraction = 9.0f;
    EXPECT_EQ(qv_Segment_CastPolyhedron({0.5f, 0, 0}, {3, 0, 0}, *hull, &point, 0.0f, &fraction), -1);
    EXPECT_EQ(fraction, 0.0f);
    EXPECT_EQ(qv_Segment_CastPolyhedronOrTouch({0.5f, 0, 0}, {3, 0, 0}, *hull, &point, &normal, &fraction), -1);
    ExpectCastV3(normal, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(qv_Segment_CastFormOrTouch({3, 0, 0}, {1.005f, 0, 0}, *hull, &point, &normal, &fraction), kQvSegmentTouch);
    EXPECT_EQ(fraction, 1.0f);
    ExpectCastV3(normal, {-1.0f, 0.0f, 0.0f});
    EXPECT_EQ(qv_Segment_CastFormOrTouch({3, 0, 0}, {1.02f, 0, 0}, *hull, &point, &normal, &fraction), 0);
    // A start on a face is not inside: moving in it enters there at once, moving out or along it it
    // crosses nothing (along it, it touches at the end).
    EXPECT_GT(qv_Segment_CastPolyhedron({1, 0.2f, 0}, {0.5f, 0.2f, 0}, *hull, &point, 0.0f, &fraction), 0);
    EXPECT_EQ(fraction, 0.0f);
    EXPECT_EQ(qv_Segment_CastPolyhedron({1, 0.2f, 0}, {1.5f, 0.2f, 0}, *hull, &point, 0.0f, &fraction), 0);
    EXPECT_EQ(qv_Segment_CastPolyhedron({1, 0.2f, 0}, {1, 0.5f, 0}, *hull, &point, 0.0f, &fraction), 0);
    EXPECT_EQ(qv_Segment_CastPolyhedronOrTouch({1, 0.2f, 0}, {1, 0.5f, 0}, *hull, &point, &normal, &fraction), kQvSegmentTouch);
    ExpectCastV3(normal, {-1.0f, 0.0f, 0.0f});
}

TEST(SegmentCastTest, PointInHullAndSphereOverlap) {
    FormPtr hull = CubeHull(1.0f);
    qvV3 point, normal;
    EXPECT_EQ(qv_Point_InPolyhedron(*hull, {1.008f, 0, 0}, &point, &normal), kQvSegmentTouch);
    ExpectCastV3(normal, {-1.0f, 0.0f, 0.0f});
    EXPECT_EQ(qv_Point_InPolyhedron(*hull, {1.02f, 0, 0}, &point, &normal), 0);
    EXPECT_EQ(qv_Point_InPolyhedron(*hull, {1.005f, 1.005f, 0}, &point, &normal), kQvSegmentTouch);
    ExpectCastV3(normal, {-0.70710677f, -0.70710677f, 0.0f});
    // Inside: the face with the smallest depth.
    EXPECT_EQ(qv_Point_InPolyhedron(*hull, {0, 0, -0.9f}, &point, &normal), kQvSegmentTouch);
    ExpectCastV3(normal, {0.0f, 0.0f, 1.0f});

    struct Case {
        qvV3 centre;
        int result;
        qvV3 normal;
    };
    const Case cases[] = {
        {{1.3f, 0, 0}, kQvSegmentTouch, {-1, 0, 0}},
        {{1.6f, 0, 0}, 0, {}},
        {{1.3f, 1.3f, 0}, kQvSegmentTouch, {-0.70710677f, -0.70710677f, 0}},  // 0.42 from the edge
        {{1.4f, 1.4f, 0}, 0, {}},                                             // 0.57 from the edge
        {{1.25f, 1.25f, 1.25f}, kQvSegmentTouch, {-0.57735026f, -0.57735026f, -0.57735026f}},
        {{1.3f, 1.3f, 1.3f}, 0, {}},  // 0.52 from the corner
    };
    for (const Case& c : cases) {
        const int result = qv_Sphere_OverlapPolyhedron(*hull, c.centre, 0.5f, &point, &normal);
        EXPECT_EQ(result, c.result) << c.centre.x << "," << c.centre.y << "," << c.centre.z;
        if (result) {
            ExpectCastV3(normal, c.normal);
            ExpectCastV3(point, c.centre);
        }
    }
}

TEST(SegmentCastTest, HullsWithMoreThan512FacesAreServedWhole) {
    // 400 points on the unit sphere: a hull of some 800 faces, beyond any fixed table of 512.
    FormPtr hull = MakeHullForm(SpherePoints(400, 5u, 1.0f));
    ASSERT_GT(hull->poly.num_planes, 512);
    qvV3 point, normal;
    float fraction = 9.0f;
    for (const qvV3& dir : {qvV3{1, 0, 0}, qvV3{0, -1, 0}, qvV3{0.6f, 0, 0.8f}}) {
        const qvV3 s{3 * dir.x, 3 * dir.y, 3 * dir.z};
        const int code = qv_Segment_CastPolyhedron(s, {0, 0, 0}, *hull, &point, 0.0f, &fraction);
        ASSERT_GT(code, 0);
        EXPECT_LE(code, hull->poly.num_planes);
        // The hull lies inside the sphere and close to it: the entry is a little under 1 from the centre.
        const float r = std::sqrt(qv_V3_Dot(point, point));
        EXPECT_GT(r, 0.9f);
        EXPECT_LE(r, 1.0001f);
        EXPECT_NEAR(qv_V3_Dot(hull->poly.planes[code - 1].n, point), hull->poly.planes[code - 1].d, 1e-4f);
    }
    EXPECT_EQ(qv_Sphere_OverlapPolyhedron(*hull, {1.2f, 0, 0}, 0.3f, &point, &normal), kQvSegmentTouch);
    EXPECT_EQ(qv_Sphere_OverlapPolyhedron(*hull, {1.5f, 0, 0}, 0.3f, &point, &normal), 0);
    EXPECT_EQ(qv_Point_InPolyhedron(*hull, {0.5f, 0.5f, 0}, &point, &normal), kQvSegmentTouch);
}

TEST(SegmentCastTest, SmallTests) {
    qvV3 closest;
    EXPECT_TRUE(qv_Sphere_OverlapAlignedCuboid({1.5f, 0, 0}, kCastUnitBox, 0.25f, &closest));
    ExpectCastV3(closest, {1.0f, 0.0f, 0.0f});
    EXPECT_FALSE(qv_Sphere_OverlapAlignedCuboid({1.5f, 0, 0}, kCastUnitBox, 0.2f, &closest));  // the limit is squared
    EXPECT_TRUE(qv_Point_NearSegment({0.5f, 0.1f, 0}, {0, 0, 0}, {1, 0, 0}, 0.2f));
    EXPECT_FALSE(qv_Point_NearSegment({0.5f, 0.3f, 0}, {0, 0, 0}, {1, 0, 0}, 0.2f));
    EXPECT_FALSE(qv_Point_NearSegment({1.1f, 0.0f, 0}, {0, 0, 0}, {1, 0, 0}, 0.2f));
}

// ---- Spheres and capsules ----------------------------------------------------------------------------------

TEST(SegmentCastTest, SphereCastAndTouch) {
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 1.0f);
    qvV3 point = kCastUntouched, normal = kCastUntouched;
    float fraction = 9.0f;
    EXPECT_EQ(qv_Segment_CastSphere({0, 0, 0.5f}, {0, 0, 3}, *sphere, &point, &normal, &fraction), -1);
    EXPECT_EQ(fraction, 9.0f);
    ExpectCastV3(point, kCastUntouched);
    EXPECT_EQ(qv_Segment_CastForm({0, 0, 3}, {0, 0, 0}, *sphere, &point, &fraction, &normal), 1);
    EXPECT_NEAR(fraction, 2.0f / 3.0f, 1e-6f);
    ExpectCastV3(point, {0, 0, 1});
    ExpectCastV3(normal, {0, 0, -1});
    // A miss whose entry lies beyond the end still reports that entry.
    EXPECT_EQ(qv_Segment_CastSphere({0, 0, 5}, {0, 0, 4.5f}, *sphere, &point, nullptr, &fraction), 0);
    EXPECT_NEAR(fraction, 8.0f, 1e-5f);
    EXPECT_EQ(qv_Segment_CastSphere({3, 0, 0}, {3, 0, 0}, *sphere, &point, nullptr, &fraction), 0);
    // Ending 0.005 outside the surface touches; 0.011 outside does not.
    fraction = 9.0f;
    EXPECT_EQ(qv_Segment_CastSphereOrTouch({1.005f, 3, 0}, {1.005f, 0, 0}, *sphere, &point, &normal, &fraction),
              kQvSegmentSphereTouch);
    EXPECT_EQ(fraction, 1.0f);
    ExpectCastV3(point, {1, 0, 0});
    ExpectCastV3(normal, {-1, 0, 0});
    EXPECT_EQ(qv_Segment_CastFormOrTouch({1.011f, 3, 0}, {1.011f, 0, 0}, *sphere, &point, &normal, &fraction), 0);
}

TEST(SegmentCastTest, CapsuleCastSideAndCap) {
    FormPtr capsule = MakeCapsuleForm({0, -1, 0}, {0, 1, 0}, 0.5f);
    qvV3 point, normal = kCastUntouched;
    float fraction = 9.0f;
    EXPECT_EQ(qv_Segment_CastTicTac({2, 0, 0}, {0, 0, 0}, *capsule, &point, &normal, &fraction), 1);
    EXPECT_NEAR(fraction, 0.75f, 1e-6f);
    ExpectCastV3(point, {0.5f, 0, 0});
    ExpectCastV3(normal, kCastUntouched);  // the side leaves the normal alone
    // Entering the cylinder above its end: the cap sphere at (0, 1, 0).
    EXPECT_EQ(qv_Segment_CastTicTac({1, 3, 0}, {0, 1, 0}, *capsule, &point, &normal, &fraction), 1);
    EXPECT_NEAR(fraction, 1.0f - std::sqrt(0.05f), 1e-5f);
    ExpectCastV3(normal, {-0.4472136f, -0.8944272f, 0.0f});
    // Along the axis: inside the cylinder's line counts as a start inside.
    EXPECT_EQ(qv_Segment_CastTicTac({0.2f, 5, 0}, {0.2f, 3, 0}, *capsule, &point, &normal, &fraction), -1);
    EXPECT_EQ(qv_Segment_CastTicTac({0.7f, 5, 0}, {0.7f, 3, 0}, *capsule, &point, &normal, &fraction), 0);
}

TEST(SegmentCastTest, KindsTheDispatchersDoNotHandleRaiseAPhysicsError) {
    FormPtr capsule = MakeCapsuleForm({0, -1, 0}, {0, 1, 0}, 0.5f);
    qvV3 point, normal;
    float fraction;
    QV_EXPECT_FATAL_ERROR(qv_Segment_CastForm({2, 0, 0}, {0, 0, 0}, *capsule, &point, &fraction, &normal), "1\\) ");
    QV_EXPECT_FATAL_ERROR(qv_Segment_CastFormOrTouch({2, 0, 0}, {0, 0, 0}, *capsule, &point, &normal, &fraction),
                          "1\\) ");
}

// ---- Moving edges ------------------------------------------------------------------------------------------

class EdgeSweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        record = qvPhysicsContact{};
        record.fraction = 2.0f;
        for (qvPhysicsObject* body : {&moving, &frame_body}) {
            body->worldMatrix = qvM34{};
            body->worldMatrix.m[0][0] = body->worldMatrix.m[1][1] = body->worldMatrix.m[2][2] = 1.0f;
        }
    }
    // Edge A along x through the origin (the level); edge B along z at height y0, moving by vy.
    void Sweep(float y0, float vy, float b_length = 2.0f, qvPhysicsObject* frame = nullptr) {
        a0 = {-1, 0, 0};
        da = {2, 0, 0};
        b0 = {0, y0, -1};
        pair = qvEdgePair{};
        pair.edgeAStart = &a0;
        pair.edgeADir = &da;
        pair.edgeBStart = &b0;
        pair.edgeBDir = {0, 0, b_length};
        pair.edgeBMotion = {0, vy, 0};
        pair.edgeBDirChange = {0, 0, 0};
        pair.contact = &record;
        pair.bodyOfB = &moving;
        pair.bodyOfA = frame;
        qv_Edge_SweepMovingEdge(&pair);
    }
    qvV3 a0, da, b0;
    qvEdgePair pair;
    qvPhysicsContact record;
    qvPhysicsObject moving, frame_body;
};

TEST_F(EdgeSweepTest, CrossingEdgesGiveTheCrossing) {
    Sweep(0.5f, -1.0f);
    EXPECT_NEAR(record.fraction, 0.5f, 1e-6f);
    ExpectCastV3(record.normalA, {0, 1, 0});  // from edge A towards where B came from
    ExpectCastV3(record.normalB, {0, 1, 0});
    ExpectCastV3(record.pointA, {0, 0.5f, 0});
    ExpectCastV3(record.pointB, {0, 0, 0});
    // Coming from below, the normal points down.
    SetUp();
    Sweep(-0.5f, 1.0f);
    ExpectCastV3(record.normalA, {0, -1, 0});
    // An earlier fraction in the record stays.
    SetUp();
    record.fraction = 0.3f;
    Sweep(0.5f, -1.0f);
    EXPECT_EQ(record.fraction, 0.3f);
}

TEST_F(EdgeSweepTest, RestingAtTheEndOfTheStep) {
    struct Case {
        const char* what;
        float y0, y1;
        bool frame;
        float fraction;
    };
    const Case cases[] = {
        {"ends 0.005 apart", 0.5f, 0.005f, false, 1.0f},
        {"ends 0.02 apart", 0.5f, 0.02f, false, 2.0f},
        {"started nearly coplanar with a level edge", 0.0002f, 0.005f, false, 1.1f},
        {"started nearly coplanar with a body's edge", 0.0002f, 0.005f, true, 1.0f},
    };
    for (const Case& c : cases) {
        SetUp();
        Sweep(c.y0, c.y1 - c.y0, 2.0f, c.frame ? &frame_body : nullptr);
        EXPECT_NEAR(record.fraction, c.fraction, 1e-6f) << c.what;
        if (record.fraction < 2.0f) {
            ExpectCastV3(record.pointB, {0, 0, 0});
            ExpectCastV3(record.normalA, {0, 1, 0});
        }
    }
}

TEST_F(EdgeSweepTest, CoplanarEdgesReachTheRestingTest) {
    // Both edges in the plane z = 0 the whole step: f is identically 0.
    a0 = {0, 0, 0};
    da = {1, 0, 0};
    b0 = {0.5f, -1, 0};
    pair = qvEdgePair{};
    pair.edgeAStart = &a0;
    pair.edgeADir = &da;
    pair.edgeBStart = &b0;
    pair.edgeBDir = {0, 1, 0};
    pair.edgeBMotion = {0.1f, 0, 0};
    pair.contact = &record;
    pair.bodyOfB = &moving;
    qv_Edge_SweepMovingEdge(&pair);
    EXPECT_NEAR(record.fraction, 1.1f, 1e-6f);
}

TEST_F(EdgeSweepTest, EndTolerances) {
    // B's crossing point lies 0.0005 past its end: bare edges refuse it, capsule axes take it.
    Sweep(0.5f, -1.0f, 1.0f / 1.0005f);
    EXPECT_EQ(record.fraction, 2.0f);
    const qvV3 db{0, 0, 1.0f / 1.0005f};
    const int result = qv_Axis_SweepMovingAxis(a0, da, 0.1f, 0.1f, b0, db, {0, -1, 0}, {0, 0, 0}, &record, nullptr,
                                               &moving);
    EXPECT_EQ(result, 1);
    EXPECT_NEAR(record.fraction, 0.3f, 1e-4f);
    ExpectCastV3(record.normalA, {0, 1, 0}, 1e-4f);  // from the level towards the moving body
    ExpectCastV3(record.pointA, {0, 0.4f, 0}, 1e-3f);  // B's material point, moved by the radius
}

TEST_F(EdgeSweepTest, CapsuleAxes) {
    const qvV3 a0{-1, 0, 0}, da{2, 0, 0}, b0{0, 0.5f, -1}, db{0, 0, 2};
    // Parallel axes: -1, the record untouched.
    EXPECT_EQ(qv_Axis_SweepMovingAxis(a0, da, 0.1f, 0.1f, {0, 0.5f, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 0}, &record,
                                      nullptr, &moving),
              -1);
    EXPECT_EQ(record.fraction, 2.0f);
    // Ending just outside the reach (0.205 for 0.2): resting at 1.05; 0.22: nothing.
    EXPECT_EQ(qv_Axis_SweepMovingAxis(a0, da, 0.1f, 0.1f, b0, db, {0, -0.295f, 0}, {0, 0, 0}, &record, nullptr, &moving),
              1);
    EXPECT_NEAR(record.fraction, 1.05f, 1e-6f);
    record.fraction = 2.0f;
    EXPECT_EQ(qv_Axis_SweepMovingAxis(a0, da, 0.1f, 0.1f, b0, db, {0, -0.28f, 0}, {0, 0, 0}, &record, nullptr, &moving),
              0);
    EXPECT_EQ(record.fraction, 2.0f);
    // The lines meet beyond the segments: -1 for the caller's end spheres.
    EXPECT_EQ(qv_Axis_SweepMovingAxis(a0, da, 0.1f, 0.1f, {3, 0.5f, -1}, db, {0, -1, 0}, {0, 0, 0}, &record, nullptr,
                                      &moving),
              -1);
    // The skin variant reaches 0.21 by the end of the step.
    float roots[4], end_value;
    EXPECT_EQ(qv_Quartic_AxisDistanceSkin(b0, {0, -0.295f, 0}, 0.2f, a0, qv_V3_CrossOf(db, da), {0, 0, 0}, roots,
                                          &end_value),
              1);
    EXPECT_EQ(qv_Quartic_AxisDistance(b0, {0, -0.295f, 0}, 0.2f, a0, qv_V3_CrossOf(db, da), {0, 0, 0}, roots, &end_value),
              0);
    // Starting within reach gives the complement of the root count.
    EXPECT_EQ(qv_Quartic_AxisDistance({0, 0.1f, -1}, {0, 0.5f, 0}, 0.2f, a0, qv_V3_CrossOf(db, da), {0, 0, 0}, roots,
                                      &end_value),
              ~1);
}

}  // namespace
