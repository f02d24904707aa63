// Fuzzes the static volume definition files, Lua modules that a level (or a mod) ships: the input is the
// module's source, run as the loader runs it with "static_volumes" as its module option, so every global
// it assigns goes through the definition reader (spheres, cubes, tictacs and meta volumes with their
// children, fields of any Lua type or missing).
// A script is bounded: an instruction budget ends a chunk that runs on, the string library's repeat is
// taken away so that a short chunk cannot ask for gigabytes, and so are the libraries that reach files,
// processes, native code or the budget itself.
// Properties checked: nothing reads or writes outside a volume or a group (the sanitizer's part); a
// wrong field is the script's error, never a crash; every group the file made holds only named volumes
// that answer a point query.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/volumes/qv_StaticVolume.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/physics/volumes/qv_StaticVolumeScript.h"
#include "engine/scripting/binding/qv_LuaValueClasses.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

constexpr int kInstructionBudget = 200000;
constexpr int kHookEvery = 1000;

int g_instructions = 0;

void Budget(lua_State* L, lua_Debug*) {
    g_instructions += kHookEvery;
    if (g_instructions > kInstructionBudget) luaL_error(L, "instruction budget spent");
}

lua_State* State() {
    static QV::CLuaState* state = [] {
        auto* made = new QV::CLuaState();  // kept for the whole run
        lua_State* L = made->GetOwnedState();
        luaL_openlibs(L);
        qv_LuaRegisterValueClasses(L);
        qv_StaticVolumes_RegisterScriptFunction(L);
        // The module needs only the base, package, table, string and math libraries: nothing that touches
        // files or processes, loads native code or lifts the instruction budget.
        luaL_dostring(L, "debug, io, os = nil, nil, nil string.rep = nil package.loadlib = nil "
                         "package.cpath = '' package.path = ''");
        return made;
    }();
    return state->GetOwnedState();
}

// The groups a chunk may name, for the checks after it ran.
const char* const kGroups[] = {"DOCKS", "Z", "A", "7", "gate", "zones"};

std::vector<std::string> Seeds() {
    const std::string head = "local qvV3, qvM34 = qvV3, qvM34 module('zones.fuzz', static_volumes)\n";
    return {
        head + "DOCKS = { gate = { type = 'SPHERE', position = qvV3(1, 0, 0), radius = 2, userdata = 'g' } }\n"
               "NUMBER = 5\n_M[7] = {}\ncopy = DOCKS\n",
        head + "Z = {\n"
               "  box = { type = 'Cube', corners = { min = qvV3(0, 0, 0), max = qvV3(2, 2, 2) },\n"
               "          transform = qvM34(), userdata = 'b' },\n"
               "  pill = { type = 'tictac', ends = { qvV3(10, 0, 0), qvV3(10, 4, 0) }, radius = 1, userdata = 't' },\n"
               "  no_radius = { type = 'sphere', position = qvV3(), userdata = 'x' },\n"
               "  [7] = { type = 'sphere', position = qvV3(-20, 0, 0), radius = 1, userdata = 'n' },\n"
               "}\n",
        head + "A = { m = { type = 'meta', userdata = 'm', children = {\n"
               "  a = { type = 'sphere', position = qvV3(0, 0, 0), radius = 1, userdata = '1' },\n"
               "  b = { type = 'tictac', ends = { qvV3(), qvV3(0, 1, 0) }, radius = 0.5, userdata = '2' },\n"
               "  c = { type = 'meta', userdata = '3', children = {} } } } }\n",
        head + "gate = { bad = { type = 'sphere', position = 'here', radius = 1, userdata = 'x' } }\n",
        head + "zones = { c = { type = 'cube', corners = { min = qvV3(0, 0, 0) }, transform = qvM34(), userdata = 1 },\n"
               "  d = { type = 5, userdata = {} }, e = 'text', [true] = {} }\n",
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(Seeds());
    qv_fuzz::SilenceLog();
    State();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 14) return 0;
    lua_State* L = State();
    const int top = lua_gettop(L);
    qv_StaticVolumes_Clear();
    // A fresh module each time: the loader's package table would otherwise hand the first one back.
    luaL_dostring(L, "package.loaded['zones.fuzz'] = nil");
    g_instructions = 0;
    lua_sethook(L, Budget, LUA_MASKCOUNT, kHookEvery);
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, "=zones.fuzz") == 0) lua_pcall(L, 0, 0, 0);
    lua_sethook(L, nullptr, 0, 0);
    lua_settop(L, top);
    for (const char* name : kGroups) {
        QV::CStaticVolumeGroupImpl* group = qv_StaticVolumes_FindGroup(name, false);
        if (!group) continue;
        for (const QV::CStaticVolume* volume : group->Volumes())
            if (!volume) qv_fuzz::Fail("a group holds an empty slot");
        qv_StaticVolumes_FindFirstVolume(qvV3{1.0f, 1.0f, 1.0f}, name);
        std::vector<QV::CStaticVolume*> found;
        qv_StaticVolumes_FindVolumes(qvV3{0.0f, 0.0f, 0.0f}, name, &found);
    }
    qv_StaticVolumes_Clear();
    return 0;
}
