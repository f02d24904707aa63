// The inspection cameras: orbiting a lump about its world position, the key and mouse controls, the
// hips height lock, and the point camera's orbit in its target's frame with panning.
#include <cstring>
#include <memory>
#include <vector>

#include "camera_grip_support.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/input/qv_Mouse.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/cameras/CCamera.h"
#include "game/cameras/free/CLumpInspection.h"
#include "platform/win32/qvWin_Window.h"

namespace inspection_camera_test {

using camera_grip_test::InputRig;
using camera_grip_test::RaceDouble;
using camera_grip_test::TargetBase;
using camera_test::CameraLuaTest;
using qv_clocks_test::FakeReplay;

constexpr int kKeyLeft = 36, kKeyRight = 37, kKeyUp = 21, kKeyDown = 35, kKeyForward = 22, kKeyBackward = 48,
              kKeyModifier = 49, kKeyReset = 19, kKeyOrbit = 24, kKeyHips = 25;
constexpr const char* kMapping =
    "[GAME_FREE_LOOK_LEFT_DEBUG]\nPC_J\n[GAME_FREE_LOOK_RIGHT_DEBUG]\nPC_K\n[GAME_FREE_LOOK_UP]\nPC_Y\n"
    "[GAME_FREE_LOOK_DOWN]\nPC_H\n[GAME_FREE_LOOK_FORWARD_DEBUG]\nPC_U\n[GAME_FREE_LOOK_BACKWARD_DEBUG]\nPC_B\n"
    "[GAME_FREE_LOOK_MODIFIER]\nPC_N\n[GAME_FREE_LOOK_RESET]\nPC_R\n[INSPECTION_CAMERA_ORBIT]\nPC_O\n"
    "[PED_CAM_FOLLOW_HIPS]\nPC_P\n";

class Target : public TargetBase {
public:
    void GetMatrix(qvM34* out) override { *out = matrix; }
    qvM34 matrix{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {4, 0, 0}}};  // turned a quarter, at (4, 0, 0)
};

class Inspection : public CameraLuaTest {
protected:
    Inspection() {
        rig.Start();
        input.Initialise();
        InputRig::BindActions(input, {"GAME_FREE_LOOK_LEFT_DEBUG", "GAME_FREE_LOOK_RIGHT_DEBUG", "GAME_FREE_LOOK_UP",
                                 "GAME_FREE_LOOK_DOWN", "GAME_FREE_LOOK_FORWARD_DEBUG", "GAME_FREE_LOOK_BACKWARD_DEBUG",
                                 "GAME_FREE_LOOK_MODIFIER", "GAME_FREE_LOOK_RESET", "INSPECTION_CAMERA_ORBIT",
                                 "PED_CAM_FOLLOW_HIPS"}, kMapping);
        // The mouse follows the system cursor on a display as large as the client area.
        qv_Mouse_SetDisplay(1920, 1080, 1920, 1080, true);
        qvWin_SetCursorPos(960, 540);
        InputRig::Tick();
        CameraServices services;
        services.race = &race;
        services.input = &input;
        services.uiProperties = &properties;
        qv_Cameras_SetServices(services);
    }
    ~Inspection() override {
        qv_Time_SetReplayClock(nullptr);
        rig.Stop();
    }
    qvV3 Position() {
        const float* t = camera.GetLump()->localMatrix.m[3];
        return {t[0], t[1], t[2]};
    }
    // Frames with the keys held, each followed by an update.
    static void Hold(std::initializer_list<int> keys, int frames, CLumpInspection& mount) {
        for (int key : keys) InputRig::SetKey(key, true);
        for (int i = 0; i < frames; ++i) {
            InputRig::Tick();
            mount.Update();
        }
        for (int key : keys) InputRig::SetKey(key, false);
        InputRig::Tick();
    }
    // One frame in which the mouse moved by (dx, dy) with the orbit key held.
    static void Orbit(int dx, int dy, CLumpInspection& mount, bool modifier = false) {
        InputRig::SetKey(kKeyOrbit, true);
        if (modifier) InputRig::SetKey(kKeyModifier, true);
        qvWin_SetCursorPos(960 + dx, 540 + dy);
        InputRig::Tick();
        mount.Update();
        InputRig::SetKey(kKeyOrbit, false);
        InputRig::SetKey(kKeyModifier, false);
        qvWin_SetCursorPos(960, 540);
        InputRig::Tick();
    }

    InputRig rig;
    RaceDouble race;
    CZorvProperties properties;
    CInput input;
    CCamera camera;
    FakeReplay replay;
};

TEST_F(Inspection, TheOrbitCirclesTheLumpAlongTheWorldsAxes) {
    CLumpInspection inspection("lump_inspection");
    EXPECT_FALSE(inspection.CanActivate());  // no replay
    qv_Time_SetReplayClock(&replay);
    EXPECT_TRUE(inspection.CanActivate());
    inspection.SetCamera(&camera);
    // Without an inspected lump nothing moves and no input is read.
    const qvV3 before = Position();
    Hold({kKeyLeft}, 3, inspection);
    EXPECT_EQ(Position().y, before.y);
    EXPECT_EQ(inspection.GetYaw(), 0.0f);

    QV::Lump ped("ped");
    qvM34 turned{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {1, 2, 3}}};
    ped.SetMatrix(turned);
    inspection.SetSubject(&ped);
    inspection.Update();
    // 3 behind the centre along the world's Z, whatever the lump's own turn.
    EXPECT_NEAR(Position().x, 1.0f, 1e-6f);
    EXPECT_NEAR(Position().y, 2.0f, 1e-6f);
    EXPECT_NEAR(Position().z, 0.0f, 1e-6f);

    // Forward crosses 0 by one step and stops there; backward has no limit.
    Hold({kKeyBackward}, 1, inspection);
    EXPECT_FLOAT_EQ(inspection.GetDistance(), -3.1f);
    Hold({kKeyForward}, 40, inspection);
    const float stopped = inspection.GetDistance();
    EXPECT_GE(stopped, 0.0f);
    EXPECT_LT(stopped, 0.1001f);
    Hold({kKeyForward}, 5, inspection);
    EXPECT_EQ(inspection.GetDistance(), stopped);

    // Key pitching stops after 85 steps from the last activation, even when the mouse lowered the pitch.
    inspection.Activate();
    EXPECT_TRUE(properties.findProperty(qv_CRC32(0, "pis_disabled", 12))->getBool());
    Hold({kKeyUp}, 50, inspection);
    Orbit(0, -40, inspection);
    EXPECT_FLOAT_EQ(inspection.GetPitch(), 10.0f);
    Hold({kKeyUp}, 50, inspection);
    EXPECT_FLOAT_EQ(inspection.GetKeyPitchCount(), 85.0f);
    EXPECT_FLOAT_EQ(inspection.GetPitch(), 45.0f);
    // The mouse clamps the pitch it sets to 85.
    Orbit(0, 100, inspection);
    EXPECT_FLOAT_EQ(inspection.GetPitch(), 85.0f);
    // With the modifier the mouse pans instead of turning.
    const float yaw = inspection.GetYaw();
    Orbit(20, 0, inspection, true);
    EXPECT_EQ(inspection.GetYaw(), yaw);
    Orbit(20, 0, inspection);
    EXPECT_EQ(inspection.GetYaw(), yaw + 20.0f);
}

TEST_F(Inspection, TheHipsLockNeedsASkinnedPedestrianOutsideReplay) {
    CLumpInspection inspection("ped_inspection");
    inspection.SetCamera(&camera);
    QV::Lump plain("plain");
    inspection.SetSubject(&plain);
    Hold({kKeyHips}, 1, inspection);
    EXPECT_FALSE(inspection.IsHeightLocked());

    QV::Lump ped("ped");
    auto* skinned = new QV::SkinnedModel();
    skinned->baseTransform = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1.0f, 0}}};
    ped.SetObject(skinned);
    skinned->Release();  // the lump holds the only reference
    ped.SetPosition(qvV3{0, 7, 0});
    inspection.SetSubject(&ped);
    // In replay the key does nothing.
    qv_Time_SetReplayClock(&replay);
    Hold({kKeyHips}, 1, inspection);
    EXPECT_FALSE(inspection.IsHeightLocked());
    qv_Time_SetReplayClock(nullptr);
    Hold({kKeyHips}, 1, inspection);
    EXPECT_TRUE(inspection.IsHeightLocked());
    EXPECT_FLOAT_EQ(inspection.GetLockedHeight(), 2.5f);
    inspection.Update();
    EXPECT_NEAR(Position().y, 2.5f, 1e-6f);
    Hold({kKeyHips}, 1, inspection);
    EXPECT_FALSE(inspection.IsHeightLocked());
    ped.SetObject(nullptr);
}

TEST_F(Inspection, ThePointCameraOrbitsItsTargetAndPans) {
    CPointCameraMount point;
    EXPECT_FLOAT_EQ(point.GetPitch(), 33.0f);
    EXPECT_FLOAT_EQ(point.GetDistance(), -7.0f);
    point.SetCamera(&camera);
    Target target;
    point.SetTarget(&target);
    EXPECT_EQ(point.GetInspected(), camera.GetLump());
    point.Activate();
    EXPECT_TRUE(point.IsHeightLocked());
    EXPECT_FLOAT_EQ(point.GetPitch(), 33.0f);  // the view is kept

    // Pitch 0 for a simple check: 7 behind the target along its own Z (the target's Z is world +X).
    Hold({kKeyDown}, 33, point);
    EXPECT_FLOAT_EQ(point.GetPitch(), 0.0f);
    point.Update();
    EXPECT_NEAR(Position().x, 4.0f - 7.0f, 1e-4f);
    EXPECT_NEAR(Position().z, 0.0f, 1e-4f);

    // The modifier pans along the camera's own X; reset returns the pan to zero.
    Hold({kKeyModifier, kKeyRight}, 10, point);
    EXPECT_NEAR(point.GetPanOffset().x, 0.5f, 1e-5f);
    point.Update();
    EXPECT_NEAR(Position().z, -0.5f, 1e-4f);  // the camera's X is the world's -Z here
    InputRig::Press(kKeyReset);
    point.Update();
    InputRig::Release(kKeyReset);
    EXPECT_EQ(point.GetPanOffset().x, 0.0f);
}

}  // namespace inspection_camera_test
