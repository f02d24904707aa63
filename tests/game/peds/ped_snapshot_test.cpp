// Ped snapshots and the transform history of a network race: a snapshot taken, the ped changed and the
// snapshot given back leaves the ped as it was; a rollback and a re-run give the positions and animation
// times of a run without the rollback; when snapshots are replaced and filed; the history's ring.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/ped/CPedSnapshot.h"
#include "game/peds/ped/PedSync.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "tests/engine/content/skin/skin_fixtures.h"
#include "tests/game/core/current_race_double.h"
#include "tests/game/peds/ped_world.h"

namespace ped_snapshot_test {

// Runs two walking peds on a clock moved by hand and checks that their snapshots, the undo history
// and the re-simulation bring back the same state. SetTime drives both this millisecond value and
// the mechanics time, and StepTo moves them one tick before it updates the peds. PedState::Of
// copies what a snapshot covers, so that ExpectSame can compare two moments or two runs. The race
// double has to exist before the peds are made and stepped, since its second argument decides
// whether the race is a network one and snapshots are kept.
std::atomic<std::uint32_t> g_nowMs{0};
std::uint32_t NowMs() { return g_nowMs.load(); }
// Answers false and leaves its argument unwritten, so the timer gets no counter value from here
// and a test's time comes from g_nowMs alone.
bool NoCounter(std::int64_t*) { return false; }
void NoSleep(std::uint32_t) {}
const qvClockSource kManualClock{NowMs, NoCounter, NoCounter, NoSleep};

// One tick in milliseconds. SetUp gives the mechanics clock the same step in seconds (0.04), and
// the spans passed to StepTo are whole multiples of it, so a run ends exactly on the time asked
// for.
constexpr std::int32_t kStepMs = 40;
constexpr std::int32_t kStartMs = 5000;

// What a snapshot gives back, field by field.
struct PedState {
    qvV3 cursor;
    qvV3 heading;
    std::int32_t lowLevelState;
    std::int32_t lowLevelStateTime;
    std::uint32_t animState;
    std::int32_t elapsed;
    std::int32_t rateStamp;
    float blendTime;
    const qvAnimation* current;
    std::int32_t recordKind;
    std::int32_t recordStart;
    int brainState;
    qvV3 brainTarget;
    float modeDeadline;
    int unread;
    std::int32_t managerType;

    static PedState Of(const CPed& ped) {
        const CLowLevelAnimation& a = *ped.GetLowLevelAnimation();
        // GetUnreadCount is called on the concrete queue class. The cast is unchecked, so the ped
        // must hold a CAnimationQueue.
        const auto* queue = static_cast<const CAnimationQueue*>(ped.GetAnimationQueue());
        // The values fill the struct by position, so their order must follow the fields above. Two
        // swapped neighbours of the same type would still compile.
        return {*ped.GetNavigationData()->GetPosition(),
                *ped.GetNavigationData()->GetHeading(),
                ped.GetLowLevelState(),
                ped.GetLowLevelStateTime(),
                a.GetState(),
                a.GetElapsed(),
                a.GetRateStamp(),
                a.GetBlendTime(),
                a.GetCurrentAnimation(),
                a.GetCurrentRecord().kind,
                a.GetCurrentRecord().startTime,
                ped.GetBrain()->GetState(),
                ped.GetBrain()->GetTargetPoint(),
                ped.GetBrain()->GetModeDeadline(),
                queue->GetUnreadCount(),
                ped.GetAnimationManager()->GetCurrentType()};
    }
};

// Floats are compared exactly, since a replay must repeat the same arithmetic and not just come
// close. The checks are EXPECTs, so one run shows all the fields that differ, and the trace names
// the ped or the moment.
void ExpectSame(const PedState& a, const PedState& b, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(a.cursor.x, b.cursor.x);
    EXPECT_EQ(a.cursor.z, b.cursor.z);
    EXPECT_EQ(a.heading.x, b.heading.x);
    EXPECT_EQ(a.heading.z, b.heading.z);
    EXPECT_EQ(a.lowLevelState, b.lowLevelState);
    EXPECT_EQ(a.lowLevelStateTime, b.lowLevelStateTime);
    EXPECT_EQ(a.animState, b.animState);
    EXPECT_EQ(a.elapsed, b.elapsed);
    EXPECT_EQ(a.rateStamp, b.rateStamp);
    EXPECT_EQ(a.blendTime, b.blendTime);
    EXPECT_EQ(a.current, b.current);
    EXPECT_EQ(a.recordKind, b.recordKind);
    EXPECT_EQ(a.recordStart, b.recordStart);
    EXPECT_EQ(a.brainState, b.brainState);
    EXPECT_EQ(a.brainTarget.x, b.brainTarget.x);
    EXPECT_EQ(a.brainTarget.z, b.brainTarget.z);
    EXPECT_EQ(a.modeDeadline, b.modeDeadline);
    EXPECT_EQ(a.unread, b.unread);
    EXPECT_EQ(a.managerType, b.managerType);
}

class PedSnapshotTest : public ped_world::PedWorld {
protected:
    void SetUp() override {
        PedWorld::SetUp();
        PedAnimType_RegisterBuiltIns();
        // The manual clock goes in before the timer is initialised, so the timer starts from the
        // test's time and not from the real one.
        qv_Timer_SetClockSource(&kManualClock);
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
        qv_Time_SetMechanicsStep(static_cast<float>(kStepMs) / 1000.0f);
        // The history is global; records left by an earlier test would spoil the counts checked
        // below.
        qv_DynHistory_Clear();
        // Walking in short stretches with a stand between them.
        CLuaPedModeMap& modes = type->GetDefinition()->Modes;
        CLuaPedModeItem walk, idle;
        walk.Mode = kPedStateWalk;
        idle.Mode = kPedStateIdle;
        modes.Modes[kPedStateWalk].Range = qvV2{0.2f, 0.5f};
        modes.Modes[kPedStateWalk].Periodic.Between = qvV2{0.6f, 1.2f};
        // Walking may lead to walking or standing, and standing only to walking. The short periods
        // bring several such changes into a two-second run, so a replay also has to repeat the
        // random choices behind them.
        modes.Modes[kPedStateWalk].Periodic.NextModes.Items = {walk, idle};
        modes.Modes[kPedStateIdle].Periodic.Between = qvV2{0.3f, 0.8f};
        modes.Modes[kPedStateIdle].Periodic.NextModes.Items = {walk};
        walkClip = Clip(1.0f);
        idleClip = Clip(0.0f);
        Add("walk", walkClip.get());
        Add("idle", idleClip.get());
        // The manager is given the address of a fixture member, so TearDown clears it while the
        // manager still exists.
        manager->SetFocusPoint(&focus);
    }
    void TearDown() override {
        // A failed ASSERT can leave a test while re-simulation is still on, so the mode is reset
        // here and not just at the end of the test.
        qv_Physics_SetResimulationMode(0);
        qv_DynHistory_Clear();
        manager->SetFocusPoint(nullptr);
        PedWorld::TearDown();
    }
    static qv_skin_test::ClipPtr Clip(float speed) {
        std::vector<std::vector<qvQuat>> rows(13, {qv_skin_test::Identity()});
        qv_skin_test::ClipPtr clip = qv_skin_test::MakeClip({"root"}, rows);
        // The root moves along z by speed / 25 per row: at speed 1 the last of the 13 rows stands
        // at 12 / 25 = 0.48. At speed 0 the clip stays in place.
        for (int i = 0; i < 13; ++i) clip->rootMotionPositions.push_back({0, 0, speed * static_cast<float>(i) / 25.0f});
        for (int i = 0; i < 13; ++i) clip->rootMotionRotations.push_back(qv_skin_test::Identity());
        return clip;
    }
    void Add(const char* name, qvAnimation* clip) {
        CLuaPedAnimationEntry entry;
        entry.anim = name;
        // The entry holds a bare pointer; walkClip and idleClip in the fixture keep the clips
        // alive.
        entry.Animation = clip;
        type->GetDefinition()->Animations.GetOrCreate(name).Entries.push_back(entry);
    }
    static void SetTime(std::int32_t ms) {
        g_nowMs.store(static_cast<std::uint32_t>(ms));
        qv_Time_SetMechanicsMs(ms);
    }
    // Two walkers from a fixed seed at the start time.
    void MakePeds() {
        // Peds, history, uid counter, time and seed are all put back, so that a second call starts
        // a run equal to the first. The rollback test depends on this.
        manager->RemoveAllPeds();
        qv_DynHistory_Clear();
        CPed::ResetUidCounter();
        SetTime(kStartMs);
        manager->GetRandom().SetSeed(1234);
        for (const qvV3& at : {qvV3{2.5f, 0.0f, 2.4f}, qvV3{6.1f, 0.0f, 5.7f}})
            ASSERT_NE(manager->CreatePed("walker", ped_world::At(at.x, at.y, at.z), manager->GetPedRoot(), map.get(), nullptr,
                                         &manager->GetCounter(), 0, nullptr),
                      nullptr);
    }
    // Every ped stepped once per tick up to the time (the ticks after the clock's time).
    void StepTo(std::int32_t until) {
        // The loop reads the mechanics clock itself, so after a rollback it goes on from whatever
        // time SetTime was given. The clock moves before the updates: from 5000 to 5800 the peds
        // are stepped at 5040, 5080 and so on, 20 times.
        while (qv_Time_GetMechanicsMs() < until) {
            SetTime(qv_Time_GetMechanicsMs() + kStepMs);
            for (const auto& ped : manager->GetPeds()) ped->Update(kStepMs);
        }
    }
    CPed* Ped(std::size_t i) const { return manager->GetPeds()[i].get(); }

    qv_skin_test::ClipPtr walkClip, idleClip;
    qvV3 focus{5.0f, 0.0f, 5.0f};
};

TEST_F(PedSnapshotTest, GivingASnapshotBackLeavesThePedAsItWasTaken) {
    core_test::CurrentRaceDouble race(3, true);
    MakePeds();
    StepTo(kStartMs + 800);
    CPed& ped = *Ped(0);
    const PedState before = PedState::Of(ped);
    CPedSnapshot snapshot(ped, 0);
    EXPECT_EQ(snapshot.GetTime(), kStartMs + 800 + kStepMs) << "it stands for the next tick";
    ASSERT_TRUE(snapshot.IsComplete());
    StepTo(kStartMs + 1600);
    const PedState later = PedState::Of(ped);
    // Without a change in between, the comparison after the restore would pass even if nothing had
    // been given back.
    ASSERT_FALSE(later.cursor.x == before.cursor.x && later.cursor.z == before.cursor.z && later.elapsed == before.elapsed)
        << "the ped has moved on";

    snapshot.RestoreTo(ped);
    // The queue, brain, animation manager and low-level animation are handed back one by one after
    // RestoreTo; the state compared below draws on all of them.
    ped.ReplaceAnimationQueue(*snapshot.GetQueue());
    ped.ReplaceBrain(*snapshot.GetBrain());
    ped.ReplaceAnimationManager(*snapshot.GetAnimationManager());
    ped.ReplaceLowLevelAnimation(*snapshot.GetLowLevelAnimation(), snapshot.GetBones());
    ExpectSame(PedState::Of(ped), before, "restored");
    // The components are the ped's own still: what names them (the components, the records) stays valid.
    EXPECT_EQ(ped.GetComponents().lowLevel, ped.GetLowLevelAnimation());
    EXPECT_EQ(ped.GetComponents().queue, ped.GetAnimationQueue());
    // The manager must still name the ped's own brain and not the snapshot's copy, which goes away
    // with the snapshot.
    EXPECT_EQ(ped.GetAnimationManager()->GetBrain(), static_cast<IPedAnimationBrain*>(ped.GetBrain()));
}

TEST_F(PedSnapshotTest, ARollbackAndAReRunGiveThePlacesAndTimesOfAStraightRun) {
    core_test::CurrentRaceDouble race(3, true);
    constexpr std::int32_t kEnd = kStartMs + 2000;
    constexpr std::int32_t kRollback = kEnd - 480;  // twelve ticks back
    MakePeds();
    // Copied by value, because the position behind the pointer moves with the ped.
    const qvV3 spawn = *Ped(1)->GetNavigationData()->GetPosition();
    StepTo(kEnd);
    std::vector<PedState> straight;
    std::vector<qvM34> straightMatrices;
    for (const auto& ped : manager->GetPeds()) {
        straight.push_back(PedState::Of(*ped));
        straightMatrices.push_back(ped->GetLump()->localMatrix);
    }
    ASSERT_GT(std::hypot(straight[1].cursor.x - spawn.x, straight[1].cursor.z - spawn.z), 0.3f) << "ped 1 walked";

    // The same start and seed repeat the straight run up to kEnd, so that a difference found later
    // comes from the rollback and the re-run.
    MakePeds();
    StepTo(kEnd);
    qv_DynHistory_UndoTo(kRollback);
    // Each ped holds the snapshot it had at the rollback's time, taken before it: the re-run steps it again.
    for (const auto& ped : manager->GetPeds()) EXPECT_LE(ped->GetSyncSnapshot()->GetTime(), kRollback + kStepMs);
    // The snapshot is older than the rollback's time of 6520, so this ped has ticks to catch up
    // before the re-run goes on.
    EXPECT_LT(Ped(1)->GetSyncSnapshot()->GetTime(), kRollback) << "a span to re-simulate";
    qv_Physics_SetResimulationStartTime(kRollback);
    qv_Physics_SetResimulationMode(1);
    // The clock is turned back by hand; left at kEnd, it would make StepTo return without a single
    // step.
    SetTime(kRollback);
    StepTo(kEnd);
    qv_Physics_SetResimulationMode(0);
    for (std::size_t i = 0; i < straight.size(); ++i) {
        // The snapshot state reads 0 after an undo that asks for a re-simulation, 2 once that has
        // been done and 1 after an ordinary step.
        EXPECT_EQ(Ped(i)->GetSnapshotState(), 2) << "re-simulated once";
        ExpectSame(PedState::Of(*Ped(i)), straight[i], i == 0 ? "ped 0" : "ped 1");
        // The transform went through the 16-bit rotation packing on both runs.
        const qvM34& m = Ped(i)->GetLump()->localMatrix;
        // Matrices are compared with a tolerance, unlike the fields of PedState, which must match
        // exactly.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], straightMatrices[i].m[r][c], 1e-4f) << r << "," << c;
    }
    // The next live step is an ordinary one.
    StepTo(kEnd + kStepMs);
    for (const auto& ped : manager->GetPeds()) EXPECT_EQ(ped->GetSnapshotState(), 1);
}

TEST_F(PedSnapshotTest, ASnapshotIsReplacedOnAChangeAndAtTheLatestEvery2000Ms) {
    core_test::CurrentRaceDouble race(3, true);
    MakePeds();
    CPed& ped = *Ped(0);
    ped.UpdateSnapshot(0x1u, kStartMs);  // a first snapshot (none to file yet)
    CPedSnapshot* first = ped.GetSyncSnapshot();
    ASSERT_NE(first, nullptr);
    const std::int32_t taken = first->GetTime();
    qv_DynHistory_Clear();
    // Nothing changes: the snapshot stays until it is more than 2000 ms old.
    const struct {
        // The limit is strict: an age of 2000 keeps the snapshot and 2040, the next tick, replaces
        // it. The cases run on one ped in rising order, so the replacement has to come last.
        std::int32_t age;
        bool replaced;
    } cases[] = {{1000, false}, {2000, false}, {2040, true}};
    for (const auto& c : cases) {
        SetTime(taken + c.age);
        CPedSnapshot* current = ped.GetSyncSnapshot();
        ped.UpdateSnapshot(0, taken + c.age);
        EXPECT_EQ(ped.GetSyncSnapshot() != current, c.replaced) << c.age;
    }
    ASSERT_EQ(qv_DynHistory_Count(), 1u) << "the outgoing snapshot is filed";
    EXPECT_EQ(ped.GetSyncSnapshot()->GetFlags(), kPedSnapshotOutOfDate);
    // The new snapshot stands for the next tick, so its own age is counted from 40 ms after the
    // moment it was taken.
    EXPECT_EQ(ped.GetSyncSnapshot()->GetTime(), taken + 2040 + kStepMs);

    // A change of the low-level state asks for one at once, with the state already written.
    SetTime(taken + 2100);
    CPedSnapshot* before = ped.GetSyncSnapshot();
    ped.SetLowLevelState(kPedLowLevelKnockedDown, taken + 2100);
    ASSERT_NE(ped.GetSyncSnapshot(), before);
    EXPECT_EQ(ped.GetSyncSnapshot()->GetFlags(), kPedSnapshotStateChange);
    EXPECT_EQ(ped.GetSyncSnapshot()->GetLowLevelState(), kPedLowLevelKnockedDown);
    // One snapshot was filed by the age limit above; the change adds its state record and the
    // snapshot it replaced, which makes three.
    EXPECT_EQ(qv_DynHistory_Count(), 3u) << "the state record and the replaced snapshot";

    // Undoing gives the older snapshots back, newest first, and asks for a re-simulation.
    qv_DynHistory_UndoTo(taken + 1000);
    // This is the very object taken at the start and not a copy: the history held it and handed it
    // back. Both replacements lie after taken + 1000, so both are undone.
    EXPECT_EQ(ped.GetSyncSnapshot(), first);
    EXPECT_EQ(ped.GetSnapshotState(), 0);
    EXPECT_EQ(ped.GetLowLevelState(), kPedLowLevelNormal);
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
}

TEST_F(PedSnapshotTest, ABloodPoolLaidInANetworkRaceForcesTheNextSnapshot) {
    for (const bool session : {false, true}) {
        SCOPED_TRACE(session ? "network race" : "local race");
        core_test::CurrentRaceDouble race(3, session);
        MakePeds();
        StepTo(kStartMs + 200);
        CPed& ped = *Ped(0);
        ASSERT_NE(ped.GetDynamics(), nullptr);
        const qvV3 at = *ped.GetNavigationData()->GetPosition();
        ped.GetDynamics()->StartBloodPool(&at);
        // In a local race there is no snapshot to force, so the same call leaves the flag unset.
        EXPECT_EQ(ped.IsSnapshotForced(), session);
        StepTo(kStartMs + 240);
        EXPECT_FALSE(ped.IsSnapshotForced());
        if (session) {
            // The bit is masked out, because other reasons for a snapshot may fall on the same
            // tick.
            EXPECT_NE(ped.GetSyncSnapshot()->GetFlags() & kPedSnapshotForced, 0u);
        }
    }
}

// The body's packed state: its sleep bit compared, and its placement given back unless the dynamics layer
// records the body itself (it is then already back at the rollback's time).
TEST_F(PedSnapshotTest, TheBodysStateIsKeptWithItsSleepBit) {
    core_test::CurrentRaceDouble race(3, true);
    MakePeds();
    CPed& ped = *Ped(0);
    qvDynSimpleObject body;
    // Lump and body must name each other before the snapshot is taken, as it reads the body
    // through the ped's lump. Both links are cut at the end, since the body is a local that goes
    // before the peds do.
    body.lump = ped.GetLump();
    ped.GetLump()->physicsObject = &body;
    body.worldMatrix = ped.GetLump()->localMatrix;
    const float x = body.worldMatrix.m[3][0];
    CPedSnapshot snapshot(ped, 0);
    EXPECT_FALSE(snapshot.SleepBitChanged());
    body.frozen = 1;
    EXPECT_TRUE(snapshot.SleepBitChanged());
    const struct {
        std::uint32_t flags;
        float restoredX;
    } cases[] = {{0u, x}, {kQvPhysRecordState, x + 2.0f}};
    for (const auto& c : cases) {
        body.flags = c.flags;
        // The body is moved by 2 before each restore. Without the record flag it returns to x;
        // with the flag it stays at x + 2, as its place is left to the dynamics layer.
        body.worldMatrix.m[3][0] = x + 2.0f;
        snapshot.RestoreTo(ped);
        EXPECT_NEAR(body.worldMatrix.m[3][0], c.restoredX, 1e-5f) << c.flags;
    }
    EXPECT_FALSE(snapshot.SleepBitChanged()) << "the restore woke the body as it was";
    ped.GetLump()->physicsObject = nullptr;
    body.lump = nullptr;
}

TEST_F(PedSnapshotTest, OutsideANetworkRaceNoSnapshotIsKept) {
    core_test::CurrentRaceDouble race(3, false);
    MakePeds();
    StepTo(kStartMs + 400);
    EXPECT_EQ(Ped(0)->GetSyncSnapshot(), nullptr);
    // The state is the same 1 that an ordinary network step leaves, so it does not tell whether a
    // snapshot exists.
    EXPECT_EQ(Ped(0)->GetSnapshotState(), 1);
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
}

TEST_F(PedSnapshotTest, ADeadSnapshotOfAStandingPedIsRestoredWithoutAStep) {
    core_test::CurrentRaceDouble race(3, true);
    MakePeds();
    StepTo(kStartMs + 400);
    CPed& ped = *Ped(0);
    ped.SetLowLevelState(kPedLowLevelDead, qv_Time_GetMechanicsMs());
    auto dead = std::make_unique<CPedSnapshot>(ped, 0);
    const std::int32_t deadElapsed = dead->GetLowLevelAnimation()->GetElapsed();
    // The ped is set back to normal and walks on, so the dead state found after the re-simulation
    // can only have come from the snapshot.
    ped.SetLowLevelState(kPedLowLevelNormal, qv_Time_GetMechanicsMs());
    StepTo(kStartMs + 800);
    ped.SwapSnapshot(std::move(dead));
    const std::int32_t span = ped.ResimulateFromSnapshot();
    // The snapshot was taken at 5400 and stands for 5440; the clock is at 5800, so the span is 360
    // ms, one tick less than the 400 that went by.
    EXPECT_EQ(span, 400 - kStepMs);
    EXPECT_EQ(ped.GetLowLevelState(), kPedLowLevelDead);
    EXPECT_EQ(ped.GetLowLevelAnimation()->GetElapsed(), deadElapsed) << "no animation step";
    EXPECT_EQ(ped.GetSnapshotState(), 2);
}

TEST_F(PedSnapshotTest, TheHistoryHoldsOneRoundedTransformPerTick) {
    core_test::CurrentRaceDouble race(3, true);
    MakePeds();
    StepTo(kStartMs + 200);
    CPed& ped = *Ped(0);
    const std::int32_t t = qv_Time_GetMechanicsMs();
    // A reference into the ring, so the checks further down see what RecordHistory and
    // InvalidateHistoryAfter do to this slot. The same slot answers again 256 * 40 = 10240 ms
    // later.
    const CPed::HistoryEntry& entry = ped.GetHistoryEntry(t);
    ASSERT_EQ(entry.time, t);
    // The entry is the body's matrix through the 16-bit rotation packing.
    qvM34 unpacked{};
    entry.ToMatrix(&unpacked);
    CPed::HistoryEntry again;
    // Packing the unpacked matrix again must give the same bits; if it drifted, each replay of a
    // tick would move the ped a little.
    again.FromMatrix(unpacked);
    EXPECT_EQ(again.rotation, entry.rotation);
    EXPECT_EQ(again.position.x, entry.position.x);

    // Recording the same tick twice refills nothing but gives the body the rounded transform again.
    const CPed::HistoryEntry kept = entry;
    // The lump is pushed away by 1 to show which side wins: the entry keeps its value and the lump
    // is brought back to it.
    ped.GetLump()->localMatrix.m[3][0] += 1.0f;
    ped.RecordHistory(t);
    EXPECT_EQ(entry.position.x, kept.position.x);
    EXPECT_EQ(entry.rotation, kept.rotation);
    EXPECT_EQ(ped.GetLump()->localMatrix.m[3][0], unpacked.m[3][0]);
    EXPECT_EQ(ped.GetTransform().m[3][0], unpacked.m[3][0]);
    EXPECT_EQ(ped.GetPreviousTransform().m[3][0], unpacked.m[3][0]);

    // Invalidating after a time keeps the entries at exactly that time.
    ped.InvalidateHistoryAfter(t - kStepMs);
    EXPECT_EQ(ped.GetHistoryEntry(t - kStepMs).time, t - kStepMs);
    // A time of -1 marks an entry as empty. Here 5200 is dropped, while 5160, the time passed in,
    // stays and becomes the newest.
    EXPECT_EQ(ped.GetHistoryEntry(t).time, -1);
    EXPECT_EQ(ped.GetHistoryNewest(), t - kStepMs);
    // The ring wraps at 256 ticks.
    EXPECT_EQ(&ped.GetHistoryEntry(t), &ped.GetHistoryEntry(t + CPed::kHistorySize * kStepMs));
}

// Between steps a ped that is down is posed where the tick's history entry holds it in a network race
// (the re-run after a rollback follows those rounded transforms); outside one its body is left alone.
TEST_F(PedSnapshotTest, ADownPedIsShownAtItsTicksRoundedTransformInANetworkRace) {
    for (const bool network : {true, false}) {
        SCOPED_TRACE(network ? "network race" : "single-player race");
        core_test::CurrentRaceDouble race(3, network);
        MakePeds();
        StepTo(kStartMs + 200);
        CPed& ped = *Ped(0);
        ped.SetLowLevelState(kPedLowLevelKnockedDown, qv_Time_GetMechanicsMs());
        // One more tick, so that the history has an entry made while the ped was already down.
        StepTo(kStartMs + 240);
        const float shown = ped.GetLump()->localMatrix.m[3][0] + 0.3f;
        // The 0.3 offset tells the two races apart: AnimateBody replaces it with the history's
        // place in a network race and leaves it alone otherwise.
        ped.GetLump()->localMatrix.m[3][0] = shown;
        ped.AnimateBody(0.01f);
        if (network) {
            const CPed::HistoryEntry& entry = ped.GetHistoryEntry(qv_Time_GetMechanicsMs());
            // If the slot held another tick, the matrix below would be an old one and the
            // comparison would mean nothing.
            ASSERT_EQ(entry.time, qv_Time_GetMechanicsMs());
            qvM34 rounded{};
            entry.ToMatrix(&rounded);
            EXPECT_EQ(ped.GetLump()->localMatrix.m[3][0], rounded.m[3][0]);
        } else {
            EXPECT_EQ(ped.GetLump()->localMatrix.m[3][0], shown);
        }
    }
}

TEST_F(PedSnapshotTest, APedThatGoesTakesItsFiledSnapshotsWithIt) {
    core_test::CurrentRaceDouble race(3, true);
    MakePeds();
    StepTo(kStartMs + 2000);
    // The run must have filed something, or the count of 0 after the removal would prove nothing.
    ASSERT_GT(qv_DynHistory_Count(), 0u);
    manager->RemoveAllPeds();
    EXPECT_EQ(qv_DynHistory_Count(), 0u) << "no record outlives its ped";
}

}  // namespace ped_snapshot_test
