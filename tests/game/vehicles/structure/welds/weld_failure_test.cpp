// Weld failure: the stress test, the two-phase break (requests, the ganged cascade, the parts welded on),
// failing and restoring with the network entry, the part-level weld operations, and what a part does
// when it is told that it lost welds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/maths/random/qv_Random.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/CWeldJoint.h"
#include "game/vehicles/structure/welds/JointSetUp.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/welds/PartWelds.h"
#include "game/vehicles/structure/welds/WeldFailure.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;
using qv_vehicle_test::TestRace;

// One captured Add call. The bytes are a copy of what the caller passed, so a test can compare
// them after the call has returned. The subject is kept as a bare pointer and compared by identity
// alone.
struct LoggedEntry {
    int kind;
    void* subject;
    std::vector<std::uint8_t> bytes;
};

// A damage log that writes into a vector it does not own. The vehicle owns the log, so the vector
// sits in the fixture, where the tests can read it without going through the vehicle; it has to
// outlive the log.
class RecordingLog : public IVehicleDamageLog {
public:
    explicit RecordingLog(std::vector<LoggedEntry>* sink) : entries(sink) {}
    void Add(int kind, void* object, const void* item, std::uint32_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(item);
        entries->push_back({kind, object, std::vector<std::uint8_t>(bytes, bytes + size)});
    }
    // Time stands still and Rewind takes nothing back, so the list only grows: its size is the
    // number of Add calls since the log was put in.
    std::int32_t GetTime() const override { return 0; }
    void Rewind(std::int32_t) override {}
    std::vector<LoggedEntry>* entries;
};

// Builds the joint records for one weld, named j0, j1 and so on, each a hinge. A count of 0 gives
// an empty text, which is how the tests ask for a plain weld without joints.
std::string Joints(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "<JOINT NAME='j" + std::to_string(i) + "'>CWeldJointParameters:Set_Hinge(true)</JOINT>";
    }
    return text;
}

// A body welded to the car; a door welded to the body by welds given as (joint count) per weld; a hinge
// plate welded onto the door; a mirror, a child of the door, welded to the door too.
class WeldFailureTest : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        Vehicles_SetRace(&race);
        // With a factor of 1 the load ratio is simply load / Weakness, so the tables below can be
        // worked out by hand: a load of 2 on a Weakness of 2 gives 1.
        game->Collision_OverallWeldStrengthFactor = 1.0f;
    }
    void TearDown() override {
        // The rewind flag and the race are set through free functions and would carry over into
        // the next test. They are reset here and not at the end of a test body, so that a failed
        // ASSERT, which leaves the body early, still clears them. The race is a member of this
        // fixture, so its pointer must not stay registered.
        Damage_SetRewindRunning(false);
        Vehicles_SetRace(nullptr);
        StructureTest::TearDown();
    }
    // A body in the world with a door (which can hang from it or come off), a mirror on the door and a
    // plate welded to both.
    void Build(const std::vector<int>& door_welds) {
        const qvBox doorBox{{0, 0, 0}, {2, 1, 0.5f}};
        // The car's body must be in the physics world before the load, so that a part has
        // something to hang from or come off.
        PutCarInWorld();
        AddLump("body");
        AddLump("door", Lump("body"), &doorBox);
        AddLump("mirror", Lump("door"));
        AddLump("plate", Lump("body"));
        std::string welds;
        // One weld per number, in the order given, so DoorWeld(i) is the weld described by
        // door_welds[i]. Build({2, 0}) makes DoorWeld(0) with joints j0 and j1 and DoorWeld(1)
        // plain.
        for (int joints : door_welds) welds += "<WELD PARTNER='body'>" + Joints(joints) + "</WELD>";
        // The plate is a child of the body and not of the door, yet its first weld names the door.
        // That makes it a part welded onto the door, which the cascade must reach, while the
        // mirror is the door's own child.
        ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/>"
                       "<PART name='door'>" + welds + "<PART name='mirror'><WELD PARTNER='door'/></PART></PART>"
                       "<PART name='plate'><WELD PARTNER='door'/><WELD PARTNER='body'/></PART></PART></ROOT>"),
                  0);
        door = Part("door");
        // The file gives the door's welds no Weakness, so the door is made detachable by hand.
        VehiclePart_SetDetachable(door);
        for (const auto& weld : door->welds) {
            // These values are written after the load because its checks would change them: a
            // limit of 0.5 below a strength of 2 would be raised to 2, and a Weakness on a weld
            // with joints would be zeroed. The tests need both as they are here.
            weld->parameters.Weakness = 2.0f;
            weld->parameters.AbsoluteLimit = 0.5f;
        }
    }
    CWeld* DoorWeld(std::size_t i) { return door->welds[i].get(); }
    // Entries are made when the race is networked and the vehicle has a log, so both are set here.
    // A test calls this after Build, and its counts start from that point.
    void LogEntries() {
        race.networked = true;
        vehicle->damageLog = std::make_unique<RecordingLog>(&entries);
    }

    TestRace race;
    CVehiclePart* door = nullptr;
    std::vector<LoggedEntry> entries;
};

TEST_F(WeldFailureTest, StressBreaksByLoadRatioOrByStretch) {
    Build({0});
    CWeld* weld = DoorWeld(0);
    // Takes effect where a weld has no absolute limit of its own: the limit is then 3 x the
    // Weakness of 2, which is 6. Rows with a limit of 0.5 ignore it.
    game->Collision_DefaultWeldAbsoluteLimitMultiplier = 3.0f;
    const struct {
        const char* what;
        float absoluteLimit;
        float load, stretch;
        bool breaks;
    } cases[] = {
        {"ratio 2 / (1 x 2) reaches 1", 0.5f, 2.0f, 0.0f, true},
        {"below the ratio, the stretch reaches F x limit", 0.5f, 1.9f, 0.5f, true},
        {"below both", 0.5f, 1.9f, 0.49f, false},
        {"no absolute limit: 3 x Weakness = 6, not reached", 0.0f, 1.0f, 5.9f, false},
        {"no absolute limit: 3 x Weakness = 6, reached", 0.0f, 1.0f, 6.0f, true},
    };
    for (const auto& k : cases) {
        // The row before may have left the weld pending, and a pending weld ignores further
        // requests. Without this the flag and the severity of an earlier row would be read as the
        // result of this one.
        PartWelds_RestoreAll(door);
        weld->parameters.AbsoluteLimit = k.absoluteLimit;
        EXPECT_EQ(Weld_TestStress(weld, k.load, k.stretch, &Structure()), k.breaks) << k.what;
        EXPECT_EQ(Weld_IsPending(weld), k.breaks) << k.what;
        if (k.breaks) {
            // The severity is the load ratio even when the stretch caused the break: the second
            // row stores 1.9 / 2 = 0.95 and the last one 1 / 2 = 0.5.
            EXPECT_FLOAT_EQ(weld->pendingSeverity, k.load / 2.0f) << k.what;
        }
    }
    EXPECT_EQ(weld->broken, 0) << "a request only marks the weld";
}

TEST_F(WeldFailureTest, SomeWeldsNeverBreakUnderStress) {
    Build({0});
    CWeld* weld = DoorWeld(0);
    const struct {
        const char* what;
        // The lambdas capture nothing, so they convert to this plain function pointer; what they
        // change has to come in through the arguments.
        void (*arrange)(CWeld*, CVehiclePart*, CCarStructure*);
    } cases[] = {
        {"no Weakness", [](CWeld* w, CVehiclePart*, CCarStructure*) { w->parameters.Weakness = 0.0f; }},
        {"the structure is being repaired", [](CWeld*, CVehiclePart*, CCarStructure* s) { s->repairMode = 1; }},
        {"the part cannot come off", [](CWeld*, CVehiclePart* p, CCarStructure*) { p->detachable = 0; }},
        {"already broken", [](CWeld* w, CVehiclePart*, CCarStructure*) { w->broken = 1; }},
    };
    for (const auto& k : cases) {
        // Puts back the four values the rows change, so that each row differs from a breakable
        // weld in one respect. If a row's change stayed, the next row would pass because of it.
        weld->parameters.Weakness = 2.0f;
        weld->broken = 0;
        door->detachable = 1;
        Structure().repairMode = 0;
        k.arrange(weld, door, &Structure());
        // Load and stretch are far above both thresholds (a ratio of 5e8 against 1, a stretch of
        // 1e9 against 0.5), so the arranged condition is what holds the weld.
        EXPECT_FALSE(Weld_TestStress(weld, 1.0e9f, 1.0e9f, &Structure())) << k.what;
        EXPECT_FALSE(Weld_IsPending(weld)) << k.what;
    }
}

TEST_F(WeldFailureTest, ARequestCascadesOnceThroughGangedWeldsAndPartsWeldedOn) {
    Build({0, 0});
    CWeld* a = DoorWeld(0);
    CWeld* b = DoorWeld(1);
    // The two welds are ganged both ways, which makes a cycle. The cascade ends because b's
    // request back to a finds a already pending.
    Weld_AddGanged(a, door, b);
    Weld_AddGanged(b, door, a);
    Weld_RequestBreak(a, 0.7f);
    EXPECT_TRUE(Weld_IsPending(a));
    EXPECT_TRUE(Weld_IsPending(b));
    EXPECT_FLOAT_EQ(b->pendingSeverity, 0.7f);
    // The plate is welded onto the door: it lets go of all its welds. The mirror is the door's child and
    // goes with the door; the body is the door's partner, not welded onto it.
    for (const auto& weld : Part("plate")->welds) EXPECT_TRUE(Weld_IsPending(weld.get()));
    EXPECT_FALSE(Weld_IsPending(Part("mirror")->welds[0].get()));
    EXPECT_FALSE(Weld_IsPending(Part("body")->welds[0].get()));

    Weld_RequestBreak(a, 5.0f);
    EXPECT_FLOAT_EQ(a->pendingSeverity, 0.7f) << "requests after the first are ignored";

    // The second phase: the marked welds now become broken and lose their pending flag. Once both
    // are broken the door has no intact weld left, which is what raises its detach request.
    PartWelds_ApplyPendingFailures(door);
    EXPECT_EQ(a->broken, 1);
    EXPECT_EQ(b->broken, 1);
    EXPECT_FALSE(Weld_IsPending(a));
    EXPECT_EQ(door->detachRequested, 1) << "loud failures told the door it holds by nothing";
}

TEST_F(WeldFailureTest, ConcurrentRequestsForOneWeldStoreOneSeverity) {
    Build({0, 0});
    // Ganged one way only, so the severity in the second weld can only have come through the
    // first.
    Weld_AddGanged(DoorWeld(0), door, DoorWeld(1));
    std::vector<std::thread> jobs;
    for (int i = 1; i <= 8; ++i) {
        // i is captured by value, because the loop changes it while the threads run. The requests
        // carry the severities 1 to 8, and which of them comes first is left open.
        jobs.emplace_back([this, i] { Weld_RequestBreak(DoorWeld(0), static_cast<float>(i)); });
    }
    // The threads are joined before anything is read, so the plain reads below cannot race with a
    // request.
    for (auto& job : jobs) job.join();
    const float stored = DoorWeld(0)->pendingSeverity;
    EXPECT_GE(stored, 1.0f);
    EXPECT_LE(stored, 8.0f);
    // If a losing request cascaded as well, or the winner passed on another value, the two welds
    // could hold different severities.
    EXPECT_EQ(DoorWeld(1)->pendingSeverity, stored) << "the winner cascades its own severity";
}

TEST_F(WeldFailureTest, NothingIsRequestedWhileTheDamageIsRewound) {
    Build({0});
    Damage_SetRewindRunning(true);
    // The answer and the request are separate: a load of 10 on a Weakness of 2 gives 5, so the
    // test says yes, but no weld is marked, neither this one nor the plate's.
    EXPECT_TRUE(Weld_TestStress(DoorWeld(0), 10.0f, 0.0f, &Structure())) << "the stress test still answers";
    EXPECT_FALSE(Weld_IsPending(DoorWeld(0)));
    for (const auto& weld : Part("plate")->welds) EXPECT_FALSE(Weld_IsPending(weld.get()));
}

// A re-run of a rewound step breaks welds as live play does: it runs from the inputs the step's first run
// lacked, so its loads may break a weld the first run kept, as they did on the machine that ran the step
// once. The break is logged (a later rewind takes it back) and the part hears of it.
TEST_F(WeldFailureTest, ARerunStepBreaksLogsAndTellsThePartAsLivePlayDoes) {
    Build({0});
    LogEntries();
    // The call returns the mode it replaces, which is put back below. The checks in between are
    // EXPECTs, which do not leave the test, so the mode is restored even when one of them fails.
    const int previous = qv_Physics_SetResimulationMode(1);
    EXPECT_TRUE(Weld_TestStress(DoorWeld(0), 10.0f, 0.0f, &Structure()));
    EXPECT_TRUE(Weld_IsPending(DoorWeld(0))) << "the re-run's load requests the break";
    for (const auto& weld : Part("plate")->welds) {
        EXPECT_TRUE(Weld_IsPending(weld.get())) << "the plate welded onto the door lets go as in the first run";
    }
    // The failures are applied to the door's welds alone. The plate's welds are pending too but
    // are not applied here, hence the single log entry below.
    for (const auto& weld : door->welds) Weld_ApplyPendingFailure(weld.get());
    qv_Physics_SetResimulationMode(previous);
    EXPECT_EQ(DoorWeld(0)->broken, 1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, kDamageLogKind_WeldState);
    EXPECT_EQ(entries[0].subject, DoorWeld(0));
    EXPECT_EQ(door->detachRequested, 1) << "the door lost its welds and comes off";
}

TEST_F(WeldFailureTest, FailingAndRestoringAreEnteredInTheNetworkLog) {
    Build({0});
    LogEntries();
    CWeld* weld = DoorWeld(0);
    // The last argument makes the failure quiet: the weld breaks and is logged, but the part is
    // not told, so no detach request follows even though this was the door's one weld.
    Weld_Fail(weld, 0.25f, true);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, kDamageLogKind_WeldState);
    EXPECT_EQ(entries[0].subject, weld);
    // An entry is five bytes: the broken flag, then the severity as a float. 0.25f is 0x3E800000,
    // so its bytes run 00 00 80 3E.
    const std::vector<std::uint8_t> failed = {1, 0x00, 0x00, 0x80, 0x3E};  // broken, 0.25f little-endian
    EXPECT_EQ(entries[0].bytes, failed);
    EXPECT_EQ(weld->broken, 1);
    EXPECT_EQ(door->detachRequested, 0) << "a quiet failure does not tell the part";

    // This call is loud, yet the door still hears nothing: the weld is already broken, so the call
    // has no effect.
    Weld_Fail(weld, 0.5f, false);
    EXPECT_EQ(entries.size(), 1u) << "a broken weld sends nothing and changes nothing";
    EXPECT_EQ(door->detachRequested, 0);

    Weld_Restore(weld);
    ASSERT_EQ(entries.size(), 2u);
    // A restore is entered in the same five-byte form, with the flag and the severity both 0.
    EXPECT_EQ(entries[1].bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(weld->broken, 0);
    Weld_Restore(weld);
    EXPECT_EQ(entries.size(), 2u) << "an intact weld only loses its pending flag";

    bool broken = false;
    float severity = 0.0f;
    WeldStateEntry_Read(entries[0].bytes.data(), &broken, &severity);
    EXPECT_TRUE(broken);
    EXPECT_EQ(severity, 0.25f);

    // During a rewind the failure is only marked; outside a networked race nothing is entered.
    Damage_SetRewindRunning(true);
    // The weld was restored above, so this failure does break it. It is also loud, so the missing
    // detach request is due to the rewind and not to the quiet argument.
    Weld_Fail(weld, 1.0f, false);
    EXPECT_EQ(weld->broken, 1);
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(door->detachRequested, 0);
    Damage_SetRewindRunning(false);
    race.networked = false;
    // The weld is broken at this point, so the restore and the failure after it both change its
    // state; neither is entered once the race is not networked.
    Weld_Restore(weld);
    Weld_Fail(weld, 1.0f, true);
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(weld->broken, 1);
}

TEST_F(WeldFailureTest, AttachmentStateCountsLostIntactAndIdleJointedWelds) {
    Build({2, 0});
    CWeld* jointed = DoorWeld(0);
    CWeld* plain = DoorWeld(1);
    // The states follow from the intact welds left. With the plain weld lost, one jointed weld
    // remains: current -1 means its joint is idle and gives OnOneJoint, current 0 means it is in
    // use and gives Partly.
    const struct {
        const char* what;
        std::uint8_t jointedBroken, plainBroken;
        std::int32_t current;
        bool plainPending, pendingIsLost;
        std::int32_t state;
    } cases[] = {
        {"nothing lost", 0, 0, -1, false, false, kPartAttachment_Whole},
        {"left on one idle jointed weld", 0, 1, -1, false, false, kPartAttachment_OnOneJoint},
        {"the jointed weld's joint is in use", 0, 1, 0, false, false, kPartAttachment_Partly},
        {"left on the plain weld", 1, 0, -1, false, false, kPartAttachment_Partly},
        {"none intact", 1, 1, -1, false, false, kPartAttachment_Free},
        {"a pending weld counted as lost", 0, 0, -1, true, true, kPartAttachment_OnOneJoint},
        {"a pending weld not counted", 0, 0, -1, true, false, kPartAttachment_Whole},
    };
    for (const auto& k : cases) {
        // The fields are written directly, since a real failure could cascade or start the part
        // hanging. Every row sets all four, so nothing carries over from the row before.
        jointed->broken = k.jointedBroken;
        plain->broken = k.plainBroken;
        jointed->jointSet->current = k.current;
        plain->failurePending = k.plainPending;
        EXPECT_EQ(PartWelds_AttachmentState(door, k.pendingIsLost), k.state) << k.what;
    }
    // No welds at all is not the same as none intact: the root counts as Whole and not as Free.
    EXPECT_EQ(PartWelds_AttachmentState(Root(), false), kPartAttachment_Whole) << "a part without welds";
}

TEST_F(WeldFailureTest, FailAllButOneJointedKeepsTheWeldDrawnFromThePartsSeed) {
    Build({1, 0, 1, 1});
    qv_Time_SetMechanicsMs(4321);
    VehiclePart_RefreshSeed(door);
    // A copy, so that working out the expected draw does not advance the part's own generator.
    std::uint32_t seed = door->seed;
    const std::uint32_t r = qv_Random_Step(&seed);
    const std::size_t jointedIndex[] = {0, 2, 3};
    // Scales a 15-bit draw to an index from 0 to 2 by multiplying before the shift: r = 10922
    // gives 32766 >> 15 = 0, r = 10923 gives 32769 >> 15 = 1. The index counts jointed welds, so
    // the list turns it into a position among the door's welds, where 1 is plain and cannot be
    // drawn.
    const std::size_t kept = jointedIndex[(3u * r) >> 15];
    door->seed = 12345;  // whatever the generator held, the draw is seeded afresh for this time

    PartWelds_FailAllButOneJointed(door, true, nullptr);
    for (std::size_t i = 0; i < door->welds.size(); ++i) {
        EXPECT_EQ(DoorWeld(i)->broken, i == kept ? 0 : 1) << "weld " << i << " (kept " << kept << ")";
    }
    EXPECT_EQ(door->detachRequested, 0) << "quiet";

    // One jointed weld is kept without a draw; a given weld is kept; no jointed weld: nothing fails.
    PartWelds_RestoreAll(door);
    // The weld passed in is a plain one: a given weld is kept even without joints, and the three
    // jointed ones fail.
    PartWelds_FailAllButOneJointed(door, true, DoorWeld(1));
    EXPECT_EQ(PartWelds_CountIntact(door), 1);
    EXPECT_EQ(DoorWeld(1)->broken, 0);
    PartWelds_RestoreAll(door);
    PartWelds_FailAllButOneJointed(Part("plate"), false, nullptr);
    EXPECT_EQ(PartWelds_CountIntact(Part("plate")), 2);
}

TEST_F(WeldFailureTest, OneBreakStepMovesTheFirstIntactWeldOn) {
    Build({0, 2});
    CWeld* plain = DoorWeld(0);
    CWeld* jointed = DoorWeld(1);
    jointed->jointSet->joints[0]->parameters.Weakness = 1.0f;  // the next joint is a weaker step
    jointed->jointSet->joints[1]->parameters.Weakness = 2.0f;
    // The result stays false while the door is still held: first by the jointed weld, then by that
    // weld's joint.
    EXPECT_FALSE(PartWelds_BreakOneStep(door));
    EXPECT_EQ(plain->broken, 1) << "the first intact weld is plain: it fails";
    EXPECT_EQ(jointed->jointSet->current, -1);
    EXPECT_FALSE(PartWelds_BreakOneStep(door));
    EXPECT_EQ(jointed->jointSet->current, 0) << "then the jointed weld takes its first joint";
    EXPECT_EQ(jointed->broken, 0);
    PartWelds_BreakOneStep(door);
    EXPECT_EQ(jointed->jointSet->current, 1);
    PartWelds_ReleaseJoints(door);
    // Releasing puts the weld back to no joint in use without breaking it, so the door has no
    // active joint either.
    EXPECT_EQ(jointed->jointSet->current, -1);
    EXPECT_EQ(PartWelds_ActiveJointIndex(door), -1);
    jointed->broken = 1;
    PartWelds_BreakOneStep(door);
    EXPECT_EQ(jointed->jointSet->current, -1) << "only broken welds: nothing";
}

TEST_F(WeldFailureTest, LevelsAtWhichWeldsBreakAndPartsHang) {
    Build({1});
    CWeld* weld = DoorWeld(0);
    CWeldJoint* joint = weld->jointSet->joints[0].get();
    // At a level above 0 only Break counts: 10 does not reach 20 although both weaknesses are set.
    // In the level 0 rows Break is -1 and so falls short, which leaves the Weakness of the weld or
    // of its joints to decide.
    const struct {
        const char* what;
        std::int32_t breakLevel;
        float weakness, jointWeakness;
        std::int32_t level;
        bool canBreak;
    } cases[] = {
        {"Break reaches the level", 20, 0.0f, 0.0f, 20, true},
        {"Break below the level", 10, 2.0f, 1.0f, 20, false},
        {"level 0 with a Weakness", -1, 2.0f, 0.0f, 0, true},
        {"level 0: every joint can break", -1, 0.0f, 1.0f, 0, true},
        {"level 0: a joint that cannot break", -1, 0.0f, 0.0f, 0, false},
    };
    for (const auto& k : cases) {
        weld->parameters.Break = k.breakLevel;
        weld->parameters.Weakness = k.weakness;
        joint->parameters.Weakness = k.jointWeakness;
        EXPECT_EQ(Weld_CanBreakAtLevel(weld, k.level), k.canBreak) << k.what;
    }
    // The last row left both weaknesses at 0, so the answers here rest on Break alone: 10 reaches
    // the levels 0 and 10 but not 30.
    weld->parameters.Break = 10;
    EXPECT_TRUE(PartWelds_CanHangAtLevel(door, 0, false));
    EXPECT_TRUE(PartWelds_CanHangAtLevel(door, 10, false));
    EXPECT_FALSE(PartWelds_CanHangAtLevel(door, 30, false));
    EXPECT_FALSE(PartWelds_CanHangAtLevel(door, 30, true)) << "no joint flaps at 30";
    weld->broken = 1;
    EXPECT_FALSE(PartWelds_CanHangAtLevel(door, 0, false)) << "no intact jointed weld";
}

TEST_F(WeldFailureTest, APartLeftOnOneJointStartsHangingUntilTheCarHasEnough) {
    Build({1, 0});
    Structure().jointedPartLimit = 1;
    // A loud failure makes the door look at what still holds it. One idle jointed weld is left and
    // the car has room for one hanging part, so the door takes its first joint instead of asking
    // to come off.
    Weld_Fail(DoorWeld(1), 0.5f, false);
    EXPECT_EQ(DoorWeld(0)->jointSet->current, 0) << "the door hangs on its joint";
    EXPECT_EQ(door->detachRequested, 0);

    // With the car's one hanging part already swinging, the next part left on a joint comes off instead.
    PartWelds_RestoreAll(door);
    // The door's joint is freed by hand, so that the door itself does not use up the car's limit
    // of 1.
    DoorWeld(0)->jointSet->current = -1;
    Part("body")->welds[0]->jointSet->current = 0;  // stands for another hanging part
    Weld_Fail(DoorWeld(1), 0.5f, false);
    EXPECT_EQ(DoorWeld(0)->jointSet->current, -1);
    EXPECT_EQ(door->detachRequested, 1);
    // The severity of the last failure is handed on to the detach request.
    EXPECT_FLOAT_EQ(door->detachImpulse.severity, 0.5f);
    // The body's weld was loaded without joints, so index 0 names none. It is put back before the
    // structure is torn down.
    Part("body")->welds[0]->jointSet->current = -1;
}

TEST_F(WeldFailureTest, SelectingAJointLetsTheOtherWeldsGo) {
    Build({1, 0, 1});
    // Choosing a joint on one weld fails the door's other welds, jointed or plain, so that the
    // part can swing on that joint alone.
    ASSERT_TRUE(JointSet_Select(DoorWeld(2)->jointSet.get(), 0, true));
    EXPECT_EQ(DoorWeld(0)->broken, 1);
    EXPECT_EQ(DoorWeld(1)->broken, 1);
    EXPECT_EQ(DoorWeld(2)->broken, 0);
    EXPECT_EQ(door->detachRequested, 0) << "quietly";
}

TEST_F(WeldFailureTest, ADetachThatCannotHappenPutsTheWeldsBack) {
    Build({0});
    // The failure is quiet and leaves no request behind, so the request is set by hand on the next
    // line.
    Weld_Fail(DoorWeld(0), 1.0f, true);
    door->detachRequested = 1;
    EXPECT_FALSE(VehiclePart_ProcessDetachRequest(door, true, 1));
    EXPECT_EQ(DoorWeld(0)->broken, 0) << "the door stays on the car, welded";
}

TEST_F(WeldFailureTest, APartThatCanHangIsRepairedForNothing) {
    // An owner who gets no free repairs, accepts each charge and counts it, so the test can tell a
    // free repair from a paid one.
    class ChargedOwner : public qv_vehicle_test::TestOwner {
    public:
        using TestOwner::TestOwner;
        bool HasFreeRepairs() const override { return false; }
        bool ChargeForRepair(int, int) override {
            ++charges;
            return true;
        }
        int charges = 0;
    } owner{kVehiclePlayer_LocalHuman};
    // Replaces the fixture's vehicle before Build, because Build loads the structure into
    // whichever vehicle is current.
    vehicle = NewVehicle("Owned", &owner);
    Build({1});
    game->Damage_StandardJointLevelControlled = 30;
    game->Cost_RepairPerReattachMassReference = 1.0f;
    Structure().vehicleMass = 1000.0f;
    // With the level at 30, a Break of 40 reaches it, so the door can hang and its repair costs
    // nothing. The Break of 10 below falls short, and the same repair is charged once.
    DoorWeld(0)->parameters.Break = 40;
    EXPECT_TRUE(VehiclePart_Repair(door, false));
    EXPECT_EQ(owner.charges, 0);
    // Ends the first repair, so that the second call is judged afresh with the new Break.
    VehiclePart_ClearRepair(door);
    DoorWeld(0)->parameters.Break = 10;
    EXPECT_TRUE(VehiclePart_Repair(door, false));
    EXPECT_EQ(owner.charges, 1);
}

}  // namespace
