// Simple dynamic objects: attaching, activation, placement, collision words and the motion operations.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dynamics_TestSupport.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

using qv_dynamics_test::DynamicsTest;
using qv_dynamics_test::SpyObjectDelegate;

// Adds nothing to its base. The world and the lump makers the tests below use come from
// DynamicsTest, and the subclass only gives them a suite name.
class SimpleObjectTest : public DynamicsTest {};

// Compares axis by axis, not by distance, so each component may be off by the full tolerance. A
// NaN in either vector makes its comparison false, so the result is false too.
bool SimpleNear(const qvV3& a, const qvV3& b, float tolerance = 1e-5f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// The first three rows are the body's axes and the fourth is its position, which is why the tests
// read positions from m[3].
qvM34 SimpleTranslation(float x, float y, float z) { return qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}}}; }

TEST_F(SimpleObjectTest, AttachingWithoutAShapeGivesABoxOverTheWholeHierarchy) {
    QV::Lump* car = ModelLump({{-1, -0.5f, -2}, {1, 0.5f, 2}});
    QV::Lump* roof = ModelLump({{-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}}, car);
    // The roof box spans y 0 to 1 in its own space, so lifting it by 0.5 puts its top at 1.5,
    // above the car's own 0.5. Only a box that takes in the moved child can pass the max.y check
    // below.
    roof->SetMatrix(SimpleTranslation(0, 0.5f, 0));

    qvDynSimpleObject object;
    qv_DynSimpleObject_Attach(&object, 500.0f, car, nullptr);
    ASSERT_EQ(car->physicsObject, &object);
    ASSERT_NE(object.shape, nullptr);
    const qvBox& bounds = object.shape->bounds;
    // The bounds are checked from one side only: a box with some margin passes, one that cuts into
    // the hierarchy does not.
    EXPECT_LE(bounds.min.x, -1.0f);
    EXPECT_LE(bounds.min.z, -2.0f);
    EXPECT_GE(bounds.max.y, 1.5f) << "the roof child sits on top";
    EXPECT_GE(bounds.max.z, 2.0f);
    EXPECT_FLOAT_EQ(object.mass, 500.0f);
    EXPECT_EQ(object.world, world);
    EXPECT_TRUE(car->flags & QV::Lump::WORLD_ABSOLUTE);
    // Attaching with a mass does not start the object; activation is a separate call.
    EXPECT_FALSE(qv_DynSimpleObject_IsActive(&object));

    qv_DynSimpleObject_Activate(&object);
    EXPECT_TRUE(qv_DynSimpleObject_IsActive(&object));
    EXPECT_EQ(object.flags & kQvDynActivateFlags, kQvDynActivateFlags);
    EXPECT_TRUE(car->flags & QV::Lump::ACTIVE);
    qv_DynSimpleObject_Deactivate(&object);
    EXPECT_EQ(object.flags & kQvDynDeactivateFlags, 0u);
    EXPECT_FALSE(car->flags & QV::Lump::ACTIVE);
}

TEST_F(SimpleObjectTest, AttachingToANewLumpWhileActiveDeactivatesOnceBeforeLeaving) {
    QV::Lump* first = ModelLump({{-1, -1, -1}, {1, 1, 1}});
    QV::Lump* second = ModelLump({{-1, -1, -1}, {1, 1, 1}});
    SpyObjectDelegate spy;
    qvDynSimpleObject object;
    object.delegate = &spy;
    // The delegate is already set, so it hears what happens during the attach. This form also
    // activates the object, unlike qv_DynSimpleObject_Attach, and the next step needs an active
    // object.
    qv_DynSimpleObject_AttachDefault(&object, first, nullptr);
    EXPECT_EQ(spy.events, std::vector<std::string>{"activated"});

    qv_DynSimpleObject_Attach(&object, 1000.0f, second, nullptr);
    // Comparing the whole list catches a second deactivation as well as an activation on the new
    // lump, since the plain attach leaves the object inactive there.
    EXPECT_EQ(spy.events, (std::vector<std::string>{"activated", "deactivated on lump"}));
    // The old lump must lose its pointer, or two lumps would name the same object.
    EXPECT_EQ(first->physicsObject, nullptr);
    EXPECT_EQ(second->physicsObject, &object);
}

// Reports its own destruction through a flag the test owns. The flag must outlive the spy, because
// the destructor writes to it.
class SimpleCollisionSpy : public qvIDynCollisionDelegate {
public:
    explicit SimpleCollisionSpy(bool* deleted) : m_deleted(deleted) {}
    ~SimpleCollisionSpy() override { *m_deleted = true; }
    void OnCollision(const qvDynCollisionReport&) override {}
    void OnBreakFree(qvPhysicsObject*, qvPhysicsObject*) override {}
    void OnStepContact(qvPhysicsObject*, qvPhysicsObject*, std::uintptr_t) override {}

private:
    bool* m_deleted;
};

TEST_F(SimpleObjectTest, TheCollisionDelegateIsDeletedUnlessBorrowed) {
    bool owned_deleted = false, borrowed_deleted = false;
    // Declared after the flags: locals are destroyed in reverse order, so this spy still finds a
    // live bool when the test ends.
    auto borrowed = std::make_unique<SimpleCollisionSpy>(&borrowed_deleted);
    {
        qvDynSimpleObject owner;
        // No ownership bit is set here, so the object owns the spy and deletes it at the closing
        // brace, although it was never attached to a lump.
        owner.extra = new SimpleCollisionSpy(&owned_deleted);
        qvDynSimpleObject borrower;
        borrower.extra = borrowed.get();
        // Without this bit the object would delete a spy that the unique_ptr deletes again later.
        borrower.ownership |= kQvPhysBorrowedCollisionDelegate;
        qv_DynSimpleObject_Attach(&borrower, 10.0f, ModelLump({{0, 0, 0}, {1, 1, 1}}), nullptr);
    }
    EXPECT_TRUE(owned_deleted);
    EXPECT_FALSE(borrowed_deleted);
}

TEST_F(SimpleObjectTest, CollisionWordsAndPlacement) {
    QV::Lump* lump = ModelLump({{-1, -1, -1}, {1, 1, 1}});
    SpyObjectDelegate spy;
    qvDynSimpleObject object;
    qv_DynSimpleObject_Attach(&object, 1000.0f, lump, nullptr);
    object.delegate = &spy;

    qv_DynSimpleObject_SetCollisionIgnoreBit(&object, 4);
    // Word 1 holds the ignore bits and word 0 the group bits. The argument is a bit index, not a
    // mask: 4 gives 1 << 4 = 0x10.
    EXPECT_EQ(object.groupMasks[1], 0x10u);
    qv_DynSimpleObject_SetCollisionGroupBit(&object, 31);
    qv_DynSimpleObject_SetCollisionGroupBit(&object, 0);
    // Bits 31 and 0 make 0x80000001; clearing 31 must leave the other, so the word ends as 1.
    qv_DynSimpleObject_ClearCollisionGroupBit(&object, 31);
    EXPECT_EQ(object.groupMasks[0], 1u);
    qv_DynSimpleObject_ClearCollisionIgnoreBit(&object, 4);
    EXPECT_EQ(object.groupMasks[1], 0u);

    qv_DynSimpleObject_SetPositionAndHeading(&object, 1, 2, 3, 90);
    // A heading of 90 degrees gives the unrotated axes, so a heading of 0 is not the identity
    // pose.
    EXPECT_TRUE(SimpleNear({object.worldMatrix.m[0][0], object.worldMatrix.m[0][1], object.worldMatrix.m[0][2]}, {1, 0, 0}));
    EXPECT_TRUE(SimpleNear({object.worldMatrix.m[2][0], object.worldMatrix.m[2][1], object.worldMatrix.m[2][2]}, {0, 0, 1}));
    EXPECT_TRUE(SimpleNear({lump->localMatrix.m[3][0], lump->localMatrix.m[3][1], lump->localMatrix.m[3][2]}, {1, 2, 3}));
    EXPECT_EQ(spy.events, std::vector<std::string>{"teleported"});

    // A skewed matrix comes out orthonormal with its X axis kept.
    const qvM34 skewed{{{2, 0, 0}, {1, 1, 0}, {0, 0, 5}, {4, 5, 6}}};
    // X (2, 0, 0) is scaled to (1, 0, 0). Y (1, 1, 0) then loses its part along X and becomes (0,
    // 1, 0). The position row is left as given.
    qv_DynSimpleObject_SetMatrix(&object, skewed);
    EXPECT_TRUE(SimpleNear({object.worldMatrix.m[0][0], object.worldMatrix.m[0][1], object.worldMatrix.m[0][2]}, {1, 0, 0}));
    EXPECT_TRUE(SimpleNear({object.worldMatrix.m[1][0], object.worldMatrix.m[1][1], object.worldMatrix.m[1][2]}, {0, 1, 0}));
    EXPECT_TRUE(SimpleNear({object.worldMatrix.m[3][0], object.worldMatrix.m[3][1], object.worldMatrix.m[3][2]}, {4, 5, 6}));
    EXPECT_EQ(spy.events.size(), 2u);
}

TEST_F(SimpleObjectTest, DriveToLumpMatrixReachesThePoseOrMovesByTheLimit) {
    qv_Time_SetMechanicsStep(0.02f);
    QV::Lump* lump = ModelLump({{-1, -1, -1}, {1, 1, 1}});
    qvDynSimpleObject object;
    qv_DynSimpleObject_Attach(&object, 1000.0f, lump, nullptr);
    object.worldMatrix = SimpleTranslation(0, 0, 0);

    // No limits: the velocity that reaches the pose in one step.
    lump->localMatrix = SimpleTranslation(0.1f, 0, 0);
    float out_linear = -1, out_angular = -1;
    // A limit of 0 means no limit. Covering 0.1 in a step of 0.02 s needs 5 m/s. The outputs
    // started at -1, so a value that was never written would show.
    EXPECT_EQ(qv_Physics_DriveToLumpMatrix(&object, 0, 0, &out_linear, &out_angular), 0);
    EXPECT_EQ(out_linear, 1.0f);
    EXPECT_EQ(out_angular, 1.0f);
    EXPECT_TRUE(SimpleNear(object.velocity, {5, 0, 0}, 1e-4f));
    EXPECT_TRUE(SimpleNear(object.omega, {0, 0, 0}));

    // A needed change of 4 m/s with a limit of 1: exactly 1, a quarter of the way.
    object.velocity = {0, 0, 0};
    // 0.08 / 0.02 s = 4 m/s. The velocity had to be zeroed first: from the earlier 5 the change
    // would be only -1, which a limit of 1 does not cut.
    lump->localMatrix = SimpleTranslation(0.08f, 0, 0);
    // The result is 1 when a limit cut the change, and the output is the share applied: 1 / 4 =
    // 0.25.
    EXPECT_EQ(qv_Physics_DriveToLumpMatrix(&object, 1.0f, 0, &out_linear, &out_angular), 1);
    EXPECT_NEAR(out_linear, 0.25f, 1e-5f);
    EXPECT_TRUE(SimpleNear(object.velocity, {1, 0, 0}, 1e-5f));
}

TEST_F(SimpleObjectTest, MotionQueries) {
    QV::Lump* lump = ModelLump({{-1, -1, -1}, {1, 1, 1}});
    qvDynSimpleObject object;
    qv_DynSimpleObject_Attach(&object, 1000.0f, lump, nullptr);

    object.velocity = {6, 0, 8};
    // The speed is the vector's length, sqrt(36 + 64) = 10 m/s, times 2.23694.
    EXPECT_NEAR(qv_Physics_GetSpeedMPH(&object), 22.3694f, 1e-4f);

    object.velocity = {NAN, 1, 2};
    object.omega = {3, 4, 5};
    qv_Physics_ZeroVelocity(&object);
    EXPECT_TRUE(std::isnan(object.velocity.x)) << "multiplied by zero: NaN stays NaN";
    EXPECT_EQ(object.velocity.y, 0.0f);
    EXPECT_TRUE(SimpleNear(object.omega, {0, 0, 0}));

    // Body turned 90 degrees about y: a world spin about x is a body spin about z.
    object.worldMatrix = qvM34{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}}};
    // omega is kept in body axes. The body's z row is (1, 0, 0), so the world spin projects onto
    // it alone and gives (0, 0, 1).
    qv_Physics_SetWorldAngularVelocity(&object, {1, 0, 0});
    EXPECT_TRUE(SimpleNear(object.omega, {0, 0, 1}));
    qvV3 back;
    qv_Physics_GetWorldAngularVelocity(&object, &back);
    EXPECT_TRUE(SimpleNear(back, {1, 0, 0}));

    object.worldMatrix = SimpleTranslation(10, 0, 0);
    qvV3 centre;
    qv_Physics_GetShapeCentre(&object, &centre);
    EXPECT_TRUE(SimpleNear(centre, {10, 0, 0}, 1e-3f));

    // The same seed draws the same factors; each lies between min and max; the omega vector has the
    // length asked for.
    qv_Random_SetSeed(1234);
    qv_Physics_SetLinearVelocityRecursive(&object, 2.0f, 3.0f, {0, 1, 0});
    const float first = object.velocity.y;
    qv_Random_SetSeed(1234);
    qv_Physics_SetLinearVelocityRecursive(&object, 2.0f, 3.0f, {0, 1, 0});
    // The direction has length 1 along y, so velocity.y is the drawn factor itself. Equality also
    // shows that the call replaces the velocity; adding would have doubled it.
    EXPECT_EQ(object.velocity.y, first);
    EXPECT_GE(first, 2.0f);
    EXPECT_LE(first, 3.0f);
    // Clears the spin left from the axis check, so that the length measured comes from this call
    // alone.
    object.omega = {0, 0, 0};
    qv_Physics_OmegaRandomize(&object, 2.0f);
    EXPECT_NEAR(std::sqrt(qv_V3_Dot(object.omega, object.omega)), 2.0f, 1e-4f);

    const std::uint32_t hash = qv_Physics_GetStateHash(&object, 7);
    EXPECT_EQ(hash, qv_Physics_GetStateHash(&object, 7));
    object.mass += 1.0f;
    EXPECT_NE(hash, qv_Physics_GetStateHash(&object, 7));
}

TEST_F(SimpleObjectTest, RecursiveOperationsReachEveryJointedBody) {
    QV::Lump* root = BodyLump(1);
    QV::Lump* first = BodyLump(2);
    QV::Lump* second = BodyLump(3);
    QV::Lump* grandchild = BodyLump(4);
    ASSERT_EQ(qv_Physics_AddToWorld(world, root, nullptr, nullptr, 0), 0);
    ASSERT_EQ(qv_Physics_AttachChild(root, first, nullptr, nullptr, 0, -1), 0);
    ASSERT_EQ(qv_Physics_AttachChild(root, second, nullptr, nullptr, 0, -1), 0);
    ASSERT_EQ(qv_Physics_AttachChild(first, grandchild, nullptr, nullptr, 0, -1), 0);
    const std::vector<qvPhysicsObject*> all = {Body(root), Body(first), Body(second), Body(grandchild)};

    std::vector<qvPhysicsObject*> walked;
    // The walk is bounded by the root passed in and ends with null. Only the root's place is
    // checked below; the order of its descendants is left open.
    for (qvPhysicsObject* at = Body(root); at; at = qv_Physics_NextInHierarchy(Body(root), at)) walked.push_back(at);
    EXPECT_EQ(walked.size(), 4u);
    EXPECT_EQ(walked.front(), Body(root));

    qv_Physics_SetContactModeRecursive(Body(root), 2);
    // Equal minimum and maximum make the random factor exactly 1, so the exact comparison with 3
    // needs no seed.
    qv_Physics_AddAngularVelocityRecursive(Body(root), 1.0f, 1.0f, {0, 0, 3});
    for (qvPhysicsObject* body : all) {
        EXPECT_EQ(body->contactMode, 2);
        EXPECT_EQ(body->omega.z, 3.0f);
    }
    // This call also goes down the joints, though its name does not say so.
    qv_Physics_ZeroVelocity(Body(root));
    for (qvPhysicsObject* body : all) EXPECT_EQ(body->omega.z, 0.0f);

    qv_Physics_NumberChildren(Body(root));
    std::vector<std::uint32_t> numbers;
    // The chain alternates between lumps and bodies: the parent's body names the first child, and
    // each child's body names the next. Grandchildren are not on it, so two numbers are expected,
    // counted from 1.
    for (QV::Lump* child = Body(root)->firstChildLump; child; child = child->physicsObject->nextLump)
        numbers.push_back(child->lumpNumber);
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2}));

    qvPhysicsObject* body = Body(root);
    body->velocity = {1, 2, 3};
    body->omega = {4, 5, 6};
    qv_Physics_SaveMotion(body);
    EXPECT_EQ(body->savedOmega.y, 5.0f);
    qv_Physics_SetTuningValue(body, 0.25f);
    EXPECT_EQ(qv_Physics_GetTuningValue(body), 0.25f);
    // Stopping clears the saved motion along with the live one.
    qv_Physics_StopMotion(body);
    EXPECT_EQ(body->savedVelocity.x, 0.0f);
    EXPECT_EQ(body->velocity.x, 0.0f);
}

TEST(SimpleObjectAngles, HeadingPitchAndRollOfAxes) {
    const struct {
        qvV3 x, y, z;
        float pitch, roll;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 0},                               // level
        {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 180, 180},                         // on its roof, nose level
        {{1, 0, 0}, {0, 0.7071068f, -0.7071068f}, {0, 0.7071068f, 0.7071068f}, 45, 0},  // nose up
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, 0, 90},                             // on its side
    };
    for (const auto& c : cases) {
        // Signs are dropped, so 180 and -180 both pass and the direction of a turn is not pinned.
        // Pitch needs the y axis as well as z: on its roof the nose is level, and only the
        // downward y tells 180 from 0.
        EXPECT_NEAR(std::fabs(qv_Dyn_PitchOfAxes(c.y, c.z)), c.pitch, 1e-3f);
        EXPECT_NEAR(std::fabs(qv_Dyn_RollOfAxes(c.x, c.y, c.z)), c.roll, 1e-3f);
    }
}

}  // namespace
