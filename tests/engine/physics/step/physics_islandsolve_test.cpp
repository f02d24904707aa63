// The island solve: spin-limit rows, grip rows, the energy clamp, breakables cancelling a pass (and the
// step contact told to the breaking body), and whole steps of bodies held by world limits.
#include "physics_TestSupport.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/solver/qv_Friction.h"
#include "engine/physics/step/qv_IslandSolve.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <cmath>
#include <vector>

namespace {
using namespace qv_physics_test;

class IslandSolveTest : public DrivenPhysicsTest {
protected:
    void SetUp() override {
        DrivenPhysicsTest::SetUp();
        c = 3.14159265f / (4.0f * qv_Time_GetMechanicsStep());
        // The passes below are driven by hand, from a step context at its starting values.
        qv_Physics_ResetStepContext();
        qv_Physics_GetStepContext().passCounter = 3;
        qv_Physics_SetKillHeight(-3.4028235e38f);
    }
    void TearDown() override {
        qv_Physics_ResetStepContext();  // no hook of a test is left in it
        qv_Physics_GripSetting() = 0;
        DrivenPhysicsTest::TearDown();
    }
    // A dynamic body of mass 1 with unit moments in the default world.
    qvPhysicsObject* Dynamic(std::uint32_t number, std::uint32_t flags = kQvPhysDynamic) {
        QV::Lump* lump = BodyLump(number);
        qvPhysicsObject* body = Body(lump);
        body->mass = 1.0f;
        body->inertia = {1.0f, 1.0f, 1.0f};
        EXPECT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, flags), 0);
        body->inverseMass = 1.0f;
        body->inverseInertia = {1.0f, 1.0f, 1.0f};
        body->islandNext = body;
        return body;
    }
    static void Ticks(int n) {
        for (int i = 0; i < n; ++i) qv_Physics_Tick(40, qv_Time_GetMechanicsMs() + 40);
    }
    float c = 0.0f;
    qvPhysicsContact rows[kQvPhysContactRows] = {};
    qvPhysicsContact previous[kQvPhysContactRows] = {};
    float targets[kQvIslandMaxRows] = {};
};

TEST_F(IslandSolveTest, APassWithoutRowsEndsTheIsland) {
    qvPhysicsObject* body = Dynamic(1);
    EXPECT_EQ(qv_Physics_SolveIsland(body, body, rows, previous, -1), 0);
}

TEST_F(IslandSolveTest, SpinLimitRows) {
    qvPhysicsObject* body = Dynamic(1);
    qvPhysicsJoint* hinge = qv_PhysicsJoint_New();
    hinge->type = 0x200;
    hinge->thirdAxisA = {0.0f, 1.0f, 0.0f};
    struct Case {
        const char* what;
        bool hinge, doubled;
        float spin;  // about y, in multiples of c
        int rows;
        float target;  // in multiples of c
        float normal_y;
    } cases[] = {
        {"hinge, doubled limit, 1.5c", true, true, 1.5f, 0, 0, 0},
        {"hinge, doubled limit, 2.5c", true, true, 2.5f, 1, 0.9f, -1.0f},
        {"hinge, doubled limit, -2.5c", true, true, -2.5f, 1, 0.9f, 1.0f},
        {"hinge, 1.5c", true, false, 1.5f, 1, 0.7f, -1.0f},
        {"hinge, 0.9c", true, false, 0.9f, 0, 0, 0},
        {"free body, 1.5c", false, false, 1.5f, 1, 0.7f, -1.0f},
        {"free body, doubled limit, 1.5c", false, true, 1.5f, 0, 0, 0},
    };
    for (const Case& k : cases) {
        body->joint = k.hinge ? hinge : nullptr;
        body->stateFlags = k.doubled ? kQvStateDoubleSpinLimit : 0;
        body->omegaBefore = {0.0f, k.spin * c, 0.0f};
        body->contactBits = 0;
        ASSERT_EQ(qv_Physics_GatherSpinRows(body, rows, targets, nullptr), k.rows) << k.what;
        if (!k.rows) continue;
        EXPECT_EQ(rows[0].kind, kQvContactSpin) << k.what;
        EXPECT_EQ(rows[0].bodyB, nullptr) << k.what;
        EXPECT_NEAR(targets[0], k.target * c, 1e-3f) << k.what;
        EXPECT_FLOAT_EQ(rows[0].normalA.y, k.normal_y) << k.what;
        EXPECT_TRUE(body->contactBits & kQvContactSpinLimit) << k.what;
    }
    body->joint = nullptr;
    qv_PhysicsJoint_Release(hinge);

    // With the scaling bit the body is slowed to half the limit instead, and the previous rows are dropped.
    body->stateFlags = 0;
    body->stateFlags2 |= kQvState2ScaleSpin;
    body->omegaBefore = {0.0f, 0.0f, 2.0f * c};
    body->impulseScale = 1.0f;
    int previous_count = 7;
    EXPECT_EQ(qv_Physics_GatherSpinRows(body, rows, targets, &previous_count), 0);
    EXPECT_EQ(previous_count, 0);
    EXPECT_NEAR(body->omegaBefore.z, 0.5f * c, 1e-3f);
    EXPECT_NEAR(body->inverseInertia.z, 0.25f, 1e-6f);
    EXPECT_NEAR(body->impulseScale, 4.0f, 1e-5f);
}

TEST_F(IslandSolveTest, GripRowsOnlyWithGripPasses) {
    qvPhysicsObject* body = Dynamic(1);
    body->bodyVelocity = {0.1f, 0.0f, 0.0f};
    body->islandNumber = 5;
    qvPhysicsContact& contact = previous[0];
    contact = {};
    contact.kind = kQvContactVertexFace;
    contact.bodyA = body;
    contact.normalA = {0.0f, 1.0f, 0.0f};
    contact.impulse = 1.0f;
    EXPECT_EQ(qv_Physics_GatherGripRows(body, rows, 0, targets, previous, 1), 0);

    qv_Physics_GripSetting() = 1;
    ASSERT_EQ(qv_Physics_GatherGripRows(body, rows, 0, targets, previous, 1), 1);
    EXPECT_EQ(rows[0].kind, kQvContactGrip);
    EXPECT_FLOAT_EQ(rows[0].normalA.x, -1.0f);
    EXPECT_FLOAT_EQ(targets[0], 0.1f);
    EXPECT_FLOAT_EQ(rows[0].budget, 0.3f);  // DEFAULT on DEFAULT, static: the contact barely slides
    // One grip pass per island in a step.
    EXPECT_EQ(qv_Physics_GatherGripRows(body, rows, 0, targets, previous, 1), 0);
}

// Hook entry 0 that turns every spin row around, so that its impulse speeds the body up.
int PumpEnergy(qvPhysicsContact** rows, int count) {
    for (int i = 0; i < count; ++i) {
        qvV3& arm = rows[i]->scaledArmA;
        arm = {-arm.x, -arm.y, -arm.z};
    }
    return 0;
}

TEST_F(IslandSolveTest, APassThatAddsEnergyIsSlowedBack) {
    qvPhysicsObject* body = Dynamic(1);
    body->omegaBefore = body->omega = {0.0f, 2.0f * c, 0.0f};
    const float before = qv_Physics_IslandEnergy(body);
    EXPECT_NEAR(before, 4.0f * c * c, 1e-2f);
    qv_Physics_GetStepContext().hooks.impulse = PumpEnergy;
    EXPECT_NE(qv_Physics_SolveIsland(body, body, rows, previous, -1), 0);
    EXPECT_TRUE(qv_Physics_GetStepContext().energyCheck);
    EXPECT_NEAR(qv_Physics_IslandEnergy(body), before, before * 1e-4f);
    // The next pass compares against the energy before slowing.
    EXPECT_GT(qv_Physics_GetStepContext().energy, 1.25f * before);
}

class Breaking : public qvIDynBreakableObject {
public:
    bool ShouldBreak(QV::Lump*, float impulse, void*, int, float* scale) override {
        asked = impulse;
        *scale = 0.0f;
        return true;
    }
    void SetImpulseScale(float scale) override { told = scale; }
    void Break(QV::Lump*, void*) override {
        ++breaks;
        // What a replacement asks to tell the broken body's delegate who broke it.
        partnerSeen = qv_Physics_GetBreakingPartner(breakingBody);
    }
    void Release() override {}
    int Initialise(void*) override { return 0; }
    qvIDynBreakableObject* AddRef() override { return this; }
    void Reset() override {}
    const char* GetDescription() override { return nullptr; }
    int WriteDescription(char*, int) override { return 0; }
    float asked = 0.0f, told = -1.0f;
    int breaks = 0;
    qvPhysicsObject* breakingBody = nullptr;
    qvPhysicsObject* partnerSeen = reinterpret_cast<qvPhysicsObject*>(1);
};

int NoChange(qvPhysicsContact**, int) { return 0; }

// Counts what the solver tells a body's collision delegate.
class StepContactSpy : public qvIDynCollisionDelegate {
public:
    void OnCollision(const qvDynCollisionReport&) override {}
    void OnBreakFree(qvPhysicsObject*, qvPhysicsObject*) override { ++breakFrees; }
    void OnStepContact(qvPhysicsObject* body, qvPhysicsObject* other, std::uintptr_t value) override {
        ++stepContacts;
        heardBody = body;
        heardOther = other;
        heardValue = value;
    }
    int breakFrees = 0, stepContacts = 0;
    qvPhysicsObject* heardBody = nullptr;
    qvPhysicsObject* heardOther = reinterpret_cast<qvPhysicsObject*>(1);
    std::uintptr_t heardValue = 1;
};

TEST_F(IslandSolveTest, ABreakableAskingForScaleZeroCancelsThePass) {
    qvPhysicsObject* body = Dynamic(1);
    Breaking breaking;
    breaking.breakingBody = body;
    body->breakable = &breaking;
    StepContactSpy spy;
    auto* simple = dynamic_cast<qvDynSimpleObject*>(body);
    ASSERT_NE(simple, nullptr);
    simple->extra = &spy;
    body->omegaBefore = body->omega = {0.0f, 2.0f * c, 0.0f};
    body->contactStamp = 9;
    qvPhysicsStepContext& ctx = qv_Physics_GetStepContext();
    ctx.hasBreakable = true;
    ctx.hooks.impulse = NoChange;
    EXPECT_LT(qv_Physics_SolveIsland(body, body, rows, previous, -1), 0);
    body->breakable = nullptr;
    simple->extra = nullptr;
    EXPECT_GT(breaking.asked, 0.0f);
    EXPECT_EQ(breaking.told, 0.0f);
    EXPECT_EQ(breaking.breaks, 1);
    // While it broke, its partner in the rows was asked for: none (the world); after the break, nobody is
    // breaking.
    EXPECT_EQ(breaking.partnerSeen, nullptr);
    EXPECT_EQ(qv_Physics_GetBreakingPartner(body), nullptr);
    // The delegate hears the break as a step contact: no partner in the rows, no active parent. Breaking
    // free is the pool's to tell.
    EXPECT_EQ(spy.stepContacts, 1);
    EXPECT_EQ(spy.heardBody, body);
    EXPECT_EQ(spy.heardOther, nullptr);
    EXPECT_EQ(spy.heardValue, 0u);
    EXPECT_EQ(spy.breakFrees, 0);
    EXPECT_NEAR(body->omega.y, 2.0f * c, 1e-3f);  // nothing was applied
    EXPECT_EQ(body->contactStamp, 0);             // to be gathered again
    EXPECT_EQ(body->passStamp, ctx.passCounter);
}

float g_overloadLoad = -1.0f, g_overloadTotal = -1.0f;
int Overloaded(QV::Lump*, float load, float total) {
    g_overloadLoad = load;
    g_overloadTotal = total;
    return 11;
}

TEST_F(IslandSolveTest, HooksAndOverloadCallBacksLimitWhatAPassApplies) {
    qvPhysicsObject* body = Dynamic(1);
    qvPhysicsStepContext& ctx = qv_Physics_GetStepContext();
    // Without a cap the spin row takes the spin down to 0.8 c; capped at half its impulse, half as far.
    body->omegaBefore = body->omega = {0.0f, 2.0f * c, 0.0f};
    ASSERT_NE(qv_Physics_SolveIsland(body, body, rows, previous, -1), 0);
    const float full = 2.0f * c - body->omega.y;
    EXPECT_NEAR(full, 1.2f * c, 1e-2f);

    body->omegaBefore = body->omega = {0.0f, 2.0f * c, 0.0f};
    ctx.energy = 0.0f;
    ctx.hooks.impulse = [](qvPhysicsContact**, int) {
        const int first = 0;
        EXPECT_FALSE(qv_Physics_CapRowImpulses(&first, 1, 1e9f));  // under the cap: left alone
        return static_cast<int>(qv_Physics_CapRowImpulses(&first, 1, 1.2f * 3.14159265f / (4.0f * qv_Time_GetMechanicsStep()) / 2.0f));
    };
    EXPECT_LT(qv_Physics_SolveIsland(body, body, rows, previous, -1), 0);  // scaled: changed
    EXPECT_NEAR(2.0f * c - body->omega.y, full / 2.0f, 1e-2f);
    EXPECT_NEAR(qv_Physics_GetImpulseScale(), 0.5f, 1e-3f);
    ctx.hooks.impulse = nullptr;

    // An overload call-back that does not accept the load cancels the pass.
    body->omegaBefore = body->omega = {0.0f, 2.0f * c, 0.0f};
    body->overloadCallBack = Overloaded;
    ctx.hasOverloadCallBack = true;
    body->contactStamp = 9;
    body->passStamp = -1;
    EXPECT_LT(qv_Physics_SolveIsland(body, body, rows, previous, -1), 0);
    body->overloadCallBack = nullptr;
    EXPECT_GT(g_overloadTotal, 0.0f);
    EXPECT_FLOAT_EQ(body->omega.y, 2.0f * c);
    EXPECT_EQ(body->contactStamp, 0);
}

TEST_F(IslandSolveTest, AFallingBodyComesToRestOnAWorldBoxFloor) {
    qvPhysicsObject* body = Dynamic(1, kQvPhysDynamic | kQvPhysAlwaysRunPasses);
    body->lump->localMatrix.m[3][1] = body->worldMatrix.m[3][1] = 1.0f;
    body->storedJoint = qv_PhysicsJoint_New();
    qvPhysicsJointLimit* box = AddJointLimit(body->storedJoint, 13);
    box->u = {-100.0f, 0.0f, -100.0f};
    box->w = {100.0f, 100.0f, 100.0f};
    ASSERT_NE(qv_Physics_AddAcceleration(body->lump, {0.0f, -9.80665f, 0.0f}), nullptr);
    float lowest = 1.0f;
    for (int i = 0; i < 50; ++i) {  // 2 s
        Ticks(1);
        lowest = std::fmin(lowest, body->worldMatrix.m[3][1]);
    }
    EXPECT_GE(lowest, -0.01f);
    EXPECT_LT(body->worldMatrix.m[3][1], 0.05f);  // it fell onto the floor
    EXPECT_LT(qv_V3_Length(body->velocity), 0.01f);
}

TEST_F(IslandSolveTest, ABodyOnADistanceLimitSwingsAsAPendulum) {
    qvPhysicsObject* body = Dynamic(1, kQvPhysDynamic | kQvPhysAlwaysRunPasses);
    body->lump->localMatrix.m[3][0] = body->worldMatrix.m[3][0] = 2.0f;
    body->storedJoint = qv_PhysicsJoint_New();
    qvPhysicsJointLimit* rope = AddJointLimit(body->storedJoint, 14);
    rope->value1 = 2.0f;
    rope->value2 = 4.0f;
    rope->w = {0.0f, 0.0f, 0.0f};
    ASSERT_NE(qv_Physics_AddAcceleration(body->lump, {0.0f, -9.80665f, 0.0f}), nullptr);
    float farthest = 0.0f, lowest = 0.0f, leftmost = 2.0f;
    for (int i = 0; i < 100; ++i) {
        Ticks(1);
        const qvV3 at{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
        farthest = std::fmax(farthest, qv_V3_Length(at));
        lowest = std::fmin(lowest, at.y);
        leftmost = std::fmin(leftmost, at.x);
    }
    EXPECT_LE(farthest, 2.01f);
    EXPECT_LT(lowest, -1.9f);   // it swung through the bottom
    EXPECT_LT(leftmost, 0.0f);  // and up the other side
}

}  // namespace
