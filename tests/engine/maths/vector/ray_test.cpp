// Rays, segments, spheres, capsules, cones and distances.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "engine/maths/geometry/qv_Cone.h"
#include "engine/maths/geometry/qv_Distance.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_ScaleTranslation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "maths_test_util.h"

namespace {
// The corners sit at 0 and 1, so an expected hit parameter can be worked out from the start and
// the delta alone.
const qvBox kRayUnitBox = {{0, 0, 0}, {1, 1, 1}};
}

// The return code tells where the ray met the box: 4 is the min-X face, 2 the max-Y face, 6 the
// min-Z face, 7 a start inside and 0 a miss. A start inside gives t = 0, the start itself as the
// point, and the reversed unit direction as the normal.
TEST(Ray, BoxFaceCodes) {
    struct Case {
        // The third value is the unbounded flag. From x = -5 with delta 1 the unbounded ray
        // reaches the box, while the bounded one ends at x = -4 and misses.
        qvRay ray;
        int code;
        // Measured in multiples of the delta, not in distance: from x = -5 with delta 10 the face
        // at x = 0 is reached at 5 / 10 = 0.5.
        float t;
        qvV3 point, normal;
    };
    // One component of (1, 1, 0) brought to unit length, needed for the normal of the ray that
    // starts inside.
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
        // Every output pointer may be null, and leaving them out must not change the code
        // returned.
        EXPECT_EQ(qv_Ray_IntersectBox(kRayUnitBox, c.ray, nullptr, nullptr, nullptr), c.code);
        // The outputs are compared for hits only, so the zeros in the miss rows of the table are
        // fillers and promise nothing about what a miss writes.
        if (code != 0) {
            EXPECT_FLOAT_EQ(t, c.t);
            EXPECT_V3_NEAR(point, c.point, 1e-6f);
            EXPECT_V3_NEAR(normal, c.normal, 1e-6f);
        }
    }
    qvV3 hit;
    // The direction points away from the box, which makes an unbounded ray miss in the table
    // above. Here the line is followed backwards too, and the point reported is on the face nearer
    // to the start, x = 1.
    EXPECT_TRUE(qv_Line_IntersectBoxEitherWay(kRayUnitBox, {3, 0.5f, 0.5f}, {1, 0, 0}, &hit));
    EXPECT_V3_EXACT(hit, (qvV3{1, 0.5f, 0.5f}));
}

// The hit parameter is not returned by the segment query but read afterwards through a second
// call, so it is state kept between the two. The values show that each thread has its own copy.
TEST(Ray, SegmentBoxParameterIsPerThread) {
    EXPECT_TRUE(qv_Segment_IntersectsBox(kRayUnitBox, {-1, 0.5f, 0.5f}, {3, 0.5f, 0.5f}));
    // The segment runs from x = -1 to x = 3 and enters at x = 0, a quarter of the way along.
    EXPECT_FLOAT_EQ(qv_Segment_BoxHitParameter(), 0.25f);
    std::thread other([] {
        // A different parameter on purpose: y goes from -3 to 1 and enters at 0, so 3 / 4 = 0.75
        // can't be mistaken for this thread's 0.25.
        EXPECT_TRUE(qv_Segment_IntersectsBox(kRayUnitBox, {0.5f, -3, 0.5f}, {0.5f, 1, 0.5f}));
        EXPECT_FLOAT_EQ(qv_Segment_BoxHitParameter(), 0.75f);
    });
    // The join must come before the next read. Only then has the other thread surely stored its
    // 0.75, and finding 0.25 here proves the two are separate.
    other.join();
    EXPECT_FLOAT_EQ(qv_Segment_BoxHitParameter(), 0.25f);
    EXPECT_FALSE(qv_Segment_IntersectsBox(kRayUnitBox, {-1, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}));

    qvM34 placement;
    // The quarter turn takes x to y and y to -x, so the box first covers x -1..0 and y 0..1; the
    // translation of 10 then moves it along x.
    qv_M34_SetRotateZExact(&placement, 90.0f);
    qv_M34_SetTranslation(&placement, 10, 0, 0);
    // The placed box covers x 9..10, y 0..1.
    EXPECT_TRUE(qv_Segment_IntersectsPlacedBox(kRayUnitBox, placement, {9.5f, -1, 0.5f}, {9.5f, 2, 0.5f}));
    // This x would hit a box that was moved but not turned, since that one would cover 10..11.
    // Together with the hit at 9.5 it shows that the rotation is applied.
    EXPECT_FALSE(qv_Segment_IntersectsPlacedBox(kRayUnitBox, placement, {10.5f, -1, 0.5f}, {10.5f, 2, 0.5f}));
}

// Sends a ray out through a placement and back again. The matrix holds just a rotation and a
// translation, with no scale, as the rigid inverse needs.
TEST(Ray, Transforms) {
    qvM34 m;
    qv_M34_SetEuler(&m, 10, 70, -30);
    qv_M34_SetTranslation(&m, 1, 2, 3);
    const qvRay ray = {{1, -1, 2}, {0, 2, 0}, true};
    qvRay world, back;
    qv_Ray_TransformTo(&world, ray, m);
    qv_Ray_ToLocalRigidTo(&back, world, m);
    EXPECT_V3_NEAR(back.start, ray.start, 1e-5f);
    EXPECT_V3_NEAR(back.delta, ray.delta, 1e-5f);
    // The flag has to survive both conversions, or a ray without an end would come back as a short
    // segment.
    EXPECT_TRUE(back.unbounded);
}

TEST(Ray, Spheres) {
    const qvV3 centre = {0, 0, 0};
    struct Case {
        qvRay ray;
        bool hits;
        // Counted in deltas, as for boxes: from x = -3 with delta 2 the sphere of radius 1 is
        // reached at t = 1, which is the very end of the ray and still counts as a hit.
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
    // Two rows share the start (0.5, 0, 0) inside the sphere. With a direction it is a hit at t =
    // 0; with a zero delta it is a miss, although the start is inside.
    for (const Case& c : cases) {
        float t = -1;
        EXPECT_EQ(qv_Ray_HitsSphere(centre, 1.0f, c.ray, &t), c.hits);
        if (c.hits) {
            EXPECT_FLOAT_EQ(t, c.t);
        }
    }
    qvV3 near_point, far_point;
    // ASSERT ends the test on a miss, so the two points are not compared unless an intersection
    // was reported. From x = 5 looking along -x, the near point is x = 1 and the far one x = -1.
    ASSERT_TRUE(qv_Ray_IntersectSphere(centre, {5, 0, 0}, 1.0f, {-1, 0, 0}, &near_point, &far_point));
    EXPECT_V3_EXACT(near_point, (qvV3{1, 0, 0}));
    EXPECT_V3_EXACT(far_point, (qvV3{-1, 0, 0}));
    // The comparison is strict: centres 2 apart with radii adding up to 2 do not overlap, while
    // 1.9 apart they do.
    EXPECT_FALSE(qv_Sphere_OverlapsSphere({0, 0, 0}, 1, {2, 0, 0}, 1));  // touching
    EXPECT_TRUE(qv_Sphere_OverlapsSphere({0, 0, 0}, 1, {1.9f, 0, 0}, 1));
    EXPECT_TRUE(qv_Segment_WithinDistanceOfPoint({0, 0, 0}, {4, 0, 0}, {2, 0.5f, 0}, 0.6f));
    // Beyond the end the nearest point is (4, 0, 0), about 2.06 away, so the segment fails. The
    // line version goes on past its points and is still 0.5 away at x = 60.
    EXPECT_FALSE(qv_Segment_WithinDistanceOfPoint({0, 0, 0}, {4, 0, 0}, {6, 0.5f, 0}, 0.6f));
    EXPECT_TRUE(qv_Line_WithinDistanceOfPoint({0, 0, 0}, {4, 0, 0}, {60, 0.5f, 0}, 0.6f));
}

// The capsule has radius 1 around the axis from y = 0 to y = 4, so it reaches from y = -1 to y =
// 5. Code 1 is a hit from outside, 0 a miss, and -1 a start inside, which reports the start
// itself, t = 0 and a zero normal.
TEST(Ray, Capsules) {
    const qvV3 a = {0, 0, 0}, b = {0, 4, 0};
    struct Case {
        // A start and a whole displacement, so the path ends at t = 1: from x = -3 with
        // displacement 1 it stops at x = -2, short of the side at x = -1.
        qvV3 s, d;
        int code;
        qvV3 point, normal;
        float t;
    };
    // The row with the long decimals meets the sphere around A below the axis. At y = -0.5 its
    // surface is at x = sqrt(1 - 0.25) = 0.8660254, so t = (3 - 0.8660254) / 6 = 0.3556624. Point
    // and normal agree there because A is the origin and the radius is 1.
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
    // This function takes two end points instead of a start and a displacement; the values
    // describe the same path as the first row above.
    EXPECT_EQ(qv_Segment_IntersectsCapsule({-3, 2, 0}, {1, 2, 0}, a, b, 1.0f), 1);
}

TEST(Distance, PointsSegmentsAndLines) {
    // The nines are a marker: if they are still there after a call, nothing was written.
    qvV3 closest = {9, 9, 9};
    EXPECT_EQ(qv_Segment_PointDistance({1, 1, 1}, {1, 1, 1}, {1, 4, 5}, &closest), 5.0f);
    EXPECT_V3_EXACT(closest, (qvV3{9, 9, 9}));  // zero length: nothing written
    // The point lies past the end, so the distance is taken to (4, 0, 0): sqrt(2² + 3²).
    EXPECT_EQ(qv_Segment_PointDistance({0, 0, 0}, {4, 0, 0}, {6, 3, 0}, &closest), std::sqrt(13.0f));
    EXPECT_V3_EXACT(closest, (qvV3{4, 0, 0}));
    float t;
    // With false the parameter may pass the end of the segment: the foot is (6, 0, 0), so t = 6 /
    // 4 = 1.5. The return value is the squared distance, 9, unlike the plain distance returned by
    // the segment function above.
    EXPECT_EQ(qv_Line_ClosestPoint({0, 0, 0}, {4, 0, 0}, {6, 3, 0}, false, &closest, &t), 9.0f);
    EXPECT_EQ(t, 1.5f);

    qvV3 q1, q2;
    // The result is signed when the lines are not parallel. Directions x and y have the cross
    // product +z, so a second line at z = 2 gives 2 and one at z = -2 gives -2; a caller who wants
    // a length must take the absolute value.
    EXPECT_FLOAT_EQ(qv_Line_ClosestPoints({0, 0, 0}, {1, 0, 0}, {0, 0, 2}, {0, 1, 0}, &q1, &q2), 2.0f);
    EXPECT_V3_NEAR(q1, (qvV3{0, 0, 0}), 1e-6f);
    EXPECT_V3_NEAR(q2, (qvV3{0, 0, 2}), 1e-6f);
    EXPECT_FLOAT_EQ(qv_Line_ClosestPoints({0, 0, 0}, {1, 0, 0}, {0, 0, -2}, {0, 1, 0}, nullptr, nullptr), -2.0f);
    // Parallel lines: the unsigned distance.
    EXPECT_FLOAT_EQ(qv_Line_ClosestPoints({0, 0, 0}, {1, 0, 0}, {5, -3, 0}, {-1, 0, 0}, &q1, &q2), 3.0f);
    // On parallel lines many pairs are equally close. The one expected here lies opposite the
    // first line's start: the second line passes (5, -3, 0) and is met at x = 0.
    EXPECT_V3_NEAR(q2, (qvV3{0, -3, 0}), 1e-6f);

    struct Case {
        qvV3 a, b, c, d;
        float distance;
    };
    // Segments, unlike the lines above, are held to their ends. In the row with sqrt(17) the
    // closest ends are (1, 0, 0) and (2, 4, 0), so the distance is sqrt(1² + 4²).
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
    EXPECT_TRUE(qv_V3_NotParallel({1, 0, 0}, {1, 1e-3f, 0}));
    // Opposite directions of different length still count as parallel, while a slope of one in a
    // thousand is enough not to.
    EXPECT_FALSE(qv_V3_NotParallel({1, 0, 0}, {-2, 0, 0}));
}

// A right triangle in the plane z = 0, with the right angle at p0. The rows cover the interior, a
// corner and two edges, and the return value is the plain distance, not its square.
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
    // The angle at o0 is 135°, so a point can be outside two edge lines and yet be nearer to one.
    // For (-2, -0.5, 0) edge o0–o1 offers its corner, 2.06 away, but edge o2–o0 offers (-0.75,
    // 0.75, 0), 1.77 away. Picking the first edge that fails would give the wrong answer.
    const qvV3 outside[] = {{-2, -0.5f, 0}, {-3, 0.2f, 1}, {-0.5f, -2, -1}, {5, 3, 2}, {-1.5f, 1.2f, 0}, {12, -1, 0}};
    for (const qvV3& p : outside) {
        // The reference is the least of three segment distances. It holds only for points that
        // project outside the triangle; above the interior the height would be smaller.
        const float nearest_edge = std::fmin(qv_Segment_PointDistance(o0, o1, p, nullptr),
                                             std::fmin(qv_Segment_PointDistance(o1, o2, p, nullptr),
                                                       qv_Segment_PointDistance(o2, o0, p, nullptr)));
        qvV3 closest;
        EXPECT_NEAR(qv_Triangle_PointDistance(o0, o1, o2, p, &closest), nearest_edge, 1e-5f) << p.x << "," << p.y;
        // The point must fit the distance as well, so a right distance with a point from another
        // edge fails here.
        EXPECT_NEAR(qv_V3_Distance(closest, p), nearest_edge, 1e-5f);
    }

    qvV3 x;
    // The line is given by two points and is not limited to the stretch between them: z runs from
    // 5 to 4, yet the plane z = 0 is reached.
    EXPECT_TRUE(qv_Line_IntersectTriangle(p0, p1, p2, {1, 1, 5}, {1, 1, 4}, &x));
    EXPECT_V3_NEAR(x, (qvV3{1, 1, 0}), 1e-6f);
    EXPECT_FALSE(qv_Line_IntersectTriangle(p0, p1, p2, {5, 5, 5}, {5, 5, 4}, &x));
    EXPECT_V3_NEAR(x, (qvV3{5, 5, 0}), 1e-6f);  // written even when outside
    // The border is not treated alike on all sides: a hit at y = 0 counts as outside, and the one
    // at x = 0 below counts as inside.
    EXPECT_FALSE(qv_Line_IntersectTriangle(p0, p1, p2, {2, 0, 5}, {2, 0, 4}, &x));  // on the edge p0–p1
    EXPECT_TRUE(qv_Line_IntersectTriangle(p0, p1, p2, {0, 2, 5}, {0, 2, 4}, &x));   // on the edge p0–p2
}

TEST(Distance, NearestPointOfConvexPlanes) {
    // The unit cube as six outward planes.
    const qvPlane cube[6] = {{{1, 0, 0}, 1}, {{-1, 0, 0}, 0}, {{0, 1, 0}, 1}, {{0, -1, 0}, 0}, {{0, 0, 1}, 1}, {{0, 0, -1}, 0}};
    struct Case {
        qvV3 p, nearest;
        bool ok;
    };
    // A point inside comes back unchanged at distance 0. The others land on a face, an edge and a
    // corner, where one, two and three planes limit the answer. In the last row the cube is 29
    // away, more than the limit of 10.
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
        EXPECT_EQ(qv_Planes_NearestPoint(c.p, cube, 6, 10.0f, &nearest, &distance), c.ok);
        if (c.ok) {
            EXPECT_V3_NEAR(nearest, c.nearest, 1e-5f);
            EXPECT_NEAR(distance, qv_V3_Distance(c.p, c.nearest), 1e-5f);
        }
    }
    // The array holds six planes, so this call relies on the count being refused before the planes
    // are read.
    EXPECT_FALSE(qv_Planes_NearestPoint({0, 0, 0}, cube, kQvMaxConvexPlanes + 1, 10.0f, nullptr, nullptr));
}

// The half angle is 45°, so at height z the cone's radius is also z, which makes the expected
// results easy to check by hand. The functions take the cosine of the half angle, not the angle.
TEST(Cone, Tests) {
    const qvV3 apex = {0, 0, 0}, axis = {0, 0, 1};
    const float c45 = std::cos(45.0f * kQvDegToRad), s45 = std::sin(45.0f * kQvDegToRad);
    EXPECT_TRUE(qv_Cone_ContainsPoint(apex, axis, c45, {0.5f, 0, 1}));
    EXPECT_FALSE(qv_Cone_ContainsPoint(apex, axis, c45, {2, 0, 1}));
    EXPECT_TRUE(qv_Cone_ContainsPoint(apex, axis, c45, apex));  // the apex takes (0, 0, 1)
    // The point is 1 from the apex along the axis, so it fails a minimum of 2 and passes one of
    // 0.5.
    EXPECT_FALSE(qv_Cone_ContainsPointBeyond(apex, axis, c45, 2.0f, {0, 0, 1}));
    EXPECT_TRUE(qv_Cone_ContainsPointBeyond(apex, axis, c45, 0.5f, {0, 0, 1}));
    EXPECT_TRUE(qv_Cone_LineMeetsWithinRange(apex, axis, c45, 10.0f, {-5, 0, 3}, {1, 0, 0}));
    // The line runs at height 3, so no point of it is nearer to the apex than 3 and a range of 2
    // can't reach it.
    EXPECT_FALSE(qv_Cone_LineMeetsWithinRange(apex, axis, c45, 2.0f, {-5, 0, 3}, {1, 0, 0}));

    EXPECT_TRUE(qv_Cone_OverlapsSphere(apex, axis, c45, s45, 10.0f, {0, 0, 5}, 1.0f));
    // The centre is outside the cone, (2.2 - 1) / sqrt(2) = 0.85 from its side, which is less than
    // the radius of 1. For the centre at x = 5 the gap is 2.83.
    EXPECT_TRUE(qv_Cone_OverlapsSphere(apex, axis, c45, s45, 10.0f, {2.2f, 0, 1}, 1.0f));   // near the side
    EXPECT_FALSE(qv_Cone_OverlapsSphere(apex, axis, c45, s45, 10.0f, {5, 0, 1}, 1.0f));
    EXPECT_FALSE(qv_Cone_OverlapsSphere(apex, axis, c45, s45, 10.0f, {0, 0, 20}, 1.0f));    // out of range
    EXPECT_TRUE(qv_Cone_OverlapsSphere(apex, axis, c45, s45, 10.0f, {0, 0, -0.5f}, 1.0f));  // the apex inside
    EXPECT_FALSE(qv_Cone_OverlapsSphere(apex, axis, c45, s45, 10.0f, {0, 0, -3}, 1.0f));

    // Triangles: containing a corner, crossed by an edge only, pierced by the axis only, and behind.
    EXPECT_TRUE(qv_Cone_MeetsTriangle(apex, axis, c45, {0, 0, 2}, {5, 0, 2}, {0, 5, 2}));
    // At z = 2 the cone's section is a circle of radius 2. All three corners are further out than
    // that and the axis passes below y = 0.5, so the edge at y = 0.5 alone finds this triangle.
    EXPECT_TRUE(qv_Cone_MeetsTriangle(apex, axis, c45, {-5, 0.5f, 2}, {5, 0.5f, 2}, {5, 9, 2}));
    // Here the nearest edge is about 4 from the axis, so neither corners nor edges reach the
    // circle and the axis has to be tested against the interior.
    EXPECT_TRUE(qv_Cone_MeetsTriangle(apex, axis, c45, {-9, -9, 2}, {9, -9, 2}, {0, 9, 2}));
    EXPECT_FALSE(qv_Cone_MeetsTriangle(apex, axis, c45, {-9, -9, -2}, {9, -9, -2}, {0, 9, -2}));
    EXPECT_FALSE(qv_Cone_MeetsTriangle(apex, axis, c45, {5, 0, 2}, {9, 0, 2}, {5, 4, 2}));

    const qvBox box = {{-1, -1, 3}, {1, 1, 4}};
    EXPECT_TRUE(qv_Cone_OverlapsBox(box, apex, 10.0f, axis, c45));
    EXPECT_FALSE(qv_Cone_OverlapsBox({{5, -1, 1}, {6, 1, 2}}, apex, 10.0f, axis, c45));
    // The apex is at z = 100 looking up, so this box lies behind it as well as out of range.
    EXPECT_FALSE(qv_Cone_OverlapsBox({{-1, -1, 30}, {1, 1, 31}}, {0, 0, 100}, 10.0f, axis, c45));
    // A large box around the axis whose corners all lie outside the angle: found through its faces.
    EXPECT_TRUE(qv_Cone_OverlapsBox({{-50, -50, 1}, {50, 50, 2}}, apex, 10.0f, axis, c45));
    // The range and the axis are passed in the opposite order to qv_Cone_OverlapsBox.
    EXPECT_TRUE(qv_Cone_MayTouchBox(box, apex, axis, 10.0f, c45));
    EXPECT_FALSE(qv_Cone_MayTouchBox({{-1, -1, -20}, {1, 1, -10}}, apex, axis, 5.0f, c45));

    float t = 0;
    // The radius grows evenly from 1 to 3 over a length of 10, so halfway along it is 1 + 2 × 5 /
    // 10 = 2: a point 1.5 from the axis is inside and one at 2.5 is not. The value written to t is
    // the distance along the axis.
    EXPECT_TRUE(qv_TruncatedCone_ContainsPoint(apex, axis, 10.0f, 1.0f, 3.0f, {1.5f, 0, 5}, &t));
    EXPECT_EQ(t, 5.0f);
    EXPECT_FALSE(qv_TruncatedCone_ContainsPoint(apex, axis, 10.0f, 1.0f, 3.0f, {2.5f, 0, 5}, &t));
    EXPECT_FALSE(qv_TruncatedCone_ContainsPoint(apex, axis, 10.0f, 1.0f, 3.0f, {0, 0, 11}, &t));
}
