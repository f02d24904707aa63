// The level set-up manager's script surface: the global "sm", and the option functions "level_setup",
// "level_accessory_setup" and "level_powerup_setup" that a level's accessory or powerup module passes to its
// module declaration. The option function gives the module table a metatable whose "accessories" field
// reads a table of placements into the manager's set-up list of that kind and into the level's placement
// map (by key); every other field written to the module table is dropped.
//
// The functions and the module tables' handlers find their manager again on every call through the one
// live manager (the last one published, until it is withdrawn), and a module table only acts while its
// set-up is still the manager's latest of its kind: a script that outlives its track changes nothing.
//
// Threads: the race's set-up steps, under the game Lua state's lock.
#pragma once

#include "game/levels/data/CAccessoryPlacement.h"

struct lua_State;
class CLevelSetupManager;

namespace QV {
class CLua;
}

// Publishes the surface in the state, bound to the manager (which becomes the live one).
void LevelSetupScripts_Publish(QV::CLua& lua, CLevelSetupManager* manager);
// The manager goes: its functions and module tables do nothing from now on.
void LevelSetupScripts_Withdraw(CLevelSetupManager* manager);

// Applies the text-keyed fields of the table at index to the record, in the table's traversal order,
// stopping at the first key that is not text: "type", "name", "layer" (texts), "race_index" (scripts count
// from 1), "animation_speed", "animation_offset" (numbers), "is_physiced", "deployed" (a boolean, a number
// or a text), "colour" ({r, g, b}, alpha always full) and "transform" (four rows of three numbers: the X, Y
// and Z axes and the position). A value of the wrong form leaves its field unchanged.
void LevelSetup_ReadPlacement(lua_State* L, int index, CAccessoryPlacement& record);
