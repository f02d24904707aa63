// Damage recording: the four record types and the task groups of a race's set-up, the rule for when a
// change is recorded and logged, the wheel and tyre records forwards and backwards, the rewind pass (order,
// flags), the damage switches and the vehicle's damage object with its network log.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/damage/VehicleDamageLog.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/shape/PartCrumple.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/structure/animation/VehicleAnimationState.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "crumple_TestSupport.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;
using qv_vehicle_test::TestOwner;
using qv_vehicle_test::TestRace;

// Every call made on the test logs, in order, from any thread.
struct LogCall {
    std::string vehicle;
    std::string what;
    // Stays -1 for a rewind call, which has no entry kind; for an add it holds the kDamageLogKind
    // value passed in.
    int kind = -1;
    std::vector<std::uint8_t> item;
    // Both switches are meaningful for rewind calls only: an add notes false for each, whatever
    // the switches say at that time.
    bool rewindRunning = false;
    bool multiThreaded = false;
};

// Only Note takes this lock. Calls and the clearing of g_calls go without it, so they belong where
// no rewind job is running, for example after DamageRewind_Run has returned.
std::mutex g_callsLock;
std::vector<LogCall> g_calls;

void Note(LogCall call) {
    std::lock_guard<std::mutex> hold(g_callsLock);
    g_calls.push_back(std::move(call));
}

// A log that undoes nothing: it writes down the calls it gets, under the name of its vehicle, so a
// test can check their order, their bytes and the switches they ran under. The vehicle pointer is
// not owned; the log is held by that vehicle's damageLog.
class TestLog : public IVehicleDamageLog {
public:
    explicit TestLog(CVehicle* owner) : vehicle(owner) {}
    void Add(int kind, void* object, const void* item, std::uint32_t size) override {
        (void)object;
        const auto* bytes = static_cast<const std::uint8_t*>(item);
        // The bytes are copied out of the caller's item, so a test can still decode them after the
        // recording call has returned and its item is gone.
        Note({vehicle->GetName(), "add", kind, std::vector<std::uint8_t>(bytes, bytes + size), false, false});
    }
    std::int32_t GetTime() const override { return time; }
    void Rewind(std::int32_t time_ms) override {
        // The switches are read inside the call, on the thread that makes it. Read after the pass
        // they would show the restored values instead of the ones the rewind worked under.
        Note({vehicle->GetName(), "rewind " + std::to_string(time_ms), -1, {}, Damage_IsRewindRunning(),
              Damage_IsMultiThreaded()});
    }
    CVehicle* vehicle;
    // Not zero, because the rewind pass leaves out a log whose time is 0, as a log with nothing to
    // take back. With 40 every test log is rewound unless a test sets its time to 0.
    std::int32_t time = 40;
};

std::unique_ptr<IVehicleDamageLog> MakeTestLog(CVehicle* vehicle) { return std::make_unique<TestLog>(vehicle); }

class DamageRecording : public StructureTest {
protected:
    static constexpr int kRingBytes = 100000;

    void SetUp() override {
        StructureTest::SetUp();
        // These tests start recording themselves (or never do): the ring the fixture's set-up made goes
        // (the registered types stay: the physics holds them).
        qv_AR_ReleaseRing();
        // The list is a global and outlives each test, so calls left by the previous test would
        // otherwise be counted in this one.
        g_calls.clear();
    }
    void TearDown() override {
        // This runs after every test, also after one that never set the recording up and after one
        // that has already released the types itself, so the release has to bear both.
        VehicleDamage_ReleaseReplayTypes();
        vehicles.clear();
        // The race is a member of the fixture and is destroyed with it, so the shared pointer to
        // it must be dropped here. The vehicles go first, while their race is still set.
        Vehicles_SetRace(nullptr);
        qv_AR_PrintMemoryDiagnostics();
        qv_AR_RecordSwitchOff();
        StructureTest::TearDown();
    }
    // The action replay set up and recording.
    void StartReplay() {
        // A failed ASSERT in a helper leaves the helper only; the calling test runs on and fails
        // again at its own checks.
        ASSERT_EQ(qv_AR_AllocateRing(kRingBytes), 0);
        qv_AR_RecordSwitchOn();
        ASSERT_TRUE(qv_AR_IsRecording());
    }
    // A networked race (its vehicles get network damage logs).
    void StartNetworkedRace() {
        // Call this before making the vehicles that need a log: whether a vehicle gets one is
        // settled as it is made, from the race that is set and its networked flag at that moment.
        race.networked = true;
        Vehicles_SetRace(&race);
    }
    // A vehicle of the networked race whose log is a test log.
    CVehicle* LoggedVehicle(const char* name, IVehicleOwner* owner = nullptr) {
        CVehicle* car = NewVehicle(name, owner);
        EXPECT_NE(car->damageLog, nullptr) << "a networked race makes the log";
        // The assignment deletes the log the vehicle made for itself. From here on its adds and
        // rewinds are only written down, and no real undo takes place.
        car->damageLog = MakeTestLog(car);
        return car;
    }
    // The complicated wheels on the vehicle's rig, with the dynamics wheels under them.
    CComplicatedWheel* MakeWheel(CVehicle* car) {
        // The dynamics wheels are created by class name below, so the name has to be registered
        // with the factory first. They also have to exist before the complicated wheels' SetUp,
        // which is given a pointer to them.
        QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
        car->GetRig().SetDelegate(car);
        car->GetRig().SetUp(AddLump("body"), nullptr);
        qvDynRigAttachmentArgs dynArgs{"wheel_names a b c d", nullptr};
        auto* dynamics = dynamic_cast<qvDynWheelsAttachment*>(car->GetRig().CreateAttachment("DynamicsWheels", &dynArgs));
        qvDynRigAttachmentArgs args{"wheel_folder_name std", nullptr};
        auto* wheels = dynamic_cast<CComplicatedWheels*>(car->GetRig().CreateAttachment(CComplicatedWheels::kClassName, &args));
        for (int n = 0; n < 4; ++n) wheels->GetWheel(n);
        wheels->SetUp(0.0f, 0.3f, dynamics, 0.25f, 4.0f, 2.0f);
        return wheels->GetWheel(0);
    }
    static WheelDamageItem ItemOf(const LogCall& call) {
        // The item starts zeroed and the copy is cut to the shorter of the two sizes, so an item
        // of the wrong length is reported by the check and never read past its end. The memcpy is
        // there because a byte vector is not a WheelDamageItem object.
        WheelDamageItem item{};
        EXPECT_EQ(call.item.size(), sizeof(item));
        std::memcpy(&item, call.item.data(), std::min(call.item.size(), sizeof(item)));
        return item;
    }
    std::vector<LogCall> Calls(const std::string& what) const {
        std::vector<LogCall> out;
        for (const LogCall& call : g_calls) {
            // Searching backwards from position 0 can match only at the start of the string, so
            // this is a prefix test: "rewind" finds "rewind 1200", and "add" finds the adds.
            if (call.what.rfind(what, 0) == 0) out.push_back(call);
        }
        return out;
    }

    TestRace race;
};

TEST_F(DamageRecording, TheSetUpRegistersTheDamageTypesAndTheReleaseTakesThemBack) {
    StartReplay();
    // Other types may be registered already, as the fixture's set-up leaves its own in place, so
    // the counts are compared with this number and not with fixed totals.
    const int before = qv_AR_GetSessionTypeCount();
    DamageRecording_SetUp();
    EXPECT_EQ(qv_AR_GetSessionTypeCount(), before + 5) << "the four damage types and \"Track_Damage\"";
    const qvARSessionType* track = Vehicles_GetShared().trackDamageType;
    ASSERT_NE(track, nullptr);
    EXPECT_STREQ(track->name, "Track_Damage");
    EXPECT_EQ(track->item_size, 12u) << "the section pointer, the inserted and at-rest bytes, padding";
    EXPECT_EQ(track->reverse_mode, 5);
    EXPECT_EQ(track->search_window_ms, 500000);

    struct Expected {
        int index;
        const char* name;
        std::uint32_t size;
        std::uint32_t flags;
        int reverse;
        // Whether the type has a blend handler. Of the four only the car data has none, and it is
        // also the one with a reverse mode of its own.
        bool backward;
    };
    const Expected expected[] = {
        {kDamageType_Crumpling, "Crumpling", 0, 0, 5, true},
        {kDamageType_WheelAndTyre, "WheelAndTyreDamage", 32, 24, 5, true},
        {kDamageType_Smashing, "Smashing", 16, 24, 5, true},
        {kDamageType_CarData, "CarData", 16, 24, 2, false},
    };
    for (const Expected& e : expected) {
        const qvARSessionType* type = DamageRecording_GetType(e.index);
        ASSERT_NE(type, nullptr) << e.name;
        EXPECT_STREQ(type->name, e.name);
        EXPECT_EQ(type->item_size, e.size) << e.name;
        EXPECT_EQ(type->flags, e.flags) << e.name;
        EXPECT_EQ(type->reverse_mode, e.reverse) << e.name;
        EXPECT_EQ(type->search_window_ms, 500000) << e.name;
        EXPECT_EQ(type->blend != nullptr, e.backward) << e.name;
    }
    // A crumple item: its count, then 32 bytes per change.
    std::uint8_t crumple[4 + 3 * 32] = {3};
    // The fixed item_size of this type is 0, so the length has to be worked out from the item
    // itself. The count sits in the first four bytes; with 3 there the result is 4 + 3 * 32 = 100.
    EXPECT_EQ(qv_AR_ItemSize(DamageRecording_GetType(kDamageType_Crumpling), nullptr, crumple), 100u);

    const VehicleSharedState& shared = Vehicles_GetShared();
    ASSERT_NE(shared.damageRewindGroup, nullptr);
    ASSERT_NE(shared.vehicleJobGroup, nullptr);
    EXPECT_EQ(shared.damageRewindGroup->GetCapacity(), 64u);
    EXPECT_EQ(shared.vehicleJobGroup->GetCapacity(), 1024u);
    EXPECT_EQ(shared.damageRewindGroup->GetQueueIndex(), 1);
    EXPECT_EQ(shared.vehicleJobGroup->GetQueueIndex(), 1);

    // The release waits for the groups' jobs before deleting them.
    std::atomic<int> ran{0};
    // Each job adds to a local variable through a reference, so the jobs must be finished before
    // the test ends. All ten having run right after the release shows that it waited for them and
    // did not drop the queued ones.
    for (int i = 0; i < 10; ++i) shared.vehicleJobGroup->Submit([&ran]() { ran.fetch_add(1); });
    VehicleDamage_ReleaseReplayTypes();
    EXPECT_EQ(ran.load(), 10);
    EXPECT_EQ(qv_AR_GetSessionTypeCount(), before);
    for (int i = 0; i < kDamageTypeCount; ++i) EXPECT_EQ(DamageRecording_GetType(i), nullptr);
    // The variable shared is a reference to the vehicles' shared state, not a copy, so these
    // checks see the pointers as the release left them.
    EXPECT_EQ(shared.damageRewindGroup, nullptr);
    EXPECT_EQ(shared.vehicleJobGroup, nullptr);
}

TEST_F(DamageRecording, WithoutAnActionReplayTheHandlesAreNullAndRecordingDoesNothing) {
    qv_AR_Construct();         // no action replay at all
    DamageRecording_SetUp();
    for (int i = 0; i < kDamageTypeCount; ++i) EXPECT_EQ(DamageRecording_GetType(i), nullptr);
    std::uint8_t crumple[4] = {};
    // No model is given here, and no smash group below: with a null type handle each call has to
    // return normally without needing either.
    Crumpling_Record(nullptr, crumple);
    std::uint8_t carData[16] = {};
    CarData_Record(&vehicle->structure, carData);
    Smash_RecordLevelChange(vehicle, nullptr, 0.0f, 1.0f, nullptr);
    EXPECT_TRUE(g_calls.empty());
}

// The table spells out two separate rules. A change is recorded when there is no playback, no
// running rewind and no re-simulation. It is logged when there is no playback, no running rewind
// and no recovery, the race is networked and the car has a log. Re-simulation stops the recording
// only.
TEST_F(DamageRecording, TheRecordingRule) {
    struct Case {
        // Filled by position, so the order of the gates' fields must stay the order of the column
        // heads below. A swapped pair of bools would still compile.
        DamageRecordingGates gates;
        bool record;
        bool log;
    };
    //               playing  rewind  resim   networked recovering hasLog
    const Case cases[] = {
        {{false, false, false, false, false, false}, true, false},
        {{false, false, false, true, false, true}, true, true},
        {{false, false, false, true, true, true}, true, false},
        {{false, false, false, true, false, false}, true, false},
        {{false, false, false, false, false, true}, true, false},
        {{true, false, false, true, false, true}, false, false},
        {{false, true, false, true, false, true}, false, false},
        // A re-run of a rewound step is not recorded again, but logged: a later rewind takes it back.
        {{false, false, true, true, false, true}, false, true},
        {{false, false, true, false, false, true}, false, false},
        {{false, true, true, true, false, true}, false, false},
    };
    for (const Case& c : cases) {
        const DamageRecordingDecision decision = DamageRecording_Decide(c.gates);
        const auto& g = c.gates;
        // A failure prints the gates as six digits in column order; the second row, networked with
        // a log, reads 000101.
        EXPECT_EQ(decision.record, c.record) << g.playingBack << g.rewindRunning << g.resimulating << g.networked
                                             << g.recoveringDesync << g.hasLog;
        EXPECT_EQ(decision.log, c.log) << g.playingBack << g.rewindRunning << g.resimulating << g.networked
                                       << g.recoveringDesync << g.hasLog;
    }
}

TEST_F(DamageRecording, SmashChangesAreRecordedAndLoggedInANetworkedRace) {
    StartReplay();
    StartNetworkedRace();
    DamageRecording_SetUp();
    CVehicle* car = LoggedVehicle("Logged");
    ASSERT_NE(car->damageLog, nullptr);
    const qvARSessionType* type = DamageRecording_GetType(kDamageType_Smashing);
    const std::uint32_t recorded = type->items_recorded;

    int group = 0;  // any object stands for the smash group
    // The address of a plain int is passed as the group, which works only as long as recording
    // keeps the pointer and does not read through it. The levels 0.25 and 0.75 have exact float
    // values, so they can be compared with equality below.
    Smash_RecordLevelChange(car, reinterpret_cast<CSmashGroup*>(&group), 0.25f, 0.75f, nullptr);
    EXPECT_EQ(type->items_recorded, recorded + 1);
    const auto adds = Calls("add");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].kind, kDamageLogKind_Smash);
    ASSERT_EQ(adds[0].item.size(), sizeof(SmashItem));
    SmashItem item{};
    std::memcpy(&item, adds[0].item.data(), sizeof(item));
    EXPECT_EQ(item.oldLevel, 0.25f);
    EXPECT_EQ(item.newLevel, 0.75f);

    // A car without a log is still recorded; a desync recovery stops the logging.
    vehicle->damageLog.reset();
    Smash_RecordLevelChange(vehicle, reinterpret_cast<CSmashGroup*>(&group), 0.0f, 1.0f, nullptr);
    // Two changes recorded but one logged: the missing log holds back the log entry and not the
    // replay record.
    EXPECT_EQ(type->items_recorded, recorded + 2);
    EXPECT_EQ(Calls("add").size(), 1u);
}

TEST_F(DamageRecording, WheelChangesAreRecordedBeforeTheyHappenAndReplayBothWays) {
    StartReplay();
    StartNetworkedRace();
    DamageRecording_SetUp();
    CVehicle* car = LoggedVehicle("Wheeled");
    CComplicatedWheel* wheel = MakeWheel(car);
    // Set before the first change so that the item has a value other than zero to carry in its old
    // half.
    wheel->tyreDamage = 0.5f;

    // Index 0 of each pair in an item is the value before the change and index 1 the value after
    // it. An item holds the whole wheel, so the axle change that follows starts from the tyre
    // state this one leaves: its tyreState[0] is already punctured.
    ASSERT_TRUE(wheel->SetTyreState(kTyre_Punctured, 0, true, false));
    ASSERT_TRUE(wheel->SetAxleState(4.0f, kAxle_Bent, false));
    auto adds = Calls("add");
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[0].kind, kDamageLogKind_WheelAndTyre);
    const WheelDamageItem tyre = ItemOf(adds[0]);
    EXPECT_EQ(tyre.tyreState[0], kTyre_Intact);
    EXPECT_EQ(tyre.tyreState[1], kTyre_Punctured);
    EXPECT_EQ(tyre.wheelState[0], kAxle_Intact);
    EXPECT_EQ(tyre.wheelState[1], kAxle_Intact);
    EXPECT_EQ(tyre.tyreDamage[0], 0.5f);
    const WheelDamageItem axle = ItemOf(adds[1]);
    EXPECT_EQ(axle.tyreState[0], kTyre_Punctured);
    EXPECT_EQ(axle.wheelState[1], kAxle_Bent);
    EXPECT_EQ(axle.wheelParameter[0], 0.0f);
    EXPECT_EQ(axle.wheelParameter[1], 4.0f);
    EXPECT_EQ(DamageRecording_GetType(kDamageType_WheelAndTyre)->items_recorded, 2u);

    // The type's handler: backwards puts the old halves back, forwards the new ones.
    qvARSessionType* type = DamageRecording_GetType(kDamageType_WheelAndTyre);
    // The sign of the last argument picks the half: -1 writes the old values, +1 the new ones.
    // Going back, the newest item comes first. The axle item's old half has the tyre punctured, so
    // the tyre stays so until its own item is taken back.
    type->apply(type, &axle, nullptr, wheel, -1.0f);
    EXPECT_EQ(wheel->axleState, kAxle_Intact);
    EXPECT_EQ(wheel->bend, 0.0f);
    EXPECT_EQ(wheel->tyreState, kTyre_Punctured);
    type->blend(type, &tyre, nullptr, wheel, -1.0f);
    EXPECT_EQ(wheel->tyreState, kTyre_Intact);
    // Only the axle item is played forwards, yet the tyre is punctured again as well, because the
    // item's new half writes tyre and axle together.
    type->apply(type, &axle, nullptr, wheel, 1.0f);
    EXPECT_EQ(wheel->axleState, kAxle_Bent);
    EXPECT_EQ(wheel->bend, 4.0f);
    EXPECT_EQ(wheel->tyreState, kTyre_Punctured);
    EXPECT_EQ(wheel->tyreDamage, 0.5f);
    car->GetRig().DeleteAttachments();
}

TEST_F(DamageRecording, TheCarDataItemCapturesTheAirBrakeAerofoilsAndFlapsStartAndTheReplayWritesThemBack) {
    StartReplay();
    DamageRecording_SetUp();
    CCarStructure& structure = vehicle->structure;
    structure.animationState.airBrakePosition = 0.25f;
    structure.animationState.aerofoil1Position = 1.0f;
    structure.animationState.aerofoil2Position = 0.5f;
    structure.lastFlapRequestTime = 4321;
    qvARSessionType* type = DamageRecording_GetType(kDamageType_CarData);
    const std::uint32_t before = type->items_recorded;
    // Unlike the wheel and smash records, this item is one snapshot without old and new halves.
    VehicleAnimationState_Capture(&structure);
    EXPECT_EQ(type->items_recorded, before + 1);
    std::uint8_t item[kVehicleAnimationRecordSize];
    VehicleAnimationState_Write(structure, item);
    // 0.25 is 0x3E800000, 1.0 is 0x3F800000 and 0.5 is 0x3F000000; 4321 is 0x10E1. Each is stored
    // lowest byte first, which makes 4 * 4 = 16 bytes.
    const std::uint8_t expected[kVehicleAnimationRecordSize] = {0, 0, 0x80, 0x3E, 0, 0, 0x80, 0x3F,
                                                                0, 0, 0, 0x3F, 0xE1, 0x10, 0, 0};
    EXPECT_EQ(std::memcmp(item, expected, sizeof item), 0) << "three floats and the time, little-endian";

    // Everything is wiped first, so the values found after the apply can only have come from the
    // item. The direction is backwards, and the item is still written as it stands.
    structure.animationState = VehicleAnimationState{};
    structure.lastFlapRequestTime = 0;
    type->apply(type, item, nullptr, &structure, -1.0f);
    EXPECT_EQ(structure.animationState.airBrakePosition, 0.25f);
    EXPECT_EQ(structure.animationState.aerofoil1Position, 1.0f);
    EXPECT_EQ(structure.animationState.aerofoil2Position, 0.5f);
    EXPECT_EQ(structure.lastFlapRequestTime, 4321);
    // Stepping back before the first record hands none: the state stays.
    type->apply(type, nullptr, nullptr, &structure, -1.0f);
    EXPECT_EQ(structure.animationState.airBrakePosition, 0.25f);
    VehicleDamage_ReleaseReplayTypes();
}

// The wheels' reset records each damaged wheel's return to intact; an intact wheel records nothing.
TEST_F(DamageRecording, AWheelResetRecordsTheReturnToIntact) {
    StartReplay();
    StartNetworkedRace();
    DamageRecording_SetUp();
    CVehicle* car = LoggedVehicle("Wheeled");
    CComplicatedWheel* wheel = MakeWheel(car);
    ASSERT_TRUE(wheel->SetTyreState(kTyre_Derimmed, 1, true, true));
    ASSERT_TRUE(wheel->SetAxleState(4.0f, kAxle_Bent, true));
    ASSERT_EQ(Calls("add").size(), 2u);
    // The tyre and the axle are both damaged, but one wheel's reset is one item holding both
    // returns, so the count goes from 2 to 3 and not to 4.
    car->GetComplicatedWheels()->Reset();
    auto adds = Calls("add");
    ASSERT_EQ(adds.size(), 3u);
    const WheelDamageItem back = ItemOf(adds[2]);
    EXPECT_EQ(back.tyreState[0], kTyre_Derimmed);
    EXPECT_EQ(back.tyreState[1], kTyre_Intact);
    EXPECT_EQ(back.wheelState[0], kAxle_Bent);
    EXPECT_EQ(back.wheelState[1], kAxle_Intact);
    EXPECT_EQ(back.wheelParameter[0], 4.0f);
    EXPECT_EQ(back.wheelParameter[1], 0.0f);
    car->GetComplicatedWheels()->Reset();
    EXPECT_EQ(Calls("add").size(), 3u) << "nothing to record for an intact wheel";
    car->GetRig().DeleteAttachments();
}

// A part's crush amount update commits its crumple model: the change buffer is recorded under "Crumpling"
// and logged as kind 0, and the type's handler applies it backwards and forwards.
TEST_F(DamageRecording, ACrumpleCommitIsRecordedLoggedAndReplayedBothWays) {
    StartReplay();
    StartNetworkedRace();
    DamageRecording_SetUp();
    QV::Lump* lump = AddLump("body");
    QV::Model* mesh = qv_crumple_test::MakeModel("body", qv_crumple_test::Strip(1, 1.0f));
    lump->SetObject(mesh);
    mesh->Release();
    ASSERT_EQ(Load("<ROOT name='body'>CDamageParameters:Set_Crushability(1)</ROOT>"), 0);
    // This test uses the fixture's own vehicle, which did not come from LoggedVehicle, so it has
    // to be given its test log by hand.
    vehicle->damageLog = MakeTestLog(vehicle);
    CVehiclePart* part = Part("body");
    CCrumpleModel* model = part->crumpleModel.get();
    ASSERT_NE(model, nullptr);
    CCrumplePoint* p = model->points[1];
    const qvV3 rest = p->rest;
    // The point is moved by hand and marked as moved, as an impact would leave it. The update
    // below then finds exactly one change against the rest position.
    p->position = {rest.x, rest.y, rest.z + 0.2f};
    p->state = kCrumplePoint_Moved;
    qvARSessionType* type = DamageRecording_GetType(kDamageType_Crumpling);
    const std::uint32_t recorded = type->items_recorded;

    const float amount = VehiclePart_UpdateCrushAmount(part, false);
    // The amount is the average distance over all the model's points. One point moved by 0.2 and
    // the others stayed, hence 0.2 divided by the number of points.
    EXPECT_FLOAT_EQ(amount, 0.2f / static_cast<float>(model->points.size()));
    EXPECT_EQ(part->crushAmount, amount);
    EXPECT_EQ(part->reshaped, 1);
    EXPECT_EQ(type->items_recorded, recorded + 1);
    const auto adds = Calls("add");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].kind, kDamageLogKind_Crumple);
    // One changed point gives a count of 4 bytes and a single change of 32.
    ASSERT_EQ(adds[0].item.size(), 4u + 32u);

    type->apply(type, adds[0].item.data(), nullptr, model, -1.0f);
    EXPECT_EQ(p->position.z, rest.z);
    // Going back restores the position but leaves the state at moved.
    EXPECT_EQ(p->state, kCrumplePoint_Moved);
    EXPECT_TRUE(model->replayFrameBegun) << "the next record of the frame adds to this one";
    type->apply(type, adds[0].item.data(), nullptr, model, 1.0f);
    EXPECT_EQ(p->position.z, rest.z + 0.2f);

    // The same crumple in a re-run of a rewound step: committed and logged as the first run was (the
    // collision shape follows the written vertices), not recorded into the replay a second time.
    p->position = rest;
    // This update brings the model's committed shape back to rest. Without it the same move would
    // be no change against the last commit, or a different one. It may record and log something
    // itself, so the two baselines are taken after it.
    VehiclePart_UpdateCrushAmount(part, false);
    p->position = {rest.x, rest.y, rest.z + 0.2f};
    p->state = kCrumplePoint_Moved;
    const std::uint32_t beforeRerun = type->items_recorded;
    const std::size_t addsBefore = Calls("add").size();
    const int previous = qv_Physics_SetResimulationMode(1);
    EXPECT_FLOAT_EQ(VehiclePart_UpdateCrushAmount(part, false), amount);
    qv_Physics_SetResimulationMode(previous);
    EXPECT_EQ(type->items_recorded, beforeRerun);
    const auto rerunAdds = Calls("add");
    ASSERT_EQ(rerunAdds.size(), addsBefore + 1);
    EXPECT_EQ(rerunAdds.back().kind, kDamageLogKind_Crumple);
    // The bytes are compared whole: the same start and the same move must give the same item in
    // the re-run as in the first run.
    EXPECT_EQ(rerunAdds.back().item, adds[0].item) << "the change the first run logged";
}

// The part's wheel glue: the part's wheel record, and damage handed to it.
TEST_F(DamageRecording, APartsWheelStateIsTheDamageOfItsWheel) {
    CVehicle* car = NewVehicle("Wheels");
    CComplicatedWheel* wheel = MakeWheel(car);
    AddLump("W");
    WriteFile("Structure.xml", "<ROOT name='car'><PART name='W'/></ROOT>");
    ASSERT_EQ(CarStructure_Load(&car->structure, car, Folder(), model.get()), 0);
    CVehiclePart* part = VehiclePart_FindByName(car->structure.GetRootPart(), "W");
    ASSERT_NE(part, nullptr);
    // The result has three values in this test: 0 when the part has no wheel, 1 when the wheel
    // takes no harm from the impact and 2 when the impact took it off. A part that is not
    // detachable gives 1 before its wheel is looked at, since it has none yet.
    EXPECT_EQ(VehiclePart_GetWheelState(part, 0.5f), 1) << "not detachable";
    part->detachable = 1;
    EXPECT_EQ(VehiclePart_GetWheelState(part, 0.5f), 0) << "no wheel";
    part->wheelIndex = 0;
    EXPECT_EQ(VehiclePart_GetWheel(part), wheel);
    ASSERT_NE(wheel->parameters, nullptr);
    // With the threshold at 0.5 an impact of 0.1 leaves the axle intact and one of 5.0 takes the
    // wheel off.
    wheel->parameters->WheelDamageWeldThreshold = 0.5f;
    EXPECT_EQ(VehiclePart_GetWheelState(part, 0.1f), 1) << "below the wheel's threshold: it stays on";
    EXPECT_EQ(wheel->axleState, kAxle_Intact);
    EXPECT_EQ(VehiclePart_GetWheelState(part, 5.0f), 2) << "the impact took the wheel off";
    EXPECT_EQ(wheel->axleState, kAxle_WheelOff);
    EXPECT_EQ(VehiclePart_GetWheelState(part, 5.0f), 1) << "a wheel that is off takes nothing more";
    car->GetRig().DeleteAttachments();
}

TEST_F(DamageRecording, TheRewindPassRollsTheCarsBackBeforeTheTrailersWithDamageWorkOnItsOwnThread) {
    StartNetworkedRace();
    DamageRecording_SetUp();
    TestOwner human(kVehiclePlayer_LocalHuman);
    TestOwner computer(kVehiclePlayer_Computer);
    TestOwner trailer(kVehiclePlayer_Passive);
    // The trailers are mixed in among the cars, so a pass that simply followed the list would roll
    // TrailerA back first and fail. Five vehicles are listed and four rewinds expected, as the
    // idle one's log time is 0.
    race.raceVehicles = {LoggedVehicle("TrailerA", &trailer), LoggedVehicle("Human", &human),
                         LoggedVehicle("TrailerB", &trailer), LoggedVehicle("Computer", &computer),
                         LoggedVehicle("Idle", &computer)};
    static_cast<TestLog*>(race.raceVehicles[4]->damageLog.get())->time = 0;  // nothing to roll back

    // The order and the switches must come out the same in both modes. Within the cars and within
    // the trailers no order is checked, since jobs may finish in either.
    for (const bool multiThreaded : {true, false}) {
        g_calls.clear();
        Damage_SetMultiThreaded(multiThreaded);
        DamageRewind_Run(1200, 3, 0);
        EXPECT_FALSE(Damage_IsRewindRunning());
        EXPECT_EQ(Damage_IsMultiThreaded(), multiThreaded) << "restored";
        const auto rewinds = Calls("rewind");
        ASSERT_EQ(rewinds.size(), 4u);
        for (std::size_t i = 0; i < rewinds.size(); ++i) {
            EXPECT_EQ(rewinds[i].what, "rewind 1200");
            EXPECT_TRUE(rewinds[i].rewindRunning);
            EXPECT_FALSE(rewinds[i].multiThreaded) << "per-part work runs on the job's thread";
            // Indices 0 and 1 must be the two cars and 2 and 3 the two trailers; the name's prefix
            // tells them apart.
            EXPECT_EQ(rewinds[i].vehicle.rfind("Trailer", 0) == 0, i >= 2) << "trailers last: " << rewinds[i].vehicle;
        }
    }
}

// The damage draws from seeds made afresh at each mechanics time, by the time's first draw. A machine
// that rewinds a step it already ran must draw in its re-run what the first run drew (and what the
// machines that never rewound it drew), however far the first run drew on: the car's structure and each
// part draw again from the time's seed.
TEST_F(DamageRecording, ARewoundStepDrawsAgainWhatItsFirstRunDrew) {
    StartNetworkedRace();
    DamageRecording_SetUp();
    AddLump("A");
    ASSERT_EQ(Load("<ROOT name='car'><PART name='A'/></ROOT>"), 0);
    Structure().PostLoadSetup();
    CVehiclePart* part = Part("A");
    ASSERT_NE(part, nullptr);
    race.raceVehicles = {vehicle};
    // Each call takes three more draws from the part, so it moves the sequence on and is not a
    // plain read.
    const auto draws = [part] {
        std::vector<std::uint32_t> out;
        for (int i = 0; i < 3; ++i) out.push_back(VehiclePart_Draw(part));
        return out;
    };
    qv_Time_SetMechanicsMs(1240);
    const std::vector<std::uint32_t> first = draws();
    EXPECT_NE(draws(), first) << "within the time the draws go on";
    // The clock stays at 1240 through the rewind to 1200, so a change of time cannot be what
    // starts the sequence again. If the pass did not reset the seeding, the next call would give
    // draws seven to nine in place of one to three.
    DamageRewind_Run(1200, 1, 0);
    EXPECT_EQ(draws(), first) << "the re-run of the step draws what its first run drew";
    EXPECT_EQ(Structure().seedTime, 1240) << "the structure was seeded again for the time";
}

TEST_F(DamageRecording, NothingIsRecordedOrLoggedWhileTheRewindRuns) {
    StartReplay();
    StartNetworkedRace();
    DamageRecording_SetUp();
    CVehicle* car = LoggedVehicle("Rewound");
    CComplicatedWheel* wheel = MakeWheel(car);
    race.raceVehicles = {car};

    // A log whose rewind puts a wheel back, as the network log does: that change is neither recorded nor
    // logged again, and the systems damage is marked for re-evaluation.
    class WheelLog : public TestLog {
    public:
        using TestLog::TestLog;
        // This makes a real change, from an intact tyre to a derimmed one, so there is something
        // that would be recorded and logged if the running rewind did not prevent it. The
        // inherited Add would note a log entry.
        void Rewind(std::int32_t) override { WheelDamage_ApplyRecorded(wheel, kTyre_Derimmed, kAxle_Intact, 0.0f, 1.0f); }
        CComplicatedWheel* wheel = nullptr;
    };
    // The log is held under its own type until its wheel is set; after the move the vehicle knows
    // it only through the interface.
    auto log = std::make_unique<WheelLog>(car);
    log->wheel = wheel;
    car->damageLog = std::move(log);
    // Set to 1 so that the 0 found after the pass shows that applying the wheel's state cleared
    // it.
    car->GetSystemsDamage()->evaluated = 1;

    DamageRewind_Run(80, 1, 0);
    EXPECT_EQ(wheel->tyreState, kTyre_Derimmed);
    EXPECT_EQ(car->GetSystemsDamage()->evaluated, 0);
    EXPECT_EQ(DamageRecording_GetType(kDamageType_WheelAndTyre)->items_recorded, 0u);
    EXPECT_TRUE(Calls("add").empty());
    car->GetRig().DeleteAttachments();
}

TEST_F(DamageRecording, TheToggleCheatAndTheDamageObjectClearingTheSwitch) {
    // The switches are global, so the test first fixes its starting point: damage on, work on one
    // thread. The first toggle turns damage off, and the second turns it on again with the
    // multi-threaded work.
    Damage_SetMultiThreaded(false);
    ASSERT_FALSE(Damage_IsDisabled());
    EXPECT_STREQ(Damage_ToggleCheat(), "Damage disabled");
    EXPECT_TRUE(Damage_IsDisabled());
    EXPECT_FALSE(Damage_IsMultiThreaded());
    EXPECT_STREQ(Damage_ToggleCheat(), "MULTI-THREADED DAMAGE");
    EXPECT_FALSE(Damage_IsDisabled());
    EXPECT_TRUE(Damage_IsMultiThreaded());

    // Damage is switched off here so that making a vehicle has something to undo: its damage
    // object turns the global switch back on.
    Damage_Disable();
    NewVehicle("Fresh");
    EXPECT_FALSE(Damage_IsDisabled()) << "constructing a damage object enables damage";
}

TEST_F(DamageRecording, OnlyACarOfANetworkedRaceWithoutRecoveryGetsALog) {
    struct Case {
        bool race;
        bool networked;
        bool recovering;
        bool hasLog;
    };
    // A log needs all three conditions: a race, a networked one, and no recovery under way. Each
    // of the first three rows fails one of them, and only the last row meets them all.
    const Case cases[] = {
        {false, false, false, false}, {true, false, false, false}, {true, true, true, false}, {true, true, false, true}};
    class RecoveringRace : public TestRace {
    public:
        bool IsRecoveringDesync() const override { return recovering; }
        bool recovering = false;
    };
    for (const Case& c : cases) {
        RecoveringRace r;
        r.networked = c.networked;
        r.recovering = c.recovering;
        Vehicles_SetRace(c.race ? &r : nullptr);
        CVehicle* car = NewVehicle("Car");
        EXPECT_EQ(car->damageLog != nullptr, c.hasLog) << c.race << c.networked << c.recovering;
        if (c.hasLog) {
            EXPECT_NE(dynamic_cast<VehicleDamageLog*>(car->damageLog.get()), nullptr) << "the car's own log";
            EXPECT_EQ(car->damageLog->GetTime(), 0) << "nothing logged yet";
        }
        EXPECT_EQ(car->lastDamageTime, 0);
        EXPECT_EQ(car->lastImpactStamp, 0);
        // The race of this case is a local of the loop body. The vehicle goes first and then the
        // shared pointer is cleared, both before the race is destroyed at the end of the pass
        // through the loop.
        vehicles.pop_back();  // the log goes with its vehicle
        Vehicles_SetRace(nullptr);
    }
}

}  // namespace
