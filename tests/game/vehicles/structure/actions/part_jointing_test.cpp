// Jointing and putting parts back: the weakness order, the dynamics joint each kind builds, hanging a part
// on its joint, the return of jointed and detached parts during a repair, the repair steps of the vehicle
// step, and the replay of the jointed-part tracker's items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/joints/qv_DynJointLimits.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/CWeldJoint.h"
#include "game/vehicles/structure/welds/JointSetUp.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/actions/PartBody.h"
#include "game/vehicles/structure/actions/PartEvents.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/actions/PartJointing.h"
#include "game/vehicles/structure/welds/PartWelds.h"
#include "game/vehicles/car/VehicleShared.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;
using qv_vehicle_test::TestRace;

// The crash sound category of a swinging part's squeak.
constexpr int kSqueakCategory = 4;

// A weakness of 0 stands for none given and goes behind any real one, so 5 comes before 0 although
// it is larger. Equal values give false both ways, as a sort needs from its comparison.
TEST(JointWeakness, JointsWithoutWeaknessSortLast) {
    const struct {
        float a, b;
        bool before;
    } cases[] = {{0, 5, false}, {5, 0, true}, {3, 5, true}, {5, 3, false}, {0, 0, false}, {4, 4, false}};
    for (const auto& k : cases) EXPECT_EQ(Joint_WeaknessBefore(k.a, k.b), k.before) << k.a << " " << k.b;
}

// Every crash sound the parts request is held (at any intensity).
class EverySound : public ICrashSoundsDefinition, public ICrashSoundsLevel {
public:
    // The counting calls do nothing because the object is a member of the fixture, which decides
    // how long it lives. A release that deleted it would free part of the fixture.
    void AddRef() override {}
    void Release() override {}
    // One object plays both the definition and its level, so a lookup succeeds for every category.
    // Whether a sound is pending then depends on the part code under test and not on sound data.
    ICrashSoundsLevel* FindLevel(int, int, float, CrashSoundParameterBlock*) override { return this; }
    bool HasSound(int, int, float) override { return true; }
    void SetFallback(ICrashSoundsDefinition*) override {}
    bool HasSamples() const override { return true; }
    bool IsContinuous() const override { return false; }
    bool IsReplayAttached() const override { return false; }
    float GetThreshold() const override { return 0.0f; }
};

// The events a part posts.
class EventLog : public IVehiclePartObserver {
public:
    void OnPartEvent(CVehiclePart*, const PartEvent& event) override { kinds.push_back(event.kind); }
    // Only the kind of each event is kept, in the order posted. Counts run over the whole test and
    // are not reset between steps, unlike the list that Sounds() empties.
    int Count(int kind) const { return static_cast<int>(std::count(kinds.begin(), kinds.end(), kind)); }
    std::vector<int> kinds;
};

// A car body in the world; a lid on the body that hangs on one of three hinges of its weld (weakness 3, 4
// and 5; the first with a torque weakness of 7), its hinge line 0.5 to the side of the lid's origin; a door
// that may come off.
class PartJointingTest : public StructureTest {
protected:
    // The clock, the race and its default sounds are put in place before the car is loaded. The
    // pointers into the structure (lid, door and set) are fetched only after PostLoadSetup, and
    // the observers go on last, so that the logs hold just what the tests cause.
    void SetUp() override {
        StructureTest::SetUp();
        savedTime = qv_Time_GetMechanicsMs();
        qv_Time_SetMechanicsMs(savedTime + 10000);  // a repair begun at time 0 would read as none
        Vehicles_SetRace(&race);
        race.defaultCrashSounds = &sounds;
        CrashSounds_SwitchOn();
        car = PutCarInWorld();
        const qvBox bodyBox{{-2, 0, -1}, {2, 1, 1}};
        const qvBox lidBox{{-0.5f, 0, -0.5f}, {0.5f, 0.1f, 0.5f}};
        const qvBox doorBox{{0, 0, 0}, {2, 1, 0.5f}};
        AddLump("body", nullptr, &bodyBox);
        AddLump("lid", Lump("body"), &lidBox)->SetPosition({0.5f, 1.0f, 0.0f});
        AddLump("door", Lump("body"), &doorBox);
        std::string hinges;
        // The joint location (1, 1, 0) and the lid's origin (0.5, 1, 0) give the lid an anchor of
        // (0.5, 0, 0) in its own frame. Limits of -10 and 80 span 90 degrees, so half the range is
        // 45. Weakness rises with the index: h0 has 3, h1 has 4 and h2 has 5.
        for (int i = 0; i < 3; ++i) {
            hinges += "<JOINT NAME='h" + std::to_string(i) + "'>CWeldJointParameters:Set_Hinge(true) "
                      "CWeldJointParameters:Set_JointAxis(0, 0, 1) CWeldJointParameters:Set_JointLocation(1, 1, 0) "
                      "CWeldJointParameters:Set_MinLimit(-10) CWeldJointParameters:Set_MaxLimit(80) "
                      "CWeldJointParameters:Set_Weakness(" + std::to_string(3 + i) + ")" +
                      (i == 0 ? " CWeldJointParameters:Set_TorqueWeakness(7)" : "") + "</JOINT>";
        }
        ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/>"
                       "<PART name='lid'><WELD PARTNER='body'>" + hinges + "</WELD></PART>"
                       "<PART name='door'><WELD PARTNER='body'>CWeldParameters:Set_Weakness(1)</WELD></PART>"
                       "</PART></ROOT>"),
                  0);
        Structure().PostLoadSetup();
        lid = Part("lid");
        door = Part("door");
        set = lid->welds[0]->jointSet.get();
        VehiclePart_AddObserver(lid, &lidEvents);
        VehiclePart_AddObserver(door, &doorEvents);
        // The tests below rely on these figures: a jointed part has 2 seconds to swing shut and a
        // detached one 4 seconds to fly back.
        game->MaxJointedRealignTime = 2.0f;
        game->MaxDetachedRealignTime = 4.0f;
        game->IdealDetachedRealignSpeed = 10.0f;
        game->MaxDetachedRealignSpeed = 40.0f;
    }
    // The observers, the sounds and the race are members of the fixture, so they are unhooked
    // while parts and fixture still exist. The rewind flag and the clock are global and would
    // carry over into later tests if they were not put back.
    void TearDown() override {
        VehiclePart_RemoveObserver(lid, &lidEvents);
        VehiclePart_RemoveObserver(door, &doorEvents);
        Damage_SetRewindRunning(false);
        CrashSounds_SwitchOffAll();
        Vehicles_SetRace(nullptr);
        StructureTest::TearDown();
        qv_Time_SetMechanicsMs(savedTime);
    }
    // The categories of the crash sounds requested since the last call.
    std::vector<int> Sounds() {
        CrashSounds& pending = Structure().crashSounds;
        std::vector<int> categories;
        for (int i = 0; i < pending.pending; ++i) categories.push_back(pending.events[static_cast<std::size_t>(i)].category);
        pending.pending = 0;
        return categories;
    }
    // The lid hangs on its first hinge, well away from its rest place, spinning slower than its flap spin,
    // its repair begun 500 ms ago.
    qvPhysicsObject* SwingLidOpen() {
        EXPECT_TRUE(JointSet_Select(set, 0, true));
        qvPhysicsObject* body = lid->lump->physicsObject;
        qv_M34_SetIdentity(&body->worldMatrix);
        // A quarter turn about x: the body's y axis now points along world z and its z axis along
        // negative y. With no spin of its own against a flap spin of 2, the lid has speed to gain,
        // and 500 ms is well inside the 2 seconds allowed.
        body->worldMatrix.m[1][1] = 0.0f, body->worldMatrix.m[1][2] = 1.0f;
        body->worldMatrix.m[2][1] = -1.0f, body->worldMatrix.m[2][2] = 0.0f;
        body->omega = {};
        lid->flapSpin = 2.0f;
        lid->flapAxis = {0, 0, 1};
        lid->repairTime = qv_Time_GetMechanicsMs() - 500;
        return body;
    }
    // A part on the car hangs its lump under the body's lump and has no physics body in a world.
    // The body object may still exist, so being out of the world is what counts, not a null
    // pointer.
    bool OnTheCar(const CVehiclePart* part) {
        const qvPhysicsObject* body = part->lump->physicsObject;
        return part->lump->parent == Lump("body") && (!body || !body->world);
    }
    qvV3 Where(const CVehiclePart* part) {
        const qvM34& m = part->lump->physicsObject->worldMatrix;
        return {m.m[3][0], m.m[3][1], m.m[3][2]};
    }
    CWeldJoint* Hinge(int i) { return set->joints[static_cast<std::size_t>(i)].get(); }

    TestRace race;
    EverySound sounds;
    EventLog lidEvents;
    EventLog doorEvents;
    qvPhysicsObject* car = nullptr;
    CVehiclePart* lid = nullptr;
    CVehiclePart* door = nullptr;
    WeldJointSet* set = nullptr;
    std::int32_t savedTime = 0;
};

// The lid is first put somewhere it does not belong, and the joint must then move it without
// turning it. After that the test looks at the joint the physics holds: its states, its limit and
// its two breaking thresholds.
TEST_F(PartJointingTest, AHingeIsBuiltFromItsSetUpWithItsBreakingLimitsAndPlacesTheLidOnThePivot) {
    CWeldJoint* hinge = Hinge(0);
    ASSERT_EQ(hinge->kind, kWeldJoint_Hinge);
    ASSERT_EQ(hinge->body1Lump, lid->lump);
    ASSERT_EQ(hinge->body2Lump, model.get()) << "the lid hangs from the car's body";
    // The lid's body turned a quarter about the hinge axis and moved away: activation brings its own
    // anchor (0.5, 0, 0 in its frame) onto the pivot and keeps the rotation.
    qvPhysicsObject* body = lid->lump->physicsObject;
    qvM34 turned;
    qv_M34_SetIdentity(&turned);
    turned.m[0][0] = 0.0f, turned.m[0][1] = 1.0f, turned.m[1][0] = -1.0f, turned.m[1][1] = 0.0f;
    turned.m[3][0] = 7.0f, turned.m[3][1] = 3.0f;
    // The lump is made absolute first so that the matrix set next is taken as a world matrix and
    // not as one relative to the car's body. The physics body gets the same matrix, so lump and
    // body agree before activation.
    lid->lump->MakeWorldAbsolute();
    lid->lump->SetMatrix(turned);
    body->worldMatrix = turned;
    ASSERT_TRUE(Joint_Activate(hinge, lid));

    qvPhysicsJoint* joint = nullptr;
    ASSERT_TRUE(qv_Physics_GetJoint(lid->lump, model.get(), &joint));
    EXPECT_EQ(qv_Joint_LinearState(*joint), 3);
    EXPECT_EQ(qv_Joint_AngularState(*joint), 2) << "a hinge";
    qv_structure_test::ExpectNear(joint->anchorA, hinge->ownAnchor);
    ASSERT_NE(joint->limits, nullptr);
    // The limit is stored as the cosine of the half range, which is in degrees here: 45 degrees
    // gives about 0.7071.
    EXPECT_NEAR(joint->limits->value1, std::cos(hinge->halfRange * 0.017453292f), 1e-6f) << "the half range";
    qvV3 own;
    // After the quarter turn the lid's x axis points along world y, so its anchor lies 0.5 along y
    // from its origin. Activation has to move the body until that point meets the pivot, replacing
    // the translation of (7, 3, 0).
    qv_V3_MulM34To(&own, hinge->ownAnchor, body->worldMatrix);
    qv_structure_test::ExpectNear(own, Joint_GetPivot(hinge));
    EXPECT_EQ(body->worldMatrix.m[0][1], 1.0f) << "the rotation is kept";
    EXPECT_EQ(body->worldMatrix.m[1][0], -1.0f);

    // Weakness 3 breaks at a force of 9, scaled by the car's force scale; torque weakness 7 at a torque of 7.
    float threshold = 0.0f;
    qvIDynWeaknessConstraints* handler = nullptr;
    ASSERT_TRUE(qv_JointWeakness_GetForce(lid->lump, model.get(), &threshold, &handler));
    // The force threshold is the weakness squared, 3 x 3 = 9, whereas the torque weakness of 7 is
    // used as it is.
    EXPECT_FLOAT_EQ(threshold, 9.0f);
    EXPECT_EQ(handler, hinge);
    // The joint holds the address of the structure's scale and not a copy of its value, so a later
    // change of the scale applies to joints already built. The torque limit does the same with the
    // shape tracker's scale.
    EXPECT_EQ(joint->weakness->linear.multiplier, &Structure().forceScale);
    ASSERT_TRUE(qv_JointWeakness_GetTorque(lid->lump, model.get(), &threshold, &handler));
    EXPECT_FLOAT_EQ(threshold, 7.0f);
    EXPECT_EQ(joint->weakness->angular.multiplier, &Structure().shapeTracker.torqueScale);
    EXPECT_EQ(Joint_GetPivot(hinge).x, hinge->partnerAnchor.x);
}

// One joint is given a new kind and activated again each time. The limits are built afresh: if
// those of the first ball stayed on, the twisting ball would show three angle limits and not two.
TEST_F(PartJointingTest, EachKindBuildsItsJointAndOnlyTheTwistingBallAddsATwistLimit) {
    const auto angleLimits = [this]() {
        qvPhysicsJoint* joint = nullptr;
        int count = 0;
        // The -1 keeps a missing joint apart from a joint without angle limits, which would count
        // 0.
        if (!qv_Physics_GetJoint(lid->lump, model.get(), &joint)) return -1;
        for (const qvPhysicsJointLimit* at = joint->limits; at; at = at->next) count += at->kind == kQvLimitAngle ? 1 : 0;
        return count;
    };
    CWeldJoint* joint = Hinge(1);
    joint->kind = kWeldJoint_BallNoTwist;
    ASSERT_TRUE(Joint_Activate(joint, lid));
    EXPECT_EQ(angleLimits(), 1) << "the ball's free cone";
    joint->kind = kWeldJoint_BallTwist;
    joint->twistRange = 25.0f;
    ASSERT_TRUE(Joint_Activate(joint, lid));
    EXPECT_EQ(angleLimits(), 2) << "and the twist range";
    joint->kind = kWeldJoint_Universal;
    EXPECT_TRUE(Joint_Activate(joint, lid)) << "a universal joint builds nothing and always succeeds";
    joint->kind = kWeldJoint_Slide;
    joint->upperTravel = 0.3f;
    joint->lowerTravel = 0.2f;
    ASSERT_TRUE(Joint_Activate(joint, lid));
    qvPhysicsJoint* slide = nullptr;
    ASSERT_TRUE(qv_Physics_GetJoint(lid->lump, model.get(), &slide));
    ASSERT_NE(slide->limits, nullptr);
    EXPECT_EQ(slide->limits->kind, kQvLimitSlideRange);
    EXPECT_EQ(Joint_GetPivot(joint).x, 0.0f) << "a slide has no pivot";
    EXPECT_TRUE(Joint_RemoveLimits(joint));
    // The check passes in two ways: the pair has no joint any more, or it has one whose limits are
    // gone. It does not say which of the two the removal leaves behind.
    EXPECT_FALSE(qv_Physics_GetJoint(lid->lump, model.get(), &slide) && slide && slide->limits);
}

// The same call is made three times with one thing changed between them. The split half must be
// tried first, because once the lid hangs on a joint there is no way to see that settling would
// have left it alone.
TEST_F(PartJointingTest, AnAlwaysJointedPartStartsOutHangingUnlessItsCarIsTheSplitHalf) {
    lid->parameters.Set(lid->parameters.AlwaysJointed, true);
    ASSERT_FALSE(PartWelds_HasActiveJoint(lid));
    vehicle->isHalf = 1;
    Structure().SettleWelds();
    EXPECT_FALSE(PartWelds_HasActiveJoint(lid)) << "the split half takes its joints from the car";
    vehicle->isHalf = 0;
    Structure().SettleWelds();
    EXPECT_TRUE(PartWelds_HasActiveJoint(lid)) << "the frame's part pass starts it hanging";
    const std::int32_t hanging = set->current;
    Structure().SettleWelds();
    EXPECT_EQ(set->current, hanging) << "once hanging, it stays on its joint";
}

// Selecting a joint does several things at once: the lid gets a body in the car's world, that body
// is tied to the car, a rebuild of the car's shape is requested, and one event and one sound go
// out.
TEST_F(PartJointingTest, ALidHangsOnTheSelectedHingeAndAFlapThatDoesNotSpinIsPutBackAtOnce) {
    ASSERT_TRUE(JointSet_Select(set, 0, true));
    qvPhysicsObject* body = lid->lump->physicsObject;
    EXPECT_EQ(body->world, car->world) << "its own body in the car's world";
    EXPECT_EQ(body->parentLump, model.get()) << "joined to the car's body";
    EXPECT_EQ(Structure().rebuildRequest, 1) << "the car's collision shape drops the lid";
    EXPECT_EQ(lidEvents.Count(kPartEvent_JointChange), 1);
    EXPECT_EQ(Sounds(), (std::vector<int>{kJointingSoundCategory}));
    EXPECT_TRUE(PartWelds_HasActiveJoint(lid));

    // A repair with no flap spin: the first step puts it back and sounds once.
    lid->flapSpin = 0.0f;
    ASSERT_TRUE(VehiclePart_Repair(lid, false));
    std::uint32_t flags = 0;
    EXPECT_FALSE(VehiclePart_Reattach(lid, &flags));
    EXPECT_EQ(flags & 1u, 1u);
    EXPECT_TRUE(OnTheCar(lid));
    EXPECT_EQ(set->current, -1);
    EXPECT_EQ(lid->repairTime, 0);
    EXPECT_EQ(lidEvents.Count(kPartEvent_Reattached), 1);
    EXPECT_EQ(Sounds(), (std::vector<int>{kReturnedJointedSoundCategory}));
}

TEST_F(PartJointingTest, TheStructureUpdateSqueaksASwingingLidAndRebuildsAStaleBodyShape) {
    ASSERT_TRUE(JointSet_Select(set, 0, true));
    Sounds();
    // Both gap limits are 1000, so the next squeak time is known exactly. The spin of 4 given
    // below is over the threshold of 2 for lid and door alike, which leaves hanging on a joint as
    // the only difference.
    game->JointedPartSounds_MinSqueakOmega = 2;
    game->JointedPartSounds_MinSqueakGap = 1000;
    game->JointedPartSounds_MaxSqueakGap = 1000;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    for (CVehiclePart* part : {lid, door}) {
        qv_Physics_SetWorldAngularVelocity(part->lump->physicsObject, {0, 4, 0});
        part->nextSqueakTime = now;
    }
    VehicleDamage_UpdateStructure(vehicle, false, false);
    const std::vector<int> played = Sounds();
    EXPECT_EQ(std::count(played.begin(), played.end(), kSqueakCategory), 1) << "the lid squeaks; the door hangs on nothing";
    EXPECT_EQ(lid->nextSqueakTime, now + 1000);
    EXPECT_EQ(door->nextSqueakTime, now);

    // Something the lid carries changed: its body's shape and mass are built again.
    lid->shapeStale = 1;
    // Zero is put in so that the rebuild can be seen: the figure equals the body mass again only
    // if the update has written it.
    lid->massFigure = 0.0f;
    VehicleDamage_UpdateStructure(vehicle, false, false);
    EXPECT_EQ(lid->shapeStale, 0);
    EXPECT_EQ(lid->massFigure, lid->bodyMass);
}

// The message's formula with the numbers set by SwingLidOpen: w is 0, the axis a is (0, 0, 1), the
// flap spin S is 2 and the present spin s is 0, so z becomes 0 + 1 x (2 - 0) = 2. The lid is
// brought up to its flap spin, not past it.
TEST_F(PartJointingTest, AFlappingLidSwingsShutUntilItsTimeRunsOut) {
    qvPhysicsObject* body = SwingLidOpen();
    Sounds();
    EXPECT_TRUE(Part_Realign(lid));
    EXPECT_FLOAT_EQ(body->omega.z, 2.0f) << "w + a x (S - s)";
    EXPECT_FALSE(OnTheCar(lid));
    // Begun 2500 ms ago with 2 s allowed: shut at once.
    lid->repairTime = qv_Time_GetMechanicsMs() - 2500;
    EXPECT_FALSE(Part_Realign(lid));
    EXPECT_TRUE(OnTheCar(lid));
    EXPECT_EQ(lid->repairTime, 0);
    EXPECT_EQ(Sounds(), (std::vector<int>{kReturnedJointedSoundCategory}));
}

TEST_F(PartJointingTest, TheStructuresJointedPassStepsEveryHangingPartAndSaysWhetherOneStillMoves) {
    // List 3 holds the parts that can hang on a joint, and the lid is in it before it hangs on
    // anything. The pass therefore has to skip members at rest, as the first call shows by
    // returning false.
    const std::vector<CVehiclePart*>& jointed = Structure().partLists[3].parts;
    ASSERT_NE(std::find(jointed.begin(), jointed.end(), lid), jointed.end());
    EXPECT_FALSE(Structure().UpdateJointedParts()) << "nothing hangs yet";
    SwingLidOpen();
    EXPECT_TRUE(Structure().UpdateJointedParts()) << "the lid swings towards its place";
    EXPECT_FALSE(OnTheCar(lid));
    lid->repairTime = qv_Time_GetMechanicsMs() - 2500;
    EXPECT_FALSE(Structure().UpdateJointedParts()) << "its time is up: shut";
    EXPECT_TRUE(OnTheCar(lid));
}

// Each case gives one reason to stop the flight at once, and the part is then put on the car in
// the same call. The offset of 2 used in two of the cases is close enough to fly, so there the
// speed of 80 or the car's ground contact is what decides.
TEST_F(PartJointingTest, ADetachedPartGivesUpItsFlightBackWhenItCannotArriveNicely) {
    const struct {
        const char* what;
        qvV3 offset;
        qvV3 velocity;
        bool carOnGround;
    } cases[] = {
        {"600 away", {600, 0, 0}, {}, false},
        {"faster than 75", {2, 0, 0}, {80, 0, 0}, false},
        {"the car stands on the ground, the part does not", {2, 0, 0}, {}, true},
        {"already at its place", {0, 0, 0}, {}, false},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f)) << k.what;
        qvPhysicsObject* body = door->lump->physicsObject;
        // The offset is added to the rest place in world space, so it is the distance the part has
        // to cover. The fourth case leaves it at zero.
        body->worldMatrix = Part_GetRestWorldMatrix(door);
        body->worldMatrix.m[3][0] += k.offset.x;
        body->velocity = k.velocity;
        car->contactBits = k.carOnGround ? kQvContactLevel : 0;
        ASSERT_TRUE(VehiclePart_Repair(door, false));
        Sounds();
        EXPECT_FALSE(Part_RealignDetached(door, false)) << k.what;
        EXPECT_TRUE(OnTheCar(door)) << k.what;
        EXPECT_EQ(Sounds(), (std::vector<int>{kReturnedDetachedSoundCategory})) << k.what;
        // The next case detaches the door again, so this one has to end with the door fully
        // attached and the car's contact bits cleared.
        VehiclePart_ReattachFromFree(door, nullptr, 0);
        ASSERT_EQ(door->detached, 0) << k.what;
        car->contactBits = 0;
    }
}

TEST_F(PartJointingTest, ADetachedPartFliesBackInStepsAndWaitsForAParentThatSwings) {
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f));
    qvPhysicsObject* body = door->lump->physicsObject;
    body->worldMatrix = Part_GetRestWorldMatrix(door);
    // Three units away and at rest, with the car off the ground, none of the reasons for giving up
    // applies and the door flies. One step must move it some of the way, but not all three units.
    body->worldMatrix.m[3][2] += 3.0f;
    body->velocity = {};
    ASSERT_TRUE(VehiclePart_Repair(door, false));
    const float before = Where(door).z;
    Sounds();
    EXPECT_TRUE(Part_RealignDetached(door, false));
    EXPECT_LT(Where(door).z, before) << "a share of the way back";
    EXPECT_GT(Where(door).z, before - 3.0f);
    EXPECT_TRUE(VehiclePart_GetRepairCollisionBit(door)) << "the returning body stops colliding with group 0";
    EXPECT_EQ(Sounds(), (std::vector<int>{kReturningSoundCategory}));

    // Its parent swinging on a joint, the part waits; outside live play it does not.
    CVehiclePart* body_part = Part("body");
    // The index is written before the joint exists; the joint added next becomes number 0 of the
    // set. As this goes round JointSet_Select, the part's remembered jointing has to be dropped by
    // hand before the step looks at its parent.
    body_part->welds[0]->jointSet->current = 0;  // stands for an active joint of the parent
    JointSet_AddJoint(body_part->welds[0]->jointSet.get(), std::make_unique<CWeldJoint>(body_part->welds[0].get(), "j", &Structure()));
    VehiclePart_ForgetJointing(body_part);
    const float waiting = Where(door).z;
    EXPECT_TRUE(Part_RealignDetached(door, false));
    EXPECT_EQ(Where(door).z, waiting) << "waits for the parent";
    Damage_SetRewindRunning(true);
    EXPECT_TRUE(Part_RealignDetached(door, false));
    EXPECT_LT(Where(door).z, waiting) << "a rewind does not wait";
    Damage_SetRewindRunning(false);
    // The index goes back to -1, no joint in use, so that the body part is not torn down as if it
    // were hanging.
    body_part->welds[0]->jointSet->current = -1;
}

TEST_F(PartJointingTest, TheVehicleStepBringsARepairedPartBackToItsPlace) {
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f));
    qvPhysicsObject* body = door->lump->physicsObject;
    body->worldMatrix = Part_GetRestWorldMatrix(door);
    body->worldMatrix.m[3][0] += 4.0f;
    body->velocity = {};
    ASSERT_TRUE(VehiclePart_Repair(door, false));
    float last = Where(door).x;
    int steps = 0;
    // At 40 ms a step, 200 steps make 8 seconds, twice the 4 seconds allowed for the flight. The
    // bound only stops a part that never arrives from hanging the test; the check after the loop
    // then fails.
    while (door->detached && steps < 200) {
        qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 40);
        Structure().StepTimedParts();
        // The distance is compared only while the door is still in flight. On the step that puts
        // it back it is no longer a free body, and its matrix need not follow the flight.
        if (door->detached) {
            EXPECT_LT(Where(door).x, last) << "closer every step";
            last = Where(door).x;
        }
        ++steps;
    }
    EXPECT_EQ(door->detached, 0);
    EXPECT_GT(steps, 1) << "it flew, rather than jumped";
    EXPECT_TRUE(OnTheCar(door));
    EXPECT_EQ(door->welds[0]->broken, 0);
    EXPECT_EQ(door->repairTime, 0);
    EXPECT_EQ(doorEvents.Count(kPartEvent_ReattachedAfterFree), 1);
}

TEST_F(PartJointingTest, ReplayedItemsHangTakeOffAndPutBackTheirParts) {
    // The ring is shared state that an earlier test may have left allocated, so it is released
    // before a new one is made. The event types must be registered before they can be looked up.
    qv_AR_ReleaseRing();
    ASSERT_EQ(qv_AR_AllocateRing(100000), 0);
    PartEvents_Register();
    qvARSessionType* jointing = PartEvents_GetType(kPartEventType_Jointing);
    qvARSessionType* detaching = PartEvents_GetType(kPartEventType_Detaching);
    ASSERT_NE(jointing, nullptr);

    // The item holds the joint before and the joint after, here -1 (none) and 2. A positive last
    // argument goes to the later state and a negative one returns to the earlier, so one item
    // serves both directions.
    const PartJointingItem item{set, -1, 2};
    jointing->apply(jointing, &item, nullptr, lid, 1.0f);
    EXPECT_EQ(set->current, 2) << "forwards: hung on joint 2";
    EXPECT_FALSE(OnTheCar(lid));
    jointing->blend(jointing, &item, nullptr, lid, -1.0f);
    EXPECT_EQ(set->current, -1) << "backwards: released";
    EXPECT_TRUE(OnTheCar(lid)) << "and put back";

    // The first byte says whether the part came off (1) or was put back (0), and the second
    // whether it was at rest. Played backwards, {0, 1} undoes a put-back: the door comes off again
    // and its body starts out frozen.
    const std::uint8_t off[2] = {1, 0};
    detaching->apply(detaching, off, nullptr, door, 1.0f);
    EXPECT_EQ(door->detached, 1);
    EXPECT_EQ(doorEvents.Count(kPartEvent_Detached), 1);
    detaching->blend(detaching, off, nullptr, door, -1.0f);
    EXPECT_EQ(door->detached, 0) << "backwards over a detach: put back at once";
    EXPECT_TRUE(OnTheCar(door));
    const std::uint8_t back_from_rest[2] = {0, 1};
    detaching->blend(detaching, back_from_rest, nullptr, door, -1.0f);
    EXPECT_EQ(door->detached, 1) << "backwards over a put-back: off again";
    EXPECT_EQ(door->lump->physicsObject->frozen, 1) << "at rest, as it was";
    PartEvents_Unregister();
}

// With its shape tracker destroyed the lid has no shape to give a body, so the selection must fail
// and leave nothing half done: no current joint, no event, and the lid still under the body's
// lump.
TEST_F(PartJointingTest, APartThatCannotHangStaysWithTheCarAndKeepsItsJoint) {
    CollisionShapeTracker_Destroy(&lid->shapeTracker);
    EXPECT_FALSE(JointSet_Select(set, 0, true));
    EXPECT_EQ(set->current, -1) << "no joint in use";
    EXPECT_TRUE(OnTheCar(lid));
    EXPECT_EQ(lidEvents.Count(kPartEvent_JointChange), 0);
    // The failing path has to let go of the lock as well, or the next user of it would be stuck. A
    // successful TryLock shows this, and the test unlocks at once because the lock is shared
    // beyond this fixture.
    qvMutex& lock = Vehicles_GetShared().structureBodyLock;
    ASSERT_TRUE(lock.TryLock()) << "the structure body lock was released";
    lock.Unlock();
}

}  // namespace
