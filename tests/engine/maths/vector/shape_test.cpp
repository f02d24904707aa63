// Collision shapes: the form list, bounds, flags and totals, placing, copying and adding placed forms.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/maths/vector/qv_Vector.h"
#include "form_test_util.h"
#include "maths_test_util.h"

TEST(Shape, BoundsFlagsAndTotalsOverTheForms) {
    ShapePtr shape(qv_Shape_Create(QV_FORM_ALIGNED_CUBOID));
    shape->forms->poly.bounds = {{-1, 0, 0}, {1, 2, 1}};
    FormPtr sphere = MakeSphereForm({0, 0, 4}, 1.0f);
    FormPtr hull = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}));
    shape->AppendForm(sphere.get());
    shape->AppendForm(hull.get());
    ASSERT_EQ(shape->Rederive(), 0);
    EXPECT_EQ(shape->flags, 0);
    EXPECT_EQ(shape->num_forms, 3);
    EXPECT_EQ(shape->num_vertices, 8 + 1 + 8);
    EXPECT_GE(shape->scratch_size, 416);
    EXPECT_GE(shape->scratch_size, 28 * hull->poly.num_points + 32 * hull->poly.num_planes);
    EXPECT_V3_EXACT(shape->bounds.min, (qvV3{-1, -1, 0}));
    EXPECT_V3_EXACT(shape->bounds.max, (qvV3{1, 2, 5}));
    EXPECT_FLOAT_EQ(shape->radius, std::sqrt(1.0f + 4.0f + 25.0f));
    EXPECT_FLOAT_EQ(shape->GetLargestBoundsFaceArea(), 3.0f * 5.0f);

    // A disabled form counts in the totals but not in the bounds.
    sphere->disabled = 1;
    shape->RefreshBounds();
    EXPECT_EQ(shape->num_forms, 3);
    EXPECT_V3_EXACT(shape->bounds.max, (qvV3{1, 2, 1}));
}

TEST(Shape, HalfSpacesAndDisabledFormsLeaveTheBoundsOpen) {
    ShapePtr shape(qv_Shape_Create(QV_FORM_NULL));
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
    EXPECT_EQ(shape->bounds.min.x, kQvFloatMax);
    EXPECT_EQ(shape->bounds.max.y, -kQvFloatMax);
    EXPECT_TRUE(std::isinf(shape->radius));
    EXPECT_EQ(shape->num_vertices, 0);

    half->disabled = 1;
    aligned->disabled = 1;
    shape->RefreshBounds();
    EXPECT_EQ(shape->flags, 0);
    EXPECT_EQ(shape->bounds.min.z, kQvFloatMax);

    FormPtr crushable(qv_Form_New(QV_FORM_CRUSHABLE_CUBOID));
    shape->PushForm(crushable.get());
    EXPECT_EQ(shape->forms, crushable.get());
    shape->RefreshBounds();
    EXPECT_EQ(shape->flags, QV_SHAPE_HAS_CRUSHABLE);
}

TEST(Shape, RederiveStopsAtTheFirstBadHull) {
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
    EXPECT_EQ(second->RemoveForm(a.get()), QV_ERR_FORM_NOT_IN_LIST);
    EXPECT_EQ(first->forms, a.get());
    EXPECT_EQ(a->next, b.get());
    EXPECT_EQ(second->forms, c.get());
    EXPECT_EQ(c->next, nullptr);

    EXPECT_EQ(first->RemoveForm(a.get()), 0);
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
        EXPECT_EQ(copy->forms->type, QV_FORM_SPHERE);
        ASSERT_NE(copy->forms->next, nullptr);
        EXPECT_EQ(copy->forms->next->type, QV_FORM_POLYHEDRON);
        EXPECT_EQ(copy->forms->next->next, nullptr);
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
    EXPECT_EQ(qv_Shape_AddFormTransformed(shape.get(), nullptr, nullptr, &scratch), -1);
    EXPECT_EQ(qv_Shape_AddFormTransformed(shape.get(), cube.get(), nullptr, &scratch), 0);
    EXPECT_EQ(qv_Shape_AddFormTransformed(shape.get(), flat.get(), &up, &scratch), 0);
    EXPECT_EQ(qv_Shape_AddFormTransformed(shape.get(), sphere.get(), &up, &scratch), 0);
    ASSERT_EQ(shape->Rederive(), 0);
    EXPECT_EQ(shape->num_forms, 2);
    const qvForm* merged = shape->forms;
    EXPECT_EQ(merged->type, QV_FORM_POLYHEDRON);
    EXPECT_EQ(merged->poly.num_points, 8);
    EXPECT_V3_NEAR(merged->poly.bounds.max, (qvV3{1, 3, 1}), 1e-6f);
    EXPECT_V3_EXACT(merged->next->sphere.centre, (qvV3{0, 3, 0}));
    EXPECT_V3_NEAR(shape->bounds.max, (qvV3{1, 3.5f, 1}), 1e-6f);
}
