// The free cameras: the floating fly cameras, the fixed camera and the overhead pedestrian camera.
#include <cstring>
#include <memory>
#include <vector>

#include "camera_grip_support.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/debugging/qv_FlyCamera.h"
#include "engine/input/qv_FlyCameraInput.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/cameras/CCamera.h"
#include "game/cameras/free/CFixedDolly.h"
#include "game/cameras/free/CFloatingDolly.h"
#include "game/cameras/free/CPedOverheadCam.h"

namespace free_camera_test {

using camera_grip_test::InputRig;
using camera_grip_test::RaceDouble;
using camera_grip_test::TargetBase;
using camera_test::CameraLuaTest;
using camera_test::ViewsDouble;

// Each code has to be the key that kMapping binds to the matching action, such as kKeyForward with
// PC_U. If one is changed without the other, the key no longer drives its action.
constexpr int kKeyLeft = 36, kKeyRight = 37, kKeyForward = 22, kKeyBackward = 48;
constexpr const char* kMapping =
    "[GAME_FREE_LOOK_LEFT_DEBUG]\nPC_J\n[GAME_FREE_LOOK_RIGHT_DEBUG]\nPC_K\n[GAME_FREE_LOOK_FORWARD_DEBUG]\nPC_U\n"
    "[GAME_FREE_LOOK_BACKWARD_DEBUG]\nPC_B\n";

// The reported position and the body's lump are independent: changing position does not move
// bodyLump.
class Target : public TargetBase {
public:
    // body keeps a raw pointer to this object's own bodyLump, so a copied Target would still point
    // into the original.
    Target() { body.lump = &bodyLump; }
    void GetPosition(qvV3* out) override { *out = position; }
    qvPhysicsObject* GetWaterPlane() override { return &body; }
    qvV3 position{0, 0, 20};
    QV::Lump bodyLump{"body"};
    qvPhysicsObject body{};
};

// The services hold raw pointers to the fixture's members, so they are good only while the fixture
// lives.
class FreeCameras : public CameraLuaTest {
protected:
    FreeCameras() {
        rig.Start();
        input.Initialise();
        InputRig::BindActions(input, {"GAME_FREE_LOOK_LEFT_DEBUG", "GAME_FREE_LOOK_RIGHT_DEBUG",
                                 "GAME_FREE_LOOK_FORWARD_DEBUG", "GAME_FREE_LOOK_BACKWARD_DEBUG"}, kMapping);
        qv_Input_InstallFlyCameraReaders();
        QV::Viewport::Description description;
        description.width = 1600;
        description.height = 900;
        description.camera = camera.GetLump();
        viewport.Setup(description);
        views.viewport = &viewport;
        CameraServices services;
        services.race = &race;
        services.views = &views;
        services.input = &input;
        services.uiProperties = &properties;
        qv_Cameras_SetServices(services);
    }
    // Undoes the set-up in reverse, the readers before the rig. This body runs before the members
    // are destroyed, so the input is still alive here.
    ~FreeCameras() override {
        qv_Input_RemoveFlyCameraReaders();
        rig.Stop();
    }
    // Row 3 of the lump's matrix is its translation.
    qvV3 Position() {
        const float* t = camera.GetLump()->localMatrix.m[3];
        return {t[0], t[1], t[2]};
    }
    // Properties are found by the CRC-32 of their name. A missing property reads as false, so a
    // false result does not prove that it was ever written.
    bool UiBool(const char* name) {
        const CZorvProperty* p = properties.findProperty(qv_CRC32(0, name, std::strlen(name)));
        return p && p->getBool();
    }

    InputRig rig;
    RaceDouble race;
    ViewsDouble views;
    CZorvProperties properties;
    CInput input;
    CCamera camera;
    QV::Viewport viewport;
    Target target;
};

TEST_F(FreeCameras, TheFloatingCameraIsPlacedOnceAndFliesWithTheDebugKeys) {
    CFloatingDolly floating;
    EXPECT_FALSE(floating.CanActivate());
    floating.SetCamera(&camera);
    floating.SetTarget(&target);
    EXPECT_EQ(camera.GetFlyCamera()->followedLump, &target.bodyLump);
    // The debug actions drive the fly camera.
    EXPECT_EQ(camera.GetFlyCamera()->controls[kQvFlyForward], input.GetActionIndex("GAME_FREE_LOOK_FORWARD_DEBUG"));

    floating.Activate();  // 10 behind the target along the camera's Z, 6 above
    EXPECT_TRUE(UiBool("pis_disabled"));
    // The target stands at (0, 0, 20), so z is 20 - 10 = 10 and y is 0 + 6 = 6.
    EXPECT_EQ(Position().z, 10.0f);
    EXPECT_EQ(Position().y, 6.0f);
    EXPECT_TRUE(camera.GetFlyCamera()->positionChanged);

    // The key state reaches the actions on the tick, so the order is key, tick, update.
    InputRig::SetKey(kKeyForward, true);
    InputRig::Tick();
    floating.Update();
    InputRig::Release(kKeyForward);
    const qvV3 flown = Position();
    EXPECT_GT(flown.z, 10.0f);
    // A later activation keeps the player's position.
    floating.Activate();
    EXPECT_EQ(Position().z, flown.z);

    // Suspended, nothing changes, the wobble's screen write included.
    floating.Suspend();
    // Counted after Suspend, so that only the suspended update can make a difference.
    const int screenWrites = views.screenWrites;
    InputRig::SetKey(kKeyForward, true);
    InputRig::Tick();
    floating.Update();
    InputRig::Release(kKeyForward);
    EXPECT_EQ(Position().z, flown.z);
    EXPECT_EQ(views.screenWrites, screenWrites);
    floating.Resume();
    // No key is held here, so the added screen write comes from the update alone. This also shows
    // that the unchanged count above was due to the suspension.
    floating.Update();
    EXPECT_GT(views.screenWrites, screenWrites);

    // A new camera starts from the saved (placed) position.
    CCamera other;
    floating.SetCamera(&other);
    EXPECT_EQ(other.GetLump()->localMatrix.m[3][2], floating.GetSavedPosition().z);
    // Flying does not alter the saved position: the first camera had gone beyond 10, yet the new
    // one starts at 10.
    EXPECT_EQ(floating.GetSavedPosition().z, 10.0f);
}

TEST_F(FreeCameras, TheFixedCameraStandsAndFacesItsTarget) {
    CFixedDolly fixed;
    fixed.SetCamera(&camera);
    camera.GetLump()->SetPosition(qvV3{1, 2, 3});
    // Never given a position: it stands where the camera was at its first activation.
    fixed.Activate();
    EXPECT_TRUE(fixed.HasFixedPosition());
    // There is no target yet, so this update only has to hold the position taken from (1, 2, 3).
    fixed.Update();
    EXPECT_EQ(Position().y, 2.0f);
    // The origin counts as a real position and replaces the one taken at activation.
    fixed.SetFixedPosition(qvV3{0, 0, 0});
    fixed.SetTarget(&target);
    fixed.Update();
    EXPECT_EQ(Position().z, 0.0f);
    // Row 2 is the view direction. From (0, 0, 0) to (0, 0, 20) it is (0, 0, 1).
    EXPECT_NEAR(camera.GetLump()->localMatrix.m[2][2], 1.0f, 1e-6f);  // facing the target at +Z
}

TEST_F(FreeCameras, TheOverheadCameraLooksDownAndMovesWithTheKeys) {
    CPedOverheadCam overhead;
    overhead.SetCamera(&camera);
    QV::Lump ped("ped");
    ped.SetPosition(qvV3{3, 0, 4});
    overhead.Update();  // no subject: nothing
    EXPECT_EQ(Position().y, CCamera::kHeight);
    overhead.SetSubject(&ped);
    overhead.Update();
    EXPECT_NEAR(Position().x, 3.0f, 1e-5f);
    // The distance starts at -16 along a view of (0, -1, 0), which puts the camera 16 above the
    // lump at (3, 0, 4).
    EXPECT_NEAR(Position().y, 16.0f, 1e-5f);
    EXPECT_NEAR(Position().z, 4.0f, 1e-5f);
    EXPECT_NEAR(camera.GetLump()->localMatrix.m[2][1], -1.0f, 1e-6f);  // straight down

    // Left and right together cancel.
    InputRig::SetKey(kKeyLeft, true);
    InputRig::SetKey(kKeyRight, true);
    InputRig::Tick();
    overhead.Update();
    EXPECT_EQ(overhead.GetYaw(), 0.0f);
    InputRig::Release(kKeyRight);
    // Release needs no tick after it: the right key already reads as up, and the left key alone
    // adds 1 to the yaw.
    overhead.Update();
    EXPECT_EQ(overhead.GetYaw(), 1.0f);
    InputRig::Release(kKeyLeft);

    // Forward stops once the distance is no longer negative; backward has no limit.
    InputRig::SetKey(kKeyForward, true);
    InputRig::Tick();
    // One tick is enough for the loop, since each update steps again while the action stays held.
    // The last step may pass 0, hence a range from 0 up to 0.1 and not an exact value.
    for (int i = 0; i < 200; ++i) overhead.Update();
    EXPECT_GE(overhead.GetDistance(), 0.0f);
    EXPECT_LT(overhead.GetDistance(), 0.1f);
    InputRig::Release(kKeyForward);
    InputRig::SetKey(kKeyBackward, true);
    InputRig::Tick();
    for (int i = 0; i < 300; ++i) overhead.Update();
    // Well beyond the starting -16, so the start is not a limit either.
    EXPECT_LT(overhead.GetDistance(), -29.0f);
    InputRig::Release(kKeyBackward);

    // Activation forgets the subject and the moves.
    overhead.Activate();
    // A subject must therefore be set after Activate, not before, or Update has nothing to look at
    // and leaves the camera alone.
    EXPECT_EQ(overhead.GetSubject(), nullptr);
    EXPECT_EQ(overhead.GetYaw(), 0.0f);
    EXPECT_EQ(overhead.GetDistance(), -16.0f);
    EXPECT_TRUE(UiBool("pis_disabled"));
}

}  // namespace free_camera_test
