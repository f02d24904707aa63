// The ground pre-pass (rays against the gathered level faces, ties, bumps, the ellipsoid search), the
// suspension set-up from static loads, the wheel-collision box and the per-wheel accessors.
#include <gtest/gtest.h>

#include <cmath>

#include "dynamics_VehicleSupport.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSuspension.h"
#include "engine/dynamics/vehicle/qv_SurfaceBumps.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/scenes/physics_Scenes.h"

namespace {

using qv_vehicle_test::VehicleTest;

class VehicleGroundTest : public VehicleTest {
protected:
    void TearDown() override {
        // The cars' caches gather the scene's level: the cars go before it.
        for (qvDynVehicle* vehicle : vehicles) qv_DynVehicle_Destroy(vehicle);
        vehicles.clear();
        for (QV::Lump* lump : lumps) {
            if (lump->physicsObject) qv_Physics_RemoveFromWorld(lump, ~0u);
        }
        scene.Clear();
        VehicleTest::TearDown();
    }
    // A car over a flat level at y = 0, its body's origin at height y, its cache gathered.
    qvDynVehicle* CarOverFloor(float y) {
        if (!scene_made) {
            scene.MakeLevel(qv_scene::SceneFloor(8, 2.0f));
            scene_made = true;
        }
        qvDynVehicle* car = AppliedCar();
        car->body->worldMatrix = qv_scene::SceneAt({0.0f, y, 0.0f});
        car->lump->SetMatrix(car->body->worldMatrix);
        qv_Lump_SetCollisionCacheRoot(car->lump, scene.level);
        qv_Physics_SweepCollisionCache(car->body, {0.0f, 0.0f, 0.0f}, false, false);
        return car;
    }
    qv_scene::Scene scene;
    bool scene_made = false;
};

TEST_F(VehicleGroundTest, WheelRaysFindTheLevelWithinTheirSuspension) {
    qvDynVehicle* car = CarOverFloor(0.03f);
    qv_DynVehicle_ProbeGround(car);
    for (const qvDynVehicleWheel& w : car->wheels) {
        EXPECT_NE(w.contact.flags, 0u);
        EXPECT_NEAR(w.length, 0.23f, 1e-4f) << "attach y 0.2 above a body 0.03 over the floor";
        EXPECT_NEAR(w.contact.normal.y, 1.0f, 1e-5f);
        EXPECT_EQ(w.surface, qv_SurfaceBumps_Default());
    }
    EXPECT_EQ(car->wheelsOnGround, 4);

    qvDynVehicle* high = CarOverFloor(1.0f);
    qv_DynVehicle_ProbeGround(high);
    for (const qvDynVehicleWheel& w : high->wheels) {
        EXPECT_EQ(w.contact.flags, 0u) << "the floor lies beyond the suspension";
        EXPECT_EQ(w.length, kQvWheelRayMiss);
    }
}

TEST_F(VehicleGroundTest, AWheelStandsOnADrivableBodyJointedBelowTheCarAndMovesWithIt) {
    qvDynVehicle* car = AppliedCar();  // no level: only the jointed body is under it
    QV::Lump* deck = BodyLump();       // a unit box
    qvPhysicsObject* body = deck->physicsObject;
    body->worldMatrix = qv_scene::SceneAt({-1.0f, -0.5f, 2.0f});  // its top 0.2 below the front-left wheel
    body->velocity = {1.0f, 0.0f, 0.0f};
    car->body->firstChildLump = deck;  // jointed below the car, as the joint pieces link it
    for (const bool drivable : {false, true}) {
        SCOPED_TRACE(drivable);
        if (drivable) body->stateFlags |= 0x400;
        qv_DynVehicle_ProbeGround(car);
        const qvDynVehicleWheel& w = car->wheels[0];
        if (!drivable) {
            EXPECT_EQ(w.contact.flags, 0u);
            continue;
        }
        EXPECT_EQ(w.contact.object, deck);
        EXPECT_NEAR(w.length, 0.2f, 1e-4f);
        EXPECT_NEAR(w.contact.normal.y, 1.0f, 1e-5f);
        EXPECT_EQ(car->wheels[1].contact.flags, 0u) << "the box reaches only under the left front wheel";
        EXPECT_TRUE(car->hasGroundReference);
        EXPECT_NEAR(car->groundReference.x, 0.25f, 1e-5f) << "the mean over four wheels of the ground's velocity";
    }
    car->body->firstChildLump = nullptr;
}

TEST_F(VehicleGroundTest, ABodyOutsideAnyWorldHasNoGroundUnderAnyWheel) {
    qvDynVehicle* car = AppliedCar();
    qv_Physics_RemoveFromWorld(car->lump, ~0u);
    ASSERT_EQ(car->body->world, nullptr);
    qv_DynVehicle_ProbeGround(car);
    for (const qvDynVehicleWheel& w : car->wheels) EXPECT_EQ(w.length, kQvWheelNoGround);
}

TEST_F(VehicleGroundTest, ALostTyreNeverFindsTheGround) {
    qvDynVehicle* car = CarOverFloor(0.03f);
    EXPECT_TRUE(qv_DynVehicle_SetTyreLost(car, 2, true));
    EXPECT_FALSE(qv_DynVehicle_SetTyreLost(car, 2, true)) << "already lost";
    EXPECT_TRUE(qv_DynVehicle_IsTyreLost(car, 2));
    qv_DynVehicle_ProbeGround(car);
    EXPECT_EQ(car->wheels[2].contact.flags, 0u);
    EXPECT_NE(car->wheels[0].contact.flags, 0u);
    EXPECT_TRUE(qv_DynVehicle_SetTyreLost(car, 2, false));
    EXPECT_FALSE(qv_DynVehicle_SetTyreLost(car, 2, false));
    EXPECT_TRUE(car->setup->IsChanged());
}

TEST_F(VehicleGroundTest, BumpsAreATriangleWaveOverTheGround) {
    const qvSurfaceBumps bumps{0.05f, 2.0f, 0, 0.0f, 1.0f, 0.0f};
    struct Case {
        float x, z, height;
    };
    const Case cases[] = {{1, 1, 0.05f}, {0, 1, 0.0f}, {1, 2, 0.0f}, {0.5f, 1, 0.025f}, {-1, 3, 0.05f}};
    for (const Case& c : cases) EXPECT_NEAR(qv_SurfaceBumps_Height(bumps, c.x, c.z), c.height, 1e-6f) << c.x << "," << c.z;

    qv_SurfaceBumps_Set(7, 0.05f, 2.0f, 99, 0.1f, 0.8f);
    const qvSurfaceBumps* record = qv_SurfaceBumps_Get(7);
    EXPECT_EQ(record->value, 99u);
    EXPECT_FLOAT_EQ(record->gripFactor, 0.8f);
    EXPECT_EQ(qv_SurfaceBumps_Get(8), qv_SurfaceBumps_Default());
    EXPECT_EQ(qv_SurfaceBumps_ForName("tarmac"), qv_SurfaceBumps_Default());
}

TEST_F(VehicleGroundTest, EqualDistanceHitsGoToPriorityThenToTheFirstNameThenToTheLaterObject) {
    struct Case {
        const char* name;
        std::int32_t held_priority;
        const char* held_name;
        std::int32_t offered_priority;
        const char* offered_name;
        bool taken;
    };
    const Case cases[] = {
        {"higher priority", 1, "b", 2, "z", true},
        {"lower priority", 2, "a", 1, "a", false},
        {"name sorts first", 1, "m", 1, "c", true},
        {"name sorts later", 1, "c", 1, "m", false},
        {"same name: the later one", 1, "c", 1, "c", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvDynVehicle* car = AppliedCar();
        car->wheelsOnGround = 0;
        float best = kQvWheelRayMiss;
        qvDynWheelContact held;
        held.flags = 1;
        held.priority = c.held_priority;
        held.name = c.held_name;
        ASSERT_TRUE(qv_DynVehicle_OfferContact(car, 0, 0.25f, held, &best));
        qvDynWheelContact offered = held;
        offered.priority = c.offered_priority;
        offered.name = c.offered_name;
        offered.material = 5;
        EXPECT_EQ(qv_DynVehicle_OfferContact(car, 0, 0.25f, offered, &best), c.taken);
        EXPECT_EQ(car->wheels[0].contact.material, c.taken ? 5 : 0);
        EXPECT_EQ(car->wheelsOnGround, 1) << "a wheel counts once";
        EXPECT_FALSE(qv_DynVehicle_OfferContact(car, 0, 0.3f, offered, &best)) << "farther never wins";
    }
}

TEST_F(VehicleGroundTest, StaticLoadsFollowTheCentreOfMassBetweenTheWheels) {
    struct Case {
        qvV3 centre;
        float fractions[4];
    };
    const Case cases[] = {
        {{0, 0.5f, 0}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {{0, 0.5f, 2}, {0.5f, 0.5f, 0, 0}},
        {{-1, 0.5f, 0}, {0.5f, 0, 0.5f, 0}},
        {{0.5f, 0.5f, -1}, {0.0625f, 0.1875f, 0.1875f, 0.5625f}},
    };
    for (const Case& c : cases) {
        qvDynVehicle* car = AppliedCar();
        car->body->centreOfMass = c.centre;
        qv_DynVehicle_StaticLoads(car);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(car->wheels[i].staticFraction, c.fractions[i], 1e-5f) << i;
    }
    // Every wheel on one spot: the parameters are not finite and fall back to the middle.
    qvDynVehicle* car = AppliedCar();
    for (qvDynVehicleWheel& w : car->wheels) w.position = {0.0f, 0.2f, 0.0f};
    qv_DynVehicle_StaticLoads(car);
    for (const qvDynVehicleWheel& w : car->wheels) EXPECT_NEAR(w.staticFraction, 0.25f, 1e-6f);
}

TEST_F(VehicleGroundTest, SpringsAndDampersHoldEachWheelsShareOfTheWeight) {
    qvDynVehicle* car = AppliedCar();
    car->body->centreOfMass = {0.0f, 0.5f, 0.0f};
    const float g = 9.80665f;
    qv_DynVehicle_SetUpSuspension(car, g);
    for (const qvDynVehicleWheel& w : car->wheels) {
        EXPECT_NEAR(w.spring, 1250.0f * 0.25f * g / w.give, 1e-1f);
        EXPECT_NEAR(w.damping, 1250.0f * 0.25f * std::sqrt(g) / std::sqrt(w.give), 1e-1f);
    }
    EXPECT_NEAR(car->turningCentre.z, -2.0f, 1e-5f) << "the mean of the unsteered rear wheels";
}

TEST_F(VehicleGroundTest, TheWheelCollisionBoxIsRoundedOutToTenthsAndSetOnTheLump) {
    qvDynVehicle* car = Car({{-1.03f, 0.2f, -2.41f}, {1.03f, 1.21f, 2.41f}});
    car->lowestPoint = -0.234f;
    qv_DynVehicle_UpdateWheelBounds(car);
    EXPECT_FLOAT_EQ(car->wheelBox.min.y, -0.3f);
    EXPECT_FLOAT_EQ(car->wheelBox.max.y, 1.3f);
    EXPECT_FLOAT_EQ(car->wheelBox.min.z, -2.5f);
    qvBox box;
    ASSERT_EQ(qv_Lump_GetCollisionBox(car->lump, &box), 0);
    EXPECT_FLOAT_EQ(box.min.y, -0.3f) << "collision parameter 13";
}

TEST_F(VehicleGroundTest, TheEllipsoidSearchTurnsScaledDistancesIntoLengths) {
    qvDynVehicle* car = AppliedCar();
    car->radii = {0.3f, 0.3f, 0.3f};
    qvDynVehicleWheel& w = car->wheels[0];
    w.contact.flags = 1;
    w.top = 1.0f;
    qv_DynVehicle_TriangleLength(car, 0, 1.0f, 0.2f);
    EXPECT_NEAR(w.length, 0.4f, 1e-6f);
    EXPECT_NE(w.contact.flags, 0u);
    w.top = 0.3f;
    qv_DynVehicle_TriangleLength(car, 0, 1.0f, 0.2f);
    EXPECT_EQ(w.length, 2.0f) << "past the suspension top the contact is lost";
    EXPECT_EQ(w.contact.flags, 0u);

    qvDynVehicle* flat = CarOverFloor(0.03f);
    flat->flags |= kQvVehTriangleContacts;
    flat->radii = {0.0f, 0.0f, 0.0f};
    qv_DynVehicle_ProbeGround(flat);
    for (const qvDynVehicleWheel& each : flat->wheels) {
        EXPECT_EQ(each.contact.flags, 0u) << "zero radii touch nothing";
        EXPECT_TRUE(std::isfinite(each.length));
    }
}

TEST_F(VehicleGroundTest, ACarDroppedOnTheLevelSettlesOnItsSuspension) {
    ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
    qv_Physics_SetKillHeight(-100.0f);
    qvDynVehicle* car = CarOverFloor(0.1f);
    qv_Physics_AddAcceleration(car->lump, {0.0f, -qv_scene::kSceneGravity, 0.0f});
    for (int step = 0; step < 100; ++step) {
        if (car->setup->IsChanged()) qv_DynVehicle_ApplySetup(car, car->setup.get());
        qv_DynVehicle_ProbeGround(car);
        qv_DynVehicle_DynamicsPass(car);
        qv_scene::Scene::Step();
    }
    EXPECT_EQ(car->wheelsOnGround, 4);
    EXPECT_LT(qv_V3_Length(car->body->velocity), 0.05f);
    const float resting = car->wheels[0].top - car->wheels[0].give;
    for (const qvDynVehicleWheel& w : car->wheels) {
        EXPECT_NEAR(w.length, resting, 0.02f) << "each wheel carries its share at its static length";
        EXPECT_GT(w.load, 0.0f);
    }
    // A drive force on the rear wheels takes it forwards (the driving model sets it every step).
    for (int step = 0; step < 25; ++step) {
        car->driveForce = 3000.0f;
        qv_DynVehicle_ProbeGround(car);
        qv_DynVehicle_DynamicsPass(car);
        qv_scene::Scene::Step();
    }
    EXPECT_GT(car->body->velocity.z, 0.5f);
    EXPECT_LT(std::fabs(car->body->velocity.x), 0.05f) << "straight ahead";
    EXPECT_GT(car->wheels[2].spin, 0.0f);
    EXPECT_EQ(car->wheelsOnGround, 4);
    qv_Physics_RemoveAllForces(car->lump);
    qv_Physics_FreeRequests(car->lump);
    qv_Physics_ShutdownRequestPools();
}

TEST(VehicleSolveQuadratic, RootsComeInOrderAndTheNearLinearCaseUsesTheSeries) {
    float roots[2];
    ASSERT_EQ(qv_SolveQuadratic(roots, 1.0f, -3.0f, 2.0f), 2);
    EXPECT_FLOAT_EQ(roots[0], 1.0f);
    EXPECT_FLOAT_EQ(roots[1], 2.0f);
    ASSERT_EQ(qv_SolveQuadratic(roots, -1.0f, 3.0f, -2.0f), 2);
    EXPECT_FLOAT_EQ(roots[0], 1.0f) << "the smaller first";
    ASSERT_EQ(qv_SolveQuadratic(roots, 1e-4f, 2.0f, -1.0f), 2) << "b^2 = 4 > 1000 |4ac| = 0.4";
    EXPECT_NEAR(roots[0], (4.0f / 3.0f) * 1e-4f * 1.0f / 8.0f + 0.5f, 1e-7f);
    EXPECT_NEAR(roots[1], -roots[0] - 2.0f / 1e-4f, 1.0f);
    ASSERT_EQ(qv_SolveQuadratic(roots, 0.0f, 2.0f, -1.0f), 2);
    EXPECT_FLOAT_EQ(roots[0], 0.5f);
    EXPECT_EQ(roots[1], kQvFloatMax) << "no second root of a line";
    EXPECT_EQ(qv_SolveQuadratic(roots, 1.0f, 0.0f, 1.0f), 0);
    EXPECT_EQ(qv_SolveQuadratic(roots, 0.0f, 0.0f, 1.0f), 0) << "nothing to divide by";
}

}  // namespace
