// Bodies of parts that leave the car's body: the speed a loose part leaves with, its restitution and own
// substance, its mass and body at set-up, squeaks while it swings, and its rest matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/recorded/qv_LumpDynamicsListener.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/actions/PartBody.h"
#include "game/vehicles/structure/actions/PartBodyShape.h"
#include "game/vehicles/structure/actions/PartDetach.h"
#include "game/vehicles/structure/actions/PartEvents.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;

// The order matters in the second case. Levelled first, (0, -100, 50) becomes 50 m/s along z and
// is capped to 35. Capped first, its length of about 111.8 would shrink z to about 15.7, and the
// part would leave far too slowly.
TEST(PartBodyLaunch, ALoosePartNeverLeavesDownwardsNorFasterThanTheCapWhenItBounces) {
    const struct {
        const char* what;
        qvV3 velocity;
        float restitution;
        qvV3 expected;
    } cases[] = {
        {"50 m/s sideways leaves at 35 in the same direction", {30, 0, 40}, 0.5f, {21, 0, 28}},
        {"the downward part goes first, then the cap", {0, -100, 50}, 0.5f, {0, 0, 35}},
        {"slow enough: unchanged", {3, 4, 0}, 0.5f, {3, 4, 0}},
        {"a part that does not bounce keeps its speed", {30, 0, 40}, 0.0f, {30, 0, 40}},
    };
    for (const auto& k : cases) {
        // The cap scales the whole vector and so keeps its direction: (30, 0, 40) is 50 long, and
        // 35 / 50 = 0.7 gives (21, 0, 28). A restitution of 0 turns the cap off.
        const qvV3 v = Part_LaunchVelocity(k.velocity, k.restitution);
        EXPECT_NEAR(v.x, k.expected.x, 1e-4f) << k.what;
        EXPECT_NEAR(v.y, k.expected.y, 1e-4f) << k.what;
        EXPECT_NEAR(v.z, k.expected.z, 1e-4f) << k.what;
    }
}

// The distance from 1 is divided by the attenuator: (2 - 1) / 4 + 1 = 1.25 and (0.2 - 1) / 4 + 1 =
// 0.8. So a value on either side comes closer to 1 without crossing it.
TEST(PartBodyLaunch, RestitutionIsBroughtTowardsOne) {
    EXPECT_FLOAT_EQ(Part_AttenuateRestitution(2.0f, 4.0f), 1.25f);
    EXPECT_FLOAT_EQ(Part_AttenuateRestitution(0.2f, 4.0f), 0.8f);
    EXPECT_FLOAT_EQ(Part_AttenuateRestitution(1.0f, 4.0f), 1.0f);
    EXPECT_FLOAT_EQ(Part_AttenuateRestitution(0.2f, 0.0f), 0.2f) << "no attenuator: kept, no division by zero";
}

// The arguments are tried in order: the body's mass, the configured mass, then box volume times
// density, with 0 standing for "not given". The box has a volume of 2 x 1 x 0.5 = 1, so the
// density is the mass before the lower limit of 1.
TEST(PartBodyMass, TheBodyMassComesFromTheBodyTheConfigurationOrTheVolume) {
    const qvBox box{{0, 0, 0}, {2, 1, 0.5f}};
    EXPECT_FLOAT_EQ(Part_BodyMassFor(0, 0, box, 0.5f), 1.0f) << "0.5 from the volume, raised to 1.0";
    EXPECT_FLOAT_EQ(Part_BodyMassFor(0, 0, box, 4.0f), 4.0f);
    EXPECT_FLOAT_EQ(Part_BodyMassFor(0, 7, box, 4.0f), 7.0f);
    EXPECT_FLOAT_EQ(Part_BodyMassFor(3, 7, box, 4.0f), 3.0f);
}

// A door that may come off, on a body.
class PartBodyTest : public StructureTest {
protected:
    // The two welds are set up alike but for the door's weakness of 1, and only the door ends up
    // with a body of its own. The door's lump hangs below the body's, which must therefore be
    // added first.
    void SetUp() override {
        StructureTest::SetUp();
        const qvBox bodyBox{{-2, 0, -1}, {2, 1, 1}};
        const qvBox doorBox{{0, 0, 0}, {2, 1, 0.5f}};
        AddLump("body", nullptr, &bodyBox);
        AddLump("door", Lump("body"), &doorBox);
        ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/><PART name='door'>"
                       "<WELD PARTNER='body'>CWeldParameters:Set_Weakness(1)</WELD></PART></PART></ROOT>"),
                  0);
        door = Part("door");
    }
    CVehiclePart* door = nullptr;
};

TEST_F(PartBodyTest, APartThatMayComeOffGetsItsBodyAtSetUp) {
    ASSERT_EQ(door->detachable, 1);
    // Nothing in this test makes the body: it is there as soon as the structure is loaded.
    const qvPhysicsObject* body = door->lump->physicsObject;
    ASSERT_NE(body, nullptr) << "made by the structure's set-up";
    EXPECT_EQ(body->groupMasks[0], static_cast<std::uint32_t>(door->index));
    // The body uses the shape the tracker holds and not a copy, so the two pointers are equal.
    EXPECT_EQ(body->shape, door->shapeTracker.shape);
    const float volume = 2.0f * 1.0f * 0.5f;
    // The volume is 1, so the mass is the default density, or 1 if the density is lower.
    EXPECT_NEAR(door->bodyMass, std::fmax(volume * game->Damage_DefaultPartDensity, 1.0f), 0.05f);
    // The door carries no further parts here, so the figure for the whole assembly equals its own
    // mass.
    EXPECT_EQ(door->massFigure, door->bodyMass);
    EXPECT_EQ(door->attachmentLump, Lump("body"));
    EXPECT_EQ(Part("body")->lump->physicsObject, nullptr) << "a part that stays on has no body of its own";

    // A configured centre of mass is kept relative to the centre of the shape's box.
    door->parameters.CentreOfMass = {1.5f, 0.5f, 0.25f};
    Part_SetUpBody(door);
    const qvBox& bounds = door->shapeTracker.shape->bounds;
    // The offset is the configured point minus the middle of the box: for a shape from about 0 to
    // 2 along x the middle is near 1, so 1.5 gives about 0.5.
    EXPECT_NEAR(door->centreOffset.x, 1.5f - (bounds.min.x + bounds.max.x) * 0.5f, 1e-5f);
    EXPECT_EQ(door->lump->physicsObject, body) << "the body is kept; its shape replaced";
}

TEST_F(PartBodyTest, AMirroredPartMarksItsSubtreeMirroredAtBodySetUp) {
    // The handle is a bare lump without a part, so the marking must follow the lump tree and not
    // the list of parts.
    QV::Lump* handle = new QV::Lump("handle");
    door->lump->AppendChild(handle);
    EXPECT_EQ(door->lump->flags & QV::Lump::MIRRORED, 0u);
    Part_SetUpBody(door);
    EXPECT_EQ(door->lump->flags & QV::Lump::MIRRORED, 0u) << "a plain matrix marks nothing";
    QV::Lump* model = door->lump;
    qvM34 mirrored = model->localMatrix;
    // Turning round one axis row changes the matrix from right-handed to left-handed, which no
    // rotation can do. That is what the set-up looks for.
    for (float& x : mirrored.m[0]) x = -x;
    model->SetMatrix(mirrored);
    Part_SetUpBody(door);
    EXPECT_NE(model->flags & QV::Lump::MIRRORED, 0u);
    EXPECT_NE(handle->flags & QV::Lump::MIRRORED, 0u) << "and everything below it";
}

// The own substance has a simple life: the first call takes a slot, later calls change that slot,
// and the release gives it back. Slot 0 means that the part has none of its own.
TEST_F(PartBodyTest, APartsOwnSubstanceIsCountedMadeOnceAndFreed) {
    Part_ApplyRestitution(door, 0.7f);
    const int slot = door->substance;
    ASSERT_NE(slot, 0);
    EXPECT_EQ(door->lump->physicsObject->substance, slot);
    ASSERT_NE(qv_Substance_Get(slot), nullptr);
    EXPECT_FLOAT_EQ(qv_Substance_Get(slot)->restitution, 0.7f);
    EXPECT_EQ(std::strlen(door->substanceName.data()), 8u) << "eight hexadecimal digits of a counted identity";
    Part_ApplyRestitution(door, 0.9f);
    EXPECT_EQ(door->substance, slot) << "changed, not made again";
    EXPECT_FLOAT_EQ(qv_Substance_Get(slot)->restitution, 0.9f);
    Part_ReleaseSubstance(door);
    EXPECT_EQ(door->substance, 0);
    EXPECT_EQ(qv_Substance_Get(slot), nullptr);
    // The body goes back to slot 0 together with the part; otherwise it would still name a slot
    // that has been freed.
    EXPECT_EQ(door->lump->physicsObject->substance, 0);
}

// The spin is placed between the two thresholds as t, from 0 to 1, and volume and pitch follow it.
// At 4, between 2 and 6, t is 0.5: halfway from -20 to 0 is -10 decibels, a gain of 10^(-10/20) =
// 0.316, and halfway from -12 to 12 semitones is 0, a factor of 1. At t = 1 the 12 semitones
// double the pitch.
TEST_F(PartBodyTest, TheSqueakGrowsWithTheSpin) {
    // The local reference has the same name as the fixture's pointer and hides it, hence the
    // "this->".
    CGameParameters& game = *this->game;
    game.JointedPartSounds_MinSqueakOmega = 2;
    game.JointedPartSounds_MaxSqueakOmega = 6;
    game.JointedPartSounds_MinSqueakVolume = -20;
    game.JointedPartSounds_MaxSqueakVolume = 0;
    game.JointedPartSounds_MinSqueakPitch = -12;
    game.JointedPartSounds_MaxSqueakPitch = 12;
    const PartSqueakSound at4 = Part_SqueakSoundAt(4.0f, game);
    EXPECT_FLOAT_EQ(at4.t, 0.5f);
    EXPECT_NEAR(at4.gain, 0.316228f, 1e-5f);
    EXPECT_FLOAT_EQ(at4.pitchFactor, 1.0f);
    const PartSqueakSound fast = Part_SqueakSoundAt(100.0f, game);
    EXPECT_FLOAT_EQ(fast.t, 1.0f) << "at most the loudest";
    EXPECT_FLOAT_EQ(fast.gain, 1.0f);
    EXPECT_FLOAT_EQ(fast.pitchFactor, 2.0f);
    game.JointedPartSounds_MaxSqueakOmega = 2;
    EXPECT_FLOAT_EQ(Part_SqueakSoundAt(3.0f, game).t, 1.0f) << "equal thresholds: no division by zero";
}

TEST_F(PartBodyTest, ASwingingPartSqueaksAtItsTimeOnly) {
    game->JointedPartSounds_MinSqueakGap = 1000;
    game->JointedPartSounds_MaxSqueakGap = 3000;
    game->JointedPartSounds_MinSqueakOmega = 2;
    qv_Time_SetMechanicsMs(5000);
    qvPhysicsObject* body = door->lump->physicsObject;
    // A spin of 4 is above the least spin of 2, so in the first check only the time holds the
    // squeak back.
    qv_Physics_SetWorldAngularVelocity(body, {0, 4, 0});
    door->nextSqueakTime = 6000;
    Part_Squeak(door);
    EXPECT_EQ(door->nextSqueakTime, 6000) << "before its time nothing happens";
    qv_Time_SetMechanicsMs(6000);
    Part_Squeak(door);
    // The next time is the present 6000 plus a gap between 1000 and 3000, so it is checked as a
    // range.
    EXPECT_GE(door->nextSqueakTime, 7000);
    EXPECT_LE(door->nextSqueakTime, 9000);
    const std::int32_t next = door->nextSqueakTime;
    qv_Physics_SetWorldAngularVelocity(body, {0, 1, 0});
    // The clock now stands exactly at the due time, so only the slow spin of 1 can keep the part
    // silent.
    qv_Time_SetMechanicsMs(next);
    Part_Squeak(door);
    // The due time is not moved on for a slow part, so it can squeak as soon as it spins fast
    // enough.
    EXPECT_EQ(door->nextSqueakTime, next) << "too slow to squeak";
}

// Each part on the way up is shifted along a different axis, the door by 2 in x, the body by 3 in
// y and the root by 5 in z. Without any rotation the shifts simply add, so a step left out would
// show as a 0 in its own column.
TEST_F(PartBodyTest, TheRestMatrixFollowsRestMatricesUpToABodyInTheWorld) {
    qv_M34_SetIdentity(&door->restLocalMatrix);
    door->restLocalMatrix.m[3][0] = 2.0f;
    CVehiclePart* body = Part("body");
    qv_M34_SetIdentity(&body->restLocalMatrix);
    body->restLocalMatrix.m[3][1] = 3.0f;
    qv_M34_SetIdentity(&Root()->restLocalMatrix);
    Root()->restLocalMatrix.m[3][2] = 5.0f;
    // The door's own body is not in a world: the walk goes on up the rest matrices.
    const qvM34 rest = Part_GetRestWorldMatrix(door);
    EXPECT_FLOAT_EQ(rest.m[3][0], 2.0f);
    EXPECT_FLOAT_EQ(rest.m[3][1], 3.0f);
    EXPECT_FLOAT_EQ(rest.m[3][2], 5.0f);
}

}  // namespace

namespace {

// A door carrying a handle (which may come off too) and a mirror that has come off already.
class PartBodyShapeTest : public StructureTest {
protected:
    // The handle's box is 0.5 wide and starts at 1.5, so it ends at x = 2, level with the door's
    // edge, and adds nothing to the width. The mirror has the same box but is marked as detached
    // by hand.
    void SetUp() override {
        StructureTest::SetUp();
        const qvBox bodyBox{{-2, 0, -1}, {2, 1, 1}};
        const qvBox doorBox{{0, 0, 0}, {2, 1, 0.5f}};
        const qvBox handleBox{{0, 0, 0}, {0.5f, 0.5f, 0.5f}};
        AddLump("body", nullptr, &bodyBox);
        AddLump("door", Lump("body"), &doorBox);
        QV::Lump* handle = AddLump("handle", Lump("door"), &handleBox);
        handle->SetPosition({1.5f, 0, 0});
        AddLump("mirror", Lump("door"), &handleBox);
        const std::string weld = "CWeldParameters:Set_Weakness(1)";
        ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/><PART name='door'>"
                       "<WELD PARTNER='body'>" + weld + "</WELD><PART name='handle'><WELD PARTNER='door'>" + weld +
                       "</WELD></PART><PART name='mirror'><WELD PARTNER='door'>" + weld + "</WELD></PART></PART></PART>"
                       "</ROOT>"),
                  0);
        door = Part("door");
        // Round masses replace the ones found at set-up, so that the sums in the tests can be
        // worked out by hand.
        door->bodyMass = 4.0f;
        Part("handle")->bodyMass = 1.0f;
        Part("mirror")->detached = 1;
    }
    // The forms of a shape are a linked list, so they are counted by walking it; an empty list
    // gives 0.
    int Forms(const qvShape* shape) {
        int count = 0;
        for (const qvForm* form = shape->forms; form; form = form->next) ++count;
        return count;
    }
    CVehiclePart* door = nullptr;
};

TEST_F(PartBodyShapeTest, TheBodyShapeCarriesThePartsThatMoveWithIt) {
    float mass = 0.0f;
    qvV3 centre{};
    std::uint32_t flags = 0;
    // Besides returning the shape, the call gives it to the door's body and updates the door's
    // mass figure. The caller receives a reference of its own, which it gives back at the end.
    qvShape* shape = Part_BuildBodyShape(door, &mass, &centre, &flags);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(Forms(shape), 1) << "the handle's hull merged into the door's; the loose mirror left out";
    EXPECT_FLOAT_EQ(mass, 5.0f) << "the door's 4 and the handle's 1";
    // The door's centre (1, 0.5, 0.25) weighs 4, the handle's (1.5 + 0.25, 0.25, 0.25) weighs 1.
    EXPECT_NEAR(centre.x, (4.0f * 1.0f + 1.75f) / 5.0f, 0.02f);
    // The weighted centre is (4 x 1 + 1 x 1.75) / 5 = 1.15 along x and (4 x 0.5 + 1 x 0.25) / 5 =
    // 0.45 along y. With the loose mirror counted in, neither the mass nor the centre would fit.
    EXPECT_NEAR(centre.y, (4.0f * 0.5f + 0.25f) / 5.0f, 0.02f);
    EXPECT_FLOAT_EQ(door->massFigure, 5.0f);
    const qvPhysicsObject* body = door->lump->physicsObject;
    EXPECT_EQ(body->shape, shape);
    EXPECT_FLOAT_EQ(body->mass, 5.0f);
    EXPECT_NE(flags & kQvPhysWakeOnForce, 0u);
    // The part keeps a copy of the body's inertia, which must be renewed whenever the shape is
    // rebuilt.
    EXPECT_EQ(door->inertiaCopy.x, body->inertia.x);
    EXPECT_NEAR(shape->bounds.max.x, 2.0f, 1e-3f);
    // Gives back only this test's reference; the body still uses the shape.
    shape->Release();
}

TEST_F(PartBodyShapeTest, PreparingABodyNeedsAShapeAndReusesABodysShape) {
    CVehiclePart* handle = Part("handle");
    // Takes the handle's shape away, so that the preparation has nothing to make a body from. It
    // must then return false and leave the mass alone.
    CollisionShapeTracker_Destroy(&handle->shapeTracker);
    const float before = handle->bodyMass;
    EXPECT_FALSE(Part_PrepareBody(handle, 34, nullptr, false, false, false)) << "no current shape";
    EXPECT_EQ(handle->bodyMass, before);

    door->bodyMass = 0.0f;
    // The -1 can't be mistaken for a result: the call must overwrite it with the door's own 0.3.
    float restitution = -1.0f;
    door->parameters.Restitution = 0.3f;
    ASSERT_TRUE(Part_PrepareBody(door, 34, &restitution, false, true, false));
    EXPECT_FLOAT_EQ(door->lump->physicsObject->mass, kPartDefaultBodyMass) << "a body without a mass weighs 10";
    EXPECT_FLOAT_EQ(restitution, 0.3f);
    // The preparation does not build the combined shape itself but marks it as out of date.
    EXPECT_EQ(door->shapeStale, 1) << "the body shape is rebuilt later";
    // Preparing a body also sets the time of its first squeak.
    EXPECT_GT(door->nextSqueakTime, 0);
}

}  // namespace

namespace {

// A car body in the world moving at 50 m/s, with a door (carrying a handle) that may come off.
class PartDetachTest : public StructureTest {
protected:
    // The car's velocity of (30, 0, 40) is 50 m/s, above the cap of 35, so a bouncing part must be
    // slowed when it leaves. The attenuator of 4 gives restitutions that are easy to work out.
    void SetUp() override {
        StructureTest::SetUp();
        Vehicles_SetRace(&race);
        const qvBox bodyBox{{-2, 0, -1}, {2, 1, 1}};
        const qvBox doorBox{{0, 0, 0}, {2, 1, 0.5f}};
        const qvBox handleBox{{0, 0, 0}, {0.5f, 0.5f, 0.5f}};
        AddLump("body", nullptr, &bodyBox);
        AddLump("door", Lump("body"), &doorBox);
        AddLump("handle", Lump("door"), &handleBox);
        const std::string weld = "CWeldParameters:Set_Weakness(1)";
        ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/><PART name='door'>"
                       "<WELD PARTNER='body'>" + weld + "</WELD><PART name='handle'><WELD PARTNER='door'>" + weld +
                       "</WELD></PART></PART></PART></ROOT>"),
                  0);
        door = Part("door");
        PutCarInWorld()->velocity = {30, 0, 40};
        game->Damage_RestitutionAttenuator = 4.0f;
    }
    void TearDown() override {
        // The loose door's lump left the model's tree: its body goes before the physics does.
        for (QV::Lump* lump : {door->lump, Part("handle")->lump}) {
            // A lump may be gone or have no body, and both are passed over. A body in a world is
            // taken out of it before it is destroyed, so the world keeps no pointer to it.
            if (!lump || !lump->physicsObject) continue;
            if (lump->physicsObject->world) qv_Physics_RemoveFromWorld(lump, ~0u);
            qv_Lump_DestroyPhysics(lump, true);
        }
        Vehicles_SetRace(nullptr);
        StructureTest::TearDown();
    }
    // Returns -1 when the part has no substance in its slot, which no test here expects, so a
    // missing substance fails the comparison instead of crashing.
    float SubstanceRestitution(const CVehiclePart* part) {
        const qvSubstance* substance = qv_Substance_Get(part->substance);
        return substance ? substance->restitution : -1.0f;
    }

    qv_vehicle_test::TestRace race;
    CVehiclePart* door = nullptr;
};

TEST_F(PartDetachTest, ABouncingPartLeavesWithTheCarsMotionCappedAndItsRestitutionSoftened) {
    // The restitution is looked for in the parts that leave with the door too: the value of 2 is
    // set on the handle, yet it ends up, softened, in the door's substance.
    Part("handle")->parameters.Restitution = 2.0f;  // the door itself sets none: attenuated
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f));
    EXPECT_EQ(door->detached, 1);
    // Coming off breaks the weld as well as setting the detached mark; the two must agree.
    EXPECT_EQ(door->welds[0]->broken, 1);
    const qvPhysicsObject* body = door->lump->physicsObject;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->world, world) << "in the car's world";
    EXPECT_NEAR(body->velocity.x, 21.0f, 1e-3f) << "50 m/s capped at 35, same direction";
    EXPECT_NEAR(body->velocity.z, 28.0f, 1e-3f);
    EXPECT_FLOAT_EQ(SubstanceRestitution(door), 1.25f) << "(2 - 1) / 4 + 1";
    EXPECT_FALSE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f)) << "already loose";
}

// In a networked race a part's body is recorded, and its lump tells the rewind that the car's damage log
// takes the part back on when the world goes back before it came off: a fallen part must not keep the
// world from going back to the steps that late controls changed.
TEST_F(PartDetachTest, InANetworkedRaceAFallenPartDoesNotHoldTheWorldBack) {
    EXPECT_EQ(door->lump->dynamicsListener, nullptr) << "outside a networked race the body is not recorded";
    // An existing body would be kept by the set-up. It is destroyed so that a new one is made
    // while the race is networked.
    qv_Lump_DestroyPhysics(door->lump, true);
    race.networked = true;
    Part_SetUpBody(door);
    ASSERT_NE(door->lump->physicsObject, nullptr);
    EXPECT_NE(door->lump->physicsObject->flags & kQvPhysRecordState, 0u);
    qvLumpDynamicsListener* listener = door->lump->dynamicsListener;
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(listener->LeavesWorldInRewindTo(door->lump, 400));
    race.networked = false;
    // The same listener now answers no: it asks for the race's state at each call and does not
    // remember how it was when the body was made.
    EXPECT_FALSE(listener->LeavesWorldInRewindTo(door->lump, 400)) << "no damage log outside a networked race";
}

// The door's own value is used as it stands: attenuated, 0.2 would have become 0.8. The velocity
// passed in takes the place of the car's motion, so z is 5 and not 45, and the fall of 10 is
// levelled to 0.
TEST_F(PartDetachTest, APartWithItsOwnRestitutionKeepsItAndADownwardThrowIsLevelled) {
    door->parameters.Restitution = 0.2f;
    const qvV3 thrown{0, -10, 5};
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, &thrown, false, 0, 1.0f));
    EXPECT_FLOAT_EQ(SubstanceRestitution(door), 0.2f);
    const qvPhysicsObject* body = door->lump->physicsObject;
    EXPECT_FLOAT_EQ(body->velocity.y, 0.0f);
    EXPECT_FLOAT_EQ(body->velocity.z, 5.0f);
}

TEST_F(PartDetachTest, AShortLivedPieceIsPutToRestAndAPartOfALoosePartStays) {
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, kDetachMode_ShortLived, 1.0f));
    const qvPhysicsObject* body = door->lump->physicsObject;
    // Both marks are set at once, so the piece does not move on with the car's 50 m/s.
    EXPECT_EQ(body->frozen, 1);
    EXPECT_EQ(body->atRest, 1);
    EXPECT_EQ(door->substance, 0) << "no bounce for a piece that is put to rest";
    // The handle's parent has left: in live play the handle cannot leave it, and keeps its weld.
    CVehiclePart* handle = Part("handle");
    // The weld is broken by hand first, to show that the refused detach mends it: a part that
    // stays must not be left with a broken weld.
    handle->welds[0]->broken = 1;
    EXPECT_FALSE(VehiclePart_Detach(handle, nullptr, nullptr, false, 0, 1.0f));
    EXPECT_EQ(handle->detached, 0);
    EXPECT_EQ(handle->welds[0]->broken, 0);
}

TEST_F(PartDetachTest, ALoosePartIsMarkedLooseAndStartsAFreshImpactRecord) {
    // A hit the door took while on the car is forgotten: the loose door's record starts afresh.
    CVehicle* other = NewVehicle("Hitter");
    door->impactDetails->attackerVehicle = other;
    // The hit is dated now, so it is not yet out of its window: it must go because the door comes
    // off, not because it is old.
    door->impactDetails->time = qv_Time_GetMechanicsMs();
    door->impactDetails->window = 100;
    door->parameters.CentreOfMass = {};
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f));
    EXPECT_EQ(Lump_OwnerSubKind(door->lump), kLumpSubKind_DetachedPart) << "collision attribution reads it";
    ASSERT_NE(door->impactDetails, nullptr);
    EXPECT_NE(door->impactDetails->attackerVehicle, other);
    // The new record takes the window for inherited contact with the world from the parameters, in
    // place of the 100 set above.
    EXPECT_EQ(door->impactDetails->window, game->Damage_InheritedWorldCollisionGap);
    EXPECT_FLOAT_EQ(ImpactDetails_GetBlame(door->impactDetails.get()), -1.0f) << "wholly the victim";
    EXPECT_FLOAT_EQ(door->lump->physicsObject->omega.x, 0.0f) << "the car was not spinning: neither is the part";
}

// The budget is charged only after the body has been made. A failed attempt must leave it at 1,
// and the real one then brings it to 0.
TEST_F(PartDetachTest, DebrisTakesAUnitOfTheCarsBudget) {
    vehicle->loosePieceBudget = 1;
    // A detach that cannot make the body takes nothing from the budget.
    qvShape* shape = door->shapeTracker.shape;
    // Without a current shape no body can be prepared, so the detach fails. The pointer is kept in
    // a local and put back afterwards, so the tracker still has its shape.
    door->shapeTracker.shape = nullptr;
    EXPECT_FALSE(Part_Detach(door, nullptr, nullptr, 1.0f, false, kDetachMode_Debris));
    door->shapeTracker.shape = shape;
    EXPECT_EQ(vehicle->loosePieceBudget, 1);
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, kDetachMode_Debris, 1.0f));
    EXPECT_EQ(door->lump->physicsObject->frozen, 0) << "lasting debris, thrown with the car's motion";
    EXPECT_EQ(vehicle->loosePieceBudget, 0);
}

TEST_F(PartDetachTest, DebrisPastTheCarsBudgetIsPutToRestAtOnce) {
    vehicle->loosePieceBudget = 0;
    // An empty budget does not refuse the detach: the door still comes off, but comes to rest at
    // once, and the budget stays at 0 instead of going below it.
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, kDetachMode_Debris, 1.0f));
    EXPECT_EQ(door->lump->physicsObject->frozen, 1);
    EXPECT_EQ(door->lump->physicsObject->atRest, 1);
    EXPECT_EQ(vehicle->loosePieceBudget, 0);
}

// The network damage log's entries, as the log is handed them.
struct LoggedEntry {
    int kind;
    void* object;
    std::vector<std::uint8_t> bytes;
};
// Keeps the object pointer as well as the bytes, because the bytes do not say which part they are
// about.
class ListLog : public IVehicleDamageLog {
public:
    explicit ListLog(std::vector<LoggedEntry>* out) : entries(out) {}
    void Add(int kind, void* object, const void* item, std::uint32_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(item);
        entries->push_back({kind, object, std::vector<std::uint8_t>(bytes, bytes + size)});
    }
    std::int32_t GetTime() const override { return 0; }
    void Rewind(std::int32_t) override {}
    std::vector<LoggedEntry>* entries;
};

// Goes once round the life of a part event: register the types, take the door off by a replay
// step, record its way back, play the first step backwards and unregister. The order matters,
// because the recording and the replay both need the types to be registered.
TEST_F(PartDetachTest, ComingOffAndGoingBackAreRecordedForTheReplayAndTheNetworkAndReplayBothWays) {
    qv_AR_ReleaseRing();
    ASSERT_EQ(qv_AR_AllocateRing(100000), 0);
    qv_AR_RecordSwitchOn();
    const int before = qv_AR_GetSessionTypeCount();
    PartEvents_Register();
    // The count is compared with the one taken before, since other types may already be registered
    // in the session.
    EXPECT_EQ(qv_AR_GetSessionTypeCount(), before + 2);
    struct Expected {
        int index;
        const char* name;
        std::uint32_t size;
    };
    // The replay keeps its items in 4-byte blocks: the 2-byte detach item takes one.
    for (const Expected& e :
         {Expected{kPartEventType_Detaching, "Detaching", 4}, Expected{kPartEventType_Jointing, "Jointing", 16}}) {
        const qvARSessionType* type = PartEvents_GetType(e.index);
        ASSERT_NE(type, nullptr) << e.name;
        EXPECT_STREQ(type->name, e.name);
        EXPECT_EQ(type->item_size, e.size) << e.name;
        EXPECT_EQ(type->flags, 0u) << e.name;
        EXPECT_EQ(type->reverse_mode, 5) << e.name;
        EXPECT_EQ(type->search_window_ms, 500000) << e.name;
        EXPECT_NE(type->blend, nullptr) << e.name;
    }
    race.networked = true;
    std::vector<LoggedEntry> entries;
    vehicle->damageLog = std::make_unique<ListLog>(&entries);
    qvARSessionType* detaching = PartEvents_GetType(kPartEventType_Detaching);

    // A replay forwards over a detach takes the door off; coming off live, it records itself.
    const std::uint8_t off[2] = {1, 0};
    // The item's first byte says whether the part is off. The weight of 1 plays it forwards, and
    // the detach it causes goes through the same path as a live one, so it files its own record.
    detaching->apply(detaching, off, nullptr, door, 1.0f);
    EXPECT_EQ(door->detached, 1);
    EXPECT_EQ(Structure().rebuildRequest, 1) << "the car's collision shape drops the door's form";
    EXPECT_EQ(detaching->items_recorded, 1u);
    // Picks out the detach entries, because other kinds may be filed in the same log on the way.
    const auto detachEntries = [&entries]() {
        std::vector<LoggedEntry> out;
        for (const LoggedEntry& entry : entries) {
            if (entry.kind == kDamageLogKind_Detach) out.push_back(entry);
        }
        return out;
    };
    ASSERT_EQ(detachEntries().size(), 1u);
    EXPECT_EQ(detachEntries()[0].object, door);
    EXPECT_EQ(detachEntries()[0].bytes, (std::vector<std::uint8_t>{1, 0}));

    // Going back records whether the body had come to rest.
    door->lump->physicsObject->frozen = 1;
    PartEvents_RecordPutBack(door);
    ASSERT_EQ(detachEntries().size(), 2u);
    // The first byte is 0 for a part that is back on the car, the second 1 because its body was
    // frozen. The detach above gave the opposite pair.
    EXPECT_EQ(detachEntries()[1].bytes, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(detaching->items_recorded, 2u);

    // Backwards over the detach: the door is repaired at once and put back on the car in its first step.
    detaching->blend(detaching, off, nullptr, door, -1.0f);
    // The item was the same {1, 0} as before; only the weight of -1 turned it into putting the
    // part back.
    EXPECT_EQ(door->detached, 0);
    EXPECT_EQ(door->repairTime, 0) << "the repair ends with the part back";
    EXPECT_EQ(door->lump->parent, Lump("body"));
    EXPECT_EQ(door->lump->physicsObject->world, nullptr) << "its body is out of the world";
    // The weld must hold again, or the door would be on the car with nothing keeping it there.
    EXPECT_EQ(door->welds[0]->broken, 0);

    // The log writes into a local vector of this test, so it is removed before that vector goes
    // out of scope.
    vehicle->damageLog.reset();
    PartEvents_Unregister();
    EXPECT_EQ(PartEvents_GetType(kPartEventType_Detaching), nullptr);
    EXPECT_EQ(qv_AR_GetSessionTypeCount(), before);
    PartEvents_RecordDetach(door);  // without the types: nothing, and no crash
    // The recorder is shared by the whole program, so it is switched off again for the tests that
    // follow.
    qv_AR_RecordSwitchOff();
}

}  // namespace
