// Collision forms: creation and capacities, derivation, placing, copying, merging and resizing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Error.h"
#include "form_test_util.h"
#include "maths_test_util.h"
#include "tests/support/child_process.h"

TEST(FormCreate, CapacitiesFollowThePointCount) {
    struct Case {
        int kind, points, edge_arg, plane_arg;
        int expect_points, expect_edges, expect_planes;
    };
    // An edge or plane argument of 0 asks for the default, except that a wireframe has no planes.
    // The defaults match the most a hull of n points can have, 3n - 6 edges and 2n - 4 faces, with
    // floors of 1 edge and n + 2 planes and a ceiling of 32767: 5 points give 9 and 7, 6 give 12
    // and 8, and at 10925 the edges (32769) are cut first.
    const Case cases[] = {
        {QV_FORM_POLYHEDRON, 0, 0, 0, 0, 1, 2},
        {QV_FORM_POLYHEDRON, 5, 0, 0, 5, 9, 7},
        {QV_FORM_POLYHEDRON, 6, 0, 0, 6, 12, 8},
        {QV_FORM_POLYHEDRON, 10924, 0, 0, 10924, 32766, 21844},
        {QV_FORM_POLYHEDRON, 10925, 0, 0, 10925, 32767, 21846},
        {QV_FORM_POLYHEDRON, 20000, 0, 0, 20000, 32767, 32767},
        {QV_FORM_POLYGON, 8, 20, 30, 8, 20, 30},
        {QV_FORM_ROUNDED_POLYHEDRON, 8, 0, 0, 8, 18, 12},
        {QV_FORM_WIREFRAME, 4, 6, 0, 4, 6, 0},
        {QV_FORM_WIREFRAME, 4, 0, 0, 4, 6, 0},
    };
    for (const Case& c : cases) {
        FormPtr form(qv_Form_New(c.kind, c.points, c.edge_arg, c.plane_arg));
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->type, c.kind);
        EXPECT_EQ(form->collision_member_flags, 1);
        EXPECT_EQ(form->poly.num_points, c.expect_points) << c.kind << "/" << c.points;
        EXPECT_EQ(form->poly.num_edges, c.expect_edges) << c.kind << "/" << c.points;
        EXPECT_EQ(form->poly.num_planes, c.expect_planes) << c.kind << "/" << c.points;
        // The block is left out altogether when there are no planes, so code that reads planes has
        // to go by the count.
        EXPECT_EQ(form->poly.planes == nullptr, c.expect_planes == 0);
        EXPECT_EQ(form->poly.edge_data != nullptr, c.kind == QV_FORM_ROUNDED_POLYHEDRON);
        EXPECT_FLOAT_EQ(form->poly.rounding, c.kind == QV_FORM_ROUNDED_POLYHEDRON ? 0.1f : 0.0f);
    }
    EXPECT_EQ(qv_Form_DefaultPlaneCount(5), 7);
    EXPECT_EQ(qv_Form_DefaultPlaneCount(6), 8);
    EXPECT_EQ(qv_Form_DefaultEdgeCount(2), 1);
    EXPECT_EQ(qv_Form_DefaultEdgeCount(20000), 32767);
}

TEST(FormCreate, BoxKindsShareTheBoxEdgeTable) {
    for (const int kind : {QV_FORM_ALIGNED_CUBOID, QV_FORM_CUBOID, QV_FORM_CRUSHABLE_CUBOID}) {
        FormPtr form(qv_Form_New(kind));
        const qvPolyhedron* block = form->Polyhedron();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->num_points, 8);
        EXPECT_EQ(block->num_edges, 12);
        EXPECT_EQ(block->num_planes, 0);
        // Compared by address: the three kinds point at one shared table, so it does not belong to
        // any single form.
        EXPECT_EQ(block->edges, qv_BoxEdges);
        EXPECT_NE(block->points, nullptr);
    }
    EXPECT_STREQ(qv_FormKindNames[QV_FORM_ALIGNED_CUBOID], "AlignedCuboid");
    EXPECT_STREQ(qv_FormKindNames[QV_FORM_CRUSHABLE_CUBOID], "CrushableCuboid");
    EXPECT_STREQ(qv_FormKindNames[0], "Null");
    EXPECT_STREQ(qv_FormAxisNames[QV_FORM_AXIS_Y_MINUS], "YMinus");
}

TEST(FormCreate, PointCountsBeyondSixteenBitsAreRefused) {
    // The count has to fit a signed 16-bit number, at most 32767, and must not be negative. A
    // refusal gives null, without the fatal error that an unknown kind raises.
    EXPECT_EQ(qv_Form_New(QV_FORM_POLYHEDRON, 40000, 0, 0), nullptr);
    EXPECT_EQ(qv_Form_New(QV_FORM_WIREFRAME, -3, 0), nullptr);
}

TEST(FormCreate, UnknownKindRaisesTheShapeError) {
    QV_EXPECT_FATAL_ERROR(qv_Form_New(12), "^Unknown shape\nSOURCE.COMMON.MATHS.qv_Shapes [0-9]+");
    // Continuing, the form keeps the kind and nothing else; deriving it reports again and answers 0.
    FormContinuing([] {
        FormPtr form(qv_Form_New(12));
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->type, 12);
        EXPECT_EQ(qv_Form_UpdateDerived(form.get()), 0);
    });
}

TEST(FormDerive, HullKindFollowsTheShapeOfThePoints) {
    // These are the counts that deriving leaves behind. On a new form they are capacities;
    // afterwards they are the points, edges and planes in use.
    struct Case {
        const char* name;
        int kind;
        std::vector<qvV3> points;
        int result, kind_after, points_after, edges_after, planes_after;
    };
    // A flat set ends with one plane per side and one for each of its two faces, so a quad has 4
    // edges and 4 + 2 planes. Collinear points are an error for a plain hull but turn a rounded
    // one into a wireframe of its two end points. Even on an error the points have been reduced,
    // to 2 for a line and 1 for a single spot.
    const Case cases[] = {
        {"coplanar Polyhedron", QV_FORM_POLYHEDRON, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, 0, QV_FORM_POLYGON,
         4, 4, 6},
        {"solid Polygon", QV_FORM_POLYGON, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, QV_FORM_POLYHEDRON, 4, 6, 4},
        {"collinear Rounded", QV_FORM_ROUNDED_POLYHEDRON, {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, 0, QV_FORM_WIREFRAME, 2,
         1, 0},
        {"flat Rounded", QV_FORM_ROUNDED_POLYHEDRON, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, 0,
         QV_FORM_ROUNDED_POLYHEDRON, 3, 3, 5},
        {"collinear Polyhedron", QV_FORM_POLYHEDRON, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 5, 5}},
         QV_ERR_INVALID_CONVEX_HULL, QV_FORM_POLYHEDRON, 2, 0, 0},
        {"coincident Rounded", QV_FORM_ROUNDED_POLYHEDRON, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
         QV_ERR_INVALID_CONVEX_HULL, QV_FORM_ROUNDED_POLYHEDRON, 1, 0, 0},
        {"empty Polyhedron", QV_FORM_POLYHEDRON, {}, QV_ERR_INVALID_CONVEX_HULL, QV_FORM_POLYHEDRON, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FormPtr form(qv_Form_New(c.kind, static_cast<int>(c.points.size()), 0, 0));
        for (size_t i = 0; i < c.points.size(); ++i) {
            form->poly.points[i] = c.points[i];
        }
        EXPECT_EQ(qv_Form_UpdateDerived(form.get()), c.result) << c.name;
        EXPECT_EQ(form->type, c.kind_after) << c.name;
        EXPECT_EQ(form->poly.num_points, c.points_after) << c.name;
        EXPECT_EQ(form->poly.num_edges, c.edges_after) << c.name;
        EXPECT_EQ(form->poly.num_planes, c.planes_after) << c.name;
    }
}

TEST(FormDerive, RoundedBoundsGrowByTheRounding) {
    // The middle point drops out, leaving a segment from x = 0 to 3. Its bounds still grow by the
    // rounding on each axis, to -0.25 and 3.25 in x, although the form is now a wireframe.
    FormPtr wire = MakeHullForm({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, QV_FORM_ROUNDED_POLYHEDRON, 0.25f);
    EXPECT_EQ(wire->type, QV_FORM_WIREFRAME);
    EXPECT_V3_NEAR(wire->poly.bounds.min, (qvV3{-0.25f, -0.25f, -0.25f}), 1e-6f);
    EXPECT_V3_NEAR(wire->poly.bounds.max, (qvV3{3.25f, 0.25f, 0.25f}), 1e-6f);

    FormPtr cube = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}), QV_FORM_ROUNDED_POLYHEDRON, 0.1f);
    EXPECT_EQ(cube->type, QV_FORM_ROUNDED_POLYHEDRON);
    EXPECT_V3_NEAR(cube->poly.bounds.min, (qvV3{-0.1f, -0.1f, -0.1f}), 1e-6f);
    // The hull build filled in the faces on either side of every edge.
    for (int e = 0; e < cube->poly.num_edges; ++e) {
        EXPECT_LT(cube->poly.edge_data[e].plane[0], cube->poly.num_planes);
        EXPECT_LT(cube->poly.edge_data[e].plane[1], cube->poly.num_planes);
    }
}

TEST(FormDerive, SimpleKindsComputeCornersAndBounds) {
    // Corner i takes the maximum in x for bit 0, in y for bit 1 and in z for bit 2: corner 5 is
    // binary 101, which gives (4, 2, 6).
    FormPtr box = MakeBoxForm({{1, 2, 3}, {4, 5, 6}});
    EXPECT_V3_EXACT(box->poly.points[0], (qvV3{1, 2, 3}));
    EXPECT_V3_EXACT(box->poly.points[5], (qvV3{4, 2, 6}));
    EXPECT_V3_EXACT(box->poly.points[7], (qvV3{4, 5, 6}));

    FormPtr sphere = MakeSphereForm({1, 1, 1}, 2.0f);
    EXPECT_FLOAT_EQ(sphere->sphere.radius_squared, 4.0f);
    EXPECT_V3_EXACT(sphere->sphere.bounds.min, (qvV3{-1, -1, -1}));

    // Each bound is the smaller or larger end moved out by the radius: in z the ends 0 and -1 give
    // -1 - 0.5 = -1.5 and 0 + 0.5 = 0.5.
    FormPtr capsule = MakeCapsuleForm({0, 0, 0}, {0, 2, -1}, 0.5f);
    EXPECT_V3_EXACT(capsule->tictac.bounds.min, (qvV3{-0.5f, -0.5f, -1.5f}));
    EXPECT_V3_EXACT(capsule->tictac.bounds.max, (qvV3{0.5f, 2.5f, 0.5f}));

    // Each of the first three rows is where a local axis goes: x to -z, y to itself, z to x; the
    // last row shifts by 10 in x. So (2, 0, 0) lands on (10, 0, -2), and the local z extent of 1
    // becomes the x range from 10 to 11.
    const qvM34 rows = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {10, 0, 0}}};
    FormPtr cuboid = MakeCuboidForm({{0, 0, 0}, {2, 1, 1}}, rows);
    EXPECT_V3_EXACT(cuboid->cuboid.bounds.min, (qvV3{10, 0, -2}));
    EXPECT_V3_EXACT(cuboid->cuboid.bounds.max, (qvV3{11, 1, 0}));
    EXPECT_V3_EXACT(cuboid->cuboid.points[1], (qvV3{10, 0, -2}));  // local (2, 0, 0)
}

TEST(FormTransform, BoxesGrowAndHalfSpacesKeepTheirSolidSide) {
    FormPtr box = MakeBoxForm({{-1, -1, -1}, {1, 1, 1}});
    qvM34 rotate;
    qv_M34_SetRotateY(&rotate, 45.0f);
    // An aligned box cannot hold a turn, so it becomes the aligned box around the turned corners.
    // A corner at (1, 1, 1) is sqrt(2) from the y axis, which is how far x and z now reach.
    qv_Form_Transform(box.get(), rotate);
    const float r2 = std::sqrt(2.0f);
    EXPECT_V3_NEAR(box->poly.bounds.max, (qvV3{r2, 1, r2}), 1e-5f);
    EXPECT_V3_NEAR(box->poly.points[0], (qvV3{-r2, -1, -r2}), 1e-5f);

    // XMinus offset 2: solid x > −2. Moved by +5 in x it is solid x > 3.
    for (const int axis : {QV_FORM_AXIS_X_MINUS, QV_FORM_AXIS_Y_PLUS, QV_FORM_AXIS_Z_MINUS}) {
        FormPtr half = MakeAlignedHalfSpaceForm(axis, 2.0f);
        qvPlane before;
        qv_Plane_FromAligned(&before, axis, 2.0f);
        const qvM34 m = Placement({0.3f, 1, 0.2f}, 30.0f, {5, -1, 2});
        qv_Form_Transform(half.get(), m);
        // A turned normal no longer follows an axis, so the form becomes a general half-space. The
        // test stops here if it did not, because half.plane is read below.
        ASSERT_EQ(half->type, QV_FORM_HALF_SPACE);
        // A point inside before is inside after, placed; one outside stays outside.
        for (const qvV3& p : {qvV3{0, 0, 0}, qvV3{-3, 3, 3}, qvV3{4, -4, -4}}) {
            // For the x case, (0, 0, 0) lies in x > -2 and (-3, 3, 3) does not, so both sides are
            // tried. A normal that lost its sign in the move would swap the answers.
            qvV3 placed;
            qv_V3_MulM34To(&placed, p, m);
            EXPECT_EQ(qv_Plane_SignedDistance(before, p) < 0.0f, qv_Plane_SignedDistance(half->half.plane, placed) < 0.0f)
                << axis;
        }
    }
}

TEST(FormTransform, HullPointsAndPlanesMoveTogether) {
    FormPtr hull = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 2, 3}}));
    const qvM34 m = Placement({1, 1, 0}, 70.0f, {3, 4, 5});
    qv_Form_Transform(hull.get(), m);
    for (int i = 0; i < hull->poly.num_points; ++i) {
        for (int f = 0; f < hull->poly.num_planes; ++f) {
            // Points and planes moved by different amounts would leave some corner in front of a
            // face. The small allowance covers rounding.
            EXPECT_LE(qv_Plane_SignedDistance(hull->poly.planes[f], hull->poly.points[i]), 1e-4f);
        }
    }
    qvBox bounds;
    // The bounds must equal those of the moved points exactly, which is tighter than turning the
    // old box and boxing it again.
    qv_Box_FromPoints(&bounds, hull->poly.points, hull->poly.num_points);
    EXPECT_V3_EXACT(hull->poly.bounds.min, bounds.min);
    EXPECT_FLOAT_EQ(hull->poly.transform.m[3][0], 3.0f);  // the zero transform picked up the translation
}

TEST(FormClone, CopiesKeepParametersGroupsAndName) {
    FormPtr hull = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}));
    hull->SetName("crate");
    hull->label = 7;
    hull->collision_member_flags = 6;
    hull->collision_exclusion_flags = 8;
    hull->substance = 3;
    FormPtr copy(qv_Form_CloneTransformed(hull.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type, QV_FORM_POLYHEDRON);
    EXPECT_STREQ(copy->name, "crate");
    // The same text at another address: the copy has a string of its own.
    EXPECT_NE(copy->name, hull->name);
    EXPECT_EQ(copy->label, 7);
    EXPECT_EQ(copy->collision_member_flags, 6);
    EXPECT_EQ(copy->collision_exclusion_flags, 8);
    EXPECT_EQ(copy->substance, 3);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_EQ(copy->poly.num_planes, hull->poly.num_planes);
    EXPECT_EQ(0, std::memcmp(copy->poly.planes, hull->poly.planes, sizeof(qvPlane) * hull->poly.num_planes));
    // The copy derives again into the blocks it was given.
    EXPECT_EQ(qv_Form_UpdateDerived(copy.get()), 0);

    const qvM34 move = Translation({10, 0, 0});
    FormPtr moved(qv_Form_CloneTransformed(hull.get(), &move));
    EXPECT_EQ(qv_Form_UpdateDerived(moved.get()), 0);
    EXPECT_V3_NEAR(moved->poly.bounds.min, (qvV3{10, 0, 0}), 1e-6f);

    FormPtr box = MakeBoxForm({{0, 0, 0}, {1, 1, 1}});
    qvM34 turn;
    qv_M34_SetRotateY(&turn, 45.0f);
    FormPtr turned(qv_Form_CloneTransformed(box.get(), &turn));
    // The far corner, (1, 1) in x and z, turns onto the x axis and gives sqrt(2). The opposite
    // sense of turn would reach only 0.707, so this also pins the direction.
    EXPECT_NEAR(turned->poly.bounds.max.x, std::sqrt(2.0f), 1e-5f);

    FormPtr sphere = MakeSphereForm({1, 0, 0}, 0.5f);
    FormPtr moved_sphere(qv_Form_CloneTransformed(sphere.get(), &move));
    EXPECT_V3_EXACT(moved_sphere->sphere.centre, (qvV3{11, 0, 0}));
    EXPECT_FLOAT_EQ(moved_sphere->sphere.radius_squared, 0.25f);
}

TEST(FormClone, UncopyableKindsReportAndGiveNull) {
    for (const int kind : {QV_FORM_CUBOID, QV_FORM_ALIGNED_HALF_SPACE, QV_FORM_HALF_SPACE, QV_FORM_CRUSHABLE_CUBOID}) {
        FormPtr form(qv_Form_New(kind));
        FormContinuing([&] {
            // The sentinel replaces the location left by the previous kind, so the file name
            // checked below must come from this call's report.
            qv_SetErrorLocation("sentinel", -1);
            EXPECT_EQ(qv_Form_CloneTransformed(form.get(), nullptr), nullptr) << kind;
            EXPECT_STREQ(qv_GetErrorFile(), kQvShapesSourceFile);
        });
    }
    QV_EXPECT_FATAL_ERROR(
        {
            FormPtr form(qv_Form_New(QV_FORM_CUBOID));
            qv_Form_CloneTransformed(form.get(), nullptr);
        },
        "^Can't clone this form type yet");
}

TEST(FormMerge, LentBlocksAreCopiedOutAfterTheHull) {
    FormPtr target = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}));
    FormPtr source = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}));
    const qvM34 up = Translation({0, 1, 0});
    // The target's pointers lead into scratch until the target is derived, so scratch has to live
    // past that call.
    qvFormScratch scratch;
    ASSERT_EQ(qv_Form_MergePoints(target.get(), source.get(), &up, &scratch), 0);
    // The counts are capacities for 8 + 8 points: 2 * 16 - 4 = 28 planes and 3 * 16 - 6 = 42
    // edges.
    EXPECT_EQ(target->poly.num_points, 16);
    EXPECT_EQ(target->poly.num_planes, 28);
    EXPECT_EQ(target->poly.num_edges, 42);
    EXPECT_EQ(target->poly.borrowed, QV_FORM_BORROWED_POINTS | QV_FORM_BORROWED_PLANES | QV_FORM_BORROWED_EDGES);
    EXPECT_EQ(static_cast<void*>(target->poly.points), scratch.points.data);
    ASSERT_EQ(qv_Form_UpdateDerived(target.get()), 0);
    EXPECT_EQ(target->poly.borrowed, 0);
    EXPECT_NE(static_cast<void*>(target->poly.points), scratch.points.data);
    EXPECT_NE(static_cast<void*>(target->poly.planes), scratch.planes.data);
    // The boxes are stacked, so the corners at y = 1 lie on the edges of the joined box and drop
    // out, leaving its 8 corners.
    EXPECT_EQ(target->poly.num_points, 8);
    EXPECT_V3_NEAR(target->poly.bounds.max, (qvV3{1, 2, 1}), 1e-6f);

    // Without a scratch record the target owns fresh blocks at once.
    FormPtr rounded = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}), QV_FORM_ROUNDED_POLYHEDRON);
    ASSERT_EQ(qv_Form_MergeRounded(rounded.get(), source.get(), &up, nullptr), 0);
    EXPECT_EQ(rounded->poly.borrowed, 0);
    EXPECT_EQ(rounded->poly.edge_data, nullptr);
    EXPECT_EQ(qv_Form_UpdateDerived(rounded.get()), 0);
    EXPECT_FLOAT_EQ(rounded->poly.rounding, 0.1f);
}

TEST(FormMerge, PointCountsBeyondSixteenBitsAreRefused) {
    FormPtr target(qv_Form_New(QV_FORM_POLYHEDRON, 20000, 0, 0));
    FormPtr source(qv_Form_New(QV_FORM_POLYHEDRON, 20000, 0, 0));
    qvV3* before = target->poly.points;
    // 20000 + 20000 passes 32767, so the merge is refused and the target keeps its count and its
    // block.
    EXPECT_EQ(qv_Form_MergePoints(target.get(), source.get(), nullptr, nullptr), QV_ERR_INVALID_PARAMETER);
    EXPECT_EQ(target->poly.num_points, 20000);
    EXPECT_EQ(target->poly.points, before);
}

TEST(FormMerge, SetPointCountKeepsTheFirstPoints) {
    FormPtr form = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}), QV_FORM_ROUNDED_POLYHEDRON);
    // Growing sets fresh capacities for 12 points and drops the edge table. The first 8 points
    // stay, and the new ones start at zero.
    qv_Form_SetPointCount(form.get(), 12);
    EXPECT_EQ(form->poly.num_points, 12);
    EXPECT_EQ(form->poly.num_planes, 20);
    EXPECT_EQ(form->poly.num_edges, 30);
    EXPECT_EQ(form->poly.edge_data, nullptr);
    EXPECT_V3_EXACT(form->poly.points[7], (qvV3{1, 1, 1}));
    EXPECT_V3_EXACT(form->poly.points[11], (qvV3{0, 0, 0}));
    qv_Form_SetPointCount(form.get(), 3);
    EXPECT_EQ(form->poly.num_planes, 5);
    EXPECT_EQ(form->poly.num_edges, 3);
}

TEST(FormCreate, RoundedFormsFillTheirBoxes) {
    struct Case {
        const char* name;
        qvBox box;
        int kind;
        float radius;
    };
    // In these cases the radius is half the shortest side. Three equal sides make a sphere, two
    // equal short sides with a longer one make a capsule, and the other boxes a rounded hull.
    const Case cases[] = {
        {"cube", {{0, 0, 0}, {2, 2, 2}}, QV_FORM_SPHERE, 1.0f},
        {"long box", {{0, 0, 0}, {2, 2, 6}}, QV_FORM_TICTAC, 1.0f},
        {"flat box", {{0, 0, 0}, {4, 3, 1}}, QV_FORM_ROUNDED_POLYHEDRON, 0.5f},
        {"uneven box", {{0, 0, 0}, {4, 3, 2}}, QV_FORM_ROUNDED_POLYHEDRON, 1.0f},
    };
    for (const Case& c : cases) {
        FormPtr form(qv_Form_CreateRoundedFromBox(c.box));
        ASSERT_EQ(form->type, c.kind) << c.name;
        const qvBox& bounds = *form->Bounds();
        EXPECT_V3_NEAR(bounds.min, c.box.min, 1e-5f) << c.name;
        EXPECT_V3_NEAR(bounds.max, c.box.max, 1e-5f) << c.name;
        const float radius = c.kind == QV_FORM_SPHERE   ? form->sphere.radius
                             : c.kind == QV_FORM_TICTAC ? form->tictac.radius
                                                        : form->poly.rounding;
        EXPECT_FLOAT_EQ(radius, c.radius) << c.name;
    }
    // The hull's corners are set in by the rounding and the bounds grow back by it: in x, 1 - 0.2
    // + 0.2 = 1.
    FormPtr rounded(qv_Form_CreateRoundedBox({{0, 0, 0}, {1, 2, 3}}, 0.2f));
    EXPECT_EQ(rounded->poly.num_points, 8);
    EXPECT_V3_NEAR(rounded->poly.bounds.max, (qvV3{1, 2, 3}), 1e-6f);
}
