// Joint limit rows: cones, ranges, distances, wrong kinds.
#include "physics_TestSupport.h"

#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/solver/qv_LimitRows.h"
#include "engine/physics/solver/qv_LimitWeakness.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/support/child_process.h"

#include <cmath>

namespace {
using namespace qv_physics_test;

// Set to -1 before each test, so a value of 0 or more shows that the callback ran.
int g_reachedCode = -1;
int g_reachedCount = -1;
// The context pointer is untyped in the signature; for these limits it is a
// qvLimitWeaknessContext. Only the last call is remembered.
int Reached(QV::Lump*, QV::Lump*, qvPhysicsJointLimit*, int code, void* context) {
    g_reachedCode = code;
    g_reachedCount = static_cast<qvLimitWeaknessContext*>(context)->count;
    return 0;
}

// Fixture with one body whose step runs from worldMatrix to the lump's localMatrix. Limits on
// storedJoint act against the world, while the pair tests put theirs on joint and set
// activeParent.
class LimitRowsTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        lump = BodyLump(1);
        body = Body(lump);
        body->storedJoint = qv_PhysicsJoint_New();
        g_reachedCode = g_reachedCount = -1;
    }
    // Start and end positions along x (the end pose is the lump's matrix).
    void Move(qvPhysicsObject* b, QV::Lump* l, float from, float to) {
        // Row 3 holds the translation. Only x is written, so any rotation already in the two
        // matrices stays.
        b->worldMatrix.m[3][0] = from;
        l->localMatrix.m[3][0] = to;
    }
    QV::Lump* lump = nullptr;
    qvPhysicsObject* body = nullptr;
    qvPhysicsContact rows[kQvPhysContactRows] = {};
};

TEST_F(LimitRowsTest, WorldConeRowsOnlyWhenCrossedInTheStep) {
    qvPhysicsJointLimit* cone = AddJointLimit(body->storedJoint, 1);
    cone->u = cone->w = {0.0f, 1.0f, 0.0f};
    // The limit is stored as a cosine, about 0.866, so a larger angle means a smaller value.
    cone->value1 = std::cos(30.0f * 3.14159265f / 180.0f);
    cone->reached = Reached;
    qv_M34_SetRotateZExact(&lump->localMatrix, 60.0f);  // ends 60 degrees over
    ASSERT_EQ(qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows), 1);
    EXPECT_EQ(rows[0].kind, kQvContactAngularRow);
    // The fraction is linear in the cosine, not in the angle: (1 - 0.866) / (1 - 0.5) = 0.268,
    // where the angle itself would give 0.5.
    EXPECT_NEAR(rows[0].fraction, (1.0f - cone->value1) / (1.0f - 0.5f), 1e-5f);
    EXPECT_NEAR(rows[0].impulse, 0.5f - cone->value1, 1e-5f);  // the depth word
    EXPECT_EQ(g_reachedCode, 0);
    EXPECT_EQ(g_reachedCount, 1);
    // Already over by more than the tolerance at the start: no row.
    qv_M34_SetRotateZExact(&body->worldMatrix, 45.0f);
    // The start cosine is 0.707, already 0.159 under the limit.
    EXPECT_EQ(qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows), 0);
}

TEST_F(LimitRowsTest, WorldRangeAndDistance) {
    qvPhysicsJointLimit* range = AddJointLimit(body->storedJoint, 11);
    range->w = {1.0f, 0.0f, 0.0f};
    range->value1 = 1.0f;
    range->value2 = -1.0f;
    range->reached = Reached;
    // Moving from 0.5 to 1.5 passes the bound at 1 halfway, and the row's normal points back along
    // -x.
    Move(body, lump, 0.5f, 1.5f);
    ASSERT_EQ(qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows), 1);
    EXPECT_FLOAT_EQ(rows[0].fraction, 0.5f);
    EXPECT_FLOAT_EQ(rows[0].normalA.x, -1.0f);
    EXPECT_EQ(g_reachedCode, 1);
    // The range stays on the joint, so its kind is cleared to let only the distance limit add rows
    // in the cases below.
    range->kind = 0;

    qvPhysicsJointLimit* distance = AddJointLimit(body->storedJoint, 14);
    distance->value1 = 2.0f;
    distance->value2 = 4.0f;
    struct Case {
        float from, to;
        bool row;
        float fraction;
    };
    // 1.9 to 2.1 passes 2 halfway. The last two cases bracket the slack allowed at the start:
    // 0.005 over still gives a row, with fraction 1, but 0.01 over does not. No case comes near
    // value2.
    const Case cases[] = {{1.9f, 2.1f, true, 0.5f}, {3.0f, 2.9f, false, 0.0f}, {2.005f, 2.0f, true, 1.0f},
                          {2.01f, 2.0f, false, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Move(body, lump, c.from, c.to);
        const int n = qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows);
        ASSERT_EQ(n, c.row ? 1 : 0);
        if (c.row) {
            EXPECT_NEAR(rows[0].fraction, c.fraction, 1e-3f);
        }
    }
}

TEST_F(LimitRowsTest, APairRangeCanAddBothRows) {
    QV::Lump* parent_lump = BodyLump(2);
    qvPhysicsObject* parent = Body(parent_lump);
    body->activeParent = parent;
    body->joint = qv_PhysicsJoint_New();
    body->joint->type = 3;
    qvPhysicsJointLimit* range = AddJointLimit(body->joint, 11);
    range->w = {1.0f, 0.0f, 0.0f};
    range->value1 = 0.5f;
    // value2 lies above value1, so the bounds overlap. The body starts exactly on 0.5 and only
    // 0.005 short of 0.505, and both bounds count as reached in the same step, giving two rows
    // with opposite normals.
    range->value2 = 0.505f;
    Move(body, lump, 0.5f, 0.502f);
    const int n = qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows);
    // Unlinked before the assertion, because a failing ASSERT returns at once and would leave the
    // parent link set during teardown.
    body->activeParent = nullptr;
    ASSERT_EQ(n, 2);
    EXPECT_EQ(rows[0].normalB.x, -1.0f);
    EXPECT_EQ(rows[1].normalB.x, 1.0f);
    EXPECT_EQ(rows[0].bodyB, parent);
}

TEST_F(LimitRowsTest, ATwistRowUnlessTheReferenceFlips) {
    QV::Lump* parent_lump = BodyLump(2);
    qvPhysicsObject* parent = Body(parent_lump);
    body->activeParent = parent;
    body->joint = qv_PhysicsJoint_New();
    body->joint->type = 3;
    qvPhysicsJointLimit* twist = AddJointLimit(body->joint, 2);
    twist->u = twist->w = {0.0f, 1.0f, 0.0f};
    // Both reference directions are perpendicular to the twist axis y, so turning about y changes
    // the cosine between them: 0 at 90 degrees, -0.866 at 150.
    twist->x1 = twist->x2 = {1.0f, 0.0f, 0.0f};
    twist->value1 = 0.5f;  // 60 degrees
    struct Case {
        float degrees;
        int rows;
    };
    // Both angles are past the 60 degree limit, but only the first gives a row. Keep it first: the
    // checks after the loop read rows[0], which the second case leaves as it was.
    const Case cases[] = {{90.0f, 1}, {150.0f, 0}};
    for (const Case& c : cases) {
        qv_M34_SetRotateYExact(&lump->localMatrix, c.degrees);
        EXPECT_EQ(qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows), c.rows) << c.degrees;
    }
    // The cosine goes from 1 to 0 over the step, so the limit at 0.5, less the 0.001 margin, is
    // met at 0.499.
    EXPECT_NEAR(rows[0].fraction, (1.0f - 0.5f - 0.001f) / 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(rows[0].normalA.y), 1.0f, 1e-5f);  // about the twist axis
    body->activeParent = nullptr;
}

TEST_F(LimitRowsTest, AWrongKindIsReportedOncePerStep) {
    // Runs in a child process because the continue flag and the error hook apply to the whole
    // process and would otherwise reach later tests. Two calls in one step must give one report,
    // and raising stepCounter allows the next.
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        static int reports = 0;
        qv_Physics_SetErrorHook([](int code, const char*) {
            // Other error codes are ignored, so the count covers the wrong-kind report alone.
            if (code == 8) ++reports;
        });
        AddJointLimit(body->storedJoint, 2);  // a twist against the world
        EXPECT_EQ(qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows), 0);
        EXPECT_EQ(qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows), 0);
        QV_CHILD_CHECK(reports == 1);
        ++qv_Physics_GetStepContext().stepCounter;
        qv_PhysForce_AddBodyLimitRows(body, rows, 0, kQvPhysContactRows);
        QV_CHILD_CHECK(reports == 2);
    });
}

}  // namespace
