// The vehicle's step update: the driver's controls into the rig, the recorded control and flag bytes (and
// the flags played back), oil pools and the wheels' slow-down counters, the wreck that leaks its oil once,
// the frozen vehicle, the motion history and the packed state that restores the wheels' grips.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "game/vehicles/damage/CDummyParameterChangeRecorder.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/vehicle/object/CVehicleConfigEvent.h"
#include "game/vehicles/vehicle/object/VehicleReplayPlayback.h"
#include "game/vehicles/car/VehicleFlags.h"
#include "vehicle_TestSupport.h"

namespace {

using qv_vehicle_test::TestOwner;
using qv_vehicle_test::VehicleTest;

// Hands out the record it holds (or nothing new) and counts the calls.
class TestDriver : public qv_vehicle_test::NullDriver {
public:
    // Leaves *out untouched when there is nothing fresh and reports that through the return value;
    // the allowed argument has no influence here.
    bool FillControls(DriverControls* out, bool allowed) override {
        (void)allowed;
        // Counted before the fresh test, so a read that yields nothing still shows up. That lets a
        // test tell "asked, nothing new" from "never asked".
        ++fills;
        if (!fresh) return false;
        *out = controls;
        return true;
    }

    DriverControls controls{};
    bool fresh = true;
    int fills = 0;
};

// Gives a test one car whose local human owner has the scripted driver above. The car starts
// without the body and wheels set up by Drive, so a test that needs a body, the dynamics wheels or
// their setup block must call Drive first, while tests of plain control passing can skip it.
class VehicleStep : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        // The driver is a member of the fixture, so the pointer stays good until the vehicles are
        // destroyed in TearDown.
        owner.driver = &driver;
        car = NewVehicle("Racer", &owner);
    }
    void TearDown() override {
        // The vehicles go before the lumps because Drive gave each rig a plain pointer to a lump
        // that this fixture owns.
        vehicles.clear();
        lumps.clear();
        VehicleTest::TearDown();
    }
    // The name must be that of a control the rig already has, since the result is used straight
    // away. The expectations read the rig rather than the driver's record, so they see what the
    // update really stored.
    float Float(const char* name) { return car->GetRig().GetControl(name)->GetFloat(); }
    std::int32_t Int(const char* name) { return car->GetRig().GetControl(name)->GetInt(); }
    // A body on a lump, the dynamics wheels ("a".."d" need no lumps) and, when asked, complicated wheels.
    void Drive(bool complicated) {
        // The class has to be registered before CreateAttachment can find it by this name below.
        QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
        lumps.push_back(std::make_unique<QV::Lump>("car body"));
        // The rig gets a plain pointer; the lumps vector keeps the ownership, and because it holds
        // unique pointers a later push_back does not move the lump itself.
        car->GetRig().SetUp(lumps.back().get(), nullptr);
        car->GetRig().SetDelegate(car);
        qvDynRigAttachmentArgs args{"wheel_names a b c d", nullptr};
        // The cast gives null if the factory made nothing or something of another class, which the
        // next line turns into a failure instead of a crash further on.
        dynamics = dynamic_cast<qvDynWheelsAttachment*>(car->GetRig().CreateAttachment("DynamicsWheels", &args));
        ASSERT_NE(dynamics, nullptr);
        car->AdoptAttachment(dynamics);
        if (complicated) {
            qvDynRigAttachmentArgs text{"wheel_folder_name std", nullptr};
            wheels = dynamic_cast<CComplicatedWheels*>(car->GetRig().CreateAttachment(CComplicatedWheels::kClassName, &text));
            ASSERT_NE(wheels, nullptr);
            // The returned wheels are dropped: the calls are made for their effect on the
            // attachment, and they come before SetUp.
            for (int n = 0; n < 4; ++n) wheels->GetWheel(n);
            // Needs the dynamics wheels made above, which is why the complicated ones come second.
            // The 0.3 is the compression limit that the pre-render test at the end runs into.
            wheels->SetUp(0.0f, 0.3f, dynamics, 0.25f, 4.0f, 2.0f);
        }
    }
    // The dynamics wheel's position is relative to the vehicle, while oil pools are placed in the
    // world, so it goes through the vehicle's transform. Only valid after Drive.
    qvV3 WheelInWorld(int wheel) {
        qvDynVehicle* dyn = dynamics->GetVehicle();
        qvV3 world{};
        qv_DynVehicle_ToWorld(dyn, &world, dyn->wheels[wheel].position);
        return world;
    }

    TestDriver driver;
    TestOwner owner{kVehiclePlayer_LocalHuman};
    // Not owned here: the vehicle belongs to the base fixture's list and is gone once TearDown
    // clears it. A test may point this at a second car, and Drive then works on that one.
    CVehicle* car = nullptr;
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    // Refers to the attachment on whichever car Drive was last called for, as does the wheels
    // pointer below, which stays null unless complicated wheels were asked for.
    qvDynWheelsAttachment* dynamics = nullptr;
    CComplicatedWheels* wheels = nullptr;
};

TEST_F(VehicleStep, TheDriversControlsReachTheRig) {
    driver.controls.accelerate = 0.7f;
    driver.controls.brake = 0.2f;
    driver.controls.steerLeft = 0.4f;
    driver.controls.wheelSpin = 1;
    // The driver's own hand brake stays 0, so the 1.0 expected below can only come from the flag.
    car->SetFlag(kVehicleFlag_ForceHandBrake, true);
    car->UpdateDriverControls();
    EXPECT_FLOAT_EQ(Float("THROTTLE"), 0.7f);
    EXPECT_FLOAT_EQ(Float("BRAKE"), 0.2f);
    EXPECT_EQ(Float("HAND_BRAKE"), 1.0f) << "the force-hand-brake flag";
    EXPECT_FLOAT_EQ(Float("LEFT"), 0.4f);
    EXPECT_EQ(Int("WHEEL_SPIN"), 1);

    // Recover zeroes the steering.
    driver.controls.recover = 1;
    car->UpdateDriverControls();
    EXPECT_EQ(Float("LEFT"), 0.0f);
    EXPECT_EQ(Int("RECOVER"), 1);

    // A driver with nothing new leaves every control as it was.
    driver.fresh = false;
    // The record changes while fresh is false; had it been read, the throttle would now be 0.1
    // instead of the earlier 0.7.
    driver.controls.accelerate = 0.1f;
    car->UpdateDriverControls();
    EXPECT_FLOAT_EQ(Float("THROTTLE"), 0.7f);
    // Three updates so far, the refused one included. The update without a driver below must leave
    // this count alone.
    EXPECT_EQ(driver.fills, 3);

    // Without a driver nothing is read.
    owner.driver = nullptr;
    car->UpdateDriverControls();
    EXPECT_EQ(driver.fills, 3);
}

// Compares the two ways the controls are read. PreStep skips the driver once the car has network
// input, but a direct call of UpdateDriverControls still asks it, so the rule belongs to the step
// and not to the read itself.
TEST_F(VehicleStep, WithNetworkHumanInputThePreStepLeavesTheControlsToTheNetwork) {
    Drive(false);
    driver.controls.accelerate = 0.7f;
    car->PreStep();
    EXPECT_EQ(driver.fills, 1) << "without network input the step reads the driver";
    EXPECT_FLOAT_EQ(Float("THROTTLE"), 0.7f);
    // This is what gives the car its network input, as the assertion that follows confirms.
    car->SetNetworkOwner(0);
    ASSERT_NE(car->GetNetworkInput(), nullptr);
    // A new value, so that a wrong read would show in the throttle as well as in the call count.
    driver.controls.accelerate = 0.3f;
    car->PreStep();
    EXPECT_EQ(driver.fills, 1);
    EXPECT_FLOAT_EQ(Float("THROTTLE"), 0.7f);
    // The frame's own read still runs.
    car->UpdateDriverControls();
    EXPECT_EQ(driver.fills, 2);
    EXPECT_FLOAT_EQ(Float("THROTTLE"), 0.3f);
}

TEST_F(VehicleStep, AHeldRaceOrALockedOwnerHoldsTheCarOnItsHandBrakeWithItsWheelsStraight) {
    driver.controls.steerLeft = 0.6f;
    driver.controls.steerRight = 0.2f;
    driver.controls.accelerate = 0.7f;
    qv_vehicle_test::TestRace race;
    // The race is a local object registered by plain pointer, so it has to be unregistered at the
    // end of the test, before it goes out of scope and TearDown runs.
    Vehicles_SetRace(&race);
    struct Case {
        bool held, locked;
        float handBrake, left, right;
    };
    // The free case comes first to show that the steering does get through; after it, the race's
    // hold and the owner's lock are each set alone, so either one has to be enough.
    for (const Case& c : {Case{false, false, 0.0f, 0.6f, 0.2f}, Case{true, false, 1.0f, 0.0f, 0.0f},
                          Case{false, true, 1.0f, 0.0f, 0.0f}}) {
        race.holdsControls = c.held;
        owner.locked = c.locked;
        car->UpdateDriverControls();
        EXPECT_EQ(Float("HAND_BRAKE"), c.handBrake) << c.held << c.locked;
        EXPECT_FLOAT_EQ(Float("LEFT"), c.left) << c.held << c.locked;
        EXPECT_FLOAT_EQ(Float("RIGHT"), c.right) << c.held << c.locked;
        EXPECT_FLOAT_EQ(Float("THROTTLE"), 0.7f) << "the throttle passes";
    }
    Vehicles_SetRace(nullptr);
}

TEST_F(VehicleStep, HoldingWheelSpinCutsTheRearGripUntilItIsLetGo) {
    Drive(false);
    // A view of the setup block that the dynamics vehicle owns. Reading it directly shows the
    // values the overrides leave in force.
    qvDynVehicleSetup* block = dynamics->GetVehicle()->setup.get();
    // The base values that the override starts from: 1.6 is halved to 0.8 while the spin is held,
    // and the traction factor of 0.4 is replaced by 1.0 rather than scaled.
    block->Set(kQvVpRearGrip, 1.6f);
    block->Set(kQvVpTractionFactor, 0.4f);
    driver.controls.wheelSpin = 1;
    car->PreStep();
    EXPECT_TRUE(car->HasFlag(kVehicleFlag_Slippery));
    EXPECT_FLOAT_EQ(block->Get(kQvVpRearGrip), 0.8f) << "half the base rear grip";
    EXPECT_EQ(block->Get(kQvVpTractionFactor), 1.0f);
    // The override is an entry in the parameter's change chain, filed under the shared dummy
    // recorder. Ending that entry is what brings the base value back.
    EXPECT_EQ(car->GetParameterChain(kQvVpRearGrip).oldest->GetRecorder(), DummyParameterChangeRecorder());
    // A second step with the button still down must not stack another change, which would give
    // 0.4.
    car->PreStep();
    EXPECT_FLOAT_EQ(block->Get(kQvVpRearGrip), 0.8f) << "held: one override, not half of half";
    driver.controls.wheelSpin = 0;
    car->PreStep();
    EXPECT_FALSE(car->HasFlag(kVehicleFlag_Slippery));
    EXPECT_FLOAT_EQ(block->Get(kQvVpRearGrip), 1.6f) << "the base rear grip back";
    EXPECT_FLOAT_EQ(block->Get(kQvVpTractionFactor), 0.4f);
    // An empty chain means that no leftover change can alter the grip later, beyond the value
    // merely looking right.
    EXPECT_TRUE(car->GetParameterChain(kQvVpRearGrip).IsEmpty()) << "outside a networked race the ended change goes";
}

// A race that keeps its players' game events and the interactive tutorial's events.
class EventRace : public qv_vehicle_test::TestRace {
public:
    void PushPlayerGameEvent(int type, IVehicleOwner* player) override { gameEvents.emplace_back(type, player); }
    CVehicle* GetTutorialVehicle() const override { return tutorial; }
    void QueueTutorialEvent(int type, CVehicle* vehicle) override {
        (void)vehicle;
        tutorialEvents.push_back(type);
    }
    void AddTutorialGameplayEvent(const QV::CDataObject& event) override {
        const QV::CDataObject* id = event.FindPath("id");
        // An event without an id is kept as -1, so it spoils the comparison with the expected list
        // instead of vanishing or dereferencing null.
        tutorialGameplay.push_back(id ? id->GetInt() : -1);
    }
    // Null means that no car is the tutorial's. The test switches it to separate the events meant
    // for the race from those meant for the tutorial.
    CVehicle* tutorial = nullptr;
    std::vector<std::pair<int, IVehicleOwner*>> gameEvents;
    std::vector<int> tutorialEvents;
    std::vector<int> tutorialGameplay;
};

// The same double tap is tried with the car free, held, and held while the tutorial has no car.
// The plain test driver never ends its tap, so each held step files another jump start, and that
// is why the race's count reaches 2.
TEST_F(VehicleStep, AJumpStartAtTheHeldStartAndAWheelSpinAreTheRacesAndTheTutorialsEvents) {
    Drive(false);
    EventRace race;
    race.tutorial = car;
    Vehicles_SetRace(&race);
    driver.controls.doubleTap = 1;
    car->PreStep();
    EXPECT_TRUE(race.gameEvents.empty()) << "a jump start counts only while the car is held";
    car->SetFlag(kVehicleFlag_ForceHandBrake, true);
    car->PreStep();
    ASSERT_EQ(race.gameEvents.size(), 1u);
    EXPECT_EQ(race.gameEvents[0], std::make_pair(8, static_cast<IVehicleOwner*>(&owner)));
    EXPECT_EQ(race.tutorialEvents, std::vector<int>{8});
    race.tutorial = nullptr;  // another car is the tutorial's: the race's event only
    car->PreStep();
    EXPECT_EQ(race.gameEvents.size(), 2u);
    EXPECT_EQ(race.tutorialEvents.size(), 1u);

    // The tutorial's car starting a wheel spin posts its gameplay event once, while it is held.
    car->SetFlag(kVehicleFlag_ForceHandBrake, false);
    driver.controls.doubleTap = 0;
    driver.controls.wheelSpin = 1;
    race.tutorial = car;
    car->PreStep();
    // The wheel spin is still held in this second step, so the single 13 below shows that the
    // event belongs to the start of the spin and not to its duration.
    car->PreStep();
    EXPECT_EQ(race.tutorialGameplay, std::vector<int>{13});
    // Still the two jump starts: the wheel spin adds nothing to the race's own list.
    EXPECT_EQ(race.gameEvents.size(), 2u);
    Vehicles_SetRace(nullptr);
}

// A driver whose double tap is a one-step flag, as the human driver's: it lasts until the step ends it.
class OneStepTapDriver : public TestDriver {
public:
    // The step calls this after it has taken the record. Clearing the tap here and not in
    // FillControls keeps it alive for the whole step that read it.
    void EndTick() override {
        ++endTicks;
        controls.doubleTap = 0;
    }
    int endTicks = 0;
};

// Traces three held steps: the first reads the tap, files the jump start and then ends the tap;
// the second and third read 0 and file nothing. JUMP_START is therefore back at 0, though EndTick
// ran three times.
TEST_F(VehicleStep, ADoubleTapHeldAtTheStartFilesOneJumpStartNotOnePerStep) {
    OneStepTapDriver tapping;
    owner.driver = &tapping;
    Drive(false);
    EventRace race;
    Vehicles_SetRace(&race);
    car->SetFlag(kVehicleFlag_ForceHandBrake, true);
    tapping.controls.doubleTap = 1;
    for (int step = 0; step < 3; ++step) car->PreStep();
    EXPECT_EQ(race.gameEvents.size(), 1u) << "the step that took the tap ended it";
    EXPECT_EQ(Int("JUMP_START"), 0);
    EXPECT_EQ(tapping.endTicks, 3) << "once per step that read the controls";
    // A step that gets nothing new from the driver read nothing, so it ends nothing.
    tapping.fresh = false;
    car->PreStep();
    EXPECT_EQ(tapping.endTicks, 3);
    // Nor does the frame's pass over the rigs, which reads without stepping.
    tapping.fresh = true;
    car->UpdateDriverControls();
    EXPECT_EQ(tapping.endTicks, 3);
    Vehicles_SetRace(nullptr);
    // The tapping driver is local and dies with this test, while the car and its owner live on
    // until TearDown, so the owner gets the fixture's driver back.
    owner.driver = &driver;
}

TEST_F(VehicleStep, ALocalHumansCarTellsTheRaceWhereItIsAfterTheStep) {
    Drive(false);
    // The position is set on the body's lump, and that is where the reported position is expected
    // to come from.
    car->GetBody()->lump->SetPosition(qvV3{3.0f, 1.0f, -2.0f});
    qv_vehicle_test::TestRace race;
    Vehicles_SetRace(&race);
    car->ReportStep();
    car->AfterWorldStep();
    // One report from ReportStep and one from AfterWorldStep, with no PreStep needed for either.
    EXPECT_EQ(race.positionsStored, 2);
    EXPECT_EQ(race.localHumanPosition.x, 3.0f);
    EXPECT_EQ(race.localHumanPosition.z, -2.0f);
    // An owner of another kind on a second car: its report must leave the count at 2.
    TestOwner computer{kVehiclePlayer_Computer};
    CVehicle* other = NewVehicle("Other", &computer);
    other->ReportStep();
    EXPECT_EQ(race.positionsStored, 2) << "only a local human's";
    EXPECT_TRUE(race.pedEvents.empty()) << "no horn: nothing for the pedestrians";

    // A sounding horn is heard by the pedestrians for two seconds, from where the car is.
    car->GetControlSlot(kVehicleControl_GameHorn)->SetInt(1);
    car->AfterWorldStep();
    ASSERT_EQ(race.pedEvents.size(), 1u);
    EXPECT_EQ(race.pedEvents[0].type, 3);
    EXPECT_EQ(race.pedEvents[0].source, car);
    EXPECT_EQ(race.pedEvents[0].seconds, 2.0f);
    EXPECT_EQ(race.pedEvents[0].position.x, 3.0f);
    car->GetControlSlot(kVehicleControl_GameHorn)->SetInt(0);
    Vehicles_SetRace(nullptr);
}

TEST_F(VehicleStep, TheBodysCollisionNotesAreAnInteractionAfterTheStepAndAreCleared) {
    Drive(false);
    qv_vehicle_test::TestRace race;
    race.networked = true;
    Vehicles_SetRace(&race);
    qvDynSimpleObject* body = car->GetBody();
    ASSERT_NE(body, nullptr);
    // Clears the contact bits first, so that the state words alone decide whether an interaction
    // is noted.
    body->contactBits = 0;
    // The state word's locks share the notes' values but are no collision: nothing noted, nothing cleared.
    const std::uint32_t locks = kQvStateLockRotation | kQvStateLockTranslation;
    body->stateFlags |= locks;
    // Both halves of the rule are checked: no interaction comes of the lock bits, and they survive
    // the clearing. Wiping them would release a body that was locked on purpose.
    car->AfterWorldStep();
    EXPECT_TRUE(car->GetRecentInteractions().empty());
    EXPECT_EQ(body->stateFlags & locks, locks);
    body->stateFlags &= ~locks;
    // The step's impact bit in the second state word is.
    body->stateFlags2 |= kQvState2Impacted;
    car->AfterWorldStep();
    EXPECT_EQ(car->GetRecentInteractions().size(), 1u);
    EXPECT_EQ(body->stateFlags2 & kQvState2CollisionNotes, 0u);
    Vehicles_SetRace(nullptr);
}

TEST_F(VehicleStep, AWastedCarsDriverLosesEveryControl) {
    driver.controls.accelerate = 0.7f;
    driver.controls.brake = 0.2f;
    driver.controls.steerLeft = 0.4f;
    // A full hand brake from the driver is dropped too, so the wreck ends up with 0 there, unlike
    // a held car, whose hand brake is forced to 1.
    driver.controls.handbrake = 1.0f;
    car->GetSystemsDamage()->wreckLevel = 1.0f;
    car->UpdateDriverControls();
    for (const char* control : {"THROTTLE", "BRAKE", "LEFT", "RIGHT", "HAND_BRAKE"}) EXPECT_EQ(Float(control), 0.0f) << control;
    // An immortal car is never wasted: its controls pass.
    car->SetFlag(kVehicleFlag_Immortal, true);
    car->UpdateDriverControls();
    EXPECT_FLOAT_EQ(Float("THROTTLE"), 0.7f);
}

// The race's request to keep a car repaired while it is wasted has a bit of its own: each step's check
// repairs the wasted car and drops the request once it is no longer wasted, and the wreck check's bit is
// not touched.
TEST_F(VehicleStep, ARequestToRepairUntilNotWastedRepairsTheWastedCarThenLapses) {
    EXPECT_NE(kVehicleFlag_RepairUntilNotWasted, kVehicleFlag_WreckCheck);
    car->GetSystemsDamage()->wreckLevel = 1.0f;
    ASSERT_TRUE(car->IsWrecked());
    // Repair and lapse take separate calls. Without the request the call does nothing; with it the
    // first call repairs the car, and the next one finds it no longer wasted and drops the
    // request.
    car->KeepRepairedWhileWasted();
    EXPECT_TRUE(car->IsWrecked()) << "no request: nothing is repaired";
    car->SetFlag(kVehicleFlag_RepairUntilNotWasted, true);
    car->KeepRepairedWhileWasted();
    EXPECT_FALSE(car->IsWrecked()) << "repaired";
    EXPECT_TRUE(car->HasFlag(kVehicleFlag_RepairUntilNotWasted)) << "the step that repairs keeps the request";
    EXPECT_FALSE(car->HasFlag(kVehicleFlag_WreckCheck));
    car->KeepRepairedWhileWasted();
    EXPECT_FALSE(car->HasFlag(kVehicleFlag_RepairUntilNotWasted)) << "no longer wasted: the request lapses";
}

TEST_F(VehicleStep, TheHornTogglesThePursuitLightsOncePerPressInThePreStep) {
    car->GetRig().GetControl("LIGHTS_PURSUIT")->SetInt(1);
    driver.controls.horn = 1;
    car->UpdateDriverControls();
    EXPECT_EQ(Int("LIGHTS_PURSUIT"), 1) << "outside the pre-step only for a car lot's pursuit car";
    // The pass above has already read the horn as down. With the stored control back at 0, the
    // pre-step meets the same held horn as a new press.
    car->GetRig().GetControl("GAME_HORN")->SetInt(0);
    car->PreStep();
    EXPECT_EQ(Int("LIGHTS_PURSUIT"), 0);
    EXPECT_EQ(Int("LIGHTS_DEACTIVATED"), 1);
    car->PreStep();
    EXPECT_EQ(Int("LIGHTS_PURSUIT"), 0) << "still the same press";
    driver.controls.horn = 0;
    // The release has to be seen by a step of its own; without it the next press would look like
    // the first one still being held.
    car->PreStep();
    driver.controls.horn = 1;
    car->PreStep();
    EXPECT_EQ(Int("LIGHTS_PURSUIT"), 1);
    EXPECT_EQ(Int("LIGHTS_DEACTIVATED"), 0);
}

TEST_F(VehicleStep, TheRecordedControlByte) {
    // The gear control is added by the test itself, and the pointer is kept so that each case can
    // set it directly.
    qvDynRigControl* gear = car->GetRig().AddControl("GEAR", 0);
    struct Case {
        float brake;
        std::int32_t gear;
        std::int32_t pursuit, deactivated;
        std::uint8_t byte;
    };
    // The byte packs bit 0 for a brake above 0.1, bits 1 to 4 for the gear plus one, bit 5 for the
    // pursuit lights and bit 6 for deactivated lights. The first case gives 1 + 8 + 32 = 41. Gear
    // 14 becomes 15, which fills all four gear bits: 30, and 31 with the brake. The offset of one
    // is what lets reverse, -1, be stored as 0.
    const Case cases[] = {
        {0.2f, 3, 1, 0, 41},   // 1 | 4 << 1 | 32
        {0.0f, -1, 0, 0, 0},   // reverse: bits 1-4 clear
        {0.1f, 0, 0, 1, 66},   // 0.1 is not above 0.1; neutral 1 << 1; deactivated 64
        {0.5f, 14, 0, 0, 31},  // gear bits masked
    };
    for (const Case& c : cases) {
        car->GetRig().GetControl("BRAKE")->SetFloat(c.brake);
        gear->SetInt(c.gear);
        car->GetRig().GetControl("LIGHTS_PURSUIT")->SetInt(c.pursuit);
        car->GetRig().GetControl("LIGHTS_DEACTIVATED")->SetInt(c.deactivated);
        EXPECT_EQ(car->GetControlByte(), c.byte) << c.brake << " " << c.gear;
    }
    car->RecordControls();  // no "VehicleParameters" type: nothing recorded, nothing fails
}

// The replay flag byte as the vehicle's state gives it.
TEST_F(VehicleStep, TheReplayFlagByte) {
    struct Case {
        float damage;
        std::uint16_t flags;
        bool specialSurface;
        std::uint8_t byte;
    };
    // The wrecked bit needs the full level of 1.0 and a car that is not immortal. The last case
    // sets every bit that has a source here: 1 + 2 + 4 + 16 = 0x17, and Aftertouch adds nothing.
    const Case cases[] = {
        {0.0f, 0, false, 0x00},
        {1.0f, 0, false, 0x01},                                  // wrecked
        {0.99f, 0, false, 0x00},                                 // not yet
        {1.0f, kVehicleFlag_Immortal, false, 0x00},              // an immortal car is never wrecked
        {0.0f, kVehicleFlag_UnderWater, false, 0x02},
        {0.0f, 0, true, 0x04},
        {0.0f, kVehicleFlag_WallClimber, false, 0x10},
        {1.0f, kVehicleFlag_UnderWater | kVehicleFlag_WallClimber | kVehicleFlag_Aftertouch, true, 0x17},  // other flags: no bit
    };
    for (const Case& c : cases) {
        // The special surface is not part of the flags word, so it is set through the playback
        // call. That call also writes the under-water flag, so it has to come before SetFlags,
        // which then puts in the flags of the case.
        car->ApplyReplayFlagByte(c.specialSurface ? kVehicleReplayFlag_SpecialSurface : 0);
        car->SetFlags(c.flags);
        car->GetSystemsDamage()->wreckLevel = c.damage;
        EXPECT_EQ(car->GetReplayFlagByte(), c.byte) << c.damage << " " << c.flags << " " << c.specialSurface;
    }
}

// The byte played back: the replay wrecked byte, flag bit 6 and the special-surface byte follow it; the
// wall-climber bit and the rest of the flags word stay as they are.
TEST_F(VehicleStep, APlayedBackFlagBytePutsBackWreckedUnderWaterAndTheSpecialSurface) {
    struct Case {
        std::uint8_t byte;
        bool wrecked, underWater, specialSurface;
    };
    // 0x10 carries just the wall-climber bit, which playback ignores, and 0xE8 has none of the
    // three low bits that are played back. Both must therefore clear what the case before them
    // set.
    const Case cases[] = {
        {0x01, true, false, false}, {0x02, false, true, false}, {0x04, false, false, true},
        {0x17, true, true, true},   {0x10, false, false, false}, {0xE8, false, false, false},
    };
    // Aftertouch has no bit in the byte, so it shows whether playback rewrites more of the flags
    // word than it should.
    car->SetFlags(kVehicleFlag_Aftertouch);
    for (const Case& c : cases) {
        VehicleReplay_PlayFlags(nullptr, &c.byte, nullptr, car, 1.0f);
        EXPECT_EQ(car->GetReplayWrecked(), c.wrecked ? 1 : 0) << int(c.byte);
        EXPECT_EQ(car->GetWaterFlag(), c.underWater) << int(c.byte);
        EXPECT_EQ(car->UsesOwnUp(), c.specialSurface) << int(c.byte);
        EXPECT_FALSE(car->IsWallClimber()) << int(c.byte);
        EXPECT_TRUE(car->HasFlag(kVehicleFlag_Aftertouch)) << int(c.byte);
    }
    VehicleReplay_PlayFlags(nullptr, nullptr, nullptr, car, 1.0f);  // nothing to read: nothing changes
    // Without a vehicle the call must simply return. This byte has the wrecked bit set, so the 0
    // expected next also shows that it did not reach the car.
    VehicleReplay_PlayFlags(nullptr, &cases[0].byte, nullptr, nullptr, 1.0f);
    EXPECT_EQ(car->GetReplayWrecked(), 0);
}

// Each frame's post-render records the byte; a replay stepped back and forth shows each frame's state.
TEST_F(VehicleStep, TheFlagsRecordedEachFrameComeBackFrameByFrameInAReplay) {
    // Relies on the type not being registered yet. The registration lives in the shared state and
    // not in the car, so this test also has to undo it at its end.
    car->PostPrerender(nullptr);  // the type not registered: nothing recorded, nothing fails
    CVehicle::RegisterReplayEventTypes();
    qvARSessionType* type = Vehicles_GetShared().vehicleFlagsType;
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->name, "VehicleFlags");
    EXPECT_EQ(type->item_size, 4u);
    EXPECT_EQ(type->flags, kQvARSkipForward | kQvARSkipBackward);
    EXPECT_EQ(type->reverse_mode, 2);

    // Frame by frame: dry, under water, on the special surface and wrecked, dry again.
    const std::uint8_t frames[] = {0x00, 0x02, 0x05, 0x00};
    // Each pass is one live frame: the state is put on the car and PostPrerender then records it.
    for (std::uint8_t byte : frames) {
        LiveFrame();
        car->ApplyReplayFlagByte(byte);
        // The recorded wrecked bit comes from the damage level and not from the replay's wrecked
        // byte, so applying the byte alone would record 0x05 as 0x04.
        car->GetSystemsDamage()->wreckLevel = (byte & kVehicleReplayFlag_Wrecked) ? 1.0f : 0.0f;
        car->PostPrerender(nullptr);
    }
    EXPECT_EQ(type->items_recorded, std::size(frames));
    // Each frame costs 8 + 8 bytes around a 4-byte item, 20 in all, so the four frames make 80.
    EXPECT_EQ(type->gross_bytes, std::size(frames) * (8u + 8u + 4u)) << "one item (vehicle and word) a frame";
    car->GetSystemsDamage()->wreckLevel = 0.0f;

    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // Reads the state through the getters that playback feeds, including the replay's own wrecked
    // byte, because the damage level is not played back.
    const auto expect = [&](std::uint8_t byte, const char* where) {
        EXPECT_EQ(car->GetReplayWrecked(), (byte & kVehicleReplayFlag_Wrecked) ? 1 : 0) << where;
        EXPECT_EQ(car->GetWaterFlag(), (byte & kVehicleReplayFlag_UnderWater) != 0) << where;
        EXPECT_EQ(car->UsesOwnUp(), (byte & kVehicleReplayFlag_SpecialSurface) != 0) << where;
    };
    // Playback starts at the end of the recording, where the last frame, 0x00, is showing. One
    // step back must show 0x05, the next 0x02, and one step forwards 0x05 again.
    qv_AR_Step(-1);
    expect(frames[2], "back over the last frame: the frame before it");
    qv_AR_Step(-1);
    expect(frames[1], "back over the third");
    qv_AR_Step(1);
    expect(frames[2], "forwards again");
    car->PostPrerender(nullptr);
    EXPECT_EQ(type->items_recorded, std::size(frames)) << "nothing recorded while the replay plays";
    qv_AR_StopPlayback();
    // Leaves the shared state as it was found, so that tests which expect nothing to be recorded
    // still hold whatever the order they run in.
    CVehicle::UnregisterReplayEventTypes();
    EXPECT_EQ(Vehicles_GetShared().vehicleFlagsType, nullptr);
}

// Follows one wheel through the whole slow-down. The pool's value must be below 0.1, and a wheel
// must lie within a quarter of the radius: 4.0 gives a reach of 1.0, so wheel 0 at the centre is
// caught and wheel 1 at 1.2 is not.
TEST_F(VehicleStep, AThinOilPoolSlowsTheWheelsUnderItForFiftySteps) {
    Drive(true);
    const qvV3 under = WheelInWorld(0);
    car->ApplyOilPool(under, 4.0f, 0.1f);
    EXPECT_EQ(car->GetWheelCounter(0), 0) << "a pool of value 0.1 is not thin";
    car->ApplyOilPool(under, 4.0f, 0.05f);
    EXPECT_EQ(car->GetWheelCounter(0), 50);
    EXPECT_EQ(car->GetWheelCounter(1), 0) << "1.2 away: outside a quarter of the radius";
    // The loss is written in two places, the dynamics wheel's base grip and the complicated
    // wheel's factor, and both have to come back when the counter runs out.
    EXPECT_FLOAT_EQ(dynamics->GetVehicle()->wheels[0].baseGrip, 0.1f);
    EXPECT_EQ(wheels->FindWheel(1)->gripFactor, 1.0f);
    // Stops one step short: 50 - 49 leaves 1, and the grip must still be reduced. The step after
    // that reaches 0 and restores it.
    for (int step = 0; step < 49; ++step) car->PreStep();
    EXPECT_EQ(car->GetWheelCounter(0), 1);
    EXPECT_FLOAT_EQ(wheels->FindWheel(0)->gripFactor, 0.1f);
    car->PreStep();
    EXPECT_EQ(car->GetWheelCounter(0), 0);
    EXPECT_EQ(wheels->FindWheel(0)->gripFactor, 1.0f);
    EXPECT_EQ(dynamics->GetVehicle()->wheels[0].baseGrip, 1.0f);
}

TEST_F(VehicleStep, WithoutComplicatedWheelsOnlyTheCounterRuns) {
    Drive(false);
    // Taken before the pool so that it can be compared afterwards: without complicated wheels the
    // counter starts and runs, but no grip is changed.
    const float grip = dynamics->GetVehicle()->wheels[2].baseGrip;
    car->ApplyOilPool(WheelInWorld(2), 2.0f, 0.0f);
    EXPECT_EQ(car->GetWheelCounter(2), 50);
    EXPECT_EQ(dynamics->GetVehicle()->wheels[2].baseGrip, grip);
    car->PreStep();
    EXPECT_EQ(car->GetWheelCounter(2), 49);
}

// Each step the car asks the race for the pool under it; only a dark pool (oil) takes the wheels' grip.
TEST_F(VehicleStep, EachStepTheWheelsOverARacesOilPoolLoseTheirGripButNotOverBlood) {
    Drive(true);
    qv_vehicle_test::TestRace race;
    Vehicles_SetRace(&race);
    struct Case {
        const char* what;
        bool pool;
        qvColour colour;
        std::uint8_t counter;  // wheel 0's after the step
    };
    // A pool is oil only if its colour is darker than 0.1, so the grey at exactly 0.1 does not
    // count. Oil sets the counter to 50 and the same step already counts one off, which gives 49.
    const Case cases[] = {
        {"no pool", false, {}, 0},
        {"blood", true, {0.5f, 0.0f, 0.0f, 0.95f}, 0},
        {"a grey pool at the limit", true, {0.1f, 0.1f, 0.1f, 1.0f}, 0},
        {"the sample's oil", true, {0.05f, 0.04f, 0.02f, 1.0f}, 49},  // last: its grip loss lasts
    };
    for (const Case& c : cases) {
        race.pool.reset();
        // Centred on wheel 0 with radius 4, so the reach is 1.0 and the other wheels stay outside.
        if (c.pool) race.pool = qv_vehicle_test::TestRace::FoundPool{WheelInWorld(0), 4.0f, c.colour};
        // Emptied for each case, so that a size of 1 means exactly one query in this step.
        race.poolQueries.clear();
        car->PreStep();
        ASSERT_EQ(race.poolQueries.size(), 1u) << c.what;
        // The query is made at the body's own position, the translation row of its matrix, with a
        // radius of 3, and not once for each wheel.
        const qvM34& at = car->GetBody()->worldMatrix;
        EXPECT_EQ(race.poolQueries[0].first.x, at.m[3][0]) << c.what;
        EXPECT_EQ(race.poolQueries[0].first.z, at.m[3][2]) << c.what;
        EXPECT_EQ(race.poolQueries[0].second, 3.0f) << c.what;
        EXPECT_EQ(car->GetWheelCounter(0), c.counter) << c.what;
        EXPECT_EQ(wheels->FindWheel(0)->gripFactor, c.counter ? 0.1f : 1.0f) << c.what;
        EXPECT_EQ(car->GetWheelCounter(1), 0) << c.what << ": the other wheels lie outside the pool's quarter";
    }
    Vehicles_SetRace(nullptr);
}

TEST_F(VehicleStep, AWreckAtRestLeaksItsOilOnce) {
    Drive(false);
    car->GetSystemsDamage()->wreckLevel = 1.0f;
    // A speed of 0.5 still counts as at rest, whereas the next test's 2.0 does not.
    car->GetBody()->velocity = {0.5f, 0.0f, 0.0f};
    car->PreStep();
    car->PreStep();
    EXPECT_TRUE(car->HasFlag(kVehicleFlag_OilLeaked));
    VehicleSharedState& shared = Vehicles_GetShared();
    {
        // Held in a scope of its own, so that the lock is released before ProcessPendingOilSpills
        // goes to work on the same list.
        qvLockGuard<qvMutex> hold(shared.oilSpillLock);
        EXPECT_EQ(shared.oilSpills.size(), 1u);
    }
    CVehicle::ProcessPendingOilSpills();
    // The list has just been emptied, so a further spill would be visible here. The OilLeaked flag
    // is what stops it.
    car->PreStep();
    qvLockGuard<qvMutex> hold(shared.oilSpillLock);
    EXPECT_TRUE(shared.oilSpills.empty()) << "not one every step";
}

TEST_F(VehicleStep, MovingOrImmortalWrecksLeakNothing) {
    Drive(false);
    car->GetSystemsDamage()->wreckLevel = 1.0f;
    car->GetBody()->velocity = {2.0f, 0.0f, 0.0f};
    car->PreStep();
    EXPECT_FALSE(car->HasFlag(kVehicleFlag_OilLeaked));
    // Now at rest, so that immortality is the only thing left to prevent the leak.
    car->GetBody()->velocity = {};
    car->SetFlag(kVehicleFlag_Immortal, true);
    car->PreStep();
    EXPECT_FALSE(car->HasFlag(kVehicleFlag_OilLeaked));
}

TEST_F(VehicleStep, AFrozenVehicleIsHeldStill) {
    Drive(false);
    car->GetBody()->velocity = {3.0f, 0.0f, 1.0f};
    car->PostStep();
    EXPECT_EQ(car->GetBody()->velocity.x, 3.0f);
    car->SetFlag(kVehicleFlag_Frozen, true);
    car->PostStep();
    EXPECT_EQ(car->GetBody()->velocity.x, 0.0f);
    EXPECT_EQ(car->GetBody()->velocity.z, 0.0f);
}

// Checks that the first sample fills the whole ring and that the averages and the smallest value
// then cover the last 18 samples. The index starts at 0 and grows by one a sample: 17 + 1 + 18 =
// 36.
TEST_F(VehicleStep, TheMotionHistory) {
    Drive(false);
    qvDynSimpleObject* body = car->GetBody();
    body->velocity = {2.0f, 4.0f, 6.0f};
    body->omega = {0.0f, 1.0f, 0.0f};
    car->AfterStepReset();
    EXPECT_EQ(car->GetHistoryIndex(), 0);
    // One sample is enough to fill every slot; otherwise empty slots would drag the first averages
    // towards zero.
    for (const qvV3& sample : car->GetLinearHistory()) EXPECT_EQ(sample.y, 4.0f);
    EXPECT_EQ(car->GetAverageLinearVelocity().z, 6.0f) << "the first sample fills the ring";
    EXPECT_EQ(car->GetAverageAngularVelocity().y, 1.0f);
    EXPECT_EQ(body->velocityBefore.x, 2.0f) << "the velocities went into the previous slots";
    EXPECT_FALSE(Vehicles_GetShared().inStep);

    for (int i = 0; i < 17; ++i) {
        body->velocity = {1.0f, 0.0f, 0.0f};
        car->AfterStepReset();
    }
    body->velocity = {0.5f, 0.0f, 0.0f};
    car->AfterStepReset();
    // The window now holds seventeen samples of 1.0 and this one of 0.5, so the initial 2.0 has
    // already dropped out.
    EXPECT_EQ(car->GetSmallestLinearVelocity().x, 0.5f);
    for (int i = 0; i < 18; ++i) {
        body->velocity = {1.0f, 0.0f, 0.0f};
        car->AfterStepReset();
    }
    EXPECT_FLOAT_EQ(car->GetAverageLinearVelocity().x, 1.0f);
    // The first sample had a y of 4.0; an average of 0 shows that its copies no longer count, even
    // though the ring has not yet wrapped.
    EXPECT_EQ(car->GetAverageLinearVelocity().y, 0.0f);
    EXPECT_EQ(car->GetSmallestLinearVelocity().x, 1.0f) << "the 0.5 sample left the last 18";
    EXPECT_EQ(car->GetHistoryIndex(), 36);
    // Passing true records a standstill whatever the body is doing: its velocity is still 1.0, yet
    // the smallest value becomes 0.
    car->AddMotionSample(true);
    EXPECT_EQ(car->GetSmallestLinearVelocity().x, 0.0f);
}

TEST_F(VehicleStep, ThePackedStateCarriesTheGripOfTheWheels) {
    Drive(true);
    car->SetFlags(0x1234);
    car->SetWheelCounter(0, 50);
    car->SetWheelCounter(2, 3);
    std::uint8_t state[46];
    car->WriteState(state);
    // The flags word comes first with its low byte in front, 0x1234 as 34 12, followed by one
    // counter byte for each wheel: 50 is 0x32, then 0, 3 and 0.
    const std::uint8_t head[6] = {0x34, 0x12, 0x32, 0x00, 0x03, 0x00};
    EXPECT_EQ(std::memcmp(state, head, 6), 0);

    // Another car with other counters takes the grips the counters stand for.
    CVehicle* first = car;
    CComplicatedWheels* first_wheels = wheels;
    car = NewVehicle("Other", &owner);
    Drive(true);
    // Wheel 1 starts out slowed on this car while the packed state has 0 for it, so reading has to
    // give grip back as well as take it away.
    car->SetWheelCounter(1, 7);
    wheels->FindWheel(1)->ApplyGrip(0.1f);
    car->ReadState(state);
    EXPECT_EQ(car->GetFlags(), 0x1234);
    // The state carries counters and not grips: any counter above 0, be it 50 or 3, stands for a
    // grip of 0.1, and 0 stands for full grip.
    EXPECT_FLOAT_EQ(wheels->FindWheel(0)->gripFactor, 0.1f);
    EXPECT_EQ(wheels->FindWheel(1)->gripFactor, 1.0f);
    EXPECT_FLOAT_EQ(wheels->FindWheel(2)->gripFactor, 0.1f);
    EXPECT_EQ(wheels->FindWheel(3)->gripFactor, 1.0f);

    // Identical first six bytes: the wheels are not touched.
    wheels->FindWheel(3)->gripFactor = 0.5f;
    // Wheel 3's counter is 0, so applying the state again would put its grip back to 1.0. The odd
    // 0.5 survives only because matching leading bytes skip the wheels.
    car->ReadState(state);
    EXPECT_EQ(wheels->FindWheel(3)->gripFactor, 0.5f);
    (void)first;
    (void)first_wheels;
}

TEST_F(VehicleStep, TheCameraAndPowerupFacesReadTheWheels) {
    Drive(true);
    car->GetRig().GetControl("NUM_WHEELS_ON_GROUND")->SetInt(3);
    // Three of four wheels on the ground.
    EXPECT_EQ(car->GetWheelRatio(), 0.75f);
    // A wheel that came off counts neither way: 3 on the ground of 3 left.
    wheels->GetWheel(2)->axleState = kAxle_WheelOff;
    EXPECT_EQ(car->GetWheelRatio(), 1.0f);
    wheels->GetWheel(2)->axleState = kAxle_Intact;
    // The slide timer starts on a spin reversal only while a front wheel's axle is bent.
    qvDynSimpleObject* body = car->GetBody();
    body->omega = {0.0f, 0.0f, 0.5f};
    // The first call only establishes the direction of the spin. The next one sees it reverse but
    // finds no bent front axle, so the timer does not start.
    car->UpdateSlideTimer();
    body->omega = {0.0f, 0.0f, -0.5f};
    EXPECT_FALSE(car->UpdateSlideTimer());
    wheels->GetWheel(1)->axleState = kAxle_Bent;
    body->omega = {0.0f, 0.0f, 0.5f};
    // The sign changes back from -0.5 to 0.5, and with wheel 1's axle now bent the same kind of
    // reversal starts the timer.
    EXPECT_TRUE(car->UpdateSlideTimer());
}

}  // namespace

namespace {

// ---- Race sessions -------------------------------------------------------------------------------------

TEST_F(VehicleStep, ARaceSessionStartsWithNewWheelsAndTheFirstSessionsBaseValues) {
    Drive(true);
    // Damages a tyre first, so that an intact one after the setup proves that the wheels were
    // renewed.
    wheels->FindWheel(1)->SetTyreState(kTyre_Punctured, 0, true, true);
    ASSERT_EQ(wheels->GetTyreState(1), kTyre_Punctured);
    car->SetupEverytime();
    EXPECT_EQ(wheels->GetTyreState(1), kTyre_Intact);
    EXPECT_TRUE(car->BaseValuesCaptured());
    const float first = car->GetBaseValue(0);
    // Changes the live value between the sessions. A second capture would give first + 1, so
    // getting the old value back shows that the base values are taken only once.
    dynamics->GetVehicle()->setup->Set(0, first + 1.0f);
    car->CleanupEverytime();
    car->SetupEverytime();
    EXPECT_EQ(car->GetBaseValue(0), first) << "a later session keeps the first session's base values";
}

TEST_F(VehicleStep, TheEndOfASessionDropsThePendingOilSpills) {
    car->SetLumpIndex(2);
    car->QueueOilSpill({1, 0, 0});
    car->CleanupEverytime();
    VehicleSharedState& shared = Vehicles_GetShared();
    // The list is shared between the vehicles and guarded by this lock, so even a plain look at it
    // takes the lock.
    qvLockGuard<qvMutex> hold(shared.oilSpillLock);
    EXPECT_TRUE(shared.oilSpills.empty());
}

}  // namespace

namespace {

TEST_F(VehicleStep, ThePreRenderPosesTheWheelsFromTheDynamicsWheels) {
    Drive(true);
    // Wheel 0 slides a hub of its own; the dynamics wheel's travel moves it within the compression.
    CComplicatedWheel* wheel = wheels->FindWheel(0);
    // The wheel gets a plain pointer to the hub, and the fixture's list keeps it alive until the
    // vehicles are gone.
    lumps.push_back(std::make_unique<QV::Lump>("hub"));
    wheel->hubLump = lumps.back().get();
    qv_M34_SetIdentity(&wheel->hubRest);
    qvDynVehicleWheel& dyn = dynamics->GetVehicle()->wheels[0];
    dyn.position = {0.0f, 0.5f, 0.0f};
    dyn.length = 0.0f;
    dyn.give = 1.0f;
    // Fixes the frame's length so that the pose does not depend on the time that really passes.
    wheels->frameStepOverride = 0.02f;
    wheels->Prerender();
    EXPECT_TRUE(wheel->suspensionRate.valid) << "the wheel was posed";
    EXPECT_FALSE(wheels->FindWheel(1)->suspensionRate.valid) << "a wheel without a hub lump has nothing to pose";
    // The hub's rest matrix is the identity, so the height in its local matrix is the travel
    // alone: 0.5 asked for, limited to 0.3.
    EXPECT_FLOAT_EQ(wheel->hubLump->localMatrix.m[3][1], 0.3f) << "0.5 above the contact, within a compression of 0.3";
}

}  // namespace
