// The vehicle script methods "DynamicsAttach", "DynamicsDetach" and "DynamicsDetachByName": the object
// joins the body of the vehicle (or of the vehicle it tows, when the object lies behind the vehicle), the
// joint is recorded for the replay, and a record with its part anchor follows the joint afterwards; a
// detach takes it off whichever body of the towing chain holds it, for the undo history to join again, and
// charges what it hits afterwards to the vehicle.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/VehicleShared.h"
#include "vehicle_lua_TestSupport.h"

namespace {

using qv_vehicle_test::VehicleLuaChainTest;

class VehicleLuaAttach : public VehicleLuaChainTest {
protected:
    // An object with a body at the point, attached by script.
    QV::Lump* Attach(std::uint32_t number, const qvV3& at) {
        QV::Lump* object = BodyLump(number);
        Place(object, at);
        QV::CLuaStack stack(L());
        lua_getglobal(L(), "v");
        lua_getfield(L(), -1, "DynamicsAttach");
        lua_insert(L(), -2);
        stack.push_qvLump(object);
        EXPECT_EQ(lua_pcall(L(), 2, 0, 0), 0) << (lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "");
        return object;
    }
    // v:DynamicsDetach(object) or v:DynamicsDetachByName(name) on the car.
    void Call(const char* method, QV::Lump* object, const char* name = nullptr) {
        QV::CLuaStack stack(L());
        lua_getglobal(L(), "v");
        lua_getfield(L(), -1, method);
        lua_insert(L(), -2);
        if (object) stack.push_qvLump(object);
        else stack.push_qvText(name);
        EXPECT_EQ(lua_pcall(L(), 2, 0, 0), 0) << (lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "");
    }
};

TEST_F(VehicleLuaAttach, TheObjectJoinsTheVehiclesBodyWhereItIsAndARecordFollowsIt) {
    QV::Lump* crate = Attach(7, {10.0f, 1.0f, -1.0f});
    const qvPhysicsObject* body = crate->physicsObject;
    ASSERT_NE(body->joint, nullptr);
    EXPECT_EQ(body->parentLump, car->GetVehicleLump());
    EXPECT_FLOAT_EQ(body->joint->anchorB.y, 1.0f);
    EXPECT_FLOAT_EQ(body->joint->anchorB.z, -1.0f);
    ASSERT_EQ(car->GetAttachmentRecords().size(), 1u);
    EXPECT_EQ(car->GetAttachmentRecords()[0].attached, crate);
    EXPECT_NE(car->GetAttachmentRecords()[0].anchor, nullptr);
    // The attaching is in the undo history: a roll-back past it drops the record.
    qv_DynHistory_UndoTo(900);
    EXPECT_TRUE(car->GetAttachmentRecords().empty());
}

TEST_F(VehicleLuaAttach, AnObjectBehindATowingVehicleGoesOnWhatItTows) {
    ASSERT_TRUE(car->LinkTowedVehicle(trailer));
    struct Case {
        const char* what;
        qvV3 at;
        bool onTrailer;
    };
    const Case cases[] = {
        {"on the roof", {10.0f, 1.5f, 0.0f}, false},
        {"at the rear edge", {10.0f, 1.0f, -2.0f}, false},
        {"behind the rear", {10.0f, 1.0f, -3.0f}, true},
    };
    std::uint32_t number = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QV::Lump* object = Attach(number++, c.at);
        CVehicle* holder = c.onTrailer ? trailer : car;
        EXPECT_EQ(object->physicsObject->parentLump, holder->GetVehicleLump());
        ASSERT_FALSE(holder->GetAttachmentRecords().empty());
        EXPECT_EQ(holder->GetAttachmentRecords().back().attached, object);
        // In the holder's frame: the trailer stands 6 units behind the car.
        EXPECT_FLOAT_EQ(object->physicsObject->joint->anchorB.z, c.at.z - (c.onTrailer ? -6.0f : 0.0f));
    }
}

TEST_F(VehicleLuaAttach, NothingHappensWithoutAnObjectBodyAndTheReplayRecordsTheJoint) {
    // A lump without a body: no joint, no record.
    auto bare = std::make_unique<QV::Lump>("bare");
    QV::CLuaStack stack(L());
    lua_getglobal(L(), "v");
    lua_getfield(L(), -1, "DynamicsAttach");
    lua_insert(L(), -2);
    stack.push_qvLump(bare.get());
    ASSERT_EQ(lua_pcall(L(), 2, 0, 0), 0);
    EXPECT_TRUE(car->GetAttachmentRecords().empty());

    // Recording: one "AttachAccessory" item for the attaching.
    CVehicle::RegisterReplayEventTypes();
    ASSERT_NE(Vehicles_GetShared().attachAccessoryType, nullptr);
    const std::uint32_t before = Vehicles_GetShared().attachAccessoryType->items_recorded;
    ASSERT_EQ(qv_AR_AllocateRing(100000), 0);
    qv_AR_RecordSwitchOn();
    Attach(20, {10.0f, 1.0f, 0.0f});
    EXPECT_EQ(Vehicles_GetShared().attachAccessoryType->items_recorded, before + 1);
    qv_AR_RecordSwitchOff();
    CVehicle::UnregisterReplayEventTypes();
}

TEST_F(VehicleLuaAttach, ADetachTakesTheObjectOffTheBodyOfTheChainThatHoldsItAndChargesItsHitsToTheVehicle) {
    ImpactDetails_InitPool();
    ASSERT_TRUE(car->LinkTowedVehicle(trailer));
    QV::Lump* onCar = Attach(30, {10.0f, 1.0f, 0.0f});
    QV::Lump* onTrailer = Attach(31, {10.0f, 1.0f, -3.0f});
    ASSERT_EQ(onTrailer->physicsObject->parentLump, trailer->GetVehicleLump());
    // An accessory piece: its impact record names the car once it comes off.
    onTrailer->ownerType = kLumpOwner_Accessory;
    onTrailer->owner = nullptr;
    qv_Time_SetMechanicsMs(2000);
    Call("DynamicsDetach", onTrailer);
    EXPECT_EQ(onTrailer->physicsObject->world, nullptr) << "the object is still in the world with the trailer";
    ASSERT_NE(ImpactDetails_GetForLump(onTrailer), nullptr);
    EXPECT_EQ(ImpactDetails_GetForLump(onTrailer)->attackerVehicle, car);
    EXPECT_NE(onCar->physicsObject->world, nullptr);

    // A roll-back past the detach joins the object to the trailer again.
    qv_DynHistory_UndoTo(1500);
    EXPECT_EQ(onTrailer->physicsObject->parentLump, trailer->GetVehicleLump());
    EXPECT_NE(onTrailer->physicsObject->world, nullptr);

    // The trailer's script cannot take what its tower holds.
    CVehicle::Push(L(), trailer);
    lua_setglobal(L(), "v");
    Call("DynamicsDetach", onCar);
    EXPECT_NE(onCar->physicsObject->world, nullptr);
    Call("DynamicsDetach", onTrailer);
    EXPECT_EQ(onTrailer->physicsObject->world, nullptr);
    ImpactDetails_ClearPool();
}

TEST_F(VehicleLuaAttach, DetachByNameTakesOffEveryObjectOfThatNameAndStampsItsRecord) {
    qv_Time_SetMechanicsMs(5000);
    QV::Lump* first = Attach(40, {10.0f, 1.0f, 0.0f});
    QV::Lump* second = Attach(41, {10.0f, 1.0f, 1.0f});
    QV::Lump* other = Attach(42, {10.0f, 1.0f, -1.0f});
    first->SetName("crate");
    second->SetName("crate");
    other->SetName("crates");
    Call("DynamicsDetachByName", nullptr, "crate");
    EXPECT_EQ(first->physicsObject->world, nullptr);
    EXPECT_EQ(second->physicsObject->world, nullptr);
    EXPECT_NE(other->physicsObject->world, nullptr);
    ASSERT_EQ(car->GetAttachmentRecords().size(), 3u);
    for (const VehicleAttachmentRecord& record : car->GetAttachmentRecords()) {
        EXPECT_EQ(record.detachTime, record.attached == other ? 0 : 5000) << record.attached->GetName();
    }
}

}  // namespace
