// The recorded properties as scripts see them: assignments and reads of a table's missing fields, and the
// metatable that routes them to a set.
#include <string>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvPropertyLua.h"
#include "game/rules/properties/GameRulesPlayerRef.h"
#include "game/rules/properties/RecordedProperties.h"

namespace {

// Read without a lock: installed by the ped library before any race runs.
RecordedPropertyPedHooks g_pedHooks{nullptr, nullptr};

RecordedPropertySet* BoundSet(lua_State* L) { return static_cast<RecordedPropertySet*>(lua_touserdata(L, lua_upvalueindex(1))); }

// __index(table, key): the set's property; for a key the set does not hold, what the table's earlier
// "__index" gave (upvalue 2: a module made with package.seeall reads the globals through it).
int ReadProperty(lua_State* L) {
    RecordedPropertySet* set = BoundSet(L);
    QV::CLuaStack stack(L);
    if (set && RecordedProperties_PushToLua(*set, stack, 2) != 0) return 1;
    lua_settop(L, 2);
    switch (lua_type(L, lua_upvalueindex(2))) {
        case LUA_TTABLE:
            lua_gettable(L, lua_upvalueindex(2));
            return 1;
        case LUA_TFUNCTION:
            lua_pushvalue(L, lua_upvalueindex(2));
            lua_insert(L, 1);
            lua_call(L, 2, 1);
            return 1;
        default:
            return 0;
    }
}

// __newindex(table, key, value)
int WriteProperty(lua_State* L) {
    RecordedPropertySet* set = BoundSet(L);
    if (lua_type(L, 2) != LUA_TSTRING) return luaL_error(L, "a recorded property needs a text key");
    const std::string key = lua_tostring(L, 2);
    QV::CLuaStack stack(L);
    if (set) RecordedProperties_SetFromLua(*set, stack, key.c_str(), 3);
    return 0;
}

// __gc: the table belongs to the script; the set is not the script's to free.
int KeepSet(lua_State*) { return 0; }

}  // namespace

void RecordedProperties_SetPedHooks(const RecordedPropertyPedHooks* hooks) {
    g_pedHooks = hooks ? *hooks : RecordedPropertyPedHooks{nullptr, nullptr};
}

void RecordedProperties_SetFromLua(RecordedPropertySet& set, QV::CLuaStack& stack, const char* key, int position) {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    RecordedPropertySet::History& history = set.MutableHistory();
    while (!history.empty() && now - history.front().changeTime > kRecordedHistoryMs) history.pop_front();

    const std::uint32_t k = RecordedProperties_Key(key);
    lua_State* L = stack.getState();
    const int at = position < 0 ? lua_gettop(L) + position + 1 : position;
    if (lua_isnone(L, at) || lua_isnil(L, at)) {
        RecordedProperties_Erase(set, k);
        return;
    }
    std::int32_t playerId = kGameRulesNoPlayer;
    if (GameRulesPlayer_ReadId(L, at, &playerId)) {
        RecordedProperties_SetPlayer(set, k, playerId);
        return;
    }
    if (CPed* ped = g_pedHooks.read ? g_pedHooks.read(L, at) : nullptr) {
        RecordedProperties_SetPed(set, k, ped);
        return;
    }
    lua_pushvalue(L, at);
    lua_insert(L, 1);
    CZorvProperty value;
    qv_Lua_GetZorvProperty(stack, value);
    RecordedProperties_SetValue(set, k, value);
}

int RecordedProperties_PushToLua(const RecordedPropertySet& set, QV::CLuaStack& stack, int position) {
    lua_State* L = stack.getState();
    if (lua_type(L, position) != LUA_TSTRING) return 0;
    const RecordedPropertyEntry* entry = set.Find(RecordedProperties_Key(lua_tostring(L, position)));
    if (!entry) return 0;
    switch (entry->type) {
        // The player is found again by id: one deleted since reads nil.
        case kRecordedPropertyPlayer: GameRulesPlayer_Push(L, entry->playerId); return 1;
        // The ped's script object while the ped lives (nil once it has gone).
        case kRecordedPropertyPed:
            if (g_pedHooks.push) g_pedHooks.push(L, entry->ped);
            else stack.return_nil();
            return 1;
        case kRecordedPropertyNoValue: stack.return_nil(); return 1;
        default:
            if (qv_Lua_PushZorvProperty(stack, entry->value) == 0) stack.return_nil();
            return 1;
    }
}

void RecordedProperties_BindTable(lua_State* L, int index, RecordedPropertySet* set) {
    const int at = index < 0 ? lua_gettop(L) + index + 1 : index;
    const bool made = !lua_getmetatable(L, at);
    if (made) lua_newtable(L);
    lua_pushlightuserdata(L, set);
    lua_getfield(L, -2, "__index");
    lua_pushcclosure(L, qv_LuaGuard<ReadProperty>, 2);
    lua_setfield(L, -2, "__index");
    lua_pushlightuserdata(L, set);
    lua_pushcclosure(L, qv_LuaGuard<WriteProperty>, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, qv_LuaGuard<KeepSet>);
    lua_setfield(L, -2, "__gc");
    if (made) {
        lua_setmetatable(L, at);
    } else {
        lua_pop(L, 1);
    }
}
