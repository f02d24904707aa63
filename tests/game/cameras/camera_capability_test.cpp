// The mouse-controlled camera capability, driven through a mount as the replay drives it: settings from
// the profile and the menus, locking and its UI properties, orbiting, free flight and the distance clamp.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../core/core_test_support.h"
#include "camera_grip_support.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/debugging/qv_FlyCamera.h"
#include "engine/input/qv_FlyCameraInput.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/cameras/CCamera.h"
#include "game/cameras/mounts/CMouseControlledCameraCapability.h"
#include "game/core/CGameUI.h"
#include "game/core/settings/ProfileSettings.h"

namespace camera_capability_test {

using camera_grip_test::InputRig;
using camera_grip_test::Log;
using camera_grip_test::ProfileDouble;
using camera_grip_test::RaceDouble;
using camera_grip_test::TargetBase;
using camera_test::CameraLuaTest;
using qv_clocks_test::FakeClock;
using qv_clocks_test::FakeReplay;

// Keys of the capability's actions.
constexpr int kKeyGotoCar = 34, kKeyToggleMouse = 50, kKeyLockToggle = 20, kKeyLeft = 30, kKeyRight = 32,
              kKeyForward = 17, kKeyBackward = 31, kKeyZoomIn = 16, kKeyZoomOut = 18;
constexpr const char* kMapping =
    "[FREECAM_GOTO_CAR]\nPC_G\n[FREECAM_TOGGLE_MOUSE_CONTROL]\nPC_M\n[GAME_LOCK_UNLOCK_TOGGLE]\nPC_T\n"
    "[GAME_FREE_LOOK_LEFT]\nPC_A\n[GAME_FREE_LOOK_RIGHT]\nPC_D\n[GAME_FREE_LOOK_FORWARD]\nPC_W\n"
    "[GAME_FREE_LOOK_BACKWARD]\nPC_S\n[GAME_FREE_LOOK_LOOK_UP]\nPC_Q\n[GAME_FREE_LOOK_LOOK_DOWN]\nPC_E\n";
constexpr const char* kAttached = "test_camera_attached";

// A target whose lump stands where its matrix says.
class Target : public TargetBase {
public:
    Target() : lump(QV::Lump::CreateCamera(nullptr, 45.0f)) {}
    ~Target() override { delete lump; }
    void GetMatrix(qvM34* out) override { *out = lump->localMatrix; }
    QV::Lump* GetLump() override { return lump; }
    void MoveTo(const qvV3& p) { lump->SetPosition(p); }
    QV::Lump* lump;
};

// A mount that places its camera 10 behind the target, looking along +Z, before the base's update (as a
// chase camera would), and that makes a capability with the given settings.
class OrbitMount : public CBaseCameraMount {
public:
    OrbitMount(ICamera* camera, bool orbit, float maxDistance) : CBaseCameraMount("test") {
        CMouseControlledCameraCapability::Settings settings;
        settings.attachedKey = qv_CRC32(0, kAttached, std::strlen(kAttached));
        settings.orbitEnabled = orbit;
        settings.maxDistance = maxDistance;
        m_capability = std::make_unique<CMouseControlledCameraCapability>(qv_Cameras_GetServices().input, camera,
                                                                          this, settings);
    }
    void OnIntroStart() override {}
    void OnIntroEnd() override {}
    void ResetPosition() override { ++resets; }
    int Update() override {
        qvM34 m;
        if (place && GetTarget()) {
            GetTarget()->GetMatrix(&m);
            GetCameraLump()->SetMatrix(qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {m.m[3][0], m.m[3][1], m.m[3][2] - 10}}});
        }
        return CBaseCameraMount::Update();
    }
    CMouseControlledCameraCapability& Capability() { return *GetCapability(); }
    void SetLockedByDefault(bool locked) { m_lockedByDefault = locked; }
    int resets = 0;
    bool place = true;
};

class Capability : public CameraLuaTest {
protected:
    Capability() {
        rig.Start();
        input.Initialise();
        InputRig::BindActions(input, {"FREECAM_GOTO_CAR", "FREECAM_TOGGLE_MOUSE_CONTROL", "GAME_LOCK_UNLOCK_TOGGLE",
                                 "GAME_FREE_LOOK_LEFT", "GAME_FREE_LOOK_RIGHT", "GAME_FREE_LOOK_FORWARD",
                                 "GAME_FREE_LOOK_BACKWARD", "GAME_FREE_LOOK_LOOK_UP", "GAME_FREE_LOOK_LOOK_DOWN"}, kMapping);
        qv_Input_InstallFlyCameraReaders();
        application.settings = &settings;
        application.profiles[0].options = &options;
        CameraServices services;
        services.race = &race;
        services.uiProperties = &properties;
        services.input = &input;
        services.profile = &profile;
        qv_Cameras_SetServices(services);
        qv_Time_SetReplayClock(&replay);
    }
    ~Capability() override {
        qv_Time_SetReplayClock(nullptr);
        qv_Input_RemoveFlyCameraReaders();
        rig.Stop();
    }
    // A mount made now (so it reads the profile as it stands), with the camera and the target attached.
    std::unique_ptr<OrbitMount> Make(bool orbit = true, float maxDistance = 20.0f) {
        auto mount = std::make_unique<OrbitMount>(&camera, orbit, maxDistance);
        mount->SetCamera(&camera);
        mount->SetTarget(&target);
        return mount;
    }
    CZorvProperty* Property(const char* name) { return properties.getProperty(qv_CRC32(0, name, std::strlen(name))); }
    // One frame with the key held, then released.
    static void Hold(int key, int frames, OrbitMount& mount) {
        InputRig::SetKey(key, true);
        for (int i = 0; i < frames; ++i) {
            InputRig::Tick();
            mount.Update();
        }
        InputRig::Release(key);
    }
    qvV3 CameraPosition() {
        const float* t = camera.GetLump()->localMatrix.m[3];
        return {t[0], t[1], t[2]};
    }

    InputRig rig;
    Log log;
    RaceDouble race;
    CZorvProperties properties;
    CZorvProperties settings;
    CInput input;
    ProfileDouble profile{&log};
    QV::CDataObject options;
    core_test::TestApplication application;
    FakeReplay replay;
    CCamera camera;
    Target target;
};

TEST_F(Capability, SensitivityAndInversionFromTheProfileThenTheMenus) {
    ProfileSetting_SetFloat(options, "cam_sensitivity", 5.0f);
    ProfileSetting_SetBool(options, "cam_invert_y", true);
    auto mount = Make();
    CMouseControlledCameraCapability& capability = mount->Capability();
    EXPECT_FLOAT_EQ(capability.GetSensitivity(), 0.2f);
    EXPECT_EQ(capability.GetVerticalSign(), -1);
    EXPECT_FALSE(Property(kAttached)->getBool());  // the construction says "not attached"
    EXPECT_EQ(profile.listeners.size(), 1u);

    // A held key turns by the sensitivity per frame; inverted, forward pitches down.
    Hold(kKeyLeft, 1, *mount);
    EXPECT_FLOAT_EQ(capability.GetYaw(), 0.2f);
    Hold(kKeyForward, 2, *mount);
    EXPECT_FLOAT_EQ(capability.GetPitch(), -0.4f);
    EXPECT_TRUE(camera.GetFlyCamera()->invertY);

    // The menus' value is not truncated.
    CZorvProperty* sensitivity = Property("cam_sensitivity");
    sensitivity->setFloat(5.5f);
    capability.OnPropertyChanged(*sensitivity);
    EXPECT_FLOAT_EQ(capability.GetSensitivity(), 0.21f);
    // The inversion flips only when the menus disagree with it.
    CZorvProperty* invert = Property("cam_invert_y");
    invert->setBool(true);
    capability.OnPropertyChanged(*invert);
    EXPECT_EQ(capability.GetVerticalSign(), -1);
    invert->setBool(false);
    capability.OnPropertyChanged(*invert);
    EXPECT_EQ(capability.GetVerticalSign(), 1);
    capability.OnPropertyChanged(*invert);
    EXPECT_EQ(capability.GetVerticalSign(), 1);

    // The profile takes the menus' value when they disagree with the sign, for its own profile only.
    invert->setBool(true);
    ProfileSetting_SetBool(options, "cam_invert_y", false);
    capability.OnProfileChanged("someone else");
    EXPECT_FALSE(ProfileSetting_GetBool(options, "cam_invert_y"));
    capability.OnProfileChanged("PLAYER");
    EXPECT_TRUE(ProfileSetting_GetBool(options, "cam_invert_y"));
    mount.reset();
    EXPECT_TRUE(profile.listeners.empty());
}

// With the menus started, the capability hears their property reports for as long as it lives.
TEST_F(Capability, TheMenusReportsReachTheCapabilityWhileItLives) {
    CGameUI ui;
    core_test::StartMenus(ui, application);
    CameraServices services = qv_Cameras_GetServices();
    services.uiProperties = ui.GetProperties();
    qv_Cameras_SetServices(services);
    auto mount = Make();
    CZorvProperty* sensitivity = ui.GetProperty(qv_CRC32(0, "cam_sensitivity", std::strlen("cam_sensitivity")));
    sensitivity->setFloat(5.5f);
    ui.PostUpdate();
    EXPECT_FLOAT_EQ(mount->Capability().GetSensitivity(), 0.21f);
    mount.reset();
    sensitivity->setFloat(1.0f);
    ui.PostUpdate();  // under the address sanitizer a capability still listening would fail here
    application.gameUI = nullptr;
}

TEST_F(Capability, LockingThroughTheMountAndItsUiProperties) {
    auto mount = Make();
    target.MoveTo(qvV3{1, 0, 0});
    mount->Update();  // camera at (1, 0, -10)
    EXPECT_EQ(mount->IsMouseUnlocked(), 0);

    mount->ToggleMouseUnlocked();
    EXPECT_EQ(mount->IsMouseUnlocked(), 1);
    EXPECT_TRUE(Property(kAttached)->getBool());  // the previous locked value
    EXPECT_FALSE(Property("update_drop_down_panel")->getBool());
    // Becoming unlocked takes the offset from where the camera is.
    const qvV3 offset = mount->Capability().GetOffset();
    EXPECT_FLOAT_EQ(offset.x, 0.0f);
    EXPECT_FLOAT_EQ(offset.z, -10.0f);
    mount->ToggleMouseUnlocked();
    EXPECT_EQ(mount->IsMouseUnlocked(), 0);
    EXPECT_TRUE(Property("update_drop_down_panel")->getBool());

    // While the replay is halted or paused only the mouse-control toggle works.
    for (int phase : {kCameraRacePhaseReplayHalted, kCameraRacePhasePaused, kCameraRacePhasePausedMenu}) {
        race.phase = phase;
        Hold(kKeyLockToggle, 1, *mount);
        EXPECT_EQ(mount->IsMouseUnlocked(), 0) << phase;
        Hold(kKeyToggleMouse, 1, *mount);
        EXPECT_EQ(mount->IsMouseUnlocked(), 1) << phase;
        mount->ToggleMouseUnlocked();
        // Recentring does nothing either.
        Hold(kKeyGotoCar, 1, *mount);
        EXPECT_EQ(mount->resets, 0) << phase;
    }
    race.phase = kCameraRacePhaseRacing;
    Hold(kKeyLockToggle, 1, *mount);
    EXPECT_EQ(mount->IsMouseUnlocked(), 1);
    Hold(kKeyGotoCar, 1, *mount);
    EXPECT_EQ(mount->resets, 1);

    // The mount's reset of the lock, unless the menus ask to keep it.
    Property("ignore_unlock_reset_on_enter_replay")->setBool(true);
    mount->ResetMouseLock();
    EXPECT_EQ(mount->IsMouseUnlocked(), 1);
    EXPECT_FALSE(mount->Capability().IsLocked());
    Property("ignore_unlock_reset_on_enter_replay")->setBool(false);
    mount->ResetMouseLock();
    EXPECT_EQ(mount->IsMouseUnlocked(), 0);
    EXPECT_TRUE(mount->Capability().IsLocked());
}

TEST_F(Capability, OrbitingTurnsAndZoomsAboutTheTarget) {
    ProfileSetting_SetFloat(options, "cam_sensitivity", 445.0f);  // 9 degrees a frame
    auto mount = Make();
    Hold(kKeyLeft, 10, *mount);
    EXPECT_FLOAT_EQ(mount->Capability().GetYaw(), 90.0f);
    // 10 behind the target, turned a quarter about the world's Y: 10 to its -X side, looking along +X.
    qvV3 p = CameraPosition();
    EXPECT_NEAR(p.x, -10.0f, 1e-4f);
    EXPECT_NEAR(p.z, 0.0f, 1e-4f);
    EXPECT_NEAR(camera.GetLump()->localMatrix.m[2][0], 1.0f, 1e-5f);

    // Zoom steps of 0.1 from 1 stop at 0, and at 25 the other way.
    Hold(kKeyZoomIn, 15, *mount);
    EXPECT_EQ(mount->Capability().GetZoom(), 0.0f);
    p = CameraPosition();
    EXPECT_NEAR(std::fabs(p.x) + std::fabs(p.z), 0.0f, 1e-4f);
    Hold(kKeyZoomOut, 300, *mount);
    EXPECT_EQ(mount->Capability().GetZoom(), 25.0f);

    // Pitch collects freely from the keys; the orbit stores it back within 85.
    for (int i = 0; i < 12; ++i) {
        InputRig::SetKey(kKeyForward, true);
        InputRig::Tick();
        mount->Capability().HandleOrbitInput();
    }
    InputRig::Release(kKeyForward);
    EXPECT_FLOAT_EQ(mount->Capability().GetPitch(), 108.0f);
    mount->Capability().Orbit();
    EXPECT_FLOAT_EQ(mount->Capability().GetPitch(), 85.0f);

    // A mount without orbit leaves its camera where it put it.
    auto fixed = Make(false);
    Hold(kKeyLeft, 3, *fixed);
    EXPECT_EQ(fixed->Capability().GetYaw(), 0.0f);
    p = CameraPosition();
    EXPECT_EQ(p.z, -10.0f);
    // Outside replay the capability does not run.
    replay.playing = false;
    Hold(kKeyLeft, 3, *mount);
    EXPECT_FLOAT_EQ(mount->Capability().GetYaw(), 90.0f);
}

TEST_F(Capability, UnlockedTheCameraFliesAndTravelsWithItsTarget) {
    auto mount = Make(true, 100.0f);
    mount->Update();
    mount->ToggleMouseUnlocked();
    mount->place = false;  // the player has the camera now
    // Forward moves the fly camera along its Z; the move is kept as offset from the target.
    Hold(kKeyForward, 1, *mount);
    const float moved = mount->Capability().GetOffset().z + 10.0f;
    EXPECT_GT(moved, 0.0f);
    EXPECT_NEAR(CameraPosition().z, -10.0f + moved, 1e-5f);
    // The target moves: the camera keeps its place relative to it.
    target.MoveTo(qvV3{5, 0, 0});
    InputRig::Tick();
    mount->Update();
    EXPECT_NEAR(CameraPosition().x, 5.0f, 1e-5f);
    EXPECT_NEAR(CameraPosition().z, -10.0f + moved, 1e-5f);
}

TEST_F(Capability, TakenOverFacingBackTheCameraFliesTheWayItLooks) {
    auto mount = Make(true, 100.0f);
    mount->place = false;
    // Facing -Z and a little down: its angles read as a pitch past a quarter turn, which the fly camera
    // takes as the same turn with the pitch within it.
    const float c = std::cos(0.2f), s = std::sin(0.2f);
    camera.GetLump()->SetMatrix(qvM34{{{-1, 0, 0}, {0, c, -s}, {0, -s, -c}, {0, 0, 0}}});
    mount->ToggleMouseUnlocked();
    EXPECT_NEAR(camera.GetFlyCamera()->angles[0], 0.2f * 57.29578f, 1e-3f);
    EXPECT_NEAR(std::fabs(camera.GetFlyCamera()->angles[1]), 180.0f, 1e-3f);
    Hold(kKeyForward, 1, *mount);
    const qvV3 p = CameraPosition();
    EXPECT_LT(p.z, 0.0f);
    EXPECT_NEAR(p.y / p.z, s / c, 1e-4f) << "along its own view, down and back";
    EXPECT_NEAR(camera.GetLump()->localMatrix.m[2][2], -c, 1e-5f);
}

TEST_F(Capability, TheClampHoldsTheCameraWithinReach) {
    auto mount = Make(true, 20.0f);
    mount->place = false;
    camera.GetLump()->SetPosition(qvV3{0, 0, -30});
    mount->ToggleMouseUnlocked();  // offset (0, 0, -30)
    CMouseControlledCameraCapability& capability = mount->Capability();
    capability.ClampToMaxDistance();
    EXPECT_NEAR(CameraPosition().z, -20.0f, 1e-5f);
    EXPECT_EQ(capability.GetClampDirection().z, -1.0f);
    EXPECT_NEAR(capability.GetOffset().z, -20.0f, 1e-5f);
    // Within reach: nothing moves and the direction clears.
    camera.GetLump()->SetPosition(qvV3{0, 0, -15});
    capability.ClampToMaxDistance();
    EXPECT_EQ(CameraPosition().z, -15.0f);
    EXPECT_EQ(capability.GetClampDirection().z, 0.0f);
    // The camera on the target: nothing to clamp along.
    camera.GetLump()->SetPosition(qvV3{});
    capability.ClampToMaxDistance();
    EXPECT_EQ(CameraPosition().z, 0.0f);
    // No target: only the direction clears.
    camera.GetLump()->SetPosition(qvV3{0, 0, -30});
    capability.ClampToMaxDistance();
    mount->SetTarget(nullptr);
    capability.ClampToMaxDistance();
    EXPECT_EQ(capability.GetClampDirection().z, 0.0f);
    EXPECT_EQ(CameraPosition().z, -20.0f);
}

TEST_F(Capability, TheFirstActivationInReplayRecentresOnce) {
    auto mount = Make();
    ProfileSetting_SetFloat(options, "cam_sensitivity", 0.0f);
    Hold(kKeyLeft, 2, *mount);
    EXPECT_GT(mount->Capability().GetYaw(), 0.0f);
    mount->Activate();
    EXPECT_TRUE(mount->Capability().IsRecentred());
    EXPECT_EQ(mount->resets, 1);
    EXPECT_EQ(mount->Capability().GetYaw(), 0.0f);
    EXPECT_EQ(mount->Capability().GetZoom(), 1.0f);
    mount->Activate();
    EXPECT_EQ(mount->resets, 1);
    // A new camera starts at the capability's stored position; the fly camera follows the target's lump.
    mount->Capability().SetStoredPosition(qvV3{3, 4, 5});
    CCamera other;
    mount->SetCamera(&other);
    EXPECT_EQ(other.GetLump()->localMatrix.m[3][1], 4.0f);
    EXPECT_EQ(mount->Capability().GetLump(), other.GetLump());
    mount->SetTarget(&target);
    EXPECT_EQ(other.GetFlyCamera()->followedLump, target.lump);
}

}  // namespace camera_capability_test
