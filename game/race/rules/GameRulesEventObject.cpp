// "game_rules_event" (GameRulesEventObject.h).
#include "game/race/rules/GameRulesEventObject.h"

#include <strings.h>

#include <new>

#include <lua.hpp>

#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"

namespace {

constexpr char kQvEventClassName[] = "game_rules_event";

enum class EventField { kNone, kType, kIndex, kPlayer, kSecondPlayer, kAwardTime, kAwardCredits, kPed };

struct EventKey {
    const char* name;
    EventField field;
};

constexpr EventKey kQvEventKeys[] = {
    {"type", EventField::kType},
    {"index", EventField::kIndex},
    {"player", EventField::kPlayer},
    {"player1", EventField::kPlayer},
    {"culprit", EventField::kSecondPlayer},
    {"player2", EventField::kSecondPlayer},
    {"award_time", EventField::kAwardTime},
    {"award_credits", EventField::kAwardCredits},
    {"ped", EventField::kPed},
};

EventField FieldOf(IStack& stack) {
    if (stack.type(1) != LUA_TSTRING) return EventField::kNone;
    const char* key = stack.toText(1);
    for (const EventKey& entry : kQvEventKeys)
        if (key && strcasecmp(key, entry.name) == 0) return entry.field;
    return EventField::kNone;
}

void PushPlayer(lua_State* L, const GameRulesEventFields& event, std::int32_t id) {
    if (id == GameRulesEventFields::kNoPlayer || !event.pushPlayer) {
        lua_pushnil(L);
        return;
    }
    const int top = lua_gettop(L);
    event.pushPlayer(L, id);
    // A pusher that pushed nothing (or more) still leaves one value.
    if (lua_gettop(L) != top + 1) {
        lua_settop(L, top);
        lua_pushnil(L);
    }
}

// __index(key)
int EventIndex(void* box, IStack& stack) {
    const GameRulesEventFields& event = *static_cast<const GameRulesEventFields*>(box);
    const EventField field = FieldOf(stack);
    stack.clear();
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    switch (field) {
    case EventField::kType: lua_pushinteger(L, event.type); break;
    case EventField::kIndex: lua_pushinteger(L, event.index); break;
    case EventField::kPlayer: PushPlayer(L, event, event.player); break;
    case EventField::kSecondPlayer: PushPlayer(L, event, event.secondPlayer); break;
    case EventField::kAwardTime: lua_pushinteger(L, event.awardTime); break;
    case EventField::kAwardCredits: lua_pushinteger(L, event.awardCredits); break;
    // left out(game/peds): the ped of a ped kill as its Lua object (the peds are not built).
    case EventField::kPed:
    case EventField::kNone: lua_pushnil(L); break;
    }
    return 1;
}

// __newindex(key, value): an event is read-only.
int EventNewIndex(void*, IStack& stack) {
    stack.clear();
    return 0;
}

// A script's constructor call makes an event of no type without players.
void EventCreate(IStack& stack, void* box) {
    stack.clear();
    new (box) GameRulesEventFields();
}

const QV::LuaMethodEntry kQvEventMethods[] = {
    {"__index", EventIndex},
    {"__newindex", EventNewIndex},
    {nullptr, nullptr},
};

}  // namespace

const QV::LuaValueType kGameRulesEventType = {kQvEventClassName, kQvEventMethods, sizeof(GameRulesEventFields),
                                              EventCreate, nullptr};

void GameRulesEvent_Register(lua_State* L) { GameRulesEventBinding::Register(L); }

void GameRulesEvent_Push(lua_State* L, const GameRulesEventFields& fields) {
    qvLuaCell* cell = qv_LuaPushCellWithBox(L, sizeof(GameRulesEventFields), kQvEventClassName);
    new (cell->box) GameRulesEventFields(fields);
}

const GameRulesEventFields* GameRulesEvent_To(lua_State* L, int index) {
    const qvLuaCell* cell = qv_LuaToCellOf(L, index, kQvEventClassName);
    return cell ? static_cast<const GameRulesEventFields*>(cell->box) : nullptr;
}
