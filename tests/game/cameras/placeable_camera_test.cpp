// The placeable replay camera: placement from its target and by script, following the pinned lumps,
// parked lumps, the first player input after a placement, the camera-blocked look-at, the race's marker
// and the menus' canvas property, and flying with its mouse capability.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "camera_grip_support.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/debugging/qv_FlyCamera.h"
#include "engine/input/qv_FlyCameraInput.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/cameras/CCamera.h"
#include "game/cameras/mounts/CMouseControlledCameraCapability.h"
#include "game/cameras/replay/CPlaceableCamera.h"

namespace placeable_camera_test {

using camera_grip_test::InputRig;
using camera_grip_test::RaceDouble;
using camera_grip_test::TargetBase;
using camera_test::CameraLuaTest;
using camera_test::ViewsDouble;
using qv_clocks_test::FakeReplay;

constexpr int kKeyOrbitLeft = 30, kKeyForward = 17, kKeyBackward = 31, kKeyLookLeft = 36;
constexpr const char* kMapping =
    "[GAME_FREE_LOOK_LEFT]\nPC_A\n[GAME_FREE_LOOK_FORWARD]\nPC_W\n[GAME_FREE_LOOK_BACKWARD]\nPC_S\n"
    "[GAME_FREE_LOOK_LOOK_LEFT]\nPC_J\n";

// The race: a camera-blocked region above a height, and the placement marker's matrix and refreshes.
class Race : public RaceDouble {
public:
    bool IsCameraBlocked(const qvV3& p) override { return p.y > blockedAbove; }
    void SetPlacementMarkerMatrix(const qvM34& m) override {
        marker = m;
        ++markerFrames;
    }
    void RefreshPlacementMarker() override { ++refreshes; }
    float blockedAbove = 1e9f;
    qvM34 marker{};
    int markerFrames = 0;
    int refreshes = 0;
};

// A target whose lump stands where its matrix says.
class Target : public TargetBase {
public:
    Target() : lump(QV::Lump::CreateCamera(nullptr, 45.0f)) {}
    ~Target() override { delete lump; }
    void GetMatrix(qvM34* out) override { *out = lump->localMatrix; }
    void GetPosition(qvV3* out) override {
        const float* t = lump->localMatrix.m[3];
        *out = qvV3{t[0], t[1], t[2]};
    }
    QV::Lump* GetLump() override { return lump; }
    QV::Lump* lump;
};

class Placeable : public CameraLuaTest {
protected:
    Placeable() {
        rig.Start();
        input.Initialise();
        InputRig::BindActions(
            input,
            {"GAME_FREE_LOOK_LEFT", "GAME_FREE_LOOK_FORWARD", "GAME_FREE_LOOK_BACKWARD", "GAME_FREE_LOOK_LOOK_LEFT"},
            kMapping);
        qv_Input_InstallFlyCameraReaders();
        CameraServices services;
        services.input = &input;
        qv_Cameras_SetServices(services);
        // The camera binds its fly controls to the input actions when it is made.
        camera = std::make_unique<CCamera>();
        QV::Viewport::Description description;
        description.width = 1600;
        description.height = 900;
        description.camera = camera->GetLump();
        viewport.Setup(description);
        views.viewport = &viewport;
        services.race = &race;
        services.views = &views;
        services.uiProperties = &properties;
        qv_Cameras_SetServices(services);
        qv_Time_SetReplayClock(&replay);
        target.lump->SetPosition(qvV3{5, 0, 0});
        mount = std::make_unique<CPlaceableCamera>(camera.get(), "placeable");
        mount->SetCamera(camera.get());
    }
    ~Placeable() override {
        mount.reset();
        camera.reset();
        qv_Time_SetReplayClock(nullptr);
        qv_Input_RemoveFlyCameraReaders();
        rig.Stop();
    }
    qvV3 At() {
        const float* t = camera->GetLump()->localMatrix.m[3];
        return {t[0], t[1], t[2]};
    }
    qvV3 View() {
        const float* z = camera->GetLump()->localMatrix.m[2];
        return {z[0], z[1], z[2]};
    }
    bool UiBool(const char* name) {
        const CZorvProperty* p = properties.findProperty(qv_CRC32(0, name, std::strlen(name)));
        return p && p->getBool();
    }
    // Frames with the key held (each one update), then a frame with it released.
    void Hold(int key, int frames) {
        InputRig::SetKey(key, true);
        for (int i = 0; i < frames; ++i) {
            InputRig::Tick();
            mount->Update();
        }
        InputRig::Release(key);
        mount->Update();
    }
    static float Distance(const qvV3& a, const qvV3& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }
    static void ExpectAt(const qvV3& at, const qvV3& expected, float tolerance = 1e-4f) {
        EXPECT_NEAR(at.x, expected.x, tolerance);
        EXPECT_NEAR(at.y, expected.y, tolerance);
        EXPECT_NEAR(at.z, expected.z, tolerance);
    }

    InputRig rig;
    Race race;
    ViewsDouble views;
    CZorvProperties properties;
    CInput input;
    FakeReplay replay;
    std::unique_ptr<CCamera> camera;
    QV::Viewport viewport;
    Target target;
    std::unique_ptr<CPlaceableCamera> mount;
};

TEST_F(Placeable, ItStartsAboveAndBehindItsTargetAndFollowsIt) {
    EXPECT_TRUE(UiBool("camera_canvas_active"));
    mount->SetTarget(&target);
    EXPECT_EQ(mount->GetPositionLump(), target.lump);
    EXPECT_EQ(mount->GetLookAtLump(), target.lump);
    ExpectAt(mount->GetPositionOffset(), CPlaceableCamera::kDefaultPlacement);
    EXPECT_EQ(race.refreshes, 1) << "a look-at placement refreshes the race's marker";

    mount->Update();
    ExpectAt(At(), qvV3{5, 2, 8});
    const float n = std::sqrt(68.0f);
    ExpectAt(View(), qvV3{0, -2 / n, -8 / n}, 1e-5f);
    EXPECT_EQ(race.markerFrames, 1);
    EXPECT_FLOAT_EQ(race.marker.m[3][2], 8.0f) << "the marker follows the view camera";

    // The pinned lump moves: the camera goes with it.
    target.lump->SetPosition(qvV3{6, 0, 1});
    mount->Update();
    ExpectAt(At(), qvV3{6, 2, 9});
    qvV3 looked{};
    mount->GetTargetPosition(&looked);
    ExpectAt(looked, qvV3{6, 0, 1});
    qvM34 saved;
    EXPECT_TRUE(mount->GetTargetMatrix(&saved));
    EXPECT_FLOAT_EQ(saved.m[3][2], 1.0f);

    // Null lumps change nothing.
    mount->SetPositionOnLump(nullptr, qvV3{100, 0, 0});
    mount->SetLookAtOnLump(nullptr, qvV3{100, 0, 0});
    EXPECT_EQ(mount->GetPositionLump(), target.lump);
    ExpectAt(mount->GetPositionOffset(), CPlaceableCamera::kDefaultPlacement);
    EXPECT_EQ(race.refreshes, 1);

    mount->Deactivate();
    EXPECT_FALSE(UiBool("camera_canvas_active"));
    mount->Reset();
    EXPECT_EQ(mount->GetPositionLump(), nullptr);
    EXPECT_EQ(mount->GetTarget(), nullptr);
}

TEST_F(Placeable, ParkedLumpsKeepTheirLastSavedMatrices) {
    mount->SetTarget(&target);
    // Pinned to a crate beside the target.
    std::unique_ptr<QV::Lump> crate(QV::Lump::CreateCamera(nullptr, 45.0f));
    crate->SetPosition(qvV3{0, 0, 4});
    mount->SetPositionOnLump(crate.get(), qvV3{0, 3, 10});
    mount->SetLookAtOnLump(crate.get(), qvV3{0, 1, 4});
    mount->Update();
    ExpectAt(At(), qvV3{0, 3, 10});
    const qvV3 view = View();
    // The crate is parked out of the world, far below: the camera stays and looks where it did.
    crate->poolFlags |= kQvLumpOutOfWorld;
    crate->SetPosition(qvV3{0, -100000, 4});
    mount->Update();
    ExpectAt(At(), qvV3{0, 3, 10});
    ExpectAt(View(), view, 1e-5f);
    qvV3 looked{};
    mount->GetTargetPosition(&looked);
    EXPECT_FLOAT_EQ(looked.y, -100000.0f) << "the lump's own position is still answered";
    mount->Reset();
}

TEST_F(Placeable, TheFirstInputAfterAPlacementTakesTheCameraToItsDefaultSpot) {
    mount->SetTarget(&target);
    QV::Lump* post = QV::Lump::CreateCamera(nullptr, 45.0f);
    mount->SetPositionOnLump(post, qvV3{-10, 3, 0});
    mount->SetLookAtOnLump(target.lump, qvV3{5, 1, 0});
    ExpectAt(mount->GetLookAtOffset(), qvV3{0, 1, 0});
    mount->Update();
    ExpectAt(At(), qvV3{-10, 3, 0});

    // An orbit key: the capability reports input, and the next frame the camera moves to the look-at
    // lump's position + (0, 2, 8) + the look-at offset (then orbits a little by the key).
    Hold(kKeyOrbitLeft, 2);
    EXPECT_TRUE(mount->IsPlacedByInput());
    EXPECT_EQ(mount->GetPositionLump(), target.lump);
    ExpectAt(At(), qvV3{5, 3, 8}, 0.05f);
    const float yaw = mount->GetCapability()->GetYaw();
    // Later inputs do not place it again (the orbit goes on from where it was).
    Hold(kKeyOrbitLeft, 2);
    EXPECT_GT(mount->GetCapability()->GetYaw(), yaw);
    EXPECT_TRUE(mount->IsPlacedByInput());

    // A look-at point in a camera-blocked region changes only the placed-by-input flag.
    race.blockedAbove = 50.0f;
    mount->SetLookAtOnLump(post, qvV3{0, 60, 0});
    EXPECT_FALSE(mount->IsPlacedByInput());
    EXPECT_EQ(mount->GetLookAtLump(), target.lump);
    ExpectAt(mount->GetLookAtOffset(), qvV3{0, 1, 0});
    mount->Reset();
    delete post;
}

TEST_F(Placeable, WithoutTargetOrPlacementEachFrameStartsAtTheOrigin) {
    camera->GetLump()->SetMatrix(qvM34{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {3, 4, 5}}});
    mount->Update();
    ExpectAt(At(), qvV3{0, 0, 0});
    ExpectAt(View(), qvV3{0, 0, 1});
}

TEST_F(Placeable, FlyingKeepsItsOffsetFromThePlacementWithinReach) {
    mount->SetTarget(&target);
    // The lock reset on entering a replay hands the player this camera unlocked.
    mount->ResetMouseLock();
    EXPECT_EQ(mount->IsMouseUnlocked(), 1);
    mount->Update();
    ExpectAt(At(), qvV3{5, 2, 8});
    // Taking the camera again after locking it does not move it.
    mount->ToggleMouseUnlocked();
    mount->Update();
    mount->ToggleMouseUnlocked();
    mount->Update();
    ExpectAt(At(), qvV3{5, 2, 8});

    // Forward flies towards the target; the move is kept from the placement while the target moves.
    Hold(kKeyForward, 3);
    const qvV3 offset = mount->GetCapability()->GetOffset();
    EXPECT_LT(offset.z, 0.0f);
    target.lump->SetPosition(qvV3{6, 0, 0});
    mount->Update();
    ExpectAt(At(), qvV3{6 + offset.x, 2 + offset.y, 8 + offset.z});

    // Placed 30 away with a reach of 20: held at 20, and flying further out adds nothing.
    mount->SetPositionOnLump(target.lump, qvV3{6, 2, 30});
    mount->Update();
    EXPECT_NEAR(Distance(At(), qvV3{6, 0, 0}), 20.0f, 1e-3f);
    // One flight step at the limit (without the mount's clamp after it): outward adds nothing, inward
    // is flown.
    CMouseControlledCameraCapability& capability = *mount->GetCapability();
    const qvV3 held = capability.GetOffset();
    auto step = [&](int key) {
        InputRig::SetKey(key, true);
        InputRig::Tick();
        capability.UpdateUnlocked();
        InputRig::Release(key);
    };
    step(kKeyBackward);
    ExpectAt(capability.GetOffset(), held, 1e-6f);
    step(kKeyForward);
    EXPECT_LT(capability.GetOffset().z, held.z - 0.01f);
    mount->Update();
    Hold(kKeyBackward, 3);
    EXPECT_NEAR(Distance(At(), qvV3{6, 0, 0}), 20.0f, 1e-3f);
    Hold(kKeyForward, 4);
    EXPECT_LT(Distance(At(), qvV3{6, 0, 0}), 19.8f);

    // A look turn of the fly camera is kept across the next frames' look at the pinned point. A held look
    // key is a look axis whose value ramps from a few hundredths, times 4 look units and the pad
    // sensitivity a frame: a steep turn rate makes the few frames' turn plain to see.
    mount->SetPositionOnLump(target.lump, qvV3{6, 2, 8});
    camera->GetFlyCamera()->yawRate = 200.0f;
    Hold(kKeyLookLeft, 5);
    EXPECT_NE(mount->GetCapability()->GetAngleOffsets().y, 0.0f);
    mount->Update();
    const qvV3 view = View();
    const qvV3 c = At();
    const float d = Distance(c, qvV3{6, 0, 0});
    const float cosine = (view.x * (6 - c.x) + view.y * (0 - c.y) + view.z * (0 - c.z)) / d;
    EXPECT_LT(cosine, 0.9998f) << "turned away from the pinned point by the kept look";
}

}  // namespace placeable_camera_test
