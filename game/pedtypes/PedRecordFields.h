// PedRecordFields: what the pedestrian record classes share when they read fields from Lua and print
// themselves: field-name matching, Lua's number text, and the walk over a Lua table's text-keyed fields.
#pragma once

#include <string>

#include "game/pedtypes/CLuaTypeBinding.h"

// Whether a field key names the field (without regard to ASCII case, as every record's fields match).
bool PedRecord_KeyIs(const std::string& key, const char* field);
// A number as Lua writes it in a concatenation ("%.14g").
std::string PedRecord_NumberText(double value);

// One record read from the value at index 1 (removed): a table applies its text-keyed fields through the
// record's "__newindex", an object of the class is handed to copy (never the record itself), anything else
// only goes.
template <class T, class Copy>
void PedRecord_Read(T& self, IStack& stack, Copy&& copy);
template <class T>
void PedRecord_Read(T& self, IStack& stack) {
    PedRecord_Read(self, stack, [&self](const T& other) { self = other; });
}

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

template <class T, class Copy>
void PedRecord_Read(T& self, IStack& stack, Copy&& copy) {
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        PedRecord_ForEachTextField(L, 1, [&self](IStack& s) { self.NewIndex(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<T>::IsObject(L, 1)) {
        T* other = nullptr;
        CLuaTypeBinding<T>::Read(stack, other);
        if (other && other != &self) copy(*other);
    } else {
        lua_remove(L, 1);
    }
}
