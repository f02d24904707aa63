// The complicated wheels' per-frame pose of four double-wishbone wheels (CComplicatedWheels::PoseWheel after
// each wheel's PreStep: the hub offset, the rate limit, the wishbone solve and the three part lumps posed),
// against a plain reference doing the same arithmetic into plain matrices, with no lumps, parts or records
// around it; and, as the engine-side transform update a ray-cast vehicle does per wheel, Bullet's
// btRaycastVehicle::updateWheelTransform for four wheels. 10000 frames, the hubs' rest heights swept over
// the travel so that every frame solves anew.
//
// The goal is that the wishbone pose stays within about twice Bullet's per-wheel transform update.
// Checks: the engine's and the reference's last hub poses agree (x, y and the hub's angle), every engine
// frame solved; Bullet's wheel centres are finite and hang below their connection points.
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/object/VehicleCreateInfo.h"
#include "game/vehicles/car/VehicleShared.h"
#include "qv_BenchCheck.h"
#include "qv_BenchVehicles.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <btBulletDynamicsCommon.h>
#endif

namespace {

constexpr int kWheels = 4;
constexpr int kFrames = 10000;
// The engine gets this limit through PoseWheel and the reference clamps with it, so both must use
// the same value.
constexpr float kMaxCompression = 0.5f;
constexpr float kDegreesPerRadian = 57.29578f;

// The hub's rest height of a frame: swept between 0.30 and 0.40 (the travel the wishbone reaches).
float RestHeight(int frame, int wheel) { return 0.30f + 0.001f * static_cast<float>((frame * 7 + wheel * 13) % 100); }

// One left-hand double wishbone: hub joints 0.15 above and below the wheel centre, arms of 0.3 and 0.35.
struct Geometry {
    qvV3 upperA{0.0f, 0.0f, 0.0f}, upperB{-0.3f, 0.0f, 0.0f};
    qvV3 lowerA{0.0f, 0.0f, 0.0f}, lowerB{-0.35f, 0.0f, 0.0f};
    // At a rest height of 0.30 both arms lie level: the hub joints are at (-0.8, 0.45) and (-0.8,
    // 0.15), exactly 0.3 and 0.35 from their mounts, so that height needs no sideways correction.
    // Changing one of these numbers alone tilts the whole sweep and can take it out of the arms'
    // reach.
    qvV3 upperMount{-0.5f, 0.45f, 0.0f};
    qvV3 lowerMount{-0.45f, 0.15f, 0.0f};
    // p1 is the upper hub joint, p2 the lower one and p3 the wheel centre. PlainSolve relies on p3
    // lying on the line between the other two.
    qvV3 p1{0.0f, 0.15f, 0.0f}, p2{0.0f, -0.15f, 0.0f}, p3{0.0f, 0.0f, 0.0f};
    float hubX = -0.8f;
    float hubZ = 1.2f;
};

// ---- Engine -------------------------------------------------------------------------------------------

struct EngineWheels {
    std::unique_ptr<QV::Lump> model = std::make_unique<QV::Lump>("car");
    std::unique_ptr<CVehicle> vehicle;
    CComplicatedWheels* wheels = nullptr;
    std::vector<std::unique_ptr<CVehiclePart>> parts;

    EngineWheels() {
        vehicle = BenchVehicle_Make(model.get());
        wheels = BenchVehicle_AddComplicatedWheels(vehicle.get());
        // All four wheels share this one left-hand geometry, so they differ only in the rest
        // height each gets per frame.
        const Geometry g;
        for (int n = 0; n < kWheels; ++n) {
            wheels->AssignWishboneUpper(n, Part("upper"), g.upperA, g.upperB);
            wheels->AssignWishboneLower(n, Part("lower"), g.lowerA, g.lowerB);
            wheels->AssignWishboneMountUpper(n, Part("upper mount"), g.upperMount);
            wheels->AssignWishboneMountLower(n, Part("lower mount"), g.lowerMount);
            CVehiclePart* hub = Part("hub");
            // Row 3 of the matrix is the translation. It is filled in before hubRest copies the
            // matrix below, otherwise the rest pose would lack the hub's x and z.
            hub->lump->localMatrix.m[3][0] = g.hubX;
            hub->lump->localMatrix.m[3][2] = g.hubZ;
            wheels->AssignWishboneHub(n, hub, g.p1, g.p2, g.p3);
            CComplicatedWheel* wheel = wheels->GetWheel(n);
            wheel->hubLump = hub->lump;
            wheel->wheelLump = hub->lump;
            wheel->hubRest = hub->lump->localMatrix;
            wheel->hubPreStep = wheel->hubRest;
        }
    }
    ~EngineWheels() {
        // Teardown runs from the users to the used: the attachments were given the parts, the
        // parts hold the address of the vehicle's structure, and the vehicle was made on the
        // model. Another order would leave pointers to destroyed objects during the later steps.
        vehicle->GetRig().DeleteAttachments();
        parts.clear();
        vehicle.reset();
        model.reset();
    }
    // The vector owns the parts through unique_ptr, so the returned pointer stays valid when later
    // calls make the vector grow. The lump is hung under the model.
    CVehiclePart* Part(const char* name) {
        parts.push_back(std::make_unique<CVehiclePart>(name, nullptr, &vehicle->structure));
        auto* lump = new QV::Lump(name);
        model->AppendChild(lump);
        parts.back()->lump = lump;
        qv_M34_SetIdentity(&parts.back()->carMatrix);
        qv_M34_SetIdentity(&parts.back()->freeMatrix);
        return parts.back().get();
    }
    // One frame; the number of wheels whose wishbone did not solve.
    int Frame(int frame) {
        int failed = 0;
        for (int n = 0; n < kWheels; ++n) {
            CComplicatedWheel* wheel = wheels->FindWheel(n);
            // The new height has to be in place before PreStep and PoseWheel run, and the solved
            // flag is read only after both.
            wheel->hubRestPosition.y = RestHeight(frame, n);
            wheel->PreStep();
            wheels->PoseWheel(wheel, 0.0f, 0.0f, kMaxCompression, 100.0f, 0.0f, 0.0f, false);
            failed += wheel->wishbone.solved ? 0 : 1;
        }
        return failed;
    }
};

// ---- Plain reference ----------------------------------------------------------------------------------

struct PlainPose {
    float hub[4][3];  // rotation about z and translation, as rows
    float upper[4][3];
    float lower[4][3];
    float hubX, hubY, hubAngle;
};

// Writes four rows for row vectors, with the translation in the last. The first row is (cos, sin,
// 0), so the angle can be read back as atan2(m[0][1], m[0][0]), which is how the engine's hub is
// checked.
void PlainPlace(float (*m)[3], float degrees, float x, float y, float z) {
    const float r = degrees / kDegreesPerRadian;
    const float c = std::cos(r);
    const float s = std::sin(r);
    m[0][0] = c, m[0][1] = s, m[0][2] = 0.0f;
    m[1][0] = -s, m[1][1] = c, m[1][2] = 0.0f;
    m[2][0] = 0.0f, m[2][1] = 0.0f, m[2][2] = 1.0f;
    m[3][0] = x, m[3][1] = y, m[3][2] = z;
}

// The same pose in plain arithmetic: the offset within the compression, then the two-circle solve with its
// corrections. False when it does not solve.
bool PlainSolve(const Geometry& g, float rest, PlainPose* out) {
    // The sweep runs from 0.30 to 0.399, so neither bound is reached in this benchmark.
    const float h = std::fmin(std::fmax(rest, 0.0f), kMaxCompression);
    // The solve is planar, in x and y only. Here rd, from wheel centre to lower joint, is 0.15;
    // rs, between the two joints, is 0.3; the arm lengths lu and ll are 0.3 and 0.35.
    const float rd = std::hypot(g.p3.x - g.p2.x, g.p3.y - g.p2.y);
    const float rs = std::hypot(g.p1.x - g.p2.x, g.p1.y - g.p2.y);
    const float lu = std::hypot(g.upperA.x - g.upperB.x, g.upperA.y - g.upperB.y);
    const float ll = std::hypot(g.lowerA.x - g.lowerB.x, g.lowerA.y - g.lowerB.y);
    // Only the hub's x is free to move in the corrections; its height h stays as given.
    float gx = g.hubX;
    float j1x = 0.0f, j1y = 0.0f, j2x = 0.0f, j2y = 0.0f;
    for (int corrections = 0;; ++corrections) {
        const float dx = g.lowerMount.x - gx;
        const float dy = g.lowerMount.y - h;
        const float d = std::sqrt(dx * dx + dy * dy);
        // The lower joint lies where a circle of radius rd around the wheel centre meets one of
        // radius ll around the lower mount. They meet only while d is between 0.2 and 0.5 here.
        // The test for zero also protects the divisions by d when both radii are equal.
        if (d > rd + ll || d < std::fabs(rd - ll) || d == 0.0f) return false;
        // a is the distance from the wheel centre to the line through both crossings, q half the
        // distance between them. For h = 0.30, d is about 0.381, a 0.059 and q 0.138, which gives
        // crossings at (-0.8, 0.15) and about (-0.69, 0.40). The fmax keeps rounding from putting
        // a negative number under the root when the circles just touch.
        const float a = (rd * rd - ll * ll + d * d) / (2.0f * d);
        const float q = std::sqrt(std::fmax(rd * rd - a * a, 0.0f));
        const float mx = gx + a * dx / d;
        const float my = h + a * dy / d;
        const float ax = mx + q * dy / d, ay = my - q * dx / d;
        const float bx = mx - q * dy / d, by = my + q * dx / d;
        // The lower of the two crossings is the one wanted; in the example that is (-0.8, 0.15).
        if (ay <= by) j2x = ax, j2y = ay;
        else j2x = bx, j2y = by;
        // The upper joint is found by extending the line from the lower joint through the wheel
        // centre by rs / rd, which is 2 here: from y 0.15 through 0.30 to 0.45.
        j1x = j2x + (gx - j2x) * rs / rd;
        j1y = j2y + (h - j2y) * rs / rd;
        // Positive when the upper joint is nearer to its mount than the arm is long.
        const float err = lu - std::hypot(j1x - g.upperMount.x, j1y - g.upperMount.y);
        if (std::fabs(err) < 0.001f) break;
        // Eight corrections are allowed; if the ninth solve is still out of tolerance, the pose
        // counts as unsolved.
        if (corrections == 8) return false;
        // Moves the hub sideways by the error times rd / rs, so an error of 0.01 moves it 0.005.
        // The comparison finds the side the mount is on, so that a positive error moves the hub
        // away from it.
        gx += g.lowerMount.x > j2x ? -rd * err / rs : rd * err / rs;
    }
    // Folds an angle by half a turn into the range from -90 to 90, so an arm pointing the other
    // way still gets its slope: 170 becomes -10. One fold is enough because atan2 stays within
    // half a turn either way.
    const auto wrap = [](float deg) { return deg > 90.0f ? deg - 180.0f : deg < -90.0f ? deg + 180.0f : deg; };
    // The height difference between the arm's own ends is taken off first. Both ends are at y 0
    // here, so the angle is simply the slope from joint to mount.
    const float upper = wrap(std::atan2(g.upperMount.y - j1y - (g.upperA.y - g.upperB.y), g.upperMount.x - j1x) * kDegreesPerRadian);
    const float lower = wrap(std::atan2(g.lowerMount.y - j2y - (g.lowerA.y - g.lowerB.y), g.lowerMount.x - j2x) * kDegreesPerRadian);
    // The line from the lower to the upper joint points straight up, at 90 degrees, when the hub
    // is upright, so 90 is subtracted to make that pose 0. A hub tipped beyond the horizontal is
    // rejected instead of folded.
    const float hub = std::atan2(j1y - j2y, j1x - j2x - (g.p1.x - g.p2.x)) * kDegreesPerRadian - 90.0f;
    if (hub > 90.0f || hub < -90.0f) return false;
    // Subtracting the A end puts that end on the mount; it is the arm's origin here, so the
    // rotation does not shift it.
    PlainPlace(out->upper, upper, g.upperMount.x - g.upperA.x, g.upperMount.y - g.upperA.y, g.upperMount.z - g.upperA.z);
    PlainPlace(out->lower, lower, g.lowerMount.x - g.lowerA.x, g.lowerMount.y - g.lowerA.y, g.lowerMount.z - g.lowerA.z);
    PlainPlace(out->hub, hub, gx - g.p3.x, h - g.p3.y, g.hubZ);
    out->hubX = gx - g.p3.x;
    out->hubY = h - g.p3.y;
    out->hubAngle = hub;
    return true;
}

// The last frame's pose of each wheel, worked out once by the reference, which both sides are checked with.
struct Expected {
    PlainPose pose[kWheels];
    Expected() {
        const Geometry g;
        for (int n = 0; n < kWheels; ++n) {
            // PlainSolve leaves the pose unwritten when it fails, so a failure is reported here,
            // before a check can read it. The last frame is 9999, which gives wheels 0 to 3 the
            // heights 0.393, 0.306, 0.319 and 0.332.
            if (!PlainSolve(g, RestHeight(kFrames - 1, n), &pose[n])) qv_bench::Mismatch(__FILE__, __LINE__, "no pose");
        }
    }
};

void CheckHub(const char* side, int n, float x, float y, float angle, const PlainPose& expected) {
    const std::string where = std::string(side) + " wheel " + std::to_string(n);
    // The tolerances follow from the solve: x comes from corrections that stop at an error below
    // 0.001, while y is only the clamped rest height and so must agree far more closely.
    QV_BENCH_CHECK(std::fabs(x - expected.hubX) < 1e-3f, where + ": hub x " + std::to_string(x));
    QV_BENCH_CHECK(std::fabs(y - expected.hubY) < 1e-5f, where + ": hub y " + std::to_string(y));
    QV_BENCH_CHECK(std::fabs(angle - expected.hubAngle) < 0.1f, where + ": hub angle " + std::to_string(angle));
}

void BM_WheelPose_Engine(benchmark::State& state) {
    // The engine side needs the game's script context: every car-structure part is a scripted parameter object.
    BenchVehicleModule module(BenchVehicleScripts::kGameContext);
    const Expected expected;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration builds its own car and later destroys it with the timer stopped, so no
        // pose carries over from the run before and only the frames are timed.
        auto engine = std::make_unique<EngineWheels>();
        state.ResumeTiming();
        int failed = 0;
        for (int f = 0; f < kFrames; ++f) failed += engine->Frame(f);
        state.PauseTiming();
        // Counts over all frames and wheels, since the pose comparison below sees only the last
        // frame.
        QV_BENCH_CHECK(failed == 0, "wishbone solves failed: " + std::to_string(failed));
        for (int n = 0; n < kWheels; ++n) {
            const qvM34& m = engine->wheels->FindWheel(n)->hubLump->localMatrix;
            const float angle = std::atan2(m.m[0][1], m.m[0][0]) * kDegreesPerRadian;
            CheckHub("engine", n, m.m[3][0], m.m[3][1], angle, expected.pose[n]);
        }
        engine.reset();
        // The timer has to be running again before the next iteration pauses it.
        state.ResumeTiming();
    }
    state.counters["wheel_frames"] = kWheels * kFrames;
}
// The iteration count is fixed because the car's set-up is not timed: a count chosen from the
// measured time alone would not take its cost into account.
BENCHMARK(BM_WheelPose_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WheelPose_Plain(benchmark::State& state) {
    const Expected expected;
    const Geometry g;
    for (auto _ : state) {
        PlainPose poses[kWheels];
        int failed = 0;
        for (int f = 0; f < kFrames; ++f) {
            // A failed solve would keep the pose of an earlier frame, which is why failures are
            // counted as well as poses compared.
            for (int n = 0; n < kWheels; ++n) failed += PlainSolve(g, RestHeight(f, n), &poses[n]) ? 0 : 1;
            // Makes every frame's poses count as used; otherwise the compiler could drop the work
            // of all but the last.
            benchmark::DoNotOptimize(poses);
        }
        state.PauseTiming();
        QV_BENCH_CHECK(failed == 0, "plain solves failed: " + std::to_string(failed));
        for (int n = 0; n < kWheels; ++n) {
            // The expected poses come from the same function, so this confirms that the loop ended
            // on the last frame's heights; the independent comparison is the engine's.
            CheckHub("plain", n, poses[n].hub[3][0], poses[n].hub[3][1], poses[n].hubAngle, expected.pose[n]);
        }
        state.ResumeTiming();
    }
    state.counters["wheel_frames"] = kWheels * kFrames;
}
BENCHMARK(BM_WheelPose_Plain)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Bullet --------------------------------------------------------------------------------------------

#ifdef QV_HAVE_BULLET

struct BulletCar {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // The world keeps pointers to the four objects above, so they are declared first and destroyed
    // after it.
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btDefaultVehicleRaycaster raycaster{&world};
    btStaticPlaneShape floorShape{btVector3(0, 1, 0), 0.0f};
    std::unique_ptr<btRigidBody> floor;
    btBoxShape chassisShape{btVector3(1.1f, 0.7f, 2.4f)};
    std::unique_ptr<btDefaultMotionState> motion;
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btRaycastVehicle> car;
    btRaycastVehicle::btVehicleTuning tuning;

    BulletCar() {
        // A mass of 0 makes the floor a static body; its plane is y = 0.
        btRigidBody::btRigidBodyConstructionInfo floor_info(0.0f, nullptr, &floorShape);
        floor = std::make_unique<btRigidBody>(floor_info);
        world.addRigidBody(floor.get());
        btTransform start;
        start.setIdentity();
        // The box is 0.7 high on each side of its centre, so its underside starts 0.2 above the
        // floor. The wheels connect at y 0.6, and a rest length of 0.3 plus a radius of 0.3
        // reaches just down to the floor.
        start.setOrigin(btVector3(0.0f, 0.9f, 0.0f));
        btVector3 inertia(0, 0, 0);
        chassisShape.calculateLocalInertia(1250.0f, inertia);
        motion = std::make_unique<btDefaultMotionState>(start);
        btRigidBody::btRigidBodyConstructionInfo info(1250.0f, motion.get(), &chassisShape, inertia);
        body = std::make_unique<btRigidBody>(info);
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body.get());
        car = std::make_unique<btRaycastVehicle>(tuning, body.get(), &raycaster);
        // Right is x, up is y and forward is z, which fits the wheel places below: the first two,
        // at z = 2, are the front wheels.
        car->setCoordinateSystem(0, 1, 2);
        const float places[4][2] = {{-1, 2}, {1, 2}, {-1, -2}, {1, -2}};
        for (int w = 0; w < kWheels; ++w) {
            car->addWheel(btVector3(places[w][0], -0.3f, places[w][1]), btVector3(0, -1, 0), btVector3(-1, 0, 0), 0.3f,
                          0.3f, tuning, w < 2);
        }
        // The rays are cast through the broadphase, so its boxes are brought up to date first. The
        // world is never stepped, so the car stays where it was placed.
        world.updateAabbs();
        car->updateVehicle(0.02f);  // the ray casts that the transforms read
    }
    ~BulletCar() {
        // The bodies are declared after the world and so are destroyed before it; they must leave
        // it here, or it would be destroyed while still listing them.
        world.removeRigidBody(body.get());
        world.removeRigidBody(floor.get());
    }
};

void BM_WheelPose_BulletWheelTransform(benchmark::State& state) {
    auto bullet = std::make_unique<BulletCar>();
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            // Only wheel 0 steers, by 0 to 0.099 radians, so its rotation changes from frame to
            // frame.
            bullet->car->setSteeringValue(0.001f * static_cast<float>(f % 100), 0);
            // This casts no rays: the suspension lengths are those found once in the constructor,
            // so only the transform update is timed.
            for (int w = 0; w < kWheels; ++w) bullet->car->updateWheelTransform(w, true);
        }
        state.PauseTiming();
        for (int w = 0; w < kWheels; ++w) {
            const btWheelInfo& wheel = bullet->car->getWheelInfo(w);
            const btVector3& centre = wheel.m_worldTransform.getOrigin();
            QV_BENCH_CHECK(std::isfinite(centre.x()) && std::isfinite(centre.y()) && std::isfinite(centre.z()),
                           "a Bullet wheel centre is not finite");
            // The centre is the hard point moved along the downward wheel direction by the
            // suspension length, so it must come out lower.
            QV_BENCH_CHECK(centre.y() < wheel.m_raycastInfo.m_hardPointWS.y(), "a Bullet wheel hangs above its hard point");
        }
        state.ResumeTiming();
    }
    state.counters["wheel_frames"] = kWheels * kFrames;
}
BENCHMARK(BM_WheelPose_BulletWheelTransform)->Unit(benchmark::kMillisecond)->Iterations(3);

#endif

}  // namespace

BENCHMARK_MAIN();
