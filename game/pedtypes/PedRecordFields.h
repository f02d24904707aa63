// PedRecordFields: what the pedestrian record classes share when they read fields from Lua and print
// themselves: field-name matching, Lua's number text, and the walk over a Lua table's text-keyed fields.
#pragma once

#include <string>

#include "game/pedtypes/CLuaTypeBinding.h"

// Whether a field key names the field (without regard to ASCII case, as every record's fields match).
bool PedRecord_KeyIs(const std::string& key, const char* field);
// A number as Lua writes it in a concatenation ("%.14g").
std::string PedRecord_NumberText(double value);

// For every text key of the table at absolute index `table`, places (key, value) at the bottom of the
// current frame and calls apply(stack), which takes both (a record's "__newindex" rule); other keys are
// skipped. A rule that leaves anything behind fails with the parameter-count error.
template <class Apply>
void PedRecord_ForEachTextField(lua_State* L, int table, Apply&& apply) {
    QV::CLuaStack stack(L);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            const int top = lua_gettop(L);
            lua_pushvalue(L, -2);
            lua_insert(L, 1);
            lua_pushvalue(L, -1);
            lua_insert(L, 2);
            apply(static_cast<IStack&>(stack));
            if (lua_gettop(L) != top) qv_PedType_CountMismatch(L);
        }
        lua_pop(L, 1);
    }
}
