// Bodies from shapes: the fill factor of the hollowness, the bounding box as the cap on a shape's volume,
// box inertia (centre-of-mass offset cap, shell blend, ratio cap), and lumps made dynamic from a shape or
// from their model.
#include "engine/dynamics/dynamics_TestSupport.h"

#include "engine/dynamics/body/qv_DynBodySetup.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "support/child_process.h"

namespace {
using namespace qv_dynamics_test;

class BodySetupTest : public DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        ASSERT_EQ(qv_Substance_Init(), 0);
    }
    void TearDown() override {
        DynamicsTest::TearDown();
        qv_Substance_Shutdown();
    }
    // A shape of boxes with these bounds (one reference, the caller's).
    static qvShape* Boxes(std::initializer_list<qvBox> boxes) {
        auto* shape = new qvShape();
        for (const qvBox& box : boxes) {
            qvForm* form = qv_Form_CreateBoxFromBounds(box);
            qv_Form_UpdateDerived(form);
            shape->AppendForm(form);
            form->Release();
        }
        shape->UpdateBounds(false);
        return shape;
    }
    QV::Lump* Owned(QV::Lump* lump) {
        lumps.push_back(lump);
        return lump;
    }
};

TEST_F(BodySetupTest, HollownessThinsTheMass) {
    const struct {
        float h;
        float share;
    } cases[] = {{0.5f, 1.0f}, {0.25f, 0.5f}, {0.75f, 0.5f}, {0.0f, 0.01f}, {1.0f, 0.01f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.h);
        EXPECT_FLOAT_EQ(qv_Mass_FromVolume(2.0f, 3.0f, c.h), 6.0f * c.share);
    }
}

TEST_F(BodySetupTest, OverlappingFormsCountTheBoundingBoxOnce) {
    const qvBox unit{{0, 0, 0}, {1, 1, 1}};
    qvShape* overlapping = Boxes({unit, unit});
    EXPECT_FLOAT_EQ(qv_Shape_MassFromDensity(overlapping, 10.0f, 0.5f), 10.0f);
    qvShape* apart = Boxes({unit, {{0, 0, 0}, {1, 1, 0.5f}}});
    EXPECT_FLOAT_EQ(qv_Shape_MassFromDensity(apart, 10.0f, 0.5f), 10.0f);  // 1.5 summed, box of 1
    qvShape* half = Boxes({{{0, 0, 0}, {1, 1, 0.5f}}, {{0, 0, 0.5f}, {0.5f, 1, 1}}});
    EXPECT_FLOAT_EQ(qv_Shape_MassFromDensity(half, 10.0f, 0.5f), 7.5f);
    EXPECT_EQ(qv_Shape_MassFromDensity(nullptr, 10.0f, 0.5f), 0.0f);
    overlapping->Release();
    apart->Release();
    half->Release();
}

TEST_F(BodySetupTest, BoxInertiaCapsTheOffsetAndTheRatio) {
    qvV3 solid;
    qv_Inertia_SolidBox(&solid, 1, 2, 3, 12.0f);
    EXPECT_FLOAT_EQ(solid.x, 13.0f);
    EXPECT_FLOAT_EQ(solid.y, 10.0f);
    EXPECT_FLOAT_EQ(solid.z, 5.0f);

    // A centre of mass far outside the unit box moves the moments by a sixth of the extent at most.
    qvV3 moments;
    const qvV3 far{100.0f, 0.0f, 0.0f};
    ASSERT_EQ(qv_Inertia_Box(&moments, nullptr, 12.0f, &far, nullptr), 0);
    EXPECT_FLOAT_EQ(moments.x, 2.0f);
    EXPECT_FLOAT_EQ(moments.y, 2.0f - 12.0f / 36.0f);
    EXPECT_FLOAT_EQ(moments.z, 2.0f - 12.0f / 36.0f);

    // A long thin box: its small moment is raised to a thousandth of the largest.
    qvShape* rod = Boxes({{{0, 0, 0}, {100.0f, 0.01f, 0.01f}}});
    ASSERT_EQ(qv_Inertia_Box(&moments, rod, 1.0f, nullptr, nullptr), 0);
    EXPECT_FLOAT_EQ(moments.x, moments.y * 0.001f);
    EXPECT_FLOAT_EQ(moments.y, moments.z);

    // Hollowness blends with the shell: below k = 1 a plain scale, above it towards the shell.
    const qvV3 solid_half{0.5f, 0.5f, 0.5f};
    ASSERT_EQ(qv_Inertia_Box(&moments, nullptr, 12.0f, nullptr, &solid_half), 0);
    EXPECT_FLOAT_EQ(moments.x, 1.0f);  // k = 0.5
    const qvV3 thin{0.0f, 0.0f, 0.0f};
    ASSERT_EQ(qv_Inertia_Box(&moments, nullptr, 12.0f, nullptr, &thin), 0);
    // k = 2: all shell. A unit cube's shell of mass 12 (sigma 2): 2 (1/6 (3 + 1 + 1 + 3) + 2/12) = 3.
    EXPECT_FLOAT_EQ(moments.x, 3.0f);
    // A box without surface: no shell to divide by, no NaN.
    qvShape* point = Boxes({{{0, 0, 0}, {0, 0, 0}}});
    ASSERT_EQ(qv_Inertia_Box(&moments, point, 12.0f, nullptr, &thin), 0);
    EXPECT_FALSE(qv_V3_IsNonFinite(moments));
    rod->Release();
    point->Release();
}

TEST_F(BodySetupTest, MakingALumpDynamicDerivesMassAndHollowInertia) {
    qvSubstanceDesc wood{};
    wood.density = 500.0f;
    const int substance = qv_Substance_Add(wood);
    qvShape* shape = Boxes({{{0, 0, 0}, {2, 1, 1}}});
    QV::Lump* solid = Owned(new QV::Lump("solid"));
    ASSERT_EQ(qv_Lump_MakeDynamic(solid, shape, 0.0f, substance, 0.0f, nullptr), solid);
    qvPhysicsObject* body = solid->physicsObject;
    EXPECT_FLOAT_EQ(body->mass, 2.0f * 500.0f * 0.01f);
    EXPECT_EQ(body->substance, substance);
    // h = 0: the moments are the solid box's that setting the mass gives, nothing more.
    qvV3 expected;
    qv_Inertia_SolidBox(&expected, 2, 1, 1, body->mass);
    EXPECT_FLOAT_EQ(body->inertia.x, expected.x);
    EXPECT_FLOAT_EQ(body->inertia.y, expected.y);

    QV::Lump* hollow = Owned(new QV::Lump("hollow"));
    ASSERT_EQ(qv_Lump_MakeDynamic(hollow, shape, 0.0f, substance, 0.5f, nullptr), hollow);
    EXPECT_FLOAT_EQ(hollow->physicsObject->mass, 1000.0f);
    EXPECT_FLOAT_EQ(hollow->physicsObject->inertia.y, 0.5f * 1000.0f / 12.0f * (4.0f + 1.0f));

    // Into a world, placed and moving.
    QV::Lump* thrown = Owned(new QV::Lump("thrown"));
    const qvV3 at{1, 2, 3}, velocity{0, 0, 4};
    ASSERT_EQ(qv_Lump_MakeDynamicInWorld(&at, thrown, &velocity, shape, 0, 5.0f, 0.0f, nullptr, kQvPhysDynamic,
                                         nullptr),
              thrown);
    EXPECT_EQ(qv_Physics_GetWorld(thrown), qv_Physics_GetDefaultWorld());
    EXPECT_FLOAT_EQ(thrown->physicsObject->worldMatrix.m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(thrown->physicsObject->velocity.z, 4.0f);
    EXPECT_FLOAT_EQ(thrown->physicsObject->mass, 5.0f);
    shape->Release();
    qv_Substance_Remove(substance);
}

TEST_F(BodySetupTest, FromAModelAndEmpty) {
    QV::Lump* crate = ModelLump({{-1, 0, -1}, {1, 1, 1}});
    const qvV3 at{0, 5, 0};
    ASSERT_EQ(qv_Lump_MakeDynamicFromModel(&at, crate, nullptr, 0, 0, 0.5f, kQvPhysDynamic, nullptr), crate);
    qvPhysicsObject* body = crate->physicsObject;
    ASSERT_NE(body->shape, nullptr);
    // Water's density by default, over the model's box (which the shape method pads by a hair).
    EXPECT_NEAR(body->mass, 4.0f * kQvDefaultModelDensity, 10.0f);
    EXPECT_NEAR(body->centreOfMass.y, 0.5f, 0.001f);
    EXPECT_EQ(qv_Lump_MakeDynamicFromModel(nullptr, Owned(new QV::Lump("bare")), nullptr, 0, 0, 0.5f, 0, nullptr),
              nullptr);  // no model, no body

    QV::Lump* empty = Owned(qv_Lump_CreateEmptyBody());
    ASSERT_NE(empty->physicsObject, nullptr);
    EXPECT_EQ(empty->physicsObject->shape, nullptr);
    EXPECT_EQ(empty->physicsObject->mass, 0.0f);
    EXPECT_EQ(qv_Lump_SetBoxInertia(Owned(new QV::Lump("none")), {0.5f, 0.5f, 0.5f}), kQvPhysErrNoBody);
}

// A root that leaves its world's active tree forgets its impacts and leaves the ring of bodies it touched, so
// that the bodies still in the world no longer name it.
TEST(DynamicsStartUp, ARootLeavingItsWorldForgetsItsImpactsAndItsContactRing) {
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_Physics_GetDynamicsServices().leaveHook == qv_Physics_LeaveHook);
        qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
        qvShape* shape = qv_Shape_CreateFromForm(box);
        box->Release();
        QV::Lump* lumps[3] = {new QV::Lump("a"), new QV::Lump("b"), new QV::Lump("c")};
        qvPhysicsObject* bodies[3] = {};
        for (int i = 0; i < 3; ++i) {
            const qvV3 at{3.0f * static_cast<float>(i), 0, 0};
            QV_CHILD_CHECK(qv_Lump_MakeDynamicInWorld(&at, lumps[i], nullptr, shape, 0, 1.0f, 0.0f, nullptr,
                                                      kQvPhysDynamic, nullptr) == lumps[i]);
            bodies[i] = lumps[i]->physicsObject;
        }
        // a -> b -> c -> a, as a step's contacts left them.
        for (int i = 0; i < 3; ++i) {
            bodies[i]->islandNext = bodies[(i + 1) % 3];
            bodies[i]->islandNumber = 7;
        }
        bodies[1]->impactCount = 2;
        QV_CHILD_CHECK(qv_Physics_RemoveFromWorld(lumps[1], ~0u) == 0);
        QV_CHILD_CHECK(bodies[1]->impactCount == 0);
        QV_CHILD_CHECK(bodies[1]->islandNext == bodies[1]);
        QV_CHILD_CHECK(bodies[1]->islandNumber == 0);
        QV_CHILD_CHECK(bodies[0]->islandNext == bodies[2]);
        QV_CHILD_CHECK(bodies[2]->islandNext == bodies[0]);
        QV_CHILD_CHECK(bodies[0]->islandNumber == 7);
        // Inside a tick (a callback of the tick removes a body) it leaves the ring as well: a body deleted
        // there must not stay linked in the ring of the one left.
        qv_Physics_State().session.clock.inTick = true;
        QV_CHILD_CHECK(qv_Physics_RemoveFromWorld(lumps[2], ~0u) == 0);
        qv_Physics_State().session.clock.inTick = false;
        QV_CHILD_CHECK(bodies[0]->islandNext == bodies[0]);
        QV_CHILD_CHECK(bodies[2]->islandNext == bodies[2]);
        for (QV::Lump* lump : lumps) {
            qv_Physics_RemoveFromWorld(lump, ~0u);
            qv_Lump_DestroyPhysics(lump, true);
            delete lump;
        }
        shape->Release();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        QV_CHILD_CHECK(qv_Physics_GetDynamicsServices().leaveHook == nullptr);
    });
}

}  // namespace
