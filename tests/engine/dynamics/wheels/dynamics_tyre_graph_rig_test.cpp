// The test car rig and the tyre-graph rig built on it: the controls it binds, the car it makes, and the
// lump and vehicle it takes with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dynamics_WheelsSupport.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_TestCar.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_TyreGraphRig.h"
#include "engine/physics/core/qv_PhysicsObject.h"

namespace {

using qv_wheels_test::WheelsTest;

// Remembers the names of the lumps destroyed while it listens.
class TyreGraphDestroyedLumps : public QV::LumpLifeCycleListener {
public:
    TyreGraphDestroyedLumps() { QV::Lump::AddLifeCycleListener(this); }
    ~TyreGraphDestroyedLumps() override { QV::Lump::RemoveLifeCycleListener(this); }
    void OnLumpCreated(QV::Lump*) override {}
    void OnLumpDestroyed(QV::Lump* lump) override { names.push_back(lump->name ? lump->name : ""); }
    std::vector<std::string> names;
};

TEST_F(WheelsTest, ATestCarBindsTheDrivingControls) {
    TestCar car;
    EXPECT_EQ(car.throttle, car.FindControl("THROTTLE"));
    EXPECT_EQ(car.left, car.FindControl("left"));
    EXPECT_EQ(car.right, car.FindControl("RIGHT"));
    EXPECT_EQ(car.brake, car.FindControl("BRAKE"));
    EXPECT_EQ(car.handBrake, car.FindControl("HAND_BRAKE"));
    EXPECT_EQ(car.analogSteering, car.FindControl("ANALOG_STEERING"));
    EXPECT_EQ(car.analogSteering->GetInt(), 0);
    EXPECT_EQ(car.GetControlCount(), 6u);
}

TEST_F(WheelsTest, TheTyreGraphRigDrivesACarOfItsOwnAndTakesItAlong) {
    TyreGraphDestroyedLumps destroyed;
    std::unique_ptr<TestCar> car(qv_TyreGraph_CreateRig());
    ASSERT_NE(car, nullptr);
    qvDynSimpleObject* body = car->GetBody();
    ASSERT_NE(body, nullptr);
    QV::Lump* lump = body->lump;
    ASSERT_NE(lump, nullptr);
    EXPECT_STREQ(lump->name, "text car");
    EXPECT_EQ(body->centreOfMass.y, 0.4f);
    EXPECT_EQ(body->centreOfMass.z, 0.0f);
    ASSERT_EQ(car->GetAttachments().size(), 1u);
    auto* wheels = dynamic_cast<qvDynWheelsAttachment*>(car->GetAttachments().front());
    ASSERT_NE(wheels, nullptr);
    qvDynVehicle* v = wheels->GetVehicle();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->lump, lump);
    EXPECT_EQ(v->body, body);
    EXPECT_EQ(v->setup->Get(kQvVpRearGrip), 1.4f);
    EXPECT_TRUE(v->setup->IsChanged());
    EXPECT_EQ(v->wheels[1].position.x, 0.6f);
    EXPECT_EQ(v->wheels[2].position.z, -1.5f);
    EXPECT_NE(car->FindControl("NUM_WHEELS_ON_GROUND"), nullptr) << "bound";
    EXPECT_EQ(qv_DynVehicle_FindForLump(lump), v);

    // The car hears its inputs through the test car's controls.
    qv_wheels_test::HoldStill(v);
    car->throttle->SetFloat(0.5f);
    car->analogSteering->SetInt(2);
    wheels->ProcessDynamics();
    EXPECT_EQ(v->throttle, 0.5f);
    EXPECT_NE(v->flags & kQvVehAnalogSteering, 0u);

    car.reset();
    EXPECT_EQ(destroyed.names, std::vector<std::string>{"text car"});
    EXPECT_EQ(qv_DynVehicle_FindForLump(lump), nullptr) << "the vehicle went with the rig";
}

}  // namespace
