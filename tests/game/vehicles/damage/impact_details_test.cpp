// Impact details: quantisation, the pool and its revert events, attribution and chaining, impact zones,
// motion codes, the wire form and the network checksum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/substate/qv_DynNetChecksumMunge.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/IImpactOwner.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/damage/MotionCode.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_structure_test::StructureTest;
using qv_vehicle_test::TestRace;

constexpr std::uint32_t kVehicleBodyOwnerType = kLumpOwner_Vehicle | (kLumpSubKind_VehicleBody << 8);

class TestPed : public IImpactOwner {
public:
    explicit TestPed(QV::Lump* lump_) : lump(lump_) {}
    QV::Lump* GetImpactLump() override { return lump; }
    CImpactDetails** GetImpactSlot() override { return &slot; }
    QV::Lump* lump;
    CImpactDetails* slot = nullptr;
};

class ImpactDetailsTest : public StructureTest {
protected:
    void TearDown() override {
        qv_DynHistory_Clear();
        ImpactDetails_ClearPool();
        qv_Time_SetMechanicsMs(0);
        StructureTest::TearDown();
    }
    // A vehicle whose rig runs a body on a box lump owned by the vehicle as its body.
    CVehicle* Car(const char* name) {
        CVehicle* car = NewVehicle(name);
        car->GetRig().SetUp(ModelLump({{-1, -0.5f, -2}, {1, 0.5f, 2}}), nullptr);
        QV::Lump* lump = car->GetVehicleLump();
        lump->ownerType = kVehicleBodyOwnerType;
        lump->owner = car;
        return car;
    }
    // A lump of the vehicle other than its body (a part's lump).
    QV::Lump* OwnLump(CVehicle* car) {
        QV::Lump* lump = ModelLump({{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}});
        lump->ownerType = kLumpOwner_Vehicle | (kLumpSubKind_JointedPart << 8);
        lump->owner = car;
        return lump;
    }
    QV::Lump* Plain() { return ModelLump({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}); }
    // A lump with a body of its own (a dynamic object).
    QV::Lump* WithBody() {
        rigs.push_back(std::make_unique<qvDynRig>());
        rigs.back()->SetUp(Plain(), nullptr);
        return rigs.back()->GetBody()->lump;
    }
};

TEST(ImpactQuantisation, BlameAndForceRoundTripInSinglePrecision) {
    struct Case {
        float value;
        std::uint16_t stored;
        float decoded;
    };
    const Case blames[] = {{0.0f, 32767, 0.0f}, {1.0f, 65534, 1.0f}, {-1.0f, 0, -1.0f}, {2.0f, 65534, 1.0f},
                           {-2.0f, 0, -1.0f}};
    for (const Case& c : blames) {
        EXPECT_EQ(ImpactDetails_EncodeBlame(c.value), c.stored) << c.value;
        EXPECT_EQ(ImpactDetails_DecodeBlame(c.stored), c.decoded) << c.value;
    }
    EXPECT_EQ(ImpactDetails_EncodeForce(75000.0f), 65534);
    EXPECT_EQ(ImpactDetails_DecodeForce(65534), 75000.0f);
    EXPECT_EQ(ImpactDetails_EncodeForce(1000.0f), 874);
    EXPECT_NEAR(ImpactDetails_DecodeForce(874), 1000.2441f, 1e-3f);
    EXPECT_EQ(ImpactDetails_EncodeForce(-5.0f), 0);
    EXPECT_EQ(ImpactDetails_EncodeForce(1e9f), 65534);
    EXPECT_EQ(ImpactDetails_EncodeForce(std::nanf("")), 0) << "not a number stores nothing";
    EXPECT_EQ(ImpactDetails_EncodeBlame(std::nanf("")), 32767);
}

TEST_F(ImpactDetailsTest, TheFourthOwnerOfAPoolOfThreeTakesTheFirstsRecordAndTheEventsPutItBack) {
    game->Damage_ImpactDetailsPoolSize = 3;
    ImpactDetails_InitPool();
    ASSERT_EQ(ImpactDetails_FreeCount(), 3);
    EXPECT_EQ(qv_DynNet_GetChecksumMunge(), ImpactDetails_Checksum()) << "the pool's set-up installs the checksum";
    CImpactDetails* slots[4] = {};
    qv_Time_SetMechanicsMs(1000);
    for (int i = 0; i < 3; ++i) {
        ImpactDetails_Acquire(&slots[i], false);
        ASSERT_NE(slots[i], nullptr);
        slots[i]->time = 100 + i;  // the content that must come back
    }
    const CImpactDetails first_before = *slots[0];
    const std::size_t filed = qv_DynHistory_Count();
    qv_Time_SetMechanicsMs(1040);
    ImpactDetails_Acquire(&slots[3], false);
    EXPECT_EQ(slots[0], nullptr) << "the first owner lost its record";
    ASSERT_NE(slots[3], nullptr);
    EXPECT_EQ(slots[3]->time, 0) << "a taken record starts zeroed";
    EXPECT_EQ(slots[3]->stamp, 1040);
    EXPECT_EQ(ImpactDetails_UsedOwner(2), &slots[3]) << "the reused entry went to the back";
    EXPECT_EQ(qv_DynHistory_Count(), filed + 1);

    // Undoing everything newer than the start puts the pool back as it was before any of it.
    qv_DynHistory_UndoTo(1020);
    ASSERT_NE(slots[0], nullptr);
    EXPECT_EQ(slots[3], nullptr);
    EXPECT_EQ(ImpactDetails_ToWire(*slots[0]), ImpactDetails_ToWire(first_before));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ImpactDetails_UsedOwner(i), &slots[i]) << i;
    qv_DynHistory_UndoTo(900);
    EXPECT_EQ(ImpactDetails_UsedCount(), 0);
    EXPECT_EQ(ImpactDetails_FreeCount(), 3);
    for (CImpactDetails* slot : slots) EXPECT_EQ(slot, nullptr);
}

TEST_F(ImpactDetailsTest, AcquiringAnOwnedRecordAnnouncesItOncePerTimeAndQuietAcquisitionsFileNothing) {
    game->Damage_ImpactDetailsPoolSize = 2;
    ImpactDetails_InitPool();
    CImpactDetails* slot = nullptr;
    qv_Time_SetMechanicsMs(500);
    ImpactDetails_Acquire(&slot, true);
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
    ImpactDetails_Acquire(&slot, false);  // same time as the stamp: nothing
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
    qv_Time_SetMechanicsMs(540);
    slot->force = 7;
    ImpactDetails_Acquire(&slot, false);
    EXPECT_EQ(qv_DynHistory_Count(), 1u);
    slot->force = 99;
    qv_DynHistory_UndoTo(520);
    EXPECT_EQ(slot->force, 7) << "the content change event put the bytes back";
}

// A part's own record is never pooled, but in a networked race every change of it is announced first, so
// that a rewind puts it back; a part that goes away takes its announcements out of the history with it.
TEST_F(ImpactDetailsTest, APartsRecordIsAnnouncedInANetworkedRaceAndItsEventsGoWithThePart) {
    TestRace race;
    Vehicles_SetRace(&race);
    AddLump("body");
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/></PART></ROOT>"), 0);
    CVehiclePart* body = Part("body");
    ASSERT_NE(body, nullptr);
    qv_Time_SetMechanicsMs(400);
    CImpactDetails* details = VehiclePart_GetImpactDetails(body);
    ASSERT_EQ(details, body->impactDetails.get()) << "the record made with the part";
    EXPECT_EQ(qv_DynHistory_Count(), 0u) << "outside a networked race nothing is announced";

    race.networked = true;
    details->force = 7;
    qv_Time_SetMechanicsMs(440);
    EXPECT_EQ(VehiclePart_GetImpactDetails(body), details);
    EXPECT_EQ(qv_DynHistory_Count(), 1u);
    details->force = 99;
    qv_DynHistory_UndoTo(420);
    EXPECT_EQ(details->force, 7) << "the rewind put the part's record back";

    {
        auto loose = std::make_unique<CVehiclePart>("body", nullptr, &Structure());
        qv_Time_SetMechanicsMs(480);
        VehiclePart_GetImpactDetails(loose.get());
        EXPECT_EQ(qv_DynHistory_Count(), 1u);
    }
    EXPECT_EQ(qv_DynHistory_Count(), 0u) << "the gone part's announcement left the history with it";
    Vehicles_SetRace(nullptr);
}

TEST_F(ImpactDetailsTest, RevertMovesAtTheWrongEndChangeNothing) {
    game->Damage_ImpactDetailsPoolSize = 3;
    ImpactDetails_InitPool();
    CImpactDetails* slots[3] = {};
    for (CImpactDetails*& slot : slots) ImpactDetails_Acquire(&slot, true);
    ImpactDetailsPoolEntry* front = ImpactDetails_UsedEntry(0);
    ImpactDetailsPoolEntry* back = ImpactDetails_UsedEntry(2);
    EXPECT_FALSE(ImpactDetails_MoveLastToFront(front));
    EXPECT_FALSE(ImpactDetails_MoveFirstToBack(back));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ImpactDetails_UsedOwner(i), &slots[i]);
    EXPECT_TRUE(ImpactDetails_MoveLastToFront(back));
    EXPECT_EQ(ImpactDetails_UsedOwner(0), &slots[2]);
    EXPECT_TRUE(ImpactDetails_MoveFirstToBack(back));
    EXPECT_EQ(ImpactDetails_UsedOwner(2), &slots[2]);
}

TEST_F(ImpactDetailsTest, APoolSizeOfZeroGivesOneEntryAndReleasedOwnersAreNeverWrittenThrough) {
    game->Damage_ImpactDetailsPoolSize = 0;
    qv_test::LogCapture capture;
    ImpactDetails_InitPool();
    EXPECT_EQ(ImpactDetails_FreeCount(), 1);
    EXPECT_EQ(qv_test::LogCapture::Count("Damage_ImpactDetailsPoolSize is 0"), 1) << qv_test::LogCapture::Lines();

    // An owner that goes away gives its record back; the next owner's reuse finds a free entry instead of
    // writing through the gone owner's slot.
    auto gone = std::make_unique<CImpactDetails*>(nullptr);
    ImpactDetails_Acquire(gone.get(), true);
    ImpactDetails_Release(gone.get());
    EXPECT_EQ(*gone, nullptr);
    gone.reset();
    CImpactDetails* next = nullptr;
    ImpactDetails_Acquire(&next, true);
    EXPECT_NE(next, nullptr);
    EXPECT_EQ(ImpactDetails_UsedCount(), 1);
    // During the damage rewind pass an acquisition is reported (a dump) and still proceeds.
    ImpactDetails_Release(&next);
    Damage_SetRewindRunning(true);
    ImpactDetails_Acquire(&next, true);
    Damage_SetRewindRunning(false);
    EXPECT_NE(next, nullptr);
    ImpactDetails_Release(&next);
}

TEST_F(ImpactDetailsTest, AttributionKeepsTheFirstVehicleAgainstALessInnocentSecond) {
    game->Collision_TimeBetweenChainedCollisions = 500;
    game->Bonus_PedCrushClampGap = 0.5f;
    CVehicle* a = Car("A");
    CVehicle* b = Car("B");
    QV::Lump* target = Plain();
    CImpactDetails record;

    // A vehicle hitting its own lumps records nothing.
    EXPECT_FALSE(ImpactDetails_Update(&record, OwnLump(a), kImpactKind_Vehicle, a->GetVehicleLump(), nullptr, -1.0f,
                                      100.0f, nullptr, nullptr, nullptr, 0, 1000));
    EXPECT_EQ(record.attackerVehicle, nullptr);

    qv_Time_SetMechanicsMs(10000);
    ImpactDetails_Update(&record, target, kImpactKind_Vehicle, a->GetVehicleLump(), nullptr, 0.2f, 500.0f, nullptr,
                         nullptr, nullptr, 0, 1000);
    EXPECT_EQ(record.attackerVehicle, a);
    const CImpactDetails after_a = record;
    qv_Time_SetMechanicsMs(10100);
    EXPECT_TRUE(ImpactDetails_Update(&record, target, kImpactKind_Vehicle, b->GetVehicleLump(), nullptr, 0.5f, 900.0f,
                                     nullptr, nullptr, nullptr, 0, 1000))
        << "within the clamp gap";
    EXPECT_EQ(ImpactDetails_ToWire(record), ImpactDetails_ToWire(after_a));

    // The same attacker and kind within the window: only the time and a lower blame.
    qv_Time_SetMechanicsMs(10200);
    ImpactDetails_Update(&record, target, kImpactKind_Vehicle, a->GetVehicleLump(), nullptr, -0.5f, 9000.0f, nullptr,
                         nullptr, nullptr, 1, 3000);
    EXPECT_EQ(record.time, 10200);
    EXPECT_EQ(record.blame, ImpactDetails_EncodeBlame(-0.5f));
    EXPECT_EQ(record.force, after_a.force);
    EXPECT_EQ(record.window, after_a.window);
    EXPECT_EQ(record.callerFlag, 0);

    // Past the chain window B takes the record over with a full update.
    qv_Time_SetMechanicsMs(11000);
    EXPECT_FALSE(ImpactDetails_RegisterHit(&record, target, b, nullptr, nullptr, 2000.0f, nullptr, -1.0f, 1, 0));
    EXPECT_EQ(record.attackerVehicle, b);
    EXPECT_EQ(record.window, game->Damage_InheritedWorldCollisionGap) << "window 0: the inherited gap";
    EXPECT_TRUE(ImpactDetails_IsFlagged(&record));
    EXPECT_FALSE(ImpactDetails_RegisterHit(&record, target, nullptr, nullptr, nullptr, 1.0f, nullptr, -1.0f, 0, 0));
}

TEST_F(ImpactDetailsTest, AScriptedHitBlamesItsAttackerWhenTheRaceAppliesItOrAtOnceWithinTheStep) {
    game->Damage_InheritedWorldCollisionGap = 2000;
    CVehicle* victim = Car("Victim");
    CVehicle* hitter = Car("Hitter");
    CImpactDetails accessory_record;
    QV::Lump* accessory = Plain();
    accessory->ownerType = kLumpOwner_Accessory;
    accessory->owner = &accessory_record;
    VehicleSharedState& shared = Vehicles_GetShared();
    shared.inStep = false;
    qv_Time_SetMechanicsMs(5000);

    // Outside the step the hits wait for the race.
    victim->ApplyPendingHit(hitter);
    shared.pendingHits.push_back({nullptr, hitter, accessory});
    EXPECT_EQ(ImpactDetails_GetRecentAttacker(victim->GetImpactDetails(), nullptr), nullptr);
    CVehicle::ProcessPendingHits();
    EXPECT_TRUE(shared.pendingHits.empty());
    EXPECT_EQ(ImpactDetails_GetRecentAttacker(victim->GetImpactDetails(), nullptr), hitter);
    EXPECT_EQ(victim->GetImpactDetails()->window, 2000) << "the default window";
    EXPECT_EQ(ImpactDetails_GetRecentAttacker(&accessory_record, nullptr), hitter);

    // Within the step a hit lands at once; it is forgotten once the window has passed.
    ASSERT_TRUE(shared.inStep);
    hitter->ApplyPendingHit(victim);
    EXPECT_TRUE(shared.pendingHits.empty());
    EXPECT_EQ(ImpactDetails_GetRecentAttacker(hitter->GetImpactDetails(), nullptr), victim);
    qv_Time_SetMechanicsMs(7000);
    EXPECT_EQ(ImpactDetails_GetRecentAttacker(hitter->GetImpactDetails(), nullptr), nullptr);
    shared.inStep = false;
}

TEST_F(ImpactDetailsTest, AHitIsChargedToWhoeverSetTheAttackerMoving) {
    game->Collision_TimeBetweenChainedCollisions = 500;
    CVehicle* a = Car("A");
    // A barrel (an accessory lump whose owner word is its record slot) that A pushed.
    QV::Lump* barrel = WithBody();
    CImpactDetails* barrel_record = nullptr;
    barrel->ownerType = kLumpOwner_Accessory;
    game->Damage_ImpactDetailsPoolSize = 4;
    ImpactDetails_InitPool();
    ImpactDetails_Acquire(&barrel_record, true);
    barrel->owner = barrel_record;
    qv_Time_SetMechanicsMs(2000);
    ImpactDetails_Update(barrel_record, barrel, kImpactKind_Vehicle, a->GetVehicleLump(), nullptr, -1.0f, 100.0f,
                         nullptr, nullptr, nullptr, 0, 1000);
    EXPECT_EQ(ImpactDetails_GetForLump(barrel), barrel_record);

    // The barrel, as a dynamic object, hits a ped within the chain window.
    QV::Lump* ped_lump = Plain();
    TestPed ped(ped_lump);
    ped_lump->ownerType = kLumpOwner_Ped;
    ped_lump->owner = static_cast<IImpactOwner*>(&ped);
    ImpactDetails_Acquire(ped.GetImpactSlot(), true);
    qv_Time_SetMechanicsMs(2300);
    auto* barrel_body = static_cast<qvDynSimpleObject*>(barrel->physicsObject);
    ASSERT_NE(barrel_body, nullptr);
    ImpactDetails_RecordObjectHit(ped.slot, 50.0f, ped_lump, barrel_body);
    EXPECT_EQ(ped.slot->attackerVehicle, a) << "a copy of the barrel's record";
    EXPECT_EQ(ped.slot->attackerObject, barrel);
    EXPECT_EQ(ImpactDetails_GetForLump(ped_lump), ped.slot);
    EXPECT_EQ(ImpactDetails_GetAttackerLump(ped.slot), barrel);

    // The ped, now charged to A, hits something else: that record copies the ped's and names the ped.
    QV::Lump* wall = Plain();
    CImpactDetails wall_record;
    qv_Time_SetMechanicsMs(2400);
    ImpactDetails_RecordPedHit(&wall_record, 10.0f, wall, &ped);
    EXPECT_EQ(wall_record.attackerVehicle, a);
    EXPECT_EQ(wall_record.attackerObject, &ped);
    EXPECT_EQ(ImpactDetails_GetAttackerLump(&wall_record), ped_lump);

    // A window of 0 never gives a recent attacker; within a window and as the victim it does.
    std::int32_t window = -1;
    CImpactDetails fresh = *barrel_record;
    fresh.window = 0;
    EXPECT_EQ(ImpactDetails_GetRecentAttacker(&fresh, &window), nullptr);
    EXPECT_EQ(window, 0);
    EXPECT_EQ(ImpactDetails_GetRecentAttacker(barrel_record, &window), a);
    EXPECT_EQ(window, 1000);
}

TEST_F(ImpactDetailsTest, AWeaponAccessoryHungOnACarChargesThatCarWithTheLinkedObjectMark) {
    CVehicle* car = Car("Carrier");
    ASSERT_EQ(Lump_GetVehicle(car->GetVehicleLump()), car);
    QV::Lump* post = Plain();  // a level object: no car
    enum class Hang { Nothing, Car, ThroughAnObjectToTheCar, Post };
    struct Case {
        int ownerKind;
        Hang hang;
        bool charged;
    } cases[] = {
        {19, Hang::Car, true},
        {19, Hang::ThroughAnObjectToTheCar, true},
        {19, Hang::Nothing, false},
        {19, Hang::Post, false},
        {kLumpOwner_Accessory, Hang::Car, false},  // a plain accessory is recorded as itself
    };
    for (const Case& c : cases) {
        QV::Lump* blade = WithBody();
        blade->ownerType = static_cast<std::uint32_t>(c.ownerKind);
        blade->owner = nullptr;
        auto* body = static_cast<qvDynSimpleObject*>(blade->physicsObject);
        QV::Lump* arm = WithBody();
        switch (c.hang) {
        case Hang::Nothing: break;
        case Hang::Car: body->parentLump = car->GetVehicleLump(); break;
        case Hang::ThroughAnObjectToTheCar:
            body->parentLump = arm;
            arm->physicsObject->parentLump = car->GetVehicleLump();
            break;
        case Hang::Post: body->parentLump = post; break;
        }
        QV::Lump* ped_lump = Plain();
        CImpactDetails ped_record;
        qv_Time_SetMechanicsMs(3000);
        ImpactDetails_RecordObjectHit(&ped_record, 40.0f, ped_lump, body);
        const int line = static_cast<int>(&c - cases);
        EXPECT_EQ(ped_record.attackerVehicle, c.charged ? car : nullptr) << line;
        EXPECT_EQ(ped_record.bonusMarks & kImpactBonus_LinkedObject, c.charged ? kImpactBonus_LinkedObject : 0) << line;
        EXPECT_EQ(ped_record.hitKind, c.charged ? kImpactKind_Vehicle : kImpactKind_Object) << line;
        body->parentLump = nullptr;
        arm->physicsObject->parentLump = nullptr;
    }
}

TEST(ImpactZones, PointsAreClassifiedByBandsThenByTheFarthestAxis) {
    const qvV3 minimum{0, 0, 0};
    const qvV3 maximum{1, 1, 1};
    struct Case {
        qvV3 point;
        ImpactZone zone;
        int number;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, kImpactZone_Bottom, 3},                        // no strict winner
        {{0.1f, 0.5f, 0.8f}, 0x0B, 8},                                       // low side, front
        {{0.9f, 0.5f, 0.1f}, kImpactZone_HighXSide | kImpactZone_Rear, 7},
        {{0.5f, 0.95f, 0.5f}, kImpactZone_Top, 4},
        {{0.5f, 0.5f, 0.7f}, kImpactZone_Front, 1},                          // inner box, z farthest
        {{0.3f, 0.5f, 0.5f}, kImpactZone_LowXSide, 9},                       // inner box, x farthest
    };
    for (const Case& c : cases) {
        const ImpactZone zone = ImpactZone_ClassifyInBox(minimum, maximum, c.point);
        EXPECT_EQ(zone, c.zone) << c.point.x << "," << c.point.y << "," << c.point.z;
        EXPECT_EQ(ImpactZone_GetNumber(zone), c.number);
    }
    EXPECT_EQ(ImpactZone_GetNumber(kImpactZone_Marked | kImpactZone_Front), 0);
    EXPECT_EQ(ImpactZone_GetNumber(0), -1);
    EXPECT_EQ(ImpactZone_GetNumber(kImpactZone_HighXSide | kImpactZone_Front), 5);
    EXPECT_EQ(ImpactZone_GetNumber(kImpactZone_LowXSide | kImpactZone_Rear), 10);
    ImpactZone none = 0x55;
    ImpactZone_Classify(&none, nullptr, nullptr);
    EXPECT_EQ(none, 0);
}

TEST_F(ImpactDetailsTest, MotionCodesTakeAttitudeMotionAndSpeedFromTheLumpAndItsBody) {
    // Without a physics object: only the zone byte and the attitude bits, and FromLump answers false.
    QV::Lump bare("bare");
    bare.localMatrix = {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 0}}};  // upside down
    const ImpactZone side = kImpactZone_LowXSide;
    MotionCode code = 0xFFFFFFFFu;
    EXPECT_FALSE(MotionCode_FromLump(&code, &bare, &side));
    EXPECT_EQ(code, static_cast<MotionCode>(side) | (kMotion_UpsideDown << 8));
    MotionCode_Build(&code, nullptr, {1, 1, 1}, {1, 1, 1}, &side);
    EXPECT_EQ(code, 0u);

    // A ped lump whose body's mass is the reference mass: the thresholds converted, not scaled.
    game->Bonus_PedReferenceMass = 80.0f;
    game->Bonus_PedSpinningThreshold = 90.0f;
    game->Bonus_PedSlidingThreshold = 10.0f;
    game->Bonus_PedRisingThreshold = 5.0f;
    QV::Lump* ped = WithBody();
    ped->ownerType = kLumpOwner_Ped;
    ped->physicsObject->mass = 80.0f;
    const MotionThresholds t = MotionCode_Thresholds(ped, 80.0f);
    EXPECT_FLOAT_EQ(t.spinning, 90.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(t.sliding, 10.0f * 0.44704f);
    EXPECT_FLOAT_EQ(t.rising, 5.0f * 0.44704f);
    EXPECT_FLOAT_EQ(MotionCode_Thresholds(ped, 40.0f).spinning, 2.0f * 90.0f * 0.017453292f) << "lighter: scaled";

    // Rising and spinning at the hit, 200 mph at the hit: nibble 15; a side hit sliding along x.
    ped->physicsObject->velocity = {};
    ped->physicsObject->omega = {};
    MotionCode_Build(&code, ped, {0, 3.0f, 0}, {0, 2.0f, 0}, nullptr);
    EXPECT_EQ(MotionCode_Byte(code, 1) & (kMotion_RisingAtHit | kMotion_SpinningAtHit),
              kMotion_RisingAtHit | kMotion_SpinningAtHit);
    // Read from the lump after the step that found the hit: the motion the body began that step with, not
    // the rest the contact's impulses left it at.
    ped->physicsObject->frameStartVelocity = {0, 3.0f, 0};
    ped->physicsObject->omegaAtPreparation = {0, 2.0f, 0};
    EXPECT_TRUE(MotionCode_FromLump(&code, ped, nullptr));
    EXPECT_EQ(MotionCode_Byte(code, 1) & (kMotion_RisingAtHit | kMotion_SpinningAtHit),
              kMotion_RisingAtHit | kMotion_SpinningAtHit);
    MotionCode_Build(&code, ped, {200.0f / 2.23694f, 0, 0}, {}, &side);
    EXPECT_EQ(MotionCode_GetHitSpeed(code), 150);
    EXPECT_EQ(MotionCode_Byte(code, 2) & kMotion_SlidingAtHit, kMotion_SlidingAtHit);
    MotionCode_Build(&code, ped, {200.0f / 2.23694f, 0, 0}, {}, nullptr);
    EXPECT_EQ(MotionCode_Byte(code, 2) & kMotion_SlidingAtHit, 0) << "sliding needs a side hit";

    // Speed accessors: tens of mph, at most 15.
    MotionCode speeds = 0;
    MotionCode_SetHitSpeed(&speeds, 47.0f);
    MotionCode_SetCurrentSpeed(&speeds, 500.0f);
    MotionCode nan_speed = 0;
    MotionCode_SetHitSpeed(&nan_speed, std::nanf(""));
    EXPECT_EQ(MotionCode_GetHitSpeed(nan_speed), 0);
    EXPECT_EQ(MotionCode_GetHitSpeed(speeds), 40);
    EXPECT_EQ(MotionCode_GetCurrentSpeed(speeds), 150);
}

TEST_F(ImpactDetailsTest, AVehicleBodyNeverGetsTheMidAirBitOnItsSideOrInANetworkRace) {
    TestRace race;
    race.networked = true;
    Vehicles_SetRace(&race);
    CVehicle* a = Car("A");
    MotionCode code = 0;
    EXPECT_TRUE(MotionCode_FromVehicle(&code, a, nullptr));
    EXPECT_EQ(MotionCode_Byte(code, 2) & kMotion_MidAir, 0);
    a->GetVehicleLump()->localMatrix = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}}};  // on its side
    race.networked = false;
    MotionCode_FromVehicle(&code, a, nullptr);
    EXPECT_EQ(MotionCode_Byte(code, 1) & kMotion_OnSide, kMotion_OnSide);
    EXPECT_EQ(MotionCode_Byte(code, 2) & kMotion_MidAir, 0);
    Vehicles_SetRace(nullptr);
}

// The vehicle loaded from its partner (the secondary of a pair) is coded as still at the hit, whatever its
// kept motion; its body's present motion still counts.
TEST_F(ImpactDetailsTest, TheSecondaryOfAPairIsCodedStillAtTheHit) {
    CVehicle* a = Car("A");
    qvDynSimpleObject* body = a->GetBody();
    body->velocity = {0.0f, 0.0f, 30.0f};
    body->omega = {0.0f, 20.0f, 0.0f};
    a->AfterStepReset();  // the kept averages take the body's motion
    ASSERT_EQ(a->GetAverageLinearVelocity().z, 30.0f);
    MotionCode code = 0;
    MotionCode_FromVehicle(&code, a, nullptr);
    const int hit_speed = MotionCode_GetHitSpeed(code);
    EXPECT_GT(hit_speed, 0);
    EXPECT_EQ(MotionCode_Byte(code, 1) & kMotion_SpinningAtHit, kMotion_SpinningAtHit);
    a->firstOfPair = true;
    MotionCode_FromVehicle(&code, a, nullptr);
    EXPECT_EQ(MotionCode_GetHitSpeed(code), 0);
    EXPECT_EQ(MotionCode_Byte(code, 1) & kMotion_SpinningAtHit, 0);
    EXPECT_EQ(MotionCode_GetCurrentSpeed(code), hit_speed) << "the body's own motion is still read";
}

TEST_F(ImpactDetailsTest, TheWireFormCarriesLumpIdentifiersAndTheChecksumFoldsIt) {
    CVehicle* a = Car("A");
    a->GetVehicleLump()->uid = 0x1234;
    QV::Lump* object = WithBody();
    object->uid = 0x99;

    CImpactDetails record;
    record.hitKind = kImpactKind_Object;
    record.attackerVehicle = a;
    record.attackerObject = object;
    record.time = 777;
    record.blame = 12;
    std::uint8_t bytes[40];
    ImpactDetails_WriteState(&record, bytes);
    EXPECT_EQ(bytes[12] | (bytes[13] << 8), 0x1234);
    EXPECT_EQ(bytes[16], 0x99);
    EXPECT_EQ(bytes[20] | (bytes[21] << 8), 777);

    CImpactDetails back;
    ImpactDetails_ReadState(&back, bytes);
    EXPECT_EQ(back.attackerVehicle, a) << "found among the bodies by identifier";
    EXPECT_EQ(back.attackerObject, object);
    EXPECT_EQ(back.time, 777);
    EXPECT_EQ(back.blame, 12);

    // An identifier that matches nothing gives no attacker.
    bytes[12] = 0x77;
    bytes[16] = 0x55;
    ImpactDetails_ReadState(&back, bytes);
    EXPECT_EQ(back.attackerVehicle, nullptr);
    EXPECT_EQ(back.attackerObject, nullptr);

    // A ped attacker object is cleared in the record before writing.
    TestPed ped(object);
    record.hitKind = kImpactKind_Ped;
    record.attackerObject = &ped;
    ImpactDetails_WriteState(&record, bytes);
    EXPECT_EQ(record.attackerObject, nullptr);
    EXPECT_EQ(bytes[16] | bytes[17] | bytes[18] | bytes[19], 0);

    // The same logical content at two addresses folds the same; a zero record multiplies by the prime 40 times.
    CImpactDetails copy = record;
    EXPECT_EQ(ImpactDetails_FoldWire(5, ImpactDetails_ToWire(record)), ImpactDetails_FoldWire(5, ImpactDetails_ToWire(copy)));
    std::uint32_t expected = 0x811C9DC5u;
    for (int i = 0; i < 40; ++i) expected *= 16777619u;
    EXPECT_EQ(ImpactDetails_FoldWire(0x811C9DC5u, ImpactDetails_ToWire(CImpactDetails{})), expected);

    // The checksum munge reads a vehicle lump's record and copies at most 40 bytes.
    *a->GetImpactDetails() = copy;
    CImpactDetailsChecksum munge;
    std::uint32_t checksum = 5;
    std::uint8_t copied[64] = {};
    munge.Munge(&checksum, a->GetVehicleLump(), copied, 64);
    EXPECT_EQ(checksum, ImpactDetails_FoldWire(5, ImpactDetails_ToWire(copy)));
    EXPECT_EQ(std::memcmp(copied, ImpactDetails_ToWire(copy).data(), 40), 0);
    EXPECT_EQ(copied[40], 0);
    std::uint8_t sixteen[64];
    std::memset(sixteen, 0xAB, sizeof sixteen);
    munge.Munge(&checksum, a->GetVehicleLump(), sixteen, 16);
    EXPECT_EQ(std::memcmp(sixteen, ImpactDetails_ToWire(copy).data(), 16), 0);
    EXPECT_EQ(sixteen[16], 0xAB) << "at most the size asked for";
    checksum = 5;
    munge.Munge(&checksum, Plain(), nullptr, 0);
    EXPECT_EQ(checksum, 5u) << "a lump without a record adds nothing";
}

// The vehicle's own state carries its impact record after its six bytes.
TEST_F(ImpactDetailsTest, TheVehicleStateCarriesItsImpactRecord) {
    CVehicle* a = Car("A");
    CVehicle* b = Car("B");
    a->GetVehicleLump()->uid = 0x4242;
    b->GetImpactDetails()->attackerVehicle = a;
    b->GetImpactDetails()->force = 321;
    std::uint8_t state[kVehicleStateSize] = {};
    b->WriteState(state);
    CVehicle* c = Car("C");
    c->ReadState(state);
    EXPECT_EQ(c->GetImpactDetails()->attackerVehicle, a);
    EXPECT_EQ(c->GetImpactDetails()->force, 321);
}

}  // namespace
