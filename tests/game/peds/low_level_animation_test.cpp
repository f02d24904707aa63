// The low-level animation: rates, request kinds, turns and targets, overrun, refused moves, the ground,
// on-frame actions, knocked-down and dead peds, state records and dead frames, and the ped's wiring.
#include "game/peds/animation/CLowLevelAnimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_AnimationPlayback.h"
#include "engine/content/skin/qv_SkinFlags.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/navigation/qv_NavQuery.h"
#include "game/ai/navigation/CNavigationData.h"
#include "game/peds/animation/CAnimationQueue.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/animation/PedAnimReplayRecords.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/peds/ped/PedSync.h"
#include "tests/engine/content/skin/skin_fixtures.h"
#include "tests/game/core/current_race_double.h"
#include "tests/engine/navigation/navigation_fixtures.h"
#include "tests/game/peds/ped_world.h"
#include "tests/support/system/log_capture.h"

namespace {

using namespace qv_skin_test;

constexpr float kPi = 3.14159265f;
// Inside a triangle of the grid, off its edges.
constexpr qvV3 kStart{0.37f, 0.0f, 0.29f};

// A navigation data that refuses every move with a chosen code while asked to.
class RefusingNavigation : public CNavigationData {
public:
    using CNavigationData::CNavigationData;
    // While refuseWith holds kQvNavMove_Stayed the real navigation does the move, so that code
    // doubles as the off switch. With another code the base class is not called at all: the kept
    // position stays where it was, and the caller gets false and the code. The result pointer may
    // be null.
    bool Move(const qvV3& point, int mode, bool testObstacles, int* result) override {
        if (refuseWith == kQvNavMove_Stayed) return CNavigationData::Move(point, mode, testObstacles, result);
        if (result) *result = refuseWith;
        return false;
    }
    int refuseWith = kQvNavMove_Stayed;
};

// A quaternion holds half the angle: 90 degrees gives (0, 0.707, 0, 0.707).
qvQuat TurnY(float degrees) {
    const float half = degrees * 0.5f * kPi / 180.0f;
    return {0, std::sin(half), 0, std::cos(half)};
}

// A clip of two tracks holding the spine at a turn about Z; frames at 25 per second.
ClipPtr Held(float spineDegrees, int frames) {
    // All frames are the same pose, so what the spine shows does not depend on the clip's time. A
    // blend test can therefore read the weight straight from the angle.
    std::vector<std::vector<qvQuat>> rows(static_cast<std::size_t>(frames), {Identity(), TurnZ(spineDegrees)});
    return MakeClip({"root", "spine"}, rows);
}

// The clip with root motion: per frame a travel along Z at speed and a turn about Y of turnPerFrame degrees.
ClipPtr Moving(float speed, float turnPerFrame, int frames = 26) {
    // Frame i lies i / 25 seconds in, so 26 frames span 25 intervals, which is one second. At
    // speed 1 the last frame has travelled 1 m, and at 5 degrees a frame it has turned 125. Speed
    // 0 still fills both root motion arrays, so Moving(0, 0) is a clip with root motion that goes
    // nowhere, unlike Held.
    ClipPtr clip = Held(0.0f, frames);
    for (int i = 0; i < frames; ++i) {
        clip->rootMotionPositions.push_back({0, 0, speed * static_cast<float>(i) / 25.0f});
        clip->rootMotionRotations.push_back(TurnY(turnPerFrame * static_cast<float>(i)));
    }
    return clip;
}

float AngleBetween(const qvQuat& a, const qvQuat& b) {
    // A quaternion and its negative are the same turn, hence the absolute value. Rounding can lift
    // the dot a little above 1, where acos would give NaN, hence the clamp. Identity against a 90
    // degree turn: the dot is 0.707, acos gives 45 degrees, and doubling gives 90.
    const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0f * std::acos(std::min(dot, 1.0f)) * 180.0f / kPi;
}

// The fixture holds one ped's worth of objects: ground, navigation, skinned lump, prototype, the
// stepped copy and its queue. Tests with several cases call TearDown and SetUp themselves between
// cases, and the framework calls them once more round the whole test. Both must therefore leave
// the members fit for another Build.
class LowLevelAnimationTest : public qv_nav_test::NavTest {
protected:
    void SetUp() override {
        NavTest::SetUp();
        // The mechanics clock stands at 1000 until a test moves it. The Step helper passes its
        // milliseconds as an argument and does not set this clock, so start times and rate stamps
        // can be worked out from 1000.
        qv_Time_SetMechanicsMs(1000);
        manager = std::make_unique<CPedManager>(nullptr, "");
    }
    // A 10 x 10 ground round the origin (turned by groundMatrix), a skinned ped at start on it, and its copy
    // of a prototype made for definition.
    void Build(const qvV3& start, const qvM34& groundMatrix = qv_test::At(0, 0, 0),
               const CPedTypeDefinition* definition = nullptr) {
        world = std::make_unique<qv_nav_test::NavWorld>();
        world->Add("ground", qv_nav_test::Grid(-5, -5, 10, 10, 0), nullptr, groundMatrix);
        map = qv_nav_test::BuildMap(*world);
        // A failed ASSERT leaves just this helper, not the test that called it, because gtest
        // implements it as a return.
        ASSERT_TRUE(map);
        mesh = MakeMesh("body", {{"root", -1, {0, 1, 0}}, {"spine", 0, {0, 1.5f, 0}}});
        lump = new QV::Lump("ped");
        lump->SetPosition(start);
        skin = AttachSkinned(lump, mesh.get());
        // The navigation works on the same lump that the animation moves, so the lump and its skin
        // have to exist first.
        navigation = std::make_unique<RefusingNavigation>(map.get(), lump);
        navigation->SetRadius(0.3f);
        ASSERT_TRUE(navigation->Place(start, false));
        // Placing may shift the point onto the mesh. Copying the result back makes the lump and
        // the navigation agree before the first step.
        lump->SetPosition(*navigation->GetPosition());
        prototype = std::make_unique<CLowLevelAnimation>(lump, definition);
        // The tests step the copy and keep the prototype as the untouched original, as the ped
        // type does for its peds. The copy is a raw pointer that TearDown gives back with Release.
        animation = prototype->CreateCopy(lump, nullptr);
        animation->SetManager(manager.get());
        curve = CPedCurve_Create();
        animation->SetCurve(curve);
        // The queue is a member held by value, so this address stays good from one Build to the
        // next. The other pointers here have to be set anew each time.
        components.queue = &queue;
        components.navigation = navigation.get();
        components.lowLevel = animation;
    }
    void TearDown() override {
        // The copy goes first, while the prototype, the curve, the navigation and the lump it was
        // given still exist. The lump goes before its mesh. Resetting the pointers to null lets
        // TearDown run again without a second release.
        if (animation) animation->Release();
        animation = nullptr;
        prototype.reset();
        if (curve) curve->Release();
        curve = nullptr;
        navigation.reset();
        delete lump;
        lump = nullptr;
        skin = nullptr;
        mesh.reset();
        map.reset();
        world.reset();
        // Clear drops the unread requests but keeps the current one, so a fresh queue is assigned
        // as well. Without that the next case would start with a current request left from this
        // one.
        queue.Clear();
        queue = CAnimationQueue();
        components = PedComponents{};
        manager.reset();
        qv_Time_SetMechanicsMs(0);
        NavTest::TearDown();
    }

    // Pushes a request; change (may be null) edits it first.
    void Push(PedAnimationKind kind, const qvAnimation* clip, const qvV3& target = {0, 0, 100}, float blendTime = 0.0f,
              std::uint32_t flags = kPedAnimFlagLooping, const std::function<void(AnimationRequest&)>& change = nullptr) {
        AnimationRequest request;
        request.kind = kind;
        request.animation = const_cast<qvAnimation*>(clip);
        request.targetPoint = target;
        request.direction = {0, 0, 1};
        request.blendTime = blendTime;
        request.flags = flags;
        if (change) change(request);
        queue.Push(request);
    }
    std::uint32_t Step(std::int32_t ms, bool pushed = false, std::int32_t lowLevelState = kPedLowLevelNormal) {
        // The events are cleared before each step, so the member describes the latest step alone.
        // A test that waits for an event over several steps has to collect it inside its loop.
        events = 0;
        return animation->Step(&components, lowLevelState, 0, 0, ms, &events, pushed);
    }
    qvV3 Position() const { return {lump->localMatrix.m[3][0], lump->localMatrix.m[3][1], lump->localMatrix.m[3][2]}; }
    qvQuat SpinePose() {
        // A step can leave its pose pending on the skin. Applying it first makes the bones
        // current; bone 1 is the spine, the second entry of the mesh made in Build.
        qv_Animation_ApplyPendingPose(lump, mesh.get());
        return skin->pose[1].rotation;
    }

    std::unique_ptr<CPedManager> manager;
    std::unique_ptr<qv_nav_test::NavWorld> world;
    qv_nav_test::MapPtr map;
    ModelPtr mesh;
    // The fixture owns the lump and deletes it in TearDown. The skin hangs on the lump and is not
    // deleted separately, just forgotten afterwards.
    QV::Lump* lump = nullptr;
    QV::SkinnedModel* skin = nullptr;
    std::unique_ptr<RefusingNavigation> navigation;
    std::unique_ptr<CLowLevelAnimation> prototype;
    CLowLevelAnimation* animation = nullptr;
    QV::Spline* curve = nullptr;
    CAnimationQueue queue;
    PedComponents components;
    std::uint32_t events = 0;
};

// Each case starts the clip at the normal rate, adds one condition and then steps 1000 ms. The
// animation should advance by 1000 times the rate: 3 for TURBO, 0.3 for SLOWMO, 0 for FROZEN.
TEST_F(LowLevelAnimationTest, ConditionsSetTheRateOfTheAnimationTime) {
    ClipPtr walk = Moving(0.0f, 0.0f);
    struct Case {
        const char* condition;
        std::int32_t advance;
    } cases[] = {{nullptr, 1000}, {"TURBO", 3000}, {"SLOWMO", 300}, {"FROZEN", 0}};
    for (const Case& c : cases) {
        Build(kStart);
        Push(PED_ANIMATION_TYPE_ANIMATION, walk.get());
        ASSERT_EQ(Step(40), PED_LLAS_ANIMATING);
        if (c.condition) {
            ASSERT_TRUE(manager->AddConditionByName(c.condition));
        }
        // The clip lasts one second and loops, so the elapsed time alone would fall back at each
        // wrap. The overrun holds the seconds that wrapped off. Added together they keep growing:
        // 1200 ms into the clip reads as 200 elapsed and 1.0 overrun. Adding 0.5 rounds the
        // overrun to the nearest millisecond instead of cutting it.
        const std::int32_t before = animation->GetElapsed() + static_cast<std::int32_t>(animation->GetOverrun() * 1000.0f + 0.5f);
        Step(1000);
        const std::int32_t after = animation->GetElapsed() + static_cast<std::int32_t>(animation->GetOverrun() * 1000.0f + 0.5f);
        EXPECT_NEAR(after - before, c.advance, 1) << (c.condition ? c.condition : "none");
        manager->RemoveAllConditions();
        TearDown();
        SetUp();
    }
}

TEST_F(LowLevelAnimationTest, ARateChangeFoldsTheTimeSoFarIntoTheAccumulator) {
    Build(kStart);
    ClipPtr walk = Moving(0.0f, 0.0f);
    Push(PED_ANIMATION_TYPE_ANIMATION, walk.get());
    Step(40);
    // The stamp is put at 1000 with nothing banked, so the sum to come is known. By 1500 the old
    // rate of 1 has earned (1500 - 1000) * 1 = 500 ms. The fold has to use the old rate: with the
    // new 0.3 it would bank 150 and the pose would jump back.
    animation->SetTimeStamp(1000, 0);
    qv_Time_SetMechanicsMs(1500);
    ASSERT_TRUE(manager->AddConditionByName("SLOWMO"));
    Step(40);
    EXPECT_FLOAT_EQ(animation->GetRate(), 0.3f);
    EXPECT_EQ(animation->GetRateAccumulator(), 500);
    EXPECT_EQ(animation->GetRateStamp(), 1500);
}

TEST_F(LowLevelAnimationTest, APushedRequestIsAbortedWhenThePushEndsUnlessFrozen) {
    for (bool frozen : {true, false}) {
        Build(kStart);
        ClipPtr walk = Moving(0.0f, 0.0f);
        Push(PED_ANIMATION_TYPE_ANIMATION, walk.get());
        // The push is an argument of the step, and the animation remembers it as a mark. The abort
        // comes from comparing the two: marked before, not pushed now. A FROZEN ped skips this and
        // keeps its request.
        Step(40, true);
        EXPECT_TRUE(animation->IsPushedMarked());
        if (frozen) {
            ASSERT_TRUE(manager->AddConditionByName("FROZEN"));
        }
        EXPECT_EQ(Step(40, false), frozen ? PED_LLAS_ANIMATING : PED_LLAS_ABORTED) << frozen;
        manager->RemoveAllConditions();
        TearDown();
        SetUp();
    }
}

TEST_F(LowLevelAnimationTest, BlendsWeighTheirSourcesByTheTimeIntoTheBlend) {
    Build(kStart);
    ClipPtr straight = Held(0.0f, 26);
    ClipPtr bent = Held(90.0f, 26);
    // Out of physics with no blend time: the animation at full weight at once.
    Push(PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP, bent.get(), {0, 0, 100}, 0.0f, 0);
    EXPECT_EQ(Step(40), PED_LLAS_ANIMATING);
    // Both bits must be present, so the masked value is compared with the full mask; a plain truth
    // test would pass with one of them.
    EXPECT_EQ(events & (kPedAnimEventPhysicsBlend | kPedAnimEventNewRequest), kPedAnimEventPhysicsBlend | kPedAnimEventNewRequest);
    EXPECT_LT(AngleBetween(SpinePose(), TurnZ(90.0f)), 0.5f);
    // From the previous animation over 0.5 s: half-way the previous one weighs one half.
    Push(PED_ANIMATION_TYPE_ANIMATION, straight.get());
    // Pushing alone does not interrupt a looping request. Abort ends the current one, so the next
    // step retires it and takes the pushed one from the queue. The tests below use this push,
    // abort, step order whenever they change animations midway.
    animation->Abort();
    // This step makes the straight clip the current animation, which the next request then blends
    // from as the previous one.
    Step(40);
    Push(PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY, bent.get(), {0, 0, 100}, 0.5f, 0);
    animation->Abort();
    // 250 ms into a blend of 0.5 s gives weight 250 / 500 = 0.5. Both clips turn the spine about
    // Z, so half of 0 and half of 90 degrees is 45.
    Step(250);
    EXPECT_TRUE(events & kPedAnimEventPreviousBlend);
    EXPECT_LT(AngleBetween(SpinePose(), TurnZ(45.0f)), 0.5f);
}

// A SNLERP blend out of a rag-doll lays the lump down by the animation's first root height as it turns it
// to the request's direction; a NOSNLERP blend leaves the lump as the rag-doll had it.
class PhysicsBlendHeightTest : public LowLevelAnimationTest, public testing::WithParamInterface<PedAnimationKind> {};

TEST_P(PhysicsBlendHeightTest, APhysicsBlendLaysTheLumpDownByTheFirstRootHeight) {
    const PedAnimationKind kind = GetParam();
    Build(kStart);
    ClipPtr up = Held(0.0f, 26);
    // Each frame gets the same root height of 0.3, which makes the expected drop exactly 0.3 for
    // the SNLERP kind.
    for (qvV3& root : up->rootTranslations) root.y = 0.3f;
    const float before = Position().y;
    Push(kind, up.get(), {0, 0, 100}, 0.5f, 0);
    Step(40);
    const float lowered = kind == PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP ? 0.3f : 0.0f;
    // The record's entry matrix is read because it holds the lump's place at the request's start.
    // From a height of h it must be h - 0.3 for SNLERP and h for NOSNLERP.
    EXPECT_NEAR(animation->GetCurrentRecord().entryMatrix.m[3][1], before - lowered, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PhysicsBlendHeightTest,
                         testing::Values(PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP, PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_NOSNLERP));

TEST_F(LowLevelAnimationTest, RetiringAStationaryRequestKeepsItsLastFrame) {
    Build(kStart);
    ClipPtr thirty = Held(10.0f, 30);
    Push(PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY, thirty.get(), {0, 0, 100}, 0.0f, 0);
    int steps = 0;
    // Thirty frames span 29 intervals, or 1160 ms, which is 29 steps of 40 ms. The limit of 100
    // stops the test from hanging should the request not finish.
    while (Step(40) == PED_LLAS_ANIMATING && ++steps < 100) {
    }
    ASSERT_EQ(animation->GetState(), PED_LLAS_FINISHED);
    EXPECT_TRUE(events & kPedAnimEventStationaryEnded);
    // The queue is empty: the next step retires the request and finds nothing to play.
    EXPECT_EQ(Step(40), PED_LLAS_FINISHED);
    // An exact comparison: no other event may come with this one, so the end of the stationary
    // request is not reported a second time.
    EXPECT_EQ(events, kPedAnimEventNothingToPlay);
    // Frames count from 0, so the last of thirty is 29. Later blends from the previous animation
    // need this frame to start from.
    EXPECT_EQ(animation->GetPreviousFrame(), 29);
}

TEST_F(LowLevelAnimationTest, RepeatingTheAnimationGoesOnUnlessRestarted) {
    ClipPtr walk = Moving(0.0f, 0.0f);
    for (bool restart : {false, true}) {
        Build(kStart);
        Push(PED_ANIMATION_TYPE_ANIMATION, walk.get());
        Step(400);
        Push(PED_ANIMATION_TYPE_ANIMATION, walk.get(), {0, 0, 100}, 0.0f, kPedAnimFlagLooping,
             [&](AnimationRequest& r) { r.restart = restart; });
        // The current request is ended and the new one brings the same clip. Without restart the
        // clip's time carries on: 400 + 100 = 500. With restart it is attached again and counts
        // from 0, giving 100.
        animation->Abort();
        Step(100);
        EXPECT_EQ(animation->GetElapsed(), restart ? 100 : 500) << restart;
        EXPECT_EQ((events & kPedAnimEventAttached) != 0, restart);
        TearDown();
        SetUp();
    }
}

TEST_F(LowLevelAnimationTest, ARepeatedAnimationTurnsItsTravelAxisAtTheNewTarget) {
    for (bool climbs : {false, true}) {
        Build(kStart);
        // A climb's root rises more than it goes forward: it travels along its X axis.
        ClipPtr clip = Moving(0.0f, 0.0f);
        if (climbs) {
            // The root climbs 0.1 per frame, so 2.5 by frame 25, while the clip's forward travel
            // is 0. That is what makes it count as a climb.
            for (std::size_t f = 0; f < clip->rootTranslations.size(); ++f) clip->rootTranslations[f].y = 0.1f * static_cast<float>(f);
        }
        Push(PED_ANIMATION_TYPE_ANIMATION, clip.get());
        Step(400);
        // The target lies 3 m along world X from the start, so an axis that points at it has an X
        // component of 1.
        const qvV3 target{kStart.x + 3.0f, 0, kStart.z};
        Push(PED_ANIMATION_TYPE_ANIMATION, clip.get(), target);
        animation->Abort();
        Step(40);
        // Matrix rows are the lump's axes: row 0 is its X axis, which a climb points at the
        // target, and row 2 its Z axis, which a walk does. Row 1, the up axis, must stay vertical
        // in both.
        const int row = climbs ? 0 : 2;
        EXPECT_NEAR(lump->localMatrix.m[row][0], 1.0f, 1e-3f) << climbs;
        EXPECT_NEAR(lump->localMatrix.m[1][1], 1.0f, 1e-3f) << "upright";
        TearDown();
        SetUp();
    }
}

TEST_F(LowLevelAnimationTest, ATurnEndsInTheStepThePedFacesItsDirection) {
    Build(kStart);
    ClipPtr turn = Moving(0.0f, 5.0f);  // 125 degrees a second
    Push(PED_ANIMATION_TYPE_TURN_AROUND, turn.get(), {0, 0, 100}, 0.0f, kPedAnimFlagLooping,
         [](AnimationRequest& r) { r.direction = {1, 0, 0}; });
    // This keeps the facing after the last step that was still animating. It starts at -2, below
    // any dot product of two unit vectors, so a value from the loop is recognisable.
    float lastDot = -2.0f;
    int steps = 0;
    while (Step(40) == PED_LLAS_ANIMATING && ++steps < 100) lastDot = lump->localMatrix.m[2][0];
    ASSERT_EQ(animation->GetState(), PED_LLAS_FINISHED);
    EXPECT_TRUE(events & kPedAnimEventTurnFinished);
    // The wanted direction is X, so the X component of the facing is the dot product of the two.
    // One step turns 5 degrees: at 70 degrees the dot is 0.940 and at 75 it is 0.966. The limit of
    // 0.95 is therefore passed within a single step, and that step has to be the one that
    // finishes.
    EXPECT_LT(lastDot, 0.95f);
    EXPECT_GE(lump->localMatrix.m[2][0], 0.95f);
    EXPECT_NEAR(navigation->GetHeading()->x, lump->localMatrix.m[2][0], 1e-5f) << "the navigation facing follows";
}

// The target plane is a single number along the ped's travel, and the value 0 means there is no
// plane to stop at. The first case walks 2.3 m from -1.3 to 1.0 and finishes. The second also
// covers about 2.3 m to its target and reports it as reached, but goes on walking because its
// plane comes out as exactly 0.
TEST_F(LowLevelAnimationTest, AMovingRequestEndsWhereItPassesTheTargetPlaneUnlessThePlaneIsZero) {
    ClipPtr walk = Moving(1.0f, 0.0f);
    struct Case {
        float startZ, targetZ;
        bool finishes;
    } cases[] = {{-1.3f, 1.0f, true}, {-2.3f, 0.0f, false}};
    for (const Case& c : cases) {
        Build({kStart.x, 0, c.startZ});
        // A target at the origin puts the plane at exactly 0.
        const qvV3 target = c.finishes ? qvV3{kStart.x, 0, c.targetZ} : qvV3{0, 0, 0};
        Push(PED_ANIMATION_TYPE_ANIMATION, walk.get(), target);
        float lastZ = c.startZ;
        bool reached = false;
        // 75 steps of 40 ms are 3 seconds, or about 3 m at this speed. That is enough for either
        // case to pass its target and keeps the ped on the 10 m ground.
        for (int i = 0; i < 75 && animation->GetState() != PED_LLAS_FINISHED; ++i) {
            lastZ = Position().z;
            Step(40);
            // The event lasts for one step, so it has to be collected here before the next step
            // clears it.
            reached = reached || (events & kPedAnimEventReached);
        }
        EXPECT_TRUE(reached) << c.targetZ;
        EXPECT_EQ(animation->GetState() == PED_LLAS_FINISHED, c.finishes) << c.targetZ;
        EXPECT_GT(Position().z, c.startZ + 1.0f) << "it walked";
        if (c.finishes) {
            // lastZ was read before the final step, so these two checks together say that the ped
            // crossed the plane in exactly the step that ended the request.
            EXPECT_LT(lastZ, c.targetZ);
            EXPECT_GE(Position().z, c.targetZ);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(LowLevelAnimationTest, ALoopThatWrapsCarriesTheTimePastItsEnd) {
    Build(kStart);
    ClipPtr loop = Moving(0.0f, 0.0f);  // 26 frames: one second
    Push(PED_ANIMATION_TYPE_ANIMATION, loop.get());
    Step(40);
    // 40 + 1160 = 1200 ms in a clip of 1000. The loop takes off one whole length, which leaves 200
    // elapsed, and the 1000 taken off shows up as 1.0 s of overrun.
    Step(1160);
    EXPECT_EQ(animation->GetElapsed(), 200);
    EXPECT_NEAR(animation->GetOverrun(), 1.0f, 1e-4f);
    // A step hours long saturates the millisecond counter instead of wrapping it, and poses at once.
    Step(std::numeric_limits<std::int32_t>::max());
    // The second huge step adds to a time that is already large. A plain 32-bit sum could overflow
    // into a negative value, which is what the check on the elapsed time rules out.
    Step(std::numeric_limits<std::int32_t>::max());
    EXPECT_GE(animation->GetElapsed(), 0);
    EXPECT_EQ(animation->GetState(), PED_LLAS_ANIMATING);
}

// How a refusal ends depends on both the kind and the code. A walking request is blocked by an
// obstacle and fails at a precipice. A turn and a blend out of physics carry on in spite of it.
TEST_F(LowLevelAnimationTest, RefusedMovesBlockOrFailByKindAndSnapBackOntoTheMesh) {
    ClipPtr walk = Moving(1.0f, 0.0f);
    struct Case {
        PedAnimationKind kind;
        int code;
        std::uint32_t state;
    } cases[] = {
        {PED_ANIMATION_TYPE_ANIMATION, kQvNavMove_Obstacle, PED_LLAS_BLOCKED},
        {PED_ANIMATION_TYPE_ANIMATION, kQvNavMove_Precipice, PED_LLAS_ERROR},
        {PED_ANIMATION_TYPE_TURN_AROUND, kQvNavMove_Obstacle, PED_LLAS_ANIMATING},
        {PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP, kQvNavMove_Precipice, PED_LLAS_ANIMATING},
    };
    for (const Case& c : cases) {
        Build(kStart);
        // Facing across the walk, so that the turn is not over at once.
        Push(c.kind, walk.get(), {0, 0, 100}, 1.0f, kPedAnimFlagLooping, [](AnimationRequest& r) { r.direction = {1, 0, 0}; });
        Step(40);
        // The refusal is switched on after the first step, so that the request starts normally and
        // the next move is the one refused.
        navigation->refuseWith = c.code;
        const float rootBefore = skin->baseTransform.m[3][2];
        const float zBefore = Position().z;
        EXPECT_EQ(Step(200), c.state) << PedAnimationKind_Name(c.kind) << " " << c.code;
        if (c.kind == PED_ANIMATION_TYPE_ANIMATION) {
            EXPECT_TRUE(events & kPedAnimEventMoveFailed);
            // The lump goes back to the kept place and the skin's root follows it.
            EXPECT_FLOAT_EQ(Position().z, navigation->GetPosition()->z);
            // In 200 ms at 1 m/s the clip's root travels 0.2 m. The skin's base changes by what
            // the lump really moved less those 0.2 m. If the lump does not move at all, the base
            // goes back by 0.2, which cancels the root's travel in the pose.
            EXPECT_NEAR(skin->baseTransform.m[3][2] - rootBefore, Position().z - zBefore - 0.2f, 1e-3f);
        }
        if (c.state == PED_LLAS_BLOCKED) {
            navigation->refuseWith = kQvNavMove_Stayed;
            // BLOCKED lasts for one step: the next one retires the request and, with an empty
            // queue, reports FINISHED.
            EXPECT_EQ(Step(40), PED_LLAS_FINISHED) << "retired, and nothing queued";
        }
        if (c.state == PED_LLAS_ERROR) {
            // ERROR is different: stepping does not leave it, and it takes an Abort before the
            // following step retires the request.
            EXPECT_EQ(Step(40), PED_LLAS_ERROR) << "an error stays";
            animation->Abort();
            EXPECT_EQ(Step(40), PED_LLAS_FINISHED);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(LowLevelAnimationTest, TheLumpTiltsWithTheSlopeOnlyWhereTheTypeFollowsIt) {
    const float s = std::sin(20.0f * kPi / 180.0f), co = std::cos(20.0f * kPi / 180.0f);
    // The ground is turned 20 degrees about X. Row 1 is its up axis, (0, cos 20, sin 20), and a
    // ped that follows the slope must end with the same tilt.
    const qvM34 slope{{{1, 0, 0}, {0, co, s}, {0, -s, co}, {0, 0, 0}}};
    ClipPtr walk = Moving(1.0f, 0.0f);
    for (bool follow : {false, true}) {
        // The definition starts from the manager's defaults, so it has to be made after SetUp. It
        // is declared inside the loop but outlives the animation made for it, because TearDown
        // runs in the same pass.
        CPedTypeDefinition definition(manager->GetDefaults());
        definition.FollowIncline = follow;
        Build(kStart, slope, &definition);
        Push(PED_ANIMATION_TYPE_ANIMATION, walk.get());
        for (int i = 0; i < 5; ++i) Step(40);
        const float upY = lump->localMatrix.m[1][1], upZ = lump->localMatrix.m[1][2];
        if (follow) {
            EXPECT_NEAR(upY, co, 1e-3f);
            // The absolute value checks the amount of tilt and leaves its sign open.
            EXPECT_NEAR(std::fabs(upZ), s, 1e-3f);
        } else {
            EXPECT_FLOAT_EQ(upY, 1.0f);
        }
        EXPECT_NEAR(Position().y, navigation->GetGroundHeight(), 1e-4f) << "on the ground either way";
        TearDown();
        SetUp();
    }
}

TEST_F(LowLevelAnimationTest, OnFrameActionsFireOnceTheirFrameIsReached) {
    ClipPtr walk = Moving(0.0f, 0.0f);
    for (std::uint32_t frame : {0u, 5u, kQvPedOnFrameNever}) {
        Build(kStart);
        CLuaPedOnFrame onFrame;
        // The action is passed by pointer, so this local has to live until the last step of the
        // case.
        onFrame.Frame = frame;
        Push(PED_ANIMATION_TYPE_ANIMATION, walk.get(), {0, 0, 100}, 0.0f, kPedAnimFlagLooping,
             [&](AnimationRequest& r) { r.onFrame = &onFrame; });
        Step(40);
        // The first step reaches frame 1 at 25 frames a second. Frame 0 has been reached by then
        // and fires, frame 5 has not.
        EXPECT_EQ(animation->GetFiredOnFrame() != nullptr, frame == 0) << frame;
        // Thirty more steps bring the total to 1240 ms. Frame 5 comes at 200 ms, so it has long
        // been passed, and the value for never must still not have fired.
        for (int i = 0; i < 30; ++i) Step(40);
        EXPECT_EQ(animation->GetFiredOnFrame() != nullptr, frame != kQvPedOnFrameNever) << frame;
        TearDown();
        SetUp();
    }
}

TEST_F(LowLevelAnimationTest, DownPedsPlayOnlyPhysicsBlendsAndDeadOnesClearTheQueue) {
    Build(kStart);
    ClipPtr walk = Moving(0.0f, 0.0f);
    Push(PED_ANIMATION_TYPE_ANIMATION, walk.get());
    // A knocked-down ped leaves an ordinary request unread in the queue, so that it can be played
    // once the ped is up. No state is entered and no event raised.
    EXPECT_EQ(Step(40, false, kPedLowLevelKnockedDown), PED_LLAS_NONE);
    EXPECT_EQ(events, 0u);
    EXPECT_NE(queue.Peek(), nullptr) << "the request waits";
    queue.Clear();
    Push(PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_NOSNLERP, walk.get(), {0, 0, 100}, 0.0f, 0);
    EXPECT_EQ(Step(40, false, kPedLowLevelKnockedDown), PED_LLAS_ANIMATING);
    EXPECT_TRUE(events & kPedAnimEventPhysicsBlend);
    // A physics blend goes in first because a knocked-down ped would have played it. A dead one
    // must drop it along with the walk behind it.
    Push(PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP, walk.get(), {0, 0, 100}, 0.0f, 0);
    Push(PED_ANIMATION_TYPE_ANIMATION, walk.get());
    EXPECT_EQ(Step(40, false, kPedLowLevelDead), PED_LLAS_FINISHED);
    EXPECT_EQ(events, kPedAnimEventNothingToPlay);
    EXPECT_EQ(queue.Peek(), nullptr);
}

TEST_F(LowLevelAnimationTest, ARequestWithoutAnAnimationIsAnErrorAndIsNeverPlayed) {
    Build(kStart);
    qv_test::LogCapture log;
    Push(PED_ANIMATION_TYPE_CURVE_ANIMATION, nullptr);
    // The missing clip is found when the request is taken from the queue, not when it is pushed.
    // The log names the kind, which tells whoever reads it which request was at fault.
    EXPECT_EQ(Step(40), PED_LLAS_ERROR);
    EXPECT_EQ(qv_test::LogCapture::Count("PED_ANIMATION_TYPE_CURVE_ANIMATION"), 1);
    EXPECT_EQ(Step(40), PED_LLAS_ERROR);
    EXPECT_STREQ(animation->GetStateName(), "PED_LLAS_ERROR");
}

TEST_F(LowLevelAnimationTest, ACurveCarriesThePedToTheTarget) {
    Build(kStart);
    ClipPtr walk = Moving(1.0f, 0.0f);
    Push(PED_ANIMATION_TYPE_CURVE_ANIMATION, walk.get(), {2.37f, 0, 2.29f});
    bool reached = false;
    // 200 steps are 8 seconds at 1 m/s, well beyond the length of this curve, whose ends lie 2.83
    // m apart.
    for (int i = 0; i < 200 && animation->GetState() != PED_LLAS_FINISHED; ++i) {
        Step(40);
        reached = reached || (events & kPedAnimEventReached);
    }
    EXPECT_TRUE(reached);
    EXPECT_NEAR(Position().x, 2.37f, 1e-2f);
    EXPECT_NEAR(Position().z, 2.29f, 1e-2f);
    const PedLowLevelStateRecord& record = animation->GetCurrentRecord();
    EXPECT_EQ(record.kind, PED_ANIMATION_TYPE_CURVE_ANIMATION);
    // The start tangent is the facing scaled by three quarters of the distance.
    EXPECT_NEAR(record.curveStartTangent.z, 0.75f * std::sqrt(8.0f), 1e-4f);
    EXPECT_FLOAT_EQ(record.curveEndTangent.x, 0.0f);
}

// Played back, a curve request is carried along its curve to the replay's time, by the animation's speed
// (1 m/s here), unless the ped is pushed.
TEST_F(LowLevelAnimationTest, AReplayCarriesACurveRequestAlongItsCurve) {
    Build(kStart);
    ClipPtr walk = Moving(1.0f, 0.0f);
    // The target is straight ahead, so the curve is a straight line along Z and the distance
    // covered on it can be read from z alone.
    const qvV3 target{kStart.x, 0.0f, kStart.z + 3.0f};
    Push(PED_ANIMATION_TYPE_CURVE_ANIMATION, walk.get(), target);
    Step(40);
    const std::int32_t start = animation->GetCurrentRecord().startTime;
    for (const float seconds : {1.0f, 2.0f}) {
        // The time passed in is absolute, not a step. The second call places the ped 2 m from the
        // start rather than 2 m beyond the place the first call left it.
        animation->PoseAtTime(&components, start + static_cast<std::int32_t>(seconds * 1000.0f));
        EXPECT_NEAR(Position().z, kStart.z + seconds, 2e-2f) << seconds << " s into the request";
        EXPECT_NEAR(Position().x, kStart.x, 1e-3f);
    }
}

// In a network race a new curve first files the old curve's nodes: a rollback past it gives the old curve
// back with its length; outside a network session nothing is filed.
TEST_F(LowLevelAnimationTest, ARollbackGivesTheCurveItsNodesBack) {
    Build(kStart);
    qv_DynHistory_Clear();
    core_test::CurrentRaceDouble race(3, true);
    ClipPtr walk = Moving(1.0f, 0.0f);
    Push(PED_ANIMATION_TYPE_CURVE_ANIMATION, walk.get(), {2.37f, 0, 2.29f});
    // Playing the first request to its end lets the next push start without an Abort.
    for (int i = 0; i < 200 && animation->GetState() != PED_LLAS_FINISHED; ++i) Step(40);
    const qvSplineKnot* end = qv_Spline_GetKnot(curve, 1);
    ASSERT_NE(end, nullptr);
    // These are copies, taken before the second curve overwrites the same knots. Knot 0 is the
    // start of the curve and knot 1 its end.
    const qvV3 firstEnd = end->position;
    const qvV3 firstTangent = qv_Spline_GetKnot(curve, 0)->out_tangent;
    const float firstLength = qv_Spline_ComputeLength(curve);
    const std::size_t before = qv_DynHistory_Count();
    // The second curve is filed at 1200 and the first was made at 1000. Undoing to 1100 falls
    // between them, so it takes back the second curve's nodes and no more.
    qv_Time_SetMechanicsMs(1200);
    Push(PED_ANIMATION_TYPE_CURVE_ANIMATION, walk.get(), {-3.0f, 0, 4.0f});
    Step(40);
    ASSERT_FLOAT_EQ(qv_Spline_GetKnot(curve, 1)->position.x, -3.0f);
    EXPECT_GT(qv_DynHistory_Count(), before);
    qv_DynHistory_UndoTo(1100);
    EXPECT_FLOAT_EQ(qv_Spline_GetKnot(curve, 1)->position.x, firstEnd.x);
    EXPECT_FLOAT_EQ(qv_Spline_GetKnot(curve, 1)->position.z, firstEnd.z);
    EXPECT_FLOAT_EQ(qv_Spline_GetKnot(curve, 0)->out_tangent.z, firstTangent.z);
    // The length is checked as well as the knots, since walking along the curve depends on it.
    EXPECT_NEAR(qv_Spline_ComputeLength(curve), firstLength, 1e-4f);
    qv_DynHistory_Clear();

    // With the session off and the history just cleared, a count of 0 after another new curve
    // shows that nothing was filed. The loop before the push plays out the request that is still
    // running.
    race.session = false;
    for (int i = 0; i < 400 && animation->GetState() != PED_LLAS_FINISHED; ++i) Step(40);
    Push(PED_ANIMATION_TYPE_CURVE_ANIMATION, walk.get(), {1.0f, 0, -4.0f});
    Step(40);
    EXPECT_FLOAT_EQ(qv_Spline_GetKnot(curve, 1)->position.z, -4.0f);
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
}

// In a network race the blend out of a rag-doll first files the bones it starts from, the body's place and
// the rag-doll pose captured before: a rollback past it writes them back. A skin with another count of bones
// is left alone.
TEST_F(LowLevelAnimationTest, ARollbackGivesTheBonesTheRagDollLeftBack) {
    Build(kStart);
    qv_DynHistory_Clear();
    core_test::CurrentRaceDouble race(3, true);
    ASSERT_EQ(skin->pose.size(), 2u);
    // The bones are set by hand to stand for what a rag-doll leaves behind. These values, along
    // with the lump's matrix, are what the rollback has to bring back.
    skin->pose[1].rotation = TurnZ(40.0f);
    skin->pose[0].position = {0.0f, 0.9f, 0.0f};
    const qvM34 fallen = lump->localMatrix;
    ASSERT_NE(animation->GetPoseBuffer(), nullptr);
    // Nothing may be pending before the blend; otherwise the last check could not show that the
    // rollback took the flag back.
    ASSERT_FALSE(animation->IsDeadFramePending());
    const qvQuat capturedBefore = animation->GetPoseBuffer()->rotations[1];
    ClipPtr bent = Held(90.0f, 26);
    qv_Time_SetMechanicsMs(1200);
    Push(PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP, bent.get(), {0, 0, 100}, 0.5f, 0);
    // 1200 ms is well past the blend of 0.5 s, so by now the bones have moved on from the fallen
    // pose.
    for (int i = 0; i < 30; ++i) Step(40);
    // Bones, lump and flags are all spoiled on purpose. Whatever matches after the undo was
    // written by it and did not just happen to be left over.
    skin->pose[1].rotation = TurnZ(-70.0f);
    skin->pose[0].position = {0.0f, 0.2f, 0.0f};
    lump->SetPosition({1.0f, 0.0f, 1.0f});
    skin->skinFlags.store(0);
    // The blend was filed at 1200, so going back to 1100 undoes it.
    qv_DynHistory_UndoTo(1100);
    EXPECT_LT(AngleBetween(skin->pose[1].rotation, TurnZ(40.0f)), 1e-3f);
    EXPECT_FLOAT_EQ(skin->pose[0].position.y, 0.9f);
    EXPECT_TRUE(skin->skinFlags.load() & kQvSkin_PaletteDirty) << "the palette is built again from them";
    EXPECT_FLOAT_EQ(lump->localMatrix.m[3][0], fallen.m[3][0]);
    EXPECT_FLOAT_EQ(lump->localMatrix.m[3][2], fallen.m[3][2]);
    // The rag-doll pose captured at the blend is the one before it again, and no longer pending.
    EXPECT_LT(AngleBetween(animation->GetPoseBuffer()->rotations[1], capturedBefore), 1e-3f);
    EXPECT_FALSE(animation->IsDeadFramePending());

    CPedSync::SaveAnimBones saved(nullptr, lump, false);
    // The bones were saved with a count of two. Against three the apply must change nothing, so
    // the -70 degree turn survives. The size is put back to two afterwards because the mesh has
    // two bones.
    skin->pose.resize(3);
    skin->pose[1].rotation = TurnZ(-70.0f);
    saved.Apply();
    EXPECT_LT(AngleBetween(skin->pose[1].rotation, TurnZ(-70.0f)), 1e-3f);
    skin->pose.resize(2);
    qv_DynHistory_Clear();
}

// A snapshot's copy of the playing state, taken back later: the object keeps its own pose buffer, gets the
// saved bones written into it, and plays on from where the copy was taken.
TEST_F(LowLevelAnimationTest, AStateCopyGivesThePlayingStateAndTheBonesBack) {
    Build(kStart);
    ClipPtr walk = Moving(1.0f, 0.0f);
    Push(PED_ANIMATION_TYPE_ANIMATION, walk.get());
    for (int i = 0; i < 5; ++i) Step(40);
    ASSERT_TRUE(animation->DrivesBones());
    // The bones are saved apart from the state, because a state copy has no pose buffer to keep
    // them in. Restoring therefore takes both: CopyStateFrom for the state and RestoreBones for
    // the pose.
    const PedDeadFrame bones = animation->SaveBones();
    ASSERT_EQ(bones.boneCount, 2u);
    CLowLevelAnimation* copy = animation->CreateStateCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetPoseBuffer(), nullptr) << "the snapshot keeps the bones, not the buffer";
    EXPECT_FALSE(CLowLevelAnimation::IsLive(copy)) << "no replay item names a copy";
    const std::int32_t elapsed = animation->GetElapsed();
    // Copied by value: the pointer leads into the object's own store, which the blend below
    // overwrites.
    const AnimationRequest request = *animation->GetCurrentRequest();

    // A fall and a blend out of it: a captured pose in a buffer of its own, another request.
    skin->pose[1].rotation = TurnZ(50.0f);
    ClipPtr bent = Held(90.0f, 26);
    Push(PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP, bent.get(), {0, 0, 100}, 0.5f, 0);
    animation->Abort();
    for (int i = 0; i < 3; ++i) Step(40);
    ASSERT_TRUE(animation->OwnsPoseBuffer());
    const qvAnimation* own = animation->GetPoseBuffer();
    // The buffer has to differ from the saved bones at this point, or the comparison after the
    // restore would prove nothing.
    ASSERT_GT(AngleBetween(own->rotations[1], bones.rotations[1]), 0.1f);

    animation->CopyStateFrom(*copy);
    animation->RestoreBones(bones);
    EXPECT_EQ(animation->GetElapsed(), elapsed);
    ASSERT_NE(animation->GetCurrentRequest(), nullptr);
    // The object must point at a request in its own store. A pointer into the copy would dangle
    // after the copy is released at the end of the test.
    EXPECT_NE(animation->GetCurrentRequest(), copy->GetCurrentRequest()) << "its own store, not the copy's";
    EXPECT_EQ(animation->GetCurrentRequest()->animation, request.animation);
    EXPECT_EQ(animation->GetCurrentRequest()->kind, request.kind);
    EXPECT_EQ(animation->GetPoseBuffer(), own);
    EXPECT_LT(AngleBetween(own->rotations[1], bones.rotations[1]), 1e-6f);
    // It plays on as the copy would have.
    Step(40);
    EXPECT_EQ(animation->GetElapsed(), elapsed + 40);
    copy->Release();
}

TEST_F(LowLevelAnimationTest, StateRecordsAndDeadFrames) {
    Build(kStart);
    // With no request recorded yet, the kind reads as invalid and the high-level state as -1, so
    // callers need not check for a missing record first.
    EXPECT_STREQ(animation->GetRecordedKindName(), "*PED_ANIMATION_TYPE_INVALID*");
    EXPECT_EQ(animation->GetRecordedHighLevelState(), -1);
    ClipPtr bent = Held(90.0f, 26);
    Push(PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP, bent.get(), {0, 0, 100}, 0.5f, 0);
    Step(40);
    // The first record of the object's life is preceded by itself without a request.
    EXPECT_EQ(animation->GetCurrentRecord().kind, PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP);
    EXPECT_EQ(animation->GetPreviousRecord().kind, 0);
    EXPECT_STREQ(animation->GetRecordedKindName(), "PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP");
    EXPECT_STREQ(animation->GetCurrentKindName(), "PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP");
    // The captured rag-doll pose went into a buffer of this ped's own; the prototype's is untouched.
    EXPECT_TRUE(animation->OwnsPoseBuffer());
    EXPECT_NE(animation->GetPoseBuffer(), prototype->GetPoseBuffer());
    // The blend's captured pose is still pending here, which is why the save returns both bones.
    // An object with nothing pending returns a frame with a count of 0.
    PedDeadFrame frame = animation->SaveDeadFrame();
    ASSERT_EQ(frame.boneCount, 2u);
    CLowLevelAnimation* other = prototype->CreateCopy(lump, nullptr);
    EXPECT_EQ(other->SaveDeadFrame().boneCount, 0u) << "nothing pending";
    // The spine is changed to 30 degrees, so that what the other copy holds after loading can come
    // from this frame alone.
    frame.rotations[1] = TurnZ(30.0f);
    other->LoadDeadFrame(frame);
    EXPECT_TRUE(other->IsDeadFramePending());
    EXPECT_LT(AngleBetween(other->GetPoseBuffer()->rotations[1], TurnZ(30.0f)), 0.1f);
    EXPECT_LT(AngleBetween(prototype->GetPoseBuffer()->rotations[1], Identity()), 0.01f) << "the bind pose it was made with";
    PedDeadFrame wrongSize = frame;
    wrongSize.boneCount = 3;
    wrongSize.rotations.push_back(Identity());
    other->LoadDeadFrame(wrongSize);  // another skeleton's pose is not taken
    EXPECT_LT(AngleBetween(other->GetPoseBuffer()->rotations[1], TurnZ(30.0f)), 0.1f);
    EXPECT_TRUE(CLowLevelAnimation::IsLive(other));
    other->Release();
    // The pointer is already released here, so IsLive has to decide by the address and must not
    // read the object.
    EXPECT_FALSE(CLowLevelAnimation::IsLive(other)) << "replay items of a released object are skipped";
}

// The final pose moves the lump by the last frame's root offset (turned by the lump; nothing for a model
// that plays in place) and then puts the lump's matrix back, with the captured pose attached.
TEST_F(LowLevelAnimationTest, TheFinalPoseMovesByTheLastRootOffsetAndPutsTheMatrixBack) {
    Build(kStart);
    ClipPtr walk = Moving(1.0f, 0.0f);  // 26 frames: the last root offset is 1 m along Z
    qv_Animation_Attach(lump, walk.get(), false, false);
    const qvM34 start = lump->localMatrix;
    EXPECT_TRUE(animation->MoveByFinalRootOffset());
    EXPECT_NEAR(Position().z - start.m[3][2], 1.0f, 1e-5f);
    EXPECT_NEAR(Position().x - start.m[3][0], 0.0f, 1e-5f);

    // A lump turned a quarter about Y moves along its own Z: the world X.
    qvM34 turned = start;
    // Row 2, the lump's Z axis, becomes (1, 0, 0) and row 0 becomes (0, 0, -1); the up axis stays.
    // The place is taken from the start matrix, which also undoes the 1 m move made just before.
    turned.m[0][0] = 0.0f, turned.m[0][2] = -1.0f;
    turned.m[2][0] = 1.0f, turned.m[2][2] = 0.0f;
    lump->SetMatrix(turned);
    EXPECT_TRUE(animation->MoveByFinalRootOffset());
    EXPECT_NEAR(std::fabs(Position().x - start.m[3][0]), 1.0f, 1e-5f);
    EXPECT_NEAR(Position().z - start.m[3][2], 0.0f, 1e-5f);

    lump->SetMatrix(start);
    skin->skinFlags.fetch_or(kQvSkin_RootMotionOff);
    EXPECT_FALSE(animation->MoveByFinalRootOffset()) << "a model that plays in place";
    EXPECT_EQ(Position().z, start.m[3][2]);
    // The flag has to be cleared again. Left on, it would make the next call return false for the
    // wrong reason.
    skin->skinFlags.fetch_and(~kQvSkin_RootMotionOff);
    ClipPtr still = Held(0.0f, 5);
    qv_Animation_Attach(lump, still.get(), false, false);
    EXPECT_FALSE(animation->MoveByFinalRootOffset()) << "a clip without root motion";

    qv_Animation_Attach(lump, walk.get(), false, false);
    animation->ApplyFinalPose(&components);
    // The three axis rows and the position row must match exactly, since the matrix is put back
    // from a copy and not computed by an inverse move.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(lump->localMatrix.m[r][c], start.m[r][c]) << r << c;
    }
    EXPECT_EQ(skin->animation, animation->GetPoseBuffer());
    EXPECT_TRUE(animation->IsDeadFramePending());
}

TEST_F(LowLevelAnimationTest, AStateRecordPutsTheAnimationBackWhereItsRequestStarted) {
    Build(kStart);
    ClipPtr walk = Moving(1.0f, 0.0f);
    // Without a request the clock goes by now.
    std::int32_t stamp = -1, accumulator = -1;
    animation->RestampTime(1200, &stamp, &accumulator, kPedLowLevelNormal);
    EXPECT_EQ(stamp, 1200);
    EXPECT_EQ(accumulator, 0);
    Push(PED_ANIMATION_TYPE_ANIMATION, walk.get());
    Step(40);
    // The record is copied, because the steps that follow go on using the object's own.
    const PedLowLevelStateRecord started = animation->GetCurrentRecord();
    EXPECT_EQ(started.startTime, 1000 - 0 - qv_Time_GetMechanicsStepMs()) << "now - elapsed - the step";
    for (int i = 0; i < 10; ++i) Step(40);
    // Eleven steps of 40 ms at 1 m/s are 0.44 m. The ped must have left its start clearly, so that
    // applying the record has something to undo.
    ASSERT_GT(Position().z, kStart.z + 0.3f);
    animation->ApplyState(started, true);
    EXPECT_NEAR(Position().z, started.entryMatrix.m[3][2], 1e-4f);
    EXPECT_STREQ(animation->GetRecordedKindName(), "PED_ANIMATION_TYPE_ANIMATION");
    // Keeping the matrix restores the rest and leaves the lump where it stands.
    for (int i = 0; i < 5; ++i) Step(40);
    const float z = Position().z;
    animation->ApplyStateKeepMatrix(started);
    EXPECT_FLOAT_EQ(Position().z, z);
}

TEST_F(LowLevelAnimationTest, AReplayPosesTheRecordedAnimationAtItsTime) {
    Build(kStart);
    ClipPtr held = Held(30.0f, 26);
    Push(PED_ANIMATION_TYPE_ANIMATION, held.get());
    Step(40);
    const std::int32_t start = animation->GetCurrentRecord().startTime;
    // Half a second into the request: frame 12 of 25 a second, by the recorded stamp and rate.
    animation->PoseAtTime(&components, start + 500);
    EXPECT_EQ(skin->frame, 12);
    // The banked 250 ms are added to the 500 since the stamp: 0.75 s * 25 = 18.75, so frame 18.
    animation->SetTimeStamp(start, 250);  // a quarter of a second already banked
    animation->PoseAtTime(&components, start + 500);
    EXPECT_EQ(skin->frame, 18);
    EXPECT_NEAR(Position().y, navigation->GetGroundHeight(), 1e-5f) << "kept on the ground";
}

// A replay moves a walker by its animation's root, as the step did, from where its request started; a pushed
// ped is posed in place.
TEST_F(LowLevelAnimationTest, AReplayMovesAWalkerByItsAnimationsRootUnlessItIsPushed) {
    Build(kStart);
    ClipPtr walk = Moving(1.0f, 0.0f);
    Push(PED_ANIMATION_TYPE_ANIMATION, walk.get());
    Step(40);
    const PedLowLevelStateRecord started = animation->GetCurrentRecord();
    for (const bool pushed : {false, true}) {
        // Each pass goes back to the request's start and its clock, so the walk of the first pass
        // does not count in the second. At 1 m/s half a second gives 0.5 m, or 0 for the pushed
        // ped.
        animation->ApplyState(started, true);
        animation->SetTimeStamp(started.startTime, 0);
        animation->SetPushedMark(pushed);
        const qvV3 from = Position();
        animation->PoseAtTime(&components, started.startTime + 500);
        EXPECT_NEAR(Position().z - from.z, pushed ? 0.0f : 0.5f, 1e-3f) << (pushed ? "pushed" : "walking");
        EXPECT_NEAR(Position().x, from.x, 1e-4f);
    }
}

// ---- Replay records ----

class RecordedLowLevelAnimationTest : public LowLevelAnimationTest {
protected:
    void SetUp() override {
        LowLevelAnimationTest::SetUp();
        // The replay is constructed and given its memory before recording is switched on. The
        // ped's record types are registered here as well, ahead of any Build, so the first start
        // of an animation is already recorded.
        qv_AR_Construct();
        ASSERT_EQ(qv_AR_Initialise(0x4000, 200000), 0);
        qv_AR_RecordSwitchOn();
        PedAnimReplay_Register();
        ASSERT_TRUE(qv_AR_IsRecording());
    }
    void TearDown() override {
        qv_AR_PrintMemoryDiagnostics();
        // Recording stops before the base class releases the animation, whose address the records
        // are looked up by.
        qv_AR_RecordSwitchOff();
        LowLevelAnimationTest::TearDown();
    }
    // The payloads of one record type for the animation, newest first.
    std::vector<std::vector<std::uint8_t>> Items(PedAnimRecordType which) {
        struct Walk {
            qvARSessionType* type;
            std::vector<std::vector<std::uint8_t>> items;
        } walk{PedAnimReplay_GetType(which), {}};
        // The walk starts at the replay's cursor: a playback puts it at the newest block.
        if (!qv_AR_IsPlayingBack()) {
            EXPECT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
        }
        qv_AR_Walk(walk.type, animation, kQvARWalkBackwards,
                   [](qvARSessionType* type, void* object, const void* payload, std::int32_t, void* user) {
                       // The lambda captures nothing and gets its result list through the user
                       // pointer. The payload is copied out byte by byte, with the size asked of
                       // the record type, so the items stay usable after the walk. Returning false
                       // lets the walk go on to older items.
                       auto* w = static_cast<Walk*>(user);
                       const auto* bytes = static_cast<const std::uint8_t*>(payload);
                       w->items.emplace_back(bytes, bytes + qv_AR_ItemSize(type, object, payload));
                       return false;
                   },
                   0, nullptr, &walk, 0, nullptr, nullptr);
        return walk.items;
    }
};

TEST_F(RecordedLowLevelAnimationTest, EveryStartIsRecordedWithTheRecordBeforeIt) {
    Build(kStart);
    ClipPtr walk = Moving(1.0f, 0.0f);
    ClipPtr held = Held(20.0f, 26);
    Push(PED_ANIMATION_TYPE_ANIMATION, walk.get());
    Step(40);
    Push(PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY, held.get(), {0, 0, 100}, 0.2f, 0);
    animation->Abort();
    Step(40);
    const auto items = Items(kPedRecordChangeAnimation);
    // The walk runs backwards, so item 1 is the first start and item 0 the second.
    ASSERT_EQ(items.size(), 2u);
    PedChangeAnimationHeader header;
    PedLowLevelStateRecord previous, current;
    // The first of the object's life: what came before it is itself without a request.
    ASSERT_TRUE(PedAnimReplay_ReadChange(items[1].data(), items[1].size(), &header, &previous, &current));
    EXPECT_EQ(items[1].size(), kPedChangeAnimationBytes);
    EXPECT_EQ(header.first, 1);
    EXPECT_EQ(previous.kind, 0);
    EXPECT_EQ(current.kind, PED_ANIMATION_TYPE_ANIMATION);
    EXPECT_EQ(current.animation, walk.get());
    EXPECT_EQ(current.components, &components);
    ASSERT_TRUE(PedAnimReplay_ReadChange(items[0].data(), items[0].size(), &header, &previous, &current));
    EXPECT_EQ(header.first, 0);
    EXPECT_EQ(previous.kind, PED_ANIMATION_TYPE_ANIMATION);
    EXPECT_EQ(current.kind, PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY);
    // The previous clip is stored in the record itself, since a blend from it can be posed in a
    // replay only if both clips are known.
    EXPECT_EQ(current.previousAnimation, walk.get());
    EXPECT_FLOAT_EQ(current.blendTime, 0.2f);
    EXPECT_FLOAT_EQ(current.startMatrix.m[3][2], animation->GetStartMatrix().m[3][2]);
    // A short or foreign block is refused.
    EXPECT_FALSE(PedAnimReplay_ReadChange(items[0].data(), 100, &header, &previous, &current));
    std::vector<std::uint8_t> other = items[0];
    // The size is right this time; the changed first byte alone must be enough to refuse the
    // block.
    other[0] = 208;
    EXPECT_FALSE(PedAnimReplay_ReadChange(other.data(), other.size(), &header, &previous, &current));
}

TEST_F(RecordedLowLevelAnimationTest, RateChangesPushesAndDeadFramesAreRecorded) {
    Build(kStart);
    ClipPtr walk = Moving(0.0f, 0.0f);
    ClipPtr bent = Held(90.0f, 26);
    Push(PED_ANIMATION_TYPE_ANIMATION, walk.get());
    Step(40);
    animation->SetTimeStamp(1000, 0);
    qv_Time_SetMechanicsMs(1500);
    ASSERT_TRUE(manager->AddConditionByName("SLOWMO"));
    Step(40);
    // The push begins in this step and is still on in the last one. The mark changes once, so one
    // push record is expected, not one per step.
    Step(40, true);
    const float baseX = animation->GetBaseMatrix().m[3][0];
    Push(PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP, bent.get(), {0, 0, 100}, 0.0f, 0);
    animation->Abort();
    Step(40, true);

    // The payloads are plain byte arrays. Copying four bytes out avoids reading an int or a float
    // through a pointer of the wrong type or alignment.
    const auto word = [](const std::vector<std::uint8_t>& b, int i) {
        std::int32_t v;
        std::memcpy(&v, b.data() + i * 4, 4);
        return v;
    };
    const auto real = [](const std::vector<std::uint8_t>& b, int i) {
        float v;
        std::memcpy(&v, b.data() + i * 4, 4);
        return v;
    };
    const auto speed = Items(kPedRecordSpeedChange);
    ASSERT_EQ(speed.size(), 1u);
    ASSERT_EQ(speed[0].size(), kPedSpeedChangeBytes);
    // The six words are pairs of old and new: rate 1 and 0.3, stamp 1000 and 1500, accumulator 0
    // and 500. Because a record carries both halves, it can be applied in either direction.
    EXPECT_FLOAT_EQ(real(speed[0], 0), 1.0f);
    EXPECT_FLOAT_EQ(real(speed[0], 1), 0.3f);
    EXPECT_EQ(word(speed[0], 2), 1000);
    EXPECT_EQ(word(speed[0], 3), 1500);
    EXPECT_EQ(word(speed[0], 4), 0);
    EXPECT_EQ(word(speed[0], 5), 500);
    // The sign of the last argument picks the half: below zero the old values are written, above
    // zero the new ones.
    PedAnimReplay_Apply(kPedRecordSpeedChange, speed[0].data(), animation, -1.0f);
    EXPECT_FLOAT_EQ(animation->GetRate(), 1.0f);
    EXPECT_EQ(animation->GetRateStamp(), 1000);
    EXPECT_EQ(animation->GetRateAccumulator(), 0) << "rewinding restores 0 and 1000";
    PedAnimReplay_Apply(kPedRecordSpeedChange, speed[0].data(), animation, 1.0f);
    EXPECT_FLOAT_EQ(animation->GetRate(), 0.3f);
    EXPECT_EQ(animation->GetRateAccumulator(), 500);
    const auto pushes = Items(kPedRecordPush);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(word(pushes[0], 3), 1) << "the new mark";
    EXPECT_FLOAT_EQ(real(pushes[0], 0), baseX);
    const auto frames = Items(kPedRecordDeadFrame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(word(frames[0], 0), 2) << "two bones";
    // 48 bytes: one block of 16 that begins with the bone count, and 16 for each of the two bones.
    EXPECT_EQ(frames[0].size(), 3u * 16u);
}

// A ped switched off while a replay plays forwards is shown in the pose its clock reached, held still; a
// live switch only brings the clock up to date.
TEST_F(RecordedLowLevelAnimationTest, ASwitchDuringAForwardReplayShowsThePoseItsClockReached) {
    Build(kStart);
    ClipPtr held = Held(30.0f, 26);
    Push(PED_ANIMATION_TYPE_ANIMATION, held.get());
    Step(40);
    const PedLowLevelStateRecord started = animation->GetCurrentRecord();
    const std::int32_t start = started.startTime;
    const std::int32_t frameBefore = skin->frame;
    std::int32_t stamp = 0, accumulator = 0;
    animation->SetTimeStamp(start, 250);
    animation->RestampTime(start + 500, &stamp, &accumulator, kPedLowLevelNormal);
    // What is handed back is the accumulator as it stood before the call, without the 500 ms
    // gained since the stamp.
    EXPECT_EQ(accumulator, 250);
    EXPECT_EQ(skin->frame, frameBefore) << "live: the clock only";

    // A replay starts at the live end running backwards: that is no forward play either.
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_Resume();
    ASSERT_LT(qv_AR_GetPlaybackSpeed(), 0.0f);
    // Restamping changes the clock, so it is set again before each call. All three calls then
    // start from the same 250 ms banked at the request's start.
    animation->SetTimeStamp(start, 250);
    animation->RestampTime(start + 500, &stamp, &accumulator, kPedLowLevelNormal);
    EXPECT_EQ(skin->frame, frameBefore);

    // Forwards from the oldest frame (going back there took the request's record back: it is put back).
    qv_AR_RewindToOldest();
    qv_AR_Resume();
    // The speed is set after the rewind and the resume, because the resume alone gave a negative
    // speed above and this part needs a positive one.
    qv_AR_SetSpeed(1.0f);
    ASSERT_GT(qv_AR_GetPlaybackSpeed(), 0.0f);
    animation->ApplyStateKeepMatrix(started);
    animation->SetTimeStamp(start, 250);
    animation->RestampTime(start + 500, &stamp, &accumulator, kPedLowLevelNormal);
    EXPECT_EQ(skin->frame, 18) << "0.75 s on the clock at 25 frames a second";
    EXPECT_FLOAT_EQ(animation->GetRate(), 1.0f) << "the rate is put back";
}

// A physics blend's record lays the lump down by the animation's first root height; played backwards the
// body lies on the navigation ground instead, and a posed record leaves the lump where it was.
TEST_F(RecordedLowLevelAnimationTest, AppliedRecordsLayTheBodyDownAndKeepItsPlaceGoingBack) {
    Build(kStart);
    ClipPtr idle = Held(10.0f, 26);
    Push(PED_ANIMATION_TYPE_ANIMATION, idle.get());
    Step(40);  // something recorded, for the replay to play back
    ClipPtr up = Held(0.0f, 26);
    for (qvV3& root : up->rootTranslations) root.y = 0.3f;
    PedLowLevelStateRecord lying;
    lying.components = &components;
    lying.kind = PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP;
    lying.animation = up.get();
    lying.physicsBlendHeading = 90.0f;
    lying.entryMatrix = qv_test::At(kStart.x, 1.0f, kStart.z);
    // The ped lies at height 1.0 and the clip's first root height is 0.3, so the lump must come
    // down to 0.7. A heading of 90 degrees turns its Z axis onto world X.
    lying.startMatrix = lying.entryMatrix;
    animation->ApplyState(lying, false);
    EXPECT_NEAR(Position().y, 0.7f, 1e-5f) << "lowered by the first root height";
    EXPECT_NEAR(lump->localMatrix.m[2][0], 1.0f, 1e-5f) << "facing the blend's heading";

    ClipPtr walk = Moving(1.0f, 0.0f);
    PedLowLevelStateRecord walking;
    walking.components = &components;
    walking.kind = PED_ANIMATION_TYPE_ANIMATION;
    walking.animation = walk.get();
    // Half a second at 1 m/s carries the lump about 0.5 m forwards from its entry matrix. The same
    // record applied backwards must add nothing.
    walking.elapsed = 0.5f;
    walking.entryMatrix = qv_test::At(kStart.x, 0.0f, kStart.z);
    walking.startMatrix = walking.entryMatrix;
    animation->ApplyState(walking, true);
    EXPECT_GT(Position().z, kStart.z + 0.25f) << "forwards the pose carries the lump along its root motion";

    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_Resume();
    ASSERT_LT(qv_AR_GetPlaybackSpeed(), 0.0f);
    animation->ApplyState(walking, true);
    EXPECT_NEAR(Position().z, kStart.z, 1e-5f) << "going back the lump stays where the step had it";
    animation->ApplyState(lying, false);
    EXPECT_NEAR(Position().y, 0.0f, 1e-4f) << "going back the body lies on the ground";
}

TEST_F(RecordedLowLevelAnimationTest, PlayingTheRecordsBackAndForthRestoresTheAnimation) {
    Build(kStart);
    ClipPtr walk = Moving(1.0f, 0.0f);
    ClipPtr held = Held(20.0f, 26);
    Push(PED_ANIMATION_TYPE_ANIMATION, walk.get());
    Step(40);
    Push(PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY, held.get(), {0, 0, 100}, 0.2f, 0);
    animation->Abort();
    Step(40);
    const auto changes = Items(kPedRecordChangeAnimation);
    ASSERT_EQ(changes.size(), 2u);
    // Item 0 is the newest. Going back, the records are undone from newest to oldest, each
    // restoring the state before it; going forwards they are applied from oldest to newest.
    // Another order would leave the object in a state it was not in at that time.
    PedAnimReplay_Apply(kPedRecordChangeAnimation, changes[0].data(), animation, -1.0f);
    EXPECT_STREQ(animation->GetRecordedKindName(), "PED_ANIMATION_TYPE_ANIMATION");
    PedAnimReplay_Apply(kPedRecordChangeAnimation, changes[1].data(), animation, -1.0f);
    EXPECT_EQ(animation->GetCurrentRecord().kind, 0) << "rewound past the first: no request";
    EXPECT_NEAR(Position().y, navigation->GetGroundHeight(), 1e-5f) << "standing on the mesh";
    PedAnimReplay_Apply(kPedRecordChangeAnimation, changes[1].data(), animation, 1.0f);
    PedAnimReplay_Apply(kPedRecordChangeAnimation, changes[0].data(), animation, 1.0f);
    EXPECT_STREQ(animation->GetRecordedKindName(), "PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY");
    PedChangeAnimationHeader header;
    PedLowLevelStateRecord previous, current;
    ASSERT_TRUE(PedAnimReplay_ReadChange(changes[0].data(), changes[0].size(), &header, &previous, &current));
    // After playing forwards, the animation clock has to start from the recorded request's own
    // start time, or later poses would be taken at the wrong frame.
    EXPECT_EQ(animation->GetRateStamp(), current.startTime);

    // A snap and a push, played and undone.
    const float x = Position().x;
    std::uint8_t nudge[kPedNudgeBytes];
    const float d[2] = {0.5f, -0.25f};
    // The copy takes its length from the byte array, so kPedNudgeBytes must not be larger than the
    // 8 bytes of the two floats.
    std::memcpy(nudge, d, sizeof nudge);
    PedAnimReplay_Apply(kPedRecordNudge, nudge, animation, 1.0f);
    EXPECT_FLOAT_EQ(Position().x, x + 0.5f);
    PedAnimReplay_Apply(kPedRecordNudge, nudge, animation, -1.0f);
    EXPECT_FLOAT_EQ(Position().x, x);
    std::uint8_t push[kPedPushBytes] = {};
    // Byte 12 is the lowest byte of word 3, the new mark of a push record. The zeros elsewhere
    // mean that the mark before it was clear.
    push[12] = 1;
    PedAnimReplay_Apply(kPedRecordPush, push, animation, 1.0f);
    EXPECT_TRUE(animation->IsPushedMarked());
    PedAnimReplay_Apply(kPedRecordPush, push, animation, -1.0f);
    EXPECT_FALSE(animation->IsPushedMarked()) << "rewinding a push that set the mark clears it";
}

TEST(LowLevelAnimationNames, StatesAndKinds) {
    const char* names[] = {"PED_LLAS_NONE",     "PED_LLAS_ANIMATING", "PED_LLAS_BLOCKED",
                           "PED_LLAS_FINISHED", "PED_LLAS_ABORTED",   "PED_LLAS_ERROR"};
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_STREQ(CLowLevelAnimation::StateName(i), names[i]);
    // The first number past the end gives null, unlike an unknown request kind, which gets a
    // marker text. Code that prints a state name has to allow for that.
    EXPECT_EQ(CLowLevelAnimation::StateName(6), nullptr);
}

// ---- Wired into the ped ----

class PedLowLevelAnimationTest : public ped_world::PedWorld {};

TEST_F(PedLowLevelAnimationTest, EveryPedStepsItsOwnCopyWithItsQueue) {
    std::vector<std::unique_ptr<CPed>> peds;
    CPed* a = type->CreatePed(ped_world::At(2.37f, 0, 2.29f), nullptr, peds, map.get(), nullptr, nullptr, {}, 0, nullptr, false);
    CPed* b = type->CreatePed(ped_world::At(4.37f, 0, 4.29f), nullptr, peds, map.get(), nullptr, nullptr, {}, 0, nullptr, false);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->GetLowLevelAnimation() && b->GetLowLevelAnimation());
    // Two peds of one type must not share an animation object, since each has its own clock, state
    // and pose.
    EXPECT_NE(a->GetLowLevelAnimation(), b->GetLowLevelAnimation());
    EXPECT_EQ(a->GetLowLevelAnimation()->GetLump(), a->GetLump());
    EXPECT_EQ(a->GetComponents().lowLevel, a->GetLowLevelAnimation());
    EXPECT_EQ(a->GetComponents().queue, a->GetAnimationQueue());
    ClipPtr walk = Moving(1.0f, 0.0f);
    AnimationRequest request;
    request.kind = PED_ANIMATION_TYPE_ANIMATION;
    request.animation = walk.get();
    request.targetPoint = {2.37f, 0, 9.29f};
    request.flags = kPedAnimFlagLooping;
    a->GetBrain()->TakeRequestedState();  // the brain's start request would abort what is queued here
    a->GetAnimationQueue()->Clear();
    a->GetAnimationQueue()->Push(request);
    // Ends whatever the ped was playing, so that the next update takes the request just pushed.
    a->GetLowLevelAnimation()->Abort();
    a->Update(40);
    a->Update(40);
    EXPECT_TRUE(a->GetLowLevelAnimation()->IsAnimating());
    EXPECT_EQ(a->GetLowLevelAnimation()->GetCurrentAnimation(), walk.get());
    // Culled, the animation's clock stops; back on, it goes on from then without the time it was off.
    CLowLevelAnimation* lowLevel = a->GetLowLevelAnimation();
    const std::int32_t stamp = lowLevel->GetRateStamp(), accumulator = lowLevel->GetRateAccumulator();
    qv_Time_SetMechanicsMs(3000);
    a->SetPhysicing(false);
    EXPECT_EQ(lowLevel->GetRateStamp(), 3000);
    // Switching off banks the time since the last stamp at rate 1 and stamps the moment. From 3000
    // on nothing more is earned.
    EXPECT_EQ(lowLevel->GetRateAccumulator(), accumulator + (3000 - stamp));
    qv_Time_SetMechanicsMs(8000);
    a->SetPhysicing(true);
    EXPECT_EQ(lowLevel->GetRateStamp(), 8000);
    // Switching on moves the stamp to 8000 and leaves the accumulator alone, so the 5000 ms spent
    // switched off are not counted.
    EXPECT_EQ(lowLevel->GetRateAccumulator(), accumulator + (3000 - stamp));
    // A teleport stops the animation and moves its base along.
    EXPECT_TRUE(a->TeleportTo({6.37f, 0, 6.29f}));
    EXPECT_EQ(a->GetLowLevelAnimation()->GetState(), PED_LLAS_ABORTED);
    EXPECT_FLOAT_EQ(a->GetLowLevelAnimation()->GetBaseMatrix().m[3][0], 6.37f);
    // The clip is declared after the list of peds and so would be destroyed before it. Clearing
    // the list here lets the peds go while the clip they play still exists.
    peds.clear();
}

}  // namespace
