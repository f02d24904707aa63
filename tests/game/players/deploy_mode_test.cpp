// The power-up deploy tool of a local human's car: the mode cycles off, at the view, on the ground and
// mirrors itself in the player's menu property; the marker follows the source point (on the ground mode
// it stays put without ground below); a deployed placement is named uniquely and turned onto the ground.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/levels/data/CAccessoryPlacement.h"
#include "game/powerups/deploy/CPowerupDeployer.h"
#include "players_TestSupport.h"
#include "tests/support/content/scene_fixtures.h"

namespace deploy_mode_test {

class DeployMode : public qv_players_test::PlayersTest {
protected:
    void SetUp() override {
        PlayersTest::SetUp();
        application.settings = &settings;
    }
    void TearDown() override {
        application.settings = nullptr;
        PlayersTest::TearDown();
    }
    CZorvProperties settings;
};

TEST_F(DeployMode, TheModeCyclesAndTheMarkerFollowsItsSource) {
    QV::Lump scene("scene");
    CPowerupDeployer deployer(&scene);
    const std::string name = "power_up_deploy_mode[1]";
    const SettingKey key = SettingKey_Compute(name.c_str(), name.size());
    const qvV3 car{10.0f, 2.0f, -3.0f};
    deployer.UpdateMarker(nullptr, car, nullptr);
    EXPECT_EQ(deployer.GetMarkerPosition().x, 0.0f) << "the mode is off: nothing moves";
    const int expected[] = {CPowerupDeployer::kAtView, CPowerupDeployer::kOnGround, CPowerupDeployer::kOff};
    for (const int mode : expected) {
        EXPECT_EQ(deployer.CycleMode(1), mode);
        EXPECT_EQ(GameSetup_ReadS32(key), mode);
        EXPECT_EQ(deployer.IsActive(), mode != CPowerupDeployer::kOff);
    }
    deployer.CycleMode(1);  // at the view: half a unit above the car without a view
    deployer.UpdateMarker(nullptr, car, nullptr);
    EXPECT_EQ(deployer.GetMarkerPosition().y, 2.5f);
    const qvV3 view{1.0f, 20.0f, 1.0f};
    deployer.UpdateMarker(&view, car, nullptr);
    EXPECT_EQ(deployer.GetMarkerPosition().y, 20.0f);
    deployer.CycleMode(1);  // on the ground, with no ground below: the marker stays where it was
    deployer.UpdateMarker(nullptr, car, nullptr);
    EXPECT_EQ(deployer.GetMarkerPosition().y, 20.0f);
}

// On the ground the marker lands on the level's own ground, not on a car standing between it and its
// source.
TEST_F(DeployMode, OnTheGroundTheMarkerLandsOnTheLevelNotOnACarAboveIt) {
    const auto floor = [](float y) {
        return qv_test::Mesh({{-10.0f, y, -10.0f}, {-10.0f, y, 10.0f}, {10.0f, y, 0.0f}});
    };
    QV::Lump world("world");
    QV::Lump* ground = qv_test::Holder(&world, "ground", floor(0.0f));
    ground->ownerType = 16;  // the level's
    QV::Lump* roof = qv_test::Holder(&world, "car", floor(5.0f));
    roof->ownerType = 32;  // a vehicle's
    CPowerupDeployer deployer(nullptr);
    deployer.CycleMode(1);
    deployer.CycleMode(1);
    ASSERT_EQ(deployer.GetMode(), CPowerupDeployer::kOnGround);
    const qvV3 view{1.0f, 10.0f, 0.0f};
    deployer.UpdateMarker(&view, {}, &world);
    EXPECT_FLOAT_EQ(deployer.GetMarkerPosition().y, 0.0f) << "through the car to the ground";
}

TEST_F(DeployMode, ADeployedPlacementIsUniquelyNamedAndTurnedOntoTheGround) {
    const std::string first = CPowerupDeployer::MakeInstanceName("ann", 0x5f00);
    const std::string second = CPowerupDeployer::MakeInstanceName("ann", 0x5f00);
    EXPECT_NE(first, second) << "the same user in the same second";
    EXPECT_EQ(first.rfind("ann_5f00_", 0), 0u) << first;

    CPowerupDeployer deployer(nullptr);
    const qvV3 up{0.0f, 1.0f, 0.0f};
    const auto placement = deployer.MakePlacement("mine", &up, {0.0f, 0.0f, 1.0f});
    EXPECT_EQ(placement->TypeName, "pup_mine");
    EXPECT_EQ(placement->Name, "dynamic_puppy");
    EXPECT_EQ(placement->Layer, "Level");
    EXPECT_TRUE(placement->Deployed && placement->Enabled);
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(placement->Placement.m[r][c], identity[r][c]) << r << c;
    // A slope facing the car's way: Y is the ground normal and X, Z lie across and along it.
    const qvV3 slope{0.0f, 0.8f, -0.6f};
    const auto sloped = deployer.MakePlacement("mine", &slope, {0.0f, 0.0f, 1.0f});
    EXPECT_FLOAT_EQ(sloped->Placement.m[1][2], -0.6f);
    EXPECT_FLOAT_EQ(sloped->Placement.m[0][0], 0.8f);
    EXPECT_FALSE(PowerupDeploy_Place(nullptr, "mine")) << "no vehicle, no deploy";
}

}  // namespace deploy_mode_test
