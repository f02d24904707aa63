// QV::Graphics::LuaEffectContext: the effect-script library. It owns the Lua context that the graphics
// effect scripts run in and the table of registered effects by name hash; the graphics system holds one,
// and materials find their effect through it.
//
// Scripts describe effects by calling the global "register_effect" with the effect's name first; the
// first registration of a name wins. A name that could not be found (no script registers it) is
// remembered as missing, so a material without its effect costs one script run, not one per frame.
//
// Name hash: qv_HashName (case-sensitive); materials pass their effect names in lower case, and
// registration lower-cases, so only the lower-case form finds an effect.
//
// The scripts are data files: their context has no file, process or native-code access (QV::CLua), and
// each run is stopped after ten million instructions, so a runaway script fails like a broken one.
//
// Threads: the Lua context's lock guards every script run; the table has its own lock, never held while
// a script runs (a script registers effects while a look-up waits for it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "engine/system/locks/qv_Mutex.h"

struct lua_State;

namespace QV {
class CLua;
}

namespace QV::Graphics {

class Effect;

class LuaEffectContext {
public:
    LuaEffectContext();
    ~LuaEffectContext();
    LuaEffectContext(const LuaEffectContext&) = delete;
    LuaEffectContext& operator=(const LuaEffectContext&) = delete;

    // Defines "register_effect" in the context once.
    void EnsureRegistered();
    // Stores "register_effect", bound to context, as a global of its script state (under the state's lock).
    static void RegisterEffectFunction(LuaEffectContext& context);
    // Runs every effect script under the effects macro: 0, or the script layer's 20.
    int LoadAllScripts();
    // Stores the effect under the name's hash (replacing what was there): effects the engine makes in
    // code rather than in a script.
    void AddEffect(const std::shared_ptr<Effect>& effect, const char* name);
    // out = the effect of that name, or empty (see above).
    void GetEffect(std::shared_ptr<Effect>& out, const char* name);
    // The body of "register_effect": a new effect named by the call's first argument, kept unless the
    // name is empty or already registered. Returns no Lua values.
    int RegisterEffect(lua_State* L);
    // Empties every registered effect's bindings (a device reset: the bound images and buffers go).
    void ClearAllBindings();
    CLua& GetLua() { return *m_lua; }

private:
    std::unique_ptr<CLua> m_lua;
    bool m_registered = false;  // set under the Lua context's lock
    qvMutex m_lock;
    std::map<std::uint32_t, std::shared_ptr<Effect>> m_effects QV_GUARDED_BY(m_lock);
};

}  // namespace QV::Graphics

// Runs the graphics system's effect scripts (while holding a use of it): 0, 20, or 0 without a system.
int qv_Graphics_LoadEffectScripts();
