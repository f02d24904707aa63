#include "engine/scripting/binding/qv_LuaValueBinding.h"

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"

namespace {
// Registry key (a light userdata of this address) of the value whose field reader runs.
char g_qvLuaReceiverKey;
}  // namespace

void qv_LuaValue_PushReceiver(lua_State* L) {
    lua_pushlightuserdata(L, &g_qvLuaReceiverKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

namespace QV {

namespace {

int qvLuaRowCount(const LuaValueType& type) {
    int count = 0;
    while (type.methods && type.methods[count].name) ++count;
    return count;
}

// The row index carried by a closure's upvalue, or by "__0" (a number or numeric string; else 0).
int qvLuaRowIndex(lua_State* L, int index) {
    std::int32_t row = 0;
    if (!qv_LuaReadS32(L, index, &row)) row = 0;
    return row;
}

}  // namespace

int qv_LuaValue_Construct(lua_State* L, const LuaValueType& type) {
    return qv_LuaGuarded(L, [&] {
        CLuaStack stack(L);
        // The new value waits in the registry (keyed by its cell) while the box reads the arguments from
        // the bottom of the stack; a raised read drops it again.
        qvLuaCell* cell = qv_LuaPushCellWithBox(L, type.box_size, type.name);
        lua_pushlightuserdata(L, cell);
        lua_insert(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
        auto forget = [L, cell] {
            lua_pushlightuserdata(L, cell);
            lua_pushnil(L);
            lua_rawset(L, LUA_REGISTRYINDEX);
        };
        cell->box = nullptr;  // not a value until it is filled
        try {
            type.create(stack, cell + 1);
        } catch (...) {
            // Nothing may be pushed here: the raised error must stay on the top, or the protected call
            // that catches it takes the half-made value for the error.
            forget();
            throw;
        }
        lua_pushlightuserdata(L, cell);
        lua_rawget(L, LUA_REGISTRYINDEX);
        forget();
        cell->box = cell + 1;
        if (type.made) type.made(L, cell->box);
        return 1;
    });
}

int qv_LuaValue_Collect(lua_State* L, const LuaValueType& type) {
    return qv_LuaGuarded(L, [&] {
        qvLuaCell* cell = qv_LuaToCellOf(L, 1, type.name);
        if (cell && cell->box) {
            void* box = cell->box;
            cell->box = nullptr;
            if (type.release) type.release(box);
        }
        return 0;
    });
}

int qv_LuaValue_Index(lua_State* L, const LuaValueType& type) {
    return qv_LuaGuarded(L, [&] {
        // (value, key)
        if (!lua_getmetatable(L, 1)) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) return 1;
        lua_pop(L, 1);
        qv_LuaGetCustomIndexSlot(L);
        if (lua_isnil(L, -1)) return 1;
        const int row = qvLuaRowIndex(L, -1);
        qvLuaCell* cell = qv_LuaToCellOf(L, 1, type.name);
        if (!cell && lua_type(L, 1) == LUA_TUSERDATA) {
            CLuaStack(L).error("Invalid object reference passed to C++");
        }
        void* box = cell ? cell->box : nullptr;
        lua_settop(L, 2);
        // The value stays reachable for references the field reader hands out (a matrix row).
        lua_pushlightuserdata(L, &g_qvLuaReceiverKey);
        lua_pushvalue(L, 1);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_remove(L, 1);
        // Only for the reader's own call: kept any longer, the last value read from would never be
        // collected.
        struct ForgetReceiver {
            lua_State* state;
            ~ForgetReceiver() {
                lua_pushlightuserdata(state, &g_qvLuaReceiverKey);
                lua_pushnil(state);
                lua_rawset(state, LUA_REGISTRYINDEX);
            }
        } forget{L};
        return qv_LuaValue_Dispatch(L, type, box, row);
    });
}

int qv_LuaValue_MethodThunk(lua_State* L, const LuaValueType& type) {
    return qv_LuaGuarded(L, [&] {
        const int row = qvLuaRowIndex(L, lua_upvalueindex(1));
        void* box = nullptr;
        if (qvLuaCell* self = qv_LuaToCellOf(L, 1, type.name)) {
            box = self->box;
            lua_remove(L, 1);
        } else if (lua_gettop(L) == 2 && qv_LuaToCellOf(L, 2, type.name)) {
            // A number (or another value) first and this type second: the method sees a marker for
            // itself, then the first operand.
            box = qv_LuaToCellOf(L, 2, type.name)->box;
            lua_pop(L, 1);
            lua_pushlightuserdata(L, box);
            lua_insert(L, 1);
        } else if (lua_type(L, 1) == LUA_TUSERDATA) {
            CLuaStack(L).error("Invalid object reference passed to C++");
        }
        return qv_LuaValue_Dispatch(L, type, box, row);
    });
}

int qv_LuaValue_Dispatch(lua_State* L, const LuaValueType& type, void* box, int row) {
    CLuaStack stack(L);
    if (!box) stack.error("Attempt to call null object (did you type '.' instead of ':') ?");
    if (row < 0 || row >= qvLuaRowCount(type)) stack.error("Invalid object reference passed to C++");
    const LuaMethodEntry& entry = type.methods[row];
    // A row whose owner has not installed its function yet.
    if (!entry.method) stack.error("%s not available", entry.name);
    const int count = entry.method(box, stack);
    if (count != lua_gettop(L)) {
        stack.error("call parameter mismatch - too many or too few a parameter count declared in call back");
    }
    return count;
}

void qv_LuaValue_Register(lua_State* L, const LuaValueType& type, lua_CFunction construct, lua_CFunction collect,
                          lua_CFunction index, lua_CFunction thunk) {
    qv_LuaRegisterGlobalFunction(L, type.name, construct);
    const auto row_name = [](const void* table, int row) { return static_cast<const LuaMethodEntry*>(table)[row].name; };
    qv_LuaRegisterMetatable(L, {type.name, type.methods, type.methods ? -1 : 0, row_name, thunk, collect, index});
}

}  // namespace QV
