#include "engine/scripting/binding/qv_LuaValueBinding.h"

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/state/qv_LuaHosts.h"

namespace {
// The registry table of L's universe: one for the main thread and every coroutine.
const void* qvLuaRegistryOf(lua_State* L) { return lua_topointer(L, LUA_REGISTRYINDEX); }

// The innermost receiver scope of L's universe on this thread (null for none).
const QV::LuaReceiverScope* qvLuaCurrentReceiver(lua_State* L) {
    // Scopes nest on the thread's stack, those of several Lua states among them (a method of one state's
    // object may call into another state).
    const QV::LuaReceiverScope* scope = QV::LuaReceiverScope::Current();
    if (!scope) return nullptr;
    const void* registry = qvLuaRegistryOf(L);
    while (scope && qvLuaRegistryOf(scope->State()) != registry) scope = scope->Outer();
    return scope;
}
}  // namespace

void qv_LuaValue_PushReceiver(lua_State* L) {
    const QV::LuaReceiverScope* scope = qvLuaCurrentReceiver(L);
    if (!scope) {
        lua_pushnil(L);
    } else if (scope->IsTrackedCell()) {
        if (!scope->TrackedKey() || !qv_Lua_PushTrackedCell(L, scope->TrackedKey(), scope->TrackedTag())) lua_pushnil(L);
    } else {
        lua_pushlightuserdata(L, const_cast<QV::LuaReceiverScope*>(scope));
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
}

qvLuaMemberOwner qv_LuaValue_ReceiverOwner(lua_State* L) {
    const QV::LuaReceiverScope* scope = qvLuaCurrentReceiver(L);
    return scope ? scope->Owner() : qvLuaMemberOwner{};
}

namespace QV {

// The value waits in the registry under the scope's own address for the scope's life: two raw sets of a
// light userdata key a call, whatever the nesting.
LuaReceiverScope::LuaReceiverScope(lua_State* L, int index, const qvLuaMemberOwner& owner)
    : m_lua(L), m_owner(owner), m_outer(t_current) {
    if (index < 0) index = lua_gettop(L) + index + 1;
    lua_pushlightuserdata(L, this);
    lua_pushvalue(L, index);
    lua_rawset(L, LUA_REGISTRYINDEX);
    t_current = this;
}

LuaReceiverScope::LuaReceiverScope(lua_State* L, int index)
    : LuaReceiverScope(L, index, qv_LuaCellMemberOwner(qv_LuaToCell(L, index))) {}

void LuaReceiverScope::ForgetValue() {
    lua_pushlightuserdata(m_lua, this);
    lua_pushnil(m_lua);
    lua_rawset(m_lua, LUA_REGISTRYINDEX);
}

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
            // Nothing may be left pushed here: the raised error must stay on the top, or the protected call
            // that catches it takes the half-made value for the error. The half-made value loses its
            // metatable, so that its collection runs no "__gc" row on a value that holds nothing (which
            // would raise from whatever allocation the collector happens to run in).
            lua_pushlightuserdata(L, cell);
            lua_rawget(L, LUA_REGISTRYINDEX);
            lua_pushnil(L);
            lua_setmetatable(L, -2);
            lua_pop(L, 1);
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
        // The value stays reachable for references the field reader hands out (a matrix row), for the
        // reader's own call only.
        const LuaReceiverScope receiver(L, 1);
        lua_remove(L, 1);
        return qv_LuaValue_Dispatch(L, type, box, row);
    });
}

int qv_LuaValue_MethodThunk(lua_State* L, const LuaValueType& type) {
    return qv_LuaGuarded(L, [&] {
        const int row = qvLuaRowIndex(L, lua_upvalueindex(1));
        void* box = nullptr;
        if (qvLuaCell* self = qv_LuaToCellOf(L, 1, type.name)) {
            box = self->box;
            if (const qvLuaMemberOwner owner = qv_LuaCellMemberOwner(self); owner.objectOf) {
                // A reference the method hands out into its object (a dynamics object's position) is
                // found through this value, so it stops with the object.
                const LuaReceiverScope receiver(L, 1, owner);
                lua_remove(L, 1);
                return qv_LuaValue_Dispatch(L, type, box, row);
            }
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
