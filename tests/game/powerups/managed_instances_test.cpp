// The race's managed accessory instances: the manager's order, its step over instances that change one
// another, the grace of due instances while a dynamics history is kept, the four kinds' firing windows,
// disappearing and respawning with their undo events, and the replay playbacks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/powerups/managed/AccessoryInstanceManager.h"
#include "game/powerups/managed/CAccessoryManagedInstance.h"
#include "game/powerups/managed/ManagedInstanceReplay.h"
#include "game/vehicles/vehicle_TestSupport.h"
#include "tests/support/child_process.h"

namespace {

// In milliseconds, while the clock's step setter takes seconds, so SetUp divides by 1000. The
// firing windows and grace times expected below are worked out from this step.
constexpr std::int32_t kManagedStepMs = 10;

// An instance that counts its steps and runs what the test gives it.
class ManagedProbe final : public CAccessoryManagedInstance {
public:
    ManagedProbe(const ManagedInstanceRecord& record, QV::Lump* lump) : CAccessoryManagedInstance(record, lump, 0) {}
    void Update(float) override {
        // Counted before the callback runs, so a callback that re-sorts or removes instances
        // cannot keep this step from being counted.
        ++updates;
        if (onUpdate) onUpdate(*this);
    }
    int updates = 0;
    std::function<void(ManagedProbe&)> onUpdate;
};

// Fills in the two times and leaves the record's other fields at their defaults. `created` matters
// to the rewind test; the others leave it at 0.
ManagedInstanceRecord ManagedRecord(std::int32_t due, std::int32_t created = 0) {
    ManagedInstanceRecord record;
    record.dueTime = due;
    record.creationTime = created;
    return record;
}

class ManagedInstances : public ::testing::Test {
protected:
    // The clock starts at 1000 and not at 0, which leaves room to undo to an earlier time such as
    // 999, and the history starts empty so that event counts are exact.
    void SetUp() override {
        qv_Time_SetMechanicsStep(kManagedStepMs / 1000.0f);
        qv_DynHistory_Clear();
        At(1000);
    }
    void TearDown() override {
        manager.Clear();
        qv_DynHistory_Clear();
        // A test's race lives on its own stack, so the shared pointer to it must not last into the
        // next test.
        Vehicles_SetRace(nullptr);
        qv_Time_SetMechanicsMs(0);
    }
    static void At(std::int32_t ms) { qv_Time_SetMechanicsMs(ms); }
    // The fixture owns the lump; the plain pointer stays good as the vector grows because the
    // lumps are held by pointer. `y` is the height, written to the matrix's translation row.
    QV::Lump* MakeLump(const char* name, float y = 0.0f) {
        lumps.push_back(std::make_unique<QV::Lump>(name));
        lumps.back()->localMatrix.m[3][1] = y;
        return lumps.back().get();
    }
    // Reads the list in the manager's own order without sorting, so a comparison checks the order
    // as well as the times.
    std::vector<std::int32_t> DueTimes() const {
        std::vector<std::int32_t> times;
        for (std::size_t i = 0; i < manager.GetCount(); ++i) times.push_back(manager.GetAt(i)->GetDueTime());
        return times;
    }

    // Declared before the manager and so destroyed after it: instances point at these lumps.
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    AccessoryInstanceManager manager;
};

TEST_F(ManagedInstances, TheStepSeesEachInstanceOnceWhileOthersChangeTheOrder) {
    ManagedProbe* early = manager.Make<ManagedProbe>(ManagedRecord(1000), MakeLump("early"));
    ManagedProbe* late = manager.Make<ManagedProbe>(ManagedRecord(1300), MakeLump("late"));
    ManagedProbe* middle = manager.Make<ManagedProbe>(ManagedRecord(1200), MakeLump("middle"));
    EXPECT_EQ(DueTimes(), (std::vector<std::int32_t>{1000, 1200, 1300}));
    EXPECT_EQ(manager.Find(middle->GetLump()), middle);

    // The first to run cuts the latest one's fuse (which re-sorts) and removes the middle one.
    early->onUpdate = [&](ManagedProbe&) {
        ManagedInstance_BreakFuse(late);
        manager.Remove(1);
    };
    // Afterwards `middle` names a removed instance and is not read again. The late one, cut at
    // 1000, is now due at 1001. The first stays listed: being due exactly now does not drop it.
    manager.Update();
    EXPECT_EQ(early->updates, 1);
    EXPECT_EQ(late->updates, 1) << "moved ahead by the re-sort, it still runs exactly once";
    EXPECT_TRUE(manager.IsSorted());
    EXPECT_EQ(DueTimes(), (std::vector<std::int32_t>{1000, 1001}));
    EXPECT_EQ(manager.Find(MakeLump("unknown")), nullptr);
}

TEST_F(ManagedInstances, ReSortsKeepTheOrderStableForOneChangeOrMany) {
    std::vector<ManagedProbe*> made;
    for (int i = 0; i < 40; ++i) made.push_back(manager.Make<ManagedProbe>(ManagedRecord(2000 + 10 * i), MakeLump("i")));
    // One change: the latest becomes the earliest; equal times keep their order of arrival.
    made[39]->SetDueTime(2000);
    manager.Sort();
    EXPECT_EQ(manager.GetAt(0), made[0]);
    EXPECT_EQ(manager.GetAt(1), made[39]);
    // Many changes at once: every other one reversed.
    for (int i = 0; i < 40; i += 2) made[static_cast<std::size_t>(i)]->SetDueTime(9000 - i);
    // The even ones now hold 9000, 8998 and so on down to 8962, while the odd ones are still below
    // 2400, so made[0] with 9000 must end last.
    manager.Sort();
    EXPECT_TRUE(manager.IsSorted());
    EXPECT_EQ(manager.GetAt(39), made[0]);
}

TEST_F(ManagedInstances, DueInstancesStayForTheGraceOnlyWhileAHistoryIsKept) {
    struct Case {
        bool race;
        bool networked;
        std::int32_t stepsPastDue;
        bool kept;
    };
    // With a 10 ms step, 59 steps past due is 1590 and the instance is kept; 60 steps is 1600 and
    // it goes. The grace needs a networked race: with a plain race or none, a single step past
    // due, 1010, drops it.
    const Case cases[] = {
        {true, true, 10, true}, {true, true, 59, true}, {true, true, 60, false},
        {true, false, 1, false}, {false, false, 1, false},
    };
    for (const Case& c : cases) {
        qv_vehicle_test::TestRace race;
        race.networked = c.networked;
        Vehicles_SetRace(c.race ? &race : nullptr);
        manager.Make<ManagedProbe>(ManagedRecord(1000), MakeLump("due"));
        At(1000 + c.stepsPastDue * kManagedStepMs);
        manager.Update();
        EXPECT_EQ(manager.GetCount(), c.kept ? 1u : 0u) << c.networked << " " << c.stepsPastDue;
        manager.Clear();
        // `race` ends with this pass of the loop, so the pointer to it is withdrawn first.
        Vehicles_SetRace(nullptr);
        At(1000);
    }
}

TEST_F(ManagedInstances, ARewindRemovesExactlyTheLaterInstances) {
    for (std::int32_t created : {30, 10, 20, 40}) manager.Make<ManagedProbe>(ManagedRecord(5000 + created, created), MakeLump("i"));
    // The limit itself is kept: the instance created at 20 stays, those of 30 and 40 go, whatever
    // order they were made in.
    manager.RemoveCreatedAfter(20);
    std::vector<std::int32_t> left;
    for (std::size_t i = 0; i < manager.GetCount(); ++i) left.push_back(manager.GetAt(i)->GetCreationTime());
    EXPECT_EQ(left, (std::vector<std::int32_t>{10, 20}));
}

TEST_F(ManagedInstances, AnInstanceGoesWithItsLumpAndTakesItsEventsWithIt) {
    // Kept out of the fixture's `lumps`, since the test deletes it itself and the vector would
    // delete it a second time.
    auto* lump = new QV::Lump("doomed");
    CDisappearAfterRestTimerAccessory* instance = manager.Make<CDisappearAfterRestTimerAccessory>(ManagedRecord(0), lump);
    instance->OnCameToRest(lump);
    EXPECT_EQ(qv_DynHistory_Count(), 1u);
    // A second instance follows the doomed lump.
    CExplodingAccessory* follower = manager.Make<CExplodingAccessory>(ManagedRecord(5000), MakeLump("follower"));
    follower->SetFollowTarget(lump, 2.0f);
    delete lump;
    EXPECT_EQ(manager.GetCount(), 1u);
    EXPECT_EQ(follower->GetFollowTarget(), nullptr) << "it stops following a lump that is gone";
    EXPECT_EQ(qv_DynHistory_Count(), 0u) << "no undo event may reach the deleted instance";
    // Must find nothing to apply: an event that still named the deleted instance would be run on
    // freed memory here.
    qv_DynHistory_UndoTo(0);
}

TEST_F(ManagedInstances, EveryKindFiresInTheStepWhoseWindowHoldsItsDueTime) {
    struct Case {
        const char* kind;
        std::int32_t due;
        bool fires;
    };
    // Now is 1000 and a step 10 ms: the window is [1000, 1010).
    const Case cases[] = {
        {"exploding", 1000, true},  {"exploding", 1009, true},  {"exploding", 1010, false},
        {"rest", 1003, true},       {"rest", 1010, false},      {"weaponized", 1007, true},
        {"weaponized", 1020, false},
    };
    for (const Case& c : cases) {
        QV::Lump* lump = MakeLump(c.kind, 5.0f);
        const std::string kind = c.kind;
        CAccessoryManagedInstance* instance = nullptr;
        if (kind == "exploding") instance = manager.Make<CExplodingAccessory>(ManagedRecord(c.due), lump);
        // This kind starts at kQvManagedNever whatever due time its record holds, so the table's
        // time has to be set after it is made.
        if (kind == "rest") instance = manager.Make<CDisappearAfterRestTimerAccessory>(ManagedRecord(0), lump);
        if (kind == "weaponized") instance = manager.Make<CWeaponizedAccessory>(ManagedRecord(c.due), lump);
        // A kind misspelt in the table would leave this null; the assert stops before it is used.
        ASSERT_NE(instance, nullptr);
        // A rest time that is no whole number of steps still fires.
        if (kind == "rest") instance->SetDueTime(c.due);
        manager.Update();
        // Without an accessory type the policy disappears: the lump is parked out of the world.
        EXPECT_EQ(lump->localMatrix.m[3][1] < -90000.0f, c.fires) << c.kind << " " << c.due;
        EXPECT_EQ((lump->poolFlags & kQvLumpOutOfWorld) != 0, c.fires) << c.kind << " " << c.due;
        manager.Clear();
    }
}

TEST_F(ManagedInstances, DisappearingIsUndoneByTheHistory) {
    QV::Lump* lump = MakeLump("sign", 5.0f);
    manager.Make<CExplodingAccessory>(ManagedRecord(1000), lump)->Disappear();
    EXPECT_FLOAT_EQ(lump->localMatrix.m[3][1], 5.0f - kQvManagedParkDepth);
    EXPECT_EQ(qv_DynHistory_Count(), 1u) << "the lump's matrix was filed";
    // The matrix was filed at 1000, the current time, so undoing to 999 takes that event back.
    qv_DynHistory_UndoTo(999);
    EXPECT_FLOAT_EQ(lump->localMatrix.m[3][1], 5.0f);
}

TEST_F(ManagedInstances, AnExplodingInstanceTakenOutOfTheWorldExpiresWithoutGoingOff) {
    QV::Lump* lump = MakeLump("mine", 5.0f);
    lump->poolFlags |= kQvLumpOutOfWorld;
    CExplodingAccessory* mine = manager.Make<CExplodingAccessory>(ManagedRecord(5000), lump);
    manager.Update();
    EXPECT_EQ(mine->GetDueTime(), 1001) << "its fuse was cut to the next millisecond";
    // At 1010 the window is [1010, 1020) and no longer holds 1001. The instance is past due
    // without having fired, and with no race set it has no grace, so it is dropped.
    At(1000 + kManagedStepMs);
    manager.Update();
    EXPECT_EQ(manager.GetCount(), 0u);
    EXPECT_FLOAT_EQ(lump->localMatrix.m[3][1], 5.0f) << "it never went off";
}

TEST_F(ManagedInstances, ARestingInstanceIsArmedAndDisarmedWithUndoEvents) {
    QV::Lump* lump = MakeLump("barrel");
    CDisappearAfterRestTimerAccessory* barrel = manager.Make<CDisappearAfterRestTimerAccessory>(ManagedRecord(0), lump);
    EXPECT_EQ(barrel->GetDueTime(), kQvManagedNever);
    At(1200);
    barrel->OnCameToRest(lump);
    EXPECT_EQ(barrel->GetDueTime(), 1200) << "a lump without a type rests for no time";
    At(1250);
    barrel->OnStartedMoving(lump);
    EXPECT_EQ(barrel->GetDueTime(), kQvManagedNever);
    EXPECT_EQ(qv_DynHistory_Count(), 2u);
    // Takes back the disarming filed at 1250 and leaves the arming of 1200 in force; the later
    // undo to 1100 takes back the arming too.
    qv_DynHistory_UndoTo(1240);
    EXPECT_EQ(barrel->GetDueTime(), 1200);
    qv_DynHistory_UndoTo(1100);
    EXPECT_EQ(barrel->GetDueTime(), kQvManagedNever);
}

TEST_F(ManagedInstances, ARespawnLiftsOnlyAParkedLump) {
    struct Case {
        float y;
        float after;
    };
    // The lift is 100000, so -99990 becomes 10 and the flag is cleared. At -40000 the lump carries
    // the flag but is not at parked depth, so height and flag both stay. An `after` below zero
    // therefore also means that the flag is kept.
    for (const Case& c : {Case{-40000.0f, -40000.0f}, Case{-99990.0f, 10.0f}}) {
        QV::Lump* lump = MakeLump("pickup", c.y);
        lump->poolFlags |= kQvLumpOutOfWorld;
        manager.Make<CRespawningAccessory>(ManagedRecord(1004), lump);
        manager.Update();
        EXPECT_FLOAT_EQ(lump->localMatrix.m[3][1], c.after) << c.y;
        EXPECT_EQ((lump->poolFlags & kQvLumpOutOfWorld) != 0, c.after < 0.0f) << c.y;
        manager.Clear();
    }
}

TEST_F(ManagedInstances, ReplayItemsPutTheLumpAtTheRecordedHeightOrBackWhereItWas) {
    QV::Lump* lump = MakeLump("crate");
    lump->localMatrix.m[3][0] = 3.0f;
    lump->localMatrix.m[3][2] = 4.0f;
    struct Case {
        bool disappear;
        float direction;
        float y;
        float expected;
    };
    const Case cases[] = {
        {true, 1.0f, -99990.0f, -99990.0f},
        {true, -1.0f, -99990.0f, 10.0f},
        {false, 1.0f, 10.0f, 10.0f},
        {false, -1.0f, 10.0f, -99990.0f},
    };
    // `y` is the recorded height. Forwards, the lump is put there; backwards, the move is
    // reversed: a disappearance gives -99990 + 100000 = 10, a respawn 10 - 100000 = -99990. The
    // cases share one lump, so the result may not depend on the height the previous case left.
    for (const Case& c : cases) {
        if (c.disappear) {
            ManagedInstanceReplay_PlayDisappear(c.y, lump, c.direction);
        } else {
            ManagedInstanceReplay_PlayRespawn(c.y, lump, c.direction);
        }
        EXPECT_FLOAT_EQ(lump->localMatrix.m[3][1], c.expected) << c.disappear << " " << c.direction;
        EXPECT_FLOAT_EQ(lump->localMatrix.m[3][0], 3.0f);
        EXPECT_FLOAT_EQ(lump->localMatrix.m[3][2], 4.0f);
    }
    EXPECT_EQ(ManagedInstanceReplay_GetType(kManagedInstanceBase), nullptr);
}

// An instance belongs to one manager: a second one would free it twice and its lump map would name a
// dead instance.
TEST_F(ManagedInstances, AnInstanceJoiningASecondManagerStopsACheckingBuild) {
    // With asserts off nothing would stop the second Add, and the double ownership would become
    // real, so the test is skipped.
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    ManagedProbe* probe = manager.Make<ManagedProbe>(ManagedRecord(1000), MakeLump("probe"));
    QV_EXPECT_FATAL_ERROR(
        {
            AccessoryInstanceManager other;
            other.Add(std::unique_ptr<CAccessoryManagedInstance>(probe));
        },
        "an instance joins one manager once");
}

}  // namespace
