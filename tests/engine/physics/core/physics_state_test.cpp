// The physics module's state record: shut-down puts the session back to its starting values and keeps
// what other libraries installed.
#include "physics_TestSupport.h"

#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {
using namespace qv_physics_test;

bool HoldingNothing(QV::Lump*) { return false; }

// The physics module with the request and force pools, which stepping and forces need.
class PhysicsWithRequestsTest : public DrivenPhysicsTest {};

TEST_F(PhysicsWithRequestsTest, ShutDownStartsTheNextSessionAfreshAndKeepsWhatOthersInstalled) {
    QV::Lump* lump = BodyLump(1);
    Body(lump)->mass = 1.0f;
    Body(lump)->inertia = {1.0f, 1.0f, 1.0f};
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, kQvPhysDynamic), 0);
    qv_Physics_GetDynamicsServices().holdingForceActive = HoldingNothing;
    qv_Physics_SetKillHeight(-50.0f);
    qv_Physics_SetBoundsSwitch(false);
    qv_Physics_Tick(40, qv_Time_GetMechanicsMs() + 40);
    const qvPhysicsStepContext& c = qv_Physics_GetStepContext();
    ASSERT_GT(c.stepCounter, 1);
    ASSERT_TRUE(qv_Physics_IsStepComplete());
    ASSERT_EQ(qv_Physics_GetCollisionMargin(), kQvCollisionMargin);

    qv_Physics_RemoveFromWorld(lump, ~0u);
    qv_Physics_Shutdown();
    qv_Physics_Init();
    world = qv_Physics_GetDefaultWorld();

    EXPECT_EQ(c.stepCounter, 1);
    EXPECT_EQ(c.killHeight, -3.4028235e38f);
    EXPECT_FALSE(qv_Physics_IsStepComplete());
    EXPECT_EQ(qv_Physics_GetCollisionMargin(), 0.0f);
    EXPECT_TRUE(qv_Physics_State().session.body.boundsSwitch);
    // The dynamics layer's services are its own to empty.
    EXPECT_EQ(qv_Physics_GetDynamicsServices().holdingForceActive, HoldingNothing);
    qv_Physics_GetDynamicsServices().holdingForceActive = nullptr;
}

}  // namespace
