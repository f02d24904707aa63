// Part actions: repairs (the price charged to the player, immediate repairs, the network record and its
// undo, the body's repair bit), detach requests and the parts that cannot leave, the lineage queries, and
// the structure's impulse queue (the per-frame cap, the networked overflow and the fixed summing order).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/model/PartList.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;
using qv_vehicle_test::TestRace;

// Notes each price it is asked for before it answers, so a refused charge is still counted and a
// test can tell "refused" from "not asked at all". The two switches, freeRepairs and pays, can be
// changed between calls in one test.
class PayingOwner : public qv_vehicle_test::TestOwner {
public:
    using TestOwner::TestOwner;
    bool HasFreeRepairs() const override { return freeRepairs; }
    bool ChargeForRepair(int price, int reason) override {
        charges.push_back(price);
        EXPECT_EQ(reason, 1);
        return pays;
    }
    bool freeRepairs = false;
    bool pays = true;
    std::vector<int> charges;
};

class PricedRace : public TestRace {
public:
    // The two factors differ so that a price shows which one was used: with the fixture's numbers
    // a body part of 200 costs 60 and a wheel part of the same mass 120.
    float GetRepairFactor(bool wheel_part) const override { return wheel_part ? 3.0f : 1.5f; }
};

struct Entry {
    int kind;
    std::vector<std::uint8_t> bytes;
};

// Copies the bytes of each entry as it comes in, so a test can read them after the caller's own
// record is gone. The sink is borrowed: the vector must outlive the log.
class EntryLog : public IVehicleDamageLog {
public:
    explicit EntryLog(std::vector<Entry>* sink) : entries(sink) {}
    void Add(int kind, void*, const void* item, std::uint32_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(item);
        entries->push_back({kind, std::vector<std::uint8_t>(bytes, bytes + size)});
    }
    std::int32_t GetTime() const override { return 0; }
    void Rewind(std::int32_t) override {}
    std::vector<Entry>* entries;
};

// A paying player's car with two branches: A carries A1, for the tests of parent and child, and B
// is welded to the root, for the repair and throw tests. The race, the owner and the filed entries
// are members, so a test can change their answers half-way.
class PartActions : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        vehicle = NewVehicle("Owned", &owner);
        QV::Lump* a = AddLump("A");
        AddLump("A1", a);
        AddLump("B");
        ASSERT_EQ(Load("<ROOT name='car'><PART name='A'>CDamageParameters:Set_Crushability(1)"
                       "<PART name='A1'/></PART><PART name='B'><WELD PARTNER='car'/></PART></ROOT>"),
                  0);
        Vehicles_SetRace(&race);
        // This reference, the vehicle's mass and B's mass are the inputs of the repair price. B's
        // mass is written after the load so that the price comes to a round number.
        game->Cost_RepairPerReattachMassReference = 0.5f;
        Structure().vehicleMass = 1000.0f;
        Part("B")->bodyMass = 200.0f;
    }
    void TearDown() override {
        // The vehicles hold a plain pointer to this fixture's race, so it is taken back before the
        // fixture is destroyed.
        Vehicles_SetRace(nullptr);
        StructureTest::TearDown();
    }
    // Both halves are needed for an entry to arrive: the race must say it is networked and the
    // vehicle must have a log. The log writes into the fixture's vector.
    void LogEntries() {
        race.networked = true;
        vehicle->damageLog = std::make_unique<EntryLog>(&entries);
    }

    PayingOwner owner{kVehiclePlayer_LocalHuman};
    PricedRace race;
    std::vector<Entry> entries;
};

// Follows one part through a refused charge, a paid repair, a repeated request and a free repair.
// The number of charges is checked each time, because the return value alone does not tell a paid
// repair from a free one.
TEST_F(PartActions, ARepairIsChargedByTheBodysShareOfTheVehiclesMass) {
    CVehiclePart* b = Part("B");
    EXPECT_EQ(VehiclePart_RepairPrice(b), 60) << "200 x 1.5 / 1000 / 0.5 x 100";
    // A wheel index other than -1 makes the race's wheel factor count: 200 x 3 / 1000 / 0.5 x 100
    // = 120. It is set back to -1 below so that the charges are made at the body price of 60.
    b->wheelIndex = 2;
    EXPECT_EQ(VehiclePart_RepairPrice(b), 120) << "the race's wheel factor";
    b->wheelIndex = -1;

    owner.pays = false;
    EXPECT_FALSE(VehiclePart_Repair(b, false));
    EXPECT_EQ(owner.charges, (std::vector<int>{60}));
    EXPECT_EQ(b->repairTime, 0) << "a refused charge leaves the part unrepaired";

    owner.pays = true;
    // A repair time of 0 means that no repair is under way, so the clock is moved off 0 first.
    // Otherwise the stamp of a started repair would look the same as none.
    qv_Time_SetMechanicsMs(2500);
    EXPECT_TRUE(VehiclePart_Repair(b, false));
    EXPECT_EQ(b->repairTime, 2500);
    EXPECT_TRUE(VehiclePart_Repair(b, false)) << "a repair under way is not charged again";
    // The two charges are the refused one and the paid one; the repeated request added none.
    EXPECT_EQ(owner.charges.size(), 2u);

    // Free repairs and computer players are not charged; a zero mass reference costs nothing.
    VehiclePart_ClearRepair(b);
    // The repair was cleared just before this. With it still under way the next call would return
    // true without a charge anyway, and would prove nothing about free repairs.
    owner.freeRepairs = true;
    EXPECT_TRUE(VehiclePart_Repair(b, false));
    EXPECT_EQ(owner.charges.size(), 2u);
    // The price is divided by this reference, so zero needs its own answer: a price of 0 instead
    // of a division by zero.
    game->Cost_RepairPerReattachMassReference = 0.0f;
    EXPECT_EQ(VehiclePart_RepairPrice(b), 0);
}

// An immediate repair does not go by the clock: it stamps a fixed time, asks the owner for nothing
// and drops a pending detach request, so that the part just mended does not come off on an old
// request.
TEST_F(PartActions, AnImmediateRepairIsFreeAndMarksTheBody) {
    CVehiclePart* b = Part("B");
    // The collision bit belongs to the physics body, so B needs one here. Part A, which has none,
    // reads false at the end even after its repair.
    qv_Lump_CreatePhysics(b->lump, nullptr, nullptr);
    b->detachRequested = 1;
    EXPECT_TRUE(VehiclePart_Repair(b, true));
    EXPECT_EQ(b->repairTime, kPartImmediateRepairTime);
    EXPECT_EQ(b->detachRequested, 0);
    EXPECT_TRUE(owner.charges.empty());
    EXPECT_TRUE(VehiclePart_GetRepairCollisionBit(b));
    VehiclePart_ClearRepair(b);
    EXPECT_EQ(b->repairTime, 0);
    EXPECT_FALSE(VehiclePart_GetRepairCollisionBit(b));
    // A part without a body is repaired all the same.
    EXPECT_TRUE(VehiclePart_Repair(Part("A"), true));
    EXPECT_FALSE(VehiclePart_GetRepairCollisionBit(Part("A")));
    qv_Lump_DestroyPhysics(b->lump, true);
}

// The record is two states laid end to end, the one before the repair and the one after, so the
// same bytes serve to undo it and to do it again. The test checks the bytes first and then applies
// each half.
TEST_F(PartActions, TheRepairRecordHoldsTheStateBeforeAndAfterAndUndoes) {
    LogEntries();
    CVehiclePart* b = Part("B");
    qv_Lump_CreatePhysics(b->lump, nullptr, nullptr);
    VehiclePart_SetRepairTime(b, 700);
    b->flapSpin = 0.25f;
    b->flapAxis = {0.0f, 0.6f, 0.8f};
    // Drops whatever the preparation filed, so that the single entry counted below is the repair's
    // own.
    entries.clear();

    ASSERT_TRUE(VehiclePart_Repair(b, true));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, kDamageLogKind_Repair);
    ASSERT_EQ(entries[0].bytes.size(), kPartRepairRecordSize);
    const std::uint8_t* record = entries[0].bytes.data();
    const PartRepairState before = PartRepairState_Read(record);
    EXPECT_EQ(before.time, 700);
    EXPECT_EQ(before.spin, 0.25f);
    EXPECT_EQ(before.axis.z, 0.8f);
    EXPECT_EQ(PartRepairState_Read(record + kPartRepairStateSize).time, kPartImmediateRepairTime);
    // Behind the 4-byte time come the spin and the three parts of the axis, 4 floats or 16 bytes.
    // The repair resets them all, so the second half holds zeros there.
    const std::uint8_t zeros[16] = {};
    EXPECT_EQ(std::memcmp(record + kPartRepairStateSize + 4, zeros, sizeof zeros), 0) << "spin and axis zero";
    // 700 is 2 x 256 + 188, so the first byte is 188 and the second 2. The order is checked byte
    // by byte because machines in a race must read the same record.
    EXPECT_EQ(record[0], 700 & 0xFF) << "little-endian";
    EXPECT_EQ(record[1], 700 >> 8);

    const std::vector<std::uint8_t> copy = entries[0].bytes;
    // The last argument picks the half: false applies the state before the repair (700, spin
    // 0.25), true the state after it.
    VehiclePart_ApplyRepairState(b, copy.data(), false);
    EXPECT_EQ(b->repairTime, 700);
    EXPECT_EQ(b->flapSpin, 0.25f);
    EXPECT_EQ(b->flapAxis.y, 0.6f);
    EXPECT_TRUE(VehiclePart_GetRepairCollisionBit(b));
    VehiclePart_ApplyRepairState(b, copy.data(), true);
    EXPECT_EQ(b->repairTime, kPartImmediateRepairTime);
    EXPECT_EQ(b->flapSpin, 0.0f);

    // A state of time 0 only clears the repair.
    std::uint8_t cleared[kPartRepairRecordSize] = {};
    // A spin that differs from the record's 0 shows that a state of time 0 leaves the flap values
    // alone and does not copy them.
    b->flapSpin = 0.5f;
    VehiclePart_ApplyRepairState(b, cleared, true);
    EXPECT_EQ(b->repairTime, 0);
    EXPECT_EQ(b->flapSpin, 0.5f);
    EXPECT_FALSE(VehiclePart_GetRepairCollisionBit(b));

    // Outside a networked race nothing is filed.
    race.networked = false;
    entries.clear();
    // The log is still attached here, so it is the race's answer that stops the entry.
    VehiclePart_Repair(b, true);
    EXPECT_TRUE(entries.empty());
    qv_Lump_DestroyPhysics(b->lump, true);
}

// The explosion record of a detach request, with the values the throw reads.
PartDetachImpulse ExplosionRecord(float spread_a, float spread_b, float up, qvV3 spin, float strength) {
    PartDetachImpulse record;
    // The record's words are unsigned integers, so the float's bits are copied in as they are; a
    // plain assignment would convert 0.5 to 0.
    const auto put = [&record](std::size_t index, float value) {
        std::memcpy(&record.words[index], &value, sizeof value);
    };
    put(0, 50.0f);  // the caller's chances: not read by the throw
    put(2, spread_a);
    put(3, up);
    put(4, spread_b);
    put(5, spin.x);
    put(6, spin.y);
    put(7, spin.z);
    put(14, strength);
    record.hasImpulse = 1;
    return record;
}

TEST_F(PartActions, ABlownOffPartIsThrownOutwardsAndUpwardsTheSameWayOnEveryMachine) {
    CVehiclePart* b = Part("B");
    b->lump->localMatrix.m[3][0] = 3.0f;  // out to the side and forwards: direction (0.6, 0, 0.8)
    b->lump->localMatrix.m[3][2] = 4.0f;
    VehiclePart_ApplyExplosionImpulse(b, ExplosionRecord(4.0f, 4.0f, 5.0f, {1, 2, 3}, 2.0f));  // no body: nothing
    qv_Lump_CreatePhysics(b->lump, nullptr, nullptr);
    qvPhysicsObject* body = b->lump->physicsObject;
    ASSERT_NE(body, nullptr);

    struct Case {
        const char* what;
        float spreadA, spreadB;
        qvV3 low, high;  // the velocity the throw may give (strength 2)
    };
    // Each bound is a spread times the strength of 2, and the low one is half of the high one.
    // Equal spreads of 4 give 8 along (0.6, 0, 0.8), so 4.8 and 6.4 at most and 2.4 and 3.2 at
    // least. Different spreads of 1 and 3 give 1 to 2 along x and 3 to 6 along z. Upwards it is 0
    // to 5 x 2 = 10.
    const Case cases[] = {
        // Equal spreads: half to all of the spread along the outward direction's x and z.
        {"equal spreads: outwards", 4.0f, 4.0f, {2.4f, 0.0f, 3.2f}, {4.8f, 10.0f, 6.4f}},
        // Different spreads: along the car's own x and z axes (the root lump is not turned).
        {"different spreads: the car's axes", 1.0f, 3.0f, {1.0f, 0.0f, 3.0f}, {2.0f, 10.0f, 6.0f}},
    };
    for (const Case& c : cases) {
        qvV3 thrown[2];
        qvV3 spun[2];
        for (int run = 0; run < 2; ++run) {
            // Both runs must start from rest, or the second would carry the motion of the first
            // and the two could not be compared.
            body->velocity = {};
            body->omega = {};
            b->seedTime = -1;  // the same seed for the same mechanics time: the same throw
            VehiclePart_ApplyExplosionImpulse(b, ExplosionRecord(c.spreadA, c.spreadB, 5.0f, {1, 2, 3}, 2.0f));
            thrown[run] = body->velocity;
            spun[run] = body->omega;
        }
        const qvV3& v = thrown[0];
        EXPECT_GE(v.x, c.low.x) << c.what;
        EXPECT_LE(v.x, c.high.x) << c.what;
        EXPECT_GE(v.y, c.low.y) << c.what;
        EXPECT_LE(v.y, c.high.y) << c.what;
        EXPECT_GE(v.z, c.low.z) << c.what;
        EXPECT_LE(v.z, c.high.z) << c.what;
        // The spin may go either way, so its size is checked: at most 1 x 2 about x and 3 x 2
        // about z.
        EXPECT_LE(std::fabs(spun[0].x), 2.0f) << c.what;
        EXPECT_LE(std::fabs(spun[0].z), 6.0f) << c.what;
        // Compared bit for bit and not within a tolerance: in a networked race a small difference
        // between two machines would grow as the part flies on.
        EXPECT_EQ(std::memcmp(&thrown[0], &thrown[1], sizeof(qvV3)), 0) << c.what;
        EXPECT_EQ(std::memcmp(&spun[0], &spun[1], sizeof(qvV3)), 0) << c.what;
    }
    qv_Lump_DestroyPhysics(b->lump, true);
}

TEST_F(PartActions, DetachRequestsAndPartsThatCannotLeave) {
    CVehiclePart* a = Part("A");
    CVehiclePart* a1 = Part("A1");
    PartDetachImpulse impulse;
    impulse.words[3] = 77;

    VehiclePart_RequestDetach(a1, 5.0f, &impulse);
    EXPECT_EQ(a1->detachRequested, 0) << "not detachable";
    a1->detachable = 1;
    VehiclePart_RequestDetach(a1, 5.0f, &impulse);
    EXPECT_EQ(a1->detachRequested, 1);
    // The request keeps its own copy of the impulse and sets hasImpulse from whether one was
    // passed, here to 1. The 77 is only a marker that shows the words were copied.
    EXPECT_EQ(a1->detachImpulse.severity, 5.0f);
    EXPECT_EQ(a1->detachImpulse.hasImpulse, 1);
    EXPECT_EQ(a1->detachImpulse.words[3], 77u);
    // A further request replaces the pending one: with no impulse passed the flag goes back to 0,
    // so the old impulse does not count for the new request.
    VehiclePart_RequestDetach(a1, 2.0f, nullptr);
    EXPECT_EQ(a1->detachImpulse.hasImpulse, 0);

    // A part whose parent has left stays, exactly as it was.
    a->detached = 1;
    a1->repairTime = 300;
    // The refusal comes before anything is changed: even the repair time of 300, set only for this
    // check, is still there afterwards.
    EXPECT_FALSE(VehiclePart_Detach(a1, nullptr, nullptr, false, 0, 1.0f));
    EXPECT_EQ(a1->detached, 0);
    EXPECT_EQ(a1->repairTime, 300);

    // The request is used up whatever the outcome.
    EXPECT_FALSE(VehiclePart_ProcessDetachRequest(a1, true, 0));
    EXPECT_EQ(a1->detachRequested, 0);
    EXPECT_FALSE(VehiclePart_ProcessDetachRequest(a1, true, 0)) << "nothing pending";
}

// The lineage query walks from the part towards the root and answers with the first detachable
// part's byte, so A1 gives 1 as soon as its parent A is detachable, though A1 itself is not.
TEST_F(PartActions, TheDetachableLineageAndTheJointedQueries) {
    CVehiclePart* a = Part("A");
    CVehiclePart* a1 = Part("A1");
    EXPECT_EQ(VehiclePart_IsDetachableLineage(a1), Root()->detachable) << "the root's byte when none is detachable";
    a->detachable = 1;
    EXPECT_EQ(VehiclePart_IsDetachableLineage(a1), 1);
    CVehiclePart* holder = nullptr;
    EXPECT_FALSE(VehiclePart_FindActiveJointHolder(a1, false, false, &holder)) << "no joints";
    EXPECT_EQ(holder, nullptr);
    a->detached = 1;
    EXPECT_FALSE(VehiclePart_IsDisplaced(a1)) << "a part that left the car is not displaced";
}

TEST_F(PartActions, ChildLumpsAreHiddenByLevelByTheirPartAndByAKnockedOutPoint) {
    CVehiclePart* a = Part("A");
    QV::Lump plain("plain");
    QV::Lump levelled("levelled");
    QV::Lump onPoint("onPoint");
    CCrumplePoint point({0.0f, 0.0f, 0.0f});
    a->childLumps.resize(3);
    a->childLumps[0].lump = &plain;
    a->childLumps[1].lump = &levelled;
    a->childLumps[1].renderLevel = 2;
    a->childLumps[1].renderLevelListed = 1;
    a->childLumps[2].lump = &onPoint;
    a->childLumps[2].point = &point;
    // A lump counts as hidden only with both flag bits set; one of the two is not enough.
    const auto hidden = [](const QV::Lump& lump) { return (lump.flags & 0x30000000u) == 0x30000000u; };

    VehiclePart_UpdateChildLumpVisibility(a, 1);
    EXPECT_FALSE(hidden(plain));
    EXPECT_TRUE(hidden(levelled)) << "level 1 is below the entry's level 2";
    EXPECT_FALSE(hidden(onPoint));
    point.refBits |= kCrumplePointHidden;
    // Level 3 reaches the second entry's level of 2, so it shows again, while the third entry is
    // now hidden through its crumple point whatever the level.
    VehiclePart_UpdateChildLumpVisibility(a, 3);
    EXPECT_FALSE(hidden(levelled));
    EXPECT_TRUE(hidden(onPoint));
    point.refBits = 0;

    // The part's own lump hidden hides them all, unless the cheat display shows parts hidden by the cheat.
    a->lump->flags |= 0x10000000u;
    VehiclePart_UpdateChildLumpVisibility(a, 3);
    EXPECT_TRUE(hidden(plain));
    Structure().cheatDisplay = 1;
    // Two conditions act together here: the structure's cheat display is on, and the part is
    // marked as hidden by the cheat.
    a->parameters.HiddenByCheat = true;
    VehiclePart_UpdateChildLumpVisibility(a, 3);
    EXPECT_FALSE(hidden(plain));
    a->lump->flags &= ~0x10000000u;

    // Sets the skip mark of the one entry that holds this lump; the other entries keep theirs.
    VehiclePart_ShowChildLump(a, &levelled);
    EXPECT_EQ(a->childLumps[1].skip, 1);
    EXPECT_EQ(a->childLumps[0].skip, 0);
    // The structure marks a lump on whichever part holds it (a driver figure takes its lump over).
    CarStructure_BuildPartLists(&Structure());
    Structure().MarkLumpHit(&plain);
    EXPECT_EQ(a->childLumps[0].skip, 1);
    EXPECT_EQ(a->childLumps[2].skip, 0);
    // The entries point to lumps and a crumple point that are locals of this test, so the list is
    // emptied before they go out of scope.
    a->childLumps.clear();
}

// ---- Impulse queue ----

TEST_F(PartActions, TheImpulseQueueHoldsOneFramesImpulses) {
    CCarStructure& s = Structure();
    CCrumplePoint point({0.0f, 0.0f, 0.0f});
    CVehiclePart* a = Part("A");
    // One impulse more than the queue has slots. With 2048 slots, the sum of 2048 x 1.0 and the
    // count below show that only the last one was lost.
    for (int i = 0; i < kCarStructureImpulseSlots + 1; ++i) s.QueueImpulse(&point, a, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(s.impulseOverflow.load(), 0) << "outside a networked race the extra impulse is only dropped";
    EXPECT_TRUE(s.ApplyQueuedImpulses());
    EXPECT_EQ(point.pending.x, 2048.0f);
    EXPECT_EQ(point.pendingCount, 2048);
    EXPECT_EQ(a->crumpleBegun, 1);
    EXPECT_FALSE(s.ApplyQueuedImpulses()) << "emptied";

    race.networked = true;
    // Applying adds to what the point already holds, so the first half's 2048 is cleared before
    // the networked half.
    point.pending = {};
    point.pendingCount = 0;
    for (int i = 0; i < kCarStructureImpulseSlots + 1; ++i) s.QueueImpulse(&point, a, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(s.impulseOverflow.load(), 1);
    s.QueueImpulse(&point, a, {1.0f, 0.0f, 0.0f});
    // Which impulse arrives too late can depend on how the threads run, so keeping the first 2048
    // could give each machine a different sum. Dropping the whole frame gives them all the same
    // one.
    EXPECT_FALSE(s.ApplyQueuedImpulses()) << "the whole frame is dropped";
    EXPECT_EQ(point.pendingCount, 0);
    s.QueueImpulse(&point, a, {0.5f, 0.0f, 0.0f});
    EXPECT_TRUE(s.ApplyQueuedImpulses()) << "the next frame starts afresh";
    EXPECT_EQ(point.pending.x, 0.5f);
}

TEST_F(PartActions, NetworkedImpulsesSumInTheSameOrderWhicheverThreadQueuedThem) {
    race.networked = true;
    CCarStructure& s = Structure();
    CVehiclePart* a = Part("A");
    // Values whose float sums depend on the order they are added in.
    std::mt19937 values(7);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    struct Push {
        int target;
        qvV3 vector;
    };
    std::vector<Push> pushes;
    // Each of the 5 points is the target of 200 impulses. The components differ in size by up to a
    // million times, which makes rounding depend on the order. The draws inside the braces are
    // made from left to right, so the list is the same each time.
    for (int i = 0; i < 1000; ++i) pushes.push_back({i % 5, {value(values) * 1e-3f, value(values), value(values) * 1e3f}});

    std::vector<std::array<qvV3, 5>> results;
    for (int run = 0; run < 6; ++run) {
        // New points for each run, so the sums start at zero, and at addresses that may differ, so
        // an order that hung on addresses could show up as a difference.
        std::vector<std::unique_ptr<CCrumplePoint>> points;
        for (int i = 0; i < 5; ++i) points.push_back(std::make_unique<CCrumplePoint>(qvV3{}));
        std::vector<Push> order = pushes;
        std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(run)));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Each thread takes every fourth impulse, 250 of them, so all four push into the one
            // queue at the same time. The total of 1000 stays below the cap, so nothing is
            // dropped.
            threads.emplace_back([&, t]() {
                for (std::size_t i = static_cast<std::size_t>(t); i < order.size(); i += 4) {
                    s.QueueImpulse(points[static_cast<std::size_t>(order[i].target)].get(), a, order[i].vector);
                }
            });
        }
        // All threads must have finished before the queue is applied, because applying it empties
        // it.
        for (std::thread& thread : threads) thread.join();
        ASSERT_TRUE(s.ApplyQueuedImpulses());
        std::array<qvV3, 5> sums{};
        for (int i = 0; i < 5; ++i) {
            sums[static_cast<std::size_t>(i)] = points[static_cast<std::size_t>(i)]->pending;
            EXPECT_EQ(points[static_cast<std::size_t>(i)]->pendingCount, 200);
        }
        results.push_back(sums);
    }
    for (std::size_t run = 1; run < results.size(); ++run) {
        EXPECT_EQ(std::memcmp(&results[run], &results[0], sizeof(results[0])), 0) << "run " << run;
    }
}

}  // namespace
