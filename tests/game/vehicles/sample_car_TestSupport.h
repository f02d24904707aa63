// Shared by the tests that drive the sample car of data/sample (its folder, set-up file, Structure.xml, the
// models datagen wrote, its wheel folder and the game's parameter scripts) in a physics world whose level
// the test makes (qv_scene::Scene). The sample data is the working folder and the content system's loose
// folder while a test runs, so "[Vehicles]" names its vehicles.
//
// A test that uses it defines QV_SAMPLE_DATA_DIR (its CMake target does).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/dynamics/console/qv_HandlingConsole.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/scenes/physics_Scenes.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"

namespace qv_vehicle_test {

class SampleCarTest : public qv_structure_test::StructureTest {
protected:
    static std::string SampleContent() { return std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content"; }

    void SetUp() override {
        // Before anything logs: the log stays in the test's folder when the test moves to the sample's.
        qv_test::KeepLogInThisFolder();
        StructureTest::SetUp();
        // The game's parameters from the sample data's parameter scripts.
        qv_luacontext::ScriptRoot() = SampleContent() + "/SCRIPTS";
        game.reset();
        game = std::make_unique<CGameParameters>();
        ASSERT_EQ(game->Collision_TimeBetweenChainedCollisions, 250) << "the sample script ran";
        ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
        qv_Physics_SetKillHeight(-100.0f);
        m_workingFolder = std::filesystem::current_path();
        std::filesystem::current_path(QV_SAMPLE_DATA_DIR);
        qv_GraphicsData_Startup();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        ASSERT_EQ(qv_Content_AddLooseFolder(QV_SAMPLE_DATA_DIR, "", true, 1), 0);
        qv_Content_AddSectionEntry("Vehicles", "Data_Core\\Content\\Vehicles", "vehicles");
        QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
    }
    void TearDown() override {
        for (const auto& vehicle : vehicles) {
            if (QV::Lump* lump = vehicle->GetVehicleLump()) {
                qv_Physics_RemoveAllForces(lump);
                qv_Physics_FreeRequests(lump);
            }
        }
        vehicles.clear();
        scene.Clear();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        qv_Physics_ShutdownRequestPools();
        std::filesystem::current_path(m_workingFolder);
        StructureTest::TearDown();
    }

    // The sample car from its folder, owned by the owner, standing at the place facing +z, under gravity,
    // its ground the scene's level; the handling a designer gives it from the console's text (keyboard
    // steering that turns the wheels at 1.5 to 0.5 a second, the slower at 30 m/s).
    // The vehicle's type name may be another than the car's own (the police read it).
    CVehicle* LoadSampleCar(const qvV3& at, IVehicleOwner* owner, const char* typeName = "Ironclad") {
        VehicleCreateInfo info;
        info.folder.folder = "Data_Core\\Content\\Vehicles\\Ironclad";
        info.name = typeName;
        info.owner = owner;
        vehicles.push_back(std::make_unique<CVehicle>(info));
        CVehicle* car = vehicles.back().get();
        qv_test::LogCapture capture;
        EXPECT_TRUE(car->Load(nullptr, "default")) << qv_test::LogCapture::Lines();
        car->ReadSetup();
        EXPECT_NE(car->GetWheelsAttachment(), nullptr);
        qvScript* handling = qv_Scripting_FromText("SteerSpeed1 1.5\nSteerSpeed2 0.5\nSteerSpeedVel 30\nSteerCentreMultiplier 1\n");
        qv_Handling_ApplySection(car->GetVehicleLump(), handling);
        qv_Scripting_Close(handling);
        car->PlaceAt(at.x, at.y, at.z, 90.0f);  // facing +z
        QV::Lump* lump = car->GetVehicleLump();
        if (scene.level) qv_Lump_SetCollisionCacheRoot(lump, scene.level);
        qv_Physics_AddAcceleration(lump, {0.0f, -qv_scene::kSceneGravity, 0.0f});
        return car;
    }
    // One physics tick of the scene.
    static void Step() { qv_scene::Scene::Step(); }

    qv_scene::Scene scene;

private:
    std::filesystem::path m_workingFolder;
};

}  // namespace qv_vehicle_test
