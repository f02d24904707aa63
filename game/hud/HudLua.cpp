/*
 * Keeps the Lua context the HUD publishes into, with the UI host's as fallback, and clears globals
 * there.
 */
#include "game/hud/HudLua.h"

#include "engine/scripting/state/qv_Lua.h"
#include "game/core/CGameUI.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<QV::CLua*> g_qvHudMenusLua{nullptr};
}

QV::CLua* Hud_GetMenusLua() {
    if (QV::CLua* lua = g_qvHudMenusLua.load(std::memory_order_acquire)) return lua;
    CGameUI* ui = GameUI_Get();
    return ui ? ui->GetLuaContext() : nullptr;
}

void Hud_SetMenusLua(QV::CLua* lua) { g_qvHudMenusLua.store(lua, std::memory_order_release); }

void Hud_ClearLuaGlobal(const char* global) {
    // Reads only the context set here; without one, GameUI_ClearLuaGlobal does the work.
    QV::CLua* lua = g_qvHudMenusLua.load(std::memory_order_acquire);
    if (!lua) {
        GameUI_ClearLuaGlobal(global);
        return;
    }
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    lua_State* L = lua->GetLuaState();
    // lua_setglobal pops this nil, leaving the stack balanced.
    lua_pushnil(L);
    lua_setglobal(L, global);
}
