#include "game/race/debug/RaceScriptObjects.h"

#include "engine/scripting/state/qv_LuaState.h"

#include <string>

void Race_ClearScriptGlobals() {
    qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
    auto* lua = host ? static_cast<QV::CLua*>(host->GetScriptState()) : nullptr;
    if (!lua) return;
    QV::CStack stack(*lua);
    for (const std::string_view global : kQvRaceScriptGlobals) stack.clearGlobal(std::string(global).c_str());
}
