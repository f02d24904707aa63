// Body hierarchies and body trees.
#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysObjectTree.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "physics_TestSupport.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The hierarchy solve: projection onto ball joints, the weakness check and its impulse fraction, the row
// limit of one hierarchy, and the joint rows an island collects.
namespace {
using namespace qv_physics_test;

class Counting : public qvIDynWeaknessConstraints {
public:
    explicit Counting(int reply) : answer(reply) {}
    int OnLimit(qvPhysicsObject* body, qvPhysicsObject*, bool angular_half, float, const qvHierarchyRowDescription*) override {
        ++calls;
        asked = body;
        angular = angular_half;
        return answer;
    }
    // Left writable so that one test can change the reply between two checks on the same joint.
    int answer;
    int calls = 0;
    qvPhysicsObject* asked = nullptr;
    bool angular = false;
};

class HierarchyTest : public PhysicsTest {
protected:
    // Undoes what the tests wired by hand before the base class tears the bodies down. Links,
    // record and row pointers are only cleared, while the weakness data is deleted because Weak()
    // allocates it with new. The pointer is then nulled so nothing later sees a freed block.
    void TearDown() override {
        for (QV::Lump* lump : lumps) {
            qvPhysicsObject* body = Body(lump);
            body->activeParent = body->activeFirstChild = body->activeNext = nullptr;
            body->hierarchyRecord = nullptr;
            body->jointRows = nullptr;
            if (body->storedJoint && body->storedJoint->weakness) {
                delete body->storedJoint->weakness;
                body->storedJoint->weakness = nullptr;
            }
        }
        PhysicsTest::TearDown();
    }
    // Mass and inertia are 1, so a body's momentum equals its velocity in number and sums can be
    // checked directly. The pose is copied to the lump as well, so the body and its lump start in
    // agreement.
    qvPhysicsObject* NewBody(float y = 0.0f) {
        qvPhysicsObject* body = Body(BodyLump());
        body->mass = 1.0f;
        body->inertia = {1.0f, 1.0f, 1.0f};
        body->worldMatrix.m[3][1] = y;
        body->lump->localMatrix = body->worldMatrix;
        return body;
    }
    // Inserts at the head of the parent's list, so the child linked last comes first. It sets the
    // active links alone: the joint is separate, and a child that is already in a list must not be
    // passed.
    static void Link(qvPhysicsObject* parent, qvPhysicsObject* child) {
        child->activeParent = parent;
        child->activeNext = parent->activeFirstChild;
        parent->activeFirstChild = child;
    }
    // Computes velocity + spin × arm at a world point. The spin is stored in the body's own axes,
    // so it is rotated into world axes before the cross product; the arm runs from the body's
    // position to the point.
    static qvV3 PointVelocity(const qvPhysicsObject* body, const qvV3& world_point) {
        qvV3 centre{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
        qvV3 arm, spin, out;
        qv_V3_SubTo(&arm, world_point, centre);
        qv_V3_MulM34RotationTo(&spin, body->omega, body->worldMatrix);
        qv_V3_AddTo(&out, body->velocity, qv_V3_CrossOf(spin, arm));
        return out;
    }
};

// The child sits at y = -1 with its anchor one unit up, so the joint lies at the world origin.
// Before the solve the child's point moves at (1, 0, 0.5) and the parent's at zero, a gap of about
// 1.118 that the projection must remove.
TEST_F(HierarchyTest, AProjectionWithoutTimeMakesBallJointsHoldAndMovesNothing) {
    qvPhysicsObject* parent = NewBody(0.0f);
    qvPhysicsObject* child = NewBody(-1.0f);
    Link(parent, child);
    child->joint = qv_PhysicsJoint_New();
    child->joint->type = kQvJointBall;
    child->joint->anchorA = {0.0f, 1.0f, 0.0f};  // the joint at the parent's origin
    child->velocity = {1.0f, 0.0f, 0.5f};
    // This spin gives the joint point no velocity, since the point is the parent's own origin and
    // the arm there is zero.
    parent->omega = {0.0f, 0.0f, 2.0f};
    qv_Physics_RefreshDerived(parent);
    // Copies taken before the solve, compared byte for byte afterwards, so even a rounding change
    // in either pose would fail the test.
    const qvM34 parent_at = parent->lump->localMatrix, child_at = child->lump->localMatrix;
    qv_Physics_SolveHierarchy(parent, -1.0f);
    qvV3 gap;
    qv_V3_SubTo(&gap, PointVelocity(child, {0, 0, 0}), PointVelocity(parent, {0, 0, 0}));
    EXPECT_LT(qv_V3_Length(gap), 1e-4f);
    // Momentum is shared, not made: the pair's linear momentum along x stays 1.
    EXPECT_NEAR(parent->velocity.x + child->velocity.x, 1.0f, 1e-4f);
    EXPECT_EQ(std::memcmp(&parent_at, &parent->lump->localMatrix, sizeof parent_at), 0);
    EXPECT_EQ(std::memcmp(&child_at, &child->lump->localMatrix, sizeof child_at), 0);
    // Outside a step no record is kept.
    EXPECT_EQ(parent->hierarchyRecord, nullptr);
}

// The world position of a point given in a body's frame (its start pose).
qvV3 WorldPoint(const qvPhysicsObject* body, const qvV3& local) {
    qvV3 out;
    qv_V3_MulM34To(&out, local, body->worldMatrix);
    return out;
}

// Builds four links one unit apart along x, hangs the first from the world and lets the chain
// swing. The measured error is the distance between the two anchors of a joint, both taken to
// world space: zero means the joint holds exactly.
TEST_F(HierarchyTest, AChainHangingFromAWorldJointKeepsItsJointsOverFiveSeconds) {
    ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
    // This is the lowest finite float, so no falling body can drop beneath the height during the
    // run.
    qv_Physics_SetKillHeight(-3.4028235e38f);
    std::vector<QV::Lump*> links;
    for (int i = 0; i < 4; ++i) {
        QV::Lump* lump = BodyLump(static_cast<std::uint32_t>(i + 1));
        qvPhysicsObject* body = Body(lump);
        body->mass = 1.0f;
        body->inertia = {0.2f, 0.2f, 0.2f};
        body->worldMatrix.m[3][0] = static_cast<float>(i);
        lump->localMatrix = body->worldMatrix;
        links.push_back(lump);
    }
    ASSERT_EQ(qv_Physics_AddToWorld(world, links[0], nullptr, nullptr, kQvPhysDynamic | kQvPhysAlwaysRunPasses), 0);
    qvPhysicsJoint* held = nullptr;
    ASSERT_EQ(qv_Physics_GetOrCreateJoint(links[0], nullptr, &held), 3);
    held->type = kQvJointBall;
    const qvV3 hinge_point{-0.5f, 0.0f, 0.0f};
    // Goes from the top down, because each link is attached to the one before it, and that one
    // must already be in place. The first link was added to the world above.
    for (int i = 1; i < 4; ++i) {
        ASSERT_EQ(qv_Physics_AttachChild(links[static_cast<std::size_t>(i - 1)], links[static_cast<std::size_t>(i)], nullptr,
                                         &hinge_point, kQvPhysDynamic, kQvJointTypeBall),
                  0);
    }
    // The force is added to the first link alone. Its vector is filled in through the request
    // afterwards, before the first tick uses it.
    qvAppliedForce* gravity = qv_Physics_AddForce(links[0], kQvMotionAcceleration, 0.0f, true);
    ASSERT_NE(gravity, nullptr);
    gravity->request->vector = {0.0f, -9.80665f, 0.0f};
    const qvV3 start = WorldPoint(Body(links[3]), {});
    float worst = 0.0f;
    // 125 ticks of 40 ms make the five seconds of the test's name.
    for (int tick = 0; tick < 125; ++tick) {
        qv_Physics_Tick(40, qv_Time_GetMechanicsMs() + 40);
        for (int i = 1; i < 4; ++i) {
            const qvPhysicsObject* child = Body(links[static_cast<std::size_t>(i)]);
            const qvPhysicsObject* parent = Body(links[static_cast<std::size_t>(i - 1)]);
            // Keeps the largest gap over all ticks and the three joints between links, so a joint
            // that drifts and later recovers still fails. The first link's joint to the world is
            // not part of this measure.
            worst = std::fmax(worst, qv_V3_Distance(WorldPoint(child, child->joint->anchorA), WorldPoint(parent, child->joint->anchorB)));
        }
    }
    EXPECT_LT(worst, 0.01f);
    // Guards against an empty pass: a chain that stayed frozen in its start pose would also show
    // no gap.
    EXPECT_GT(qv_V3_Distance(start, WorldPoint(Body(links[3]), {})), 1.0f);  // it swung
    // Forces go before the pools are shut down, since the force still refers to its request.
    qv_Physics_RemoveAllForces(links[0]);
    qv_Physics_ShutdownRequestPools();
}

// A hinge (two angular rows about the partner's x and y, free about z, the hinge axis z on both bodies) holds
// a door to a top body that a world ball joint holds. The door keeps its hinge axis on the top's from the
// first step on: swinging about the free axis only, and when it starts with a spin across the two held
// axes (which the hierarchy shares with the top before anything moves).
struct HingeCase {
    const char* what;
    qvV3 doorSpin;  // the door's spin at the start, in its own axes
};
// The parameter interface is added beside the fixture rather than through TestWithParam, which
// would bring in a second testing::Test base.
class HingeTest : public HierarchyTest, public ::testing::WithParamInterface<HingeCase> {};

TEST_P(HingeTest, AHingeKeepsItsAxesAlignedWhileItSwings) {
    ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
    qv_Physics_SetKillHeight(-3.4028235e38f);
    QV::Lump* top = BodyLump(1);
    QV::Lump* door = BodyLump(2);
    for (QV::Lump* lump : {top, door}) {
        Body(lump)->mass = 1.0f;
        Body(lump)->inertia = {0.2f, 0.2f, 0.2f};
    }
    Body(door)->worldMatrix.m[3][0] = 1.0f;
    door->localMatrix = Body(door)->worldMatrix;
    ASSERT_EQ(qv_Physics_AddToWorld(world, top, nullptr, nullptr, kQvPhysDynamic | kQvPhysAlwaysRunPasses), 0);
    qvPhysicsJoint* held = nullptr;
    ASSERT_EQ(qv_Physics_GetOrCreateJoint(top, nullptr, &held), 3);
    held->type = kQvJointBall;
    const qvV3 edge{-0.5f, 0.0f, 0.0f};
    ASSERT_EQ(qv_Physics_AttachChild(top, door, nullptr, &edge, kQvPhysDynamic, 515), 0);
    // The joint is read back from the door after the attach call, and its axes are filled in
    // before the first tick.
    qvPhysicsJoint* hinge = Body(door)->joint;
    hinge->angularAxis1 = {1.0f, 0.0f, 0.0f};  // the free axis is z
    hinge->angularAxis2 = {0.0f, 1.0f, 0.0f};
    hinge->thirdAxisA = hinge->thirdAxisB = {0.0f, 0.0f, 1.0f};
    // Set after attaching and before any tick. In the second case the spin (1.5, -1, 0) lies
    // wholly in the two held axes, so the solver has to deal with it before the door turns.
    Body(door)->omega = GetParam().doorSpin;
    qvAppliedForce* gravity = qv_Physics_AddForce(top, kQvMotionAcceleration, 0.0f, true);
    ASSERT_NE(gravity, nullptr);
    gravity->request->vector = {0.0f, -9.80665f, 0.0f};
    float worst = 0.0f;
    for (int tick = 0; tick < 125; ++tick) {
        qv_Physics_Tick(40, qv_Time_GetMechanicsMs() + 40);
        qvV3 za, zb;
        qv_V3_MulM34RotationTo(&za, {0.0f, 0.0f, 1.0f}, Body(door)->worldMatrix);
        qv_V3_MulM34RotationTo(&zb, {0.0f, 0.0f, 1.0f}, Body(top)->worldMatrix);
        // Both vectors are unit length, so 1 - dot is 0 when the axes are parallel and grows with
        // the angle between them. The limit of 1e-3 allows about 2.6 degrees at the worst tick.
        worst = std::fmax(worst, 1.0f - qv_V3_Dot(za, zb));
    }
    EXPECT_LT(worst, 1e-3f);
    // Read once, after the last tick. The door starts at y = 0, so this also shows that the small
    // axis error does not come from a door that never moved.
    EXPECT_LT(Body(door)->worldMatrix.m[3][1], -0.5f);  // it swung down
    qv_Physics_RemoveAllForces(top);
    qv_Physics_ShutdownRequestPools();
}

// The case text becomes the end of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Starts, HingeTest,
                         ::testing::Values(HingeCase{"AtRest", {0.0f, 0.0f, 0.0f}},
                                           HingeCase{"SpunAcrossTheHeldAxes", {1.5f, -1.0f, 0.0f}}),
                         [](const ::testing::TestParamInfo<HingeCase>& info) { return std::string(info.param.what); });

// A bar held by a world hinge at its left end (free about world z) falls from level and swings about that
// axis: its hinge axis stays on the world's and its centre comes down below the hinge.
TEST_F(HierarchyTest, ABarOnAWorldHingeSwingsAboutTheHingeAxis) {
    ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
    qv_Physics_SetKillHeight(-3.4028235e38f);
    QV::Lump* bar = BodyLump(1);
    Body(bar)->mass = 1.0f;
    Body(bar)->inertia = {0.2f, 0.2f, 0.2f};
    ASSERT_EQ(qv_Physics_AddToWorld(world, bar, nullptr, nullptr, kQvPhysDynamic | kQvPhysAlwaysRunPasses), 0);
    qvPhysicsJoint* hinge = nullptr;
    ASSERT_EQ(qv_Physics_GetOrCreateJoint(bar, nullptr, &hinge), 3);
    hinge->type = 515;
    hinge->anchorA = {-0.5f, 0.0f, 0.0f};
    // The world end of the joint is stored on the body, because there is no partner body to hold a
    // second anchor. Using the same numbers as anchorA puts both points together while the bar is
    // in its level start pose.
    Body(bar)->worldAnchor = {-0.5f, 0.0f, 0.0f};
    hinge->angularAxis1 = {1.0f, 0.0f, 0.0f};
    hinge->angularAxis2 = {0.0f, 1.0f, 0.0f};
    hinge->thirdAxisA = hinge->thirdAxisB = {0.0f, 0.0f, 1.0f};
    qvAppliedForce* gravity = qv_Physics_AddForce(bar, kQvMotionAcceleration, 0.0f, true);
    ASSERT_NE(gravity, nullptr);
    gravity->request->vector = {0.0f, -9.80665f, 0.0f};
    float worst = 0.0f, lowest = 0.0f;
    // 50 ticks of 40 ms, two seconds of motion.
    for (int tick = 0; tick < 50; ++tick) {
        qv_Physics_Tick(40, qv_Time_GetMechanicsMs() + 40);
        const qvPhysicsObject* body = Body(bar);
        qvV3 z;
        qv_V3_MulM34RotationTo(&z, {0.0f, 0.0f, 1.0f}, body->worldMatrix);
        // The z component of the turned axis is its dot product with the world's z axis, so this
        // is the same alignment measure as in the door test.
        worst = std::fmax(worst, 1.0f - z.z);
        // Shares one maximum with the axis error, so the single limit below bounds both the tilt
        // and the distance of the bar's end from its hinge.
        worst = std::fmax(worst, qv_V3_Distance(WorldPoint(body, hinge->anchorA), body->worldAnchor));
        // The minimum over the run is kept because the bar may already have swung back up by the
        // last tick.
        lowest = std::fmin(lowest, body->worldMatrix.m[3][1]);
    }
    EXPECT_LT(worst, 1e-3f);
    // The centre is 0.5 from the hinge, so -0.5 is straight down. Reaching -0.45 means 0.5 ·
    // cos(a) = 0.45, within about 26 degrees of hanging vertically.
    EXPECT_LT(lowest, -0.45f);  // it hung down below the hinge at some point
    qv_Physics_RemoveAllForces(bar);
    qv_Physics_ShutdownRequestPools();
}

// A table over one, two and three rows, covering the normal crossing and the edge cases: an
// impulse near zero, a limit already passed beforehand, and a row count that is not supported.
TEST(HierarchyFraction, TheShareOfAnImpulseThatReachesTheLimit) {
    struct Case {
        const char* what;
        // The accumulated value already contains the impulse, so the state before it is the
        // difference. With 2 and 2 the start is 0 and the limit 1 is met halfway, giving 0.5. With
        // 3 and 1 the start is 2, already beyond the limit, giving 0.
        qvV3 accumulated, impulse;
        float limit_squared;
        int dimension;
        // A tiny impulse yields 1 even where the total is past the limit, as with 5 and 1e-8,
        // while dimension 4 yields 0.
        float fraction;
    } cases[] = {
        {"crossing halfway", {2, 0, 0}, {2, 0, 0}, 1, 1, 0.5f},
        {"crossing halfway, negative", {-2, 0, 0}, {-2, 0, 0}, 1, 1, 0.5f},
        {"tiny one-row impulse", {5, 0, 0}, {1e-8f, 0, 0}, 1, 1, 1.0f},
        {"one row beyond before", {3, 0, 0}, {1, 0, 0}, 1, 1, 0.0f},
        {"two rows crossing halfway", {0, 2, 0}, {0, 2, 0}, 1, 2, 0.5f},
        {"three rows beyond before", {2, 2, 2}, {0.1f, 0, 0}, 1, 3, 0.0f},
        {"three rows, tiny impulse", {0.5f, 0, 0}, {1e-8f, 0, 0}, 1, 3, 1.0f},
        {"no such dimension", {2, 0, 0}, {2, 0, 0}, 1, 4, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(qv_Physics_ImpulseFraction(c.accumulated, c.impulse, c.limit_squared, c.dimension), c.fraction, 1e-5f)
            << c.what;
    }
}

// Weak() adds one body and one row at a time, and Check() then runs the weakness check over all
// rows gathered so far. Impulse i belongs to the i-th call of Weak(), so the vector passed to
// Check() needs one entry per call.
class ConstraintWeaknessTest : public HierarchyTest {
protected:
    // A body held to the world by a weak linear joint half, with its one-row group.
    qvPhysicsObject* Weak(qvIDynWeaknessConstraints* object, float limit) {
        qvPhysicsObject* body = NewBody();
        // The weakness hangs on storedJoint here, not on the joint field the projection tests
        // fill. TearDown() releases it.
        body->storedJoint = qv_PhysicsJoint_New();
        body->storedJoint->type = 1;
        body->storedJoint->weakness = new qvJointWeakness{};
        body->storedJoint->weakness->linear.limit = limit;
        body->storedJoint->weakness->linear.weaknessObject = object;
        qvPhysicsContact row{};
        row.kind = kQvContactWeakLinearRow;
        row.bodyA = body;
        // The row is copied into the vector, and a later push may move it, so no pointer to a row
        // may be kept here.
        rows.push_back(row);
        return body;
    }
    bool Check(std::vector<float>& impulses) {
        // Pointers are collected anew on each call, once the vector has stopped growing; taken in
        // Weak() they could dangle after a reallocation.
        std::vector<qvPhysicsContact*> pointers;
        for (qvPhysicsContact& row : rows) pointers.push_back(&row);
        // One record spans the whole set of rows, so all the joints compete for the smallest
        // fraction within the same hierarchy.
        qvHierarchyRecord record{static_cast<int>(rows.size()), nullptr, 1, 0, nullptr};
        qvHierarchyRecord* records[] = {&record};
        const bool acted = qv_Physics_CheckConstraintWeakness(impulses.data(), pointers.data(), 0,
                                                              static_cast<int>(rows.size()), records, 1, nullptr);
        state = record.state;
        return acted;
    }
    std::vector<qvPhysicsContact> rows;
    int state = 0;
};

TEST_F(ConstraintWeaknessTest, OnlyTheJointWithTheSmallestFractionIsAskedAndItsAnswerDecides) {
    // The limit is a force and the rows carry impulses, so a limit of 10 is compared as 10 · dt.
    // The test scales its impulses by the same step and holds for any step length.
    const float dt = qv_Time_GetMechanicsStep();
    // Limit 10: an impulse of 20 dt from rest crosses it halfway, 40 dt a quarter of the way.
    Counting half(11), quarter(11), low(11);
    Weak(&half, 10.0f);
    qvPhysicsObject* second = Weak(&quarter, 10.0f);
    Weak(&low, 10.0f);
    std::vector<float> impulses{20.0f * dt, 40.0f * dt, 1.0f * dt};
    EXPECT_TRUE(Check(impulses));
    // The sum of both counters is zero only if neither was asked, although the first joint also
    // crosses its limit, at 0.5.
    EXPECT_EQ(half.calls + low.calls, 0);
    ASSERT_EQ(quarter.calls, 1);
    EXPECT_EQ(quarter.asked, second);
    EXPECT_FALSE(quarter.angular);
    EXPECT_NEAR(impulses[0], 5.0f * dt, 1e-5f);  // every impulse scaled by 0.25
    // 40 dt scaled by 0.25 is 10 dt, exactly the limit of the joint that was asked; the others are
    // cut by the same factor.
    EXPECT_NEAR(impulses[1], 10.0f * dt, 1e-5f);
    // Each accumulator holds a quarter of this pass's impulse.
    EXPECT_NEAR(second->storedJoint->weakness->linear.accumulated.x, 10.0f * dt, 1e-5f);

    // Kept: nothing changes and the check reports no effect.
    for (qvPhysicsContact& row : rows) row.bodyA->storedJoint->weakness->linear.accumulated = {};
    quarter.answer = kQvConstraintKeep;
    // Refilled because the first pass scaled the values in place.
    impulses = {20.0f * dt, 40.0f * dt, 1.0f * dt};
    EXPECT_FALSE(Check(impulses));
    EXPECT_FLOAT_EQ(impulses[1], 40.0f * dt);

    // A disabled half is not examined at all.
    for (qvPhysicsContact& row : rows) {
        // The impulses are still the full ones, since the kept pass did not change them. With the
        // accumulators cleared, the disabled flag is what stops the joints from being asked again.
        row.bodyA->storedJoint->weakness->linear.accumulated = {};
        row.bodyA->storedJoint->weakness->linear.disabled = 1;
    }
    EXPECT_FALSE(Check(impulses));
    // One call from the first pass and one from the kept pass; the disabled pass adds none.
    EXPECT_EQ(quarter.calls, 2);
}

// An impulse of 1 exceeds 1 · dt for any step shorter than a second, so the joint is asked and its
// reply of 12 reaches the check of the answer.
TEST_F(ConstraintWeaknessTest, AnAnswerOtherThanKeepOrBreakIsFatal) {
    Counting odd(12);
    Weak(&odd, 1.0f);
    std::vector<float> impulses{1.0f};
    QV_EXPECT_FATAL_ERROR(Check(impulses), "Invalid return value");
}

TEST_F(HierarchyTest, AHierarchyOfMoreThan255RowsGetsNone) {
    // Runs in a child process so the error hook and the continue setting do not reach other tests.
    // Continuing after the error lets the solve return, so the code and the root's empty rows can
    // be examined. The hook is a plain function without captures, hence the static variable.
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        static int code = 0;
        qv_Physics_SetErrorHook([](int c, const char*) { code = c; });
        qvPhysicsObject* root = NewBody();
        for (int i = 0; i < 86; ++i) {  // 86 ball joints: 258 rows
            qvPhysicsObject* child = NewBody(-1.0f);
            child->joint = qv_PhysicsJoint_New();
            child->joint->type = kQvJointBall;
            // All children hang directly under one root, so their rows count towards a single
            // hierarchy.
            Link(root, child);
        }
        qv_Physics_RefreshDerived(root);
        qv_Physics_SolveHierarchy(root, -1.0f);
        QV_CHILD_CHECK(code == kQvPhysErrJointType);
        QV_CHILD_CHECK(root->jointRows == nullptr && root->jointRowCount == 0);
    });
}

}  // namespace

// Body tree operations: visiting, linking and unlinking, carrying a tree with its root's lump, saving and
// restoring tree images, and the box radius.
namespace qv_physics_tree_test {

// Bodies on their own, numbered through their active index for checking order.
struct Bodies {
    explicit Bodies(int n) : bodies(static_cast<std::size_t>(n)) {
        for (int i = 0; i < n; ++i) bodies[static_cast<std::size_t>(i)].activeIndex = i;
    }
    qvPhysicsObject* operator[](int i) { return &bodies[static_cast<std::size_t>(i)]; }
    std::vector<qvPhysicsObject> bodies;
};

// Follows the sibling links of one level and does not descend, so it shows list order as well as
// membership.
std::vector<int> Children(qvPhysicsObject* parent) {
    std::vector<int> out;
    for (qvPhysicsObject* c = parent->activeFirstChild; c; c = c->activeNext) out.push_back(c->activeIndex);
    return out;
}

// 0 with children 1 and 2; 1 with children 3 and 4 (visited 0 1 3 4 2).
void MakeTree(Bodies& b) {
    // Linking inserts at the head, so siblings are added in reverse: 2 then 1 gives the list 1, 2.
    qv_PhysObject_LinkChild(b[0], b[2]);
    qv_PhysObject_LinkChild(b[0], b[1]);
    qv_PhysObject_LinkChild(b[1], b[4]);
    qv_PhysObject_LinkChild(b[1], b[3]);
}

struct Visits {
    std::vector<int> order;
    // -1 can never equal the number of visits, so by default the walk runs to its end.
    int stopAt = -1;
};
// The body is recorded before the answer is chosen, so the one that stops the walk is in the list
// too. The 7 is just a nonzero value that can be recognised when the visit call returns it.
std::int32_t Record(qvPhysicsObject* body, void* user) {
    auto* v = static_cast<Visits*>(user);
    v->order.push_back(body->activeIndex);
    return static_cast<int>(v->order.size()) == v->stopAt ? 7 : 0;
}

TEST(PhysObjectTree, VisitsWalkDepthFirstInListOrderAndStopAtTheFirstAnswer) {
    Bodies lone(1);
    Visits none;
    EXPECT_EQ(qv_PhysObject_VisitDescendants(lone[0], Record, &none), 0);
    EXPECT_TRUE(none.order.empty());
    // The same record can be reused because the previous call left it empty: a visit to
    // descendants leaves out the starting body, a visit to the tree includes it.
    EXPECT_EQ(qv_PhysObject_VisitTree(lone[0], Record, &none), 0);
    EXPECT_EQ(none.order, std::vector<int>({0}));

    Bodies b(5);
    MakeTree(b);
    Visits all;
    EXPECT_EQ(qv_PhysObject_VisitTree(b[0], Record, &all), 0);
    EXPECT_EQ(all.order, std::vector<int>({0, 1, 3, 4, 2}));
    Visits below;
    EXPECT_EQ(qv_PhysObject_VisitDescendants(b[0], Record, &below), 0);
    EXPECT_EQ(below.order, std::vector<int>({1, 3, 4, 2}));
    Visits stopped;
    // Stopping at the third visit ends the walk at body 3, deep in the first branch, so neither
    // its sibling 4 nor body 2 may follow.
    stopped.stopAt = 3;
    EXPECT_EQ(qv_PhysObject_VisitTree(b[0], Record, &stopped), 7);
    EXPECT_EQ(stopped.order, std::vector<int>({0, 1, 3}));
}

TEST(PhysObjectTree, LinkingPutsBodiesAtTheHeadAndUnlinkingKeepsTheOthersInOrder) {
    Bodies b(6);
    qv_PhysObject_LinkChild(b[0], b[2]);
    qv_PhysObject_LinkChild(b[0], b[1]);
    // A chain 3 → 4 → 5 of siblings.
    b[3]->activeNext = b[4];
    b[4]->activeNext = b[5];
    // The whole chain goes in front of the existing children in its own order, and its last member
    // is returned. A null chain returns null.
    EXPECT_EQ(qv_PhysObject_LinkChain(b[0], b[3]), b[5]);
    EXPECT_EQ(Children(b[0]), std::vector<int>({3, 4, 5, 1, 2}));
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(b[i]->activeParent, b[0]) << i;
    EXPECT_EQ(qv_PhysObject_LinkChain(b[0], nullptr), nullptr);

    // Body 5 stands between 4 and 1, so removing it must join 4 to 1. Removing 3 afterwards covers
    // the other case, where the parent's first-child pointer has to move.
    EXPECT_TRUE(qv_PhysObject_Unlink(b[5]));  // a middle child
    EXPECT_EQ(Children(b[0]), std::vector<int>({3, 4, 1, 2}));
    EXPECT_EQ(b[5]->activeNext, nullptr);
    EXPECT_EQ(b[5]->activeParent, nullptr);
    EXPECT_TRUE(qv_PhysObject_Unlink(b[3]));  // the first child
    EXPECT_EQ(Children(b[0]), std::vector<int>({4, 1, 2}));
}

TEST(PhysObjectTree, UnlinkingABodyItsParentDoesNotListChangesNothing) {
    Bodies b(4);
    qv_PhysObject_LinkChild(b[0], b[1]);
    qv_PhysObject_LinkChild(b[0], b[2]);
    b[3]->activeParent = b[0];  // claims a parent that does not list it
    // Given a sibling link as well, so the test can tell a refusal that leaves the body alone from
    // one that clears its links on the way out.
    b[3]->activeNext = b[1];
    EXPECT_FALSE(qv_PhysObject_Unlink(b[3]));
    EXPECT_EQ(Children(b[0]), std::vector<int>({2, 1}));
    EXPECT_EQ(b[3]->activeParent, b[0]);
    EXPECT_EQ(b[3]->activeNext, b[1]);
    Bodies lone(1);
    EXPECT_FALSE(qv_PhysObject_Unlink(lone[0]));
}

// Row 3 of the matrix holds the position. It is written after the rotation call, so it does not
// depend on what that call leaves there.
qvM34 Placed(float angle, const qvV3& at) {
    qvM34 m;
    qv_M34_SetRotateY(&m, angle);
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    return m;
}

TEST(PhysObjectTree, CarryingMovesEveryDescendantWithTheRootsLumpAndStoresTheLumpMatrices) {
    Bodies b(5);
    MakeTree(b);
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    for (int i = 0; i < 5; ++i) {
        // Each lump is allocated separately, so its address stays fixed while the vector grows and
        // the pointers stored in the body remain good.
        lumps.push_back(std::make_unique<QV::Lump>("part"));
        b[i]->matrixLump = lumps.back().get();
        // Points into the lump itself, so moving the lump and writing through targetMatrix are the
        // same thing.
        b[i]->targetMatrix = &lumps.back()->localMatrix;
        b[i]->worldMatrix = Placed(30.0f * static_cast<float>(i), {static_cast<float>(i), 1.0f, -2.0f});
        *b[i]->targetMatrix = b[i]->worldMatrix;
        // Cleared first, so that finding the bit set later proves the carry marked the lump.
        lumps.back()->flags &= ~QV::Lump::WORLD_DIRTY;
    }
    std::vector<qvM34> before;
    for (int i = 0; i < 5; ++i) before.push_back(b[i]->worldMatrix);
    // Moves the lump while the body's worldMatrix keeps the old pose. That difference is the
    // motion the carry has to pass on to the descendants.
    b[0]->targetMatrix->m[3][0] += 5.0f;  // the root's lump moved by (5, 0, 0)
    const qvM34 rootLump = *b[0]->targetMatrix;
    qv_PhysObject_CarryTree(b[0], nullptr);
    EXPECT_EQ(std::memcmp(b[0]->targetMatrix, &rootLump, sizeof rootLump), 0);
    for (int i = 0; i < 5; ++i) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) {
                // All elements stay as they were except row 3, column 0, the x position, which
                // gains 5. The differing start rotations would reveal a carry that disturbed the
                // orientation.
                const float expected = before[static_cast<std::size_t>(i)].m[r][c] + (r == 3 && c == 0 ? 5.0f : 0.0f);
                EXPECT_NEAR(b[i]->targetMatrix->m[r][c], expected, 1e-5f) << i << " " << r << c;
                EXPECT_EQ(b[i]->worldMatrix.m[r][c], b[i]->targetMatrix->m[r][c]) << i;
            }
    }
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(lumps[static_cast<std::size_t>(i)]->flags & QV::Lump::WORLD_DIRTY) << i;

    // A descendant without a lump is passed over; its children are still carried.
    b[1]->targetMatrix = nullptr;
    b[1]->matrixLump = nullptr;
    b[0]->targetMatrix->m[3][2] += 1.0f;
    const qvM34 oneBefore = b[1]->worldMatrix;
    const float threeZ = b[3]->worldMatrix.m[3][2];
    qv_PhysObject_CarryTree(b[0], nullptr);
    // Body 1 keeps its old pose to the byte, while body 3 beneath it still moves by the full 1 in
    // z.
    EXPECT_EQ(std::memcmp(&b[1]->worldMatrix, &oneBefore, sizeof oneBefore), 0);
    EXPECT_NEAR(b[3]->worldMatrix.m[3][2], threeZ + 1.0f, 1e-5f);
    for (qvPhysicsObject& body : b.bodies) body.activeFirstChild = body.activeNext = body.activeParent = nullptr;
}

TEST(PhysObjectTree, SavingAndRestoringImagesWalksTheForestWhileTheCountLasts) {
    Bodies b(5);
    MakeTree(b);
    for (int i = 0; i < 5; ++i) b[i]->mass = 10.0f + static_cast<float>(i);
    std::vector<qvPhysicsObject> images(8);
    // The return value is the number of image places left: 8 places less 5 bodies is 3. The images
    // lie in visiting order, so images[2] belongs to body 3.
    EXPECT_EQ(qv_PhysObject_SaveTreeStates(b[0], images.data(), 8), 3);
    const int order[] = {0, 1, 3, 4, 2};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(images[static_cast<std::size_t>(k)].mass, 10.0f + static_cast<float>(order[k])) << k;

    std::vector<qvPhysicsObject> short_images(3);
    EXPECT_EQ(qv_PhysObject_SaveTreeStates(b[0], short_images.data(), 3), 0);
    EXPECT_EQ(short_images[2].mass, 13.0f);  // bodies 4 and 2 are left unsaved

    for (int i = 0; i < 5; ++i) b[i]->mass = 0.0f;
    // Images carry no key in this use; they are matched by visiting order, so the tree must have
    // the same shape as when it was saved.
    EXPECT_EQ(qv_PhysObject_RestoreTreeStates(b[0], images.data(), 8), 3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b[i]->mass, 10.0f + static_cast<float>(i)) << i;
    // An image is a whole body, links included, so the child lists are checked too and must come
    // through the restore intact.
    EXPECT_EQ(Children(b[0]), std::vector<int>({1, 2}));
    EXPECT_EQ(Children(b[1]), std::vector<int>({3, 4}));
}

TEST(PhysObjectTree, TheBoxRadiusReachesTheFarthestCornerOfTheShapesBox) {
    qvPhysicsObject body;
    qv_PhysObject_SetBoxRadius(&body);  // no shape: nothing
    EXPECT_EQ(body.boundRadius, 0.0f);
    qvShape shape;
    // The farthest corner takes the larger magnitude on each axis: 2, 2 and 3. That gives 4 + 4 +
    // 9 = 17 and a radius of about 4.123.
    shape.bounds = {{-1.0f, -2.0f, -3.0f}, {2.0f, 1.0f, 0.0f}};
    body.shape = &shape;
    qv_PhysObject_SetBoxRadius(&body);
    EXPECT_EQ(body.boundRadiusSquared, 17.0f);
    EXPECT_FLOAT_EQ(body.boundRadius, 4.1231055f);
    // The shape is declared after the body and so is destroyed first; clearing the pointer keeps
    // the body from outliving what it refers to.
    body.shape = nullptr;
}

}  // namespace qv_physics_tree_test
