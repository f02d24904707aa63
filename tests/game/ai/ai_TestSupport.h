// Shared by the AI driver tests: the vehicle fixture with a car (a rig body carrying the dynamics wheels)
// owned by a computer player that is also the AI's player, published to Lua as "v".
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/players/IAIPlayer.h"
#include "routes_TestSupport.h"
#include "game/vehicles/vehicle_TestSupport.h"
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

class AIVehicleTest : public qv_vehicle_test::VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
        qv_Time_SetMechanicsMs(1000);
        luaL_openlibs(lua_state.GetOwnedState());
        CVehicle::RegisterClass(L());
        car = MakeCar("Racer", {10.0f, 0.0f, 0.0f}, &owner);
        owner.vehicle = car;
        CVehicle::Push(L(), car);
        lua_setglobal(L(), "v");
    }
    void TearDown() override {
        vehicles.clear();
        qv_DynHistory_Clear();
        bodies.clear();
        VehicleTest::TearDown();
    }
    lua_State* L() { return lua_state.getState(); }
    // Runs a chunk; the error text, empty when it ran.
    std::string Run(const char* chunk) {
        if (luaL_dostring(L(), chunk) == 0) return std::string();
        std::string error = lua_tostring(L(), -1);
        lua_pop(L(), 1);
        return error;
    }

    // A vehicle whose rig's body lump stands at the point, with the dynamics wheels attached.
    CVehicle* MakeCar(const char* name, const qvV3& at, IVehicleOwner* carOwner) {
        CVehicle* vehicle = NewVehicle(name, carOwner);
        bodies.push_back(std::make_unique<QV::Lump>(name));
        vehicle->GetRig().SetUp(bodies.back().get(), nullptr);
        vehicle->GetRig().SetDelegate(vehicle);
        qvDynRigAttachmentArgs args{"wheel_names a b c d", nullptr};
        auto* dynamics = dynamic_cast<qvDynWheelsAttachment*>(vehicle->GetRig().CreateAttachment("DynamicsWheels", &args));
        EXPECT_NE(dynamics, nullptr);
        if (dynamics) vehicle->AdoptAttachment(dynamics);
        vehicle->structure.collisionMin = {-1.0f, 0.0f, -2.0f};
        vehicle->structure.collisionMax = {1.0f, 1.5f, 2.0f};
        Place(vehicle, at);
        return vehicle;
    }
    static void Place(CVehicle* vehicle, const qvV3& at) {
        qvM34& m = vehicle->GetVehicleLump()->physicsObject->worldMatrix;
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
    }

    AIOwner owner;
    QV::CLuaState lua_state;
    std::vector<std::unique_ptr<QV::Lump>> bodies;
    CVehicle* car = nullptr;
};

}  // namespace qv_ai_test
