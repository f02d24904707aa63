// Shared by the AI driver tests: a car owned by a computer player that is a race player too.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "game/rules/rules_test_support.h"
#include "routes_TestSupport.h"
#include "game/vehicles/vehicle/scripting/vehicle_lua_TestSupport.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace qv_ai_test {

// A race player as the rules (and the AI) see it, answering nothing but that it is a computer's: tests
// override what they need.
class RulesPlayerStub : public rules_test::NullPlayer {
public:
    bool IsAI(bool) const override { return true; }
};

// A computer player: the vehicle's owner and a race player, with a placement test that answers from a
// list (true once the list is used up) and a record of what it tested and where it respawned.
class AIOwner : public qv_vehicle_test::TestOwner, public RulesPlayerStub {
public:
    explicit AIOwner(int kind = kVehiclePlayer_Computer) : TestOwner(kind) {}
    CVehicle* GetVehicle() override { return vehicle; }
    bool IsPositionClear(const qvM34& placement, float height) override {
        tested.push_back(placement);
        heights.push_back(height);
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
    // One override serves the award of both faces.
    std::int32_t AwardCredits(std::int32_t) override { return 0; }
    CVehicle* vehicle = nullptr;
    std::vector<bool> clear;
    std::vector<qvM34> tested;
    std::vector<float> heights;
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
