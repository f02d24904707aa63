// Pinball mode in the sample race: with the race's dynamics manager at a pinball strength, the sample car
// that crashes into a wall of the level is kicked back off it, as hard as the strength says and never past
// the maximum pinball speed; at strength 0, with the car marked out of pinball, or with the active-object
// limit reached, the wall just stops it.
#include "game/race/CDynamicsManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/scenes/physics_Scenes.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "game/race/CGameRace.h"
#include "game/tuning/CRecoveryParameters.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle_TestSupport.h"
#include "race_sample_car_fixture.h"

namespace {

// A floor with a wall across z = 0 (facing -z) for x in -70 .. -50.
std::vector<qvV3> FloorAndWall() {
    std::vector<qvV3> corners = qv_scene::SceneFloor(30, 10.0f);
    const float w0 = -70.0f, w1 = -50.0f, top = 3.0f;
    corners.insert(corners.end(), {{w0, 0.0f, 0.0f}, {w0, top, 0.0f}, {w1, 0.0f, 0.0f}});
    corners.insert(corners.end(), {{w1, 0.0f, 0.0f}, {w0, top, 0.0f}, {w1, top, 0.0f}});
    return corners;
}

class RacePinball : public race_test_support::SampleCarRace {
protected:
    void SetUp() override {
        SampleCarRace::SetUp();
        recovery = std::make_unique<CRecoveryParameters>();
        scene.MakeLevel(FloorAndWall());
        car = LoadSampleCar({-60.0f, 0.1f, -12.0f}, &owner);
    }
    void TearDown() override {
        recovery.reset();
        SampleCarRace::TearDown();
    }

    // The car, repaired, settles on the floor 12 m before the wall, then drives into it at 20 m/s: the fastest it goes
    // back from the wall (along -z) and the fastest it goes at all in the 40 steps after.
    void Crash(float* rebound, float* fastest) {
        car->Repair();
        car->PlaceAt(-60.0f, 0.1f, -12.0f, 90.0f);
        qvPhysicsObject* body = car->GetBody();
        body->velocity = body->omega = {0.0f, 0.0f, 0.0f};
        for (int step = 0; step < 25; ++step) Step();
        body->velocity = {0.0f, 0.0f, 20.0f};
        *rebound = 0.0f;
        *fastest = 0.0f;
        for (int step = 0; step < 40; ++step) {
            Step();
            *rebound = std::max(*rebound, -body->velocity.z);
            *fastest = std::max(*fastest, qv_V3_Length(body->velocity));
        }
    }

    qv_vehicle_test::TestOwner owner{kVehiclePlayer_Computer};
    // The sample's recovery script: the steps move the mechanics time on, and without its times the car,
    // whose ground the recovery's ray does not find in this level, would be put back on the road at once.
    std::unique_ptr<CRecoveryParameters> recovery;
    CVehicle* car = nullptr;
};

TEST_F(RacePinball, ACarThatHitsAWallIsKickedBackAsHardAsThePinballStrengthSays) {
    CDynamicsManager* manager = race->GetDynamicsManager();
    ASSERT_NE(manager, nullptr);
    qvPhysicsTickHooks hooks{};
    qv_Physics_GetTickHooks(&hooks);
    ASSERT_EQ(hooks.contactItems, &CDynamicsManager::OnContactItems) << "the race's manager hears the contacts";
    const float cap = manager->GetMaxPinballSpeed();
    struct Case {
        const char* what;
        float strength;
        bool excluded;
        float reboundAtLeast;
        float reboundBelow;
    };
    const Case cases[] = {
        {"off: the wall stops the car", 0.0f, false, 0.0f, 4.0f},
        {"strength 1: kicked back", 1.0f, false, 5.0f, 40.0f},
        {"strength 3: kicked back harder", 3.0f, false, 10.0f, 60.0f},
        {"a car marked out of pinball is only stopped", 3.0f, true, 0.0f, 4.0f},
    };
    std::vector<float> rebounds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->Reset();
        manager->SetParameter(CDynamicsManager::kPinballStrength, c.strength);
        QV::Lump* lump = car->GetBody()->lump;
        lump->poolFlags = static_cast<std::uint16_t>(c.excluded ? lump->poolFlags | kQvPoolPinballDisabled
                                                                : lump->poolFlags & ~kQvPoolPinballDisabled);
        float rebound = 0.0f, fastest = 0.0f;
        Crash(&rebound, &fastest);
        EXPECT_GE(rebound, c.reboundAtLeast);
        EXPECT_LT(rebound, c.reboundBelow);
        EXPECT_LE(fastest, cap + 1e-2f) << "never past the maximum pinball speed";
        rebounds.push_back(rebound);
    }
    EXPECT_GT(rebounds[2], rebounds[1] + 2.0f) << "a stronger pinball kicks harder";
    {
        // A huge strength kicks as hard as a kick may, and never past the maximum pinball speed. Last: the
        // car is not the same after it.
        QV::Lump* lump = car->GetBody()->lump;
        lump->poolFlags = static_cast<std::uint16_t>(lump->poolFlags & ~kQvPoolPinballDisabled);
        manager->Reset();
        manager->SetParameter(CDynamicsManager::kPinballStrength, 1000.0f);
        float rebound = 0.0f, fastest = 0.0f;
        Crash(&rebound, &fastest);
        EXPECT_GE(rebound, 50.0f);
        EXPECT_LE(fastest, cap + 1e-2f);
    }
    // With the race gone nothing is left to hear the contacts.
    race.reset();
    qv_Physics_GetTickHooks(&hooks);
    EXPECT_NE(hooks.contactItems, &CDynamicsManager::OnContactItems);
}

// A race whose game parameters allow no body to be kicked while any is awake.
class RacePinballCrowded : public RacePinball {
protected:
    void BeforeRace() override {
        ASSERT_NE(game, nullptr);
        game->PinballActiveObjectLimit = kLimit;
    }
    static constexpr std::int32_t kLimit = 0;
};

TEST_F(RacePinballCrowded, WithTheActiveObjectLimitReachedACarsBodyIsOnlyStopped) {
    ASSERT_EQ(race->GetDynamicsManager()->GetPinballActiveObjectLimit(), kLimit);
    race->GetDynamicsManager()->SetParameter(CDynamicsManager::kPinballStrength, 10.0f);
    float rebound = 0.0f, fastest = 0.0f;
    Crash(&rebound, &fastest);
    EXPECT_LT(rebound, 4.0f) << "too many bodies awake";
}

}  // namespace
