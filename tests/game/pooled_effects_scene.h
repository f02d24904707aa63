// A scene for game tests that start pooled effects: the effects server with a small pool, the named
// effects registered as their modules "effects.<name>" would register them, and a root for the pooled lumps. The effects
// started are read back from the pool's slots.
#pragma once

#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXInstancePool.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/hash/qv_CrcKey.h"

namespace qv_test {

class PooledEffectsScene {
public:
    explicit PooledEffectsScene(std::initializer_list<const char*> effects, int slots = 8) {
        server = QV::VFXManagerServer::GetInstance();
        QV::VFXManagerServer::Register(server);
        QV::VFXManager& manager = server->GetManager();
        manager.SetPools(std::make_unique<QV::VFXPooledEffects>(manager, slots, 2));
        for (const char* name : effects) {
            lua_State* L = luaL_newstate();
            lua_newtable(L);
            lua_pushstring(L, (std::string("effects.") + name).c_str());
            lua_setfield(L, -2, "_NAME");
            QV::CLuaStack stack(L);
            manager.DefineModule(kQvVFXModuleEffect, stack);
            lua_close(L);
        }
        qv_VFX_SetRoot(&root);  // with a root, registered effects are found without loading
        // A lump that goes takes its pooled effects off first, as the engine's start-up arranges.
        previousHook = qv_Lump_GetHooks().vfxOnLumpDestroyed;
        qv_Lump_GetHooks().vfxOnLumpDestroyed = &QV::VFXManagerServer::NotifyLumpDestroyed;
    }
    ~PooledEffectsScene() {
        server->GetManager().SetRoot(nullptr);
        QV::VFXManagerServer::Destroy();
        qv_Lump_GetHooks().vfxOnLumpDestroyed = previousHook;
    }
    PooledEffectsScene(const PooledEffectsScene&) = delete;
    PooledEffectsScene& operator=(const PooledEffectsScene&) = delete;

    // The slots holding a started effect (in slot order).
    std::vector<std::int32_t> Started() const {
        std::vector<std::int32_t> slots;
        QV::VFXInstancePool& pool = Pool();
        for (std::int32_t slot = 0; slot < pool.Count(); ++slot)
            if (pool.Handles().HandleOf(slot) != 0) slots.push_back(slot);
        return slots;
    }
    QV::VFXInstancePool& Pool() const { return server->GetManager().GetPooledEffects()->Instances(); }
    QV::VFXInstance* InstanceAt(std::int32_t slot) const { return Pool().Instance(slot); }
    QV::Lump* LumpAt(std::int32_t slot) const { return Pool().SlotLump(slot); }
    std::string NameAt(std::int32_t slot) const {
        const char* name = InstanceAt(slot)->GetEffectName();
        return name ? name : "";
    }
    // The value the effect's channel of the name reads now (NaN when it has none).
    float ChannelAt(std::int32_t slot, const char* name) const {
        const std::uint32_t key = qv_String_Crc32OrZero(name);
        for (const QV::VFXModifierSubscription& s : InstanceAt(slot)->GetSubscriptions())
            if (s.key == key && s.source) return *s.source;
        return std::numeric_limits<float>::quiet_NaN();
    }

    QV::VFXManagerServer* server = nullptr;
    QV::Lump root{"scene"};

private:
    decltype(qvLumpHooks::vfxOnLumpDestroyed) previousHook = nullptr;
};

}  // namespace qv_test
