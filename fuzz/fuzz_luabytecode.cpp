// Fuzzes the bytecode translator with arbitrary bytes: engine-form input that translates to the Lua
// library's form must translate back to exactly the same bytes, and anything malformed must be refused
// without reading outside the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/scripting/state/qv_LuaBytecode.h"
#include "engine/scripting/stack/qv_LuaTypes.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

int QvFuzzCollect(lua_State*, const void* data, std::size_t size, void* user) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    return 0;
}

// Engine-form dumps of a few chunks: constants of every kind, nested functions, locals and upvalues.
std::vector<std::string> QvFuzzBytecodeSeeds() {
    const char* chunks[] = {
        "return 1",
        "local a, b = 'text', 2.5 local t = {true, false, nil} return a .. b",
        "local up = 1 local function f(x) up = up + x return function() return up end end return f(2)()",
    };
    std::vector<std::string> seeds;
    lua_State* L = luaL_newstate();
    for (const char* chunk : chunks) {
        if (luaL_loadstring(L, chunk) != 0) continue;
        std::string native, engine;
        lua_dump(L, QvFuzzCollect, &native);
        lua_pop(L, 1);
        if (qv_LuaBytecode_ToEngine(native.data(), native.size(), engine)) seeds.push_back(engine);
    }
    lua_close(L);
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzBytecodeSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string native;
    if (!qv_LuaBytecode_ToNative(data, size, native)) return 0;
    std::string engine;
    if (!qv_LuaBytecode_ToEngine(native.data(), native.size(), engine) ||
        engine != std::string(reinterpret_cast<const char*>(data), size)) {
        std::fprintf(stderr, "translation did not round-trip\n");
        std::abort();
    }
    return 0;
}
