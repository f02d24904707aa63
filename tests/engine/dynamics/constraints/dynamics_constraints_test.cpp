// Soft constraints: what each kind does to the bodies in one step (twist counting, springs from rest, line
// friction's direction, angular damping), their list (removal by lump, unlisted records, removals from a
// call-back during the step), and the dynamics start-up wiring them into the tick and body teardown.
#include "engine/dynamics/dynamics_TestSupport.h"

#include <cmath>
#include <vector>

#include "engine/dynamics/body/qv_DynBodySetup.h"
#include "engine/dynamics/constraints/qv_DynConstraint.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/dynamics/qv_DynamicsState.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "support/child_process.h"

namespace {
using namespace qv_dynamics_test;

constexpr float kDt = 0.04f;
constexpr float kPi = 3.14159265f;

class ConstraintsTest : public DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        m_step = qv_Maths_GetPhysicsStep();
        qv_Maths_SetPhysicsStep(kDt);
        ASSERT_EQ(qv_DynConstraint_CreatePool(), 0);
    }
    void TearDown() override {
        qv_DynConstraint_DestroyPool();
        qv_Maths_SetPhysicsStep(m_step);
        DynamicsTest::TearDown();
    }
    // A unit-mass body with unit moments at a place.
    QV::Lump* Body(qvV3 at, qvV3 moments = {1, 1, 1}) {
        QV::Lump* lump = BodyLump();
        qv_Physics_SetMass(lump, 0, 1.0f, 0.0f, nullptr, &moments, false);
        Place(lump, at);
        return lump;
    }
    static void Place(QV::Lump* lump, qvV3 at) {
        qvM34& m = lump->physicsObject->worldMatrix;
        m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
    }
    static qvPhysicsObject* B(QV::Lump* lump) { return lump->physicsObject; }
    static std::vector<qvDynConstraint*> Listed() {
        std::vector<qvDynConstraint*> out;
        for (qvDynConstraint* c = qv_DynConstraint_First(); c; c = c->next) out.push_back(c);
        return out;
    }

private:
    float m_step = 0.0f;
};

// The twist spring's torque (as A's change of angular velocity about y) after turning A about y by a
// number of turns in steps of a tenth of a turn, the spring evaluated after each.
float TwistResponse(ConstraintsTest* /*unused*/, QV::Lump* a, float turns, float* turn_sign) {
    const int steps = static_cast<int>(std::lround(turns * 10.0f));
    qvM34 rotation;
    for (int i = 1; i <= steps; ++i) {
        const float angle = 2.0f * kPi * 0.1f * static_cast<float>(i);
        qv_Physics_RotationFromAxis(&rotation, {0, 1, 0}, std::cos(angle), std::sin(angle));
        a->physicsObject->worldMatrix = rotation;
        a->physicsObject->omega = {0, 0, 0};
        qv_DynConstraints_Step();
    }
    qvV3 w;
    qvM34 first;
    qv_Physics_RotationFromAxis(&first, {0, 1, 0}, std::cos(0.1f), std::sin(0.1f));
    qv_Physics_AngularVelocityBetween(&w, first, 1.0f, *qv_M34_Identity());
    *turn_sign = w.y > 0.0f ? 1.0f : -1.0f;
    return a->physicsObject->omega.y;
}

TEST_F(ConstraintsTest, TwistSpringCountsWholeTurnsAndTurnsBack) {
    QV::Lump* a = Body({0, 0, 0});
    qvDynConstraint* spring = qv_DynConstraint_AddTwistSpring(a, nullptr, 1.0f, {0, 1, 0});
    ASSERT_NE(spring, nullptr);
    float sign = 0.0f;
    const float response = TwistResponse(this, a, 1.4f, &sign);
    // 1.4 turns: the torque of 2.8 pi, not of the -0.4 pi left after whole turns.
    EXPECT_NEAR(std::fabs(response), 2.8f * kPi * kDt, 1e-3f);
    EXPECT_EQ(spring->turns != 0.0f, true);
    // And it turns A back, against the way it was turned.
    EXPECT_LT(response * sign, 0.0f);
}

TEST_F(ConstraintsTest, DistanceSpringPullsOnlyOnceThePointsSeparate) {
    QV::Lump* a = Body({0, 0, 0});
    QV::Lump* b = Body({0, 0, 0});
    qvDynConstraint* spring = qv_DynConstraint_AddDistanceSpring(a, b, nullptr, nullptr, 10.0f);
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(spring->restLength, 0.0f);
    qv_DynConstraints_Step();
    EXPECT_TRUE(qv_V3_IsZero(B(a)->velocity));
    EXPECT_TRUE(qv_V3_IsZero(B(b)->velocity));
    Place(b, {2, 0, 0});
    qv_DynConstraints_Step();
    EXPECT_NEAR(B(a)->velocity.x, 2.0f * 10.0f * kDt, 1e-5f);  // towards B
    EXPECT_NEAR(B(b)->velocity.x, -2.0f * 10.0f * kDt, 1e-5f);
}

TEST_F(ConstraintsTest, LineFrictionOpposesTheMotionAlongTheLine) {
    const struct {
        const char* name;
        float bSpeed;   // B's velocity along A->B
        float aChange;  // the sign of A's change along A->B
    } cases[] = {{"separating points are pulled together", 1.0f, 1.0f},
                 {"approaching points are pushed apart", -1.0f, -1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QV::Lump* a = Body({0, 0, 0});
        QV::Lump* b = Body({2, 0, 0});
        B(b)->velocity = {c.bSpeed, 0, 0};
        const qvV3 origin{0, 0, 0};  // each body's own origin
        qvDynConstraint* friction = qv_DynConstraint_AddLineFriction(a, b, &origin, &origin, 5.0f);
        qv_DynConstraints_Step();
        EXPECT_NEAR(B(a)->velocity.x, c.aChange * 5.0f * kDt, 1e-6f);
        EXPECT_NEAR(B(b)->velocity.x, c.bSpeed - c.aChange * 5.0f * kDt, 1e-6f);
        EXPECT_EQ(qv_DynConstraint_Remove(friction), 0);
    }
}

TEST_F(ConstraintsTest, AngularDampingDecaysEachComponentByItsMoment) {
    QV::Lump* a = Body({0, 0, 0}, {1, 2, 4});
    B(a)->omega = {1, 2, 3};
    ASSERT_NE(qv_DynConstraint_AddAngularDamping(a, 3.0f), nullptr);
    qv_DynConstraints_Step();
    EXPECT_NEAR(B(a)->omega.x, 1.0f * std::exp(-3.0f * kDt / 1.0f), 1e-6f);
    EXPECT_NEAR(B(a)->omega.y, 2.0f * std::exp(-3.0f * kDt / 2.0f), 1e-6f);
    EXPECT_NEAR(B(a)->omega.z, 3.0f * std::exp(-3.0f * kDt / 4.0f), 1e-6f);
}

TEST_F(ConstraintsTest, AxisAlignmentTurnsATowardsTheAxisAndReportsWhileOutOfLine) {
    QV::Lump* a = Body({0, 0, 0});
    ASSERT_NE(qv_DynConstraint_AddAxisAlignment(a, nullptr, 1.0f, {0, 1, 0}), nullptr);
    qv_DynConstraints_Step();
    EXPECT_FALSE(qv_Physics_HasActiveDynConstraint(a));  // in line: no push
    EXPECT_TRUE(qv_V3_IsZero(B(a)->omega));
    qvM34 tilted;
    qv_Physics_RotationFromAxis(&tilted, {0, 0, 1}, std::cos(0.5f), std::sin(0.5f));
    B(a)->worldMatrix = tilted;
    qv_DynConstraints_Step();
    EXPECT_TRUE(qv_Physics_HasActiveDynConstraint(a));
    EXPECT_NEAR(std::fabs(B(a)->omega.z), 0.5f * kDt, 1e-4f);
    // Damper and brake about a shared axis stop the relative spin, the brake only up to its torque.
    B(a)->worldMatrix = *qv_M34_Identity();
    QV::Lump* spinner = Body({0, 0, 0});
    B(spinner)->omega = {0, 10, 0};
    qv_DynConstraint_AddAxisBrake(spinner, nullptr, 25.0f, {0, 1, 0});
    qv_DynConstraints_Step();
    EXPECT_NEAR(B(spinner)->omega.y, 10.0f - 25.0f * kDt, 1e-5f);
}

int g_calls = 0;
qvDynConstraint* g_victim = nullptr;
int RemoveTheVictim(QV::Lump*, QV::Lump*, qvDynConstraint*, float) {
    ++g_calls;
    EXPECT_EQ(qv_DynConstraint_Remove(g_victim), 0);
    return kQvConstraintStopDamper;  // and no impulse from this one
}

TEST_F(ConstraintsTest, TheListSurvivesRemovalsAndRemovesByLump) {
    QV::Lump* a = Body({0, 0, 0});
    QV::Lump* b = Body({2, 0, 0});
    QV::Lump* c = Body({4, 0, 0});
    qvDynConstraint* ab = qv_DynConstraint_AddDistanceSpring(a, b, nullptr, nullptr, 1.0f);
    qvDynConstraint* bc = qv_DynConstraint_AddLineDamper(b, c, nullptr, nullptr, 1.0f);
    qvDynConstraint* own = qv_DynConstraint_AddAngularDamping(c, 1.0f);
    EXPECT_EQ(Listed(), (std::vector<qvDynConstraint*>{ab, bc, own}));
    qv_DynConstraint_RemoveAllFor(b);  // as A and as B
    EXPECT_EQ(Listed(), (std::vector<qvDynConstraint*>{own}));
    EXPECT_EQ(qv_DynConstraint_Remove(ab), kQvConstraintErrNotListed);
    EXPECT_EQ(qv_DynConstraint_Remove(nullptr), kQvConstraintErrNotListed);

    // A call-back that removes a later constraint during the step: that one is not evaluated, and is gone
    // once the step ends.
    B(b)->velocity = {1, 0, 0};
    const qvV3 origin{0, 0, 0};
    qvDynConstraint* damper = qv_DynConstraint_AddLineDamper(a, b, &origin, &origin, 1.0f);
    damper->weakness = RemoveTheVictim;
    damper->threshold = 0.0f;
    B(c)->omega = {1, 1, 1};
    g_victim = qv_DynConstraint_AddAngularDamping(c, 100.0f);
    g_calls = 0;
    qv_DynConstraints_Step();
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(Listed(), (std::vector<qvDynConstraint*>{own, damper}));
    EXPECT_TRUE(qv_V3_IsZero(B(a)->velocity));  // the call-back ended the damper's evaluation
    EXPECT_NEAR(B(c)->omega.x, std::exp(-1.0f * kDt), 1e-6f);  // only its own damping ran

    // A copy for a new lump takes the template's constraints.
    QV::Lump* twin = Body({0, 0, 0});
    qv_DynConstraint_CopyFor(twin, c);
    ASSERT_EQ(Listed().size(), 3u);
    EXPECT_EQ(Listed()[2]->a, twin);
    EXPECT_EQ(Listed()[2]->kind, kQvConstraintAngularDamping);
}

TEST(ConstraintsStartUp, TheTickRunsThemAndADyingBodyLeavesThem) {
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        qv_Maths_SetPhysicsStep(kDt);
        qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
        QV_CHILD_CHECK(services.jointPass == qv_DynConstraints_Step);
        QV_CHILD_CHECK(services.placeHierarchy != nullptr);
        qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
        qvShape* shape = qv_Shape_CreateFromForm(box);
        box->Release();
        auto* a = new QV::Lump("a");
        auto* b = new QV::Lump("b");
        const qvV3 here{0, 0, 0}, there{3, 0, 0};
        QV_CHILD_CHECK(qv_Lump_MakeDynamicInWorld(&here, a, nullptr, shape, 0, 1.0f, 0.0f, nullptr, 0, nullptr) == a);
        QV_CHILD_CHECK(qv_Lump_MakeDynamicInWorld(&there, b, nullptr, shape, 0, 1.0f, 0.0f, nullptr, 0, nullptr) == b);
        const qvV3 origin{0, 0, 0};
        qvDynConstraint* spring = qv_DynConstraint_AddDistanceSpring(a, b, &origin, &origin, 10.0f);
        QV_CHILD_CHECK(spring != nullptr);
        QV_CHILD_CHECK(std::fabs(spring->restLength - 3.0f) < 1e-5f);
        b->physicsObject->worldMatrix.m[3][0] = 4.0f;
        services.jointPass();
        QV_CHILD_CHECK(a->physicsObject->velocity.x > 0.0f);
        // The body's teardown drops every constraint that names its lump.
        QV_CHILD_CHECK(qv_Physics_RemoveFromWorld(b, ~0u) == 0);
        QV_CHILD_CHECK(qv_Lump_DestroyPhysics(b, true) == 0);
        QV_CHILD_CHECK(qv_DynConstraint_First() == nullptr);
        // A dying lump takes its soft constraints and its pool records with it, bodiless or not.
        auto* sleeper = new QV::Lump("sleeper");
        const int entry = qv_DynPool_CreateEntry(nullptr, 0, 0);
        qv_DynPool_BindLump(sleeper, entry);
        const std::uint8_t state[16] = {1};
        qv_DynPool_SetSavedState(sleeper, state);
        QV_CHILD_CHECK(qv_DynConstraint_AddDistanceSpring(a, sleeper, nullptr, nullptr, 1.0f) != nullptr);
        delete sleeper;
        QV_CHILD_CHECK(qv_DynConstraint_First() == nullptr);
        QV_CHILD_CHECK(qv_Dynamics_State().pool.saved.empty());
        QV_CHILD_CHECK(qv_DynPool_GetEntry(entry)->boundLumps == 0);
        qv_Physics_RemoveFromWorld(a, ~0u);
        qv_Lump_DestroyPhysics(a, true);
        delete a;
        delete b;
        shape->Release();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        QV_CHILD_CHECK(services.jointPass == nullptr);
    });
}

}  // namespace
