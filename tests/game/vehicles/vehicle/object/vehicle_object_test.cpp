// The vehicle object: construction and its controls, the wreck rule, the input-event queue, interactions,
// the water and wall-climbing answers, the camera slots, the packed state and destruction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/vehicle/qv_DynVehicleState.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "support/system/log_capture.h"
#include "vehicle_TestSupport.h"

namespace {

using qv_dynamics_test::SpyAttachment;
using qv_vehicle_test::TestOwner;
using qv_vehicle_test::TestRace;
using qv_vehicle_test::VehicleTest;

// A vehicle that records the events it is handed.
class EventLogVehicle : public CVehicle {
public:
    // The log is borrowed, so the caller's vector must outlive the vehicle. Two vehicles may share
    // one log, which then shows the order in which their events ran.
    EventLogVehicle(const VehicleCreateInfo& info, std::vector<std::string>* log) : CVehicle(info), m_log(log) {}
    void ApplyInputEvent(int type, const std::uint8_t* payload, int size) override {
        // The string is built from pointer and size instead of up to a terminator, so zero bytes
        // inside a payload are kept. Type 3 with the five bytes "first" on vehicle A is logged as
        // "A3:first".
        m_log->push_back(GetVehicleName() + std::to_string(type) + ":" +
                         std::string(reinterpret_cast<const char*>(payload), static_cast<std::size_t>(size)));
    }

private:
    std::vector<std::string>* m_log;
};

class VehicleObjectTest : public VehicleTest {
protected:
    // A vehicle whose rig runs a body on a fresh box lump.
    CVehicle* VehicleWithBody(const char* name = "car") {
        CVehicle* vehicle = NewVehicle(name);
        // The box is 2 wide, 1 high and 4 long. The tests that need GetBody() to return something
        // go through this helper, since a plain NewVehicle has not had its rig set up here.
        vehicle->GetRig().SetUp(ModelLump({{-1, -0.5f, -2}, {1, 0.5f, 2}}), nullptr);
        return vehicle;
    }
};

TEST_F(VehicleObjectTest, ConstructionBindsTheTwentyTwoControlsWithTheirDefaults) {
    CVehicle* vehicle = NewVehicle("car");
    qvDynRig& rig = vehicle->GetRig();
    // A fatal check, because the loop below dereferences what FindControl returns for each row.
    ASSERT_EQ(rig.GetControlCount(), static_cast<std::size_t>(kVehicleControlCount));
    for (int i = 0; i < kVehicleControlCount; ++i) {
        const VehicleControlRow& row = kVehicleControlTable[static_cast<std::size_t>(i)];
        // This compares pointers, not values: the slot the vehicle keeps must be the very control
        // the rig finds by name, so that a write through one is seen through the other.
        EXPECT_EQ(rig.FindControl(row.name), vehicle->GetControlSlot(static_cast<VehicleControl>(i))) << row.name;
        EXPECT_EQ(rig.FindControl(row.name)->GetInt(), row.initial) << row.name;
    }
    // The name is in lower case here and in upper case in the next test, and both reach the
    // throttle: control names are matched without regard to case.
    EXPECT_EQ(rig.GetControl("throttle"), vehicle->GetControlSlot(kVehicleControl_Throttle));
    EXPECT_EQ(rig.FindControl("SHADOWS_ENABLED")->GetInt(), 1);
    EXPECT_EQ(rig.FindControl("SKIDMARKS_ENABLED")->GetInt(), 1);
    EXPECT_EQ(rig.FindControl("IS_SPLIT_HALF")->GetInt(), 0);
    EXPECT_EQ(rig.GetName(), "car");

    EXPECT_EQ(vehicle->GetSkinName(), "default");
    // Both history buffers have their full length from the start, while the index begins at -1,
    // which is not a position in either of them.
    EXPECT_EQ(vehicle->GetHistoryIndex(), -1);
    EXPECT_EQ(vehicle->GetLinearHistory().size(), static_cast<std::size_t>(kVehicleMotionSamples));
    EXPECT_EQ(vehicle->GetAngularHistory().size(), static_cast<std::size_t>(kVehicleMotionSamples));
    EXPECT_EQ(vehicle->GetInCarCameraOffset().y, -0.1f);
    EXPECT_EQ(vehicle->GetShadowDetail(), 2);
    EXPECT_EQ(vehicle->GetSkidMarkDetail(), 2);
    ASSERT_EQ(vehicle->GetWatchedValues().size(), 1u);
    EXPECT_STREQ(vehicle->GetWatchedValues()[0].name, "amount");
    EXPECT_EQ(vehicle->GetWatchedValues()[0].typeCode, 18);
    EXPECT_EQ(vehicle->GetFlags(), 0);
}

TEST_F(VehicleObjectTest, AControlTheRigAlreadyHoldsKeepsItsValue) {
    // A float control is found, an integer control added with its default only when absent.
    CVehicle* vehicle = NewVehicle("car");
    // Both controls are first moved away from their initial values. Otherwise the checks could not
    // tell a control that was kept from one that was created again.
    vehicle->GetControlSlot(kVehicleControl_ShadowsEnabled)->SetInt(0);
    vehicle->GetControlSlot(kVehicleControl_Throttle)->SetFloat(0.5f);
    // The default of 1 passed here must be ignored: the control exists and was set to 0, so 0
    // comes back.
    EXPECT_EQ(vehicle->GetRig().AddControl("SHADOWS_ENABLED", 1)->GetInt(), 0);
    EXPECT_EQ(vehicle->GetRig().GetControl("THROTTLE")->GetFloat(), 0.5f);
}

TEST(VehicleWreck, WreckedFromFullSystemsDamageUnlessImmortal) {
    struct Case {
        float damage;
        bool immortal;
        bool wrecked;
    };
    // The limit is inclusive: 0.99 is not a wreck and 1.0 is. The immortal flag overrides the
    // damage at the limit and beyond it, as the 1.5 case shows.
    const Case cases[] = {{0.99f, false, false}, {1.0f, false, true}, {1.0f, true, false}, {1.5f, true, false}};
    for (const Case& c : cases) {
        const std::uint16_t flags = c.immortal ? kVehicleFlag_Immortal : 0;
        EXPECT_EQ(CVehicle::IsWreckedAt(c.damage, flags), c.wrecked) << c.damage << " " << c.immortal;
    }
}

TEST_F(VehicleObjectTest, WithoutSystemsDamageAVehicleIsNotWrecked) {
    CVehicle* vehicle = NewVehicle("car");
    // With no systems damage to report the level reads 0.0, which lies below the limit of 1.0, so
    // the vehicle cannot count as wrecked.
    EXPECT_EQ(vehicle->GetSystemsDamageLevel(), 0.0f);
    EXPECT_FALSE(vehicle->IsWrecked());
}

TEST_F(VehicleObjectTest, QueuedEventsRunInQueueOrderWithCopiesOfTheirPayloads) {
    std::vector<std::string> log;
    VehicleCreateInfo info;
    info.name = "A";
    EventLogVehicle a(info, &log);
    // The same info is reused after the first vehicle is built. The log still expects "A" for that
    // vehicle, so a vehicle must keep its own copy of the name.
    info.name = "B";
    EventLogVehicle b(info, &log);

    char buffer[32] = "first";
    // The size is 5, without the terminator: an event of type 3 is plain bytes and needs none.
    ASSERT_TRUE(a.QueueInputEvent(3, buffer, 5));
    // This fills the whole buffer and leaves no room for a terminator. Type 7 takes exactly 32
    // bytes, and overwriting "first" also shows that the earlier event holds its own copy.
    std::memcpy(buffer, "0123456789abcdef0123456789abcdef", 32);
    ASSERT_TRUE(b.QueueInputEvent(7, buffer, 32));
    char nitro[] = "Nitro";
    // The size of 6 counts the terminator after the five letters. Type 4 carries text and is
    // refused when no terminator lies within its size.
    ASSERT_TRUE(a.QueueInputEvent(4, nitro, 6));
    // Both source arrays are spoiled before the queue is drained. An entry that had kept a pointer
    // instead of a copy would log a run of x characters.
    std::memset(buffer, 'x', sizeof buffer);
    std::memset(nitro, 'x', sizeof nitro);

    VehicleInputEvents_ApplyPending();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "A3:first");
    EXPECT_EQ(log[1], "B7:0123456789abcdef0123456789abcdef");
    // The terminator was part of the payload, so it has to be added to the expected string by
    // hand. Comparing with the bare literal would fail by one character.
    EXPECT_EQ(log[2], std::string("A4:Nitro") + '\0');
    EXPECT_TRUE(Vehicles_GetShared().pendingEvents.empty());
}

TEST_F(VehicleObjectTest, ASessionsCleanUpDropsTheQueuedEventsUnapplied) {
    // Events still queued when a race ends must not reach the next one.
    std::vector<std::string> log;
    VehicleCreateInfo info;
    info.name = "A";
    EventLogVehicle a(info, &log);
    const std::uint8_t amount[4] = {0x10, 0, 0, 0};
    ASSERT_TRUE(a.QueueInputEvent(kVehicleEventCredits, amount, 4));
    ASSERT_TRUE(a.QueueInputEvent(kVehicleEventRecoveryCancel, amount, 2));
    // The clean-up has to empty the queue itself. The drain afterwards shows that the events were
    // dropped and were not merely put aside for the next run.
    a.CleanupEverytime();
    EXPECT_TRUE(Vehicles_GetShared().pendingEvents.empty());
    VehicleInputEvents_ApplyPending();
    EXPECT_TRUE(log.empty());
}

TEST_F(VehicleObjectTest, AnEventThatDestroysAVehicleDropsThatVehiclesLaterEvents) {
    std::vector<std::string> log;
    VehicleCreateInfo info;
    info.name = "victim";
    // Held by a unique_ptr rather than by the fixture, so that another vehicle's event can destroy
    // it in the middle of the drain.
    auto victim = std::make_unique<EventLogVehicle>(info, &log);
    // The killer's event destroys the victim, whose own event is still to run.
    class Killer : public CVehicle {
    public:
        Killer(const VehicleCreateInfo& create, std::unique_ptr<EventLogVehicle>* target) : CVehicle(create), m_target(target) {}
        // The reset runs the victim's destructor while the drain is still working through the
        // queue. The drain must therefore cope with entries disappearing during a call, and the
        // destructor must take out the victim's own entries, or the next one would be run on a
        // dead object.
        void ApplyInputEvent(int, const std::uint8_t*, int) override { m_target->reset(); }

    private:
        std::unique_ptr<EventLogVehicle>* m_target;
    };
    info.name = "killer";
    // The address of the unique_ptr is passed, not the vehicle, so the killer can empty the
    // pointer that the test checks afterwards.
    Killer killer(info, &victim);
    const char payload[] = "x";
    // The order matters: the killer's event is queued first, so the victim is already gone when
    // its own turn would come.
    ASSERT_TRUE(killer.QueueInputEvent(3, payload, 2));
    ASSERT_TRUE(victim->QueueInputEvent(3, payload, 2));
    VehicleInputEvents_ApplyPending();
    EXPECT_EQ(victim, nullptr);
    EXPECT_TRUE(log.empty()) << "the destroyed vehicle's event did not run";
    EXPECT_TRUE(Vehicles_GetShared().pendingEvents.empty());
}

TEST_F(VehicleObjectTest, BadEventsAreRefusedWithALogLineAndNothingQueued) {
    qv_test::LogCapture capture;
    CVehicle* vehicle = NewVehicle("car");
    // Longer than the largest payload, so that the size of 65 below still describes bytes that
    // exist. The rest of the array is zero.
    const char bytes[80] = "Nitro";
    const char unterminated[6] = {'N', 'i', 't', 'r', 'o', '!'};
    struct Case {
        int type;
        const void* payload;
        int size;
    };
    // Types 0 and 8 are refused with an ordinary payload. Sizes of -1 and 65 fall outside the
    // limits. Type 4 fails without a terminator, both for six letters and for an empty payload.
    // Type 7 fails one byte short of 32 and one byte over. The last case has a size but no
    // pointer.
    const Case cases[] = {
        {0, bytes, 4},  {8, bytes, 4},    {5, bytes, -1}, {5, bytes, 65}, {4, unterminated, 6},
        {4, bytes, 0},  {7, bytes, 31},   {7, bytes, 33}, {5, nullptr, 4},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(vehicle->QueueInputEvent(c.type, c.payload, c.size)) << c.type << "/" << c.size;
    }
    EXPECT_TRUE(Vehicles_GetShared().pendingEvents.empty());
    // One line for each of the nine refusals, beginning with the vehicle's name. The capture is
    // created at the top of the test so that it is in place before the first refusal.
    EXPECT_EQ(qv_test::LogCapture::Count("car: vehicle event"), 9);
    EXPECT_TRUE(vehicle->QueueInputEvent(3, bytes, 64)) << "64 bytes is the largest payload";
}

TEST_F(VehicleObjectTest, ARecoveryPositionEventFillsTheRecoveryFields) {
    CVehicle* vehicle = NewVehicle("car");
    // The order is that of the payload: heading, trailer heading, then x, y and z of the position,
    // then x, y and z of the trailer's position.
    const float values[8] = {90.0f, 45.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    std::uint8_t payload[32];
    for (int i = 0; i < 8; ++i) {
        std::uint32_t word;
        // The bits of the float are copied into an integer, because reading them through a cast
        // pointer would break the aliasing rules.
        std::memcpy(&word, &values[i], sizeof word);
        // Each word is written low byte first by shifting, so the payload does not depend on the
        // byte order of the machine. 90.0f has the bits 0x42B40000 and becomes 00 00 B4 42.
        for (int b = 0; b < 4; ++b) payload[i * 4 + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    ASSERT_TRUE(vehicle->QueueInputEvent(kVehicleEventRecoveryPosition, payload, 32));
    VehicleInputEvents_ApplyPending();
    const VehicleRecoveryPosition& at = vehicle->GetRecoveryPosition();
    EXPECT_EQ(at.heading, 90.0f);
    EXPECT_EQ(at.trailerHeading, 45.0f);
    EXPECT_EQ(at.position.x, 1.0f);
    EXPECT_EQ(at.position.z, 3.0f);
    EXPECT_EQ(at.trailerPosition.x, 4.0f);
    EXPECT_EQ(at.trailerPosition.z, 6.0f);
}

TEST_F(VehicleObjectTest, InteractionsAreKeptForThreeSecondsInNetworkedRacesOnly) {
    TestRace race;
    CVehicle* vehicle = NewVehicle("car");

    // Outside a race, and in a race that is not networked, nothing is noted.
    vehicle->NoteInteractionAt(1000, 0);
    Vehicles_SetRace(&race);
    vehicle->NoteInteractionAt(1000, 0);
    EXPECT_TRUE(vehicle->GetRecentInteractions().empty());

    race.networked = true;
    // The window is 3000 ms. At 4001 the note from 1000 is 3001 ms old and is dropped along with
    // the one from 0, which leaves 4001 alone.
    for (std::int32_t t : {0, 1000, 4001}) vehicle->NoteInteractionAt(t, 0);
    EXPECT_EQ(vehicle->GetRecentInteractions(), (std::set<std::int32_t>{4001}));

    CVehicle* other = NewVehicle("other");
    // 2500 is 1500 ms after 1000, inside the window, so both stay. A second vehicle is used
    // because each one keeps a set of its own.
    for (std::int32_t t : {1000, 2500}) other->NoteInteractionAt(t, 0);
    EXPECT_EQ(other->GetRecentInteractions(), (std::set<std::int32_t>{1000, 2500}));

    // While the mechanics roll back only the shared hold-off time moves.
    other->NoteInteractionAt(2900, 2);
    EXPECT_EQ(other->GetRecentInteractions(), (std::set<std::int32_t>{1000, 2500}));
    EXPECT_EQ(Vehicles_GetShared().interactionHoldOffMs, 2900);

    // A re-simulated step notes nothing, and the hold-off stays.
    const int mode = qv_Physics_SetResimulationMode(1);
    other->NoteInteraction();
    // The time of 2950 and the nonzero second argument would move the hold-off if this were an
    // ordinary rollback. During re-simulation it must stay at 2900.
    other->NoteInteractionAt(2950, 1);
    qv_Physics_SetResimulationMode(mode);
    EXPECT_EQ(other->GetRecentInteractions(), (std::set<std::int32_t>{1000, 2500}));
    EXPECT_EQ(Vehicles_GetShared().interactionHoldOffMs, 2900);
    // The race is a local of this test while the pointer to it is shared, so it is cleared before
    // the race goes out of scope.
    Vehicles_SetRace(nullptr);
}

TEST_F(VehicleObjectTest, TheUnderWaterFlagFollowsTheSubmersionWithHysteresis) {
    CVehicle* vehicle = NewVehicle("car");
    const struct {
        float submersion;
        // Each step starts from the state the previous one left, so the order counts. The flag is
        // set at 0.6, survives 0.46 and falls at 0.44. It therefore clears at a lower level than
        // it sets, and small waves around one value do not make it flicker.
        bool under;
    } steps[] = {{0.3f, false}, {0.6f, true}, {0.46f, true}, {0.44f, false}, {0.6f, true}, {0.2f, false}};
    for (const auto& step : steps) {
        vehicle->OnWaterContact(nullptr, step.submersion, false);
        EXPECT_EQ(vehicle->HasFlag(kVehicleFlag_UnderWater), step.under) << step.submersion;
    }

    // A replay's contact changes nothing of the vehicle's own.
    vehicle->OnWaterContact(nullptr, 0.9f, true);
    EXPECT_FALSE(vehicle->HasFlag(kVehicleFlag_UnderWater));
}

TEST_F(VehicleObjectTest, AVehicleAbleToDriveUnderWaterHalvesTheBodysWaterValue) {
    CVehicle* vehicle = VehicleWithBody();
    qvPhysicsObject* body = vehicle->GetBody();
    vehicle->SetFlag(kVehicleFlag_UnderwaterAbility, true);
    vehicle->OnWaterContact(body, 0.8f, false);
    // Halving a float is exact, 0.8 to 0.4, so the plain equality is sound. The halved value is
    // written to the body as well as kept by the vehicle.
    EXPECT_EQ(body->submerged, 0.4f);
    EXPECT_EQ(vehicle->GetWaterValue(), 0.4f);

    // Without the ability the value stays.
    body->submerged = 0.8f;
    vehicle->SetFlag(kVehicleFlag_UnderwaterAbility, false);
    vehicle->OnWaterContact(body, 0.8f, false);
    EXPECT_EQ(body->submerged, 0.8f);
}

TEST_F(VehicleObjectTest, AWallClimberIsPulledTowardsTheSurfaceItsWheelsTouch) {
    CVehicle* vehicle = VehicleWithBody();
    qvDynSimpleObject* body = vehicle->GetBody();
    // Starting from rest, whatever velocity is read afterwards comes from the pull alone.
    body->velocity = {0.0f, 0.0f, 0.0f};
    // A count of zero with no array is a valid call and must leave the body as it was, without
    // even the upward part of the pull.
    vehicle->ApplyWallClimbCast(nullptr, 0);
    EXPECT_EQ(body->velocity.y, 0.0f) << "no wheel in contact changes nothing";

    const qvV3 normals[2] = {{0, 1, 0}, {1, 0, 0}};
    vehicle->ApplyWallClimbCast(normals, 2);
    // The two normals add up to (1, 1, 0), which has the unit direction (0.7071, 0.7071, 0). The
    // pull is 0.4 against that direction plus 0.4 straight up, so x becomes about -0.283 and y
    // about -0.283 + 0.4 = 0.117.
    const float n = 1.0f / std::sqrt(2.0f);
    EXPECT_FLOAT_EQ(body->velocity.x, -0.39999998f * n);
    EXPECT_FLOAT_EQ(body->velocity.y, -0.39999998f * n + 0.39999998f);
    EXPECT_EQ(body->velocity.z, 0.0f);
}

// A vehicle with a body and the dynamics' wheels on it, its lumps owned by it as a loaded car's are.
CVehicle* WithDynamicsWheels(CVehicle* vehicle) {
    // The rig creates attachments from a class name, so the class has to be registered under that
    // name before CreateAttachment is called below.
    QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
    QV::Lump* lump = vehicle->GetVehicleLump();
    // The owner type is the low byte alone. The upper bits are masked and kept, since the field
    // holds more than the type.
    lump->ownerType = (lump->ownerType & ~0xFFu) | kVehicleLumpOwnerType;
    QV::Lump::SetOwnerRecursive(lump, vehicle);
    qvDynRigAttachmentArgs args{"wheel_names a b c d", nullptr};
    vehicle->AdoptAttachment(vehicle->GetRig().CreateAttachment("DynamicsWheels", &args));
    // Returns null when the attachment gave the vehicle no dynamics vehicle. The callers stop at
    // their ASSERT_NE then, before using it.
    return vehicle->GetDynamicsVehicle() ? vehicle : nullptr;
}

// The dynamics' one post-cast call, as its ground pass makes it, pulls a wall climber only.
TEST_F(VehicleObjectTest, TheDynamicsPostCastPullsAWallClimberToWhatItsWheelsTouch) {
    CVehicle* vehicle = WithDynamicsWheels(VehicleWithBody());
    ASSERT_NE(vehicle, nullptr);
    qvIDynVehiclePostCastCallBack* hook = qv_Dynamics_VehicleState().postCast.load();
    ASSERT_NE(hook, nullptr) << "the vehicles install it at start-up";
    qvDynVehicle* dyn = vehicle->GetDynamicsVehicle();
    qvDynSimpleObject* body = vehicle->GetBody();
    const qvV3 origins[kQvDynVehicleWheels] = {};
    // Two wheels reach a surface at 0.5 and the other two carry the miss value, which agrees with
    // the contact flags set below.
    float distances[kQvDynVehicleWheels] = {0.5f, 0.5f, kQvWheelRayMiss, kQvWheelRayMiss};
    const auto cast = [&] {
        // The contacts are built afresh in each cast and the velocity is zeroed, so the second
        // cast cannot pick up anything from the first.
        qvDynWheelContact contacts[kQvDynVehicleWheels];
        contacts[0].flags = kQvWheelContactHit;
        contacts[0].normal = {0, 1, 0};
        contacts[1].flags = kQvWheelContactHit;
        contacts[1].normal = {1, 0, 0};
        contacts[2].normal = {0, 0, 1};  // not touching: no pull of its own
        body->velocity = {};
        hook->OnWheelsCast(dyn, kQvDynVehicleWheels, origins, {0, -1, 0}, contacts, distances);
    };
    cast();
    EXPECT_EQ(body->velocity.x, 0.0f) << "not a wall climber";
    EXPECT_EQ(body->velocity.y, 0.0f);
    vehicle->SetWallClimber(true);
    cast();
    const float n = 1.0f / std::sqrt(2.0f);
    EXPECT_FLOAT_EQ(body->velocity.x, -0.39999998f * n);
    EXPECT_FLOAT_EQ(body->velocity.y, -0.39999998f * n + 0.39999998f);
    // Wheel 2 has a normal along z but no hit flag. Had its normal been counted, the body would
    // have gained some velocity in z.
    EXPECT_EQ(body->velocity.z, 0.0f);
    vehicle->GetRig().DeleteAttachments();
}

// A wall climber's ground normal: the contact normals of its wheels on the ground weighted by their loads.
TEST_F(VehicleObjectTest, AWallClimbersGroundNormalWeighsItsWheelsContactsByTheirLoads) {
    CVehicle* vehicle = WithDynamicsWheels(VehicleWithBody());
    ASSERT_NE(vehicle, nullptr);
    qvDynVehicle* dyn = vehicle->GetDynamicsVehicle();
    const struct {
        const char* what;
        bool climber;
        int touching;  // wheels 0 .. touching - 1 are on the ground
        qvV3 normals[2];
        float loads[2];
        bool answers;
        qvV3 normal;
    } cases[] = {
        {"not a wall climber", false, 2, {{0, 1, 0}, {1, 0, 0}}, {3, 1}, false, {}},
        {"no wheel on the ground", true, 0, {{0, 1, 0}, {1, 0, 0}}, {3, 1}, false, {}},
        {"weighted by the loads", true, 2, {{0, 1, 0}, {1, 0, 0}}, {3, 1}, true, {0.31622776f, 0.94868330f, 0}},
        {"cancelling contacts: +x", true, 2, {{0, 1, 0}, {0, -1, 0}}, {2, 2}, true, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        vehicle->SetWallClimber(c.climber);
        for (int i = 0; i < kQvDynVehicleWheels; ++i) {
            // Clearing the contact of each wheel removes the hits of the previous case. The loads
            // are left standing, so the case with no wheel on the ground also shows that a load
            // without contact has no weight.
            dyn->wheels[i].contact = {};
            if (i < c.touching) {
                dyn->wheels[i].contact.flags = kQvWheelContactHit;
                dyn->wheels[i].contact.normal = c.normals[i];
                dyn->wheels[i].load = c.loads[i];
            }
        }
        // In the third case the sum is 3 * (0, 1, 0) + 1 * (1, 0, 0) = (1, 3, 0). Divided by its
        // length of about 3.162 this gives (0.316, 0.949, 0). In the fourth the equal loads cancel
        // to zero, which has no direction, and +x is answered instead.
        qvV3 normal{9, 9, 9};
        ASSERT_EQ(vehicle->GetGroundNormal(&normal), c.answers) << c.what;
        // Without an answer the output is not looked at, so callers must test the result before
        // they use the normal.
        if (!c.answers) continue;
        EXPECT_NEAR(normal.x, c.normal.x, 1e-6f) << c.what;
        EXPECT_NEAR(normal.y, c.normal.y, 1e-6f) << c.what;
        EXPECT_NEAR(normal.z, c.normal.z, 1e-6f) << c.what;
    }
    vehicle->GetRig().DeleteAttachments();
}

// A race whose anchors manager knows one anchor, "wheels", with two attach points, and counts the asks.
class AnchorRace : public TestRace {
public:
    bool FindVfxAnchor(const char* vehicle, const char* anchor, std::vector<VehicleVfxAttachPoint>* out) override {
        // Counted before the name is compared, so a lookup that finds nothing is counted as well.
        ++asks;
        if (std::string(anchor) != "wheels") return false;
        asked = vehicle;
        VehicleVfxAttachPoint front;
        front.id = 1;
        front.offset = {0, 1, 0};
        VehicleVfxAttachPoint back;
        back.id = 2;
        back.offset = {0, 0, -1};
        // The front point keeps its default scale, so the two points differ and the test can tell
        // which of them set the scale factor last.
        back.scale = {2, 2, 2};
        *out = {front, back};
        return true;
    }
    int asks = 0;
    std::string asked;
};

// A powerup's effect plays at every attach point of its position tag's anchor, scaled to fit the car when
// asked; the anchor is looked up in the race once, and an anchor the race does not know plays nothing.
TEST_F(VehicleObjectTest, APowerupEffectPlaysAtEveryAttachPointOfItsAnchor) {
    AnchorRace race;
    Vehicles_SetRace(&race);
    CVehicle* vehicle = VehicleWithBody("glowing");
    // These integers stand for objects and only their addresses matter. They hold the same value,
    // yet the vehicle must tell one instance from another.
    const int powerup = 0;
    const int definition = 0;
    PowerupVfxEntryRef entry{&definition, "effects.glow", "wheels", 1.0f, false, false};
    vehicle->PlayEntry(entry, &powerup, nullptr, nullptr);
    const std::vector<PowerupVfxRecord>* records = vehicle->GetEffects(&powerup);
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].attachPointId, 1);
    EXPECT_EQ((*records)[1].attachPointId, 2);
    EXPECT_NE((*records)[0].nameKey, (*records)[1].nameKey) << "each point's key text is its own";
    // The second point's scale of 2 times 0.1 gives 0.2. The factor is a single value on the
    // vehicle, so each point played overwrites the one before.
    EXPECT_FLOAT_EQ(vehicle->GetScaleFactor(), 0.2f) << "the last point's scale";
    EXPECT_EQ(race.asked, "glowing");

    // Played again for the same instance: nothing more, and the anchor is not asked for again.
    vehicle->PlayEntry(entry, &powerup, nullptr, nullptr);
    EXPECT_EQ(vehicle->GetEffects(&powerup)->size(), 2u);
    EXPECT_EQ(race.asks, 1);

    // Scaled to fit: by the car's largest extent (its box is 4 long).
    vehicle->GetBody()->collisionBox = {{-1, -0.5f, -2}, {1, 0.5f, 2}};
    // A new instance is needed because playing the entry again for the first one would do nothing,
    // and the scale factor would keep its old value.
    const int fitted = 0;
    entry.scaleToFitOwner = true;
    vehicle->PlayEntry(entry, &fitted, nullptr, nullptr);
    EXPECT_FLOAT_EQ(vehicle->GetScaleFactor(), 2.0f * 4.0f * 0.1f);

    const int other = 0;
    PowerupVfxEntryRef elsewhere{&definition, "effects.glow", "roof", 1.0f, false, false};
    vehicle->PlayEntry(elsewhere, &other, nullptr, nullptr);
    EXPECT_EQ(vehicle->GetEffects(&other), nullptr) << "no such anchor: nothing plays";

    // The next run's race is asked afresh.
    const int asked = race.asks;
    vehicle->CleanupEverytime();
    const int next = 0;
    vehicle->PlayEntry(entry, &next, nullptr, nullptr);
    EXPECT_EQ(race.asks, asked + 1);
    EXPECT_NE(vehicle->GetEffects(&next), nullptr);
    Vehicles_SetRace(nullptr);
}

TEST_F(VehicleObjectTest, CameraSlots) {
    CVehicle* vehicle = VehicleWithBody();
    ICameraTarget* target = vehicle;

    // Both values start away from zero, which shows that the function writes zeros even when it
    // returns false.
    float distance = 5.0f;
    float tilt = 5.0f;
    EXPECT_FALSE(target->GetCameraOffsets(&distance, &tilt)) << "towing nothing";
    EXPECT_EQ(distance, 0.0f);
    EXPECT_EQ(tilt, 0.0f);

    const struct {
        float brake;
        float throttle;
        bool braking;
        bool accelerating;
    } pedals[] = {{0.0f, 0.0f, false, false}, {0.1f, 0.09f, true, false}, {0.09f, 0.1f, false, true}};
    for (const auto& p : pedals) {
        vehicle->GetControlSlot(kVehicleControl_Brake)->SetFloat(p.brake);
        vehicle->GetControlSlot(kVehicleControl_Throttle)->SetFloat(p.throttle);
        EXPECT_EQ(target->IsBraking(), p.braking) << p.brake;
        EXPECT_EQ(target->IsAccelerating(), p.accelerating) << p.throttle;
    }

    // Reading this answer also clears it. A new vehicle reports that it was placed once, and the
    // second call returns 0.
    EXPECT_EQ(target->TakeWasPlaced(), 1);
    EXPECT_EQ(target->TakeWasPlaced(), 0);

    for (std::uint8_t bits : {0, 1, 2, 3, 4}) {
        vehicle->GetBody()->contactBits = bits;
        // Either of the two lowest bits is enough, so 1, 2 and 3 answer yes. The value 4 sets a
        // higher bit and must not.
        EXPECT_EQ(target->IsExternallyMoved(), (bits & 3) != 0) << int(bits);
    }

    EXPECT_STREQ(target->GetName(), "car");
    EXPECT_EQ(target->GetLump(), vehicle->GetBody()->lump);
    vehicle->GetControlSlot(kVehicleControl_NumWheelsOnGround)->SetInt(3);
    EXPECT_EQ(target->GetWheelsOnGround(), 3);
    target->SetBodyVisible(false);
    // Hiding sets both bits of the mask and showing clears both. Comparing with the full mask
    // catches the case where just one of them changes.
    EXPECT_EQ(vehicle->GetBody()->lump->flags & 0x30000000u, 0x30000000u);
    target->SetBodyVisible(true);
    EXPECT_EQ(vehicle->GetBody()->lump->flags & 0x30000000u, 0u);
}

TEST_F(VehicleObjectTest, ThePackedStateCarriesTheFlagsAndCountersLowByteFirst) {
    CVehicle* vehicle = NewVehicle("car");
    vehicle->SetFlags(0x1234);
    const std::uint8_t counters[4] = {50, 0, 3, 0};
    for (int i = 0; i < 4; ++i) vehicle->SetWheelCounter(i, counters[i]);
    ASSERT_EQ(vehicle->GetStateSize(), 46);
    std::uint8_t state[46];
    // Filled with a value that differs from the expected bytes, so that a zero counter that was
    // never written does not pass for one that was.
    std::memset(state, 0xEE, sizeof state);
    vehicle->WriteState(state);
    // 0x1234 is stored as 0x34 and then 0x12, followed by one byte for each of the four wheel
    // counters.
    const std::uint8_t head[6] = {0x34, 0x12, 50, 0, 3, 0};
    EXPECT_EQ(std::memcmp(state, head, sizeof head), 0);

    // The state is read into a fresh vehicle, so the flags and counters checked below can have
    // come only from the buffer.
    CVehicle* copy = NewVehicle("copy");
    copy->ReadState(state);
    EXPECT_EQ(copy->GetFlags(), 0x1234);
    EXPECT_EQ(copy->GetWheelCounter(0), 50);
    EXPECT_EQ(copy->GetWheelCounter(2), 3);
}

TEST_F(VehicleObjectTest, ReadingAStatePastTheStreamsEndOverflowsAndLeavesTheBytes) {
    CVehicle* vehicle = NewVehicle("car");
    std::uint8_t buffer[3] = {1, 2, 3};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, 3);
    std::uint8_t skip = 0;
    ASSERT_TRUE(qv_BitStream_ReadBuffer(&stream, &skip, 1));  // 23 bits left

    std::uint8_t read[3] = {};
    // Three bytes need 24 bits and 23 are left, so the read fails by a single bit. It must then
    // leave the output untouched instead of filling part of it.
    vehicle->ReadBytes(read, 3, &stream, nullptr);
    EXPECT_TRUE(stream.overflow);
    EXPECT_EQ(read[0] | read[1] | read[2], 0);
    EXPECT_EQ(qv_BitStream_BitsLeft(&stream), 0u) << "at the end: every later read overflows too";

    // Within the stream the bytes come through.
    qv_BitStream_Init(&stream, buffer, 3);
    vehicle->ReadBytes(read, 3, &stream, nullptr);
    EXPECT_FALSE(stream.overflow);
    EXPECT_EQ(read[2], 3);
}

TEST_F(VehicleObjectTest, LumpsOfAVehicleLeadBackToIt) {
    CVehicle* vehicle = NewVehicle("car");
    QV::Lump* lump = ModelLump({{-1, -1, -1}, {1, 1, 1}});
    EXPECT_EQ(Lump_GetVehicle(lump), nullptr);
    lump->owner = vehicle;
    lump->ownerType = 0x100 | kVehicleLumpOwnerType;  // only the low byte is the type
    EXPECT_EQ(Lump_GetVehicle(lump), vehicle);
    // The owner pointer still points to the vehicle, but type 17 marks some other kind of owner.
    // The type has to be tested before the pointer is taken for a vehicle.
    lump->ownerType = 17;
    EXPECT_EQ(Lump_GetVehicle(lump), nullptr);
    EXPECT_EQ(Lump_GetVehicle(nullptr), nullptr);
}

TEST(VehicleCollision, ReportsReachTheStructureAboveHalfTheThresholdAndNotFromPedsOrPowerups) {
    QV::Lump other_lump("other");
    qvDynSimpleObject other;
    other.lump = &other_lump;
    struct Case {
        float magnitude;
        std::uint32_t other_type;  // 0xFFFF: no other body
        bool reaches;
    };
    // The threshold passed is 10, so a report must exceed 5: exactly 5.0 stays out and 5.01 gets
    // through. The other cases probe the edges of the refused owner types: 48, 63 and 64 are
    // refused, their neighbours 47 and 65 are not.
    const Case cases[] = {
        {5.0f, 0xFFFF, false}, {5.01f, 0xFFFF, true}, {6.0f, 32, true}, {6.0f, 48, false},
        {6.0f, 63, false},     {6.0f, 64, false},     {6.0f, 65, true}, {6.0f, 47, true},
    };
    for (const Case& c : cases) {
        qvDynCollisionReport report{};
        report.magnitude = c.magnitude;
        if (c.other_type != 0xFFFF) {
            other_lump.ownerType = c.other_type;
            report.otherObject = &other;
        }
        EXPECT_EQ(CVehicle::ReportReachesStructure(report, 10.0f), c.reaches) << c.magnitude << "/" << c.other_type;
    }
    // The lump is a local of this test, so the body lets go of it before the two are destroyed.
    other.lump = nullptr;
}

TEST_F(VehicleObjectTest, DestructionCleansUpAttachmentsLastFirstAndLeavesNoQueuedEntry) {
    std::vector<std::string> log;
    CVehicle* vehicle = VehicleWithBody("doomed");
    CVehicle* bystander = VehicleWithBody("bystander");
    for (char name : {'A', 'B', 'C'}) vehicle->GetRig().AddAttachment(new SpyAttachment(name, &log));
    // Whatever the spies logged while they were being added is thrown away, so the list holds just
    // what the destruction causes.
    log.clear();

    const char payload[] = "x";
    ASSERT_TRUE(vehicle->QueueInputEvent(3, payload, 2));
    ASSERT_TRUE(bystander->QueueInputEvent(3, payload, 2));
    vehicle->SetLumpIndex(3);
    bystander->SetLumpIndex(4);
    vehicle->QueueOilSpill({0, 0, 0});
    bystander->QueueOilSpill({0, 0, 0});
    // The two hits are crossed: one has the doomed vehicle as its victim, the other has it as the
    // attacker. The first must vanish, while the second must stay and lose its attacker.
    vehicle->ApplyPendingHit(bystander);
    bystander->ApplyPendingHit(vehicle);
    VehicleSharedState& shared = Vehicles_GetShared();
    // Checked beforehand, because the null expected after the destruction would prove nothing if
    // the slot had never been filled.
    ASSERT_NE(shared.lumpsByIndex[3], nullptr);

    // The fixture's list is in order of creation, so the first entry is the doomed vehicle, and
    // erasing it runs the destructor. The pointer must not be used after this.
    vehicles.erase(vehicles.begin());  // the doomed vehicle
    std::vector<std::string> cleanups;
    for (const std::string& line : log) {
        if (line.find("cleanup") != std::string::npos) cleanups.push_back(line);
    }
    EXPECT_EQ(cleanups, (std::vector<std::string>{"C cleanup", "B cleanup", "A cleanup"}));

    ASSERT_EQ(shared.pendingEvents.size(), 1u);
    EXPECT_EQ(shared.pendingEvents[0].vehicle, bystander);
    ASSERT_EQ(shared.pendingHits.size(), 1u);
    EXPECT_EQ(shared.pendingHits[0].vehicle, bystander);
    EXPECT_EQ(shared.pendingHits[0].attacker, nullptr) << "a destroyed attacker is forgotten";
    EXPECT_EQ(shared.lumpsByIndex[3], nullptr);
    EXPECT_NE(shared.lumpsByIndex[4], nullptr);
    {
        // The spills are guarded by their own mutex. The inner block releases it as soon as the
        // checks are done.
        qvLockGuard<qvMutex> hold(shared.oilSpillLock);
        ASSERT_EQ(shared.oilSpills.size(), 1u);
        EXPECT_EQ(shared.oilSpills.begin()->second.vehicle, bystander);
    }
}

TEST_F(VehicleObjectTest, AnOilSpillPerVehicleTheLaterRequestWinning) {
    CVehicle* vehicle = NewVehicle("car");
    vehicle->SetLumpIndex(2);
    vehicle->QueueOilSpill({1, 0, 0});
    // Spills are keyed by lump index, so this second request for index 2 replaces the first. The
    // offset is the later one and the amount stays 1.0, which shows that the two are not added
    // together.
    vehicle->QueueOilSpill({0, 0, -1});
    VehicleSharedState& shared = Vehicles_GetShared();
    qvLockGuard<qvMutex> hold(shared.oilSpillLock);
    ASSERT_EQ(shared.oilSpills.size(), 1u);
    EXPECT_EQ(shared.oilSpills.at(2).offset.z, -1.0f);
    EXPECT_EQ(shared.oilSpills.at(2).amount, 1.0f);
}

TEST_F(VehicleObjectTest, PendingHitsWaitOutsideTheStepAndTheDrainOpensIt) {
    CVehicle* vehicle = NewVehicle("car");
    VehicleSharedState& shared = Vehicles_GetShared();
    vehicle->ApplyPendingHit(nullptr);
    EXPECT_EQ(shared.pendingHits.size(), 1u);
    // The drain does two things: it applies the waiting hits and it marks the step as open. From
    // then on a hit goes straight through, so the order of these calls decides which path the next
    // hit takes.
    CVehicle::ProcessPendingHits();
    EXPECT_TRUE(shared.pendingHits.empty());
    EXPECT_TRUE(shared.inStep);
    vehicle->ApplyPendingHit(nullptr);
    EXPECT_TRUE(shared.pendingHits.empty()) << "inside the step a hit is applied at once";
}

TEST_F(VehicleObjectTest, DriverKindsOfTheOwner) {
    struct Case {
        int kind;
        bool human;
        bool computer;
        bool computer_or_police;
        bool cop;
    };
    // Kinds 1 and 2 are human and kind 3 is a computer. Kind 4 is a cop, who counts as a computer
    // driver only when the argument asks for police as well. Kind 5 matches none of the questions.
    const Case cases[] = {{1, true, false, false, false}, {2, true, false, false, false}, {3, false, true, true, false},
                          {4, false, false, true, true},  {5, false, false, false, false}};
    for (const Case& c : cases) {
        TestOwner owner(c.kind, 7);
        CVehicle* vehicle = NewVehicle("car", &owner);
        EXPECT_EQ(vehicle->IsHumanDriven(), c.human) << c.kind;
        EXPECT_EQ(vehicle->IsComputerDriven(false), c.computer) << c.kind;
        EXPECT_EQ(vehicle->IsComputerDriven(true), c.computer_or_police) << c.kind;
        EXPECT_EQ(vehicle->IsCopOwner(), c.cop) << c.kind;
        EXPECT_EQ(vehicle->GetOwnerNumber(), 7);
        // The vehicle is destroyed within the loop because its owner is a local of the same pass
        // and would otherwise be gone before it.
        vehicles.pop_back();
    }
    // With no owner the questions about the driver must answer no instead of reaching through a
    // null pointer.
    CVehicle* ownerless = NewVehicle("car");
    EXPECT_FALSE(ownerless->IsHumanDriven());
    EXPECT_FALSE(ownerless->IsComputerDriven(true));
}

}  // namespace
