// Shared by the vehicle script method tests that need a towing chain: a car and the trailer it may tow,
// each a rig body with the wheels attachment standing on the X = 10 line (the trailer 6 units behind),
// each shape reaching 2 units ahead of and behind its body, and the car published to Lua as "v".
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle_TestSupport.h"

namespace qv_vehicle_test {

class VehicleLuaChainTest : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
        qv_Time_SetMechanicsMs(1000);
        luaL_openlibs(lua_state.GetOwnedState());
        CVehicle::RegisterClass(L());
        car = MakeCar("Racer", {10.0f, 0.0f, 0.0f}, CarOwner());
        trailer = MakeCar("Trailer", {10.0f, 0.0f, -6.0f});
        for (CVehicle* vehicle : {car, trailer}) {
            vehicle->structure.collisionMin = {-1.0f, 0.0f, -2.0f};
            vehicle->structure.collisionMax = {1.0f, 1.5f, 2.0f};
        }
        CVehicle::Push(L(), car);
        lua_setglobal(L(), "v");
    }
    void TearDown() override {
        ReleaseCars();
        VehicleTest::TearDown();
    }
    // The vehicles, their undo events and their body lumps.
    void ReleaseCars() {
        vehicles.clear();
        qv_DynHistory_Clear();
        bodies.clear();
    }
    lua_State* L() { return lua_state.getState(); }
    // The car's owner (none here; a fixture that needs one gives it).
    virtual IVehicleOwner* CarOwner() { return nullptr; }

    // A vehicle whose rig's body lump stands at the point.
    CVehicle* MakeCar(const char* name, const qvV3& at, IVehicleOwner* owner = nullptr) {
        CVehicle* vehicle = NewVehicle(name, owner);
        bodies.push_back(std::make_unique<QV::Lump>(name));
        vehicle->GetRig().SetUp(bodies.back().get(), nullptr);
        vehicle->GetRig().SetDelegate(vehicle);
        qvDynRigAttachmentArgs args{"wheel_names a b c d", nullptr};
        auto* dynamics = dynamic_cast<qvDynWheelsAttachment*>(vehicle->GetRig().CreateAttachment("DynamicsWheels", &args));
        EXPECT_NE(dynamics, nullptr);
        if (dynamics) vehicle->AdoptAttachment(dynamics);
        // The body lump is the vehicle's own, so hits it makes are the vehicle's.
        vehicle->GetVehicleLump()->ownerType = kVehicleLumpOwnerType;
        vehicle->GetVehicleLump()->owner = vehicle;
        Place(vehicle->GetVehicleLump(), at);
        return vehicle;
    }
    static void Place(QV::Lump* lump, const qvV3& at) {
        qvM34& m = lump->physicsObject->worldMatrix;
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
    }

    QV::CLuaState lua_state;
    std::vector<std::unique_ptr<QV::Lump>> bodies;
    CVehicle* car = nullptr;
    CVehicle* trailer = nullptr;
};

}  // namespace qv_vehicle_test
