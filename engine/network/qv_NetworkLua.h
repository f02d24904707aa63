// The script faces of sessions and players: the classes "network_session" and "network_player".
//
// Every push makes a new full userdata of the class holding the object and takes one object reference
// and one Lua reference on it; the userdata's "__gc" gives exactly those back, so a script that asks for
// the same player twice holds two references until both values are collected. Userdata (not wrapper
// tables) are pushed so that "__eq" reaches the class: two session values are equal when the sessions are
// reached at the same address, two player values when they are the same player.
//
// A method called with a dot instead of a colon, or on a value of another class, raises the binding's
// null-object message naming the method and the class.
//
// Threads: under the Lua state's lock (the menus' state).
#pragma once

#include "engine/scripting/stack/qv_LuaTypes.h"

namespace QV {
class NetworkPlayer;
class NetworkSession;
}  // namespace QV

inline constexpr const char* kQvNetworkSessionClass = "network_session";
inline constexpr const char* kQvNetworkPlayerClass = "network_player";

// Makes (or remakes) the class's metatable in the state.
void qv_NetLua_RegisterSessionClass(lua_State* L);
void qv_NetLua_RegisterPlayerClass(lua_State* L);

// Pushes a new value of the class for the object, which gains one object and one Lua reference; nil for
// null. A state without the class gets it first.
void qv_NetLua_PushSession(lua_State* L, QV::NetworkSession* session);
void qv_NetLua_PushPlayer(lua_State* L, QV::NetworkPlayer* player);

// The object of the value at index when it is a value of the class (null for anything else, nil
// included).
QV::NetworkSession* qv_NetLua_ToSession(lua_State* L, int index);
QV::NetworkPlayer* qv_NetLua_ToPlayer(lua_State* L, int index);

// Raises "Attempt to call null object (did you type '.' instead of ':') method <method> in class <class>?".
[[noreturn]] void qv_NetLua_RaiseNullObject(lua_State* L, const char* method, const char* className);
