// The replay cameras: the panning camera's shots (side on to a still target, the shot interval in both
// playback directions, keeping an expired shot in sight, re-placing a hidden one, the recorded draws);
// the action camera's choice of incident and its vehicle, crash and pedestrian shots; the grip's replay
// mounts and their shared record.
#include <algorithm>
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
#include "game/cameras/replay/CActionCameraMount.h"
#include "game/cameras/replay/CPanningCameraMount.h"
#include "game/cameras/replay/CPlaceableCamera.h"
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

// A replay camera over a scripted recording and a scripted level: sight lines are hidden where `hidden`
// says so (at `fraction`).
template <class Mount>
class Scripted : public Mount {
public:
    explicit Scripted(const char* name) : Mount(name) {}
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
    bool QuerySurface(const qvV3& o, const qvV3& d, const QV::LumpRayFilter& filter,
                      CBaseCameraMount::SurfaceHit* hit) override {
        if (filter.ownerMask != CPanningCameraMount::kSightFilter.ownerMask || !hidden || !hidden(o, Add(o, d))) {
            return false;
        }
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

class Panning : public Scripted<CPanningCameraMount> {
public:
    Panning() : Scripted("panning") {}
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
    ReplayCameraShared& shared = qv_ReplayCameras_Shared();
    shared.replacePermission = true;
    shared.incident.kind = kCameraIncidentPedestrian;
    shared.incidentTime = 9000;
    shared.sideFactor = 0.5f;
    shared.retryDepth = 1;
    {
        CGameCameraGrip grip(0);
        // The product's table makes a mount for every type but none.
        for (int type = 0; type < kCameraMountSlots; ++type) {
            EXPECT_EQ(grip.GetMount(type) != nullptr, type != kCameraTypeNone) << type;
        }
        EXPECT_NE(dynamic_cast<CPanningCameraMount*>(grip.GetMount(kCameraTypePanning)), nullptr);
        EXPECT_NE(dynamic_cast<CActionCameraMount*>(grip.GetMount(kCameraTypeAction)), nullptr);
        EXPECT_NE(dynamic_cast<CPlaceableCamera*>(grip.GetMount(kCameraTypePlaceable)), nullptr);
        for (int type : {kCameraTypeAction, kCameraTypePlaceable}) EXPECT_TRUE(grip.GetMount(type)->CanActivate());
        // The race's placement calls reach the placeable camera through the grip while it is current.
        grip.SetCameraType(kCameraTypePlaceable);
        ASSERT_EQ(grip.GetCurrentMount(), grip.GetMount(kCameraTypePlaceable));
        EXPECT_TRUE(race.markerShown);
        std::unique_ptr<QV::Lump> crate(QV::Lump::CreateCamera(nullptr, 45.0f));
        grip.SetPositionOnLump(crate.get(), qvV3{1, 2, 3});
        grip.SetLookAtOnLump(crate.get(), qvV3{0, 0, 0});
        const auto* placeable = static_cast<CPlaceableCamera*>(grip.GetMount(kCameraTypePlaceable));
        EXPECT_EQ(placeable->GetPositionLump(), crate.get());
        EXPECT_EQ(placeable->GetLookAtLump(), crate.get());
        grip.GetMount(kCameraTypePlaceable)->Reset();
    }
    EXPECT_FALSE(shared.replacePermission);
    EXPECT_EQ(shared.incident.kind, kCameraIncidentCrash);
    EXPECT_EQ(shared.incidentTime, 0);
    EXPECT_EQ(shared.sideFactor, 0.0f);
    EXPECT_EQ(shared.retryDepth, 0);
    qv_Time_SetReplayClock(nullptr);
    qv_AR_StopPlayback();
    EXPECT_FALSE(mount.CanActivate());
    CGameCameraGrip grip(0);
    for (int type : {kCameraTypeAction, kCameraTypePlaceable}) EXPECT_FALSE(grip.GetMount(type)->CanActivate());
}


// ---- The action camera --------------------------------------------------------------------------------------

// The replay control's recorded incidents, searched as the replay searches them.
class IncidentsDouble : public ICameraActionReplay {
public:
    struct Recorded {
        std::int32_t time;
        CameraIncident incident;
    };
    std::int32_t FindNextIncident(std::int32_t from, std::int32_t after, CameraIncident* out,
                                  std::int32_t* offset) override {
        ++searches;
        const bool forward = qv_AR_GetReplaySpeed() >= 0.0f;
        const Recorded* found = nullptr;
        for (const Recorded& r : recorded) {
            const std::int32_t ahead = forward ? r.time - from : from - r.time;
            if (ahead <= after || ahead > 5000) continue;
            if (r.incident.kind == kCameraIncidentPedestrian && !pedestrianActive) continue;
            const std::int32_t best = found ? (forward ? found->time - from : from - found->time) : 0;
            if (!found || ahead < best || (forward && ahead == best)) found = &r;
        }
        if (!found) return 0;
        *out = found->incident;
        *offset = found->time - from;
        return found->time;
    }
    std::vector<Recorded> recorded;
    bool pedestrianActive = true;
    int searches = 0;
};

// One pedestrian that incidents name, standing where `position` says.
class Pedestrians : public camera_grip_test::PedestriansDouble {
public:
    Pedestrians() : PedestriansDouble(1) {}
    QV::Lump* GetPedestrianLump(void* ped) override { return ped == &self ? lumps[0] : nullptr; }
    bool GetPedestrianPosition(void* ped, qvV3* out) override {
        if (ped != &self) return false;
        *out = position;
        return true;
    }
    bool IsPedestrianDeathDue(void* ped) override { return ped == &self && deathDue; }
    void* Self() { return &self; }
    void SetActive(bool active) {
        if (active) {
            lumps[0]->flags |= QV::Lump::ACTIVE;
        } else {
            lumps[0]->flags &= ~QV::Lump::ACTIVE;
        }
    }

    int self = 0;
    qvV3 position{10, 0, 20};
    bool deathDue = false;
};

// A car with a lump of its own.
class LumpCar : public Car {
public:
    LumpCar() : lump(QV::Lump::CreateCamera(nullptr, 45.0f)) {}
    ~LumpCar() override { delete lump; }
    QV::Lump* GetLump() override { return lump; }
    QV::Lump* lump;
};

class ActionCameras : public ReplayCameras {
protected:
    void SetUp() override {
        ReplayCameras::SetUp();
        CameraServices services = qv_Cameras_GetServices();
        services.actionReplay = &incidents;
        services.pedestrians = &peds;
        qv_Cameras_SetServices(services);
        action.SetCamera(&camera);
        action.SetTarget(&target);
    }
    void Record(std::int32_t ahead, int kind, float magnitude) {
        CameraIncident incident;
        incident.kind = kind;
        incident.magnitude = magnitude;
        incident.pedestrian = peds.Self();
        incident.other = target.lump;
        incident.vehicle = &other;
        incident.position = qvV3{10, 0, -20};
        incidents.recorded.push_back({qv_Time_GetFrameTimeMs() + ahead, incident});
    }
    // The angle in degrees between the camera's view and the direction to a point.
    float ViewAngleTo(const qvV3& point) {
        const qvM34& m = camera.GetLump()->localMatrix;
        const qvV3 c = CameraAt();
        qvV3 d{point.x - c.x, point.y - c.y, point.z - c.z};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const float cosine = (d.x * m.m[2][0] + d.y * m.m[2][1] + d.z * m.m[2][2]) / length;
        return std::acos(std::min(1.0f, cosine)) * 57.29578f;
    }
    void NextFrame(std::int32_t ms) { SetNow(qv_Time_GetFrameTimeMs() + ms); }

    IncidentsDouble incidents;
    Pedestrians peds;
    LumpCar target;
    Car other;  // an incident's vehicle
    Scripted<CActionCameraMount> action{"action"};
};

TEST_F(ActionCameras, TheBestIncidentCloseAheadIsChosen) {
    struct Recording {
        std::int32_t ahead;
        int kind;
        float magnitude;
    };
    struct Case {
        const char* what;
        std::vector<Recording> recorded;
        int state;
        float magnitude;     // of the chosen incident
        std::int32_t ahead;  // and how far ahead it lies
    };
    // Incident kinds are the states that film them.
    constexpr int kPed = kCameraIncidentPedestrian, kCar = kCameraIncidentVehicle, kCrash = kCameraIncidentCrash;
    constexpr int kIdle = CActionCameraMount::kStateIdle;
    static_assert(kPed == CActionCameraMount::kStatePedestrian && kCar == CActionCameraMount::kStateVehicle &&
                  kCrash == CActionCameraMount::kStateCrash);
    const Case cases[] = {
        {"nothing recorded", {}, kIdle, 0.0f, 0},
        {"a weak crash", {{1000, kCrash, 0.05f}}, kIdle, 0.0f, 0},
        {"a crash too far ahead", {{2600, kCrash, 0.5f}}, kIdle, 0.0f, 0},
        {"a pedestrian behind a crash", {{1000, kCrash, 0.5f}, {2000, kPed, 0.5f}}, kPed, 0.5f, 2000},
        {"a vehicle before a crash", {{1000, kCar, 0.2f}, {1500, kCrash, 0.9f}}, kCar, 0.2f, 1000},
        {"the stronger of two crashes", {{1000, kCrash, 0.6f}, {1200, kCrash, 0.3f}}, kCrash, 0.6f, 1000},
        {"of two equal crashes the later", {{1000, kCrash, 0.6f}, {1200, kCrash, 0.6f}}, kCrash, 0.6f, 1200},
        {"a pedestrian past the chain's reach", {{1000, kCrash, 0.5f}, {3600, kPed, 0.5f}}, kCrash, 0.5f, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv_ReplayCameras_ResetShared();
        incidents.recorded.clear();
        for (const Recording& r : c.recorded) Record(r.ahead, r.kind, r.magnitude);
        action.Activate();
        EXPECT_EQ(action.GetState(), c.state);
        if (c.state != CActionCameraMount::kStateIdle) {
            const ReplayCameraShared& shared = qv_ReplayCameras_Shared();
            EXPECT_EQ(shared.incident.kind, c.state);
            EXPECT_FLOAT_EQ(shared.incident.magnitude, c.magnitude);
            EXPECT_EQ(shared.incidentTime, qv_Time_GetFrameTimeMs() + c.ahead);
        }
    }
    // The chain asks at most ten times more after the first.
    qv_ReplayCameras_ResetShared();
    incidents.recorded.clear();
    for (int i = 0; i < 14; ++i) Record(100 + 100 * i, kCrash, 0.5f);
    incidents.searches = 0;
    action.Activate();
    EXPECT_EQ(incidents.searches, 11);
}

TEST_F(ActionCameras, AVehicleIncidentIsFilmedFromBeyondAndAbove) {
    other.matrix.m[3][2] = 20.0f;  // the incident's vehicle, 20 ahead of the target
    Record(1000, kCameraIncidentVehicle, 0.5f);
    action.Activate();
    ASSERT_EQ(action.GetState(), CActionCameraMount::kStateVehicle);
    const qvV3 at = CameraAt();
    EXPECT_NEAR(at.x, 10.0f, 1e-4f);
    EXPECT_NEAR(at.y, 6.9f, 1e-4f);
    EXPECT_NEAR(at.z, 33.8f, 1e-4f);
    EXPECT_TRUE(action.IsLookAtOverridden());
    EXPECT_FLOAT_EQ(action.GetLookAtPoint().z, 20.0f);
    // Looking at it, turned 9 degrees about the camera's own X axis.
    EXPECT_NEAR(ViewAngleTo(qvV3{10, 0, 20}), 9.0f, 1e-2f);

    // Paused (the same time, no frame step): only the refresh runs, so the camera stays.
    clock.values[QV::IReplayClock::kSmoothedStep] = 0.0f;
    action.Update();
    other.matrix.m[3][2] = 25.0f;
    action.Update();
    EXPECT_NEAR(CameraAt().z, 33.8f, 1e-4f);
    // A new target while paused gets the panning update: far away, a new shot beside it.
    Car far;
    far.matrix.m[3][0] = 500.0f;
    action.SetTarget(&far);
    action.Update();
    EXPECT_GT(CameraAt().x, 400.0f);
    EXPECT_EQ(action.GetState(), CActionCameraMount::kStateVehicle);

    // Running again, the shot ends 2.5 s from the incident.
    action.SetTarget(&target);
    clock.values[QV::IReplayClock::kSmoothedStep] = 0.02f;
    NextFrame(3600);
    action.Update();
    EXPECT_EQ(action.GetState(), CActionCameraMount::kStateIdle);
}

TEST_F(ActionCameras, ACrashIsFilmedBesideWhereTheTargetWillBe) {
    Record(1000, kCameraIncidentCrash, 0.5f);  // at (10, 0, -20); the target will stand still at (10, 0, 0)
    action.Activate();
    ASSERT_EQ(action.GetState(), CActionCameraMount::kStateCrash);
    // 13.8 on from the crash past the target, 13.8 to a side and 13.8 up; of two equal spots the second.
    const qvV3 at = CameraAt();
    EXPECT_NEAR(at.x, 10.0f - 13.8f, 1e-4f);
    EXPECT_NEAR(at.y, 13.8f, 1e-4f);
    EXPECT_NEAR(at.z, 13.8f, 1e-4f);
    EXPECT_FLOAT_EQ(action.GetLookAtPoint().x, 10.0f);
    EXPECT_NEAR(ViewAngleTo(qvV3{10, 0, 0}), 9.0f, 1e-2f);
    // The look-ahead went as far as the crash (1 s) around the target.
    ASSERT_FALSE(action.calls.empty());
    EXPECT_FLOAT_EQ(action.calls.back().radiusSquared, CActionCameraMount::kCrashLookAheadSquared);
    EXPECT_FLOAT_EQ(action.calls.back().window, 1.0f);

    // A target whose recording does not reach the crash gives no shot.
    qv_ReplayCameras_ResetShared();
    action.recording = [](const LookAheadCall& call, qvV3*, std::int32_t* time) {
        if (call.radiusSquared == CActionCameraMount::kCrashLookAheadSquared) *time = 0;
    };
    action.Activate();
    EXPECT_EQ(action.GetState(), CActionCameraMount::kStateIdle);
}

TEST_F(ActionCameras, APedestrianIsFilmedFromAClearSideAndNeverTooClose) {
    // The pedestrian at (10, 0, 20), the target (the other object) at (10, 0, 0): the camera stands 6.9
    // beyond the pedestrian, 2.07 x the side factor across, 3.45 up. One side of it is walled off.
    struct Case {
        const char* what;
        bool wallOnLowX;
    };
    int mirrored = 0;  // cases in which the chosen spot was walled off and its mirror taken
    for (const Case c : {Case{"wall on the low x side", true}, Case{"wall on the high x side", false}}) {
        SCOPED_TRACE(c.what);
        qv_ReplayCameras_ResetShared();
        incidents.recorded.clear();
        Record(1000, kCameraIncidentPedestrian, 0.5f);
        const qvV3 f = peds.position;
        bool blocked = false;
        action.hidden = [&](const qvV3& a, const qvV3& b) {
            const bool fromPed = std::fabs(a.x - f.x) < 1e-4f && std::fabs(a.z - f.z) < 1e-4f;
            const bool walled = fromPed && (c.wallOnLowX ? b.x < f.x : b.x > f.x);
            if (walled) blocked = true;
            return walled;
        };
        action.Activate();
        mirrored += blocked ? 1 : 0;
        ASSERT_EQ(action.GetState(), CActionCameraMount::kStatePedestrian);
        const float side = qv_ReplayCameras_Shared().sideFactor;
        EXPECT_NE(side, 0.0f);
        const qvV3 at = CameraAt();
        EXPECT_EQ(at.x > f.x, c.wallOnLowX) << "on the clear side";
        EXPECT_NEAR(at.x, f.x - 2.0700002f * side, 1e-4f) << "at its full distance";
        EXPECT_NEAR(at.y, 3.45f, 1e-4f);
        EXPECT_NEAR(at.z, f.z + 6.9f, 1e-4f);
        EXPECT_FLOAT_EQ(action.GetLookAtPoint().z, f.z);
    }
    EXPECT_GE(mirrored, 1) << "the side drawn is the generator's; one of the two walls is on it";

    // Walled in on both sides at the first shot: the chosen spot stays, at its own clear fraction (half
    // way here), on the side drawn; the final clamp from the pedestrian halves it once more.
    qv_ReplayCameras_ResetShared();
    action.hidden = [&](const qvV3& a, const qvV3&) { return std::fabs(a.z - 20.0f) < 1e-4f; };
    action.fraction = 0.5f;
    action.Activate();
    ASSERT_EQ(action.GetState(), CActionCameraMount::kStatePedestrian);
    const float side = qv_ReplayCameras_Shared().sideFactor;
    const qvV3 half = CameraAt();
    EXPECT_NEAR(half.x, 10.0f - 2.0700002f * side * 0.25f, 1e-4f);
    EXPECT_NEAR(half.y, (1.725f * 0.5f + 1.725f) * 0.5f, 1e-4f);
    EXPECT_NEAR(half.z, 20.0f + 6.9f * 0.25f, 1e-4f);

    // Walled in on both sides close to the pedestrian: the step is given up and the camera put back.
    const qvV3 before = CameraAt();
    action.hidden = [&](const qvV3& a, const qvV3&) { return std::fabs(a.z - 20.0f) < 1e-4f; };
    action.fraction = 0.1f;
    NextFrame(20);
    action.Update();
    EXPECT_FLOAT_EQ(CameraAt().x, before.x);
    EXPECT_FLOAT_EQ(CameraAt().y, before.y);
    EXPECT_FLOAT_EQ(CameraAt().z, before.z);
    EXPECT_EQ(qv_ReplayCameras_Shared().sideFactor, 0.0f);
}

TEST_F(ActionCameras, AGonePedestrianEndsTheShotUnlessItIsDyingOnTime) {
    Record(1000, kCameraIncidentPedestrian, 0.5f);
    action.Activate();
    ASSERT_EQ(action.GetState(), CActionCameraMount::kStatePedestrian);
    // Its lump no longer active, but its death is due: the shot goes on.
    peds.SetActive(false);
    peds.deathDue = true;
    NextFrame(20);
    action.Update();
    EXPECT_EQ(action.GetState(), CActionCameraMount::kStatePedestrian);
    // Gone for good (and the replay skips it too): back to panning.
    peds.deathDue = false;
    incidents.pedestrianActive = false;
    NextFrame(20);
    action.Update();
    EXPECT_EQ(action.GetState(), CActionCameraMount::kStateIdle);
    EXPECT_FALSE(action.IsLookAtOverridden());
}

TEST_F(ActionCameras, WithoutTheReplayControlTheCameraPans) {
    CameraServices services = qv_Cameras_GetServices();
    services.actionReplay = nullptr;
    services.pedestrians = nullptr;
    qv_Cameras_SetServices(services);
    action.Activate();
    EXPECT_EQ(action.GetState(), CActionCameraMount::kStateIdle);
    const qvV3 at = CameraAt();
    EXPECT_NEAR(at.z, 0.0f, 1e-3f) << "the panning shot, side on to the still target";
    EXPECT_GE(std::fabs(at.x - 10.0f), CPanningCameraMount::kSideDistance * 0.333f - 1e-3f);
    action.Update();
    EXPECT_FALSE(action.IsLookAtOverridden());
}

}  // namespace replay_camera_test
