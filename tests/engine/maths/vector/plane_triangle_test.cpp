// Planes and triangles: construction, frame changes, intersections, the area above a plane, 2D tests.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_ScaleTranslation.h"
#include "engine/maths/geometry/qv_Triangle.h"
#include "engine/maths/vector/qv_Vector.h"
#include "maths_test_util.h"

TEST(Plane, ConstructionAndFallbacks) {
    qvPlane p;
    qv_Plane_FromPointsExact(&p, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_V3_EXACT(p.n, (qvV3{0, 0, 1}));
    EXPECT_EQ(p.d, 0.0f);
    qv_Plane_FromPointsExact(&p, {3, 4, 5}, {3, 4, 5}, {3, 4, 5});
    EXPECT_V3_EXACT(p.n, kQvV3XAxis);
    EXPECT_EQ(p.d, 3.0f);
    qv_Plane_FromPointsRobust(&p, {3, 4, 5}, {3, 4, 5}, {3, 4, 5});
    EXPECT_V3_EXACT(p.n, kQvV3YAxis);
    EXPECT_EQ(p.d, 4.0f);
    // The robust form keeps tiny triangles that the exact form gives up on.
    qv_Plane_FromPointsRobust(&p, {0, 0, 0}, {1e-8f, 0, 0}, {0, 1e-8f, 0});
    EXPECT_V3_NEAR(p.n, (qvV3{0, 0, 1}), 1e-6f);
    const qvV3 degenerate[3] = {{1, 1, 1}, {1, 1, 1}, {2, 2, 2}};
    qvV3 n;
    qv_Triangle_NormalFromRecord(&n, degenerate, nullptr, nullptr);
    EXPECT_V3_EXACT(n, kQvV3ZAxis);
    const qvV3 c1 = {0, 0, 1}, c2 = {0, 1, 1};
    qv_Triangle_NormalFromRecord(&n, degenerate, &c1, &c2);
    EXPECT_V3_NEAR(n, (qvV3{0, 0, -1}), 1e-6f);  // (−1, −1, 0) × (−1, 0, 0)
}

TEST(Plane, Measures) {
    const qvPlane p = {{0, 1, 0}, 2};
    EXPECT_EQ(qv_Plane_SignedDistance(p, {5, -1, 7}), -3.0f);
    EXPECT_EQ(qv_Plane_PointDistance({5, -1, 7}, p), 3.0f);
    EXPECT_TRUE(qv_Plane_OnPlane(p, {0, 2.01f, 0}, 0.02f));
    qvV3 out = {9, 9, 9};
    EXPECT_EQ(qv_Plane_ProjectPoint(nullptr, p, {1, 5, 1}), nullptr);
    EXPECT_EQ(qv_Plane_ProjectPoint(&out, p, {1, 5, 1}), &out);
    EXPECT_V3_EXACT(out, (qvV3{1, 2, 1}));
    const qvPlane long_normal = {{0, 2, 0}, 4};  // the same plane with a normal of length 2
    qv_Plane_ProjectPointAnyNormal(&out, long_normal, {1, 5, 1});
    EXPECT_V3_EXACT(out, (qvV3{1, 2, 1}));
    EXPECT_EQ(qv_Plane_DistanceAnyNormal(long_normal, {1, 5, 1}), 3.0f);
    qv_Plane_ReflectPointTo(&out, p, {1, 5, 1});
    EXPECT_V3_EXACT(out, (qvV3{1, -1, 1}));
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
    qv_V3_MulM34To(&on_world, on_local, m);

    qvPlane world, back, general;
    qv_Plane_TransformRigidTo(&world, local, m);
    EXPECT_NEAR(qv_Plane_SignedDistance(world, on_world), 0.0f, 1e-5f);
    qv_Plane_ToLocalRigidTo(&back, world, m);
    EXPECT_V3_NEAR(back.n, local.n, 1e-6f);
    EXPECT_NEAR(back.d, local.d, 1e-5f);
    qv_Plane_TransformTo(&general, local, m);
    EXPECT_V3_NEAR(general.n, world.n, 1e-6f);
    EXPECT_NEAR(general.d, world.d, 1e-5f);

    // A scaled matrix keeps points on the plane and gives a unit normal.
    qvM34 scaled = m;
    qv_M34_PreScaleTo(&scaled, m, 2, 0.5f, 3);
    qv_V3_MulM34To(&on_world, on_local, scaled);
    qv_Plane_TransformTo(&general, local, scaled);
    EXPECT_NEAR(qv_V3_Length(general.n), 1.0f, 1e-6f);
    EXPECT_NEAR(qv_Plane_SignedDistance(general, on_world), 0.0f, 1e-5f);
    qvPlane normal_only;
    qv_Plane_TransformNormalTo(&normal_only, local, scaled);
    EXPECT_V3_NEAR(normal_only.n, general.n, 1e-6f);
}

TEST(Plane, Intersections) {
    const qvPlane x1 = {{1, 0, 0}, 1}, y2 = {{0, 1, 0}, 2}, z3 = {{0, 0, 1}, 3};
    qvV3 point, direction;
    ASSERT_TRUE(qv_Plane_IntersectThreePlanes(x1, y2, z3, &point));
    EXPECT_V3_NEAR(point, (qvV3{1, 2, 3}), 1e-6f);
    EXPECT_FALSE(qv_Plane_IntersectPlane(x1, {{1, 0, 0}, 5}, &point, &direction));
    EXPECT_FALSE(qv_Plane_IntersectThreePlanes(x1, {{-1, 0, 0}, 5}, z3, &point));
    ASSERT_TRUE(qv_Plane_IntersectPlane(x1, y2, &point, &direction));
    EXPECT_V3_EXACT(direction, kQvV3ZAxis);
    EXPECT_V3_EXACT(point, (qvV3{1, 2, 0}));

    EXPECT_FALSE(qv_Plane_IntersectLine(y2, {0, 0, 0}, {1, 0, 0}, &point));
    EXPECT_TRUE(qv_Plane_IntersectLine(y2, {0, 0, 0}, {0, -1, 0}, nullptr));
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
        qvV3 hit = {9, 9, 9};
        EXPECT_EQ(qv_Plane_IntersectSegment(y2, c.a, c.b, &hit), c.hits);
        if (c.hits) {
            EXPECT_V3_EXACT(hit, c.point);
        }
    }
}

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
    qv_Triangle_Centroid(&c, {0, 0, 0}, {3, 0, 0}, {0, 3, 3});
    EXPECT_V3_NEAR(c, (qvV3{1, 1, 1}), 1e-6f);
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
    const Case cases[] = {{{1, 0.5f}, true}, {{1, 0}, true}, {{3, 0.5f}, false}, {{1, 2.5f}, false}, {{0.1f, 1.5f}, false}};
    for (const Case& k : cases) {
        EXPECT_EQ(qv_Triangle2D_ContainsPoint(k.p, a, b, c), k.inside) << k.p.x << "," << k.p.y;
    }
    // A point on an upper horizontal edge is outside.
    EXPECT_FALSE(qv_Triangle2D_ContainsPoint({1, 2}, {0, 0}, {2, 2}, {0, 2}));

    EXPECT_FLOAT_EQ(qv_Segment2D_CrossParameter({0, 0}, {1, 1}, {0, 1}, {1, 0}), 0.5f);
    EXPECT_TRUE(qv_Segment2D_Cross({0, 0}, {1, 1}, {0, 1}, {1, 0}));
    EXPECT_FALSE(qv_Segment2D_Cross({0, 0}, {1, 1}, {1, 1}, {2, 0}));  // meeting at an end
    EXPECT_FALSE(qv_Segment2D_Cross({0, 0}, {1, 0}, {0, 1}, {1, 1}));  // parallel
    EXPECT_EQ(qv_Segment2D_CrossParameter({0, 0}, {1, 0}, {2, 1}, {2, -1}), 0.0f);

    float u = -1, v = -1;
    EXPECT_FALSE(qv_Triangle2D_Barycentric({0.25f, 0.5f}, {0, 0}, {1, 0}, {0, 1}, &u, &v));
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.5f);
    EXPECT_TRUE(qv_Triangle2D_Barycentric({0.25f, 0.5f}, {0, 0}, {1, 1}, {2, 2}, &u, &v));
    qvV2 uv;
    EXPECT_FALSE(qv_Triangle2D_MapToAttributes(&uv, {1, 0}, {0, 0}, {2, 0}, {0, 2}, {0, 0}, {1, 0}, {0, 1}));
    EXPECT_FLOAT_EQ(uv.x, 0.5f);
    EXPECT_FLOAT_EQ(uv.y, 0.0f);
}
