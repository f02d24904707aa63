// Row targets: joint-row speeds with drift correction, contact and limit targets, stuck-pair escalation.
#include "physics_TestSupport.h"

#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/solver/qv_RowTargets.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <new>

namespace {
using namespace qv_physics_test;

class TargetsTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        step_before = qv_Time_GetMechanicsStep();
        qv_Time_SetMechanicsStep(0.04f);
        qv_PhysForce_ResetEscalation();
        a = Body(BodyLump(1));
        b = Body(BodyLump(2));
    }
    void TearDown() override {
        qv_Time_SetMechanicsStep(step_before);
        PhysicsTest::TearDown();
    }
    // A contact of a on b with normal +y (b below a).
    qvPhysicsContact Contact(float fraction, std::int32_t kind = kQvContactVertexFace) const {
        qvPhysicsContact row{};
        row.bodyA = a;
        row.bodyB = b;
        row.kind = kind;
        row.fraction = fraction;
        row.normalA = row.normalB = {0.0f, 1.0f, 0.0f};
        return row;
    }
    float step_before = 0.0f;
    qvPhysicsObject* a = nullptr;
    qvPhysicsObject* b = nullptr;
};

TEST_F(TargetsTest, LinearTargets) {
    struct Case {
        const char* name;
        float closing;   // a moving down onto b
        float fraction;
        float target;
        bool active;
    };
    const Case cases[] = {
        {"resting", 0.0f, 1.0f, 0.025f, true},
        {"closing fast, touching at once", 2.0f, 0.0f, 2.25f, true},
        {"closing fast, touching late", 2.0f, 0.95f, 0.54f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a->bodyVelocity = {0.0f, -c.closing, 0.0f};
        float target = -1.0f;
        EXPECT_EQ(qv_PhysForce_LinearTarget(Contact(c.fraction), &target), c.active);
        EXPECT_NEAR(target, c.target, 1e-5f);
    }
    qvPhysicsContact depth = Contact(0.0f, kQvContactLimitDepth);
    float target = -1.0f;
    EXPECT_FALSE(qv_PhysForce_LinearTarget(depth, &target));
    EXPECT_EQ(target, 0.0f);
    depth.impulse = 0.3f;
    EXPECT_TRUE(qv_PhysForce_LinearTarget(depth, &target));
    EXPECT_EQ(target, 0.3f);
}

TEST_F(TargetsTest, AngularLimitTarget) {
    qvPhysicsContact row = Contact(0.0f, kQvContactAngularRow);
    row.impulse = -0.01f;  // the depth word
    float target = 0.0f;
    EXPECT_TRUE(qv_PhysForce_AngularTarget(row, &target));
    EXPECT_NEAR(target, 0.126f, 1e-6f);
}

TEST_F(TargetsTest, AStuckPairEscalates) {
    // Moving apart slowly at the end pose: no row is active.
    a->bodyVelocity = {0.0f, 0.1f, 0.0f};
    qvPhysicsContact rows[2] = {Contact(1.0f), Contact(0.5f)};
    float targets[4] = {};
    const float expected[] = {0.0f, 0.5f, 1.0f, 2.0f, 2.0f};
    for (int solve = 0; solve < 5; ++solve) {
        EXPECT_EQ(qv_PhysForce_ContactTargets(targets, rows, 4, 2, 2), 1);
        if (solve == 0) {
            EXPECT_NE(targets[1], 0.25f);  // remembered, the target unchanged
        } else {
            EXPECT_FLOAT_EQ(targets[1], expected[solve]) << solve;  // on the earliest contact
        }
    }
    // An active row ends it.
    a->bodyVelocity = {0.0f, -2.0f, 0.0f};
    EXPECT_EQ(qv_PhysForce_ContactTargets(targets, rows, 4, 2, 2), 0);
    a->bodyVelocity = {0.0f, 0.1f, 0.0f};
    qv_PhysForce_ContactTargets(targets, rows, 4, 2, 2);
    qv_PhysForce_ContactTargets(targets, rows, 4, 2, 2);
    EXPECT_FLOAT_EQ(targets[1], 0.5f);
}

// The escalation belongs to one step and to the bodies of its pair: a new step, or a new body at a gone
// body's address, starts without it.
TEST_F(TargetsTest, TheEscalationEndsWithItsStepAndWithItsBodies) {
    a->bodyVelocity = {0.0f, 0.1f, 0.0f};  // parting slowly: no row is active
    float targets[2] = {};
    const auto escalates = [&] {
        qvPhysicsContact rows[1] = {Contact(1.0f)};
        qv_PhysForce_ContactTargets(targets, rows, 1, 1, 1);
        return targets[0] == 0.5f;
    };
    // A new step.
    ASSERT_FALSE(escalates());  // remembered
    QV::Lump* stepped = BodyLump(3);
    Body(stepped)->mass = 1.0f;
    qv_Physics_AddToWorld(world, stepped, nullptr, nullptr, kQvPhysDynamic);
    qv_Physics_StepWorld(world);
    EXPECT_FALSE(escalates());
    EXPECT_TRUE(escalates());

    // A body of the pair goes, and another takes its place in memory.
    qv_PhysForce_ResetEscalation();
    alignas(qvPhysicsObject) unsigned char place[sizeof(qvPhysicsObject)];
    qvPhysicsObject* gone = new (place) qvPhysicsObject();
    gone->bodyVelocity = {0.0f, 0.1f, 0.0f};
    qvPhysicsObject* keep = a;
    a = gone;
    ASSERT_FALSE(escalates());
    gone->~qvPhysicsObject();
    a = new (place) qvPhysicsObject();
    a->bodyVelocity = {0.0f, 0.1f, 0.0f};
    EXPECT_FALSE(escalates());
    a->~qvPhysicsObject();
    a = keep;
}

// A secondary joint's anchors drifted apart: the joint rows' speed pulls them back, at most 0.25 per s
// of correction.
TEST_F(TargetsTest, SecondaryJointDriftCorrectionIsCapped) {
    struct Case {
        float drift;
        float speed;
    };
    const Case cases[] = {{0.02f, 0.5f}, {0.024f, 0.25f}};  // 0.02 / 0.04 = 0.5 kept; 0.6 cut to 0.25
    for (const Case& c : cases) {
        a->secondaryJoint = qv_PhysicsJoint_New();
        a->secondaryJoint->type = 3;
        a->secondaryJoint->anchorB = {c.drift, 0.0f, 0.0f};
        qvPhysicsContact row{};
        row.bodyA = a;
        row.bodyB = b;
        row.kind = kQvContactLinearRow;
        row.normalA = row.normalB = {1.0f, 0.0f, 0.0f};
        float speed = 0.0f;
        qv_PhysForce_JointRowSpeeds(&speed, &row, 1);
        EXPECT_NEAR(speed, c.speed, 1e-5f) << c.drift;
        qv_PhysicsJoint_Release(a->secondaryJoint);
        a->secondaryJoint = nullptr;
    }
}

}  // namespace
