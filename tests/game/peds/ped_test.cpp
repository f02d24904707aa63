// The pedestrian: creation through its type and the manager (state, numbers, the counter, the owner record
// on every body lump), placement off the map and on panic ground, riding, position and bone scaling,
// physics switching, the nearest vehicle, the down timer, the body instance's animated step and
// sub-state, and the teardown.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/navigation/CNavigationData.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/grip/CameraMountFactory.h"
#include "game/cameras/grip/CameraTypes.h"
#include "game/core/CConfig.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/ped/PedTypeCache.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/pedtypes/PedTypeReport.h"
#include "engine/system/diag/qv_DebugSink.h"
#include "support/child_process.h"
#include "support/system/log_capture.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"
#include "tests/game/core/core_test_support.h"
#include "tests/game/core/current_race_double.h"
#include "tests/game/peds/ped_world.h"
#include "tests/support/temp_folder.h"

namespace ped_test {

// A clock that moves only when a test moves it (the game time of the nearest-vehicle chase).
std::atomic<std::uint32_t> g_nowMs{0};
std::uint32_t NowMs() { return g_nowMs.load(); }
// Answers that there is no counter and leaves the out value unset. It fills both counter slots of
// the clock below, so the millisecond function is the one source of time.
bool NoCounter(std::int64_t*) { return false; }
// Returns at once, so a wait through this clock costs the test no real time.
void NoSleep(std::uint32_t) {}
const qvClockSource kManualClock{NowMs, NoCounter, NoCounter, NoSleep};

// A ped that records what the body instance and the update ask of it; the kill is not built, so the test
// sees the call here.
class RecordingPed : public CPed {
public:
    using CPed::CPed;
    // Like the other two overrides it counts first and then calls the base, so the ped behaves as
    // a plain CPed while the test watches. The silent flag is kept because the down timer and the
    // waist cut both have to kill silently.
    void Kill(void* hit, bool withCredit, bool creditFlag, bool silent) override {
        (void)hit, (void)withCredit, (void)creditFlag;
        ++kills;
        lastKillSilent = silent;
        CPed::Kill(hit, withCredit, creditFlag, silent);
    }
    void Update(std::int32_t stepMs) override {
        ++updates;
        CPed::Update(stepMs);
    }
    void AnimateBody(float seconds) override {
        ++animations;
        CPed::AnimateBody(seconds);
    }
    int kills = 0;
    // Holds the flag of the latest kill only, so it means something just when kills is above 0.
    bool lastKillSilent = false;
    int updates = 0;
    int animations = 0;
};

// Finds the one vehicle the test places.
class FixedFinder : public IPedVehicleFinder {
public:
    // Ignores the position and hands out whatever the test stored, so the range and speed limits
    // under test are the ped's own. With no vehicle it answers false and leaves the out value
    // untouched.
    bool FindNearestVehicle(const qvV3&, PedNearVehicle* out) override {
        if (!near.vehicle) return false;
        *out = near;
        return true;
    }
    PedNearVehicle near;
};

using ped_world::At;

// Adds the manual clock to the ped world and offers two ways to make a ped. Those from Create
// belong to the manager's list; those from CreateRecording belong to the owned vector and do not
// appear in GetPeds, so a test that counts or removes peds through the manager has to use Create.
class Peds : public ped_world::PedWorld {
protected:
    void SetUp() override {
        PedWorld::SetUp();
        // The clock source goes in before the timer is initialised, so the timer starts from the
        // manual time and not from the system's.
        qv_Timer_SetClockSource(&kManualClock);
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
    }
    void TearDown() override {
        // Without this line the vector would keep the peds until the fixture object is destroyed,
        // which is after PedWorld::TearDown has run.
        owned.clear();  // their bodies hang under the manager's ped root
        PedWorld::TearDown();
    }

    // The answer is borrowed from the manager and is null when the ped is refused, as on panic
    // ground. Callers that go on to use the ped assert it first.
    CPed* Create(const qvV3& at, std::uint32_t surfaceFlags = 0) {
        return manager->CreatePed("walker", At(at.x, at.y, at.z), manager->GetPedRoot(), map.get(), &finder,
                                  &manager->GetCounter(), surfaceFlags, nullptr);
    }
    // A ped made directly, with a body of a root and two children and the props given; the manager keeps it.
    RecordingPed* CreateRecording(const qvV3& at, const std::vector<PedPropEntry>& props = {}, bool withBrain = false) {
        auto* body = new QV::Lump("body");
        body->AppendChild(new QV::Lump("arm"));
        body->AppendChild(new QV::Lump("leg"));
        // The owner type is set once both children hang on the body, so that the recursion reaches
        // all three lumps.
        QV::Lump::SetOwnerTypeRecursive(body, 48);
        // The placement is set before the navigation data is made from the body below. A body
        // placed outside the map, as at (50, 0, 50), yields a ped that starts dormant.
        body->SetMatrix(At(at.x, at.y, at.z));
        manager->GetPedRoot()->AttachChild(body);
        // The ped takes over this instance and the body lump: deleting the ped takes the instance
        // out of the animated pass and the body from under the ped root. The test must delete
        // neither.
        auto* dynamics = new CPedDynamicsInstance(*type);
        dynamics->Bind(body, nullptr);
        auto ped = std::make_unique<RecordingPed>(*type, body, std::make_unique<CNavigationData>(map.get(), body), &finder,
                                                  dynamics, &manager->GetCounter(), manager->Distances(), props,
                                                  manager.get(), false,
                                                  withBrain ? std::make_unique<CPedBrainRandomWalk>(*manager, -1) : nullptr);
        owned.push_back(std::move(ped));
        // The pointer is borrowed. Further peds may make the vector grow without moving this one,
        // since the vector holds pointers, but it dies with owned.clear().
        return owned.back().get();
    }

    // Every ped made here keeps this address. Being declared before the owned vector, the finder
    // is destroyed after it.
    FixedFinder finder;
    std::vector<std::unique_ptr<RecordingPed>> owned;
};

// ---- Creation ------------------------------------------------------------------------------------------

TEST_F(Peds, CreatingPedsGivesStateNumbersCountsAndTheCollisionId) {
    CPed* first = Create({1.5f, 0.0f, 1.5f});
    CPed* second = Create({4.5f, 0.0f, 4.5f});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetLowLevelState(), kPedLowLevelNormal);
    EXPECT_STREQ(CPed::GetLowLevelStateName(first->GetLowLevelState()), "PED_LOW_LEVEL_NORMAL");
    // A new ped's state carries -1 as its time and not the current mechanics time.
    EXPECT_EQ(first->GetLowLevelStateTime(), -1);
    EXPECT_EQ(first->GetUid(), 0);
    EXPECT_EQ(second->GetUid(), 1);
    EXPECT_EQ(manager->GetCounted(), 2);
    EXPECT_EQ(manager->GetPeds().size(), 2u);
    EXPECT_EQ(first->GetLump()->uid, 0xFFFFFC00u) << "the complement of id 0, shifted left by 10";
    // The id is shifted clear of the low ten bits: ~1 is 0xFFFFFFFE, and shifted it becomes
    // 0xFFFFF800, which is 0x400 below the number of the first ped.
    EXPECT_EQ(second->GetLump()->uid, ~1u << 10);
    EXPECT_EQ(first->GetLump()->parent, manager->GetPedRoot());
    EXPECT_TRUE(type->IsInUse());
    EXPECT_TRUE(first->IsPhysicing());
    EXPECT_EQ(first->GetPhysicsGrace(), 3);
    EXPECT_FALSE(first->IsDormant());
    EXPECT_STREQ(first->GetImpactSoundName(), "Thud");
    // Its voice and gib sounds follow the body.
    for (const qvAudioEmitter* e : {first->GetVocalEmitter(), first->GetGibsEmitter()}) {
        EXPECT_EQ(e->mode, kQvAudioEmitter_Following);
        EXPECT_EQ(e->lump, first->GetLump());
    }
    EXPECT_STREQ(first->GetVocalEmitter()->debugName, "CPed::mVocalEmitter");
    qvV3 at;
    first->GetPosition(&at);
    EXPECT_NEAR(at.x, 1.5f, 1e-4f);
    EXPECT_NEAR(at.z, 1.5f, 1e-4f);
}

TEST_F(Peds, RemovingAPedHandsItToTheCallerAndLeavesTheOthersInOrder) {
    CPed* first = Create({1.5f, 0.0f, 1.5f});
    CPed* second = Create({4.5f, 0.0f, 4.5f});
    CPed* third = Create({7.5f, 0.0f, 7.5f});
    ASSERT_TRUE(first && second && third);
    // Index 2 is the third ped. Taking out the second leaves two entries, 0 and 1, so an unchanged
    // index would point past the end of the list.
    manager->SetSelectedPedIndex(2);

    std::unique_ptr<CPed> taken = manager->RemovePed(second);
    ASSERT_EQ(taken.get(), second) << "the ped is handed over, not deleted";
    ASSERT_EQ(manager->GetPeds().size(), 2u);
    EXPECT_EQ(manager->GetPeds()[0].get(), first);
    EXPECT_EQ(manager->GetPeds()[1].get(), third);
    EXPECT_EQ(manager->GetSelectedPedIndex(), 1) << "the selection follows its ped down the list";
    EXPECT_EQ(taken->GetUid(), 1) << "still a whole ped";

    // Null, or a ped the list no longer holds, changes nothing.
    EXPECT_EQ(manager->RemovePed(nullptr), nullptr);
    // The second ped is still alive in the unique pointer above, so this pointer is valid; the
    // call finds nothing because the list no longer holds it.
    EXPECT_EQ(manager->RemovePed(second), nullptr);
    EXPECT_EQ(manager->GetPeds().size(), 2u);

    // Deleting the taken ped leaves the list alone.
    taken.reset();
    EXPECT_EQ(manager->GetPeds().size(), 2u);
    manager->SetSelectedPedIndex(1);
    // Here the result is a temporary, so the third ped is deleted at the end of this statement.
    // Only its address is compared.
    EXPECT_EQ(manager->RemovePed(third).get(), third);
    EXPECT_EQ(manager->GetSelectedPedIndex(), -1) << "the selected ped went";
}

TEST_F(Peds, EveryBodyLumpLeadsToItsPedUntilThePedIsGone) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    QV::Lump* body = ped->GetLump();
    // The walk is bounded by the body, so it visits the root, the arm and the leg and does not
    // stray to other peds under the same root.
    for (QV::Lump* l = body; l; l = l->NextInSubtree(body)) EXPECT_EQ(Lump_GetPed(l), ped) << l->GetName();
    // The record counts the lumps that refer to it, one each for the root and its two children.
    // This count decides below when the record may be freed.
    EXPECT_EQ(ped->GetAppData()->lumpCount, 3);
    EXPECT_EQ(Lump_GetPed(nullptr), nullptr);
    QV::Lump stranger("stranger");
    stranger.ownerType = 48;
    EXPECT_EQ(Lump_GetPed(&stranger), nullptr) << "no owner record";

    // A piece torn off keeps the record and outlives the ped: it must not lead to a dead ped, and the record
    // is freed only once that piece lets go of it.
    QV::Lump* piece = body->firstChild;
    piece->Detach();
    // Once detached, the arm is no longer deleted with the body, so the test owns it from here on.
    std::unique_ptr<QV::Lump> keep(piece);
    // The raw pointer outlives the ped because the type's list holds the record, not the ped, and
    // one lump still refers to it.
    PedAppData* record = ped->GetAppData();
    owned.clear();
    ASSERT_EQ(type->GetBodies().records.size(), 1u);
    EXPECT_EQ(Lump_GetPed(piece), nullptr);
    // The root and the leg went with the ped, which takes the count from 3 to 1; the torn-off arm
    // is what is left.
    EXPECT_EQ(record->lumpCount, 1);
    PedAppData_Detach(record, piece);
    // Collecting frees the records whose count has reached 0 and answers how many. It comes after
    // the detach above, since with a count of 1 the record would still be in use.
    EXPECT_EQ(PedAppDataList_Collect(type->GetBodies()), 1);
    EXPECT_TRUE(type->GetBodies().records.empty());
}

TEST_F(Peds, APedOffTheMapStartsDormantAndIsNeverSteppedOrAnimated) {
    // The place is well off the test map, so the navigation data finds no ground there. The second
    // ped below differs in its place alone, which pins the difference on dormancy.
    RecordingPed* ped = CreateRecording({50.0f, 0.0f, 50.0f});
    EXPECT_TRUE(ped->IsDormant());
    EXPECT_EQ(manager->GetCounter().Counted(), 0) << "present but excluded";
    EXPECT_EQ(manager->GetRemaining(), 0);
    ped->GetDynamics()->ProcessDynamics();
    ped->GetDynamics()->Update();
    EXPECT_EQ(ped->updates, 0);
    EXPECT_EQ(ped->animations, 0);

    RecordingPed* onMap = CreateRecording({3.5f, 0.0f, 3.5f});
    onMap->GetDynamics()->ProcessDynamics();
    onMap->GetDynamics()->Update();
    // One ProcessDynamics and one Update of the body instance make one update and one animation of
    // the ped. The dormant ped got the same two calls and neither reached it.
    EXPECT_EQ(onMap->updates, 1);
    EXPECT_EQ(onMap->animations, 1);
}

TEST_F(Peds, PanicGroundRefusesATypeThatDoesNotIgnoreIt) {
    EXPECT_EQ(Create({1.5f, 0.0f, 1.5f}, CPedType::kPanicGroundFlag), nullptr);
    // The refusal comes without a trace in the counter: a ped counted before the ground check
    // would leave 1 here.
    EXPECT_EQ(manager->GetCounted(), 0);
    EXPECT_NE(Create({1.5f, 0.0f, 1.5f}, 0x1u), nullptr) << "other surface flags do not matter";
    // The definition is read at each creation, so the change counts for the next ped without
    // making the type anew.
    type->GetDefinition()->IgnorePanicGround = true;
    EXPECT_NE(Create({2.5f, 0.0f, 2.5f}, CPedType::kPanicGroundFlag), nullptr);
}

// A reload of the level's accessories: every ped gives its place's cached nodes back to the map's pools and
// forgets the place, and its next move finds the place again where it stands.
TEST_F(Peds, ResettingTheNavigationGivesThePlacesNodesBackAndTheNextMoveFindsThePlaceAgain) {
    const qvNavState& nav = qv_NavState_Get();
    // The pools are shared by the whole navigation state, so the test compares with the numbers in
    // use before its peds instead of with 0.
    const int edgesBefore = qv_MemPool_GetInUse(nav.edgePool);
    const int refsBefore = qv_MemPool_GetInUse(nav.obstacleRefPool);
    CPed* a = Create({1.5f, 0.0f, 1.5f});
    CPed* b = Create({6.5f, 0.0f, 3.5f});
    ASSERT_TRUE(a && b);
    for (CPed* ped : {a, b}) ASSERT_TRUE(ped->GetNavigationData()->IsValid());
    EXPECT_GT(qv_MemPool_GetInUse(nav.edgePool), edgesBefore) << "a placed ped holds its triangle's edges";

    manager->ResetPedNavigation();
    EXPECT_EQ(qv_MemPool_GetInUse(nav.edgePool), edgesBefore);
    EXPECT_EQ(qv_MemPool_GetInUse(nav.obstacleRefPool), refsBefore);
    for (CPed* ped : {a, b}) {
        INavigationData& place = *ped->GetNavigationData();
        EXPECT_FALSE(place.IsValid());
        // The pointer has to be cleared along with the release: a place that kept it would give
        // the same nodes back a second time at the next reset.
        EXPECT_EQ(place.GetPlace()->edges, nullptr);
        // A copy, because GetPosition points into the place and the move below changes it. The
        // position survives the reset; only the triangle and its nodes are forgotten.
        const qvV3 at = *place.GetPosition();
        // The place is invalid at this point, so the move cannot start from a known triangle and
        // has to search for one at its position.
        EXPECT_TRUE(place.Move({at.x + 0.5f, at.y, at.z}, 0, true, nullptr));
        EXPECT_TRUE(place.IsValid());
        EXPECT_NEAR(place.GetPosition()->x, at.x + 0.5f, 1e-4f);
    }
    EXPECT_GT(qv_MemPool_GetInUse(nav.edgePool), edgesBefore);
    manager->ResetPedNavigation();  // the places found again go back too
    EXPECT_EQ(qv_MemPool_GetInUse(nav.edgePool), edgesBefore);
}

TEST_F(Peds, AnUnknownNameIsReportedAndMakesNobody) {
    qv_test::LogCapture log;
    // The report is off unless switched on, and the message is looked for in the log, so it is on
    // for just this one call.
    PedType_SetReportEnabled(true);
    EXPECT_EQ(manager->CreatePed("nobody", At(1, 0, 1), manager->GetPedRoot(), map.get(), nullptr, &manager->GetCounter(), 0,
                                 nullptr),
              nullptr);
    PedType_SetReportEnabled(false);
    EXPECT_NE(qv_test::LogCapture::Lines().find("Couldn't find ped type/group called nobody - nothing could be spawned"), std::string::npos)
        << qv_test::LogCapture::Lines();
}

TEST_F(Peds, TheEnginesAnimatedPassStepsAndPosesEveryLivePed) {
    std::vector<RecordingPed*> peds;
    for (int i = 0; i < 6; ++i) peds.push_back(CreateRecording({0.5f + static_cast<float>(i), 0.0f, 4.5f}));
    RecordingPed* dormant = CreateRecording({40.0f, 0.0f, 40.0f});
    // The number of buckets is set before the startup. Six live peds in four buckets make at least
    // one bucket hold more than one ped, so stepping only the first of each would show as a ped
    // with too few updates.
    qv_AnimatedAccessories_SetBucketCount(4);
    qv_AnimatedAccessories_Startup();
    // The startup installs the pass as the physics step's accessory tick. The loop below calls it
    // through that table, the way the engine does.
    ASSERT_EQ(qv_Physics_GetDynamicsServices().accessoriesTick, qv_AnimatedAccessories_ProcessDynamics);
    for (int step = 0; step < 3; ++step) {
        qv_Physics_GetDynamicsServices().accessoriesTick();
        qv_AnimatedAccessories_Update();
    }
    for (RecordingPed* ped : peds) {
        EXPECT_EQ(ped->updates, 3);
        EXPECT_EQ(ped->animations, 3);
    }
    EXPECT_EQ(dormant->updates, 0);
    owned.clear();
    int left = 0;
    // Walks every possible bucket and not just the four in use, and does so before the shutdown,
    // while the sizes still tell whether a deleted ped left an entry behind.
    for (int b = 0; b < kQvAnimatedAccessoryMaxBuckets; ++b) left += qv_AnimatedAccessories_GetBucketSize(b);
    EXPECT_EQ(left, 0) << "a deleted ped's body instance leaves the pass";
    qv_AnimatedAccessories_Shutdown();
}

TEST_F(Peds, TwoWorkersStepThePedsInParallelBuckets) {
    // The child process keeps the two workers and the pass's buckets out of the other tests. The
    // 40 peds stand in ten columns and four rows: ped 23 is at x 3.5, z 2.5. Each must come out
    // with exactly 5 updates and 5 animations, so a ped that two workers took, or that none did,
    // is noticed.
    QV_RUN_IN_CHILD({
        qv_Jobs_Init(2, 0);
        qv_AnimatedAccessories_SetBucketCount(kQvAnimatedAccessoryMaxBuckets);
        std::vector<RecordingPed*> peds;
        for (int i = 0; i < 40; ++i)
            peds.push_back(CreateRecording({0.5f + static_cast<float>(i % 10), 0.0f, 0.5f + static_cast<float>(i / 10)}));
        qv_AnimatedAccessories_Startup();
        for (int step = 0; step < 5; ++step) {
            // The tick steps the peds and the update after it poses them. The order matters, as
            // each pose belongs to the step just taken.
            qv_Physics_GetDynamicsServices().accessoriesTick();
            qv_AnimatedAccessories_Update();
        }
        for (RecordingPed* ped : peds) QV_CHILD_CHECK(ped->updates == 5 && ped->animations == 5) << ped->GetUid();
        owned.clear();
        qv_AnimatedAccessories_Shutdown();
        qv_Jobs_Shutdown();
    });
}

// ---- The body sound ------------------------------------------------------------------------------------

TEST_F(Peds, AWornPropsLoopingSampleIsTheBodySoundMutedByModesWithoutOneAndStoppedByAnImpact) {
    qv_test::TempFolder folder;
    // The file is written before the child starts and the folder lives in the parent, so the
    // sample is there for as long as the child may read it.
    const std::string wav = folder.Path() + "/bell.wav";
    const std::string bytes = qv_audio_test::SilentWav(22050, 22050);
    qv_test::WriteBytes(wav, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    // The audio system is made and deleted inside the child, so neither its state nor the manual
    // audio clock reaches other tests. The peds go before the sample is released, since a body
    // sound still plays it.
    QV_RUN_IN_CHILD({
        qv_audio_test::StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        qvSoundBuffer* bell = qv_Audio_CreateSoundBuffer(wav.c_str(), true, true, false, true, false);
        QV_CHILD_CHECK(bell);
        // The loader names the sounds it loads; this one by hand.
        std::snprintf(bell->settings.name.text, sizeof bell->settings.name.text, "%s", "ped_bell");
        bell->settings.name.has = 1;
        CPedTypeDefinition& definition = *type->GetDefinition();
        definition.Modes.Modes[2].HasLoopingSound = false;  // walk
        definition.Modes.Modes[6].HasLoopingSound = true;   // idle
        {
            QV::Lump hat("hat"), cap("cap");
            RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f}, {PedPropEntry{"hat", "", &hat, "ped_bell"}}, true);
            qvSoundChannel* channel = ped->GetBodySound();
            QV_CHILD_CHECK(channel) << "the worn prop's sample loops on the body";
            QV_CHILD_CHECK(channel->proxy && ped->GetBrain());
            EXPECT_EQ(channel->followed, ped->GetLump());
            EXPECT_EQ(channel->proxy->GetVolume(), 0.5f);
            EXPECT_FALSE(qv_SoundChannel_IsPaused(channel));
            struct Case {
                int state;
                // Follows from the mode's HasLoopingSound: state 2 was set to have none and state
                // 6 to have one. The test passes through 2, 6 and 2 again, so it sees the sound
                // muted, unmuted and muted once more.
                bool muted;
            };
            for (const Case c : {Case{2, true}, Case{6, false}, Case{2, true}}) {
                ped->GetBrain()->SetState(c.state);
                // The channel is muted and not stopped, which is why the same channel can be heard
                // again when the ped returns to state 6.
                EXPECT_EQ(channel->proxy->GetMute(), c.muted) << "state " << c.state;
            }
            ped->Thud(nullptr);
            EXPECT_EQ(ped->GetBodySound(), nullptr) << "the first impact ends it";
            ped->GetBrain()->SetState(6);  // nothing left to unmute

            RecordingPed* other = CreateRecording({4.5f, 0.0f, 4.5f}, {PedPropEntry{"cap", "", &cap, "ped_not_loaded"}});
            EXPECT_EQ(other->GetBodySound(), nullptr) << "a sample that is not loaded gives no body sound";
            owned.clear();
        }
        qv_SoundBuffer_Release(bell);
        qv_audio_test::SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

// ---- Riding --------------------------------------------------------------------------------------------

TEST_F(Peds, PropsSetTheRideTheStateAndTheImpactSound) {
    struct Case {
        const char* kind;
        float extent;
        float rideHeight;
        float speedFactor;
        bool bikeRig;
        const char* loop;
        std::int32_t state;
        const char* thud;
    };
    // The kind is matched without regard to case. A name that only begins with the word, bikeX,
    // still gets the rig and the cycling state, but here neither the loop nor the bike's own thud.
    // Size matters too: with an extent of 1.5 the ride height is 0.4, with 0.6 or less it is 0,
    // and only the large scooter gets a speed factor.
    const Case cases[] = {
        {"Bike", 1.5f, 0.4f, 0.0f, true, "ped_bike_loop", kPedLowLevelCycling, "BikeThud"},
        {"bikeX", 0.5f, 0.0f, 0.0f, true, nullptr, kPedLowLevelCycling, "Thud"},
        {"scooter", 0.6f, 0.0f, 0.0f, false, "ped_scooter_loop", kPedLowLevelNormal, "ScooterThud"},
        {"Scooter", 1.5f, 0.4f, 4.0f, false, "ped_scooter_loop", kPedLowLevelNormal, "ScooterThud"},
        {"wheelchair", 0.5f, 0.0f, 0.0f, false, nullptr, kPedLowLevelNormal, "Thud"},
        {"hat", 0.2f, 0.0f, 0.0f, false, nullptr, kPedLowLevelNormal, "Thud"},
    };
    float x = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The box differs from case to case in its x extent alone, so the ride height and the
        // speed factor can be put down to the kind and that one length.
        const qvBox box{{0, 0, 0}, {c.extent, 0.1f, 0.1f}};
        QV::Lump prop("prop");
        QV::Model* model = qv_Model_CreateBox("prop", box, 0, nullptr);
        prop.SetObject(model);
        // The lump keeps the model alive by its own reference; this gives up the one that came
        // with the creation.
        model->Release();
        RecordingPed* ped = CreateRecording({x, 0.0f, 1.5f}, {PedPropEntry{c.kind, "", &prop, ""}});
        x += 1.0f;
        const CPedDynamicsInstance& body = *ped->GetDynamics();
        EXPECT_NEAR(body.GetRideHeight(), c.rideHeight, 1e-3f);  // the box model's bounds carry a small margin
        EXPECT_EQ(body.GetRideSpeedFactor(), c.speedFactor);
        EXPECT_EQ(body.HasBikeRig(), c.bikeRig);
        if (c.loop) EXPECT_STREQ(body.GetLoopAnimName(), c.loop);
        else EXPECT_EQ(body.GetLoopAnimName(), nullptr);
        EXPECT_EQ(ped->GetLowLevelState(), c.state);
        EXPECT_STREQ(ped->GetImpactSoundName(), c.thud);
        EXPECT_EQ(body.IsInWheelchair(), std::string(c.kind) == "wheelchair");
        // The clearance is the speed factor plus 1: 5 for the large scooter, 1 for the other
        // cases.
        EXPECT_NEAR(ped->GetClearanceDistance(), c.speedFactor + 1.0f, 1e-6f);
    }
    RecordingPed* any = CreateRecording({8.5f, 0.0f, 8.5f});
    any->ResetState();
    EXPECT_STREQ(CPed::GetLowLevelStateName(any->GetLowLevelState()), "PED_LOW_LEVEL_CYCLING");
    // A number without a state gets a fixed text, so the name can be printed for whatever value
    // the state holds.
    EXPECT_STREQ(CPed::GetLowLevelStateName(7), "NO STATE SPECIFIED");
}

TEST_F(Peds, ABikeRigFindsThePedalAndAlternatesTheWheels) {
    QV::Lump bike("bike");
    QV::Lump* front = new QV::Lump("Front_Wheel");
    // The three names carry their word at the end, at the start and in mixed case, so the search
    // has to look inside a name and ignore case.
    QV::Lump* pedal = new QV::Lump("PedalArm");
    QV::Lump* back = new QV::Lump("wheel_back");
    bike.AppendChild(front);
    bike.AppendChild(pedal);
    bike.AppendChild(back);
    const CPedBikeRig rig(&bike);
    EXPECT_EQ(rig.pedal, pedal);
    EXPECT_EQ(rig.wheels[0], front);
    EXPECT_EQ(rig.wheels[1], back);
}

// ---- Position and shape --------------------------------------------------------------------------------

TEST_F(Peds, AParkedPedReportsItsPlaceAndTheFacingFollowsTheFlip) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    ped->GetLump()->SetPosition({2.5f, -99990.0f, 2.5f});
    qvV3 at;
    ped->GetPosition(&at);
    // A parked body is moved down by 100000, and the position adds that back: -99990 reads as 10.
    // The tolerance is wide because floats of this size are about 0.008 apart.
    EXPECT_NEAR(at.y, 10.0f, 1e-2f);
    ped->GetLump()->SetPosition({2.5f, -49000.0f, 2.5f});
    ped->GetPosition(&at);
    // This height is far below the ground too, but not deep enough to count as parked, so it is
    // reported as it stands. The border lies somewhere between the two heights.
    EXPECT_EQ(at.y, -49000.0f);

    qvV3 facing;
    ped->GetFacing(&facing);
    EXPECT_EQ(facing.z, 1.0f);
    // The flag is read from the shared definition at each call, so the facing of a ped that
    // already exists turns with it.
    type->GetDefinition()->isFlipped = true;
    ped->GetFacing(&facing);
    EXPECT_EQ(facing.z, -1.0f);
}

TEST_F(Peds, FatAndStickScaleOnlyTheYAndZRowsOfEveryBone) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    // Both conditions are on at once, so the 0.75 checked below is the two of them together and
    // not the factor of either.
    ASSERT_TRUE(manager->AddConditionByName("PEDFAT"));
    ASSERT_TRUE(manager->AddConditionByName("PEDSTICK"));
    qvM34 bones[3];
    for (int b = 0; b < 3; ++b)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) bones[b].m[r][c] = static_cast<float>(1 + b + r * 3 + c);
    // Each entry is different from its neighbours and none is 0, so a scaled row cannot pass for
    // an untouched one. Row 1 of bone 0 goes from 4, 5, 6 to 3, 3.75, 4.5.
    const qvM34 before[3] = {bones[0], bones[1], bones[2]};
    ped->OnBoneMatrices(ped->GetLump(), bones, 3);
    for (int b = 0; b < 3; ++b) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(bones[b].m[0][c], before[b].m[0][c]);
            EXPECT_FLOAT_EQ(bones[b].m[1][c], before[b].m[1][c] * 0.75f);
            EXPECT_FLOAT_EQ(bones[b].m[2][c], before[b].m[2][c] * 0.75f);
            // Row 3 is the bone's position and row 0 its first axis. Scaling either would shift or
            // shorten the limb instead of changing its girth.
            EXPECT_EQ(bones[b].m[3][c], before[b].m[3][c]);
        }
    }
}

TEST_F(Peds, ComposedMaterialsTakeTheNamesAsTextAndFallBackToTheBase) {
    EXPECT_EQ(CPed::ComposeMaterialName("skin", "tattoo"), "PED|skin|tattoo|MAT");
    // A name may hold percent signs. They have to come out unchanged, so the names must not be
    // used as a format string.
    EXPECT_EQ(CPed::ComposeMaterialName("%s%n", "%d"), "PED|%s%n|%d|MAT");
    auto* base = new QV::Material("skin");
    auto* overlay = new QV::Material("tattoo");
    auto* templ = new QV::Material("template");
    EXPECT_EQ(CPed::ComposeMaterial(nullptr, overlay, templ), nullptr);
    QV::Material* plain = CPed::ComposeMaterial(base, nullptr, templ);
    EXPECT_EQ(plain, base) << "no overlay: the base";
    // The result carries a reference of its own even when it is the base itself. Without this
    // release the base would leak, and the base stays usable after it.
    qv_Material_Release(plain);
    // The first ped wearing the pair makes the composed copy of the template: the base's colour under the
    // overlay's three maps; the next one shares it.
    QV::Graphics::GpuResource* images[5] = {new QV::Graphics::GpuResource(), new QV::Graphics::GpuResource(),
                                            new QV::Graphics::GpuResource(), new QV::Graphics::GpuResource(),
                                            new QV::Graphics::GpuResource()};
    base->SetTexture(0, images[0]);
    for (int i = 0; i < 3; ++i) overlay->SetTexture(i, images[1 + i]);
    templ->SetTexture(5, images[4]);
    QV::Material* made = CPed::ComposeMaterial(base, overlay, templ);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made, base);
    EXPECT_EQ(made->GetName(), "PED|skin|tattoo|MAT");
    EXPECT_EQ(made->GetTexture(5), images[4]) << "a copy of the template";
    // The base gives one texture, its slot 0. The overlay's slot 0 moves to the overlay slot,
    // while its slots 1 and 2 keep their numbers. Slot 5 comes through from the template.
    EXPECT_EQ(made->GetTexture(CPed::kComposedBaseSlot), images[0]);
    EXPECT_EQ(made->GetTexture(CPed::kComposedOverlaySlot), images[1]);
    EXPECT_EQ(made->GetTexture(1), images[2]);
    EXPECT_EQ(made->GetTexture(2), images[3]);
    // Found by its composed name, so no second copy is made. The call still adds a reference,
    // which is why both pointers are released below.
    QV::Material* found = CPed::ComposeMaterial(base, overlay, templ);
    EXPECT_EQ(found, made) << "the loaded material of the composed name";
    for (QV::Material* m : {found, made, templ, overlay, base}) qv_Material_Release(m);
    // The images go last, after the materials that were given them.
    for (QV::Graphics::GpuResource* image : images) image->Release();
}

// ---- Physics switching and teleporting -----------------------------------------------------------------

TEST_F(Peds, SwitchingPhysicsParksAndReattachesTheBody) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    qv_Time_SetMechanicsMs(4000);
    // The ped starts with its physics on, so this call changes nothing. Both times stay 0, which
    // shows that they are stamped on a change and not on each call.
    ped->SetPhysicing(true);
    EXPECT_EQ(ped->GetPhysicsOffTime(), 0);
    EXPECT_EQ(ped->GetPhysicsOnTime(), 0);
    EXPECT_EQ(ped->GetLump()->parent, manager->GetPedRoot());

    ped->SetPhysicing(false);
    EXPECT_FALSE(ped->IsPhysicing());
    // The time is the mechanics clock's, set to 4000 above, not the manual system clock's.
    EXPECT_EQ(ped->GetPhysicsOffTime(), 4000);
    EXPECT_EQ(ped->GetLump()->parent, nullptr) << "detached from the ped root";
    EXPECT_FALSE(ped->IsAttachedToParent());

    // The clock moves on by 40 ms so that the time of switching on cannot be confused with the
    // time of switching off.
    qv_Time_SetMechanicsMs(4040);
    ped->SetPhysicing(true);
    EXPECT_TRUE(ped->IsPhysicing());
    EXPECT_EQ(ped->GetPhysicsOnTime(), 4040);
    EXPECT_EQ(ped->GetLump()->parent, manager->GetPedRoot());
}

TEST_F(Peds, TheFramesRefreshBringsEveryBodyInTheSceneUpToDateAndLeavesATakenOutOneAlone) {
    CPed* shown = Create({2.5f, 0.0f, 2.5f});
    CPed* culled = Create({6.5f, 0.0f, 6.5f});
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(culled, nullptr);
    auto* hat = new QV::Lump("hat");
    hat->SetPosition({0.0f, 1.8f, 0.0f});
    shown->GetLump()->AppendChild(hat);
    culled->SetPhysicing(false);  // taken out of the scene
    // The ped root moves too: the bodies' world matrices follow from their ancestors'.
    manager->GetPedRoot()->SetPosition({10.0f, 0.0f, 0.0f});
    shown->GetLump()->SetPosition({3.0f, 0.0f, 2.0f});
    culled->GetLump()->SetPosition({7.0f, 0.0f, 6.0f});

    manager->RefreshPedLumps();
    const qvM34& body = shown->GetLump()->worldMatrix;
    // The root's 10 and the body's 3 add up to 13, while z has only the body's 2. Both matrices
    // therefore had to be brought up to date, the ancestor's first.
    EXPECT_FLOAT_EQ(body.m[3][0], 13.0f);
    EXPECT_FLOAT_EQ(body.m[3][2], 2.0f);
    EXPECT_FALSE(shown->GetLump()->flags & QV::Lump::WORLD_DIRTY);
    EXPECT_FLOAT_EQ(hat->worldMatrix.m[3][0], 13.0f) << "what the body carries comes with it";
    EXPECT_FLOAT_EQ(hat->worldMatrix.m[3][1], 1.8f);
    // The flag stays up, so the stale world matrix is still known to be stale when the body comes
    // back into the scene.
    EXPECT_TRUE(culled->GetLump()->flags & QV::Lump::WORLD_DIRTY) << "a body out of the scene is not refreshed";
    // Hangs the body under the ped root again, where the teardown expects the bodies.
    culled->SetPhysicing(true);
}

TEST_F(Peds, ResumingStopsAFrozenBodyAndLeavesAMovingOneAndADormantPedAlone) {
    CPed* frozen = Create({2.5f, 0.0f, 2.5f});
    CPed* moving = Create({6.5f, 0.0f, 6.5f});
    ASSERT_TRUE(frozen && moving);
    qvPhysicsObject ice{}, run{};
    // The other body is zeroed and so not frozen. The frozen flag is the one thing that tells the
    // two apart for the resume.
    ice.frozen = true;
    ice.velocity = {1.0f, 2.0f, 3.0f};
    ice.omega = {0.5f, 0.0f, 0.0f};
    run.velocity = {4.0f, 0.0f, 0.0f};
    frozen->GetLump()->physicsObject = &ice;
    moving->GetLump()->physicsObject = &run;
    manager->ResumePeds();
    EXPECT_EQ(ice.velocity.x + ice.velocity.y + ice.velocity.z + ice.omega.x, 0.0f) << "a frozen body stands still";
    EXPECT_EQ(run.velocity.x, 4.0f) << "a moving body keeps its speed";
    ice.velocity = {1.0f, 0.0f, 0.0f};
    // The body is still frozen and has been given a speed again, so only the dormancy can keep the
    // resume from stopping it.
    frozen->SetDormant(true);
    manager->ResumePeds();
    EXPECT_EQ(ice.velocity.x, 1.0f) << "a dormant ped is left as it is";
    frozen->SetDormant(false);
    // Both physics objects live on this test's stack while the peds live on until the teardown, so
    // the lumps must let go of them here.
    frozen->GetLump()->physicsObject = nullptr;
    moving->GetLump()->physicsObject = nullptr;
}

TEST_F(Peds, TeleportingMovesThePedOnlyWhereTheCursorCanGo) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    // A copy of the whole matrix, compared byte by byte below: a refused teleport may not leave
    // even a small change behind.
    const qvM34 before = ped->GetLump()->localMatrix;
    IAnimationQueue* queue = ped->GetAnimationQueue();
    ASSERT_NE(queue, nullptr);
    AnimationRequest walk;
    walk.kind = PED_ANIMATION_TYPE_CURVE_ANIMATION;
    // Puts one request in the queue, so the test can tell a teleport that clears it from one that
    // leaves it alone.
    queue->Push(walk);
    EXPECT_FALSE(ped->TeleportTo({60.0f, 0.0f, 60.0f}));
    EXPECT_EQ(std::memcmp(&before, &ped->GetLump()->localMatrix, sizeof(qvM34)), 0);
    EXPECT_NE(queue->Peek(), nullptr) << "a refused teleport stops nothing";

    EXPECT_TRUE(ped->TeleportTo({7.5f, 0.0f, 6.5f}));
    EXPECT_EQ(queue->Peek(), nullptr) << "what was queued for the old place is dropped";
    qvV3 at;
    ped->GetPosition(&at);
    EXPECT_EQ(at.x, 7.5f);
    EXPECT_EQ(at.z, 6.5f);
    ped->Update(40);  // the update keeps the lump where the teleport put it
    ped->GetPosition(&at);
    EXPECT_NEAR(at.x, 7.5f, 1e-4f);
    EXPECT_NEAR(at.z, 6.5f, 1e-4f);
}

// ---- Nearest vehicle -----------------------------------------------------------------------------------

TEST_F(Peds, OnlyAFastVehicleWithinRangeBecomesTheNearestAndTheChaseGrowsLong) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    auto* vehicle = reinterpret_cast<CVehicle*>(&finder);  // only its identity is used
    struct Case {
        // In metres, while the speed below is in metres per second. The ped compares the speed in
        // miles per hour, at about 2.237 to one metre per second, so the limit of 10 lies between
        // 4.4 and 4.5.
        float distance;
        float speed;
        bool nearest;
    };
    const Case cases[] = {
        {9.9f, 4.5f, true},   // 10.07 mph
        {10.0f, 4.5f, false}, // at the range
        {5.0f, 4.4f, false},  // 9.84 mph
    };
    for (const Case& c : cases) {
        finder.near = {vehicle, c.distance, c.speed};
        ped->UpdateNearestVehicle({2.5f, 0.0f, 2.5f});
        // The first case sets a nearest vehicle and the two after it clear it again: a vehicle
        // that fails a limit does not leave the earlier one in place.
        EXPECT_EQ(ped->GetNearestVehicle() != nullptr, c.nearest) << c.distance << " m at " << c.speed;
    }
    qv_Time_SetMechanicsMs(10000);
    finder.near = {vehicle, 9.9f, 4.5f};
    // The last case left no nearest vehicle, so this call starts the chase at 10000. It is not
    // long after 1900 ms and is long after 2100 ms.
    ped->UpdateNearestVehicle({2.5f, 0.0f, 2.5f});
    EXPECT_FALSE(ped->IsNearestVehicleChaseLong());
    qv_Time_SetMechanicsMs(11900);
    EXPECT_FALSE(ped->IsNearestVehicleChaseLong());
    qv_Time_SetMechanicsMs(12100);
    EXPECT_TRUE(ped->IsNearestVehicleChaseLong());
    ped->UpdateNearestVehicle({2.5f, 0.0f, 2.5f});
    // Had the second call stamped the time anew, the chase would be 0 ms old here.
    EXPECT_TRUE(ped->IsNearestVehicleChaseLong()) << "the same vehicle keeps its time";
}

// ---- The down timer ------------------------------------------------------------------------------------

TEST_F(Peds, ADownPedOnABodyNotAtRestIsKilledSilentlyAfterFiveSeconds) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    // The timer asks whether the body is at rest, which needs a physics object; the bare lumps of
    // the test ped have none until this call.
    qv_Lump_CreatePhysicsForShape(ped->GetLump(), nullptr);
    ASSERT_NE(ped->GetLump()->physicsObject, nullptr);
    ped->SetRagDoll(true);
    ASSERT_TRUE(ped->IsDown());
    qv_Time_SetMechanicsMs(10000);
    ped->Update(40);
    // The count starts at the first update that finds the ped down and its body moving, not when
    // the rag doll was switched on.
    EXPECT_EQ(ped->GetDownSince(), 10000);
    qv_Time_SetMechanicsMs(15000);
    ped->Update(40);
    // The limit is strict: 15000 - 10000 is exactly 5000 and spares the ped, while the next step,
    // at 5040, kills it.
    EXPECT_EQ(ped->kills, 0) << "not at exactly 5000 ms";
    qv_Time_SetMechanicsMs(15040);
    ped->Update(40);
    EXPECT_EQ(ped->kills, 1);
    EXPECT_TRUE(ped->lastKillSilent);

    ped->GetLump()->physicsObject->frozen = 1;  // at rest: the timer does not run
    ped->ClearDownTimer();
    qv_Time_SetMechanicsMs(30000);
    ped->Update(40);
    // 0 means that no timer is running. Although 30000 is long past, a body at rest does not even
    // start one.
    EXPECT_EQ(ped->GetDownSince(), 0);
    qv_Lump_DestroyPhysics(ped->GetLump(), true);
}

// ---- The body instance ---------------------------------------------------------------------------------

TEST_F(Peds, TheProximityBoxIsFiledAtTheBodysPlacement) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    ped->GetDynamics()->UpdateProximityBox();
    // The box stays in the body's own space and the placement carries the position. Around a body
    // at x 2.5 it reaches from -0.5 to 5.5 in the world, so a move changes only the placement.
    const qvBox& box = ped->GetDynamics()->GetProximityBox();
    EXPECT_EQ(box.min.x, -3.0f);
    EXPECT_EQ(box.min.y, -1.5f);
    EXPECT_EQ(box.min.z, -3.0f);
    EXPECT_EQ(box.max.x, 3.0f);
    EXPECT_EQ(box.max.y, 1.0f);
    EXPECT_EQ(box.max.z, 3.0f);
    const qvM34& placement = ped->GetDynamics()->GetProximityPlacement();
    EXPECT_NEAR(placement.m[3][0], 2.5f, 1e-4f);
    EXPECT_NEAR(placement.m[3][2], 2.5f, 1e-4f);
}

TEST(PedBodyDynamics, HeliumLiftsTheHierarchyAndSpeedsUpASlowTurn) {
    qvPhysicsObject body{};
    body.velocity = {0.0f, -1.0f, 0.0f};
    body.omega = {0.1f, 0.0f, 0.0f};
    CPedDynamicsInstance::ApplyHelium(&body, 0.03f, 0.05f, 0.3f, 15.0f, 0.04f);
    // The lift of 0.03 is added, the pull of 15 over a step of 0.04 s takes off 0.6, and the sum
    // of -1.57 is then damped by 5 percent.
    EXPECT_NEAR(body.velocity.y, (1.0f - 0.05f) * (-1.0f + 0.03f - 0.6f), 1e-6f) << "-1.4915";
    // A turn slower than 0.3 is raised to 0.3, here from 0.1. The 0.5 below is over that limit
    // already.
    EXPECT_NEAR(body.omega.x, 0.3f, 1e-6f);
    body.omega = {0.5f, 0.0f, 0.0f};
    CPedDynamicsInstance::ApplyHelium(&body, 0.03f, 0.05f, 0.3f, 15.0f, 0.04f);
    EXPECT_EQ(body.omega.x, 0.5f) << "a fast turn is left alone";

    body.omega = {0.0f, 2.0f, 0.0f};
    CPedDynamicsInstance::DampMotion(&body);
    EXPECT_FLOAT_EQ(body.omega.y, 1.5f) << "the root turns at three quarters";
}

TEST_F(Peds, ARestingRagDollSleepsUnlessAVehicleCarriesIt) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    qv_Lump_CreatePhysicsForShape(ped->GetLump(), nullptr);
    qvPhysicsObject* body = ped->GetLump()->physicsObject;
    ASSERT_NE(body, nullptr);
    // A car roof: a body of a vehicle lump that rests on itself.
    QV::Lump roofLump("roof");
    // Owner type 32 marks the lump as a vehicle's. The rest detector tells a car roof from the
    // ground by the body that carries the rag doll.
    roofLump.ownerType = 32;
    qvPhysicsObject roof{};
    roof.lump = &roofLump;
    // A body that is its own support stands on the level itself. The rag doll gets the same sign
    // below when the case names no support.
    roof.support = &roof;
    const struct {
        const char* name;
        qvPhysicsObject* support;
        bool network;
        int steps;
        bool frozen;
        bool stopped;
    } cases[] = {
        {"on the ground, 30 still steps", nullptr, false, 30, false, false},
        {"on the ground, 31 still steps", nullptr, false, 31, true, true},
        {"on a car roof, 45 still steps", &roof, false, 45, false, true},
        {"on the ground in a network race", nullptr, true, 60, false, false},
    };
    for (const auto& c : cases) {
        body->frozen = 0;
        body->support = c.support ? c.support : body;
        body->contactBits = kQvContactLevel;
        dynamics.SetStill(qvV3{}, 0);
        // The still point was put at the origin, and the body is about 2.5 away on both axes. That
        // counts as a move, so this run files the body's real place and starts from 0, and the
        // loop below counts exactly the steps of the case.
        dynamics.RunRestDetector(body, c.network);  // far from the last still point: the count starts here
        ASSERT_EQ(dynamics.GetStillSteps(), 0) << c.name;
        bool stopped = false;
        for (int step = 0; step < c.steps; ++step) {
            // The speed is given anew before each run, so a body that the detector stops shows a
            // velocity of exactly 0 right after that run.
            body->velocity = {0.0f, 0.1f, 0.0f};
            dynamics.RunRestDetector(body, c.network);
            // Latched over all steps, because the next pass overwrites the velocity that was
            // stopped. On a car roof the body is stopped but not put to sleep, since the car may
            // drive off with it.
            stopped |= body->velocity.y == 0.0f;
        }
        EXPECT_EQ(body->frozen != 0, c.frozen) << c.name;
        EXPECT_EQ(stopped, c.stopped) << c.name;
    }
    // A body that moved 0.3 m since it was still counts again.
    body->frozen = 0;
    body->support = body;
    // The still point is set to the body's own place with 20 steps on the count, so the 0.3 added
    // next is the whole distance the detector sees, and the 0 can only come from the move.
    dynamics.SetStill(qvV3{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]}, 20);
    body->worldMatrix.m[3][0] += 0.3f;
    dynamics.RunRestDetector(body, false);
    EXPECT_EQ(dynamics.GetStillSteps(), 0);
    qv_Lump_DestroyPhysics(ped->GetLump(), true);
}

TEST_F(Peds, ABodyLaysOneBloodPoolAndIsCutOnceAndOnlyAcrossItsWaist) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    const qvV3 at{2.5f, 0.0f, 2.5f};
    // A null point lays nothing and does not use up the one pool: the next call still lays it and
    // answers 0 as well.
    EXPECT_EQ(dynamics.StartBloodPool(nullptr), 0);
    EXPECT_EQ(dynamics.StartBloodPool(&at), 0);
    const int again = dynamics.StartBloodPool(&at);
    EXPECT_NE(again & 0x4000, 0) << "the second call answers the lump's flag word";
    EXPECT_EQ(static_cast<std::uint32_t>(again), ped->GetLump()->flags);

    const float d = 0.69f;
    // The other component, about 0.724, keeps the normal at unit length, so its share along the
    // torso axis is exactly the 0.69. A refused cut neither kills the ped nor uses up the one cut.
    EXPECT_FALSE(dynamics.Split(qvV3{std::sqrt(1.0f - d * d), d, 0.0f})) << "at 0.69 to the torso axis";
    EXPECT_EQ(ped->kills, 0);
    // This normal points down the torso axis, at -1 to it. It is accepted, so the test goes by the
    // size of that number and not by its sign.
    EXPECT_TRUE(dynamics.Split(qvV3{0.0f, -1.0f, 0.0f}));
    EXPECT_EQ(ped->kills, 1);
    EXPECT_TRUE(ped->lastKillSilent);
    EXPECT_FALSE(dynamics.Split(qvV3{0.0f, 1.0f, 0.0f})) << "a body is cut once";
    EXPECT_EQ(ped->kills, 1);

    QV::Lump a("a"), b("b");
    dynamics.AddLostLimb(&a);
    dynamics.AddLostLimb(&b);
    dynamics.AddLostLimb(&a);
    EXPECT_TRUE(dynamics.IsRagDollOrMaimed());
    dynamics.ForgetLostLimb(&a);
    // The list was a, b, a: a lump may be in it more than once, and forgetting removes one entry
    // per call.
    EXPECT_EQ(dynamics.GetLostLimbs(), (std::vector<QV::Lump*>{&b, &a})) << "the first occurrence goes, the order stays";
    dynamics.ForgetLostLimb(&b);
    // The two lumps live on this test's stack, so their entries have to go before the lumps do.
    dynamics.ForgetLostLimb(&a);
}

TEST_F(Peds, APushedAnimatedBodyBrakesAndStops) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    qv_Lump_CreatePhysicsForShape(ped->GetLump(), nullptr);
    qvPhysicsObject* body = ped->GetLump()->physicsObject;
    ASSERT_NE(body, nullptr);
    struct Case {
        float speed;
        float after;
        bool stillPushed;
    };
    // One step takes a push from 1.0 down to 0.6, while 0.3 is slow enough to be stopped outright,
    // and with that the push ends.
    const Case cases[] = {{1.0f, 0.6f, true}, {0.3f, 0.0f, false}};
    for (const Case& c : cases) {
        // Set for each case anew, since a case that stops the body also clears the flag.
        ped->SetPushed(true);
        body->velocity = {c.speed, 0.5f, 0.0f};
        ped->GetDynamics()->ProcessDynamics();
        EXPECT_NEAR(body->velocity.x, c.after, 1e-5f) << c.speed;
        EXPECT_EQ(ped->IsBeingPushed(), c.stillPushed) << c.speed;
    }
    // Not pushed: the animation drives the body, which is held still.
    body->velocity = {2.0f, 0.0f, 0.0f};
    ped->GetDynamics()->ProcessDynamics();
    // Without a push the speed goes from 2 to 0 in a single step instead of being braked.
    EXPECT_EQ(body->velocity.x, 0.0f);
    qv_Lump_DestroyPhysics(ped->GetLump(), true);
}

TEST_F(Peds, APushedBodyKeepsItsHeightAboveTheGroundAndTheLumpFollowsIt) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    ASSERT_TRUE(ped->GetNavigationData()->IsValid());
    qv_Lump_CreatePhysicsForShape(ped->GetLump(), nullptr);
    qvPhysicsObject* body = ped->GetLump()->physicsObject;
    ASSERT_NE(body, nullptr);
    // Each step: the body's height, its vertical velocity before and after (the ground is at 0).
    struct Step {
        float height;
        float before;
        float after;
    };
    // The first row fixes the height to keep, 0.2, and the later rows are judged against it, so
    // their order matters. The pull up may reach 1.3 but the pull down only 0.3, and at 0.75 the
    // body is 0.55 above the kept height, where the pull ends.
    const Step steps[] = {
        {0.2f, 0.5f, 0.0f},     // the push begins 0.2 above the ground: that height is kept
        {0.2f, 0.1f, 0.0f},     // at it: the change cancels the velocity
        {0.1f, 0.0f, 1.3f},     // 0.1 below it: pulled up, the change clamped to 1.3
        {0.22f, 0.0f, -0.3f},   // 0.02 above it: pulled down, clamped to -0.3
        {0.75f, 0.4f, 0.4f},    // more than 0.5 above it: the body falls (no pull)
    };
    ped->SetPushed(true);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.height);
        // The lump was made at x 2.5, so finding 3 in it below shows that it was written from the
        // body in this step.
        body->worldMatrix.m[3][0] = 3.0f;
        body->worldMatrix.m[3][1] = s.height;
        body->velocity = {1.0f, s.before, 0.0f};
        ped->GetDynamics()->ProcessDynamics();
        EXPECT_NEAR(body->velocity.y, s.after, 1e-5f);
        EXPECT_EQ(ped->GetLump()->localMatrix.m[3][0], 3.0f) << "the lump follows the body";
        EXPECT_EQ(ped->GetLump()->localMatrix.m[3][1], s.height);
    }
    // A new push starts from the height it finds.
    body->velocity = {0.1f, 0.0f, 0.0f};
    ped->GetDynamics()->ProcessDynamics();  // slow: the push ends
    ASSERT_FALSE(ped->IsBeingPushed());
    ped->SetPushed(true);
    // Measured against the old 0.2, this height would be 0.7 too high: the body would be left to
    // fall and keep its 0.7 of velocity. The 0 below shows that the ended push forgot its height
    // and the new one took 0.9.
    body->worldMatrix.m[3][1] = 0.9f;
    body->velocity = {1.0f, 0.7f, 0.0f};
    ped->GetDynamics()->ProcessDynamics();
    EXPECT_EQ(body->velocity.y, 0.0f);
    qv_Lump_DestroyPhysics(ped->GetLump(), true);
}

TEST_F(Peds, TheSubStateRoundTripsAndAShortStreamOverflows) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    CPedDynamicsInstance& body = *ped->GetDynamics();
    // Three floats for the still position and four bytes for the count of still steps.
    ASSERT_EQ(body.GetStateSize(), 16);
    body.SetStill({1.25f, -2.5f, 3.75f}, 31);
    std::uint8_t packed[16];
    body.WriteState(packed);
    std::uint8_t buffer[32] = {};
    qvBitStream out;
    qv_BitStream_Init(&out, buffer, sizeof buffer);
    body.WriteBytes(packed, 16, &out);
    ASSERT_FALSE(out.overflow);

    // Clears the state, so the values checked below can only have come back through the stream.
    // Reading undoes writing in reverse order: bytes from the stream first, then the state from
    // the bytes.
    body.SetStill({0, 0, 0}, 0);
    qvBitStream in;
    qv_BitStream_Init(&in, buffer, sizeof buffer);
    std::uint8_t read[16] = {};
    body.ReadBytes(read, 16, &in, nullptr);
    body.ReadState(read);
    EXPECT_EQ(body.GetStillPosition().x, 1.25f);
    EXPECT_EQ(body.GetStillPosition().y, -2.5f);
    EXPECT_EQ(body.GetStillPosition().z, 3.75f);
    EXPECT_EQ(body.GetStillSteps(), 31);

    qvBitStream shortStream;
    // Ten bytes cannot hold the 16 of the state. The stream reports this by its overflow flag, and
    // a reader has to look at that before it uses the bytes.
    qv_BitStream_Init(&shortStream, buffer, 10);
    body.ReadBytes(read, 16, &shortStream, nullptr);
    EXPECT_TRUE(shortStream.overflow);
    EXPECT_EQ(qv_BitStream_BitsLeft(&shortStream), 0u) << "left at its end";
}

TEST_F(Peds, AWheelchairUserLosesTheLegsFromTheIntactMaskOnlyOnceHit) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    CPedDynamicsInstance& body = *ped->GetDynamics();
    *body.GetBodyMask() = 0xFF;
    // This ped wears no prop and so sits in no wheelchair; the mask comes back just as it was
    // stored.
    EXPECT_EQ(ped->GetIntactPartMask(), 0xFFu);
    EXPECT_TRUE(ped->IsIntact(0xFF));
    // Bit 0x100 lies outside the stored 0xFF, so that part counts as missing.
    EXPECT_TRUE(ped->HasNoneOfParts(0x100));
    EXPECT_TRUE(ped->CanSpeak(0x1));
}

TEST_F(Peds, AMissingDamageMaterialIsReportedAndLeftEmpty) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    qv_test::LogCapture log;
    PedType_SetReportEnabled(true);
    PedDamageMaterialNames names;
    // The other names stay empty, so this is the one material the call tries to load, and the one
    // it may report.
    names.skinCharred = "no_such_material";
    ped->GetDynamics()->LoadDamageMaterials(names);
    PedType_SetReportEnabled(false);
    EXPECT_NE(qv_test::LogCapture::Lines().find("cannot load Skin Charred material no_such_material"), std::string::npos) << qv_test::LogCapture::Lines();
    EXPECT_EQ(qv_test::LogCapture::Lines().find("Body Blood"), std::string::npos) << "an empty name loads nothing";
    EXPECT_EQ(ped->GetDynamics()->GetDamageMaterial(CPedDynamicsInstance::kSkinCharred), nullptr);
}

// A damage material nobody has loaded yet is read from its file (later bodies share it).
TEST_F(Peds, ADamageMaterialNotYetLoadedIsReadFromItsFile) {
    qv_test::TempFolder folder("qv_ped_damage_material");
    std::filesystem::create_directories(folder.path / "peds");
    std::ofstream(folder.path / "peds" / "Scorched.MT2") << "<Material><Effect Value=\"charred\"/></Material>";
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    ASSERT_EQ(qv_Content_AddLooseFolder(folder.Path().c_str(), "", true, 1), 0);
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    PedDamageMaterialNames names;
    // The name has no extension, uses a backslash and differs in case from the file written above,
    // Scorched.MT2. The lookup has to bridge all three.
    names.bodyCharred = "peds\\scorched";
    ped->GetDynamics()->LoadDamageMaterials(names);
    QV::Material* charred = ped->GetDynamics()->GetDamageMaterial(CPedDynamicsInstance::kBodyCharred);
    ASSERT_NE(charred, nullptr);
    EXPECT_EQ(charred->GetEffectName(), "charred");
    RecordingPed* other = CreateRecording({4.5f, 0.0f, 2.5f});
    other->GetDynamics()->LoadDamageMaterials(names);
    // The same pointer, so the second body shares the loaded material and its own reference adds
    // no second copy.
    EXPECT_EQ(other->GetDynamics()->GetDamageMaterial(CPedDynamicsInstance::kBodyCharred), charred);
    // The peds give up their materials while the content system is still running; the shutdown
    // comes after.
    owned.clear();
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}

TEST_F(Peds, ANewPedsBodyTakesTheFirstNameOfEachOfItsTypesDamageMaterialLists) {
    // Made under a name, the material is found by that name when the body asks for it, so this
    // test needs no file.
    QV::Material* blood = QV::Material::MaterialWithColour("walker_blood", 0xFF800000u);
    QV::Material* soot = QV::Material::MaterialWithColour("walker_soot", 0xFF202020u);
    CLuaPedDamageMaterials& materials = type->GetDefinition()->DamageMaterials;
    materials.Lists[CLuaPedDamageMaterials::kSkinBlood].Append({"walker_blood", 1.0f});
    // The second entry has the larger number, 5 against 1, and is still not taken: the place in
    // the list decides.
    materials.Lists[CLuaPedDamageMaterials::kSkinBlood].Append({"walker_soot", 5.0f});
    materials.Lists[CLuaPedDamageMaterials::kBodyCharred].Append({"walker_soot", 1.0f});
    CPed* ped = Create({2.5f, 0.0f, 2.5f});
    ASSERT_NE(ped, nullptr);
    const CPedDynamicsInstance& body = *ped->GetDynamics();
    EXPECT_EQ(body.GetDamageMaterial(CPedDynamicsInstance::kSkinBlood), blood);
    EXPECT_EQ(body.GetDamageMaterial(CPedDynamicsInstance::kBodyCharred), soot);
    EXPECT_EQ(body.GetDamageMaterial(CPedDynamicsInstance::kBodyBlood), nullptr);
    manager->RemoveAllPeds();  // the bodies give their references back before the materials go
    qv_Material_Release(blood);
    qv_Material_Release(soot);
}

// ---- Volumes -------------------------------------------------------------------------------------------

TEST_F(Peds, WatchedVolumeGroupsAreNamedAndEventsMoveTheirFlags) {
    RecordingPed* ped = CreateRecording({2.5f, 0.0f, 2.5f});
    // An empty name stands for no group. It gets -1 and takes up no index, so the first real group
    // below is still 0.
    EXPECT_EQ(ped->WatchVolumeGroup(""), -1);
    const int a = ped->WatchVolumeGroup("shop");
    const int b = ped->WatchVolumeGroup("park");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(ped->WatchVolumeGroup("shop"), a) << "a name is watched once";
    const CPed::WatchedGroup* shop = ped->GetWatchedGroup(a);
    ASSERT_NE(shop, nullptr);
    // The event carries the address of the watched group's record, and through it the ped finds
    // which flag to change. No name is looked up.
    QV::SStaticVolumeEvent entered{QV::SStaticVolumeEvent::kEntered, nullptr, const_cast<CPed::WatchedGroup*>(shop)};
    ped->OnVolumeEvent(&entered);
    EXPECT_TRUE(shop->inside);
    // An event of an unknown kind changes nothing. Sent while the flag is up, it would show if it
    // were taken for a leave.
    QV::SStaticVolumeEvent ignored{-1, nullptr, const_cast<CPed::WatchedGroup*>(shop)};
    ped->OnVolumeEvent(&ignored);
    EXPECT_TRUE(shop->inside);
    QV::SStaticVolumeEvent left{QV::SStaticVolumeEvent::kLeft, nullptr, const_cast<CPed::WatchedGroup*>(shop)};
    ped->OnVolumeEvent(&left);
    EXPECT_FALSE(shop->inside);
    // The record that shop points to goes with this call, so the pointer must not be used after
    // it. The group is asked for by its index instead.
    ped->ClearVolumeGroups();
    EXPECT_EQ(ped->GetWatchedGroup(0), nullptr);
}

// ---- Teardown ------------------------------------------------------------------------------------------

TEST_F(Peds, RemovingThePedsEmptiesTheCounterAndTheSelection) {
    for (int i = 0; i < 5; ++i) ASSERT_NE(Create({0.5f + static_cast<float>(i), 0.0f, 0.5f}), nullptr);
    manager->SetSelectedPedIndex(4);
    EXPECT_EQ(manager->GetCounted(), 5);
    // A ped shut down on its own leaves the list and the selection.
    CPed* last = manager->GetPeds().back().get();
    // The shutdown takes the ped out of the manager's list, which gives up its ownership without
    // deleting the ped. That makes the delete below necessary, and right only after this call.
    last->Shutdown();
    delete last;
    EXPECT_EQ(manager->GetPeds().size(), 4u);
    EXPECT_EQ(manager->GetSelectedPedIndex(), -1);
    EXPECT_EQ(manager->GetCounter().Counted(), 4);
    manager->RemoveAllPeds();
    EXPECT_TRUE(manager->GetPeds().empty());
    EXPECT_EQ(manager->GetCounted(), 0);
    EXPECT_TRUE(type->GetBodies().records.empty()) << "the records of the bodies are freed with their peds";

    // A full population goes as cleanly.
    for (int i = 0; i < 700; ++i)
        ASSERT_NE(Create({0.3f + static_cast<float>(i % 25) * 0.35f, 0.0f, 0.3f + static_cast<float>(i / 25) * 0.33f}), nullptr);
    // The peds stand in 25 columns and 28 rows, the last one at about x 8.7, z 9.21, still on the
    // map. 700 is also the counter's capacity, so one more ped would not fit.
    EXPECT_EQ(manager->GetCounted(), 700);
    EXPECT_TRUE(manager->GetCounter().IsFull());
    manager->RemoveAllPeds();
    EXPECT_EQ(manager->GetCounter().Capacity(), 700);
    EXPECT_EQ(manager->GetPedRoot()->firstChild, nullptr) << "every body lump went with its ped";
    EXPECT_TRUE(type->GetBodies().records.empty());
}


// ---- Random picks, the high-level state's name and the selected ped's text ------------------------------

std::vector<std::string>* g_debugLines = nullptr;
// The print sink is a plain function and cannot carry a target of its own, so it reaches the list
// through the global pointer. The text is copied, and with no list set the line is dropped.
void CollectDebugLine(const char* text) {
    if (g_debugLines) g_debugLines->push_back(text);
}

TEST_F(Peds, APickedPedIsALiveOneAndAnEmptyCrowdTakesNoDraw) {
    manager->GetRandom().SetSeed(1234);
    EXPECT_EQ(manager->PickAnyPed(), nullptr);
    // A fresh generator with the same seed gives the first number of the sequence. Had the empty
    // pick drawn one, the manager's generator would already be at the second.
    EXPECT_EQ(manager->GetRandom().Step(), [] {
        PM_Random fresh;
        fresh.SetSeed(1234);
        return fresh.Step();
    }()) << "no draw was taken";
    CPed* a = Create({1.5f, 0.0f, 1.5f});
    CPed* b = Create({4.5f, 0.0f, 4.5f});
    ASSERT_TRUE(a && b);
    for (int i = 0; i < 10; ++i) {
        CPed* picked = manager->PickAnyPed();
        EXPECT_TRUE(picked == a || picked == b);
    }
}

TEST_F(Peds, TheHighLevelStateIsNamedByItsAnimationType) {
    CPed* ped = Create({1.5f, 0.0f, 1.5f});
    ASSERT_NE(ped, nullptr);
    const std::int32_t state = ped->GetBrain()->GetHighLevelState();
    // Looks the number up the way the ped's text should. A negative state, or a number without an
    // animation type, ends in the same fixed text.
    const PedAnimType* type = state >= 0 ? PedAnimType_FindByNumber(static_cast<std::uint32_t>(state)) : nullptr;
    EXPECT_STREQ(ped->GetHighLevelStateName(), type ? type->name.c_str() : "NO HIGH LEVEL STATE SPECIFIED");
}

TEST_F(Peds, TheSelectedPedsTextGoesToTheDebugPrint) {
    std::vector<std::string> lines;
    g_debugLines = &lines;
    qv_Debug_SetPrintSink(&CollectDebugLine);
    Create({1.5f, 0.0f, 1.5f});
    // One ped is in the list, so index 3 is past its end. The setter takes it as given and the
    // print is what has to check it.
    manager->SetSelectedPedIndex(3);
    manager->PrintSelectedPed();
    EXPECT_TRUE(lines.empty()) << "no ped at that index";
    manager->SetSelectedPedIndex(0);
    manager->PrintSelectedPed();
    // The sink is taken away and the pointer cleared before the checks, since a failed assertion
    // leaves the test and the list on its stack goes with it.
    qv_Debug_SetPrintSink(nullptr);
    g_debugLines = nullptr;
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "PedID is 0 ( Index ID = 0 ) ACTIVE");
    EXPECT_EQ(lines[1], "Current Ped Low level State is PED_LOW_LEVEL_NORMAL");
    EXPECT_EQ(lines[3], "Current Ped low level animation state is PED_LLAS_NONE");
    EXPECT_EQ(lines[4].rfind("Current Ped PHYSIC mode is NO CURRENT ANIMATION MODE SPECIFIED", 0), 0u) << lines[4];
    EXPECT_EQ(manager->GetDebugTextLine(), 9 + 5 + 1 + 1 + 3);
}

// A manager made with the ped debugging switched on in the configuration.
class DebuggedPeds : public Peds {
protected:
    void SetUp() override {
        // The switch has to be in the configuration before the base set-up makes the manager.
        config.GetConfigTree().FindPath("debugging.ped.debug_enabled", true)->Assign(QV::CDataObject(1));
        Peds::SetUp();
    }
    CConfig config;
    // Holds the address of the configuration above, so it is declared after it and destroyed
    // before it.
    core_test::TestApplication application{&config};
};

// The selected ped's text is shown only while the first view has one of the developer's ped cameras.
TEST_F(DebuggedPeds, TheSelectedPedsTextIsShownOnlyUnderAPedCamera) {
    ASSERT_TRUE(manager->IsDebugEnabled());
    Create({1.5f, 0.0f, 1.5f});
    manager->SetSelectedPedIndex(0);
    manager->DrawSelectedPed();
    EXPECT_FALSE(manager->IsDebugTextShown()) << "outside a race";
    CameraMountFactory noMounts{};
    CGameCameraGrip grip(0, &noMounts);
    core_test::CurrentRaceDouble race(3, false);
    race.grip = &grip;
    const struct {
        int cameraType;
        bool shown;
    } cases[] = {{kCameraTypeMainChase, false}, {kCameraTypeFloating, false}, {kCameraTypePedInspection, true},
                 {kCameraTypePedOverhead, true}, {kCameraTypePedFloating, true}, {kCameraTypeFixed, false}};
    for (const auto& c : cases) {
        grip.SetCameraType(c.cameraType);
        // Each call decides anew from the current camera. The last case is a fixed camera after
        // three ped cameras, so it shows that the text is hidden again once it has been up.
        manager->DrawSelectedPed();
        EXPECT_EQ(manager->IsDebugTextShown(), c.shown) << "camera type " << c.cameraType;
    }
    race.grip = nullptr;
}

// With the level's navigation debugging on, the ped camera's view also sketches the selected ped from above
// on its navigation triangle: the triangle's three edges, the ped's cross and its facing line.
TEST_F(DebuggedPeds, TheNavigationDebuggingSketchesTheSelectedPedOnItsTriangle) {
    qv_2d_test::KeepingPools pools;
    qv_2d_test::Open2DDisplay(&pools);
    CPed* ped = Create({1.5f, 0.0f, 1.5f});
    ASSERT_NE(ped, nullptr);
    ASSERT_TRUE(ped->GetNavigationData()->GetPlace()->valid);
    manager->SetSelectedPedIndex(0);
    CameraMountFactory noMounts{};
    CGameCameraGrip grip(0, &noMounts);
    grip.SetCameraType(kCameraTypePedInspection);
    core_test::CurrentRaceDouble race(3, false);
    race.grip = &grip;
    // Draining empties the display's lists, so each call answers only for what was drawn since the
    // one before. It takes the first vertex's colour of each line command, one entry per command.
    const auto lines = [] {
        std::vector<std::uint32_t> colours;
        for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists())
            for (const qv2DCommand& command : list.commands)
                if (command.kind == kQv2DKind_Lines)
                    colours.push_back(qv_2d_test::VerticesOf<qv2DVertexColour>(command.vertexData)[0].colour);
        return colours;
    };
    manager->DrawSelectedPed();
    // The ped camera is already on here, so the missing sketch is due to the navigation switch
    // alone.
    EXPECT_TRUE(lines().empty()) << "the navigation debugging is off";
    manager->SetNavigationDebug(true);
    manager->DrawSelectedPed();
    // In drawing order: three green edges of the triangle, the two white strokes of the cross and
    // the magenta facing line.
    EXPECT_EQ(lines(), (std::vector<std::uint32_t>{0xff00ff00u, 0xff00ff00u, 0xff00ff00u, 0xffffffffu, 0xffffffffu,
                                                   0xffff00ffu}));
    race.grip = nullptr;
    qv_2d_test::Close2DDisplay();
    // The pools are a local of this test, so the vertex code must drop its pointer to them before
    // the test returns.
    qv_DynamicVertices_SetPools(nullptr);
}

TEST_F(Peds, AStepStartsFromWhereTheBodyIsAndClearsTheSettleHandshake) {
    CPed* ped = Create({5.0f, 0.0f, 5.0f});
    ASSERT_NE(ped, nullptr);
    // The body was moved between steps (a push, a teleport of the dynamics): the next step keeps that place.
    ped->GetLump()->localMatrix.m[3][0] = 6.0f;
    ped->OnVehicleContact();
    ASSERT_EQ(ped->GetSettleState(), 2);
    // Opens the step as the manager does for every ped, ahead of the ped's own update.
    manager->BeginStep();
    EXPECT_EQ(ped->GetSettleState(), 0) << "the two reports of a fall come within one step";
    ped->Update(16);
    // A step that started from the place the navigation remembered would have put the body back at
    // 5.
    EXPECT_FLOAT_EQ(ped->GetLump()->localMatrix.m[3][0], 6.0f);
}

}  // namespace ped_test
