// The simple-tyre model: the speed curve, coasting, reversing, power slides and zero set-up times.
#include <gtest/gtest.h>

#include <cmath>

#include "dynamics_VehicleSupport.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSimpleTyres.h"
#include "engine/maths/vector/qv_Vector.h"

namespace {

using qv_vehicle_test::StandOnGround;
using qv_vehicle_test::VehicleTest;

// Drives qv_DynVehicle_SimpleTyres directly, with no suspension or driving pass before it, so the
// helper supplies by hand what those would leave behind: the wheel lengths and the loads. Each
// test sets pedals and a body-space velocity, steps the model and reads the result back from
// bodyVelocity, which the model itself updates.
class VehicleSimpleTyreTest : public VehicleTest {
protected:
    qvDynVehicle* SimpleCar() {
        qvDynVehicle* car = AppliedCar();
        car->flags |= kQvVehSimpleTyres;
        car->setup->Set(kQvVpSTPowerSlideCentripetalAcc, 12.0f);  // power slides on
        StandOnGround(car, 0.2f);
        for (qvDynVehicleWheel& w : car->wheels) w.load = 3000.0f;
        return car;
    }
    // Runs the model for a number of steps and returns the forward speed.
    static float Run(qvDynVehicle* car, int steps) {
        for (int i = 0; i < steps; ++i) qv_DynVehicle_SimpleTyres(car);
        return car->bodyVelocity.z;
    }
};

TEST_F(VehicleSimpleTyreTest, FullThrottleFollowsTheSpeedCurve) {
    qvDynVehicle* car = SimpleCar();
    car->throttle = 1.0f;
    // The curve behind these numbers is v(t) = -4.5 t^2 + 18 t, which flattens out at t = 2 s with
    // v = 18. A step is 0.04 s, so each run of 25 steps is one second.
    EXPECT_NEAR(Run(car, 25), 13.5f, 0.05f) << "v(1) = -4.5 + 18";
    EXPECT_NEAR(Run(car, 25), 18.0f, 0.05f) << "v(2) = 18";
    EXPECT_NEAR(Run(car, 25), 18.0f, 0.05f) << "and no faster";
    EXPECT_NEAR(car->body->velocity.z, car->bodyVelocity.z, 1e-5f);
}

TEST_F(VehicleSimpleTyreTest, WithoutInputTheCarCoastsToRestInTheRestTime) {
    qvDynVehicle* car = SimpleCar();
    car->bodyVelocity = {0.0f, 0.0f, 18.0f};
    EXPECT_GT(Run(car, 99), 0.0f);
    // The equality is exact because the last step must land on zero, with no residue and no swing
    // into reverse. Spread evenly, 18 over 100 steps is 0.18 a step, so one step earlier some
    // speed is left.
    EXPECT_EQ(Run(car, 1), 0.0f) << "4 s at 0.04 s a step";
}

TEST_F(VehicleSimpleTyreTest, ReversingNeverExceedsAThirdOfTheTopSpeed) {
    qvDynVehicle* car = SimpleCar();
    car->brake = 1.0f;
    EXPECT_NEAR(Run(car, 200), -6.0f, 1e-4f);
}

TEST_F(VehicleSimpleTyreTest, APowerSlideNeedsHandBrakeSpeedThrottleAndSteering) {
    struct Case {
        const char* name;
        float hand, speed, throttle, steer;
        bool slides;
    };
    const Case cases[] = {
        {"all four", 1, 12, 1, 1, true},     {"no hand brake", 0, 12, 1, 1, false},
        {"too slow", 1, 8, 1, 1, false},     {"no throttle", 1, 12, 0, 1, false},
        {"no steering", 1, 12, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvDynVehicle* car = SimpleCar();
        car->handBrake = c.hand;
        car->throttle = c.throttle;
        car->steerRight = c.steer;
        car->bodyVelocity = {0.0f, 0.0f, c.speed};
        qv_DynVehicle_SimpleTyres(car);
        EXPECT_EQ(car->powerSlide, c.slides);
    }
    // Once running it survives without throttle or steering down to 0.8 x the slide speed.
    qvDynVehicle* car = SimpleCar();
    car->handBrake = 1.0f;
    car->throttle = 1.0f;
    car->steerRight = 1.0f;
    car->bodyVelocity = {0.0f, 0.0f, 12.0f};
    qv_DynVehicle_SimpleTyres(car);
    ASSERT_TRUE(car->powerSlide);
    car->throttle = car->steerRight = 0.0f;
    // The call above has rewritten bodyVelocity, so each speed is set afresh. 7.3 and 7.1 lie on
    // either side of 7.2. Both are below the 8 that was too slow to start a slide, so only a slide
    // already running can pass the first check.
    car->bodyVelocity = {0.0f, 0.0f, 7.3f};
    qv_DynVehicle_SimpleTyres(car);
    EXPECT_TRUE(car->powerSlide);
    car->bodyVelocity = {0.0f, 0.0f, 7.1f};
    qv_DynVehicle_SimpleTyres(car);
    EXPECT_FALSE(car->powerSlide);
}

TEST_F(VehicleSimpleTyreTest, ZeroSetUpTimesActAtOnce) {
    qvDynVehicle* car = SimpleCar();
    car->setup->Set(kQvVpSTTimeToMaxSpeed, 0.0f);
    car->setup->Set(kQvVpSTTimeToRest, 0.0f);
    car->setup->Set(kQvVpSTTimeToRestWithBrake, 0.0f);
    car->throttle = 1.0f;
    EXPECT_FLOAT_EQ(Run(car, 1), 18.0f);
    car->throttle = 0.0f;
    EXPECT_FLOAT_EQ(Run(car, 1), 0.0f);
    car->bodyVelocity = {0.0f, 0.0f, 10.0f};
    car->brake = 1.0f;
    // The brake takes 10 down to rest within the step and stops there, without running on into
    // reverse.
    EXPECT_FLOAT_EQ(Run(car, 1), 0.0f);
    EXPECT_TRUE(qv_vehicle_test::Finite(car->body->omega));
}

}  // namespace
