// Fuzzes the cheat table, the "scripts.cheat_config" module a content folder (or a mod) ships: the input is
// the module's source, run in the game's script context as the cheat manager's start runs it, which then
// reads its "cheats" list and "hidden" table of bindings (a command's name and its key shortcut). The raw
// input is also read as one shortcut text. The module is bounded as any data script is here.
// Properties checked: the read never crashes or hangs; every entry keeps a command to run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaChunk.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "fuzz/qv_FuzzLua.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/debug/cheats/CCheatManager.h"

namespace {

constexpr std::size_t kQvFuzzCheatBytes = 1 << 16;

std::vector<std::string> QvFuzzCheatSeeds() {
    return {
        "module('scripts.cheat_config')\n"
        "cheats = {\n  { { text = 'NITRO', shortcut = 'ctrl-shift-n' }, { text = 'AFTERTOUCHINGCLOTH', shortcut = 'f9-c' } },\n"
        "  { { text = 'WINRACE', shortcut = 'lalt-ralt-w' } },\n}\n"
        "hidden = { { text = 'TURBO', shortcut = 'rshift--b-' }, { TEXT = 'TURBO', Shortcut = 'rctrl-x' } }\n",
        "module('scripts.cheat_config') cheats = { 'x', { 5, { text = 7, shortcut = 8 } }, { { text = '' , shortcut = '-' } } }"
        " hidden = { { text = 'BROKEN', shortcut = 'ctrl-nosuchkey' }, { text = {}, shortcut = 'a' } }",
        "module('scripts.cheat_config') local t = {} for i = 1, 5000 do t[i] = { text = 'P' .. i, shortcut = 'a' } end"
        " hidden = t cheats = { t, t }",
        "scripts = { cheat_config = { cheats = 1, hidden = 'x' } }",
        "while true do end",
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzCheatSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzCheatBytes) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    for (const bool fromCheats : {false, true}) (void)CCheatManager::ParseShortcut(text, fromCheats);

    QV::CLua lua;
    lua.cacheSet("scripts.cheat_config", QV::CLuaChunk(text, "scripts.cheat_config"));
    QV::CXMLScriptContext context(&lua);
    qv_fuzz::TakeAwayUnsafeLibraries(context.GetLua()->GetLuaState());
    qv_Lua_SetGameScriptContext(&context);
    {
        const qv_fuzz::LuaBudget budget(context.GetLua()->GetLuaState());
        const CCheatManager manager;
        for (const CCheatManager::Group& group : manager.GetGroups()) {
            for (const auto& [name, entry] : group) {
                if (!entry.handler) qv_fuzz::Fail("an entry without a command");
            }
        }
    }
    qv_Lua_SetGameScriptContext(nullptr);
    return 0;
}
