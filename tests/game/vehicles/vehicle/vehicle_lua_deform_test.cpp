// The scripted whole-body deformations and random bodywork damage: the vehicle's script commands reach the
// crumple models of its crushable parts, scaled by the vehicle's toughness, with the damage cause set and
// a zero direction drawn from the vehicle's seed.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/structure/PartList.h"
#include "game/vehicles/vehicle/VehicleDamageCommands.h"
#include "game/vehicles/vehicle/VehicleShared.h"
#include "crumple_TestSupport.h"

namespace {

using qv_crumple_test::BoxMesh;
using qv_crumple_test::CrumpleModelTest;
using qv_vehicle_test::TestRace;

class VehicleLuaDeformTest : public CrumpleModelTest {
protected:
    void SetUp() override {
        CrumpleModelTest::SetUp();
        qv_Time_SetMechanicsMs(100000);
        Vehicles_SetRace(&race);
        luaL_openlibs(lua_state.GetOwnedState());
        CVehicle::RegisterClass(L());
        CVehicle::Push(L(), vehicle);
        lua_setglobal(L(), "v");
        // A crushable body 2 wide, 1 high and 4 long about the origin, with a crushable bonnet at the front.
        AddMeshLump("body", BoxMesh({{-1, 0, -2}, {1, 1, 2}}));
        AddMeshLump("bonnet", BoxMesh({{-0.8f, 0.9f, 1.0f}, {0.8f, 1.1f, 1.9f}}));
        ASSERT_EQ(Load("<ROOT name='body'>CDamageParameters:Set_Crushability(1)"
                       "<PART name='bonnet'>CDamageParameters:Set_Crushability(1)</PART></ROOT>"),
                  0);
        CarStructure_BuildPartLists(&Structure());
        Structure().rootBox = {{-1, 0, -2}, {1, 1, 2}};
        Structure().collisionMin = {-1, 0, -2};
        Structure().collisionMax = {1, 1, 2};
        Structure().wholeBodyRandomFactor = 1.0f;
        Structure().wbdRandomCrumplingMax = 0.01f;
        game->Damage_MaxTotalConcertinaForce = 200000.0f;
        game->Damage_MaxTotalConcertinaFactor = 1.0f;
        game->Damage_MaxTotalConcertinaCrushProportion = 0.5f;
        game->Damage_MaxProgressiveConcertinaForce = 200000.0f;
        game->Damage_MaxProgressiveConcertinaFactor = 1.0f;
        game->Damage_MinProgressiveConcertinaImpact = 0.5f;
        game->Damage_MaxProgressiveConcertinaImpact = 0.5f;
        game->Damage_MaxProgressiveConcertinaCrushProportion = 0.5f;
    }
    void TearDown() override {
        Vehicles_GetShared().damageImmunityThreshold = 3.402823466e38f;
        Vehicles_SetRace(nullptr);
        CrumpleModelTest::TearDown();
    }
    lua_State* L() { return lua_state.getState(); }
    std::string Run(const std::string& chunk) {
        const int top = lua_gettop(L());
        std::string error;
        if (luaL_loadbuffer(L(), chunk.data(), chunk.size(), "=test") != 0 || lua_pcall(L(), 0, 0, 0) != 0) {
            error = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "?";
        }
        lua_settop(L(), top);
        return error;
    }
    // How many crumple points of the part have a push waiting, and the sum of their pending lengths.
    int Pending(const char* part) {
        int total = 0;
        for (const CCrumplePoint* p : Crumple(part)->points) total += p->pendingCount;
        return total;
    }
    void Restart() {
        for (const char* name : {"body", "bonnet"}) {
            Part(name)->crumpleBegun = 0;
            Crumple(name)->changed = false;
            for (CCrumplePoint* p : Crumple(name)->points) {
                p->pendingCount = 0;
                p->pending = {};
            }
        }
        vehicle->damageCause = kVehicleDamageCause_None;
    }

    QV::CLuaState lua_state;
    TestRace race;
};

TEST_F(VehicleLuaDeformTest, ConcertinasPushTheCrushablePartsAndAnImmuneVehicleTakesNothing) {
    // Each form pushes along its own plane: the total one from the middle of the box, the progressive one
    // from the face the direction points away from.
    for (const char* form : {"Total", "Progressive"}) {
        Restart();
        ASSERT_EQ(Run(std::string("v:WholeBodyDeformation_") + form + "Concertina(40000, {0, 0, -1}, 1, true)"), "");
        EXPECT_GT(Pending("body"), 0) << form;
        EXPECT_EQ(Part("body")->crumpleBegun, 1) << form;
        EXPECT_EQ(vehicle->damageCause, kVehicleDamageCause_Script) << form;
    }
    Restart();
    ASSERT_EQ(Run("v:WholeBodyDeformation_TotalConcertina(40000, {0, 0, -1}, 1, false)"), "");
    EXPECT_EQ(vehicle->damageCause, kVehicleDamageCause_None) << "without the cause flag";
    // At the immunity threshold no part is even begun.
    Restart();
    Vehicles_GetShared().damageImmunityThreshold = 0.0f;
    ASSERT_EQ(Run("v:WholeBodyDeformation_TotalConcertina(40000, {0, 0, -1}, 1, true)"), "");
    ASSERT_EQ(Run("v:WholeBodyDeformation_Twister(40000, 0, 1, 0, 0, 0, 0, 20, true)"), "");
    ASSERT_EQ(Run("v:CauseRandomBodyworkDamage(40000, true)"), "");
    EXPECT_EQ(Pending("body"), 0);
    EXPECT_EQ(Part("body")->crumpleBegun, 0);
    EXPECT_FALSE(Crumple("body")->changed);
}

TEST_F(VehicleLuaDeformTest, AZeroDirectionIsDrawnFromTheVehiclesSeedTheSameOnAReplay) {
    // The draws show in the structure's seed: the same seed before the command gives the same seed after.
    const auto seedAfter = [this](const std::string& chunk, std::uint32_t seed) {
        Restart();
        Structure().seedTime = qv_Time_GetMechanicsMs();
        Structure().seed = seed;
        EXPECT_EQ(Run(chunk), "") << chunk;
        return Structure().seed;
    };
    for (const char* chunk : {"v:WholeBodyDeformation_Twister(5000, 0, 0, 0, 0, 0, 0, 20, false)",
                              "v:WholeBodyDeformation_Banana(40000, {0, 0, 0}, 0.5, 2, 0, 0.5, 0.1, 1, false)",
                              "v:WholeBodyDeformation_ProgressiveConcertina(40000, {0, 0, 0}, 1, false)"}) {
        const std::uint32_t first = seedAfter(chunk, 7u);
        EXPECT_NE(first, 7u) << chunk;
        EXPECT_EQ(seedAfter(chunk, 7u), first) << chunk;
        EXPECT_EQ(Part("body")->crumpleBegun, 1) << chunk;
    }
    // A given direction draws nothing.
    EXPECT_EQ(seedAfter("v:WholeBodyDeformation_Twister(5000, 0, 1, 0, 0, 0, 0, 20, false)", 7u), 7u);
}

TEST_F(VehicleLuaDeformTest, RandomBodyworkDamageCrumplesEveryCrushablePart) {
    ASSERT_EQ(Run("v:CauseRandomBodyworkDamage(0.5, true)"), "");
    EXPECT_TRUE(Crumple("body")->changed);
    EXPECT_TRUE(Crumple("bonnet")->changed);
    EXPECT_EQ(vehicle->damageCause, kVehicleDamageCause_Script);
    // A strength of 0 crumples nothing.
    Restart();
    ASSERT_EQ(Run("v:CauseRandomBodyworkDamage(0, true)"), "");
    EXPECT_FALSE(Crumple("body")->changed);
}

TEST(VehicleDamageGeometry, TheBananaOriginLiesOnTheFarFaceOfTheOtherAxis) {
    const qvBox box{{-1, 0, -2}, {1, 1, 2}};
    struct Case {
        qvV3 direction;
        int along, bend;
        float fraction;
        qvV3 origin;
    };
    const Case cases[] = {
        // Along z, bend x: the other axis is y, whose minimum faces a direction with y >= 0.
        {{1, 0, 0}, 2, 0, 0.5f, {0.0f, 0.0f, 0.0f}},
        {{0, -1, 0}, 2, 0, 0.5f, {0.0f, 1.0f, 0.0f}},
        // Along x, bend y: the other axis is z; (0 + 1) x 0.25 on y.
        {{0, 0, -1}, 0, 1, 0.25f, {0.0f, 0.25f, 2.0f}},
    };
    for (const Case& c : cases) {
        const qvV3 origin = VehicleDamage_BananaOrigin(box, c.direction, c.along, c.bend, c.fraction);
        EXPECT_FLOAT_EQ(origin.x, c.origin.x);
        EXPECT_FLOAT_EQ(origin.y, c.origin.y);
        EXPECT_FLOAT_EQ(origin.z, c.origin.z);
    }
}

}  // namespace
