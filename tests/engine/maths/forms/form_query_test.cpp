// Point, ray, line and plane queries on collision forms and shapes.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/vector/qv_Vector.h"
#include "form_test_util.h"
#include "maths_test_util.h"

// Checks containment, ray, segment, line and plane queries on single forms and on shapes holding
// several. Most tests walk a table with one form per row and compare the result with a value
// worked out by hand. A shape is then built from a few forms to check that one matching form is
// enough, or that the nearest one is reported. Some shapes take their forms from table rows by
// index, so the order of the rows matters.
TEST(FormQuery, PointsInsideEachKind) {
    struct Case {
        const char* name;
        FormPtr form;
        qvV3 point;
        bool inside;
    };
    // The surface counts as inside for the box, sphere and capsule, but not for the half-space.
    // XMinus with offset 3 means -x <= 3, so -2.9 is inside and -3.1 is not. The rounded corner is
    // tested by distance from (1,1,1): 0.1 on each axis is 0.173, within the rounding of 0.2,
    // while 0.13 on each axis is 0.225. The four points of the polygon row lie in one plane, so
    // the derivation leaves a flat form with no inside.
    Case cases[] = {
        {"box face", MakeBoxForm({{0, 0, 0}, {1, 1, 1}}), {1, 0.5f, 0.5f}, true},
        {"box outside", MakeBoxForm({{0, 0, 0}, {1, 1, 1}}), {1.01f, 0.5f, 0.5f}, false},
        {"hull", MakeHullForm({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), {0.2f, 0.2f, 0.2f}, true},
        {"hull outside", MakeHullForm({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), {0.5f, 0.5f, 0.5f}, false},
        {"polygon never", MakeHullForm({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}), {0.5f, 0, 0.5f}, false},
        {"sphere surface", MakeSphereForm({1, 0, 0}, 1.0f), {2, 0, 0}, true},
        {"capsule side", MakeCapsuleForm({0, 0, 0}, {0, 2, 0}, 0.5f), {0.5f, 1, 0}, true},
        {"capsule beyond end", MakeCapsuleForm({0, 0, 0}, {0, 2, 0}, 0.5f), {0, 2.6f, 0}, false},
        {"cuboid example", ExampleCuboidForm(), {0.5f, 0.5f, -1.5f}, true},
        {"cuboid outside", ExampleCuboidForm(), {0.5f, 0.5f, 0.5f}, false},
        {"XMinus 3 at -2.9", MakeAlignedHalfSpaceForm(QV_FORM_AXIS_X_MINUS, 3.0f), {-2.9f, 0, 0}, true},
        {"XMinus 3 at -3.1", MakeAlignedHalfSpaceForm(QV_FORM_AXIS_X_MINUS, 3.0f), {-3.1f, 0, 0}, false},
        {"ZPlus 1 at 0.5", MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Z_PLUS, 1.0f), {9, 9, 0.5f}, true},
        {"half-space surface", MakeHalfSpaceForm({0, 1, 0}, 0.0f), {0, 0, 0}, false},
        {"half-space below", MakeHalfSpaceForm({0, 1, 0}, 0.0f), {0, -0.1f, 0}, true},
        {"rounded corner within", MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}), QV_FORM_ROUNDED_POLYHEDRON, 0.2f),
         {1.1f, 1.1f, 1.1f}, true},
        {"rounded corner beyond", MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}), QV_FORM_ROUNDED_POLYHEDRON, 0.2f),
         {1.13f, 1.13f, 1.13f}, false},
        {"crushable never", FormPtr(qv_Form_New(QV_FORM_CRUSHABLE_CUBOID)), {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_Form_ContainsPoint(*c.form, c.point), c.inside) << c.name;
    }
    ShapePtr shape(qv_Shape_Create(QV_FORM_NULL));
    // Rows 1 and 5 are the unit box and the sphere about (1,0,0). A row inserted before them would
    // change which forms the shape gets.
    shape->AppendForm(cases[1].form.get());
    shape->AppendForm(cases[5].form.get());
    // (1.5,0,0) is outside the box but within the sphere, so a single containing form is enough.
    EXPECT_TRUE(qv_Shape_ContainsPoint(*shape, {1.5f, 0, 0}));
    EXPECT_FALSE(qv_Shape_ContainsPoint(*shape, {0.5f, 2, 0}));
}

TEST(FormQuery, PointWithinAHullAndItsNearestPoint) {
    FormPtr cube = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}));
    struct Case {
        qvV3 p;
        float r;
        bool within;
    };
    // The distance is to the solid, not to its face planes. (1.3,1.3,0.5) is only 0.3 beyond each
    // of two faces but 0.424 from their edge, so 0.4 fails and 0.45 passes. (1.2,1.2,1.2) is 0.346
    // from the corner. A distance equal to the radius counts as within, as the 0.5 row shows.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, 0.0f, true},  {{1.5f, 0.5f, 0.5f}, 0.49f, false}, {{1.5f, 0.5f, 0.5f}, 0.5f, true},
        {{1.3f, 1.3f, 0.5f}, 0.4f, false}, {{1.3f, 1.3f, 0.5f}, 0.45f, true},  {{1.2f, 1.2f, 1.2f}, 0.3f, false},
        {{1.2f, 1.2f, 1.2f}, 0.36f, true}, {{-2, 0.5f, 0.5f}, 1.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_Hull_PointWithin(cube->poly, c.p, c.r, nullptr), c.within) << c.p.x << "," << c.p.y << " r " << c.r;
    }
    qvV3 nearest;
    ASSERT_TRUE(qv_Hull_PointWithin(cube->poly, {1.2f, 0.5f, 0.4f}, 0.3f, &nearest));
    EXPECT_V3_NEAR(nearest, (qvV3{1, 0.5f, 0.4f}), 1e-6f);
    // Beyond two faces the answer is on their shared edge: the distance is 0.283, just under the
    // radius of 0.3.
    ASSERT_TRUE(qv_Hull_PointWithin(cube->poly, {1.2f, 1.2f, 0.5f}, 0.3f, &nearest));
    EXPECT_V3_NEAR(nearest, (qvV3{1, 1, 0.5f}), 1e-6f);
}

TEST(FormQuery, LargeHullsUseScratchMemory) {
    // 600 points on a sphere: beyond the 512 kept on the stack.
    FormPtr ball = MakeHullForm(SpherePoints(600, 5, 1.0f));
    // The count is read after the derivation, which may keep fewer points than it was given. With
    // 512 or fewer the test would pass without reaching the scratch path.
    ASSERT_GT(ball->poly.num_points, 512);
    EXPECT_TRUE(qv_Hull_PointWithin(ball->poly, {1.05f, 0, 0}, 0.1f, nullptr));
    // The hull lies within the unit sphere, so this point is at least 0.3 away whatever faces the
    // build chose.
    EXPECT_FALSE(qv_Hull_PointWithin(ball->poly, {1.3f, 0, 0}, 0.1f, nullptr));
    FormPtr rounded = MakeHullForm(SpherePoints(600, 5, 1.0f), QV_FORM_ROUNDED_POLYHEDRON, 0.1f);
    EXPECT_TRUE(qv_Form_ContainsPoint(*rounded, {0, 1.05f, 0}));
    EXPECT_FALSE(qv_Form_ContainsPoint(*rounded, {0, 1.2f, 0}));
}

TEST(FormQuery, RaysAgainstEachKind) {
    struct Case {
        const char* name;
        FormPtr form;
        qvRay ray;
        int result;
        float t;
        qvV3 normal;
    };
    // Each ray is a start, a delta and a flag that lets it run past t = 1. A result of 0 is a
    // miss, -1 a start inside with t 0 and a zero normal, and a positive value a hit. For boxes
    // and cuboids that value names the face entered, counted in the form's own axes: 4 is min x
    // and 6 is min z. The rounded edge row works out as y 0.2 above the edge, so z is sqrt(0.0625
    // - 0.04) = 0.15 beyond it, t = (3 - 1.15) / 4 = 0.4625, and the normal is (0, 0.2, 0.15) /
    // 0.25. The hull row that ends short has the flag set and still misses.
    Case cases[] = {
        {"XMinus 3 from outside", MakeAlignedHalfSpaceForm(QV_FORM_AXIS_X_MINUS, 3.0f), {{-5, 0, 0}, {5, 0, 0}, false}, 1,
         0.4f, {-1, 0, 0}},
        {"XMinus 3 from inside", MakeAlignedHalfSpaceForm(QV_FORM_AXIS_X_MINUS, 3.0f), {{0, 0, 0}, {5, 0, 0}, false}, -1,
         0.0f, {0, 0, 0}},
        {"plane crossing", MakeHalfSpaceForm({0, 1, 0}, 0.0f), {{0, 1, 0}, {0, -2, 0}, false}, 1, 0.5f, {0, 1, 0}},
        {"plane ending on it", MakeHalfSpaceForm({0, 1, 0}, 0.0f), {{0, 1, 0}, {0, -1, 0}, false}, 0, 0, {}},
        {"box bounded miss", MakeBoxForm({{0, 0, 0}, {1, 1, 1}}), {{-5, 0.5f, 0.5f}, {1, 0, 0}, false}, 0, 0, {}},
        {"box unbounded hit", MakeBoxForm({{0, 0, 0}, {1, 1, 1}}), {{-5, 0.5f, 0.5f}, {1, 0, 0}, true}, 4, 5.0f,
         {-1, 0, 0}},
        {"hull face", MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}})), {{0.5f, 3, 0.5f}, {0, -4, 0}, false}, -2,
         0.5f, {0, 1, 0}},
        {"hull grazing a face", MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}})),
         {{-1, 1.0001f, 0.5f}, {3, 0, 0}, false}, 0, 0, {}},
        {"hull ray ends short", MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}})),
         {{0.5f, 3, 0.5f}, {0, -1, 0}, true}, 0, 0, {}},
        {"hull from inside", MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}})),
         {{0.5f, 0.5f, 0.5f}, {0, -1, 0}, false}, -1, 0, {0, 0, 0}},
        {"sphere", MakeSphereForm({0, 0, 0}, 1.0f), {{-3, 0, 0}, {4, 0, 0}, false}, 1, 0.5f, {-1, 0, 0}},
        {"sphere from inside", MakeSphereForm({0, 0, 0}, 1.0f), {{0.5f, 0, 0}, {4, 0, 0}, false}, -1, 0, {0, 0, 0}},
        {"capsule", MakeCapsuleForm({0, -1, 0}, {0, 1, 0}, 0.5f), {{-2.5f, 0.5f, 0}, {4, 0, 0}, false}, 1, 0.5f,
         {-1, 0, 0}},
        // Along +x the ray runs along the cuboid's own +z and enters its min-z face, facing −x here.
        {"cuboid example", ExampleCuboidForm(), {{-5, 0.5f, -1.5f}, {10, 0, 0}, false}, 6, 0.5f, {-1, 0, 0}},
        {"cuboid min face", ExampleCuboidForm(), {{0.5f, 0.5f, 3}, {0, 0, -4}, false}, 4, 0.75f, {0, 0, 1}},
        {"rounded face", MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}), QV_FORM_ROUNDED_POLYHEDRON, 0.25f),
         {{0.5f, 3, 0.5f}, {0, -4, 0}, false}, -2, 0.4375f, {0, 1, 0}},
        {"rounded edge", MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}), QV_FORM_ROUNDED_POLYHEDRON, 0.25f),
         {{0.5f, 1.2f, 3}, {0, 0, -4}, false}, 1, 0.4625f, {0, 0.8f, 0.6f}},
        {"rounded corner miss", MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}), QV_FORM_ROUNDED_POLYHEDRON, 0.25f),
         {{-1, 1.2f, 1.2f}, {0, 0, 1}, false}, 0, 0, {}},
        {"wireframe never", FormPtr(qv_Form_New(QV_FORM_WIREFRAME, 2, 1)), {{0, 0, -1}, {0, 0, 2}, false}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        // No row expects -9, so a hit that left t unwritten would fail the comparison.
        float t = -9;
        qvV3 point, normal;
        const int result = qv_Form_RayIntersect(*c.form, c.ray, &t, &point, &normal);
        if (c.result == -2) {  // any face: the index depends on the hull build
            EXPECT_GT(result, 0) << c.name;
        } else {
            EXPECT_EQ(result, c.result) << c.name;
        }
        // On a miss the outputs are not examined, so these tests promise nothing about what they
        // hold then.
        if (result != 0) {
            EXPECT_NEAR(t, c.t, 1e-5f) << c.name;
            EXPECT_V3_NEAR(normal, c.normal, 1e-5f) << c.name;
            qvV3 expect_point;
            // Built from the expected t rather than the returned one, so the point is checked
            // independently. For a start inside, t is 0 and the point is the start.
            qv_V3_AddScaledTo(&expect_point, c.ray.start, c.ray.delta, c.t);
            EXPECT_V3_NEAR(point, expect_point, 1e-5f) << c.name;
        }
        // Each output is optional, and leaving all three out must not change the result.
        EXPECT_EQ(qv_Form_RayIntersect(*c.form, c.ray, nullptr, nullptr, nullptr), result) << c.name;
    }
}

TEST(FormQuery, ShapeRaysReportTheNearestForm) {
    ShapePtr shape(qv_Shape_Create(QV_FORM_NULL));
    FormPtr far = MakeSphereForm({0, 0, 5}, 1.0f);
    FormPtr near = MakeBoxForm({{-1, -1, 1}, {1, 1, 2}});
    FormPtr around = MakeSphereForm({0, 0, 0}, 0.5f);
    shape->AppendForm(far.get());
    shape->AppendForm(near.get());
    qvRay ray = {{0, 0, -5}, {0, 0, 20}, false};
    float t;
    qvV3 point, normal;
    ASSERT_TRUE(qv_Shape_RayIntersect(*shape, ray, &t, &point, &normal));
    // The box face at z = 1 is 6 along a delta of 20, hence 0.3. The sphere, appended first, would
    // be met at z = 4 with t = 0.45.
    EXPECT_FLOAT_EQ(t, 0.3f);
    EXPECT_V3_NEAR(point, (qvV3{0, 0, 1}), 1e-5f);
    EXPECT_V3_EXACT(normal, (qvV3{0, 0, -1}));

    // Starting inside a sphere: the point is the start and the normal the reversed ray direction.
    shape->AppendForm(around.get());
    ray = {{0, 0.1f, 0}, {0, 3, 4}, false};
    ASSERT_TRUE(qv_Shape_RayIntersect(*shape, ray, &t, &point, &normal));
    EXPECT_FLOAT_EQ(t, 0.0f);
    EXPECT_V3_EXACT(point, ray.start);
    // The delta (0,3,4) has length 5, so its reversed unit vector is (0,-0.6,-0.8). The query on a
    // single form gives a zero normal for such a start.
    EXPECT_V3_NEAR(normal, (qvV3{0, -0.6f, -0.8f}), 1e-6f);

    // The last argument is the end point, not a delta: going from z -5 to 1.5, the segment enters
    // the small sphere at z = -0.5.
    EXPECT_TRUE(qv_Shape_SegmentHit(&point, {0, 0, -5}, *shape, {0, 0, 1.5f}));
    EXPECT_V3_NEAR(point, (qvV3{0, 0, -0.5f}), 1e-5f);
    EXPECT_FALSE(qv_Shape_SegmentHits({3, 3, -5}, *shape, {3, 3, 9}));
    EXPECT_TRUE(qv_Shape_SegmentHits2({0, 0, -5}, *shape, {0, 0, 9}));
    EXPECT_TRUE(qv_Form_SegmentHits({0, 0, 9}, *far, {0, 0, 0}));
    // The sphere's surface starts at z = 6, so a segment stopping at 7 falls short.
    EXPECT_FALSE(qv_Form_SegmentHits({0, 0, 9}, *far, {0, 0, 7}));
}

TEST(FormQuery, LinesMeetFormsEitherWay) {
    FormPtr box = MakeBoxForm({{0, 0, 0}, {1, 1, 1}});
    // The box lies behind the start, and the line still meets it because it extends both ways from
    // the point.
    EXPECT_TRUE(qv_Form_LineIntersects({5, 0.5f, 0.5f}, *box, {1, 0, 0}));
    EXPECT_TRUE(qv_Form_LineIntersects({5, 0.5f, 0.5f}, *box, {-1, 0.01f, 0}));
    EXPECT_FALSE(qv_Form_LineIntersects({5, 2, 0.5f}, *box, {1, 0, 0}));
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 1.0f);
    EXPECT_TRUE(qv_Form_LineIntersects({0.5f, 0.5f, -10}, *sphere, {0, 0, 1}));
    // The line passes 1.27 from the centre, more than the radius, though each offset of 0.9 alone
    // is less than 1.
    EXPECT_FALSE(qv_Form_LineIntersects({0.9f, 0.9f, -10}, *sphere, {0, 0, 1}));
    FormPtr floor = MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Y_PLUS, 0.0f);
    EXPECT_FALSE(qv_Form_LineIntersects({0, 5, 0}, *floor, {1, 0, 1}));
    // The direction climbs away from the floor, so the meeting is behind the point: y falls from 5
    // to 0 at t = -50. In the row above, the line is level and stays at height 5.
    EXPECT_TRUE(qv_Form_LineIntersects({0, 5, 0}, *floor, {1, 0.1f, 1}));
    FormPtr tilted = MakeHalfSpaceForm({0.6f, 0.8f, 0}, 0.0f);
    // The direction is at right angles to the normal (0.48 - 0.48 = 0), so the line keeps its
    // distance of 4 outside the plane.
    EXPECT_FALSE(qv_Form_LineIntersects({0, 5, 0}, *tilted, {0.8f, -0.6f, 0}));
    ShapePtr shape(qv_Shape_CreateFromForm(box.get()));
    shape->AppendForm(sphere.get());
    EXPECT_TRUE(qv_Shape_LineIntersects({0.5f, 0.5f, -10}, *shape, {0, 0, 1}));
}

TEST(FormQuery, HalfSpaceTouchesAndPlaneCrossings) {
    struct Case {
        const char* name;
        FormPtr form;
        qvPlane plane;
        bool touches, crosses;
    };
    const qvPlane y_below_1 = {{0, 1, 0}, 1.0f};
    // Touching means sharing some point with y <= 1, and bare contact is enough: the sphere about
    // y 2 with radius 1 both touches and crosses, and so does the hull whose top vertex is at y =
    // 1. Y_MINUS with -2 is the solid y >= 2, which stays apart, while -0.5 gives y >= 0.5, which
    // overlaps. Parallel half-spaces are never reported as crossing here, even when they overlap.
    // The rounded cube answers false to both, although it reaches from y -0.1 to 1.1.
    Case cases[] = {
        {"box below", MakeBoxForm({{0, 0, 0}, {1, 0.5f, 1}}), y_below_1, true, false},
        {"box across", MakeBoxForm({{0, 0, 0}, {1, 2, 1}}), y_below_1, true, true},
        {"box above", MakeBoxForm({{0, 1.5f, 0}, {1, 2, 1}}), y_below_1, false, false},
        {"sphere grazing", MakeSphereForm({0, 2, 0}, 1.0f), y_below_1, true, true},
        {"sphere above", MakeSphereForm({0, 2.5f, 0}, 1.0f), y_below_1, false, false},
        {"capsule end", MakeCapsuleForm({0, 1.1f, 0}, {0, 5, 0}, 0.2f), y_below_1, true, true},
        {"hull", MakeHullForm({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), y_below_1, true, true},
        {"cuboid above", ExampleCuboidForm(), {{0, 1, 0}, -0.5f}, false, false},
        {"aligned opposite apart", MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Y_MINUS, -2.0f), y_below_1, false, false},
        {"aligned opposite meeting", MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Y_MINUS, -0.5f), y_below_1, true, false},
        {"aligned same way", MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Y_PLUS, -5.0f), y_below_1, true, false},
        {"aligned across", MakeAlignedHalfSpaceForm(QV_FORM_AXIS_X_PLUS, 0.0f), y_below_1, true, true},
        {"half-space opposite apart", MakeHalfSpaceForm({0, -1, 0}, -2.0f), y_below_1, false, false},
        {"half-space tilted", MakeHalfSpaceForm({0, 0.6f, 0.8f}, 0.0f), y_below_1, true, true},
        {"rounded never", MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}), QV_FORM_ROUNDED_POLYHEDRON), y_below_1,
         false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_Form_TouchesHalfSpace(*c.form, c.plane), c.touches) << c.name;
        EXPECT_EQ(qv_Form_CrossesPlane(*c.form, c.plane), c.crosses) << c.name;
    }
    // Row 2 is the box above the plane and row 1 the box across it, so the shape's answer turns
    // true only with the second form. Keep these indices in step with the table.
    ShapePtr shape(qv_Shape_CreateFromForm(cases[2].form.get()));
    EXPECT_FALSE(qv_Shape_TouchesHalfSpace(*shape, y_below_1));
    shape->AppendForm(cases[1].form.get());
    EXPECT_TRUE(qv_Shape_TouchesHalfSpace(*shape, y_below_1));
    EXPECT_TRUE(qv_Shape_CrossesPlane(*shape, y_below_1));
}

TEST(FormQuery, PlacedPointsAndCorners) {
    FormPtr hull = MakeHullForm({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    // Must hold one entry per hull point, here the four of the tetrahedron.
    qvV3 placed[4];
    qv_Points_Transform(placed, hull->poly, Translation({1, 2, 3}));
    // The expected value is read from the hull's own first point, so the check holds even if the
    // derivation reordered the points.
    EXPECT_V3_EXACT(placed[0], (qvV3{hull->poly.points[0].x + 1, hull->poly.points[0].y + 2,
                                      hull->poly.points[0].z + 3}));
    qvV3 corners[8];
    qv_Box_Corners(corners, Translation({10, 0, 0}), {{0, 0, 0}, {1, 2, 3}});
    EXPECT_V3_EXACT(corners[0], (qvV3{10, 0, 0}));
    // The index bits choose the sides: bit 0 is max x, bit 1 max y and bit 2 max z. Index 6 is
    // therefore min x with max y and max z.
    EXPECT_V3_EXACT(corners[6], (qvV3{10, 2, 3}));
    EXPECT_V3_EXACT(corners[7], (qvV3{11, 2, 3}));
    qvPlane plane;
    qv_Plane_FromAligned(&plane, QV_FORM_AXIS_Z_MINUS, 4.0f);
    EXPECT_V3_EXACT(plane.n, (qvV3{0, 0, -1}));
    // Only the normal carries the sign and the offset is stored as given, so the solid is -z <= 4,
    // that is z >= -4.
    EXPECT_EQ(plane.d, 4.0f);
}
