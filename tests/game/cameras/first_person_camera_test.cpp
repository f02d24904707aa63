// The bumper and in-car cameras: placement on the bumper and at the viewpoint, looking back, the pull
// towards the vehicle, the bumper's near plane, the in-car look round and the body hiding.
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "camera_grip_support.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/physics_LevelFaces.h"
#include "engine/physics/physics_TestSupport.h"
#include "game/cameras/CCamera.h"
#include "game/cameras/dollies/CBumperCameraDolly.h"
#include "game/cameras/dollies/CInCarCameraDolly.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"

namespace first_person_camera_test {

using camera_grip_test::InputRig;
using camera_grip_test::RaceDouble;
using camera_grip_test::TargetBase;
using camera_test::CameraLuaTest;
using camera_test::ViewsDouble;
using qv_clocks_test::FakeClock;

// The codes have to agree with the mapping text below: 36 is the J key, 37 is K and 48 is B.
// GAME_LOOK_FORWARD is bound to U but has no constant, as no test here presses it.
constexpr int kKeyLookLeft = 36, kKeyLookRight = 37, kKeyLookBack = 48;
constexpr const char* kLookMapping =
    "[GAME_LOOK_LEFT]\nPC_J\n[GAME_LOOK_RIGHT]\nPC_K\n[GAME_LOOK_FORWARD]\nPC_U\n[GAME_LOOK_BACK]\nPC_B\n";

// A car at (10, 0, 0) with the box (-1, 0, -2)-(1, 1.5, 2); it records what the cameras tell it.
class Car : public TargetBase {
public:
    // The matrix holds the axes in rows 0 to 2 and the position in row 3, which is also how the
    // expectations read the camera's matrix.
    Car() { matrix = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}}}; }
    void GetMatrix(qvM34* out) override { *out = matrix; }
    // Bounds are the minimum corner followed by the maximum corner, in the car's own space. The
    // bumper expectations come from this box: mid height is (0 + 1.5) / 2 = 0.75, the front is z =
    // 2 and the rear z = -2.
    void GetBounds(float out[6]) override {
        const float box[6] = {-1, 0, -2, 1, 1.5f, 2};
        std::memcpy(out, box, sizeof(box));
    }
    void GetPosition(qvV3* out) override { *out = qvV3{matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]}; }
    // With no viewpoint set this returns false and leaves the output untouched, which sends the
    // in-car camera to its fallback placement on the box.
    bool GetInCarPosition(qvV3* out) override {
        if (viewpoint) *out = *viewpoint;
        return viewpoint.has_value();
    }
    // Calls are appended and not merged, so a test can check their number and order as well as the
    // last value.
    void SetBodyVisible(bool visible) override { shown.push_back(visible); }
    void ApplyEjectView(QV::Lump* lump) override { ejectLump = lump; }
    void SetViewerPosition(const qvV3* position) override { viewer = *position; }

    qvM34 matrix;
    std::optional<qvV3> viewpoint;
    std::vector<bool> shown;
    QV::Lump* ejectLump = nullptr;
    qvV3 viewer{};
};

// The grip's bumper camera over a scripted level.
class Bumper : public CBumperCameraDolly2 {
public:
    explicit Bumper(ICamera* camera) : CBumperCameraDolly2(camera, 0, "bumper") {}
    // The query is recorded before the hit is decided, so it can be inspected after a miss too. A
    // hit fills in the fraction alone.
    bool QuerySurface(const qvV3& o, const qvV3& d, const QV::LumpRayFilter& filter, SurfaceHit* hit) override {
        clipFilter = filter;
        clipOrigin = o;
        clipDirection = d;
        if (!clipAt) return false;
        hit->fraction = *clipAt;
        return true;
    }
    // The box and matrix are ignored and every face is handed over, however far away it is. What a
    // test sees in the near plane is therefore the dolly's own judgement of the faces.
    void QueryNearFaces(const qvBox&, const qvM34&, qvFaceList* list) override {
        for (const qvFace& face : faces) qv_FaceList_Append(list, face);
    }
    // Fraction along the query at which the level is hit; empty means that nothing is in the way.
    std::optional<float> clipAt;
    QV::LumpRayFilter clipFilter{};
    qvV3 clipOrigin{}, clipDirection{};
    std::vector<qvFace> faces;
};

class FirstPerson : public CameraLuaTest {
protected:
    // The services point at members of this fixture, so they are good for one test's lifetime. The
    // near distance of 0.1 set here is the value the bumper tests expect as the camera's own.
    FirstPerson() {
        rig.Start();
        input.Initialise();
        InputRig::BindActions(input, {"GAME_LOOK_LEFT", "GAME_LOOK_RIGHT", "GAME_LOOK_FORWARD", "GAME_LOOK_BACK"}, kLookMapping);
        QV::Viewport::Description description;
        description.width = 1600;
        description.height = 900;
        description.camera = camera.GetLump();
        viewport.Setup(description);
        viewport.GetCamera()->SetNear(0.1f);
        views.viewport = &viewport;
        CameraServices services;
        services.race = &race;
        services.views = &views;
        services.input = &input;
        qv_Cameras_SetServices(services);
    }
    ~FirstPerson() override { rig.Stop(); }
    qvV3 Position() {
        const float* t = camera.GetLump()->localMatrix.m[3];
        return {t[0], t[1], t[2]};
    }
    qvV3 ZAxis() {
        const float* z = camera.GetLump()->localMatrix.m[2];
        return {z[0], z[1], z[2]};
    }
    float Near() { return viewport.GetCamera()->GetNear(); }
    static void ExpectNear(const qvV3& a, const qvV3& b, const char* what) {
        EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
        EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
        EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
    }
    // Builds a triangle in the plane of the given z. Swapping the last two corners reverses the
    // winding, and with it the side the face looks to.
    static qvFace Wall(float z, bool facingAway = false) {
        const qvV3 a{-5, -5, z}, b{5, -5, z}, c{0, 5, z};
        return facingAway ? qv_physics_test::TriangleFace(a, b, c) : qv_physics_test::TriangleFace(a, c, b);
    }

    InputRig rig;
    RaceDouble race;
    ViewsDouble views;
    QV::Viewport viewport;
    CInput input;
    CCamera camera;
    Car car;
};

// The nudge is -0.06 in z both ways, as the car is not turned: ahead it puts the camera inside the
// box at 1.94, looking back it puts it outside at -2.06.
TEST_F(FirstPerson, TheBumperCameraRidesOnTheBoxAndLooksBack) {
    Bumper bumper(&camera);
    bumper.SetCamera(&camera);
    bumper.SetTarget(&car);
    bumper.Update();
    // Front of the box at mid height, then 0.06 back along its own Z.
    ExpectNear(Position(), qvV3{10.0f, 0.75f, 2.0f - 0.06f}, "forward");
    ExpectNear(ZAxis(), qvV3{0, 0, 1}, "forward axis");

    InputRig::SetKey(kKeyLookBack, true);
    InputRig::Tick();
    bumper.Update();
    ExpectNear(ZAxis(), qvV3{0, 0, -1}, "turned round");
    ExpectNear(Position(), qvV3{10.0f, 0.75f, -2.0f - 0.06f}, "the rear, 0.06 along the backward Z");

    // While the replay is halted the bumper keeps looking ahead; the in-car fallback still turns round.
    race.phase = kCameraRacePhaseReplayHalted;
    // The look-back key is still held here, so the race phase is the only thing that has changed
    // since the last update.
    bumper.Update();
    ExpectNear(ZAxis(), qvV3{0, 0, 1}, "halted: forward");
    // The car has no viewpoint in this test, so the in-car camera takes the middle of the box's
    // rear face.
    CInCarCameraDolly inCar(0, "in_car");
    inCar.SetCamera(&camera);
    inCar.SetTarget(&car);
    inCar.Update();
    ExpectNear(ZAxis(), qvV3{0, 0, -1}, "in-car fallback: turned round");
    ExpectNear(Position(), qvV3{10.0f, 0.75f, -2.0f}, "in-car fallback: no nudge");
    InputRig::Release(kKeyLookBack);
}

TEST_F(FirstPerson, TheBumperCameraIsPulledTowardsTheCarByTheLevel) {
    Bumper bumper(&camera);
    bumper.SetCamera(&camera);
    bumper.SetTarget(&car);
    // The unclipped offset from the car is (0, 0.75, 1.94), so the query is (0, 0.7875, 2.037). A
    // hit at 0.5 is scaled by 0.9 to 0.45, which leaves the camera at about (10, 0.354, 0.917).
    bumper.clipAt = 0.5f;
    bumper.Update();
    // From the car's position along 1.05 x the way to the camera; held at 0.9 of the hit.
    const qvV3 d{0.0f, 0.75f * 1.05f, 1.94f * 1.05f};
    ExpectNear(bumper.clipDirection, d, "the query");
    EXPECT_EQ(bumper.clipFilter.ownerMask, 255u);
    EXPECT_EQ(bumper.clipFilter.mode, 3u);
    ExpectNear(Position(), qvV3{10.0f + d.x * 0.45f, d.y * 0.45f, d.z * 0.45f}, "pulled in");
}

TEST_F(FirstPerson, TheBumperNearPlaneFitsContactsAndBodies) {
    Bumper bumper(&camera);
    bumper.SetCamera(&camera);
    bumper.SetTarget(&car);
    bumper.Update();
    EXPECT_FLOAT_EQ(bumper.GetOwnNear(), 0.1f);
    const float z = Position().z;
    struct Case {
        const char* what;
        std::vector<qvFace> faces;
        float near;
    };
    // The cases run in order on one camera and the second relies on the first. The wall at 0.09
    // gives 0.0765 - 0.01 = 0.0665, and a wall facing the other way leaves that value alone. Only
    // an empty list brings back 0.1. At 0.03 the sum gives 0.0155, which is raised to 0.05.
    const Case cases[] = {
        {"a wall 0.09 ahead", {Wall(z + 0.09f)}, 0.09f * 0.85f - 0.01f},
        {"a wall facing along the view", {Wall(z + 0.09f, true)}, 0.09f * 0.85f - 0.01f},  // unchanged
        {"nothing: back to its own", {}, 0.1f},
        {"a wall facing along the view, from the own near", {Wall(z + 0.09f, true)}, 0.1f},
        {"a wall 0.03 ahead: never below 0.05", {Wall(z + 0.03f)}, 0.05f},
    };
    for (const Case& c : cases) {
        bumper.faces = c.faces;
        bumper.FitBumperNearPlane();
        EXPECT_NEAR(Near(), c.near, 1e-6f) << c.what;
    }

    // Bodies: a vehicle's is passed over, any other one lowers the near plane, to 0.05 at the least.
    struct Rig : qv_physics_test::PhysicsTest {
        // The physics fixture is used as a plain local object, so the abstract TestBody needs a
        // body, and the test has to call Start and Stop itself because the framework won't run
        // SetUp and TearDown for it.
        void TestBody() override {}
        void Start() { SetUp(); }
        void Stop() { TearDown(); }
        using PhysicsTest::BodyLump;
        using PhysicsTest::world;
    } physics;
    physics.Start();
    // The last case left a wall at 0.03, which would hold the near plane at 0.05 and hide the
    // effect of the bodies.
    bumper.faces.clear();
    const qvV3 at = Position();
    QV::Lump* vehicle = physics.BodyLump(1);
    // The owner type is what marks this body as a vehicle. At 0.53 ahead it is closer than the
    // crate placed next, yet the near plane stays at 0.1.
    vehicle->ownerType = 32;
    vehicle->SetPosition(qvV3{at.x, at.y, at.z + 0.53f});
    ASSERT_EQ(qv_Physics_AddToWorld(physics.world, vehicle, nullptr, nullptr, 0), 0);
    bumper.FitBumperNearPlane();
    EXPECT_FLOAT_EQ(Near(), 0.1f);
    QV::Lump* crate = physics.BodyLump(2);
    // The expected values fit a body that reaches 0.5 from its centre: 0.58 ahead leaves a gap of
    // 0.08, used without the 0.85 scale of the walls. At 0.52 the gap is 0.02 and the lower limit
    // of 0.05 applies.
    crate->SetPosition(qvV3{at.x, at.y, at.z + 0.58f});
    ASSERT_EQ(qv_Physics_AddToWorld(physics.world, crate, nullptr, nullptr, 0), 0);
    bumper.FitBumperNearPlane();
    EXPECT_NEAR(Near(), 0.08f, 1e-5f);
    crate->SetPosition(qvV3{at.x, at.y, at.z + 0.52f});
    bumper.FitBumperNearPlane();
    EXPECT_FLOAT_EQ(Near(), 0.05f);
    physics.Stop();
}

TEST_F(FirstPerson, TheInCarCameraSitsAtTheViewpointAndLooksRound) {
    car.viewpoint = qvV3{0.3f, 1.1f, 0.2f};
    qv_M34_SetRotateY(&car.matrix, 90.0f);
    // Written after the rotation, so the expected position counts from x = 10 whatever the
    // rotation call does to the last row.
    car.matrix.m[3][0] = 10.0f;
    CInCarCameraDolly inCar(0, "in_car");
    inCar.SetCamera(&camera);
    inCar.SetTarget(&car);
    // A value other than 0.1, so that the check below shows the update itself setting the near
    // plane.
    viewport.GetCamera()->SetNear(1.0f);
    qv_Time_ResetClocks();
    FakeClock::Advance(30);
    qv_Time_UpdateFrameClock();
    inCar.Update();
    // The viewpoint turned with the car: (0.3, 1.1, 0.2) turned a quarter about Y is (0.2, 1.1, -0.3).
    ExpectNear(Position(), qvV3{10.2f, 1.1f, -0.3f}, "viewpoint");
    EXPECT_FLOAT_EQ(Near(), 0.1f);
    EXPECT_EQ(car.ejectLump, camera.GetLump());
    ExpectNear(car.viewer, Position(), "viewer position");
    EXPECT_EQ(inCar.GetLookAngle(), 0.0f);

    // Full right: the look approaches 90 over the turn time (0.05 s) in steps of the frame (0.03 s).
    InputRig::SetKey(kKeyLookRight, true);
    InputRig::Tick();
    // The step is read from the clock, and must lie above 0 and within the turn time for the blend
    // below to hold. The clock isn't advanced again, so the later updates use the same step.
    const float dt = std::fabs(qv_Time_GetFrameDelta());
    ASSERT_GT(dt, 0.0f);
    ASSERT_LE(dt, 0.05f);
    inCar.Update();
    // With a step of 0.03 the first update gives 0.03 * 90 / 0.05 = 54, and the second (0.02 * 54
    // + 0.03 * 90) / 0.05 = 75.6.
    const float first = dt * 90.0f / 0.05f;
    EXPECT_NEAR(inCar.GetLookAngle(), first, 1e-3f);
    inCar.Update();
    EXPECT_NEAR(inCar.GetLookAngle(), ((0.05f - dt) * first + dt * 90.0f) / 0.05f, 1e-3f);
    InputRig::Release(kKeyLookRight);
    // Left and right together: centred, the look returns towards 0.
    InputRig::SetKey(kKeyLookLeft, true);
    InputRig::SetKey(kKeyLookRight, true);
    InputRig::Tick();
    const float before = inCar.GetLookAngle();
    inCar.Update();
    EXPECT_LT(inCar.GetLookAngle(), before);
    InputRig::Release(kKeyLookLeft);
    InputRig::Release(kKeyLookRight);
}

// With a turn time of zero the blend would divide by zero, so the look has to reach the full 90 in
// a single update, with no dependence on the frame step.
TEST_F(FirstPerson, ATurnTimeOfZeroSnapsTheInCarLookToTheStick) {
    // The game parameters register with the game's script context.
    PropertyClassRegistry_Reset();
    QV::CLua lua;
    QV::CXMLScriptContext context(&lua);
    qv_Lua_SetGameScriptContext(&context);
    CGameParameters parameters;
    parameters.CameraTurnTime = 0.0f;
    GameParameters_PublishForRace(&parameters);
    car.viewpoint = qvV3{0.3f, 1.1f, 0.2f};
    CInCarCameraDolly inCar(0, "in_car");
    inCar.SetCamera(&camera);
    inCar.SetTarget(&car);
    InputRig::SetKey(kKeyLookRight, true);
    InputRig::Tick();
    inCar.Update();
    InputRig::Release(kKeyLookRight);
    // The parameters and the script context are locals, so both global pointers are cleared before
    // they go out of scope. The checks follow, reading only the dolly and the camera.
    GameParameters_PublishForRace(nullptr);
    qv_Lua_SetGameScriptContext(nullptr);
    EXPECT_FLOAT_EQ(inCar.GetLookAngle(), 90.0f);
    EXPECT_NEAR(camera.GetLump()->localMatrix.m[2][0], 1.0f, 1e-5f) << "looking right along +X";
}

TEST_F(FirstPerson, TheBodyIsHiddenOnlyWhileTheRaceRuns) {
    Bumper bumper(&camera);
    CInCarCameraDolly inCar(0, "in_car");
    // Both cameras go through the same sequence by way of the shared mount interface. The cars are
    // made afresh on each pass, so their records start empty.
    for (ICameraMount* mount : std::initializer_list<ICameraMount*>{&bumper, &inCar}) {
        Car target;
        mount->SetCamera(&camera);
        mount->SetTarget(&target);
        EXPECT_TRUE(target.shown.empty()) << "visible until the intro ends";
        mount->OnIntroEnd();
        EXPECT_EQ(target.shown, (std::vector<bool>{false}));
        Car next;
        // Once the intro has ended, a newly set target is hidden straight away, without another
        // OnIntroEnd.
        mount->SetTarget(&next);
        EXPECT_EQ(next.shown, (std::vector<bool>{false}));
        mount->Deactivate();
        EXPECT_EQ(next.shown, (std::vector<bool>{false, true}));
        // Shows the body a second time, hence the repeated true, and also puts the mount back in
        // its intro state, so the next target is told nothing.
        mount->OnIntroStart();
        EXPECT_EQ(next.shown, (std::vector<bool>{false, true, true}));
        Car later;
        mount->SetTarget(&later);
        EXPECT_TRUE(later.shown.empty()) << "the intro shows the body again";
        // The mounts outlive the cars of this pass, so the target is dropped before the cars are
        // destroyed.
        mount->SetTarget(nullptr);
    }
}

}  // namespace first_person_camera_test
