// "game_rules_event" (GameRulesEventObject.h).
#include "game/race/rules/GameRulesEventObject.h"

#include <strings.h>

#include <new>

#include <lua.hpp>

#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"

namespace {

// Gives Lua a read-only value that holds its own copy of one race event. GameRulesEvent_Push
// copies the fields into a cell's box; a read hands that box to RulesEventIndex, which maps the
// key to a field and pushes one value. Players and peds are resolved at the time of the read,
// through the pushers copied along with the event. One class name serves the type record, the push
// and the check in GameRulesEvent_To, and must stay the same in all three.
constexpr char kQvEventClassName[] = "game_rules_event";

enum class RulesEventField { kNone, kType, kIndex, kPlayer, kSecondPlayer, kAwardTime, kAwardCredits, kPed };

struct RulesEventKey {
    const char* name;
    RulesEventField field;
};

// Two spellings may share a field, as "player" and "player1" do. A new field needs a row here and
// a case in RulesEventIndex, which promises Lua one value for whatever key it gets.
constexpr RulesEventKey kQvEventKeys[] = {
    {"type", RulesEventField::kType},
    {"index", RulesEventField::kIndex},
    {"player", RulesEventField::kPlayer},
    {"player1", RulesEventField::kPlayer},
    {"culprit", RulesEventField::kSecondPlayer},
    {"player2", RulesEventField::kSecondPlayer},
    {"award_time", RulesEventField::kAwardTime},
    {"award_credits", RulesEventField::kAwardCredits},
    {"ped", RulesEventField::kPed},
};

RulesEventField RulesEventFieldOf(IStack& stack) {
    // A number key is refused here instead of being read as text.
    if (stack.type(1) != LUA_TSTRING) return RulesEventField::kNone;
    const char* key = stack.toText(1);
    // Whole names are compared, so "PLAYER1" finds "player1" and is not caught by the shorter
    // "player" before it.
    for (const RulesEventKey& entry : kQvEventKeys)
        if (key && strcasecmp(key, entry.name) == 0) return entry.field;
    return RulesEventField::kNone;
}

// Leaves one value on the stack whatever the pusher does, because the caller reports one result.
void RulesEventPushPlayer(lua_State* L, const GameRulesEventFields& event, std::int32_t id) {
    if (id == GameRulesEventFields::kNoPlayer || !event.pushPlayer) {
        lua_pushnil(L);
        return;
    }
    const int top = lua_gettop(L);
    event.pushPlayer(L, id);
    // A pusher that pushed nothing (or more) still leaves one value.
    if (lua_gettop(L) != top + 1) {
        // Back to the height before the call: a pusher that left two values on an empty stack
        // takes it from 0 to 2, this resets it to 0, and the nil makes it 1.
        lua_settop(L, top);
        lua_pushnil(L);
    }
}

// __index(key)
int RulesEventIndex(void* box, IStack& stack) {
    const GameRulesEventFields& event = *static_cast<const GameRulesEventFields*>(box);
    // The key has to be read before the stack is cleared, since it is the argument at index 1.
    const RulesEventField field = RulesEventFieldOf(stack);
    stack.clear();
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    switch (field) {
    case RulesEventField::kType: lua_pushinteger(L, event.type); break;
    case RulesEventField::kIndex: lua_pushinteger(L, event.index); break;
    case RulesEventField::kPlayer: RulesEventPushPlayer(L, event, event.player); break;
    case RulesEventField::kSecondPlayer: RulesEventPushPlayer(L, event, event.secondPlayer); break;
    case RulesEventField::kAwardTime: lua_pushinteger(L, event.awardTime); break;
    case RulesEventField::kAwardCredits: lua_pushinteger(L, event.awardCredits); break;
    case RulesEventField::kPed:
        // A ped without a pusher reads nil as well; both are needed to make its Lua object.
        if (event.ped && event.pushPed) {
            const int top = lua_gettop(L);
            event.pushPed(L, event.ped);
            if (lua_gettop(L) != top + 1) {
                lua_settop(L, top);
                lua_pushnil(L);
            }
        } else {
            lua_pushnil(L);
        }
        break;
    case RulesEventField::kNone: lua_pushnil(L); break;
    }
    return 1;
}

// __newindex(key, value): an event is read-only.
int RulesEventNewIndex(void*, IStack& stack) {
    // The key and the value are dropped without an error, so a script that assigns to an event
    // simply runs on.
    stack.clear();
    return 0;
}

// A script's constructor call makes an event of no type without players.
void RulesEventCreate(IStack& stack, void* box) {
    stack.clear();
    // The box is raw memory until this placement new runs the member defaults, which set both
    // players to kNoPlayer and both pushers to null.
    new (box) GameRulesEventFields();
}

const QV::LuaMethodEntry kQvEventMethods[] = {
    {"__index", RulesEventIndex},
    {"__newindex", RulesEventNewIndex},
    {nullptr, nullptr},
};

}  // namespace

// The size must be that of the type the methods cast the box to, the same one GameRulesEvent_Push
// asks for.
const QV::LuaValueType kGameRulesEventType = {kQvEventClassName, kQvEventMethods, sizeof(GameRulesEventFields),
                                              RulesEventCreate, nullptr};

void GameRulesEvent_Register(lua_State* L) { GameRulesEventBinding::Register(L); }

void GameRulesEvent_Push(lua_State* L, const GameRulesEventFields& fields) {
    qvLuaCell* cell = qv_LuaPushCellWithBox(L, sizeof(GameRulesEventFields), kQvEventClassName);
    new (cell->box) GameRulesEventFields(fields);
}

// The result points into the value's own box, so it may be used only while Lua still keeps that
// value.
const GameRulesEventFields* GameRulesEvent_To(lua_State* L, int index) {
    const qvLuaCell* cell = qv_LuaToCellOf(L, index, kQvEventClassName);
    return cell ? static_cast<const GameRulesEventFields*>(cell->box) : nullptr;
}
