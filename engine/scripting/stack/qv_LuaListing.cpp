/*
 * Turns call frames and stack values into text, and copies tables between Lua threads. The
 * traceback functions share one frame walker and one formatter, differing only in where each line
 * goes. The dump functions build their output from the value formatter, which leaves the stack as
 * it found it and so can be called in the middle of a table traversal.
 */
#include "engine/scripting/stack/qv_LuaListing.h"

#include <cstdio>
#include <cstring>

#include "engine/system/diag/qv_Debug.h"

// ---- Call-stack listings --------------------------------------------------------------------------

void qv_LuaFormatStackFrame(const lua_Debug& frame, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    std::string line;
    char what[16];
    std::snprintf(what, sizeof what, "%4s ", frame.what ? frame.what : "");
    line += what;
    if (frame.namewhat && frame.namewhat[0]) {
        line += frame.namewhat;
        line += ' ';
    }
    if (frame.name) {
        line += frame.name;
        line += ' ';
    }
    if (frame.source && !(frame.what && frame.what[0] == 'C')) {
        line += frame.source;
        line += ' ';
    }
    // Lua reports -1 when it has no current line, as for native functions.
    if (frame.currentline != -1) {
        char number[32];
        std::snprintf(number, sizeof number, "line %d", frame.currentline);
        line += number;
    }
    std::snprintf(buffer, size, "%s", line.c_str());
}

namespace {

template <class Visit>
void qvLuaForEachFrame(lua_State* L, Visit visit) {
    lua_Debug frame;
    // Level 0 is the running function itself, so the walk starts at its caller; lua_getstack
    // returns 0 past the outermost level, which ends the loop.
    for (int level = 1; lua_getstack(L, level, &frame); ++level) {
        if (lua_getinfo(L, "Slun", &frame)) visit(frame);
    }
}

}  // namespace

void qv_LuaPrintStackFrame(const lua_Debug& frame) {
    char line[512];
    qv_LuaFormatStackFrame(frame, line, sizeof line);
    qv_DebugPrintf("%s\n", line);
}

void qv_LuaPrintTraceback(lua_State* L) {
    qvLuaForEachFrame(L, [](const lua_Debug& frame) { qv_LuaPrintStackFrame(frame); });
}

void qv_LuaTracebackText(lua_State* L, std::string& out) {
    out.clear();
    qvLuaForEachFrame(L, [&out](const lua_Debug& frame) {
        char line[512];
        qv_LuaFormatStackFrame(frame, line, sizeof line);
        out += line;
        out += "\r\n";
    });
}

bool qv_LuaGetSourceLine(lua_State* L, int level, std::string& source, int& line) {
    lua_Debug frame;
    if (!lua_getstack(L, level, &frame) || !lua_getinfo(L, "Sl", &frame)) return false;
    source = frame.source ? frame.source : "";
    // This is -1 for a level without line information, and the function still returns true.
    line = frame.currentline;
    return true;
}

const char* qv_LuaValueText(lua_State* L, int position, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return buffer;
    const int kind = lua_type(L, position);
    if (kind == LUA_TNUMBER || kind == LUA_TSTRING) {
        // A copy, so a number slot is not turned into a string.
        lua_pushvalue(L, position);
        std::snprintf(buffer, size, "%s", lua_tostring(L, -1));
        lua_pop(L, 1);
        return buffer;
    }
    // Stays null for nil and booleans, which therefore print as 0x00000000.
    const void* address = nullptr;
    if (kind == LUA_TLIGHTUSERDATA || kind == LUA_TUSERDATA) {
        address = lua_touserdata(L, position);
    } else if (kind == LUA_TTABLE || kind == LUA_TFUNCTION || kind == LUA_TTHREAD) {
        address = lua_topointer(L, position);
    }
    std::snprintf(buffer, size, "0x%08llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return buffer;
}

void qv_LuaPushTypeName(lua_State* L) {
    // lua_getmetatable comes last because it pushes only on success; when any test fails, the
    // stack is untouched and the nil below is the single result.
    if (lua_isuserdata(L, -1) && lua_touserdata(L, -1) && lua_getmetatable(L, -1)) {
        lua_getfield(L, -1, "___typename");
        lua_remove(L, -2);
        return;
    }
    lua_pushnil(L);
}

void qv_LuaPushInstanceTypeName(lua_State* L) {
    if (!lua_istable(L, -1)) {
        lua_pushnil(L);
        return;
    }
    // A missing field 0 pushes nil, which in turn yields a nil name. Removing the slot under the
    // name leaves the wrapper with the name above it.
    lua_rawgeti(L, -1, 0);
    qv_LuaPushTypeName(L);
    lua_remove(L, -2);
}

// ---- Copies, dumps and measures ------------------------------------------------------------------------

void qv_LuaCopyTable(lua_State* source, lua_State* target) {
    if (lua_gettop(source) == 0 || !lua_istable(source, -1)) {
        lua_pushnil(target);
        return;
    }
    lua_newtable(target);
    lua_pushnil(source);
    while (lua_next(source, -2)) {
        // lua_next needs the key again for its next step, so one copy stays on source while the
        // other travels with the value.
        lua_pushvalue(source, -2);
        lua_insert(source, -2);  // key, key, value
        // lua_xmove works only between threads of the same Lua state. Nested tables are moved as
        // references, so both copies share them.
        lua_xmove(source, target, 2);
        lua_rawset(target, -3);
    }
}

void qv_LuaCopyTableRef(lua_State* source, lua_State* target) {
    if (lua_gettop(source) == 0 || !lua_istable(source, -1)) {
        lua_pushnil(target);
        return;
    }
    // lua_xmove pops what it moves, so a second reference is pushed to keep the table on source.
    lua_pushvalue(source, -1);
    lua_xmove(source, target, 1);
}

void qv_LuaDumpStack(lua_State* L) {
    char text[260];
    for (int i = 1; i <= lua_gettop(L); ++i) qv_DebugPrintf("%d: %s", i, qv_LuaValueText(L, i, text, sizeof text));
}

void qv_LuaDumpTable(lua_State* L) {
    if (lua_gettop(L) == 0 || !lua_istable(L, -1)) return;
    char key[260];
    char value[260];
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // The key must not be converted in place, since a numeric key turned into a string would
        // confuse the next lua_next; the formatter works on a copy.
        qv_DebugPrintf("%s = %s", qv_LuaValueText(L, -2, key, sizeof key), qv_LuaValueText(L, -1, value, sizeof value));
        lua_pop(L, 1);
    }
}

// Lua gives whole kilobytes and the remaining bytes separately: 10 and 512 make 10752.
int qv_LuaMemoryUsed(lua_State* L) { return lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0); }

void qv_LuaWhere(lua_State* L) {
    luaL_where(L, 1);
    lua_pop(L, 1);
}
