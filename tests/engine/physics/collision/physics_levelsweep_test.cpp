// Level sweeps: edges, spheres and the world.
#include "engine/maths/form_test_util.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/physics/collision/qv_CollisionPair.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_LevelSweep.h"
#include "engine/physics/collision/qv_LevelSweepEdge.h"
#include "engine/physics/collision/qv_LevelSweepSphere.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_WorldCollide.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "physics_LevelFaces.h"
#include "physics_TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// Points and spheres against moving edges and capsule axes: the quartic and quadratic sweeps, the edge-end
// hand-over, the resting contacts and where the records' points and normals go.
namespace {
using namespace qv_physics_test;

qvV3 MovingEdgeSub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

void MovingEdgeExpect(const qvV3& got, const qvV3& want, float tol = 1e-3f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

class MovingEdgeTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        a = Body(BodyLump(1));
        b = Body(BodyLump(2));
        qv_Collide_GetPair() = qvCollisionPair{};
        qv_Collide_GetPair().first = a;
        qv_Collide_GetPair().second = b;
        qv_Collide_GetPair().list = list;
        for (qvPhysicsContact& c : list) c = qvPhysicsContact{};
    }
    void TearDown() override {
        qv_Collide_GetPair() = qvCollisionPair{};
        PhysicsTest::TearDown();
    }
    qvPhysicsObject* a = nullptr;
    qvPhysicsObject* b = nullptr;
    qvPhysicsContact list[5];
};

// ---- Vertices against a moving edge ---------------------------------------------------------------------------

TEST_F(MovingEdgeTest, VertexAtExactlyTheReachCountsAsEntering) {
    // |w|² − r² = 1 and (w·e0)² = |e0|²: the constant term is exactly 0, so the vertex enters at 0.
    const qvV3 p = {0, 1, 0};
    const int n = qv_Vertices_SweepMovingEdge(&p, 1, nullptr, {-1, 0, 0}, {2, 0, 0}, {0, 0.5f, 0}, {0, 0, 0}, 1.0f,
                                              a, b, 0);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(list[0].fraction, 0.0f, 1e-4f);
    EXPECT_EQ(list[0].kind, kQvContactVertexFace);
    EXPECT_EQ(list[0].bodyA, a);
    MovingEdgeExpect(list[0].normalA, {0, 1, 0});  // from the edge towards the vertex
}

TEST_F(MovingEdgeTest, CrossingBetweenTheEndsAndBeyondAnEnd) {
    // An edge rising from y = −1 to y = 1 under a vertex at y = 1, reach 0.5 growing by the skin: enters
    // at 1.5 / 2.01.
    const qvV3 p = {0.5f, 1, 0};
    int n = qv_Vertices_SweepMovingEdge(&p, 1, nullptr, {-1, -1, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 0}, 0.5f, a, b, 0);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(list[0].fraction, 1.5f / 2.01f, 1e-3f);
    MovingEdgeExpect(list[0].pointA, MovingEdgeSub(p, a->centreOfMass));

    // Beyond the far end (x = 1): the moving end's sphere meets the vertex instead (at 1 − √0.16 / 2),
    // still kind 5.
    const qvV3 beyond = {1.3f, 1, 0};
    n = qv_Vertices_SweepMovingEdge(&beyond, 1, nullptr, {-1, -1, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 0}, 0.5f, a, b, n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(list[1].kind, kQvContactVertexFace);
    EXPECT_NEAR(list[1].fraction, 0.8f, 1e-3f);

    // A skip byte leaves the vertex out; a zero edge or no vertices change nothing.
    const std::uint8_t skip = 1;
    EXPECT_EQ(qv_Vertices_SweepMovingEdge(&p, 1, &skip, {-1, -1, 0}, {2, 0, 0}, {0, 2, 0}, {}, 0.5f, a, b, 2), 2);
    EXPECT_EQ(qv_Vertices_SweepMovingEdge(&p, 1, nullptr, {-1, -1, 0}, {0, 0, 0}, {0, 2, 0}, {}, 0.5f, a, b, 2), 2);
    EXPECT_EQ(qv_Vertices_SweepMovingEdge(&p, 0, nullptr, {-1, -1, 0}, {2, 0, 0}, {0, 2, 0}, {}, 0.5f, a, b, 2), 2);
}

TEST_F(MovingEdgeTest, VertexStartingWithinReachGoesToTheNearerEnd) {
    // Within 0.5 of the edge's line all along (no root), beyond its start end: the end s0 moving by vs
    // reaches the vertex at 1.5 − √0.75.
    const qvV3 p = {-2.5f, 0.5f, 0};
    const int n = qv_Vertices_SweepMovingEdge(&p, 1, nullptr, {-1, 0, 0}, {2, 0, 0}, {-1, 0, 0}, {0, 0, 0}, 1.0f, a,
                                              b, 0);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(list[0].fraction, 1.5f - std::sqrt(0.75f), 1e-3f);
    MovingEdgeExpect(list[0].pointA, MovingEdgeSub({-1.0f - (1.5f - std::sqrt(0.75f)), 0, 0}, a->centreOfMass));
}

// ---- Spheres against moving points ------------------------------------------------------------------------------

TEST_F(MovingEdgeTest, SphereAgainstAMovingPoint) {
    struct Case {
        const char* name;
        qvV3 q0, v;
        int result;
        float fraction;
    } cases[] = {
        {"crossing", {3, 0, 0}, {-3, 0, 0}, 1, 2.0f / 3.0f},
        {"ends 0.004 outside: resting", {3, 0, 0}, {-1.996f, 0, 0}, 1, 1.05f},
        {"ends 0.006 outside: nothing", {3, 0, 0}, {-1.994f, 0, 0}, 0, 0.0f},
        {"in the band at the start, approaching", {1.004f, 0, 0}, {-0.5f, 0, 0}, 1, 0.0f},
        {"in the band at the start, leaving", {1.004f, 0, 0}, {1, 0, 0}, 0, 0.0f},
        {"overlapping at the start", {0.5f, 0, 0}, {-0.2f, 0, 0}, 0, 0.0f},
        {"passing wide", {3, 2, 0}, {-6, 0, 0}, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsContact record{};
        record.fraction = -1.0f;
        EXPECT_EQ(qv_Sphere_SweepMovingPoint(a, b, {0, 0, 0}, c.q0, c.v, &record, 1.0f, false), c.result);
        if (c.result) {
            EXPECT_NEAR(record.fraction, c.fraction, 1e-4f);
            MovingEdgeExpect(record.normalA, {-1, 0, 0});
        } else {
            EXPECT_EQ(record.fraction, -1.0f);
        }
    }
    // Without a sphere body the record is a level contact: the normal points back at the sphere, in B's
    // axes, and the point is kept (or moved onto the sphere).
    qvPhysicsContact record{};
    ASSERT_EQ(qv_Sphere_SweepMovingPoint(nullptr, b, {0, 0, 0}, {3, 0, 0}, {-3, 0, 0}, &record, 1.0f, true), 1);
    MovingEdgeExpect(record.normalA, {1, 0, 0});
    MovingEdgeExpect(record.pointA, {1, 0, 0});
}

// ---- Capsule axes ----------------------------------------------------------------------------------------------

TEST_F(MovingEdgeTest, SphereAgainstAFixedAxis) {
    qvPhysicsContact record{};
    record.fraction = -1.0f;
    // Parallel paths write nothing: −2 beyond the start along the axis, −1 before it.
    EXPECT_EQ(qv_Sphere_SweepAxis(a, b, 0.5f, 0.5f, {0, 0, 0}, {2, 0, 0}, {3, 0.5f, 0}, {4, 0.5f, 0}, &record, {}), -2);
    EXPECT_EQ(qv_Sphere_SweepAxis(a, b, 0.5f, 0.5f, {0, 0, 0}, {2, 0, 0}, {-3, 0.5f, 0}, {-4, 0.5f, 0}, &record, {}),
              -1);
    EXPECT_EQ(record.fraction, -1.0f);
    // Too far from the axis line, or reaching it beyond an end.
    EXPECT_EQ(qv_Sphere_SweepAxis(a, b, 0.5f, 0.5f, {0, 0, 0}, {2, 0, 0}, {1, 3, 2}, {1, 0, 2}, &record, {}), 0);
    EXPECT_EQ(qv_Sphere_SweepAxis(a, b, 0.5f, 0.5f, {0, 0, 0}, {2, 0, 0}, {3, 3, 0}, {3, 0, 0}, &record, {}), -2);

    // Falling onto the middle of the axis: touches when the centre is w = 1 above it.
    ASSERT_EQ(qv_Sphere_SweepAxis(a, b, 0.5f, 0.5f, {0, 0, 0}, {2, 0, 0}, {1, 3, 0}, {1, 0, 0}, &record, {0, 0, 0}), 1);
    EXPECT_NEAR(record.fraction, 2.0f / 3.0f, 1e-3f);
    MovingEdgeExpect(record.normalA, {0, -1, 0});
    MovingEdgeExpect(record.pointB, {0, -0.5f, 0});
    // Ending within the skin above the axis: a resting contact at 1.
    ASSERT_EQ(qv_Sphere_SweepAxis(a, b, 0.5f, 0.5f, {0, 0, 0}, {2, 0, 0}, {1, 3, 0}, {1, 1.005f, 0}, &record, {}), 1);
    EXPECT_EQ(record.fraction, 1.0f);
}

TEST_F(MovingEdgeTest, PointAgainstAMovingAxis) {
    qvPhysicsContact record{};
    // The axis (−1..1 along x) rises from y = −3 to y = 0 under a point at y = 1.005: no crossing at reach
    // 1, but the point ends on the capsule's surface within the band.
    ASSERT_EQ(qv_Point_SweepMovingAxis(a, b, 1.0f, 0.0f, {0, 1.005f, 0}, {-1, -3, 0}, {0, 3, 0}, {2, 0, 0}, {0, 0, 0},
                                       &record),
              1);
    EXPECT_FLOAT_EQ(record.fraction, 1.01f);
    MovingEdgeExpect(record.normalA, {0, -1, 0});  // from the point towards the axis
    // A point reached during the step, and one the axis passes beside its end.
    ASSERT_EQ(qv_Point_SweepMovingAxis(a, b, 1.0f, 0.0f, {0, 0, 0}, {-1, 3, 0}, {0, -3, 0}, {2, 0, 0}, {0, 0, 0},
                                       &record),
              1);
    EXPECT_NEAR(record.fraction, 2.0f / 3.0f, 1e-3f);
    EXPECT_EQ(qv_Point_SweepMovingAxis(a, b, 1.0f, 0.0f, {3, 0, 0}, {-1, 3, 0}, {0, -3, 0}, {2, 0, 0}, {0, 0, 0},
                                       &record),
              -2);
}

// ---- Spheres against fixed edges ----------------------------------------------------------------------------------

TEST_F(MovingEdgeTest, SphereAgainstABodyEdge) {
    qvPhysicsContact record{};
    ASSERT_EQ(qv_Sphere_SweepEdge({0, 0, 0}, {2, 0, 0}, 0.5f, {1, 3, 0}, {0, -3, 0}, &record, a, b), 1);
    EXPECT_NEAR(record.fraction, 2.5f / 3.0f, 0.01f);
    MovingEdgeExpect(record.pointA, {1, 0, 0});
    MovingEdgeExpect(record.normalA, {0, -1, 0});
    // Parallel to the edge, or passing beyond its end: nothing.
    EXPECT_EQ(qv_Sphere_SweepEdge({0, 0, 0}, {2, 0, 0}, 0.5f, {0, 0.2f, 0}, {1, 0, 0}, &record, a, b), 0);
    EXPECT_EQ(qv_Sphere_SweepEdge({0, 0, 0}, {2, 0, 0}, 0.5f, {3, 3, 0}, {0, -3, 0}, &record, a, b), 0);
}

TEST_F(MovingEdgeTest, SphereAgainstALevelEdge) {
    qvPhysicsContact record{};
    ASSERT_EQ(qv_Sphere_SweepWorldEdge({0, 0, 0}, {2, 0, 0}, 0.5f, {1, 3, 0}, {0, -3, 0}, &record, a), 1);
    EXPECT_NEAR(record.fraction, 2.5f / 3.0f, 1e-3f);
    MovingEdgeExpect(record.normalA, {0, 1, 0});  // pushes the body off the edge
    // Beyond the edge's end: the end point's sphere over the whole path.
    ASSERT_EQ(qv_Sphere_SweepWorldEdge({0, 0, 0}, {2, 0, 0}, 0.5f, {-0.3f, 3, 0}, {0, -3, 0}, &record, a), 1);
    EXPECT_NEAR(record.fraction, (3.0f - 0.4f) / 3.0f, 1e-3f);

    // Moving along the edge goes straight to the resting test: within the band at the end, or not.
    record = qvPhysicsContact{};
    ASSERT_EQ(qv_Sphere_SweepWorldEdge({0, 0, 0}, {2, 0, 0}, 0.5f, {0.2f, 0.504f, 0}, {1, 0, 0}, &record, a), 1);
    EXPECT_FLOAT_EQ(record.fraction, 1.05f);
    MovingEdgeExpect(record.pointA, {1.2f, 0, 0});
    EXPECT_EQ(qv_Sphere_SweepWorldEdge({0, 0, 0}, {2, 0, 0}, 0.5f, {0.2f, 0.49f, 0}, {1, 0, 0}, &record, a), 0);
    EXPECT_EQ(qv_Sphere_SweepWorldEdge({0, 0, 0}, {2, 0, 0}, 0.5f, {0.2f, 0.6f, 0}, {1, 0, 0}, &record, a), 0);
}

}  // namespace

// Swept spheres against rounded hulls, box faces, hull faces, points, level edges and level faces.
namespace {

constexpr float kSweepSphereTol = 1e-4f;

void SweepSphereExpect(const qvV3& got, const qvV3& want, float tol = kSweepSphereTol) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// A level face from three corners and its unit normal (d from the first corner).
qvFace SweepSphereFace(const qvV3& a, const qvV3& b, const qvV3& c, const qvV3& n, std::uint32_t flags = 0) {
    qvFace face;
    std::memset(&face, 0, sizeof(face));
    face.flags = flags;
    face.normal = n;
    face.planeDistance = n.x * a.x + n.y * a.y + n.z * a.z;
    face.vertices[0] = a;
    face.vertices[1] = b;
    face.vertices[2] = c;
    return face;
}

// The floor triangle (0,0,0), (1,0,0), (0,0,1) facing up.
qvFace SweepSphereFloor(std::uint32_t flags = 0) { return SweepSphereFace({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, flags); }

// ---- Rounded hull ------------------------------------------------------------------------------------------

class RoundedHullSweep : public ::testing::Test {
protected:
    // The hull [-0.9, 0.9]³ rounded by 0.1; swept with a sphere of 0.5, the faces are pushed out to 1.5.
    FormPtr hull = FormPtr(qv_Form_CreateRoundedBox({{-1, -1, -1}, {1, 1, 1}}, 0.1f));
    qvV3 point{}, normal{};
    float fraction = 0.0f;

    int Cast(const qvV3& s, const qvV3& e, bool edges) {
        return qv_Sphere_CastPolyhedron(s, e, 0.1f, 0.5f, *hull, &point, &normal, &fraction, edges, nullptr);
    }
};

TEST_F(RoundedHullSweep, FallingOntoTheTopFaceEntersAtThePushedPlane) {
    const int face = Cast({0.2f, 3.0f, 0.0f}, {0.2f, 0.0f, 0.0f}, false);
    ASSERT_GT(face, 0);
    EXPECT_NEAR(fraction, 0.5f, kSweepSphereTol);  // centre at 1.5
    SweepSphereExpect(normal, {0, 1, 0});
    // The entry point moved in by R, then out by the rounding: the rounded surface.
    SweepSphereExpect(point, {0.2f, 1.0f, 0.0f}, 1e-3f);
    EXPECT_NEAR(hull->poly.planes[face - 1].n.y, 1.0f, kSweepSphereTol);
}

TEST_F(RoundedHullSweep, PathEndingWithinTheSkinTouchesAboveOne) {
    const int face = Cast({0.2f, 3.0f, 0.1f}, {0.2f, 1.505f, 0.1f}, false);
    ASSERT_GT(face, 0);
    EXPECT_GT(fraction, 1.0f);
    // The end point projected onto the hull's face plane, then out by the rounding radius.
    SweepSphereExpect(point, {0.2f, 1.0f, 0.1f});
    SweepSphereExpect(normal, {0, 1, 0});

    EXPECT_EQ(Cast({0.2f, 3.0f, 0.1f}, {0.2f, 1.52f, 0.1f}, false), 0);
}

TEST_F(RoundedHullSweep, StartInsideThePushedHullOrTheHullProper) {
    EXPECT_EQ(Cast({0.0f, 1.2f, 0.0f}, {0.0f, 0.0f, 0.0f}, false), 0);  // inside the pushed hull only
    EXPECT_EQ(Cast({0.0f, 0.5f, 0.0f}, {0.0f, 3.0f, 0.0f}, false), -1);
}

TEST_F(RoundedHullSweep, PathBesideTheFaceMeetsTheEdgeCapsule) {
    // Beside the x face, ending above the top plane: the top edge along z is met first.
    EXPECT_EQ(Cast({1.2f, 3.0f, 0.0f}, {1.2f, 1.0f, 0.0f}, false), 0);
    ASSERT_EQ(Cast({1.2f, 3.0f, 0.0f}, {1.2f, 1.0f, 0.0f}, true), -2);
    const float centre_y = 0.9f + std::sqrt(0.36f - 0.09f);
    EXPECT_NEAR(fraction, (3.0f - centre_y) / 2.0f, 1e-3f);
    SweepSphereExpect(normal, {0.5f, 0.8660254f, 0.0f}, 1e-3f);
    SweepSphereExpect(point, {1.2f - 0.25f, centre_y - 0.4330127f, 0.0f}, 1e-3f);
}

TEST_F(RoundedHullSweep, VertexCodesSharingABitSkipTheEdge) {
    std::vector<std::uint8_t> codes(hull->poly.num_points, 1);
    EXPECT_EQ(qv_Sphere_CastPolyhedron({1.2f, 3.0f, 0.0f}, {1.2f, 1.0f, 0.0f}, 0.1f, 0.5f, *hull, &point, &normal,
                                       &fraction, true, codes.data()),
              0);
}

// ---- Box faces and hull faces -----------------------------------------------------------------------------

TEST(BoxFaceSweep, FacesEdgesSkinAndInside) {
    FormPtr box = MakeBoxForm({{-1, -1, -1}, {1, 1, 1}});
    struct Case {
        const char* name;
        qvV3 s, e;
        int result;
        float fraction;
        qvV3 point, normal;
    } cases[] = {
        {"crosses the top face", {0, 3, 0}, {0, 0, 0}, 1, 0.5f, {0, 1, 0}, {0, -1, 0}},
        {"crosses the min x face", {-3, 0.5f, 0}, {0, 0.5f, 0}, 1, 0.5f, {-1, 0.5f, 0}, {1, 0, 0}},
        {"ends 0.005 before the top face", {0, 3, 0}, {0, 1.505f, 0}, 1, 1.0f, {0, 1.505f, 0}, {0, -1, 0}},
        {"meets only an edge", {1.3f, 3, 0}, {1.3f, 0, 0}, 0, kQvSweepNothing, {}, {}},
        {"ends 0.02 before the face", {0, 3, 0}, {0, 1.52f, 0}, 0, kQvSweepNothing, {}, {}},
        {"starts inside", {0, 0, 0}, {0, 3, 0}, -1, kQvSweepNothing, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvV3 point{}, normal{};
        float fraction = -1.0f;
        EXPECT_EQ(qv_Sphere_CastAlignedCuboidFaces(*box, c.s, 0.5f, c.e, &point, &normal, &fraction), c.result);
        EXPECT_NEAR(fraction, c.fraction, kSweepSphereTol);
        if (c.result == 1) {
            SweepSphereExpect(point, c.point);
            SweepSphereExpect(normal, c.normal);
        }
    }
}

TEST(HullFaceSweep, MeetsAFaceOrFindsNothing) {
    FormPtr hull = MakeHullForm(BoxCornerPoints({{-1, -1, -1}, {1, 1, 1}}));
    qvV3 point{}, normal{};
    float fraction = 0.0f;
    qv_Sphere_CastPolyhedronFaces(*hull, {0.5f, 3, 0}, 0.5f, {0.5f, 0, 0}, &point, &normal, &fraction);
    EXPECT_NEAR(fraction, 0.5f, kSweepSphereTol);
    SweepSphereExpect(normal, {0, -1, 0});
    SweepSphereExpect(point, {0.5f, 1.0f, 0});

    qv_Sphere_CastPolyhedronFaces(*hull, {0.5f, 3, 0}, 0.5f, {0.5f, 1.505f, 0}, &point, &normal, &fraction);
    EXPECT_EQ(fraction, 1.0f);  // within the skin at the end

    // Beside the hull: the face entry lies outside a side plane by more than the skin.
    qv_Sphere_CastPolyhedronFaces(*hull, {1.3f, 3, 0}, 0.5f, {1.3f, 0, 0}, &point, &normal, &fraction);
    EXPECT_EQ(fraction, kQvSweepNothing);
}

// ---- Points --------------------------------------------------------------------------------------------------

TEST(PointSweep, CrossingTouchingAndPassing) {
    struct Case {
        const char* name;
        qvV3 s, e;
        float fraction;
        qvV3 normal;
    } cases[] = {
        {"head on", {-3, 0, 0}, {0, 0, 0}, 2.0f / 3.0f, {1, 0, 0}},
        {"passes within the band and ends in it", {-2, 1.005f, 0}, {0, 1.005f, 0}, 1.0f, {0, -1, 0}},
        {"passes within the band and leaves it", {-2, 1.005f, 0}, {2, 1.005f, 0}, kQvSweepNothing, {}},
        {"passes beyond the band", {-2, 1.02f, 0}, {0, 1.02f, 0}, kQvSweepNothing, {}},
        {"no motion, resting in the band", {0, 1.005f, 0}, {0, 1.005f, 0}, 1.0f, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvV3 normal{};
        float fraction = -1.0f;
        qv_Sphere_CastPoint({0, 0, 0}, c.s, 1.0f, c.e, &normal, &fraction);
        EXPECT_NEAR(fraction, c.fraction, kSweepSphereTol);
        if (c.fraction <= 1.0f) SweepSphereExpect(normal, c.normal);
    }
}

// ---- Level edges ---------------------------------------------------------------------------------------------

TEST(LevelEdgeSweep, InteriorEndsAndResting) {
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 0.5f);
    const qvV3 p0 = {0, 0, 0}, p1 = {2, 0, 0};
    qvV3 point{}, normal{};
    float fraction = 0.0f;

    qv_Sphere_CastEdge(p0, p1, {1, 3, 0}, {1, 0, 0}, *sphere, &point, &normal, &fraction, 0, 0);
    EXPECT_NEAR(fraction, 2.5f / 3.0f, kSweepSphereTol);
    SweepSphereExpect(point, {1, 0, 0});
    SweepSphereExpect(normal, {0, -1, 0});

    // Beyond the end P0: the end sphere at P0 is met, unless its code forbids it.
    qv_Sphere_CastEdge(p0, p1, {-0.3f, 3, 0}, {-0.3f, 0, 0}, *sphere, &point, &normal, &fraction, 0, 0);
    EXPECT_NEAR(fraction, (3.0f - 0.4f) / 3.0f, kSweepSphereTol);
    SweepSphereExpect(point, p0);
    qv_Sphere_CastEdge(p0, p1, {-0.3f, 3, 0}, {-0.3f, 0, 0}, *sphere, &point, &normal, &fraction, 0x80, 0);
    EXPECT_EQ(fraction, kQvSweepNothing);

    // Ending within the skin of the edge, or running along it at that distance.
    qv_Sphere_CastEdge(p0, p1, {1, 3, 0}, {1, 0.505f, 0}, *sphere, &point, &normal, &fraction, 0, 0);
    EXPECT_EQ(fraction, 1.0f);
    SweepSphereExpect(point, {1, 0, 0});
    qv_Sphere_CastEdge(p0, p1, {0.2f, 0.505f, 0}, {1.8f, 0.505f, 0}, *sphere, &point, &normal, &fraction, 0, 0);
    EXPECT_EQ(fraction, 1.0f);
    qv_Sphere_CastEdge(p0, p1, {1, 3, 0}, {1, 0.52f, 0}, *sphere, &point, &normal, &fraction, 0, 0);
    EXPECT_EQ(fraction, kQvSweepNothing);
}

// ---- Level faces ---------------------------------------------------------------------------------------------

TEST(LevelFaceSweep, SidesSkipFlagAndStartingContact) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        qvV3 s, e;
        float fraction;
        qvV3 normal, point;
        int result;
    } cases[] = {
        {"from the front", 0, {0.25f, 3, 0.25f}, {0.25f, 0, 0.25f}, 2.5f / 3.0f, {0, 1, 0}, {0.25f, 0, 0.25f}, 0},
        {"one-sided from behind", 0, {0.25f, -3, 0.25f}, {0.25f, 0, 0.25f}, kQvSweepNothing, {}, {}, 0},
        {"two-sided from behind", kQvFace_DoubleSided, {0.25f, -3, 0.25f}, {0.25f, 0, 0.25f}, 2.5f / 3.0f,
         {0, -1, 0}, {0.25f, 0, 0.25f}, 0},
        {"skipped face", kQvFace_Special, {0.25f, 3, 0.25f}, {0.25f, 0, 0.25f}, kQvSweepNothing, {}, {}, 0},
        {"touching at the start", 0, {0.25f, 0.3f, 0.25f}, {0.25f, 0, 0.25f}, kQvSweepNothing, {}, {}, 0},
        {"ending within the skin", 0, {0.25f, 3, 0.25f}, {0.25f, 0.505f, 0.25f}, 1.0f, {0, 1, 0}, {0.25f, 0.005f, 0.25f}, 0},
        {"ending beyond the skin", 0, {0.25f, 3, 0.25f}, {0.25f, 0.52f, 0.25f}, kQvSweepNothing, {}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qvFace face = SweepSphereFloor(c.flags);
        qvV3 point{}, normal{};
        float fraction = -1.0f;
        EXPECT_EQ(qv_Sphere_CastFace(face, c.s, 0.5f, c.e, &point, &normal, &fraction), c.result);
        EXPECT_NEAR(fraction, c.fraction, kSweepSphereTol);
        if (c.fraction <= 1.0f) {
            SweepSphereExpect(normal, c.normal);
            SweepSphereExpect(point, c.point);
        }
    }
}

TEST(LevelFaceSweep, EarlyRejectsBothEndsOnOneSide) {
    const qvFace face = SweepSphereFloor();
    qvV3 point{}, normal{};
    float fraction = -1.0f;
    EXPECT_EQ(qv_Sphere_CastFace(face, {0.2f, 3, 0.2f}, 0.5f, {0.2f, 2, 0.2f}, &point, &normal, &fraction), 1);
    EXPECT_EQ(fraction, kQvSweepNothing);
    EXPECT_EQ(qv_Sphere_CastFace(face, {0.2f, -3, 0.2f}, 0.5f, {0.2f, -2, 0.2f}, &point, &normal, &fraction), -1);
}

TEST(LevelFaceSweep, FootToleranceAtTheTriangleEdges) {
    struct Case {
        const char* name;
        float x, z;
        bool hit;
    } cases[] = {
        {"1e-5 outside the x = 0 edge", -1e-5f, 0.5f, true},   {"1e-3 outside the x = 0 edge", -1e-3f, 0.5f, false},
        {"1e-5 outside the z = 0 edge", 0.5f, -1e-5f, true},   {"1e-3 outside the z = 0 edge", 0.5f, -1e-3f, false},
        {"1e-5 beyond the long edge", 0.5f, 0.50001f, true}, {"1e-3 beyond the long edge", 0.5f, 0.501f, false},
    };
    const qvFace face = SweepSphereFloor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvV3 point{}, normal{};
        float fraction = -1.0f;
        qv_Sphere_CastFace(face, {c.x, 2, c.z}, 0.5f, {c.x, 0, c.z}, &point, &normal, &fraction);
        EXPECT_EQ(fraction <= 1.0f, c.hit);
        // The point path uses the same tolerance.
        qv_Segment_CastFace({c.x, 1, c.z}, {0, -2, 0}, face, &normal, &fraction, &point);
        EXPECT_EQ(fraction <= 1.0f, c.hit);
    }
}

TEST(LevelFaceSweep, PointPathSidesAndReach) {
    qvV3 point{}, normal{};
    float fraction = 0.0f;
    qv_Segment_CastFace({0.2f, 1, 0.2f}, {0, -2, 0}, SweepSphereFloor(), &normal, &fraction, &point);
    EXPECT_NEAR(fraction, 0.5f, kSweepSphereTol);
    SweepSphereExpect(point, {0.2f, 0, 0.2f});
    SweepSphereExpect(normal, {0, 1, 0});
    qv_Segment_CastFace({0.2f, -1, 0.2f}, {0, 2, 0}, SweepSphereFloor(), &normal, &fraction, &point);
    EXPECT_EQ(fraction, kQvSweepNothing);
    qv_Segment_CastFace({0.2f, -1, 0.2f}, {0, 2, 0}, SweepSphereFloor(kQvFace_DoubleSided), &normal, &fraction, &point);
    EXPECT_NEAR(fraction, 0.5f, kSweepSphereTol);
    SweepSphereExpect(normal, {0, -1, 0});
    // Ending within 0.01 above the face reaches it at 1.
    qv_Segment_CastFace({0.2f, 1, 0.2f}, {0, -0.995f, 0}, SweepSphereFloor(), &normal, &fraction, &point);
    EXPECT_EQ(fraction, 1.0f);
}

TEST(LevelFaceSweep, BundleCastTakesAtMost32Points) {
    const qvFace face = SweepSphereFace({-10, 0, -10}, {10, 0, -10}, {0, 0, 30}, {0, 1, 0});
    std::vector<qvV3> points;
    for (int i = 0; i < 40; ++i) points.push_back({0.1f * i, 1.0f + 0.01f * i, 0});
    std::vector<float> fractions(40, -7.0f);
    qvV3 normal{};
    EXPECT_EQ(qv_Points_CastFace(40, face, points.data(), {0, -2, 0}, &normal, fractions.data()) & 0xFF, 1);
    for (int i = 0; i < 32; ++i) EXPECT_NEAR(fractions[i], (1.0f + 0.01f * i) / 2.0f, kSweepSphereTol) << i;
    for (int i = 32; i < 40; ++i) EXPECT_EQ(fractions[i], -7.0f) << i;
    SweepSphereExpect(normal, {0, 1, 0});

    // Points beyond the triangle, behind the plane, or a motion along the plane.
    const qvV3 side[2] = {{50, 1, 0}, {0, -1, 0}};
    float two[2] = {-7.0f, -7.0f};
    EXPECT_EQ(qv_Points_CastFace(2, face, side, {0, -2, 0}, &normal, two) & 0xFF, 0);
    EXPECT_EQ(two[0], kQvSweepNothing);
    EXPECT_EQ(two[1], kQvSweepNothing);
    two[0] = -7.0f;
    EXPECT_EQ(qv_Points_CastFace(1, face, side, {1, 0, 0}, &normal, two) & 0xFF, 0);
    EXPECT_EQ(two[0], -7.0f);
}

// ---- Moving hull and disc -----------------------------------------------------------------------------------

TEST(MovingHullSweep, AFaceMovingOntoTheSphere) {
    // The cube [-1, 1]³ whose top face rises from y = 1 to y = 3 over the step; a sphere of 0.5 at y = 2.
    FormPtr hull = MakeHullForm(BoxCornerPoints({{-1, -1, -1}, {1, 1, 1}}));
    std::vector<qvMovingPlane> faces;
    for (int i = 0; i < hull->poly.num_planes; ++i) {
        qvMovingPlane f{hull->poly.planes[i], hull->poly.planes[i]};
        if (f.start.n.y > 0.5f) f.end.d = 3.0f;
        faces.push_back(f);
    }
    qvV3 normal{};
    float fraction = -1.0f;
    EXPECT_EQ(qv_Sphere_CastMovingPolyhedron({0, 2, 0}, *hull, 0.5f, faces.data(), &normal, &fraction), 1);
    EXPECT_NEAR(fraction, 0.25f, kSweepSphereTol);
    SweepSphereExpect(normal, {0, 1, 0});
    EXPECT_EQ(qv_Sphere_CastMovingPolyhedron({0, 4, 0}, *hull, 0.5f, faces.data(), &normal, &fraction), 0);
    EXPECT_EQ(qv_Sphere_CastMovingPolyhedron({5, 2, 0}, *hull, 0.5f, faces.data(), &normal, &fraction), 0);
}

TEST(DiscOnFace, CutsTheFaceOrReachesAnEdge) {
    const qvFace face = SweepSphereFace({-1, 0, -1}, {1, 0, -1}, {0, 0, 1}, {0, 1, 0});
    qvV3 point{}, normal{};
    // A wheel standing on the face, axis along x, centre 0.4 above: touches under its centre.
    EXPECT_EQ(qv_Disc_IntersectFace(face, {0.1f, 0.4f, 0}, 0.5f, {1, 0, 0}, &point, &normal), 1);
    SweepSphereExpect(point, {0.1f, 0, 0});
    SweepSphereExpect(normal, {0, 1, 0});
    // Too high, and a disc lying flat above the face.
    EXPECT_EQ(qv_Disc_IntersectFace(face, {0.1f, 0.6f, 0}, 0.5f, {1, 0, 0}, &point, &normal), 0);
    EXPECT_EQ(qv_Disc_IntersectFace(face, {0.1f, 0.4f, 0}, 0.5f, {0, 1, 0}, &point, &normal), 0);
    // Past the face's far edge: the nearer crossing of the disc's plane with the triangle, (0.1, 0, 0.8).
    EXPECT_EQ(qv_Disc_IntersectFace(face, {0.1f, 0.1f, 1.2f}, 0.5f, {1, 0, 0}, &point, &normal), 1);
    SweepSphereExpect(point, {0.1f, 0, 0.8f}, 1e-3f);
    SweepSphereExpect(normal, {0, 1, 0});
    EXPECT_EQ(qv_Disc_IntersectFace(face, {0.1f, 0.1f, 1.6f}, 0.5f, {1, 0, 0}, &point, &normal), 0);
}

}  // namespace

// Forms against level faces: the gathering, the resting pre-tests and the swept handlers, through the
// world pass of a body and, where a face's state matters, through the handlers themselves.
namespace {
using namespace qv_physics_test;

void WorldSweepExpect(const qvV3& got, const qvV3& want, float tol = 1e-3f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

qvM34 WorldSweepAt(const qvV3& p) {
    qvM34 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {p.x, p.y, p.z}}};
    return m;
}

class WorldSweepTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        faces = qv_FaceList_Create(64, 0);
        cache = qvDynCache{};
        cache.faces = faces;
        for (qvPhysicsContact& c : contacts) c = qvPhysicsContact{};
    }
    void TearDown() override {
        for (qvPhysicsObject* b : bodies) {
            b->collisionCache = nullptr;
            b->targetMatrix = nullptr;
        }
        qv_FaceList_Free(faces);
        qv_World_SetProbeMode(false);
        PhysicsTest::TearDown();
    }

    // A body holding one form, at rest at `from`, moving to `to` over the step; its faces are the test's.
    qvPhysicsObject* FormBody(qvForm* form, const qvV3& from, const qvV3& to) {
        qvPhysicsObject* body = Body(FormsLump({form}));
        body->centreOfMass = {0, 0, 0};
        body->worldMatrix = WorldSweepAt(from);
        end_pose = WorldSweepAt(to);
        body->targetMatrix = &end_pose;
        body->collisionCache = &cache;
        qv_Physics_UpdateBounds(body, body, nullptr);
        bodies.push_back(body);
        return body;
    }
    void AddFace(const qvFace& face) { ASSERT_EQ(qv_FaceList_Append(faces, face), 0); }
    // A floor at y = 0 over [-5, 5]² (two triangles, facing up).
    void AddFloor(float half = 5.0f) {
        AddFace(TriangleFace({-half, 0, -half}, {-half, 0, half}, {half, 0, half}));
        AddFace(TriangleFace({-half, 0, -half}, {half, 0, half}, {half, 0, -half}));
    }

    // The world pass state as the world pass sets it up for the body's first form, without the candidate
    // marking: every face live, the point set's box unbounded.
    void Prepare(qvPhysicsObject* body) {
        qvWorldCollisionState& st = qv_World_GetState();
        st = qvWorldCollisionState{};
        st.body = body;
        st.form = body->shape->forms;
        st.list = contacts;
        st.count = 0;
        qv_M34_InvertOrthonormal(&st.endInverse, end_pose);
        starts.assign(64, {});
        ends.assign(64, {});
        marks.assign(64, 0);
        st.points.startPoints = starts.data();
        st.points.endPoints = ends.data();
        st.points.pointMarks = marks.data();
        st.points.capacity = 64;
        qv_World_GatherForm(body);
        st.points.box = {{-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f}};
        st.points.liveFaces = faces->count;
    }
    qvFace* FaceAt(int i) { return qv_FaceList_At(faces, i); }

    qvFaceList* faces = nullptr;
    qvDynCache cache{};
    qvM34 end_pose{};
    qvPhysicsContact contacts[8];
    std::vector<qvPhysicsObject*> bodies;
    std::vector<qvV3> starts, ends;
    std::vector<std::int32_t> marks;
};

qvForm* WorldSweepSphere(float r) {
    qvForm* form = qv_Form_New(QV_FORM_SPHERE);
    form->sphere.radius = r;
    return form;
}
qvForm* WorldSweepBox(float h) { return qv_Form_CreateBoxFromBounds({{-h, -h, -h}, {h, h, h}}); }

// ---- Gathering ----------------------------------------------------------------------------------------------

TEST_F(WorldSweepTest, GatherTakesEachKindsPointsThroughBothPoses) {
    qvPhysicsObject* box = FormBody(WorldSweepBox(0.5f), {0, 2, 0}, {0, 1, 0});
    Prepare(box);
    const qvWorldPointSet& ps = qv_World_GetState().points;
    ASSERT_EQ(ps.pointCount, 8);
    EXPECT_EQ(ps.edgeCount, 12);
    WorldSweepExpect(ps.startPoints[7], {0.5f, 2.5f, 0.5f});  // corner bits: max x, y, z
    WorldSweepExpect(ps.endPoints[0], {-0.5f, 0.5f, -0.5f});

    // Probe mode: every path runs from the centre of mass to the point at the start pose.
    qv_World_SetProbeMode(true);
    Prepare(box);
    WorldSweepExpect(ps.startPoints[3], {0, 2, 0});
    WorldSweepExpect(ps.endPoints[3], {0.5f, 2.5f, -0.5f});
    qv_World_SetProbeMode(false);

    qvForm* capsule = qv_Form_New(QV_FORM_TICTAC);
    capsule->tictac.end0 = {0, 0.5f, 0};
    capsule->tictac.end1 = {0, -0.5f, 0};
    capsule->tictac.radius = 0.2f;
    Prepare(FormBody(capsule, {1, 1, 1}, {1, 1, 1}));
    ASSERT_EQ(ps.pointCount, 2);
    WorldSweepExpect(ps.startPoints[1], {1, 0.5f, 1});
}

int g_qvLswTestErrorCode = 0;

TEST_F(WorldSweepTest, GatherRefusesKindsWithoutPoints) {
    g_qvLswTestErrorCode = 0;
    qv_Physics_SetErrorHook([](int code, const char*) { g_qvLswTestErrorCode = code; });
    qvPhysicsObject* body = FormBody(WorldSweepBox(0.5f), {0, 2, 0}, {0, 1, 0});
    qvForm half;
    half.type = QV_FORM_HALF_SPACE;
    FormContinuing([&] {
        Prepare(body);
        qv_World_GetState().form = &half;
        qv_World_GatherForm(body);
    });
    qv_Physics_SetErrorHook(nullptr);
    EXPECT_EQ(g_qvLswTestErrorCode, kQvPhysErrFormKind);
    EXPECT_EQ(qv_World_GetState().points.pointCount, 0);
}

// ---- Resting pre-tests ----------------------------------------------------------------------------------------

TEST_F(WorldSweepTest, SphereRestingOnAFaceOrMovingAway) {
    AddFloor();
    qvPhysicsObject* ball = FormBody(WorldSweepSphere(0.5f), {2, 0.45f, -2}, {2, 0.45f, -2});
    ball->touched = 1;
    ASSERT_EQ(qv_Body_WorldContactPass(ball, contacts, 0), 1);
    EXPECT_EQ(contacts[0].kind, 1);
    EXPECT_EQ(contacts[0].fraction, 0.0f);
    WorldSweepExpect(contacts[0].pointA, {0, -0.45f, 0});  // the foot of the perpendicular, body frame
    WorldSweepExpect(contacts[0].normalA, {0, 1, 0});
    EXPECT_EQ(ball->touched, 1);

    ball->velocity = {0, 1, 0};
    EXPECT_EQ(qv_Body_WorldContactPass(ball, contacts, 0), 0);
    EXPECT_EQ(ball->touched, 1);  // still touching, but nothing holds it
}

TEST_F(WorldSweepTest, SphereCutCirclePastAnEdgeTouchesTheNearestEdgePoint) {
    AddFace(TriangleFace({0, 0, 0}, {0, 0, 1}, {1, 0, 0}));
    qvPhysicsObject* ball = FormBody(WorldSweepSphere(0.5f), {-0.2f, 0.3f, 0.5f}, {-0.2f, 0.3f, 0.5f});
    ball->touched = 1;
    ASSERT_EQ(qv_Body_WorldContactPass(ball, contacts, 0), 1);
    EXPECT_EQ(contacts[0].kind, 1);
    WorldSweepExpect(contacts[0].pointA, {0.2f, -0.3f, 0});      // (0, 0, 0.5) in the body's frame
    WorldSweepExpect(contacts[0].normalA, {-0.5547f, 0.83205f, 0});  // towards the centre of mass
}

TEST_F(WorldSweepTest, CapsuleThroughAFaceRestsAtTheCrossing) {
    AddFloor();
    qvForm* capsule = qv_Form_New(QV_FORM_TICTAC);
    capsule->tictac.end0 = {0, 0.3f, 0};
    capsule->tictac.end1 = {0, -0.3f, 0};
    capsule->tictac.radius = 0.1f;
    qvPhysicsObject* body = FormBody(capsule, {1, 0, 1}, {1, -0.1f, 1});
    body->velocity = {0, -1, 0};
    body->touched = 1;
    ASSERT_EQ(qv_Body_WorldContactPass(body, contacts, 0), 1);
    EXPECT_EQ(contacts[0].kind, 1);
    EXPECT_EQ(contacts[0].fraction, 0.0f);
    WorldSweepExpect(contacts[0].pointA, {0, 0, 0});
    WorldSweepExpect(contacts[0].normalA, {0, 1, 0});
}

TEST_F(WorldSweepTest, BoxEdgeAcrossTheFloorMarksTheCornerBelow) {
    AddFloor();
    qvPhysicsObject* box = FormBody(WorldSweepBox(0.5f), {2, 0.3f, -2}, {2, 0.2f, -2});
    box->velocity = {0, -1, 0};
    Prepare(box);
    qv_World_GetState().touching = 0;
    qv_World_TestVertexForm();
    EXPECT_EQ(qv_World_GetState().touching, 1);
    const qvWorldPointSet& ps = qv_World_GetState().points;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ps.pointMarks[i] != 0, (i & 2) == 0) << i;  // the bottom corners
    ASSERT_GT(qv_World_GetState().count, 0);
    EXPECT_EQ(contacts[0].kind, 1);
    EXPECT_EQ(contacts[0].fraction, 0.0f);
}

// ---- Swept handlers ---------------------------------------------------------------------------------------------

TEST_F(WorldSweepTest, BoxFallingOntoAFloorGivesItsCornersAtTheirCrossing) {
    AddFloor();
    qvPhysicsObject* box = FormBody(WorldSweepBox(0.5f), {2, 0.6f, -2}, {2, 0.4f, -2});
    ASSERT_EQ(qv_Body_WorldContactPass(box, contacts, 0), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(contacts[i].kind, 1);
        EXPECT_NEAR(contacts[i].fraction, 0.5f, 1e-4f);
        EXPECT_NEAR(contacts[i].pointA.y, -0.5f, 1e-4f);
        WorldSweepExpect(contacts[i].normalA, {0, 1, 0});
    }
}

TEST_F(WorldSweepTest, SphereIntoACornerCountsOneContact) {
    AddFace(TriangleFace({-5, 0, -5}, {-5, 0, 5}, {1, 0, 5}));
    AddFace(TriangleFace({-5, 0, -5}, {1, 0, 5}, {1, 0, -5}));
    AddFace(TriangleFace({1, 0, -5}, {1, 0, 5}, {1, 5, 5}));
    AddFace(TriangleFace({1, 0, -5}, {1, 5, 5}, {1, 5, -5}));
    qvPhysicsObject* ball = FormBody(WorldSweepSphere(0.5f), {0.2f, 0.9f, 0}, {0.8f, 0.3f, 0});
    ASSERT_EQ(qv_Body_WorldContactPass(ball, contacts, 0), 1);
    EXPECT_EQ(contacts[0].kind, 3);
    EXPECT_NEAR(contacts[0].fraction, 0.5f, 1e-3f);  // the wall first
    WorldSweepExpect(contacts[0].normalA, {-1, 0, 0});
}

TEST_F(WorldSweepTest, AFaceTurnedOffStopsACapsuleButNotASphere) {
    AddFloor();
    FaceAt(0)->flags |= kQvFace_Off;
    FaceAt(1)->flags |= kQvFace_Off;
    qvPhysicsObject* ball = FormBody(WorldSweepSphere(0.5f), {1, 1, 1}, {1, 0, 1});
    Prepare(ball);
    qv_World_SweepSphere();
    ASSERT_EQ(qv_World_GetState().count, 1);
    EXPECT_EQ(contacts[0].kind, 3);
    EXPECT_NEAR(contacts[0].fraction, 0.5f, 1e-3f);

    qvForm* capsule = qv_Form_New(QV_FORM_TICTAC);
    capsule->tictac.end0 = {0, 0.3f, 0};
    capsule->tictac.end1 = {0, -0.3f, 0};
    capsule->tictac.radius = 0.2f;
    Prepare(FormBody(capsule, {-1, 1.5f, -1}, {-1, 0, -1}));
    qv_World_SweepCapsule();
    EXPECT_EQ(qv_World_GetState().count, 0);
}

TEST_F(WorldSweepTest, LevelEdgeIntoABoxFaceGivesEdgeContacts) {
    // A thin upright face whose top edge (y = 0, along x) meets the bottom face of a descending box
    // between its corners.
    AddFace(TriangleFace({-3, 0, 0}, {3, 0, 0}, {0, -3, 0}));
    qvPhysicsObject* box = FormBody(WorldSweepBox(0.5f), {0, 0.6f, 0}, {0, 0.4f, 0});
    ASSERT_GT(qv_Body_WorldContactPass(box, contacts, 0), 0);
    EXPECT_EQ(contacts[0].kind, 0);
    EXPECT_NEAR(contacts[0].fraction, 0.5f, 0.02f);
    EXPECT_GT(contacts[0].normalA.y, 0.9f);
}

TEST_F(WorldSweepTest, FaceVertexEndingInsideAPolyhedronSortsBehindTheStep) {
    AddFace(TriangleFace({0, 0.05f, 0}, {-3, -3, 1}, {3, -3, 1}));
    qvPhysicsObject* box = FormBody(WorldSweepBox(0.5f), {0, 0.6f, 0}, {0, 0.4f, 0});
    Prepare(box);
    qv_World_FaceVertexInForm({0, 0.05f, 0}, FaceAt(0), 0.0f);
    ASSERT_EQ(qv_World_GetState().count, 1);
    EXPECT_EQ(contacts[0].kind, 2);
    EXPECT_GE(contacts[0].fraction, 10.0f);
    EXPECT_LE(contacts[0].fraction, 11.2f);
    EXPECT_NEAR(contacts[0].fraction, 10.25f, 1e-3f);
    WorldSweepExpect(contacts[0].normalA, {0, 1, 0});

    // A vertex the box passes without keeping it inside gives nothing.
    qv_World_GetState().count = 0;
    box->worldMatrix = WorldSweepAt({0, 0.6f, 0});
    end_pose = WorldSweepAt({0, -1.0f, 0});
    Prepare(box);
    qv_World_FaceVertexInForm({0, 0.05f, 0}, FaceAt(0), 0.0f);
    EXPECT_EQ(qv_World_GetState().count, 0);
}

TEST_F(WorldSweepTest, LevelVertexAgainstAMovingCapsuleAxisIsAWorldContact) {
    // A level vertex at the origin; the body's axis (x from -1 to 1, reach 0.5) drops onto it from y = 2
    // to y = 0, entering its reach (growing by the skin) at 1.5 / 2.01.
    AddFace(TriangleFace({0, 0, 0}, {-3, -3, 1}, {3, -3, 1}));
    qvPhysicsObject* body = FormBody(WorldSweepBox(0.5f), {0, 2, 0}, {0, 0, 0});
    Prepare(body);
    qv_World_GetState().face = FaceAt(0);
    const qvV3 vertex = {0, 0, 0};
    const int n = qv_Vertices_SweepMovingEdge(&vertex, 1, nullptr, {-1, 2, 0}, {2, 0, 0}, {0, -2, 0}, {0, 0, 0}, 0.5f,
                                              nullptr, body, 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(contacts[0].kind, 2);
    EXPECT_EQ(contacts[0].worldItem, FaceAt(0));
    EXPECT_NEAR(contacts[0].fraction, 1.5f / 2.01f, 1e-3f);
    WorldSweepExpect(contacts[0].normalA, {0, 1, 0});    // pushes the body off the vertex
    WorldSweepExpect(contacts[0].pointA, {0, -0.5f, 0});  // the axis point, out by the reach, body frame

    // Beyond the axis end: the moving end's sphere meets the vertex, recorded as kind 4.
    const qvV3 beside = {1.3f, 0, 0};
    EXPECT_EQ(qv_Vertices_SweepMovingEdge(&beside, 1, nullptr, {-1, 2, 0}, {2, 0, 0}, {0, -2, 0}, {0, 0, 0}, 0.5f,
                                          nullptr, body, 1),
              2);
    EXPECT_EQ(contacts[1].kind, 4);
}

TEST_F(WorldSweepTest, RoundedFormsOfManyVerticesSweepWithoutAFixedTable) {
    AddFloor();
    std::vector<qvV3> points = SpherePoints(600, 7, 0.5f);
    FormPtr built = MakeHullForm(points, QV_FORM_ROUNDED_POLYHEDRON, 0.05f);
    qvForm* rounded = built.release();
    ASSERT_GT(rounded->poly.num_points, 512);
    qvPhysicsObject* body = FormBody(rounded, {1, 0.7f, 1}, {1, 0.5f, 1});
    const int kept = qv_Body_WorldContactPass(body, contacts, 0);
    ASSERT_GE(kept, 1);
    EXPECT_EQ(contacts[0].kind, 3);
    // The lowest vertex sphere (about 0.55 below the centre) reaches the floor a little after the start.
    EXPECT_GT(contacts[0].fraction, 0.0f);
    EXPECT_LT(contacts[0].fraction, 1.0f);
    WorldSweepExpect(contacts[0].normalA, {0, 1, 0});
}

TEST_F(WorldSweepTest, CapsuleEndSphereLandsOnTheFloor) {
    AddFloor();
    qvForm* capsule = qv_Form_New(QV_FORM_TICTAC);
    capsule->tictac.end0 = {-0.5f, 0, 0};
    capsule->tictac.end1 = {0.5f, 0, 0};
    capsule->tictac.radius = 0.25f;
    qvPhysicsObject* body = FormBody(capsule, {2, 1, -2}, {2, 0, -2});
    const int kept = qv_Body_WorldContactPass(body, contacts, 0);
    ASSERT_EQ(kept, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(contacts[i].kind, 3);
        EXPECT_NEAR(contacts[i].fraction, 0.75f, 1e-3f);
        EXPECT_NEAR(contacts[i].pointA.y, -0.25f, 1e-3f);
    }
}

}  // namespace
