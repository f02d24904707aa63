// A vehicle's smoke and fire: the density rule (a table), and the sample car, which gets its fire effects
// through the installed maker, smoking as it is damaged, burning once wrecked, losing its smoke when
// repaired, and put out by water and by a respawn.
#include "game/vehicles/sample_car_TestSupport.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/core/targets/FireEffectsMaker.h"
#include "game/graphics/HazeVolume.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/view/vfx/CFireEffects.h"

#include <gtest/gtest.h>

namespace game_view_fire_test {
namespace {

// The density is 0 at or above the start; below it, it runs from the lowest to the highest value
// as (start - health) / start * (highest - lowest) + lowest. With start 0.5 and the range 0.2 to
// 0.8, health 0.25 gives 0.5 * 0.6 + 0.2 = 0.5. Only a wreck reaches 1.
TEST(FireDensity, FollowsHealthBelowTheStartOfLowIntensityAndIsOneOnlyForAWreck) {
    struct Case {
        const char* what;
        float health;
        bool wrecked;
        float start;
        float density;
    } const cases[] = {
        {"at the start: none", 0.5f, false, 0.5f, 0.0f},
        {"just below: just above the lowest", 0.49f, false, 0.5f, 0.2f + 0.01f / 0.5f * 0.6f},
        {"half way", 0.25f, false, 0.5f, 0.5f},
        {"no health: the most before wastage", 0.0f, false, 0.5f, 0.8f},
        {"wrecked", 0.0f, true, 0.5f, 1.0f},
        {"a start of 0 has no band", 0.0f, false, 0.0f, 0.0f},
        {"wrecked with a start of 0 still burns", 0.0f, true, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(CFireEffects::DensityFor(c.health, c.wrecked, c.start, 0.2f, 0.8f), c.density, 1e-6f) << c.what;
    }
}

class FireOnTheSampleCar : public qv_vehicle_test::SampleCarTest {
protected:
    void SetUp() override {
        SampleCarTest::SetUp();
        // The same band as in the density table, so the densities expected of the car can be
        // worked out by the same formula.
        game->Damage_Smoke_Human_StartOfLowIntensity = 0.5f;
        game->Damage_Smoke_Human_LowestIntensity = 0.2f;
        game->Damage_Smoke_Human_MaxIntensityBeforeWastage = 0.8f;
        // The maker is installed just for the load below, which is when the car gets its fire
        // effects, and is taken out again straight after.
        FireEffects_SetMaker(&FireEffects_MakeForVehicle);
        scene.MakeLevel(qv_scene::SceneFloor(4, 25.0f));
        car = LoadSampleCar({0.0f, 1.0f, 0.0f}, nullptr);
        FireEffects_SetMaker(nullptr);
        // The rig lists its attachments by their base type, so the cast picks out the fire; the
        // pointer is borrowed and the fixture never deletes it.
        for (qvDynRigAttachment* attachment : car->GetRig().GetAttachments()) {
            if (auto* found = dynamic_cast<CFireEffects*>(attachment)) fire = found;
        }
        ASSERT_NE(fire, nullptr) << "every vehicle gets its fire effects";
        car->GetRig().SendCommand("setup");
        body = car->GetVehicleLump()->physicsObject;
        ASSERT_NE(body, nullptr);
    }
    // Health is 1 minus this level, so 0.6 leaves 0.4 and 1.0 is a wreck. The update is part of
    // the step because the fire takes up a new level only there.
    void Damage(float level) {
        car->GetSystemsDamage()->wreckLevel = level;
        fire->Update();
    }

    CVehicle* car = nullptr;
    CFireEffects* fire = nullptr;
    qvPhysicsObject* body = nullptr;
};

TEST_F(FireOnTheSampleCar, ADamagedCarSmokesAWreckBurnsAndARepairClearsTheSmoke) {
    ASSERT_NE(fire->GetFireLump(), nullptr);
    EXPECT_EQ(fire->GetFireLump()->parent, car->GetVehicleLump());
    EXPECT_STREQ(fire->GetFireLump()->firstChild->name, "firesmoke");
    // Health 0.4 is a fifth of the way down the band: 0.2 * 0.6 + 0.2 = 0.32.
    Damage(0.6f);  // health 0.4
    EXPECT_NEAR(fire->GetDensity(), (0.5f - 0.4f) / 0.5f * 0.6f + 0.2f, 1e-5f);
    EXPECT_TRUE(fire->IsVisible());
    EXPECT_FALSE(fire->IsBurning());
    Damage(0.3f);  // repaired to 0.7
    EXPECT_EQ(fire->GetDensity(), 0.0f);
    EXPECT_FALSE(fire->IsVisible());

    Damage(1.0f);
    EXPECT_EQ(fire->GetDensity(), 1.0f);
    EXPECT_TRUE(fire->IsBurning());
    qvM34 world;
    fire->GetFireLump()->GetWorldMatrix(&world);
    EXPECT_NEAR(fire->GetHaze()->GetWorldPos().y, world.m[3][1] + 1.0f, 1e-4f) << "the haze a unit above the fire";
    for (int i = 0; i < 5; ++i) fire->Update();
    EXPECT_TRUE(fire->IsBurning()) << "an unchanged health keeps it burning";

    // The command clears the fire at once, with no update, but leaves the wreck level at 1.0, so
    // the next update lights it again.
    car->GetRig().SendCommand("respawn");
    EXPECT_FALSE(fire->IsVisible());
    EXPECT_FALSE(fire->IsBurning());
    EXPECT_EQ(fire->GetDensity(), 0.0f);
    fire->Update();
    EXPECT_TRUE(fire->IsBurning()) << "after a respawn the damage counts afresh";
}

TEST_F(FireOnTheSampleCar, WaterPutsTheFireOutButOnlyWhenTheCarIsInIt) {
    Damage(1.0f);
    ASSERT_TRUE(fire->IsBurning());
    qvM34 world;
    fire->GetFireLump()->GetWorldMatrix(&world);
    const float fireHeight = world.m[3][1];
    // Water counts only with some submersion. Partly in, the plane's height decides: 1 below the
    // fire leaves it burning, 0.099 below puts it out. Fully under, the plane no longer matters,
    // even 10 below.
    struct Case {
        const char* what;
        float submerged;
        float waterLevel;
        bool out;
    } const cases[] = {
        {"no submersion, whatever the plane says", 0.0f, fireHeight + 5.0f, false},
        {"partly in, the fire well above", 0.3f, fireHeight - 1.0f, false},
        {"partly in, the fire just 0.1 above", 0.3f, fireHeight - 0.1f + 1e-3f, true},
        {"fully under", 1.0f, fireHeight - 10.0f, true},
    };
    for (const Case& c : cases) {
        // Dry first, or the water of the previous case would quench the new fire. The level then
        // goes to 0 and back to 1 because a quenched wreck relights only when its health changes.
        body->submerged = 0.0f;
        Damage(0.0f);  // repaired, then wrecked again
        Damage(1.0f);
        ASSERT_TRUE(fire->IsBurning()) << c.what;
        body->submerged = c.submerged;
        body->waterPlane = {0.0f, 1.0f, 0.0f, c.waterLevel};
        fire->Update();
        EXPECT_EQ(fire->IsBurning(), !c.out) << c.what;
        EXPECT_EQ(fire->IsVisible(), !c.out) << c.what;
        body->submerged = 0.0f;
        fire->Update();
        EXPECT_EQ(fire->IsBurning(), !c.out) << c.what << ": a quenched wreck stays out, its health unchanged";
    }
    body->submerged = 0.0f;
}

// The car burns first so that the hidden state is a real change; the fire's lump outlives the
// command, merely detached from its parent.
TEST_F(FireOnTheSampleCar, CleanUpTakesTheFireOffTheCar) {
    Damage(1.0f);
    car->GetRig().SendCommand("cleanup");
    EXPECT_FALSE(fire->IsVisible());
    EXPECT_EQ(fire->GetFireLump()->parent, nullptr);
}

}  // namespace
}  // namespace game_view_fire_test
