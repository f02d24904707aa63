// The script face of the network game: the table "matchmaking_state" and the class "NetworkGame", whose
// one object is the global "NetworkGame". Fields read and write the game's own networked properties (the
// key is the name's CRC-32); methods run the network game's operations. The object is not owned by Lua
// ("__gc" does nothing): the global is a userdata holding the network game, and a value whose network game
// is no longer the live one reaches nothing.
#include "engine/netgame/qv_NetworkGame.h"

#include <map>
#include <string>
#include <vector>

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_Guarantee.h"
#include "engine/network/qv_Migration.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/network/qv_NetworkLua.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvPropertyLua.h"
#include "engine/system/diag/qv_Assert.h"

namespace QV {
namespace {

constexpr const char* kClassName = "NetworkGame";
constexpr int kMaxNetworkPlayers = 6;
// Only the address of this byte is used, as the registry key of the class's metatable; its value
// is never read. It has to stay one object with static storage, because ToGame and the
// registration must come up with the same address.
const char kGameTag = 0;

// The whole content of the global's userdata: a borrowed pointer, so collecting the userdata must
// not delete the game.
struct Cell {
    NetworkGame* game;
};

using Body = int (*)(lua_State* L, NetworkGame& game);
// The name is both the method's key in Lua and the text given to the null-object error. The body
// runs with the object already removed, so index 1 is the script's first argument; it returns how
// many values on top of the stack are results.
struct Row {
    const char* name;
    Body body;
};

// Recognises a value by its metatable, which must be the very table the registry holds under
// kGameTag. The stack is left as it was found on every path, null included.
NetworkGame* ToGame(lua_State* L, int index) {
    QV_ASSERT_MSG(L && index != 0, "a value on a Lua stack");
    // The size test comes before any read of the block, so a smaller userdata of another class is
    // never read as a Cell. lua_getmetatable pushes nothing when it fails, so this return has
    // nothing to pop.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(Cell) || !lua_getmetatable(L, index))
        return nullptr;
    lua_pushlightuserdata(L, const_cast<char*>(&kGameTag));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool ours = lua_rawequal(L, -1, -2) != 0;
    // Both tables go before the cell is fetched, so that a negative index names the same slot
    // again.
    lua_pop(L, 2);
    // A value kept by a script after its network game went reaches nothing: only the live one counts.
    NetworkGame* game = ours ? static_cast<Cell*>(lua_touserdata(L, index))->game : nullptr;
    // The stored pointer is compared with the live instance and not followed, so a stale one does
    // no harm here.
    return game && game == NetworkGame::Instance() ? game : nullptr;
}

int Bool(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}
int Number(lua_State* L, lua_Number value) {
    lua_pushnumber(L, value);
    return 1;
}
// An optional boolean argument (absent or nil: the default).
bool OptionalBool(lua_State* L, int index, bool otherwise) {
    return lua_isnoneornil(L, index) ? otherwise : lua_toboolean(L, index) != 0;
}

// The players of the session, in the session layer's order.
std::vector<NetworkPlayer*> SessionPlayers() {
    // The players are gathered into a list first, so callers push Lua values without an open
    // iteration. The cursor is both the iterator's state and the current player; a nonzero result
    // or a null cursor ends the walk. The list owns none of them.
    std::vector<NetworkPlayer*> players;
    void* cursor = nullptr;
    for (int result = qv_NetPlayerIterator_First(&cursor); result == 0 && cursor;
         result = qv_NetPlayerIterator_Next(&cursor))
        players.push_back(static_cast<NetworkPlayer*>(cursor));
    return players;
}

bool InSession() { return qv_DataDist_GetState() == kQvNetStateInSession; }

// No results. Lua discards whatever arguments are still on the stack, so bodies ending here need
// not clear it.
int Done(lua_State*) { return 0; }

// The closures keep pointers to these rows, so the table must outlive every Lua state it is
// registered in. A new row becomes a script method with no other change.
const Row kRows[] = {
    {"StartNetworkConnection", [](lua_State* L, NetworkGame& g) { return Bool(L, g.StartNetworkConnection() == 0); }},
    {"StopNetworkConnection",
     [](lua_State* L, NetworkGame& g) {
         g.StopNetworkConnection();
         return Done(L);
     }},
    {"StartNetworkGame",
     [](lua_State* L, NetworkGame& g) {
         g.StartNetworkGame();
         return Done(L);
     }},
    {"StartSecondPhaseOfLobbyCreation",
     [](lua_State* L, NetworkGame& g) {
         g.ClearMatchmakingReset();
         return Bool(L, false);
     }},
    {"StartMatchmaking",
     [](lua_State* L, NetworkGame& g) {
         // Exactly two arguments, the criteria table and the flag; with one or three the call does
         // nothing and raises no error.
         if (lua_gettop(L) != 2 || !lua_istable(L, 1)) return Done(L);
         std::map<std::string, std::string> criteria;
         lua_pushnil(L);
         while (lua_next(L, 1)) {
             // Copies: lua_tostring would turn a number key into a string under lua_next's feet.
             lua_pushvalue(L, -2);
             const char* key = lua_tostring(L, -1);
             // Converting the value in place alters the stack slot, not the script's table. A pair
             // whose key or value is neither string nor number gives null and is skipped. Keys 1
             // and "1" both become "1", and the one visited later wins.
             const char* value = lua_tostring(L, -2);
             if (key && value) criteria[key] = value;
             // Drops the key's copy and the value; the original key stays on top, where lua_next
             // needs it for the next step.
             lua_pop(L, 2);
         }
         const bool flag = lua_toboolean(L, 2) != 0;
         lua_settop(L, 0);
         g.StartMatchmaking(criteria, flag);
         return 0;
     }},
    {"CancelMatchmaking",
     [](lua_State* L, NetworkGame& g) {
         g.CancelMatchmaking();
         return Done(L);
     }},
    {"LeaveNetworkGame",
     [](lua_State* L, NetworkGame& g) {
         g.LeaveSession();
         return Done(L);
     }},
    {"JoinNetworkGame",
     [](lua_State* L, NetworkGame& g) {
         NetworkSession* session = qv_NetLua_ToSession(L, 1);
         lua_settop(L, 0);
         if (session) g.JoinSession(*session);
         return 0;
     }},
    {"InviteFriends",
     [](lua_State* L, NetworkGame& g) {
         g.InviteFriends();
         return Done(L);
     }},
    {"InviteParty",
     [](lua_State* L, NetworkGame& g) {
         g.InviteParty();
         return Done(L);
     }},
    {"IsPartyActive", [](lua_State* L, NetworkGame& g) { return Bool(L, g.IsPartyActive()); }},
    {"WasThePlayerInvited", [](lua_State* L, NetworkGame& g) { return Bool(L, g.WasThePlayerInvited()); }},
    {"EnumNetworkGames",
     [](lua_State* L, NetworkGame& g) {
         lua_settop(L, 0);  // the number a script may pass is not used
         std::vector<std::string> filters;
         g.PrepareEnumeration(filters);
         g.EnumerateSessions(0);
         return 0;
     }},
    {"GetNetworkGames",
     [](lua_State* L, NetworkGame& g) {
         // Returns one value per session instead of a table: three sessions give three results, an
         // empty list gives none. The stack is grown on the way because a long list can exceed the
         // slots Lua guarantees a C function.
         int count = 0;
         for (NetworkSession* s = g.GetSessionList(); s; s = s->next) {
             lua_checkstack(L, 2);
             qv_NetLua_PushSession(L, s);
             ++count;
         }
         return count;
     }},
    {"GetNetworkPlayers",
     [](lua_State* L, NetworkGame&) {
         int count = 0;
         for (NetworkPlayer* p : SessionPlayers()) {
             if (!p->owner) continue;
             lua_checkstack(L, 2);
             qv_NetLua_PushPlayer(L, p);
             ++count;
         }
         return count;
     }},
    {"GetNumNetworkPlayers",
     [](lua_State* L, NetworkGame&) {
         // Leaving players are not counted here, while GetNetworkPlayers does not test for
         // leaving, so the two can disagree: four owned players with one leaving give 3 here and
         // four values there.
         int count = 0;
         if (InSession())
             for (NetworkPlayer* p : SessionPlayers()) count += p->IsLeaving() ? 0 : 1;
         return Number(L, count);
     }},
    {"GetMaxNetworkPlayers", [](lua_State* L, NetworkGame&) { return Number(L, kMaxNetworkPlayers); }},
    {"GetPlayerMe",
     [](lua_State* L, NetworkGame&) {
         // Outside a session, or without a local player, there is no result at all, which a
         // script's assignment sees as nil.
         if (!InSession()) return 0;
         for (NetworkPlayer* p : SessionPlayers()) {
             if (!p->IsLocal()) continue;
             qv_NetLua_PushPlayer(L, p);
             return 1;
         }
         return 0;
     }},
    {"GetIsSessionManager", [](lua_State* L, NetworkGame&) { return Bool(L, NetworkGame::ManagesSession()); }},
    {"GetGuaranteeMessageActiveCount", [](lua_State* L, NetworkGame&) { return Number(L, qv_Guarantee_GetRecordCount()); }},
    {"SetLoadingPropertiesFrozen",
     [](lua_State* L, NetworkGame& g) {
         g.SetLoadingPropertiesFrozen(OptionalBool(L, 1, true));
         lua_settop(L, 0);
         return 0;
     }},
    {"SetJoinable",
     [](lua_State* L, NetworkGame&) {
         // A missing or nil argument means true, so a bare SetJoinable() writes 1. The number 0 is
         // true in Lua and writes 1 as well; false is what writes 0.
         const bool joinable = OptionalBool(L, 1, true);
         lua_settop(L, 0);
         qv_Net_SetOption(21, joinable ? 1 : 0);
         return 0;
     }},
    {"GetGameIsReadyToStart", [](lua_State* L, NetworkGame& g) { return Bool(L, g.IsGameReadyToStart()); }},
    {"GetIsInQvSession", [](lua_State* L, NetworkGame&) { return Bool(L, InSession()); }},
    {"LobbyIsValid",
     [](lua_State* L, NetworkGame& g) {
         // Also true while a session is still being set up or left: state 12 (joining) passes
         // before the session layer reports being in session.
         return Bool(L, InSession() || g.IsHostMigrating() || g.GetNetworkState() != kNetGameIdle);
     }},
    {"RegisterSessionProperty",
     [](lua_State* L, NetworkGame& g) {
         // The type is tested first because lua_tostring would accept a number too. The name is
         // used before the stack is cleared, while Lua still keeps the string alive.
         if (const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr)
             g.RegisterSessionProperty(name);
         lua_settop(L, 0);
         return 0;
     }},
    {"UnregisterSessionProperty",
     [](lua_State* L, NetworkGame& g) {
         if (const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr)
             g.UnregisterSessionProperty(name);
         lua_settop(L, 0);
         return 0;
     }},
    {"GetInvitedSession",
     [](lua_State* L, NetworkGame& g) {
         qv_NetLua_PushSession(L, g.GetInvitedSession());
         return 1;
     }},
    {"SetNumberOfPrivateSlot",
     [](lua_State* L, NetworkGame&) {
         const lua_Number n = lua_tonumber(L, 1);
         lua_settop(L, 0);
         NetworkSession* session = InSession() ? qv_DataDist_GetSession() : nullptr;
         // With maxPlayers 6 and currentMaxPlayers 4, values from 2 to 6 are taken, and 1 or 7
         // changes neither the session nor the option. A fraction is cut, so 2.5 stores 2. The
         // result is 0 either way, so the script cannot tell a refusal.
         if (session && n >= session->maxPlayers - session->currentMaxPlayers && n <= session->maxPlayers) {
             session->privateSlots = static_cast<std::int16_t>(n);
             qv_Net_SetOption(23, static_cast<int>(n));
         }
         return Number(L, 0);
     }},
    {"SetMatchmakingAutoRetry",
     [](lua_State* L, NetworkGame&) {
         // Read and dropped: the engine keeps no use for the flag.
         lua_settop(L, 0);
         return 0;
     }},
    {"EnableHostMigration",
     [](lua_State* L, NetworkGame&) {
         const bool enable = OptionalBool(L, 1, true);
         lua_settop(L, 0);
         if (enable)
             qv_Migration_SetFlags(kQvMigrationFlagAllowed);
         else
             qv_Migration_ClearFlags(kQvMigrationFlagAllowed);
         return 0;
     }},
    {"ResetMatchmaking",
     [](lua_State* L, NetworkGame& g) {
         g.ResetMatchmaking();
         return Done(L);
     }},
};

// Shared entry of every method; the closure's upvalue says which row to run. Calling with a dot,
// as in NetworkGame.SetJoinable(false), puts false where the object belongs and ends in the
// null-object error.
int MethodThunk(lua_State* L) {
    const auto* row = static_cast<const Row*>(lua_touserdata(L, lua_upvalueindex(1)));
    NetworkGame* game = ToGame(L, 1);
    // This must not return: the code below dereferences the game.
    if (!game) qv_NetLua_RaiseNullObject(L, row->name, kClassName);
    lua_remove(L, 1);
    return qv_LuaGuarded(L, [L, row, game] { return row->body(L, *game); });
}

// "__index": a method, else the game's networked property of that name (nil when the key is not a
// string, the property does not exist or is empty).
int Index(lua_State* L) {
    // Methods are looked up first, so a property sharing a method's name can be written but not
    // read by a script. The lookup does not ask whether the game is live; a stale object still
    // yields the method, and the call then fails in MethodThunk.
    if (lua_type(L, 2) == LUA_TSTRING && lua_getmetatable(L, 1)) {
        lua_getfield(L, -1, "__methods");
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) return 1;
        // Removes the nil, the method table and the metatable, so the object and key are back at 1
        // and 2.
        lua_pop(L, 3);
    }
    NetworkGame* game = ToGame(L, 1);
    NetworkProperties* own = game ? game->GetProperties() : nullptr;
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    const CZorvProperty* property = own && key ? own->GetProperties().findProperty(qv_CrcKey_Continue(key, 0)) : nullptr;
    if (!property || property->getType() == kQvPropertyType_None) {
        lua_pushnil(L);
        return 1;
    }
    // The key is no longer needed, and the property belongs to the game's container, so clearing
    // the stack does not touch it.
    lua_settop(L, 0);
    return qv_LuaGuarded(L, [L, property] {
        CLuaStack stack(L);
        // A push that yields nothing is replaced by nil, keeping the promised count of one result
        // true.
        if (qv_Lua_PushZorvProperty(stack, *property) == 0) lua_pushnil(L);
        return 1;
    });
}

// "__newindex": the property is set and sent (nil stores an empty value).
int NewIndex(lua_State* L) {
    NetworkGame* game = ToGame(L, 1);
    NetworkProperties* own = game ? game->GetProperties() : nullptr;
    // Unlike a method call, an assignment through a stale object or with a non-string key is
    // dropped silently.
    if (!own || lua_type(L, 2) != LUA_TSTRING) return 0;
    // Leaves the name at 1 and the value at 2 for SetFromScript.
    lua_remove(L, 1);
    return qv_LuaGuarded(L, [L, own] {
        CLuaStack stack(L);
        own->SetFromScript(stack);
        lua_settop(L, 0);
        return 0;
    });
}

int Collect(lua_State*) { return 0; }

void RegisterMatchmakingStates(lua_State* L) {
    static constexpr std::pair<const char*, int> kStates[] = {
        {"invalid", -1},    {"request_sent", 0}, {"in_progress", 1},    {"match_found", 2},
        {"match_found_and_joined", 3}, {"match_failed", 4}, {"match_canceled", 5},
    };
    lua_newtable(L);
    for (const auto& [name, value] : kStates) {
        lua_pushnumber(L, value);
        lua_setfield(L, -2, name);
    }
    lua_setglobal(L, "matchmaking_state");
}

// Builds the metatable on top of its registry key, so the final lua_rawset finds the pair and
// leaves the stack level. Running it again in the same state installs a new table, and objects
// made with the former one no longer pass ToGame.
void RegisterGameClass(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kGameTag));
    lua_newtable(L);
    lua_pushstring(L, kClassName);
    lua_setfield(L, -2, "___typename");
    lua_newtable(L);
    for (const Row& row : kRows) {
        // Lua takes a non-const pointer, hence the cast; MethodThunk reads the row as const.
        lua_pushlightuserdata(L, const_cast<Row*>(&row));
        lua_pushcclosure(L, &MethodThunk, 1);
        lua_setfield(L, -2, row.name);
    }
    lua_setfield(L, -2, "__methods");
    lua_pushcfunction(L, &Index);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &NewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, &Collect);
    lua_setfield(L, -2, "__gc");
    lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace

void NetworkGame::RegisterLuaClasses(lua_State* L) {
    if (!L) return;
    RegisterMatchmakingStates(L);
    RegisterGameClass(L);
    qv_NetLua_RegisterSessionClass(L);
    qv_NetLua_RegisterPlayerClass(L);
    // The metatable must already be in the registry, so this follows RegisterGameClass; otherwise
    // the lookup gives nil and the global would have neither methods nor properties.
    auto* cell = static_cast<Cell*>(lua_newuserdata(L, sizeof(Cell)));
    cell->game = this;
    lua_pushlightuserdata(L, const_cast<char*>(&kGameTag));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_setmetatable(L, -2);
    lua_setglobal(L, "NetworkGame");
}

}  // namespace QV
