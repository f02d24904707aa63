// Motion requests, applied forces and impulses.
#include "physics_TestSupport.h"

#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <cmath>

namespace {
using namespace qv_physics_test;

// Moves bodies through requests, timed forces, direct impulses and target placements, and checks
// the velocities that result. Requests and forces are first attached to a body and take effect
// when qv_Physics_RunRequests or qv_Physics_RunForces is called with a time step, whereas an
// impulse at a point acts at once. The helper gives bodies a chosen mass and unit inertia, so the
// expected numbers can be worked out by hand. The placement test goes the other way: it derives
// velocities from a target pose and feeds the spin back through the rotation integrator.
class MotionTest : public DrivenPhysicsTest {
protected:
    // Writes the mass and inertia fields directly. The inverse inertia and impulse scale are not
    // set here, so a test that calls the rotation integrator fills them in itself.
    QV::Lump* MassiveBody(std::uint32_t number, float mass) {
        QV::Lump* lump = BodyLump(number);
        Body(lump)->mass = mass;
        Body(lump)->inertia = {1.0f, 1.0f, 1.0f};
        return lump;
    }
};

TEST_F(MotionTest, RequestKinds) {
    struct Case {
        int kind;
        qvV3 vector;
        qvV3 velocity_before;
        qvV3 velocity_after;
        std::uint32_t changed;
    };
    // The impulse adds 4 / 2 to the starting 1 and gives 3, with no time step involved. The
    // acceleration gives -10 * 0.04 = -0.4 and leaves the mass out.
    const Case cases[] = {
        {kQvMotionForce, {4, 0, 0}, {0, 0, 0}, {0.08f, 0, 0}, 2},      // v dt / m with dt 0.04, m 2
        {kQvMotionImpulse, {4, 0, 0}, {1, 0, 0}, {3, 0, 0}, 2},
        {kQvMotionAcceleration, {0, -10, 0}, {0, 0, 0}, {0, -0.4f, 0}, 2},
        {kQvMotionBrake, {2, 2, 2}, {0.05f, -1, 0}, {0, -1, 0}, 2},
        {kQvMotionSetVelocity, {1, 2, 3}, {9, 9, 9}, {1, 2, 3}, 2},
        {kQvMotionStop, {0, 0, 0}, {9, 9, 9}, {0, 0, 0}, 6},
        {11, {1, 1, 1}, {5, 5, 5}, {5, 5, 5}, 0},                       // unknown kinds do nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new lump for each case keeps velocity and changedMask from carrying over.
        QV::Lump* lump = MassiveBody(static_cast<std::uint32_t>(lumps.size()), 2.0f);
        Body(lump)->velocity = c.velocity_before;
        qvMotionRequest* request = qv_Physics_QueueRequest(lump, c.kind, false);
        ASSERT_NE(request, nullptr);
        // The vector is filled in after queueing, which works because the request is not read
        // until the requests are run.
        request->vector = c.vector;
        qv_Physics_RunRequests(lump, false, 0.04f);
        EXPECT_NEAR(Body(lump)->velocity.x, c.velocity_after.x, 1e-6f);
        EXPECT_NEAR(Body(lump)->velocity.y, c.velocity_after.y, 1e-6f);
        EXPECT_NEAR(Body(lump)->velocity.z, c.velocity_after.z, 1e-6f);
        EXPECT_EQ(Body(lump)->changedMask, c.changed);
        // The queue is emptied in every case, including the unknown kind, which is still accepted
        // when queued.
        EXPECT_EQ(Body(lump)->requests, nullptr);
    }
}

TEST_F(MotionTest, SubtreeRequestsReachTheWholeActiveSubtree) {
    QV::Lump* root = MassiveBody(1, 1.0f);
    QV::Lump* a = MassiveBody(2, 1.0f);
    QV::Lump* b = MassiveBody(3, 1.0f);
    QV::Lump* grandchild = MassiveBody(4, 1.0f);
    ASSERT_EQ(qv_Physics_AddToWorld(world, root, nullptr, nullptr, kQvPhysDynamic), 0);
    ASSERT_EQ(qv_Physics_AttachChild(root, a, nullptr, nullptr, kQvPhysDynamic, -1), 0);
    ASSERT_EQ(qv_Physics_AttachChild(root, b, nullptr, nullptr, kQvPhysDynamic, -1), 0);
    ASSERT_EQ(qv_Physics_AttachChild(a, grandchild, nullptr, nullptr, kQvPhysDynamic, -1), 0);

    // The last argument extends the request to the subtree, so a single request on the root also
    // reaches the grandchild two levels down.
    qv_Physics_QueueSetVelocity(root, {1, 2, 3}, true);
    qv_Physics_RunRequests(root, false, 0.04f);
    for (QV::Lump* lump : {root, a, b, grandchild}) EXPECT_EQ(Body(lump)->velocity.z, 3.0f);

    // Without the subtree flag only the root changes to 7, while the others keep the 3 from the
    // earlier request.
    qv_Physics_QueueSetVelocity(root, {0, 0, 7}, false);
    qv_Physics_RunRequests(root, false, 0.04f);
    EXPECT_EQ(Body(root)->velocity.z, 7.0f);
    for (QV::Lump* lump : {a, b, grandchild}) EXPECT_EQ(Body(lump)->velocity.z, 3.0f);
}

TEST_F(MotionTest, ForcesRunOutAndWaitWhileFrozen) {
    QV::Lump* lump = MassiveBody(1, 1.0f);
    // The time left goes from 0.1 to 0.06, 0.02 and -0.02, so the force survives two steps and is
    // removed in the third. That last step still counts in full, giving a velocity of 0.12 and not
    // 0.1.
    qvAppliedForce* force = qv_Physics_AddConstantForce(lump, {1, 0, 0}, 0.1f, false);
    ASSERT_NE(force, nullptr);
    for (int step = 1; step <= 3; ++step) {
        ASSERT_NE(Body(lump)->forces, nullptr) << step;
        qv_Physics_RunForces(lump, false, 0.04f);
    }
    EXPECT_EQ(Body(lump)->forces, nullptr);  // removed after the third step (0.1 - 0.12)
    EXPECT_NEAR(Body(lump)->velocity.x, 3 * 0.04f, 1e-6f);
    // velocityChange holds the change of the latest step only, not the sum of all three.
    EXPECT_NEAR(Body(lump)->velocityChange.x, 0.04f, 1e-6f);

    // A frozen body keeps its forces unapplied, while their time runs on.
    qvAppliedForce* held = qv_Physics_AddConstantForce(lump, {1, 0, 0}, 0.1f, false);
    // The body is frozen after the force is added, because adding a force that does not brake
    // wakes it.
    Body(lump)->frozen = 1;
    const float before = Body(lump)->velocity.x;
    qv_Physics_RunForces(lump, false, 0.04f);
    EXPECT_EQ(Body(lump)->velocity.x, before);
    EXPECT_NEAR(held->remaining, 0.06f, 1e-6f);

    // Braking forces leave a frozen body frozen; others wake it.
    qv_Physics_AddBrake(lump, {1, 1, 1});
    EXPECT_EQ(Body(lump)->frozen, 1);
    qv_Physics_AddAcceleration(lump, {1, 1, 1});
    EXPECT_EQ(Body(lump)->frozen, 0);
}

TEST_F(MotionTest, ImpulsesAndPointVelocity) {
    QV::Lump* lump = MassiveBody(1, 2.0f);
    qvPhysicsObject* body = Body(lump);
    qv_Physics_ApplyImpulseAtPoint(lump, {0, 0, 2}, 1.0f, {1, 0, 0});
    // The linear part is the impulse divided by the mass, 2 / 2.
    EXPECT_EQ(body->velocity.z, 1.0f);
    EXPECT_EQ(body->omega.y, -2.0f);  // r x J = (1,0,0) x (0,0,2) = (0,-2,0), unit inertia

    qvV3 at_origin;
    // At the body's own origin the lever arm is zero, so the spin adds nothing.
    ASSERT_EQ(qv_Physics_GetPointVelocity(&at_origin, lump, {0, 0, 0}), 0);
    EXPECT_EQ(at_origin.z, body->velocity.z);
    qvV3 at_edge;
    qv_Physics_GetPointVelocity(&at_edge, lump, {1, 0, 0});
    EXPECT_EQ(at_edge.z, 1.0f + 2.0f);  // omega x (1,0,0) = (0,0,2)

    // Out of the world, forces and impulses are neither queued nor applied.
    lump->poolFlags |= kQvLumpOutOfWorld;
    EXPECT_EQ(qv_Physics_QueueImpulse(lump, {1, 0, 0}, false), nullptr);
    qv_Physics_ApplyImpulseAtPoint(lump, {0, 0, 2}, 1.0f, {1, 0, 0});
    EXPECT_EQ(body->velocity.z, 1.0f);
    // Brings the lump back into the world, so that the force and the halt below are not refused.
    lump->poolFlags = 0;

    // Halting drops the forces and queues zero velocities.
    qv_Physics_AddConstantForce(lump, {1, 0, 0}, 0.0f, false);
    // The force list is cleared at once, but the velocities become zero only when the queued
    // requests are run.
    qv_Physics_Halt(lump, false);
    EXPECT_EQ(body->forces, nullptr);
    qv_Physics_RunRequests(lump, false, 0.04f);
    EXPECT_EQ(body->velocity.z, 0.0f);
    EXPECT_EQ(body->omega.y, 0.0f);
}

}  // namespace

namespace {
using namespace qv_physics_test;

TEST_F(MotionTest, PlacementsDeriveTheVelocitiesThatReachThem) {
    QV::Lump* lump = MassiveBody(1, 1.0f);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, kQvPhysDynamic), 0);
    qv_Time_SetMechanicsStep(0.04f);
    // The target and the derived velocities must share one step length, so it is read back from
    // the timer.
    const float dt = qv_Time_GetMechanicsStep();
    qvM34 target;
    // The target is turned by 0.5 * dt about Y and moved by 2 * dt along X. At a step of 0.04 that
    // is 0.02 rad and 0.08 units, and dividing by the step gives back a spin of 0.5 and a speed of
    // 2.
    qv_Physics_RotationFromAxis(&target, {0, 1, 0}, std::cos(0.5f * dt), std::sin(0.5f * dt));
    target.m[3][0] = 2.0f * dt;
    ASSERT_EQ(qv_Physics_PlaceAndDeriveVelocities(lump, target), 0);
    EXPECT_NEAR(Body(lump)->velocity.x, 2.0f, 1e-4f);
    EXPECT_NEAR(Body(lump)->omega.y, 0.5f, 1e-3f);
    EXPECT_NEAR(Body(lump)->omega.x, 0.0f, 1e-5f);
    EXPECT_EQ(Body(lump)->placementState, 2);
    EXPECT_EQ(lump->localMatrix.m[3][0], target.m[3][0]);

    // The turn the integrator makes from that omega lands on the target rotation.
    qvPhysicsObject* body = Body(lump);
    body->inertia = body->inverseInertia = {1, 1, 1};
    body->impulseScale = 1.0f;
    // The placement put the target into the local matrix, while the world matrix still has the
    // starting rotation. Copying it back lets the integrator make the whole turn itself.
    lump->localMatrix = body->worldMatrix;
    qv_Physics_StepRotation(body, dt);
    EXPECT_NEAR(lump->localMatrix.m[0][2], target.m[0][2], 1e-5f);

    // A body that is not dynamic is simply placed.
    QV::Lump* still = MassiveBody(2, 1.0f);
    ASSERT_EQ(qv_Physics_PlaceAndDeriveVelocities(still, target), 0);
    EXPECT_EQ(Body(still)->worldMatrix.m[3][0], target.m[3][0]);
    EXPECT_EQ(Body(still)->velocity.x, 0.0f);
}

}  // namespace
