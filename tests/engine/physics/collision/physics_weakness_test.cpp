// Weak joint limits after the solve: hold, yield, break and invalid answers.
#include "physics_TestSupport.h"

#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/solver/qv_LimitWeakness.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/support/child_process.h"

namespace {
using namespace qv_physics_test;

// Drives qv_PhysForce_LimitWeakness directly with hand-made magnitudes and two rows of one body.
// The fixture hangs a limit with a threshold of 50 on the body's stored joint, and the limit's
// callback returns whatever g_answer holds. The callback is a plain function, so what it records
// and answers passes through globals. SetUp resets g_calls but not g_answer, so a test that
// expects a call sets its answer first.
int g_answer = 9;
int g_calls = 0;
float g_force = 0.0f;
int LimitCallBack(QV::Lump*, QV::Lump*, qvPhysicsJointLimit*, float, float force, void*) {
    ++g_calls;
    g_force = force;
    return g_answer;
}

class WeaknessTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        g_calls = 0;
        body = Body(BodyLump(1));
        body->storedJoint = qv_PhysicsJoint_New();
        body->storedJoint->type = 3;
        limit = static_cast<qvPhysicsJointLimit*>(qv_Mem_Alloc(sizeof(qvPhysicsJointLimit), QV_MEM_ZERO));
        limit->joint = body->storedJoint;
        limit->weakness = LimitCallBack;
        limit->weaknessThreshold = 50.0f;
        body->storedJoint->limits = limit;
        rows[0].bodyA = rows[1].bodyA = body;
        // Only this row's kind makes the limit examined; row 1 stays strong, so its magnitude of
        // 400 in the first test asks nothing.
        rows[0].kind = kQvContactWeakLinearRow;
        rows[1].kind = kQvContactLinearRow;
    }
    qvPhysicsObject* body = nullptr;
    qvPhysicsJointLimit* limit = nullptr;
    qvPhysicsContact rows[2] = {};
};

TEST_F(WeaknessTest, AnswersHoldYieldOrBreak) {
    struct Case {
        const char* name;
        float force;
        int answer;
        int calls;
        bool scaled;
    };
    const Case cases[] = {
        {"at the threshold: not asked", 50.0f, 10, 0, false},
        {"hold", 200.0f, 9, 1, false},
        {"yield", 200.0f, 10, 1, true},
        {"break", 200.0f, 11, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls = 0;
        g_answer = c.answer;
        qvHierarchyRecord record{0, nullptr, 0, 0, nullptr};
        body->hierarchyRecord = &record;
        // Entry 0 belongs to a row before these; the weak row's magnitude is at offset 1.
        float magnitudes[3] = {40.0f, c.force, 400.0f};
        // Cleared for each case, so the true below comes from this call, even when the callback
        // was not asked.
        qv_PhysForce_WeakRowsFlag() = false;
        EXPECT_EQ(qv_PhysForce_LimitWeakness(magnitudes, rows, 2, 1), c.scaled);
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_TRUE(qv_PhysForce_WeakRowsFlag());  // a weak limit was met
        // The factor is threshold over force, 50 / 200 = 0.25, so the three magnitudes go from 40,
        // 200, 400 to 10, 50, 100.
        const float g = c.scaled ? 0.25f : 1.0f;
        EXPECT_FLOAT_EQ(magnitudes[0], 40.0f * g);  // entries before the offset scale too
        EXPECT_FLOAT_EQ(magnitudes[1], c.force * g);
        EXPECT_FLOAT_EQ(magnitudes[2], 400.0f * g);
        EXPECT_EQ(record.state < 0, c.answer == 11 && c.scaled);  // broken: rebuilt before its next use
    }
    // The last record was a local of the loop body, so the pointer must not survive into teardown.
    body->hierarchyRecord = nullptr;
}

TEST_F(WeaknessTest, StrongRowsAreNeverExaminedAndBadAnswersAreFatal) {
    rows[0].kind = kQvContactLinearRow;
    float magnitudes[2] = {500.0f, 500.0f};
    EXPECT_FALSE(qv_PhysForce_LimitWeakness(magnitudes, rows, 2, 0));
    EXPECT_EQ(g_calls, 0);
    rows[0].kind = kQvContactWeakAngularRow;
    // Answers 9 to 11 are the handled ones; 12 lies just outside, and 500 exceeds the threshold,
    // so the callback is asked.
    g_answer = 12;
    QV_EXPECT_FATAL_ERROR(qv_PhysForce_LimitWeakness(magnitudes, rows, 2, 0), "Invalid return value");
}

}  // namespace
