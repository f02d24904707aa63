// The sample car of data/sample loaded as the game loads it, for the benchmarks that drive or damage it:
// its data folder as the working folder, models through the content system, the game's parameters
// object, and the handling text the car's tests give it. One set of services per benchmark run, made on
// first use and kept to the end of the program.
#pragma once

#include <filesystem>
#include <memory>

#include "engine/content/front/qv_Content.h"
#include "engine/dynamics/console/qv_HandlingConsole.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "qv_BenchVehicles.h"

namespace qv_bench_sample {

// The game's services for loading the sample car: its data folder as the working folder, models through
// the content system, the game's parameters from the sample's scripts.
struct SampleGame {
    SampleGame() : module(BenchVehicleScripts::kGameContext) {
        workingFolder = std::filesystem::current_path();
        std::filesystem::current_path(QV_SAMPLE_DATA_DIR);
        qv_GraphicsData_Startup();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_Content_AddLooseFolder(QV_SAMPLE_DATA_DIR, "", true, 1);
        qv_Content_AddSectionEntry("Vehicles", "Data_Core\\Content\\Vehicles", "vehicles");
        qv_Physics_InitRequestPools();
        qv_Physics_SetKillHeight(-100.0f);
        QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
        game = std::make_unique<CGameParameters>();
    }
    ~SampleGame() {
        game.reset();
        qv_Physics_ShutdownRequestPools();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        std::filesystem::current_path(workingFolder);
    }
    std::filesystem::path workingFolder;
    BenchVehicleModule module;
    std::unique_ptr<CGameParameters> game;
};

inline SampleGame& Game() {
    static SampleGame game;
    return game;
}

// The handling the car's tests give it (the console's text): keyboard steering rates.
inline void ApplyHandling(CVehicle* car) {
    qvScript* handling = qv_Scripting_FromText("SteerSpeed1 1.5\nSteerSpeed2 0.5\nSteerSpeedVel 30\n");
    qv_Handling_ApplySection(car->GetVehicleLump(), handling);
    qv_Scripting_Close(handling);
}

inline std::unique_ptr<CVehicle> LoadSampleCar() {
    VehicleCreateInfo info;
    info.folder.folder = "Data_Core\\Content\\Vehicles\\Ironclad";
    info.name = "Ironclad";
    auto car = std::make_unique<CVehicle>(info);
    if (!car->Load(nullptr, "default")) return nullptr;
    car->ReadSetup();
    if (!car->GetWheelsAttachment()) return nullptr;
    ApplyHandling(car.get());
    return car;
}

}  // namespace qv_bench_sample
