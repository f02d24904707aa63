// The physics step and the mechanics clock: ticks on the timer, placement between ticks, pauses,
// free flight, resting and freezing, the kill height, rewinds, the island limits, zero mass.
#include "physics_TestSupport.h"

#include "tests/support/child_process.h"

#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/physics/step/qv_StageHandlers.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace physics_step_test {
using namespace qv_physics_test;

struct Recorder : qvIDynSimpleObjectDelegate {
    std::vector<std::string> calls;
    void OnFrozen(qvPhysicsObject*) override { calls.push_back("frozen"); }
    void OnSentOutOfWorld(qvPhysicsObject*) override { calls.push_back("out"); }
};

std::vector<std::int32_t>& TickTimes() {
    static std::vector<std::int32_t> times;
    return times;
}
void RememberTick() { TickTimes().push_back(qv_Time_GetMechanicsMs()); }

class StepTest : public DrivenPhysicsTest {
protected:
    void SetUp() override {
        DrivenPhysicsTest::SetUp();
        TickTimes().clear();
        qv_Physics_SetIslandPass({});
    }
    void TearDown() override {
        qv_Physics_SetIslandPass({});
        const qvPhysicsTickHooks none = {};
        qv_Physics_SetTickHooks(&none);
        qv_Physics_GetNetworkServices() = {};
        qv_Physics_GetDynamicsServices() = {};
        DrivenPhysicsTest::TearDown();
    }
    // A dynamic body of mass 1 in the default world.
    QV::Lump* Dynamic(std::uint32_t number, std::uint32_t flags = kQvPhysDynamic) {
        QV::Lump* lump = BodyLump(number);
        Body(lump)->mass = 1.0f;
        Body(lump)->inertia = {1.0f, 1.0f, 1.0f};
        EXPECT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, flags), 0);
        return lump;
    }
    // Ticks from the current mechanics time on, one step each.
    static void Ticks(int n) {
        for (int i = 0; i < n; ++i) qv_Physics_Tick(40, qv_Time_GetMechanicsMs() + 40);
    }
};

TEST_F(StepTest, TheClockTicksOnStepBoundariesAtMostTenTimesAFrame) {
    qv_Physics_SetMechanicsTime(81);
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 120);
    qv_Physics_SetMechanicsTime(80);
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 80);

    qvPhysicsTickHooks hooks = {};
    hooks.beforeWorldSteps = RememberTick;
    qv_Physics_SetTickHooks(&hooks);
    qv_clocks_test::FakeReplay frame;
    qv_Time_SetReplayClock(&frame);
    auto at = [&](float seconds) {
        frame.values[QV::IReplayClock::kFrameTime] = seconds;
        frame.values[QV::IReplayClock::kSmoothedStep] = 0.016f;
    };
    at(0.2f);
    qv_Physics_FrameUpdate();
    EXPECT_EQ(TickTimes(), (std::vector<std::int32_t>{120, 160, 200}));
    EXPECT_EQ(qv_Physics_GetLastSteppedTime(), 200);

    TickTimes().clear();
    at(0.215f);  // the next step lies 25 ms ahead of the frame
    qv_Physics_FrameUpdate();
    EXPECT_EQ(TickTimes(), (std::vector<std::int32_t>{240}));
    EXPECT_FLOAT_EQ(qv_Physics_GetDrawOffset(), 0.025f);

    TickTimes().clear();
    at(1.6f);  // far behind: ten steps, then the rest waits for later frames
    qv_Physics_FrameUpdate();
    EXPECT_EQ(TickTimes().size(), 10u);
    qv_Time_SetReplayClock(nullptr);

    qv_Physics_EndFrame(40, false);
    EXPECT_EQ(qv_Physics_GetDrawOffset(), 0.0f);
}

TEST_F(StepTest, LumpsArePlacedBackByTheDrawOffset) {
    QV::Lump* plain = Dynamic(1);
    QV::Lump* smooth = Dynamic(2, kQvPhysDynamic | kQvPhysPlaceBetweenSteps);
    for (QV::Lump* lump : {plain, smooth}) {
        Body(lump)->worldMatrix.m[3][0] = 5.0f;
        Body(lump)->drawVelocity = {10.0f, 0.0f, 0.0f};
    }
    qv_Physics_EndFrame(20, false);
    ASSERT_FLOAT_EQ(qv_Physics_GetDrawOffset(), 0.02f);
    qv_Physics_PlaceLump(plain);
    qv_Physics_PlaceLump(smooth);
    EXPECT_FLOAT_EQ(plain->localMatrix.m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(smooth->localMatrix.m[3][0], 4.8f);
    EXPECT_FLOAT_EQ(smooth->localMatrix.m[0][0], 1.0f);

    // A spinning body is also turned back about its centre of mass.
    Body(smooth)->omegaBefore = {0.0f, 10.0f, 0.0f};
    qv_Physics_PlaceLump(smooth);
    EXPECT_NEAR(smooth->localMatrix.m[0][0], std::cos(0.2f), 1e-5f);
}

TEST_F(StepTest, OnlyLongJumpsOfTheClockArePaused) {
    const std::int32_t before = qv_Time_GetPausedTimeMs();
    EXPECT_FALSE(qv_Physics_AdjustForPause(1000, 1400));
    EXPECT_EQ(qv_Time_GetPausedTimeMs(), before);
    EXPECT_FALSE(qv_Physics_AdjustForPause(1000, 1600));
    EXPECT_EQ(qv_Time_GetPausedTimeMs(), before + 600);
}

TEST_F(StepTest, AFreeBodyFallsUnderAConstantAcceleration) {
    QV::Lump* lump = Dynamic(1, kQvPhysDynamic | kQvPhysAlwaysRunPasses);
    ASSERT_NE(qv_Physics_AddAcceleration(lump, {0.0f, -9.80665f, 0.0f}), nullptr);
    Ticks(25);
    EXPECT_NEAR(Body(lump)->worldMatrix.m[3][1], -9.80665f * 0.04f * 0.04f * 325.0f, 1e-3f);
    EXPECT_NEAR(Body(lump)->velocity.y, -9.80665f, 1e-4f);
    EXPECT_FALSE(Body(lump)->frozen);
    // The tick recorded every body for the replay.
    EXPECT_NE(qv_Physics_GetDynObjectRecordType(), nullptr);
}

TEST_F(StepTest, AHeldMotionlessBodyRestsAndFreezesAtItsFirstCandidateStep) {
    // Held by a joint to the world, without a level contact: no rest count to wait for.
    QV::Lump* lump = Dynamic(1);
    qvPhysicsJoint* held = nullptr;
    qv_Physics_GetOrCreateJoint(lump, nullptr, &held);
    held->type = kQvJointBall;
    Recorder recorder;
    Body(lump)->delegate = &recorder;
    Body(lump)->stepCountdown = 0.0f;
    Ticks(1);
    EXPECT_EQ(Body(lump)->frozen, 1);
    EXPECT_EQ(Body(lump)->freezeTime, qv_Time_GetMechanicsMs());
    EXPECT_FLOAT_EQ(Body(lump)->stepCountdown, 3.0f);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"frozen"});
    Body(lump)->delegate = qv_Physics_DefaultDelegate();
}

TEST_F(StepTest, ABodyTouchingNothingCoastsAndNeverRests) {
    QV::Lump* lump = Dynamic(1);
    Body(lump)->velocity = {0.2f, 0.0f, 0.0f};  // slow enough to be a rest candidate
    Ticks(10);
    EXPECT_FALSE(Body(lump)->frozen);
    EXPECT_EQ(Body(lump)->atRest, 0);
    EXPECT_FLOAT_EQ(Body(lump)->velocity.x, 0.2f);
}

TEST_F(StepTest, ALevelContactMakesABodyWaitForItsRestCount) {
    // The island pass reports a level contact on every pass; the body rests at its third step.
    qv_Physics_SetIslandPass({[](qvPhysicsObject* root, qvPhysicsContact*, qvPhysicsContact*) {
                                  root->contactBits |= kQvContactLevel;
                                  return 0;
                              },
                              nullptr, nullptr, nullptr});
    QV::Lump* lump = Dynamic(1);
    const std::uint8_t counts[] = {5, 4};
    for (std::uint8_t expected : counts) {
        Ticks(1);
        EXPECT_FALSE(Body(lump)->frozen);
        EXPECT_EQ(Body(lump)->restCount, expected);
    }
    Ticks(1);
    EXPECT_TRUE(Body(lump)->frozen);
}

TEST_F(StepTest, ARootBelowTheKillHeightIsParkedOnce) {
    qv_Physics_SetKillHeight(-100.0f);
    // Parking drops the start pose by 1000 only while it is above the kill height minus 500.
    struct Case {
        float start_y;
        float parked_y;
    };
    for (const Case& c : {Case{-200.0f, -1200.0f}, Case{-700.0f, -700.0f}}) {
        SCOPED_TRACE(c.start_y);
        QV::Lump* lump = Dynamic(static_cast<std::uint32_t>(lumps.size() + 1));
        lump->poolIndex = 1;
        Body(lump)->worldMatrix.m[3][1] = c.start_y;
        lump->localMatrix.m[3][1] = c.start_y;
        qv_Physics_ParkOutOfWorld(Body(lump));
        EXPECT_FLOAT_EQ(Body(lump)->worldMatrix.m[3][1], c.parked_y);
        EXPECT_FLOAT_EQ(lump->localMatrix.m[3][1], c.start_y - 1000.0f);
        qv_Physics_RemoveFromWorld(lump, ~0u);
    }

    // In the step: a falling root with a pool entry is parked at the end of the step that takes it
    // below the floor, and left alone afterwards; one without a pool entry never is.
    QV::Lump* pooled = Dynamic(10);
    QV::Lump* loose = Dynamic(11);
    pooled->poolIndex = 1;
    Recorder recorder;
    Body(pooled)->delegate = &recorder;
    for (QV::Lump* lump : {pooled, loose}) {
        Body(lump)->worldMatrix.m[3][1] = -99.99f;
        lump->localMatrix.m[3][1] = -99.99f;
        Body(lump)->velocity = {0.0f, -1.0f, 0.0f};
        Body(lump)->stateFlags2 |= kQvState2NeverRestsThisStep;
    }
    Ticks(1);  // the end pose is below the floor, the start pose is not yet
    EXPECT_FALSE(pooled->poolFlags & kQvLumpOutOfWorld);
    Body(pooled)->stateFlags2 |= kQvState2NeverRestsThisStep;
    Body(loose)->stateFlags2 |= kQvState2NeverRestsThisStep;
    Ticks(1);
    EXPECT_TRUE(pooled->poolFlags & kQvLumpOutOfWorld);
    EXPECT_TRUE(Body(pooled)->frozen);
    EXPECT_LT(pooled->localMatrix.m[3][1], -1000.0f);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"out"});
    EXPECT_FALSE(loose->poolFlags & kQvLumpOutOfWorld);
    EXPECT_LT(Body(loose)->worldMatrix.m[3][1], -100.0f);

    const float y = pooled->localMatrix.m[3][1];
    Ticks(2);
    EXPECT_FLOAT_EQ(pooled->localMatrix.m[3][1], y);
    EXPECT_EQ(recorder.calls.size(), 1u);
    Body(pooled)->delegate = qv_Physics_DefaultDelegate();
    qv_Physics_SetKillHeight(-3.4028235e38f);
}

struct RewindLog {
    static inline std::vector<std::vector<std::int32_t>> calls;
    static void Step(std::int32_t t, std::int32_t n, std::int32_t i) { calls.push_back({7, t, n, i}); }
    static void After(std::int32_t a, std::int32_t b, std::int32_t c) { calls.push_back({6, a, b, c}); }
};

TEST_F(StepTest, ARewindWalksBackStepByStepAndRestoresTheNewestStoredState) {
    RewindLog::calls.clear();
    qvPhysicsTickHooks hooks = {};
    hooks.rewoundStep = RewindLog::Step;
    hooks.afterRewind = RewindLog::After;
    qv_Physics_SetTickHooks(&hooks);
    EXPECT_EQ(qv_Physics_Rewind(400, 3), 0);
    const std::vector<std::vector<std::int32_t>> expected = {
        {7, 360, 3, 0}, {7, 320, 3, 1}, {7, 280, 3, 2}, {6, 280, 400, -1}};
    EXPECT_EQ(RewindLog::calls, expected);

    // With states stored for 320 ms, the rewind lands there: two steps back.
    qv_Physics_GetDynamicsServices().restoreStates = [](std::int32_t t) { return t == 320; };
    EXPECT_EQ(qv_Physics_Rewind(400, 3), 2);
}

TEST_F(StepTest, ANetworkRewindReRunsTheTicksInResimulation) {
    static std::vector<std::pair<std::int32_t, int>> reruns;
    static int mode_in_resync = -1;
    reruns.clear();
    qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    net.sessionState = [] { return 3; };
    net.oldestChangedStep = [] { return std::int32_t{2}; };
    net.resynchronise = [](std::int32_t rewound) {
        mode_in_resync = qv_Physics_GetResimulationMode();
        return rewound;
    };
    qvDynamicsServices& dyn = qv_Physics_GetDynamicsServices();
    dyn.restoreStates = [](std::int32_t) { return true; };
    dyn.storeStates = [](std::int32_t) {};
    qvPhysicsTickHooks hooks = {};
    hooks.beforeWorldSteps = [] { reruns.emplace_back(qv_Time_GetMechanicsMs(), qv_Physics_GetResimulationMode()); };
    qv_Physics_SetTickHooks(&hooks);

    qv_Physics_SetMechanicsTime(400);
    qv_Physics_BeginFrame(40, 400);
    EXPECT_EQ(mode_in_resync, 2);
    EXPECT_EQ(reruns, (std::vector<std::pair<std::int32_t, int>>{{360, 1}, {400, 1}}));
    EXPECT_EQ(qv_Physics_GetResimulationMode(), 0);
}

TEST_F(StepTest, AnIslandStopsAtItsPassLimitAndGhostsTheLighterBody) {
    static int solves = 0;
    static qvPhysicsObject* heavy = nullptr;
    static qvPhysicsObject* light = nullptr;
    solves = 0;
    QV::Lump* a = Dynamic(1);
    QV::Lump* b = Dynamic(2);
    heavy = Body(a);
    light = Body(b);
    Body(b)->mass = 0.5f;
    for (QV::Lump* lump : {a, b}) Body(lump)->stateFlags2 |= kQvState2NeverRestsThisStep;
    qv_Physics_SetIslandPass({[](qvPhysicsObject*, qvPhysicsContact*, qvPhysicsContact*) {
                                  ++solves;
                                  return 1;  // never clean
                              },
                              [](qvPhysicsObject*, qvPhysicsContact* rows, int) {
                                  rows[0] = qvPhysicsContact{};
                                  rows[0].bodyA = heavy;
                                  rows[0].bodyB = light;
                                  return 1;
                              },
                              nullptr, nullptr});
    Ticks(1);
    // Each island runs at most 9 passes since its budget started; both roots form islands.
    EXPECT_EQ(solves, 2 * (kQvIslandPassLimit + 1));
    EXPECT_TRUE(light->stateFlags & kQvStateGhost);  // kept for the next step too
    EXPECT_FALSE(heavy->stateFlags & kQvStateGhost);
}

// An island that keeps growing (each pass merges more bodies into it, restarting its budget) is not cut at
// 50 passes: growth is progress, and bodies it had not reached yet would go unsolved for the step. Passes
// that do not grow it still count.
TEST_F(StepTest, PassesThatGrowTheIslandDoNotCountAgainstItsRuns) {
    static int solves = 0;
    static int growing = 0;
    solves = 0;
    QV::Lump* lump = Dynamic(1);
    Body(lump)->stateFlags2 |= kQvState2NeverRestsThisStep;
    for (const int grows : {70, 0}) {
        solves = 0;
        growing = grows;
        qv_Physics_SetIslandPass({[](qvPhysicsObject*, qvPhysicsContact*, qvPhysicsContact*) {
                                      qvPhysicsStepContext& c = qv_Physics_GetStepContext();
                                      ++solves;
                                      if (solves <= growing) c.passMark = c.passCounter;  // merged more bodies
                                      return 1;
                                  },
                                  nullptr, nullptr, nullptr});
        Ticks(1);
        // After the last growth the budget of passes since its restart still applies.
        EXPECT_EQ(solves, growing > 0 ? growing + kQvIslandPassLimit : kQvIslandPassLimit + 1) << grows;
    }
}

void StepAMasslessBody(QV::Lump* lump) {
    qvPhysicsObject* body = lump->physicsObject;
    static int code = 0;
    static std::string text = "?";
    qv_SetContinueAfterError(true);
    qv_Physics_SetErrorHook([](int c, const char* m) {
        code = c;
        text = m ? m : "(null)";
    });
    body->mass = 0.0f;
    body->velocity = {1.0f, 0.0f, 0.0f};
    body->stateFlags2 |= kQvState2NeverRestsThisStep;
    qv_Physics_Tick(40, 40);
    const qvM34& m = body->worldMatrix;
    bool finite = true;
    for (const auto& row : m.m) {
        for (float v : row) finite = finite && std::isfinite(v);
    }
    EXPECT_EQ(code, kQvPhysErrZeroMass);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(finite) << "the world matrix holds a value that is not finite";
    EXPECT_EQ(body->inverseMass, 0.0f);
    EXPECT_EQ(body->inverseInertia.x, 0.0f);
}

TEST_F(StepTest, ZeroMassIsReportedAndTheBodyIsImmovableForTheStep) {
    QV::Lump* lump = Dynamic(1);
    QV_RUN_IN_CHILD({ StepAMasslessBody(lump); });
}

TEST_F(StepTest, AddedAndDetachedBodiesDuringAStep) {
    // A body added while the step runs is prepared at once and queued for re-solving.
    static QV::Lump* late = nullptr;
    late = BodyLump(9);
    Body(late)->mass = 1.0f;
    Body(late)->inertia = {1.0f, 1.0f, 1.0f};
    QV::Lump* first = Dynamic(1);
    Body(first)->stateFlags2 |= kQvState2NeverRestsThisStep;
    qvPhysicsStepHooks hooks = {};
    hooks.afterIslands = [] {
        qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), late, nullptr, nullptr, kQvPhysDynamic);
        EXPECT_EQ(late->physicsObject->stepOwner, late->physicsObject);
        EXPECT_EQ(late->physicsObject->resolveQueued, 1);
    };
    qv_Physics_SetStepHooks(&hooks);
    Ticks(1);
    const qvPhysicsStepHooks none = {};
    qv_Physics_SetStepHooks(&none);
    EXPECT_EQ(Body(late)->world, world);

    // A queued child lump is cut loose after the step and goes on as a free body.
    QV::Lump* parent = Dynamic(2);
    QV::Lump* child = BodyLump(3);
    Body(child)->mass = 1.0f;
    ASSERT_EQ(qv_Physics_AttachChild(parent, child, nullptr, nullptr, kQvPhysDynamic, -1), 0);
    qv_Physics_QueueDetach(child);
    Ticks(1);
    EXPECT_EQ(Body(child)->parentLump, nullptr);
    EXPECT_EQ(Body(child)->world, world);
    EXPECT_NE(Body(child)->flags & kQvPhysDynamic, 0u);
}

TEST_F(StepTest, BadStepLengthsAndNestedStepsAreRefused) {
    for (float refused : {0.0f, -0.04f, 1.5f}) {
        EXPECT_EQ(qv_Physics_SetStepLength(refused), 0);
        EXPECT_EQ(qv_Time_GetMechanicsStepMs(), 40);
    }
    ASSERT_EQ(qv_Physics_SetStepLength(0.05f), 0);
    EXPECT_EQ(qv_Time_GetMechanicsStepMs(), 50);
    EXPECT_EQ(qv_MechanicsTimer_Get()->period, 50);
    ASSERT_EQ(qv_Physics_SetStepLength(0.04f), 0);

    // A world step started from a hook of a running step does nothing.
    QV::Lump* lump = Dynamic(1);
    Body(lump)->velocity = {1.0f, 0.0f, 0.0f};
    Body(lump)->stateFlags2 |= kQvState2NeverRestsThisStep;
    static std::int32_t counter_inside = 0;
    qvPhysicsStepHooks hooks = {};
    hooks.afterIslands = [] {
        const std::int32_t before = qv_Physics_GetStepContext().stepCounter;
        qv_Physics_StepWorld(qv_Physics_GetDefaultWorld());
        counter_inside = qv_Physics_GetStepContext().stepCounter - before;
    };
    qv_Physics_SetStepHooks(&hooks);
    Ticks(1);
    const qvPhysicsStepHooks none = {};
    qv_Physics_SetStepHooks(&none);
    EXPECT_EQ(counter_inside, 0);
    EXPECT_NEAR(Body(lump)->worldMatrix.m[3][0], 0.04f, 1e-6f);  // moved once, not twice
}

TEST_F(StepTest, HandlerListsRunAtTheirPointsUntilDone) {
    struct Counting : qvDynStageHandler {
        std::vector<int> stages;
        int until = 2;
        bool Run(void*, int stage) override {
            stages.push_back(stage);
            return static_cast<int>(stages.size()) >= until;
        }
    };
    Counting early, flushed;
    ASSERT_NE(qv_DynCallbackList_Add(&early, nullptr, 0), nullptr);
    ASSERT_NE(qv_DynCallbackList_Add(&flushed, nullptr, 3), nullptr);
    EXPECT_EQ(qv_DynCallbackList_Add(&early, nullptr, 4), nullptr);
    Ticks(3);
    EXPECT_EQ(early.stages, (std::vector<int>{0, 0}));  // done at its second run, then gone
    EXPECT_TRUE(flushed.stages.empty());
    qv_DynCallbacks_Flush();
    qv_DynCallbacks_Flush();
    qv_DynCallbacks_Flush();
    EXPECT_EQ(flushed.stages, (std::vector<int>{3, 3}));
    EXPECT_EQ(qv_DynCallbackList_Get(0)->first, nullptr);
}

TEST_F(StepTest, TheActiveListIsSortedByXThenZThenLumpNumber) {
    QV::Lump* a = Dynamic(3);
    QV::Lump* b = Dynamic(1);
    QV::Lump* c = Dynamic(2);
    QV::Lump* d = Dynamic(4);
    Body(a)->worldMatrix.m[3][0] = 2.0f;
    Body(d)->worldMatrix.m[3][0] = -1.0f;
    Body(c)->worldMatrix.m[3][2] = -5.0f;
    qv_Physics_SortList(&world->active);
    std::vector<qvPhysicsObject*> order;
    for (qvPhysicsObject* body = world->active; body; body = body->activeNext) order.push_back(body);
    EXPECT_EQ(order, (std::vector<qvPhysicsObject*>{Body(d), Body(c), Body(b), Body(a)}));
    EXPECT_EQ(world->active->activePrev, nullptr);

    Body(d)->worldMatrix.m[3][0] = 10.0f;  // one body moved: it alone is re-sorted
    qv_Physics_ResortBody(Body(d), &world->active);
    EXPECT_EQ(world->active, Body(c));
    EXPECT_EQ(Body(a)->activeNext, Body(d));
}

}  // namespace physics_step_test

namespace physics_step_test {

// A body recorded at x = 0, 10, 20, ... 90 over ten live frames, played back from the fifth frame.
class LookAheadTest : public StepTest {
protected:
    void SetUp() override {
        StepTest::SetUp();
        body = Dynamic(1);
        Body(body)->centreOfMass = {0.0f, 1.0f, 0.0f};
        ASSERT_NE(qv_Physics_GetDynObjectRecordType(), nullptr);
        for (int i = 0; i < 10; ++i) {
            Body(body)->worldMatrix = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10.0f * static_cast<float>(i), 0, 0}}};
            RecordBody();
            LiveFrame(100);
        }
    }
    void TearDown() override {
        qv_AR_StopPlayback();
        StepTest::TearDown();
    }
    void RecordBody() {
        unsigned char record[44] = {};
        const qvPackedPlacement placement = qv_M34_Pack20(Body(body)->worldMatrix);
        std::memcpy(record, &placement, sizeof placement);
        ASSERT_EQ(qv_AR_RecordEvent(qv_Physics_GetDynObjectRecordType(), body, record), 0);
    }
    QV::Lump* body = nullptr;
};

TEST_F(LookAheadTest, TheLookAheadFollowsTheRecordingWhileTheBodyStaysNear) {
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_Step(-5);
    ASSERT_EQ(qv_AR_SetSpeed(1.0f), 1.0f);
    const std::int32_t now = qv_Time_GetFrameTimeMs();
    struct Case {
        const char* what;
        float radius, start, window;
        float x;  // the position found (its centre of mass, one above the recorded placement)
        bool later;
    };
    const Case cases[] = {
        {"the last state within 25 m of x = 60", 25.0f, 0.0f, 5.0f, 80.0f, true},
        {"everything within reach: the newest state", 1000.0f, 0.0f, 5.0f, 90.0f, true},
        {"a second back the body lay outside: nothing kept", 25.0f, -1.0f, 5.0f, 90.0f, false},
        {"a short window stops after the next frame", 1000.0f, 0.0f, 0.15f, 60.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvV3 position{};
        std::int32_t time = 0;
        qv_AR_LastPositionWithin(c.radius * c.radius, Body(body), qvV3{60, 1, 0}, c.start, c.window, &position, &time);
        EXPECT_FLOAT_EQ(position.x, c.x);
        EXPECT_FLOAT_EQ(position.y, 1.0f);
        if (c.later) {
            EXPECT_GT(time, now);
        } else {
            EXPECT_EQ(time, now);
        }
    }
    // Backward, the start moves the other way (here into the newest frames) and the walk runs back.
    ASSERT_EQ(qv_AR_SetSpeed(-1.0f), -1.0f);
    qvV3 position{};
    std::int32_t time = 0;
    qv_AR_LastPositionWithin(1000.0f * 1000.0f, Body(body), qvV3{60, 1, 0}, -1.0f, 0.25f, &position, &time);
    EXPECT_LT(position.x, 90.0f);
    EXPECT_GT(position.x, 60.0f);
    EXPECT_GT(time, now);
}

TEST_F(LookAheadTest, WithoutAReplayTheLookAheadIsWhereTheBodyIsNow) {
    qvV3 position{};
    std::int32_t time = -1;
    qv_AR_LastPositionWithin(1e6f, Body(body), qvV3{}, 0.0f, 5.0f, &position, &time);
    EXPECT_FLOAT_EQ(position.x, 90.0f);
    EXPECT_FLOAT_EQ(position.y, 1.0f);
    EXPECT_EQ(time, qv_Time_GetFrameTimeMs());
    qv_AR_LastPositionWithin(1e6f, nullptr, qvV3{3, 4, 5}, 0.0f, 5.0f, &position, nullptr);
    EXPECT_FLOAT_EQ(position.z, 5.0f);
}

}  // namespace physics_step_test
