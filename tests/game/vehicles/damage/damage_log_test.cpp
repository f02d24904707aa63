// The network damage log: entries with shared payloads (a collision state's shape held by every copy), the
// ring of 60 steps, adding only in a network game, undoing a step newest first in two passes, what undoing
// each kind of entry does to the car, and rewinding by steps of 40 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/CVehicleDetachEvent.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/damage/VehicleDamageLog.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/JointSetUp.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/actions/PartEvents.h"
#include "game/vehicles/structure/welds/PartWelds.h"
#include "game/vehicles/structure/welds/WeldFailure.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;
using qv_vehicle_test::TestRace;

// A shape that says when it is deleted.
struct CountedShape : qvShape {
    explicit CountedShape(int* deletions) : deleted(deletions) {}
    ~CountedShape() override { ++*deleted; }
    int* deleted;
};

TEST(DamageLogEntry, CopiesShareThePayloadAndACollisionStatesShapeGoesWithTheLastOne) {
    int deletions = 0;
    qvShape* shape = new CountedShape(&deletions);  // the poster's reference, handed to the entry
    std::uint8_t payload[16] = {};
    std::memcpy(payload, &shape, sizeof shape);
    auto* first = new VehicleDamageLogEntry(kDamageLogKind_CollisionState, nullptr);
    VehicleDamageLogEntry_SetPayload(first, payload, sizeof payload);
    VehicleDamagePayload* holder = first->payload;
    auto* second = new VehicleDamageLogEntry(*first);
    auto* third = new VehicleDamageLogEntry;
    VehicleDamageLogEntry_Copy(third, *second);
    EXPECT_EQ(holder->references, 3);
    EXPECT_EQ(second->payload, holder) << "one holder for every copy";
    delete first;
    delete third;
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(holder->references, 1);
    delete second;
    EXPECT_EQ(deletions, 1) << "released exactly once, with the last copy";

    // Other kinds hold no object; the bytes are a copy of what was handed over.
    std::uint8_t bytes[3] = {7, 8, 9};
    VehicleDamageLogEntry plain(kDamageLogKind_Detach, nullptr);
    VehicleDamageLogEntry_SetPayload(&plain, bytes, sizeof bytes);
    bytes[0] = 0;
    EXPECT_EQ(plain.payload->bytes, (std::vector<std::uint8_t>{7, 8, 9}));
    VehicleDamageLogEntry_Destroy(&plain);
    EXPECT_EQ(plain.payload, nullptr);
}

// A car in the world with a lid on two hinges of its weld and a door that may come off.
class DamageLogTest : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        savedTime = qv_Time_GetMechanicsMs();
        qv_Time_SetMechanicsMs(savedTime + 10000);
        race.networked = true;
        Vehicles_SetRace(&race);
        vehicle = NewVehicle("Networked");  // made in the networked race: it keeps a log
        PutCarInWorld();
        const qvBox bodyBox{{-2, 0, -1}, {2, 1, 1}};
        const qvBox lidBox{{-0.5f, 0, -0.5f}, {0.5f, 0.1f, 0.5f}};
        const qvBox doorBox{{0, 0, 0}, {2, 1, 0.5f}};
        AddLump("body", nullptr, &bodyBox);
        AddLump("lid", Lump("body"), &lidBox);
        AddLump("door", Lump("body"), &doorBox);
        const std::string hinge = "CWeldJointParameters:Set_Hinge(true) CWeldJointParameters:Set_JointAxis(0, 0, 1)";
        ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/><PART name='lid'><WELD PARTNER='body'>"
                       "<JOINT NAME='a'>" + hinge + " CWeldJointParameters:Set_Weakness(1)</JOINT><JOINT NAME='b'>" +
                       hinge + " CWeldJointParameters:Set_Weakness(2)</JOINT></WELD></PART>"
                       "<PART name='door'><WELD PARTNER='body'>CWeldParameters:Set_Weakness(1)</WELD></PART>"
                       "</PART></ROOT>"),
                  0);
        Structure().PostLoadSetup();
        lid = Part("lid");
        door = Part("door");
        ASSERT_NE(vehicle->damageLog, nullptr) << "a car of a networked race keeps a log";
        log = dynamic_cast<VehicleDamageLog*>(vehicle->damageLog.get());
        ASSERT_NE(log, nullptr);
        // The set-up's own entries (every new part's repair cleared) are not these tests' concern.
        VehicleDamageLogStep_Reset(&Current(), 0);
    }
    bool Logged(int kind) {
        const std::vector<int> kinds = Kinds();
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    }
    void TearDown() override {
        Damage_SetRewindRunning(false);
        vehicles.clear();
        Vehicles_SetRace(nullptr);
        StructureTest::TearDown();
        qv_Time_SetMechanicsMs(savedTime);
    }
    VehicleDamageLogStep& Current() { return log->steps[static_cast<std::size_t>(log->current)]; }
    std::vector<int> Kinds() {
        std::vector<int> kinds;
        for (const VehicleDamageLogEntry& entry : Current().entries) kinds.push_back(entry.kind);
        return kinds;
    }
    bool OnTheCar(const CVehiclePart* part) {
        const qvPhysicsObject* body = part->lump->physicsObject;
        return part->lump->parent == Lump("body") && (!body || !body->world);
    }
    // Undoes the current step as the rewind pass does (nothing is logged meanwhile).
    bool UndoCurrent() {
        Damage_SetRewindRunning(true);
        const bool changed = VehicleDamageLogStep_Undo(&Current(), vehicle);
        Damage_SetRewindRunning(false);
        return changed;
    }

    TestRace race;
    CVehiclePart* lid = nullptr;
    CVehiclePart* door = nullptr;
    VehicleDamageLog* log = nullptr;
    std::int32_t savedTime = 0;
};

TEST_F(DamageLogTest, TheRingWrapsAfterSixtyStepsAndResetsAStepBeforeItsReuse) {
    EXPECT_EQ(log->GetTime(), 0) << "nothing logged yet";
    const std::uint8_t item[2] = {1, 0};
    log->Add(kDamageLogKind_Detach, door, item, 2);
    EXPECT_EQ(log->steps[0].entries.size(), 1u) << "step 0 takes what comes before the first advance";
    for (int i = 1; i < kDamageLogSteps; ++i) {
        qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + kDamageLogStepMs);
        log->Advance();
        EXPECT_EQ(log->current, i);
    }
    EXPECT_EQ(log->GetTime(), qv_Time_GetMechanicsMs());
    qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + kDamageLogStepMs);
    log->Advance();
    EXPECT_EQ(log->current, 0) << "59 is followed by 0";
    EXPECT_TRUE(log->steps[0].entries.empty()) << "reset before its reuse";
    EXPECT_EQ(log->steps[0].stamp, qv_Time_GetMechanicsMs());
}

TEST_F(DamageLogTest, OnlyANetworkGameAddsToTheLog) {
    const std::uint8_t item[2] = {1, 0};
    race.networked = false;
    log->Add(kDamageLogKind_Detach, door, item, 2);
    EXPECT_TRUE(Kinds().empty());
    race.networked = true;
    log->Add(kDamageLogKind_Detach, door, item, 2);
    ASSERT_EQ(Kinds(), (std::vector<int>{kDamageLogKind_Detach}));
    EXPECT_EQ(Current().entries[0].subject, door);
    EXPECT_EQ(Current().entries[0].payload->bytes, (std::vector<std::uint8_t>{1, 0}));
}

TEST_F(DamageLogTest, AStepIsUndoneNewestFirstAndSaysWhetherTheStructureChanged) {
    // Two repair changes: undone newest first, the part ends with the repair state before the first one.
    const std::int32_t start = qv_Time_GetMechanicsMs();
    ASSERT_TRUE(VehiclePart_Repair(door, false));
    door->flapSpin = 0.5f;
    VehiclePart_SetRepairTime(door, start);
    VehiclePart_SendRepairState(door, start + 40);
    VehiclePart_SetRepairTime(door, start + 40);
    ASSERT_EQ(Kinds(), (std::vector<int>{kDamageLogKind_Repair, kDamageLogKind_Repair}));
    // While the mechanics roll back the network holds the record.
    const int mode = qv_Physics_SetResimulationMode(2);
    VehiclePart_SendRepairState(door, start + 80);
    qv_Physics_SetResimulationMode(mode);
    EXPECT_EQ(Kinds().size(), 2u);
    EXPECT_FALSE(UndoCurrent()) << "a repair state changes no structure";
    EXPECT_EQ(door->repairTime, 0) << "back to no repair at all";

    // A weld failure counts as a change; undoing it restores the weld quietly.
    VehicleDamageLogStep_Reset(&Current(), qv_Time_GetMechanicsMs());
    Weld_Fail(door->welds[0].get(), 0.7f, true);
    ASSERT_EQ(door->welds[0]->broken, 1);
    ASSERT_EQ(Kinds(), (std::vector<int>{kDamageLogKind_WeldState}));
    EXPECT_TRUE(UndoCurrent());
    EXPECT_EQ(door->welds[0]->broken, 0);
    EXPECT_EQ(Kinds().size(), 1u) << "the quiet restore logs nothing while the rewind runs";
    // Undoing a restore fails the weld again.
    VehicleDamageLogStep_Reset(&Current(), qv_Time_GetMechanicsMs());
    Weld_Fail(door->welds[0].get(), 0.7f, true);
    Weld_Restore(door->welds[0].get());
    ASSERT_EQ(Kinds(), (std::vector<int>{kDamageLogKind_WeldState, kDamageLogKind_WeldState}));
    UndoCurrent();
    EXPECT_EQ(door->welds[0]->broken, 0) << "the failure undone last";
    Current().entries.erase(Current().entries.begin());  // only the restore left
    UndoCurrent();
    EXPECT_EQ(door->welds[0]->broken, 1) << "the restore undone: failed again";
}

TEST_F(DamageLogTest, UndoingJointChangesAndDetachesPutsTheCarBackAsItWas) {
    WeldJointSet* set = lid->welds[0]->jointSet.get();
    ASSERT_TRUE(JointSet_Select(set, 0, true));
    PartEvents_RecordJointing(lid, set, -1, 0);
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f));
    ASSERT_TRUE(Logged(kDamageLogKind_Detach));
    ASSERT_TRUE(Logged(kDamageLogKind_WeldState)) << "its weld failed after it came off";
    EXPECT_TRUE(UndoCurrent());
    EXPECT_EQ(set->current, -1) << "the joint change from none: released";
    EXPECT_TRUE(OnTheCar(lid)) << "and the lid put back";
    EXPECT_EQ(door->detached, 0) << "the detach undone: put back at once";
    EXPECT_TRUE(OnTheCar(door));

    // A put-back from rest, undone: the door comes off again, at rest.
    VehicleDamageLogStep_Reset(&Current(), qv_Time_GetMechanicsMs());
    const std::uint8_t back_from_rest[2] = {0, 1};
    log->Add(kDamageLogKind_Detach, door, back_from_rest, 2);
    EXPECT_TRUE(UndoCurrent());
    EXPECT_EQ(door->detached, 1);
    EXPECT_EQ(door->lump->physicsObject->frozen, 1);
}

// An undone detach or joint change is followed at once by the car's damage update, before the step's older
// entries are undone: a detach the car had requested is carried out there, so the older joint change of the
// lid, undone after it, puts the lid back on; settled only once at the end of the step, the request took the
// lid off again after its joint change was undone.
TEST_F(DamageLogTest, AnUndoneDetachOrJointChangeSettlesTheCarBeforeTheOlderEntries) {
    struct Case {
        const char* what;
        bool jointNewest;
    };
    for (const Case& c : {Case{"a detach undone after the joint change", false},
                          Case{"a joint change undone after another", true}}) {
        SCOPED_TRACE(c.what);
        VehicleDamageLogStep_Reset(&Current(), qv_Time_GetMechanicsMs());
        WeldJointSet* set = lid->welds[0]->jointSet.get();
        ASSERT_TRUE(JointSet_Select(set, 0, true));
        PartEvents_RecordJointing(lid, set, -1, 0);
        if (c.jointNewest) {
            ASSERT_TRUE(JointSet_Select(set, 1, true));
            PartEvents_RecordJointing(lid, set, 0, 1);
        } else {
            ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f));
            ASSERT_TRUE(Logged(kDamageLogKind_Detach));
        }
        lid->detachRequested = 1;
        EXPECT_TRUE(UndoCurrent());
        EXPECT_EQ(lid->detachRequested, 0) << "the request was carried out by the first update";
        EXPECT_EQ(set->current, -1) << "the oldest joint change, from none: released";
        EXPECT_TRUE(OnTheCar(lid)) << "and the lid put back after its detach";
        EXPECT_EQ(door->detached, 0);
        EXPECT_TRUE(OnTheCar(door));
    }
}

// Undoing a step leaves the collisions queued for the next step's damage frame alone: processed by the
// undo, they dented the car during the rewind (unlogged), and the re-run steps started from that dent.
TEST_F(DamageLogTest, UndoingAStepLeavesTheQueuedCollisionsUnprocessed) {
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f));
    ASSERT_TRUE(Logged(kDamageLogKind_Detach));
    VehicleCollisionRecord hit;
    hit.selfBody = vehicle->GetBody();
    hit.selfVehicle = vehicle;
    hit.crushForce = 1.0e6f;
    vehicle->collisions.push_back(hit);
    EXPECT_TRUE(UndoCurrent());
    EXPECT_EQ(door->detached, 0);
    EXPECT_EQ(vehicle->collisions.size(), 1u) << "still the next step's";
    vehicle->collisions.clear();
}

// A part that comes off in the re-run of a rewound step comes off as in the step's first run and enters the
// log the same way: a later rewind over the re-run step puts it back (a re-run detach that was not logged
// stayed off through every later rewind, on the machine that re-ran the step only).
TEST_F(DamageLogTest, ADetachInARerunStepIsLoggedAndTakenBackAsInLivePlay) {
    for (const int resimulation : {0, 1}) {
        SCOPED_TRACE(resimulation ? "a re-run step" : "live play");
        VehicleDamageLogStep_Reset(&Current(), qv_Time_GetMechanicsMs());
        const int previous = qv_Physics_SetResimulationMode(resimulation);
        const bool detached = VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f);
        qv_Physics_SetResimulationMode(previous);
        ASSERT_TRUE(detached);
        EXPECT_EQ(door->detached, 1);
        EXPECT_TRUE(Logged(kDamageLogKind_Detach));
        EXPECT_TRUE(UndoCurrent());
        EXPECT_EQ(door->detached, 0);
        EXPECT_TRUE(OnTheCar(door));
    }
}

TEST_F(DamageLogTest, RewindingUndoesOneStepPerFortyMillisecondsAndNeverMoreThanTheRing) {
    EXPECT_EQ(VehicleDamageLog_Rewind(log, 0), 0) << "log time 0: nothing logged";
    for (int i = 0; i < 70; ++i) {
        qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + kDamageLogStepMs);
        log->Advance();
    }
    const std::int32_t now = log->GetTime();
    EXPECT_EQ(VehicleDamageLog_Rewind(log, now - 200), 5);
    EXPECT_EQ(log->GetTime(), now - 200) << "the log stands at the newest step kept";
    EXPECT_EQ(VehicleDamageLog_Rewind(log, now), 0);
    EXPECT_EQ(VehicleDamageLog_Rewind(log, now - 100000), kDamageLogSteps - 5) << "what the ring holds, once";
    EXPECT_EQ(log->GetTime(), 0) << "nothing is left to take back";
    EXPECT_EQ(VehicleDamageLog_Rewind(log, now - 100000), 0);
    // A detach of the newest step, undone by the rewind.
    qv_Time_SetMechanicsMs(now + kDamageLogStepMs);
    log->Advance();
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f));
    ASSERT_TRUE(Logged(kDamageLogKind_Detach));
    Damage_SetRewindRunning(true);
    log->Rewind(now - 1);
    Damage_SetRewindRunning(false);
    EXPECT_EQ(door->detached, 0);
}

// A full recovery gives every car a fresh log before the host's states are applied: the drifted world's
// changes are gone with the old one, so a rewind after the recovery finds nothing of them to undo, and the
// new log takes the steps from then on. A car that keeps no log gets none.
TEST_F(DamageLogTest, ARenewedLogForgetsTheDriftedWorldsChangesAndLogsAfresh) {
    const std::int32_t start = qv_Time_GetMechanicsMs();
    qv_Time_SetMechanicsMs(start + kDamageLogStepMs);
    log->Advance();
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f));
    ASSERT_TRUE(Logged(kDamageLogKind_Detach));

    DamageLog_Reset(vehicle);
    auto* renewed = dynamic_cast<VehicleDamageLog*>(vehicle->damageLog.get());
    ASSERT_NE(renewed, nullptr);
    EXPECT_EQ(renewed->vehicle, vehicle);
    EXPECT_EQ(renewed->GetTime(), 0) << "nothing logged yet";
    Damage_SetRewindRunning(true);
    EXPECT_EQ(VehicleDamageLog_Rewind(renewed, start), 0);
    Damage_SetRewindRunning(false);
    EXPECT_EQ(door->detached, 1) << "the detach belonged to the old log: the rewind leaves the car as it stands";

    qv_Time_SetMechanicsMs(start + 2 * kDamageLogStepMs);
    renewed->Advance();
    EXPECT_EQ(renewed->GetTime(), start + 2 * kDamageLogStepMs);

    vehicle->damageLog.reset();
    DamageLog_Reset(vehicle);
    EXPECT_EQ(vehicle->damageLog, nullptr) << "a car without a log is left without one";
    log = nullptr;
}

// The world rewinds one step at a time, newest first, calling the rewind for each: every step is taken back
// exactly once (a crumple's increments undone twice would dent the car the other way), and the steps re-run
// after the rewind are logged after the step it kept, so that a later rewind over them finds their stamps.
TEST_F(DamageLogTest, ARewindStepByStepUndoesEachStepOnceAndTheRerunStepsFollowOnTheStepKept) {
    const std::int32_t start = qv_Time_GetMechanicsMs();
    const auto advanceTo = [&](std::int32_t ms) {
        qv_Time_SetMechanicsMs(ms);
        log->Advance();
    };
    advanceTo(start + 40);
    advanceTo(start + 80);
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f));  // in the step of 80
    advanceTo(start + 120);
    advanceTo(start + 160);
    const int kept = (log->current - 2 + kDamageLogSteps) % kDamageLogSteps;  // the step of 80

    // Back to 40, a step at a time: 120, then 80 (whose detach goes), then nothing more.
    Damage_SetRewindRunning(true);
    EXPECT_EQ(VehicleDamageLog_Rewind(log, start + 120), 1);
    EXPECT_EQ(VehicleDamageLog_Rewind(log, start + 80), 1);
    EXPECT_EQ(door->detached, 1) << "the step of 80 is not after 80";
    EXPECT_EQ(VehicleDamageLog_Rewind(log, start + 40), 1);
    Damage_SetRewindRunning(false);
    EXPECT_EQ(door->detached, 0);
    EXPECT_EQ(log->GetTime(), start + 40);
    EXPECT_EQ(log->current, (kept - 1 + kDamageLogSteps) % kDamageLogSteps);

    // The re-run steps log nothing of their own; the next step after them is logged after the one kept, and
    // a rewind to a time among the re-run steps takes back that step alone.
    advanceTo(start + 200);
    EXPECT_EQ(log->current, kept);
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f));
    Damage_SetRewindRunning(true);
    EXPECT_EQ(VehicleDamageLog_Rewind(log, start + 120), 1);
    Damage_SetRewindRunning(false);
    EXPECT_EQ(door->detached, 0);
    EXPECT_EQ(log->GetTime(), start + 40) << "the step of 40 was not after 120";
}

// A rewind that puts a part back gives the car the part's share of the mass back before the re-run steps
// (and the wheels' inertia that follows it): the machine that rewound re-ran them with the lighter car of
// the newest step, the machine that ran them once with the whole car.
TEST_F(DamageLogTest, ARewindThatPutsAPartBackGivesTheCarItsMassBack) {
    // The set-up put the car in the world.
    vehicle->GetRig().SetUp(model.get(), nullptr);
    qvPhysicsObject* car = vehicle->GetBody();
    ASSERT_NE(car, nullptr);
    // The car's mass as its one-time physical set-up records it, shared out over the parts on it.
    vehicle->structure.adjuster.baseMass = 1000.0f;
    vehicle->structure.adjuster.massScale = 1.0f;
    vehicle->structure.RedistributeBodyMass();
    const std::int32_t start = log->GetTime() + kDamageLogStepMs;
    qv_Time_SetMechanicsMs(start);
    log->Advance();
    const float whole = car->mass;
    qv_Time_SetMechanicsMs(start + kDamageLogStepMs);
    log->Advance();
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f));
    vehicle->structure.RedistributeBodyMass();  // as the car's refresh after the detach does
    ASSERT_LT(car->mass, whole) << "the door that came off carries its own mass";
    Damage_SetRewindRunning(true);
    EXPECT_EQ(VehicleDamageLog_Rewind(log, start), 1);
    Damage_SetRewindRunning(false);
    EXPECT_EQ(door->detached, 0);
    EXPECT_EQ(car->mass, whole);
    EXPECT_EQ(car->inverseMass, 1.0f / whole);
}

// The re-simulation takes the car back one step at a time: each replay undoes the steps since the time,
// going backwards past step 0, and leaves the log and the motion history where the re-run steps follow on.
TEST_F(DamageLogTest, AReplayUndoesTheStepsSinceTheTimeAndMovesTheLogAndTheMotionHistoryBack) {
    struct StepKept {
        float seconds = qv_Time_GetMechanicsStep();
        ~StepKept() { qv_Time_SetMechanicsStep(seconds); }
    } kept;
    qv_Time_SetMechanicsStep(0.02f);
    EXPECT_EQ(log->Replay(qv_Time_GetMechanicsMs()), 0) << "nothing logged yet";
    // The door comes off in step 53; ten steps later the ring has wrapped to step 3.
    for (int i = 0; i < 53; ++i) {
        qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + kDamageLogStepMs);
        log->Advance();
    }
    ASSERT_TRUE(VehiclePart_Detach(door, nullptr, nullptr, false, 0, 1.0f));
    ASSERT_TRUE(Logged(kDamageLogKind_Detach));
    for (int i = 0; i < 10; ++i) {
        qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + kDamageLogStepMs);
        log->Advance();
    }
    ASSERT_EQ(log->current, 3);
    vehicle->AddMotionSample(false);
    ASSERT_EQ(vehicle->GetHistoryIndex(), 0);
    const std::int32_t now = qv_Time_GetMechanicsMs();
    const std::int32_t pending = log->GetTime();

    EXPECT_EQ(log->Replay(pending), 0) << "a time not before the pending time replays nothing";
    EXPECT_EQ(log->current, 3);

    // 400 ms (and a few more, which do not make a step): steps 3, 2, 1, 0, 59 ... 54.
    EXPECT_EQ(log->Replay(pending - 405), 10);
    EXPECT_EQ(log->current, 53) << "the next re-run step is logged after the last one kept";
    EXPECT_EQ(log->GetTime(), pending - kDamageLogStepMs);
    EXPECT_EQ(door->detached, 1) << "step 53 is not one of the ten";
    EXPECT_EQ(vehicle->GetHistoryIndex(), kVehicleMotionSamples - 1) << "0 steps back to the last slot";
    EXPECT_EQ(qv_Time_GetMechanicsMs(), now) << "the mechanics clock is restored";
    EXPECT_FALSE(Damage_IsRewindRunning());

    // The next call goes on from where the last stopped, so step 53 is undone now (never a step twice).
    EXPECT_EQ(log->Replay(pending - 40 - 400), 10);
    EXPECT_EQ(door->detached, 0) << "the detach of step 53 undone";
    EXPECT_EQ(log->current, 43);
    EXPECT_EQ(vehicle->GetHistoryIndex(), kVehicleMotionSamples - 2);

    // Never more than the ring.
    EXPECT_EQ(log->Replay(pending - 100000), kDamageLogSteps);
}

TEST_F(DamageLogTest, TheBodyStateRecordedAfterAStepIsPutBackByTheUndo) {
    race.recording = false;
    Structure().RequestStateRecord();
    EXPECT_TRUE(Kinds().empty()) << "only while the race records";
    race.recording = true;
    Structure().adjuster.requestKind = 3;
    vehicle->SetLastResetTime(1234);
    Structure().RequestStateRecord();
    ASSERT_EQ(Kinds(), (std::vector<int>{kDamageLogKind_BodyState}));
    EXPECT_EQ(Current().entries[0].subject, &Structure());
    EXPECT_EQ(Current().entries[0].payload->size, 80u);
    Structure().adjuster.requestKind = 1;
    vehicle->SetLastResetTime(99);
    EXPECT_FALSE(UndoCurrent()) << "a body state changes no structure";
    EXPECT_EQ(Structure().adjuster.requestKind, 3);
    EXPECT_EQ(vehicle->GetLastResetTime(), 1234);

    // A repair records the state it starts from.
    VehicleDamageLogStep_Reset(&Current(), qv_Time_GetMechanicsMs());
    vehicle->Repair();
    EXPECT_TRUE(Logged(kDamageLogKind_BodyState));
}

// A lump of the car's body torn off and rolled back: the detach event joins it again as it was.
TEST_F(DamageLogTest, ARollBackPastATearJoinsTheLumpAgainWithItsJointAsItWas) {
    const qvBox box{{0, 0, 0}, {0.5f, 0.5f, 0.5f}};
    struct Case {
        const char* what;
        std::uint16_t poolIndex;
        std::uint16_t flagsAfter;
    };
    for (const Case& c : {Case{"a pool-bound lump loses its torn flag", 3, 0x1}, Case{"another keeps its flags", 0, 0x9}}) {
        QV::Lump* mirror = AddLump("mirror", nullptr, &box);
        qvShape* shape = qv_Shape_Create(QV_FORM_NULL);
        qv_Lump_CreatePhysics(mirror, shape, nullptr);
        shape->Release();
        ASSERT_EQ(qv_Physics_AttachChild(model.get(), mirror, nullptr, nullptr, 0, 0x0303), 0) << c.what;
        qvPhysicsObject* body = mirror->physicsObject;
        body->joint->anchorB = {1, 2, 3};
        mirror->poolIndex = c.poolIndex;
        mirror->poolFlags = 0x9;
        const std::int32_t tear = qv_Time_GetMechanicsMs();
        VehicleDetachEvent_File(model.get(), mirror);
        qv_Physics_DetachChild(mirror);
        ASSERT_EQ(body->world, nullptr);
        body->joint->anchorB = {7, 7, 7};  // changed after the tear
        qv_DynHistory_UndoTo(tear - 1);
        EXPECT_EQ(body->parentLump, model.get()) << c.what;
        EXPECT_NE(body->world, nullptr) << c.what;
        EXPECT_EQ(static_cast<std::uint16_t>(body->joint->type), 0x0303) << c.what;
        qv_structure_test::ExpectNear(body->joint->anchorB, {1, 2, 3});
        EXPECT_EQ(mirror->poolFlags, c.flagsAfter) << c.what;

        // An event older than the history keeps is let go unapplied.
        qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 10);
        const std::int32_t second = qv_Time_GetMechanicsMs();
        VehicleDetachEvent_File(model.get(), mirror);
        qv_Physics_DetachChild(mirror);
        std::int32_t later = 0;
        qv_DynConfigEvent_Add(new CDynSimpleConfigEvent<std::int32_t>(&later), second + kQvHistoryKeepMs + 1);
        qv_DynHistory_UndoTo(second - 1);
        EXPECT_EQ(body->world, nullptr) << c.what << ": aged out, never applied";
        qv_Physics_RemoveFromWorld(mirror, ~0u);
        qv_Lump_DestroyPhysics(mirror, true);
        delete mirror;
    }
}

}  // namespace
