// Collision forms: their measures, and point, ray, line and plane queries.
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Error.h"
#include "tests/support/child_process.h"

#include "form_test_util.h"
#include "maths_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

// Measures of collision forms: volumes, centres, intervals, nearest features, face walks, merged faces
// and checksums.
namespace {

// The corners of a box with point k first (the apex of the pyramids).
std::vector<qvV3> CornersStartingAt(const qvBox& box, int k) {
    // BoxCornerPoints fixes the order of the corners. The swap moves corner k to the front and
    // puts corner 0 in its old place, leaving the other six alone. With k = 0 it swaps a corner
    // with itself.
    std::vector<qvV3> corners = BoxCornerPoints(box);
    std::swap(corners[0], corners[static_cast<size_t>(k)]);
    return corners;
}

// A plain byte-wise FNV-1 hash, written out here so the checksum tests have something independent
// to compare with. The caller's h is the seed, so feeding one result into the next call hashes two
// blocks as if they were joined.
uint32_t ReferenceFnv1(uint32_t h, const void* data, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i) {
        // The multiplication comes before the xor; the other order gives a different hash.
        // Unsigned arithmetic wraps modulo 2^32, so overflow is well defined.
        h = (h * 16777619u) ^ bytes[i];
    }
    return h;
}

}  // namespace

// Checks volumes against closed formulas: 2·3·4 = 24 for the box, one sixth for the corner
// tetrahedron, and π·1²·2 plus a whole sphere for the capsule. The placed cuboid keeps its 2·1·1
// because a rigid motion leaves volume alone, and the rounded hull counts its inner 1·2·3 without
// the 0.5 shell.
TEST(FormMeasure, VolumesByKind) {
    struct Case {
        const char* name;
        FormPtr form;
        float volume;
    };
    Case cases[] = {
        {"aligned cube", MakeBoxForm({{0, 0, 0}, {1, 1, 1}}), 1.0f},
        {"box 2x3x4", MakeBoxForm({{-1, 0, 0}, {1, 3, 4}}), 24.0f},
        {"tetrahedron", MakeHullForm({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), 1.0f / 6.0f},
        {"polygon", MakeHullForm({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}), 0.0f},
        {"sphere", MakeSphereForm({3, 3, 3}, 1.0f), 4.18879f},
        {"capsule: cylinder π·r²·L and one sphere", MakeCapsuleForm({0, 0, 0}, {0, 2, 0}, 1.0f), 6.2831855f + 4.18879f},
        {"cuboid", MakeCuboidForm({{0, 0, 0}, {2, 1, 1}}, Placement({0, 1, 0}, 30.0f, {1, 2, 3})), 2.0f},
        {"rounded cube (shell not counted)",
         MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 2, 3}}), QV_FORM_ROUNDED_POLYHEDRON, 0.5f), 6.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(qv_Form_Volume(*c.form), c.volume, 1e-4f) << c.name;
    }
    // Building the same cube with each of its eight corners first shows that neither volume nor
    // centre depends on which point serves as the apex.
    for (int k = 0; k < 8; ++k) {
        FormPtr cube = MakeHullForm(CornersStartingAt({{0, 0, 0}, {1, 1, 1}}, k));
        EXPECT_NEAR(qv_Form_Volume(*cube), 1.0f, 1e-5f) << k;
        qvV3 centre;
        qv_Form_Centre(&centre, *cube);
        EXPECT_V3_NEAR(centre, (qvV3{0.5f, 0.5f, 0.5f}), 1e-5f) << k;
    }
    // The centroid of a tetrahedron is the mean of its corners, here (0 + 4 + 0 + 0) / 4 = 1 on
    // each axis.
    FormPtr tetra = MakeHullForm({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4}});
    qvV3 centre;
    qv_Form_Centre(&centre, *tetra);
    EXPECT_V3_NEAR(centre, (qvV3{1, 1, 1}), 1e-5f);
}

TEST(FormMeasure, RotatedHullVolumeMatchesItsBox) {
    // The box is symmetric about the origin, so turning it leaves its centre in place and the
    // final centre is the translation {5, 6, 7} alone. Its sides are 2, 3 and 4, which gives the
    // 24 below.
    FormPtr box = MakeHullForm(BoxCornerPoints({{-1, -1.5f, -2}, {1, 1.5f, 2}}));
    qv_Form_Transform(box.get(), Placement({1, 2, 3}, 37.0f, {5, 6, 7}));
    EXPECT_NEAR(qv_Form_Volume(*box), 24.0f, 1e-3f);
    qvV3 centre;
    qv_Form_Centre(&centre, *box);
    EXPECT_V3_NEAR(centre, (qvV3{5, 6, 7}), 1e-4f);
}

// A hull's volume and centre do not depend on where it lies. Measured against the planes' d, the small
// five-point hull a thousand units out lost most of its volume to rounding.
TEST(FormMeasure, VolumeAndCentreFarFromTheOrigin) {
    struct Case {
        const char* name;
        std::vector<qvV3> points;
    };
    std::vector<qvV3> box = BoxCornerPoints({{-0.5f, -0.25f, -1.0f}, {0.5f, 0.75f, 0.5f}});
    // An interior point must not change the measures: the box stays 1 × 1 × 1.5 = 1.5, as the last
    // check of this test confirms.
    box.push_back({0.25f, 0.5f, -0.75f});  // inside
    const Case cases[] = {
        {"box", box},
        {"five points",
         {{0.5625f, 0, -0.625f}, {-0.3125f, -0.25f, -0.5625f}, {0.8125f, 0.375f, -0.125f}, {-0.25f, -0.9375f, -0.5f},
          {-0.1875f, 0.75f, -0.5625f}}},
    };
    for (const Case& c : cases) {
        // The hull beside the origin provides the reference volume and centre, so the five-point
        // hull needs no value worked out by hand.
        FormPtr near_hull = MakeHullForm(c.points);
        const float volume = qv_Form_Volume(*near_hull);
        qvV3 near_centre;
        qv_Form_Centre(&near_centre, *near_hull);
        // Every coordinate of both point sets is a multiple of 1/16 and the offsets are whole
        // numbers up to 6000, so the moved points fit a float's 24-bit mantissa exactly. Any
        // difference found below therefore comes from building or measuring the hull, not from
        // moving its points.
        for (const qvV3& offset : {qvV3{300, -200, 100}, qvV3{1000, 2000, -3000}, qvV3{-6000, 4000, 5000}}) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << offset.x);
            std::vector<qvV3> moved = c.points;
            for (qvV3& p : moved) {
                qv_V3_Add(&p, offset);
            }
            FormPtr far_hull = MakeHullForm(moved);
            // The tolerance is relative to the volume, about 1.5e-5 for the box, so a small hull
            // is held to the same accuracy as a large one.
            EXPECT_NEAR(qv_Form_Volume(*far_hull), volume, 1e-5f * volume);
            qvV3 centre, expected;
            qv_Form_Centre(&centre, *far_hull);
            qv_V3_AddTo(&expected, near_centre, offset);
            // The centre gets a wider, absolute tolerance because floats near 6000 are already
            // about 0.0005 apart; 1e-3 allows roughly two such steps.
            EXPECT_V3_NEAR(centre, expected, 1e-3f);
        }
    }
    EXPECT_NEAR(qv_Form_Volume(*MakeHullForm(box)), 1.5f, 1e-6f);
}

TEST(FormMeasure, HalfSpacesHaveNoVolume) {
    FormPtr half = MakeHalfSpaceForm({0, 1, 0}, 0.0f);
    // A general half-space measures 0, while the axis-aligned kind below ends in a fatal error
    // whose message must begin with "Unknown shape". The two kinds are handled differently, so
    // callers can't treat them alike when asking for a volume.
    FormContinuing([&] { EXPECT_EQ(qv_Form_Volume(*half), 0.0f); });
    QV_EXPECT_FATAL_ERROR(
        {
            FormPtr plane = MakeAlignedHalfSpaceForm(0, 1.0f);
            qv_Form_Volume(*plane);
        },
        "^Unknown shape");
}

TEST(FormMeasure, ShapeVolumeAndCentre) {
    ShapePtr shape(qv_Shape_Create(QV_FORM_NULL));
    FormPtr a = MakeBoxForm({{0, 0, 0}, {2, 1, 1}});
    FormPtr b = MakeBoxForm({{4, 0, 0}, {5, 1, 1}});
    shape->AppendForm(a.get());
    shape->AppendForm(b.get());
    // Shape measures read the bounds as well as the forms: they cap the volume and stand in for
    // the centre when no form has volume. They have to be refreshed after the last append and
    // before measuring.
    shape->RefreshBounds();
    EXPECT_FLOAT_EQ(qv_Shape_Volume(shape.get()), 3.0f);
    qvV3 centre;
    qv_Shape_Centre(&centre, *shape);
    // Each form's centre is weighted by its volume: (2 · 1 + 1 · 4.5) / 3 ≈ 2.167 in x. An
    // unweighted mean would give 2.75.
    EXPECT_V3_NEAR(centre, (qvV3{(2.0f * 1.0f + 1.0f * 4.5f) / 3.0f, 0.5f, 0.5f}), 1e-6f);
    // A null shape is accepted and has volume 0.
    EXPECT_EQ(qv_Shape_Volume(nullptr), 0.0f);

    // Overlapping forms count twice, but never more than the bounds hold.
    ShapePtr overlapping(qv_Shape_Create(QV_FORM_NULL));
    FormPtr c = MakeBoxForm({{0, 0, 0}, {1, 1, 1}});
    FormPtr d = MakeBoxForm({{0, 0, 0}, {1, 1, 1}});
    overlapping->AppendForm(c.get());
    overlapping->AppendForm(d.get());
    overlapping->RefreshBounds();
    // The two unit cubes add up to 2, and the 1 × 1 × 1 bounds cut that back to 1.
    EXPECT_FLOAT_EQ(qv_Shape_Volume(overlapping.get()), 1.0f);

    // Forms without volume (a flat hull) have no weighted centre: the centre of the bounds, not NaN.
    ShapePtr flat(qv_Shape_Create(QV_FORM_NULL));
    FormPtr square = MakeHullForm({{0, 0, 0}, {2, 0, 0}, {2, 0, 4}, {0, 0, 4}});
    flat->AppendForm(square.get());
    flat->RefreshBounds();
    qv_Shape_Centre(&centre, *flat);
    EXPECT_V3_NEAR(centre, (qvV3{1, 0, 2}), 1e-6f);
    // The flat hull measured directly also yields a finite centre, although it has no bounds of a
    // shape to fall back on.
    qv_Form_Centre(&centre, *square);
    EXPECT_V3_NEAR(centre, (qvV3{1, 0, 2}), 1e-6f);
}

TEST(FormMeasure, ExtentsAlongADirection) {
    struct Case {
        const char* name;
        FormPtr form;
        qvV3 dir;
        // The interval holds dot products with dir, which is not normalised: the unit cube along
        // {1, -1, 0} spans -1 to 1, where a unit direction would give about ±0.707. Along -y the
        // box from 2 to 5 becomes -5 to -2, and a rounded hull grows by its radius at both ends.
        float min, max;
    };
    Case cases[] = {
        {"box along x", MakeBoxForm({{1, 2, 3}, {4, 5, 6}}), {1, 0, 0}, 1, 4},
        {"box along -y", MakeBoxForm({{1, 2, 3}, {4, 5, 6}}), {0, -1, 0}, -5, -2},
        {"box diagonal", MakeBoxForm({{0, 0, 0}, {1, 1, 1}}), {1, -1, 0}, -1, 1},
        {"rounded hull", MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}), QV_FORM_ROUNDED_POLYHEDRON, 0.25f),
         {0, 0, 1}, -0.25f, 1.25f},
        {"sphere", MakeSphereForm({0, 0, 0}, 2.0f), {0, 1, 0}, -2, 2},
        {"half-space", MakeHalfSpaceForm({0, 1, 0}, 0.0f), {0, 1, 0}, kQvFloatMax, -kQvFloatMax},
    };
    for (const Case& c : cases) {
        float lo, hi;
        qv_Form_ExtentAlong(&lo, &hi, c.dir, *c.form);
        EXPECT_FLOAT_EQ(lo, c.min) << c.name;
        EXPECT_FLOAT_EQ(hi, c.max) << c.name;
    }
    // The shape's interval is the union of its forms': 1 to 4 from the box and -2 to 2 from the
    // sphere give -2 to 4. The half-space reports an inverted interval, minimum above maximum,
    // which is empty and so widens nothing in a union.
    ShapePtr shape(qv_Shape_Create(QV_FORM_NULL));
    shape->AppendForm(cases[0].form.get());
    shape->AppendForm(cases[4].form.get());
    shape->AppendForm(cases[5].form.get());
    float lo, hi;
    qv_Shape_ExtentAlong(&lo, &hi, *shape, {1, 0, 0});
    EXPECT_FLOAT_EQ(lo, -2.0f);
    EXPECT_FLOAT_EQ(hi, 4.0f);
}

TEST(FormMeasure, NearestFeatures) {
    FormPtr box = MakeBoxForm({{0, 0, 0}, {1, 1, 1}});
    // The -9 values can't be mistaken for a result, so the checks below show which outputs were
    // really written.
    int edge = -9, f1 = -9, f2 = -9;
    // The point lies outside the top (y) and far (z) faces but between the ends in x, so the
    // nearest edge is the one along x at y = 1, z = 1. A box has no plane list to index, which is
    // why both face outputs come back as -1.
    EXPECT_EQ(qv_Form_NearestFeature(&edge, &f1, &f2, *box, {0.5f, 1.2f, 1.1f}), 0);
    EXPECT_EQ(qv_BoxEdges[edge].a, 6);  // the edge from corner 6 (0,1,1) to 7 (1,1,1)
    EXPECT_EQ(qv_BoxEdges[edge].b, 7);
    EXPECT_EQ(f1, -1);
    EXPECT_EQ(f2, -1);
    // A point beyond every edge's ends qualifies for none.
    EXPECT_EQ(qv_Form_NearestFeature(&edge, &f1, &f2, *box, {3, 3, 3}), QV_ERR_INVALID_PARAMETER);
    // A failed query still writes the edge index, setting it to 0. Callers have to test the return
    // value, since 0 is also a valid edge.
    EXPECT_EQ(edge, 0);

    FormPtr hull = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}));
    // The point clears the +x face by 0.3 and the +z face by 0.2, so the result is the edge those
    // two share, with f1 as the +x face and f2 as the +z face. ASSERT stops the test on failure,
    // because the outputs are used as array indices next.
    ASSERT_EQ(qv_Form_NearestFeature(&edge, &f1, &f2, *hull, {1.3f, 0.5f, 1.2f}), 0);
    EXPECT_NEAR(hull->poly.planes[f1].n.x, 1.0f, 1e-6f);
    EXPECT_NEAR(hull->poly.planes[f2].n.z, 1.0f, 1e-6f);
    const qvV3& a = hull->poly.points[hull->poly.edges[edge].a];
    const qvV3& b = hull->poly.points[hull->poly.edges[edge].b];
    EXPECT_FLOAT_EQ(a.x, 1.0f);
    EXPECT_FLOAT_EQ(b.z, 1.0f);
    // Different y values show that the edge runs along y. Either end may come first, so the test
    // doesn't say which is lower.
    EXPECT_NE(a.y, b.y);

    FormPtr sphere = MakeSphereForm({0, 0, 0}, 1.0f);
    // A sphere has no edges or faces to name, so the query returns a nonzero status even for a
    // point at its centre.
    EXPECT_EQ(qv_Form_NearestFeature(&edge, &f1, &f2, *sphere, {0, 0, 0}), 69);
}

TEST(FormMeasure, FaceLoopsWalkAroundEachFace) {
    FormPtr hull = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 2, 3}}));
    const qvPolyhedron& poly = hull->poly;
    for (int f = 0; f < poly.num_planes; ++f) {
        int loop[kQvMaxFaceLoop];
        const int count = qv_Poly_FaceLoop(loop, poly, f);
        // ASSERT is needed because count bounds the loop below and is the divisor of its modulo.
        // The separate vertex counter has to agree with the walk.
        ASSERT_EQ(count, 4) << f;
        EXPECT_EQ(qv_Poly_FaceVertexCount(poly, f), 4);
        for (int k = 0; k < count; ++k) {
            // Zero distance to the plane puts each point of the loop on the face being walked.
            EXPECT_NEAR(qv_Plane_SignedDistance(poly.planes[f], poly.points[loop[k]]), 0.0f, 1e-5f);
            // Consecutive points share an edge.
            const int a = loop[k], b = loop[(k + 1) % count];
            bool joined = false;
            for (int e = 0; e < poly.num_edges; ++e) {
                // An edge is stored once with its ends in either order, whereas a walk passes it
                // in the direction of the face, so both orders must match.
                joined = joined || (poly.edges[e].a == a && poly.edges[e].b == b) ||
                         (poly.edges[e].a == b && poly.edges[e].b == a);
            }
            EXPECT_TRUE(joined) << f << ":" << k;
        }
    }
}

TEST(FormMeasure, NearlyParallelFacesMerge) {
    // A box whose top is a shallow roof: two faces 5 degrees apart meeting at a ridge along z.
    const float rise = std::tan(2.5f * kQvDegToRad);
    const std::vector<qvV3> roof = {{0, 0, 0}, {2, 0, 0}, {0, 0, 1}, {2, 0, 1}, {0, 1, 0},
                                    {2, 1, 0}, {0, 1, 1}, {2, 1, 1}, {1, 1 + rise, 0}, {1, 1 + rise, 1}};
    FormPtr still = MakeHullForm(roof);
    // Seven planes are the floor, four walls and two roof halves. Limits of 0 and 4 degrees stay
    // under the 5 between the halves, so the calls return false and leave the hull as it was.
    ASSERT_EQ(still->poly.num_planes, 7);
    EXPECT_FALSE(qv_Form_MergeParallelFaces(still.get(), 0.0f));
    EXPECT_FALSE(qv_Form_MergeParallelFaces(still.get(), 4.0f));
    EXPECT_EQ(still->poly.num_planes, 7);

    FormPtr merged = MakeHullForm(roof);
    ShapePtr shape(qv_Shape_CreateFromForm(merged.get()));
    // A limit of 10 degrees takes in the 5 between the roof halves. The merge edits the form in
    // place: merged, the handle the shape was made from, shows one plane fewer and the two ridge
    // points gone.
    EXPECT_TRUE(qv_Shape_MergeParallelFaces(shape.get(), 10.0f));
    EXPECT_EQ(merged->poly.num_planes, 6);
    EXPECT_EQ(merged->poly.num_points, 8);
    // The merged top settles midway between the eaves at 1 and the ridge at 1 + rise, about 1.022.
    // Reading it from the shape's bounds also shows that the shape-level merge refreshes them.
    EXPECT_NEAR(shape->bounds.max.y, 1.0f + 0.5f * rise, 1e-5f);

    FormPtr sphere = MakeSphereForm({0, 0, 0}, 1.0f);
    EXPECT_FALSE(qv_Form_MergeParallelFaces(sphere.get(), 10.0f));
}

TEST(FormChecksum, EmptyShapeHashesBoundsAndFlags) {
    ShapePtr shape(qv_Shape_Create(QV_FORM_NULL));
    // Bounds and flags are set by hand because a shape without forms has nothing to derive them
    // from, and they are then the only data that reaches the hash.
    shape->bounds = {{1, 2, 3}, {4, 5, 6}};
    shape->flags = 2;
    // The 24 bytes are the six floats of the bounds. The flags follow as 4 more bytes, seeded with
    // the first result, so the order of the two calls is part of the expected value.
    uint32_t expect = ReferenceFnv1(0x1234u, &shape->bounds, 24);  // the host is little-endian
    expect = ReferenceFnv1(expect, &shape->flags, 4);
    QV::SStringNTemplate<char, 256> text;
    EXPECT_EQ(qv_Shape_Checksum(shape.get(), &text, 0x1234u), expect);
    // The text gives the seed in decimal (0x1234 is 4660), then the hash as it stood after the
    // bounds alone. The returned checksum also covers the flags, so it differs from the CB number.
    EXPECT_STREQ(text.CStr(), ("FFH:4660 CB:" + std::to_string(ReferenceFnv1(0x1234u, &shape->bounds, 24)) +
                               " FLGS:2").c_str());
    // With a null shape the seed comes back unchanged, and the text output may be null as well.
    EXPECT_EQ(qv_Shape_Checksum(nullptr, nullptr, 77u), 77u);
}

TEST(FormChecksum, LabelsAndNamesDoNotCountButDataDoes) {
    auto build = [](int label, const char* name, float radius) {
        ShapePtr shape(qv_Shape_Create(QV_FORM_NULL));
        FormPtr sphere = MakeSphereForm({1, 2, 3}, radius);
        sphere->label = label;
        sphere->SetName(name);
        FormPtr hull = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}), QV_FORM_ROUNDED_POLYHEDRON);
        // The shape keeps its own hold on appended forms: the local handles go away when the
        // lambda returns, yet the forms are read through a->forms further down.
        shape->AppendForm(sphere.get());
        shape->AppendForm(hull.get());
        shape->RefreshBounds();
        return shape;
    };
    // Shapes a and b differ in label and name only, so their checksums must match. Shape c repeats
    // a's label and name with a radius of 1.5, so its checksum must differ.
    ShapePtr a = build(1, "left", 1.0f), b = build(2, "right", 1.0f), c = build(1, "left", 1.5f);
    EXPECT_EQ(qv_Shape_Checksum(a.get(), nullptr, 0), qv_Shape_Checksum(b.get(), nullptr, 0));
    EXPECT_NE(qv_Shape_Checksum(a.get(), nullptr, 0), qv_Shape_Checksum(c.get(), nullptr, 0));

    std::ostringstream text;
    // The list keeps the order of appending, so the head is the sphere and its next is the rounded
    // hull.
    const uint32_t h = qv_Form_Checksum(*a->forms, &text, 0);
    const std::string described = text.str();
    // rfind with position 0 can match only at the very start, which makes this a prefix test that
    // doesn't scan the rest of the text.
    EXPECT_EQ(described.rfind("F1 t=5 d=0 cmf=1 cef=0 b=", 0), 0u) << described;
    EXPECT_NE(described.find(" r="), std::string::npos);
    // A separate stream builds the expected hash text: lower-case hexadecimal without padding,
    // closed by a space so that a longer number can't match.
    std::ostringstream hex;
    hex << " FH:" << std::hex << h << ' ';
    EXPECT_NE(described.find(hex.str()), std::string::npos) << described;

    std::ostringstream rounded;
    qv_Form_Checksum(*a->forms->next, &rounded, 0);
    // The radius 0.1 is what MakeHullForm gives a rounded hull when no radius is passed, as in
    // build above. Only the presence of each key is checked, not their order.
    for (const char* key : {" np=8 ne=", " r=0.1", " pa=", " ea="}) {
        EXPECT_NE(rounded.str().find(key), std::string::npos) << key << " in " << rounded.str();
    }
}

// Point, ray, line and plane queries on collision forms and shapes.
TEST(FormQuery, PointsInsideEachKind) {
    struct Case {
        const char* name;
        FormPtr form;
        qvV3 point;
        bool inside;
    };
    // Points on the surface count as inside for boxes, spheres and capsules, but not for the
    // general half-space. X_MINUS with 3 holds the points where -x stays below 3, so -2.9 is in
    // and -3.1 is out. For the rounded corner, 0.1 past the cube on each axis is 0.173 away,
    // within the radius 0.2, while 0.13 on each axis is 0.225 away and outside.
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
    // One containing form is enough: {1.5, 0, 0} is outside the box but 0.5 from the sphere's
    // centre, whereas {0.5, 2, 0} is outside both.
    ShapePtr shape(qv_Shape_Create(QV_FORM_NULL));
    shape->AppendForm(cases[1].form.get());
    shape->AppendForm(cases[5].form.get());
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
    // The radii bracket the true distance for each kind of nearest feature: 0.5 to a face, 0.3·√2
    // ≈ 0.424 to an edge and 0.2·√3 ≈ 0.346 to a corner. A radius equal to the distance counts as
    // within. The first row shows that an interior point needs no radius at all.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, 0.0f, true},  {{1.5f, 0.5f, 0.5f}, 0.49f, false}, {{1.5f, 0.5f, 0.5f}, 0.5f, true},
        {{1.3f, 1.3f, 0.5f}, 0.4f, false}, {{1.3f, 1.3f, 0.5f}, 0.45f, true},  {{1.2f, 1.2f, 1.2f}, 0.3f, false},
        {{1.2f, 1.2f, 1.2f}, 0.36f, true}, {{-2, 0.5f, 0.5f}, 1.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_Hull_PointWithin(cube->poly, c.p, c.r, nullptr), c.within) << c.p.x << "," << c.p.y << " r " << c.r;
    }
    qvV3 nearest;
    // The nearest point keeps the coordinates that already lie within the cube and clamps the
    // others: one for a face, two for the edge case below. ASSERT guards it because nearest is
    // read straight after.
    ASSERT_TRUE(qv_Hull_PointWithin(cube->poly, {1.2f, 0.5f, 0.4f}, 0.3f, &nearest));
    EXPECT_V3_NEAR(nearest, (qvV3{1, 0.5f, 0.4f}), 1e-6f);
    ASSERT_TRUE(qv_Hull_PointWithin(cube->poly, {1.2f, 1.2f, 0.5f}, 0.3f, &nearest));
    EXPECT_V3_NEAR(nearest, (qvV3{1, 1, 0.5f}), 1e-6f);
}

TEST(FormQuery, LargeHullsUseScratchMemory) {
    // 600 points on a sphere: beyond the 512 kept on the stack.
    FormPtr ball = MakeHullForm(SpherePoints(600, 5, 1.0f));
    // Building a hull may drop points, so this makes sure that enough survive to pass the stack
    // limit; otherwise the checks below would test the ordinary path.
    ASSERT_GT(ball->poly.num_points, 512);
    EXPECT_TRUE(qv_Hull_PointWithin(ball->poly, {1.05f, 0, 0}, 0.1f, nullptr));
    EXPECT_FALSE(qv_Hull_PointWithin(ball->poly, {1.3f, 0, 0}, 0.1f, nullptr));
    FormPtr rounded = MakeHullForm(SpherePoints(600, 5, 1.0f), QV_FORM_ROUNDED_POLYHEDRON, 0.1f);
    // The flat faces lie slightly inside the unit sphere and the rounding adds 0.1, so the surface
    // reaches out to about 1.1. The probes at 1.05 and 1.2 leave room for the facets on either
    // side.
    EXPECT_TRUE(qv_Form_ContainsPoint(*rounded, {0, 1.05f, 0}));
    EXPECT_FALSE(qv_Form_ContainsPoint(*rounded, {0, 1.2f, 0}));
}

TEST(FormQuery, RaysAgainstEachKind) {
    struct Case {
        const char* name;
        FormPtr form;
        qvRay ray;
        // The result is 0 for a miss, -1 for a start inside the form and positive for a hit, where
        // boxes and cuboids tell their faces apart by number. In this table -2 stands for any
        // positive value.
        int result;
        // The parameter t counts in lengths of delta, not in units of distance: from x = -5 with a
        // delta of 5, the plane at x = -3 is met at 2 / 5 = 0.4. An unbounded ray may exceed 1,
        // like the box hit at 5. For the rounded edge, the ray passes 0.2 above it and meets the
        // radius 0.25 at √(0.0625 - 0.04) = 0.15 beyond z = 1, so t = (3 - 1.15) / 4 = 0.4625.
        float t;
        qvV3 normal;
    };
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
        float t = -9;
        qvV3 point, normal;
        const int result = qv_Form_RayIntersect(*c.form, c.ray, &t, &point, &normal);
        if (c.result == -2) {  // any face: the index depends on the hull build
            EXPECT_GT(result, 0) << c.name;
        } else {
            EXPECT_EQ(result, c.result) << c.name;
        }
        // Outputs are compared on hits and inside starts alone; for a miss the table's t and
        // normal are placeholders.
        if (result != 0) {
            EXPECT_NEAR(t, c.t, 1e-5f) << c.name;
            EXPECT_V3_NEAR(normal, c.normal, 1e-5f) << c.name;
            qvV3 expect_point;
            // The reported point has to agree with t, so the expected one is start + t · delta.
            // For a start inside, t is 0 and the point is the start itself.
            qv_V3_AddScaledTo(&expect_point, c.ray.start, c.ray.delta, c.t);
            EXPECT_V3_NEAR(point, expect_point, 1e-5f) << c.name;
        }
        // Each output pointer is optional, and leaving them all out must not change the result.
        EXPECT_EQ(qv_Form_RayIntersect(*c.form, c.ray, nullptr, nullptr, nullptr), result) << c.name;
    }
}

TEST(FormQuery, ShapeRaysReportTheNearestForm) {
    ShapePtr shape(qv_Shape_Create(QV_FORM_NULL));
    // The far sphere is appended first, so a query that stopped at the first form it hit would
    // report 9 / 20 = 0.45 instead of the box's 6 / 20 = 0.3.
    FormPtr far = MakeSphereForm({0, 0, 5}, 1.0f);
    FormPtr near = MakeBoxForm({{-1, -1, 1}, {1, 1, 2}});
    FormPtr around = MakeSphereForm({0, 0, 0}, 0.5f);
    shape->AppendForm(far.get());
    shape->AppendForm(near.get());
    qvRay ray = {{0, 0, -5}, {0, 0, 20}, false};
    float t;
    qvV3 point, normal;
    ASSERT_TRUE(qv_Shape_RayIntersect(*shape, ray, &t, &point, &normal));
    EXPECT_FLOAT_EQ(t, 0.3f);
    EXPECT_V3_NEAR(point, (qvV3{0, 0, 1}), 1e-5f);
    EXPECT_V3_EXACT(normal, (qvV3{0, 0, -1}));

    // Starting inside a sphere: the point is the start and the normal the reversed ray direction.
    shape->AppendForm(around.get());
    // The start is 0.1 from the centre of a sphere of radius 0.5. The delta {0, 3, 4} has length
    // 5, so the reversed unit direction is {0, -0.6, -0.8}.
    ray = {{0, 0.1f, 0}, {0, 3, 4}, false};
    ASSERT_TRUE(qv_Shape_RayIntersect(*shape, ray, &t, &point, &normal));
    EXPECT_FLOAT_EQ(t, 0.0f);
    EXPECT_V3_EXACT(point, ray.start);
    EXPECT_V3_NEAR(normal, (qvV3{0, -0.6f, -0.8f}), 1e-6f);

    // The segment ends at z = 1.5, inside the box, but it enters the small sphere at z = -0.5
    // first, and that nearer point is the one returned.
    EXPECT_TRUE(qv_Shape_SegmentHit(&point, {0, 0, -5}, *shape, {0, 0, 1.5f}));
    EXPECT_V3_NEAR(point, (qvV3{0, 0, -0.5f}), 1e-5f);
    EXPECT_FALSE(qv_Shape_SegmentHits({3, 3, -5}, *shape, {3, 3, 9}));
    EXPECT_TRUE(qv_Shape_SegmentHits2({0, 0, -5}, *shape, {0, 0, 9}));
    // The far sphere spans z from 4 to 6. Coming from 9, a segment to 0 reaches it and one to 7
    // stops short, so segments don't extend beyond their ends.
    EXPECT_TRUE(qv_Form_SegmentHits({0, 0, 9}, *far, {0, 0, 0}));
    EXPECT_FALSE(qv_Form_SegmentHits({0, 0, 9}, *far, {0, 0, 7}));
}

TEST(FormQuery, LinesMeetFormsEitherWay) {
    FormPtr box = MakeBoxForm({{0, 0, 0}, {1, 1, 1}});
    // A line extends both ways from its start: this one begins at x = 5 and points away from the
    // box, yet still meets it.
    EXPECT_TRUE(qv_Form_LineIntersects({5, 0.5f, 0.5f}, *box, {1, 0, 0}));
    EXPECT_TRUE(qv_Form_LineIntersects({5, 0.5f, 0.5f}, *box, {-1, 0.01f, 0}));
    EXPECT_FALSE(qv_Form_LineIntersects({5, 2, 0.5f}, *box, {1, 0, 0}));
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 1.0f);
    EXPECT_TRUE(qv_Form_LineIntersects({0.5f, 0.5f, -10}, *sphere, {0, 0, 1}));
    // The line passes the centre at √(0.81 + 0.81) ≈ 1.27, outside the radius 1; the one before
    // passes at about 0.71.
    EXPECT_FALSE(qv_Form_LineIntersects({0.9f, 0.9f, -10}, *sphere, {0, 0, 1}));
    FormPtr floor = MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Y_PLUS, 0.0f);
    // Only a line that runs parallel to the surface and outside the solid can miss a half-space.
    // The slightest slope, 0.1 in the next check, brings it in at one end or the other.
    EXPECT_FALSE(qv_Form_LineIntersects({0, 5, 0}, *floor, {1, 0, 1}));
    EXPECT_TRUE(qv_Form_LineIntersects({0, 5, 0}, *floor, {1, 0.1f, 1}));
    FormPtr tilted = MakeHalfSpaceForm({0.6f, 0.8f, 0}, 0.0f);
    // The direction is perpendicular to the normal (0.8 · 0.6 - 0.6 · 0.8 = 0), and the start lies
    // 0.8 · 5 = 4 outside, so the line stays clear.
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
    // The half-space is y ≤ 1. Touching means that some part of the form reaches into it, while
    // crossing means that the form reaches the plane y = 1 itself.
    const qvPlane y_below_1 = {{0, 1, 0}, 1.0f};
    // Contact at a single point counts for both queries: the grazing sphere bottoms out at y = 1
    // and the tetrahedron peaks there. An aligned half-space with an opposite normal and d = -0.5
    // is y ≥ 0.5, which overlaps y ≤ 1; with d = -2 it is y ≥ 2 and lies apart. Parallel
    // half-spaces are reported as not crossing even when they overlap.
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
    // The shape starts with the box above the plane, which neither touches nor crosses. Appending
    // the box that spans it turns both answers true, so one form is enough.
    ShapePtr shape(qv_Shape_CreateFromForm(cases[2].form.get()));
    EXPECT_FALSE(qv_Shape_TouchesHalfSpace(*shape, y_below_1));
    shape->AppendForm(cases[1].form.get());
    EXPECT_TRUE(qv_Shape_TouchesHalfSpace(*shape, y_below_1));
    EXPECT_TRUE(qv_Shape_CrossesPlane(*shape, y_below_1));
}

TEST(FormQuery, PlacedPointsAndCorners) {
    FormPtr hull = MakeHullForm({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    // The output array needs room for every point of the hull, four for this tetrahedron.
    qvV3 placed[4];
    qv_Points_Transform(placed, hull->poly, Translation({1, 2, 3}));
    // The expected values come from the hull's own point list, since building the hull may reorder
    // the input points.
    EXPECT_V3_EXACT(placed[0], (qvV3{hull->poly.points[0].x + 1, hull->poly.points[0].y + 2,
                                      hull->poly.points[0].z + 3}));
    qvV3 corners[8];
    qv_Box_Corners(corners, Translation({10, 0, 0}), {{0, 0, 0}, {1, 2, 3}});
    EXPECT_V3_EXACT(corners[0], (qvV3{10, 0, 0}));
    // The bits of a corner's index choose its sides: bit 0 for x, bit 1 for y, bit 2 for z. Index
    // 6 is binary 110, so it takes minimum x with maximum y and z, giving {0 + 10, 2, 3}.
    EXPECT_V3_EXACT(corners[6], (qvV3{10, 2, 3}));
    EXPECT_V3_EXACT(corners[7], (qvV3{11, 2, 3}));
    qvPlane plane;
    // A minus axis flips the normal and leaves d as given, so the solid side is -z ≤ 4, which
    // means z ≥ -4.
    qv_Plane_FromAligned(&plane, QV_FORM_AXIS_Z_MINUS, 4.0f);
    EXPECT_V3_EXACT(plane.n, (qvV3{0, 0, -1}));
    EXPECT_EQ(plane.d, 4.0f);
}
