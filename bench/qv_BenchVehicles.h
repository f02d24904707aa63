// What the vehicle benchmarks start before their first car and stop after their last: the physics and
// dynamics services a vehicle's rig needs, the job system with two workers, the vehicles' shared state;
// and, for cars whose structure parts are scripted parameter objects, the file layer and the game's
// script context. One per benchmark run, torn down in the reverse order.
#pragma once

#include <memory>

#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/object/VehicleCreateInfo.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehiclesStartup.h"

enum class BenchVehicleScripts { kNone, kGameContext };

struct BenchVehicleModule {
    explicit BenchVehicleModule(BenchVehicleScripts scripts = BenchVehicleScripts::kNone) {
        if (scripts == BenchVehicleScripts::kGameContext) qv_File_Init();
        qv_Physics_Init();
        qv_DynController_Setup();
        qv_DynCallback_CreatePools();
        qv_DynCallbackRegistry_Create();
        qv_Jobs_Init(2, 0);
        qv_DynRigs_Startup();
        Vehicles_Startup();
        if (scripts == BenchVehicleScripts::kGameContext) {
            PropertyClassRegistry_Reset();
            lua = std::make_unique<QV::CLua>();
            context = std::make_unique<QV::CXMLScriptContext>(lua.get());
            qv_Lua_SetGameScriptContext(context.get());
        }
    }
    ~BenchVehicleModule() {
        if (context) {
            qv_Lua_SetGameScriptContext(nullptr);
            context.reset();
            lua.reset();
        }
        Vehicles_Shutdown();
        qv_DynRigs_Shutdown();
        qv_Jobs_Shutdown();
        qv_DynCallbackRegistry_Destroy();
        qv_DynCallback_DestroyPools();
        qv_DynController_Shutdown();
        qv_Physics_Shutdown();
    }
    BenchVehicleModule(const BenchVehicleModule&) = delete;
    BenchVehicleModule& operator=(const BenchVehicleModule&) = delete;

    std::unique_ptr<QV::CLua> lua;
    std::unique_ptr<QV::CXMLScriptContext> context;
};

// A vehicle named "Bench" whose rig sits on the model lump, hearing its rig.
inline std::unique_ptr<CVehicle> BenchVehicle_Make(QV::Lump* model) {
    VehicleCreateInfo info;
    info.name = "Bench";
    auto vehicle = std::make_unique<CVehicle>(info);
    vehicle->GetRig().SetUp(model, nullptr);
    vehicle->GetRig().SetDelegate(vehicle.get());
    return vehicle;
}

// The vehicle's complicated wheels, made by class name on its rig (wheel folder "std", which the benchmarks
// never load).
inline CComplicatedWheels* BenchVehicle_AddComplicatedWheels(CVehicle* vehicle) {
    qvDynRigAttachmentArgs args{"wheel_folder_name std", nullptr};
    return dynamic_cast<CComplicatedWheels*>(vehicle->GetRig().CreateAttachment(CComplicatedWheels::kClassName, &args));
}
