// Points and spheres against moving edges and capsule axes: the quartic and quadratic sweeps, the edge-end
// hand-over, the resting contacts and where the records' points and normals go.
#include "physics_TestSupport.h"

#include "engine/physics/collision/qv_CollisionPair.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_LevelSweepEdge.h"
#include "engine/physics/collision/qv_LevelSweepSphere.h"

#include <cmath>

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
