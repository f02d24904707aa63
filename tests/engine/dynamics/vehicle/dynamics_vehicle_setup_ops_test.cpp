// The dynamics vehicle's small operations: the simple drive step, the set-up setters and their hand-over
// through the changed flag, the vehicles' own gravity, the list look-ups and the hull shape.
#include "dynamics_VehicleSupport.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicleDriving.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetupOps.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/dynamics/vehicle/qv_DynVehicleState.h"
#include "engine/physics/core/qv_PhysicsBody.h"

#include <gtest/gtest.h>

namespace {

using qv_vehicle_test::VehicleTest;

// Exercises the small operations that sit between a caller and the full vehicle step. Setters
// write into the set-up block and raise its changed flag; applying the block copies the values to
// the car and lowers the flag again. Tests that need a value the flag knows nothing of write to
// the slot directly. The gravity override and the vehicle list are shared by the whole process, so
// the fixture resets the first around each test, and the test that clears the list links it up
// again.
class VehicleSetupOpsTest : public VehicleTest {
protected:
    // The vehicles' own gravity is process-wide: every test starts without one.
    void SetUp() override {
        VehicleTest::SetUp();
        qv_DynVehicle_SetGravity(0.0f);
    }
    void TearDown() override {
        // Cleared here as well, so that tests of other fixtures in the same process do not inherit
        // a gravity set by these.
        qv_DynVehicle_SetGravity(0.0f);
        VehicleTest::TearDown();
    }
};

TEST_F(VehicleSetupOpsTest, TheSimpleDriveEngagesAGearOnlyFromNeutralAboveTheThrottleThreshold) {
    struct Case {
        const char* what;
        float throttle;
        std::int32_t direction;  // 0 forwards, 1 reversing, 2 stopping
        bool clutch;
        int gear;
    };
    // A throttle of exactly 0.1 must leave the car in neutral, so the threshold itself does not
    // count as pressed. Direction 0 gives first gear, and the other two directions both give
    // reverse.
    const Case cases[] = {
        {"at the threshold: still neutral", 0.1f, 0, false, 0},
        {"driving forwards: first gear", 0.5f, 0, false, 1},
        {"reversing: reverse", 0.5f, 1, false, -1},
        {"any other direction: reverse", 0.5f, 2, false, -1},
        {"clutch held: no gear", 1.0f, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh car for each case, so that a gear engaged by one case cannot carry over into the
        // next.
        qvDynVehicle* car = AppliedCar();
        car->engine->gear = 0;
        car->clutchDown = c.clutch;
        car->direction = c.direction;
        // The rolling direction is made to agree with the drive direction: 2 forwards, -2 for the
        // others.
        car->bodyVelocity = {0.0f, 0.0f, c.direction == 0 ? 2.0f : -2.0f};
        const float force = qv_DynVehicle_SimpleDrive(car, c.throttle);
        EXPECT_EQ(car->engine->gear, c.gear);
        EXPECT_EQ(force, car->driveForce);
        // The force must equal the one computed directly for the gear just engaged. With the
        // clutch held that is gear 0, even at full throttle.
        EXPECT_EQ(force, qv_DynVehicle_DriveForceAtGear(car, c.clutch ? 0 : c.gear, c.throttle));
        if (c.gear == 0) EXPECT_EQ(force, 0.0f) << "neutral drives nothing";
        else EXPECT_NE(force, 0.0f);
    }
    // A car already in gear keeps it, whatever the throttle.
    qvDynVehicle* car = AppliedCar();
    car->engine->gear = 3;
    qv_DynVehicle_SimpleDrive(car, 1.0f);
    EXPECT_EQ(car->engine->gear, 3);
}

TEST_F(VehicleSetupOpsTest, SettersMarkTheBlockSoThatOnlyAChangedBlockIsApplied) {
    qvDynVehicle* car = AppliedCar();
    ASSERT_FALSE(car->setup->IsChanged());
    // Read before the setter runs, because changing the radius rewrites this slot.
    const float final_drive = car->setup->Get(kQvVpFinalDrive);
    qv_DynVehicle_SetWheelRadius(car, 0.6f);
    // Both grow by 0.6 / 0.3 = 2, so radius over final drive stays as it was.
    EXPECT_FLOAT_EQ(car->setup->Get(kQvVpFinalDrive), 2.0f * final_drive) << "0.3 to 0.6 doubles the final drive";
    // The radius reaches the car at once, before the block is applied.
    EXPECT_EQ(car->radius, 0.6f);
    EXPECT_TRUE(car->setup->IsChanged());
    qv_DynVehicle_ApplySetupIfChanged(car);
    EXPECT_FALSE(car->setup->IsChanged());

    // An unchanged block is left alone: a value written behind the flag's back stays unapplied.
    car->setup->slots[kQvVpDragCoefficient].value = 7.0f;
    qv_DynVehicle_ApplySetupIfChanged(car);
    EXPECT_NE(car->dragCoefficient, 7.0f);
    // The same 7 that was ignored a moment ago is taken over once the flag is up, so the flag
    // alone decides.
    qv_DynVehicle_MarkSetupChanged(car);
    qv_DynVehicle_ApplySetupIfChanged(car);
    EXPECT_EQ(car->dragCoefficient, 7.0f);
    // Written past the flag again, so that a reapply which looked at the flag would leave the 7 in
    // place.
    car->setup->slots[kQvVpDragCoefficient].value = 3.0f;
    qv_DynVehicle_ReapplySetup(car);
    EXPECT_EQ(car->dragCoefficient, 3.0f) << "a reapply does not ask the flag";
}

TEST_F(VehicleSetupOpsTest, TheListWideApplicationAppliesOnlyTheChangedBlocks) {
    qvDynVehicle* changed = AppliedCar();
    qvDynVehicle* unchanged = AppliedCar();
    // Both cars hold a new drag value, and they differ only in whether the flag was raised.
    changed->setup->slots[kQvVpDragCoefficient].value = 7.0f;
    qv_DynVehicle_MarkSetupChanged(changed);
    unchanged->setup->slots[kQvVpDragCoefficient].value = 5.0f;  // behind the flag's back
    qv_DynVehicle_ApplyChangedSetups();
    EXPECT_EQ(changed->dragCoefficient, 7.0f);
    EXPECT_FALSE(changed->setup->IsChanged());
    EXPECT_NE(unchanged->dragCoefficient, 5.0f) << "an unflagged block stays unapplied";
}

TEST_F(VehicleSetupOpsTest, AnExtraLoadOverTheFrontAxleCompressesOnlyTheFrontSprings) {
    qvDynVehicle* car = AppliedCar();
    // Kept from before the load, because applying the block works the gives out again.
    const float front = car->wheels[0].give, rear = car->wheels[2].give;
    // The load sits exactly at the z of the front axle, so none of it falls to the rear and the
    // rear gives must stay the same.
    qv_DynVehicle_SetLoad(car, {0.0f, 0.5f, car->wheels[0].position.z}, 400.0f);
    EXPECT_TRUE(car->setup->IsChanged());
    qv_DynVehicle_ApplySetupIfChanged(car);
    EXPECT_LT(car->wheels[0].give, front);
    EXPECT_LT(car->wheels[1].give, front);
    EXPECT_FLOAT_EQ(car->wheels[2].give, rear);
    EXPECT_FLOAT_EQ(car->wheels[3].give, rear);
}

TEST_F(VehicleSetupOpsTest, TheVehiclesOwnGravityStandsInForTheWorldsUntilItIsZeroAgain) {
    qvDynVehicle* car = AppliedCar();
    // The world's value is taken while no override is set, to compare with after the override is
    // gone.
    const float world = qv_DynVehicle_GravityY(car);
    qv_DynVehicle_SetGravity(15.0f);
    // The setter takes a strength, and the vehicle sees it as pointing down: 15 becomes -15 along
    // y.
    EXPECT_EQ(qv_DynVehicle_GravityY(car), -15.0f);
    qv_DynVehicle_SetGravity(0.0f);
    EXPECT_EQ(qv_DynVehicle_GravityY(car), world);
}

TEST_F(VehicleSetupOpsTest, TheListIsFoundByLumpAndClearingItForgetsButKeepsTheVehicles) {
    qvDynVehicle* a = AppliedCar();
    qvDynVehicle* b = AppliedCar();
    // New vehicles go to the head of the list, so b, made second, comes before a.
    EXPECT_EQ(qv_DynVehicle_FirstInList(), b) << "newest first";
    EXPECT_EQ(qv_DynVehicle_FindByLump(a->lump), a);
    // A lump with a model but no vehicle, so the look-up has to pass both cars and end with null.
    QV::Lump* stranger = ModelLump(qv_vehicle_test::kCarBox);
    EXPECT_EQ(qv_DynVehicle_FindByLump(stranger), nullptr);
    EXPECT_EQ(qv_DynVehicle_ClearList(), 0);
    EXPECT_EQ(qv_DynVehicle_FirstInList(), nullptr);
    EXPECT_EQ(qv_DynVehicle_FindByLump(a->lump), nullptr);
    EXPECT_EQ(a->lump->physicsObject, a->body) << "the vehicles themselves are untouched";
    // The fixture destroys what it made: give the vehicles back to the list it unlinks them from.
    b->next = a;
    // The links are put back in their former order: b, then a, then the end. Destroying a vehicle
    // that is not on the list is a fatal error, so the clean-up depends on this.
    a->next = nullptr;
    qv_Dynamics_VehicleState().first = b;
}

TEST_F(VehicleSetupOpsTest, TheHullShapeHoldsItsOneFormRoundedOnlyAboveAFloorOfZero) {
    struct Case {
        float floor;
        int kind;
    };
    // The floor picks the kind of form: 0.2 gives a rounded hull, while exactly 0 gives a plain
    // one.
    const Case cases[] = {{0.2f, QV_FORM_ROUNDED_POLYHEDRON}, {0.0f, QV_FORM_POLYHEDRON}};
    for (const Case& c : cases) {
        qvShape* shape = qv_DynVehicle_CreateHullShape(ModelLump(qv_vehicle_test::kCarBox), c.floor);
        ASSERT_NE(shape, nullptr);
        ASSERT_NE(shape->forms, nullptr);
        EXPECT_EQ(shape->forms->next, nullptr) << "one form";
        EXPECT_EQ(shape->forms->type, c.kind) << "floor " << c.floor;
        shape->Release();  // frees the form as well: the address checker sees a leak or a double free
    }
}

}  // namespace
