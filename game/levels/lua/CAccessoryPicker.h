// CAccessoryPicker: the accessory picking switch a level's scripts see as the class "AccessoryManager":
// whether picking is on, the input action that picks, and the graphics view picks are made through.
//
// A script's constructor call makes a new switch with every member cleared; the value owns it and its
// "__gc" frees it. The switch the game publishes as the global "Accessories" is the game's, and its "__gc"
// leaves it alone. The switch's properties ("PickingEnabled") and its text are the level set-up's.
//
// Threads: under the Lua state's lock.
#pragma once

#include <cstdint>

struct lua_State;

inline constexpr char kQvLuaClassAccessoryManager[] = "AccessoryManager";

struct CAccessoryPicker {
    bool pickingEnabled = false;
    std::int32_t pickAction = 0;  // the input action id of "MATERIAL_PICK"
    void* view = nullptr;         // the first graphics view, or none
};

// Registers the "AccessoryManager" class.
void LuaAccessoryManager_Register(lua_State* L);
