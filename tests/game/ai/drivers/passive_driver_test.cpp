// The trailer's passive driver and the remote human's driver, on real vehicles: what a trailer mirrors
// from the driver of the vehicle towing it, when it brakes, how it parks unhitched, and the remote driver
// that leaves the controls to the network human input.
#include "game/ai/drivers/CPassiveDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ai_TestSupport.h"
#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/ai/drivers/CRemoteHumanVehicleDriver.h"

namespace {

// The car is driven by a computer driver, the tower, installed as its owner's driver, and the
// passive driver sits on the trailer. UpdateControls copies the brakes from the tower's driver,
// and FillControls then decides how much of them reaches the record. The tests hitch the two
// vehicles themselves, so without that call the trailer is loose.
class PassiveDriver : public qv_ai_test::AIVehicleTest {
protected:
    void SetUp() override {
        AIVehicleTest::SetUp();
        tower = std::make_unique<CAIVehicleDriver>(car);
        owner.driver = tower.get();
        passive = std::make_unique<CPassiveDriver>(0, 0, trailer);
    }
    void TearDown() override {
        // The owner lets go of the driver before it is destroyed, so the fixture's own tear-down
        // never sees a dangling pointer.
        owner.driver = nullptr;
        passive.reset();
        tower.reset();
        AIVehicleTest::TearDown();
    }
    // The trailer rolls along its own forward axis at the speed (negative: backwards).
    void Roll(float speed) {
        // Row 2 of the matrix is the forward axis, so scaling it by the speed gives a forward or
        // backward roll whichever way the trailer faces.
        qvM34 world{};
        trailer->GetMatrix(&world);
        trailer->GetBody()->velocity = {world.m[2][0] * speed, world.m[2][1] * speed, world.m[2][2] * speed};
    }
    DriverControls Fill() {
        // The brakes start at values no test expects, so a brake that ought to be zero must really
        // be written as zero. The accelerator's 0.25 has to survive.
        DriverControls out;
        out.brake = 0.7f;
        out.handbrake = 0.3f;
        out.accelerate = 0.25f;
        EXPECT_TRUE(passive->FillControls(&out, false));
        EXPECT_EQ(out.accelerate, 0.25f) << "only the brakes are written";
        return out;
    }

    std::unique_ptr<CAIVehicleDriver> tower;
    std::unique_ptr<CPassiveDriver> passive;
};

TEST_F(PassiveDriver, AHitchedTrailerMirrorsItsTowerAndBrakesOnlyRollingForwards) {
    ASSERT_NE(trailer->GetBody(), nullptr);
    ASSERT_TRUE(car->LinkTowedVehicle(trailer));
    // A negative throttle is a brake of the same size, so -0.5 is mirrored as 0.5.
    tower->GetState().throttle = -0.5f;  // the computer driver brakes
    tower->GetState().handbrake = 1.0f;
    passive->UpdateControls();
    EXPECT_EQ(passive->GetMirroredBrake(), 0.5f);
    EXPECT_EQ(passive->GetMirroredHandbrake(), 1.0f);

    struct Case {
        float speed;
        float brake;
    };
    // One UpdateControls serves all three rows: the mirrored 0.5 stays stored, and only the roll
    // decides whether it is passed on. Standing still counts as not rolling forwards. The
    // handbrake is passed on in every row.
    for (const Case& c : {Case{3.0f, 0.5f}, Case{-3.0f, 0.0f}, Case{0.0f, 0.0f}}) {
        Roll(c.speed);
        const DriverControls out = Fill();
        EXPECT_EQ(out.brake, c.brake) << c.speed;
        EXPECT_EQ(out.handbrake, 1.0f) << c.speed;
    }

    passive->Reset();
    EXPECT_EQ(passive->GetMirroredBrake(), 0.0f);
    EXPECT_EQ(passive->GetMirroredHandbrake(), 0.0f);
}

TEST_F(PassiveDriver, ATrailerTowedByARemoteHumanKeepsItsLastMirroredValues) {
    ASSERT_TRUE(car->LinkTowedVehicle(trailer));
    tower->GetState().throttle = -1.0f;
    passive->UpdateControls();
    CRemoteHumanVehicleDriver remote(car);
    owner.driver = &remote;
    // If the computer driver were still read, this full throttle would turn the mirrored brake to
    // 0. It stays at 1 because the car's owner now has the remote driver.
    tower->GetState().throttle = 1.0f;
    passive->UpdateControls();
    EXPECT_EQ(passive->GetMirroredBrake(), 1.0f);
    owner.driver = nullptr;
    passive->UpdateControls();
    EXPECT_EQ(passive->GetMirroredBrake(), 1.0f) << "a tower without a driver changes nothing";
}

TEST_F(PassiveDriver, AnUnhitchedTrailerParksBelowTheBrakeSpeed) {
    // (10 mph in m/s) squared, from the default game parameter.
    EXPECT_NEAR(passive->GetStopSpeedSquared(), 19.98f, 0.01f);
    tower->GetState().handbrake = 1.0f;
    passive->UpdateControls();
    EXPECT_EQ(passive->GetMirroredHandbrake(), 0.0f) << "no tower to mirror";
    struct Case {
        float speed;
        float handbrake;
    };
    // 4.4 squared is 19.36, below the limit, so the handbrake goes on, and -4.4 gives the same.
    // 4.5 squared is 20.25, above it, so the trailer rolls freely. The foot brake stays at 0
    // throughout.
    for (const Case& c : {Case{4.4f, 1.0f}, Case{-4.4f, 1.0f}, Case{4.5f, 0.0f}, Case{0.0f, 1.0f}}) {
        Roll(c.speed);
        const DriverControls out = Fill();
        EXPECT_EQ(out.handbrake, c.handbrake) << c.speed;
        EXPECT_EQ(out.brake, 0.0f) << c.speed;
    }
}

TEST_F(PassiveDriver, TheRemoteDriverReportsNoControls) {
    CRemoteHumanVehicleDriver remote(car);
    DriverControls out;
    out.brake = 0.4f;
    out.steerLeft = 0.6f;
    // False tells the caller that nothing was written, and the two preset values confirm it.
    EXPECT_FALSE(remote.FillControls(&out, true));
    EXPECT_EQ(out.brake, 0.4f);
    EXPECT_EQ(out.steerLeft, 0.6f);
    EXPECT_EQ(remote.GetTimeSinceRepairRequest(), -1);
    EXPECT_EQ(remote.GetManualRecoveryInput(), nullptr);
    EXPECT_EQ(remote.GetVehicle(), car);
    remote.SetVehicle(trailer);
    EXPECT_EQ(remote.GetVehicle(), trailer);
    remote.SetStartPlacement({1, 2, 3}, {0, 0, 1});
    qvV3 position{}, heading{};
    remote.GetStartPlacement(&position, &heading);
    EXPECT_EQ(position.y, 2.0f);
    EXPECT_EQ(heading.z, 1.0f);
}

}  // namespace
