// Shared by the AI driver tests: a car owned by a computer player that is also the AI's player.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "game/ai/players/IAIPlayer.h"
#include "routes_TestSupport.h"
#include "game/vehicles/vehicle/scripting/vehicle_lua_TestSupport.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace qv_ai_test {

// A computer player: the vehicle's owner and the AI's player, with a placement test that answers from a
// list (true once the list is used up) and a record of its respawns.
class AIOwner : public qv_vehicle_test::TestOwner, public IAIPlayer {
public:
    explicit AIOwner(int kind = kVehiclePlayer_Computer) : TestOwner(kind) {}
    CVehicle* GetVehicle() const override { return vehicle; }
    bool IsPositionClear(const qvM34& placement, float radius) override {
        tested.push_back(placement);
        (void)radius;
        if (clear.empty()) return true;
        const bool answer = clear.front();
        clear.erase(clear.begin());
        return answer;
    }
    void Respawn(const qvM34* placement, float heightOffset, bool restart) override {
        respawns.push_back(placement ? *placement : qvM34{});
        offsets.push_back(heightOffset);
        restarts.push_back(restart);
    }
    CVehicle* vehicle = nullptr;
    std::vector<bool> clear;
    std::vector<qvM34> tested;
    std::vector<qvM34> respawns;
    std::vector<float> offsets;
    std::vector<bool> restarts;
};

// The vehicle scripts' fixture (a car and a trailer, each a rig body with the dynamics wheels, the car
// published to Lua as "v"), the car owned by a computer player that is the AI's player too.
class AIVehicleTest : public qv_vehicle_test::VehicleLuaChainTest {
protected:
    void SetUp() override {
        VehicleLuaChainTest::SetUp();
        owner.vehicle = car;
    }
    IVehicleOwner* CarOwner() override { return &owner; }
    // Runs a chunk; the error text, empty when it ran.
    std::string Run(const char* chunk) {
        if (luaL_dostring(L(), chunk) == 0) return std::string();
        std::string error = lua_tostring(L(), -1);
        lua_pop(L(), 1);
        return error;
    }

    AIOwner owner;
};

}  // namespace qv_ai_test
