// Welded bodies: the mass merge, rows re-expressed on the carrier for a solve, velocities carried over.
#include "physics_TestSupport.h"

#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/solver/qv_Welds.h"
#include "engine/physics/step/qv_PhysicsStep.h"

namespace {
using namespace qv_physics_test;

// Welds a child of mass 1 to a carrier of mass 1 and follows the pair through a solve. Each test
// starts from the unwelded pair that SetUp links in both directions, and calls
// qv_Physics_WeldToParent first, because the merged centre of mass it produces is what the later
// row and velocity figures are measured from. TearDown cuts the links and resets the step context
// before the base class cleans up, so a welded flag set by one test does not reach the next.
class WeldsTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        carrier = Body(BodyLump(1));
        child = Body(BodyLump(2));
        child->activeParent = carrier;
        carrier->activeFirstChild = child;
        child->jointedParent = carrier;
        carrier->mass = child->mass = 1.0f;
        carrier->inertia = child->inertia = {0.5f, 0.5f, 0.5f};
        child->worldMatrix.m[3][0] = 2.0f;  // two along the carrier's X axis
    }
    void TearDown() override {
        child->activeParent = nullptr;
        carrier->activeFirstChild = nullptr;
        qv_Physics_ResetStepContext();
        PhysicsTest::TearDown();
    }
    qvPhysicsObject* carrier = nullptr;
    qvPhysicsObject* child = nullptr;
};

TEST_F(WeldsTest, WeldingMergesMassCentreAndInertia) {
    qv_Physics_WeldToParent(child);
    EXPECT_TRUE(child->stateFlags & kQvStatePlacedByLocal);
    EXPECT_TRUE(carrier->stateFlags & kQvStateWeldedChildren);
    EXPECT_FLOAT_EQ(carrier->mass, 2.0f);
    // Equal masses at x = 0 and x = 2 balance at (1 * 0 + 1 * 2) / 2 = 1.
    EXPECT_FLOAT_EQ(carrier->centreOfMass.x, 1.0f);
    EXPECT_FLOAT_EQ(carrier->inertia.x, 0.5f + 0.0f + 0.5f);
    // Each body lies 1 from the merged centre along X, which adds 1 * 1 twice about Y but nothing
    // about X.
    EXPECT_FLOAT_EQ(carrier->inertia.y, 0.5f + 2.0f + 0.5f);
    EXPECT_FLOAT_EQ(child->localToParent.m[3][0], 2.0f);
    qv_Physics_WeldToParent(child);  // once only
    EXPECT_FLOAT_EQ(carrier->mass, 2.0f);
}

TEST_F(WeldsTest, RowsNameTheCarrierDuringASolveOnly) {
    qv_Physics_WeldToParent(child);
    qv_Physics_GetStepContext().welded = true;
    qvPhysicsContact row{};
    row.bodyA = child;
    row.kind = kQvContactVertexFace;
    row.pointA = {0.0f, -0.5f, 0.0f};
    row.normalA = {0.0f, 1.0f, 0.0f};
    qvPhysicsContact* rows[1] = {&row};
    qv_PhysForce_ExpressWeldedRows(rows, 1);
    EXPECT_EQ(row.bodyA, carrier);
    // The child's point at x = 0 is at 2 in the carrier's axes, and 2 - 1 = 1 from the merged
    // centre.
    EXPECT_FLOAT_EQ(row.pointA.x, 1.0f);  // relative to the merged centre of mass
    EXPECT_FLOAT_EQ(row.pointA.y, -0.5f);
    qv_PhysForce_RestoreWeldedRows(rows, 1);
    EXPECT_EQ(row.bodyA, child);
    EXPECT_FLOAT_EQ(row.pointA.x, 0.0f);
}

TEST_F(WeldsTest, AWeldedChildGetsTheChangeOfItsCarriersSpin) {
    qv_Physics_WeldToParent(child);
    child->omegaAtPreparation = {0.0f, 0.0f, 3.0f};  // its own spin
    carrier->omegaAtPreparation = {0.0f, 1.0f, 0.0f};
    carrier->omega = {0.0f, 1.5f, 0.0f};
    qv_PhysForce_UpdateWeldedVelocities(carrier);
    // Only the change is handed on, 1.5 - 1.0 = 0.5, added to the child's spin at preparation, so
    // its own 3 about Z survives.
    EXPECT_FLOAT_EQ(child->omega.y, 0.5f);
    EXPECT_FLOAT_EQ(child->omega.z, 3.0f);

    // The velocity restarts at zero, while omega keeps the 0.5 from above; that is why its Y ends
    // at 0.5 + 1 = 1.5.
    child->velocity = {0.0f, 0.0f, 0.0f};
    const qvV3 dw{0.0f, 1.0f, 0.0f};
    qv_PhysForce_PropagateToWelded(carrier, carrier, {1.0f, 0.0f, 0.0f}, dw);
    // dv + (c - d) x dw with c the carrier's centre (1, 0, 0) and d the child's (2, 0, 0).
    EXPECT_FLOAT_EQ(child->velocity.x, 1.0f);
    // (c - d) is (-1, 0, 0), and its cross product with (0, 1, 0) is (0, 0, -1).
    EXPECT_FLOAT_EQ(child->velocity.z, -1.0f);
    EXPECT_FLOAT_EQ(child->omega.y, 1.5f);
}

}  // namespace
