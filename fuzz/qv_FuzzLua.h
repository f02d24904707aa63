// Bounds for the fuzz targets whose input is (or holds) Lua text that the game runs as data: a chunk that
// loops is cut off by an instruction budget, and one that builds huge strings or tables by a memory budget,
// both ending the chunk with a Lua error as any other script error would. The libraries that reach files,
// processes, native code or the hook itself are taken away from the state the input runs in.
#pragma once

#include <lua.hpp>

#include <cstddef>

namespace qv_fuzz {

// Enough for any real data module; a chunk that runs on is ended with an error.
constexpr int kLuaInstructionBudget = 1000000;
// More than any real data module needs; a chunk that asks for more gets Lua's memory error.
constexpr std::ptrdiff_t kLuaMemoryBudget = 64 << 20;

inline void LuaBudgetSpent(lua_State* L, lua_Debug*) { luaL_error(L, "instruction budget spent"); }

// The state's allocator, wrapped with a count of the bytes allocated since the budget was armed.
struct LuaMemoryBudget {
    lua_Alloc inner = nullptr;
    void* innerData = nullptr;
    std::ptrdiff_t used = 0;
};

inline void* LuaBudgetAlloc(void* data, void* block, std::size_t oldSize, std::size_t newSize) {
    auto* budget = static_cast<LuaMemoryBudget*>(data);
    const std::ptrdiff_t change = static_cast<std::ptrdiff_t>(newSize) - static_cast<std::ptrdiff_t>(block ? oldSize : 0);
    if (newSize > 0 && change > 0 && budget->used + change > kLuaMemoryBudget) return nullptr;
    void* result = budget->inner(budget->innerData, block, oldSize, newSize);
    if (newSize == 0 || result) budget->used += change;
    return result;
}

// Arms both budgets on the state for one input; the destructor takes them off again (the state may be
// kept for the next input).
class LuaBudget {
public:
    explicit LuaBudget(lua_State* L) : m_state(L) {
        m_memory.inner = lua_getallocf(L, &m_memory.innerData);
        lua_setallocf(L, &LuaBudgetAlloc, &m_memory);
        lua_sethook(L, &LuaBudgetSpent, LUA_MASKCOUNT, kLuaInstructionBudget);
    }
    ~LuaBudget() {
        lua_sethook(m_state, nullptr, 0, 0);
        lua_setallocf(m_state, m_memory.inner, m_memory.innerData);
    }
    LuaBudget(const LuaBudget&) = delete;
    LuaBudget& operator=(const LuaBudget&) = delete;

private:
    lua_State* m_state;
    LuaMemoryBudget m_memory;
};

// Takes away the libraries a data chunk has no business with: files, processes, native code and the debug
// library (which could lift the budget).
inline void TakeAwayUnsafeLibraries(lua_State* L) {
    const int top = lua_gettop(L);
    luaL_dostring(L, "debug, io, os = nil, nil, nil if package then package.loadlib = nil package.cpath = '' end");
    lua_settop(L, top);
}

}  // namespace qv_fuzz
