// The effect-script library.
#include "engine/graphics/device/qv_LuaEffectContext.h"

#include <cctype>
#include <exception>
#include <lua.hpp>
#include <string>

#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaProtected.h"
#include "engine/system/hash/qv_Hash.h"

namespace QV::Graphics {

namespace {

constexpr const char* kQvEffectScripts = "[#GRAPHICS_EFFECTS_SCRIPT].*";

// Lua calls this with the library as its upvalue. No C++ exception may cross into Lua: each becomes a
// script error with its text.
int RegisterEffectThunk(lua_State* L) {
    const char* failure = nullptr;
    std::string text;
    try {
        auto* library = static_cast<LuaEffectContext*>(lua_touserdata(L, lua_upvalueindex(1)));
        return library->RegisterEffect(L);
    } catch (const std::exception& error) {
        text = error.what();
        failure = text.c_str();
    } catch (...) {
        failure = "register_effect failed";
    }
    return luaL_error(L, "%s", failure);
}

}  // namespace

LuaEffectContext::LuaEffectContext() : m_lua(std::make_unique<CLua>()) {}

LuaEffectContext::~LuaEffectContext() {
    {
        qvLockGuard<qvMutex> guard(m_lock);
        m_effects.clear();
    }
    m_lua.reset();
}

void LuaEffectContext::EnsureRegistered() {
    lua_State* L = m_lua->GetLuaState();
    if (!L) return;
    std::lock_guard<CLuaLock> hold(*m_lua->GetLuaLock());
    if (m_registered) return;
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, RegisterEffectThunk, 1);
    qv_LuaProtectedSetGlobal(L, "register_effect");
    m_registered = true;
}

int LuaEffectContext::LoadAllScripts() {
    EnsureRegistered();
    return m_lua->require(kQvEffectScripts);
}

void LuaEffectContext::GetEffect(std::shared_ptr<Effect>& out, const char* name) {
    out.reset();
    if (!name) return;
    EnsureRegistered();
    const std::uint32_t hash = qv_HashName(name);
    {
        qvLockGuard<qvMutex> guard(m_lock);
        auto found = m_effects.find(hash);
        if (found != m_effects.end()) {
            out = found->second;
            return;
        }
    }
    // A module of that name may register the effect; a failure is logged by the script layer.
    const int status = m_lua->require(name);
    qvLockGuard<qvMutex> guard(m_lock);
    auto found = m_effects.find(hash);
    if (status == 0 && found != m_effects.end()) {
        out = found->second;
        return;
    }
    // Remember the miss so that no later look-up runs the script again.
    if (found == m_effects.end()) m_effects.emplace(hash, nullptr);
}

int LuaEffectContext::RegisterEffect(lua_State* L) {
    const char* given = lua_tostring(L, 1);
    std::string name = given ? given : "";
    // The effect reads its description from the call's arguments once effect descriptions are read.
    auto effect = std::make_shared<Effect>(name.c_str());
    if (name.empty()) return 0;
    const std::uint32_t hash = qv_HashName(effect->GetName().c_str());
    qvLockGuard<qvMutex> guard(m_lock);
    m_effects.emplace(hash, std::move(effect));  // the first registration of a name wins
    return 0;
}

}  // namespace QV::Graphics

int qv_Graphics_LoadEffectScripts() {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    return use ? use->GetEffectLibrary()->LoadAllScripts() : 0;
}
