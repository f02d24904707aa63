// The vehicle script method "SpawnObjectFromPowerUp": the accessory type "[ACCESSORIES]\" + name is
// found, its instance placed against the vehicle's box (or the box of what it tows, behind), launched
// with the vehicle's motion and credited to the vehicle; unknown and unsafe names give nil.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits.h>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/constraints/qv_DynConstraint.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "support/temp_folder.h"
#include "vehicle_lua_TestSupport.h"

namespace {

using qv_vehicle_test::VehicleLuaChainTest;

// A mine: a unit box with a body of the same box (its model is added once loaded).
const char* kMineBody = "[DYNAMICS]\r\n<lump_name>\r\nmine\r\n<mass>\r\n3\r\n"
                        "<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n-0.5,-0.5,-0.5\r\n0.5,0.5,0.5\r\n";

class VehicleLuaSpawn : public VehicleLuaChainTest {
protected:
    void SetUp() override {
        VehicleLuaChainTest::SetUp();
        qv_File_Init();
        char previous[PATH_MAX];
        if (getcwd(previous, sizeof previous)) m_previous = previous;
        ASSERT_EQ(chdir(m_folder.Path().c_str()), 0);
        qv_PathResolver_Clear();
        ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
        ASSERT_EQ(qv_DynVolume_Init(), 0);
        ASSERT_EQ(qv_DynMedium_Init(), 0);
        ASSERT_EQ(qv_DynConstraint_CreatePool(), 0);
        ASSERT_EQ(qv_DynPool_CreateRoot(), 0);
        ImpactDetails_InitPool();
        mine = LoadType("Mine");
        ASSERT_NE(mine, nullptr);
    }
    void TearDown() override {
        ReleaseCars();
        if (mine) mine->Release();
        ImpactDetails_ClearPool();
        qv_DynPool_DestroyRoot();
        qv_DynPool_Shutdown();
        qv_DynConstraint_DestroyPool();
        qv_DynMedium_Shutdown();
        qv_DynVolume_Shutdown();
        qv_Physics_ShutdownRequestPools();
        if (!m_previous.empty()) {
            EXPECT_EQ(chdir(m_previous.c_str()), 0);
        }
        qv_PathResolver_Clear();
        qv_File_Shutdown();
        VehicleTest::TearDown();
    }
    // The type folder "[ACCESSORIES]/name": a template "mine" holding the unit box, with its body.
    qvDynAccessoryType* LoadType(const std::string& name, bool with_model = true) {
        const std::filesystem::path folder = std::filesystem::path(m_folder.Path()) / "[ACCESSORIES]" / name;
        std::filesystem::create_directories(folder);
        QV::Lump template_lump("mine");
        EXPECT_EQ(template_lump.SaveFile((folder / "accessory").c_str(), 0, 0), 0);
        std::ofstream(folder / "accessory.txt", std::ios::binary) << kMineBody;
        qvDynAccessoryType* type = qv_DynAccessoryType_FindOrLoad(("[ACCESSORIES]\\" + name).c_str(), context);
        // The model is given in memory: its instances carry it.
        if (type && type->templateLump && with_model) {
            QV::Model* model = qv_Model_CreateBox("box", {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, 0, nullptr);
            type->templateLump->SetObject(model);
            model->Release();
        }
        return type;
    }

    // v:SpawnObjectFromPowerUp(type, speed, direction, offset, "", outside[, spin[, rotation]]): the
    // lump returned, or null for nil.
    QV::Lump* Spawn(const char* type, float speed, const qvV3& direction, const qvV3& offset, bool outside,
                    const qvV3* spin = nullptr, const qvV3* rotation = nullptr) {
        QV::CLuaStack stack(L());
        lua_getglobal(L(), "v");
        lua_getfield(L(), -1, "SpawnObjectFromPowerUp");
        lua_insert(L(), -2);
        stack.push_qvText(type);
        stack.push_qvScalar(speed);
        stack.push_qvV3(direction);
        stack.push_qvV3(offset);
        stack.push_qvText("unused");
        stack.push_qvBool(outside);
        int arguments = 7;
        if (spin) stack.push_qvV3(*spin), ++arguments;
        if (rotation) stack.push_qvV3(*rotation), ++arguments;
        if (lua_pcall(L(), arguments, 1, 0) != 0) {
            ADD_FAILURE() << lua_tostring(L(), -1);
            lua_pop(L(), 1);
            return nullptr;
        }
        QV::Lump* lump = nullptr;
        if (!lua_isnil(L(), -1)) stack.get_qvLump(lump);
        lua_settop(L(), 0);
        return lump;
    }

    static qvV3 Position(const QV::Lump* lump) {
        return {lump->localMatrix.m[3][0], lump->localMatrix.m[3][1], lump->localMatrix.m[3][2]};
    }

    qv_test::TempFolder m_folder{"qv_vehicle_spawn"};
    std::string m_previous;
    const QV::LumpContext context;
    qvDynAccessoryType* mine = nullptr;
};

TEST_F(VehicleLuaSpawn, TheInstanceStartsOutsideTheBoxLaunchedAndCreditedToTheVehicle) {
    // The car runs forward at 10: the mine starts further out, by 0.04 per unit of speed that way.
    car->GetVehicleLump()->physicsObject->velocity = {0.0f, 0.0f, 10.0f};
    QV::Lump* instance = Spawn("Mine", 5.0f, {0.0f, 0.0f, 2.0f}, {0.5f, 0.0f, 1.0f}, true);
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->GetName(), "Mine");
    EXPECT_EQ(instance->parent, qv_DynPool_GetRoot());
    // x: half way to the side (half extent 1); z: past the front by the model's radius (its bounds are
    // padded by a hair) and the margin for the speed, 10 x 0.04 x (1 / |offset|).
    const qvV3 at = Position(instance);
    EXPECT_FLOAT_EQ(at.x, 10.5f);
    EXPECT_FLOAT_EQ(at.y, 0.0f);
    EXPECT_NEAR(at.z, 2.0f + 0.5f + 0.4f / std::sqrt(1.25f), 1e-3f);
    // Alive, and thrown forward at the speed (the direction is normalised) on top of the car's own 10.
    ASSERT_NE(instance->physicsObject, nullptr);
    EXPECT_FLOAT_EQ(instance->physicsObject->velocity.z, 15.0f);
    EXPECT_FLOAT_EQ(instance->physicsObject->velocity.x, 0.0f);
    // What the mine hits is charged to the car.
    const CImpactDetails* details = ImpactDetails_GetForLump(instance);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->attackerVehicle, car);
    // Inside the box the offset only scales the half extents, outside or not.
    QV::Lump* inside = Spawn("Mine", 0.0f, {0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 1.0f}, false);
    ASSERT_NE(inside, nullptr);
    EXPECT_FLOAT_EQ(Position(inside).y, 0.375f);
    EXPECT_FLOAT_EQ(Position(inside).z, 0.0f);
}

TEST_F(VehicleLuaSpawn, BehindATowingVehicleTheObjectStartsBehindWhatItTowsAndTakesTheRotation) {
    ASSERT_TRUE(car->LinkTowedVehicle(trailer));
    QV::Lump* behind = Spawn("Mine", 0.0f, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -1.0f}, true);
    ASSERT_NE(behind, nullptr);
    EXPECT_NEAR(Position(behind).z, -6.0f - 2.0f - 0.5f, 1e-3f);
    // Still credited to the towing vehicle, which fired it.
    EXPECT_EQ(ImpactDetails_GetForLump(behind)->attackerVehicle, car);

    // Turned a quarter about the vertical before the vehicle's frame: the point ahead swings to a side,
    // and the spin is handed on.
    const qvV3 spin{0.0f, 3.0f, 0.0f};
    const qvV3 quarter{0.0f, 90.0f, 0.0f};
    QV::Lump* turned = Spawn("Mine", 0.0f, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, true, &spin, &quarter);
    ASSERT_NE(turned, nullptr);
    EXPECT_NEAR(std::fabs(Position(turned).x - 10.0f), 2.5f, 1e-3f);
    EXPECT_NEAR(Position(turned).z, 0.0f, 1e-4f);
    EXPECT_NE(turned->physicsObject->omega.y, 0.0f);
}

TEST_F(VehicleLuaSpawn, WithoutAModelTheInstanceIsOnlyPlacedAndStillCredited) {
    qvDynAccessoryType* marker = LoadType("Marker", false);
    ASSERT_NE(marker, nullptr);
    // No model: no radius to clear, so an offset at a face stays at the centre on that axis; nothing is
    // launched (a zero direction is no direction).
    QV::Lump* instance = Spawn("Marker", 5.0f, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, true);
    ASSERT_NE(instance, nullptr);
    EXPECT_FLOAT_EQ(Position(instance).z, 0.0f);
    EXPECT_FLOAT_EQ(Position(instance).x, 10.0f);
    EXPECT_EQ(instance->physicsObject, nullptr) << "a placed-only instance was given a body";
    ASSERT_NE(ImpactDetails_GetForLump(instance), nullptr);
    EXPECT_EQ(ImpactDetails_GetForLump(instance)->attackerVehicle, car);
    marker->Release();
}

TEST_F(VehicleLuaSpawn, UnknownAndUnsafeNamesGiveNil) {
    const char* names[] = {"NoSuchThing", "..\\[ACCESSORIES]\\Mine", "\\Mine", "C:Mine", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Spawn(name, 1.0f, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, true), nullptr);
    }
    EXPECT_EQ(qv_DynPool_GetRoot()->firstChild, nullptr);
}

}  // namespace
