/*
 * Clears the race's script globals, holding the script host's service guard and a stack on its Lua
 * state while the callback runs.
 */
#include "game/race/debug/RaceScriptObjects.h"

#include "engine/scripting/state/qv_LuaState.h"

#include <string>

namespace {

template <class Clear>
void WithGameScriptStack(Clear clear) {
    qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
    auto* lua = host ? static_cast<QV::CLua*>(host->GetScriptState()) : nullptr;
    if (!lua) return;
    QV::CStack stack(*lua);
    clear(stack);
}

}  // namespace

void Race_ClearScriptGlobals() {
    WithGameScriptStack([](QV::CStack& stack) {
        // A string_view need not end in a null, so the name is copied to get a C string.
        for (const std::string_view global : kQvRaceScriptGlobals) stack.clearGlobal(std::string(global).c_str());
    });
}

void Race_ClearScriptGlobal(const char* global) {
    WithGameScriptStack([global](QV::CStack& stack) { stack.clearGlobal(global); });
}
