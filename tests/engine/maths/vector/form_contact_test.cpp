// Contact tests between pairs of collision forms, the pair table and the shape, form and box queries
// that dispatch through it.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/maths/forms/qv_FormContact.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "form_test_util.h"
#include "maths_test_util.h"

namespace {

// Rows 0 to 2 are the rotated axes and row 3 is the translation, so a zero last row leaves the
// second form in the first one's own frame.
const qvM34 kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};

}  // namespace

// Each row is asked three ways: a against b, b against a with the inverse placement, and with both
// placements supplied. A new row therefore also checks that swapping the forms swaps their
// placements.
TEST(FormContact, PairsOfKindsTouchOrNot) {
    struct Case {
        const char* name;
        FormPtr a, b;
        // Where b stands in a's frame. The reverse placement is worked out in the loop, so a row
        // states it once.
        qvM34 b_in_a;
        bool touching;
    };
    const qvBox unit = {{0, 0, 0}, {1, 1, 1}};
    const qvBox centred = {{-1, -1, -1}, {1, 1, 1}};
    // Most rows sit just either side of a limit. Spheres of radius 1 exactly 2 apart do not touch,
    // so equality counts as apart. A cube turned 45 degrees reaches 1.414, so with the other's 1
    // the limit is 2.414, between 2.4 and 2.45. A capsule at y = z = 1.3 is 0.3 × 1.414 = 0.424
    // from the box edge, beyond its 0.4 radius. A half-space fills the side where n·p < d: XMinus
    // 2 means -x < 2, or x > -2, which a box ending at -1.5 enters and one ending at -2.5 does
    // not.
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
        // A failed expectation does not end the loop, so the streamed name is what tells which row
        // went wrong.
        EXPECT_EQ(qv_Form_Intersects(*c.a, *c.b, c.b_in_a), c.touching) << c.name;
        // The same pair asked the other way round.
        qvM34 a_in_b, same;
        // With a at the origin, the first output is the inverse of b_in_a. The second output is
        // required by the call but not read here.
        qv_M34_RelativeTo(nullptr, &c.b_in_a, &a_in_b, &same);
        // The pair table holds capsule against sphere in one order only, so this passes only if
        // the query reorders the forms and their placement together.
        EXPECT_EQ(qv_Form_Intersects(*c.b, *c.a, a_in_b), c.touching) << c.name << " (reversed)";
        // This entry point takes both placements ready made, and they must be inverses of each
        // other, in the order b in a, then a in b.
        EXPECT_EQ(qv_Form_IntersectsPlaced(*c.a, *c.b, c.b_in_a, a_in_b), c.touching) << c.name << " (placed)";
    }
}

// Roundings add up: two cubes rounded by 0.1 touch while the gap between their sharp cores is
// under 0.2, whether the nearest features are faces, edges or corners.
TEST(FormContact, RoundedCubesTouchWithinTheirRoundings) {
    const std::vector<qvV3> cube = BoxCornerPoints({{0, 0, 0}, {1, 1, 1}});
    FormPtr a = MakeHullForm(cube, QV_FORM_ROUNDED_POLYHEDRON, 0.1f);
    FormPtr b = MakeHullForm(cube, QV_FORM_ROUNDED_POLYHEDRON, 0.1f);
    struct Case {
        const char* name;
        qvM34 b_in_a;
        bool touching;
    };
    // The offset past 1 is the gap along each axis, so diagonal gaps grow with it: edges at 1.106
    // are 0.106 × 1.414 = 0.15 apart, and corners at 1.122 are 0.122 × 1.732 = 0.211 apart, just
    // over the limit. Testing each axis alone would wrongly accept that last one, as 0.122 is
    // under 0.2.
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
        EXPECT_EQ(qv_Form_Intersects(*hull, *rounder, c.b_in_a), c.touching) << c.name << " (hull)";
        EXPECT_EQ(qv_Form_Intersects(*box, *rounder, c.b_in_a), c.touching) << c.name << " (box)";
    }
}

TEST(FormContact, RoundedHullsWithManyFacesStillTouch) {
    // A rounded ball of well over 64 faces: every face count takes part in the tests.
    FormPtr ball = MakeHullForm(SpherePoints(80, 3, 1.0f), QV_FORM_ROUNDED_POLYHEDRON, 0.1f);
    // Without this many planes the queries below would still pass but would no longer cover hulls
    // past 64 faces, so the test stops here. A hull of 80 points can have up to 2 × 80 - 4 = 156
    // faces.
    ASSERT_GT(ball->poly.num_planes, 64);
    FormPtr box = MakeBoxForm({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    FormPtr other = MakeHullForm(SpherePoints(80, 4, 1.0f), QV_FORM_ROUNDED_POLYHEDRON, 0.1f);
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 0.5f);
    // The ball reaches at most 1 + 0.1 and the box 0.5, so contact must end by 1.6. Flat faces lie
    // a little inside the sphere, which is why the distances keep clear of the exact limit.
    EXPECT_TRUE(qv_Form_Intersects(*ball, *box, Translation({1.2f, 0, 0})));
    EXPECT_FALSE(qv_Form_Intersects(*ball, *box, Translation({1.8f, 0, 0})));
    // Two rounded balls reach at most 1.1 + 1.1 = 2.2.
    EXPECT_TRUE(qv_Form_Intersects(*ball, *other, Translation({1.9f, 0, 0})));
    EXPECT_FALSE(qv_Form_Intersects(*ball, *other, Translation({2.4f, 0, 0})));
    // The limit is 1.1 + 0.5 = 1.6, tested from 1.4 and 1.7.
    EXPECT_TRUE(qv_Form_Intersects(*ball, *sphere, Translation({1.4f, 0, 0})));
    EXPECT_FALSE(qv_Form_Intersects(*ball, *sphere, Translation({1.7f, 0, 0})));
}

TEST(FormContact, WireFramesTouchByTheirEdgesOnly) {
    // Room for three points and two edges. The two edges form an open L, with no edge from the
    // last point back to the first.
    FormPtr wire(qv_Form_New(QV_FORM_WIREFRAME, 3, 2));
    wire->poly.points[0] = {0, 0, 0};
    wire->poly.points[1] = {2, 0, 0};
    wire->poly.points[2] = {2, 2, 0};
    // Edges hold indices into the points, so they must stay below the three allocated.
    wire->poly.edges[0] = {0, 1};
    wire->poly.edges[1] = {1, 2};
    // The points were written straight into the form, so whatever is computed from them has to be
    // refreshed before the first query.
    qv_Form_UpdateDerived(wire.get());
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 0.3f);
    FormPtr capsule = MakeCapsuleForm({0, 0, -1}, {0, 0, 1}, 0.3f);
    // Inside the triangle the edges make, but away from every edge: no contact.
    EXPECT_FALSE(qv_Form_Intersects(*wire, *sphere, Translation({1.4f, 0.6f, 0})));
    // The centre is 0.25 from the edge along y = 0, inside the 0.3 radius; at (1.4, 0.6) both
    // edges were 0.6 away.
    EXPECT_TRUE(qv_Form_Intersects(*wire, *sphere, Translation({1.0f, 0.25f, 0})));
    EXPECT_FALSE(qv_Form_Intersects(*wire, *capsule, Translation({1.4f, 0.6f, 0})));
    // The capsule runs along z through the wire's plane, 0.25 from the edge at x = 2.
    EXPECT_TRUE(qv_Form_Intersects(*wire, *capsule, Translation({1.75f, 1.0f, 0})));
    // Against hulls a WireFrame's edges cross or not as any hull's do.
    FormPtr box = MakeBoxForm({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    EXPECT_TRUE(qv_Form_Intersects(*wire, *box, Translation({1.0f, 0.0f, 0})));
    // The box covers x 0.4 to 1.4 and y 0.5 to 1.5, across the undrawn diagonal but clear of y = 0
    // and x = 2.
    EXPECT_FALSE(qv_Form_Intersects(*wire, *box, Translation({0.9f, 1.0f, 0})));
}

// A null entry means there is no routine for that pair in that order. Filling a hole or changing a
// routine alters which pairs can touch, so this test has to change with the table.
TEST(FormContact, TableHasTheListedHoles) {
    EXPECT_EQ(qv_FormPairTable[QV_FORM_ROUNDED_POLYHEDRON][QV_FORM_WIREFRAME], nullptr);
    EXPECT_EQ(qv_FormPairTable[QV_FORM_ROUNDED_POLYHEDRON][QV_FORM_CUBOID], nullptr);
    EXPECT_EQ(qv_FormPairTable[QV_FORM_ROUNDED_POLYHEDRON][QV_FORM_HALF_SPACE], nullptr);
    // Whole rows and columns are checked, so a kind added to the enumeration is covered too.
    for (int k = 0; k < kQvFormKinds; ++k) {
        EXPECT_EQ(qv_FormPairTable[QV_FORM_CRUSHABLE_CUBOID][k], nullptr) << k;
        EXPECT_EQ(qv_FormPairTable[k][QV_FORM_NULL], nullptr) << k;
        EXPECT_EQ(qv_FormPairTable[0][k], nullptr) << k;
    }
    // Function addresses are compared, so a different routine fails here even if it would give the
    // same answers.
    EXPECT_EQ(qv_FormPairTable[QV_FORM_POLYGON][QV_FORM_WIREFRAME], qv_Contact_EdgesCross);
    EXPECT_EQ(qv_FormPairTable[QV_FORM_CUBOID][QV_FORM_POLYHEDRON], qv_Contact_EdgesCross);
    EXPECT_EQ(qv_FormPairTable[QV_FORM_TICTAC][QV_FORM_SPHERE], qv_Contact_CapsuleSphere);
    EXPECT_EQ(qv_FormPairTable[QV_FORM_SPHERE][QV_FORM_TICTAC], nullptr);  // only higher ≥ lower is used
}

TEST(FormContact, CapsuleAndSphereRecordPutsTheSphereFirst) {
    // The sphere sits 3 along x in the capsule's frame; the capsule runs along y from the origin.
    FormPtr capsule = MakeCapsuleForm({0, 0, 0}, {0, 2, 0}, 0.5f);
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 0.5f);
    const qvM34 sphere_in_capsule = Translation({0.9f, 1, 0});
    EXPECT_TRUE(qv_Form_Intersects(*capsule, *sphere, sphere_in_capsule));
    // The third member places the first form in the second's frame, and the fourth the second in
    // the first's. The centre is 0.9 from the capsule's axis, under the radii's sum of 1.
    const qvFormPair right = {sphere.get(), capsule.get(), sphere_in_capsule, Translation({-0.9f, -1, 0})};
    EXPECT_TRUE(qv_FormPair_Test(right));
    // With the placements the wrong way round the sphere would be looked for at (−0.9, −1).
    const qvFormPair wrong = {sphere.get(), capsule.get(), Translation({-0.9f, -1, 0}), sphere_in_capsule};
    // From (-0.9, -1) the nearest point of the axis is its end at the origin, √(0.81 + 1) = 1.35
    // away and beyond the sum of 1.
    EXPECT_FALSE(qv_FormPair_Test(wrong));
}

TEST(FormContact, ShapesRespectGroupsDisabledFormsAndBounds) {
    ShapePtr a(qv_Shape_Create(QV_FORM_SPHERE));
    a->forms->sphere.radius = 1.0f;
    ShapePtr b(qv_Shape_Create(QV_FORM_SPHERE));
    b->forms->sphere.radius = 1.0f;
    // The radii were set directly in the forms, so each shape must be rederived before its bounds
    // can be relied on.
    a->Rederive();
    b->Rederive();
    const qvM34 at_origin = Translation({10, 0, 0});
    const qvM34 near = Translation({11.5f, 0, 0});
    EXPECT_TRUE(qv_Shape_Intersects(*a, *b, &at_origin, &near));
    // A null placement stands for the origin, which leaves the shapes 10 apart; with both placed
    // they were 1.5 apart, under the 2 their radii allow.
    EXPECT_FALSE(qv_Shape_Intersects(*a, *b, &at_origin, nullptr));

    a->forms->collision_member_flags = 1;
    b->forms->collision_member_flags = 2;
    // Only a excludes b's group, yet contact must be refused in both argument orders.
    a->forms->collision_exclusion_flags = 2;
    EXPECT_FALSE(qv_Shape_Intersects(*a, *b, &at_origin, &near));
    EXPECT_FALSE(qv_Shape_Intersects(*b, *a, &near, &at_origin));
    a->forms->collision_exclusion_flags = 0;
    b->forms->disabled = 1;
    EXPECT_FALSE(qv_Shape_Intersects(*a, *b, &at_origin, &near));
    b->forms->disabled = 0;
    // Both blocks are lifted by now. The group memberships are still set, so belonging to
    // different groups does not prevent contact by itself.
    EXPECT_TRUE(qv_Shape_Intersects(*b, *a, &near, &at_origin));

    // A half-space shape has no bounds to compare: the forms decide.
    ShapePtr ground(qv_Shape_Create(QV_FORM_HALF_SPACE));
    ground->forms->half.plane = {{0, 1, 0}, 0.0f};
    // The plane was changed by hand, so the bounds are refreshed before use.
    ground->RefreshBounds();
    const qvM34 low = Translation({50, 0.5f, 50});
    const qvM34 high = Translation({50, 1.5f, 50});
    // The unit sphere reaches down to y = -0.5 here and to 0.5 in the next query. Standing at x =
    // z = 50 shows that the ground has no sideways limit.
    EXPECT_TRUE(qv_Shape_Intersects(*ground, *a, nullptr, &low));
    EXPECT_FALSE(qv_Shape_Intersects(*a, *ground, &high, nullptr));
}

TEST(FormContact, BoxesAgainstFormsAndShapes) {
    const qvBox box = {{0, 0, 0}, {1, 1, 1}};
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 0.5f);
    EXPECT_TRUE(qv_Box_IntersectsForm(box, *sphere, Translation({1.4f, 0.5f, 0.5f})));
    EXPECT_FALSE(qv_Box_IntersectsForm(box, *sphere, Translation({1.6f, 0.5f, 0.5f})));
    FormPtr hull = MakeHullForm(BoxCornerPoints(box));
    // Unturned, the hull would start at y = 1.2, above the box's top at 1, so only the rotation
    // brings them together.
    EXPECT_TRUE(qv_Box_IntersectsForm(box, *hull, Placement({1, 1, 0}, 30, {0.5f, 1.2f, 0.5f})));

    ShapePtr shape(qv_Shape_CreateFromForm(sphere.get()));
    const qvM34 box_at = Translation({5, 0, 0});
    const qvM34 shape_near = Translation({6.4f, 0.5f, 0.5f});
    const qvM34 shape_far = Translation({6.6f, 0.5f, 0.5f});
    // Both are moved by 5, so the relative offsets are 1.4 and 1.6 again, as in the form queries
    // above.
    EXPECT_TRUE(qv_Box_IntersectsShape(box, *shape, &box_at, &shape_near));
    EXPECT_FALSE(qv_Box_IntersectsShape(box, *shape, &box_at, &shape_far));
}

TEST(FormContact, LargeHullsCrossWithoutOverrunningTheirLists) {
    FormPtr ball = MakeHullForm(SpherePoints(700, 9, 1.0f));
    // Guards the purpose of the test: with 512 points or fewer the large-list case would not be
    // reached.
    ASSERT_GT(ball->poly.num_points, 512);
    FormPtr box = MakeBoxForm({{-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f}});
    // The reach is about 1 + 0.2 = 1.2, so 1.1 touches and 1.3 does not.
    EXPECT_TRUE(qv_Form_Intersects(*box, *ball, Translation({1.1f, 0, 0})));
    EXPECT_FALSE(qv_Form_Intersects(*box, *ball, Translation({1.3f, 0, 0})));
    // One form may stand on both sides of a query; only the placement tells the two apart.
    EXPECT_TRUE(qv_Form_Intersects(*ball, *ball, Translation({1.9f, 0, 0})));
}

TEST(FormContact, SharedRoutines) {
    // The arguments are the segment's start, its extent and radius, then the point and its own
    // radius. Here 0.69 is under 0.5 + 0.2.
    EXPECT_TRUE(qv_Point_NearSegment({0, 0, 0}, {2, 0, 0}, 0.5f, {1, 0.69f, 0}, 0.2f));
    EXPECT_FALSE(qv_Point_NearSegment({0, 0, 0}, {2, 0, 0}, 0.5f, {1, 0.71f, 0}, 0.2f));
    // Past the ends the distance is taken to the end point: 0.59 is under 0.6, while 0.7 before
    // the start is not.
    EXPECT_TRUE(qv_Point_NearSegment({0, 0, 0}, {2, 0, 0}, 0.5f, {2.59f, 0, 0}, 0.1f));
    EXPECT_FALSE(qv_Point_NearSegment({0, 0, 0}, {2, 0, 0}, 0.5f, {-0.7f, 0, 0}, 0.1f));
    // Parallel capsules side by side, overlapping along their length or not.
    EXPECT_TRUE(qv_Capsule_TouchesCapsule({0, 0, 0}, {2, 0, 0}, 0.5f, {1, 0.9f, 0}, {2, 0, 0}, 0.5f));
    EXPECT_FALSE(qv_Capsule_TouchesCapsule({0, 0, 0}, {2, 0, 0}, 0.5f, {0, 1.1f, 0}, {2, 0, 0}, 0.5f));
    // The second vector of each capsule is an extent, not an end point: this one runs from 2.9 to
    // 4.9, so the gap is 0.9 against a radius sum of 1.
    EXPECT_TRUE(qv_Capsule_TouchesCapsule({0, 0, 0}, {2, 0, 0}, 0.5f, {2.9f, 0, 0}, {2, 0, 0}, 0.5f));
    EXPECT_FALSE(qv_Capsule_TouchesCapsule({0, 0, 0}, {2, 0, 0}, 0.5f, {3.1f, 0, 0}, {2, 0, 0}, 0.5f));
    const qvBox box = {{0, 0, 0}, {1, 1, 1}};
    EXPECT_EQ(qv_Segment_HitsExpandedBox({0.5f, 3, 0.5f}, {0.5f, -3, 0.5f}, 0.25f, box), 2);
    // The start is already inside the box grown to y = 1.25 and moves outwards, which reports a
    // miss.
    EXPECT_EQ(qv_Segment_HitsExpandedBox({0.5f, 1.1f, 0.5f}, {0.5f, 3, 0.5f}, 0.25f, box), -1);
    // Unlike the capsule calls, these take two end points. The line is inside the grown box yet
    // 0.2 × 1.414 = 0.283 from the edge, more than 0.25, so a result of 0 does not prove contact
    // by itself.
    EXPECT_EQ(qv_Segment_HitsExpandedBox({1.2f, 1.2f, 3}, {1.2f, 1.2f, -3}, 0.25f, box), 0);  // the edge region
    FormPtr hull = MakeHullForm(BoxCornerPoints(box));
    // Only the sign is checked, because the exact number would tie the test to the order of the
    // hull's faces.
    EXPECT_GT(qv_Segment_HitsExpandedHull({0.5f, 3, 0.5f}, {0.5f, -3, 0.5f}, 0.25f, hull->poly), 0);
    EXPECT_EQ(qv_Segment_HitsExpandedHull({0.5f, 0.5f, 0.5f}, {3, 3, 3}, 0.25f, hull->poly), -1);
    EXPECT_EQ(qv_Segment_HitsExpandedHull({1.2f, 1.2f, 3}, {1.2f, 1.2f, -3}, 0.25f, hull->poly), 0);
    // Start and extent again: the line passes 0.141 from the vertical edge, under 0.2, and the
    // next one 0.283.
    EXPECT_TRUE(qv_Segment_NearHullEdges(hull->poly, {1.1f, 1.1f, -2}, 0.2f, {0, 0, 4}));
    EXPECT_FALSE(qv_Segment_NearHullEdges(hull->poly, {1.2f, 1.2f, -2}, 0.2f, {0, 0, 4}));
    qvPlane placed;
    // The plane y = 1 holds the point (0, 1, 0), which turns to (-1, 0, 0) and moves to (4, 0, 0).
    // With the normal now (-1, 0, 0), d is -4.
    qv_Plane_PlaceAligned(&placed, QV_FORM_AXIS_Y_PLUS, 1.0f, Placement({0, 0, 1}, 90, {5, 0, 0}));
    EXPECT_V3_NEAR(placed.n, (qvV3{-1, 0, 0}), 1e-6f);
    EXPECT_NEAR(placed.d, -4.0f, 1e-5f);
}
