// The wheel data's hub points and the wheel points computed from them: a gone wheel keeps its point, the
// suspension top keeps its give above a moved point, and an unknown mode computes nothing.
#include <gtest/gtest.h>

#include "dynamics_VehicleSupport.h"
#include "engine/dynamics/vehicle/qv_DynVehicleWheelData.h"

namespace {

using qv_vehicle_test::VehicleTest;

class WheelDataTest : public VehicleTest {};

TEST_F(WheelDataTest, WheelPointsFollowTheHubPointsOfTheWheelsThatAreNotGone) {
    qvDynVehicle* car = AppliedCar();
    ASSERT_EQ(car->wheelCount, kQvDynVehicleWheels);
    const qvV3 before = car->wheels[1].position;
    EXPECT_EQ(qv_DynVehicle_GetHubPoint(car, 1).x, before.x) << "until it is set the attach point stands in";
    car->wheels[0].give = 0.2f;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const qvV3 p = car->wheels[i].position;
        qv_DynVehicle_SetHubPoint(car, i, {p.x, p.y + 0.1f * static_cast<float>(i + 1), p.z - 0.05f});
    }
    const qvV3 gone = car->wheels[2].position;
    ASSERT_TRUE(qv_DynVehicle_SetTyreLost(car, 2, true));
    car->setup->changed.store(false);

    bool movable[kQvDynVehicleWheels];
    EXPECT_EQ(qvWheelData_ComputeWheelPoints(car, kQvWheelPointsFromHubs, movable), 3);
    EXPECT_TRUE(movable[0] && movable[1] && movable[3]);
    EXPECT_FALSE(movable[2]) << "a gone wheel's point is not moved";
    EXPECT_EQ(car->wheels[2].position.y, gone.y);
    EXPECT_FLOAT_EQ(car->wheels[1].position.y, before.y + 0.2f);
    EXPECT_FLOAT_EQ(car->wheels[1].position.z, before.z - 0.05f);
    EXPECT_FLOAT_EQ(car->wheels[0].top, car->wheels[0].position.y + 0.2f) << "the top keeps its give above the point";
    EXPECT_TRUE(car->setup->changed.load()) << "the derived values are applied again";

    // Points already where the hubs are: nothing moves, nothing is marked.
    car->setup->changed.store(false);
    EXPECT_FALSE(qv_DynVehicle_MoveWheelPoint(car, 1, car->wheels[1].position));
    EXPECT_FALSE(car->setup->changed.load());

    // A vehicle with two wheels moves only those; another mode computes nothing.
    car->wheelCount = 2;
    EXPECT_EQ(qvWheelData_ComputeWheelPoints(car, kQvWheelPointsFromHubs, movable), 2);
    EXPECT_FALSE(movable[3]);
    EXPECT_EQ(qvWheelData_ComputeWheelPoints(car, 1, movable), 0);
    for (bool m : movable) EXPECT_FALSE(m);
}

}  // namespace
