// CAccessoryPicker: the accessory picking switch a level's scripts see as the class "AccessoryManager":
// whether picking is on, the input action that picks, and the graphics view picks are made through.
//
// A script's constructor call makes a new switch with every member cleared; the value owns it and its
// "__gc" frees it. The switch the game publishes as the global "Accessories" is the game's, and its "__gc"
// leaves it alone. Its one property is "PickingEnabled" (a write also sets the mouse cursor); its text is
// "Accessories".
//
// Threads: under the Lua state's lock.
#pragma once

#include <cstdint>

struct lua_State;
class CInput;

inline constexpr char kQvLuaClassAccessoryManager[] = "AccessoryManager";

struct CAccessoryPicker {
    bool pickingEnabled = false;
    std::int32_t pickAction = 0;  // the input action id of "MATERIAL_PICK"
    void* view = nullptr;         // the first graphics view, or none
};

// Registers the "AccessoryManager" class.
void LuaAccessoryManager_Register(lua_State* L);
// Stores the switch and sets the mouse cursor: the system hand while picking, else the arrow.
void AccessoryPicker_SetPicking(CAccessoryPicker& picker, bool enabled);
// The process's switch (made on the first call, with the input's "MATERIAL_PICK" action when an input is
// given), published as the global "Accessories" in the state unless it has one already (L may be null).
CAccessoryPicker* LuaAccessoryManager_Publish(lua_State* L, CInput* input);
