/*
 * Runs Lua text as data in a state of its own and reads the globals it leaves behind. The
 * constructor builds the state on a counting allocator and, if asked, opens a few libraries
 * without their code-loading functions. Run applies the memory and instruction limits only while
 * it loads and executes the text; the Read methods then fetch results by name.
 */
#include "engine/scripting/state/qv_LuaDataState.h"

#include <algorithm>

#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/state/qv_LuaState.h"

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaNumber.h"

namespace QV {

namespace {

// Base-library entries that load code from outside the text or from strings; each is removed.
constexpr const char* kQvLuaDataRemovedGlobals[] = {"dofile", "loadfile", "load", "loadstring", "require", "module"};

void qvLuaDataOpen(lua_State* L, lua_CFunction open, const char* name) {
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

}  // namespace

void* CLuaDataState::Allocate(void* user, void* block, std::size_t old_size, std::size_t new_size) {
    Budget& budget = *static_cast<Budget*>(user);
    // A null block holds nothing, whatever old_size says.
    const std::size_t held = block ? old_size : 0;
    // Only growth can be refused: Lua relies on a block that shrinks or goes never failing.
    if (budget.limited && new_size > held && new_size - held > kQvLuaDataMemoryLimit - std::min(budget.used, kQvLuaDataMemoryLimit)) {
        // Lua turns the null into a memory error, which reaches Run as a status. The clamp in the
        // test matters because memory used while unlimited is counted too: usage above the limit
        // leaves 0 for growth instead of wrapping around.
        return nullptr;
    }
    void* result = qv_LuaAlloc(nullptr, block, old_size, new_size);
    // A failed request leaves the old block and the count as they were. With 1000 used, growing a
    // block from 100 to 150 gives 1050.
    if (result || new_size == 0) budget.used = budget.used - held + new_size;
    return result;
}

CLuaDataState::CLuaDataState(Libraries libraries) : m_state(lua_newstate(&CLuaDataState::Allocate, &m_budget)) {
    if (!m_state) return;
    lua_atpanic(m_state, qv_LuaPanic);
    if (libraries == kNoLibraries) return;
    qvLuaDataOpen(m_state, luaopen_base, "");
    qvLuaDataOpen(m_state, luaopen_table, LUA_TABLIBNAME);
    qvLuaDataOpen(m_state, luaopen_string, LUA_STRLIBNAME);
    qvLuaDataOpen(m_state, luaopen_math, LUA_MATHLIBNAME);
    for (const char* name : kQvLuaDataRemovedGlobals) {
        lua_pushnil(m_state);
        lua_setglobal(m_state, name);
    }
}

CLuaDataState::~CLuaDataState() {
    if (m_state) lua_close(m_state);
}

void CLuaDataState::CountHook(lua_State* L, lua_Debug*) {
    // From now on every instruction raises, so a pcall inside the chunk cannot swallow the stop and
    // carry on looping.
    lua_sethook(L, &CLuaDataState::CountHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "the chunk ran too long (more than %d instructions)", kQvLuaDataInstructionLimit);
}

int CLuaDataState::Run(const char* text, std::size_t size, const char* chunk_name, std::string* error) {
    const auto fail = [error](const char* message) {
        if (error) *error = message ? message : "(error object is not a string)";
        return 20;
    };
    if (!m_state) return fail("no Lua state");
    if (!text) return fail("no text");
    // luaL_loadbuffer would accept a binary chunk, which it recognises by this first byte, so it
    // is refused beforehand.
    if (size > 0 && text[0] == LUA_SIGNATURE[0]) return fail("precompiled chunks are not read as data");
    // Set again for each Run, so every chunk starts with a full instruction allowance.
    lua_sethook(m_state, &CLuaDataState::CountHook, LUA_MASKCOUNT, kQvLuaDataInstructionLimit);
    m_budget.limited = true;
    int status = luaL_loadbuffer(m_state, text, size, chunk_name ? chunk_name : "=data");
    if (status == 0) status = lua_pcall(m_state, 0, 0, 0);
    m_budget.limited = false;
    lua_sethook(m_state, nullptr, 0, 0);
    if (status != 0) {
        // The message is copied out before the pop, after which Lua may collect it.
        const int result = fail(lua_tostring(m_state, -1));
        lua_pop(m_state, 1);
        return result;
    }
    if (error) error->clear();
    return 0;
}

bool CLuaDataState::ReadGlobalTable(const char* name, CDataObject& node) {
    if (!m_state || !name) return false;
    lua_getglobal(m_state, name);
    const bool table = lua_istable(m_state, -1);
    if (table) node.FromLuaTop(m_state);
    lua_pop(m_state, 1);
    return table;
}

bool CLuaDataState::ReadGlobalInt(const char* name, int* value) {
    if (!m_state || !name) return false;
    lua_getglobal(m_state, name);
    bool read = true;
    // Decided by the actual type, so the string "5" is not converted; *value then stays unchanged
    // and false is returned.
    switch (lua_type(m_state, -1)) {
        case LUA_TNUMBER: *value = qv_LuaNumberToS32(lua_tonumber(m_state, -1)); break;
        case LUA_TBOOLEAN: *value = lua_toboolean(m_state, -1) ? 1 : 0; break;
        default: read = false; break;
    }
    lua_pop(m_state, 1);
    return read;
}

int CLuaDataState::GlobalType(const char* name) {
    // A null name gives the same answer as a global that was never set.
    if (!m_state || !name) return LUA_TNIL;
    lua_getglobal(m_state, name);
    const int type = lua_type(m_state, -1);
    lua_pop(m_state, 1);
    return type;
}

}  // namespace QV
