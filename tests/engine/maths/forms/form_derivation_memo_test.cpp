// Remembered derivations: a form derived through a memo ends byte for byte as a plain derivation leaves
// it, whether the memo knew its input or not, for solid, flat and rounded hulls, and the shape-level pass
// gives UpdateBounds(true)'s bounds and totals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/maths/forms/qv_FormDerivationMemo.h"
#include "form_test_util.h"

namespace {

// An underived form of the kind with these points (block sizes from the count, as a clone makes them).
FormPtr Underived(const std::vector<qvV3>& points, int kind, float rounding = 0.1f) {
    FormPtr form(qv_Form_New(kind, static_cast<int>(points.size()), 0, 0));
    for (std::size_t i = 0; i < points.size(); ++i) form->poly.points[i] = points[i];
    if (kind == QV_FORM_ROUNDED_POLYHEDRON) form->poly.rounding = rounding;
    return form;
}

template <class T>
bool SameBlock(const T* a, const T* b, int count) {
    return count <= 0 || std::memcmp(a, b, sizeof(T) * static_cast<std::size_t>(count)) == 0;
}

// Everything a derivation writes, compared bit for bit, the whole of each block included.
void ExpectSameDerivation(const qvForm& a, const qvForm& b) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(std::memcmp(&a.poly.bounds, &b.poly.bounds, sizeof a.poly.bounds), 0);
    EXPECT_EQ(a.poly.num_points, b.poly.num_points);
    EXPECT_EQ(a.poly.num_edges, b.poly.num_edges);
    EXPECT_EQ(a.poly.num_planes, b.poly.num_planes);
    EXPECT_TRUE(SameBlock(a.poly.points, b.poly.points, a.poly.capacity.points));
    EXPECT_TRUE(SameBlock(a.poly.edges, b.poly.edges, a.poly.capacity.edges));
    EXPECT_TRUE(SameBlock(a.poly.planes, b.poly.planes, a.poly.capacity.planes));
    ASSERT_EQ(a.poly.edge_data != nullptr, b.poly.edge_data != nullptr);
    if (a.poly.edge_data) {
        EXPECT_TRUE(SameBlock(a.poly.edge_data, b.poly.edge_data, a.poly.capacity.edges));
    }
}

struct Case {
    const char* name;
    int kind;
    std::vector<qvV3> points;
};

std::vector<Case> Cases() {
    std::vector<qvV3> flat;
    for (int i = 0; i < 6; ++i) flat.push_back({static_cast<float>(i % 3), 0.0f, static_cast<float>(i / 3)});
    return {{"solid", QV_FORM_POLYHEDRON, SpherePoints(40, 7, 1.5f)},
            {"flat becomes a polygon", QV_FORM_POLYHEDRON, flat},
            {"rounded", QV_FORM_ROUNDED_POLYHEDRON, SpherePoints(24, 3, 0.8f)}};
}

TEST(FormDerivationMemo, AKnownInputAndAMovedOneEndAsAPlainDerivation) {
    const float tolerance = qv_Form_GetHullTolerance();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        qvFormDerivationMemo memo;
        std::vector<qvV3> points = c.points;
        for (int round = 0; round < 3; ++round) {
            // Rounds 0 and 1 derive the same input (the second from the memo); round 2 moves a point.
            if (round == 2) points[0].x += 0.25f;
            FormPtr plain = Underived(points, c.kind);
            ASSERT_EQ(qv_Form_UpdateDerivedWith(plain.get(), tolerance), 0);
            FormPtr remembered = Underived(points, c.kind);
            ASSERT_EQ(qv_Form_UpdateDerivedRemembered(remembered.get(), tolerance, &memo), 0);
            ExpectSameDerivation(*remembered, *plain);
            EXPECT_TRUE(memo.valid);
        }
        // Another tolerance is another input.
        FormPtr plain = Underived(points, c.kind);
        ASSERT_EQ(qv_Form_UpdateDerivedWith(plain.get(), tolerance * 4.0f), 0);
        FormPtr remembered = Underived(points, c.kind);
        ASSERT_EQ(qv_Form_UpdateDerivedRemembered(remembered.get(), tolerance * 4.0f, &memo), 0);
        ExpectSameDerivation(*remembered, *plain);
    }
}

TEST(FormDerivationMemo, AFailedBuildIsNotRemembered) {
    // Three points on one line make no solid: the build fails, and the memo keeps nothing.
    const std::vector<qvV3> line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    qvFormDerivationMemo memo;
    FormPtr plain = Underived(line, QV_FORM_POLYHEDRON);
    const int code = qv_Form_UpdateDerivedWith(plain.get(), qv_Form_GetHullTolerance());
    ASSERT_NE(code, 0);
    FormPtr remembered = Underived(line, QV_FORM_POLYHEDRON);
    EXPECT_EQ(qv_Form_UpdateDerivedRemembered(remembered.get(), qv_Form_GetHullTolerance(), &memo), code);
    EXPECT_FALSE(memo.valid);
}

TEST(FormDerivationMemo, TheShapePassMatchesUpdateBounds) {
    const auto make = [] {
        ShapePtr shape(qv_Shape_Create(0));
        shape->AppendForm(Underived(SpherePoints(30, 11, 1.0f), QV_FORM_POLYHEDRON).get());
        FormPtr sphere = MakeSphereForm({3, 0, 0}, 0.5f);
        shape->AppendForm(sphere.get());
        shape->AppendForm(Underived(SpherePoints(20, 5, 0.5f), QV_FORM_ROUNDED_POLYHEDRON).get());
        return shape;
    };
    ShapePtr plain = make();
    ASSERT_EQ(plain->UpdateBounds(true), 0);
    std::vector<qvFormDerivationMemo> memos(2);
    qvFormDerivationMemo* slots[] = {&memos[0], nullptr, &memos[1]};
    for (int round = 0; round < 2; ++round) {
        ShapePtr remembered = make();
        ASSERT_EQ(qv_Shape_RederiveRemembered(remembered.get(), qv_Form_GetHullTolerance(), slots, 3), 0);
        EXPECT_EQ(std::memcmp(&remembered->bounds, &plain->bounds, sizeof plain->bounds), 0);
        EXPECT_EQ(remembered->radius, plain->radius);
        EXPECT_EQ(remembered->flags, plain->flags);
        EXPECT_EQ(remembered->num_vertices, plain->num_vertices);
        EXPECT_EQ(remembered->scratch_size, plain->scratch_size);
        const qvForm* a = remembered->forms;
        for (const qvForm* b = plain->forms; a && b; a = a->next, b = b->next) {
            if (qv_Form_IsPolyhedral(b->type)) ExpectSameDerivation(*a, *b);
        }
    }
}

}  // namespace
