// The camera, its fly camera, and the camera mount base with its shared effects: settings, the speed
// field of view, shake, the desaturation pulse, colour, blood splats, motion blur and the wobble; water
// handling and the near-plane fitting.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/game/core/camera_target_double.h"
#include "camera_test_support.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/physics_LevelFaces.h"
#include "engine/physics/physics_TestSupport.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/time/time_FakeClock.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/cameras/CCamera.h"
#include "game/cameras/mounts/CBaseCameraMount.h"
#include "game/cameras/setup/CCameraSetupManager.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/input/CInput.h"

namespace camera_mount_test {

using camera_test::CameraLuaTest;
using camera_test::ViewsDouble;
using qv_clocks_test::FakeClock;
using qv_clocks_test::FakeReplay;

// A followed object whose lump carries a body with a chosen velocity.
class TargetDouble : public camera_target_test::TargetBase {
public:
    TargetDouble() : lump(QV::Lump::CreateCamera(nullptr, 45.0f)), body() { lump->physicsObject = &body; }
    ~TargetDouble() override {
        lump->physicsObject = nullptr;
        delete lump;
    }
    void GetMatrix(qvM34* out) override { *out = lump->localMatrix; }
    void GetPosition(qvV3* out) override { *out = position; }
    void GetVelocity(qvV3* out) override { *out = body.velocity; }
    QV::Lump* GetLump() override { return lump; }

    QV::Lump* lump;
    qvPhysicsObject body;
    qvV3 position{1, 2, 3};
};

class RaceDouble : public ICameraRaceContext {
public:
    int GetPhase() override { return phase; }
    void SetCameraUnderwater(bool underwater) override { underwaterCalls.push_back(underwater); }
    int phase = kCameraRacePhaseRacing;
    std::vector<bool> underwaterCalls;
};

class AutomationDouble : public ICameraAutomation {
public:
    bool IsTaskRunning() override { return running; }
    bool running = true;
};

// The base is abstract only in the intro hooks.
class TestMount : public CBaseCameraMount {
public:
    using CBaseCameraMount::CBaseCameraMount;
    void OnIntroStart() override {}
    void OnIntroEnd() override {}
};

class CameraMounts : public CameraLuaTest {
protected:
    CameraMounts() : viewLump(QV::Lump::CreateCamera(nullptr, 45.0f)) {
        FakeClock::ms = 1000000;
        qv_Timer_SetClockSource(&FakeClock::Source());
        qv_Timer_Init();
        qv_Time_SetReplayClock(nullptr);
        qv_Time_SetClocksRunning(true);
        qv_Time_ResetClocks();  // frame steps of 30 ms
        qv_Random_InitDefault();

        QV::Viewport::Description description;
        description.width = 1920;
        description.height = 1080;
        description.camera = viewLump;
        viewport.Setup(description);
        views.viewport = &viewport;
        views.viewDistance = 500.0f;
        input.Initialise();

        CameraServices services;
        services.race = &race;
        services.views = &views;
        services.uiProperties = &properties;
        services.uiLua = &ui;
        services.scriptingHost = &state;
        services.input = &input;
        qv_Cameras_SetServices(services);
    }
    ~CameraMounts() override {
        qv_Time_ResetState();
        delete viewLump;
    }

    // Loads the settings module and makes the manager the one in use.
    void LoadSettings(const std::string& perTypeSettings) {
        SetUiModule("scripts.camera_settings",
                    "local S = {_NAME = 'camera_settings'}\ncamera_settings(S)\nS.per_camera_type_settings = " +
                        perTypeSettings);
        manager.Load(nullptr, &ui);
    }
    CZorvProperty* Property(const char* name) {
        return properties.findProperty(qv_CRC32(0, name, std::strlen(name)));
    }
    QV::Camera* ViewCamera() { return viewport.GetCamera(); }
    // The last write of a post-process value, or "" when none.
    std::string LastWrite(const std::string& name) const {
        for (auto write = views.writes.rbegin(); write != views.writes.rend(); ++write) {
            if (write->name == name) return write->value;
        }
        return "";
    }
    int WriteCount(const std::string& name) const {
        int count = 0;
        for (const auto& write : views.writes) count += write.name == name ? 1 : 0;
        return count;
    }

    QV::Lump* viewLump;
    QV::Viewport viewport;
    ViewsDouble views;
    RaceDouble race;
    CZorvProperties properties;
    CInput input;
    CCameraSetupManager manager;
};

TEST_F(CameraMounts, TheCameraLumpItsSpeedsAndItsBindings) {
    ASSERT_EQ(Run("debugging = {mousecam = {fast_speed = 7}}"), "");
    CCamera camera;
    QV::Lump* lump = camera.GetLump();
    EXPECT_STREQ(lump->GetName(), "camera");
    EXPECT_EQ(lump->localMatrix.m[3][0], 0.0f);
    EXPECT_EQ(lump->localMatrix.m[3][1], CCamera::kHeight);
    EXPECT_EQ(lump->localMatrix.m[3][2], 0.0f);
    ASSERT_NE(lump->GetObject(), nullptr);
    EXPECT_EQ(lump->GetObject()->AsCamera()->GetFov(), 45.0f);

    const qvFlyCamera& fly = *camera.GetFlyCamera();
    EXPECT_EQ(fly.lump, lump);
    EXPECT_EQ(fly.fastSpeed, 7.0f);  // only the global that exists changes its speed
    EXPECT_EQ(fly.speed, qvFlyCamera::kDefaultSpeed);
    EXPECT_EQ(fly.zoomSpeed, qvFlyCamera::kDefaultZoomSpeed);
    EXPECT_EQ(fly.veryFastSpeed, qvFlyCamera::kDefaultVeryFastSpeed);
    EXPECT_TRUE(fly.useInputActions);

    const std::pair<int, const char*> bindings[] = {
        {kQvFlyForward, "GAME_FREE_LOOK_FORWARD"}, {kQvFlyRollLeft, "GAME_FREE_LOOK_ROLL_LEFT"},
        {kQvFlyLookAt, "GAME_FREE_LOOK_LOOK_AT"},  {kQvFlyLock, "GAME_FREE_LOOK_LOCK"}};
    for (const auto& [control, name] : bindings) EXPECT_EQ(fly.controls[control], input.GetActionIndex(name)) << name;
    EXPECT_EQ(fly.analog[kQvFlyAnalogUp], input.GetActionIndex("GAME_FREE_UP_ANALOG"));
    EXPECT_EQ(fly.analog[kQvFlyAnalogForward], input.GetActionIndex("GAME_FREE_FORWARD_ANALOG"));
    for (int control = 0; control < kQvFlyControlCount; ++control) EXPECT_GT(fly.controls[control], 0);

    // Kinds 0 to 6 bind forward .. fast; other kinds are skipped.
    camera.SetFreeLookActions({{0, 100}, {6, 106}, {7, 107}, {200, 108}});
    EXPECT_EQ(fly.controls[kQvFlyForward], 100);
    EXPECT_EQ(fly.controls[kQvFlyFast], 106);
    EXPECT_EQ(fly.controls[kQvFlyRollLeft], input.GetActionIndex("GAME_FREE_LOOK_ROLL_LEFT"));

    // A mount hands its own free-look actions to the camera it is given.
    TestMount mount("main_chase");
    mount.SetCamera(&camera);
    EXPECT_EQ(fly.controls[kQvFlyForward], input.GetActionIndex("GAME_FREE_LOOK_FORWARD"));
    EXPECT_EQ(mount.GetCameraLump(), lump);
}

TEST_F(CameraMounts, SettingsReadByTheIntegerAndBooleanRules) {
    LoadSettings("{main_chase = {fov = {enable = 1, modifier = 2.7, speed_start = 10, speed_cap = 10},"
                 "  shake = {enable = true, amplitude = 'loud', frequency = {1}},"
                 "  desaturation = {enable = false, maximum_desaturation = 3.9, time_delay = true}}}");
    TestMount mount("main_chase");
    const CameraMountSettings& settings = mount.GetSettings();
    EXPECT_EQ(settings.fov.enable, 1.0f);    // a non-zero integer counts as true
    EXPECT_EQ(settings.fov.modifier, 2.0f);  // truncated
    EXPECT_EQ(settings.fov.speed_cap, 10.0f);
    EXPECT_TRUE(settings.shake.enable);
    EXPECT_EQ(settings.shake.amplitude, 0u);  // text reads as 0
    EXPECT_EQ(settings.shake.frequency, 0u);  // so does a table
    EXPECT_EQ(settings.desaturation.maximum_desaturation, 3u);
    EXPECT_EQ(settings.desaturation.time_delay, 1u);  // a boolean gives 0 or 1

    // cap - start is not above 0: the plain field of view even with the speed one enabled.
    TargetDouble target;
    target.body.velocity = qvV3{100, 0, 0};
    mount.SetTarget(&target);
    mount.SetFieldOfView(70.0f);
    mount.Update();
    EXPECT_EQ(mount.GetFieldOfViewOffset(), 0.0f);
    EXPECT_EQ(ViewCamera()->GetFov(), 70.0f);
    EXPECT_TRUE(ViewCamera()->IsFovSet());

    // A name without a node: every effect off and the maximum desaturation at 100.
    TestMount bare("lump_inspection");
    EXPECT_EQ(bare.GetSettings().fov.enable, 0.0f);
    EXPECT_FALSE(bare.GetSettings().shake.enable || bare.GetSettings().desaturation.enable ||
                 bare.GetSettings().blood_splats.enable);
    EXPECT_EQ(bare.GetSettings().desaturation.maximum_desaturation, 100u);
    EXPECT_EQ(bare.IsMouseUnlocked(), -1);
    qvM34 matrix{};
    EXPECT_FALSE(bare.GetTargetMatrix(&matrix));
}

TEST_F(CameraMounts, SpeedFieldOfViewGrowsWithSpeedAndKeepsTheFarWidth) {
    LoadSettings("{main_chase = {fov = {enable = true, modifier = 2, speed_start = 0, speed_cap = 10}}}");
    TestMount mount("main_chase");
    TargetDouble target;
    target.body.velocity = qvV3{0, 0, 20};  // above the cap
    mount.SetTarget(&target);
    mount.SetFieldOfView(60.0f);
    ViewCamera()->SetNearFar(1.0f, 1001.0f);

    // A blend of 25 ms x 0.005 = 0.125 per frame toward 60 / 2.
    mount.Update();
    EXPECT_FLOAT_EQ(mount.GetFieldOfViewOffset(), 3.75f);
    mount.Update();
    EXPECT_FLOAT_EQ(mount.GetFieldOfViewOffset(), 7.03125f);
    EXPECT_FLOAT_EQ(ViewCamera()->GetFov(), 67.03125f);
    const float k = std::tan(60.0f * 0.017453292f) * 1000.0f;
    const float t = std::tan(67.03125f * 0.017453292f);
    EXPECT_FLOAT_EQ(ViewCamera()->GetFar(), (1.0f * t + k) / t);
    EXPECT_FLOAT_EQ(views.viewDistance, 500.0f * ViewCamera()->GetFar() / 1001.0f);

    // At a standstill the offset falls back at the same rate.
    target.body.velocity = qvV3{};
    mount.Update();
    EXPECT_FLOAT_EQ(mount.GetFieldOfViewOffset(), 7.03125f * 0.875f);

    // Until SetFieldOfView the first capture holds; after it the projection is taken again.
    ViewCamera()->SetNearFar(2.0f, 3002.0f);
    mount.Update();
    EXPECT_FLOAT_EQ(ViewCamera()->GetFar(), (1.0f * std::tan(ViewCamera()->GetFov() * 0.017453292f) + k) /
                                                std::tan(ViewCamera()->GetFov() * 0.017453292f));
    mount.SetFieldOfView(60.0f);
    ViewCamera()->SetNearFar(2.0f, 3002.0f);
    mount.Update();
    const float t2 = std::tan(ViewCamera()->GetFov() * 0.017453292f);
    EXPECT_FLOAT_EQ(ViewCamera()->GetFar(), (2.0f * t2 + std::tan(60.0f * 0.017453292f) * 3000.0f) / t2);

    // During a replay the field of view is set once, when the replay starts.
    FakeReplay replay;
    qv_Time_SetReplayClock(&replay);
    mount.Update();
    EXPECT_EQ(ViewCamera()->GetFov(), 60.0f);
    ViewCamera()->SetHorizontalFov(40.0f);
    mount.Update();
    EXPECT_EQ(ViewCamera()->GetFov(), 40.0f);
    qv_Time_SetReplayClock(nullptr);
}

TEST_F(CameraMounts, AModifierOfZeroGivesNoSpeedOffset) {
    LoadSettings("{main_chase = {fov = {enable = true, modifier = 0, speed_start = 0, speed_cap = 10}}}");
    TestMount mount("main_chase");
    TargetDouble target;
    target.body.velocity = qvV3{0, 0, 20};
    mount.SetTarget(&target);
    mount.SetFieldOfView(60.0f);
    mount.Update();
    EXPECT_EQ(mount.GetFieldOfViewOffset(), 0.0f);
    EXPECT_EQ(ViewCamera()->GetFov(), 60.0f);
}

const char* const kShakeSettings =
    "{main_chase = {shake = {enable = true, amplitude = 100, frequency = 4},"
    "  desaturation = {enable = true, maximum_desaturation = 70, time_dilatation = 0, time_delay = 0,"
    "                  starting_threshold = 0}}}";

TEST_F(CameraMounts, ShakeKeepsTheStrongestAndRunsItsSegments) {
    LoadSettings(kShakeSettings);
    TestMount mount("main_chase");
    TargetDouble target;
    CCamera camera;
    mount.SetCamera(&camera);
    mount.SetTarget(&target);

    // The stronger of one frame's shakes, with its direction only.
    mount.AddShake(40.0f, qvV3{0, 2, 0});
    mount.AddShake(20.0f, qvV3{5, 0, 0});
    EXPECT_EQ(mount.GetPendingShake(), 40.0f);
    EXPECT_EQ(mount.GetPendingShakeDirection().y, 1.0f);
    EXPECT_EQ(mount.GetPendingShakeDirection().x, 0.0f);

    // 60 is held to 30: 30 x 0.2 + 1 segments; the first end is drawn Z, Y, X within amplitude x 0.001 x 6.
    mount.AddShake(60.0f, qvV3{0, 1, 0});
    qv_Random_SetSeed(1234);
    const float m = 100 * 0.001f * 6.0f;
    const float z = qv_RandomFloat(-m, m), y = qv_RandomFloat(-m, m), x = qv_RandomFloat(-m, m);
    qv_Random_SetSeed(1234);
    mount.Update();
    const CBaseCameraMount::ShakeState& shake = mount.GetShake();
    EXPECT_EQ(shake.currentAmount, 30.0f);
    EXPECT_EQ(shake.segmentsLeft, 7);
    EXPECT_EQ(shake.segmentEnd.x, x);
    EXPECT_EQ(shake.segmentEnd.y, y);
    EXPECT_EQ(shake.segmentEnd.z, z);
    EXPECT_EQ(Property("shake_amount")->getU32(), 30u);
    // The first frame eases a third of a quarter turn toward the end (4 x 1000 / 30 / 60 frames).
    const float ease = std::sin(1.0f / (4.0f * (1000.0f / 30.0f * 0.016666668f)) * 1.5707964f);
    EXPECT_FLOAT_EQ(mount.GetShakeOffset().x, x * ease);
    EXPECT_FLOAT_EQ(camera.GetLump()->localMatrix.m[3][1], CCamera::kHeight + y * ease);

    // Run to the last segment: its start and end are at rest, so the offset holds the last value.
    int frames = 0;
    while (shake.segmentsLeft > 1 && frames < 1000) {
        mount.Update();
        ++frames;
    }
    ASSERT_EQ(shake.segmentsLeft, 1);
    const qvV3 held = mount.GetShakeOffset();
    mount.Update();
    EXPECT_EQ(mount.GetShakeOffset().x, held.x);
    while (shake.segmentsLeft > 0 && frames < 2000) {
        mount.Update();
        ++frames;
    }
    EXPECT_EQ(mount.GetShakeOffset().x, 0.0f);
    EXPECT_EQ(mount.GetShakeOffset().y, 0.0f);
    EXPECT_EQ(shake.currentAmount, 0.0f);

    // The same amount again still reads as a change.
    mount.AddShake(60.0f, qvV3{0, 1, 0});
    mount.Update();
    EXPECT_EQ(Property("shake_amount")->getU32(), 31u);

    // Outside racing the pending shake is dropped.
    race.phase = 3;
    mount.AddShake(10.0f, qvV3{1, 0, 0});
    mount.Update();
    EXPECT_EQ(mount.GetPendingShake(), 0.0f);
    EXPECT_EQ(mount.GetPendingShakeDirection().x, 0.0f);
}

TEST_F(CameraMounts, AShakeFrequencyOfZeroStillGivesWholeSegments) {
    LoadSettings("{main_chase = {shake = {enable = true, amplitude = 100, frequency = 0}}}");
    TestMount mount("main_chase");
    TargetDouble target;
    mount.SetTarget(&target);
    mount.AddShake(10.0f, qvV3{0, 1, 0});
    mount.Update();
    EXPECT_TRUE(std::isfinite(mount.GetShake().segmentReciprocal));
    int frames = 0;
    while (mount.GetShake().segmentsLeft > 0 && frames < 100) {
        mount.Update();
        EXPECT_TRUE(std::isfinite(mount.GetShakeOffset().x));
        ++frames;
    }
    EXPECT_EQ(mount.GetShake().segmentsLeft, 0);
}

TEST_F(CameraMounts, DesaturationPulseRisesHoldsAndEnds) {
    LoadSettings(kShakeSettings);
    TestMount mount("main_chase");
    TargetDouble target;
    views.store["colour_hsb"].SetVector3(qvV3{0.5f, 0.6f, 0.7f});
    CCamera camera;
    mount.SetCamera(&camera);  // applies the settings: the base colour comes from the view
    mount.SetTarget(&target);
    EXPECT_EQ(mount.GetColourBase().y, 0.6f);

    // 10 gives three segments; amplitude 3 x 70 x 0.01 / 7; length 3 x 4 x (1000 / 30 / 60) frames.
    mount.AddShake(10.0f, qvV3{0, 1, 0});
    mount.Update();
    const CBaseCameraMount::PulseState& pulse = mount.GetPulse();
    EXPECT_EQ(pulse.trigger, 3);
    EXPECT_FLOAT_EQ(pulse.amplitude, 3 * 70 * 0.01f * 0.14285715f);
    const int length = static_cast<int>(3.0f * 4.0f * (1000.0f / 30.0f * 0.016666668f));
    EXPECT_EQ(pulse.length, length);
    EXPECT_FLOAT_EQ(mount.GetColourOffset().y, std::sin(1.0f / length * 3.1415927f) * pulse.amplitude);
    EXPECT_EQ(LastWrite("colour_hsb"), camera_test::ValueText([&] {
                  qvAccessorValue v;
                  v.SetVector3(qvV3{0.5f, 0.6f - mount.GetColourOffset().y, 0.7f});
                  return v;
              }()));

    // A stronger shake of as many segments holds the pulse at its peak for length / 3 frames more.
    mount.AddShake(12.0f, qvV3{0, 1, 0});
    std::vector<float> saturation{mount.GetColourOffset().y};
    for (int frame = 0; frame < 40 && pulse.trigger != 0; ++frame) {
        mount.Update();
        saturation.push_back(mount.GetColourOffset().y);
    }
    EXPECT_EQ(pulse.trigger, 0);
    EXPECT_EQ(static_cast<int>(saturation.size()), length + length / 3);
    const float peak = *std::max_element(saturation.begin(), saturation.end());
    EXPECT_EQ(std::count(saturation.begin(), saturation.end(), peak), 1 + length / 3);

    // Once the colour changed it is written every frame, the offset back at 0.
    const int writes = WriteCount("colour_hsb");
    mount.Update();
    EXPECT_EQ(WriteCount("colour_hsb"), writes + 1);
    EXPECT_EQ(LastWrite("colour_hsb"), "0.5 0.6 0.7");

    // A running automation task turns the base to (0, 1, 1).
    AutomationDouble automation;
    qv_Cameras_GetServices().automation = &automation;
    mount.Update();
    EXPECT_EQ(LastWrite("colour_hsb"), "0 1 1");
}

TEST_F(CameraMounts, MotionBlurFollowsTheReplaySpeed) {
    LoadSettings("{main_chase = {}}");
    TestMount mount("main_chase");
    FakeReplay replay;
    qv_Time_SetReplayClock(&replay);
    const struct {
        float speed;
        bool halted;
        const char* written;  // "" for no write
    } frames[] = {{2.0f, false, "false"}, {-2.0f, false, "false"}, {-2.0f, false, ""},
                  {0.5f, false, "true"},  {3.0f, true, "true"},    {3.0f, true, ""}};
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.speed);
        replay.speed = frame.speed;
        replay.paused = frame.halted;
        views.writes.clear();
        mount.Update();
        EXPECT_EQ(LastWrite("motionblur_enabled"), frame.written);
    }
    // ApplySettings writes whatever the speed, and sets the shake amount to 0.
    views.writes.clear();
    mount.ApplySettings();
    EXPECT_EQ(LastWrite("motionblur_enabled"), "true");
    EXPECT_EQ(Property("shake_amount")->getS32(), 0);
    qv_Time_SetReplayClock(nullptr);
}

TEST_F(CameraMounts, BloodSplatColourGoesToTheMenus) {
    LoadSettings("{main_chase = {blood_splats = {enable = true}}, bumper = {}}");
    TestMount mount("main_chase");
    mount.SetBloodSplatColour(0x80FF4020u);
    mount.Update();
    EXPECT_EQ(EvalUi("colour_ui_blood_splats.red .. ',' .. colour_ui_blood_splats.green .. ',' .. "
                     "colour_ui_blood_splats.blue .. ',' .. colour_ui_blood_splats.alpha"),
              "255,64,32,128");
    EXPECT_EQ(Property("screen_blood_splats")->getS32(), 1);
    ASSERT_EQ(RunUi("colour_ui_blood_splats = nil"), "");
    mount.Update();  // nothing pending any more
    EXPECT_EQ(EvalUi("colour_ui_blood_splats"), "nil");

    TestMount off("bumper");
    off.SetBloodSplatColour(0x80FF4020u);
    off.Update();
    EXPECT_EQ(EvalUi("colour_ui_blood_splats"), "nil");
}

TEST_F(CameraMounts, WobbleTurnsTheScreenTransform) {
    TestMount mount("main_chase");
    mount.ApplyWobble();
    ASSERT_EQ(views.screenWrites, 1);
    EXPECT_EQ(views.screen.m[0][0], 1.0f);
    EXPECT_EQ(views.screen.m[0][1], 0.0f);
    EXPECT_EQ(views.screen.m[2][2], 1.0f);

    mount.SetWobble(1.0f);
    FakeClock::Advance(750);
    qv_Time_UpdateRealClock();
    ASSERT_FLOAT_EQ(qv_Time_GetRealTime(), 0.75f);
    mount.ApplyWobble();
    EXPECT_NEAR(views.screen.m[0][0], 1.02f, 1e-6f);
    EXPECT_NEAR(views.screen.m[0][1], 0.07f, 1e-6f);
    EXPECT_EQ(views.screen.m[2][2], 1.0f);  // amplitude 0
    EXPECT_EQ(views.screen.m[3][0], 0.0f);  // no translation
}

TEST_F(CameraMounts, LeavingAPauseReappliesThePostProcessSetUpOnce) {
    LoadSettings("{main_chase = {yebis = {exposure = 2}}}");
    TestMount mount("main_chase");
    race.phase = kCameraRacePhasePaused;
    mount.Update();
    EXPECT_TRUE(mount.IsPaused());
    views.writes.clear();
    mount.Update();  // staying paused
    EXPECT_EQ(WriteCount("exposure"), 0);
    race.phase = kCameraRacePhaseRacing;
    mount.Update();
    EXPECT_EQ(WriteCount("exposure"), 1);
    mount.Update();
    EXPECT_EQ(WriteCount("exposure"), 1);
}

TEST_F(CameraMounts, ActivationLookingAndTheTarget) {
    TestMount mount("main_chase");
    EXPECT_EQ(mount.GetCameraLump(), nullptr);
    mount.LookAt(qvV3{0, 0, 10}, 0.0f);  // without a camera: nothing to turn

    CCamera camera;
    mount.SetCamera(&camera);
    EXPECT_EQ(Property("shake_amount")->getS32(), 0);  // the settings were applied
    mount.Activate();
    EXPECT_FALSE(Property("pis_disabled")->getBool());

    // Looking along +Z from (0, 5, 0): the Z axis points there, the position stays.
    mount.LookAt(qvV3{0, 5, 10}, 0.0f);
    const qvM34& m = camera.GetLump()->localMatrix;
    EXPECT_NEAR(m.m[2][2], 1.0f, 1e-6f);
    EXPECT_EQ(m.m[3][1], CCamera::kHeight);

    TargetDouble target;
    qvV3 position{};
    mount.GetTargetPosition(&position);
    EXPECT_EQ(position.x, 0.0f);  // no target: unchanged
    mount.SetTarget(&target);
    mount.GetTargetPosition(&position);
    EXPECT_EQ(position.z, 3.0f);
    qvM34 matrix{};
    EXPECT_TRUE(mount.GetTargetMatrix(&matrix));
    mount.LookAtTargetPoint(&target, 0.0f);
    EXPECT_NEAR(m.m[2][0] * 1 + m.m[2][1] * -3 + m.m[2][2] * 3, std::sqrt(19.0f), 1e-4f);
}

// ---- Water ---------------------------------------------------------------------------------------------------

// A target on a body with a water plane y = 0 (water data present); a vehicle's when asked.
class WaterTarget : public TargetDouble {
public:
    WaterTarget() {
        body.waterPlane = qvV4{0.0f, 1.0f, 0.0f, 0.0f};
        body.waterData = 1;
    }
    qvPhysicsObject* GetWaterPlane() override { return withBody ? &body : nullptr; }
    bool GetWaterFlag() override { return waterFlag; }
    void GetBounds(float out[6]) override {
        const float box[6] = {-1, 0, -2, 1, 1.5f, 2};
        std::memcpy(out, box, sizeof(box));
    }
    bool withBody = true;
    bool waterFlag = false;
};

// A mount over a level with a water surface at y = 0 (found only by water queries, from either side) and,
// for the segment from a vehicle's camera to the vehicle, a scripted answer; near faces are scripted.
class WaterMount : public TestMount {
public:
    WaterMount() : TestMount("main_chase") {}
    bool QuerySurface(const qvV3& o, const qvV3& d, const QV::LumpRayFilter& filter, SurfaceHit* hit) override {
        const bool waterOnly = (filter.mode & QV::kRayFilter_Material) != 0;
        // Both water queries look at the level's collision group only.
        EXPECT_TRUE(filter.mode & QV::kRayFilter_Owner);
        EXPECT_EQ(filter.ownerMask, 240u);
        EXPECT_EQ(filter.ownerValue, 16u);
        if (!waterOnly) {
            ++segmentQueries;
            if (!segmentHit) return false;
            *hit = *segmentHit;
            return true;
        }
        if (!waterSurface || d.y == 0.0f) return false;
        const float f = -o.y / d.y;
        if (f < 0.0f || f > 1.0f) return false;
        *hit = SurfaceHit{f, qvV3{0, 1, 0}, 0.0f, true};
        return true;
    }
    void QueryNearFaces(const qvBox& box, const qvM34& placement, qvFaceList* list) override {
        queriedBox = box;
        queriedPlacement = placement;
        for (const qvFace& face : faces) {
            if (list->count >= list->capacity) break;
            qv_FaceList_Append(list, face);
        }
    }
    void LookAtTarget() override { ++lookAts; }

    bool waterSurface = true;
    const SurfaceHit* segmentHit = nullptr;
    int segmentQueries = 0;
    std::vector<qvFace> faces;
    qvBox queriedBox{};
    qvM34 queriedPlacement{};
    int lookAts = 0;
};

class CameraWater : public CameraMounts {
protected:
    CameraWater() {
        qv_Time_UpdateRealClock();
        mount.SetCamera(&camera);
        mount.SetTarget(&target);
    }
    void PlaceCamera(float y) { camera.GetLump()->SetPosition(qvV3{0.0f, y, -5.0f}); }
    static void Frame(std::int32_t ms) {
        FakeClock::Advance(ms);
        qv_Time_UpdateRealClock();
    }

    CCamera camera;
    WaterTarget target;
    WaterMount mount;
};

TEST_F(CameraWater, TheBandDecidesUnderWaterAndTheWobble) {
    struct Case {
        float height;  // of the camera above the surface
        bool underwater;
        float wobble;
    };
    const Case cases[] = {
        {0.21f, false, 0.0f},  // exactly the depth above: not in the band
        {0.3f, false, 0.0f},   // the water search starts above the surface
        {0.1f, true, 0.0f},    // in the band above the surface: no wobble
        {-0.1f, true, 0.2f},   // the wobble's floor
        {-0.5f, true, 0.5f},
        {-1.5f, true, 1.0f},
    };
    for (const Case& c : cases) {
        qv_Cameras_WaterLineTimer() = 0.0f;
        PlaceCamera(c.height);
        mount.UpdateWater(CBaseCameraMount::kWaterDepth);
        EXPECT_EQ(mount.IsUnderwater(), c.underwater) << c.height;
        EXPECT_NEAR(mount.GetWobble(), c.wobble, 1e-6f) << c.height;
        // Out of the band nothing moves.
        if (!c.underwater) {
            EXPECT_FLOAT_EQ(camera.GetLump()->localMatrix.m[3][1], c.height);
        }
    }
    // The surface found above the camera is kept as the target's water plane.
    target.body.waterPlane = qvV4{};
    PlaceCamera(-2.0f);
    EXPECT_TRUE(mount.FindWaterSurface(CBaseCameraMount::kWaterDepth));
    EXPECT_EQ(target.body.waterPlane.y, 1.0f);
}

TEST_F(CameraWater, TheUnderWaterLookSwitchesOncePerChange) {
    LoadSettings("{main_chase = {yebis = {exposure = 1}, yebis_underwater = {exposure = 3}}}");
    WaterMount fresh;  // reads the settings now loaded
    fresh.SetCamera(&camera);
    fresh.SetTarget(&target);
    PlaceCamera(5.0f);
    views.writes.clear();
    fresh.UpdateWater(CBaseCameraMount::kWaterDepth);  // the first frame applies the set-up
    EXPECT_EQ(WriteCount("exposure"), 1);
    EXPECT_EQ(race.underwaterCalls, (std::vector<bool>{false}));
    fresh.UpdateWater(CBaseCameraMount::kWaterDepth);
    EXPECT_EQ(WriteCount("exposure"), 1);

    PlaceCamera(-0.5f);
    fresh.UpdateWater(CBaseCameraMount::kWaterDepth);
    EXPECT_EQ(LastWrite("exposure"), "3");
    fresh.UpdateWater(CBaseCameraMount::kWaterDepth);
    // A later application restores the saved value first, then sets its own: two writes each.
    EXPECT_EQ(WriteCount("exposure"), 3);
    EXPECT_EQ(race.underwaterCalls, (std::vector<bool>{false, true}));

    fresh.Activate();  // one re-apply at the next step, in the look it is in
    fresh.UpdateWater(CBaseCameraMount::kWaterDepth);
    fresh.UpdateWater(CBaseCameraMount::kWaterDepth);
    EXPECT_EQ(WriteCount("exposure"), 5);
    EXPECT_EQ(LastWrite("exposure"), "3");
    EXPECT_EQ(race.underwaterCalls.size(), 3u);
}

TEST_F(CameraWater, TheWaterLineTimerCountsSecondsInTheBand) {
    float& timer = qv_Cameras_WaterLineTimer();
    // Long after the engine started, the timer still counts only the frames spent in the band.
    Frame(500000);
    PlaceCamera(0.2f);
    Frame(30);
    mount.UpdateWater(CBaseCameraMount::kWaterDepth);
    EXPECT_NEAR(timer, 0.03f, 1e-6f);
    EXPECT_FLOAT_EQ(camera.GetLump()->localMatrix.m[3][1], 0.2f);  // no push before 100 s
    Frame(30);
    mount.UpdateWater(CBaseCameraMount::kWaterDepth);
    EXPECT_NEAR(timer, 0.06f, 1e-6f);

    // Half way through the ease the camera is partly pushed down; at its end it sits depth below.
    timer = 100.0f + 950.0f;
    PlaceCamera(0.2f);
    mount.UpdateWater(CBaseCameraMount::kWaterDepth);
    const float y = camera.GetLump()->localMatrix.m[3][1];
    EXPECT_LT(y, 0.0f);
    EXPECT_GT(y, -CBaseCameraMount::kWaterDepth);
    timer = 2000.0f;
    PlaceCamera(0.2f);
    mount.UpdateWater(CBaseCameraMount::kWaterDepth);
    EXPECT_NEAR(camera.GetLump()->localMatrix.m[3][1], -CBaseCameraMount::kWaterDepth, 1e-6f);

    // Another mount whose camera is dry resets the shared timer.
    CCamera dryCamera;
    WaterMount dry;
    dry.SetCamera(&dryCamera);
    dry.SetTarget(&target);
    dryCamera.GetLump()->SetPosition(qvV3{0, 10, 0});
    dry.UpdateWater(CBaseCameraMount::kWaterDepth);
    EXPECT_EQ(timer, 0.0f);
}

TEST_F(CameraWater, AVehiclesCameraLooksAlongTheSegmentToIt) {
    target.lump->ownerType = 32;
    using Hit = CBaseCameraMount::SurfaceHit;
    const Hit water{0.5f, qvV3{0, 1, 0}, 0.0f, true};
    const Hit wall{0.5f, qvV3{1, 0, 0}, 0.0f, false};
    struct Case {
        const char* name;
        float cameraY;
        const Hit* segment;
        bool withWaterData, waterFlag, expected;
    };
    // The target stands at y = 0 with a box 1.5 high: the segment ends at y = 0.75.
    const Case cases[] = {
        {"water, rising to the car", -1.0f, &water, true, false, true},
        {"water, falling to the car", 3.0f, &water, true, false, false},
        {"nothing, below the body's plane", -0.5f, nullptr, true, false, true},
        {"nothing, above the body's plane", 0.5f, nullptr, true, true, false},
        {"nothing, no water data: the flag", 0.5f, nullptr, false, true, true},
        {"nothing, no water data, no flag", -0.5f, nullptr, false, false, false},
        {"a wall: the search above", -0.5f, &wall, true, false, true},
    };
    for (const Case& c : cases) {
        PlaceCamera(c.cameraY);
        mount.segmentHit = c.segment;
        target.body.waterData = c.withWaterData ? 1u : 0u;
        target.waterFlag = c.waterFlag;
        EXPECT_EQ(mount.FindWaterSurface(CBaseCameraMount::kWaterDepth), c.expected) << c.name;
    }
    EXPECT_GT(mount.segmentQueries, 0);
    // Another owner never looks along the segment.
    target.lump->ownerType = 0;
    mount.segmentQueries = 0;
    mount.FindWaterSurface(CBaseCameraMount::kWaterDepth);
    EXPECT_EQ(mount.segmentQueries, 0);
}

TEST_F(CameraWater, NoTargetOrNoSurfaceIsDry) {
    mount.waterSurface = false;
    PlaceCamera(-3.0f);
    EXPECT_FALSE(mount.FindWaterSurface(CBaseCameraMount::kWaterDepth));
    mount.UpdateWater(CBaseCameraMount::kWaterDepth);
    EXPECT_FALSE(mount.IsUnderwater());
    mount.waterSurface = true;
    mount.SetTarget(nullptr);
    EXPECT_FALSE(mount.FindWaterSurface(CBaseCameraMount::kWaterDepth));
    mount.UpdateWater(CBaseCameraMount::kWaterDepth);
    EXPECT_FALSE(mount.IsUnderwater());
    EXPECT_EQ(camera.GetLump()->localMatrix.m[3][1], -3.0f);
    // A target without a body has nowhere to keep the plane found above.
    mount.SetTarget(&target);
    target.withBody = false;
    EXPECT_FALSE(mount.FindWaterSurface(CBaseCameraMount::kWaterDepth));
}

// ---- The near plane -------------------------------------------------------------------------------------

// The mount's camera is the view's camera (near 1 by default) at the origin, looking along +Z.
class NearPlane : public CameraWater {
protected:
    NearPlane() {
        QV::Viewport::Description description;
        description.width = 1600;
        description.height = 900;
        description.camera = camera.GetLump();
        viewport.Setup(description);
        Near()->SetNear(0.1f);
        camera.GetLump()->SetMatrix(qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}});
    }
    QV::Camera* Near() { return viewport.GetCamera(); }
    // A wall square to the view at z, facing the camera (flags as given), wide enough to cover the view.
    static qvFace Wall(float z, std::uint32_t flags = 0, bool facingAway = false) {
        const qvV3 a{-5, -5, z}, b{5, -5, z}, c{0, 5, z};
        return facingAway ? qv_physics_test::TriangleFace(a, b, c, flags) : qv_physics_test::TriangleFace(a, c, b, flags);
    }
    qvV3 Position() {
        const float* t = camera.GetLump()->localMatrix.m[3];
        return {t[0], t[1], t[2]};
    }
};

TEST_F(NearPlane, LevelFacesPullTheNearPlaneInOrPushTheCameraBack) {
    // Nothing found: the default near (the camera's own at first use).
    mount.FitNearPlane(0.05f, true);
    EXPECT_FLOAT_EQ(Near()->GetNear(), 0.1f);
    EXPECT_FLOAT_EQ(mount.GetDefaultNear(), 0.1f);
    // The box looked into: the view rectangle at the default near, from just behind the camera.
    EXPECT_NEAR(mount.queriedBox.max.z, 0.1f, 1e-6f);
    EXPECT_NEAR(mount.queriedBox.min.z, -0.001f, 1e-7f);
    EXPECT_NEAR(mount.queriedBox.max.y, Near()->GetFovTangent() * 0.1f, 1e-6f);

    // A wall at 0.07, between the minimum and the default: the near plane moves to it.
    mount.faces = {Wall(0.07f)};
    mount.FitNearPlane(0.05f, true);
    EXPECT_NEAR(Near()->GetNear(), 0.07f, 1e-6f);

    // A wall at 0.02: the near plane stops at the minimum and the camera backs off to 0.05 from it.
    mount.faces = {Wall(0.02f)};
    mount.FitNearPlane(0.05f, true);
    EXPECT_NEAR(Near()->GetNear(), 0.05f, 1e-6f);
    EXPECT_NEAR(Position().z, -0.03f, 1e-6f);
    EXPECT_EQ(mount.lookAts, 1);
    // Without push-out the camera stays.
    camera.GetLump()->SetPosition(qvV3{});
    mount.FitNearPlane(0.05f, false);
    EXPECT_EQ(Position().z, 0.0f);
    EXPECT_EQ(mount.lookAts, 1);

    // Nothing again: back to the default.
    mount.faces.clear();
    mount.FitNearPlane(0.05f, true);
    EXPECT_FLOAT_EQ(Near()->GetNear(), 0.1f);
}

TEST_F(NearPlane, FacesTurnedAwayCountOnlyWhenDoubleSided) {
    // The same wall facing away from the camera (its normal along the view): ignored single-sided...
    mount.faces = {Wall(0.07f, 0, true)};
    mount.FitNearPlane(0.05f, true);
    EXPECT_FLOAT_EQ(Near()->GetNear(), 0.1f);
    // ... and turned towards the camera when double-sided.
    mount.faces = {Wall(0.07f, kQvFace_DoubleSided, true)};
    mount.FitNearPlane(0.05f, true);
    EXPECT_NEAR(Near()->GetNear(), 0.07f, 1e-6f);
    // A face whose plane holds the nearest corner ray (normal (0, 1, t), 0.01 below the camera) is passed
    // over, not divided by: the near plane stays at the default.
    const float t = Near()->GetFovTangent();
    qvFace edgeOn{};
    const float k = 1.0f / std::sqrt(1.0f + t * t);
    edgeOn.normal = qvV3{0.0f, k, t * k};
    edgeOn.planeDistance = -0.01f * k;
    edgeOn.vertices[0] = qvV3{-5.0f, -0.01f - t, 1.0f};
    edgeOn.vertices[1] = qvV3{5.0f, -0.01f - t, 1.0f};
    edgeOn.vertices[2] = qvV3{0.0f, -0.01f + 5.0f * t, -5.0f};
    mount.faces = {edgeOn};
    mount.FitNearPlane(0.05f, true);
    EXPECT_FLOAT_EQ(Near()->GetNear(), 0.1f);
    EXPECT_EQ(Position().z, 0.0f);
}

TEST_F(NearPlane, OnlyTheFirstHundredFacesCount) {
    // 100 faces far off to the side, then the wall at 0.07: the wall is never looked at.
    for (int i = 0; i < CBaseCameraMount::kMaxNearFaces; ++i) mount.faces.push_back(Wall(0.09f + 0.0001f * i));
    for (qvFace& face : mount.faces) {
        for (qvV3& v : face.vertices) v.x += 50.0f;
    }
    mount.faces.push_back(Wall(0.07f));
    mount.FitNearPlane(0.05f, true);
    EXPECT_FLOAT_EQ(Near()->GetNear(), 0.1f);
}

TEST_F(NearPlane, NearbyBodiesLowerItToTheMinimum) {
    struct Rig : qv_physics_test::PhysicsTest {
        void TestBody() override {}
        void Start() { SetUp(); }
        void Stop() { TearDown(); }
        using PhysicsTest::BodyLump;
        using PhysicsTest::world;
    } physics;
    physics.Start();
    // A unit box whose near face lies 0.08 ahead, then 0.03 ahead.
    QV::Lump* box = physics.BodyLump(1);
    box->SetPosition(qvV3{0, 0, 0.58f});
    ASSERT_EQ(qv_Physics_AddToWorld(physics.world, box, nullptr, nullptr, 0), 0);
    mount.FitNearPlane(0.05f, true);
    EXPECT_NEAR(Near()->GetNear(), 0.08f, 1e-5f);
    box->SetPosition(qvV3{0, 0, 0.53f});
    mount.FitNearPlane(0.05f, true);
    EXPECT_NEAR(Near()->GetNear(), 0.05f, 1e-6f);
    EXPECT_NEAR(Position().z, 0.0f, 1e-6f);  // bodies never push the camera
    physics.Stop();
}

}  // namespace camera_mount_test
