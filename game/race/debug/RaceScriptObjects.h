// game/race/debug: the debug objects a race shows to scripts and tools while it runs ("track", "setup",
// "diagnostics"), each a Lua-bound object the race owns for its whole life.
//
// RaceScriptObjects: publishing them. Each is set as a global of the game's script context (the script
// host: the engine's shared Lua context, taken as a service for the while), its class registered
// afresh there, under the context's lock; a null object sets the global to nil. The race's set-up steps
// publish them and its clean-up clears its globals again. Without a script host nothing is published.
//
// Threads: the race's set-up and clean-up jobs (any thread); the context's lock orders them with the
// main thread's scripts.
#pragma once

#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/services/qv_Service.h"
#include "engine/system/services/qv_ServiceActiveData.h"

#include <array>
#include <string_view>

// The globals a race sets in the game's script context, which its clean-up clears.
inline constexpr std::array<std::string_view, 8> kQvRaceScriptGlobals = {
    "view", "track", "setup", "diagnostics", "Pedestrian_Diagnostic", "explosion_data_definition", "PlayerManager",
    "PedManager"};

// Sets the global to the object's wrapper (nil for null), its class registered first.
template <class T>
void Race_PublishScriptObject(const char* global, T* object) {
    qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
    auto* lua = host ? static_cast<QV::CLua*>(host->GetScriptState()) : nullptr;
    if (lua) T::SetGlobal(*lua, global, object);
}

// Sets every global of kQvRaceScriptGlobals to nil.
void Race_ClearScriptGlobals();
// Sets one global of the game's script context to nil.
void Race_ClearScriptGlobal(const char* global);
