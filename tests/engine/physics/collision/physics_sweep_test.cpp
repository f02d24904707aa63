// Form sweep tests: the elementary time-of-impact tests and the dispatch over form pairs.
#include <gtest/gtest.h>

#include <vector>

#include "engine/maths/form_test_util.h"
#include "engine/physics/collision/qv_FormSweep.h"

namespace {

ShapePtr SweepShape(std::initializer_list<qvForm*> forms) {
    ShapePtr shape(qv_Shape_Create(0));
    for (qvForm* form : forms) shape->AppendForm(form);
    shape->UpdateBounds(false);
    return shape;
}

// Runs a sweep of B over A and returns the fraction.
float SweepOf(qvForm* a, qvForm* b, const qvV3& d) {
    // Both shapes last only for this call while the forms stay with the caller, so one form can
    // serve in many sweeps.
    ShapePtr sa = SweepShape({a}), sb = SweepShape({b});
    return qv_Shape_SweepFraction(sa.get(), sb.get(), d);
}

TEST(FormSweep, SpheresMeetHalfWayOrNever) {
    // Centres 4 apart less the radii 1 + 1 leave a gap of 2, which a move of 4 closes at 2 / 4 =
    // 0.5.
    FormPtr a = MakeSphereForm({4, 0, 0}, 1), b = MakeSphereForm({0, 0, 0}, 1);
    ShapePtr sa = SweepShape({a.get()}), sb = SweepShape({b.get()});
    float fraction = 0;
    EXPECT_TRUE(qv_Shape_Sweep(sa.get(), sb.get(), {4, 0, 0}, &fraction));
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    // A miss also writes the fraction: the 0.5 left by the hit above has to become 2.0.
    EXPECT_FALSE(qv_Shape_Sweep(sa.get(), sb.get(), {-4, 0, 0}, &fraction));
    EXPECT_EQ(fraction, 2.0f);
    ShapePtr empty(qv_Shape_Create(0));
    EXPECT_FALSE(qv_Shape_Sweep(sa.get(), empty.get(), {4, 0, 0}, &fraction));
    EXPECT_EQ(fraction, 2.0f);
}

TEST(FormSweep, PointsAgainstAPlaneHitOnlyFromTheFront) {
    // The first point is 1 in front of the plane y = 0 and the second 1 behind it, so passing both
    // must give 1 / 2 from the first alone.
    const qvV3 points[] = {{0, 1, 0}, {3, -1, 0}};
    float t = 2.0f;
    qv_FormSweep_PlanePoints({0, 1, 0}, 0, points, 2, {0, -2, 0}, &t);
    EXPECT_FLOAT_EQ(t, 0.5f) << "the point 1 in front, moving twice its distance";
    t = 2.0f;
    qv_FormSweep_PlanePoints({0, 1, 0}, 0, points + 1, 1, {0, -2, 0}, &t);
    EXPECT_EQ(t, 2.0f) << "behind the plane";
    t = 2.0f;
    qv_FormSweep_PlanePoints({0, 1, 0}, 0, points, 1, {0, 2, 0}, &t);
    EXPECT_EQ(t, 2.0f) << "moving away";

    FormPtr plane = MakeHalfSpaceForm({0, 1, 0}, 0);
    FormPtr box = MakeBoxForm({{-0.5f, 1, -0.5f}, {0.5f, 2, 0.5f}});
    EXPECT_FLOAT_EQ(SweepOf(plane.get(), box.get(), {0, -2, 0}), 0.5f);
    // The displacement belongs to the second shape, so its sign flips with the order: the plane
    // rising by 2 is the same relative motion as the box falling by 2.
    EXPECT_FLOAT_EQ(SweepOf(box.get(), plane.get(), {0, 2, 0}), 0.5f) << "the same pair the other way round";
    // The ball's lowest point is at 3 - 1 = 2, and 2 / 4 gives 0.5.
    FormPtr ball = MakeSphereForm({0, 3, 0}, 1);
    EXPECT_FLOAT_EQ(SweepOf(plane.get(), ball.get(), {0, -4, 0}), 0.5f);
    FormPtr aligned = MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Y_PLUS, 0);
    EXPECT_FLOAT_EQ(SweepOf(aligned.get(), box.get(), {0, -2, 0}), 0.5f);
}

// Such a pair must leave the fraction at 2.0 rather than fail, whether the form is a crushable
// cuboid, a default-constructed one, or half-spaces on both sides.
TEST(FormSweep, PairsWithoutARoutineAddNothing) {
    FormPtr crushable(qv_Form_New(QV_FORM_CRUSHABLE_CUBOID));
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 1);
    FormPtr plane = MakeHalfSpaceForm({0, 1, 0}, 0), plane2 = MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Y_MINUS, 5);
    FormPtr null_form(new qvForm());
    EXPECT_EQ(SweepOf(crushable.get(), sphere.get(), {0, -10, 0}), 2.0f);
    EXPECT_EQ(SweepOf(plane.get(), plane2.get(), {0, -10, 0}), 2.0f);
    EXPECT_EQ(SweepOf(null_form.get(), sphere.get(), {0, -10, 0}), 2.0f);
}

TEST(FormSweep, PairsOfEachFamilyFindTheFirstContact) {
    // Every case: B starts 2 above A's top (gap 2) and moves down by 4: fraction 0.5.
    FormPtr box = MakeBoxForm({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    FormPtr box_above = MakeBoxForm({{-0.5f, 2.5f, -0.5f}, {0.5f, 3.5f, 0.5f}});
    // Half width 0.4 sets these corners inside the 0.5 wide top faces, while box_above has its
    // corners exactly over the corners of A.
    FormPtr hull_above = MakeHullForm(BoxCornerPoints({{-0.4f, 2.5f, -0.4f}, {0.4f, 3.5f, 0.4f}}));
    FormPtr hull = MakeHullForm(BoxCornerPoints({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}));
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 0.5f);
    FormPtr sphere_above = MakeSphereForm({0, 3.0f, 0}, 0.5f);
    FormPtr capsule = MakeCapsuleForm({-1, 0, 0}, {1, 0, 0}, 0.5f);
    // This axis runs along z and the lower capsule's along x, so the two segments cross; parallel
    // segments give no segment candidate.
    FormPtr capsule_above = MakeCapsuleForm({0, 3, -1}, {0, 3, 1}, 0.5f);
    FormPtr cuboid = MakeCuboidForm({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, Translation({0, 0, 0}));
    // The transform places the local box: shifted up by 3, its bottom is at 3 - 0.5 = 2.5, level
    // with the other upper forms.
    FormPtr cuboid_above = MakeCuboidForm({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, Translation({0, 3, 0}));
    const struct {
        const char* what;
        qvForm* a;
        qvForm* b;
    } cases[] = {
        {"box-box", box.get(), box_above.get()},           {"hull-box", hull.get(), box_above.get()},
        {"box-hull", box.get(), hull_above.get()},         {"hull-hull", hull.get(), hull_above.get()},
        {"sphere-box", sphere.get(), box_above.get()},     {"box-sphere", box.get(), sphere_above.get()},
        {"sphere-hull", sphere.get(), hull_above.get()},   {"sphere-sphere", sphere.get(), sphere_above.get()},
        {"capsule-box", capsule.get(), box_above.get()},   {"box-capsule", box.get(), capsule_above.get()},
        {"capsule-hull", capsule.get(), hull_above.get()}, {"capsule-sphere", capsule.get(), sphere_above.get()},
        {"capsule-capsule", capsule.get(), capsule_above.get()},
        {"cuboid-box", cuboid.get(), box_above.get()},     {"box-cuboid", box.get(), cuboid_above.get()},
        {"cuboid-hull", cuboid.get(), hull_above.get()},   {"cuboid-sphere", cuboid.get(), sphere_above.get()},
        {"cuboid-capsule", cuboid.get(), capsule_above.get()}, {"cuboid-cuboid", cuboid.get(), cuboid_above.get()},
    };
    for (const auto& c : cases) EXPECT_NEAR(SweepOf(c.a, c.b, {0, -4, 0}), 0.5f, 1e-5f) << c.what;
    // The reversed motion catches a routine that ignores direction and reports the contact behind
    // B.
    for (const auto& c : cases) EXPECT_EQ(SweepOf(c.a, c.b, {0, 4, 0}), 2.0f) << c.what << " moving away";
}

TEST(FormSweep, RoundedPolyhedraTouchAtTheirRounding) {
    // The rounding adds to the hull's points: the core ends at 0.5, the surface at 0.5 + 0.5 =
    // 1.0.
    FormPtr rounded = MakeHullForm(BoxCornerPoints({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}),
                                   QV_FORM_ROUNDED_POLYHEDRON, 0.5f);
    FormPtr box_above = MakeBoxForm({{-0.5f, 3.0f, -0.5f}, {0.5f, 4.0f, 0.5f}});  // gap 2 over the rounding
    FormPtr sphere_above = MakeSphereForm({0, 3.5f, 0}, 0.5f);
    // The rounded bottom is at -1, so this plane at y = -3 is again 2 away.
    FormPtr plane = MakeHalfSpaceForm({0, 1, 0}, -3.0f);
    EXPECT_NEAR(SweepOf(rounded.get(), box_above.get(), {0, -4, 0}), 0.5f, 1e-5f);
    EXPECT_NEAR(SweepOf(rounded.get(), sphere_above.get(), {0, -4, 0}), 0.5f, 1e-5f);
    EXPECT_NEAR(SweepOf(plane.get(), rounded.get(), {0, -4, 0}), 0.5f, 1e-5f) << "rounding 0.5 over y = -3";
}

TEST(FormSweep, AlreadyOverlappingFeaturesGiveNoCandidate) {
    FormPtr a = MakeBoxForm({{-1, -1, -1}, {1, 1, 1}});
    // B's bottom at 0.5 is already below A's top at 1. The sweep reports no contact at fraction 0
    // for this, so a caller can't read 2.0 as proof that the shapes are apart.
    FormPtr b = MakeBoxForm({{-0.5f, 0.5f, -0.5f}, {0.5f, 1.5f, 0.5f}});
    EXPECT_EQ(SweepOf(a.get(), b.get(), {0, 4, 0}), 2.0f);
}

TEST(FormSweep, ParallelCapsulesSideBySideGiveNoSegmentCandidate) {
    float t = 2.0f;
    // Each segment is a start point and a direction, not two end points. These capsules would
    // touch at (3 - 1) / 4 = 0.5, yet the parallel axes make the routine return 0 and leave t
    // alone.
    EXPECT_EQ(qv_FormSweep_SegmentSegment({0, 0, 0}, {1, 0, 0}, 0.5f, {0, 3, 0}, {1, 0, 0}, 0.5f, {0, -4, 0}, &t), 0);
    EXPECT_EQ(t, 2.0f);
    // Crossing segments: an interior hit is accepted (code 0, result 1).
    EXPECT_EQ(qv_FormSweep_SegmentSegment({-1, 0, 0}, {2, 0, 0}, 0.5f, {0, 3, -1}, {0, 0, 2}, 0.5f, {0, -4, 0}, &t), 1);
    EXPECT_NEAR(t, 0.5f, 1e-6f);
}

TEST(FormSweep, ElementaryTestsOnlyLowerTheFraction) {
    // The spheres would meet at (3 - 1) / 4 = 0.5, later than the 0.25 already held. Keeping the
    // smaller value lets several feature tests share one t and end with the first contact.
    float t = 0.25f;
    qv_FormSweep_SphereSphere({0, 0, 0}, {0, 3, 0}, 0.5f, 0.5f, {0, -4, 0}, &t);
    EXPECT_EQ(t, 0.25f) << "a later contact leaves an earlier fraction";
    t = 2.0f;
    qv_FormSweep_PointBox({0, 3, 0}, {0, -4, 0}, {-1, -1, -1}, {1, 1, 1}, &t);
    EXPECT_FLOAT_EQ(t, 0.5f);
    t = 2.0f;
    // The edges cross at x = z = 0 with heights 0 and 2, so the contact is at 2 / 4.
    qv_FormSweep_EdgeEdge({-1, 0, 0}, {2, 0, 0}, {0, 2, -1}, {0, 0, 2}, {0, -4, 0}, &t);
    EXPECT_FLOAT_EQ(t, 0.5f);
    t = 2.0f;
    qv_FormSweep_SphereSegment({0, 0, 0}, {-1, 3, 0}, 1.0f, {2, 0, 0}, {0, -4, 0}, &t);
    EXPECT_FLOAT_EQ(t, 0.5f);
}

}  // namespace
