// The physics step: held records, integration, island diagnostics, memory, motion, rest, state, the step and the
// physics thread.
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_HeldRecords.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/core/qv_PhysicsThread.h"
#include "engine/physics/diagnostics/qv_IslandDiagnostics.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/physics/step/qv_StageHandlers.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "physics_TestSupport.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// The one-line record operations: the flag and its value, the held object replaced, the first word read.
namespace {

// The bit is or-ed in, not added: 0x5 becomes 0x805, and a second set leaves 0x805 while the value
// changes from -42 to 7. Adding 0x800 twice would give 0x1005.
TEST(HeldRecords, SettingTheValueSetsBit0x800AndKeepsTheOtherBits) {
    qvFlaggedValue record{0x5, 0};
    qv_FlaggedValue_Set(&record, -42);
    EXPECT_EQ(record.flags, 0x805u);
    EXPECT_EQ(record.value, -42);
    qv_FlaggedValue_Set(&record, 7);
    EXPECT_EQ(record.flags, 0x805u);
    EXPECT_EQ(record.value, 7);
}

// Appends its name to a shared log when its use ends, so the log shows which objects were ended,
// how often and in what order. EndUse deletes nothing, which lets the test keep these objects on
// the stack.
struct Ended : qvIHeldObject {
    Ended(std::vector<std::string>* log, const char* name) : log(log), name(name) {}
    void EndUse() override { log->push_back(name); }
    std::vector<std::string>* log;
    const char* name;
};

// The slot ends the object it held and takes the new one without touching it. Null is valid on
// both sides: an empty slot has nothing to end, and replacing with null ends the held object and
// leaves the slot empty.
TEST(HeldRecords, ReplacingEndsTheUseOfTheHeldObjectOnly) {
    std::vector<std::string> log;
    Ended first(&log, "first"), second(&log, "second");
    qvHeldObjectSlot slot{nullptr};
    qv_HeldObject_Replace(&slot, &first);  // nothing held yet: nothing ended
    EXPECT_TRUE(log.empty());
    qv_HeldObject_Replace(&slot, &second);
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    EXPECT_EQ(slot.object, &second);
    qv_HeldObject_Replace(&slot, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(slot.object, nullptr);
}

TEST(HeldRecords, TheFirstWordIsReadWhateverItsAlignment) {
    // Read from the second byte, 78 56 34 12 gives 0x12345678 in little-endian order. The 0xFF in
    // front and the zeros behind would show up in the result if the read began at the wrong byte.
    const unsigned char bytes[7] = {0xFF, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00};
    EXPECT_EQ(qv_Object_ReadFirstWord(bytes + 1), 0x12345678u);
    const struct {
        std::uint32_t first;
        float second;
    } object{0xCAFEF00Du, 1.0f};
    EXPECT_EQ(qv_Object_ReadFirstWord(&object), 0xCAFEF00Du);
}

}  // namespace

// Mass properties, kinematic motion, the rotation integrator and joint placement.
namespace {
using namespace qv_physics_test;

// Mass 6 with density 0 asks for the density to be derived: the sphere's volume is 4.18879, so it
// becomes 6 / 4.18879. The inertia comes from the bounding box rather than the sphere: 6 * (2 * 2
// + 2 * 2) / 12 = 4 about an axis.
TEST_F(PhysicsTest, SetMassDerivesWhatIsLeftOut) {
    // A sphere of radius 1 in its 2 x 2 x 2 box.
    QV::Lump* sphere = BodyLump(1, false);
    qvForm* ball = qv_Form_New(QV_FORM_SPHERE);
    ball->sphere.radius = 1.0f;
    ball->sphere.centre = {0.0f, 0.0f, 0.0f};
    qv_Form_UpdateDerived(ball);
    Body(sphere)->shape = qv_Shape_CreateFromForm(ball);
    // Drops the test's own reference to the form; the shape made from it is what the body keeps
    // using.
    ball->Release();
    ASSERT_EQ(qv_Physics_SetMass(sphere, 3, 6.0f, 0.0f, nullptr, nullptr, false), 0);
    EXPECT_NEAR(Body(sphere)->density, 6.0f / 4.18879f, 1e-4f);
    EXPECT_EQ(Body(sphere)->centreOfMass.x, 0.0f);
    EXPECT_NEAR(Body(sphere)->inertia.x, 6.0f * 8.0f / 12.0f, 1e-5f);
    EXPECT_EQ(Body(sphere)->substance, 3);

    // Without a shape there is no volume or box to measure, so the density falls back to 1 and the
    // inertia to that of a unit cube, 6 / 6 = 1. The velocity set just before shows that giving a
    // mass also stops the body.
    QV::Lump* bare = BodyLump(2, false);
    Body(bare)->velocity = {1, 1, 1};
    ASSERT_EQ(qv_Physics_SetMass(bare, 0, 6.0f, 0.0f, nullptr, nullptr, false), 0);
    EXPECT_EQ(Body(bare)->density, 1.0f);
    EXPECT_NEAR(Body(bare)->inertia.y, 1.0f, 1e-6f);  // mass / 6
    EXPECT_EQ(Body(bare)->velocity.x, 0.0f);

    // Values that are passed in win over derived ones: the density stays 7 although the mass is 2,
    // and centre and moments are copied as given.
    const qvV3 centre{1, 2, 3}, moments{4, 5, 6};
    qv_Physics_SetMass(bare, 0, 2.0f, 7.0f, &centre, &moments, true);
    EXPECT_EQ(Body(bare)->density, 7.0f);
    EXPECT_EQ(Body(bare)->centreOfMass.z, 3.0f);
    EXPECT_EQ(Body(bare)->inertia.z, 6.0f);
}

// Giving a body a mass wakes it; a lump parked out of the world comes back, and the replay hears of that
// change, and of no other.
std::vector<QV::Lump*> g_recorded_out_of_world;

TEST_F(PhysicsTest, SetMassBringsAParkedLumpBackAndRecordsOnlyThatChange) {
    struct Case {
        const char* name;
        std::uint16_t poolFlags;
        std::uint16_t after;
        std::size_t records;
    };
    // The extra bit 0x1 is there to show that bringing a lump back clears the out-of-world bit and
    // leaves its neighbours alone.
    const Case cases[] = {
        {"out of the world", static_cast<std::uint16_t>(kQvLumpOutOfWorld | 0x1), 0x1, 1},
        {"in the world", 0x1, 0x1, 0},
    };
    qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    // A copy of the whole service table, put back at the end, because the table is shared by the
    // module and would carry the recording lambda into later tests.
    const qvDynamicsServices saved = services;
    services.recordOutOfWorld = [](QV::Lump* lump) { g_recorded_out_of_world.push_back(lump); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is global since the service is a lambda without captures, so each case has to
        // empty it before counting.
        g_recorded_out_of_world.clear();
        QV::Lump* lump = BodyLump(1);
        Body(lump)->frozen = 1;
        Body(lump)->atRest = 3;
        lump->poolFlags = c.poolFlags;
        ASSERT_EQ(qv_Physics_SetMass(lump, 0, 2.0f, 0.0f, nullptr, nullptr, false), 0);
        EXPECT_EQ(Body(lump)->frozen, 0);
        EXPECT_EQ(Body(lump)->atRest, 0);
        EXPECT_EQ(lump->poolFlags, c.after);
        EXPECT_EQ(g_recorded_out_of_world.size(), c.records);
    }
    services = saved;
}

TEST_F(PhysicsTest, KinematicPassTurnsMovesAndRests) {
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = Body(lump);
    body->inertia = {1, 1, 1};
    // 10 rad/s over 0.04 s is 0.4 rad. A turn by t about Y makes the X axis row (cos t, 0, -sin
    // t), which is why the angle is read back with atan2 of the negated third element and the
    // first.
    body->omega = {0, 10, 0};
    qv_Physics_KinematicPass(lump, true, 0.04f, true, false);
    // 0.4 rad about Y: the X axis row turns.
    EXPECT_NEAR(std::atan2(-body->worldMatrix.m[0][2], body->worldMatrix.m[0][0]), 0.4f, 1e-5f);
    EXPECT_EQ(body->frozen, 0);

    // Keeping momentum splits 0.4 rad into 3 midpoint pieces and keeps the spin of a symmetric body.
    qv_Physics_KinematicPass(lump, true, 0.04f, true, true);
    // With three equal moments the spin axis does not wander, so the split into pieces must hand
    // back the 10 rad/s it was given, apart from rounding.
    EXPECT_NEAR(body->omega.y, 10.0f, 1e-4f);

    // A tiny spin changes nothing and leaves the frozen state alone.
    body->omega = {0, 0.005f, 0};
    // Both motions have to be negligible for the body to count as resting: the velocity is zero
    // and the spin amounts to 0.005 * 0.04 = 0.0002 rad in this pass.
    body->velocity = {0, 0, 0};
    const qvM34 before = body->worldMatrix;
    qv_Physics_KinematicPass(lump, true, 0.04f, true, true);
    // A bytewise comparison, so even a turn lost in rounding, or a matrix rebuilt from the same
    // rotation, would be noticed.
    EXPECT_EQ(std::memcmp(&before, &body->worldMatrix, sizeof before), 0);
    EXPECT_EQ(body->frozen, 1);  // neither moved nor turned: resting
}

// Four passes walk through moving, stopped, still stopped and moving again. List 19 must fire at
// the second and list 18 at the fourth; the final count of 1 for waking also proves that the first
// pass, with a body that was not frozen before, fired nothing.
TEST_F(PhysicsTest, KinematicRestCallbacksRunOncePerChange) {
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = Body(lump);
    static int rested = 0, woke = 0;
    // Statics outlive the test and the callbacks cannot capture, so the counters are zeroed here
    // in case the test is repeated in one process.
    rested = woke = 0;
    qvDynCallbackClass* rest = qv_DynCallbackClass_Create(nullptr, nullptr, [](void*, qvDynCallbackClass*, qvDynPendingList*, void*) {
        ++rested;
        return false;
    }, 0);
    qvDynCallbackClass* wake = qv_DynCallbackClass_Create(nullptr, nullptr, [](void*, qvDynCallbackClass*, qvDynPendingList*, void*) {
        ++woke;
        return false;
    }, 0);
    const void* run = reinterpret_cast<const void*>(std::uintptr_t{1});
    qv_DynCallback_Queue(qv_Physics_HolderOf(lump), qv_DynCallbackRegistry_List(19), rest, false, run, nullptr);
    qv_DynCallback_Queue(qv_Physics_HolderOf(lump), qv_DynCallbackRegistry_List(18), wake, false, run, nullptr);
    body->velocity = {1, 0, 0};
    qv_Physics_KinematicPass(lump, true, 0.04f, false, false);  // moving: not frozen before either
    body->velocity = {0, 0, 0};
    qv_Physics_KinematicPass(lump, true, 0.04f, false, false);  // came to rest
    qv_Physics_KinematicPass(lump, true, 0.04f, false, false);  // still resting
    EXPECT_EQ(rested, 1);
    body->velocity = {0, 1, 0};
    qv_Physics_KinematicPass(lump, true, 0.04f, false, false);  // moving again
    EXPECT_EQ(woke, 1);
    // The queued callbacks were given these classes when they were queued, so they are released
    // for the lump before the classes are destroyed.
    qv_DynCallback_ReleaseAllForTarget(qv_Physics_HolderOf(lump));
    qv_DynCallbackClass_Destroy(rest);
    qv_DynCallbackClass_Destroy(wake);
}

// A free body for the step's integrator: lump matrix as its target, unit impulse scale.
qvPhysicsObject* StepBody(PhysicsTest* test, QV::Lump* lump, const qvV3& inertia) {
    qvPhysicsObject* body = lump->physicsObject;
    (void)test;
    body->inertia = inertia;
    // These tests call the integrator directly and no tick prepares the body, so the inverse
    // moments are filled in by hand. A zero moment would make its inverse infinite; callers pass
    // non-zero ones.
    body->inverseInertia = {1.0f / inertia.x, 1.0f / inertia.y, 1.0f / inertia.z};
    body->impulseScale = 1.0f;
    return body;
}

TEST_F(PhysicsTest, RotationIntegratorSubStepsAndStillBodies) {
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = StepBody(this, lump, {1, 1, 1});
    // Makes |w| dt half of sqrt(1e-7), about 0.00016 rad, which is small enough to count as no
    // turn. The integrator then sets the not-rotating flag and leaves the lump's matrix untouched
    // to the last bit.
    body->omega = {0, std::sqrt(1e-7f) * 0.5f / 0.04f, 0};
    const qvM34 before = lump->localMatrix;
    qv_Physics_StepRotation(body, 0.04f);
    EXPECT_TRUE(body->stateFlags2 & kQvState2NotRotating);
    EXPECT_EQ(std::memcmp(&before, &lump->localMatrix, sizeof before), 0);

    // |w| dt = 1 rad about Y on a symmetric body: six 10-degree midpoint pieces land on 1 rad exactly.
    body->omega = {0, 25.0f, 0};
    qv_Physics_StepRotation(body, 0.04f);
    // The flag was set by the still call above, so this also checks that a real turn clears it
    // again.
    EXPECT_FALSE(body->stateFlags2 & kQvState2NotRotating);
    EXPECT_NEAR(std::atan2(-lump->localMatrix.m[0][2], lump->localMatrix.m[0][0]), 1.0f, 1e-3f);
}

// The tree tools the step does not use: the kinematic advance, the tree's velocities, and child anchors
// brought onto their parents' through the start poses.
TEST_F(PhysicsTest, TreeToolsMoveTurnAndAlignWithoutTheStep) {
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = StepBody(this, lump, {1, 1, 1});
    // In half a second the body moves 2 * 0.5 = 1 along x and turns pi * 0.5, a quarter turn.
    body->velocity = {2, 0, 0};
    body->omega = {0, 0, 3.14159265f};
    qv_Physics_MoveNode(body, 0.5f);
    EXPECT_NEAR(lump->localMatrix.m[3][0], 1.0f, 1e-5f);
    // A quarter turn about Z: the X axis now points along Y.
    EXPECT_NEAR(std::fabs(lump->localMatrix.m[0][1]), 1.0f, 1e-5f);
    EXPECT_NEAR(lump->localMatrix.m[0][0], 0.0f, 1e-5f);
    // Too small a turn, or a frozen body, only moves.
    const qvM34 before = lump->localMatrix;
    // 1e-4 * 0.5 is 0.00005 rad, too little to turn the body. The velocity is still 2 along x, so
    // the position goes on from 1 to 2.
    body->omega = {0, 0, 1e-4f};
    qv_Physics_MoveAndTurnOmega(body, 0.5f);
    EXPECT_EQ(lump->localMatrix.m[0][0], before.m[0][0]);
    EXPECT_NEAR(lump->localMatrix.m[3][0], 2.0f, 1e-5f);
    // Spinning at 3 rad/s for half a second would be plainly visible in the matrix, so an
    // unchanged X axis means that the frozen flag stopped the turn.
    body->frozen = 1;
    body->omega = {0, 0, 3.0f};
    qv_Physics_MoveNodeRotation(body, 0.5f);
    EXPECT_EQ(lump->localMatrix.m[0][1], before.m[0][1]);
    body->frozen = 0;

    QV::Lump* child = BodyLump(2);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, kQvPhysDynamic), 0);
    ASSERT_EQ(qv_Physics_AttachChild(lump, child, nullptr, nullptr, kQvPhysDynamic, -1), 0);
    // A null velocity stands for a full stop of the tree, linear and angular. A given one is
    // copied to the descendants too, as the child's y of 2 shows below.
    qv_Physics_SetTreeVelocity(nullptr, body);
    EXPECT_EQ(body->velocity.x, 0.0f);
    EXPECT_EQ(Body(child)->omega.z, 0.0f);
    const qvV3 drift{1, 2, 3};
    qv_Physics_SetTreeVelocity(&drift, body);
    EXPECT_EQ(Body(child)->velocity.y, 2.0f);
    ASSERT_NE(Body(child)->joint, nullptr);
    if (qvPhysicsJoint* joint = Body(child)->joint) {
        // Anchor A is a point of the child and anchor B one of the parent. From two identity start
        // poses, the child must rise by 5 for its origin to meet the parent's point at (0, 5, 0).
        joint->anchorA = {0, 0, 0};
        joint->anchorB = {0, 5, 0};
        body->worldMatrix = *qv_M34_Identity();
        Body(child)->worldMatrix = *qv_M34_Identity();
        qv_Physics_AlignChildTranslations(body);
        EXPECT_NEAR(Body(child)->worldMatrix.m[3][1], 5.0f, 1e-5f);
    }
}

// Three different moments make the spin axis tumble, which is where an integrator tends to pump
// energy into a body. The check is made at every step against the step before, so a slow climb is
// caught where it begins.
TEST_F(PhysicsTest, RotationIntegratorNeverGainsEnergy) {
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = StepBody(this, lump, {1, 2, 3});
    // A fixed seed makes the generator deliver the same raw numbers in each run, so a failing step
    // can be met again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spin(-20.0f, 20.0f);
    body->omega = {spin(random), spin(random), spin(random)};
    // Twice the kinetic energy; the missing factor of one half does not matter in a comparison. It
    // uses the principal moments with the spin in the body's own axes.
    auto energy = [&] {
        return body->inertia.x * body->omega.x * body->omega.x + body->inertia.y * body->omega.y * body->omega.y +
               body->inertia.z * body->omega.z * body->omega.z;
    };
    for (int step = 0; step < 10000; ++step) {
        const float before = energy();
        qv_Physics_StepRotation(body, 0.04f);
        // The slack of one millionth covers float rounding within one step and nothing more.
        ASSERT_LE(energy(), before * (1.0f + 1e-6f)) << "step " << step;
    }
}

// The error hook is a plain function that cannot carry state, so the code it hears is kept in a
// global.
int g_reported = 0;
void RememberCode(int code, const char*) { g_reported = code; }

// Gives the joint the type word 0x0403, which is 1027 and so above 1023, and asks for a turn of
// 0.4 rad. The error must be heard and the X axis must not have moved.
void CheckBadTypeWord(QV::Lump* lump) {
    qvPhysicsObject* body = lump->physicsObject;
    // Lets the error call return instead of ending the advance, so that what the body did
    // afterwards can be examined.
    qv_SetContinueAfterError(true);
    qv_Physics_SetErrorHook(RememberCode);
    body->storedJoint->type = 0x0403;
    body->omega = qvV3{0.0f, 10.0f, 0.0f};
    const float before = lump->localMatrix.m[0][0];
    qv_Physics_AdvanceBody(body, 0.04f, false);
    EXPECT_EQ(g_reported, 5);
    EXPECT_EQ(lump->localMatrix.m[0][0], before);
}

TEST_F(PhysicsTest, StoredJointsPinAndTypeWordsAreChecked) {
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = StepBody(this, lump, {1, 1, 1});
    body->storedJoint = qv_PhysicsJoint_New();
    body->storedJoint->type = 3;  // linear kind 3: the anchor stays on its world point
    // The body's point (1, 0, 0) is pinned to the same point of the world. A velocity of 5 would
    // carry the body 0.2 along each axis in this step, but the pin brings its origin back to 0.
    body->storedJoint->anchorA = {1, 0, 0};
    body->worldAnchor = {1, 0, 0};
    body->velocity = {5, 5, 5};
    qv_Physics_AdvanceBody(body, 0.04f, false);
    EXPECT_NEAR(lump->localMatrix.m[3][0], 0.0f, 1e-6f);
    EXPECT_NEAR(lump->localMatrix.m[3][1], 0.0f, 1e-6f);

    // A type word above 1023 is physics error 5 and the body is not turned.
    QV_RUN_IN_CHILD({ CheckBadTypeWord(lump); });
}

// Only the parent has a velocity. It moves 1 * 0.5 along x, which puts its bottom anchor at (0.5,
// -1, 0); the child's top is 1 above its centre, so the child's centre lands at (0.5, -2, 0)
// without any motion of its own.
TEST_F(PhysicsTest, JointedChildrenAreCarriedOntoTheirAnchors) {
    QV::Lump* parent = BodyLump(1);
    QV::Lump* child = BodyLump(2);
    ASSERT_EQ(qv_Physics_AddToWorld(world, parent, nullptr, nullptr, kQvPhysDynamic), 0);
    ASSERT_EQ(qv_Physics_AttachChild(parent, child, nullptr, nullptr, kQvPhysDynamic, -1), 0);
    StepBody(this, parent, {1, 1, 1});
    StepBody(this, child, {1, 1, 1});
    qvPhysicsJoint* joint = Body(child)->joint;
    joint->anchorA = {0, 1, 0};   // the child's top
    joint->anchorB = {0, -1, 0};  // the parent's bottom
    Body(parent)->velocity = {1, 0, 0};
    // The end poses are written to the lumps' matrices, which is where the checks read them; the
    // bodies' world matrices are the start poses.
    qv_Physics_Advance(Body(parent), 0.5f, false);
    // The ball joint (linear kind 3) puts the child's top on the parent's bottom.
    EXPECT_NEAR(parent->localMatrix.m[3][0], 0.5f, 1e-6f);
    EXPECT_NEAR(child->localMatrix.m[3][0], 0.5f, 1e-6f);
    EXPECT_NEAR(child->localMatrix.m[3][1], -2.0f, 1e-6f);
}

}  // namespace

// Island diagnostics: flattening, overlap checks, velocity restore, ring and float checks, the dump.
namespace {

// An unturned pose at the given point: the translation is the fourth row.
qvM34 IslandAt(float x, float y, float z) { return qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}}}; }

// Bodies with unit box shapes, owned by the fixture.
class IslandDiagTest : public ::testing::Test {
protected:
    // Makes a body whose start pose is x on the X axis, with a box from -0.5 to 0.5 about it
    // unless the caller wants none. The local reference to the form is dropped once the shape
    // exists, and the shape's bounds are computed here because the overlap checks depend on them.
    qvPhysicsObject* Body(float x, bool with_shape = true) {
        bodies.push_back(std::make_unique<qvPhysicsObject>());
        qvPhysicsObject* body = bodies.back().get();
        body->worldMatrix = IslandAt(x, 0, 0);
        if (with_shape) {
            qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
            body->shape = qv_Shape_CreateFromForm(box);
            box->Release();
            body->shape->UpdateBounds(false);
        }
        return body;
    }
    // A ring of the bodies in order.
    static void Ring(const std::vector<qvPhysicsObject*>& ring) {
        // The remainder links the last body back to the first, and a ring of one to itself. Links
        // of bodies outside the list are left as they are.
        for (std::size_t i = 0; i < ring.size(); ++i) ring[i]->islandNext = ring[(i + 1) % ring.size()];
    }
    // Puts the child at the head of the parent's list, so children end up in the reverse of the
    // order they were added in.
    static void AddChild(qvPhysicsObject* parent, qvPhysicsObject* child) {
        child->activeParent = parent;
        child->activeNext = parent->activeFirstChild;
        parent->activeFirstChild = child;
    }
    // Collects the candidateNext list that the flatten calls leave behind, up to its null end. The
    // bodies are copied out because a later flatten writes the same links again.
    static std::vector<qvPhysicsObject*> Chain(qvPhysicsObject* first) {
        std::vector<qvPhysicsObject*> chain;
        for (qvPhysicsObject* at = first; at; at = at->candidateNext) chain.push_back(at);
        return chain;
    }

    // Held through pointers so that the addresses handed out by Body stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<qvPhysicsObject>> bodies;
};

// A body comes first, then its whole subtree, then its next sibling: a, a1, a11, a2, and b when
// the ring moves on. Started at a1, the sibling walk covers a1's subtree and a2 but neither climbs
// to a nor crosses to b.
TEST_F(IslandDiagTest, IslandsFlattenDepthFirstRingByRing) {
    qvPhysicsObject* a = Body(0);
    qvPhysicsObject* b = Body(10);
    qvPhysicsObject* a1 = Body(1);
    qvPhysicsObject* a2 = Body(2);
    qvPhysicsObject* a11 = Body(3);
    AddChild(a, a2);
    AddChild(a, a1);  // a's children: a1, then a2
    AddChild(a1, a11);
    Ring({a, b});
    EXPECT_EQ(Chain(qv_Island_Flatten(a)), (std::vector<qvPhysicsObject*>{a, a1, a11, a2, b}));
    EXPECT_EQ(Chain(qv_Siblings_Flatten(a1)), (std::vector<qvPhysicsObject*>{a1, a11, a2}));
}

TEST_F(IslandDiagTest, OverlapChecksFollowTheirFilters) {
    // Far away at 100, so the parent's own box cannot be the one that overlaps.
    qvPhysicsObject* parent = Body(100);
    qvPhysicsObject* left = Body(0);
    // The left box spans -0.5 to 0.5 and the right one 0 to 1, so they share half a unit. Each
    // filter below is switched on, checked and switched off again, which keeps the next check from
    // passing because of the one before.
    qvPhysicsObject* right = Body(0.5f);  // overlaps left at the start poses
    AddChild(parent, right);
    AddChild(parent, left);
    EXPECT_TRUE(qv_Siblings_FindStartOverlap(left));
    parent->stateFlags |= 0x8;  // no contacts among its own sub-bodies
    EXPECT_FALSE(qv_Siblings_FindStartOverlap(left));
    parent->stateFlags &= ~0x8u;
    // Word 0 says which groups a body belongs to and word 1 which groups it refuses. One side
    // refusing is enough to skip the pair.
    left->groupMasks[0] = 1;
    right->groupMasks[1] = 1;  // right excludes left's group
    EXPECT_FALSE(qv_Siblings_FindStartOverlap(left));
    left->groupMasks[0] = right->groupMasks[1] = 0;
    right->stateFlags |= 0x4;  // collisions off
    EXPECT_FALSE(qv_Siblings_FindStartOverlap(left));
    right->stateFlags &= ~0x4u;

    // End poses: apart at the start, together at the end is new; together at both is not.
    qvM34 left_end = IslandAt(5, 0, 0), right_end = IslandAt(5.5f, 0, 0);
    left->targetMatrix = &left_end;
    right->targetMatrix = &right_end;
    EXPECT_FALSE(qv_Siblings_FindNewOverlap(left)) << "already touching at the start";
    // Now the boxes start 3 apart and end half a unit apart, so the overlap is one that this step
    // brings about.
    right->worldMatrix = IslandAt(3, 0, 0);
    EXPECT_TRUE(qv_Siblings_FindNewOverlap(left));
    EXPECT_TRUE(qv_Hierarchies_EndOverlap(left, right));
    // The body keeps a pointer to this matrix, so changing the local moves the body's end pose
    // without setting it again.
    right_end = IslandAt(9, 0, 0);
    EXPECT_FALSE(qv_Hierarchies_EndOverlap(left, right));

    // Has no target matrix, so its start pose also serves as its end pose in the island check.
    qvPhysicsObject* other = Body(9);
    Ring({left, other});
    EXPECT_FALSE(qv_Island_FindEndOverlap(left));  // left ends at 5, other stays at 9
    other->worldMatrix = IslandAt(5.2f, 0, 0);
    EXPECT_TRUE(qv_Island_FindEndOverlap(left));
}

// The walk starts at a, goes on to its sibling b and down to b's child. In each it copies the
// stored start velocity and the omega kept at preparation over the current values and drops the
// hierarchy record.
TEST_F(IslandDiagTest, StartVelocitiesAreRestoredOverSiblingsAndTheirHierarchies) {
    qvPhysicsObject* a = Body(0, false);
    qvPhysicsObject* b = Body(1, false);
    qvPhysicsObject* child = Body(2, false);
    a->activeNext = b;
    AddChild(b, child);
    // Any address that is not null will do: the test looks at whether the pointer was cleared, not
    // at what it points to.
    int record = 0;
    for (qvPhysicsObject* body : {a, b, child}) {
        body->velocity = {9, 9, 9};
        body->omega = {8, 8, 8};
        body->frameStartVelocity = {1, 2, 3};
        body->omegaAtPreparation = {4, 5, 6};
        body->hierarchyRecord = &record;
    }
    qv_Siblings_RestoreStartVelocities(a);
    for (qvPhysicsObject* body : {a, b, child}) {
        EXPECT_EQ(body->velocity.z, 3.0f);
        EXPECT_EQ(body->omega.x, 4.0f);
        EXPECT_EQ(body->hierarchyRecord, nullptr);
    }
}

// A count of 100 is the most the ring check accepts before it takes the links for a loop that
// never returns to its start. The first 100 bodies are closed into a ring and pass; adding one
// more raises error 10.
TEST_F(IslandDiagTest, RingsOfMoreThanAHundredBodiesAreCorrupt) {
    std::vector<qvPhysicsObject*> ring;
    for (int i = 0; i < 101; ++i) ring.push_back(Body(static_cast<float>(i), false));
    std::vector<qvPhysicsObject*> hundred(ring.begin(), ring.begin() + 100);
    Ring(hundred);
    qv_Island_CheckRing(ring[0]);  // passes: no error raised
    // Relinks all 101 bodies, which also replaces the link that closed the shorter ring.
    Ring(ring);
    QV_EXPECT_FATAL_ERROR(qv_Island_CheckRing(ring[0]), "10\\) Corrupt group");
}

TEST_F(IslandDiagTest, NotFiniteValuesAreReported) {
    const float finite[] = {1.0f, -2.0f, 3.5f};
    qv_Physics_CheckFloats(finite, 3);  // no error
    // An infinity is reported under the same text as a NaN: the check is for values that are not
    // finite, not for NaN alone.
    const float with_infinity[] = {1.0f, std::numeric_limits<float>::infinity(), 2.0f};
    QV_EXPECT_FATAL_ERROR(qv_Physics_CheckFloats(with_infinity, 3), "Nan in physics");
    qvPhysicsObject* body = Body(0, false);
    body->omega = {1, 0, 0};
    body->velocity = {2, 0, 0};
    qv_Body_CheckMotionFinite(body);
    // A null body is accepted and raises nothing.
    qv_Body_CheckMotionFinite(nullptr);
    // The body velocity is checked as well as velocity and omega, which are both finite here.
    body->bodyVelocity = {NAN, 0, 0};
    QV_EXPECT_FATAL_ERROR(qv_Body_CheckMotionFinite(body), "Nan in physics");
}

// Writes a fixed text in place of a real shape description, so the expected dump can be spelled
// out in full. Its line ends are carriage return and line feed, which the dump passes through
// unchanged between its own plain ones.
void IslandShapeText(const qvShape*, std::string* out) { *out += "unnamed_shape\r\n1\r\n"; }

TEST_F(IslandDiagTest, TheDumpWritesEachBodyBlockAndIsCutAtAWholeBlock) {
    qvPhysicsObject* shaped = Body(1.5f);
    qvM34 end = IslandAt(2, 0, 0);
    shaped->targetMatrix = &end;
    // A body linked to itself is an island of one: the dump stops when the ring comes round to its
    // start.
    shaped->islandNext = shaped;
    qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    services.writeShapeText = IslandShapeText;
    EXPECT_EQ(qv_Island_DumpText(shaped),
              "[object]\n<shape>\nunnamed_shape\r\n1\r\n<start_pos>\n1,0,0\n0,1,0\n0,0,1\n1.5,0,0\n"
              "<end_pos>\n1,0,0\n0,1,0\n0,0,1\n2,0,0\n");
    // Without the writer the remaining checks use a body with no shape, for which the dump writes
    // its own (no_shape) line.
    services.writeShapeText = nullptr;

    qvPhysicsObject* bare = Body(0, false);
    bare->islandNext = bare;
    const std::string one = qv_Island_DumpText(bare);
    EXPECT_EQ(one.rfind("[object]\n<shape>\n(no_shape)\r\n<start_pos>\n", 0), 0u);

    // Enough bodies to pass the limit: whole blocks only, then the truncation line.
    std::vector<qvPhysicsObject*> many;
    // Dividing the limit by the length of one block and adding 10 gives more blocks than can fit.
    // The bodies are all alike, so every block has the length measured above and the size of the
    // cut text can be checked by division.
    for (std::size_t i = 0; i < kQvIslandDumpLimit / one.size() + 10; ++i) many.push_back(Body(0, false));
    Ring(many);
    const std::string cut = qv_Island_DumpText(many[0]);
    EXPECT_LE(cut.size(), kQvIslandDumpLimit);
    // Guards the subtraction below: size() is unsigned, and a text shorter than 12 characters
    // would turn size() - 12 into a huge number.
    ASSERT_GE(cut.size(), std::string("(truncated)\n").size());
    EXPECT_EQ(cut.substr(cut.size() - 12), "(truncated)\n");
    // Without the 12 characters of the closing line, what is left must be a multiple of one block,
    // so no body was cut in half.
    EXPECT_EQ((cut.size() - 12) % one.size(), 0u) << "cut after a whole body block";
}

}  // namespace

namespace {

TEST(IslandDump, TheDumpGoesToCollisionGroupTxtBesideTheWorkingFolder) {
    // In a child because the working folder belongs to the whole process. The change into the work
    // folder precedes the start of the file system, and the dump is then looked for one level up,
    // next to that folder.
    QV_RUN_IN_CHILD({
        qv_test::TempFolder folder("qv_island_dump");
        std::filesystem::create_directory(folder.path / "work");
        QV_CHILD_CHECK(::chdir((folder.path / "work").c_str()) == 0);
        qv_File_Init();
        qvPhysicsObject body;
        body.islandNext = &body;
        body.worldMatrix = IslandAt(1, 2, 3);
        QV_CHILD_CHECK(qv_Island_DumpToFile(&body));
        const std::string written = qv_test::ReadAll(folder.path / "CollisionGroup.txt");
        QV_CHILD_CHECK(written == qv_Island_DumpText(&body)) << written;
        QV_CHILD_CHECK(written.find("1,2,3\n") != std::string::npos);
    });
}

}  // namespace

// The physics error report and the per-tick scratch memory.
namespace {

// What the hook last heard, as code and message joined by a colon. It stays empty when no hook is
// installed.
std::string g_hook_log;
void LogHook(int code, const char* message) {
    // A null message is written out as a word, since a string cannot be built from a null pointer.
    // This also keeps a null message apart from an empty one, which logs as the bare code and
    // colon.
    g_hook_log = std::to_string(code) + ":" + (message ? message : "(null)");
}

struct ErrorCase {
    int code;
    const char* message;
    const char* text;       // the fatal error's text
    const char* hook;       // what the hook heard ("" without a hook)
};

// A fatal error is reported once per process: each case runs in a child, which compares what it saw.
TEST(PhysicsError, ReportsThroughTheHookThenTheFatalError) {
    // A message that is present, even an empty one, gives the form with the code and a bracket; a
    // null one gives the short form with the code alone, and a different number at the end. The
    // last case installs no hook and must still raise the fatal error.
    const ErrorCase cases[] = {
        {8, "Linear joint unknown", "8) Linear joint unknown\nqv_PhysMemory 151", "8:Linear joint unknown"},
        {13, "", "13) \nqv_PhysMemory 151", "13:"},
        {6, nullptr, "Error = 6\nqv_PhysMemory 153", "6:(null)"},
        {10, "Nan in physics", "10) Nan in physics\nqv_PhysMemory 151", ""},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.code);
        // What the child writes to the hook's log stays in the child, so each case starts with the
        // log empty.
        QV_RUN_IN_CHILD({
            qv_Physics_SetErrorHook(c.hook[0] ? LogHook : nullptr);
            std::string text;
            try {
                qv_Physics_Error(c.code, c.message);
            } catch (const QV::FatalErrorException& e) {
                text = e.what();
            }
            EXPECT_EQ(text, c.text);
            EXPECT_EQ(g_hook_log, c.hook);
        });
    }
}

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The chunk list has to exist before the scratch memory begins and is destroyed after it
        // ends, so the tear-down runs in the opposite order.
        qv_PhysScratch_CreateChunkList();
        qv_PhysScratch_Begin();
    }
    void TearDown() override {
        qv_PhysScratch_End();
        qv_PhysScratch_DestroyChunkList();
    }
};

// One allocation is carved from front to back: room for 300 contacts, two areas of 524288 bytes,
// then the first chunk of 16384. The buffer size is the sum of the four, which shows that no
// padding lies between them.
TEST_F(ScratchTest, CarvesTheStepBuffersThenTheFirstChunk) {
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    const std::size_t a = 300 * sizeof(qvPhysicsContact);
    ASSERT_NE(scratch.bufferA, nullptr);
    EXPECT_EQ(scratch.bufferB, scratch.bufferA + a);
    EXPECT_EQ(scratch.bufferC, scratch.bufferB + 524288);
    EXPECT_EQ(qv_PhysScratch_Base(), scratch.bufferC + 524288);
    EXPECT_EQ(qv_PhysScratch_Limit(), qv_PhysScratch_Base() + 16384);
    EXPECT_EQ(qv_PhysScratch_BufferSize(), a + 2 * 524288 + 16384);

    std::uint8_t* start = qv_PhysScratch_Current();
    // Claims are rounded up to a multiple of 4, so asking for 3 bytes moves the position by 4.
    qv_PhysScratch_Advance(3);
    EXPECT_EQ(qv_PhysScratch_Current(), start + 4);
}

// 20000 bytes do not fit into the first chunk of 16384, so the reservation gets a heap chunk of
// just that size. Reset goes back to the first chunk, and freeing the chunks brings the heap's
// block count back to where it was.
TEST_F(ScratchTest, LargeReservationsMoveToHeapChunksAndResetComesBack) {
    // Counted after the set-up, so the buffers made there are part of the base figure and only the
    // extra chunk shows as a difference.
    const std::uint64_t blocks_before = qv_Mem_BlocksInUse();
    auto* chunk = static_cast<std::uint8_t*>(qv_PhysScratch_Reserve(20000));
    EXPECT_EQ(qv_PhysScratch_ChunkCount(), 1u);
    EXPECT_EQ(qv_PhysScratch_Limit(), chunk + 20000);
    // Reserve makes sure of the room and Advance claims it. Claiming all 20000 bytes ends exactly
    // on the limit, which is not an overrun.
    qv_PhysScratch_Advance(20000);
    EXPECT_EQ(qv_PhysScratch_Current(), qv_PhysScratch_Limit());

    qv_PhysScratch_Reset();
    EXPECT_EQ(qv_PhysScratch_Current(), qv_PhysScratch_Base());
    EXPECT_EQ(qv_PhysScratch_Limit(), qv_PhysScratch_Base() + 16384);
    // Reserve hands out pointer-aligned memory.
    qv_PhysScratch_Advance(4);
    const auto aligned = reinterpret_cast<std::uintptr_t>(qv_PhysScratch_Reserve(16));
    EXPECT_EQ(aligned % alignof(void*), 0u);

    qv_PhysScratch_FreeChunks();
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks_before);
}

// An overrun is reported (error 6), and when the report returns the claim moves to a new chunk rather
// than past the end.
TEST(PhysicsScratch, OverrunIsReportedAndNeverWritesPastTheEnd) {
    // 16000 bytes fit into the chunk of 16384, and the next 1000 would end 616 bytes past it. The
    // child lets the report return, and the position must then lie outside the stretch just behind
    // the chunk, or a new chunk must have been made.
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        static int reported = 0;
        qv_Physics_SetErrorHook([](int code, const char*) { reported = code; });
        qv_PhysScratch_CreateChunkList();
        qv_PhysScratch_Begin();
        qv_PhysScratch_Advance(16000);
        std::uint8_t* end = qv_PhysScratch_Limit();
        qv_PhysScratch_Advance(1000);
        const bool moved = qv_PhysScratch_Current() < end || qv_PhysScratch_Current() > end + 1000 ||
                           qv_PhysScratch_ChunkCount() == 1;
        qv_PhysScratch_End();
        EXPECT_EQ(reported, 6);
        EXPECT_TRUE(moved) << "the claim went past the end of its chunk";
    });
}

// ---- Heap pools and per-row blocks ---------------------------------------------------------------------

class PoolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The chunk list comes first and the blocks are counted after it, so the count in the
        // tear-down, taken before the list is destroyed, compares like with like.
        qv_PhysScratch_CreateChunkList();
        blocks_before = qv_Mem_BlocksInUse();
        qv_PhysMemory_CreateHeapPools();
    }
    void TearDown() override {
        // Destroying the pools must free the buffers and any chunk a test has added, or the count
        // differs.
        qv_PhysMemory_DestroyHeapPools();
        EXPECT_EQ(qv_Mem_BlocksInUse(), blocks_before) << "every pool and chunk freed";
        qv_PhysScratch_DestroyChunkList();
    }
    // A row coupling bodies a and b (b may be null: the world).
    static qvPhysicsContact Row(qvPhysicsObject* a, qvPhysicsObject* b, void* blockA, void* blockB) {
        // Starts from a zeroed contact, so apart from bodies and blocks the fields hold nothing
        // left over.
        qvPhysicsContact row{};
        row.bodyA = a;
        row.bodyB = b;
        row.blockA = blockA;
        row.blockB = blockB;
        return row;
    }
    std::uint64_t blocks_before = 0;
};

// The heap pools hold the same three buffers as the scratch memory, but their base chunk is 131072
// bytes instead of 16384. No heap chunk is listed, since the base chunk is not counted as one.
TEST_F(PoolsTest, TheHeapPoolsCarryTheRowArrayTwoWorkAreasAndABaseChunk) {
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    ASSERT_NE(scratch.bufferA, nullptr);
    ASSERT_NE(scratch.bufferB, nullptr);
    ASSERT_NE(scratch.bufferC, nullptr);
    EXPECT_EQ(qv_PhysScratch_Current(), qv_PhysScratch_Base());
    EXPECT_EQ(qv_PhysScratch_Limit(), qv_PhysScratch_Base() + 131072);
    EXPECT_EQ(qv_PhysScratch_ChunkCount(), 0u);
}

// A block of class n has room for n floats. Giving it back puts it at the head of the list for its
// class, and the next request for that class takes it from there without moving the chunk's
// position.
TEST_F(PoolsTest, ABlockGivenBackToItsHierarchysClassIsTakenAgain) {
    std::uint8_t* start = qv_PhysScratch_Current();
    void* block = qv_PhysMemory_TakeBlock(5);
    EXPECT_EQ(block, start);
    // 20 bytes, each block starting on the heap's alignment so that it can carry the list link.
    EXPECT_EQ(qv_PhysScratch_Current(), start + 32);
    std::uint8_t* here = qv_PhysScratch_Current();
    // A block of no rows takes no room: the current position is returned and stays where it is.
    EXPECT_EQ(qv_PhysMemory_TakeBlock(0), here);
    EXPECT_EQ(qv_PhysScratch_Current(), here);

    qvPhysicsObject root, child;
    // The count is set on the root alone. The row names the child, so block class 5 can only have
    // been found by climbing to the root.
    root.jointRowCount = 5;
    child.activeParent = &root;  // a body takes its hierarchy root's row count
    qvPhysicsContact row = Row(&child, nullptr, block, nullptr);
    qv_PhysMemory_FreeRowBlocks(&row);
    EXPECT_EQ(row.blockA, nullptr);
    EXPECT_EQ(qv_PhysMemory_FreeListHead(5), block);
    // The first call cleared the row's pointer, so the second finds nothing to free. Listing the
    // block twice would hand the same memory to two rows.
    qv_PhysMemory_FreeRowBlocks(&row);  // freed twice: listed once
    EXPECT_EQ(qv_PhysMemory_TakeBlock(5), block);
    EXPECT_EQ(qv_PhysMemory_FreeListHead(5), nullptr);
    EXPECT_EQ(qv_PhysScratch_Current(), here) << "a listed block moves nothing";
}

// Blocks of 0, 1 and 64 rows are dropped: the rows lose their pointers, but no list takes the
// memory, which comes back when the chunk does.
TEST_F(PoolsTest, BlocksOfClassesWithoutAListAreDroppedNotPooled) {
    qvPhysicsObject big, one, zero;
    big.jointRowCount = 64;
    one.jointRowCount = 1;   // four bytes cannot hold the list link
    zero.jointRowCount = 0;
    std::vector<qvPhysicsContact> rows = {Row(&big, &one, qv_PhysMemory_TakeBlock(64), qv_PhysMemory_TakeBlock(1)),
                                          Row(&zero, nullptr, qv_PhysMemory_TakeBlock(0), nullptr)};
    qv_PhysMemory_FreeRowArrayBlocks(rows.data(), 2);
    for (const qvPhysicsContact& row : rows) {
        EXPECT_EQ(row.blockA, nullptr);
        EXPECT_EQ(row.blockB, nullptr);
    }
    // Asking for the head of a class that keeps no list gives null, also at both ends of the
    // range.
    for (int n : {0, 1, 63, 64}) EXPECT_EQ(qv_PhysMemory_FreeListHead(n), nullptr) << n;
    // A count of zero is valid and frees nothing.
    qv_PhysMemory_FreeRowArrayBlocks(rows.data(), 0);
}

TEST_F(PoolsTest, ChunksAreAtLeast16384BytesAndFreeingThemEmptiesTheLists) {
    // Leaves 64 bytes in the base chunk, so the next reservation has to open a new one.
    qv_PhysScratch_Advance(131072 - 64);
    auto* big = static_cast<std::uint8_t*>(qv_PhysScratch_Reserve(20000));
    EXPECT_EQ(qv_PhysScratch_Limit(), big + 20000);
    // Leaves 32 bytes, too few for the 100 asked for next. That small request still opens a chunk
    // of 16384, so a run of small requests does not need a heap block each time.
    qv_PhysScratch_Advance(20000 - 32);
    auto* small = static_cast<std::uint8_t*>(qv_PhysScratch_Reserve(100));
    EXPECT_EQ(qv_PhysScratch_Limit(), small + 16384);
    EXPECT_EQ(qv_PhysScratch_ChunkCount(), 2u);
    // Asked for directly, a new chunk is made without looking at the room left in the current one,
    // and the same smallest size applies.
    qv_PhysMemory_NewChunk(100);
    EXPECT_EQ(qv_PhysScratch_Limit(), qv_PhysScratch_Current() + 16384);

    qvPhysicsObject body;
    body.jointRowCount = 7;
    qvPhysicsContact row = Row(&body, nullptr, qv_PhysMemory_TakeBlock(7), nullptr);
    qv_PhysMemory_FreeRowBlocks(&row);
    ASSERT_NE(qv_PhysMemory_FreeListHead(7), nullptr);
    // The listed block lies in one of the chunks being freed. If the list survived, the next
    // request for class 7 would be given memory that no longer belongs to the pool.
    qv_PhysScratch_FreeChunks();
    EXPECT_EQ(qv_PhysScratch_ChunkCount(), 0u);
    EXPECT_EQ(qv_PhysMemory_FreeListHead(7), nullptr) << "the block lived in a freed chunk";
    EXPECT_NE(qv_PhysScratch_Base(), nullptr) << "the base chunk stays";
}

// The list links are kept inside the blocks themselves, so they are worthless once the pools are
// gone. Destroying clears the list heads and the chunk's position and limit, and beginning again
// starts with empty lists.
TEST(PhysicsPools, SettingUpAgainEmptiesTheListsAndDestroyingLeavesNoChunkToHandOut) {
    qv_PhysScratch_CreateChunkList();
    qv_PhysMemory_CreateHeapPools();
    qvPhysicsObject body;
    body.jointRowCount = 3;
    qvPhysicsContact row{};
    row.bodyA = &body;
    row.blockA = qv_PhysMemory_TakeBlock(3);
    qv_PhysMemory_FreeRowBlocks(&row);
    ASSERT_NE(qv_PhysMemory_FreeListHead(3), nullptr);
    qv_PhysMemory_DestroyHeapPools();
    EXPECT_EQ(qv_PhysScratch_Current(), nullptr);
    EXPECT_EQ(qv_PhysScratch_Limit(), nullptr);
    EXPECT_EQ(qv_PhysMemory_FreeListHead(3), nullptr);
    qv_PhysScratch_Begin();
    EXPECT_EQ(qv_PhysMemory_FreeListHead(3), nullptr);
    qv_PhysScratch_End();
    qv_PhysScratch_DestroyChunkList();
}

// A chunk the heap cannot give is reported as error 6 "out of memory" and no block is handed out.
TEST(PhysicsPools, AChunkTheHeapCannotGiveIsReportedAndGivesNoBlock) {
    // Filling the base chunk first forces the request for 40 rows to need a new one. The failing
    // allocator is in place just for that request and the real one is put back before the pools
    // are destroyed.
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        static std::string heard;
        qv_Physics_SetErrorHook([](int code, const char* text) { heard = std::to_string(code) + ":" + (text ? text : ""); });
        qv_PhysScratch_CreateChunkList();
        qv_PhysMemory_CreateHeapPools();
        qv_PhysScratch_Advance(131072);
        qvMemCallbacks saved;
        qv_Mem_GetCallbacks(&saved);
        qvMemCallbacks failing = {};
        failing.allocate = [](std::size_t) -> void* { return nullptr; };
        qv_Mem_SetCallbacks(&failing);
        void* block = qv_PhysMemory_TakeBlock(40);
        qv_Mem_SetCallbacks(&saved);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(heard, "6:out of memory");
        qv_PhysMemory_DestroyHeapPools();
        qv_PhysScratch_DestroyChunkList();
    });
}

TEST(JointRecords, LimitAndWeaknessRecordsAreZeroFilledHeapBlocks) {
    // Two records must add exactly two heap blocks, one apiece, and freeing them must bring the
    // count back to this figure.
    const std::uint64_t before = qv_Mem_BlocksInUse();
    qvPhysicsJointLimit* limit = qv_JointLimit_Alloc();
    qvJointWeakness* weakness = qv_JointWeakness_Alloc();
    ASSERT_NE(limit, nullptr);
    ASSERT_NE(weakness, nullptr);
    // Looks at the raw bytes, padding included, so it does not depend on which fields the records
    // have.
    const auto zero = [](const void* p, std::size_t n) {
        const auto* bytes = static_cast<const std::uint8_t*>(p);
        for (std::size_t i = 0; i < n; ++i)
            if (bytes[i]) return false;
        return true;
    };
    EXPECT_TRUE(zero(limit, sizeof *limit));
    EXPECT_TRUE(zero(weakness, sizeof *weakness));
    EXPECT_EQ(qv_Mem_BlocksInUse(), before + 2);
    qv_JointLimit_Free(limit);
    qv_JointWeakness_Free(weakness);
    EXPECT_EQ(qv_Mem_BlocksInUse(), before);
}

}  // namespace

// Motion requests, applied forces and impulses.
namespace {
using namespace qv_physics_test;

class MotionTest : public DrivenPhysicsTest {
protected:
    // The inertia of 1 on all axes makes an angular impulse equal to the change of omega, which
    // keeps the expected numbers easy to work out. The body is not put into a world: the tests run
    // its requests and forces directly.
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
    // With mass 2 and a step of 0.04, the force 4 adds 4 * 0.04 / 2 = 0.08, the impulse 4 adds 4 /
    // 2 = 2 to the speed of 1, and the acceleration -10 adds -0.4 whatever the mass. The brake
    // takes 0.05 down to 0 without reversing it and leaves the -1 on y.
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
        QV::Lump* lump = MassiveBody(static_cast<std::uint32_t>(lumps.size()), 2.0f);
        Body(lump)->velocity = c.velocity_before;
        qvMotionRequest* request = qv_Physics_QueueRequest(lump, c.kind, false);
        ASSERT_NE(request, nullptr);
        // The request is queued first and filled in afterwards; nothing reads its vector until the
        // requests are run.
        request->vector = c.vector;
        qv_Physics_RunRequests(lump, false, 0.04f);
        EXPECT_NEAR(Body(lump)->velocity.x, c.velocity_after.x, 1e-6f);
        EXPECT_NEAR(Body(lump)->velocity.y, c.velocity_after.y, 1e-6f);
        EXPECT_NEAR(Body(lump)->velocity.z, c.velocity_after.z, 1e-6f);
        EXPECT_EQ(Body(lump)->changedMask, c.changed);
        // Requests are used up by the run, the unknown kind included, although that one leaves the
        // velocity and the changed mask alone.
        EXPECT_EQ(Body(lump)->requests, nullptr);
    }
}

// The last argument of the queue call decides the reach. With true the velocity 3 gets as far as
// the grandchild; with false the later 7 stays with the root, and the others keep their 3.
TEST_F(MotionTest, SubtreeRequestsReachTheWholeActiveSubtree) {
    QV::Lump* root = MassiveBody(1, 1.0f);
    QV::Lump* a = MassiveBody(2, 1.0f);
    QV::Lump* b = MassiveBody(3, 1.0f);
    QV::Lump* grandchild = MassiveBody(4, 1.0f);
    ASSERT_EQ(qv_Physics_AddToWorld(world, root, nullptr, nullptr, kQvPhysDynamic), 0);
    ASSERT_EQ(qv_Physics_AttachChild(root, a, nullptr, nullptr, kQvPhysDynamic, -1), 0);
    ASSERT_EQ(qv_Physics_AttachChild(root, b, nullptr, nullptr, kQvPhysDynamic, -1), 0);
    ASSERT_EQ(qv_Physics_AttachChild(a, grandchild, nullptr, nullptr, kQvPhysDynamic, -1), 0);

    qv_Physics_QueueSetVelocity(root, {1, 2, 3}, true);
    qv_Physics_RunRequests(root, false, 0.04f);
    for (QV::Lump* lump : {root, a, b, grandchild}) EXPECT_EQ(Body(lump)->velocity.z, 3.0f);

    qv_Physics_QueueSetVelocity(root, {0, 0, 7}, false);
    qv_Physics_RunRequests(root, false, 0.04f);
    EXPECT_EQ(Body(root)->velocity.z, 7.0f);
    for (QV::Lump* lump : {a, b, grandchild}) EXPECT_EQ(Body(lump)->velocity.z, 3.0f);
}

// The time left goes 0.06, 0.02, -0.02, and the force is dropped when it is used up. The last step
// is applied in full, so a force of 0.1 s acts for 0.12 s and the speed ends at 3 * 0.04.
TEST_F(MotionTest, ForcesRunOutAndWaitWhileFrozen) {
    QV::Lump* lump = MassiveBody(1, 1.0f);
    qvAppliedForce* force = qv_Physics_AddConstantForce(lump, {1, 0, 0}, 0.1f, false);
    ASSERT_NE(force, nullptr);
    for (int step = 1; step <= 3; ++step) {
        ASSERT_NE(Body(lump)->forces, nullptr) << step;
        qv_Physics_RunForces(lump, false, 0.04f);
    }
    EXPECT_EQ(Body(lump)->forces, nullptr);  // removed after the third step (0.1 - 0.12)
    EXPECT_NEAR(Body(lump)->velocity.x, 3 * 0.04f, 1e-6f);
    // The velocity change covers the latest run alone, one step's worth, and is not summed over
    // the three.
    EXPECT_NEAR(Body(lump)->velocityChange.x, 0.04f, 1e-6f);

    // A frozen body keeps its forces unapplied, while their time runs on.
    qvAppliedForce* held = qv_Physics_AddConstantForce(lump, {1, 0, 0}, 0.1f, false);
    // Set by hand after the force was added, because adding a force can itself wake the body, as
    // the acceleration further down does.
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
    // The impulse 2 on a mass of 2 changes the velocity by 1. Applied one unit off the centre, it
    // also spins the body.
    EXPECT_EQ(body->velocity.z, 1.0f);
    EXPECT_EQ(body->omega.y, -2.0f);  // r x J = (1,0,0) x (0,0,2) = (0,-2,0), unit inertia

    qvV3 at_origin;
    // At the centre of mass the spin adds nothing, so the point's velocity is the body's own.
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
    // Brings the lump back into the world, since the halt below has to queue requests and would be
    // refused like the impulse above.
    lump->poolFlags = 0;

    // Halting drops the forces and queues zero velocities.
    qv_Physics_AddConstantForce(lump, {1, 0, 0}, 0.0f, false);
    // The forces go at once, but the velocities become zero when the queued requests are run, not
    // before.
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
    // Fixes the step length, because the derived velocity is the distance divided by it.
    qv_Time_SetMechanicsStep(0.04f);
    const float dt = qv_Time_GetMechanicsStep();
    qvM34 target;
    // The rotation takes the cosine and sine of the angle 0.5 * 0.04 = 0.02 rad, and the shift is
    // 2 * 0.04 = 0.08. Divided by the step these give back the omega 0.5 and the velocity 2.
    qv_Physics_RotationFromAxis(&target, {0, 1, 0}, std::cos(0.5f * dt), std::sin(0.5f * dt));
    target.m[3][0] = 2.0f * dt;
    ASSERT_EQ(qv_Physics_PlaceAndDeriveVelocities(lump, target), 0);
    EXPECT_NEAR(Body(lump)->velocity.x, 2.0f, 1e-4f);
    EXPECT_NEAR(Body(lump)->omega.y, 0.5f, 1e-3f);
    EXPECT_NEAR(Body(lump)->omega.x, 0.0f, 1e-5f);
    EXPECT_EQ(Body(lump)->placementState, 2);
    // The target becomes the lump's end pose, while the body's world matrix keeps the start pose
    // for the step to work from.
    EXPECT_EQ(lump->localMatrix.m[3][0], target.m[3][0]);

    // The turn the integrator makes from that omega lands on the target rotation.
    qvPhysicsObject* body = Body(lump);
    body->inertia = body->inverseInertia = {1, 1, 1};
    body->impulseScale = 1.0f;
    // Puts the lump back to the start pose, so that the turn measured next comes from the
    // integrator and not from the placement above.
    lump->localMatrix = body->worldMatrix;
    qv_Physics_StepRotation(body, dt);
    EXPECT_NEAR(lump->localMatrix.m[0][2], target.m[0][2], 1e-5f);

    // A body that is not dynamic is simply placed.
    QV::Lump* still = MassiveBody(2, 1.0f);
    // This body was never added to a world, so no step would carry it to the target. It is put
    // there directly and gets no velocity.
    ASSERT_EQ(qv_Physics_PlaceAndDeriveVelocities(still, target), 0);
    EXPECT_EQ(Body(still)->worldMatrix.m[3][0], target.m[3][0]);
    EXPECT_EQ(Body(still)->velocity.x, 0.0f);
}

}  // namespace

// Boxes, waking and freezing.
namespace {
using namespace qv_physics_test;

class RestTest : public DrivenPhysicsTest {
protected:
    void SetUp() override {
        DrivenPhysicsTest::SetUp();
        // Has to follow the base set-up so that zero is the value in force when the test begins.
        // With no margin, boxes end at the crates' faces and the gaps in the tests need no
        // correction.
        qv_Physics_SetCollisionMargin(0.0f);
    }
    // A dynamic unit crate of the default world whose centre is at height y.
    QV::Lump* Crate(std::uint32_t number, float y) {
        QV::Lump* lump = BodyLump(number);
        lump->localMatrix.m[3][1] = y;
        // The start pose. It is kept equal to the end pose in the lump, which makes the crate a
        // still one and keeps its box one unit high.
        Body(lump)->worldMatrix.m[3][1] = y;
        qv_Physics_AddToWorld(world, lump, nullptr, nullptr, kQvPhysDynamic);
        qv_Physics_UpdateBounds(Body(lump), Body(lump), nullptr);
        return lump;
    }
};

TEST_F(RestTest, BoundsCoverStartAndEndPosesAndChildren) {
    QV::Lump* parent = BodyLump(1);
    QV::Lump* child = BodyLump(2);
    ASSERT_EQ(qv_Physics_AddToWorld(world, parent, nullptr, nullptr, kQvPhysDynamic), 0);
    ASSERT_EQ(qv_Physics_AttachChild(parent, child, nullptr, nullptr, kQvPhysDynamic, -1), 0);
    // Moves the end pose alone. The box must cover both, from -0.5 at the start to 2.5 at the end,
    // each widened by the margin of 0.015.
    parent->localMatrix.m[3][0] = 2.0f;  // the proposed end pose
    Body(child)->worldMatrix.m[3][1] = 5.0f;
    child->localMatrix.m[3][1] = 5.0f;
    qv_Physics_SetCollisionMargin(0.015f);
    qv_Physics_ResetXExtents();
    EXPECT_EQ(qv_Physics_UpdateBounds(Body(parent), Body(parent), nullptr), nullptr);
    EXPECT_NEAR(Body(parent)->worldBounds.min.x, -0.515f, 1e-6f);
    EXPECT_NEAR(Body(parent)->worldBounds.max.x, 2.515f, 1e-6f);
    // The parent's own box stops near 0.5; the height comes from the child at 5, whose top is 5.5
    // before the margin. The hierarchy box is therefore the one that covers children.
    EXPECT_NEAR(Body(parent)->hierarchyBounds.max.y, 5.515f, 1e-6f);
    float largest, smallest;
    qv_Physics_GetXExtents(&largest, &smallest);
    // The extents are a range over the boxes computed since the reset. The child stays near x = 0,
    // inside the parent's range, and does not widen it.
    EXPECT_NEAR(largest, 2.515f, 1e-6f);
    EXPECT_NEAR(smallest, -0.515f, 1e-6f);
}

// Both crates are frozen and then the lower one alone is woken. Whether the upper one follows
// depends on the gap between the faces: 0.02 still counts as resting on it, 0.03 does not.
TEST_F(RestTest, AWakingCrateWakesTheFrozenCrateRestingOnIt) {
    struct Case {
        float gap;
        bool wakes;
    };
    for (const Case c : {Case{0.02f, true}, Case{0.03f, false}}) {
        SCOPED_TRACE(c.gap);
        QV::Lump* below = Crate(static_cast<std::uint32_t>(lumps.size() * 10), 0.0f);
        QV::Lump* above = Crate(static_cast<std::uint32_t>(lumps.size() * 10 + 1), 1.0f + c.gap);
        qv_Physics_Freeze(Body(below));
        qv_Physics_Freeze(Body(above));
        qv_Physics_Wake(world->active, Body(below));
        EXPECT_EQ(Body(below)->frozen, 0);
        EXPECT_EQ(Body(above)->frozen, c.wakes ? 0 : 1);
        // Taken out so that the next pair, built at the same x and z, meets no crate from this
        // case.
        qv_Physics_RemoveFromWorld(below, ~0u);
        qv_Physics_RemoveFromWorld(above, ~0u);
    }
}

// The log must read 1, -1, 2: the wake asked for inside the first callback is queued, the first
// callback runs to its end, and only then is the second body woken. Run nested, the order would be
// 1, 2, -1.
TEST_F(RestTest, NestedWakesAreQueuedAndFullyLockedBodiesStayFrozen) {
    static std::vector<int> order;
    order.clear();
    static qvPhysicsObject* inner = nullptr;
    struct WakeDelegate : qvIDynSimpleObjectDelegate {
        int id = 0;
        void OnWoken(qvPhysicsObject* body) override {
            order.push_back(id);
            if (id == 1 && inner) qv_Physics_Wake(body->world->active, inner);  // a wake inside a wake
            if (id == 1) order.push_back(-1);                                    // the outer wake goes on
        }
    };
    WakeDelegate outer_delegate, inner_delegate;
    outer_delegate.id = 1;
    inner_delegate.id = 2;
    QV::Lump* a = Crate(1, 0.0f);
    // Ten units up, out of reach of the first crate, so b can be woken by the delegate's call
    // alone and not as a neighbour.
    QV::Lump* b = Crate(2, 10.0f);
    Body(a)->delegate = &outer_delegate;
    Body(b)->delegate = &inner_delegate;
    inner = Body(b);
    qv_Physics_Freeze(Body(a));
    qv_Physics_Freeze(Body(b));
    qv_Physics_Wake(world->active, Body(a));
    EXPECT_EQ(order, (std::vector<int>{1, -1, 2}));
    EXPECT_EQ(Body(b)->frozen, 0);
    // The bodies outlive the two local delegates, so they go back to the default one before the
    // test returns.
    Body(a)->delegate = Body(b)->delegate = qv_Physics_DefaultDelegate();

    QV::Lump* locked = Crate(3, 20.0f);
    // A body locked in both translation and rotation could not move if it were awake, and the wake
    // leaves it frozen.
    Body(locked)->stateFlags |= kQvStateLockTranslation | kQvStateLockRotation;
    qv_Physics_Freeze(Body(locked));
    qv_Physics_Wake(world->active, Body(locked));
    EXPECT_EQ(Body(locked)->frozen, 1);
}

// The answer is true even when there is nothing to wake, for a lump without a body and for a null
// lump, so a caller cannot tell from it whether a body was woken.
TEST_F(RestTest, TheWakeCallbackWakesALumpsBodyAndAnswersTrue) {
    QV::Lump* crate = Crate(1, 0.0f);
    qv_Physics_Freeze(Body(crate));
    ASSERT_EQ(Body(crate)->frozen, 1);
    EXPECT_TRUE(qv_Physics_WakeCallback(crate));
    EXPECT_EQ(Body(crate)->frozen, 0);
    QV::Lump bodiless("none");
    EXPECT_TRUE(qv_Physics_WakeCallback(&bodiless));
    EXPECT_TRUE(qv_Physics_WakeCallback(nullptr));

    // Its own bounds: recomputed with the body as its own root.
    Body(crate)->worldBounds = {};
    qv_Physics_UpdateOwnBounds(Body(crate));
    EXPECT_LT(Body(crate)->worldBounds.min.x, Body(crate)->worldBounds.max.x);
}

TEST_F(RestTest, IslandsFreezeOnlyWhenEveryBodyRests) {
    QV::Lump* a = Crate(1, 0.0f);
    QV::Lump* b = Crate(2, 1.0f);
    Body(a)->islandNext = Body(b);
    Body(b)->islandNext = Body(a);
    // A speed left over from before the freeze. It must survive the first call, which freezes
    // nothing, and be zero after the second.
    Body(a)->velocity = {1, 0, 0};
    Body(a)->atRest = 0x02;
    Body(b)->atRest = 0;
    qv_Physics_FreezeRestingIslands(world->active);
    EXPECT_EQ(Body(a)->frozen, 0);
    // The last body of the ring now rests too, so the same call freezes both. Freezing also sets
    // the step countdown to 3.
    Body(b)->atRest = 0x02;
    qv_Physics_FreezeRestingIslands(world->active);
    EXPECT_EQ(Body(a)->frozen, 1);
    EXPECT_EQ(Body(b)->frozen, 1);
    EXPECT_EQ(Body(a)->velocity.x, 0.0f);
    EXPECT_EQ(Body(a)->stepCountdown, 3.0f);
    // Opens the ring by hand, since no step ran that would take the island apart, and leaves the
    // bodies unlinked for the tear-down.
    Body(a)->islandNext = Body(b)->islandNext = nullptr;
}

TEST_F(RestTest, SetFrozenDefersWakesDuringWalksAndPauses) {
    QV::Lump* lump = Crate(1, 0.0f);
    ASSERT_EQ(qv_Physics_SetFrozen(lump, true), 0);
    EXPECT_EQ(Body(lump)->frozen, 1);

    // From inside an octree box query the wake waits for the step's deferred calls.
    QV::Model* model = qv_Model_CreateBox("query box", {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}}, 0, nullptr);
    qvOctree* tree = qv_Model_BuildOctree(model);
    ASSERT_NE(tree, nullptr);
    // The query's callback captures nothing, so the lump and the result pass through statics,
    // which are set again right before the query.
    static QV::Lump* s_unfrozen;
    static int s_frozen_inside;
    s_unfrozen = lump;
    s_frozen_inside = -1;
    const qvBox region{{-2.0f, -2.0f, -2.0f}, {2.0f, 2.0f, 2.0f}};
    qv_Octree_QueryBox(
        tree, region, nullptr, nullptr, nullptr,
        [](qvOctreePart*, int, void*) -> void* {
            qv_Physics_SetFrozen(s_unfrozen, false);
            s_frozen_inside = s_unfrozen->physicsObject->frozen;
            return s_unfrozen;  // one triangle is enough
        },
        nullptr, nullptr, nullptr, 0, 0);
    model->Release();
    // Inside the walk the flag still reads 1, and it does so after the query as well: the wake
    // waits in list 2 until that list is run.
    EXPECT_EQ(s_frozen_inside, 1);
    EXPECT_EQ(Body(lump)->frozen, 1);
    EXPECT_EQ(qv_DynCallback_CountList(qv_DynCallbackRegistry_List(2)), 1);
    qv_DynCallback_RunList(qv_DynCallbackRegistry_List(2));
    EXPECT_EQ(Body(lump)->frozen, 0);
    EXPECT_EQ(qv_DynCallback_CountList(qv_DynCallbackRegistry_List(2)), 0);

    // While the mechanics is paused only the flag is cleared.
    qv_Physics_SetFrozen(lump, true);
    // Paused, the call does not go through the list: the flag is 0 at once, with no list run in
    // between.
    qv_Time_SetMechanicsPaused(true);
    qv_Physics_SetFrozen(lump, false);
    EXPECT_EQ(Body(lump)->frozen, 0);
    qv_Time_SetMechanicsPaused(false);

    QV::Lump* bare = new QV::Lump("bare");
    lumps.push_back(bare);
    // A lump without a body is accepted: there is nothing to freeze and the call still returns 0.
    EXPECT_EQ(qv_Physics_SetFrozen(bare, true), 0);
}

// What the step's own walk saw of a body unfrozen from inside it.
struct InsideStep {
    // The values chosen here differ from the expected ones in each checked field, so the test
    // notices if the hook never ran.
    QV::Lump* lump = nullptr;
    int frozen = -1;
    bool worldPass = false, stepRunning = false, stepComplete = true;
};
InsideStep g_inside_step;

TEST_F(RestTest, AnUnfreezeFromInsideAWorldStepWaitsUntilTheStepIsComplete) {
    QV::Lump* awake = Crate(1, 0.0f);
    // A hundred units up, so nothing but the call inside the hook can wake it.
    QV::Lump* sleeper = Crate(2, 100.0f);
    for (QV::Lump* lump : {awake, sleeper}) {
        // The tick reports a body of zero mass as an error, so both get a mass and moments first.
        Body(lump)->mass = 1.0f;
        Body(lump)->inertia = {1.0f, 1.0f, 1.0f};
    }
    qv_Physics_SetFrozen(sleeper, true);
    g_inside_step = {};
    g_inside_step.lump = sleeper;
    qvPhysicsStepHooks saved{};
    qv_Physics_GetStepHooks(&saved);
    qvPhysicsStepHooks hooks = saved;
    hooks.afterIslands = [] {
        g_inside_step.worldPass = qv_Physics_IsWorldPass();
        g_inside_step.stepRunning = qv_Physics_IsStepRunning();
        g_inside_step.stepComplete = qv_Physics_IsStepComplete();
        // The step is walking its bodies at this point. The request is only noted, and the flag
        // read back on the next line must still be 1.
        qv_Physics_SetFrozen(g_inside_step.lump, false);
        g_inside_step.frozen = g_inside_step.lump->physicsObject->frozen;
    };
    qv_Physics_SetStepHooks(&hooks);
    EXPECT_FALSE(qv_Physics_IsWorldPass());
    qv_Physics_Tick(40, qv_Time_GetMechanicsMs() + 40);
    // Put back straight after the tick: the hooks are shared by the module, and the lambda refers
    // to a lump of this test.
    qv_Physics_SetStepHooks(&saved);

    EXPECT_TRUE(g_inside_step.worldPass);
    EXPECT_TRUE(g_inside_step.stepRunning);
    EXPECT_FALSE(g_inside_step.stepComplete);
    EXPECT_EQ(g_inside_step.frozen, 1);
    // The tick ran the deferred calls once its world steps were done: the body is awake now.
    EXPECT_TRUE(qv_Physics_IsStepComplete());
    EXPECT_FALSE(qv_Physics_IsWorldPass());
    EXPECT_EQ(Body(sleeper)->frozen, 0);
}

TEST_F(RestTest, SetShapeCountsReferences) {
    QV::Lump* lump = BodyLump(1);
    qvShape* shape = Body(lump)->shape;
    // With the body's hold this makes 2. Setting the same shape must leave it at 2, and clearing
    // the body's shape takes it to 1, so the shape is still there for the release at the end.
    shape->AddRef();  // the test's own hold
    qv_Physics_SetShape(Body(lump), shape);
    EXPECT_EQ(Body(lump)->shape, shape);
    qv_Physics_SetShape(Body(lump), nullptr);
    EXPECT_EQ(Body(lump)->shape, nullptr);
    shape->Release();  // the last holder: deleted
}

}  // namespace

// The physics module's state record: shut-down puts the session back to its starting values and keeps
// what other libraries installed.
namespace {
using namespace qv_physics_test;

// Its answer does not matter; the test compares the function's address to see whether the service
// table kept it.
bool HoldingNothing(QV::Lump*) { return false; }

// The physics module with the request and force pools, which stepping and forces need.
class PhysicsWithRequestsTest : public DrivenPhysicsTest {};

// Moves several session values away from their starting state, shuts the module down and starts it
// again. Counter, kill height, margin, bounds switch and the step-complete flag must be back at
// their starting values, while the service installed by another layer must still be there.
TEST_F(PhysicsWithRequestsTest, ShutDownStartsTheNextSessionAfreshAndKeepsWhatOthersInstalled) {
    QV::Lump* lump = BodyLump(1);
    Body(lump)->mass = 1.0f;
    Body(lump)->inertia = {1.0f, 1.0f, 1.0f};
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, kQvPhysDynamic), 0);
    qv_Physics_GetDynamicsServices().holdingForceActive = HoldingNothing;
    qv_Physics_SetKillHeight(-50.0f);
    qv_Physics_SetBoundsSwitch(false);
    // One real step, which takes the counter past 1, marks the step complete and puts the standard
    // collision margin in force. Without it three of the later checks would compare values that
    // had never changed.
    qv_Physics_Tick(40, qv_Time_GetMechanicsMs() + 40);
    // A reference into the module's lasting state record. It is read again after the restart, so
    // it must not be a copy.
    const qvPhysicsStepContext& c = qv_Physics_GetStepContext();
    ASSERT_GT(c.stepCounter, 1);
    ASSERT_TRUE(qv_Physics_IsStepComplete());
    ASSERT_EQ(qv_Physics_GetCollisionMargin(), kQvCollisionMargin);

    qv_Physics_RemoveFromWorld(lump, ~0u);
    qv_Physics_Shutdown();
    qv_Physics_Init();
    // The fixture keeps its own pointer to the default world, which has to be fetched again after
    // the restart for the tear-down to use.
    world = qv_Physics_GetDefaultWorld();

    EXPECT_EQ(c.stepCounter, 1);
    EXPECT_EQ(c.killHeight, -3.4028235e38f);
    EXPECT_FALSE(qv_Physics_IsStepComplete());
    EXPECT_EQ(qv_Physics_GetCollisionMargin(), 0.0f);
    EXPECT_TRUE(qv_Physics_State().session.body.boundsSwitch);
    // The dynamics layer's services are its own to empty.
    EXPECT_EQ(qv_Physics_GetDynamicsServices().holdingForceActive, HoldingNothing);
    // Since a shut-down does not clear the service, the test has to, or later tests would find it
    // installed.
    qv_Physics_GetDynamicsServices().holdingForceActive = nullptr;
}

}  // namespace

// The physics step and the mechanics clock: ticks on the timer, placement between ticks, pauses,
// free flight, resting and freezing, the kill height, rewinds, the island limits, zero mass.
namespace physics_step_test {
using namespace qv_physics_test;

// Writes down the freezing and parking calls a body's delegate receives, so a test can check both
// that they came and that they came once.
struct Recorder : qvIDynSimpleObjectDelegate {
    std::vector<std::string> calls;
    void OnFrozen(qvPhysicsObject*) override { calls.push_back("frozen"); }
    void OnSentOutOfWorld(qvPhysicsObject*) override { calls.push_back("out"); }
};

// The tick hooks are plain functions, so the times they note go into one static list that tests
// clear before a stretch they want to look at.
std::vector<std::int32_t>& TickTimes() {
    static std::vector<std::int32_t> times;
    return times;
}
void RememberTick() { TickTimes().push_back(qv_Time_GetMechanicsMs()); }

class StepTest : public DrivenPhysicsTest {
protected:
    void SetUp() override {
        DrivenPhysicsTest::SetUp();
        TickTimes().clear();
        // An empty set of callbacks means no island pass of a test is installed, whatever ran
        // before.
        qv_Physics_SetIslandPass({});
    }
    void TearDown() override {
        // Tests install lambdas that point at statics and lumps of their own. The island pass, the
        // tick hooks and both service tables are emptied before the base tear-down takes the
        // module apart.
        qv_Physics_SetIslandPass({});
        const qvPhysicsTickHooks none = {};
        qv_Physics_SetTickHooks(&none);
        qv_Physics_GetNetworkServices() = {};
        qv_Physics_GetDynamicsServices() = {};
        DrivenPhysicsTest::TearDown();
    }
    // A dynamic body of mass 1 in the default world.
    QV::Lump* Dynamic(std::uint32_t number, std::uint32_t flags = kQvPhysDynamic) {
        QV::Lump* lump = BodyLump(number);
        Body(lump)->mass = 1.0f;
        Body(lump)->inertia = {1.0f, 1.0f, 1.0f};
        EXPECT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, flags), 0);
        return lump;
    }
    // Ticks from the current mechanics time on, one step each.
    static void Ticks(int n) {
        // The time is read anew in each round, so every tick lands 40 ms after the one before.
        for (int i = 0; i < n; ++i) qv_Physics_Tick(40, qv_Time_GetMechanicsMs() + 40);
    }
};

// A start time is rounded up to the next multiple of the 40 ms step: 81 becomes 120, while 80 is
// already one and stays.
TEST_F(StepTest, TheClockTicksOnStepBoundariesAtMostTenTimesAFrame) {
    qv_Physics_SetMechanicsTime(81);
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 120);
    qv_Physics_SetMechanicsTime(80);
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 80);

    qvPhysicsTickHooks hooks = {};
    hooks.beforeWorldSteps = RememberTick;
    qv_Physics_SetTickHooks(&hooks);
    qv_clocks_test::FakeReplay frame;
    qv_Time_SetReplayClock(&frame);
    auto at = [&](float seconds) {
        frame.values[QV::IReplayClock::kFrameTime] = seconds;
        frame.values[QV::IReplayClock::kSmoothedStep] = 0.016f;
    };
    // From 80 to a frame at 200 ms the steps end at 120, 160 and 200, the last exactly on the
    // frame.
    at(0.2f);
    qv_Physics_FrameUpdate();
    EXPECT_EQ(TickTimes(), (std::vector<std::int32_t>{120, 160, 200}));
    EXPECT_EQ(qv_Physics_GetLastSteppedTime(), 200);

    TickTimes().clear();
    at(0.215f);  // the next step lies 25 ms ahead of the frame
    qv_Physics_FrameUpdate();
    EXPECT_EQ(TickTimes(), (std::vector<std::int32_t>{240}));
    // The step to 240 was needed to reach past the frame at 215, so drawing has to go back by the
    // 25 ms in between.
    EXPECT_FLOAT_EQ(qv_Physics_GetDrawOffset(), 0.025f);

    TickTimes().clear();
    // From 240 to 1600 ms 34 steps are due. Ten are run, which keeps one slow frame from causing
    // an even longer one.
    at(1.6f);  // far behind: ten steps, then the rest waits for later frames
    qv_Physics_FrameUpdate();
    EXPECT_EQ(TickTimes().size(), 10u);
    // The clock is a local of this test, so the timer must let go of it before the test returns.
    qv_Time_SetReplayClock(nullptr);

    // Being ahead by a whole step comes out as no offset at all.
    qv_Physics_EndFrame(40, false);
    EXPECT_EQ(qv_Physics_GetDrawOffset(), 0.0f);
}

// The network's hold decision, as a held frame asks it: what it was told and what it answers.
struct HoldDecision {
    bool held = true;
    bool migrating = false;
    std::vector<std::pair<std::int32_t, bool>> asked;  // mechanics time, migration in progress
};
// The network services are lambdas without captures; this gives them and the test one shared
// record, which the test resets at its start.
HoldDecision& Hold() {
    static HoldDecision hold;
    return hold;
}

// While the network's inputs hold the mechanics, a frame runs no step and the mechanics time stays; the
// first frame they let go runs the steps that came due meanwhile. Outside a network game nobody is asked.
TEST_F(StepTest, AFrameTheNetworkHoldsRunsNoStepAndTheNextCatchesUp) {
    Hold() = HoldDecision{};
    qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    // Static for the lambda's sake. The test changes it to 0 to leave the network game and sets it
    // back at the end for a repeated run.
    static int session = 3;
    net.sessionState = [] { return session; };
    net.migrating = [] { return Hold().migrating; };
    net.inputsHeld = [](std::int32_t ms, bool migrating) {
        Hold().asked.emplace_back(ms, migrating);
        return Hold().held;
    };
    qv_Physics_SetMechanicsTime(80);
    qvPhysicsTickHooks hooks = {};
    hooks.beforeWorldSteps = RememberTick;
    qv_Physics_SetTickHooks(&hooks);
    qv_clocks_test::FakeReplay frame;
    qv_Time_SetReplayClock(&frame);
    auto at = [&](float seconds) {
        frame.values[QV::IReplayClock::kFrameTime] = seconds;
        frame.values[QV::IReplayClock::kSmoothedStep] = 0.016f;
    };

    at(0.2f);
    qv_Physics_FrameUpdate();
    // Changed between two held frames, to show that the migration state is asked for anew in each
    // frame. Both questions carry the time 80, since no step moved the clock.
    Hold().migrating = true;
    at(0.3f);
    qv_Physics_FrameUpdate();
    EXPECT_TRUE(TickTimes().empty());
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 80);
    EXPECT_EQ(Hold().asked, (std::vector<std::pair<std::int32_t, bool>>{{80, false}, {80, true}}));

    Hold().held = false;
    // The frame time is still 300 ms, so the steps due since 80 are run in one go, up to 320, the
    // first step end that reaches the frame.
    qv_Physics_FrameUpdate();
    EXPECT_EQ(TickTimes(), (std::vector<std::int32_t>{120, 160, 200, 240, 280, 320}));

    session = 0;
    // The decision still says held, but with no session it is not asked, and the steps to 360 and
    // 400 run as usual.
    Hold().held = true;
    Hold().asked.clear();
    TickTimes().clear();
    at(0.4f);
    qv_Physics_FrameUpdate();
    EXPECT_TRUE(Hold().asked.empty()) << "no network game: nothing holds the mechanics";
    EXPECT_EQ(TickTimes(), (std::vector<std::int32_t>{360, 400}));
    session = 3;
    qv_Time_SetReplayClock(nullptr);
}

// In a network game the mechanics step to the session's clock, this machine's frame clock corrected by the
// network's offset: a session clock ahead runs the steps up to it, one moved back (lost time) holds them.
// Outside a network game the offset is not asked.
TEST_F(StepTest, InANetworkGameTheMechanicsStepToTheSessionsClock) {
    qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    static int session = 3;
    static std::int32_t offset = 120;
    net.sessionState = [] { return session; };
    net.clockOffset = [] { return offset; };
    qv_Physics_SetMechanicsTime(80);
    qvPhysicsTickHooks hooks = {};
    hooks.beforeWorldSteps = RememberTick;
    qv_Physics_SetTickHooks(&hooks);
    qv_clocks_test::FakeReplay frame;
    qv_Time_SetReplayClock(&frame);
    auto at = [&](float seconds) {
        frame.values[QV::IReplayClock::kFrameTime] = seconds;
        frame.values[QV::IReplayClock::kSmoothedStep] = 0.016f;
    };
    // The first frame is 200 + 120 = 320 on the session's clock, so six steps run from 80. The
    // second is 300 - 100 = 200, behind the 320 already reached, so none do. In the third there is
    // no session, the offset is ignored and the frame's own 400 counts.
    const struct {
        int session;
        std::int32_t offset;
        float frame;
        std::vector<std::int32_t> ticks;
    } frames[] = {
        {3, 120, 0.2f, {120, 160, 200, 240, 280, 320}},
        {3, -100, 0.3f, {}},
        {0, -100, 0.4f, {360, 400}},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.frame);
        session = f.session;
        offset = f.offset;
        TickTimes().clear();
        at(f.frame);
        qv_Physics_FrameUpdate();
        EXPECT_EQ(TickTimes(), f.ticks);
    }
    net.clockOffset = nullptr;
    session = 3;
    qv_Time_SetReplayClock(nullptr);
}

TEST_F(StepTest, LumpsArePlacedBackByTheDrawOffset) {
    QV::Lump* plain = Dynamic(1);
    // Placement between steps is asked for by a flag; the plain body, without it, stays where its
    // step left it.
    QV::Lump* smooth = Dynamic(2, kQvPhysDynamic | kQvPhysPlaceBetweenSteps);
    for (QV::Lump* lump : {plain, smooth}) {
        Body(lump)->worldMatrix.m[3][0] = 5.0f;
        Body(lump)->drawVelocity = {10.0f, 0.0f, 0.0f};
    }
    qv_Physics_EndFrame(20, false);
    ASSERT_FLOAT_EQ(qv_Physics_GetDrawOffset(), 0.02f);
    qv_Physics_PlaceLump(plain);
    qv_Physics_PlaceLump(smooth);
    EXPECT_FLOAT_EQ(plain->localMatrix.m[3][0], 5.0f);
    // The lump is drawn where the body was 0.02 s earlier: 5 - 10 * 0.02 = 4.8.
    EXPECT_FLOAT_EQ(smooth->localMatrix.m[3][0], 4.8f);
    EXPECT_FLOAT_EQ(smooth->localMatrix.m[0][0], 1.0f);

    // A spinning body is also turned back about its centre of mass.
    Body(smooth)->omegaBefore = {0.0f, 10.0f, 0.0f};
    qv_Physics_PlaceLump(smooth);
    EXPECT_NEAR(smooth->localMatrix.m[0][0], std::cos(0.2f), 1e-5f);
}

// The frame places a smooth body's lump back by the draw offset; the next tick starts with the lump at its
// body again, so that what the tick reads of the lump (a car's, which the peds and the computer drivers
// look at) is the last tick's state, whatever the frame's offset was.
namespace {
QV::Lump* g_smoothLump = nullptr;
float g_lumpXAtTickStart = 0.0f;
// Notes the lump's x when the tick's handlers have run, before the test can be misled by what the
// step itself writes to the lump.
void RememberLumpAtTickStart() { g_lumpXAtTickStart = g_smoothLump->localMatrix.m[3][0]; }
}  // namespace

TEST_F(StepTest, ATickStartsWithTheLumpsPlacedBackAtTheirBodies) {
    QV::Lump* smooth = Dynamic(2, kQvPhysDynamic | kQvPhysPlaceBetweenSteps);
    Body(smooth)->worldMatrix.m[3][0] = 5.0f;
    qvPhysicsTickHooks hooks = {};
    hooks.afterHandlers = RememberLumpAtTickStart;
    qv_Physics_SetTickHooks(&hooks);
    g_smoothLump = smooth;
    // Three different offsets, because the tick must see the same thing for all of them: the
    // body's position, not the drawn one.
    for (const std::int32_t ahead : {20, 5, 35}) {
        // Given again in each round, since a tick lies between the rounds and the body has no
        // motion of its own that would keep a draw velocity.
        Body(smooth)->drawVelocity = {10.0f, 0.0f, 0.0f};
        qv_Physics_EndFrame(ahead, false);
        qv_Physics_PlaceLump(smooth);
        ASSERT_NE(smooth->localMatrix.m[3][0], Body(smooth)->worldMatrix.m[3][0]) << ahead << " ms ahead: placed back";
        // Taken before the tick, which may move the body.
        const float x = Body(smooth)->worldMatrix.m[3][0];
        Ticks(1);
        EXPECT_EQ(g_lumpXAtTickStart, x) << ahead << " ms ahead: the tick saw the frame's placement";
    }
    g_smoothLump = nullptr;
}

// A jump of 400 ms is left for the steps to catch up with. One of 600 ms is treated as a pause,
// and the whole 600 goes into the paused time, not just the part above the limit.
TEST_F(StepTest, OnlyLongJumpsOfTheClockArePaused) {
    const std::int32_t before = qv_Time_GetPausedTimeMs();
    EXPECT_FALSE(qv_Physics_AdjustForPause(1000, 1400));
    EXPECT_EQ(qv_Time_GetPausedTimeMs(), before);
    EXPECT_FALSE(qv_Physics_AdjustForPause(1000, 1600));
    EXPECT_EQ(qv_Time_GetPausedTimeMs(), before + 600);
}

TEST_F(StepTest, AFreeBodyFallsUnderAConstantAcceleration) {
    QV::Lump* lump = Dynamic(1, kQvPhysDynamic | kQvPhysAlwaysRunPasses);
    ASSERT_NE(qv_Physics_AddAcceleration(lump, {0.0f, -9.80665f, 0.0f}), nullptr);
    Ticks(25);
    // The velocity is updated before the position, so step k moves the body by k * g * 0.04 *
    // 0.04. Over 25 steps the k add up to 325; moving first would give 300. The velocity after 25
    // * 0.04 = 1 s is g itself.
    EXPECT_NEAR(Body(lump)->worldMatrix.m[3][1], -9.80665f * 0.04f * 0.04f * 325.0f, 1e-3f);
    EXPECT_NEAR(Body(lump)->velocity.y, -9.80665f, 1e-4f);
    EXPECT_FALSE(Body(lump)->frozen);
    // The tick recorded every body for the replay.
    EXPECT_NE(qv_Physics_GetDynObjectRecordType(), nullptr);
}

TEST_F(StepTest, AHeldMotionlessBodyRestsAndFreezesAtItsFirstCandidateStep) {
    // Held by a joint to the world, without a level contact: no rest count to wait for.
    QV::Lump* lump = Dynamic(1);
    qvPhysicsJoint* held = nullptr;
    // A null second lump joins the body to the world. That makes it a body that is held by
    // something, unlike the free one in the next test.
    qv_Physics_GetOrCreateJoint(lump, nullptr, &held);
    held->type = kQvJointBall;
    Recorder recorder;
    Body(lump)->delegate = &recorder;
    // With the countdown at 0 the coming step is already one at which the body may rest. Freezing
    // then sets it to 3 again.
    Body(lump)->stepCountdown = 0.0f;
    Ticks(1);
    EXPECT_EQ(Body(lump)->frozen, 1);
    EXPECT_EQ(Body(lump)->freezeTime, qv_Time_GetMechanicsMs());
    EXPECT_FLOAT_EQ(Body(lump)->stepCountdown, 3.0f);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"frozen"});
    Body(lump)->delegate = qv_Physics_DefaultDelegate();
}

// Being slow is not enough to rest: with no contact and no joint the body keeps its rest value at
// 0 and its speed exactly at 0.2, so nothing damps it either.
TEST_F(StepTest, ABodyTouchingNothingCoastsAndNeverRests) {
    QV::Lump* lump = Dynamic(1);
    Body(lump)->velocity = {0.2f, 0.0f, 0.0f};  // slow enough to be a rest candidate
    Ticks(10);
    EXPECT_FALSE(Body(lump)->frozen);
    EXPECT_EQ(Body(lump)->atRest, 0);
    EXPECT_FLOAT_EQ(Body(lump)->velocity.x, 0.2f);
}

TEST_F(StepTest, ALevelContactMakesABodyWaitForItsRestCount) {
    // The island pass reports a level contact on every pass; the body rests at its third step.
    qv_Physics_SetIslandPass({[](qvPhysicsObject* root, qvPhysicsContact*, qvPhysicsContact*) {
                                  // Or-ed in on every pass, so the contact does not vanish between
                                  // steps. Returning 0 tells the step that the island is solved.
                                  root->contactBits |= kQvContactLevel;
                                  return 0;
                              },
                              nullptr, nullptr, nullptr});
    QV::Lump* lump = Dynamic(1);
    // The rest count as it stands after the first and the second step. At the third the body
    // freezes.
    const std::uint8_t counts[] = {5, 4};
    for (std::uint8_t expected : counts) {
        Ticks(1);
        EXPECT_FALSE(Body(lump)->frozen);
        EXPECT_EQ(Body(lump)->restCount, expected);
    }
    Ticks(1);
    EXPECT_TRUE(Body(lump)->frozen);
}

TEST_F(StepTest, ARootBelowTheKillHeightIsParkedOnce) {
    qv_Physics_SetKillHeight(-100.0f);
    // Parking drops the start pose by 1000 only while it is above the kill height minus 500.
    struct Case {
        float start_y;
        float parked_y;
    };
    // With the kill height at -100 the line is drawn at -600. The body at -200 is above it and
    // drops to -1200; the one at -700 stays. The lump's matrix is lowered by 1000 in both cases.
    for (const Case& c : {Case{-200.0f, -1200.0f}, Case{-700.0f, -700.0f}}) {
        SCOPED_TRACE(c.start_y);
        QV::Lump* lump = Dynamic(static_cast<std::uint32_t>(lumps.size() + 1));
        lump->poolIndex = 1;
        Body(lump)->worldMatrix.m[3][1] = c.start_y;
        lump->localMatrix.m[3][1] = c.start_y;
        qv_Physics_ParkOutOfWorld(Body(lump));
        EXPECT_FLOAT_EQ(Body(lump)->worldMatrix.m[3][1], c.parked_y);
        EXPECT_FLOAT_EQ(lump->localMatrix.m[3][1], c.start_y - 1000.0f);
        qv_Physics_RemoveFromWorld(lump, ~0u);
    }

    // In the step: a falling root with a pool entry is parked at the end of the step that takes it
    // below the floor, and left alone afterwards; one without a pool entry never is.
    QV::Lump* pooled = Dynamic(10);
    QV::Lump* loose = Dynamic(11);
    // Having a pool entry is what makes a root eligible for parking. The loose body gets none and
    // is otherwise treated the same.
    pooled->poolIndex = 1;
    Recorder recorder;
    Body(pooled)->delegate = &recorder;
    for (QV::Lump* lump : {pooled, loose}) {
        // Just above the floor: at 1 unit per second one step of 0.04 s ends at -100.03. The check
        // looks at the start pose, so the first tick does not park the body and the second one
        // does.
        Body(lump)->worldMatrix.m[3][1] = -99.99f;
        lump->localMatrix.m[3][1] = -99.99f;
        Body(lump)->velocity = {0.0f, -1.0f, 0.0f};
        Body(lump)->stateFlags2 |= kQvState2NeverRestsThisStep;
    }
    Ticks(1);  // the end pose is below the floor, the start pose is not yet
    EXPECT_FALSE(pooled->poolFlags & kQvLumpOutOfWorld);
    // Set again before the second tick, so that the bodies go on falling and do not come to rest
    // just below the floor.
    Body(pooled)->stateFlags2 |= kQvState2NeverRestsThisStep;
    Body(loose)->stateFlags2 |= kQvState2NeverRestsThisStep;
    Ticks(1);
    EXPECT_TRUE(pooled->poolFlags & kQvLumpOutOfWorld);
    EXPECT_TRUE(Body(pooled)->frozen);
    EXPECT_LT(pooled->localMatrix.m[3][1], -1000.0f);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"out"});
    EXPECT_FALSE(loose->poolFlags & kQvLumpOutOfWorld);
    EXPECT_LT(Body(loose)->worldMatrix.m[3][1], -100.0f);

    // The parked height must not change in two further ticks. Parking again would lower it by
    // another 1000 and add a second call to the log.
    const float y = pooled->localMatrix.m[3][1];
    Ticks(2);
    EXPECT_FLOAT_EQ(pooled->localMatrix.m[3][1], y);
    EXPECT_EQ(recorder.calls.size(), 1u);
    Body(pooled)->delegate = qv_Physics_DefaultDelegate();
    // The lowest float, which is the value a fresh session starts with and which no body falls
    // below.
    qv_Physics_SetKillHeight(-3.4028235e38f);
}

// Both hooks write to one list, so their order is kept, and the leading 7 or 6 tells which of them
// made the entry.
struct RewindLog {
    static inline std::vector<std::vector<std::int32_t>> calls;
    static void Step(std::int32_t t, std::int32_t n, std::int32_t i) { calls.push_back({7, t, n, i}); }
    static void After(std::int32_t a, std::int32_t b, std::int32_t c) { calls.push_back({6, a, b, c}); }
};

TEST_F(StepTest, ARewindWalksBackStepByStepAndRestoresTheNewestStoredState) {
    RewindLog::calls.clear();
    qvPhysicsTickHooks hooks = {};
    hooks.rewoundStep = RewindLog::Step;
    hooks.afterRewind = RewindLog::After;
    qv_Physics_SetTickHooks(&hooks);
    // Three steps back from 400 give 360, 320 and 280, each announced with its index. The closing
    // call gets the time reached and the time left. No service can restore states here, and the
    // result is 0.
    EXPECT_EQ(qv_Physics_Rewind(400, 3), 0);
    const std::vector<std::vector<std::int32_t>> expected = {
        {7, 360, 3, 0}, {7, 320, 3, 1}, {7, 280, 3, 2}, {6, 280, 400, -1}};
    EXPECT_EQ(RewindLog::calls, expected);

    // With states stored for 320 ms, the rewind lands there: two steps back.
    qv_Physics_GetDynamicsServices().restoreStates = [](std::int32_t t) { return t == 320; };
    EXPECT_EQ(qv_Physics_Rewind(400, 3), 2);
}

TEST_F(StepTest, ANetworkRewindReRunsTheTicksInResimulation) {
    static std::vector<std::pair<std::int32_t, int>> reruns;
    static int mode_in_resync = -1;
    reruns.clear();
    qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    net.sessionState = [] { return 3; };
    // Two steps back from 400 is 320, the last state that is still good. The ticks to 360 and 400
    // are then run again from there.
    net.oldestChangedStep = [] { return std::int32_t{2}; };
    net.resynchronise = [](std::int32_t rewound) {
        // The mode tells the phases apart: 2 while the network brings the rewound state up to
        // date, 1 in the ticks that are run again, and 0 when the frame's start is done.
        mode_in_resync = qv_Physics_GetResimulationMode();
        return rewound;
    };
    qvDynamicsServices& dyn = qv_Physics_GetDynamicsServices();
    dyn.restoreStates = [](std::int32_t) { return true; };
    dyn.storeStates = [](std::int32_t) {};
    qvPhysicsTickHooks hooks = {};
    hooks.beforeWorldSteps = [] { reruns.emplace_back(qv_Time_GetMechanicsMs(), qv_Physics_GetResimulationMode()); };
    qv_Physics_SetTickHooks(&hooks);

    qv_Physics_SetMechanicsTime(400);
    qv_Physics_BeginFrame(40, 400);
    EXPECT_EQ(mode_in_resync, 2);
    EXPECT_EQ(reruns, (std::vector<std::pair<std::int32_t, int>>{{360, 1}, {400, 1}}));
    EXPECT_EQ(qv_Physics_GetResimulationMode(), 0);
    EXPECT_EQ(qv_Physics_GetResimulationStartTime(), 320) << "the time the re-run went back to";
}

// The pair left in contact is not made a ghost (a ghost passes through the bodies it meets, and the boxes of
// a stack that needed more passes sank into one another); a level contact left marks its body touched.
TEST_F(StepTest, AnIslandStopsAtItsPassLimitAndLeavesItsPairsSolid) {
    static int solves = 0;
    static qvPhysicsObject* heavy = nullptr;
    static qvPhysicsObject* light = nullptr;
    solves = 0;
    QV::Lump* a = Dynamic(1);
    QV::Lump* b = Dynamic(2);
    heavy = Body(a);
    light = Body(b);
    // Half the other's mass, which settles which of the two is the light one in the checks below.
    Body(b)->mass = 0.5f;
    for (QV::Lump* lump : {a, b}) Body(lump)->stateFlags2 |= kQvState2NeverRestsThisStep;
    qv_Physics_SetIslandPass({[](qvPhysicsObject*, qvPhysicsContact*, qvPhysicsContact*) {
                                  ++solves;
                                  return 1;  // never clean
                              },
                              [](qvPhysicsObject*, qvPhysicsContact* rows, int) {
                                  rows[0] = qvPhysicsContact{};
                                  // Two rows are handed back as left over: one between the two
                                  // bodies, and one that names the light body alone, with the
                                  // world on its other side.
                                  rows[0].bodyA = heavy;
                                  rows[0].bodyB = light;
                                  rows[1] = qvPhysicsContact{};
                                  rows[1].bodyA = light;
                                  return 2;
                              },
                              nullptr, nullptr});
    Ticks(1);
    // An island runs at most 9 passes since its budget started; the two bodies (their boxes meet) are one
    // island from the start of the step.
    EXPECT_EQ(solves, kQvIslandPassLimit + 1);
    EXPECT_FALSE(light->stateFlags & kQvStateGhost);
    EXPECT_FALSE(heavy->stateFlags & kQvStateGhost);
    EXPECT_TRUE(light->touched);
}

// An island that keeps growing (each pass merges more bodies into it, restarting its budget) is not cut at
// 50 passes: growth is progress, and bodies it had not reached yet would go unsolved for the step. Passes
// that do not grow it still count.
TEST_F(StepTest, PassesThatGrowTheIslandDoNotCountAgainstItsRuns) {
    static int solves = 0;
    static int growing = 0;
    solves = 0;
    QV::Lump* lump = Dynamic(1);
    Body(lump)->stateFlags2 |= kQvState2NeverRestsThisStep;
    // 70 lies well above 50, so a fixed cut at 50 passes would show. The second case, with no
    // growth, checks that the ordinary budget still holds afterwards.
    for (const int grows : {70, 0}) {
        solves = 0;
        growing = grows;
        qv_Physics_SetIslandPass({[](qvPhysicsObject*, qvPhysicsContact*, qvPhysicsContact*) {
                                      qvPhysicsStepContext& c = qv_Physics_GetStepContext();
                                      ++solves;
                                      // Moving the mark up to the current pass is what a merge
                                      // does to the budget. After the last such pass, the 70th,
                                      // eight more follow and the count is 78; without growth it
                                      // is 9.
                                      if (solves <= growing) c.passMark = c.passCounter;  // merged more bodies
                                      return 1;
                                  },
                                  nullptr, nullptr, nullptr});
        Ticks(1);
        // After the last growth the budget of passes since its restart still applies.
        EXPECT_EQ(solves, growing > 0 ? growing + kQvIslandPassLimit : kQvIslandPassLimit + 1) << grows;
    }
}

void StepAMasslessBody(QV::Lump* lump) {
    qvPhysicsObject* body = lump->physicsObject;
    // The hook has no captures, so it reports through statics. The text starts as a question mark
    // because the error's own text is empty and would otherwise look like no report at all.
    static int code = 0;
    static std::string text = "?";
    qv_SetContinueAfterError(true);
    qv_Physics_SetErrorHook([](int c, const char* m) {
        code = c;
        text = m ? m : "(null)";
    });
    body->mass = 0.0f;
    // Moving, and kept from resting, so the step really has to integrate the body. Dividing by its
    // mass of 0 would put infinities into the matrix.
    body->velocity = {1.0f, 0.0f, 0.0f};
    body->stateFlags2 |= kQvState2NeverRestsThisStep;
    qv_Physics_Tick(40, 40);
    const qvM34& m = body->worldMatrix;
    bool finite = true;
    for (const auto& row : m.m) {
        for (float v : row) finite = finite && std::isfinite(v);
    }
    EXPECT_EQ(code, kQvPhysErrZeroMass);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(finite) << "the world matrix holds a value that is not finite";
    // Inverses of 0 stand for a body that no impulse can move.
    EXPECT_EQ(body->inverseMass, 0.0f);
    EXPECT_EQ(body->inverseInertia.x, 0.0f);
}

TEST_F(StepTest, ZeroMassIsReportedAndTheBodyIsImmovableForTheStep) {
    QV::Lump* lump = Dynamic(1);
    QV_RUN_IN_CHILD({ StepAMasslessBody(lump); });
}

TEST_F(StepTest, AddedAndDetachedBodiesDuringAStep) {
    // A body added while the step runs is prepared at once and queued for re-solving.
    static QV::Lump* late = nullptr;
    // The lump and its body are made beforehand, but join the world only from inside the step.
    late = BodyLump(9);
    Body(late)->mass = 1.0f;
    Body(late)->inertia = {1.0f, 1.0f, 1.0f};
    QV::Lump* first = Dynamic(1);
    Body(first)->stateFlags2 |= kQvState2NeverRestsThisStep;
    qvPhysicsStepHooks hooks = {};
    hooks.afterIslands = [] {
        // The running step has already prepared its bodies, so a newcomer must be prepared by the
        // call itself. It becomes its own step owner and is marked for solving before the call
        // returns.
        qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), late, nullptr, nullptr, kQvPhysDynamic);
        EXPECT_EQ(late->physicsObject->stepOwner, late->physicsObject);
        EXPECT_EQ(late->physicsObject->resolveQueued, 1);
    };
    qv_Physics_SetStepHooks(&hooks);
    Ticks(1);
    const qvPhysicsStepHooks none = {};
    // Left in place, the hook would add the same lump again in the next tick below.
    qv_Physics_SetStepHooks(&none);
    EXPECT_EQ(Body(late)->world, world);

    // A queued child lump is cut loose after the step and goes on as a free body.
    QV::Lump* parent = Dynamic(2);
    QV::Lump* child = BodyLump(3);
    Body(child)->mass = 1.0f;
    ASSERT_EQ(qv_Physics_AttachChild(parent, child, nullptr, nullptr, kQvPhysDynamic, -1), 0);
    // Only notes the wish. The child is still attached until the tick has finished its step;
    // afterwards it has no parent but is in the parent's world as a dynamic body.
    qv_Physics_QueueDetach(child);
    Ticks(1);
    EXPECT_EQ(Body(child)->parentLump, nullptr);
    EXPECT_EQ(Body(child)->world, world);
    EXPECT_NE(Body(child)->flags & kQvPhysDynamic, 0u);
}

TEST_F(StepTest, BadStepLengthsAndNestedStepsAreRefused) {
    // The call returns 0 for refused lengths as well as for accepted ones, so the step length
    // itself has to be read to see what happened. Zero, negative values and 1.5 s leave it at 40
    // ms.
    for (float refused : {0.0f, -0.04f, 1.5f}) {
        EXPECT_EQ(qv_Physics_SetStepLength(refused), 0);
        EXPECT_EQ(qv_Time_GetMechanicsStepMs(), 40);
    }
    ASSERT_EQ(qv_Physics_SetStepLength(0.05f), 0);
    EXPECT_EQ(qv_Time_GetMechanicsStepMs(), 50);
    // The mechanics timer has a period of its own, which must follow the new length.
    EXPECT_EQ(qv_MechanicsTimer_Get()->period, 50);
    ASSERT_EQ(qv_Physics_SetStepLength(0.04f), 0);

    // A world step started from a hook of a running step does nothing.
    QV::Lump* lump = Dynamic(1);
    Body(lump)->velocity = {1.0f, 0.0f, 0.0f};
    Body(lump)->stateFlags2 |= kQvState2NeverRestsThisStep;
    static std::int32_t counter_inside = 0;
    qvPhysicsStepHooks hooks = {};
    hooks.afterIslands = [] {
        // The counter is compared around the nested call and not across the tick, since the outer
        // step counts too.
        const std::int32_t before = qv_Physics_GetStepContext().stepCounter;
        qv_World_Step(qv_Physics_GetDefaultWorld());
        counter_inside = qv_Physics_GetStepContext().stepCounter - before;
    };
    qv_Physics_SetStepHooks(&hooks);
    Ticks(1);
    const qvPhysicsStepHooks none = {};
    qv_Physics_SetStepHooks(&none);
    EXPECT_EQ(counter_inside, 0);
    EXPECT_NEAR(Body(lump)->worldMatrix.m[3][0], 0.04f, 1e-6f);  // moved once, not twice
}

// A handler stays on its list until its Run returns true. Stage 0 runs once in each tick and stage
// 3 once in each flush, so both handlers finish at their second run and the third round finds the
// list empty.
TEST_F(StepTest, HandlerListsRunAtTheirPointsUntilDone) {
    struct Counting : qvIDynStageHandler {
        std::vector<int> stages;
        int until = 2;
        bool Run(void*, int stage) override {
            stages.push_back(stage);
            return static_cast<int>(stages.size()) >= until;
        }
    };
    Counting early, flushed;
    ASSERT_NE(qv_DynCallbackList_Add(&early, nullptr, 0), nullptr);
    ASSERT_NE(qv_DynCallbackList_Add(&flushed, nullptr, 3), nullptr);
    // Stages go up to 3 here; an index of 4 is refused with null and the handler is not listed a
    // second time.
    EXPECT_EQ(qv_DynCallbackList_Add(&early, nullptr, 4), nullptr);
    Ticks(3);
    EXPECT_EQ(early.stages, (std::vector<int>{0, 0}));  // done at its second run, then gone
    EXPECT_TRUE(flushed.stages.empty());
    qv_DynCallbacks_Flush();
    qv_DynCallbacks_Flush();
    qv_DynCallbacks_Flush();
    EXPECT_EQ(flushed.stages, (std::vector<int>{3, 3}));
    EXPECT_EQ(qv_DynCallbackList_Get(0)->first, nullptr);
}

// By x, d at -1 comes first and a at 2 last. The two in between share x = 0, and c goes ahead of b
// because its z of -5 is smaller.
TEST_F(StepTest, TheActiveListIsSortedByXThenZThenLumpNumber) {
    QV::Lump* a = Dynamic(3);
    QV::Lump* b = Dynamic(1);
    QV::Lump* c = Dynamic(2);
    QV::Lump* d = Dynamic(4);
    Body(a)->worldMatrix.m[3][0] = 2.0f;
    Body(d)->worldMatrix.m[3][0] = -1.0f;
    Body(c)->worldMatrix.m[3][2] = -5.0f;
    qv_World_SortBodies(&world->active);
    std::vector<qvPhysicsObject*> order;
    for (qvPhysicsObject* body = world->active; body; body = body->activeNext) order.push_back(body);
    EXPECT_EQ(order, (std::vector<qvPhysicsObject*>{Body(d), Body(c), Body(b), Body(a)}));
    // The sort relinks both directions, and the new head must not point back at a body.
    EXPECT_EQ(world->active->activePrev, nullptr);

    Body(d)->worldMatrix.m[3][0] = 10.0f;  // one body moved: it alone is re-sorted
    qv_Physics_ResortBody(Body(d), &world->active);
    EXPECT_EQ(world->active, Body(c));
    // From the front at -1, d moves to 10 and so behind a at 2, the last of the others.
    EXPECT_EQ(Body(a)->activeNext, Body(d));
}

}  // namespace physics_step_test

namespace physics_step_test {

// A body recorded at x = 0, 10, 20, ... 90 over ten live frames, played back from the fifth frame.
class LookAheadTest : public StepTest {
protected:
    void SetUp() override {
        StepTest::SetUp();
        body = Dynamic(1);
        // One unit above the body's origin, so the checks can tell the centre of mass, at y = 1,
        // from the recorded placement at y = 0.
        Body(body)->centreOfMass = {0.0f, 1.0f, 0.0f};
        ASSERT_NE(qv_Physics_GetDynObjectRecordType(), nullptr);
        for (int i = 0; i < 10; ++i) {
            Body(body)->worldMatrix = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10.0f * static_cast<float>(i), 0, 0}}};
            // Recorded first and then followed by a live frame of 100 ms, so the recording holds
            // one state every tenth of a second, 10 units apart.
            RecordBody();
            LiveFrame(100);
        }
    }
    void TearDown() override {
        // Playback ends while the world still exists, before the step fixture takes it down.
        qv_AR_StopPlayback();
        StepTest::TearDown();
    }
    void RecordBody() {
        // The packed placement fills the front of the record and the rest stays zero. It is copied
        // in bytewise because a byte array has no alignment to rely on.
        unsigned char record[44] = {};
        const qvPackedPlacement placement = qv_M34_Pack20(Body(body)->worldMatrix);
        std::memcpy(record, &placement, sizeof placement);
        ASSERT_EQ(qv_AR_RecordEvent(qv_Physics_GetDynObjectRecordType(), body, record), 0);
    }
    QV::Lump* body = nullptr;
};

TEST_F(LookAheadTest, TheLookAheadFollowsTheRecordingWhileTheBodyStaysNear) {
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // Five frames back from the newest, where the body was at x = 50.
    qv_AR_Step(-5);
    ASSERT_EQ(qv_AR_SetSpeed(1.0f), 1.0f);
    const std::int32_t now = qv_Time_GetFrameTimeMs();
    struct Case {
        const char* what;
        float radius, start, window;
        float x;  // the position found (its centre of mass, one above the recorded placement)
        bool later;
    };
    // Counting from 50, the states ahead are 60 to 90. Within 25 of 60, the state at 80 is the
    // last that fits, as 90 is 30 away. A window of 0.15 s reaches no further than the next frame,
    // at 60. When nothing is kept, the body's present position, 90, comes back with the present
    // time.
    const Case cases[] = {
        {"the last state within 25 m of x = 60", 25.0f, 0.0f, 5.0f, 80.0f, true},
        {"everything within reach: the newest state", 1000.0f, 0.0f, 5.0f, 90.0f, true},
        {"a second back the body lay outside: nothing kept", 25.0f, -1.0f, 5.0f, 90.0f, false},
        {"a short window stops after the next frame", 1000.0f, 0.0f, 0.15f, 60.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvV3 position{};
        std::int32_t time = 0;
        // The radius is passed squared.
        qv_AR_LastPositionWithin(c.radius * c.radius, Body(body), qvV3{60, 1, 0}, c.start, c.window, &position, &time);
        EXPECT_FLOAT_EQ(position.x, c.x);
        EXPECT_FLOAT_EQ(position.y, 1.0f);
        if (c.later) {
            EXPECT_GT(time, now);
        } else {
            EXPECT_EQ(time, now);
        }
    }
    // Backward, the start moves the other way (here into the newest frames) and the walk runs back.
    ASSERT_EQ(qv_AR_SetSpeed(-1.0f), -1.0f);
    qvV3 position{};
    std::int32_t time = 0;
    qv_AR_LastPositionWithin(1000.0f * 1000.0f, Body(body), qvV3{60, 1, 0}, -1.0f, 0.25f, &position, &time);
    EXPECT_LT(position.x, 90.0f);
    EXPECT_GT(position.x, 60.0f);
    EXPECT_GT(time, now);
}

TEST_F(LookAheadTest, WithoutAReplayTheLookAheadIsWhereTheBodyIsNow) {
    qvV3 position{};
    std::int32_t time = -1;
    // Nothing is being played, so there is no recording to follow and the body's own matrix
    // answers, with the present frame time.
    qv_AR_LastPositionWithin(1e6f, Body(body), qvV3{}, 0.0f, 5.0f, &position, &time);
    EXPECT_FLOAT_EQ(position.x, 90.0f);
    EXPECT_FLOAT_EQ(position.y, 1.0f);
    EXPECT_EQ(time, qv_Time_GetFrameTimeMs());
    // Without a body the given reference point itself is returned. The time pointer may be null
    // when the caller does not want it.
    qv_AR_LastPositionWithin(1e6f, nullptr, qvV3{3, 4, 5}, 0.0f, 5.0f, &position, nullptr);
    EXPECT_FLOAT_EQ(position.z, 5.0f);
}

}  // namespace physics_step_test

// The physics thread record: the thread that starts the module runs its steps; a checking build stops a
// step entered from any other thread.
namespace {
using namespace qv_physics_test;
using qv_test::RaisedText;

class PhysicsThreadTest : public PhysicsTest {};

TEST_F(PhysicsThreadTest, TheThreadThatStartedTheModuleIsThePhysicsThread) {
    EXPECT_TRUE(qv_Physics_IsPhysicsThread());
    bool elsewhere = true;
    // Joined at once, so the flag is written before this thread reads it.
    std::thread([&] { elsewhere = qv_Physics_IsPhysicsThread(); }).join();
    EXPECT_FALSE(elsewhere);
    // Shut down, no thread is recorded: any thread may set the module up again.
    qv_Physics_Shutdown();
    std::thread([&] { elsewhere = qv_Physics_IsPhysicsThread(); }).join();
    EXPECT_TRUE(elsewhere);
    // Started again from this thread, which makes it the physics thread once more. The fixture's
    // world pointer is fetched again for the tear-down.
    qv_Physics_Init();
    world = qv_Physics_GetDefaultWorld();
}

TEST_F(PhysicsThreadTest, AStepEnteredFromAnotherThreadStopsACheckingBuild) {
    // The thread check is an assert, so a build without asserts would raise nothing for the test
    // to find.
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    struct Entry {
        const char* name;
        void (*run)();
    };
    // The entries are called with an empty world or a null body, so what stops them is the thread
    // check and not something in the step.
    const Entry entries[] = {
        {"world step", [] { qv_World_Step(qv_Physics_GetDefaultWorld()); }},
        {"body step", [] { qv_Physics_StepBody(nullptr); }},
        {"tick", [] { qv_Physics_Tick(40, 40); }},
        {"frame", [] { qv_Physics_FrameUpdate(); }},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        // In a child, because a fatal error is reported once per process and four entries have to
        // raise it. The child starts a second thread, catches the text there and compares it after
        // the join.
        QV_RUN_IN_CHILD({
            std::string text;
            std::thread([&] { text = RaisedText(entry.run); }).join();
            QV_CHILD_CHECK(text.find("physics runs on the thread that started the physics module") != std::string::npos)
                << text;
        });
    }
    // On its own thread the same entries run (the world is empty: nothing to step).
    qv_World_Step(world);
    qv_Physics_StepBody(nullptr);
}

}  // namespace
