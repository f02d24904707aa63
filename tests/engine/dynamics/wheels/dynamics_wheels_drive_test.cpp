// A rig with a wheels attachment driving on a flat level of the real physics world: the controls it
// publishes after a full-throttle start, and the determinism of a 500-step drive (the same per-step
// hashes in two processes, and the hashes committed for this compiler).
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dynamics_WheelsSupport.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/physics/scenes/physics_Scenes.h"
#include "tests/support/child_process.h"

namespace {

using qv_wheels_test::WheelsTest;

constexpr int kDriveSteps = 500;
// The hashes of the drive, one line per step, as the build that committed them computed them.
constexpr const char* kGoldenFile = QV_DYNAMICS_GOLDEN_DIR "/wheels_drive_hashes.txt";
// Passes the first process's hashes to the second.
constexpr const char* kParentHashes = "QV_WHEELS_PARENT_HASHES";

std::uint32_t Fnv1(std::uint32_t hash, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) hash = (hash * 16777619u) ^ bytes[i];
    return hash;
}

class WheelsDriveTest : public WheelsTest {
protected:
    void SetUp() override {
        WheelsTest::SetUp();
        ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
        qv_Physics_SetKillHeight(-100.0f);
    }
    void TearDown() override {
        if (car) {
            qv_Physics_RemoveAllForces(car);
            qv_Physics_FreeRequests(car);
        }
        rigs.clear();  // the vehicle and the rig's body go before the level
        scene.Clear();
        qv_Physics_ShutdownRequestPools();
        WheelsTest::TearDown();
    }

    // The rig standing near one end of a 300 m square floor, its wheels on the ground, under gravity.
    qvDynWheelsAttachment* CarOnFloor() {
        scene.MakeLevel(qv_scene::SceneFloor(30, 10.0f));
        car = ModelLump(qv_wheels_test::kWheelsCarBox);
        car->SetMatrix(qv_scene::SceneAt({0.0f, 0.05f, -140.0f}));
        qvDynWheelsAttachment* wheels = MakeRig("", car);
        qvPhysicsObject* body = rig->GetBody();
        body->worldMatrix = car->localMatrix;
        body->centreOfMass.x = 0.0f;
        qv_Lump_SetCollisionCacheRoot(car, scene.level);
        qv_Physics_AddAcceleration(car, {0.0f, -qv_scene::kSceneGravity, 0.0f});
        return wheels;
    }

    // The driver of the determinism drive: away at full throttle, a long left turn, then braking with
    // the hand brake pulled at the end.
    void Drive(int step) {
        SetControl("THROTTLE", step < 100 ? 1.0f : step < 250 ? 0.5f : 0.0f);
        SetControl("LEFT", step >= 100 && step < 250 ? 1.0f : 0.0f);
        SetControl("BRAKE", step >= 250 ? 1.0f : 0.0f);
        SetControl("HAND_BRAKE", step >= 400 ? 1.0f : 0.0f);
    }

    // One hash per step of the whole drive: the body's state and the rig's replay record.
    std::vector<std::uint32_t> DriveHashes() {
        qvDynWheelsAttachment* wheels = CarOnFloor();
        // Keyboard steering that turns the wheels at 1.5 to 0.5 a second, the slower at 30 m/s.
        qvDynVehicleSetup& setup = *wheels->GetVehicle()->setup;
        setup.Set(kQvVpSteerSpeed1, 1.5f);
        setup.Set(kQvVpSteerSpeed2, 0.5f);
        setup.Set(kQvVpSteerSpeedVel, 30.0f);
        setup.Set(kQvVpSteerCentreMultiplier, 1.0f);
        std::vector<std::uint32_t> hashes;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(qv_DynRigs_RecordSize(rig)));
        for (int step = 0; step < kDriveSteps; ++step) {
            Drive(step);
            qv_scene::Scene::Step();
            qv_DynRigs_WriteRecord(rig, record.data());
            const std::uint32_t state = qv_Physics_GetStateHash(rig->GetBody(), 2166136261u);
            hashes.push_back(Fnv1(state, record.data(), record.size()));
        }
        return hashes;
    }

    static std::string Text(const std::vector<std::uint32_t>& hashes) {
        std::string text;
        char line[16];
        for (std::uint32_t hash : hashes) {
            std::snprintf(line, sizeof line, "%08" PRIx32 "\n", hash);
            text += line;
        }
        return text;
    }
    static std::vector<std::uint32_t> Parse(const std::string& text) {
        std::vector<std::uint32_t> hashes;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) hashes.push_back(static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 16)));
        }
        return hashes;
    }
    // The first step whose hashes differ (-1 when none), so that a failure says where the drives part.
    static int FirstDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (a[i] != b[i]) return static_cast<int>(i);
        }
        return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
    }

    QV::Lump* car = nullptr;
    qv_scene::Scene scene;
};

TEST_F(WheelsDriveTest, FullThrottleDrivesTheCarAwayOnAllFourWheels) {
    CarOnFloor();
    const qvDynVehicle* v = static_cast<qvDynWheelsAttachment*>(rig->GetAttachments().front())->GetVehicle();
    SetControl("THROTTLE", 1.0f);
    float rotation[4] = {};
    float turned[4] = {};  // degrees turned forwards, unwrapped
    const char* names[4] = {"WHEEL_ROTATION_FL", "WHEEL_ROTATION_FR", "WHEEL_ROTATION_RL", "WHEEL_ROTATION_RR"};
    for (int step = 0; step < 100; ++step) {
        qv_scene::Scene::Step();
        for (int i = 0; i < 4; ++i) {
            const float now = Control(names[i]);
            float delta = now - rotation[i];
            if (delta < -180.0f) delta += 360.0f;
            turned[i] += delta;
            rotation[i] = now;
        }
    }
    qvV3 forward;
    qv_DynVehicle_ToBody(v, &forward, rig->GetBody()->velocity);
    EXPECT_GT(forward.z, 1.0f);
    EXPECT_EQ(IntControl("NUM_WHEELS_ON_GROUND"), 4);
    EXPECT_GE(IntControl("GEAR"), 1);
    for (int i = 0; i < 4; ++i) EXPECT_GT(turned[i], 360.0f) << names[i] << " turns forwards";
    EXPECT_GT(Control("ENGINE_REVS"), 0.0f);
    EXPECT_FLOAT_EQ(Control("WIND_SPEED"), qv_V3_Length(rig->GetBody()->velocity) * 2.23694f);
    EXPECT_GT(qv_scene::ScenePosition(rig->GetBody()).z, -140.0f) << "it moved forwards";
    EXPECT_NEAR(qv_scene::ScenePosition(rig->GetBody()).x, 0.0f, 0.5f) << "straight ahead";
}

TEST_F(WheelsDriveTest, TwoProcessesDriveTheSameSteps) {
    const std::vector<std::uint32_t> mine = DriveHashes();
    ASSERT_EQ(mine.size(), static_cast<std::size_t>(kDriveSteps));
    // The second run starts the test program afresh; it finds the first run's hashes in its environment.
    const bool first = std::getenv(kParentHashes) == nullptr;
    if (first) setenv(kParentHashes, Text(mine).c_str(), 1);
    QV_RUN_IN_FRESH_PROCESS({
        const std::vector<std::uint32_t> parent = Parse(std::getenv(kParentHashes));
        QV_CHILD_CHECK(FirstDifference(parent, mine) == -1) << "the drives part at step " << FirstDifference(parent, mine);
    });
    if (first) unsetenv(kParentHashes);
}

TEST_F(WheelsDriveTest, TheDriveMatchesTheCommittedHashes) {
    const std::vector<std::uint32_t> mine = DriveHashes();
    if (std::getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream(kGoldenFile) << Text(mine);
        GTEST_SKIP() << "wrote " << kGoldenFile;
    }
    std::ifstream file(kGoldenFile);
    ASSERT_TRUE(file) << kGoldenFile;
    std::stringstream text;
    text << file.rdbuf();
    const std::vector<std::uint32_t> golden = Parse(text.str());
    EXPECT_EQ(FirstDifference(golden, mine), -1) << "the drive parts from the committed one at this step";
}

TEST_F(WheelsDriveTest, ASlidingSimpleTyreCarTurnsTowardsItsSlideAngleByADegreeAStepAtMost) {
    qvDynWheelsAttachment* wheels = CarOnFloor();
    qvDynVehicle* v = wheels->GetVehicle();
    v->flags |= kQvVehSimpleTyres;
    qvDynVehicleSetup& setup = *v->setup;
    setup.Set(kQvVpSTPowerSlideCentripetalAcc, 12.0f);
    setup.Set(kQvVpSTDefaultSlideAngle, 30.0f);
    setup.Set(kQvVpSTMinSlideAngle, 5.0f);
    setup.Set(kQvVpSTMaxSlideAngle, 60.0f);
    setup.Set(kQvVpSTPowerSlideTurnSpeed, 1.0f);
    SetControl("THROTTLE", 1.0f);
    for (int step = 0; step < 60; ++step) qv_scene::Scene::Step();
    ASSERT_GT(rig->GetBody()->velocity.z, 12.0f);
    // The slide starts with the hand brake and a step of steering, then runs on its own.
    SetControl("HAND_BRAKE", 1.0f);
    SetControl("RIGHT", 1.0f);
    qv_scene::Scene::Step();
    ASSERT_TRUE(v->powerSlide);
    SetControl("RIGHT", 0.0f);
    std::vector<float> angles;
    for (int step = 0; step < 40 && v->powerSlide; ++step) {
        qv_scene::Scene::Step();
        // The angle the slide holds: between the nose and the way the car moves (velocity to the left of
        // the nose in a slide to the right).
        qvV3 local;
        qv_DynVehicle_ToBody(v, &local, rig->GetBody()->velocity);
        angles.push_back(std::atan2(-local.x, local.z) * 57.29578f);
    }
    ASSERT_EQ(angles.size(), 40u) << "the slide runs on without steering";
    for (std::size_t i = 1; i < angles.size(); ++i) {
        const float change = angles[i] - angles[i - 1];
        EXPECT_GE(change, -1e-3f) << "step " << i << ": towards the default angle";
        EXPECT_LE(change, 1.0f + 1e-3f) << "step " << i << ": a degree a step at most";
        EXPECT_GE(angles[i], 5.0f - 1e-3f) << "within the slide angle's limits";
        EXPECT_LE(angles[i], 60.0f);
    }
    EXPECT_NEAR(angles.back(), 30.0f, 1e-2f) << "it settles at the default angle";
    EXPECT_GT(qv_scene::ScenePosition(rig->GetBody()).x, 5.0f) << "a slide to the right goes right";
}

}  // namespace
