// Collision in the step, and against the world.
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/collision/qv_CollideBodies.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_WorldCollide.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/step/qv_IslandGather.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/diag/qv_Debug.h"
#include "physics_LevelFaces.h"
#include "physics_TestSupport.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// Object collision: the contact list, the gather and pair tables, the body collision entry, resting
// links; island gathering: candidates, proximity rows, merging and the collision cache refresh.
namespace {
using namespace qv_physics_test;

class CollisionTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        qv_Physics_SetCollisionMargin(0.0f);
        // Pairs are collided by hand, as within the first island pass of a step.
        qv_Physics_ResetStepContext();
        qvPhysicsStepContext& c = qv_Physics_GetStepContext();
        c.passCounter = 1;
        c.passMark = 1;
    }
    void TearDown() override {
        qv_Physics_GetCacheHooks() = qvCollisionCacheHooks{};
        qv_Physics_GetNetworkServices() = qvPhysicsNetworkServices{};
        qv_Physics_ResetStepContext();
        PhysicsTest::TearDown();
    }

    // A lump whose body holds one form (derived here), placed at p.
    QV::Lump* FormLump(qvForm* form, const qvV3& p = {0.0f, 0.0f, 0.0f}) {
        QV::Lump* lump = FormsLump({form});
        Place(lump, p);
        return lump;
    }
    static void Place(QV::Lump* lump, const qvV3& p) {
        Body(lump)->worldMatrix.m[3][0] = lump->localMatrix.m[3][0] = p.x;
        Body(lump)->worldMatrix.m[3][1] = lump->localMatrix.m[3][1] = p.y;
        Body(lump)->worldMatrix.m[3][2] = lump->localMatrix.m[3][2] = p.z;
        qv_Physics_UpdateBounds(Body(lump), Body(lump), nullptr);
    }
    static qvForm* Capsule(const qvV3& a, const qvV3& b, float radius) {
        qvForm* form = qv_Form_New(QV_FORM_TICTAC);
        form->tictac.end0 = a;
        form->tictac.end1 = b;
        form->tictac.radius = radius;
        return form;
    }
    static qvForm* CubeHull(float h) {
        qvForm* form = qv_Form_New(QV_FORM_POLYHEDRON, 8, 0, 0);
        for (int i = 0; i < 8; ++i) form->poly.points[i] = {(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h};
        return form;
    }
    static qvForm* Box(float h) { return qv_Form_CreateBoxFromBounds({{-h, -h, -h}, {h, h, h}}); }
};

// ---- Contact list -----------------------------------------------------------------------------------------

TEST_F(CollisionTest, ContactListKeepsFourInOrderOfFraction) {
    qvPhysicsObject* a = Body(BodyLump(1));
    qvPhysicsObject* b = Body(BodyLump(2));
    qv_Collide_GetPair().first = a;
    struct Case {
        std::vector<float> in;
        std::vector<float> out;
    };
    const Case cases[] = {
        {{0.5f, 0.2f, 0.2f, 0.9f, 0.1f}, {0.1f, 0.2f, 0.2f, 0.5f}},
        // A contact touching only at the end pose goes behind the in-step ones and falls off first.
        {{0.3f, 0.1f, 0.6f, 1.05f}, {0.1f, 0.3f, 0.6f, 1.05f}},
        {{0.3f, 0.1f, 0.6f, 1.05f, 0.7f}, {0.1f, 0.3f, 0.6f, 0.7f}},
    };
    for (const Case& c : cases) {
        qvPhysicsContact list[5] = {};
        int count = 0;
        int arrival = 0;
        for (float f : c.in) {
            const qvV3 p{static_cast<float>(arrival++), 0.0f, 0.0f};
            count = qv_Contact_Insert(list, count, p, f, p, {0.0f, 1.0f, 0.0f}, a, b, kQvContactVertexFace);
        }
        ASSERT_EQ(count, static_cast<int>(c.out.size()));
        for (int i = 0; i < count; ++i) EXPECT_FLOAT_EQ(list[i].fraction, c.out[i]) << i;
    }
    // Equal fractions keep their arrival order (the points tell them apart).
    qvPhysicsContact list[5] = {};
    int count = 0;
    count = qv_Contact_Insert(list, count, {1, 0, 0}, 0.2f, {}, {0, 1, 0}, a, b, kQvContactVertexFace);
    count = qv_Contact_Insert(list, count, {2, 0, 0}, 0.2f, {}, {0, 1, 0}, a, b, kQvContactVertexFace);
    EXPECT_EQ(list[0].pointA.x, 1.0f);
    EXPECT_EQ(list[1].pointA.x, 2.0f);
    EXPECT_EQ(list[2].fraction, kQvContactSentinel);
}

TEST_F(CollisionTest, ContactNormalsAreOneWorldVectorInEachBodysAxes) {
    QV::Lump* la = BodyLump(1);
    QV::Lump* lb = BodyLump(2);
    qvPhysicsObject* a = Body(la);
    qvPhysicsObject* b = Body(lb);
    qv_M34_SetRotateYExact(&b->worldMatrix, 90.0f);  // b's x axis is world -z
    a->centreOfMass = {0.0f, 1.0f, 0.0f};
    qv_Collide_GetPair().first = a;
    qvPhysicsContact list[5] = {};
    const int count = qv_Contact_Insert(list, 0, {0, 2, 0}, 0.5f, {1, 0, 0}, {0, 0, -1}, a, b, kQvContactVertexFace);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].formA, qv_Collide_GetPair().firstForm);
    EXPECT_NEAR(list[0].normalA.z, -1.0f, 1e-6f);
    EXPECT_NEAR(list[0].normalB.x, 1.0f, 1e-6f);
    EXPECT_NEAR(list[0].pointA.y, 1.0f, 1e-6f);  // relative to the centre of mass
    EXPECT_EQ(list[0].worldItem, nullptr);
}

// A fraction that is not a number into a list with room is physics error 10 every time (the log lines
// once); the contact is lost and the count stays. Into a full list it is dropped without a word.
TEST_F(CollisionTest, NotANumberIsReportedWhileTheListHasRoom) {
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        static int reports = 0;
        static int last_code = 0;
        qv_Physics_SetErrorHook([](int code, const char*) {
            ++reports;
            last_code = code;
        });
        qvPhysicsObject* a = Body(BodyLump(1));
        qv_Collide_GetPair().first = a;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        qvPhysicsContact list[5] = {};
        int count = qv_Contact_Insert(list, 0, {}, 0.3f, {}, {0, 1, 0}, a, nullptr, 2);
        count = qv_Contact_Insert(list, count, {}, nan, {}, {0, 1, 0}, a, nullptr, 2);
        QV_CHILD_CHECK(count == 1 && reports == 1 && last_code == 10);
        count = qv_Contact_Insert(list, count, {}, nan, {}, {0, 1, 0}, a, nullptr, 2);
        QV_CHILD_CHECK(count == 1 && reports == 2);
        count = qv_Contact_Insert(list, count, {}, 2.5f, {}, {0, 1, 0}, a, nullptr, 2);
        QV_CHILD_CHECK(reports == 3);
        for (float f : {0.1f, 0.2f, 0.4f}) count = qv_Contact_Insert(list, count, {}, f, {}, {0, 1, 0}, a, nullptr, 2);
        QV_CHILD_CHECK(count == 4);
        count = qv_Contact_Insert(list, count, {}, nan, {}, {0, 1, 0}, a, nullptr, 2);
        QV_CHILD_CHECK(count == 4 && reports == 3);
    });
}

// ---- Gather and pair tables ---------------------------------------------------------------------------------

TEST_F(CollisionTest, GatherCarriesEachKindsPointsThroughBothPoses) {
    qvM34 start, end;
    qv_M34_SetIdentity(&start);
    qv_M34_SetIdentity(&end);
    end.m[3][1] = 10.0f;
    qvVertexPath out[8];

    qvForm* box = qv_Form_CreateBoxFromBounds({{1, 2, 3}, {4, 5, 6}});
    ASSERT_EQ(qv_Collide_GatherEntry(QV_FORM_ALIGNED_CUBOID)(*box, out, start, end), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i].start.x, (i & 1) ? 4.0f : 1.0f);
        EXPECT_EQ(out[i].start.y, (i & 2) ? 5.0f : 2.0f);
        EXPECT_EQ(out[i].start.z, (i & 4) ? 6.0f : 3.0f);
        EXPECT_EQ(out[i].end.y, out[i].start.y + 10.0f);
    }
    box->Release();

    qvForm* capsule = Capsule({0, 0, 0}, {0, 0, 2}, 0.5f);
    ASSERT_EQ(qv_Collide_GatherEntry(QV_FORM_TICTAC)(*capsule, out, start, end), 2);
    EXPECT_EQ(out[1].start.z, 2.0f);
    capsule->Release();

    qvForm* sphere = qv_Form_New(QV_FORM_SPHERE);
    sphere->sphere.centre = {7, 8, 9};
    ASSERT_EQ(qv_Collide_GatherEntry(QV_FORM_SPHERE)(*sphere, out, start, end), 1);
    EXPECT_EQ(out[0].start.x, 7.0f);
    sphere->Release();

    // A crushable box gives its eight corners in box order, moved corners included.
    qvForm* crushable = qv_Form_New(QV_FORM_CRUSHABLE_CUBOID);
    ASSERT_EQ(crushable->poly.num_points, 8);
    for (int i = 0; i < 8; ++i) crushable->poly.points[i] = {static_cast<float>(i), 0.0f, 0.0f};
    ASSERT_EQ(qv_Collide_GatherEntry(QV_FORM_CRUSHABLE_CUBOID)(*crushable, out, start, end), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i].start.x, static_cast<float>(i));
    EXPECT_EQ(qv_Collide_GatherCount(*crushable), 8);
    crushable->Release();
}

TEST_F(CollisionTest, NullAndUnsupportedFormsAreFatal) {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    qvVertexPath out[8];
    qvForm null_form;
    QV_EXPECT_FATAL_ERROR(qv_Collide_GatherEntry(0)(null_form, out, m, m), "Null form");
    for (int kind : {QV_FORM_CUBOID, QV_FORM_ALIGNED_HALF_SPACE, QV_FORM_HALF_SPACE}) {
        QV_EXPECT_FATAL_ERROR(qv_Collide_GatherEntry(kind)(null_form, out, m, m), "Unsupported form");
        QV_EXPECT_FATAL_ERROR(qv_Collide_SweptEntry(1, kind)(out, out, 0, 0), "Unsupported form");
        QV_EXPECT_FATAL_ERROR(qv_Collide_IntersectionEntry(kind, 2)(out, out, 0, 0), "Unsupported form");
    }
    QV_EXPECT_FATAL_ERROR(qv_Collide_IntersectionEntry(0, 2)(out, out, 0, 0), "Null form");
}

TEST_F(CollisionTest, IntersectionTableIsNotSymmetric) {
    struct Case {
        int first, second;
        qvCollidePairEntry entry;
    };
    const Case cases[] = {
        {QV_FORM_POLYHEDRON, QV_FORM_POLYGON, qv_Collide_StaticEdgesEntry},
        {QV_FORM_POLYGON, QV_FORM_POLYHEDRON, qv_Collide_Nothing},
        {QV_FORM_ALIGNED_CUBOID, QV_FORM_TICTAC, qv_Collide_FormOverlap},
        {QV_FORM_TICTAC, QV_FORM_ALIGNED_CUBOID, qv_Collide_Nothing},
        {QV_FORM_WIREFRAME, QV_FORM_POLYHEDRON, qv_Collide_Nothing},
        {QV_FORM_POLYHEDRON, QV_FORM_WIREFRAME, qv_Collide_Nothing},
        {QV_FORM_TICTAC, QV_FORM_WIREFRAME, qv_Collide_CapsuleHullEntry},
        {QV_FORM_POLYHEDRON, QV_FORM_TICTAC, qv_Collide_HullCapsuleEntry},
        {QV_FORM_CRUSHABLE_CUBOID, QV_FORM_POLYHEDRON, qv_Collide_StaticEdgesEntry},
        {QV_FORM_CRUSHABLE_CUBOID, QV_FORM_ROUNDED_POLYHEDRON, qv_Collide_RoundedIntersectionEntry},
        {QV_FORM_ALIGNED_CUBOID, QV_FORM_ROUNDED_POLYHEDRON, qv_Collide_RoundedOverlap},
        {QV_FORM_ROUNDED_POLYHEDRON, QV_FORM_SPHERE, qv_Collide_FormOverlap},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_Collide_IntersectionEntry(c.first, c.second), c.entry) << c.first << "," << c.second;
    }
    EXPECT_EQ(qv_Collide_SweptEntry(QV_FORM_TICTAC, QV_FORM_TICTAC), qv_Collide_CapsulePairEntry);
    EXPECT_EQ(qv_Collide_SweptEntry(QV_FORM_CRUSHABLE_CUBOID, QV_FORM_SPHERE), qv_Collide_VertexSphereEntry);
}

TEST_F(CollisionTest, PairFilterHonoursGroupsBothWays) {
    struct Case {
        std::uint16_t cmf_a, cef_a, cmf_b, cef_b;
        bool disabled;
        bool paired;
    };
    const Case cases[] = {
        {1, 0, 1, 0, false, true},
        {1, 1, 1, 1, false, false},
        {1, 2, 2, 0, false, false},
        {2, 0, 1, 2, false, false},
        {1, 2, 1, 4, false, true},
        {1, 0, 1, 0, true, false},
    };
    for (const Case& c : cases) {
        qvForm a, b;
        a.collision_member_flags = c.cmf_a;
        a.collision_exclusion_flags = c.cef_a;
        b.collision_member_flags = c.cmf_b;
        b.collision_exclusion_flags = c.cef_b;
        b.disabled = c.disabled;
        EXPECT_EQ(qv_Form_PairAllowed(a, b), c.paired);
    }
}

// ---- The body collision entry ---------------------------------------------------------------------------------

// A box (first: equal inverse masses keep the argument order) and a capsule through it, ghosts this step:
// the form overlap entry finds them inside each other and the ghost bits carry on to the next step.
TEST_F(CollisionTest, IntersectionPassCarriesGhostBitsUnlessSkipped) {
    struct Case {
        const char* name;
        int used;
        bool locked;
        bool carried;
    };
    const Case cases[] = {
        {"runs at 252 rows", 252, false, true},
        {"skipped at 253", 253, false, false},
        {"both immovable", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* box = Body(FormLump(Box(0.5f)));
        qvPhysicsObject* capsule = Body(FormLump(Capsule({-2, 0, 0}, {2, 0, 0}, 0.1f)));
        box->stateFlags |= kQvStateGhost;
        capsule->stateFlags |= kQvStateGhost;
        if (c.locked) {
            box->stateFlags |= kQvStateLockRotation | kQvStateLockTranslation;
            capsule->stateFlags |= kQvStateLockRotation | kQvStateLockTranslation;
        }
        qvPhysicsContact rows[kQvPhysContactRows] = {};
        EXPECT_EQ(qv_PhysColl_ObjectPair(box, capsule, rows, c.used), 0);
        EXPECT_EQ(qv_Collide_GetPair().first, box);
        EXPECT_EQ((box->stateFlags & kQvStateGhostNext) != 0, c.carried);
        EXPECT_EQ((capsule->stateFlags & kQvStateGhostNext) != 0, c.carried);
    }
}

// A capsule whose axis crosses a hull at the start pose rests on it: both hierarchies are linked and one
// contact per cast direction is made, when the capsule is closing in on the hull.
TEST_F(CollisionTest, CapsuleThroughHullRestsOnIt) {
    struct Case {
        const char* name;
        bool approaching;
        bool third_support;
        bool siblings;
        int contacts;
    };
    const Case cases[] = {
        {"closing in", true, false, false, 2},
        {"at rest relative to each other", false, false, false, 0},
        {"already resting on a third body", true, true, false, 0},
        {"siblings under one parent", true, false, true, 0},
    };
    qvPhysicsObject* third = Body(BodyLump(9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* capsule = Body(FormLump(Capsule({-2, 0, 0}, {2, 0, 0}, 0.1f), {0.0f, 0.3f, 0.0f}));
        qvPhysicsObject* hull = Body(FormLump(CubeHull(0.5f)));
        capsule->stateFlags |= kQvStateGhost;
        if (c.approaching) capsule->bodyVelocity = {0.0f, -1.0f, 0.0f};
        if (c.third_support) capsule->support = third;
        if (c.siblings) capsule->activeParent = hull->activeParent = third;
        qvPhysicsContact rows[kQvPhysContactRows] = {};
        const int n = qv_PhysColl_ObjectPair(capsule, hull, rows, 0);
        capsule->activeParent = hull->activeParent = nullptr;
        EXPECT_EQ(n, c.contacts);
        EXPECT_TRUE(capsule->stateFlags & kQvStateGhostNext);
        if (!c.third_support) {
            EXPECT_EQ(capsule->support, hull);
            EXPECT_EQ(hull->support, capsule);
        }
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(rows[i].kind, kQvContactEdgeEdge);
            EXPECT_EQ(rows[i].fraction, 0.0f);
            EXPECT_EQ(rows[i].bodyA, capsule);
        }
        if (n == 2) {
            EXPECT_NEAR(rows[0].pointB.x, -0.5f, 1e-5f);  // entered from the capsule's first end
            EXPECT_NEAR(rows[1].pointB.x, 0.5f, 1e-5f);
            EXPECT_LT(rows[0].normalA.x, 0.0f);
        }
    }
}

TEST_F(CollisionTest, RestingLinkRefusesAThirdBody) {
    qvPhysicsObject* a = Body(BodyLump(1));
    qvPhysicsObject* b = Body(BodyLump(2));
    qvPhysicsObject* c = Body(BodyLump(3));
    qvPhysicsObject* child = Body(BodyLump(4));
    a->activeFirstChild = child;
    EXPECT_TRUE(qv_Collide_RestingLink(a, b));
    EXPECT_EQ(child->support, b);
    EXPECT_EQ(b->support, a);
    EXPECT_TRUE(qv_Collide_RestingLink(a, b));  // the same partners again
    EXPECT_FALSE(qv_Collide_RestingLink(a, c));
    EXPECT_FALSE(qv_Collide_RestingLink(c, b));
    a->activeFirstChild = nullptr;
}

qvPhysicsContact Row(qvPhysicsObject* a, qvPhysicsObject* b, const qvV3& normal_a, const qvV3& normal_b) {
    qvPhysicsContact row{};
    row.bodyA = a;
    row.bodyB = b;
    row.normalA = normal_a;
    row.normalB = normal_b;
    return row;
}

TEST(FormVertexBuilders, EachKindGivesItsPointsUnderBothPlacements) {
    qvM34 identity;
    qv_M34_SetIdentity(&identity);
    qvM34 moved = identity;
    moved.m[3][0] = 10.0f;
    qvVertexPath out[16] = {};

    qvForm box;
    box.type = QV_FORM_ALIGNED_CUBOID;
    box.poly.bounds = {{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}};
    ASSERT_EQ(qv_PhysColl_FormVertexBuilders[QV_FORM_ALIGNED_CUBOID](box, out, identity, moved), 8);
    const qvV3 corners[8] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {1, 2, 0}, {0, 0, 3}, {1, 0, 3}, {0, 2, 3}, {1, 2, 3}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i].start.x, corners[i].x) << i;
        EXPECT_EQ(out[i].start.y, corners[i].y) << i;
        EXPECT_EQ(out[i].start.z, corners[i].z) << i;
        EXPECT_EQ(out[i].end.x, corners[i].x + 10.0f) << i;
    }

    qvForm sphere;
    sphere.type = QV_FORM_SPHERE;
    sphere.sphere.centre = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(qv_PhysColl_FormVertexBuilders[QV_FORM_SPHERE](sphere, out, identity, identity), 1);
    EXPECT_EQ(out[0].start.y, 2.0f);

    qvForm capsule;
    capsule.type = QV_FORM_TICTAC;
    capsule.tictac.end0 = {0.0f, -1.0f, 0.0f};
    capsule.tictac.end1 = {0.0f, 1.0f, 0.0f};
    EXPECT_EQ(qv_PhysColl_FormVertexBuilders[QV_FORM_TICTAC](capsule, out, identity, identity), 2);
    EXPECT_EQ(out[0].start.y, -1.0f);
    EXPECT_EQ(out[1].start.y, 1.0f);

    // Every vertex-list kind takes its list in order; a count of 0 or less writes nothing.
    qvV3 points[12];
    for (int i = 0; i < 12; ++i) points[i] = {static_cast<float>(i), 0.0f, 0.0f};
    for (int kind : {QV_FORM_POLYHEDRON, QV_FORM_WIREFRAME, QV_FORM_POLYGON, QV_FORM_ROUNDED_POLYHEDRON}) {
        qvForm list;
        list.type = kind;
        list.poly.points = points;
        list.poly.num_points = 12;
        EXPECT_EQ(qv_PhysColl_FormVertexBuilders[kind](list, out, identity, identity), 12) << kind;
        EXPECT_EQ(out[11].start.x, 11.0f) << kind;
        out[0].start.x = -7.0f;
        list.poly.num_points = -3;
        EXPECT_EQ(qv_PhysColl_FormVertexBuilders[kind](list, out, identity, identity), -3) << kind;
        EXPECT_EQ(out[0].start.x, -7.0f) << "nothing written, kind " << kind;
        list.poly.points = nullptr;  // the list is the test's, not the form's
        list.poly.num_points = 0;
    }
    EXPECT_EQ(qv_Collide_GatherEntry(QV_FORM_SPHERE), qv_PhysColl_SphereCentre);
    EXPECT_EQ(qv_Collide_GatherEntry(QV_FORM_HALF_SPACE), qv_PhysColl_UnsupportedForm);
    EXPECT_EQ(qv_Collide_GatherEntry(QV_FORM_NULL), qv_PhysColl_NullForm);
}

TEST_F(CollisionTest, CoherenceCutAndHangingFilter) {
    qvPhysicsObject* a = Body(BodyLump(1));
    qvPhysicsObject* b = Body(BodyLump(2));
    auto at_angle = [](float degrees) {
        const float r = degrees * 3.14159265f / 180.0f;
        return qvV3{std::sin(r), std::cos(r), 0.0f};
    };
    struct Case {
        float degrees;
        bool swapped;
        int kept;
    };
    const Case cases[] = {{17.0f, false, 2}, {20.0f, false, 1}, {17.0f, true, 2}};
    for (const Case& c : cases) {
        qvPhysicsContact list[2] = {};
        list[0] = Row(a, b, {0, 1, 0}, {0, 1, 0});
        const qvV3 n = at_angle(c.degrees);
        if (c.swapped) {
            list[1] = Row(b, a, {-n.x, -n.y, -n.z}, qvV3{});
        } else {
            list[1] = Row(a, b, n, qvV3{});
        }
        EXPECT_EQ(qv_Collide_CoherentCount(list, 2), c.kept) << c.degrees;
    }

    // A body hanging below its joint anchor keeps only contacts that do not push it away from the anchor.
    qvPhysicsJoint joint;
    joint.type = kQvJointBall;
    joint.anchorA = {0.0f, 1.0f, 0.0f};
    a->joint = &joint;
    qvPhysicsContact list[3] = {};
    list[0] = Row(a, b, {0, 1, 0}, qvV3{});     // pushes a up, towards the anchor: kept
    list[1] = Row(a, b, {0, -1, 0}, qvV3{});    // pushes a down, away: dropped
    list[2] = Row(b, a, qvV3{}, {0, -1, 0});    // seen from b, the same push up: kept
    EXPECT_EQ(qv_PhysColl_FilterJointContacts(a, list, 3), 2);
    EXPECT_EQ(list[1].bodyA, b);
    a->joint = nullptr;
}

// ---- Island gathering -------------------------------------------------------------------------------------------

TEST_F(CollisionTest, StaticPairsAndFullBuffersAreNeverTested) {
    struct Case {
        const char* name;
        bool frozen;
        bool locked;
        int used;
    };
    const Case cases[] = {
        {"both frozen", true, false, 0},
        {"both fully locked", false, true, 0},
        {"252 rows used", false, false, kQvPairRowLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* x = Body(FormLump(Box(0.5f)));
        qvPhysicsObject* p = Body(FormLump(Box(0.5f), {0.5f, 0.0f, 0.0f}));
        x->activeNext = p;
        p->activePrev = x;
        for (qvPhysicsObject* body : {x, p}) {
            body->frozen = c.frozen;
            if (c.locked) body->stateFlags |= kQvStateLockRotation | kQvStateLockTranslation;
        }
        qv_Collide_GetPair() = qvCollisionPair{};
        qvPhysicsContact rows[kQvPhysContactRows] = {};
        EXPECT_EQ(qv_Physics_GatherBodyContacts(x, x, rows, c.used), c.used);
        EXPECT_EQ(qv_Collide_GetPair().first, nullptr);
        x->activeNext = p->activePrev = nullptr;
    }
}

TEST_F(CollisionTest, CandidateWalkStopsAtTheExtentBound) {
    qv_Physics_ResetXExtents();
    qvPhysicsObject* x = Body(FormLump(Box(0.5f)));
    qvPhysicsObject* far = Body(FormLump(Box(0.5f), {10.0f, 0.0f, 0.0f}));
    qvPhysicsObject* later = Body(FormLump(Box(0.5f), {20.0f, 0.0f, 0.0f}));
    later->hierarchyBounds.min.x = -1.0f;  // would meet x, but lies behind the bound
    x->activeNext = far;
    far->activePrev = x;
    far->activeNext = later;
    later->activePrev = far;
    EXPECT_EQ(qv_Physics_CollectCandidates(x, x), nullptr);
    far->hierarchyBounds.min.x = -1.0f;
    qv_Physics_ResetXExtents();
    qv_Physics_UpdateBounds(x, x, nullptr);
    qv_Physics_UpdateBounds(later, later, nullptr);  // the extents reach the far body only now
    later->hierarchyBounds.min.x = -1.0f;
    x->activeNext = far;
    EXPECT_EQ(qv_Physics_CollectCandidates(x, x), nullptr);
    x->activeNext = far->activePrev = far->activeNext = later->activePrev = nullptr;
}

// The step's index of the active list answers a body's candidate walk with the same chain, in the same
// order, as the walk along the links: from its near lists while every box stays within its widened box,
// from its entries once one leaves it, and after a box moved within the step.
TEST_F(CollisionTest, CandidateWalksOverTheIndexMatchTheWalkAlongTheLinks) {
    qv_Physics_ResetXExtents();
    // A small pile in X order: three columns of touching 1 m boxes, two deep and two high, and one far box
    // that no walk reaches.
    std::vector<qvPhysicsObject*> bodies;
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 2; ++row) {
            for (int layer = 0; layer < 2; ++layer) {
                const qvV3 at{static_cast<float>(column), static_cast<float>(layer), static_cast<float>(row)};
                bodies.push_back(Body(FormLump(Box(0.5f), at)));
            }
        }
    }
    bodies.push_back(Body(FormLump(Box(0.5f), {30.0f, 0.0f, 0.0f})));
    for (std::size_t i = 1; i < bodies.size(); ++i) {
        bodies[i - 1]->activeNext = bodies[i];
        bodies[i]->activePrev = bodies[i - 1];
    }
    const auto chains = [&bodies] {
        std::vector<std::vector<qvPhysicsObject*>> all;
        for (qvPhysicsObject* body : bodies) {
            std::vector<qvPhysicsObject*> chain;
            for (qvPhysicsObject* c = qv_Physics_CollectCandidates(body, bodies.front()); c; c = c->candidateNext) chain.push_back(c);
            all.push_back(chain);
        }
        return all;
    };
    const auto links = [&] {
        qv_Physics_DropActiveIndex();
        return chains();
    };
    const auto indexed = [&] {
        qv_Physics_IndexActiveList(bodies.front());
        return chains();
    };
    const std::vector<std::vector<qvPhysicsObject*>> before = links();
    EXPECT_EQ(before[0].size(), 7u);  // its column and the next one
    EXPECT_TRUE(before.back().empty());
    EXPECT_EQ(indexed(), before);

    // Boxes moving within the step: by less than the widening (the near lists hold), then one box far
    // out of its widened box onto the far one (the walks go back to the entries).
    qvM34 target = bodies[5]->worldMatrix;
    bodies[5]->targetMatrix = &target;
    for (const float z : {0.05f, 30.0f}) {
        SCOPED_TRACE(z);
        qv_Physics_IndexActiveList(bodies.front());
        target.m[3][2] = bodies[5]->worldMatrix.m[3][2] + z;
        if (z > 1.0f) target.m[3][0] = 30.0f;
        qv_Physics_UpdateBounds(bodies[5], bodies[5], nullptr);
        EXPECT_TRUE(qv_Physics_ActiveIndexHolds());
        const std::vector<std::vector<qvPhysicsObject*>> over_index = chains();
        EXPECT_EQ(over_index, links());
    }
    bodies[5]->targetMatrix = nullptr;
    for (qvPhysicsObject* body : bodies) body->activeNext = body->activePrev = nullptr;
    qv_Physics_DropActiveIndex();
}

TEST_F(CollisionTest, ProximityRowsOnlyWhileNotSeparatingFast) {
    struct Case {
        float speed;  // x's speed away from b
        bool row;
    };
    const Case cases[] = {{0.0f, true}, {0.2f, true}, {0.3f, false}, {-1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        qvPhysicsObject* x = Body(FormLump(Box(0.1f)));
        qvPhysicsObject* b = Body(FormLump(Box(0.1f), {-1.5f, 0.0f, 0.0f}));
        x->proximityRadius = b->proximityRadius = 1.0f;
        x->velocity = {c.speed, 0.0f, 0.0f};
        // b before x on the sorted list; the boxes meet through the radii only.
        b->activeNext = x;
        x->activePrev = b;
        x->hierarchyBounds.min.x = -2.0f;
        qvPhysicsContact rows[kQvPhysContactRows] = {};
        const int n = qv_Physics_GatherBodyContacts(b, x, rows, 0);
        EXPECT_EQ(n, c.row ? 1 : 0);
        if (c.row) {
            EXPECT_EQ(rows[0].kind, kQvContactVertexFace);
            EXPECT_EQ(rows[0].bodyA, x);
            EXPECT_EQ(rows[0].bodyB, b);
            EXPECT_NEAR(rows[0].normalA.x, 1.0f, 1e-6f);
            EXPECT_EQ(x->islandNumber, b->islandNumber);
            EXPECT_NE(x->islandNumber, 0u);
            EXPECT_TRUE(x->contactBits & kQvContactProximity);
        }
        b->activeNext = x->activePrev = nullptr;
    }
}

qvPhysicsObject* g_merged[2];
TEST_F(CollisionTest, MergingRingsOfThreeAndTwoGivesOneRingOfFive) {
    qvPhysicsObject* a[3];
    qvPhysicsObject* b[2];
    for (auto& body : a) body = Body(BodyLump(1));
    for (auto& body : b) body = Body(BodyLump(2));
    for (int i = 0; i < 3; ++i) {
        a[i]->islandNumber = 4;
        a[i]->islandNext = a[(i + 1) % 3];
    }
    for (int i = 0; i < 2; ++i) {
        b[i]->islandNumber = 7;
        b[i]->islandNext = b[(i + 1) % 2];
    }
    qvPhysicsStepContext& c = qv_Physics_GetStepContext();
    c.passCounter = 5;
    c.hooks.islandsMerged = [](qvPhysicsObject* x, qvPhysicsObject* y) {
        g_merged[0] = x;
        g_merged[1] = y;
    };
    qv_Physics_MergeIslands(a[1], b[1]);
    int members = 0;
    qvPhysicsObject* m = a[0];
    do {
        EXPECT_EQ(m->islandNumber, 4u);
        ++members;
        m = m->islandNext;
    } while (m != a[0] && members < 10);
    EXPECT_EQ(members, 5);
    EXPECT_EQ(c.passMark, 5);
    EXPECT_EQ(g_merged[0], a[1]);
    EXPECT_EQ(g_merged[1], b[1]);
}

// ---- The collision cache refresh -------------------------------------------------------------------------------

struct SweepLog {
    std::vector<qvV3> vectors;
    int blockedAnswers = 2;
};
SweepLog g_sweeps;

class StepFailedDelegate : public qvIDynSimpleObjectDelegate {
public:
    bool OnStepFailed(qvPhysicsObject*) override {
        ++asked;
        return answer;
    }
    int asked = 0;
    bool answer = false;
};

TEST_F(CollisionTest, BlockedSweepRetriesThenAsksTheDelegateThenStopsTheBody) {
    struct Case {
        const char* name;
        int blocked;           // sweeps answering 211 in a row
        float countdown;
        bool delegate_answer;
        int sweeps;
        bool asked;
        bool stopped;
    };
    const Case cases[] = {
        {"retry clears it", 1, 1.0f, false, 2, false, false},
        {"second block asks the delegate", 2, 1.0f, false, 2, true, true},
        {"the game takes it", 2, 1.0f, true, 2, true, false},
        {"no countdown: the first block asks", 1, 0.0f, false, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_sweeps = SweepLog{};
        g_sweeps.blockedAnswers = c.blocked;
        qv_Physics_GetCacheHooks().sweep = [](qvPhysicsObject*, const qvV3& v, bool, bool) {
            g_sweeps.vectors.push_back(v);
            return g_sweeps.blockedAnswers-- > 0 ? kQvCacheBlocked : 0;
        };
        qv_Physics_GetNetworkServices().sessionState = [] { return 3; };
        QV::Lump* lump = FormLump(Box(0.5f));
        qvPhysicsObject* body = Body(lump);
        StepFailedDelegate delegate;
        delegate.answer = c.delegate_answer;
        body->delegate = &delegate;
        body->velocity = {2.0f, 0.0f, 0.0f};
        body->stepCountdown = c.countdown;
        const int queued_before = qv_DynCallback_CountList(qv_DynCallbackRegistry_List(2));
        qv_Physics_RefreshCollisionCache(body, false);
        ASSERT_EQ(static_cast<int>(g_sweeps.vectors.size()), c.sweeps);
        if (c.sweeps == 2) {
            EXPECT_EQ(body->stepCountdown, 0.0f);
            EXPECT_EQ(g_sweeps.vectors[1].x, 0.0f);
        }
        EXPECT_EQ(delegate.asked > 0, c.asked);
        EXPECT_EQ((body->stateFlags & kQvStateNoCollide) != 0, c.stopped);
        EXPECT_EQ(qv_DynCallback_CountList(qv_DynCallbackRegistry_List(2)) - queued_before, c.stopped ? 1 : 0);
        if (c.stopped) {
            EXPECT_EQ(body->velocity.x, 0.0f);
        }
        body->delegate = qv_Physics_DefaultDelegate();
        qv_DynCallback_ReleaseAllForTarget(qv_Physics_HolderOf(lump));
    }
}

}  // namespace

// A body against the level: the world pass and its early outs, candidate marking, the world table, the
// world contact list and the point sweeps through faces.
namespace {

// A face of the plane through three points (normal by the right-hand rule), priority word `priority`.
qvFace MakeWorldFace(const qvV3& a, const qvV3& b, const qvV3& c, std::int32_t priority = 0, std::uint32_t flags = 0) {
    qvFace f = qv_physics_test::TriangleFace(a, b, c, flags);
    f.triangle = priority;
    f.surface = 40 + priority;
    return f;
}

// A large floor triangle at height y, facing up.
qvFace FloorFace(float y, std::int32_t priority = 0, std::uint32_t flags = 0) {
    return MakeWorldFace({-10, y, -10}, {-10, y, 10}, {10, y, 0}, priority, flags);
}

class WorldCollideTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_World_SetHeightCut(0.0f, false);
        qv_World_GetState() = qvWorldCollisionState{};
        qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
        body.shape = qv_Shape_CreateFromForm(box);
        box->Release();
        body.shape->UpdateBounds(false);
        // The body's world box covers both poses and the collision margin.
        body.worldBounds = {{-0.6f, -0.6f, -0.6f}, {0.6f, 0.6f, 0.6f}};
        body.worldMatrix = qvM34{};
        body.worldMatrix.m[0][0] = body.worldMatrix.m[1][1] = body.worldMatrix.m[2][2] = 1.0f;
        cache.faces = qv_FaceList_Create(8, 8);
        body.collisionCache = &cache;
        for (qvPhysicsContact& c : rows) c = qvPhysicsContact{};
    }
    void TearDown() override {
        body.collisionCache = nullptr;  // the cache is the test's, not the body's to free
        qv_FaceList_Free(cache.faces);
        qv_World_SetHeightCut(0.0f, false);
    }
    void Add(const qvFace& face) { ASSERT_EQ(qv_FaceList_Append(cache.faces, face), 0); }
    qvFace* FaceAt(int i) { return qv_FaceList_At(cache.faces, i); }

    int Insert(float fraction, const qvV3& point, const qvV3& normal, qvFace* face = nullptr) {
        count = qv_WorldContact_Insert(rows, count, point, fraction, normal, &body, 1, face, nullptr);
        return count;
    }

    qvPhysicsObject body;
    qvDynCache cache{};
    qvPhysicsContact rows[256];
    int count = 0;
};

// ---- The world pass ----------------------------------------------------------------------------------------

TEST_F(WorldCollideTest, EarlyOutsGiveNoContacts) {
    Add(FloorFace(-0.5f));
    struct Case {
        const char* what;
        int used;
        float cut;
        bool all_below;
        bool cache;
        bool empty;
        std::uint8_t touched_after;
    };
    const Case cases[] = {
        {"no cache", 0, 0.0f, false, false, false, 0},
        {"an empty face list", 0, 0.0f, false, true, true, 0},
        {"more than 252 rows used", 253, 0.0f, false, true, false, 1},
        {"a cut below the body with every face below it", 0, -1.0f, true, true, false, 0},
    };
    for (const Case& c : cases) {
        body.touched = 1;
        qv_World_SetHeightCut(c.cut, c.all_below);
        body.collisionCache = c.cache ? &cache : nullptr;
        const int saved = cache.faces->count;
        if (c.empty) cache.faces->count = 0;
        EXPECT_EQ(qv_Body_WorldContactPass(&body, rows, c.used), 0) << c.what;
        EXPECT_EQ(body.touched, c.touched_after) << c.what;
        cache.faces->count = saved;
    }
    EXPECT_EQ(qv_Body_WorldContactPass(nullptr, rows, 0), 0);
}

TEST_F(WorldCollideTest, CandidateMarking) {
    Add(FloorFace(-0.505f));                                         // under the body, within the 0.01 growth
    Add(FloorFace(-0.505f, 0, kQvFace_Special));                     // never a candidate
    Add(FloorFace(-2.0f));                                           // wholly below the body's world box
    Add(MakeWorldFace({5, -1, -1}, {5, 1, -1}, {5, 0, 1}));            // wholly beside it in x
    Add(MakeWorldFace({-1, 0.2f, -1}, {-1, 0.2f, 1}, {1, 0.2f, 0}));  // crosses the box
    Add(FloorFace(-0.505f, 0, kQvFace_BelowCut));                    // below the cut: live while the cut is off
    Add(FloorFace(-1.2f));                                           // below the box, reached from a lower start
    const qvM34& identity = body.worldMatrix;
    qvWorldCollisionState& st = qv_World_GetState();
    st.form = body.shape->forms;
    st.endInverse = identity;
    FaceAt(0)->flags |= kQvFace_Off;  // left over from another form
    EXPECT_EQ(qv_Body_CullCachedFaces(&body, identity), 3);
    const bool live[] = {true, false, false, false, true, true, false};
    for (int i = 0; i < 7; ++i) EXPECT_EQ((FaceAt(i)->flags & kQvFace_Off) == 0, live[i]) << "face " << i;
    EXPECT_EQ(st.points.liveFaces, 3);
    EXPECT_FLOAT_EQ(st.points.box.min.y, -0.51f);  // the form's bounds grown by 0.01
    // With the cut on below the body and every face below it, 0x2000 is excluded too.
    qv_World_SetHeightCut(-0.7f, true);
    EXPECT_EQ(qv_Body_CullCachedFaces(&body, identity), 2);
    qv_World_SetHeightCut(0.0f, false);
    // Started 1 lower than it ends: the box spans the path, and the world box the start pose.
    qvM34 lower = identity;
    lower.m[3][1] = -1.0f;
    body.worldBounds.min.y = -1.6f;
    EXPECT_EQ(qv_Body_CullCachedFaces(&body, lower), 4);
    EXPECT_EQ(FaceAt(6)->flags & kQvFace_Off, 0u);
    EXPECT_FLOAT_EQ(st.points.box.min.y, -1.51f);
}

TEST_F(WorldCollideTest, WorldPassWithOnlyARestingTouchKeepsNothing) {
    Add(FloorFace(-0.505f));
    qvM34 identity{};
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = 1.0f;
    body.worldMatrix = identity;
    body.touched = 1;
    body.omega = {1, 2, 3};
    body.omegaBefore = {4, 5, 6};
    // The box rests 0.005 above the floor: the pre-test finds it touching, but nothing moves into the face.
    EXPECT_EQ(qv_Body_WorldContactPass(&body, rows, 0), 0);
    EXPECT_EQ(body.touched, 1);
    EXPECT_EQ(body.omega.x, 1.0f);  // no contacts: the angular velocity is not reset
    EXPECT_EQ(qv_World_GetState().list, rows);
    // Forms excluded by the world collision mask or disabled are not tested at all.
    body.shape->forms->disabled = 1;
    FaceAt(0)->flags |= kQvFace_Off;
    EXPECT_EQ(qv_Body_WorldContactPass(&body, rows, 0), 0);
    EXPECT_NE(FaceAt(0)->flags & kQvFace_Off, 0u);
    EXPECT_EQ(body.touched, 0);
}

TEST_F(WorldCollideTest, TableSlots) {
    EXPECT_NE(qv_World_TableEntry(0, QV_FORM_SPHERE), nullptr);  // nothing to resolve for a sphere
    qv_World_RunEntry(0, QV_FORM_SPHERE);
    qv_World_RunEntry(0, QV_FORM_TICTAC);
    QV_EXPECT_FATAL_ERROR(qv_World_RunEntry(2, 0), "Null form");
    QV_EXPECT_FATAL_ERROR(qv_World_RunEntry(1, QV_FORM_HALF_SPACE), "Unsupported form");
    QV_EXPECT_FATAL_ERROR(qv_World_RunEntry(0, QV_FORM_CUBOID), "qv_PhysWorldColl");
    QV_EXPECT_FATAL_ERROR(qv_World_RunEntry(2, 99), "Null form");
}

TEST_F(WorldCollideTest, LeadingRunKeepsAgreeingNormals) {
    qvPhysicsContact list[4] = {};
    const float fractions[] = {0.2f, 0.3f, 0.4f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        list[i].fraction = fractions[i];
        list[i].kind = 1;
        list[i].normalA = {0, 1, 0};
    }
    list[2].normalA = {0, 0.94f, 0.3411744f};  // dot 0.94: ends the run
    bool opposed = true;
    EXPECT_EQ(qv_WorldContacts_LeadingRun(list, 4, &opposed), 2);
    EXPECT_FALSE(opposed);
    list[2].normalA = {0, -1, 0};
    EXPECT_EQ(qv_WorldContacts_LeadingRun(list, 4, &opposed), 2);
    EXPECT_TRUE(opposed);
    list[2].normalA = {0, 0.96f, 0.28f};
    EXPECT_EQ(qv_WorldContacts_LeadingRun(list, 4, nullptr), 4);
    // Another kind clearly later than the first ends the run whatever its normal.
    list[1].kind = 2;
    list[1].fraction = 0.31f;
    EXPECT_EQ(qv_WorldContacts_LeadingRun(list, 4, nullptr), 1);
    list[1].fraction = 0.29f;
    EXPECT_EQ(qv_WorldContacts_LeadingRun(list, 4, nullptr), 4);
}

// A box that rests against a wall (it touched the level last step, and the pre-test finds it on the wall,
// moving into it) while it drops 0.3 onto a floor 0.1 below it: the floor is met within the step, and its
// contacts stay in the pass beside the wall's, since the planned motion would carry the box 0.2 through
// the floor. Left to the wall's resting contacts alone, the box ended the step behind the floor's one side.
TEST_F(WorldCollideTest, ABoxRestingAgainstAWallMeetsTheFloorItDropsOnto) {
    Add(MakeWorldFace({0.505f, 0, -10}, {0.505f, 0, 10}, {0.505f, 10, 0}));  // the wall, facing -x, above y = 0
    Add(FloorFace(-0.6f));
    qvM34 end = body.worldMatrix;
    end.m[3][0] = 0.05f;
    end.m[3][1] = -0.3f;
    body.targetMatrix = &end;
    body.worldBounds = {{-0.6f, -0.9f, -0.6f}, {0.65f, 0.6f, 0.6f}};
    body.touched = 1;
    const int kept = qv_Body_WorldContactPass(&body, rows, 0);
    body.targetMatrix = nullptr;
    ASSERT_GE(kept, 2);
    EXPECT_EQ(rows[0].worldItem, FaceAt(0)) << "the wall's resting contact leads";
    EXPECT_EQ(rows[0].fraction, 0.0f);
    int floor = 0;
    for (int k = 0; k < kept; ++k) {
        if (rows[k].worldItem != FaceAt(1)) continue;
        ++floor;
        EXPECT_NEAR(rows[k].fraction, 1.0f / 3.0f, 1e-4f) << "where the corner meets the floor";
        EXPECT_NEAR(rows[k].normalA.y, 1.0f, 1e-6f);
        EXPECT_NEAR(rows[k].pointA.y, -0.5f, 1e-6f) << "a bottom corner";
    }
    EXPECT_GT(floor, 0) << "the floor the box drops onto is in the pass";
    EXPECT_EQ(body.touched, 1);
    EXPECT_EQ(FaceAt(0)->flags & kQvFace_Off, 0u) << "the touched wall is live again after the pass";
}

// Behind the leading run, the contacts that the planned motion carries behind their faces by more than the
// touch tolerance move up into the pass in their order; contacts the body stops short of or passes only a
// little, contacts from beyond the step (a face vertex found inside the form) and contacts whose distance is
// not known stay out.
TEST_F(WorldCollideTest, ContactsTheStepWouldPassThroughStayInThePass) {
    struct Case {
        const char* what;
        float drop;         // how far the end pose lies below the start pose
        float separation;   // the floor contact's distance at the start
        bool known;
        float fraction;
        bool kept;
    };
    const Case cases[] = {
        {"passes the floor by 0.2", 0.3f, 0.1f, true, 0.33f, true},
        {"passes it by just over the tolerance", 0.125f, 0.1f, true, 0.8f, true},
        {"passes it by 0.01", 0.11f, 0.1f, true, 0.9f, false},
        {"stops short of it", 0.05f, 0.1f, true, 2.0f, false},
        {"a face vertex inside the form", 0.3f, 0.1f, true, 10.5f, false},
        {"distance not known", 0.3f, 0.1f, false, 0.33f, false},
    };
    for (const Case& c : cases) {
        qvM34 end = body.worldMatrix;
        end.m[3][1] = -c.drop;
        body.targetMatrix = &end;
        qvPhysicsContact list[3] = {};
        list[0].fraction = 0.1f;  // the wall: the leading run
        list[0].normalA = {-1, 0, 0};
        list[1].fraction = 0.2f;  // a sloping face the body leaves behind: cut, not passed
        list[1].normalA = {0, 0.6f, 0.8f};
        list[1].separationKnown = 1;
        list[1].separation = 0.5f;
        list[2].fraction = c.fraction;  // the floor
        list[2].normalA = {0, 1, 0};
        list[2].pointA = {0.5f, -0.5f, 0.5f};
        list[2].separation = c.separation;
        list[2].separationKnown = c.known ? 1 : 0;
        const int kept = qv_WorldContacts_KeepPassedThrough(&body, list, 1, 3);
        body.targetMatrix = nullptr;
        EXPECT_EQ(kept, c.kept ? 2 : 1) << c.what;
        EXPECT_EQ(list[1].normalA.y, c.kept ? 1.0f : 0.6f) << c.what << ": the floor moves up, in order";
        EXPECT_EQ(list[2].normalA.y, c.kept ? 0.6f : 1.0f) << c.what;
    }
}

// With its face known, a contact behind the leading run is measured against the face's plane and kept only
// when it pushes along the face's normal: a bottom corner of a box that the step carries 0.1 through a floor
// stays in; an edge contact at an edge in the floor's plane (its normal along the floor, against the box's
// slide) does not, however far the box slides, nor does a corner the box only slides along the floor, nor a
// point that starts behind the floor. A double-sided floor holds a point from below as one from above.
TEST_F(WorldCollideTest, APassedContactWithItsFaceKnownIsMeasuredAgainstThePlaneAndKeptWhenItHoldsAlongIt) {
    struct Case {
        const char* what;
        qvV3 motion;      // of the end pose from the start pose
        qvV3 normal;      // the contact's, world = body axes here
        float pointY;     // the contact point's height (the floor at y = -0.5)
        bool doubleSided;
        bool kept;
    };
    const Case cases[] = {
        {"a corner carried 0.1 through the floor", {0.3f, -0.1f, 0}, {0, 1, 0}, -0.5f, false, true},
        {"an edge contact along the floor, sliding 0.3 against it", {0.3f, 0, 0}, {-1, 0, 0}, -0.5f, false, false},
        {"an edge contact along the floor, sliding and sinking 0.1", {0.3f, -0.1f, 0}, {-0.6f, 0.8f, 0}, -0.5f, false, false},
        {"a corner sliding along the floor", {0.3f, -0.01f, 0}, {0, 1, 0}, -0.5f, false, false},
        {"a corner that starts behind the floor and rises through it", {0, 0.3f, 0}, {0, 1, 0}, -0.6f, false, false},
        {"a corner below a double-sided floor carried up through it", {0, 0.3f, 0}, {0, -1, 0}, -0.6f, true, true},
    };
    Add(FloorFace(-0.5f));
    Add(FloorFace(-0.5f, 0, kQvFace_DoubleSided));
    for (const Case& c : cases) {
        qvM34 end = body.worldMatrix;
        end.m[3][0] = c.motion.x;
        end.m[3][1] = c.motion.y;
        end.m[3][2] = c.motion.z;
        body.targetMatrix = &end;
        qvPhysicsContact list[2] = {};
        list[0].fraction = 0.1f;  // a wall: the leading run
        list[0].normalA = {0, 0, -1};
        list[1].fraction = 0.3f;
        list[1].normalA = c.normal;
        list[1].pointA = {0.5f, c.pointY, 0.5f};
        list[1].separationKnown = 1;
        list[1].worldItem = FaceAt(c.doubleSided ? 1 : 0);
        EXPECT_EQ(qv_WorldContacts_KeepPassedThrough(&body, list, 1, 2), c.kept ? 2 : 1) << c.what;
        body.targetMatrix = nullptr;
    }
}

// ---- World contacts ----------------------------------------------------------------------------------------

TEST_F(WorldCollideTest, InsertionKeepsFractionOrderAndFaceWords) {
    Add(FloorFace(0.0f, 5));
    Add(FloorFace(0.0f, 5));
    Insert(0.3f, {0, 0, 0}, {0, 1, 0}, FaceAt(0));
    Insert(0.3f, {1, 0, 0}, {0, 1, 0}, FaceAt(1));
    Insert(0.1f, {2, 0, 0}, {0, 1, 0});
    ASSERT_EQ(count, 3);
    EXPECT_EQ(rows[0].fraction, 0.1f);
    EXPECT_EQ(rows[1].fraction, 0.3f);
    EXPECT_EQ(rows[2].fraction, 0.3f);
    EXPECT_EQ(rows[1].pointA.x, 0.0f);  // equal fractions and priorities keep their arrival order
    EXPECT_EQ(rows[3].fraction, kQvWorldContactSentinel);
    EXPECT_EQ(rows[1].worldItem, FaceAt(0));
    EXPECT_EQ(rows[1].worldPriority, 5);
    EXPECT_EQ(rows[1].worldSurface, 45u);
    EXPECT_EQ(rows[1].bodyA, &body);
    EXPECT_EQ(rows[1].bodyB, nullptr);
    EXPECT_EQ(rows[0].worldItem, nullptr);
    EXPECT_EQ(rows[0].worldSurface, 0u);
    // A full list drops a later contact and lets its last fall off for an earlier one.
    Insert(0.35f, {3, 0, 0}, {0, 1, 0});
    Insert(0.4f, {4, 0, 0}, {0, 1, 0});
    EXPECT_EQ(count, 4);
    EXPECT_EQ(rows[3].fraction, 0.35f);
    Insert(0.05f, {5, 0, 0}, {0, 1, 0});
    EXPECT_EQ(rows[0].fraction, 0.05f);
    EXPECT_EQ(rows[3].fraction, 0.3f);
}

TEST_F(WorldCollideTest, DuplicatesKeepTheEarlier) {
    const qvV3 up{0, 1, 0};
    const qvV3 tilted{0, 0.9848077f, 0.17364818f};  // 10 degrees off
    struct Case {
        const char* what;
        qvV3 second_point;
        qvV3 second_normal;
        float second_fraction;
        int count;
        float first_fraction;
    };
    const Case cases[] = {
        {"0.01 apart, 10 degrees off, earlier: replaces", {0.01f, 0, 0}, tilted, 0.4f, 1, 0.4f},
        {"0.01 apart, 10 degrees off, later: dropped", {0.01f, 0, 0}, tilted, 0.6f, 1, 0.5f},
        {"0.05 apart: both kept", {0.05f, 0, 0}, tilted, 0.4f, 2, 0.4f},
        {"opposite normals 0.06 apart: one", {0.06f, 0, 0}, {0, -1, 0}, 0.6f, 1, 0.5f},
        {"opposite normals 0.07 apart: two", {0.07f, 0, 0}, {0, -1, 0}, 0.6f, 2, 0.5f},
    };
    for (const Case& c : cases) {
        count = 0;
        Insert(0.5f, {0, 0, 0}, up);
        Insert(c.second_fraction, c.second_point, c.second_normal);
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(rows[0].fraction, c.first_fraction) << c.what;
    }
}

TEST_F(WorldCollideTest, EqualFractionsFavourTheSmallerPriorityWord) {
    Add(FloorFace(0.0f, 5));
    Add(FloorFace(0.0f, 3));
    for (int order = 0; order < 2; ++order) {
        qvFace* first = FaceAt(order);
        qvFace* second = FaceAt(1 - order);
        // Apart: both kept, priority 3 first.
        count = 0;
        Insert(0.5f, {0, 0, 0}, {0, 1, 0}, first);
        Insert(0.5f, {1, 0, 0}, {0, 1, 0}, second);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(rows[0].worldPriority, 3) << "order " << order;
        EXPECT_EQ(rows[1].worldPriority, 5) << "order " << order;
        // Duplicates: only priority 3 stays.
        count = 0;
        Insert(0.5f, {0, 0, 0}, {0, 1, 0}, first);
        Insert(0.5f, {0, 0, 0}, {0, 1, 0}, second);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(rows[0].worldPriority, 3) << "order " << order;
        EXPECT_EQ(rows[0].fraction, 0.5f);
    }
}

TEST_F(WorldCollideTest, ContactsNearAnchorsAreDropped) {
    // Translation locked: nothing near the centre of mass (box half 0.5: within 0.6 on every axis).
    body.stateFlags |= kQvStateLockTranslation;
    EXPECT_EQ(Insert(0.5f, {0.55f, 0, 0}, {0, 1, 0}), 0);
    EXPECT_EQ(Insert(0.5f, {0.65f, 0, 0}, {0, 1, 0}), 1);
    body.stateFlags &= ~kQvStateLockTranslation;
    // A stored joint fixing the position: nothing near its anchor.
    count = 0;
    body.storedJoint = qv_PhysicsJoint_New();
    body.storedJoint->type = 3;
    body.storedJoint->anchorA = {0, 0.5f, 0};
    EXPECT_EQ(Insert(0.5f, {0, 0.5f, 0.2f}, {0, 1, 0}), 0);
    EXPECT_EQ(Insert(0.5f, {0, -0.5f, 0}, {0, 1, 0}), 1);  // 1 away: beyond 0.6
    // A hinge (type 2) only for normals across its axis.
    count = 0;
    body.storedJoint->type = 2;
    body.storedJoint->thirdAxisA = {0, 1, 0};
    EXPECT_EQ(Insert(0.5f, {0, 0.5f, 0.2f}, {0, 1, 0}), 1);
    count = 0;
    EXPECT_EQ(Insert(0.5f, {0, 0.5f, 0.2f}, {1, 0, 0}), 0);
    // A body free of its stored joint keeps every contact.
    body.stateFlags2 |= 0x10;
    EXPECT_EQ(Insert(0.5f, {0, 0.5f, 0.2f}, {1, 0, 0}), 1);
}

TEST_F(WorldCollideTest, FractionsThatCannotBeInsertedAreDroppedWithoutAnError) {
    static int errors;
    errors = 0;
    qv_Physics_SetErrorHook([](int, const char*) { ++errors; });
    Insert(0.5f, {0, 0, 0}, {0, 1, 0});
    Insert(std::numeric_limits<float>::quiet_NaN(), {3, 0, 0}, {0, 1, 0});
    Insert(kQvWorldContactSentinel, {4, 0, 0}, {0, 1, 0});
    qv_Physics_SetErrorHook(nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(errors, 0);
}

// ---- Point sweeps ------------------------------------------------------------------------------------------

TEST_F(WorldCollideTest, PointSweepThroughAFace) {
    qvFace faces[1] = {FloorFace(0.0f)};
    struct Case {
        const char* what;
        qvV3 start, end;
        bool double_sided;
        bool hit;
        float fraction;
        qvV3 normal;
    };
    const Case cases[] = {
        {"straight through", {0, 1, 0}, {0, -1, 0}, false, true, 0.5f, {0, 1, 0}},
        {"ending 0.005 in front hits at 1", {0, 1, 0}, {0, 0.005f, 0}, false, true, 1.0f, {0, 1, 0}},
        {"ending 0.02 in front misses", {0, 1, 0}, {0, 0.02f, 0}, false, false, 2.0f, {}},
        {"single-sided from behind", {0, -1, 0}, {0, 1, 0}, false, false, 2.0f, {}},
        {"double-sided from behind", {0, -1, 0}, {0, 1, 0}, true, true, 0.5f, {0, -1, 0}},
        {"starting behind", {0, -0.1f, 0}, {0, -1, 0}, false, false, 2.0f, {}},
        {"beside the triangle", {20, 1, 0}, {20, -1, 0}, false, false, 2.0f, {}},
    };
    for (const Case& c : cases) {
        faces[0].flags = c.double_sided ? kQvFace_DoubleSided : 0;
        qvV3 normal{}, point{};
        float fraction = 9.0f;
        const qvV3 motion{c.end.x - c.start.x, c.end.y - c.start.y, c.end.z - c.start.z};
        qvFace* hit = qv_WorldFaces_SweepPoint(c.start, motion, &normal, &fraction, &point, faces, 1);
        EXPECT_EQ(hit != nullptr, c.hit) << c.what;
        EXPECT_NEAR(fraction, c.fraction, 1e-6f) << c.what;
        if (hit) {
            EXPECT_EQ(normal.y, c.normal.y) << c.what;
            EXPECT_NEAR(point.y, c.start.y + motion.y * c.fraction, 1e-6f) << c.what;
        }
    }
}

TEST_F(WorldCollideTest, PointSweepContainmentAndBadFaces) {
    // Doubled area 1 in x-z: the tolerance is 1e-4 outside each edge.
    qvFace faces[1] = {MakeWorldFace({0, 0, 0}, {0, 0, 1}, {1, 0, 0})};
    ASSERT_EQ(faces[0].normal.y, 1.0f);
    qvV3 n, p;
    float t;
    const qvV3 down{0, -2, 0};
    EXPECT_NE(qv_WorldFaces_SweepPoint({-0.00005f, 1, 0.5f}, down, &n, &t, &p, faces, 1), nullptr);
    EXPECT_EQ(qv_WorldFaces_SweepPoint({-0.0002f, 1, 0.5f}, down, &n, &t, &p, faces, 1), nullptr);
    EXPECT_NE(qv_WorldFaces_SweepPoint({0.50004f, 1, 0.50004f}, down, &n, &t, &p, faces, 1), nullptr);
    EXPECT_EQ(qv_WorldFaces_SweepPoint({0.5002f, 1, 0.5002f}, down, &n, &t, &p, faces, 1), nullptr);
    // A face of zero area, or one with a vertex that is not a number, is never hit.
    qvFace bad[2] = {MakeWorldFace({0, 0, 0}, {1, 0, 0}, {2, 0, 0}), MakeWorldFace({0, 0, 0}, {0, 0, 1}, {1, 0, 0})};
    bad[0].normal = {0, 1, 0};
    bad[1].vertices[2].x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(qv_WorldFaces_SweepPointAll({0.5f, 1, 0}, down, &n, &t, &p, bad, 2), nullptr);
    bad[1].normal.y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(qv_WorldFaces_SweepPointAll({0.1f, 1, 0.1f}, down, &n, &t, &p, bad, 2), nullptr);
}

TEST_F(WorldCollideTest, PointSweepVariants) {
    qvFace faces[3] = {FloorFace(0.0f, 7), FloorFace(0.0f, 2), FloorFace(0.5f, 1, kQvFace_Off)};
    qvV3 n, p;
    float t;
    const qvV3 start{0, 1, 0}, down{0, -2, 0};
    // The plain sweep skips the face that is off and prefers the smaller priority word on a tie.
    EXPECT_EQ(qv_WorldFaces_SweepPoint(start, down, &n, &t, &p, faces, 3), &faces[1]);
    EXPECT_EQ(t, 0.5f);
    // The variants look at every face and keep the first of equal fractions.
    EXPECT_EQ(qv_WorldFaces_SweepPointAll(start, down, &n, &t, &p, faces, 3), &faces[2]);
    EXPECT_EQ(t, 0.25f);
    qvFace* refs[2] = {&faces[0], &faces[1]};
    EXPECT_EQ(qv_WorldFaces_SweepPointRefs(start, down, &n, &t, &p, refs, 2), &faces[0]);
}

TEST_F(WorldCollideTest, PointNearAnchor) {
    // Box half 0.5 about the anchor: reach 0.5 + just under 0.1 on every axis.
    EXPECT_TRUE(qv_Body_PointNearAnchor(&body, {0.59f, 0.59f, -0.59f}, {0, 0, 0}));
    EXPECT_FALSE(qv_Body_PointNearAnchor(&body, {0.61f, 0, 0}, {0, 0, 0}));
    // An anchor on the box's top: the nearer extent on y is 0, but x and z still give 0.5.
    EXPECT_TRUE(qv_Body_PointNearAnchor(&body, {0, 0.59f, 0}, {0, 0.5f, 0}));
    EXPECT_FALSE(qv_Body_PointNearAnchor(&body, {0, 1.11f, 0}, {0, 0.5f, 0}));
}

}  // namespace
