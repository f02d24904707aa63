// A vehicle's oil spills: the script's and the queued wreck's, cast straight down from the body onto the
// level, leave one pool of size 4 where the ground is flat enough, under the vehicle's lump (the wreck's
// following it), and none on steep ground, without ground or without a race that takes pools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/scripting/lua_test_support.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/VehicleShared.h"
#include "vehicle/scripting/vehicle_lua_TestSupport.h"

namespace {

// The level's owner type: what the spill's world query looks for.
constexpr std::uint32_t kLevelOwnerType = 16;

struct PoolRecord {
    float size;
    qvV3 position;
    QV::Lump* source;
    bool follows;
};

// A race whose world is the test's level; it keeps the pools it is asked for.
class OilRace : public qv_vehicle_test::TestRace {
public:
    QV::Lump* GetWorldRoot() const override { return world; }
    bool AddOilPool(float size, const qvV3& position, QV::Lump* source, bool followsSource) override {
        pools.push_back({size, position, source, followsSource});
        return true;
    }
    QV::Lump* world = nullptr;
    std::vector<PoolRecord> pools;
};

class VehicleOilSpill : public qv_vehicle_test::VehicleLuaChainTest {
protected:
    void SetUp() override {
        VehicleLuaChainTest::SetUp();
        level = new QV::Lump("level");
        lumps.push_back(level);
        race.world = level;
        Vehicles_SetRace(&race);
    }
    void TearDown() override {
        Vehicles_SetRace(nullptr);
        VehicleLuaChainTest::TearDown();
    }
    // Ground whose top lies at y = -0.5 under the car, turned about z by the angle (degrees).
    void Ground(float degrees) {
        QV::Lump* ground = ModelLump({{-50.0f, -1.5f, -50.0f}, {50.0f, -0.5f, 50.0f}}, level);
        ground->ownerType = kLevelOwnerType;
        qv_vehicle_test::TiltAboutZ(ground, degrees);
        ground->localMatrix.m[3][0] = 10.0f;
    }
    std::string Run(const std::string& chunk) { return qv_luatest::RunIn(L(), chunk); }

    OilRace race;
    QV::Lump* level = nullptr;
};

TEST_F(VehicleOilSpill, ScriptAndWreckSpillsLeaveOnePoolOnFlatGroundBelowTheBody) {
    Ground(0.0f);
    // The script's spill stays where it lands; the wreck's follows the vehicle.
    ASSERT_EQ(Run("v:TriggerOilSpill()"), "");
    car->QueueOilSpill({0.0f, 0.0f, 0.0f});
    CVehicle::ProcessPendingOilSpills();
    ASSERT_EQ(race.pools.size(), 2u);
    for (const PoolRecord& pool : race.pools) {
        EXPECT_EQ(pool.size, 4.0f);
        EXPECT_NEAR(pool.position.x, 10.0f, 1e-4f);
        EXPECT_NEAR(pool.position.y, -0.5f, 1e-3f) << "on the ground's top";
        EXPECT_NEAR(pool.position.z, 0.0f, 1e-4f);
        EXPECT_EQ(pool.source, car->GetVehicleLump());
    }
    EXPECT_FALSE(race.pools[0].follows);
    EXPECT_TRUE(race.pools[1].follows);
    VehicleSharedState& shared = Vehicles_GetShared();
    qvLockGuard<qvMutex> hold(shared.oilSpillLock);
    EXPECT_TRUE(shared.oilSpills.empty()) << "the queue is emptied";
}

TEST_F(VehicleOilSpill, NoPoolOnSteepGroundOrWithoutGroundOrRace) {
    struct Case {
        const char* what;
        float degrees;  // the ground's tilt; below 0: no ground
        bool raceTakesPools;
        std::size_t pools;
    };
    const Case cases[] = {{"flat", 0.0f, true, 1u},
                          {"tilted 15 degrees (cos 0.966)", 15.0f, true, 1u},
                          {"tilted 20 degrees (cos 0.940)", 20.0f, true, 0u},
                          {"no ground", -1.0f, true, 0u},
                          {"no race", 0.0f, false, 0u}};
    for (const Case& c : cases) {
        level = new QV::Lump("level");
        lumps.push_back(level);
        race.world = level;
        race.pools.clear();
        if (c.degrees >= 0.0f) Ground(c.degrees);
        Vehicles_SetRace(c.raceTakesPools ? &race : nullptr);
        ASSERT_EQ(Run("v:TriggerOilSpill(1)"), "") << c.what;
        EXPECT_EQ(race.pools.size(), c.pools) << c.what;
    }
}

}  // namespace
