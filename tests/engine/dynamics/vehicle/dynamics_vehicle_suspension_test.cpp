// The vehicle dynamics pass: air forces, the default, spring and alternative contact models, the roll
// stabiliser, the rest hold and the wheel-collision switch.
#include <gtest/gtest.h>

#include <cmath>

#include "dynamics_VehicleSupport.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSuspension.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynCollisions.h"

namespace {

using qv_vehicle_test::StandOnGround;
using qv_vehicle_test::VehicleTest;

// Calls single parts of the dynamics pass on a car whose wheel lengths, normals and loads are
// written by hand, so no level and no ground probe is needed. The length is the input that
// matters: top - length is the compression, and the special values kQvWheelNoGround and
// kQvWheelRayMiss mean no contact.
class VehicleSuspensionTest : public VehicleTest {
protected:
    // An applied car at rest with every wheel at its static length (compressed by its give).
    qvDynVehicle* RestingCar() {
        qvDynVehicle* car = AppliedCar();
        StandOnGround(car, car->wheels[0].top - car->wheels[0].give);
        return car;
    }
    static float Dt(const qvDynVehicle* car) { return qv_DynVehicle_StepSeconds(car); }
};

TEST_F(VehicleSuspensionTest, AirForcesAreDragAloneWithoutDownForce) {
    struct Case {
        float down;
        bool lifts;
    };
    for (const Case c : {Case{0.0f, false}, Case{20.0f, true}}) {
        SCOPED_TRACE(c.down);
        qvDynVehicle* car = AppliedCar();
        car->setup->Set(kQvVpFrontDownForce, c.down);
        car->setup->Set(kQvVpRearDownForce, c.down);
        StandOnGround(car, car->wheels[0].top - car->wheels[0].give * 1.5f);  // compressed: down-force can act
        car->body->velocity = {0.0f, 0.0f, 10.0f};
        car->body->frameStartVelocity = {0.0f, 0.5f, 10.0f};
        qv_DynVehicle_AirForces(car);
        // Drag is checked as a factor on the speed: the speed of 10 times 0.405 is 4.05, taken
        // over one step and divided by the mass of 1250. The vertical speed starts at zero, so
        // whatever shows up there comes from the down-force.
        const float drag = 1.0f - 10.0f * (0.5f * 0.81f) * Dt(car) / 1250.0f;
        EXPECT_FLOAT_EQ(car->body->velocity.z, 10.0f * drag);
        if (c.lifts) EXPECT_GT(car->body->velocity.y, 0.0f) << "down-force pushes along the body's Y axis";
        else EXPECT_EQ(car->body->velocity.y, 0.0f);
    }
}

TEST_F(VehicleSuspensionTest, TheRollStabiliserOfAThinVehicleTurnsItBackUpright) {
    qvDynVehicle* car = AppliedCar();
    car->setup->Set(kQvVpStabilityFactorX, 0.0f);
    car->flags |= kQvVehNoWheelForces;
    const float angle = 10.0f * 0.017453292f;
    // Rows are the body's axes. This turns the car by +10 degrees about z, so its up axis leans
    // towards -x and the correcting spin must be negative. The expected value is a gain times the
    // tilt in radians (0.1745) times the step.
    qvM34& m = car->body->worldMatrix;
    m.m[0][0] = std::cos(angle);
    m.m[0][1] = std::sin(angle);
    m.m[1][0] = -std::sin(angle);
    m.m[1][1] = std::cos(angle);
    for (qvDynVehicleWheel& w : car->wheels) w.length = kQvWheelNoGround;
    qv_DynVehicle_DynamicsPass(car);
    EXPECT_NEAR(car->body->omega.z, -(120.90267f * 0.1745f) * Dt(car), 2e-3f);
}

TEST_F(VehicleSuspensionTest, ASteepNormalCarriesNoLoadUnlessItMayBeReversed) {
    for (const bool reversible : {false, true}) {
        SCOPED_TRACE(reversible);
        qvDynVehicle* car = RestingCar();
        qvDynVehicleWheel& w = car->wheels[0];
        // A unit vector about 72 degrees away from upright, since 0.3 is the cosine of its angle
        // to the vertical. The same normal serves both runs, so only the reversible flag decides
        // the outcome.
        w.contact.normal = {0.9539392f, 0.3f, 0.0f};
        if (reversible) w.contact.flags |= kQvWheelContactReversible;
        qv_DynVehicle_SolveSuspension(car);
        if (reversible) {
            EXPECT_NE(w.load, 0.0f);
        } else {
            EXPECT_EQ(w.load, 0.0f);
            EXPECT_EQ(w.length, kQvWheelRayMiss) << "the wheel loses its contact";
        }
    }
}

TEST_F(VehicleSuspensionTest, TheRollSettingBlendsSpringLoadsWithThePairImpulses) {
    for (const float roll : {0.0f, 1.0f}) {
        SCOPED_TRACE(roll);
        qvDynVehicle* car = RestingCar();
        car->roll[0] = roll;
        car->roll[1] = 0.0f;
        qvDynVehicleWheel* w = car->wheels;
        // previousLength is set along with length so that the change between them is zero and no
        // damper force mixes into the load. The left wheel is squeezed 1.5 gives and the right
        // 0.5, which keeps the pair's sum at two gives while leaving a clear roll error.
        w[0].length = w[0].previousLength = w[0].top - w[0].give * 1.5f;
        w[1].length = w[1].previousLength = w[1].top - w[1].give * 0.5f;
        float spring[4];
        for (int i = 0; i < 4; ++i) spring[i] = (w[i].top - w[i].length) * w[i].spring;
        qv_DynVehicle_SolveSuspension(car);
        EXPECT_NEAR(w[2].load, spring[2], 1e-2f) << "RearRoll 0: the spring load";
        if (roll == 0.0f) {
            EXPECT_NEAR(w[0].load, spring[0], 1e-2f);
            EXPECT_NEAR(w[1].load, spring[1], 1e-2f);
        } else {
            EXPECT_NEAR(w[0].load + w[1].load, spring[0] + spring[1], 1.0f)
                << "the roll correction moves load across the pair and keeps its sum";
            EXPECT_GT(std::fabs(w[0].load - spring[0]), 1.0f) << "the impulses differ from the spring loads";
        }
        EXPECT_EQ(car->wheelsOnGround, 4);
    }
}

TEST_F(VehicleSuspensionTest, ALevelSymmetricCarAtRestHasNoRollError) {
    qvDynVehicle* car = RestingCar();
    car->roll[0] = car->roll[1] = 1.0f;
    qv_DynVehicle_SolveSuspension(car);
    EXPECT_NEAR(car->wheels[0].load, car->wheels[1].load, 1e-2f);
    EXPECT_NEAR(car->wheels[2].load, car->wheels[3].load, 1e-2f);
    EXPECT_NEAR(car->body->omega.z, 0.0f, 1e-6f);
    EXPECT_GT(car->body->velocity.y, 0.0f) << "the springs push the body up";
}

TEST_F(VehicleSuspensionTest, ACarStillForMoreThanFiveStepsIsHeldEvenOnASlope) {
    qvDynVehicle* car = RestingCar();
    const float angle = 10.0f * 0.017453292f;
    qvM34& m = car->body->worldMatrix;
    // Pitches the car nose down by 10 degrees: the forward row gets a y of -sin. Without the hold,
    // gravity along the slope would be a reason to move.
    m.m[1][1] = std::cos(angle);
    m.m[1][2] = std::sin(angle);
    m.m[2][1] = -std::sin(angle);
    m.m[2][2] = std::cos(angle);
    car->restCounter = 6;
    car->body->velocity = {0.0f, -0.1f, 0.3f};
    car->body->omega = {0.01f, 0.0f, 0.0f};
    for (qvDynVehicleWheel& w : car->wheels) w.spin = 1.5f;
    car->driveSpeed = 2.0f;
    qv_DynVehicle_DynamicsPass(car);
    EXPECT_TRUE(qv_V3_IsZero(car->body->velocity));
    EXPECT_TRUE(qv_V3_IsZero(car->body->omega));
    for (const qvDynVehicleWheel& w : car->wheels) EXPECT_EQ(w.spin, 0.0f);
    EXPECT_EQ(car->driveSpeed, 0.0f);

    // The hold needs a counter above five. At exactly five the same pass must leave the car its
    // motion, which pins the comparison from both sides.
    car->restCounter = 5;  // not yet
    car->body->velocity = {0.0f, 0.0f, 0.3f};
    qv_DynVehicle_DynamicsPass(car);
    EXPECT_FALSE(qv_V3_IsZero(car->body->velocity));
}

TEST_F(VehicleSuspensionTest, WheelsOnTheGroundSwitchTheWheelCollisionParameter) {
    qvDynVehicle* car = RestingCar();
    qv_DynVehicle_DynamicsPass(car);
    qvCollisionValue value = 0;
    GetCollisionParameter(16, car->lump, &value);
    EXPECT_EQ(value, 1u);
    for (qvDynVehicleWheel& w : car->wheels) w.length = kQvWheelNoGround;
    // The second pass has to undo what the first one set. Checking only a car that never touched
    // the ground would not show that the value is put back.
    qv_DynVehicle_DynamicsPass(car);
    GetCollisionParameter(16, car->lump, &value);
    EXPECT_EQ(value, 0u) << "the stored default in the air";
}

TEST_F(VehicleSuspensionTest, TheSpringModelPushesOnlyCompressedWheels) {
    qvDynVehicle* car = RestingCar();
    car->flags |= kQvVehSpringSuspension;
    // Five centimetres longer than its top, so the spring is not compressed. Such a wheel must be
    // left out of the count and must not pull the body down with a negative force.
    car->wheels[3].length = car->wheels[3].top + 0.05f;
    qv_DynVehicle_SpringSuspension(car);
    EXPECT_EQ(car->wheelsOnGround, 3);
    EXPECT_EQ(car->wheels[3].load, 0.0f);
    EXPECT_FLOAT_EQ(car->wheels[3].length, car->wheels[3].top) << "a wheel without contact keeps the top's length";
    EXPECT_NEAR(car->wheels[0].load, car->wheels[0].give * car->wheels[0].spring, 1e-2f);
}

// ---- The alternative contact model ------------------------------------------------------------------------

TEST_F(VehicleSuspensionTest, OneSideRunningAheadIsScaledToTheOtherSidePlusOne) {
    struct Case {
        float t[4];
        float expected[4];
    };
    const Case cases[] = {
        {{2.0f, 0.25f, 1.0f, 0.25f}, {1.0f, 0.25f, 0.5f, 0.25f}},  // left 3 against right 0.5: x 1.5 / 3
        {{0.25f, 2.0f, 0.25f, 1.0f}, {0.25f, 1.0f, 0.25f, 0.5f}},
        {{1.0f, 0.5f, 0.5f, 0.5f}, {1.0f, 0.5f, 0.5f, 0.5f}},      // within 1 of each other
        {{2.0f, -2.0f, 1.0f, 0.0f}, {2.0f / 3, -2.0f, 1.0f / 3, 0.0f}},  // a negative side counts as 0
    };
    for (const Case& c : cases) {
        // The balance works in place on four targets, with the left side at indices 0 and 2 and
        // the right at 1 and 3, so each case is copied first. In the last row the right sums to -2
        // and counts as 0; the left may then reach 1, and 3 is scaled by a third.
        float t[4] = {c.t[0], c.t[1], c.t[2], c.t[3]};
        qv_DynVehicle_BalanceTargets(t);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(t[i], c.expected[i], 1e-6f) << i;
    }
}

TEST_F(VehicleSuspensionTest, TheAlternativeModelDropsANegativeImpulseAndSolvesTheRestThroughTheInverse) {
    qvDynVehicle* car = AppliedCar();
    car->flags |= kQvVehAltContactModel;
    StandOnGround(car, car->wheels[0].top - car->wheels[0].give - 0.02f);
    // This one target is negative while the rest push up, so the solve starts with four wheels and
    // has to go on with three. wheelsBeforeDrop keeps the first count and wheelsOnGround the
    // second.
    car->wheels[0].length = car->wheels[0].top + 0.15f;  // in reach, but its target pulls the body down
    car->wheels[1].length = car->wheels[1].top - car->wheels[1].give;
    qv_DynVehicle_AltContactModel(car);
    EXPECT_EQ(car->wheelsBeforeDrop, 4);
    EXPECT_EQ(car->wheelsOnGround, 3);
    EXPECT_EQ(car->wheels[0].load, 0.0f);
    for (int i = 1; i < 4; ++i) {
        EXPECT_GT(car->wheels[i].load, 0.0f) << i;
        EXPECT_TRUE(std::isfinite(car->wheels[i].load));
    }
    EXPECT_GT(car->body->velocity.y, 0.0f);
}

TEST_F(VehicleSuspensionTest, ASingularContactSystemDropsAWheelInsteadOfPoisoningTheBody) {
    qvDynVehicle* car = AppliedCar();
    car->flags |= kQvVehAltContactModel;
    car->wheels[1].position = car->wheels[0].position;  // two identical rows
    StandOnGround(car, car->wheels[0].top - car->wheels[0].give - 0.02f);
    // With this wheel in the air three contacts remain, two of them identical, so the matrix has
    // no inverse. The count must fall below three, and every load and both body velocities must
    // stay finite.
    car->wheels[3].length = kQvWheelNoGround;
    qv_DynVehicle_AltContactModel(car);
    EXPECT_LT(car->wheelsOnGround, 3);
    for (const qvDynVehicleWheel& w : car->wheels) EXPECT_TRUE(std::isfinite(w.load));
    EXPECT_TRUE(qv_vehicle_test::Finite(car->body->velocity));
    EXPECT_TRUE(qv_vehicle_test::Finite(car->body->omega));
}

}  // namespace
