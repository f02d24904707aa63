/*
 * Binds sessions and players to Lua as userdata cells that point at the C++ object, with templates
 * doing the work both classes share. Each class has a tag whose address is the registry key of its
 * metatable, and a value counts as one of the class only if it carries that very metatable.
 * Reading a field tries the method table first and then the class's own reader; a method found
 * there runs through a thunk that checks self before calling the row's body. Push takes the
 * references on the object and the collect functions give them back, so the two must stay paired.
 */
#include "engine/network/qv_NetworkLua.h"

#include <string>

#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_ZorvPropertyLua.h"

namespace {

// One pushed value: the object and the class it belongs to (the tag tells classes apart).
struct Cell {
    // Null until Push has finished and again once the value is collected; CellObject then returns
    // null, as it does for a value of another class.
    void* object;
    const void* tag;
};

// Only the addresses of these two matter: they are the registry keys, so each class needs a
// variable of its own although both hold 0.
const char kSessionTag = 0;
const char kPlayerTag = 0;

template <class T>
struct Row {
    // The closures keep the address of a row, not a copy, so rows must live as long as the Lua
    // state; hence the static arrays below.
    const char* name;
    int (*body)(lua_State* L, T& self);  // arguments after self from position 1; returns its results
};

// Every push is popped again before index is used for the last time, so a negative index works as
// well as a positive one.
void* CellObject(lua_State* L, int index, const void* tag) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(Cell)) return nullptr;
    // A userdata of another kind may be as large: only ours carry a metatable keyed by the tag.
    if (!lua_getmetatable(L, index)) return nullptr;
    lua_pushlightuserdata(L, const_cast<void*>(tag));
    lua_rawget(L, LUA_REGISTRYINDEX);
    // If the class was never registered in this state, the registry gives nil here, which equals
    // no metatable, and the value is refused.
    const bool ours = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    if (!ours) return nullptr;
    return static_cast<Cell*>(lua_touserdata(L, index))->object;
}

template <class T>
struct ClassTraits;

template <>
struct ClassTraits<QV::NetworkSession> {
    static const void* Tag() { return &kSessionTag; }
    static const char* Name() { return kQvNetworkSessionClass; }
    static void Register(lua_State* L) { qv_NetLua_RegisterSessionClass(L); }
};
template <>
struct ClassTraits<QV::NetworkPlayer> {
    static const void* Tag() { return &kPlayerTag; }
    static const char* Name() { return kQvNetworkPlayerClass; }
    static void Register(lua_State* L) { qv_NetLua_RegisterPlayerClass(L); }
};

template <class T>
T* ToObject(lua_State* L, int index) {
    return static_cast<T*>(CellObject(L, index, ClassTraits<T>::Tag()));
}

// A method's closure: its row in upvalue 1.
template <class T>
int MethodThunk(lua_State* L) {
    const auto* row = static_cast<const Row<T>*>(lua_touserdata(L, lua_upvalueindex(1)));
    T* self = ToObject<T>(L, 1);
    // The raise does not return, so self is not null below this line.
    if (!self) qv_NetLua_RaiseNullObject(L, row->name, ClassTraits<T>::Name());
    // With self gone, the script's first argument stands at position 1, where the row bodies
    // expect it.
    lua_remove(L, 1);
    return qv_LuaGuarded(L, [L, row, self] { return row->body(L, *self); });
}

// The metatable: the metamethods given, and "__index" through the method table (field "__methods")
// first, then the class's own reader.
template <class T, std::size_t N>
void RegisterClass(lua_State* L, const Row<T> (&rows)[N], lua_CFunction index, lua_CFunction newIndex,
                   lua_CFunction collect, lua_CFunction equal) {
    // The key stays under the new table until the lua_rawset at the end takes both, so every step
    // between must leave the stack level.
    lua_pushlightuserdata(L, const_cast<void*>(ClassTraits<T>::Tag()));
    lua_newtable(L);
    lua_pushstring(L, ClassTraits<T>::Name());
    lua_setfield(L, -2, "___typename");
    lua_newtable(L);
    for (const Row<T>& row : rows) {
        // Passed as light userdata, the row reaches MethodThunk through upvalue 1, and one thunk
        // per class serves all its methods.
        lua_pushlightuserdata(L, const_cast<Row<T>*>(&row));
        lua_pushcclosure(L, &MethodThunk<T>, 1);
        lua_setfield(L, -2, row.name);
    }
    lua_setfield(L, -2, "__methods");
    lua_pushcfunction(L, index);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, newIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, collect);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, equal);
    lua_setfield(L, -2, "__eq");
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// The method of that name from the value's metatable, pushed; false (nothing pushed) when there is none.
bool PushMethod(lua_State* L) {
    // Keys that are not strings never name a method and go straight to the class's reader.
    if (lua_type(L, 2) != LUA_TSTRING || !lua_getmetatable(L, 1)) return false;
    lua_getfield(L, -1, "__methods");
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    // The three values dropped are the metatable, the method table and the nil.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 3);
        return false;
    }
    // The stack holds metatable, methods, method: the method replaces the metatable, and the pop
    // then removes the table above it, leaving the method alone.
    lua_replace(L, -3);
    lua_pop(L, 1);
    return true;
}

// Each call makes a separate userdata, even for an object pushed before, with its own references
// to give back.
template <class T>
void Push(lua_State* L, T* object) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    auto* cell = static_cast<Cell*>(lua_newuserdata(L, sizeof(Cell)));
    // Lua calls below may raise an error; a value abandoned halfway then holds no object, and its
    // collection releases nothing.
    cell->object = nullptr;
    cell->tag = ClassTraits<T>::Tag();
    lua_pushlightuserdata(L, const_cast<void*>(ClassTraits<T>::Tag()));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        // A state the network game never registered with (the race's own scripts, say) gets the class now.
        lua_pop(L, 1);
        ClassTraits<T>::Register(L);
        lua_pushlightuserdata(L, const_cast<void*>(ClassTraits<T>::Tag()));
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    lua_setmetatable(L, -2);
    // Only once the value carries its "__gc" does it hold the references it will give back.
    object->AddLuaReference();
    cell->object = object;
}

// ---- "network_session" ----

int SessionText(lua_State* L, const char* text) {
    lua_pushstring(L, text);
    return 1;
}
int SessionNumber(lua_State* L, lua_Number value) {
    lua_pushnumber(L, value);
    return 1;
}
// A text that is not set reaches the script as an empty string, not as nil.
int SessionWide(lua_State* L, const std::optional<std::u16string>& text) {
    QV::CLuaStack stack(L);
    stack.push_widestr(text ? *text : std::u16string());
    return 1;
}

const Row<QV::NetworkSession> kSessionRows[] = {
    {"get_name", [](lua_State* L, QV::NetworkSession& s) { return SessionText(L, s.name); }},
    {"get_number_of_players", [](lua_State* L, QV::NetworkSession& s) { return SessionNumber(L, s.players); }},
    {"get_absolute_max_players", [](lua_State* L, QV::NetworkSession& s) { return SessionNumber(L, s.maxPlayers); }},
    {"get_current_max_players",
     [](lua_State* L, QV::NetworkSession& s) { return SessionNumber(L, s.currentMaxPlayers); }},
    {"get_ping", [](lua_State* L, QV::NetworkSession& s) { return SessionNumber(L, s.ping); }},
    {"get_type", [](lua_State* L, QV::NetworkSession& s) { return SessionWide(L, s.gameType); }},
    {"get_status", [](lua_State* L, QV::NetworkSession& s) { return SessionNumber(L, s.status); }},
    {"get_variant", [](lua_State* L, QV::NetworkSession& s) { return SessionWide(L, s.gameVariant); }},
};

// A method wins over a session field of the same name. For a value that is not a session it
// returns no results, which the script reads as nil.
int SessionIndex(lua_State* L) {
    if (PushMethod(L)) return 1;
    QV::NetworkSession* session = ToObject<QV::NetworkSession>(L, 1);
    if (!session) return 0;
    // LuaIndex finds the key at position 1 once the session is removed.
    lua_remove(L, 1);
    return qv_LuaGuarded(L, [L, session] {
        QV::CLuaStack stack(L);
        return session->LuaIndex(stack);
    });
}
// An assignment to a value that is no longer a live session is dropped without an error. Otherwise
// LuaNewIndex finds the key at position 1 and the new value at 2.
int SessionNewIndex(lua_State* L) {
    if (QV::NetworkSession* session = ToObject<QV::NetworkSession>(L, 1)) {
        lua_remove(L, 1);
        QV::CLuaStack stack(L);
        session->LuaNewIndex(stack);
    }
    return 0;
}
int SessionCollect(lua_State* L) {
    if (QV::NetworkSession* session = ToObject<QV::NetworkSession>(L, 1)) {
        // Cleared before the release, so a second run on the same value finds null and cannot give
        // the references back twice.
        static_cast<Cell*>(lua_touserdata(L, 1))->object = nullptr;
        session->LuaRelease();
    }
    return 0;
}
// Leaves the comparison to the session's LuaEquals; if either side is not a session the answer is
// false.
int SessionEqual(lua_State* L) {
    QV::NetworkSession* a = ToObject<QV::NetworkSession>(L, 1);
    QV::NetworkSession* b = ToObject<QV::NetworkSession>(L, 2);
    lua_pushboolean(L, a && b && a->LuaEquals(*b));
    return 1;
}

// ---- "network_player" ----

int Bool(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

const Row<QV::NetworkPlayer> kPlayerRows[] = {
    {"get_name",
     [](lua_State* L, QV::NetworkPlayer& p) {
         QV::CLuaStack stack(L);
         stack.push_widestr(p.GetWideName());
         return 1;
     }},
    {"get_ascii_name",
     [](lua_State* L, QV::NetworkPlayer& p) {
         lua_pushstring(L, p.GetName());
         return 1;
     }},
    {"get_id",
     [](lua_State* L, QV::NetworkPlayer& p) {
         lua_pushnumber(L, p.id);
         return 1;
     }},
    {"show_gamer_card", [](lua_State*, QV::NetworkPlayer&) { return 0; }},
    {"get_player_id",
     [](lua_State* L, QV::NetworkPlayer&) {
         // The player's id is available through get_id; this method answers nil for every player.
         lua_pushnil(L);
         return 1;
     }},
    {"get_is_local", [](lua_State* L, QV::NetworkPlayer& p) { return Bool(L, p.IsLocal()); }},
    {"get_is_orphan", [](lua_State* L, QV::NetworkPlayer& p) { return Bool(L, p.IsOrphan()); }},
    {"get_is_host", [](lua_State* L, QV::NetworkPlayer& p) { return Bool(L, p.IsHost()); }},
    {"kick_from_game",
     [](lua_State*, QV::NetworkPlayer& p) {
         p.Kick();
         return 0;
     }},
    {"property_has_been_set",
     [](lua_State* L, QV::NetworkPlayer& p) {
         // The mark is read before it is cleared, so one call reports the changes since the last.
         // After a single change the first call gives true and the next false.
         const bool set = p.HasPropertyBeenSet();
         p.ClearPropertySet();
         return Bool(L, set);
     }},
    {"get_local_mute", [](lua_State* L, QV::NetworkPlayer& p) { return Bool(L, p.IsLocallyMuted()); }},
    {"set_local_mute",
     [](lua_State*, QV::NetworkPlayer& p) {
         // Takes no notice of arguments: each call flips the mute, so a script that wants a given
         // state must check get_local_mute first.
         p.ToggleLocalMute();
         return 0;
     }},
    {"get_is_private", [](lua_State* L, QV::NetworkPlayer& p) { return Bool(L, p.IsPrivate()); }},
    {"get_is_speaking", [](lua_State* L, QV::NetworkPlayer& p) { return Bool(L, p.speakingLevel > 0); }},
};

// Methods come first, then the player's properties, looked up by the hash of the key's text. A
// property named like a method can't be read this way, and an unknown name gives nil.
int PlayerIndex(lua_State* L) {
    if (PushMethod(L)) return 1;
    QV::NetworkPlayer* player = ToObject<QV::NetworkPlayer>(L, 1);
    // The type is tested first because lua_tostring would turn a number key into a string in
    // place.
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    QV::NetworkProperties* set = player ? player->GetPropertySet() : nullptr;
    const CZorvProperty* property = set && key ? set->GetProperties().findProperty(qv_CrcKey_Continue(key, 0)) : nullptr;
    if (!property) {
        lua_pushnil(L);
        return 1;
    }
    // The key's text is already hashed into the lookup, so the stack can be emptied and will hold
    // only the result.
    lua_settop(L, 0);
    return qv_LuaGuarded(L, [L, property] {
        QV::CLuaStack stack(L);
        // A property that pushes nothing becomes nil, which keeps the promised single result true.
        if (qv_Lua_PushZorvProperty(stack, *property) == 0) lua_pushnil(L);
        return 1;
    });
}
// Assignments are dropped without an error when the value is not a player or the player has no
// property set yet.
int PlayerNewIndex(lua_State* L) {
    QV::NetworkPlayer* player = ToObject<QV::NetworkPlayer>(L, 1);
    QV::NetworkProperties* set = player ? player->GetPropertySet() : nullptr;
    if (!set) return 0;
    // SetFromScript gets the key at position 1 and the value at 2.
    lua_remove(L, 1);
    return qv_LuaGuarded(L, [L, set] {
        QV::CLuaStack stack(L);
        set->SetFromScript(stack);
        // Removes whatever SetFromScript left, since an assignment has no results.
        lua_settop(L, 0);
        return 0;
    });
}
int PlayerCollect(lua_State* L) {
    if (QV::NetworkPlayer* player = ToObject<QV::NetworkPlayer>(L, 1)) {
        // Cleared first, as the release may drop the player's last reference and the cell must not
        // point at it afterwards.
        static_cast<Cell*>(lua_touserdata(L, 1))->object = nullptr;
        player->LuaRelease();
    }
    return 0;
}
// Compares addresses. Two pushes of one player are two userdata, which Lua alone would call
// different; this makes them equal.
int PlayerEqual(lua_State* L) {
    QV::NetworkPlayer* a = ToObject<QV::NetworkPlayer>(L, 1);
    QV::NetworkPlayer* b = ToObject<QV::NetworkPlayer>(L, 2);
    lua_pushboolean(L, a && a == b);
    return 1;
}

}  // namespace

void qv_NetLua_RaiseNullObject(lua_State* L, const char* method, const char* className) {
    qv_LuaRaiseErrorF(L, "Attempt to call null object (did you type '.' instead of ':') method %s in class %s?", method,
                      className);
}

// The row array's type selects T, and with it the tag, the name and the thunks, so a class needs
// only its rows and four metamethods.
void qv_NetLua_RegisterSessionClass(lua_State* L) {
    RegisterClass(L, kSessionRows, &SessionIndex, &SessionNewIndex, &SessionCollect, &SessionEqual);
}
void qv_NetLua_RegisterPlayerClass(lua_State* L) {
    RegisterClass(L, kPlayerRows, &PlayerIndex, &PlayerNewIndex, &PlayerCollect, &PlayerEqual);
}

void qv_NetLua_PushSession(lua_State* L, QV::NetworkSession* session) { Push(L, session); }
void qv_NetLua_PushPlayer(lua_State* L, QV::NetworkPlayer* player) { Push(L, player); }

QV::NetworkSession* qv_NetLua_ToSession(lua_State* L, int index) { return ToObject<QV::NetworkSession>(L, index); }
QV::NetworkPlayer* qv_NetLua_ToPlayer(lua_State* L, int index) { return ToObject<QV::NetworkPlayer>(L, index); }
