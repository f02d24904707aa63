// The ped brain: where a new ped's state comes from, the requests from outside, entering states with their
// behaviour modes, the scared and mode timers, the ground a ped may not walk on, and its place in the ped's
// construction and step.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/content/skin/qv_Animation.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/grip/CameraMountFactory.h"
#include "game/cameras/grip/CameraTypes.h"
#include "game/peds/animation/CAnimationQueue.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/blood/PedBloodDecals.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "tests/game/core/current_race_double.h"
#include "tests/game/peds/ped_world.h"

namespace ped_brain_test {

// The clock callback below is a plain function pointer that carries no state, so its reading lives
// in this global. SetUp stores 5000 and nothing else here writes it: the tests move time by
// setting the mechanics clock directly.
std::atomic<std::uint32_t> g_nowMs{0};
std::uint32_t NowMs() { return g_nowMs.load(); }
bool NoCounter(std::int64_t*) { return false; }
void NoSleep(std::uint32_t) {}
// Both counter slots report failure, which leaves the millisecond function as the one reading this
// source can give, and its sleep returns at once so that no test waits.
const qvClockSource kManualClock{NowMs, NoCounter, NoCounter, NoSleep};

// The one vehicle of the race, at a distance the test sets (never looked into).
class DistantVehicle : public IPedVehicleFinder {
public:
    // A negative distance stands for a race without a vehicle: the call returns false and leaves
    // the output untouched. Otherwise the address of token serves as the vehicle pointer. It is an
    // int, so code under test may compare or store the pointer but must not dereference it.
    bool FindNearestVehicle(const qvV3&, PedNearVehicle* out) override {
        if (distance < 0.0f) return false;
        out->vehicle = reinterpret_cast<CVehicle*>(&token);
        out->distance = distance;
        out->speed = 0.0f;
        return true;
    }
    void ListPlayerVehicles(std::vector<PedListedVehicle>* out) override { *out = listed; }
    CVehicle* FindNearestPlayerVehicle(const qvV3&) override { return nearest; }
    // Starts negative, so a ped finds no vehicle until a test sets a distance, and without one it
    // refuses to freeze.
    float distance = -1.0f;
    int token = 0;
    std::vector<PedListedVehicle> listed;  // the race's player vehicles (their pointers are only compared)
    CVehicle* nearest = nullptr;
};

class PedBrain : public ped_world::PedWorld {
protected:
    void SetUp() override {
        // The base fixture comes first, because the lines below already write to the type's
        // definition.
        PedWorld::SetUp();
        PedAnimType_RegisterBuiltIns();
        g_nowMs.store(5000);
        qv_Timer_SetClockSource(&kManualClock);
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
        CLuaPedModeMap& modes = type->GetDefinition()->Modes;
        // Which states scare and which calm is data on the type, not a property of the state
        // number. With these two flags, entering the run state starts the scared timer and
        // entering idle ends it, and many of the tests below rely on that pair.
        modes.Modes[kPedStateRun].Scared = true;
        modes.Modes[kPedStateIdle].NotScared = true;
    }
    void TearDown() override {
        // Tests pass the address of a local vector as the focus point, and that vector is gone by
        // now. The point is withdrawn before the base fixture takes the world down.
        manager->SetFocusPoint(nullptr);
        PedWorld::TearDown();
    }

    DistantVehicle finder;

    // The peds are handed the one finder of the fixture, so changing its distance, list or nearest
    // vehicle changes what existing peds sense at their next look. The ped comes back as a raw
    // pointer that the tests do not delete. A null initialMode leaves the choice to the type's
    // spawn modes.
    CPed* Create(const qvV3& at = {5.3f, 0.0f, 5.3f}, const std::string* initialMode = nullptr) {
        return manager->CreatePed("walker", ped_world::At(at.x, at.y, at.z), manager->GetPedRoot(), map.get(), &finder,
                                  &manager->GetCounter(), 0, initialMode);
    }
};

TEST_F(PedBrain, ANewPedStartsFromTheSpawnerOrTheTypesSpawnModes) {
    CPed* walker = Create();
    ASSERT_NE(walker, nullptr);
    CPedBrainRandomWalk& brain = *walker->GetBrain();
    EXPECT_EQ(brain.GetRequestedState(), kPedStateWalk) << "picked from the spawn modes";
    EXPECT_FALSE(brain.GetKeepRequest());
    // Creation only files a request. The state remains -1, meaning none, until something enters
    // one, which is why many tests below call SetState themselves first.
    EXPECT_EQ(brain.GetState(), -1);
    EXPECT_FALSE(walker->IsDormant());
    // The ped's animation manager plays through this brain: its state, adjustments and mode flags.
    EXPECT_EQ(walker->GetAnimationManager()->GetBrain(), static_cast<IPedAnimationBrain*>(&brain));

    const std::string idle = "IDLE";
    CPed* named = Create({6.3f, 0.0f, 6.3f}, &idle);
    EXPECT_EQ(named->GetBrain()->GetRequestedState(), kPedStateIdle) << "the spawner's mode, by name";

    // A type without spawn modes gives its peds nothing to start in: they stay dormant.
    type->GetDefinition()->Modes.Spawn.Items.clear();
    CPed* lost = Create({7.3f, 0.0f, 7.3f});
    EXPECT_EQ(lost->GetBrain()->GetRequestedState(), -1);
    EXPECT_TRUE(lost->IsDormant());
}

TEST_F(PedBrain, RequestsAreTakenOnceUnlessKept) {
    CPedBrainRandomWalk& brain = *Create()->GetBrain();
    // Taking reads and clears in one go: the first call returns the spawn request, the second
    // finds -1.
    EXPECT_EQ(brain.TakeRequestedState(), kPedStateWalk);
    EXPECT_FALSE(brain.HasRequestedState());
    EXPECT_EQ(brain.TakeRequestedState(), -1);

    brain.RequestState(kPedStateIdle, false);
    // With the keep flag up, taking returns the request but leaves it in place, so the same state
    // comes back on the next call as well.
    brain.SetKeepRequest(true);
    EXPECT_EQ(brain.TakeRequestedState(), kPedStateIdle);
    EXPECT_EQ(brain.TakeRequestedState(), kPedStateIdle) << "kept";

    // An unknown name returns false and must leave the earlier request standing. A failed call
    // that cleared it would lose the idle request made above.
    EXPECT_FALSE(brain.RequestStateByName("nope", false));
    EXPECT_EQ(brain.GetRequestedState(), kPedStateIdle) << "nothing requested";
    EXPECT_TRUE(brain.RequestStateByName("Terror_Run", true));
    EXPECT_EQ(brain.GetRequestedState(), kPedStateTerrorRun);
    EXPECT_FALSE(brain.RequestStateIfDefined(kPedStatePanic, false)) << "the type has no panic mode";
    EXPECT_EQ(brain.GetRequestedState(), kPedStateTerrorRun);
    // A newer request replaces the pending one, there is no queue: run takes the place of the
    // terror run that survived the refused panic request.
    EXPECT_TRUE(brain.RequestStateIfDefined(kPedStateRun, false));
    EXPECT_EQ(brain.GetRequestedState(), kPedStateRun);
}

TEST_F(PedBrain, StatesFollowTheirModesAndTheScaredTimer) {
    CPedBrainRandomWalk& brain = *Create()->GetBrain();
    // The fixture's type has no panic mode, so this call has nothing to enter and the ped keeps
    // its -1 state and null mode.
    brain.SetState(kPedStatePanic);
    EXPECT_EQ(brain.GetState(), -1) << "no mode for the state: unchanged";
    EXPECT_EQ(brain.GetMode(), nullptr);

    brain.SetState(kPedStateWalk);
    EXPECT_EQ(brain.GetState(), kPedStateWalk);
    EXPECT_FALSE(brain.IsScared());
    EXPECT_TRUE(brain.CanFreeze());

    brain.SetState(kPedStateRun);  // a scared mode
    EXPECT_TRUE(brain.IsScared());
    EXPECT_FLOAT_EQ(brain.ScaredTimeLeft(), 20.0f) << "the type's Scared_Duration";

    // Only a "PANIC" reaction turns running into panic, and only while scared.
    const struct {
        int stimulus;
        int in;
        int out;
    } cases[] = {{kPedStimulusPanic, kPedStateRun, kPedStatePanic}, {kPedStimulusPanic, kPedStateTerrorRun, kPedStateTerrorRun},
                 {kPedTriggerCarSeen, kPedStateRun, kPedStateRun}};
    for (const auto& c : cases) {
        // The reaction is set by hand here, without an event, so that each row tests just the
        // pairing of stimulus and animation type.
        brain.SetStimulus(c.stimulus, qvV3{}, nullptr);
        int t = c.in;
        // The type is adjusted in place through the pointer. A panic stimulus changes run into
        // panic but leaves a terror run as it is, and a seen car leaves run as it is.
        brain.AdjustAnimationType(&t);
        EXPECT_EQ(t, c.out) << c.stimulus << " " << c.in;
    }

    brain.SetState(kPedStateIdle);  // a not-scared mode
    EXPECT_FALSE(brain.IsScared());
    int t = kPedStateRun;
    brain.AdjustAnimationType(&t);
    EXPECT_EQ(t, kPedStateRun) << "no longer scared";

    brain.ScareFor(1.0f, true, true);
    EXPECT_EQ(brain.GetState(), kPedStateRun) << "told to run";
    EXPECT_TRUE(brain.IsScared());
    // One millisecond more than the type's 20 s, so the timer has run out by the smallest step
    // this clock can make.
    qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 20001);
    EXPECT_FALSE(brain.IsScared()) << "the timer ran out";
    EXPECT_EQ(brain.ScaredTimeLeft(), 0.0f);
}

TEST_F(PedBrain, APedThatLostALimbStaysScaredPastItsTimer) {
    CPed* ped = Create();
    CPedBrainRandomWalk& brain = *ped->GetBrain();
    brain.ScareFor(1.0f, true, true);
    // The flag is raised while the timer still runs, then the clock jumps 60 s, three times the
    // type's 20 s. Lowering the flag at the same clock reading ends the fear at once, so the flag
    // holds back the expiry and grants no further time.
    ped->SetDoNotCalmDown(true);
    qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 60000);
    EXPECT_TRUE(brain.IsScared()) << "the stay-scared flag keeps the timer from running out";
    ped->SetDoNotCalmDown(false);
    EXPECT_FALSE(brain.IsScared());
}

TEST_F(PedBrain, AFearlessPedIsNeverScared) {
    CPed* ped = Create();
    // Set before the scared mode is entered. The run state is still entered, but it brings no fear
    // and no time left on the timer.
    ped->SetFearless(true);
    CPedBrainRandomWalk& brain = *ped->GetBrain();
    brain.SetState(kPedStateRun);
    EXPECT_FALSE(brain.IsScared());
    EXPECT_EQ(brain.ScaredTimeLeft(), 0.0f);
}

TEST_F(PedBrain, TheForbiddenGroundDependsOnFearAndTheCrowdsConditions) {
    CPed* ped = Create();
    CPedBrainRandomWalk& brain = *ped->GetBrain();
    brain.SetState(kPedStateWalk);
    // These are the flags of the ground under the ped. A calm ped has them removed from what it
    // may not walk on, since otherwise a ped already standing on such ground could find no
    // permitted step off it.
    const std::uint32_t region = ped->GetNavigationData()->GetRegionFlags();
    // The mask is 0x20000 plus 0x4, the panic ground bit. On ground that carries 0x4 itself,
    // 0x20004 & ~0x4 leaves 0x20000, so the ped may go on walking there.
    EXPECT_EQ(brain.ForbiddenFlags(), 0x20004u & ~region) << "calm: no panic ground unless it stands on some";

    // A condition belongs to the whole crowd and is read when the flags are asked for, so the ped
    // needs no notice of it. It drops only the 0x4 bit, and is removed again so that the next
    // check shows the type's own setting alone.
    ASSERT_TRUE(manager->AddConditionByName("SUICIDAL"));
    EXPECT_EQ(brain.ForbiddenFlags(), 0x20000u & ~region);
    ASSERT_TRUE(manager->RemoveConditionByName("SUICIDAL"));

    type->GetDefinition()->IgnorePanicGround = true;
    EXPECT_EQ(brain.ForbiddenFlags(), 0x20000u & ~region);
    type->GetDefinition()->IgnorePanicGround = false;

    // Fear changes two things: the panic ground bit goes, and the flags of the ground underfoot
    // are no longer taken out, hence no ~region in this expectation.
    brain.SetState(kPedStateRun);
    EXPECT_EQ(brain.ForbiddenFlags(), 0x20000u) << "scared: whatever the ground";
}

TEST_F(PedBrain, TheModesTimedSwitchComesDueUnlessPaused) {
    CLuaPedMode& walk = type->GetDefinition()->Modes.Modes[kPedStateWalk];
    // Equal bounds leave the draw no room, so the deadline is exactly two seconds away and can be
    // compared.
    walk.Periodic.Between = qvV2{2.0f, 2.0f};
    CLuaPedModeItem idle;
    idle.Mode = kPedStateIdle;
    // A single candidate makes the choice of the next mode certain.
    walk.Periodic.NextModes.Items.push_back(idle);
    CPed* ped = Create();
    CPedBrainRandomWalk& brain = *ped->GetBrain();
    brain.SetState(kPedStateWalk);
    EXPECT_FLOAT_EQ(brain.GetModeDeadline(), qv_Time_GetMechanicsSeconds() + 2.0f) << "two seconds after the step";

    // The call toggles, so the same arguments pause here and resume further down.
    ped->ToggleModeTimer(false, false);  // the ped pauses the timer
    EXPECT_TRUE(brain.IsModeTimerPaused());
    // Three seconds against a two second deadline: the switch is overdue, and only the pause holds
    // it back.
    qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 3000);
    brain.UpdateModeTimer();
    EXPECT_EQ(brain.GetState(), kPedStateWalk);

    // Pausing does not move the deadline. It already lies a second in the past, so the first
    // update after resuming switches straight away.
    ped->ToggleModeTimer(false, false);
    brain.UpdateModeTimer();
    EXPECT_EQ(brain.GetState(), kPedStateIdle) << "due: the next mode";
    EXPECT_EQ(ped->GetDeathTimerDue(), -1) << "an ordinary switch dooms nobody";

    // A timed switch that is the ped's death: the ped struggles to death over the mode's time.
    CLuaPedMode& idleMode = type->GetDefinition()->Modes.Modes[kPedStateIdle];
    idleMode.Periodic.Between = qvV2{1.5f, 1.5f};
    // With this flag, entering the mode also sets the ped's death timer, from the same draw as the
    // switch: 1.5 s becomes 1500 ms on the mechanics clock.
    idleMode.Periodic.FallOverDead = true;
    CPed* doomed = Create();
    doomed->GetBrain()->SetState(kPedStateIdle);
    EXPECT_EQ(doomed->GetDeathTimerDue(), qv_Time_GetMechanicsMs() + 1500);
}

// The step's brain runs before the timed death: a death that comes due in a step ends a step the brain
// took with the ped alive, so the brain never plans for a ped that is already dead.
TEST_F(PedBrain, ATimedDeathThatComesDueEndsAStepTheBrainTookAlive) {
    CPed* ped = Create();
    ASSERT_FALSE(ped->IsDormant());
    // Near the focus point the ped is not frozen, so its brain steps.
    const qvV3 focus{5.3f, 0.0f, 5.3f};
    manager->SetFocusPoint(&focus);
    // The timer is given as a delay of 100 ms together with the member function that carries out
    // the death. The clock then moves 101 ms, so the death is due before the update begins and
    // only the order inside the step decides whether the brain still runs.
    ped->SetDeathTimer(100, nullptr, "", &CPed::DieElectrocutedBlast);
    qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 101);
    ped->Update(33);
    // A due time of -1 means that no death is pending, so the timer has been used up and cannot
    // fire a second time.
    EXPECT_EQ(ped->GetDeathTimerDue(), -1) << "the death succeeded";
    EXPECT_EQ(ped->GetLowLevelState(), kPedLowLevelDead);
    // The upper 16 bits of the step flags hold the brain's share, and the shift discards the rest.
    // The value 1 stays readable after the death because it was recorded before the ped died.
    EXPECT_EQ(ped->GetLastStepFlags() >> 16, 1u) << "the brain took its walk step with the ped alive";
}

// A mode marked to wait while the player flies a free camera keeps its timed switch from coming due for as
// long as the first view's camera is free; any other camera, or an unmarked mode, switches on time.
TEST_F(PedBrain, AModeThatWaitsInTheFreeCameraSwitchesOnlyOnceTheCameraIsNoLongerFree) {
    const struct {
        bool delayInFreeCam;
        int cameraType;
        bool switched;
    } cases[] = {
        {true, kCameraTypeFloating, false},
        {true, kCameraTypePedFloating, false},
        {true, kCameraTypeMainChase, true},
        {false, kCameraTypeFloating, true},
    };
    CameraMountFactory noMounts{};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delayInFreeCam << ", camera type " << c.cameraType);
        CLuaPedMode& walk = type->GetDefinition()->Modes.Modes[kPedStateWalk];
        walk.Periodic.Between = qvV2{1.0f, 1.0f};
        walk.Periodic.DelayInFreeCam = c.delayInFreeCam;
        CLuaPedModeItem idle;
        idle.Mode = kPedStateIdle;
        // The list is assigned, not appended to, because the mode belongs to the shared type and
        // would otherwise gather one more item in each round.
        walk.Periodic.NextModes.Items = {idle};
        CGameCameraGrip grip(0, &noMounts);
        grip.SetCameraType(c.cameraType);
        core_test::CurrentRaceDouble race(3, false);
        race.grip = &grip;
        CPed* ped = Create();
        CPedBrainRandomWalk& brain = *ped->GetBrain();
        brain.SetState(kPedStateWalk);
        // Two seconds of 40 ms steps, twice the mode's time: a waiting mode's switch moves on by each step.
        qv_Time_SetMechanicsStep(0.04f);
        for (int step = 0; step < 50; ++step) {
            qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 40);
            brain.UpdateModeTimer();
        }
        // The step length is global, so it is put back before the next round and the tests that
        // follow.
        qv_Time_SetMechanicsStep(0.0f);
        EXPECT_EQ(brain.GetState() == kPedStateIdle, c.switched);
        // The grip is a local of this round, so the double lets go of it before both are
        // destroyed.
        race.grip = nullptr;
    }
}

TEST_F(PedBrain, TheStepRunsTheBrainAndAZeroDirectionKeepsTheFacing) {
    CPed* ped = Create();
    CPedBrainRandomWalk& brain = *ped->GetBrain();
    EXPECT_NEAR(brain.GetDirection()->z, 1.0f, 1e-6f) << "the body's Z axis";
    brain.SetKeepRequest(true);
    // The request from the ped's creation is still waiting, and that is the condition under which
    // a step drops the kept flag.
    ped->Update(33);
    EXPECT_FALSE(brain.GetKeepRequest()) << "a pending request drops the kept flag";

    brain.SetFacing(qvV3{1, 0, 0});
    // A zero vector has no direction to normalise, so the facing must stay as it was. Dividing by
    // its length would fill the facing with invalid numbers.
    brain.SetDirection(qvV3{0, 0, 0});
    brain.FacingFromDirection();
    EXPECT_EQ(brain.GetFacing()->x, 1.0f);
    // The length of 2 shows that the facing is normalised: (0, 0, -2) becomes (0, 0, -1).
    brain.SetDirection(qvV3{0, 0, -2});
    brain.FacingFromDirection();
    EXPECT_EQ(brain.GetFacing()->z, -1.0f);
}

TEST_F(PedBrain, ABrainWithoutAModeAsksToIdle) {
    CPedBrainRandomWalk& brain = *Create()->GetBrain();
    // Clears the request left from creation, so that the idle request checked below can only come
    // from Think.
    brain.TakeRequestedState();
    bool newTarget = false;
    brain.Think(0, 0, &newTarget);
    EXPECT_EQ(brain.GetRequestedState(), kPedStateIdle);
}

TEST_F(PedBrain, FarPedsFreezeUntilTheirTimeRunsOutOrTheFocusComesNear) {
    CPed* ped = Create();
    CPedBrainRandomWalk& brain = *ped->GetBrain();
    CPedFreeze& freeze = *ped->GetFreeze();
    EXPECT_FALSE(freeze.TryFreeze()) << "no state yet: the ped may not freeze";
    brain.SetState(kPedStateWalk);
    EXPECT_FALSE(freeze.TryFreeze()) << "no vehicle at all keeps peds awake";

    const struct {
        // A vehicle at 150 keeps the ped awake while one at 170 does not, and a near focus point
        // keeps it awake even then. The one row that freezes stands last, because the checks after
        // the loop need a frozen ped.
        float vehicle;
        bool focusNear;
        bool frozen;
    } cases[] = {{150.0f, false, false}, {170.0f, true, false}, {170.0f, false, true}};
    // The ped stands at z 5.3, so this point is 94.7 away, inside the 160 limit. The far point
    // used later, at z 300, is 294.7 away.
    const qvV3 focusNear{5.3f, 0.0f, 100.0f};
    for (const auto& c : cases) {
        // TryFreeze also returns false for a ped that is frozen already, so each row has to start
        // from an awake one.
        freeze.Unfreeze();
        finder.distance = c.vehicle;
        manager->SetFocusPoint(c.focusNear ? &focusNear : nullptr);
        EXPECT_EQ(freeze.TryFreeze(), c.frozen) << c.vehicle << " " << c.focusNear;
    }
    const float now = qv_Time_GetMechanicsSeconds();
    // The length of a freeze is drawn at random between half a second and a second, so only its
    // bounds can be checked.
    EXPECT_GE(freeze.GetEndTime(), now + 0.5f);
    EXPECT_LE(freeze.GetEndTime(), now + 1.0f);
    EXPECT_FALSE(freeze.TryFreeze()) << "already frozen";

    // The request is made with the keep flag, which a brain step would drop, as the test of the
    // step shows. Finding it still up after the update proves that the brain did not step.
    brain.RequestState(kPedStateIdle, true);
    bool ignored = false;
    EXPECT_EQ(brain.Update(ped->GetLowLevelState(), false, &ignored, 0, 0), 0);
    EXPECT_TRUE(brain.GetKeepRequest()) << "a frozen ped's brain does not step";

    qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 2000);  // past the end time: stays frozen until woken
    ped->Update(33);
    EXPECT_TRUE(ped->IsFrozen());
    const qvV3 focusFar{5.3f, 0.0f, 300.0f};
    // No update runs between setting the point and the check: the manager itself wakes the peds in
    // range when the focus point moves.
    manager->SetFocusPoint(&focusFar);
    EXPECT_TRUE(ped->IsFrozen());
    manager->SetFocusPoint(&focusNear);
    EXPECT_FALSE(ped->IsFrozen()) << "the focus point came within 160";
}

TEST_F(PedBrain, WhileTheFreezeRunsEachStepFreezesAgainOrWakes) {
    CPed* ped = Create();
    CPedBrainRandomWalk& brain = *ped->GetBrain();
    brain.SetState(kPedStateWalk);
    finder.distance = 170.0f;
    ASSERT_TRUE(ped->GetFreeze()->TryFreeze());
    const float first = ped->GetFreeze()->GetEndTime();
    // The clock has not moved since the first freeze, so a different end time can only come from a
    // fresh draw and not from the passing of time.
    ped->GetFreeze()->Update();
    EXPECT_TRUE(ped->IsFrozen());
    EXPECT_NE(ped->GetFreeze()->GetEndTime(), first) << "frozen again with a new draw";

    finder.distance = 20.0f;  // a vehicle came near
    // The freeze still has time to run here. A near vehicle wakes the ped without waiting for the
    // end time.
    ped->GetFreeze()->Update();
    EXPECT_FALSE(ped->IsFrozen());

    finder.distance = 170.0f;  // and went away again: the awake ped's next step freezes it
    ped->GetFreeze()->Update();
    EXPECT_TRUE(ped->IsFrozen());
}

TEST_F(PedBrain, NetworkRacePedsNeverFreeze) {
    // This variant is built with a null ped, because refusing to freeze takes no look at one.
    CPedFreezeDisabled freeze(nullptr);
    EXPECT_FALSE(freeze.TryFreeze());
    freeze.Update();
    EXPECT_FALSE(freeze.IsFrozen());
}

TEST_F(PedBrain, EventsWithinRangeStartleThePedIntoItsTriggersMode) {
    CLuaPedModeItem run;
    run.Mode = kPedStateRun;
    CLuaPedMode& walk = type->GetDefinition()->Modes.Modes[kPedStateWalk];
    // Only the horn and the killed ped get a mode to go to. A trigger with an empty list causes no
    // reaction, which is why the hurt ped in the last row is ignored at a distance of one metre.
    walk.Triggers[kPedTriggerCarHorn].Items.push_back(run);
    walk.Triggers[kPedTriggerPedKilled].Items.push_back(run);
    CPed* ped = Create();
    CPedBrainRandomWalk& brain = *ped->GetBrain();
    const qvV3 at = *ped->GetNavigationData()->GetPosition();
    const float now = qv_Time_GetMechanicsSeconds();

    // A horn at 31 m is out of the type's 30 m hearing; one at 29 m is heard.
    const struct {
        int type;
        float distance;
        bool reacts;
    } cases[] = {{kPedTriggerCarHorn, 31.0f, false}, {kPedTriggerCarHorn, 29.0f, true}, {kPedTriggerPedKilled, 19.0f, true},
                 {kPedTriggerPedHurt, 1.0f, false}};
    for (const auto& c : cases) {
        // An event from the previous row would still be in the store and could startle the ped in
        // place of the new one, so each row begins with an empty store, the walk state and no
        // fear.
        manager->GetEvents() = PedEvents{};
        brain.SetState(kPedStateWalk);
        brain.StopScared();
        int source = 0;
        // The event lies on a line along X at the ped's own height, so the offset is exactly the
        // distance. The source is passed as a number and comes back as a pointer that is compared,
        // not followed.
        PedEvents_Add(manager->GetEvents(), c.type, qvV3{at.x + c.distance, at.y, at.z}, reinterpret_cast<std::uintptr_t>(&source),
                      2.0f, now);
        EXPECT_EQ(brain.React(), c.reacts) << c.type << " at " << c.distance;
        if (!c.reacts) continue;
        EXPECT_EQ(brain.GetState(), kPedStateRun);
        EXPECT_TRUE(brain.IsScared()) << "the run mode is a scared one";
        EXPECT_EQ(brain.GetStimulusType(), c.type);
        EXPECT_EQ(brain.GetStimulusSource(), &source) << "the event's source";
    }

    // A blind crowd hears horns but sees no dead peds; a frozen one does not react at all.
    manager->GetEvents() = PedEvents{};
    PedEvents_Add(manager->GetEvents(), kPedTriggerPedKilled, at, 0, 2.0f, now);
    brain.SetState(kPedStateWalk);
    ASSERT_TRUE(manager->AddConditionByName("BLIND"));
    EXPECT_FALSE(brain.React());
    // Lifted before the next condition is added, so that the refusal below is due to FROZEN alone.
    // The killed ped is still in the store and would otherwise be seen.
    ASSERT_TRUE(manager->RemoveConditionByName("BLIND"));
    ASSERT_TRUE(manager->AddConditionByName("FROZEN"));
    EXPECT_FALSE(brain.React());
}

TEST_F(PedBrain, APanicSendsThePedRunningFromTheScaredForPoint) {
    CPed* ped = Create();
    CPedBrainRandomWalk& brain = *ped->GetBrain();
    brain.SetState(kPedStateWalk);
    ped->SetLowLevelState(kPedLowLevelNormal, 0);
    manager->SetScaredFor(qvV3{1, 0, 1});
    ASSERT_TRUE(manager->AddConditionByName("PANIC"));
    EXPECT_TRUE(brain.React());
    EXPECT_EQ(brain.GetState(), kPedStateRun);
    EXPECT_EQ(brain.GetStimulusType(), kPedStimulusPanic);
    // A panic has a point to run from but no object behind it, hence the null source.
    EXPECT_EQ(brain.GetStimulusSource(), nullptr);
    // The state itself stays run. Panic exists only as the animation type, reached because the ped
    // is scared and its stimulus is the panic.
    int t = kPedStateRun;
    brain.AdjustAnimationType(&t);
    EXPECT_EQ(t, kPedStatePanic);
}

// A listed vehicle at an offset from the ped (x along the ped's X axis), moving at mph along X.
PedListedVehicle Listed(int* token, const qvV3& at, float dx, float dz, float mph, float revs = 0.0f) {
    PedListedVehicle v;
    v.vehicle = reinterpret_cast<CVehicle*>(token);
    v.position = qvV3{at.x + dx, at.y, at.z + dz};
    // The division turns miles per hour into metres per second, the unit in which the vehicle list
    // carries its velocities.
    v.velocity = qvV3{mph / CPed::kMetresPerSecondToMph, 0.0f, 0.0f};
    v.revs = revs;
    return v;
}

TEST_F(PedBrain, AFastVehicleBehindIsSeenOnlyWhenNearer) {
    CLuaPedModeItem run;
    run.Mode = kPedStateRun;
    type->GetDefinition()->Modes.Modes[kPedStateWalk].Triggers[kPedTriggerCarSeen].Items.push_back(run);
    CLuaPedTypeParameters& p = *type->GetDefinition();
    p.Scared_CarSeenRange = 20.0f;
    // The range of 20 shrinks to 20 * 0.5 = 10 for a vehicle from behind. The rows test both sides
    // of each limit: 9.5 and 11 behind, 19 and 21 ahead.
    p.Scared_CarSeenRangeScalerFromBehind = 0.5f;
    // A car at 4 mph stays below this speed and is ignored even one metre away.
    p.Scared_IdleSpeed = 5.0f;
    CPed* ped = Create();
    CPedBrainRandomWalk& brain = *ped->GetBrain();
    const qvV3 at = *ped->GetNavigationData()->GetPosition();
    // The two integers only lend their addresses, so that the test can tell which vehicle the ped
    // noticed.
    int a = 0, b = 0;
    const struct {
        const char* name;
        std::vector<PedListedVehicle> vehicles;
        void* seen;
    } cases[] = {
        {"behind within 10", {Listed(&a, at, -9.5f, 0, 40)}, &a},
        {"behind at 11", {Listed(&a, at, -11, 0, 40)}, nullptr},
        {"ahead at 19", {Listed(&a, at, 19, 0, 40)}, &a},
        {"ahead at 21", {Listed(&a, at, 21, 0, 40)}, nullptr},
        {"too slow", {Listed(&a, at, 1, 0, 4)}, nullptr},
        // The first vehicle's shorter range from behind is not kept for the next one.
        {"behind, then beside", {Listed(&a, at, -12, 0, 40), Listed(&b, at, 0, 15, 40)}, &b},
    };
    for (const auto& c : cases) {
        brain.SetState(kPedStateWalk);
        brain.StopScared();
        finder.listed = c.vehicles;
        EXPECT_EQ(brain.React(), c.seen != nullptr) << c.name;
        if (!c.seen) continue;
        EXPECT_EQ(brain.GetStimulusType(), kPedTriggerCarSeen) << c.name;
        EXPECT_EQ(brain.GetStimulusSource(), c.seen) << c.name;
        EXPECT_EQ(brain.GetState(), kPedStateRun) << c.name;
    }

    // Without the behind scaler only the nearest player's vehicle counts.
    p.Scared_CarSeenRangeScalerFromBehind = 0.0f;
    finder.listed = {Listed(&a, at, 1, 0, 40), Listed(&b, at, 2, 0, 40)};
    finder.nearest = reinterpret_cast<CVehicle*>(&b);
    brain.SetState(kPedStateWalk);
    EXPECT_TRUE(brain.React());
    EXPECT_EQ(brain.GetStimulusSource(), &b);
    finder.nearest = nullptr;
    brain.SetState(kPedStateWalk);
    EXPECT_FALSE(brain.React()) << "no nearest player";
}

TEST_F(PedBrain, RevsAndFlapsStartleFirstAndOnlyFlapsKeepTheirVehicle) {
    CLuaPedModeItem run;
    run.Mode = kPedStateRun;
    CLuaPedMode& walk = type->GetDefinition()->Modes.Modes[kPedStateWalk];
    walk.Triggers[kPedTriggerCarRevs].Items.push_back(run);
    walk.Triggers[kPedTriggerCarFlaps].Items.push_back(run);
    walk.Triggers[kPedTriggerCarSeen].Items.push_back(run);
    CLuaPedTypeParameters& p = *type->GetDefinition();
    p.Scared_IdleSpeed = 5.0f;
    // The limit is inclusive: 3000 revs startle the ped, 2999 do not.
    p.Scared_IdleRevs = 3000.0f;
    p.Scared_IdleRange = 8.0f;
    p.Scared_FlapsRange = 4.0f;
    p.Scared_CarSeenRange = 20.0f;
    p.Scared_CarSeenRangeScalerFromBehind = 0.5f;
    CPed* ped = Create();
    CPedBrainRandomWalk& brain = *ped->GetBrain();
    const qvV3 at = *ped->GetNavigationData()->GetPosition();
    int revving = 0, flapping = 0;
    const struct {
        const char* name;
        std::vector<PedListedVehicle> vehicles;
        // The rows follow the order of the checks. At 7 m a slow car with enough revs is within
        // the idle range of 8 and wins. One rev fewer lets the flaps at 3 m, within 4, take over.
        // At 9 m the revs are out of range, but 6 mph is above the idle speed and the car is seen
        // within 20.
        int stimulus;
        void* source;
    } cases[] = {
        {"a revving car", {Listed(&revving, at, 7, 0, 2, 3000)}, kPedTriggerCarRevs, nullptr},
        {"revs too low: the flaps", {Listed(&revving, at, 7, 0, 2, 2999), Listed(&flapping, at, 3, 0, 0)}, kPedTriggerCarFlaps,
         &flapping},
        {"revving too far: seen instead", {Listed(&revving, at, 9, 0, 6, 5000)}, kPedTriggerCarSeen, &revving},
    };
    for (const auto& c : cases) {
        brain.SetState(kPedStateWalk);
        brain.StopScared();
        finder.listed = c.vehicles;
        ASSERT_TRUE(brain.React()) << c.name;
        EXPECT_EQ(brain.GetStimulusType(), c.stimulus) << c.name;
        EXPECT_EQ(brain.GetStimulusSource(), c.source) << c.name;
    }
}

TEST_F(PedBrain, AReactionPlaysItsModeAtOnceRunningOnOrTurningFirstToFaceTheStimulus) {
    PedAnimType_RegisterBuiltIns();
    qvAnimation runClip, idleClip, turnClip;
    CLuaPedAnimations& animations = type->GetDefinition()->Animations;
    // Both turns share one clip, so the test does not depend on which side the ped turns to. The
    // checks below identify the clips by address.
    for (const auto& [name, clip] : {std::pair{"run", &runClip}, std::pair{"idle", &idleClip},
                                     std::pair{"turn_left", &turnClip}, std::pair{"turn_right", &turnClip}}) {
        CLuaPedAnimationEntry entry;
        entry.anim = name;
        entry.Animation = clip;
        animations.GetOrCreate(name).Entries.push_back(entry);
    }
    CLuaPedModeItem item;
    CLuaPedMode& walk = type->GetDefinition()->Modes.Modes[kPedStateWalk];
    // This flag makes the idle reaction turn to the stimulus first. The run mode goes without it
    // and so plays no turn.
    type->GetDefinition()->Modes.Modes[kPedStateIdle].FaceTarget = true;
    type->GetDefinition()->Scared_FlapsRange = 4.0f;
    CPed* ped = Create();
    CPedBrainRandomWalk& brain = *ped->GetBrain();
    const qvV3 at = *ped->GetNavigationData()->GetPosition();
    int flapping = 0;
    finder.listed = {Listed(&flapping, at, 3, 0, 0)};
    // Empties the queue and returns copies, because each request is taken off as it is read.
    // Draining right before a reaction ensures that what follows in the queue came from that
    // reaction.
    const auto drain = [ped] {
        std::vector<AnimationRequest> out;
        while (AnimationRequest* r = ped->GetAnimationQueue()->Pop()) out.push_back(*r);
        return out;
    };
    // Running away: straight on along the ped's way, 10 ahead, without a turn.
    item.Mode = kPedStateRun;
    walk.Triggers[kPedTriggerCarFlaps].Items = {item};
    brain.SetState(kPedStateWalk);
    drain();
    ASSERT_TRUE(brain.React());
    const qvV3 way = *brain.GetDirection();
    std::vector<AnimationRequest> q = drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].animation, &runClip);
    EXPECT_TRUE(q[0].restart);
    EXPECT_NEAR(q[0].targetPoint.x, at.x + 10.0f * way.x, 1e-5f);
    EXPECT_NEAR(q[0].targetPoint.z, at.z + 10.0f * way.z, 1e-5f);
    // Stopping to stare: a turn towards the flapping car first, then the idle on the spot.
    item.Mode = kPedStateIdle;
    // The list holds a copy of the item, so changing the item's mode above has no effect until it
    // is assigned again.
    walk.Triggers[kPedTriggerCarFlaps].Items = {item};
    brain.StopScared();
    brain.SetState(kPedStateWalk);
    ASSERT_TRUE(brain.React());
    q = drain();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].kind, PED_ANIMATION_TYPE_TURN_AROUND);
    EXPECT_EQ(q[0].faceObject, &flapping);
    // The car stands 3 m along X, so the offset (3, 0, 0) normalises to (1, 0, 0).
    EXPECT_NEAR(q[0].direction.x, 1.0f, 1e-6f) << "towards the car";
    EXPECT_EQ(q[1].animation, &idleClip);
    EXPECT_EQ(q[1].kind, PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY);
}

TEST_F(PedBrain, ASuicidalPedRunsAtTheNearestCarOnlyWhenItsLegsCarryIt) {
    ASSERT_TRUE(manager->AddConditionByName("SUICIDAL"));
    struct Case {
        const char* what;
        const char* prop;  // the kind of prop it rides, or null
        bool runs;
    };
    const Case cases[] = {{"on foot", nullptr, true}, {"in its wheelchair", "wheelchair", false}};
    float x = 5.3f;
    QV::Lump chair("chair");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPed* ped = Create({x, 0.0f, 5.3f});
        // Each ped gets a spot of its own one metre further on, as the earlier one is still in the
        // world.
        x += 1.0f;
        ASSERT_NE(ped, nullptr);
        if (c.prop) ped->GetDynamics()->SetupRiding(*type, ped->GetLump(), {PedPropEntry{c.prop, "", &chair, ""}});
        ped->SetLowLevelState(kPedLowLevelNormal, 0);
        CPedBrainRandomWalk& brain = *ped->GetBrain();
        brain.SetState(kPedStateWalk);
        const qvV3 at = *ped->GetNavigationData()->GetPosition();
        int car = 0;
        // The nearest pointer says which car to run at but cannot be looked into, so the list has
        // to carry the same car with its position.
        finder.listed = {Listed(&car, at, 20, 0, 0)};
        finder.nearest = reinterpret_cast<CVehicle*>(&car);
        bool newTarget = false;
        brain.Think(0, 0, &newTarget);
        EXPECT_EQ(brain.GetState() == kPedStateRun, c.runs);
        if (c.runs) {
            EXPECT_GT(brain.GetTarget()->x, at.x) << "towards the car";
        }
    }
    finder.nearest = nullptr;
    ASSERT_TRUE(manager->RemoveConditionByName("SUICIDAL"));
}

TEST_F(PedBrain, AStandingModeKeepsItsSpotAndAWalkIntoTheEdgeTurnsAway) {
    CLuaPedMode& walk = type->GetDefinition()->Modes.Modes[kPedStateWalk];
    CLuaPedMode& idle = type->GetDefinition()->Modes.Modes[kPedStateIdle];
    // Equal or narrow bounds keep the random step predictable: a walk covers 0.4 to 0.5, the idle
    // exactly nothing.
    walk.Range = qvV2{0.4f, 0.5f};
    idle.Range = qvV2{0.0f, 0.0f};
    idle.SameDirection = true;
    // Near the map's far edge, facing it (the body's Z axis).
    CPed* ped = Create({5.3f, 0.0f, 9.6f});
    CPedBrainRandomWalk& brain = *ped->GetBrain();
    brain.TakeRequestedState();
    INavigationData& navigation = *ped->GetNavigationData();
    const qvV3 spot = *navigation.GetPosition();

    brain.SetState(kPedStateIdle);
    // Points the ped's way opposite to its facing on purpose. If Think left the direction alone,
    // the check on the heading below would fail.
    brain.SetDirection(qvV3{0, 0, -1});
    bool newTarget = false;
    brain.Think(0, 0, &newTarget);
    EXPECT_FALSE(newTarget);
    EXPECT_FLOAT_EQ(brain.GetTarget()->x, spot.x);
    EXPECT_FLOAT_EQ(brain.GetTarget()->z, spot.z);
    EXPECT_NEAR(brain.GetDirection()->z, navigation.GetHeading()->z, 1e-6f) << "sameDirection: the facing it has";

    brain.SetState(kPedStateWalk);
    // From z 9.6 even the shortest step straight ahead would end at z 10.0. The step is refused,
    // and the ped picks a target on the other side of itself and reports it through newTarget.
    brain.Think(0, 0, &newTarget);
    EXPECT_TRUE(newTarget) << "the step over the edge is refused: a new target, turning first";
    EXPECT_LT(brain.GetDirection()->z, 0.0f) << "away from the edge it faced";
    EXPECT_LT(brain.GetTarget()->z, spot.z);
    EXPECT_FLOAT_EQ(navigation.GetPosition()->x, spot.x) << "the cursor stays where the ped stands";

    // In open ground the step goes ahead, at most half a metre.
    CPed* free = Create({5.3f, 0.0f, 3.0f});
    CPedBrainRandomWalk& walker = *free->GetBrain();
    walker.TakeRequestedState();
    walker.SetState(kPedStateWalk);
    // The flag is still true from the step at the edge, so it is lowered before the next ped uses
    // it.
    newTarget = false;
    walker.Think(0, 0, &newTarget);
    EXPECT_FALSE(newTarget);
    const qvV3 from = *free->GetNavigationData()->GetPosition();
    const qvV3 to = *walker.GetTarget();
    const float step = std::sqrt((to.x - from.x) * (to.x - from.x) + (to.z - from.z) * (to.z - from.z));
    EXPECT_GE(step, 0.4f - 1e-5f);
    EXPECT_LE(step, 0.5f + 1e-5f);
    EXPECT_GT(to.z, from.z) << "within the turn range of its facing";
}

// A decal manager that counts the pools it is asked for.
class CountingBlood : public IPedBloodManager {
public:
    void SplatGround(const qvV3&, const qvV3&, float, QV::Lump*, int) override {}
    void SplatAccessory(QV::Lump*, const qvV3&, const qvV3&, float, QV::Lump*, int) override {}
    // Answers true, so the caller takes the pool as started, and records each call, which lets the
    // test count the pools.
    bool StartPool(const qvV3& point, float size, int) override {
        pools.push_back({point.x, size});
        return true;
    }
    bool AddSplatter(const qvV3&, float, float, float, int, bool) override { return true; }
    qvDecal* CreateSmear(ISmearOwner*, int) override { return nullptr; }
    QV::Lump* GetBloodRoot() override { return nullptr; }
    std::vector<std::pair<float, float>> pools;  // x, size
};

class BleedingPedBrain : public PedBrain {
protected:
    // The base fixture obtains the decal manager through this virtual hook. The call must come
    // after construction, as from SetUp, because a base constructor would not reach this override
    // and blood would not exist yet.
    IPedBloodManager* BloodManager() override { return &blood; }
    CountingBlood blood;
};

TEST_F(BleedingPedBrain, AKnockedDownPedGetsUpOnlyOnceItsBodyRestsAndBleedsWhereItFellOnce) {
    CPed* ped = Create();
    CPedBrainRandomWalk& brain = *ped->GetBrain();
    brain.TakeRequestedState();
    brain.SetState(kPedStateWalk);
    // The bare subscript is enough to give the type a get-up mode. Without it the state would have
    // no mode and SetState would leave the ped walking.
    type->GetDefinition()->Modes.Modes[kPedStateGetUp];
    // Lying on its back: the body's Z axis points up, its Y axis along -X.
    QV::Lump* lump = ped->GetLump();
    // The rows are the X, Y and Z axes, then the position. Z is (0, 1, 0), straight up, so it
    // gives no heading on the ground. The Y axis (-1, 0, 0), negated, gives the (1, 0, 0) that the
    // heading check below expects.
    lump->localMatrix = qvM34{{{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, {5.3f, 0.0f, 5.3f}}};
    qvPhysicsObject body{};
    body.frozen = 0;
    EXPECT_TRUE(brain.IsBodyAtRest(lump)) << "a body without physics rests";
    lump->physicsObject = &body;
    EXPECT_FALSE(brain.IsBodyAtRest(lump));
    // While the body moves the update returns 0 and changes nothing, so the ped is asked again
    // each step until it lies still.
    EXPECT_EQ(brain.Update(kPedLowLevelKnockedDown, false, nullptr, 0, 0), 0) << "the body still moves";
    EXPECT_EQ(brain.GetState(), kPedStateWalk);
    body.frozen = 1;
    EXPECT_TRUE(brain.IsBodyAtRest(lump)) << "a frozen body rests";
    EXPECT_EQ(brain.Update(kPedLowLevelKnockedDown, false, nullptr, 0, 0), 3);
    EXPECT_EQ(brain.GetState(), kPedStateGetUp);
    ASSERT_EQ(blood.pools.size(), 1u) << "a pool under the body as it gets up";
    EXPECT_EQ(blood.pools[0].first, 5.3f);
    EXPECT_EQ(blood.pools[0].second, CPedDynamicsInstance::kPoolSize);
    // "StoodUp": the Y axis, negated as the Z axis points up.
    EXPECT_NEAR(ped->GetNavigationData()->GetHeading()->x, 1.0f, 1e-6f);
    EXPECT_TRUE(ped->IsAliveState());
    // A type that dies when it falls over does not get up: the fall kills it.
    type->GetDefinition()->DieWhenFallOver = true;
    // Back to walking, so that a ped getting up against the rule would show as a change of state.
    // The update returns 3 here too, for the fall that kills.
    brain.SetState(kPedStateWalk);
    EXPECT_EQ(brain.Update(kPedLowLevelKnockedDown, false, nullptr, 0, 0), 3);
    EXPECT_EQ(brain.GetState(), kPedStateWalk);
    EXPECT_EQ(ped->GetLowLevelState(), kPedLowLevelDead);
    EXPECT_EQ(blood.pools.size(), 1u) << "a body bleeds one pool however often it falls";
    type->GetDefinition()->DieWhenFallOver = false;
    // The body is a local that ends with this function, while the lump lives on until TearDown.
    // The pointer is cleared so that the lump does not refer to a body that is gone.
    lump->physicsObject = nullptr;
}

}  // namespace ped_brain_test
