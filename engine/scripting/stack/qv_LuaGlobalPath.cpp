/*
 * Walks dotted names one segment at a time from the thread's globals table, keeping just the value
 * reached so far on the Lua stack. The reading and writing walks can trigger metamethods, so their
 * entry points hand them to a protected call and get the outcome back through a captured bool. The
 * parent lookup uses raw access instead and runs without that protection.
 */
#include "engine/scripting/stack/qv_LuaGlobalPath.h"

#include <cstring>

#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaProtected.h"

namespace {

// Whether the value can be indexed without raising: a table, or anything with a metatable.
bool qvLuaIndexable(lua_State* L, int index) {
    if (lua_istable(L, index)) return true;
    // lua_getmetatable pushes nothing when there is no metatable, so the pop belongs to the
    // success path alone.
    if (!lua_getmetatable(L, index)) return false;
    lua_pop(L, 1);
    return true;
}

// The segment at path: its length up to the next '.' or the end.
std::size_t qvLuaSegmentLength(const char* path) {
    const char* dot = std::strchr(path, '.');
    return dot ? static_cast<std::size_t>(dot - path) : std::strlen(path);
}

// The walks themselves; they run script code (metamethods), so the entry points run them protected.
bool qvLuaGetPathWalk(lua_State* L, const char* path) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const char* segment = path;
    for (;;) {
        // For "package.loaded" the first length is 7 and segment[7] is the dot, so segment moves
        // on by 8 to "loaded"; its length of 6 then lands on the terminator and ends the walk.
        const std::size_t length = qvLuaSegmentLength(segment);
        if (!qvLuaIndexable(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return false;
        }
        lua_pushlstring(L, segment, length);
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (lua_isnil(L, -1)) return false;
        if (segment[length] == '\0') return true;
        segment += length + 1;
    }
}

bool qvLuaSetPathWalk(lua_State* L, const char* path) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);  // value, table
    const char* segment = path;
    for (;;) {
        const std::size_t length = qvLuaSegmentLength(segment);
        if (!qvLuaIndexable(L, -1)) {
            lua_pop(L, 2);
            return false;
        }
        if (segment[length] == '\0') {
            lua_pushlstring(L, segment, length);
            // The stack is value, table, key here, so -3 is the value; once its copy is pushed, -3
            // is the table.
            lua_pushvalue(L, -3);
            lua_settable(L, -3);
            lua_pop(L, 2);
            return true;
        }
        lua_pushlstring(L, segment, length);
        lua_gettable(L, -2);  // value, table, child
        // Only nil is replaced by a table; an existing false or number stays, and the next round
        // decides whether it can be indexed.
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, segment, length);
            lua_pushvalue(L, -2);
            lua_settable(L, -4);  // table[segment] = child
        }
        lua_remove(L, -2);
        segment += length + 1;
    }
}

}  // namespace

bool qv_LuaGetGlobalPath(lua_State* L, const char* path) {
    if (!L || !path) return false;
    bool found = false;
    const int status = qv_LuaProtected(L, 0, 1, [path, &found](lua_State* state) {
        found = qvLuaGetPathWalk(state, path);
        return 1;
    });
    if (status == 0) return found;
    qv_LuaReportError(L);
    lua_pushnil(L);
    return false;
}

bool qv_LuaSetGlobalPath(lua_State* L, const char* path) {
    if (!L) return false;
    if (!path) {
        lua_pop(L, 1);
        return false;
    }
    bool assigned = false;
    const int status = qv_LuaProtected(L, 1, 0, [path, &assigned](lua_State* state) {
        assigned = qvLuaSetPathWalk(state, path);
        return 0;
    });
    if (status == 0) return assigned;
    qv_LuaReportError(L);
    return false;
}

const char* qv_LuaResolvePathParent(lua_State* L, const char* path) {
    if (!L || !path) return nullptr;
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const char* segment = path;
    for (;;) {
        const std::size_t length = qvLuaSegmentLength(segment);
        // The result points into the caller's path, so it lives only as long as that string. A
        // path without a dot returns at once with the globals table pushed.
        if (segment[length] == '\0') return segment;
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return nullptr;
        }
        lua_pushlstring(L, segment, length);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (lua_isnil(L, -1)) return nullptr;
        segment += length + 1;
    }
}
