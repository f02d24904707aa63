// The effect-script library.
#include "engine/graphics/device/qv_LuaEffectContext.h"

#include <cctype>
#include <exception>
#include <mutex>
#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/stack/qv_LuaProtected.h"
#include "engine/system/hash/qv_Hash.h"

namespace QV::Graphics {

namespace {

constexpr const char* kQvEffectScripts = "[#GRAPHICS_EFFECTS_SCRIPT].*";

// Lua calls this with the library as its upvalue. No C++ exception may cross into Lua: each becomes a
// script error with its text (Lua's own errors pass through).
int RegisterEffectThunk(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        auto* library = static_cast<LuaEffectContext*>(lua_touserdata(L, lua_upvalueindex(1)));
        return library->RegisterEffect(L);
    });
}

// Effect scripts are data: a script that runs away (a loop that never ends) is stopped after this many
// instructions and fails like any other broken script.
constexpr int kQvEffectScriptInstructionLimit = 10000000;

void StopRunawayScript(lua_State* L, lua_Debug*) {
    // From now on every instruction raises, so a pcall inside the script cannot swallow the stop.
    lua_sethook(L, &StopRunawayScript, LUA_MASKCOUNT, 1);
    luaL_error(L, "effect script ran too long (more than %d instructions)", kQvEffectScriptInstructionLimit);
}

// Runs require(name) on the context with the instruction limit in force.
int RequireBounded(CLua& lua, const char* name) {
    lua_State* L = lua.GetLuaState();
    if (!L) return lua.require(name);
    {
        std::lock_guard<CLuaLock> hold(*lua.GetLuaLock());
        lua_sethook(L, &StopRunawayScript, LUA_MASKCOUNT, kQvEffectScriptInstructionLimit);
    }
    const int status = lua.require(name);
    std::lock_guard<CLuaLock> hold(*lua.GetLuaLock());
    lua_sethook(L, nullptr, 0, 0);
    return status;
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

void LuaEffectContext::RegisterEffectFunction(LuaEffectContext& context) {
    lua_State* L = context.m_lua->GetLuaState();
    if (!L) return;
    std::lock_guard<CLuaLock> hold(*context.m_lua->GetLuaLock());
    lua_pushlightuserdata(L, &context);
    lua_pushcclosure(L, RegisterEffectThunk, 1);
    qv_LuaProtectedSetGlobal(L, "register_effect");
}

void LuaEffectContext::EnsureRegistered() {
    if (!m_lua->GetLuaState()) return;
    std::lock_guard<CLuaLock> hold(*m_lua->GetLuaLock());
    if (m_registered) return;
    RegisterEffectFunction(*this);
    m_registered = true;
}

int LuaEffectContext::LoadAllScripts() {
    EnsureRegistered();
    return RequireBounded(*m_lua, kQvEffectScripts);
}

void LuaEffectContext::AddEffect(const std::shared_ptr<Effect>& effect, const char* name) {
    EnsureRegistered();
    if (!effect || !name) return;
    qvLockGuard<qvMutex> guard(m_lock);
    m_effects[qv_HashName(name)] = effect;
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
    const int status = RequireBounded(*m_lua, name);
    qvLockGuard<qvMutex> guard(m_lock);
    auto found = m_effects.find(hash);
    if (status == 0 && found != m_effects.end()) {
        out = found->second;
        return;
    }
    // Remember the miss so that no later look-up runs the script again.
    if (found == m_effects.end()) m_effects.emplace(hash, nullptr);
}

void LuaEffectContext::ClearAllBindings() {
    // Taken out under the table's lock and cleared outside it, as a look-up never holds both.
    std::vector<std::shared_ptr<Effect>> effects;
    {
        qvLockGuard<qvMutex> guard(m_lock);
        for (const auto& [hash, effect] : m_effects)
            if (effect) effects.push_back(effect);
    }
    for (const std::shared_ptr<Effect>& effect : effects) effect->ClearBindings();
}

int LuaEffectContext::RegisterEffect(lua_State* L) {
    CLuaStack stack(L);
    std::string name;
    stack.get_textAsString(name);
    auto effect = std::make_shared<Effect>(name.c_str());
    // The definition: a table of properties, or an effect object whose properties are copied. An error
    // ends the script here; effects registered before it stay.
    qv_LuaAccessor_Construct(Effect::Accessors(), effect.get(), stack, Effect::LuaTypeName(), &qv_LuaObjectBoxTargetOf);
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
