// The replay cameras: the panning camera's shots (side on to a still target, the shot interval in both
// playback directions, keeping an expired shot in sight, re-placing a hidden one, the recorded draws).
#include <cmath>
#include <functional>
#include <memory>

#include "camera_grip_support.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/replay/replay_TestSupport.h"
#include "game/cameras/CCamera.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/replay/CPanningCameraMount.h"
#include "game/cameras/replay/ReplayCameraShared.h"

namespace replay_camera_test {

using camera_grip_test::RaceDouble;
using camera_grip_test::TargetBase;
using camera_test::ViewsDouble;

// A car standing at (10, 0, 0), facing +Z unless a test turns it.
class Car : public TargetBase {
public:
    void GetMatrix(qvM34* out) override { *out = matrix; }
    void GetPosition(qvV3* out) override { *out = qvV3{matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]}; }
    qvM34 matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}}};
};

// One look-ahead request as the mount made it.
struct LookAheadCall {
    float radiusSquared;
    qvV3 centre;
    float start;
    float window;
};

// The panning camera over a scripted recording and a scripted level: sight lines are hidden where
// `hidden` says so (at `fraction`).
class Panning : public CPanningCameraMount {
public:
    Panning() : CPanningCameraMount("panning") {}
    using Recording = std::function<void(const LookAheadCall&, qvV3*, std::int32_t*)>;
    void LookAhead(float r2, const qvV3& centre, float start, float window, qvV3* out, std::int32_t* time) override {
        const LookAheadCall call{r2, centre, start, window};
        calls.push_back(call);
        qvV3 position = centre;
        std::int32_t at = qv_Time_GetFrameTimeMs();
        if (recording) recording(call, &position, &at);
        *out = position;
        if (time) *time = at;
    }
    bool QuerySurface(const qvV3& o, const qvV3& d, const QV::LumpRayFilter& filter, SurfaceHit* hit) override {
        if (filter.ownerMask != kSightFilter.ownerMask || !hidden || !hidden(o, Add(o, d))) return false;
        hit->fraction = fraction;
        return true;
    }
    void QueryNearFaces(const qvBox&, const qvM34&, qvFaceList*) override {}
    static qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

    Recording recording;
    std::function<bool(const qvV3&, const qvV3&)> hidden;
    float fraction = 0.5f;
    std::vector<LookAheadCall> calls;
};

class ReplayCameras : public qv_replay_test::ReplayTest {
protected:
    void SetUp() override {
        ReplayTest::SetUp();
        qv_Cameras_ResetState();
        qv_ReplayCameras_ResetShared();
        // A short recording, played back from its middle so that it can run either way.
        for (int i = 0; i < 6; ++i) LiveFrame();
        ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
        qv_AR_Step(-3);
        qv_AR_SetSpeed(1.0f);
        qv_Time_SetReplayClock(&clock);
        SetNow(12500);
        QV::Viewport::Description description;
        description.width = 1600;
        description.height = 900;
        description.camera = camera.GetLump();
        viewport.Setup(description);
        views.viewport = &viewport;
        CameraServices services;
        services.race = &race;
        services.views = &views;
        qv_Cameras_SetServices(services);
        qv_Random_SetSeed(1234);
        mount.SetCamera(&camera);
        mount.SetTarget(&car);
    }
    void TearDown() override {
        qv_Time_SetReplayClock(nullptr);
        qv_AR_StopPlayback();
        qv_Cameras_ResetState();
        qv_ReplayCameras_ResetShared();
        ReplayTest::TearDown();
    }
    void SetNow(std::int32_t ms) {
        clock.values[QV::IReplayClock::kFrameTime] = static_cast<float>(ms) / 1000.0f;
        clock.values[QV::IReplayClock::kSmoothedStep] = 0.02f;
    }
    qvV3 CameraAt() {
        const float* t = camera.GetLump()->localMatrix.m[3];
        return {t[0], t[1], t[2]};
    }

    qv_clocks_test::FakeReplay clock;
    RaceDouble race;
    ViewsDouble views;
    QV::Viewport viewport;
    CCamera camera;
    Car car;
    Panning mount;
};

TEST_F(ReplayCameras, AStillTargetIsFilmedSideOnFromWhereItStands) {
    // Turned a quarter round: its Z axis points along +X, so the camera stands off along Z.
    car.matrix = qvM34{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {10, 0, 0}}};
    mount.Activate();
    const qvV3 at = CameraAt();
    EXPECT_NEAR(at.x, 10.0f, 1e-4f) << "at right angles to the target's Z axis";
    EXPECT_GE(std::fabs(at.z), CPanningCameraMount::kSideDistance * 0.333f - 1e-3f);
    EXPECT_LE(std::fabs(at.z), CPanningCameraMount::kSideDistance + 1e-3f);
    EXPECT_GE(at.y, CPanningCameraMount::kHeight * 0.3333f - 1e-3f);
    EXPECT_LE(at.y, CPanningCameraMount::kHeight + 1e-3f);
    // The first look-ahead follows the target 140 m from a second back, over the whole look-ahead.
    ASSERT_FALSE(mount.calls.empty());
    EXPECT_FLOAT_EQ(mount.calls[0].radiusSquared, 19600.0f);
    EXPECT_FLOAT_EQ(mount.calls[0].start, -1.0f);
    EXPECT_FLOAT_EQ(mount.calls[0].window, 5.0f);
    EXPECT_EQ(mount.calls.size(), 1u) << "a still target is anchored where it stands, without a second look";

    // The same seed films the same spot.
    qv_Random_SetSeed(1234);
    mount.Activate();
    const qvV3 again = CameraAt();
    EXPECT_FLOAT_EQ(again.x, at.x);
    EXPECT_FLOAT_EQ(again.y, at.y);
    EXPECT_FLOAT_EQ(again.z, at.z);
}

TEST_F(ReplayCameras, TheShotIntervalFollowsThePlaybackDirection) {
    struct Case {
        const char* what;
        float speed;
        std::int32_t now;
        bool recorded;  // whether the look-ahead finds the target 40 m on, 3 s ahead
        std::int32_t start, end;
    };
    const Case cases[] = {
        {"replay time 0, forward", 1.0f, 0, false, 0, 5000},
        {"replay time 0, backward", -1.0f, 0, false, 5000, 0},
        {"recorded, forward", 1.0f, 12500, true, 12500, 15500},
        {"recorded, backward", -1.0f, 12500, true, 9500, 12500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv_AR_SetSpeed(c.speed);
        SetNow(c.now);
        mount.recording = [&](const LookAheadCall& call, qvV3* position, std::int32_t* time) {
            if (!c.recorded) {
                *time = 0;  // the replay's first moment answers time 0
            } else if (call.radiusSquared > CPanningCameraMount::kRangeSquared) {
                *position = qvV3{10, 0, c.speed > 0 ? 40.0f : -40.0f};
                *time = c.now + (c.speed > 0 ? 3000 : -3000);
            }
        };
        mount.Activate();
        EXPECT_EQ(mount.GetShotStart(), c.start);
        EXPECT_EQ(mount.GetShotEnd(), c.end);
    }
}

TEST_F(ReplayCameras, AnExpiredShotIsKeptInSightAndReplacedWhenHidden) {
    mount.recording = [](const LookAheadCall& call, qvV3* position, std::int32_t* time) {
        if (call.radiusSquared > CPanningCameraMount::kRangeSquared) {
            *position = qvV3{10, 0, 20};
            *time = qv_Time_GetFrameTimeMs() + 2000;
        }
    };
    mount.Activate();
    const qvV3 first = CameraAt();
    ASSERT_EQ(mount.GetShotEnd(), 14500);
    mount.Update();  // in range and running: the shared permission to re-place is set
    EXPECT_TRUE(qv_ReplayCameras_Shared().replacePermission);

    SetNow(16000);  // the shot is over, but the target is near and in sight
    mount.Update();
    EXPECT_FLOAT_EQ(CameraAt().x, first.x);
    EXPECT_FLOAT_EQ(CameraAt().z, first.z);
    EXPECT_EQ(mount.GetShotStart(), 12500);

    // Scenery now hides the target from where the camera stands: a new shot from now.
    mount.hidden = [&](const qvV3& a, const qvV3& b) {
        return std::fabs(b.x - first.x) < 1e-4f && std::fabs(b.z - first.z) < 1e-4f && a.x == 10.0f;
    };
    mount.Update();
    EXPECT_EQ(mount.GetShotStart(), 16000);
    EXPECT_FALSE(qv_ReplayCameras_Shared().replacePermission);
}

TEST_F(ReplayCameras, ATargetThatLeftTheRangeGetsANewShotOnlyOnceThePermissionAllows) {
    mount.Activate();
    const std::int32_t start = mount.GetShotStart();
    SetNow(13000);
    // 80 m away: out of range, but under twice the range, and nothing has allowed a re-place yet.
    car.matrix.m[3][2] = 80.0f;
    mount.Update();
    EXPECT_EQ(mount.GetShotStart(), start);
    // Over twice the range away (99 m), a new shot is chosen whatever the permission.
    car.matrix.m[3][2] = 99.0f;
    mount.Update();
    EXPECT_EQ(mount.GetShotStart(), 13000);
}

TEST_F(ReplayCameras, OnlyPlaybackActivatesAndANewGripForgetsTheSharedShot) {
    EXPECT_TRUE(mount.CanActivate());
    qv_ReplayCameras_Shared().replacePermission = true;
    {
        CGameCameraGrip grip(0);
        EXPECT_NE(dynamic_cast<CPanningCameraMount*>(grip.GetMount(kCameraTypePanning)), nullptr);
    }
    EXPECT_FALSE(qv_ReplayCameras_Shared().replacePermission);
    qv_Time_SetReplayClock(nullptr);
    qv_AR_StopPlayback();
    EXPECT_FALSE(mount.CanActivate());
}

}  // namespace replay_camera_test
