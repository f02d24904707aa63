// Animated parts: the driving sources read from a real vehicle (its rig controls, dynamics vehicle and
// body), the animation state's advance (integrals, the air brake, the aerofoils and their sound, the flaps
// ramp), the driven entries made from a part's parameters (axis rules, the IK null lump, missing lumps and
// materials, the pass order) and their updates, run by the passes and by the pre-wheels attachment.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/attachments/VehicleWheelsRenderAttachments.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/animation/PartAnimation.h"
#include "game/vehicles/structure/animation/PartIK.h"
#include "game/vehicles/structure/animation/VehicleAnimationState.h"
#include "game/vehicles/car/IVehicleSoundEmitter.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_structure_test::ExpectNear;
using qv_structure_test::StructureTest;

// The frame clock the test sets (its step and time), seen through the replay's clock view.
class StepClock : public QV::IReplayClock {
public:
    // Reports an unpaused replay at normal speed, so that the step and time a test sets on this
    // object are what the code under test reads as its frame clock.
    bool IsPlayingBack() const override { return true; }
    bool IsPaused() const override { return false; }
    float GetPlaybackSpeed() const override { return 1.0f; }
    void AdvancePlaybackClock(std::int32_t) override {}
    // Only two values are answered: the smoothed step, which the integrals and the vibration phase
    // advance by, and the frame time, which the constant over time is multiplied by. Any other
    // request reads 0.
    float GetRecordedValue(RecordedValue which) const override {
        return which == kSmoothedStep ? step : (which == kFrameTime ? time : 0.0f);
    }
    float step = 0.0f;
    float time = 0.0f;
};

// What the aerofoil's emitter was told.
std::vector<std::string>* g_sounds = nullptr;
// Writes through g_sounds without testing it, so a test must point that at a vector before a sound
// is played. Attaching and playing are logged as separate entries, which lets a test check that
// the emitter is placed on its lump before it starts.
class SoundLog : public IVehicleSoundEmitter {
public:
    void AttachTo(QV::Lump* lump) override { g_sounds->push_back(std::string("at ") + lump->name); }
    void StopAll() override {}
    void Play(const char* name) override { g_sounds->push_back(std::string("play ") + name); }
    bool AreChannelsIdle() const override { return true; }
};
// The name passed in is ignored. Each call makes a new log, but all of them write to the one
// vector behind g_sounds, so a test sees a single ordered list.
std::unique_ptr<IVehicleSoundEmitter> MakeSoundLog(const char*) { return std::make_unique<SoundLog>(); }

// Tests work on one of two subjects: the small body, rod and tip model made by Build, reached
// through rod and Controller, or the sample car loaded by SampleCarWithEngine, reached through
// car, engine, Source, Dyn and SetControl. The helpers of one are not usable until its builder has
// run.
class PartAnimationTest : public StructureTest {
protected:
    // The base fixture is set up first. The clock in use is remembered before the test's own
    // replaces it, because the setting is shared by the process and must be put back.
    void SetUp() override {
        StructureTest::SetUp();
        QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
        previousClock = qv_Time_GetReplayClock();
        qv_Time_SetReplayClock(&clock);
    }
    void TearDown() override {
        // Runs before the base teardown, so nothing keeps pointing at this fixture's clock member.
        // The sound vector is a local of the test body and is already gone here, which is why its
        // pointer is cleared too.
        qv_Time_SetReplayClock(previousClock);
        VehicleSound_SetEmitterMaker(nullptr);
        g_sounds = nullptr;
        StructureTest::TearDown();
    }
    // A rod on a body (the rod's part text is the test's), with a lump "tip" below it.
    void Build(const std::string& rod_text) {
        // Returns void because gtest's ASSERT macros leave the function with a plain return. The
        // lumps have to exist before Load, since the parts and the entries made from the rod's
        // text look their lumps up by name.
        AddLump("body");
        AddLump("rod", Lump("body"))->SetPosition({1, 2, 3});
        AddLump("tip", Lump("rod"))->SetPosition({0, 1, 0});
        ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><PART name='rod'><WELD PARTNER='body'/>" + rod_text +
                       "</PART></PART></ROOT>"),
                  0);
        rod = Part("rod");
        ASSERT_NE(rod, nullptr);
    }
    // Needs rod, so it is valid only after Build, or after a test has set rod itself. Vectors and
    // references taken from it die with the fixture.
    CPartIKController& Controller() { return rod->animation; }
    // Keeps the order of the list, which is also the order a pass runs its entries in, so
    // comparing the result checks both which entries exist and when they run.
    std::vector<PartAnimationKind> Kinds(const std::vector<CPartAnimation>& list) {
        std::vector<PartAnimationKind> kinds;
        for (const CPartAnimation& entry : list) kinds.push_back(entry.kind);
        return kinds;
    }
    // The sample car, its engine part rebuilt with the motion the test gives it.
    CVehicle* SampleCarWithEngine(void (*set)(CDamageParameters&)) {
        // The callback is a plain function pointer, so a lambda passed here cannot capture. The
        // null check is an EXPECT because an ASSERT does not compile in a function that returns a
        // value.
        car = LoadSampleCar();
        engine = VehiclePart_FindByName(car->structure.GetRootPart(), "engine");
        EXPECT_NE(engine, nullptr);
        set(engine->parameters);
        // Loading the car has already built the controller from the file's parameters. It is built
        // again so that the entries come from the changed ones.
        engine->animation.Build(&car->structure);
        return car;
    }
    // A wheel of -1 means no particular wheel: a per-wheel source such as the wheel speed then
    // gives the mean of the four.
    float Source(std::int32_t source, std::int32_t wheel = -1) { return PartAnimationSource_Evaluate(&car->structure, source, wheel); }
    qvDynVehicle* Dyn() { return car->GetDynamicsVehicle(); }
    void SetControl(const char* name, float value) { car->GetRig().GetControl(name)->SetFloat(value); }

    StepClock clock;
    QV::IReplayClock* previousClock = nullptr;
    CVehiclePart* rod = nullptr;
    CVehicle* car = nullptr;
    CVehiclePart* engine = nullptr;
};

// ---- Sources ---------------------------------------------------------------------------------------------

TEST_F(PartAnimationTest, SourceNamesIgnoreCaseAndAnUnknownNameIsNone) {
    // Case is ignored, but the whole name must match: "STEER" is only the start of "steering" and
    // gives 0, the value for no source.
    const struct {
        const char* name;
        std::int32_t source;
    } cases[] = {{"steering", 1}, {"STEER", 0}, {"", 0}, {"Wheel_Rotation_RR", 6}, {"speed_dependent_aerofoil_2", 21}, {"CONSTANT", 15}};
    for (const auto& k : cases) EXPECT_EQ(PartAnimationSource_FromName(k.name), k.source) << k.name;
}

TEST_F(PartAnimationTest, SourcesReadTheVehiclesOwnValues) {
    SampleCarWithEngine([](CDamageParameters&) {});
    ASSERT_NE(Dyn(), nullptr);
    ASSERT_NE(Dyn()->engine, nullptr);
    SetControl("STEER_ANGLE_SMOOTHED", 12.5f);
    SetControl("WHEEL_ROTATION_RL", 90.0f);
    // The rpm source reads 750 above the engine's own value, so 2250 gives 3000. The normalised
    // source below divides the plain 2250 by the maximum revs, without that 750.
    Dyn()->engine->rpm = 2250.0f;
    // Uneven on purpose: the mean is 12 / 4 = 3, while the last wheel alone reads 6, so the
    // averaged and the single-wheel readings cannot be confused.
    const float speeds[4] = {1.0f, 2.0f, 3.0f, 6.0f};
    for (int i = 0; i < 4; ++i) Dyn()->wheels[i].spin = speeds[i];
    // The length is sqrt(900 + 1600) = 50, and the speed source is expected to stop at 35. Using
    // two axes also shows that the whole vector counts, not just the forward part.
    car->GetBody()->velocity = {30.0f, 0.0f, 40.0f};  // 50 m/s: beyond the limit
    // The constant over time is 360 degrees for each second of frame time, so 2 s reads 720.
    clock.time = 2.0f;
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_Steering), 12.5f);
    // The wheel rotation sources are consecutive, and the offset 2 from the front left one must
    // land on the WHEEL_ROTATION_RL control.
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_WheelRotationFL + 2), 90.0f);
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_EngineRpm), 3000.0f);
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_EngineNormalisedRpm), 2250.0f / Dyn()->engine->maxRevs);
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_WheelSpeed), 3.0f) << "the mean of the four";
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_WheelSpeed, 3), 6.0f);
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_Speed), 35.0f);
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_Constant), 1.0f);
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_ConstantOverTime), 720.0f);
    // A number outside the known sources reads 0 rather than failing.
    EXPECT_EQ(Source(99), 0.0f);
    // The split half of a split pair, and a wreck, read 0 everywhere.
    car->split = car->isHalf = 1;
    EXPECT_EQ(Source(kPartAnimationSource_Constant), 0.0f);
    EXPECT_EQ(Source(kPartAnimationSource_Steering), 0.0f);
    // split is still 1 here, so being split does not silence a vehicle by itself; only the half
    // does.
    car->isHalf = 0;
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_Constant), 1.0f);
    ASSERT_NE(car->GetSystemsDamage(), nullptr);
    car->GetSystemsDamage()->wreckLevel = 1.0f;
    // Runs up to 21, the number of the second aerofoil's source, so that the constant and the
    // time-based sources are seen to stop along with those that read the vehicle.
    for (std::int32_t source = 0; source < 22; ++source) EXPECT_EQ(Source(source), 0.0f) << source;
}

TEST_F(PartAnimationTest, TheAdvanceIntegratesItsInputsOverTheFrameStep) {
    SampleCarWithEngine([](CDamageParameters&) {});
    // Two advances of half a second add up to exactly one second, so each integral below equals
    // its input, times 360 where the source scales it to degrees.
    clock.step = 0.5f;
    Dyn()->engine->rpm = 450.0f;  // 1200 with the idle
    for (int i = 0; i < 4; ++i) Dyn()->wheels[i].spin = 2.0f;
    SetControl("STEER_ANGLE_SMOOTHED", 10.0f);
    SetControl("WHEEL_ROTATION_RL", 30.0f);
    SetControl("WHEEL_ROTATION_RR", 50.0f);
    car->GetBody()->velocity = {0.0f, 0.0f, 10.0f};
    const float final_drive = Dyn()->setup->Get(kQvVpFinalDrive);
    const float normalised = 450.0f / Dyn()->engine->maxRevs;
    VehicleAnimationState_Advance(&car->structure);
    VehicleAnimationState_Advance(&car->structure);
    // 1200 rpm is 20 turns a second, so one advance of 0.5 s adds 10 turns or 3600 degrees, and
    // two give 7200.
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_EngineCrankAngle), 2 * 1200.0f * 0.5f / 60.0f * 360.0f);
    // 40 is the mean of the two rear rotations, 30 and 50. It is the same after two advances as
    // after one: this angle is set from the wheels every time and not accumulated.
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_GearboxOutputAngle), 40.0f * final_drive);
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_SteeringOverTime), 360.0f * 10.0f);
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_WheelSpeedOverTime), 360.0f * 2.0f);
    // Compared with a tolerance because the speed passes through a unit conversion in each
    // direction, which costs some float precision.
    EXPECT_NEAR(Source(kPartAnimationSource_SpeedOverTime), 360.0f * 10.0f, 0.01f);  // mph and back
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_EngineRpmOverTime), 360.0f * 1200.0f);
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_EngineNormalisedRpmOverTime), normalised) << "not times 360";
    // A wreck's inputs count as 0; only the crank turns on.
    car->GetSystemsDamage()->wreckLevel = 1.0f;
    VehicleAnimationState_Advance(&car->structure);
    // The state is read directly because the sources answer 0 for a wreck and would hide it. The
    // steering integral is stored without the factor 360, hence 10, and it keeps its value since a
    // zero input adds nothing. The gearbox angle is replaced instead of added to, so it falls to
    // 0.
    const VehicleAnimationState& state = car->structure.animationState;
    EXPECT_FLOAT_EQ(state.crankAngle, 3 * 1200.0f * 0.5f / 60.0f * 360.0f);
    EXPECT_FLOAT_EQ(state.steeringIntegral, 10.0f);
    EXPECT_EQ(state.gearboxAngle, 0.0f);
}

TEST_F(PartAnimationTest, TheAirBrakeOpensWithSpeedAndBrakeAndHoldsBeforeDropping) {
    SampleCarWithEngine([](CDamageParameters&) {});
    CVehicleCharacteristics& c = *car->structure.characteristics;
    // With these limits the speed fraction f is (speed - 20) / 40, held to 0..1, and the demand is
    // (0.2 + 0.8 x f) times the pedal. The movement times are the milliseconds for a full travel
    // from 0 to 1, and the drop time is how long a lost demand is still honoured.
    c.AirBrakeMinSpeed = 20.0f;
    c.AirBrakeMaxSpeed = 60.0f;
    c.AirBrakeMinParametric = 0.2f;
    c.AirBrakeMovementUpTime = 100.0f;
    c.AirBrakeMovementDownTime = 200.0f;
    c.AirBrakeDropTime = 500.0f;
    const VehicleAnimationState& state = car->structure.animationState;
    qv_Time_SetMechanicsMs(10000);
    SetControl("BRAKE", 1.0f);
    VehicleAnimationState_AdvanceAirBrake(&car->structure, 40.0f, 50.0f);  // f = 0.5: 0.2 + 0.8 x 0.5
    EXPECT_FLOAT_EQ(state.airBrakeTarget, 0.6f);
    EXPECT_FLOAT_EQ(state.airBrakePosition, 0.5f) << "at most 50 / 100 per frame";
    // Another 0.5 would pass the target, so the position stops at 0.6 and does not overshoot.
    VehicleAnimationState_AdvanceAirBrake(&car->structure, 40.0f, 50.0f);
    EXPECT_FLOAT_EQ(state.airBrakePosition, 0.6f);
    // Reversing reads the throttle instead; the hand brake counts either way.
    SetControl("BRAKE", 0.0f);
    // 400 ms after the last demand at 10000, which is still inside the 500 ms hold.
    qv_Time_SetMechanicsMs(10400);
    VehicleAnimationState_AdvanceAirBrake(&car->structure, 40.0f, 50.0f);
    EXPECT_FLOAT_EQ(state.airBrakeTarget, 0.6f) << "held for the drop time";
    // Exactly 500 ms after the last demand: the hold has ended at its limit, not one tick later.
    // The position then falls by 50 / 200 = 0.25, from 0.6 to 0.35.
    qv_Time_SetMechanicsMs(10500);
    VehicleAnimationState_AdvanceAirBrake(&car->structure, 40.0f, 50.0f);
    EXPECT_FLOAT_EQ(state.airBrakeTarget, 0.0f);
    EXPECT_FLOAT_EQ(state.airBrakePosition, 0.35f) << "at most 50 / 200 down";
    SetControl("THROTTLE", 0.5f);
    // The negative speed is reversing, and its size of 80 is above the maximum, so f is 1. The
    // factor becomes 0.2 + 0.8 = 1, and half throttle gives 0.5.
    VehicleAnimationState_AdvanceAirBrake(&car->structure, -80.0f, 50.0f);
    EXPECT_FLOAT_EQ(state.airBrakeTarget, 0.5f);
    SetControl("THROTTLE", 0.0f);
    SetControl("HAND_BRAKE", 1.0f);
    // Even with the hand brake fully on, 10 is below the minimum speed of 20. The clock has not
    // moved since the throttle's demand, so the earlier target stays.
    VehicleAnimationState_AdvanceAirBrake(&car->structure, 10.0f, 50.0f);
    EXPECT_FLOAT_EQ(state.airBrakeTarget, 0.5f) << "below the minimum speed the demand is 0, held for the drop time";
    // Equal speed limits give no demand, and movement times of 0 reach the target at once (neither divides
    // by zero).
    c.AirBrakeMaxSpeed = c.AirBrakeMinSpeed;
    c.AirBrakeMovementUpTime = c.AirBrakeMovementDownTime = 0.0f;
    // Far beyond the 500 ms hold, so that the target of 0 shows the missing demand and not an old
    // one still being held or released.
    qv_Time_SetMechanicsMs(20000);
    SetControl("BRAKE", 1.0f);
    VehicleAnimationState_AdvanceAirBrake(&car->structure, 40.0f, 50.0f);
    EXPECT_EQ(state.airBrakeTarget, 0.0f);
    EXPECT_EQ(state.airBrakePosition, 0.0f);
}

TEST_F(PartAnimationTest, AnAerofoilOpensAtItsUpSpeedClosesBelowItsDownSpeedAndSoundsOncePerChange) {
    std::vector<std::string> sounds;
    g_sounds = &sounds;
    // Installed before the car is loaded, so that any emitter made during the test, at loading or
    // later, is the logging one.
    VehicleSound_SetEmitterMaker(&MakeSoundLog);
    SampleCarWithEngine([](CDamageParameters&) {});
    CVehicleCharacteristics& c = *car->structure.characteristics;
    c.AerofoilUpSpeed = 60.0f;
    c.AerofoilDownSpeed = 40.0f;
    c.AerofoilMovementUpTime = 100.0f;
    c.AerofoilMovementDownTime = 100.0f;
    c.AerofoilOpenSound = "wing_up";
    c.AerofoilCloseSound = "wing_down";
    c.AerofoilSoundLump = "bonnet";
    // The second aerofoil gets lower limits than the first, so the frames can tell the two apart.
    // It has no sounds of its own in the table: its opening at 50 is silent.
    c.Aerofoil2UpSpeed = 30.0f;
    c.Aerofoil2DownSpeed = 10.0f;
    const VehicleAnimationState& state = car->structure.animationState;
    // The gap between the two speeds is a dead band. The first aerofoil stays closed at 50 on the
    // way up and stays open at 45 on the way down; it opens at exactly 60 and closes at 39. A
    // sound is expected only in frames where its target changes.
    const struct {
        float mph;
        float target1, target2;
        std::vector<std::string> heard;
    } frames[] = {
        {50, 0, 1, {}},
        {60, 1, 1, {"at bonnet", "play wing_up"}},
        {45, 1, 1, {}},
        {39, 0, 1, {"at bonnet", "play wing_down"}},
        {-70, 1, 1, {"at bonnet", "play wing_up"}},  // either way
        {5, 0, 0, {"at bonnet", "play wing_down"}},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.mph);
        sounds.clear();
        VehicleAnimationState_AdvanceAerofoils(&car->structure, f.mph, 50.0f);
        EXPECT_TRUE(sounds.empty()) << "the sound waits for the game-update thread";
        // Advancing only records that a sound is due; this call is what attaches the emitter and
        // plays it. Both are called every frame, so a second play of the same change would show up
        // as an entry in a later frame.
        VehicleAnimationState_PlayPendingSound(&car->structure);
        EXPECT_EQ(state.aerofoil1Target, f.target1);
        EXPECT_EQ(state.aerofoil2Target, f.target2);
        EXPECT_EQ(sounds, f.heard);
    }
    // Traced over the six frames, the position goes 0, 0.5, 1, 0.5, 1, 0.5.
    EXPECT_FLOAT_EQ(state.aerofoil1Position, 0.5f) << "50 / 100 a frame each way";
}

TEST_F(PartAnimationTest, AFlapsEventOpensTheAirBrakeAndAerofoilsAndTheyCloseOverTheFlapsTime) {
    SampleCarWithEngine([](CDamageParameters&) {});
    ASSERT_EQ(game->Damage_FlapsPowerupAirbrakeEtcTime, 1000);
    // Each source gives the larger of its own position and the flaps ramp. These two positions are
    // picked so that the ramp wins over 0.3 but loses to 0.8 at 600 ms.
    car->structure.animationState.airBrakePosition = 0.3f;
    car->structure.animationState.aerofoil2Position = 0.8f;
    qv_Time_SetMechanicsMs(5000);
    car->structure.lastFlapRequestTime = 5000;
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_AirBrake), 1.0f);
    // 600 of the 1000 ms have passed, so the ramp is at 1 - 0.6 = 0.4. The first aerofoil has no
    // position of its own and shows the ramp directly.
    qv_Time_SetMechanicsMs(5600);
    EXPECT_NEAR(Source(kPartAnimationSource_AirBrake), 0.4f, 1e-6f);
    EXPECT_NEAR(Source(kPartAnimationSource_SpeedDependentAerofoil), 0.4f, 1e-6f);
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_SpeedDependentAerofoil2), 0.8f) << "its own position is larger";
    // 2000 ms after the event the ramp has ended, and the source falls back to its own position
    // without going below it.
    qv_Time_SetMechanicsMs(7000);
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_AirBrake), 0.3f);
    // A flaps time of 0 ms gives no ramp rather than a division by zero.
    game->Damage_FlapsPowerupAirbrakeEtcTime = 0;
    car->structure.lastFlapRequestTime = 7000;
    // The event is at the current time, where a working ramp would read 1; the 0.3 shows that a
    // zero time skips the ramp altogether.
    EXPECT_FLOAT_EQ(Source(kPartAnimationSource_AirBrake), 0.3f);
}

// ---- Entries ---------------------------------------------------------------------------------------------

TEST_F(PartAnimationTest, SingleValuePropertiesMakeOneEntryByTheirAxisRules) {
    // Each case but the last sets two axes of one property, and a single entry with a single axis
    // must come out. Rotation keeps Y over the later Z, while oscillation keeps Z and slide keeps
    // Y over the earlier X. The unused axis must be left at 0 and not merged in.
    const struct {
        const char* text;
        PartAnimationKind kind;
        qvV3 rate_or_frequency;  // Rotate: the rates; the others: the frequencies (slide: the amounts)
    } cases[] = {
        {"CDamageParameters:Set_PostIK_RotateInY('CONSTANT', 30)\nCDamageParameters:Set_PostIK_RotateInZ('CONSTANT', 40)",
         kPartAnimation_Rotate, {0, 30, 0}},
        {"CDamageParameters:Set_PostIK_OscillateInX('CONSTANT', 5, 1)\nCDamageParameters:Set_PostIK_OscillateInZ('SPEED', 7, 2)",
         kPartAnimation_Oscillate, {0, 0, 7}},
        {"CDamageParameters:Set_PostIK_SlideInX('CONSTANT', 2)\nCDamageParameters:Set_PostIK_SlideInY('CONSTANT', 3)",
         kPartAnimation_Slide, {0, 3, 0}},
        {"CDamageParameters:Set_PostIK_RockInX('CONSTANT', 4, 10, {0, 1, 0})", kPartAnimation_Rock, {4, 0, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        Build(k.text);
        ASSERT_EQ(Controller().postIK.size(), 1u);
        const CPartAnimation& e = Controller().postIK.front();
        EXPECT_EQ(e.kind, k.kind);
        // The kinds store their numbers in different members of the entry, so the one to compare
        // is chosen by the case's kind.
        const qvV3 got = k.kind == kPartAnimation_Rotate ? e.rotate.rate
                         : k.kind == kPartAnimation_Slide ? e.motion.amount
                         : k.kind == kPartAnimation_Rock  ? e.rock.frequency
                                                          : e.motion.frequency;
        ExpectNear(got, k.rate_or_frequency);
        if (k.kind == kPartAnimation_Oscillate) {
            EXPECT_EQ(e.motion.oscillateSource, kPartAnimationSource_Speed) << "the last axis's source";
            ExpectNear(e.motion.amount, {0, 0, 2});
        }
        EXPECT_STREQ(rod->lump->name, "IK NULL Lump for rod");
        // The part now points at the inserted lump, while the entry drives the model's own lump
        // below it. IK can therefore place the part without overwriting what the animation writes,
        // and the other way round.
        EXPECT_EQ(e.lump, Lump("rod")) << "the model lump below the null lump is animated";
        // Each case needs a fresh model. The fixture is cycled by hand and left set up, because
        // gtest still runs its own TearDown after the last case.
        TearDown();
        SetUp();
    }
}

TEST_F(PartAnimationTest, OneNullLumpIsInsertedAndLaterEntriesOnThePartAnimateTheModelLump) {
    // Mixes a pre-IK entry, two post-IK entries on the part itself and one on a named lump, so
    // that an insertion per entry or per pass would show up as a second null lump.
    Build("CDamageParameters:Set_PreIK_RotateInX('STEERING', 1)\n"
          "CDamageParameters:Set_PostIK_RotateInZ('CONSTANT', 1)\n"
          "CDamageParameters:Set_PostIK_RotateVibrateY('ENGINE_RPM', {1, 2, 1}, {1, 2, 1}, {0, 0, 0})\n"
          "CDamageParameters:Add_PostIK_NamedSlideInX('CONSTANT', 1, 'tip')");
    EXPECT_STREQ(rod->lump->name, "IK NULL Lump for rod");
    // The null lump takes the rod's old place: body, then the null lump, then the rod.
    EXPECT_EQ(rod->lump->parent, Lump("body"));
    EXPECT_EQ(Lump("rod")->parent, rod->lump);
    int nulls = 0;
    // Walks the whole model from its root; rfind with a position of 0 tests whether the name
    // starts with the prefix.
    for (QV::Lump* at = model.get(); at; at = at->NextInSubtree(model.get())) nulls += std::string(at->name).rfind("IK NULL", 0) == 0;
    EXPECT_EQ(nulls, 1);
    ASSERT_EQ(Controller().preIK.size(), 1u);
    EXPECT_EQ(Controller().preIK.front().lump, Lump("rod"));
    for (const CPartAnimation& e : Controller().postIK) {
        EXPECT_EQ(e.lump, e.kind == kPartAnimation_Slide ? Lump("tip") : Lump("rod")) << e.kind;
    }
    // The query is true for the lump that was picked by name and false for the part's own model
    // lump, although entries drive both.
    EXPECT_TRUE(Controller().IsAnimatedLump(Lump("tip")));
    EXPECT_FALSE(Controller().IsAnimatedLump(Lump("rod")));
}

TEST_F(PartAnimationTest, NamedElementsNeedASourceTextAndAMissingLumpIsLoggedWithTheEntryKept) {
    // Must exist before Build, since the messages are logged while the entries are being made and
    // not when they run.
    qv_test::LogCapture capture;
    Build("CDamageParameters:Add_PostIK_NamedRotateInX('', 10, 'tip')\n"
          "CDamageParameters:Add_PostIK_NamedRotateInY('STEER', 10, 'tip')\n"
          "CDamageParameters:Add_PostIK_NamedOscillateInZ('CONSTANT', 1, 2, 'nowhere')\n"
          "CDamageParameters:Add_PostIK_NamedScrollMaterialInV('CONSTANT', 1, 'paint')");
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Can't find lump called nowhere in part rod"), 1);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Can't find material called paint in part rod"), 1);
    // The order is that of the kinds, not of the text, which is why the entries are indexed as
    // scroll 0, oscillate 1 and rotate 2 below.
    ASSERT_EQ(Kinds(Controller().postIK),
              (std::vector<PartAnimationKind>{kPartAnimation_ScrollMaterial, kPartAnimation_Oscillate, kPartAnimation_Rotate}));
    const CPartAnimation& oscillate = Controller().postIK[1];
    EXPECT_EQ(oscillate.lump, nullptr);
    const CPartAnimation& rotate = Controller().postIK[2];
    EXPECT_EQ(rotate.rotate.source, kPartAnimationSource_None);
    EXPECT_EQ(Controller().postIK[0].clone, nullptr);
    // The unknown source never moves its lump; the lump-less entry does nothing.
    const qvM34 before = Lump("tip")->localMatrix;
    // Runs entries with no lump, no clone and no source together, so it also checks that each of
    // them is passed over without touching a null pointer.
    Controller().RunPostIK();
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(Lump("tip")->localMatrix.m[i][j], before.m[i][j]);
    }
}

TEST_F(PartAnimationTest, APassRunsTheKindsInTheirOrderWithIKLast) {
    // The text lists the kinds in the reverse of the expected order, apart from the IK entry
    // placed second, so the result can only come from sorting by kind. The order matters because
    // some updates add to a lump that the entry before them has just posed, and replace its pose
    // otherwise.
    Build("CDamageParameters:Set_PostIK_RotateInX('CONSTANT', 1)\n"
          "CDamageParameters:Set_PostIK_SnapPointToPointOnOtherPart({0,0,0}, 'body', {0,0,0})\n"
          "CDamageParameters:Set_PostIK_OscillateInX('CONSTANT', 1, 1)\n"
          "CDamageParameters:Set_PostIK_RotateVibrateX('CONSTANT', {1, 1, 1}, {1, 1, 1}, {0, 0, 0})\n"
          "CDamageParameters:Set_PostIK_RockInY('CONSTANT', 1, 1, {0, 0, 0})\n"
          "CDamageParameters:Set_PostIK_SlideInZ('CONSTANT', 1)\n"
          "CDamageParameters:Add_PostIK_NamedScrollMaterialInU('CONSTANT', 1, 'paint')");
    EXPECT_EQ(Kinds(Controller().postIK),
              (std::vector<PartAnimationKind>{kPartAnimation_ScrollMaterial, kPartAnimation_Slide, kPartAnimation_Rock,
                                              kPartAnimation_RotateVibrate, kPartAnimation_Oscillate, kPartAnimation_Rotate,
                                              kPartAnimation_IK}));
}

// ---- Updates ---------------------------------------------------------------------------------------------

qvV3 Row3(const QV::Lump* lump) { return {lump->localMatrix.m[3][0], lump->localMatrix.m[3][1], lump->localMatrix.m[3][2]}; }

// The rotation rows of a matrix against a pure rotation about one axis.
void ExpectRotation(const qvM34& m, void (*set)(qvM33*, float), float degrees) {
    // The expected matrix is made by the engine's own setter, so that its sign and row conventions
    // apply.
    qvM33 r;
    set(&r, degrees);
    // Only the three rotation rows are compared; a test that cares about the translation row must
    // check it separately.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], r.m[i][j], 1e-5f) << i << "," << j;
    }
}

TEST_F(PartAnimationTest, RotateReplacesTheTurnUnlessItsLumpWasPosedLastThisPass) {
    Build("CDamageParameters:Add_PostIK_NamedRotateInY('CONSTANT', 30, 'tip')");
    CPartAnimation& entry = Controller().postIK.front();
    // A turn about another axis than the entry's, so that anything left of it after the update is
    // visible. The translation is written afterwards, so it is 1 whatever the setter does to that
    // row.
    qv_M34_SetRotateX(&Lump("tip")->localMatrix, 20.0f);
    Lump("tip")->localMatrix.m[3][1] = 1.0f;
    // The last argument is the lump posed last in this pass. With null, the 20 degrees about X
    // must vanish and only the 30 about Y remain.
    PartAnimation_UpdateRotate(&Controller(), &entry, nullptr);
    ExpectRotation(Lump("tip")->localMatrix, qv_M33_SetRotateY, 30.0f);
    EXPECT_EQ(Lump("tip")->localMatrix.m[3][1], 1.0f) << "the translation is untouched";
    // Posed last: turned on from where it is.
    qvM33 expected;
    // Rotations do not commute, so the expected value applies the 30 about Y on top of the 20
    // about X in the same order as the update does.
    qv_M33_SetRotateX(&expected, 20.0f);
    qv_M33_PreRotateY(&expected, 30.0f);
    qv_M34_SetRotateX(&Lump("tip")->localMatrix, 20.0f);
    PartAnimation_UpdateRotate(&Controller(), &entry, Lump("tip"));
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(Lump("tip")->localMatrix.m[i][j], expected.m[i][j], 1e-5f);
    }
}

TEST_F(PartAnimationTest, OscillateAndSlideAddToTheCoordinateOnlyForTheLastPosedLump) {
    Build("CDamageParameters:Add_PostIK_NamedOscillateInX('CONSTANT', 90, 2, 'tip')\n"
          "CDamageParameters:Add_PostIK_NamedSlideInZ('CONSTANT', 3, 'tip')");
    // The slide comes first in the list although the text names it second; the kind is asserted
    // below because everything after depends on this index.
    CPartAnimation& oscillate = Controller().postIK[1];
    CPartAnimation& slide = Controller().postIK[0];
    ASSERT_EQ(oscillate.kind, kPartAnimation_Oscillate);
    QV::Lump* tip = Lump("tip");
    // The two updates treat an unposed lump differently. Oscillation replaces only its own axis,
    // so (5, 1, 7) becomes (2, 1, 7); a slide writes all three, giving (0, 0, 3). On the last
    // posed lump both add: x goes 5 + 2 = 7, then z goes 7 + 3 = 10.
    const struct {
        bool last;
        qvV3 start;
        qvV3 oscillated;  // amplitude 2 x sin(90): x only
        qvV3 slid;        // 3 along z, and the other axes' amounts (0) on x and y
    } cases[] = {
        {false, {5, 1, 7}, {2, 1, 7}, {0, 0, 3}},
        {true, {5, 1, 7}, {7, 1, 7}, {7, 1, 10}},
    };
    for (const auto& k : cases) {
        tip->SetPosition(k.start);
        PartAnimation_UpdateOscillate(&Controller(), &oscillate, k.last ? tip : nullptr);
        ExpectNear(Row3(tip), k.oscillated);
        // Starts from the position the oscillation left, not from the case's start.
        PartAnimation_UpdateSlide(&Controller(), &slide, k.last ? tip : nullptr);
        ExpectNear(Row3(tip), k.slid);
    }
}

TEST_F(PartAnimationTest, RockTurnsAboutItsPivotByTheSineOfTheSource) {
    // The constant source is 1, so the angle is 30 x sin(90 degrees) = 30, the full swing.
    Build("CDamageParameters:Add_PostIK_NamedRockInZ('CONSTANT', 90, 30, {1, 0, 0}, 'tip')");
    Controller().RunPostIK();
    // 30 degrees about z through (1, 0, 0): the pivot stays, the origin swings round it.
    qvV3 pivot;
    // Mapping the pivot through the matrix must give the pivot itself. The lump started at (0, 1,
    // 0); had that offset been kept, the result would be (1, 1, 0), so the rock sets the
    // translation as well as the turn.
    qv_V3_MulM34To(&pivot, {1, 0, 0}, Lump("tip")->localMatrix);
    ExpectNear(pivot, {1, 0, 0});
    ExpectRotation(Lump("tip")->localMatrix, qv_M33_SetRotateZ, 30.0f);
}

TEST_F(PartAnimationTest, RotateVibrateWrapsItsPhaseAndRedrawsItsAmplitudeOnAWrap) {
    // Idle frequency 1 turn a second, no jitter on the frequency; amplitude jitter 0.5 (a factor in [0.5, 2]).
    Build("CDamageParameters:Add_PostIK_NamedRotateVibrateX('CONSTANT', {1, 1, 1}, {10, 10, 0.5}, {0, 0, 0}, 'tip')");
    CPartAnimation& entry = Controller().postIK.front();
    clock.step = 0.2f;  // 72 degrees a frame
    // The draws come from the controller's own generator: the passes run on the render workers.
    const std::uint32_t shared = qv_Random_GetState();
    // Both seeds are noted before the first update and compared after the wrap, when a draw has
    // certainly been made.
    const std::uint32_t structure_seed = Structure().seed;
    std::vector<float> phases;
    bool redrawn = false;
    for (int frame = 0; frame < 6; ++frame) {
        // Taken before the update, so that a change can be tied to this very frame.
        const float factor = entry.vibrate.amplitudeFactor;
        EXPECT_TRUE(PartAnimation_UpdateRotateVibrate(&Controller(), &entry));
        phases.push_back(entry.vibrate.phase);
        if (frame < 4) {
            EXPECT_EQ(entry.vibrate.amplitudeFactor, factor) << "no wrap yet";
        }
        // The fifth frame brings the phase to 5 x 72 = 360, which wraps to 0 and triggers the
        // redraw.
        if (frame == 4) redrawn = entry.vibrate.amplitudeFactor != factor;
        EXPECT_GE(entry.vibrate.phase, 0.0f);
        EXPECT_LT(entry.vibrate.phase, 360.0f);
    }
    EXPECT_NEAR(phases[3], 288.0f, 1e-3f);
    EXPECT_NEAR(phases[4], 0.0f, 1e-3f);
    EXPECT_TRUE(redrawn);
    EXPECT_EQ(qv_Random_GetState(), shared);
    EXPECT_EQ(Structure().seed, structure_seed);
    EXPECT_GE(entry.vibrate.amplitudeFactor, 0.5f);
    EXPECT_LE(entry.vibrate.amplitudeFactor, 2.0f);
    // The sixth frame is at 72 degrees again, now with the redrawn factor. The constant converts
    // degrees to radians for std::sin.
    ExpectRotation(Lump("tip")->localMatrix, qv_M33_SetRotateX, 10.0f * entry.vibrate.amplitudeFactor * std::sin(72.0f * 0.017453292f));
}

TEST_F(PartAnimationTest, RotateVibrateWithoutJitterKeepsAFactorOfOne) {
    // A jitter of 0 or below would draw between 0 and infinity: the factor stays 1.
    Build("CDamageParameters:Add_PostIK_NamedRotateVibrateY('CONSTANT', {2, 2, 0}, {5, 5, -1}, {0, 0, 0}, 'tip')");
    CPartAnimation& entry = Controller().postIK.front();
    // At 2 turns a second this is 216 degrees a frame, so the phase wraps from the second frame on
    // and the redraw is really reached.
    clock.step = 0.3f;
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(PartAnimation_UpdateRotateVibrate(&Controller(), &entry));
        EXPECT_EQ(entry.vibrate.amplitudeFactor, 1.0f);
        // The frequency's jitter of 0 would spoil the phase in the same way as the amplitude's
        // would spoil the factor, so both are checked.
        EXPECT_TRUE(std::isfinite(entry.vibrate.phase));
    }
}

TEST_F(PartAnimationTest, AWreckHoldsItsDrivenLumpsAtRestAndRotateVibrateKeepsItsLastPose) {
    SampleCarWithEngine([](CDamageParameters& p) {
        p.PostIK_RotateInY = {"CONSTANT", 45.0f};
        // Names the engine's own model lump, so this entry and the rotation above drive the same
        // lump, and the rotation depends on whether the vibration has just posed it.
        p.PostIK_NamedRotateVibrateX.push_back({});
        p.PostIK_NamedRotateVibrateX.back().driver = "CONSTANT";
        p.PostIK_NamedRotateVibrateX.back().second = {10, 10, 1};
        p.PostIK_NamedRotateVibrateX.back().first = {1, 1, 1};
        p.PostIK_NamedRotateVibrateX.back().lump = "engine";
    });
    // Gives a phase of 36 degrees, so the vibration leaves a visible tilt in the pose that the
    // wreck must keep.
    clock.step = 0.1f;
    QV::Lump* engine_lump = QV::Lump::FindByName(car->structure.modelRoot, "engine");
    ASSERT_NE(engine_lump, nullptr);
    CarStructure_RunIKPass(&car->structure, true);
    // The vibration posed the model lump last; the rotation then turned it on by 45 about y.
    const qvM34 posed = engine_lump->localMatrix;
    car->GetSystemsDamage()->wreckLevel = 1.0f;
    CPartAnimation* vibrate = nullptr;
    for (CPartAnimation& e : engine->animation.postIK) {
        if (e.kind == kPartAnimation_RotateVibrate) vibrate = &e;
    }
    ASSERT_NE(vibrate, nullptr);
    // On a wreck the update returns false and writes nothing, so the matrix is compared for exact
    // equality. The false result also tells the pass that this lump has not been posed.
    EXPECT_FALSE(PartAnimation_UpdateRotateVibrate(&engine->animation, vibrate));
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(engine_lump->localMatrix.m[i][j], posed.m[i][j]);
    }
    // In the full pass the vibration no longer counts as having posed the lump, so the rotation
    // replaces the turn instead of adding to it. Its source reads 0, which leaves no rotation at
    // all.
    CarStructure_RunIKPass(&car->structure, true);
    ExpectRotation(engine_lump->localMatrix, qv_M33_SetRotateY, 0.0f);
}

TEST_F(PartAnimationTest, AScrollMaterialClonesThePartsMaterialOnceAndScrollsItsOffset) {
    const struct {
        const char* property;
        float u, v;
    } cases[] = {{"Add_PostIK_NamedScrollMaterialInU", 1.5f, 0.0f}, {"Add_PostIK_NamedScrollMaterialInV", 0.0f, 1.5f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.property);
        // The materials' lump hooks stay installed from the first material on, for the process: installed
        // before the snapshot, so that restoring it never takes them from later tests.
        qv_Material_InstallLumpHooks();
        // A copy by value; the accessor returns a reference, which the end of the loop assigns the
        // copy back through.
        qvLumpHooks saved = qv_Lump_GetHooks();
        auto* paint = new QV::Material("Paint");
        AddLump("body");
        // Build is not used here because the material must be on the lump before Load, which is
        // when the entry finds and clones it. The name "Paint" is found by 'paint', so the search
        // ignores case.
        AddLump("rod", Lump("body"))->SetMaterial(paint);
        ASSERT_EQ(Load(std::string("<ROOT name='car'><PART name='body'><PART name='rod'><WELD PARTNER='body'/>CDamageParameters:") +
                       k.property + "('CONSTANT', 1.5, 'paint')</PART></PART></ROOT>"),
                  0);
        rod = Part("rod");
        ASSERT_EQ(Controller().postIK.size(), 1u);
        CPartAnimation& entry = Controller().postIK.front();
        ASSERT_NE(entry.clone, nullptr);
        EXPECT_EQ(entry.clone->GetName(), "InverseKinematics_ClonedMaterial");
        EXPECT_EQ(Lump("rod")->GetMaterial(), entry.clone) << "the clone overrides the part's materials";
        // Stays 1 until the first post-IK run, which clears it.
        EXPECT_EQ(Controller().pendingMaterial, 1);
        Controller().RunPostIK();
        EXPECT_EQ(Controller().pendingMaterial, 0);
        // The first four values are an identity scale and rotation, the last two the offset. The
        // frame step is 0 in this test, so 1.5 is simply the source's 1 times the amount, not
        // something built up over time.
        const float expected[6] = {1, 0, 0, 1, k.u, k.v};
        for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(entry.scroll.uv[i], expected[i]) << i;
        // The clone's texture-coordinate transform is the entry's.
        ASSERT_FALSE(entry.clone->GetLayers().empty());
        ASSERT_NE(entry.clone->GetLayers()[0].transform, nullptr);
        for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(entry.clone->GetLayers()[0].transform[i], expected[i]) << i;
        // The fixture goes first, while the material and the installed hooks are still in place;
        // only then is the material released and the snapshot restored.
        TearDown();
        qv_Material_Release(paint);
        qv_Lump_GetHooks() = saved;
        SetUp();
    }
}

// ---- The pre-wheels attachment ---------------------------------------------------------------------------

TEST_F(PartAnimationTest, ThePreWheelsAttachmentAdvancesTheStateAndRunsThePreIKPassForADrawnCar) {
    SampleCarWithEngine([](CDamageParameters& p) { p.PreIK_RotateInY = {"WHEEL_ROTATION_RR", 1.0f}; });
    VehiclePreWheelsRenderAttachment* pre = nullptr;
    // The attachment is found by its type among all those on the rig, since the car's loading
    // creates it and the test holds no pointer to it.
    for (qvDynRigAttachment* a : car->GetRig().GetAttachments()) {
        if (auto* found = dynamic_cast<VehiclePreWheelsRenderAttachment*>(a)) pre = found;
    }
    ASSERT_NE(pre, nullptr);
    ASSERT_EQ(pre->GetVehicle(), car);
    QV::Lump* body_lump = car->GetBody()->lump;
    // Sets the shown flag and clears the hidden one, so that the car counts as drawn; the check
    // below makes sure of this before the pass is judged.
    body_lump->flags = (body_lump->flags | kVehicleLumpShownFlag) & ~kVehicleLumpHiddenFlag;
    ASSERT_TRUE(Vehicle_IsDrawn(car));
    // Without a step the crank would not move. With the 750 the engine adds, even an rpm of 0
    // gives 750 / 60 x 0.25 x 360 = 1125 degrees.
    clock.step = 0.25f;
    SetControl("WHEEL_ROTATION_RR", 90.0f);
    // This one call has to do both jobs: advance the state, seen in the crank angle, and run the
    // pre-IK entries, seen in the engine lump turned by 90 x 1 degrees.
    pre->Prerender();
    EXPECT_GT(car->structure.animationState.crankAngle, 0.0f);
    ExpectRotation(QV::Lump::FindByName(car->structure.modelRoot, "engine")->localMatrix, qv_M33_SetRotateY, 90.0f);
}

}  // namespace
