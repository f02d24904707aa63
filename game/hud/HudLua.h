// The Lua objects of the HUD elements that the menu scripts command ("race_order_lua_hud", ...). An
// element embeds one interface object (a CLuaClass over the interface class itself) whose methods forward
// to the element. The element's constructor registers the class and sets its global in the menus' Lua
// state; its destructor clears the global, and the interface object's own destructor then releases its
// Lua entry, so a script that kept the object gets the binding's invalid-object report.
//
// Threads: publishing and clearing on the main thread, under the state's lock.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/scripting/state/qv_Lua.h"

namespace QV {
class CLua;
}

// The menus' Lua context the elements publish into: the one set here, else the UI host's (null: none,
// nothing is published).
QV::CLua* Hud_GetMenusLua();
void Hud_SetMenusLua(QV::CLua* lua);

// Registers the interface class and assigns the object to the global (nothing without a Lua context).
template <class T>
void Hud_PublishLuaObject(const char* global, T* object) {
    if (QV::CLua* lua = Hud_GetMenusLua()) T::SetGlobal(*lua, global, object);
}
// Sets the global to nil (nothing without a Lua context).
void Hud_ClearLuaGlobal(const char* global);
