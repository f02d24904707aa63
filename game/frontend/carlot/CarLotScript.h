// The car lot's four script classes, "CLuaCarLotManager", "CLuaCarLotCar", "CLuaCarLotCarSkinned" and
// "CLuaCarLotCarWheel": each a global constructor of its name and a class metatable whose methods take
// the object with ':' (a '.' call raises "Attempt to call null object (did you type '.' instead of ':')
// ?"; a method that leaves another number of values raises the binding's parameter-count error).
//
// An object of the lot is one userdata per script state, tracked: when the lot destroys a car, skin or
// wheel set (a rebuild), every value a script kept of it stops reaching it. Their "__gc" rows leave the
// lot's objects alone; an object a script made with a constructor belongs to its value and goes with it.
//
// Threads: under the scripting host's lock.
#pragma once

#include <vector>

struct lua_State;
class CLuaCarLotManager;
class CLuaCarLotCar;
class CLuaCarLotCarSkinned;
class CLuaCarLotCarWheel;

// Registers the four classes, in that order.
void CarLot_RegisterScriptClasses(lua_State* L);
// Each pushes the object's value in the state, or nil for null.
void CarLot_PushLot(lua_State* L, CLuaCarLotManager* lot);
void CarLot_PushCar(lua_State* L, CLuaCarLotCar* car);
void CarLot_PushSkin(lua_State* L, CLuaCarLotCarSkinned* skin);
void CarLot_PushWheel(lua_State* L, CLuaCarLotCarWheel* wheel);
// The skins of the table at the index (absolute), in its traversal order; a value that is no live skin is
// passed over, and a value that is no table gives none.
std::vector<CLuaCarLotCarSkinned*> CarLot_ReadSkins(lua_State* L, int index);
