// Swept spheres against rounded hulls, box faces, hull faces, points, level edges and level faces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/maths/form_test_util.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_LevelSweepSphere.h"

namespace {

// Sends spheres, points and a disc against simple shapes and compares the outcome with distances
// worked out by hand. The sweeps write a fraction of the path, with kQvSweepNothing for a miss in
// the casts that use it. Several also return a code, whose meaning differs from one cast to the
// next, so codes can't be compared across them. A path that stops just short of contact still
// counts as touching: 0.005 short is within the skin, 0.02 short is not. The tables preset the
// fraction to -1, which shows that a miss is written too.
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
    // Taken from corner a, which therefore has to lie on the plane of n; the normal is not derived
    // from the order of the corners.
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

    // The 0.1 has to match the rounding the hull was built with. The result is a plane's index
    // plus one, 0 for no contact, -1 for a start inside the hull itself or -2 for an edge.
    int Cast(const qvV3& s, const qvV3& e, bool edges) {
        return qv_Sphere_CastPolyhedron(s, e, 0.1f, 0.5f, *hull, &point, &normal, &fraction, edges, nullptr);
    }
};

TEST_F(RoundedHullSweep, FallingOntoTheTopFaceEntersAtThePushedPlane) {
    // From 3 to 0 the centre reaches the pushed plane at 1.5 halfway. The contact point then comes
    // out at 1.5 - 0.6 + 0.1 = 1.0.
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
    // A fraction above 1 sets a touch at the end apart from a crossing. The path stops 0.005 above
    // the pushed plane at 1.5; the second one, stopping at 1.52, finds nothing.
    EXPECT_GT(fraction, 1.0f);
    // The end point projected onto the hull's face plane, then out by the rounding radius.
    SweepSphereExpect(point, {0.2f, 1.0f, 0.1f});
    SweepSphereExpect(normal, {0, 1, 0});

    EXPECT_EQ(Cast({0.2f, 3.0f, 0.1f}, {0.2f, 1.52f, 0.1f}, false), 0);
}

TEST_F(RoundedHullSweep, StartInsideThePushedHullOrTheHullProper) {
    EXPECT_EQ(Cast({0.0f, 1.2f, 0.0f}, {0.0f, 0.0f, 0.0f}, false), 0);  // inside the pushed hull only
    // A start at 0.5 lies below the hull's own plane at 0.9 and is reported as inside, even though
    // the path leads out.
    EXPECT_EQ(Cast({0.0f, 0.5f, 0.0f}, {0.0f, 3.0f, 0.0f}, false), -1);
}

TEST_F(RoundedHullSweep, PathBesideTheFaceMeetsTheEdgeCapsule) {
    // Beside the x face, ending above the top plane: the top edge along z is met first.
    EXPECT_EQ(Cast({1.2f, 3.0f, 0.0f}, {1.2f, 1.0f, 0.0f}, false), 0);
    ASSERT_EQ(Cast({1.2f, 3.0f, 0.0f}, {1.2f, 1.0f, 0.0f}, true), -2);
    // The edge runs at x = y = 0.9 with a reach of 0.5 + 0.1 = 0.6. The path passes 0.3 to its
    // side, so contact comes 0.52 above it, at y = 1.42, and the fraction is 0.79. The normal is
    // (0.3, 0.52) / 0.6, and the point lies 0.5 back from the centre along it.
    const float centre_y = 0.9f + std::sqrt(0.36f - 0.09f);
    EXPECT_NEAR(fraction, (3.0f - centre_y) / 2.0f, 1e-3f);
    SweepSphereExpect(normal, {0.5f, 0.8660254f, 0.0f}, 1e-3f);
    SweepSphereExpect(point, {1.2f - 0.25f, centre_y - 0.4330127f, 0.0f}, 1e-3f);
}

TEST_F(RoundedHullSweep, VertexCodesSharingABitSkipTheEdge) {
    // One byte per hull point, each with bit 0 set, so both ends of the edge share it. The path is
    // the one that gave -2 in the test before.
    std::vector<std::uint8_t> codes(hull->poly.num_points, 1);
    EXPECT_EQ(qv_Sphere_CastPolyhedron({1.2f, 3.0f, 0.0f}, {1.2f, 1.0f, 0.0f}, 0.1f, 0.5f, *hull, &point, &normal,
                                       &fraction, true, codes.data()),
              0);
}

// ---- Box faces and hull faces -----------------------------------------------------------------------------

TEST(BoxFaceSweep, FacesEdgesSkinAndInside) {
    FormPtr box = MakeBoxForm({{-1, -1, -1}, {1, 1, 1}});
    // Here the normals point from the sphere towards the box, opposite to the rounded hull's. The
    // pushed faces stand at 1 + 0.5 = 1.5, so a path from 3 to 0 enters at 0.5. In the skin row
    // the point is the centre's end position, not a spot on the box. The edge row passes at x =
    // 1.3, within reach of the edge but outside the face, and this cast reports nothing for it.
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
    // The point is at the origin and the radius is 1, so head on contact comes at x = -1, two of
    // three units along. At height 1.005 the path never crosses the radius and its end decides:
    // straight above the point it touches at 1, two units further it is about 2.24 away and
    // misses. A path of zero length gets the same end test.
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

    // The two trailing numbers are codes for the ends P0 and P1. The centre touches at y = 0.5,
    // which is 2.5 of the 3 units down.
    qv_Sphere_CastEdge(p0, p1, {1, 3, 0}, {1, 0, 0}, *sphere, &point, &normal, &fraction, 0, 0);
    EXPECT_NEAR(fraction, 2.5f / 3.0f, kSweepSphereTol);
    SweepSphereExpect(point, {1, 0, 0});
    SweepSphereExpect(normal, {0, -1, 0});

    // Beyond the end P0: the end sphere at P0 is met, unless its code forbids it.
    qv_Sphere_CastEdge(p0, p1, {-0.3f, 3, 0}, {-0.3f, 0, 0}, *sphere, &point, &normal, &fraction, 0, 0);
    // The path passes 0.3 beside P0, so contact is at height sqrt(0.25 - 0.09) = 0.4.
    EXPECT_NEAR(fraction, (3.0f - 0.4f) / 3.0f, kSweepSphereTol);
    SweepSphereExpect(point, p0);
    // 0x80 in P0's code shuts off its end sphere, and the same path then finds nothing.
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
    // The return code is no hit flag here: hits and several misses share 0, so the fraction has to
    // be read. The foot (0.25, 0.25) lies inside the triangle, as 0.25 + 0.25 is below 1. A start
    // at height 0.3 is already within the radius and gives no crossing. In the skin row the point
    // is the centre's end moved down by 0.5, which leaves it 0.005 above the face.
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
    // Both ends stay more than 0.5 from the plane: 1 stands for the front, and the -1 below for
    // behind.
    EXPECT_EQ(qv_Sphere_CastFace(face, {0.2f, 3, 0.2f}, 0.5f, {0.2f, 2, 0.2f}, &point, &normal, &fraction), 1);
    EXPECT_EQ(fraction, kQvSweepNothing);
    EXPECT_EQ(qv_Sphere_CastFace(face, {0.2f, -3, 0.2f}, 0.5f, {0.2f, -2, 0.2f}, &point, &normal, &fraction), -1);
}

// The limit lies between 1e-5 and 1e-3 outside the triangle. The radius does not widen the face: a
// foot 1e-3 outside is a miss although the sphere overlaps the edge, so edges need a cast of their
// own. At the long edge the sum x + z counts: 1.00001 passes, 1.001 does not.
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
    // The second argument is the motion, not the end point as in qv_Sphere_CastFace: 1 - 2t = 0
    // gives t = 0.5.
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
    // Heights grow by 0.01 per point, so a fraction stored under a wrong index would show: point
    // 31 must give 1.31 / 2 = 0.655.
    for (int i = 0; i < 40; ++i) points.push_back({0.1f * i, 1.0f + 0.01f * i, 0});
    std::vector<float> fractions(40, -7.0f);
    qvV3 normal{};
    EXPECT_EQ(qv_Points_CastFace(40, face, points.data(), {0, -2, 0}, &normal, fractions.data()) & 0xFF, 1);
    for (int i = 0; i < 32; ++i) EXPECT_NEAR(fractions[i], (1.0f + 0.01f * i) / 2.0f, kSweepSphereTol) << i;
    // Entries from index 32 on are left as they were, so a caller with more points has to cast
    // them in batches.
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
    // A motion along the plane leaves the fraction unwritten, unlike the misses above, so the
    // return value has to be checked before the array is read.
    EXPECT_EQ(two[0], -7.0f);
}

// ---- Moving hull and disc -----------------------------------------------------------------------------------

TEST(MovingHullSweep, AFaceMovingOntoTheSphere) {
    // The cube [-1, 1]³ whose top face rises from y = 1 to y = 3 over the step; a sphere of 0.5 at y = 2.
    FormPtr hull = MakeHullForm(BoxCornerPoints({{-1, -1, -1}, {1, 1, 1}}));
    std::vector<qvMovingPlane> faces;
    for (int i = 0; i < hull->poly.num_planes; ++i) {
        qvMovingPlane f{hull->poly.planes[i], hull->poly.planes[i]};
        // Just the top plane has n.y over 0.5; the other five have 0 or -1 and keep the same plane
        // from start to end.
        if (f.start.n.y > 0.5f) f.end.d = 3.0f;
        faces.push_back(f);
    }
    qvV3 normal{};
    float fraction = -1.0f;
    // The sphere's underside is at 1.5 and the face at 1 + 2t, so they meet at t = 0.25. With the
    // centre at y = 4 the underside is at 3.5, above the face's final 3, and x = 5 is well beside
    // the cube.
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
    // A flat disc is parallel to the face, so the two planes do not cut, although 0.4 is less than
    // the radius.
    EXPECT_EQ(qv_Disc_IntersectFace(face, {0.1f, 0.4f, 0}, 0.5f, {0, 1, 0}, &point, &normal), 0);
    // Past the face's far edge: the nearer crossing of the disc's plane with the triangle, (0.1, 0, 0.8).
    EXPECT_EQ(qv_Disc_IntersectFace(face, {0.1f, 0.1f, 1.2f}, 0.5f, {1, 0, 0}, &point, &normal), 1);
    SweepSphereExpect(point, {0.1f, 0, 0.8f}, 1e-3f);
    SweepSphereExpect(normal, {0, 1, 0});
    EXPECT_EQ(qv_Disc_IntersectFace(face, {0.1f, 0.1f, 1.6f}, 0.5f, {1, 0, 0}, &point, &normal), 0);
}

}  // namespace
