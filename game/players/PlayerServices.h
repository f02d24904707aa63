// PlayerServices: what the players ask of the game's shared services: an input action's index, the game's
// script context (the engine's shared Lua context) and its global "car".
//
// Threads: the main thread (the script context is taken under its lock for each call).
#pragma once

#include <string>

#include "game/core/settings/SettingKey.h"

class CVehicle;

// The index of the input action (an unknown name is added to the table); 0 without an input table.
int Players_ActionIndex(const char* name);
// Runs the script file through the game's script context (nothing without one); 0 or 20 as it ran.
int Players_RunScript(const std::string& path);
// The global "car" of the game's script context names the vehicle (null: nil).
void Players_SetScriptCar(CVehicle* vehicle);
// The key of the indexed setting "<name>[<n>]".
SettingKey Players_IndexedSettingKey(const char* name, int n);
