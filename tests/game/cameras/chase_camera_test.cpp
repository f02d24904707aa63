// The chase cameras: clipping an offset against a scripted level, pushing out of physics bodies, the
// replay rigid attachment, the victory orbit, and the main chase camera's settings, controls and follow
// update (including its frame-rate independence).
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../core/core_test_support.h"
#include "camera_grip_support.h"
#include "engine/graphics/render/occlusion/qv_VisibilitySettings.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/physics_TestSupport.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/cameras/CCamera.h"
#include "game/cameras/ICamera.h"
#include "game/cameras/dollies/CMainChaseCameraDolly.h"
#include "game/cameras/dollies/CWinChaseCameraDolly.h"
#include "game/cameras/mounts/ChaseMaths.h"
#include "game/cameras/mounts/CMouseControlledCameraCapability.h"
#include "engine/maths/vector/qv_Vector.h"
#include "game/cameras/setup/CCameraSetupManager.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/CGameUI.h"

namespace chase_camera_test {

using camera_grip_test::InputRig;
using camera_grip_test::Log;
using camera_grip_test::ProfileDouble;
using camera_grip_test::RaceDouble;
using camera_grip_test::TargetBase;
using camera_test::CameraLuaTest;
using qv_clocks_test::FakeClock;

// The physics test set-up (default world, controller, pools) run from a camera fixture.
class PhysicsRig : public qv_physics_test::PhysicsTest {
public:
    void Start() { PhysicsTest::SetUp(); }
    void Stop() { PhysicsTest::TearDown(); }
    void TestBody() override {}
    using PhysicsTest::BodyLump;
    using PhysicsTest::world;
};

// A level whose answers the test scripts, in order; every query is recorded. With nothing scripted the
// level is empty.
struct ScriptedLevel {
    struct Query {
        qvV3 origin, direction;
        std::uint32_t mask;
    };
    std::deque<std::optional<CChaseCameraDolly::LevelHit>> answers;
    std::vector<Query> queries;
    bool Answer(const qvV3& origin, const qvV3& direction, const QV::LumpRayFilter& filter,
                CChaseCameraDolly::LevelHit* hit) {
        queries.push_back({origin, direction, filter.ownerMask});
        if (answers.empty()) return false;
        const auto answer = answers.front();
        answers.pop_front();
        if (!answer) return false;
        *hit = *answer;
        return true;
    }
};

inline CChaseCameraDolly::LevelHit Hit(float fraction, int face, qvV3 normal = {}) {
    CChaseCameraDolly::LevelHit hit;
    hit.fraction = fraction;
    hit.face = face;
    hit.normal = normal;
    return hit;
}

// The chase dolly base on a scripted level; the mouse camera may be set free.
class TestChase : public CChaseCameraDolly {
public:
    TestChase() : CChaseCameraDolly("test_chase") {}
    void OnIntroStart() override {}
    void OnIntroEnd() override {}
    int IsMouseUnlocked() override { return mouseFree ? 1 : -1; }
    bool QueryLevel(const qvV3& o, const qvV3& d, const QV::LumpRayFilter& f, LevelHit* hit) override {
        return level.Answer(o, d, f, hit);
    }
    using CChaseCameraDolly::WriteCameraPosition;
    ScriptedLevel level;
    bool mouseFree = false;
};

class TestMainChase : public CMainChaseCameraDolly {
public:
    using CMainChaseCameraDolly::CMainChaseCameraDolly;
    bool QueryLevel(const qvV3& o, const qvV3& d, const QV::LumpRayFilter& f, LevelHit* hit) override {
        return level.Answer(o, d, f, hit);
    }
    using CMainChaseCameraDolly::WriteCameraPosition;
    ScriptedLevel level;
};

class Details : public ITargetSpecificCameraDetails {
public:
    float GetCameraDistance() const override { return defaultDistance; }
    float GetCameraExtraTiltAngle() const override { return pitchOffset; }
    float defaultDistance = 37.9f;
    float pitchOffset = 4.0f;
};

// A car: a matrix, a velocity, a look pivot and the answers the chase cameras ask for.
class Car : public TargetBase {
public:
    Car() { qv_M34_SetIdentity(&matrix); }
    void GetMatrix(qvM34* out) override { *out = matrix; }
    void GetPosition(qvV3* out) override { *out = qvV3{matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]}; }
    void GetVelocity(qvV3* out) override { *out = velocity; }
    void GetLookPivot(qvV3* out) override { *out = pivot; }
    bool IsBraking() override { return braking; }
    bool IsAccelerating() override { return accelerating; }
    int TakeWasPlaced() override {
        const int was = placed;
        placed = 0;
        return was;
    }
    qvPhysicsObject* GetWaterPlane() override { return body; }
    QV::Lump* GetLump() override { return lump; }
    bool GetCameraOffsets(float* distance, float* tilt) override {
        *distance = e1;
        *tilt = e2;
        return e1 != 0.0f || e2 != 0.0f;
    }
    const char* GetName() override { return name; }
    const ITargetSpecificCameraDetails* GetCameraDetails() override { return details; }
    void SetHeading(float degrees, const qvV3& position) {
        qv_M34_SetRotateY(&matrix, degrees);
        matrix.m[3][0] = position.x;
        matrix.m[3][1] = position.y;
        matrix.m[3][2] = position.z;
    }

    qvM34 matrix;
    qvV3 velocity{};
    qvV3 pivot{};
    bool braking = false;
    bool accelerating = false;
    int placed = 0;
    qvPhysicsObject* body = nullptr;
    QV::Lump* lump = nullptr;
    float e1 = 0.0f, e2 = 0.0f;
    const char* name = "rustbucket";
    const ITargetSpecificCameraDetails* details = nullptr;
};

// Keys for the look and zoom actions.
constexpr int kKeyLookLeft = 36, kKeyLookRight = 37, kKeyLookBack = 48, kKeyZoomOut = 45;
constexpr const char* kLookMapping =
    "[GAME_LOOK_LEFT]\nPC_J\n[GAME_LOOK_RIGHT]\nPC_K\n[GAME_LOOK_FORWARD]\nPC_U\n[GAME_LOOK_BACK]\nPC_B\n"
    "[CHASE_CAM_ZOOM_IN]\nPC_Z\n[CHASE_CAM_ZOOM_OUT]\nPC_X\n";

class ChaseCameras : public CameraLuaTest {
protected:
    ChaseCameras() {
        physics.Start();
        rig.Start();
        input.Initialise();
        InputRig::BindActions(input, {"GAME_LOOK_LEFT", "GAME_LOOK_RIGHT", "GAME_LOOK_FORWARD", "GAME_LOOK_BACK",
                                 "CHASE_CAM_ZOOM_IN", "CHASE_CAM_ZOOM_OUT"}, kLookMapping);
        application.settings = &settings;
        application.profiles[0].options = &options;
        CameraServices services;
        services.race = &race;
        services.uiProperties = &properties;
        services.input = &input;
        services.profile = &profile;
        qv_Cameras_SetServices(services);
    }
    ~ChaseCameras() override {
        rig.Stop();
        physics.Stop();
    }

    // One frame of ms milliseconds on both clocks.
    static void Frame(std::int32_t ms) {
        FakeClock::Advance(ms);
        qv_Time_UpdateFrameClock();
        qv_Time_UpdateRealClock();
    }
    static qvV3 Position(ICameraMount& mount) {
        const float* t = mount.GetCameraLump()->localMatrix.m[3];
        return {t[0], t[1], t[2]};
    }
    CZorvProperty* Property(const char* name) { return properties.getProperty(qv_CRC32(0, name, std::strlen(name))); }

    PhysicsRig physics;
    InputRig rig;
    Log log;
    RaceDouble race;
    CZorvProperties properties;
    CZorvProperties settings;
    CInput input;
    ProfileDouble profile{&log};
    QV::CDataObject options;
    core_test::TestApplication application;
    CCamera camera;
};

void ExpectNear(const qvV3& actual, const qvV3& expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// ---- Clipping ---------------------------------------------------------------------------------------------

TEST_F(ChaseCameras, ClippingShortensOrBendsTheOffset) {
    struct Case {
        const char* what;
        std::optional<CChaseCameraDolly::LevelHit> hit;
        qvV3 expected;
        bool holdArmed;
        float obstruction;  // what the visibility culling is told stands in the way
        qvV3 obstructionNormal;
    };
    const qvV3 offset{0.0f, 3.0f, -5.0f};
    const Case cases[] = {
        {"nothing in the way", std::nullopt, offset, false, 0.0f, {}},
        {"a bounding box at 0.4", Hit(0.4f, -3), {0.0f, 1.2f, -2.0f}, true, 1.0f, {}},
        {"a wall at 0.5", Hit(0.5f, 7, {0.0f, 0.0f, 1.0f}), {0.0f, 1.5f, -2.5f + 0.05f}, true, 0.75f, {0.0f, 0.0f, 1.0f}},
        {"a floor without a roof to aim from", Hit(0.5f, 7, {0.0f, 1.0f, 0.0f}), offset, true, 0.75f, {0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        TestChase chase;
        chase.level.answers = {c.hit, c.hit};
        qv_VisibilitySettings_ClearCameraObstruction();
        qvV3 o = offset;
        EXPECT_EQ(chase.ClipOffsetToWorld(qvV3{1.0f, 2.0f, 3.0f}, o), 0.0f) << c.what;
        const qvCameraObstruction obstruction = qv_VisibilitySettings_GetCameraObstruction();
        EXPECT_FLOAT_EQ(obstruction.amount, c.obstruction) << c.what;
        ExpectNear(obstruction.normal, c.obstructionNormal, 1e-6f, c.what);
        ExpectNear(o, c.expected, 1e-6f, c.what);
        EXPECT_EQ(chase.GetDirectionHold(), c.holdArmed ? chase.GetHoldTime() : 0.0f) << c.what;
        ASSERT_FALSE(chase.level.queries.empty());
        ExpectNear(chase.level.queries[0].direction, qvV3{0.0f, 5.25f, -8.75f}, 1e-5f, c.what);
        EXPECT_EQ(chase.level.queries[0].mask, 0x40000F0u);
    }
}

TEST_F(ChaseCameras, AFloorHitAimsAgainFromTheTargetsRoof) {
    QV::Lump* carLump = physics.BodyLump();  // a unit box: its roof is 0.5 above the pivot
    Car car;
    car.body = carLump->physicsObject;
    car.SetHeading(0.0f, qvV3{10.0f, 0.0f, 0.0f});
    TestChase chase;
    chase.SetTarget(&car);
    const qvV3 pivot{10.0f, 0.0f, 0.0f};
    qvV3 o{0.0f, 3.0f, -5.0f};
    chase.level.answers = {Hit(0.5f, 2, {0, 1, 0}), Hit(0.5f, 2, {0, 1, 0}), std::nullopt};
    const float g = chase.ClipOffsetToWorld(pivot, o);
    EXPECT_FLOAT_EQ(g, 1.00001f);
    // From the roof (10, 0.5, 0) to the camera (10, 3, -5), just past the end.
    ExpectNear(o, qvV3{0.0f, 0.5f + 2.5f * 1.00001f, -5.0f * 1.00001f}, 1e-5f, "re-aimed");
    ExpectNear(chase.level.queries[2].origin, qvV3{10.0f, 0.5f, 0.0f}, 1e-5f, "from the roof");
    EXPECT_EQ(chase.GetDirectionHold(), chase.GetHoldTime());
}

// ---- Bodies -------------------------------------------------------------------------------------------------

TEST_F(ChaseCameras, AHeavyBodySlidesTheCameraAndALightOnePushesItOut) {
    QV::Lump* carLump = physics.BodyLump(1);
    Car car;
    car.body = carLump->physicsObject;
    car.lump = carLump;
    carLump->SetPosition(qvV3{0.0f, 0.0f, -50.0f});
    QV::Lump* wall = physics.BodyLump(2);
    ASSERT_EQ(qv_Physics_AddToWorld(physics.world, wall, nullptr, nullptr, 0), 0);
    ASSERT_EQ(qv_Physics_AddToWorld(physics.world, carLump, nullptr, nullptr, 0), 0);  // the target's own body is passed over

    TestChase chase;
    chase.SetCamera(&camera);
    chase.SetTarget(&car);
    const qvV3 point{0.0f, 0.0f, -5.0f};

    struct Case {
        const char* what;
        float mass;
        std::uint32_t flags, stateFlags;  // the dynamics flag word and the state word
        qvV3 camera;
        qvV3 point;
        bool slid;
        qvV3 expected;
    };
    // Heavy: the segment from the point to the camera meets the box's -Z face at 0.45; the camera goes back
    // to 0.99 of that and off the face by 1 - 0.45.
    const float heavyZ = -5.0f + 10.0f * 0.99f * 0.45f - 0.55f;
    const Case cases[] = {
        {"heavy by mass", 200000.0f, 0, 0, {0, 0, 5}, point, true, {0, 0, heavyZ}},
        {"heavy: an infinite mass", 1.0f, 0, kQvStateLockTranslation, {0, 0, 5}, point, true, {0, 0, heavyZ}},
        // The point on the box's face: the hit is at fraction 0, which is no contact.
        {"heavy, a hit at fraction 0", 200000.0f, 0, 0, {0, 0, 5}, {0, 0, -0.5f}, false, {0, 0, 5}},
        // Inside a light body the camera goes out through the side away from the point.
        {"light, the camera inside", 1.0f, 0, 0, {0, 0, 0.2f}, point, false,
         {0, 0, 1000.2f - 999.0f * (999.7f / 1000.0f)}},
        {"light, the camera outside", 1.0f, 0, 0, {0, 0, 5}, point, false, {0, 0, 5}},
        // A body whose state is recorded (the dynamics flag word's bit of the same value) weighs no more.
        {"light, its state recorded", 1.0f, kQvPhysRecordState, 0, {0, 0, 5}, point, false, {0, 0, 5}},
    };
    const std::uint32_t flags = wall->physicsObject->flags, state = wall->physicsObject->stateFlags;
    for (const Case& c : cases) {
        wall->physicsObject->mass = c.mass;
        wall->physicsObject->flags = flags | c.flags;
        wall->physicsObject->stateFlags = state | c.stateFlags;
        chase.WriteCameraPosition(c.camera);
        EXPECT_EQ(chase.PushOutOfBodies(c.point), c.slid) << c.what;
        ExpectNear(Position(chase), c.expected, 1e-3f, c.what);
    }

    // A target without a body record answers false at once.
    car.body = nullptr;
    wall->physicsObject->mass = 200000.0f;
    chase.WriteCameraPosition(qvV3{0, 0, 5});
    EXPECT_FALSE(chase.PushOutOfBodies(point));
    ExpectNear(Position(chase), qvV3{0, 0, 5}, 0.0f, "untouched");
    chase.SetTarget(nullptr);
}

TEST_F(ChaseCameras, PushingOutStopsAfterSixPasses) {
    QV::Lump* carLump = physics.BodyLump(1);
    Car car;
    car.body = carLump->physicsObject;
    car.lump = carLump;
    TestChase chase;
    chase.SetCamera(&camera);
    chase.SetTarget(&car);
    // A row of heavy boxes along the segment: each pass slides on one of them.
    std::vector<QV::Lump*> walls;
    // The world walks its newest body first: add the far boxes first, so each pass meets the nearest.
    for (int i = 9; i >= 0; --i) {
        QV::Lump* wall = physics.BodyLump(static_cast<std::uint32_t>(10 + i));
        wall->physicsObject->mass = 200000.0f;
        wall->SetPosition(qvV3{0.0f, 0.0f, -2.0f * static_cast<float>(i)});
        ASSERT_EQ(qv_Physics_AddToWorld(physics.world, wall, nullptr, nullptr, 0), 0);
    }
    chase.WriteCameraPosition(qvV3{0, 0, 5});
    EXPECT_TRUE(chase.PushOutOfBodies(qvV3{0.0f, 0.0f, -30.0f}));
    // Six passes left boxes to slide on: the next call goes on from there.
    const float after = Position(chase).z;
    EXPECT_LT(after, -10.5f);  // past the sixth box (at -10)
    EXPECT_GT(after, -12.5f);  // short of the seventh
    EXPECT_TRUE(chase.PushOutOfBodies(qvV3{0.0f, 0.0f, -30.0f}));
    EXPECT_LT(Position(chase).z, after);
    chase.SetTarget(nullptr);
}

// ---- Replay attachment ------------------------------------------------------------------------------------

TEST_F(ChaseCameras, TheFreeCameraTurnsWithItsTargetDuringReplayViewing) {
    Car car;
    car.SetHeading(0.0f, qvV3{5.0f, 0.0f, 5.0f});
    TestChase chase;
    chase.SetCamera(&camera);
    chase.SetTarget(&car);
    QV::Lump* lump = chase.GetCameraLump();
    lump->SetPosition(qvV3{5.0f, 2.0f, 0.0f});  // 5 behind and 2 above the car

    chase.mouseFree = true;
    race.viewing = true;
    chase.Update();
    EXPECT_TRUE(chase.IsAttached());
    car.SetHeading(90.0f, qvV3{5.0f, 0.0f, 5.0f});
    chase.Update();
    // Relative to the car the camera has not moved: still 5 behind along the car's own Z.
    qvV3 relative = chase_maths::TurnBack(chase_maths::Sub(Position(chase), qvV3{5.0f, 0.0f, 5.0f}), car.matrix);
    ExpectNear(relative, qvV3{0.0f, 2.0f, -5.0f}, 1e-5f, "carried round");
    qvV3 forward = chase_maths::TurnBack(chase_maths::Row(lump->localMatrix, 2), car.matrix);
    ExpectNear(forward, qvV3{0.0f, 0.0f, 1.0f}, 1e-5f, "still facing the same way relative to the car");

    // Leaving ends the attachment; coming back takes the car's turn at that moment as the new start.
    race.viewing = false;
    chase.Update();
    EXPECT_FALSE(chase.IsAttached());
    const qvV3 before = Position(chase);
    race.viewing = true;
    chase.Update();
    ExpectNear(Position(chase), before, 1e-5f, "a fresh entry moves nothing");

    chase.mouseFree = false;
    chase.Update();
    EXPECT_FALSE(chase.IsAttached());

    // A broken (singular) target rotation cannot be inverted: nothing becomes infinite or NaN.
    std::memset(car.matrix.m, 0, sizeof(float) * 9);
    chase.mouseFree = true;
    chase.Update();
    for (const auto& row : lump->localMatrix.m) {
        for (const float v : row) EXPECT_TRUE(std::isfinite(v));
    }
    chase.SetTarget(nullptr);
}

// ---- Victory orbit ----------------------------------------------------------------------------------------

TEST_F(ChaseCameras, TheVictoryOrbitTurnsAtItsSettingsRateInRealTime) {
    SetUiModule("scripts.camera_settings",
                "local S = {_NAME = 'camera_settings'}\ncamera_settings(S)\n"
                "S.per_camera_type_settings = {win_chase = {general = {degrees_of_rotation_per_second = 30}}}");
    CCameraSetupManager manager;
    manager.Load(nullptr, &ui);
    CWinChaseCameraDolly orbit("win_chase");
    EXPECT_EQ(orbit.GetTurnRate(), 30);
    EXPECT_TRUE(Property("pis_disabled")->getBool());
    Car car;
    car.SetHeading(0.0f, qvV3{0.0f, 0.0f, 0.0f});
    orbit.SetCamera(&camera);
    orbit.SetTarget(&car);

    Frame(1000);
    orbit.Update();
    EXPECT_NEAR(orbit.GetAngle(), 30.0f, 1e-3f);
    // 8 behind at a pitch of 30 degrees, turned 30 degrees about Y, looking at the car.
    const qvV3 p = Position(orbit);
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 8.0f, 1e-4f);
    EXPECT_NEAR(p.y, 4.0f, 1e-4f);
    for (int second = 0; second < 12; ++second) {
        Frame(1000);
        orbit.Update();
    }
    EXPECT_NEAR(orbit.GetAngle(), 30.0f, 1e-2f);  // 390 wraps to 30
    orbit.Activate();
    EXPECT_EQ(orbit.GetAngle(), 0.0f);
    orbit.SetTarget(nullptr);
}

TEST_F(ChaseCameras, TheVictoryOrbitWithoutItsSettingStandsStill) {
    CWinChaseCameraDolly orbit("win_chase");
    EXPECT_EQ(orbit.GetTurnRate(), 0);
    Car car;
    orbit.SetCamera(&camera);
    orbit.SetTarget(&car);
    Frame(1000);
    orbit.Update();
    EXPECT_EQ(orbit.GetAngle(), 0.0f);
    orbit.SetTarget(nullptr);
    orbit.Update();  // no target: after the base update, nothing
}

// ---- Main chase: settings and controls ---------------------------------------------------------------------

class MainChase : public ChaseCameras {
protected:
    MainChase() {
        grip = std::make_unique<CGameCameraGrip>(0, &factory);
        chase = std::make_unique<TestMainChase>(*grip, 0, "main_chase");
        chase->SetCamera(&camera);
        car.details = &details;
    }
    ~MainChase() override {
        chase.reset();
        grip.reset();
    }
    float LookAround() {
        qvV3 o{0.0f, 0.0f, -5.0f};
        chase->ApplyLookAround(o);
        return chase->GetLookAngle();
    }

    CameraMountFactory factory;  // the grip's own mounts play no part here
    std::unique_ptr<CGameCameraGrip> grip;
    std::unique_ptr<TestMainChase> chase;
    Car car;
    Details details;
};

// With the menus started, the main chase camera hears their reports while it lives.
TEST_F(ChaseCameras, TheMenusReportsReachTheMainChaseWhileItLives) {
    CGameUI ui;
    core_test::StartMenus(ui, application);
    CameraServices services = qv_Cameras_GetServices();
    services.uiProperties = ui.GetProperties();
    qv_Cameras_SetServices(services);
    CameraMountFactory factory;
    auto grip = std::make_unique<CGameCameraGrip>(0, &factory);
    auto chase = std::make_unique<TestMainChase>(*grip, 0, "main_chase");
    CZorvProperty* invert = ui.GetProperty(qv_CRC32(0, "cam_invert_x", std::strlen("cam_invert_x")));
    invert->setBool(true);
    ui.PostUpdate();
    EXPECT_EQ(chase->GetHorizontalInvert(), -1);
    chase.reset();
    grip.reset();
    invert->setBool(false);
    ui.PostUpdate();  // under the address sanitizer a camera still listening would fail here
    application.gameUI = nullptr;
}

TEST_F(MainChase, TheDistancePropertyIsClampedIntoTheFraction) {
    chase->SetTarget(&car);
    struct Case {
        float value;
        float fraction;
        std::int32_t stored;
    };
    for (const Case& c : {Case{150.0f, 1.0f, 100}, Case{-5.0f, 0.0f, 0}, Case{40.0f, 0.4f, 40}}) {
        CZorvProperty* property = Property("camera_distance");
        property->setFloat(c.value);
        chase->OnPropertyChanged(*property);
        EXPECT_FLOAT_EQ(chase->GetDistanceFraction(), c.fraction) << c.value;
        EXPECT_EQ(ProfileSetting_GetInt(*PlayerProfile_GetSection(options, "rustbucket", false), "camera_distance"),
                  c.stored);
    }
}

TEST_F(MainChase, ATargetTakesItsProfileSectionsDistanceOrItsDefault) {
    chase->SetTarget(&car);
    EXPECT_FLOAT_EQ(chase->GetDistanceFraction(), 0.37f);  // 37.9 truncated to a whole percent
    EXPECT_FLOAT_EQ(Property("camera_distance")->getFloat(), 37.0f);
    EXPECT_FLOAT_EQ(chase->GetPitchOffset(), 4.0f);

    ProfileSetting_SetInt(*PlayerProfile_GetSection(options, "rustbucket", true), "camera_distance", 80);
    chase->SetTarget(&car);
    EXPECT_FLOAT_EQ(chase->GetDistanceFraction(), 0.8f);

    // Without details nothing changes; a name that would address another node has no section.
    car.details = nullptr;
    chase->SetDistanceFraction(0.5f);
    chase->SetTarget(&car);
    EXPECT_FLOAT_EQ(chase->GetDistanceFraction(), 0.5f);
    car.details = &details;
    car.name = "cars.rustbucket";
    chase->SetTarget(&car);
    EXPECT_FLOAT_EQ(chase->GetDistanceFraction(), 0.5f);
    EXPECT_EQ(options.FindPath("cars"), nullptr);
}

TEST_F(MainChase, TheProfileHearsTheInvertAndAZoomedDistance) {
    chase->SetTarget(&car);
    Property("cam_invert_x")->setBool(true);
    chase->OnProfileChanged("PLAYER");
    EXPECT_TRUE(ProfileSetting_GetBool(options, "cam_invert_x"));
    chase->OnPropertyChanged(*Property("cam_invert_x"));
    EXPECT_EQ(chase->GetHorizontalInvert(), -1);

    InputRig::SetKey(kKeyZoomOut, true);
    InputRig::Tick(100);
    chase->ApplyZoom();
    EXPECT_NEAR(chase->GetDistanceFraction(), 0.37f + 0.1f, 1e-5f);
    EXPECT_NEAR(chase->GetOffset().x, 0.0f, 1e-6f);
    chase->OnProfileChanged("someone else");
    EXPECT_EQ(PlayerProfile_GetSection(options, "rustbucket", false)->FindPath("camera_distance"), nullptr);
    chase->OnProfileChanged("player");
    EXPECT_EQ(ProfileSetting_GetInt(*PlayerProfile_GetSection(options, "rustbucket", false), "camera_distance"), 47);
    InputRig::Release(kKeyZoomOut);
}

TEST_F(MainChase, LookingAroundTurnsTheShortWayAndHonoursTheInvert) {
    chase->SetTarget(&car);
    // Long frames snap the angle to its target.
    struct Step {
        std::vector<int> keys;
        float angle;
    };
    const Step steps[] = {{{kKeyLookRight}, 90.0f}, {{kKeyLookLeft}, -90.0f}, {{kKeyLookBack}, 180.0f},
                          {{kKeyLookBack, kKeyLookRight}, 135.0f}, {{}, 0.0f}};
    for (const Step& step : steps) {
        for (int key : step.keys) InputRig::SetKey(key, true);
        InputRig::Tick(200);
        EXPECT_NEAR(LookAround(), step.angle, 1e-4f) << step.angle;
        EXPECT_EQ(chase->IsLookingAround(), !step.keys.empty());
        for (int key : step.keys) InputRig::SetKey(key, false);
    }

    // From back (+180) to back with left (-135) in short frames: the turn is 45 degrees the short way.
    InputRig::SetKey(kKeyLookBack, true);
    InputRig::Tick(200);
    EXPECT_NEAR(LookAround(), 180.0f, 1e-4f);
    InputRig::SetKey(kKeyLookLeft, true);
    InputRig::Tick(10);
    const float angle = LookAround();
    EXPECT_LT(angle, -135.0f);
    EXPECT_GT(angle, -180.0f);
    InputRig::SetKey(kKeyLookLeft, false);
    InputRig::SetKey(kKeyLookBack, false);
    InputRig::Tick(200);
    LookAround();

    // Inverted, right looks left.
    Property("cam_invert_x")->setBool(true);
    chase->OnPropertyChanged(*Property("cam_invert_x"));
    InputRig::SetKey(kKeyLookRight, true);
    InputRig::Tick(200);
    EXPECT_NEAR(LookAround(), -90.0f, 1e-4f);
    InputRig::SetKey(kKeyLookRight, false);

    // Releasing returns through decreasing values.
    Property("cam_invert_x")->setBool(false);
    chase->OnPropertyChanged(*Property("cam_invert_x"));
    InputRig::SetKey(kKeyLookBack, true);
    InputRig::Tick(200);
    LookAround();
    InputRig::SetKey(kKeyLookBack, false);
    float last = 180.0f;
    for (int frame = 0; frame < 10; ++frame) {
        InputRig::Tick(10);
        const float now = LookAround();
        EXPECT_LT(now, last);
        last = now;
    }

    // Paused, the controls are not read.
    race.phase = kCameraRacePhasePaused;
    InputRig::SetKey(kKeyLookRight, true);
    InputRig::Tick(200);
    EXPECT_NEAR(LookAround(), 0.0f, 1e-4f);
    InputRig::SetKey(kKeyLookRight, false);
}

TEST_F(MainChase, LookingBackFollowsTheReverseCameraMode) {
    chase->SetTarget(&car);
    chase->SetChaseDirection(qvV3{0.0f, 0.0f, 1.0f});
    struct Case {
        const char* mode;
        float speed;
        bool back;
    };
    const Case cases[] = {
        {"Rotating", -3.0f, false},  // never looks back
        {"Rotating", -10.0f, false},
        {"Still", -10.0f, true},     // at once below -8
        {"UpLifting", -3.0f, true},  // reversing against the chase direction
        {"UpLifting", 0.2f, true},   // slow, no throttle: stays
    };
    for (const Case& c : cases) {
        properties.getProperty(qv_CRC32(0, "reverse_camera_mode", 19))->setString(c.mode);
        grip->OnPropertyChanged(*Property("reverse_camera_mode"));
        car.velocity = qvV3{0.0f, 0.0f, c.speed};
        chase->UpdateLookBack();
        EXPECT_EQ(chase->IsLookingBack(), c.back) << c.mode << " " << c.speed;
    }
    // Forward again with the throttle: the view turns forward.
    car.accelerating = true;
    car.velocity = qvV3{0.0f, 0.0f, 5.0f};
    chase->SetChaseDirection(qvV3{0.0f, 0.0f, -1.0f});
    chase->UpdateLookBack();
    EXPECT_FALSE(chase->IsLookingBack());
}

TEST_F(MainChase, TheReverseBlendRisesOnlyWhileBrakingBackwards) {
    chase->SetTarget(&car);
    chase->SetLookingBack(true);
    Frame(30);
    const float dt = qv_Time_GetFrameDelta();
    ASSERT_GT(dt, 0.0f);
    chase->UpdateReverseBlend();
    EXPECT_EQ(chase->GetReverseWeight(), 0.0f);
    car.braking = true;
    chase->UpdateReverseBlend();
    EXPECT_NEAR(chase->GetReverseWeight(), std::pow(std::sin(2.0f * dt * 1.5707964f), 2.0f), 1e-5f);
    for (int i = 0; i < 100; ++i) chase->UpdateReverseBlend();
    EXPECT_FLOAT_EQ(chase->GetReverseWeight(), 1.0f);
    chase->SetReverseWeight(1.0000001f);  // rounding past 1 must not give NaN
    chase->SetLookingBack(false);
    chase->UpdateReverseBlend();
    EXPECT_NEAR(chase->GetReverseWeight(), std::pow(std::sin((1.0f - 2.0f * dt) * 1.5707964f), 2.0f), 1e-5f);
}

// ---- Main chase: the follow update ------------------------------------------------------------------------

TEST_F(MainChase, ChaseDirectionStandingMovingAndPlaced) {
    chase->SetTarget(&car);
    car.SetHeading(90.0f, qvV3{0.0f, 0.0f, 0.0f});  // nose along +X
    chase->SetChaseDirection(qvV3{0.0f, 0.0f, 1.0f});
    Frame(30);
    // Standing: towards the nose, the hold re-armed every frame.
    for (int frame = 0; frame < 3; ++frame) {
        chase->UpdateChaseDirection();
        EXPECT_NEAR(chase->GetDirectionHold(), chase->GetHoldTime() - 2.0f * 0.03f, 1e-5f);
    }
    EXPECT_GT(chase->GetChaseDirection().x, 0.0f);
    EXPECT_LT(chase->GetChaseDirection().x, 1.0f);

    // A hold of exactly 0 jumps to the motion at once.
    chase->SetDirectionHold(0.0f);
    car.velocity = qvV3{0.0f, 0.0f, -20.0f};
    chase->UpdateChaseDirection();
    ExpectNear(chase->GetChaseDirection(), qvV3{0.0f, 0.0f, -1.0f}, 1e-6f, "jumped");
    EXPECT_TRUE(chase->IsMovingAgainstNose() == false);

    // Placed: the hold drops and the height snaps to the pivot's (the car is now 2 m up).
    car.SetHeading(90.0f, qvV3{0.0f, 2.0f, 0.0f});
    car.placed = 1;
    chase->SetDirectionHold(5.0f);
    chase->UpdateChaseDirection();
    EXPECT_EQ(chase->GetDirectionHold(), 0.0f);
    EXPECT_FLOAT_EQ(chase->GetCameraHeight(), 2.0f);
}

TEST_F(MainChase, FramingTheDefaultDistanceAndTheTargetsExtraDistance) {
    chase->SetTarget(&car);
    chase->SetDistanceFraction(-1.0f);
    Frame(30);
    chase->Update();
    // Interpolation 0 frames the near end: pitch 30 (and the car's 4), distance 3.58.
    EXPECT_FLOAT_EQ(chase->GetDistanceFraction(), 0.0f);
    EXPECT_FLOAT_EQ(Property("camera_distance")->getFloat(), 0.0f);
    const qvV3 nearOffset = chase->GetOffset();
    EXPECT_NEAR(nearOffset.y, std::sin(34.0f * 0.017453292f) * 3.58f, 1e-4f);

    chase->SetDistanceFraction(1.0f);
    car.e1 = 0.5f;
    Frame(30);
    chase->Update();
    const float distance = std::sqrt(chase->GetOffset().y * chase->GetOffset().y + chase->GetOffset().z * chase->GetOffset().z);
    EXPECT_NEAR(distance, 3.58f + (7.16f - 3.58f) * 1.5f, 1e-3f);
}

TEST_F(MainChase, KeepAboveGroundHoldsClearanceUnderACeiling) {
    chase->SetTarget(&car);
    struct Case {
        const char* what;
        std::optional<CChaseCameraDolly::LevelHit> down, up;
        float expectedY;
    };
    const Case cases[] = {
        {"no ground", std::nullopt, std::nullopt, 10.0f},
        // Ground 0.7 below: raised to 1.4 above it.
        {"ground", Hit(0.5f, 1), std::nullopt, 10.0f - 0.001f + 0.7f},
        // A ceiling 0.5 above: half of that.
        {"ceiling", Hit(0.5f, 1), Hit(0.5f / 2.1f, 1), 10.0f - 0.001f + 0.25f},
    };
    for (const Case& c : cases) {
        chase->level.answers = {c.down, c.up};
        chase->WriteCameraPosition(qvV3{1.0f, 10.0f, 2.0f});
        chase->KeepAboveGround();
        EXPECT_NEAR(Position(*chase).y, c.expectedY, 1e-5f) << c.what;
        EXPECT_EQ(Position(*chase).x, 1.0f);
    }
}

TEST_F(MainChase, WithoutATargetTheFrameEndsAtOnce) {
    chase->WriteCameraPosition(qvV3{1.0f, 2.0f, 3.0f});
    Frame(30);
    chase->Update();
    ExpectNear(Position(*chase), qvV3{1.0f, 2.0f, 3.0f}, 0.0f, "untouched");
}

TEST_F(MainChase, ItsMouseCameraStartsLockedAndDetached) {
    ASSERT_NE(chase->GetCapability(), nullptr);
    EXPECT_EQ(chase->IsMouseUnlocked(), 0);
    EXPECT_FALSE(Property("chase_camera_attached")->getBool());
    EXPECT_TRUE(chase->GetCapability()->GetSettings().orbitEnabled);
    chase->ToggleMouseUnlocked();
    EXPECT_EQ(chase->IsMouseUnlocked(), 1);
    EXPECT_TRUE(Property("chase_camera_attached")->getBool());
}

// The same drive at two frame rates ends alike: the smoothing is closed-form.
TEST_F(MainChase, TheFollowIsFrameRateIndependent) {
    auto drive = [&](std::int32_t frameMs) {
        TestMainChase camera2(*grip, 0, "main_chase");
        CCamera own;
        camera2.SetCamera(&own);
        Car driven;
        driven.details = &details;
        driven.SetHeading(0.0f, qvV3{0.0f, 0.0f, 0.0f});
        camera2.SetTarget(&driven);
        camera2.Activate();
        const int frames = 10000 / frameMs;
        for (int frame = 1; frame <= frames; ++frame) {
            Frame(frameMs);
            const float t = static_cast<float>(frame * frameMs) * 0.001f;
            // A left-hand curve up a slope at 15 m/s.
            const float heading = 9.0f * t;
            const qvV3 position{0.0f, 0.5f * t, 15.0f * t};
            driven.SetHeading(heading, position);
            driven.velocity = qvV3{15.0f * std::sin(heading * 0.017453292f), 0.5f, 15.0f * std::cos(heading * 0.017453292f)};
            camera2.Update();
        }
        const qvV3 direction = camera2.GetChaseDirection();
        const float height = camera2.GetCameraHeight();
        camera2.SetTarget(nullptr);
        return std::make_pair(direction, height);
    };
    const auto slow = drive(32);
    const auto fast = drive(8);
    const float cosine = qv_V3_Dot(slow.first, fast.first);
    EXPECT_GT(cosine, std::cos(1.0f * 0.017453292f));
    EXPECT_NEAR(slow.second, fast.second, 0.02f);
}

}  // namespace chase_camera_test
