// Closest points of the collision forms: a table of cases per kind, the shape search, the context's
// nesting, and a property check of every kind against a brute-force search over points of the solid.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/maths/forms/qv_FormClosest.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/vector/qv_Vector.h"
#include "form_test_util.h"

namespace {

// Checks the closest-point functions, which get the query point as an argument but take the form
// from the innermost open qvFormClosestPointScope. This helper opens a scope and then calls the
// table entry for the form's type, so the scope has to outlive the call. The tests compare answers
// with hand-worked points, call some functions directly, check that scopes nest, and finally bound
// the answers by a search over sampled points.
qvV3 ClosestOf(const qvForm& form, const qvV3& p) {
    qvFormClosestPointScope scope(&form);
    qvV3 out{};
    const qvFormClosestPointFn fn = qv_FormClosestPointTable[form.type];
    EXPECT_NE(fn, nullptr) << form.type;
    if (fn) fn(&out, p);
    return out;
}

// Compares each component separately, so the distance between the points may slightly exceed eps.
// An eps of 0 demands equal components.
void ExpectNear(const qvV3& a, const qvV3& b, float eps, const char* what) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

// The half-size is 1, not the side: the cube is 2 wide and centred on the origin, so clamped
// answers end at -1 or 1.
const qvBox kUnit = {{-1, -1, -1}, {1, 1, 1}};

TEST(FormClosest, EachKindAnswersItsNearestPointOrThePointInside) {
    struct Case {
        const char* what;
        FormPtr form;
        qvV3 point;
        qvV3 expected;
    };
    // A quarter turn maps this cube onto itself, so only the shift shows: the box fills x 4..6 and
    // y and z -1..1. That is why (5,0,3) answers (5,0,1) whichever way the turn goes.
    const qvM34 turned = Placement({0, 1, 0}, 90.0f, {5, 0, 0});
    // Points within a solid come back unchanged and others land on its surface. For the capsule,
    // (0,7,0) is nearest to the end (0,4,0), and one radius further out gives (0,5,0). With
    // coinciding ends the axis has no length, and the answer is that of a ball. The axis planes
    // change one coordinate: selector 3 with offset 2 lifts y from 1 to 2 but keeps 3, selector 4
    // with -1 brings z from 0 to -1, and selector 6 changes nothing.
    Case cases[] = {
        {"box clamps", MakeBoxForm(kUnit), {3, 0.5f, -4}, {1, 0.5f, -1}},
        {"box inside", MakeBoxForm(kUnit), {0.2f, 0.3f, 0.4f}, {0.2f, 0.3f, 0.4f}},
        {"ball outside onto the sphere", MakeSphereForm({1, 0, 0}, 2.0f), {1, 5, 0}, {1, 2, 0}},
        {"ball inside kept", MakeSphereForm({1, 0, 0}, 2.0f), {1.5f, 0.5f, 0}, {1.5f, 0.5f, 0}},
        {"capsule side", MakeCapsuleForm({0, 0, 0}, {0, 4, 0}, 1.0f), {3, 2, 0}, {1, 2, 0}},
        {"capsule beyond an end", MakeCapsuleForm({0, 0, 0}, {0, 4, 0}, 1.0f), {0, 7, 0}, {0, 5, 0}},
        {"capsule inside", MakeCapsuleForm({0, 0, 0}, {0, 4, 0}, 1.0f), {0.5f, 3, 0}, {0.5f, 3, 0}},
        {"degenerate capsule is a ball", MakeCapsuleForm({2, 2, 2}, {2, 2, 2}, 1.0f), {2, 2, 6}, {2, 2, 3}},
        {"oriented box", MakeCuboidForm(kUnit, turned), {5, 0, 3}, {5, 0, 1}},
        {"oriented box inside", MakeCuboidForm(kUnit, turned), {5.5f, 0.5f, 0.5f}, {5.5f, 0.5f, 0.5f}},
        {"axis plane selector 3 raises", MakeAlignedHalfSpaceForm(3, 2.0f), {0, 1, 0}, {0, 2, 0}},
        {"axis plane selector 3 keeps", MakeAlignedHalfSpaceForm(3, 2.0f), {0, 3, 0}, {0, 3, 0}},
        {"axis plane selector 4 lowers", MakeAlignedHalfSpaceForm(4, -1.0f), {7, 8, 0}, {7, 8, -1}},
        {"axis plane selector 6 leaves", MakeAlignedHalfSpaceForm(6, 0.0f), {1, 2, 3}, {1, 2, 3}},
        {"half-space projects its empty side", MakeHalfSpaceForm({0, 1, 0}, 1.0f), {4, 3, 2}, {4, 1, 2}},
        {"half-space keeps its solid side", MakeHalfSpaceForm({0, 1, 0}, 1.0f), {4, -3, 2}, {4, -3, 2}},
        {"hull inside", MakeHullForm(BoxCornerPoints(kUnit)), {0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}},
        {"hull face", MakeHullForm(BoxCornerPoints(kUnit)), {0.5f, 4, 0.25f}, {0.5f, 1, 0.25f}},
        {"hull beyond an edge", MakeHullForm(BoxCornerPoints(kUnit)), {2, 3, 0}, {1, 1, 0}},
        {"hull beyond a corner", MakeHullForm(BoxCornerPoints(kUnit)), {2, 3, 1.5f}, {1, 1, 1}},
        {"polygon in its plane", MakeHullForm({{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}}, QV_FORM_POLYGON), {1, 3, 1}, {1, 0, 1}},
        {"polygon beyond an edge", MakeHullForm({{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}}, QV_FORM_POLYGON), {1, 1, 5}, {1, 0, 2}},
    };
    for (const Case& c : cases) ExpectNear(ClosestOf(*c.form, c.point), c.expected, 1e-5f, c.what);
}

TEST(FormClosest, ARoundedHullAnswersPointsWithinItsRoundingUnchanged) {
    FormPtr rounded(qv_Form_CreateRoundedBox(kUnit, 0.25f));
    ASSERT_EQ(rounded->type, QV_FORM_ROUNDED_POLYHEDRON);
    const qvV3 near = {0.9f, 0.0f, 0.0f};  // 0.15 beyond the hull of 0.75, within the rounding of 0.25
    ExpectNear(ClosestOf(*rounded, near), near, 1e-6f, "within the rounding");
    // The nearest hull point is (0.75,0,0), and the rounding of 0.25 carries the answer out to x =
    // 1, the face of the box asked for.
    ExpectNear(ClosestOf(*rounded, {3, 0, 0}), {1, 0, 0}, 1e-5f, "onto the rounded surface");
}

TEST(FormClosest, TheSegmentAndVertexFunctionsServeWireFrames) {
    // The form is filled by hand and not derived. The two points are enough for the calls below,
    // so no edge is written.
    FormPtr wire(qv_Form_New(QV_FORM_WIREFRAME, 2, 1));
    wire->poly.points[0] = {0, 0, 0};
    wire->poly.points[1] = {4, 0, 0};
    wire->poly.num_points = 2;
    qvFormClosestPointScope scope(wire.get());
    qvV3 out;
    qv_Form_ClosestPointSegment(&out, {2, 5, 0});
    ExpectNear(out, {2, 0, 0}, 0, "segment middle");
    qv_Form_ClosestPointSegment(&out, {9, 1, 0});
    ExpectNear(out, {4, 0, 0}, 0, "segment end");
    // The vertex function answers with point 0, although point 1 at (4,0,0) is nearer to the
    // query.
    qv_Form_ClosestPointVertex(&out, {9, 1, 0});
    ExpectNear(out, {0, 0, 0}, 0, "vertex");
    // Equal ends give a direction of zero length, so the position along the segment can't come
    // from a division by that length. The query point comes before the output here, unlike in the
    // calls above.
    qv_Segment_ClosestPoint({5, 5, 5}, &out, {1, 1, 1}, {1, 1, 1});
    ExpectNear(out, {1, 1, 1}, 0, "degenerate segment");
    qv_Ball_ClosestPoint(&out, {0, 0, 0}, {0, 0, 0}, 0.0f);
    ExpectNear(out, {0, 0, 0}, 0, "a point ball at its centre");
}

TEST(FormClosest, TheShapeSearchTakesTheNearestFormAndScopesNest) {
    ShapePtr shape(new qvShape());
    FormPtr far = MakeBoxForm({{10, 0, 0}, {11, 1, 1}});
    FormPtr nearer = MakeSphereForm({0, 0, 0}, 1.0f);
    // Appended between the box and the ball, this form gives no answer of its own, and the search
    // must still go on to the ball after it.
    FormPtr none(qv_Form_New(QV_FORM_CRUSHABLE_CUBOID));
    shape->AppendForm(far.get());
    shape->AppendForm(none.get());
    shape->AppendForm(nearer.get());
    qvV3 out{};
    // An outer scope survives the inner ones the shape search opens.
    FormPtr outer = MakeBoxForm(kUnit);
    qvFormClosestPointScope scope(outer.get());
    // The ball is 2 away and the box about 10.2. The farther form was appended first, so taking
    // the first answer would fail.
    ASSERT_TRUE(qv_Shape_ClosestPoint(&out, {0, 3, 0}, *shape));
    ExpectNear(out, {0, 1, 0}, 1e-6f, "the ball is nearer");
    // No form is passed, so the answer depends on the current scope. It is (1,1,1) only if the
    // search put the outer box back when its own scopes closed.
    qv_Form_ClosestPointBox(&out, {5, 5, 5});
    ExpectNear(out, {1, 1, 1}, 0, "the outer scope's form again");
    qvShape empty;
    EXPECT_FALSE(qv_Shape_ClosestPoint(&out, {0, 0, 0}, empty));
}

// The nearest of many points of the solid (inner grid and its surface), by brute force.
float BruteDistance(const qvForm& form, const qvV3& p, const qvBox& region) {
    // This value comes back if no sample lies in the solid, for example when the region misses it.
    float best = 1e30f;
    // 41 samples per axis make 68,921 containment tests per call, so the cost grows with the cube
    // of n.
    const int n = 40;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            for (int k = 0; k <= n; ++k) {
                const qvV3 s = {region.min.x + (region.max.x - region.min.x) * static_cast<float>(i) / n,
                                region.min.y + (region.max.y - region.min.y) * static_cast<float>(j) / n,
                                region.min.z + (region.max.z - region.min.z) * static_cast<float>(k) / n};
                // Membership comes from the containment query, so the result doesn't depend on the
                // closest-point code under test. Each sample kept belongs to the solid, so the
                // result can't be below the true distance, apart from rounding.
                if (!qv_Form_ContainsPoint(form, s)) continue;
                best = std::min(best, qv_V3_Distance(s, p));
            }
    return best;
}

TEST(FormClosest, EveryKindAgreesWithABruteForceSearch) {
    const qvM34 turned = Placement({1, 1, 0}, 35.0f, {0.2f, -0.1f, 0.3f});
    struct Case {
        const char* what;
        FormPtr form;
    };
    // Each kind here needs volume and a finite size. A flat polygon contains no point, so its
    // search would find no sample.
    Case cases[] = {
        {"box", MakeBoxForm({{-1, -0.5f, -0.75f}, {1, 0.5f, 0.75f}})},
        {"hull", MakeHullForm(BoxCornerPoints({{-1, -0.5f, -0.75f}, {1, 0.5f, 0.75f}}))},
        {"ball", MakeSphereForm({0.1f, 0.2f, 0}, 1.2f)},
        {"capsule", MakeCapsuleForm({-0.8f, 0, 0}, {0.6f, 0.5f, 0.2f}, 0.5f)},
        {"oriented box", MakeCuboidForm({{-0.8f, -0.5f, -0.4f}, {0.8f, 0.5f, 0.4f}}, turned)},
        {"rounded hull", FormPtr(qv_Form_CreateRoundedBox({{-1, -0.5f, -0.75f}, {1, 0.5f, 0.75f}}, 0.3f))},
    };
    // The region must enclose each solid above. A part left outside would go unsampled, making the
    // brute distance too large and failing the lower bound.
    const qvBox region = {{-1.6f, -1.6f, -1.6f}, {1.6f, 1.6f, 1.6f}};
    // The 40 repeats n in BruteDistance, giving steps of 0.08. Change both together, or the
    // allowance below no longer fits the sampling.
    const float grid = 3.2f / 40.0f;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    for (const Case& c : cases) {
        for (int trial = 0; trial < 40; ++trial) {
            // Braces fix the order of the three draws as x, y, z. The generator runs on from case
            // to case, so adding a kind changes the points that later kinds get.
            const qvV3 p = {coordinate(rng), coordinate(rng), coordinate(rng)};
            const qvV3 q = ClosestOf(*c.form, p);
            const float answered = qv_V3_Distance(p, q);
            const float brute = BruteDistance(*c.form, p, region);
            SCOPED_TRACE(c.what);
            // For a point inside, the nearest sample is usually a little way off while the right
            // answer is distance 0, so this case gets its own exact check.
            if (brute == 0.0f || qv_Form_ContainsPoint(*c.form, p)) {
                EXPECT_NEAR(answered, 0.0f, 1e-5f) << "a point inside answers itself";
                continue;
            }
            // The answer is no farther than the best sample, nor nearer than the samples allow (a sample inside
            // the solid may lie a few grid steps from the true nearest point).
            EXPECT_LE(answered, brute + 1e-4f);
            EXPECT_GE(answered, brute - grid * 2.5f);
        }
    }
}

}  // namespace
