// The driver figure in a vehicle's seat: when a crash throws it out and when its eject animation ends, its
// network record, the springy lean and head turn of its pose, the choice of its seated animation, the
// cabin roof's push on its head and the gib that follows, and the walk back to its car.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/race/driver/CGraphicalVehicleDriver.h"
#include "game/race/driver/DriverFigurePose.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"
#include "support/system/log_capture.h"

namespace {

// ---- Ejection ------------------------------------------------------------------------------------------

TEST(DriverEject, AHardFrontalStopThrowsTheFigureOutButASidewaysJoltKeepsItIn) {
    struct Case {
        qvV3 change;
        bool ejects;
    } const cases[] = {
        {{0.0f, 0.0f, -60.0f}, true},   // a forward loss of 60 in one step
        {{0.0f, 0.0f, -30.0f}, false},  // 30 is not enough
        {{8.0f, 0.0f, -60.0f}, false},  // a sideways change of 8 prevents it
        {{-7.9f, 0.0f, -60.0f}, true},
        {{0.0f, 0.0f, 60.0f}, false},   // a forward kick from behind
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DriverEject_ShouldEject(c.change, DriverEjectLimits{}), c.ejects)
            << "change (" << c.change.x << ", " << c.change.z << ")";
    }
}

// The jolt is the car's world velocity change over the step, in the car's own frame: a car heading along
// the world's -z at 28 m/s that keeps its speed has no jolt, whichever way it faces (taking the dynamics
// vehicle's body-space velocity for the world one made such a car seem to lose 56 m/s and throw its
// driver out), and one that stops dead from 60 m/s loses 60 along its own forward axis.
TEST(DriverEject, TheJoltIsTheCarsWorldVelocityChangeInItsOwnFrame) {
    // Facing the world's -z (its x axis the world's -x): rows are the car's x, y and z axes.
    qvM34 back{};
    back.m[0][0] = -1.0f;
    back.m[1][1] = 1.0f;
    back.m[2][2] = -1.0f;
    // Facing the world's +x after a quarter turn.
    qvM34 side{};
    side.m[0][2] = -1.0f;
    side.m[1][1] = 1.0f;
    side.m[2][0] = 1.0f;
    struct Case {
        const char* what;
        const qvM34* frame;
        qvV3 now, before, jolt;
        bool ejects;
    } const cases[] = {
        {"cruising backwards along z", &back, {0, 0, -28}, {0, 0, -28}, {0, 0, 0}, false},
        {"cruising along x", &side, {28, 0, 0}, {28, 0, 0}, {0, 0, 0}, false},
        {"stopping dead from 60 along x", &side, {0, 0, 0}, {60, 0, 0}, {0, 0, -60}, true},
        {"hit from the left while heading back", &back, {-10, 0, -28}, {0, 0, -28}, {10, 0, 0}, false},
        {"landing from a jump", &back, {0, -2, -28}, {0, -12, -28}, {0, 10, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qvV3 jolt = DriverFigure_LocalVelocityChange(*c.frame, c.now, c.before);
        EXPECT_FLOAT_EQ(jolt.x, c.jolt.x);
        EXPECT_FLOAT_EQ(jolt.y, c.jolt.y);
        EXPECT_FLOAT_EQ(jolt.z, c.jolt.z);
        EXPECT_EQ(DriverEject_ShouldEject(jolt, DriverEjectLimits{}), c.ejects);
    }
}

TEST(DriverEject, TheEjectAnimationEndsOnTheFortyMillisecondGrid) {
    const std::int32_t length = DriverEject_AnimationMs(31, 30.0f);
    EXPECT_EQ(length, 1000);
    EXPECT_EQ(DriverEject_EndStamp(5000, length), 5920);
    for (std::int32_t now : {0, 79, 1234, 5000, 77777}) {
        EXPECT_EQ(DriverEject_EndStamp(now, length) % 40, 0) << now;
    }
    EXPECT_EQ(DriverEject_AnimationMs(0, 30.0f), 0) << "an empty clip has no length";
    EXPECT_EQ(DriverEject_AnimationMs(31, 0.0f), 0) << "nor a clip without a rate";
}

// A figure over a bare body lump hung under a seat, with a 31-frame eject animation at 30 frames a second.
class DriverFigureTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.AppendChild(seat);
        eject.frameCount = 31;
        eject.framesPerSecond = 30;
        qv_Time_SetMechanicsMs(5000);
    }
    void TearDown() override { qv_Time_SetMechanicsMs(0); }

    std::unique_ptr<CGraphicalVehicleDriver> Figure(bool networked = false, bool withBody = true, bool ejectable = true) {
        DriverFigureRequest request;
        request.vehicleRoot = &root;
        request.seatAnchor = seat;
        request.figureName = "DRIVER_BODY";
        request.ejectable = ejectable;
        DriverFigureBody body;
        if (withBody) {
            // World-absolute, as the ped pool places its bodies in the world.
            body.lump = new QV::Lump("driver_body");
            body.lump->flags |= QV::Lump::WORLD_ABSOLUTE;
        }
        body.ejectAnimation = &eject;
        body.mainAnimation = &eject;
        for (qvAnimation& clip : extras) body.extraAnimations.push_back(&clip);
        return std::make_unique<CGraphicalVehicleDriver>(request, std::move(body), networked);
    }

    QV::Lump root{"car"};
    QV::Lump* seat = new QV::Lump("driver");
    qvAnimation eject;
    std::vector<qvAnimation> extras;
};

TEST_F(DriverFigureTest, ACrashEjectsTheSeatedFigureWhichIsFlungWhenItsAnimationEnds) {
    auto figure = Figure();
    EXPECT_EQ(figure->GetFigureLump()->parent, seat) << "the body hangs under its seat";
    EXPECT_EQ(figure->GetFigureLump()->flags & QV::Lump::WORLD_ABSOLUTE, 0u) << "and rides in the seat's frame";
    figure->StepWithVelocityChange({0.0f, 0.0f, -30.0f});
    EXPECT_EQ(figure->GetState(), kDriverFigure_Seated);
    figure->StepWithVelocityChange({0.0f, 0.0f, -60.0f});
    ASSERT_EQ(figure->GetState(), kDriverFigure_Ejecting);
    EXPECT_EQ(figure->GetTimeStamp(), 5920);

    qv_Time_SetMechanicsMs(5880);
    figure->StepWithVelocityChange({});
    EXPECT_EQ(figure->GetState(), kDriverFigure_Ejecting) << "the animation still plays";
    qv_Time_SetMechanicsMs(5920);
    figure->StepWithVelocityChange({});
    EXPECT_EQ(figure->GetState(), kDriverFigure_Flung);
    EXPECT_NE(figure->GetFigureLump()->flags & QV::Lump::WORLD_ABSOLUTE, 0u) << "out in the world";
    EXPECT_EQ(figure->GetFigureLump()->parent, &root) << "still in the vehicle's tree";

    // The car is repaired while the thrown body has come to rest: it wakes and lies there.
    qvDynSimpleObject body;
    body.lump = figure->GetFigureLump();
    body.frozen = 1;
    figure->GetFigureLump()->physicsObject = &body;
    figure->Settle();
    EXPECT_EQ(figure->GetState(), kDriverFigure_Lying);
    EXPECT_EQ(body.frozen, 0) << "a lying figure walks back, so its body is awake";
    figure->GetFigureLump()->physicsObject = nullptr;
    figure->ReturnToSeat();
    EXPECT_EQ(figure->GetState(), kDriverFigure_Seated);
    EXPECT_EQ(figure->GetFigureLump()->parent, seat) << "back under the seat";
    EXPECT_EQ(figure->GetFigureLump()->flags & QV::Lump::WORLD_ABSOLUTE, 0u);
}

TEST_F(DriverFigureTest, AFlungFigureWhoseBodyIsParkedOrGoneGoesBackToItsSeatInsteadOfLying) {
    // Parked out of the world by its pool, or with no body the pool will lend: it cannot lie or walk.
    for (const bool parked : {true, false}) {
        auto figure = Figure();
        figure->StepWithVelocityChange({0.0f, 0.0f, -60.0f});
        qv_Time_SetMechanicsMs(5920);
        figure->StepWithVelocityChange({});
        ASSERT_EQ(figure->GetState(), kDriverFigure_Flung);
        qv_Time_SetMechanicsMs(5000);
        if (parked) figure->GetFigureLump()->poolFlags |= kQvLumpOutOfWorld;
        figure->Settle();
        EXPECT_EQ(figure->GetState(), kDriverFigure_Seated) << (parked ? "parked" : "no body");
        EXPECT_EQ(figure->GetFigureLump()->parent, seat);
        EXPECT_EQ(figure->GetFigureLump()->poolFlags & kQvLumpOutOfWorld, 0) << "no longer parked once seated";
    }
}

TEST_F(DriverFigureTest, TheReplaysStateChangesPlayForwardsAndAreUndoneBackwards) {
    auto figure = Figure();
    DriverStateChangeRecord ejected;
    ejected.kind = 1;
    ejected.animationTime = 0.25f;
    ejected.newStamp = 5920;
    ejected.previousStamp = 120;
    ejected.launchOffset = {0.0f, 1.0f, 2.0f};
    std::uint8_t bytes[kDriverStateChangeBytes];
    DriverStateChange_Write(ejected, bytes);
    const DriverStateChangeRecord read = DriverStateChange_Read(bytes);
    EXPECT_EQ(read.kind, 1);
    EXPECT_FLOAT_EQ(read.animationTime, 0.25f);
    EXPECT_EQ(read.newStamp, 5920);
    EXPECT_EQ(read.previousStamp, 120);
    EXPECT_FLOAT_EQ(read.launchOffset.z, 2.0f);

    DriverStateChangeRecord flung = ejected;
    flung.kind = 2;
    struct Step {
        const DriverStateChangeRecord* record;
        bool forwards;
        DriverFigureState after;
    } const steps[] = {
        {&ejected, true, kDriverFigure_Ejecting}, {&flung, true, kDriverFigure_Flung},
        {&flung, false, kDriverFigure_Ejecting},  {&ejected, false, kDriverFigure_Seated},
    };
    for (const Step& step : steps) {
        figure->PlayStateChange(*step.record, step.forwards);
        EXPECT_EQ(figure->GetState(), step.after) << "kind " << step.record->kind << (step.forwards ? " forwards" : " backwards");
    }
    EXPECT_EQ(figure->GetTimeStamp(), 120) << "undone to the stamp before the ejection";
    EXPECT_EQ(figure->GetFigureLump()->parent, seat);
}

TEST_F(DriverFigureTest, ANetworkedOrEmptyFigureIsNeverEjectedByItsOwnStep) {
    auto networked = Figure(true);
    networked->StepWithVelocityChange({0.0f, 0.0f, -100.0f});
    EXPECT_EQ(networked->GetState(), kDriverFigure_Seated);
    EXPECT_FALSE(networked->Eject(0.0f, 0.0f));

    auto empty = Figure(false, false);
    empty->StepWithVelocityChange({0.0f, 0.0f, -100.0f});
    EXPECT_EQ(empty->GetState(), kDriverFigure_Seated);
    EXPECT_FALSE(empty->Eject(0.0f, 0.0f)) << "no ped type, no body: nothing to throw";

    // A figure whose vehicle disables ejection stays in its seat, by a crash or when thrown out.
    auto kept = Figure(false, true, false);
    kept->StepWithVelocityChange({0.0f, 0.0f, -100.0f});
    EXPECT_EQ(kept->GetState(), kDriverFigure_Seated);
    EXPECT_FALSE(kept->Eject(0.0f, 0.0f));
    EXPECT_EQ(kept->GetFigureLump()->parent, seat);
}

TEST_F(DriverFigureTest, AFigureThatNeverFitItsSeatBoxReportsItOnceAndIsNotGibbed) {
    qv_test::LogCapture log;
    auto figure = Figure();
    EXPECT_FALSE(figure->Gib());
    EXPECT_EQ(qv_test::LogCapture::Count("Driver does not fit in box! "), 1);
    EXPECT_FALSE(figure->IsGibbed());
    EXPECT_TRUE(figure->Gib()) << "reported already: nothing more to do";
    EXPECT_TRUE(figure->Gib());
    EXPECT_FALSE(figure->IsGibbed());
    EXPECT_EQ(qv_test::LogCapture::Count("Driver does not fit in box! "), 1);
    EXPECT_EQ(figure->GetFigureLump()->parent, seat);
}

TEST_F(DriverFigureTest, AFigureThatFitOnceIsGibbedInItsSeatAndRestoredOnRequest) {
    auto figure = Figure();
    figure->MarkBoxValid();
    EXPECT_TRUE(figure->Gib());
    EXPECT_TRUE(figure->IsGibbed());
    EXPECT_EQ(figure->GetFigureLump()->parent, nullptr) << "the body leaves the seat";
    EXPECT_FALSE(figure->Eject(0.0f, 0.0f)) << "a gibbed figure stays in";
    figure->RequestRestore();
    figure->OnBoneMatrices(figure->GetFigureLump(), nullptr, 0);
    EXPECT_FALSE(figure->IsGibbed());
    EXPECT_EQ(figure->GetFigureLump()->parent, seat);
}

// ---- The network record --------------------------------------------------------------------------------

TEST_F(DriverFigureTest, TheNetworkRecordRoundTripsAndLeavesTheBytesItDoesNotOwn) {
    auto figure = Figure();
    figure->StepWithVelocityChange({0.0f, 0.0f, -60.0f});
    figure->SetVehicleCollision(false);
    figure->MarkBoxValid();
    ASSERT_EQ(figure->GetStateSize(), 12);
    std::uint8_t bytes[12];
    std::memset(bytes, 0xAB, sizeof bytes);
    bytes[1] = 0xE0;  // bits 5-7 belong to nobody
    figure->WriteState(bytes);
    EXPECT_EQ(bytes[0], 1) << "ejecting";
    EXPECT_EQ(bytes[1] & 0xE0, 0xE0);
    EXPECT_EQ(bytes[1] & 0x1F, 0) << "no collision with vehicles, alive, whole, no restore, push not finished";
    EXPECT_EQ(bytes[2], 0xAB);
    EXPECT_EQ(bytes[3], 0xAB) << "the padding stays";

    DriverFigureNetState state;
    ASSERT_TRUE(DriverFigureNetState_Read(bytes, &state));
    EXPECT_EQ(state.state, 1);
    EXPECT_EQ(state.timeStamp, 5920);
    EXPECT_FALSE(state.collidesWithVehicles);

    // Every flag bit and both stamps, through a second figure.
    DriverFigureNetState all;
    all.state = 0;  // a gib holds only in the seat
    all.collidesWithVehicles = all.dead = all.gibbed = all.restoreRequested = all.pushFinished = true;
    all.timeStamp = -123456;
    all.settleTime = 987654;
    DriverFigureNetState_Write(all, bytes);
    EXPECT_EQ(bytes[1], 0xFF);
    auto peer = Figure();
    peer->ReadState(bytes);
    std::uint8_t back[12];
    std::memset(back, 0, sizeof back);
    peer->WriteState(back);
    DriverFigureNetState read;
    ASSERT_TRUE(DriverFigureNetState_Read(back, &read));
    EXPECT_EQ(read.state, 0);
    EXPECT_TRUE(read.collidesWithVehicles && read.dead && read.gibbed && read.restoreRequested && read.pushFinished);
    EXPECT_EQ(read.timeStamp, -123456);
    EXPECT_EQ(read.settleTime, 987654);
}

TEST_F(DriverFigureTest, APeersRecordWithNoFigureStateIsLoggedAndIgnored) {
    qv_test::LogCapture log;
    auto figure = Figure();
    std::uint8_t bytes[12] = {4, 0xFF, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    figure->ReadState(bytes);
    EXPECT_EQ(figure->GetState(), kDriverFigure_Seated);
    EXPECT_FALSE(figure->IsGibbed());
    EXPECT_TRUE(figure->CollidesWithVehicles());
    EXPECT_EQ(figure->GetTimeStamp(), 0);
    EXPECT_EQ(qv_test::LogCapture::Count("is no figure state"), 1);
}

// ---- Lean and head ------------------------------------------------------------------------------------

TEST(DriverLean, AJoltKicksTheUpperBodyAndTheKickFadesOverThreeSeconds) {
    DriverLeanChannel channels[2];
    EXPECT_EQ(DriverLean_Kick(channels, {0.0f, 0.0f, -10.0f}, 1000), 1u);
    EXPECT_FLOAT_EQ(channels[0].value, 40.0f) << "(10 - 2) x 5";
    EXPECT_EQ(channels[0].time, 1000);
    EXPECT_FLOAT_EQ(DriverLean_Shown(channels[0], 1000), 40.0f);
    EXPECT_LT(std::fabs(DriverLean_Shown(channels[0], 2500)), 40.0f * 0.25f + 1e-4f) << "a quarter is left at half time";
    EXPECT_FLOAT_EQ(DriverLean_Shown(channels[0], 4000), 0.0f);
    EXPECT_FLOAT_EQ(DriverLean_Shown(channels[0], 999), 0.0f) << "nothing before the kick";

    struct Case {
        qvV3 change;
        int channel;
        float value;
    } const cases[] = {
        {{0.0f, 0.0f, -100.0f}, 0, 45.0f},  // forward, at most 45
        {{0.0f, 0.0f, 10.0f}, 0, -30.0f},   // backward, at most 30
        {{4.0f, 0.0f, 0.0f}, 1, 45.0f},     // sideways: min(50, 45)
        {{-3.0f, 0.0f, 0.0f}, 1, -25.0f},
        {{0.0f, 2.0f, 0.0f}, 0, 20.0f},     // a vertical change counts three times against the forward one
    };
    for (const Case& c : cases) {
        DriverLeanChannel fresh[2];
        DriverLean_Kick(fresh, c.change, 0);
        EXPECT_FLOAT_EQ(fresh[c.channel].value, c.value) << c.change.x << " " << c.change.y << " " << c.change.z;
    }
}

TEST(DriverLean, AWeakerJoltDoesNotReplaceAStrongerOneStillShowing) {
    DriverLeanChannel channels[2];
    DriverLean_Kick(channels, {4.0f, 0.0f, 0.0f}, 0);
    ASSERT_FLOAT_EQ(channels[1].value, 45.0f);
    EXPECT_EQ(DriverLean_Kick(channels, {3.0f, 0.0f, 0.0f}, 100), 0u);
    EXPECT_FLOAT_EQ(channels[1].value, 45.0f);
    EXPECT_EQ(channels[1].time, 0);
    EXPECT_EQ(DriverLean_Kick(channels, {3.0f, 0.0f, 0.0f}, 2900), 2u) << "once the first has faded";
    EXPECT_FLOAT_EQ(channels[1].value, 25.0f);
}

TEST(DriverHead, TheHeadTurnsTowardsTheTravelWithinSeventyDegrees) {
    const float rad = 0.017453292f;
    struct Case {
        float degrees;
        float target;
    } const cases[] = {{100.0f, 70.0f}, {-100.0f, -70.0f}, {30.0f, 30.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(DriverHead_Target(10.0f * std::sin(c.degrees * rad), 10.0f * std::cos(c.degrees * rad), 0.0f), c.target, 1e-3f)
            << c.degrees;
    }
    EXPECT_FLOAT_EQ(DriverHead_Target(0.5f, 0.5f, 0.0f), 0.0f) << "too slow to look anywhere";
    EXPECT_NEAR(DriverHead_Target(0.0f, 10.0f, 370.0f), -10.0f, 1e-3f) << "the head's own turn wraps";
    EXPECT_FLOAT_EQ(DriverHead_Smooth(0.0f, 70.0f, 0.5f), 35.0f);
    EXPECT_FLOAT_EQ(DriverHead_Smooth(0.0f, 70.0f, 3.0f), 70.0f) << "a long frame goes all the way, no further";
}

// ---- Seated animation --------------------------------------------------------------------------------

TEST(DriverAnimation, TheFirstMatchingRuleOfTheMotionPicksTheExtraAnimation) {
    const auto motion = [](qvV3 omega, qvV3 world, float vy = 0.0f, float up = 1.0f, float air = 0.0f) {
        DriverMotion m;
        m.localOmega = omega;
        m.worldOmegaAbs = world;
        m.worldVelocityY = vy;
        m.upAxisY = up;
        m.secondsSinceGround = air;
        return m;
    };
    struct Case {
        DriverMotion motion;
        int index;
    } const cases[] = {
        {motion({}, {}), 0},
        {motion({0, 0, 3.0f}, {}), 1},
        {motion({0, 0, 40.0f}, {}), 2},
        {motion({}, {}, 0.0f, 1.0f, 0.6f), 5},
        {motion({0, 9.0f, 1.0f}, {}, -5.0f), 6},
        {motion({}, {1.6f, 0, 0}), 7},
        {motion({}, {0, 0, 3.1f}), 8},
        {motion({}, {4.6f, 0, 0}), 9},
        {motion({}, {0, 1.6f, 0}), 10},
        {motion({}, {0, 3.1f, 0}), 11},
        {motion({}, {0, 4.6f, 0}), 12},
        {motion({-5.0f, 0, 1.0f}, {}), 25},
        {motion({5.0f, 0, 1.0f}, {}), 26},
        {motion({}, {}, 0.0f, 0.05f), 44},
        {motion({}, {4.6f, 0, 0}, 0.0f, 0.05f), 9},  // the shaking rules come first
    };
    for (const Case& c : cases) {
        DriverAnimationRandom random;
        EXPECT_EQ(DriverFigure_ChooseAnimation(c.motion, 0.0f, false, &random, nullptr, nullptr), c.index);
    }
    // Spinning hard: a new random pick (3), then the idle time's 2 once it is over.
    DriverAnimationRandom random;
    const DriverMotion spin = motion({0, 0, 60.0f}, {});
    EXPECT_EQ(DriverFigure_ChooseAnimation(spin, 10.0f, false, &random, [](int, int) { return 7; },
                                           [](float, float) { return 2.0f; }),
              3);
    EXPECT_FLOAT_EQ(random.nextPick, 17.0f);
    EXPECT_FLOAT_EQ(random.idleEnd, 12.0f);
    EXPECT_EQ(DriverFigure_ChooseAnimation(spin, 11.0f, false, &random, nullptr, nullptr), 3);
    EXPECT_EQ(DriverFigure_ChooseAnimation(spin, 12.5f, false, &random, nullptr, nullptr), 2);
    EXPECT_EQ(DriverFigure_ChooseAnimation(spin, 12.5f, true, &random, nullptr, nullptr), 3) << "one is pending";
}

TEST_F(DriverFigureTest, WithoutExtraAnimationsNothingIsChosenAndALongListQueuesBehindTheCurrentOne) {
    auto plain = Figure();
    EXPECT_EQ(plain->ChooseAnimation(DriverMotion{}, 0.0f), -1) << "fewer than three animations";
    EXPECT_EQ(plain->GetCurrentAnimation(), -1);

    extras.resize(3);
    for (qvAnimation& clip : extras) {
        clip.frameCount = 10;
        clip.framesPerSecond = 10;
        clip.duration = 0.9f;
    }
    auto figure = Figure();
    figure->SelectAnimation(5, false);
    EXPECT_EQ(figure->GetCurrentAnimation(), -1) << "past the list: nothing";
    figure->SelectAnimation(0, false);
    EXPECT_EQ(figure->GetCurrentAnimation(), 0) << "none was current: at once";
    figure->SelectAnimation(2, false);
    EXPECT_EQ(figure->GetCurrentAnimation(), 0);
    EXPECT_EQ(figure->GetRequestedAnimation(), 2);
    figure->AdvanceAnimation(0.5f);
    EXPECT_EQ(figure->GetCurrentAnimation(), 0) << "still playing";
    figure->AdvanceAnimation(0.5f);
    EXPECT_EQ(figure->GetCurrentAnimation(), 2) << "after it looped";
    EXPECT_EQ(figure->GetRequestedAnimation(), -1);
}

// ---- Seat box -----------------------------------------------------------------------------------------

// A flat roof at height 1 over the square -1..1 (P1..P4 its corners in the seat box's order: front first,
// each pair's higher x first; P9 its centre), the floor corners P5..P8 below.
void FlatRoof(qvV3 points[9]) {
    const qvV3 box[9] = {{1, 1, 1}, {-1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1}, {0, 1, 0}};
    for (int i = 0; i < 9; ++i) points[i] = box[i];
}

TEST(DriverSeatBox, TheRoofOverTheHeadGivesItsHeightAndNormal) {
    qvV3 points[9];
    FlatRoof(points);
    const DriverRoof over = DriverSeatBox_Roof(points, {0.3f, 1.2f, -0.4f});
    EXPECT_TRUE(over.over);
    EXPECT_FLOAT_EQ(over.height, 1.0f);
    EXPECT_NEAR(over.normal.y, 1.0f, 1e-6f) << "the roof faces up";
    const DriverRoof beside = DriverSeatBox_Roof(points, {3.0f, 1.5f, 0.0f});
    EXPECT_FALSE(beside.over);
    EXPECT_FLOAT_EQ(beside.normal.y, 0.0f);
    EXPECT_FLOAT_EQ(beside.height, 1.0f) << "the nearest point of the roof's edge";

    // A flat roof pushes the head straight back by its overlap; a sloping one adds a little.
    EXPECT_NEAR(DriverSeatBox_HeadPush(0.2f, {0, 1, 0}, {0, 1, 0}), 0.2f, 1e-6f);
    EXPECT_GT(DriverSeatBox_HeadPush(0.2f, {0.6f, 0.8f, 0}, {0, 1, 0}), 0.2f);
}

TEST(DriverSeatBox, ADegenerateBoxSqueezesNothingInsteadOfDividingByZero) {
    EXPECT_FLOAT_EQ(DriverSeatBox_SqueezeShare(0.3f, 0.2f, 0.5f, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(DriverSeatBox_SqueezeFactor(0.4f, 0.1f, 0.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(DriverSeatBox_SqueezeShare(0.1f, 0.2f, 0.0f, 1.0f), 0.3f) << "the sum, not the mean";
    EXPECT_FLOAT_EQ(DriverSeatBox_SqueezeFactor(0.9f, 0.1f, 0.5f, 0.5f), 0.5f) << "pushed at most half way";
}

TEST_F(DriverFigureTest, AHeadThroughTheRoofIsPushedBackOrGibsTheFigure) {
    qvV3 points[9];
    FlatRoof(points);
    const qvV3 spine{0.0f, 1.0f, 0.0f};
    auto figure = Figure();
    EXPECT_NEAR(figure->ApplyRoof(points, {0.0f, 1.2f, 0.0f}, spine, false), 0.2f, 1e-6f);
    EXPECT_FALSE(figure->IsGibbed()) << "0.2 through: the head moves back along the spine";
    figure->ApplyRoof(points, {0.0f, 1.3f, 0.0f}, spine, false);
    EXPECT_TRUE(figure->IsGibbed()) << "0.3 through: no room left";

    auto networked = Figure(true);
    networked->ApplyRoof(points, {0.0f, 1.3f, 0.0f}, spine, false);
    EXPECT_FALSE(networked->IsGibbed()) << "a networked race gibs only in the step's test";
    networked->ApplyRoof(points, {0.0f, 1.3f, 0.0f}, spine, true);
    EXPECT_TRUE(networked->IsGibbed());
}

// ---- Walking back ------------------------------------------------------------------------------------

TEST(DriverWalk, AFarStillFigureIsPutBackAfterTheRepairTimeANearOneWalks) {
    EXPECT_TRUE(DriverWalk_PutBackFromAfar(15001, 50.0f * 50.0f, 0.0f, 15, 40, 5));
    EXPECT_FALSE(DriverWalk_PutBackFromAfar(14999, 50.0f * 50.0f, 0.0f, 15, 40, 5)) << "too early";
    EXPECT_FALSE(DriverWalk_PutBackFromAfar(15001, 20.0f * 20.0f, 0.0f, 15, 40, 5)) << "near enough to walk";
    EXPECT_FALSE(DriverWalk_PutBackFromAfar(15001, 50.0f * 50.0f, 36.0f, 15, 40, 5)) << "still moving";

    DriverWalkInput walk;
    walk.toSeat = {-20.0f, 0.0f, 0.0f};  // the seat lies 20 to the figure's left, beside the car
    walk.vehicleForward = {0.0f, 0.0f, 1.0f};
    walk.vehicleSide = {1.0f, 0.0f, 0.0f};
    const DriverWalkStep step = DriverWalk_Step(walk);
    EXPECT_FALSE(step.arrived);
    EXPECT_NEAR(step.velocity.x, -1.5f, 1e-5f) << "it walks towards the seat";
    EXPECT_NEAR(step.velocity.z, 0.0f, 1e-5f);

    walk.toSeat = {0.0f, 0.0f, 10.0f};  // straight ahead of the car: round it on the figure's own side
    EXPECT_LT(DriverWalk_Step(walk).velocity.x, 0.0f);
    walk.toSeat = {0.1f, 0.1f, 0.1f};
    EXPECT_TRUE(DriverWalk_Step(walk).arrived);
}

// ---- The maker ------------------------------------------------------------------------------------------

TEST(DriverFigureMaker, TheRaceLibraryInstallsItsMakerAndOutsideARaceMakesAnInertFigure) {
    DriverFigureRequest request;
    request.figureName = "DRIVER_BODY";
    DriverFigures_SetMaker(nullptr);
    EXPECT_EQ(DriverFigures_Make(request), nullptr) << "no maker, no figure";
    GraphicalDriver_Install();
    std::unique_ptr<IVehicleDriverFigure> figure = DriverFigures_Make(request);
    ASSERT_NE(figure, nullptr);
    EXPECT_FALSE(figure->Eject(1.0f, 2.0f)) << "no ped manager, no body";
    GraphicalDriver_Uninstall();
    EXPECT_EQ(DriverFigures_GetMaker(), nullptr);
    EXPECT_STREQ(CGraphicalVehicleDriver::GetSeatLumpName(0), "driver");
    EXPECT_STREQ(CGraphicalVehicleDriver::GetSeatLumpName(1), "driver_01");
    EXPECT_EQ(CGraphicalVehicleDriver::GetSeatLumpName(2), nullptr);
}

}  // namespace

namespace {

// ---- The pose on the bones -----------------------------------------------------------------------------

// A chain of bones up the figure: lower spine (0) at the seat, spine (1), neck (2), head (3) each 0.25
// higher, and the head's child (4) in front of it; every bone unturned.
class DriverPoseTest : public DriverFigureTest {
protected:
    void SetUp() override {
        DriverFigureTest::SetUp();
        skeleton.bones.resize(5);
        const int parents[5] = {-1, 0, 1, 2, 3};
        for (int b = 0; b < 5; ++b) {
            QV::ModelSkeletonBone& bone = skeleton.bones[static_cast<std::size_t>(b)];
            bone.parent = static_cast<std::int8_t>(parents[b]);
            bone.firstChild = static_cast<std::int8_t>(b < 4 ? b + 1 : -1);
            bone.nextSibling = -1;
        }
        skeleton.bones[3].boxMin = {-0.1f, -0.1f, -0.1f};
        skeleton.bones[3].boxMax = {0.2f, 0.1f, 0.1f};
        for (int b = 0; b < 5; ++b) {
            bones[b] = qvM34{};
            bones[b].m[0][0] = bones[b].m[1][1] = bones[b].m[2][2] = 1.0f;
            bones[b].m[3][1] = 0.25f * static_cast<float>(std::min(b, 3));
        }
        bones[4].m[3][2] = 0.1f;
    }
    QV::ModelSkeleton skeleton;
    qvM34 bones[5];
};

TEST_F(DriverPoseTest, ThePoseBonesFollowTheHeadsParentsAndItsTopIsTheFrontOfItsBounds) {
    const CGraphicalVehicleDriver::PoseBones found = CGraphicalVehicleDriver::FindPoseBones(skeleton, 3);
    EXPECT_EQ(found.head, 3);
    EXPECT_EQ(found.neck, 2);
    EXPECT_EQ(found.spine, 1);
    EXPECT_EQ(found.lowerSpine, 0);
    EXPECT_FLOAT_EQ(found.headTop.x, 0.2f);
    EXPECT_FLOAT_EQ(found.headTop.y, 0.0f);
    EXPECT_EQ(CGraphicalVehicleDriver::FindPoseBones(skeleton, 9).head, -1) << "a head byte past the skeleton";
}

TEST_F(DriverPoseTest, TheLeanTurnsSpineNeckAndHeadAThirdEachSoTheHeadTurnsByTheWholeAngle) {
    auto figure = Figure();
    figure->SetPoseBones(&skeleton, CGraphicalVehicleDriver::FindPoseBones(skeleton, 3));
    figure->SetLeanChannel0(30.0f, 5000);
    figure->ApplyLean(bones, 5, 5000);
    const float rad = 0.017453292f;
    // The head's up row has turned by 30 degrees about X; the spine's by 10.
    EXPECT_NEAR(std::atan2(bones[3].m[1][2], bones[3].m[1][1]) / rad, 30.0f, 1e-3f);
    EXPECT_NEAR(std::atan2(bones[1].m[1][2], bones[1].m[1][1]) / rad, 10.0f, 1e-3f);
    EXPECT_FLOAT_EQ(bones[0].m[1][1], 1.0f) << "the lower spine stays";
    EXPECT_FLOAT_EQ(bones[1].m[3][1], 0.25f) << "each bone turns about its own position";
    // The child in front of the head went with it.
    EXPECT_NEAR(std::atan2(bones[4].m[1][2], bones[4].m[1][1]) / rad, 30.0f, 1e-3f);
}

TEST_F(DriverPoseTest, TheHeadTurnGoesHalfToTheNeckAndHalfToTheHead) {
    auto figure = Figure();
    figure->SetPoseBones(&skeleton, CGraphicalVehicleDriver::FindPoseBones(skeleton, 3));
    figure->ApplyHeadTurn(10.0f * std::sin(100.0f * 0.017453292f), 10.0f * std::cos(100.0f * 0.017453292f), 0.0f, 1.0f);
    EXPECT_NEAR(figure->GetHeadYaw(), 70.0f, 1e-3f) << "a request of 100 degrees is held at 70";
    figure->PoseHeadTurn(bones, 5);
    const float rad = 0.017453292f;
    EXPECT_NEAR(std::atan2(bones[3].m[2][0], bones[3].m[2][2]) / rad, 70.0f, 1e-3f);
    EXPECT_NEAR(std::atan2(bones[2].m[2][0], bones[2].m[2][2]) / rad, 35.0f, 1e-3f);
    EXPECT_FLOAT_EQ(bones[1].m[2][2], 1.0f) << "the spine stays";
}

// Two straight arms reaching forward from the shoulders (upper 1 and 4 under the chest 0, middles 2 and 5,
// ends 3 and 6, each segment 0.15 long): ends past the seat box's squeeze line are pulled half way back to
// their shoulders, the bend keeping both segments' lengths; ends short of the line stay.
TEST_F(DriverPoseTest, TheSeatBoxSqueezesArmsThatReachPastItsLine) {
    QV::ModelSkeleton arms;
    arms.bones.resize(7);
    const int parents[7] = {-1, 0, 1, 2, 0, 4, 5};
    for (int b = 0; b < 7; ++b) {
        QV::ModelSkeletonBone& bone = arms.bones[static_cast<std::size_t>(b)];
        bone.parent = static_cast<std::int8_t>(parents[b]);
        bone.firstChild = static_cast<std::int8_t>(b == 0 ? 1 : (b == 3 || b == 6 ? -1 : b + 1));
        bone.nextSibling = static_cast<std::int8_t>(b == 1 ? 4 : -1);
        bone.offset = b == 2 || b == 3 || b == 5 || b == 6 ? qvV3{0, 0, 0.15f} : qvV3{b == 1 ? 0.2f : -0.2f, 0.5f, 0};
    }
    const int upper[2] = {1, 4}, middle[2] = {2, 5};
    CGraphicalVehicleDriver::PoseBones found = CGraphicalVehicleDriver::FindPoseBones(arms, 9);
    CGraphicalVehicleDriver::FindSqueezeArms(arms, upper, middle, &found);
    EXPECT_EQ(found.squeezeEnd[0], 3);
    EXPECT_EQ(found.squeezeEnd[1], 6);
    EXPECT_FLOAT_EQ(found.squeezeLength[0][0], 0.15f);
    EXPECT_FLOAT_EQ(found.squeezeLength[1][1], 0.15f);
    qvV3 points[9];
    FlatRoof(points);  // the squeeze line runs at z = -1
    struct Case {
        float seatZ;  // the seat's place along the box
        bool squeezed;
    };
    for (const Case c : {Case{0.0f, true}, Case{-2.0f, false}}) {
        SCOPED_TRACE(c.seatZ);
        auto figure = Figure();
        figure->SetPoseBones(&arms, found);
        qvM34 pose[7];
        for (int b = 0; b < 7; ++b) {
            pose[b] = qvM34{};
            pose[b].m[0][0] = pose[b].m[1][1] = pose[b].m[2][2] = 1.0f;
            const float x = b == 0 ? 0.0f : (b <= 3 ? 0.2f : -0.2f);
            const float z = b == 2 || b == 5 ? 0.15f : (b == 3 || b == 6 ? 0.3f : 0.0f);
            pose[b].m[3][0] = x;
            pose[b].m[3][1] = b == 0 ? 0.0f : 0.5f;
            pose[b].m[3][2] = z;
        }
        qvM34 seatToBox{};
        seatToBox.m[0][0] = seatToBox.m[1][1] = seatToBox.m[2][2] = 1.0f;
        seatToBox.m[3][2] = c.seatZ;
        figure->PoseSqueeze(pose, 7, points, seatToBox);
        for (int arm = 0; arm < 2; ++arm) {
            const int u = upper[arm], m = middle[arm], e = found.squeezeEnd[arm];
            const auto at = [&](int b) { return qvV3{pose[b].m[3][0], pose[b].m[3][1], pose[b].m[3][2]}; };
            const auto distance = [&](int a, int b) {
                const qvV3 p = at(a), q = at(b);
                return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
            };
            EXPECT_NEAR(at(e).z, c.squeezed ? 0.15f : 0.3f, 1e-4f) << arm;
            EXPECT_NEAR(at(e).x, arm == 0 ? 0.2f : -0.2f, 1e-4f) << arm;
            EXPECT_NEAR(distance(u, m), 0.15f, 1e-4f) << arm;
            EXPECT_NEAR(distance(m, e), 0.15f, 1e-4f) << arm;
        }
    }
}

// A wrist or hand-end byte of -1 stands for the first child of the bone above it.
TEST_F(DriverPoseTest, TheGripArmsTakeTheFirstChildForAMissingWristOrHandEnd) {
    struct Case {
        int wrist, handEnd;
        int foundWrist, foundEnd;
    };
    for (const Case c : {Case{3, 4, 3, 4}, Case{-1, -1, 3, 4}, Case{-1, 3, 3, 3}, Case{4, -1, -1, -1}}) {
        SCOPED_TRACE(c.wrist * 10 + c.handEnd);
        const int shoulder[2] = {1, -1}, elbow[2] = {2, 2}, wrist[2] = {c.wrist, c.wrist}, end[2] = {c.handEnd, c.handEnd};
        CGraphicalVehicleDriver::PoseBones found;
        CGraphicalVehicleDriver::FindGripArms(skeleton, shoulder, elbow, wrist, end, &found);
        EXPECT_EQ(found.gripWrist[0], c.foundWrist);
        EXPECT_EQ(found.gripHandEnd[0], c.foundEnd) << "bone 4 has no child: that arm has no hand end";
        EXPECT_EQ(found.gripShoulder[1], -1) << "no shoulder: no arm";
    }
}

// One arm along Z from the shoulder at (-0.2, 0.5, 0): elbow, wrist and hand end 0.2, 0.2 and 0.05 further,
// in the rest pose; the steering wheel (0.3 wide) sits on a steering lump 0.3 ahead at shoulder height.
class DriverHandsTest : public DriverPoseTest {
protected:
    void SetUp() override {
        DriverPoseTest::SetUp();
        arm.bones.resize(5);
        for (int b = 0; b < 5; ++b) {
            QV::ModelSkeletonBone& bone = arm.bones[static_cast<std::size_t>(b)];
            bone.parent = static_cast<std::int8_t>(b - 1);
            bone.firstChild = static_cast<std::int8_t>(b < 4 ? b + 1 : -1);
            bone.nextSibling = -1;
            bone.rotation[3] = 1.0f;
            bone.position = kRest[b];
        }
        RestPose();
        const int shoulder[2] = {1, -1}, elbow[2] = {2, -1}, none[2] = {-1, -1};
        bones = CGraphicalVehicleDriver::FindPoseBones(arm, 9);
        CGraphicalVehicleDriver::FindGripArms(arm, shoulder, elbow, none, none, &bones);
        steering->localMatrix.m[3][1] = 0.5f;
        steering->localMatrix.m[3][2] = 0.3f;
        root.AppendChild(steering);
        steering->AppendChild(QV::Lump::CreateBox("wheel", qvBox{{-0.15f, -0.15f, -0.02f}, {0.15f, 0.15f, 0.02f}}, 0, nullptr));
    }
    // The animated pose: the rest pose.
    void RestPose() {
        for (int b = 0; b < 5; ++b) {
            pose[b] = qvM34{};
            pose[b].m[0][0] = pose[b].m[1][1] = pose[b].m[2][2] = 1.0f;
            pose[b].m[3][0] = kRest[b].x;
            pose[b].m[3][1] = kRest[b].y;
            pose[b].m[3][2] = kRest[b].z;
        }
    }
    qvV3 At(int bone) const { return {pose[bone].m[3][0], pose[bone].m[3][1], pose[bone].m[3][2]}; }
    static float Distance(const qvV3& a, const qvV3& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }
    // The first arm's grip point: 0.02 beyond the wheel's lower X side (its model's bounds), 0.01 behind
    // its plane.
    qvV3 Grip() const {
        qvBox bounds;
        QV::Lump::GetHierarchyBounds(steering->firstChild, &bounds, nullptr);
        EXPECT_NEAR(bounds.min.x, -0.15f, 0.005f);
        qvV3 grip;
        qv_V3_MulM34To(&grip, qvV3{bounds.min.x - 0.02f, 0.0f, 0.01f}, steering->localMatrix);
        return grip;
    }
    static constexpr qvV3 kRest[5] = {{0, 0.5f, 0}, {-0.2f, 0.5f, 0}, {-0.2f, 0.5f, 0.2f}, {-0.2f, 0.5f, 0.4f}, {-0.2f, 0.5f, 0.45f}};
    QV::ModelSkeleton arm;
    CGraphicalVehicleDriver::PoseBones bones;
    qvM34 pose[5];
    QV::Lump* steering = new QV::Lump("steering_wheel");
};

// The hand end lies on the grip point, the wrist keeps its rest offset from it, and the bent arm reaches the
// wrist with both lengths kept; the hands follow the wheel as it turns.
TEST_F(DriverHandsTest, TheHandsHoldTheWheelAndFollowItAsItTurns) {
    auto figure = Figure();
    figure->SetPoseBones(&arm, bones);
    figure->GripWheel(steering->firstChild);
    ASSERT_TRUE(figure->HoldsWheel());
    for (float turn : {0.0f, 90.0f}) {
        SCOPED_TRACE(turn);
        const float a = turn * 0.017453292f;
        steering->localMatrix.m[0][0] = steering->localMatrix.m[1][1] = std::cos(a);
        steering->localMatrix.m[0][1] = std::sin(a);
        steering->localMatrix.m[1][0] = -std::sin(a);
        RestPose();
        figure->ApplyHandsOnWheel(pose, 5);
        const qvV3 grip = Grip();
        EXPECT_NEAR(At(4).x, grip.x, 1e-5f);
        EXPECT_NEAR(At(4).y, grip.y, 1e-5f);
        EXPECT_NEAR(At(4).z, grip.z, 1e-5f);
        EXPECT_NEAR(Distance(At(3), At(4)), 0.05f, 1e-5f);
        EXPECT_NEAR(Distance(At(1), At(2)), 0.2f, 1e-4f) << "shoulder to elbow";
        EXPECT_NEAR(Distance(At(2), At(3)), 0.2f, 1e-4f) << "elbow to wrist";
        EXPECT_NEAR(At(1).z, 0.0f, 1e-6f) << "the shoulder stays";
    }
}

TEST_F(DriverHandsTest, AWheelOutOfReachPullsTheHandToTheStretchedArmsEnd) {
    steering->localMatrix.m[3][2] = 1.5f;
    auto figure = Figure();
    figure->SetPoseBones(&arm, bones);
    figure->GripWheel(steering->firstChild);
    figure->ApplyHandsOnWheel(pose, 5);
    EXPECT_NEAR(Distance(At(1), At(3)), 0.4f, 1e-4f) << "the arm stretched straight";
    EXPECT_NEAR(Distance(At(3), At(4)), 0.05f, 1e-5f) << "the hand went with the wrist";
    EXPECT_LT(At(4).z, Grip().z);
}

TEST_F(DriverHandsTest, WithoutAWheelTheHandsKeepTheirAnimatedPose) {
    auto figure = Figure();
    figure->SetPoseBones(&arm, bones);
    figure->GripWheel(nullptr);
    EXPECT_FALSE(figure->HoldsWheel());
    figure->ApplyHandsOnWheel(pose, 5);
    EXPECT_FLOAT_EQ(At(4).z, 0.45f);
    EXPECT_FLOAT_EQ(At(2).z, 0.2f);
}

// The viewer's point handed by the vehicle: a head within 0.3 of the point lowered by 0.1 folds onto the
// neck (the in-car camera sits in it); a head further off, or no point, stays.
TEST_F(DriverPoseTest, AHeadTheViewerSitsInFoldsOntoTheNeck) {
    struct Case {
        bool handed;
        qvV3 point;
        bool folds;
    };
    for (const Case c : {Case{true, {0.0f, 0.85f, 0.1f}, true}, Case{true, {0.0f, 0.85f, 0.35f}, false},
                         Case{false, {0.0f, 0.85f, 0.1f}, false}}) {
        SCOPED_TRACE(c.point.z);
        auto figure = Figure();
        figure->SetPoseBones(&skeleton, CGraphicalVehicleDriver::FindPoseBones(skeleton, 3));
        qvM34 pose[5];
        std::copy(std::begin(bones), std::end(bones), pose);
        figure->SetViewPoint(c.handed ? &c.point : nullptr);
        figure->PoseViewPoint(pose, 5);
        EXPECT_FLOAT_EQ(pose[3].m[1][1], c.folds ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(pose[3].m[3][1], c.folds ? 0.5f : 0.75f) << "at the neck";
        // Posed again in the frame that first used it, the point still holds.
        std::copy(std::begin(bones), std::end(bones), pose);
        figure->PoseViewPoint(pose, 5);
        EXPECT_FLOAT_EQ(pose[3].m[3][1], c.folds ? 0.5f : 0.75f);
    }
}

// The in-car camera follows a thrown figure's head (0.15 ahead along the head's X axis) for the eject camera
// time after its stamp, and never a seated one.
TEST_F(DriverPoseTest, TheEjectCameraSitsAtTheThrownFiguresHead) {
    auto figure = Figure();
    figure->SetPoseBones(&skeleton, CGraphicalVehicleDriver::FindPoseBones(skeleton, 3));
    figure->OnBoneMatrices(figure->GetFigureLump(), bones, 5);
    QV::Lump camera("camera");
    EXPECT_FALSE(figure->PlaceEjectCamera(&camera)) << "seated";
    ASSERT_TRUE(figure->Eject(0.0f, 0.0f));
    ASSERT_TRUE(figure->PlaceEjectCamera(&camera));
    qvM34 world;
    figure->GetFigureLump()->GetWorldMatrix(&world);
    const qvV3 head{0.15f, 0.75f, 0.0f};
    const qvV3 expected{head.x * world.m[0][0] + head.y * world.m[1][0] + head.z * world.m[2][0] + world.m[3][0],
                        head.x * world.m[0][1] + head.y * world.m[1][1] + head.z * world.m[2][1] + world.m[3][1],
                        head.x * world.m[0][2] + head.y * world.m[1][2] + head.z * world.m[2][2] + world.m[3][2]};
    EXPECT_NEAR(camera.localMatrix.m[3][0], expected.x, 1e-5f);
    EXPECT_NEAR(camera.localMatrix.m[3][1], expected.y, 1e-5f);
    EXPECT_NEAR(camera.localMatrix.m[3][2], expected.z, 1e-5f);
    qv_Time_SetMechanicsMs(5000 + 2000 + 5000);  // past the eject's end stamp by more than 5 s
    EXPECT_FALSE(figure->PlaceEjectCamera(&camera));
}

TEST_F(DriverPoseTest, TheRoofPushesTheHeadDownTheSpineByItsOverlap) {
    auto figure = Figure();
    figure->SetPoseBones(&skeleton, CGraphicalVehicleDriver::FindPoseBones(skeleton, 3));
    qvV3 points[9];
    FlatRoof(points);
    // The seat sits so that the head top (0.75 up) is 0.2 above the roof at 1.
    qvM34 seatToBox{};
    seatToBox.m[0][0] = seatToBox.m[1][1] = seatToBox.m[2][2] = 1.0f;
    seatToBox.m[3][1] = 0.45f;
    const float headBefore = bones[3].m[3][1];
    EXPECT_NEAR(figure->ApplySeatBox(bones, 5, points, seatToBox, false), 0.2f, 1e-5f);
    EXPECT_NEAR(bones[3].m[3][1], headBefore - 0.2f, 1e-5f) << "the head moves by the whole push";
    EXPECT_NEAR(bones[2].m[3][1], 0.5f - 0.15f, 1e-5f) << "the neck by three quarters";
    EXPECT_NEAR(bones[1].m[3][1], 0.25f - 0.1f, 1e-5f) << "the spine by half";
    EXPECT_FALSE(figure->IsGibbed());
    EXPECT_TRUE(figure->Gib()) << "the box was found valid: a gib may follow";
}

}  // namespace

// The network record goes to and from a caller's bytes: a record with nowhere to go is a broken rule that
// stops a checking build.
TEST(DriverFigureContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    const std::uint8_t bytes[16] = {};
    qv_test::ExpectEachFatalError({
        {"a record written to no bytes", [] { DriverFigureNetState_Write(DriverFigureNetState{}, nullptr); },
         "DriverFigureNetState_Write needs its bytes"},
        {"a record read into no state", [&] { (void)DriverFigureNetState_Read(bytes, nullptr); },
         "DriverFigureNetState_Read needs its driver figure net state"},
    });
}
