// What the player finishes a vehicle with before racing (its network owner and the seats of its driver
// figures), the per-session set-up and clean-up around the recovery, the recovery delay parameter and the
// recovery methods of the vehicle's script class.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <limits>
#include <sstream>
#include <string>

#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleParameterRanges.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/vehicles/damage/CDummyParameterChangeRecorder.h"
#include "game/vehicles/damage/KeptDamageQueues.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/tuning/VehicleParameterNames.h"
#include "game/vehicles/vehicle/network/CVehicleNetworkHumanInput.h"
#include "recovery_TestSupport.h"

namespace {

using qv_recovery_test::RecoveryOwner;
using qv_recovery_test::RecoveryTest;

class VehicleRaceSessionTest : public RecoveryTest {
protected:
    // The number of parts of a record's description: one hash per sub-state and one for the rest.
    static int RecordParts(CVehicle* car, std::int32_t time) {
        QV::IDynRecordedDynamicObject* recorder = qv_Physics_GetRecordedDynamicObject(car->GetBody());
        if (!recorder || !recorder->Record(time)) return -1;
        std::istringstream words(recorder->DescribeRecord(time));
        int parts = 0;
        for (std::string word; words >> word;) ++parts;
        return parts;
    }
    RecoveryOwner owner{kVehiclePlayer_LocalHuman, 2};
};

TEST_F(VehicleRaceSessionTest, TheNetworkOwnerGivesTheBodyItsSlotTheRecorderItsStatesAndAHumanInput) {
    CVehicle* car = Car("car", &owner);
    car->SetNetworkOwner(-1);
    EXPECT_EQ(car->GetNetworkInput(), nullptr);
    EXPECT_EQ(car->GetVehicleLump()->networkSlot, 0);
    EXPECT_EQ(RecordParts(car, 1000), 3) << "the systems damage, the vehicle, the rest";
    int size = 0;
    qv_Physics_GetRecordedDynamicObject(car->GetBody())->GetRecord(1000, &size);
    EXPECT_GE(size, car->GetSystemsDamage()->GetStateSize() + kVehicleStateSize);

    car->SetNetworkOwner(2);
    EXPECT_EQ(car->GetVehicleLump()->networkSlot, 3);
    ASSERT_NE(car->GetNetworkInput(), nullptr);
    EXPECT_EQ(car->GetNetworkInput()->GetBoundControl(CVehicleNetworkHumanInput::kBrake), car->GetControlSlot(kVehicleControl_Brake));
    EXPECT_EQ(RecordParts(car, 1040), 3) << "each sub-state once";
    vehicles.clear();  // the recorder lets go of the states of a vehicle that goes
}

// A rewind on this machine puts the car's impact bookkeeping back with the record: a re-run step must not
// see the impact of a step the rewind took back (the collision shape holds its points back after a recent
// impact, and an impact stamped after the re-run step's time counts as recent). None of it travels.
TEST_F(VehicleRaceSessionTest, ARewindPutsTheCarsImpactBookkeepingBackWithTheRecord) {
    CVehicle* car = Car("car", &owner);
    car->SetNetworkOwner(-1);
    QV::IDynRecordedDynamicObject* recorder = qv_Physics_GetRecordedDynamicObject(car->GetBody());
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(recorder->Record(1000));
    int size = 0;
    recorder->GetRecord(1000, &size);

    car->lastImpactStamp = 1040;
    car->structure.lastImpactTime = 1040;
    car->structure.lastImpactPoint = {0.5f, 0.25f, -1.0f};
    car->lastDamageTime = 1040;
    ASSERT_TRUE(recorder->Record(1040));
    EXPECT_TRUE(recorder->Restore(1000));
    EXPECT_EQ(car->lastImpactStamp, 0);
    EXPECT_EQ(car->structure.lastImpactTime, 0);
    EXPECT_EQ(car->structure.lastImpactPoint.x, 0.0f);
    EXPECT_EQ(car->lastDamageTime, 0);
    EXPECT_TRUE(recorder->Restore(1040));
    EXPECT_EQ(car->structure.lastImpactTime, 1040);
    EXPECT_EQ(car->structure.lastImpactPoint.z, -1.0f);
    int later = 0;
    recorder->GetRecord(1040, &later);
    EXPECT_EQ(later, size) << "the record that travels is the same size";
    vehicles.clear();
}

// A rewind on this machine puts the car's checkpoint progress back with the record: where the car stood
// when its crossings were last looked for is where it stood at the restored time, so the re-run step that
// crosses a gate again finds the crossing again (from the newest step's place, already past the gate, it
// found none, and the rules, taken back with the rewind, never heard of that gate).
TEST_F(VehicleRaceSessionTest, ARewindPutsTheCarsCheckpointProgressBackWithTheRecord) {
    CVehicle* car = Car("car", &owner);
    car->SetNetworkOwner(-1);
    QV::IDynRecordedDynamicObject* recorder = qv_Physics_GetRecordedDynamicObject(car->GetBody());
    ASSERT_NE(recorder, nullptr);
    CheckpointProgress& progress = car->GetCheckpointProgress();
    progress = {{0.0f, 0.0f, -1.0f}, 2, true};  // short of gate 3
    ASSERT_TRUE(recorder->Record(1000));
    progress = {{0.0f, 0.0f, 3.0f}, 3, true};  // past it
    ASSERT_TRUE(recorder->Record(1040));

    EXPECT_TRUE(recorder->Restore(1000));
    EXPECT_EQ(progress.lastPosition.z, -1.0f);
    EXPECT_EQ(progress.lastCrossed, 2);
    EXPECT_TRUE(progress.hasPosition);
    EXPECT_TRUE(recorder->Restore(1040));
    EXPECT_EQ(progress.lastPosition.z, 3.0f);
    EXPECT_EQ(progress.lastCrossed, 3);
    vehicles.clear();
}

// A rewind puts the car's mass properties back with the record: the step it goes back to may have run
// with the mass of before a part came off (the shape rebuild that takes the part's share off waits for the
// car to move), while the rewind of the damage log shares the mass out over the parts as they stand.
TEST_F(VehicleRaceSessionTest, ARewindPutsTheCarsMassPropertiesBackWithTheRecord) {
    CVehicle* car = Car("car", &owner);
    car->SetNetworkOwner(-1);
    qvPhysicsObject* body = car->GetBody();
    QV::IDynRecordedDynamicObject* recorder = qv_Physics_GetRecordedDynamicObject(body);
    ASSERT_NE(recorder, nullptr);
    body->mass = 1200.0f;
    body->inverseMass = 1.0f / 1200.0f;
    body->centreOfMass = {0.0f, 0.3f, 0.1f};
    body->inertia = {900.0f, 1000.0f, 400.0f};
    const CCarStructure::MassState whole = car->structure.CaptureMassState();
    ASSERT_TRUE(recorder->Record(1000));
    // The car lost a part and a later step took its share off.
    body->mass = 1100.0f;
    body->inverseMass = 1.0f / 1100.0f;
    body->centreOfMass = {0.0f, 0.25f, 0.2f};
    body->inertia = {800.0f, 950.0f, 350.0f};
    ASSERT_TRUE(recorder->Record(1040));

    EXPECT_TRUE(recorder->Restore(1000));
    EXPECT_EQ(body->mass, 1200.0f);
    EXPECT_EQ(body->inverseMass, 1.0f / 1200.0f);
    EXPECT_EQ(body->centreOfMass.z, 0.1f);
    EXPECT_EQ(body->inertia.x, 900.0f);
    EXPECT_EQ(body->inertia.y, 1000.0f);
    const CCarStructure::MassState restored = car->structure.CaptureMassState();
    EXPECT_EQ(restored.centreHeight, whole.centreHeight);
    EXPECT_EQ(restored.baseInertiaY, whole.baseInertiaY);
    EXPECT_TRUE(recorder->Restore(1040));
    EXPECT_EQ(body->mass, 1100.0f);
    EXPECT_EQ(body->inertia.z, 350.0f);
    vehicles.clear();
}

// A step's contacts are reported after its damage frame, so its collisions wait for the next step's: a
// rewind to a step gives the re-run step the queue that step left. With the newest step's queue the re-run
// crumpled the car with a collision of a step the rewind took back, and again one step later.
TEST_F(VehicleRaceSessionTest, ARewindPutsBackTheCollisionsAndRequestsTheStepLeftQueued) {
    CVehicle* car = Car("car", &owner);
    car->SetNetworkOwner(-1);
    QV::IDynRecordedDynamicObject* recorder = qv_Physics_GetRecordedDynamicObject(car->GetBody());
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(recorder->Record(1000));  // nothing queued
    VehicleCollisionRecord hit;
    hit.damageAmount = 3.0f;
    car->collisions.push_back(hit);
    DeferredDamageRequest request;
    request.values[0] = 7;
    car->requests.push_back(request);
    ASSERT_TRUE(recorder->Record(1040));  // the step of 1040 left a collision and a request
    car->collisions.push_back(hit);  // the step of 1080 reported another before the rewind

    EXPECT_TRUE(recorder->Restore(1040));
    ASSERT_EQ(car->collisions.size(), 1u);
    EXPECT_EQ(car->collisions[0].damageAmount, 3.0f);
    ASSERT_EQ(car->requests.size(), 1u);
    EXPECT_EQ(car->requests[0].values[0], 7);
    EXPECT_TRUE(recorder->Restore(1000));
    EXPECT_TRUE(car->collisions.empty());
    EXPECT_TRUE(car->requests.empty());
    vehicles.clear();
}

// A kept copy older than the ring is gone: the queues come back empty rather than as the newest step left
// them.
TEST(KeptDamageQueues, ASerialTheRingNoLongerHoldsEmptiesTheQueues) {
    KeptDamageQueues kept;
    std::vector<VehicleCollisionRecord> collisions(1);
    std::vector<DeferredDamageRequest> requests(2);
    const std::uint32_t first = KeptDamageQueues_Keep(&kept, collisions, requests);
    EXPECT_NE(first, 0u);
    for (std::size_t i = 0; i < kKeptDamageQueueSlots; ++i) KeptDamageQueues_Keep(&kept, {}, {});
    EXPECT_FALSE(KeptDamageQueues_Restore(&kept, first, &collisions, &requests));
    EXPECT_TRUE(collisions.empty());
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(KeptDamageQueues_Restore(&kept, 0, &collisions, &requests)) << "0 names no copy";
}

TEST_F(VehicleRaceSessionTest, DriverFiguresSitAtTheDriverLumpsOfTheModel) {
    QV::Lump bare("car");
    VehicleSetupValues setup;
    setup.defaultDrivers = {"driver_a", "driver_b"};
    EXPECT_TRUE(CVehicle::PlanDriverFigures(&bare, setup, nullptr).empty()) << "no \"driver\" lump, no figures";

    QV::Lump root("car");
    auto* driver = new QV::Lump("driver");
    auto* second = new QV::Lump("driver_01");
    root.AppendChild(driver);
    root.AppendChild(second);
    auto seats = CVehicle::PlanDriverFigures(&root, setup, nullptr);
    ASSERT_EQ(seats.size(), 2u);
    EXPECT_EQ(seats[0].lump, driver);
    EXPECT_EQ(seats[0].model, "driver_a");
    EXPECT_TRUE(seats[0].withDriverPart);
    EXPECT_EQ(seats[1].lump, second);
    EXPECT_EQ(seats[1].model, "driver_b");
    EXPECT_FALSE(seats[1].withDriverPart);

    seats = CVehicle::PlanDriverFigures(&root, setup, "hero");
    ASSERT_EQ(seats.size(), 1u) << "a name given: one figure";
    EXPECT_EQ(seats[0].model, "hero");

    setup.ejectionDisabled = true;
    seats = CVehicle::PlanDriverFigures(&root, setup, "");
    ASSERT_EQ(seats.size(), 2u);
    EXPECT_FALSE(seats[0].ejectable);
    EXPECT_TRUE(seats[1].ejectable) << "only the first is held in";

    setup.defaultDrivers.clear();
    seats = CVehicle::PlanDriverFigures(&root, setup, nullptr);
    ASSERT_EQ(seats.size(), 1u);
    EXPECT_EQ(seats[0].model, "");
}

TEST_F(VehicleRaceSessionTest, EachSessionStartsWithAnEmptyRecovery) {
    CVehicle* car = Car("car", &owner);
    CRecoveryController& recovery = car->GetRecoveryController();
    parameters->Set(parameters->NumberOfRecoveryPoints, 4);
    Frames(1, 1000);
    car->GetControlSlot(kVehicleControl_NumWheelsOnGround)->SetInt(4);
    recovery.Step(0, false);
    RecoveryRecord record;
    record.delay = 3000;
    recovery.ScheduleOrPerform(record);
    ASSERT_EQ(recovery.GetPoints().size(), 1u);
    car->SetupEverytime();
    EXPECT_TRUE(recovery.GetPoints().empty());
    EXPECT_EQ(recovery.GetRecoveryTime(), 0);
}

TEST_F(VehicleRaceSessionTest, AScriptsChangeEndsWithTheSessionAndTheBaseValuesAreTakenOnce) {
    CVehicle* car = Car("car", &owner);
    QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
    qvDynRigAttachmentArgs args{"wheel_names a b c d", nullptr};
    auto* dynamics = dynamic_cast<qvDynWheelsAttachment*>(car->GetRig().CreateAttachment("DynamicsWheels", &args));
    ASSERT_NE(dynamics, nullptr);
    car->AdoptAttachment(dynamics);
    qvDynVehicleSetup* block = dynamics->GetVehicle()->setup.get();
    constexpr int kGrip = kQvVpFrontGrip;
    block->Set(kGrip, 10.0f);

    car->SetupEverytime();  // the first session takes the base values
    car->OverrideParameter(40.0f, kGrip, DummyParameterChangeRecorder());  // as a script's change is made
    EXPECT_FLOAT_EQ(block->Get(kGrip), 40.0f) << "the script's change is in force for the session";
    car->CleanupEverytime();
    EXPECT_FLOAT_EQ(block->Get(kGrip), 10.0f) << "the clean-up released it";
    EXPECT_EQ(car->GetParameterChain(kGrip).oldest, nullptr);

    block->Set(kGrip, 25.0f);  // moved behind the vehicle's back between sessions
    car->SetupEverytime();
    EXPECT_FLOAT_EQ(car->GetBaseValue(kGrip), 10.0f) << "the second session keeps the first session's base values";
    EXPECT_FLOAT_EQ(block->Get(kGrip), 10.0f) << "and the dynamics are given them again";
}

TEST_F(VehicleRaceSessionTest, TheRecoverDelayIsKeptInWholeMilliseconds) {
    CVehicle* car = Car("car", &owner);
    struct Case {
        float seconds;
        std::int32_t ms;
    };
    for (const Case& c : {Case{2.0f, 2000}, Case{0.3f, 300}, Case{0.0f, 0}}) {
        car->OverrideParameter(c.seconds, kVehicleParam_RecoverDelay, nullptr);
        EXPECT_EQ(car->GetRecoveryController().GetRecoverDelay(), c.ms) << c.seconds;
        std::vector<float> values;
        car->ReadParameterValues(kVehicleParam_RecoverDelay, &values);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_NEAR(values[0], c.seconds, 1e-6f);
    }
    // Milliseconds past the 32-bit range are held at its ends.
    for (const Case& c : {Case{3.0e6f, std::numeric_limits<std::int32_t>::max()},
                          Case{1.0e20f, std::numeric_limits<std::int32_t>::max()},
                          Case{-1.0e20f, std::numeric_limits<std::int32_t>::min()}}) {
        car->OverrideParameter(c.seconds, kVehicleParam_RecoverDelay, nullptr);
        EXPECT_EQ(car->GetRecoveryController().GetRecoverDelay(), c.ms) << c.seconds;
    }
}

TEST_F(VehicleRaceSessionTest, ScriptsRequestForceAndCancelRecoveriesAndAskWhetherOneIsAllowed) {
    QV::CLuaState state;
    lua_State* L = state.getState();
    luaL_openlibs(state.GetOwnedState());
    CVehicle::RegisterClass(L);
    CVehicle* car = Car("car", &owner);
    CVehicle::Push(L, car);
    lua_setglobal(L, "v");
    const auto run = [L](const char* chunk) {
        const bool ok = luaL_loadstring(L, chunk) == 0 && lua_pcall(L, 0, 1, 0) == 0;
        const std::string result = ok && lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : "";
        lua_settop(L, 0);
        return ok ? result : std::string("error");
    };
    CRecoveryController& recovery = car->GetRecoveryController();
    EXPECT_EQ(run("v:PerformRecover()"), "");
    EXPECT_TRUE(recovery.IsRequested());
    EXPECT_FALSE(recovery.IsForced());
    EXPECT_EQ(run("v:ForceRecovery()"), "");
    EXPECT_TRUE(recovery.IsForced());
    EXPECT_FALSE(recovery.IsAutomatic());
    EXPECT_EQ(run("return v:AreWeEligibleForRecover(false)"), "true") << "no restriction";
    parameters->Set(parameters->RestrictRecoveryInSP, true);
    car->GetBody()->velocity = {20.0f, 0.0f, 0.0f};
    EXPECT_EQ(run("return v:AreWeEligibleForRecover(false)"), "false") << "too fast, on the ground";

    RecoveryRecord record;
    record.delay = 3000;
    recovery.ScheduleOrPerform(record);
    EXPECT_EQ(run("v:CancelRecovery()"), "");
    EXPECT_EQ(recovery.GetRecoveryTime(), 0);
}

}  // namespace
