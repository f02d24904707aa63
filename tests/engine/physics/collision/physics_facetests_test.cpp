// Face tests: rays, segments and lines against faces and lists (culling, limits, edge tolerances, filters),
// spheres, capsules, polyhedra and boxes against faces, the form and shape dispatch and the plane tests.
#include "physics_LevelFaces.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/maths/form_test_util.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_FaceTests.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

namespace qv_facetests_test {

// The geometry comes from the shared triangle helper and only the material is added here. The face
// keeps a bare pointer, so the material has to outlive every face and list entry made from it.
// Three corners on one line give a normal that is not finite, which the random box test has to
// filter out.
qvFace MakeFace(const qvV3& a, const qvV3& b, const qvV3& c, QV::Material* material = nullptr) {
    qvFace face = qv_physics_test::TriangleFace(a, b, c);
    face.material = material;
    return face;
}

// The ground: a right triangle in y = 0 facing +y, legs of 4 along x and z.
qvFace Ground(QV::Material* material = nullptr) { return MakeFace({0, 0, 0}, {0, 0, 4}, {4, 0, 0}, material); }

// Each row gives a ray as start plus direction, and t is counted in lengths of that direction:
// from y = 1 with a step of -2 the ground is met at t = 0.5. The two "short" rows bracket the end
// tolerance of 1.0001: t = 1.00005 still counts, 1.0002 does not. Points exactly on an edge or
// corner belong to the face, while 0.01 outside does not.
TEST(FaceRays, CullingLimitsAndEdgeTolerances) {
    const qvFace ground = Ground();
    const struct {
        const char* what;
        qvV3 start, direction;
        bool twoSided;
        bool hit;
        float t;
    } cases[] = {
        {"straight down", {1, 1, 1}, {0, -2, 0}, false, true, 0.5f},
        {"parallel", {1, 1e-7f, 1}, {1, -2e-7f, 0}, true, false, 0},
        {"from behind, one side", {1, -1, 1}, {0, 2, 0}, false, false, 0},
        {"from behind, two sides", {1, -1, 1}, {0, 2, 0}, true, true, 0.5f},
        {"ending on the face", {1, 1, 1}, {0, -1, 0}, false, true, 1.0f},
        {"0.00005 short", {1, 1, 1}, {0, -1.0f / 1.00005f, 0}, false, true, 1.00005f},
        {"0.0002 short", {1, 1, 1}, {0, -1.0f / 1.0002f, 0}, false, false, 0},
        {"on an edge", {0, 1, 2}, {0, -2, 0}, false, true, 0.5f},
        {"on the slanted edge", {2, 1, 2}, {0, -2, 0}, false, true, 0.5f},
        {"on a corner", {4, 1, 0}, {0, -2, 0}, false, true, 0.5f},
        {"just beside an edge", {-0.01f, 1, 2}, {0, -2, 0}, false, false, 0},
        {"beyond the slanted edge", {2.1f, 1, 2.1f}, {0, -2, 0}, false, false, 0},
    };
    for (const auto& c : cases) {
        // The limit goes in as the farthest t allowed and comes back as the t of the hit, so it
        // must be set afresh for every row. Carried over, a hit at 0.5 would make the next ray end
        // there.
        float limit = kQvFaceRay_SegmentLimit;
        qvV3 point{};
        const int hit = qv_Face_RayIntersect(c.start, c.direction, ground, &point, &limit, c.twoSided);
        EXPECT_EQ(hit != 0, c.hit) << c.what;
        // The values are compared only when a hit was both expected and found, so a wrong hit or
        // miss gives one failure instead of three.
        if (hit && c.hit) {
            EXPECT_NEAR(limit, c.t, 1e-5f) << c.what;
            EXPECT_NEAR(point.y, 0.0f, 1e-5f) << c.what;
        }
    }
    // A double-sided material is hit from behind without the switch.
    QV::Material twoSided("two sided");
    // The call below leaves the two-sided argument at its default, so the flag on the material is
    // the one thing that lets this ray in from behind.
    twoSided.mFlags = QV::kMaterialFlag_DoubleSided;
    float limit = kQvFaceRay_SegmentLimit;
    EXPECT_NE(qv_Face_RayIntersect({1, -1, 1}, {0, 2, 0}, Ground(&twoSided), nullptr, &limit), 0);
    // Ray records: segments end at 1.0001, infinite rays do not.
    const qvFaceRay far{{1, 10, 1}, {0, -1, 0}, 0};
    // The ray would need t = 10 to reach the ground from y = 10. With 0 in the last field it ends
    // long before that; the same start and direction with 1 there go on to the hit.
    EXPECT_EQ(qv_Face_RayRecordIntersect(ground, far), 0);
    EXPECT_NE(qv_Face_RayRecordHits(ground, {far.start, far.direction, 1}), 0);
}

// The two faces lie at y = 0 and y = 1 with different filter words, so each query can be told
// apart by which face it returns and at what t.
TEST(FaceRays, ListsGiveTheNearestAcceptedHitAndLinesTheFirstInOrder) {
    QV::Material one("one"), two("two");
    one.mRayFilter = 1;
    two.mRayFilter = 2;
    qvFaceList* list = qv_FaceList_Create(4, 0);
    qvFace high = Ground(&one);
    for (qvV3& v : high.vertices) v.y = 1.0f;
    // The plane has to follow the vertices by hand: lifting the face leaves its normal alone but
    // moves its distance from 0 to 1.
    high.planeDistance = 1.0f;
    const qvFace low = Ground(&two);
    // The lower face goes in first so that list order and nearness disagree for a ray from above:
    // index 1 is nearer than index 0. An answer that just took the first face would be caught.
    qv_FaceList_Append(list, low);
    qv_FaceList_Append(list, high);
    // From y = 3 with a step of -4, the upper face is met at t = (3 - 1) / 4 = 0.5 and the lower
    // one at 3 / 4 = 0.75.
    const qvFaceRay down{{1, 3, 1}, {0, -4, 0}, 0};
    qvFace* hit = nullptr;
    float limit = 0;
    qvV3 point{};
    ASSERT_NE(qv_FaceList_RayIntersect(list, down, nullptr, &hit, &limit, &point), 0);
    EXPECT_EQ(hit, qv_FaceList_At(list, 1));
    EXPECT_FLOAT_EQ(limit, 0.5f);
    EXPECT_FLOAT_EQ(point.y, 1.0f);
    // A material filter rejects the nearer face: the limit goes back to the last accepted hit.
    const qvFaceRayFilter onlyTwo{kQvFaceFilter_Material, 3, 2, 0, 0};
    // The filter takes the material carrying 2 and refuses the one carrying 1. The refused hit at
    // 0.5 must not shorten the ray, or the accepted face at 0.75 would be lost.
    ASSERT_NE(qv_FaceList_RayIntersect(list, down, &onlyTwo, &hit, &limit, &point), 0);
    EXPECT_EQ(hit, qv_FaceList_At(list, 0));
    EXPECT_FLOAT_EQ(limit, 0.75f);
    // The owner filter reads the owner lump's word.
    QV::Lump owner("owner");
    owner.ownerType = 32;
    // The owner is set on the entry inside the list, since the local face was only the source for
    // it. The lump lives until the end of the test, after the list is freed.
    qv_FaceList_At(list, 0)->owner = &owner;
    const qvFaceRayFilter vehicles{kQvFaceFilter_Owner | kQvFaceFilter_Material, 3, 2, 0xFF, 17};
    // With both flags set a face has to pass both checks. The lower face has the right material
    // but owner type 32 where 17 is asked for, and the upper face already fails on its material,
    // so nothing is left.
    EXPECT_EQ(qv_FaceList_RayIntersect(list, down, &vehicles, &hit, &limit, &point), 0);
    // From below the faces are culled, unless a filter flag word (any) makes the test two-sided.
    const qvFaceRay up{{1, -1, 1}, {0, 4, 0}, 0};
    EXPECT_EQ(qv_FaceList_RayIntersectSimple(up, list, &hit, &limit), 0);
    // The value 4 names neither of the filters used above and the other words are zero, so no face
    // is refused and only the change to two-sided testing remains.
    const qvFaceRayFilter twoSided{4, 0, 0, 0, 0};
    ASSERT_NE(qv_FaceList_RayIntersect(list, up, &twoSided, &hit, &limit, nullptr), 0);
    // Going up from y = -1 by 4, the lower face is now the nearer one, at t = 0.25 against 0.5.
    EXPECT_EQ(hit, qv_FaceList_At(list, 0));
    // This call takes an end point, not a direction: the segment runs from y = -1 to y = 3. It
    // also accepts faces from behind, without any filter.
    EXPECT_TRUE(qv_FaceList_SegmentHit({1, -1, 1}, list, {1, 3, 1}, &point));
    EXPECT_FLOAT_EQ(point.y, 0.0f);
    // Lines run both ways, and the list answer is the first face in list order.
    float t = 0;
    // The line starts at y = 3 and points up, so the face at y = 1 lies behind the start and t is
    // negative: 3 - 2 = 1.
    ASSERT_TRUE(qv_Face_LineIntersect({1, 3, 1}, {0, 1, 0}, high, &point, &t));
    EXPECT_FLOAT_EQ(t, -2.0f);
    // The upper face is closer to the start, at t = -2 against -3, yet index 0 is returned because
    // lines do not look for the nearest. A line along x, checked next, is parallel to both faces
    // and finds none.
    EXPECT_EQ(qv_FaceList_LineIntersect({1, 3, 1}, list, {0, 1, 0}, &point), qv_FaceList_At(list, 0));
    EXPECT_EQ(qv_FaceList_LineIntersect({1, 3, 1}, list, {1, 0, 0}, &point), nullptr);
    qv_FaceList_Free(list);
}

// A distance equal to the radius counts as contact, as the first row shows. Beside the corner the
// centre is sqrt(0.09 + 0.09), about 0.424, away, which lies between the radii 0.4 and 0.45. The
// last centre is only 0.1 above the plane but about 1.41 beyond the slanted edge, so a test of the
// plane alone would wrongly accept it.
TEST(FacePrimitives, SpheresMeetTheFaceItsEdgesAndItsCorners) {
    const qvFace ground = Ground();
    const struct {
        qvV3 centre;
        float radius;
        bool contact;
    } cases[] = {
        {{1, 0.5f, 1}, 0.5f, true},     {{1, 0.5f, 1}, 0.49f, false},  // over the middle
        {{-0.3f, 0, 1}, 0.5f, true},    {{-0.3f, 0, 1}, 0.25f, false}, // beside an edge
        {{-0.3f, 0, -0.3f}, 0.45f, true}, {{-0.3f, 0, -0.3f}, 0.4f, false},  // beside a corner
        {{3, 0.1f, 3}, 0.5f, false},                                   // beyond the slanted edge
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv_Face_IntersectsSphere(ground, c.centre, c.radius), c.contact)
            << c.centre.x << " " << c.centre.y << " " << c.centre.z << " r " << c.radius;
    }
    // Starting from -1, a value no distance can have, proves that the call wrote the result. The
    // centre is below the face, so the 0.25 also shows that the distance is given without a sign.
    float distance = -1;
    EXPECT_TRUE(qv_Face_IntersectsSphereDistance({1, -0.25f, 1}, ground, 0.5f, &distance));
    EXPECT_FLOAT_EQ(distance, 0.25f);
    // The looser test takes each edge plane alone: the corner case above passes it.
    EXPECT_TRUE(qv_Face_IntersectsSphereDistance({-0.3f, 0, -0.3f}, ground, 0.4f, nullptr));
    // Here the centre is 0.6 outside a single edge plane with a radius of 0.5, which even the
    // looser test refuses.
    EXPECT_FALSE(qv_Face_IntersectsSphereDistance({-0.6f, 0, 1}, ground, 0.5f, nullptr));
}

// Neither answer is known in advance; each random case only asks whether both methods agree. The
// case number is printed on failure, and the fixed seed brings the same case back in the same
// build.
TEST(FacePrimitives, BoxSeparatingAxesAgreeWithTheClippedBoxTest) {
    // Two exact tests of a triangle against a placed box: the separating axes of one face and the clipping
    // of the face-list test must give the same answers.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    std::uniform_real_distribution<float> angle(0.0f, 180.0f);
    qvFaceList* list = qv_FaceList_Create(1, 0);
    int contacts = 0;
    for (int i = 0; i < 2000; ++i) {
        const qvFace face = MakeFace({coordinate(random), coordinate(random), coordinate(random)},
                                     {coordinate(random), coordinate(random), coordinate(random)},
                                     {coordinate(random), coordinate(random), coordinate(random)});
        // A triangle without area has no usable normal, so neither method could give a meaningful
        // answer for it.
        if (!std::isfinite(face.normal.x)) continue;
        const qvM34 placement = Placement({coordinate(random), coordinate(random), coordinate(random) + 0.1f}, angle(random),
                                          {coordinate(random) * 0.5f, coordinate(random) * 0.5f, coordinate(random) * 0.5f});
        // The three half sizes differ, so mixing up two box axes in either method would change
        // some answers.
        const qvBox box{{-0.5f, -0.3f, -0.7f}, {0.5f, 0.3f, 0.7f}};
        // The list has room for one face; setting its count back to zero reuses that room for
        // every case.
        list->count = 0;
        qv_FaceList_Append(list, face);
        const bool axes = qv_Face_IntersectsBox(face, box, placement);
        EXPECT_EQ(axes, qv_FaceList_IntersectsBox(box, list, &placement)) << i;
        contacts += axes ? 1 : 0;
    }
    // Agreement alone would also hold if both methods always said no, or always yes. These bounds
    // make sure that both answers really occur.
    EXPECT_GT(contacts, 100);
    EXPECT_LT(contacts, 1900);
    qv_FaceList_Free(list);
}

// The capsules have a radius of 0.5, and each row needs a different part of the test. At height
// 0.6 the gap is 0.1, so only the margin of 0.2 closes it. The upright capsule through the middle
// has both ends 3 away from the plane and is found by its axis alone. The one at x = -0.3 never
// pierces the face and is found by its distance to the edge.
TEST(FacePrimitives, CapsulesMeetByEdgesAxisAndEnds) {
    const qvFace ground = Ground();
    const struct {
        const char* what;
        qvV3 end0, end1;
        float margin;
        bool contact;
    } cases[] = {
        {"lying on it, within the radius", {1, 0.2f, 1}, {2, 0.2f, 1}, 0, true},
        {"lying above it", {1, 0.6f, 1}, {2, 0.6f, 1}, 0, false},
        {"above it, within the margin", {1, 0.6f, 1}, {2, 0.6f, 1}, 0.2f, true},
        {"its axis through the face", {1, -3, 1}, {1, 3, 1}, 0, true},
        {"across an edge, beside the face", {-0.3f, -2, 2}, {-0.3f, 2, 2}, 0, true},
        {"far beside the face", {-1, -2, 2}, {-1, 2, 2}, 0, false},
    };
    for (const auto& c : cases) {
        FormPtr capsule = MakeCapsuleForm(c.end0, c.end1, 0.5f);
        const qvM34 identity = Translation({0, 0, 0});
        EXPECT_EQ(qv_Face_IntersectsCapsule(ground, *capsule, nullptr, identity, c.margin), c.contact) << c.what;
        // A null third argument and an explicit identity have to mean the same.
        EXPECT_EQ(qv_Face_IntersectsCapsule(ground, *capsule, &identity, identity, c.margin), c.contact) << c.what;
        // Placed elsewhere by the placement, the same capsule in its own frame.
        const qvM34 moved = Translation({0, 5, 0});
        // The ends are lowered by 5 and the placement raises them again: 0.2 becomes -4.8 and then
        // 0.2. The answer must match the unplaced capsule, or the placement was ignored or applied
        // the wrong way.
        FormPtr lifted = MakeCapsuleForm({c.end0.x, c.end0.y - 5, c.end0.z}, {c.end1.x, c.end1.y - 5, c.end1.z}, 0.5f);
        EXPECT_EQ(qv_Face_IntersectsCapsule(ground, *lifted, nullptr, moved, c.margin), c.contact) << c.what << " placed";
    }
}

TEST(FaceForms, DispatchByKindWithPlacementsAndMargins) {
    const qvFace ground = Ground();
    qvFaceList* list = qv_FaceList_Create(2, 0);
    qv_FaceList_Append(list, MakeFace({10, 0, 10}, {10, 0, 11}, {11, 0, 10}));  // far away: never the answer
    qv_FaceList_Append(list, ground);
    // All five forms are sized to reach exactly 0.5 below their own origin, for example 0.4 plus a
    // rounding of 0.1 for the last one. The same placements therefore suit them all: 0.25 cuts the
    // face, 0.505 leaves a gap of 0.005 and 0.7 a gap of 0.2.
    const qvBox unit{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    FormPtr box = MakeBoxForm(unit);
    FormPtr hull = MakeHullForm(BoxCornerPoints(unit));
    FormPtr sphere = MakeSphereForm({0, 0, 0}, 0.5f);
    FormPtr capsule = MakeCapsuleForm({-0.3f, 0, 0}, {0.3f, 0, 0}, 0.5f);
    FormPtr rounded = MakeHullForm(BoxCornerPoints({{-0.4f, -0.4f, -0.4f}, {0.4f, 0.4f, 0.4f}}), QV_FORM_ROUNDED_POLYHEDRON, 0.1f);
    const struct {
        const char* what;
        qvForm* form;
    } forms[] = {{"box", box.get()}, {"hull", hull.get()}, {"sphere", sphere.get()}, {"capsule", capsule.get()},
                 {"rounded", rounded.get()}};
    for (const auto& f : forms) {
        const qvM34 crossing = Translation({1, 0.25f, 1});
        const qvM34 above = Translation({1, 0.505f, 1});
        const qvM34 clear = Translation({1, 0.7f, 1});
        EXPECT_TRUE(qv_DynFace_IntersectsForm(ground, *f.form, &crossing)) << f.what;
        EXPECT_FALSE(qv_DynFace_IntersectsForm(ground, *f.form, &clear)) << f.what;
        EXPECT_TRUE(qv_FaceList_IntersectsForm(*f.form, list, &crossing, 0.0f)) << f.what;
        EXPECT_FALSE(qv_FaceList_IntersectsForm(*f.form, list, &clear, 0.0f)) << f.what;
        // The list dispatch takes the placement together with its inverse, and the two must belong
        // to the same matrix.
        qvM34 inverse;
        qv_M34_Invert(&inverse, crossing);
        EXPECT_TRUE(FaceListToFormIntersection(list, *f.form, inverse, crossing)) << f.what;
        // 0.005 above the face: the list margin of shapes (0.01) reaches it where the form grows by it.
        ShapePtr shape(qv_Shape_Create(0));
        shape->AppendForm(f.form);
        // The bounds are brought up to date after the append, so that they cover the new form
        // before the shape is tested.
        shape->UpdateBounds(false);
        // The hull and the rounded hull are tested without the list margin, so the gap of 0.005
        // stays a miss for them while the other three forms report contact.
        const bool grows = f.form == box.get() || f.form == sphere.get() || f.form == capsule.get();
        EXPECT_EQ(qv_FaceList_IntersectsShape(list, *shape, &above), grows) << f.what;
        EXPECT_TRUE(qv_DynFace_IntersectsShape(ground, *shape, &crossing)) << f.what;
    }
    // An oriented box works in the list dispatch only; planes in neither. Each answers false.
    FormPtr cuboid = MakeCuboidForm(unit, Translation({0, 0.2f, 0}));
    FormPtr plane = MakeHalfSpaceForm({0, 1, 0}, 0);
    FormPtr aligned = MakeAlignedHalfSpaceForm(QV_FORM_AXIS_Y_PLUS, 0);
    const qvM34 at = Translation({1, 0, 1});
    qvM34 back;
    qv_M34_Invert(&back, at);
    EXPECT_TRUE(FaceListToFormIntersection(list, *cuboid, back, at));
    EXPECT_FALSE(qv_DynFace_IntersectsForm(ground, *cuboid, &at));
    EXPECT_FALSE(FaceListToFormIntersection(list, *plane, back, at));
    EXPECT_FALSE(FaceListToFormIntersectionMargin(list, *aligned, back, at, 0.01f));
    EXPECT_FALSE(qv_DynFace_IntersectsForm(ground, *plane, &at));
    qv_FaceList_Free(list);
}

TEST(FaceForms, ActiveShapesLeaveOutDisabledFormsAndGroups) {
    qvFaceList* list = qv_FaceList_Create(1, 0);
    qv_FaceList_Append(list, Ground());
    ShapePtr shape(qv_Shape_Create(0));
    // Only this box cuts the ground; the other one is more than 5 above it. Every change of answer
    // below thus comes from the state of this one form. Both raw pointers stay usable after their
    // release because the shape keeps a reference.
    qvForm* near = qv_Form_CreateBoxFromBounds({{0.5f, -0.5f, 0.5f}, {1.5f, 0.5f, 1.5f}});
    qvForm* far = qv_Form_CreateBoxFromBounds({{0.5f, 5, 0.5f}, {1.5f, 6, 1.5f}});
    shape->AppendForm(far);
    shape->AppendForm(near);
    far->Release();  // the shape holds them now
    near->Release();
    shape->UpdateBounds(false);
    EXPECT_TRUE(qv_FaceList_IntersectsActiveShape(*shape, list, nullptr));
    near->disabled = 1;
    EXPECT_FALSE(qv_FaceList_IntersectsActiveShape(*shape, list, nullptr));
    EXPECT_TRUE(qv_FaceList_IntersectsShape(list, *shape, nullptr));  // the plain shape test takes every form
    near->disabled = 0;
    // The exclusion flag has no effect while the world mask is unset. Once it is set, 0x8000 takes
    // the form out of the active test and 0x4000 does not.
    near->collision_exclusion_flags = 0x8000;
    EXPECT_TRUE(qv_FaceList_IntersectsActiveShape(*shape, list, nullptr));
    // The world collision mask cannot be turned off again in this process.
    QV_RUN_IN_CHILD({
        qv_Physics_SetWorldCollisionMask();
        QV_CHILD_CHECK(!qv_FaceList_IntersectsActiveShape(*shape, list, nullptr));
        near->collision_exclusion_flags = 0x4000;
        QV_CHILD_CHECK(qv_FaceList_IntersectsActiveShape(*shape, list, nullptr));
    });
    qv_FaceList_Free(list);
}

// The faces lie at 0, at 2, and sloping from 0 to 2, so a plane at height 1 separates the three
// situations.
TEST(FacePlanes, BelowAndStraddling) {
    const qvFace ground = Ground();
    qvFace high = ground;
    for (qvV3& v : high.vertices) v.y = 2.0f;
    qvFace slanted = MakeFace({0, 0, 0}, {0, 2, 4}, {4, 2, 0});
    qvFaceList* list = qv_FaceList_Create(3, 0);
    qv_FaceList_Append(list, high);
    qv_FaceList_Append(list, slanted);
    const qvPlane at1{{0, 1, 0}, 1.0f};
    const qvPlane at0{{0, 1, 0}, 0.0f};
    EXPECT_FALSE(qv_Face_HasVertexBelowPlane(high, at1));
    EXPECT_TRUE(qv_Face_HasVertexBelowPlane(ground, at0));  // on the plane counts as below
    // The high face has no vertex below 1, so the answer comes from the second entry, whose first
    // corner is at 0.
    EXPECT_TRUE(qv_FaceList_HasVertexBelowPlane(list, at1));
    EXPECT_TRUE(qv_Face_StraddlesPlane(slanted, at1));
    // All three vertices lie on the plane, and that already counts as straddling.
    EXPECT_TRUE(qv_Face_StraddlesPlane(ground, at0));
    EXPECT_FALSE(qv_Face_StraddlesPlane(high, at1));
    qvFace* found = nullptr;
    ASSERT_TRUE(qv_FaceList_FindStraddling(at1, list, &found));
    EXPECT_EQ(found, qv_FaceList_At(list, 1));
    // Both faces are wholly below height 3. That is enough for the below test but not for
    // straddling, which needs the plane to be reached from the other side too.
    const qvPlane at3{{0, 1, 0}, 3.0f};
    EXPECT_FALSE(qv_FaceList_FindStraddling(at3, list, &found));
    qv_FaceList_Free(list);
}

}  // namespace qv_facetests_test
