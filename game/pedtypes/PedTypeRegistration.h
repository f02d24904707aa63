// RegisterPedTypeClasses: registers every pedestrian record class in a Lua state, in the order the
// pedestrian manager has always registered them, before the pedestrian scripts run.
//
// One table of rows, walked in order; the script context's lock is taken around each row and released
// between two rows, so that other users of the state are not held off for the whole walk. A row without a
// register function (its record class comes later) is skipped. Registering again replaces the globals and the
// class metatables; values pushed before keep their old metatable.
#pragma once

#include <span>

#include "engine/scripting/stack/qv_LuaTypes.h"

namespace QV {
class CLuaLock;
}

struct PedTypeClassRow {
    const char* name;                 // the class's Lua name (its constructor global)
    void (*register_class)(lua_State* L);  // null until the record class exists
};

// The 41 rows in registration order.
std::span<const PedTypeClassRow> PedTypeClassRows();

void RegisterPedTypeClasses(lua_State* L, QV::CLuaLock& lock);
