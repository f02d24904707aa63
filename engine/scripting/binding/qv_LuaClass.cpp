#include "engine/scripting/binding/qv_LuaClass.h"

#include <cstring>

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/system/diag/qv_Assert.h"

namespace QV {

void qv_LuaClass_Register(lua_State* L, const LuaClassInfo& info, lua_CFunction thunk, lua_CFunction index,
                          lua_CFunction collect, lua_CFunction construct) {
    if (construct) qv_LuaRegisterGlobalFunction(L, info.name, construct);
    const auto row_name = [](const void* table, int row) { return static_cast<const LuaClassInfo*>(table)->row_name(row); };
    qv_LuaRegisterMetatable(L, {info.name, &info, info.row_count, row_name, thunk, collect, index});
}

void qv_LuaClass_InvalidReference(lua_State* L) { qv_LuaRaiseError(L, "Invalid object reference passed to C++"); }

namespace {

// A cell the script made its object with, seen by native code for the first time (on the top of the
// stack): recorded in the state's table of cells, so that a push of the object finds it.
inline void qvLuaTrackOwnedCell(lua_State* L, qvLuaCell* cell, const LuaClassInfo& info) {
    if ((cell->flags & (kQvLuaCellOwned | kQvLuaCellTracked)) == kQvLuaCellOwned && cell->box && info.track)
        info.track(L, cell->box);
}

// The object of the value at index: a wrapper's field 0 or a userdata of the class (its cell in *cell
// when given). Another class's userdata in either place raises "Invalid object reference passed to C++":
// taken as this class's object it would be read as memory of the wrong layout. Field 0 is read raw (a
// wrapper table holds it itself), so no script metamethod can hand native code a pointer.
void* qvLuaClassObject(lua_State* L, int index, int kind, const LuaClassInfo& info, qvLuaCell** found = nullptr) {
    qvLuaCell* cell = nullptr;
    if (kind == LUA_TTABLE) {
        lua_rawgeti(L, index, 0);
        // qv_LuaToCellOf's own tests with one call fewer: only a userdata gives an address, and only a
        // full one is long enough (a light userdata, whose length is 0, holds no cell).
        cell = static_cast<qvLuaCell*>(lua_touserdata(L, -1));
        if (cell && lua_objlen(L, -1) < sizeof(qvLuaCell) && lua_type(L, -1) == LUA_TLIGHTUSERDATA) cell = nullptr;
        if (cell) {
            if (lua_objlen(L, -1) < sizeof(qvLuaCell) || cell->tag != info.tag || !info.tag)
                qv_LuaRaiseError(L, "Invalid object reference passed to C++");
            qvLuaTrackOwnedCell(L, cell, info);
        }
        lua_pop(L, 1);  // the wrapper holds the cell
    } else if (kind == LUA_TUSERDATA) {
        cell = qv_LuaToCellOf(L, index, info.tag);
        if (!cell) qv_LuaRaiseError(L, "Invalid object reference passed to C++");
        if ((cell->flags & (kQvLuaCellOwned | kQvLuaCellTracked)) == kQvLuaCellOwned) {
            lua_pushvalue(L, index);
            qvLuaTrackOwnedCell(L, cell, info);
            lua_pop(L, 1);
        }
    }
    if (found) *found = cell;
    return cell ? cell->box : nullptr;
}


}  // namespace

void* qv_LuaClass_TakeSelfGeneral(lua_State* L, const LuaClassInfo& info, qvLuaCell** cell) {
    const int kind = lua_type(L, 1);
    if (kind == LUA_TNONE) return nullptr;  // no argument at all
    void* object = qvLuaClassObject(L, 1, kind, info, cell);
    lua_remove(L, 1);
    return object;
}

bool qv_LuaClass_IsCollector(const char* methodName) { return methodName && std::strcmp(methodName, "__gc") == 0; }

void qv_LuaClass_NullSelf(lua_State* L, const LuaClassInfo& info, int row) {
    qv_LuaRaiseErrorF(L, "Attempt to call null object (did you type '.' instead of ':') method %s in class %s?",
                      info.row_name(row), info.name);
}

void qv_LuaClass_CheckCount(lua_State* L, const LuaClassInfo& info, int row, int count) {
    if (count == lua_gettop(L)) return;
    qv_LuaRaiseErrorF(L, "call parameter mismatch - too many or too few a parameter count declared, method %s in class %s",
                      info.row_name(row), info.name);
}

int qv_LuaClass_IndexRow(lua_State* L, const LuaClassInfo& info, void** self, qvLuaCell** cell) {
    // (instance, key)
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return -1;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) return -1;
    lua_pop(L, 1);
    qv_LuaGetCustomIndexSlot(L);
    if (lua_isnil(L, -1)) return -1;
    std::int32_t row = 0;
    if (!qv_LuaReadS32(L, -1, &row)) row = 0;
    if (row < 0 || row >= info.row_count) qv_LuaRaiseError(L, "Invalid object reference passed to C++");
    lua_settop(L, 2);
    *self = qvLuaClassObject(L, 1, lua_type(L, 1), info, cell);
    lua_remove(L, 1);
    return row;
}

void qv_LuaClass_Push(lua_State* L, const LuaClassInfo& info, const void* key, void* object, LuaWrapRecord& wraps) {
    qv_LuaPushObjectCache(L);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    qv_LuaClass_PushCell(L, info, key, object, wraps);
    lua_rawseti(L, -2, 0);
    qv_LuaPushClassMetatable(L, info.name);
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

void qv_LuaClass_PushCell(lua_State* L, const LuaClassInfo& info, const void* key, void* object, LuaWrapRecord& wraps) {
    // A second cell would take over the tracking, and the first would no longer be emptied when the
    // object dies.
    if (qv_Lua_PushTrackedCell(L, key, info.tag)) return;
    qv_LuaPushCell(L, object, info.name, info.tag, kQvLuaCellClassObject);
    qv_Lua_TrackCell(L, key, wraps);
}

void* qv_LuaClass_Read(CLuaStack& stack, const LuaClassInfo& info) {
    lua_State* L = stack.getState();
    const int kind = lua_type(L, 1);
    if (kind != LUA_TTABLE && kind != LUA_TUSERDATA) {
        stack.printTraceback();
        stack.popFirst();
        return nullptr;
    }
    void* object = qvLuaClassObject(L, 1, kind, info);
    if (!object) qv_LuaRaiseError(L, "Invalid object reference passed to C++");
    stack.popFirst();
    return object;
}

void* qv_LuaClass_TakeOwned(lua_State* L, const LuaClassInfo& info, bool* tracked) {
    QV_ASSERT_MSG(tracked, "qv_LuaClass_TakeOwned needs its tracked");
    qvLuaCell* cell = qv_LuaToCellOf(L, 1, info.tag);
    *tracked = false;
    if (!cell || !(cell->flags & kQvLuaCellOwned)) return nullptr;
    void* object = cell->box;
    cell->box = nullptr;
    *tracked = (cell->flags & kQvLuaCellTracked) != 0;
    return object;
}

void qv_LuaClass_PushOwned(lua_State* L, const LuaClassInfo& info, const void* key, void* object,
                           LuaWrapRecord& wraps) {
    qv_LuaPushCell(L, object, info.name, info.tag, kQvLuaCellOwned | kQvLuaCellClassObject);
    wraps.NoteFirstOfNew(CLuaStack(L).getMainState(), key);
}

}  // namespace QV
