// The engine pieces a vehicle's load needs (files, physics, jobs, rigs, the vehicles' shared records) and the
// game's script context with its game parameters, made once for the whole fuzzing process, with a scratch
// folder of its own for the files a target writes. The script state is stripped of what a data script has
// no business with (qv_FuzzLua.h); a target arms the budgets around each run.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

#include "engine/content/lump/qv_Lump.h"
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
#include "fuzz/qv_FuzzLua.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehiclesStartup.h"

namespace qv_fuzz {

struct VehicleWorld {
    VehicleWorld() {
        qv_File_Init();
        SilenceLog();
        qv_Physics_Init();
        qv_DynController_Setup();
        qv_DynCallback_CreatePools();
        qv_DynCallbackRegistry_Create();
        qv_Jobs_Init(2, 0);
        qv_DynRigs_Startup();
        Vehicles_Startup();
        PropertyClassRegistry_Reset();
        lua = std::make_unique<QV::CLua>();
        context = std::make_unique<QV::CXMLScriptContext>(lua.get());
        qv_Lua_SetGameScriptContext(context.get());
        game = std::make_unique<CGameParameters>();
        TakeAwayUnsafeLibraries(State());
        folder = "/tmp/qv_fuzz_vehicle_" + std::to_string(static_cast<long>(::getpid()));
        std::filesystem::create_directories(folder);
    }
    lua_State* State() const { return context->GetLua()->GetLuaState(); }

    std::unique_ptr<QV::CLua> lua;
    std::unique_ptr<QV::CXMLScriptContext> context;
    std::unique_ptr<CGameParameters> game;
    std::string folder;
};

// The world, made at the first call and kept for the process (no tear-down order to keep); its folder is
// removed when the process ends normally.
inline VehicleWorld& VehicleWorldOf() {
    static VehicleWorld* world = new VehicleWorld();
    static const struct Remover {
        ~Remover() {
            std::error_code ignored;
            std::filesystem::remove_all(world->folder, ignored);
        }
    } remover;
    return *world;
}

// Takes the bodies a vehicle's set-up made off the model's lumps while the physics still runs: out of the
// world first, then destroyed.
inline void DropModelPhysics(QV::Lump* model) {
    for (QV::Lump* at = model; at; at = at->NextInSubtree(model)) {
        if (at->physicsObject && at->physicsObject->world) qv_Physics_RemoveFromWorld(at, ~0u);
    }
    for (QV::Lump* at = model; at; at = at->NextInSubtree(model)) {
        if (at->physicsObject) qv_Lump_DestroyPhysics(at, true);
    }
}

}  // namespace qv_fuzz
