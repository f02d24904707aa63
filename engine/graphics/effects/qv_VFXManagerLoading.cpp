// The VFX manager's definitions: the module-kind functions that scripts call, the loaders that require
// a module on first use, and the manager's Lua set-up.
#include "engine/graphics/effects/qv_VFXManager.h"

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/effects/qv_VFXInstancePool.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/graphics/effects/qv_VFXScriptObjects.h"
#include "engine/graphics/effects/qv_VfxImp.h"
#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaProtected.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/services/qv_ServiceActiveData.h"

extern "C" {
#include <lua.h>
}

namespace {

// The module-kind globals, in the order they are registered.
struct ModuleKindGlobal {
    const char* name;
    int kind;
};
constexpr ModuleKindGlobal kModuleKindGlobals[] = {
    {"vfx_attractor", kQvVFXModuleAttractor}, {"vfx_component", kQvVFXModuleComponent},
    {"vfx_effect", kQvVFXModuleEffect},       {"vfx_tendril", kQvVFXModuleTendril},
    {"vfx_modifiers", kQvVFXModuleModifiers}, {"vfx_shrubbery", kQvVFXModuleShrubbery},
};

// A component module's metamethod: drops the module table, then reads, writes or describes the behaviour.
class BehaviourCall : public QV::ILuaThunktor {
public:
    using Operation = int (QV::VFXBehaviour::*)(QV::CLuaStack&);
    BehaviourCall(QV::VFXBehaviour* behaviour, Operation operation) : m_behaviour(behaviour), m_operation(operation) {}
    int Call(QV::CLuaStack& stack) override {
        stack.popFront(1);
        return (m_behaviour->*m_operation)(stack);
    }

private:
    QV::VFXBehaviour* m_behaviour;
    Operation m_operation;
};

// Gives the table at index 1 a metatable whose "__index", "__newindex" and "__tostring" forward to the
// behaviour, so the module's fields are the behaviour's parameters.
void BindBehaviourTable(lua_State* L, QV::VFXBehaviour* behaviour) {
    lua_newtable(L);
    const auto bind = [L, behaviour](const char* field, BehaviourCall::Operation operation) {
        qv_LuaPushThunktorClosure(L, new BehaviourCall(behaviour, operation));
        lua_setfield(L, -2, field);
    };
    bind("__index", &QV::VFXBehaviour::Get);
    bind("__newindex", &QV::VFXBehaviour::Set);
    bind("__tostring", &QV::VFXBehaviour::Dump);
    lua_setmetatable(L, 1);
}

// The names of the fields the module table at index 1 holds before it is bound (a script may set some
// before calling the kind function); the module's own "_" fields are not among them. Left in the table,
// such a field would read back from the table while the definition never saw it, so a value written into
// a definition table would be silently lost; it is moved through the binding instead (ReassignPresetFields).
std::vector<std::string> PresetFields(lua_State* L) {
    std::vector<std::string> preset;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TSTRING) continue;
        const char* field = lua_tostring(L, -1);
        if (field[0] != '\0' && field[0] != '_') preset.emplace_back(field);
    }
    return preset;
}

// Moves each preset field of the bound table at index 1 through its "__newindex", so that it reaches the
// definition as if set after the binding.
void ReassignPresetFields(lua_State* L, const std::vector<std::string>& preset) {
    for (const std::string& field : preset) {
        lua_getfield(L, 1, field.c_str());  // raw: no __index while the field exists
        lua_pushnil(L);
        lua_setfield(L, 1, field.c_str());  // a raw set: the field exists, so __newindex is not called
        lua_pushstring(L, field.c_str());
        lua_insert(L, -2);
        lua_settable(L, 1);  // now absent: through __newindex into the definition
    }
}

// Binds the module table at index 1 to a definition's accessor table: every field the table does not hold
// itself is a property of the definition.
void BindDefinitionTable(lua_State* L, QV::AccessorTable& accessors, void* definition) {
    const std::vector<std::string> preset = PresetFields(L);
    lua_newtable(L);
    QV::qv_LuaAccessor_BindTypeMetatable(L, accessors, definition);
    lua_setmetatable(L, 1);
    ReassignPresetFields(L, preset);
}

// The loaded effect modules' tables lose their metatables: scripts may keep a module table (the global
// path "effects.<name>" does), and its closures point at definitions that are deleted now.
void DetachModuleTables(QV::CLua& lua) {
    std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
    lua_State* L = lua.GetLuaState();
    if (!L) return;
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            if (lua_type(L, -2) == LUA_TSTRING && std::strncmp(lua_tostring(L, -2), "effects.", 8) == 0 &&
                lua_istable(L, -1)) {
                lua_pushnil(L);
                lua_setmetatable(L, -2);
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// One module-kind function: a closure that owns it and calls the manager with its kind.
class ModuleKindThunk : public QV::ILuaThunktor {
public:
    ModuleKindThunk(QV::VFXManager* manager, int kind) : m_manager(manager), m_kind(kind) {}
    int Call(QV::CLuaStack& stack) override { return m_manager->DefineModule(m_kind, stack); }

private:
    QV::VFXManager* m_manager;
    int m_kind;
};

std::vector<qvVFXLuaClassRegistration>& LuaClassRegistrations() {
    static std::vector<qvVFXLuaClassRegistration> registrations;
    return registrations;
}

QV::CLua* SharedContext(qvServiceUseGuard<QV::ActiveDataService>& guard) {
    return guard ? static_cast<QV::CLua*>(guard->GetScriptState()) : nullptr;
}

// Holds the graphics lock, then the context's Lua lock, while a module runs (its behaviours make their
// materials, which take the graphics lock, as the module defines them). A script that loads an effect
// ("set_effect", "play_effect", a vehicle's collision effect) already holds the Lua lock when it gets here
// and waits for the graphics lock; so a load that holds the graphics lock must never wait for the Lua lock.
// When the Lua lock is busy it lets the graphics lock go, waits until the Lua lock's holder is done, and
// tries again. Only a thread that held the graphics lock already (engine start-up, beside which no script
// runs) waits for the Lua lock while holding it.
class ModuleRunLocks {
public:
    explicit ModuleRunLocks(QV::CLuaLock* lua) : m_lua(lua) {
        const bool graphicsHeld = qv_Graphics_LockOwner() == std::this_thread::get_id();
        for (;;) {
            qv_Graphics_Lock();
            if (!m_lua) return;
            if (graphicsHeld) {
                m_lua->Lock();
                return;
            }
            if (m_lua->TryLock()) return;
            qv_Graphics_Unlock();
            m_lua->Lock();
            m_lua->Unlock();
        }
    }
    ~ModuleRunLocks() {
        if (m_lua) m_lua->Unlock();
        qv_Graphics_Unlock();
    }
    ModuleRunLocks(const ModuleRunLocks&) = delete;
    ModuleRunLocks& operator=(const ModuleRunLocks&) = delete;

private:
    QV::CLuaLock* m_lua;
};

}  // namespace

void qv_VFX_AddLuaClassRegistration(qvVFXLuaClassRegistration registration) {
    if (registration) LuaClassRegistrations().push_back(registration);
}

void qv_VFX_RegisterLuaClasses(QV::CLua& context) {
    for (qvVFXLuaClassRegistration registration : LuaClassRegistrations()) {
        std::lock_guard<QV::CLuaLock> hold(*context.GetLuaLock());
        registration(context);
    }
}

namespace QV {

// ---- Lua set-up ---------------------------------------------------------------------------------------

void VFXManager::Initialise() {
    if (m_initialised) return;
    m_initialised = true;
    if (!m_pools) m_pools = std::make_unique<VFXPooledEffects>(*this, m_instancePoolSize, m_tendrilPoolSize);
    qvServiceUseGuard<ActiveDataService> guard(ActiveDataService::Instance());
    CLua* lua = SharedContext(guard);
    if (!lua || !lua->GetLuaState()) return;
    {
        std::lock_guard<CLuaLock> hold(*lua->GetLuaLock());
        lua_State* L = lua->GetLuaState();
        lua_newtable(L);
        qv_LuaProtectedSetGlobal(L, "effects");
        qv_VFX_RegisterBehaviourClasses(L);
        qv_VegLayer_RegisterLua(*lua);
    }
    qv_VFX_RegisterLuaClasses(*lua);
    {
        std::lock_guard<CLuaLock> hold(*lua->GetLuaLock());
        lua_State* L = lua->GetLuaState();
        for (const ModuleKindGlobal& global : kModuleKindGlobals) {
            qv_LuaPushThunktorClosure(L, new ModuleKindThunk(this, global.kind));
            qv_LuaProtectedSetGlobal(L, global.name);
        }
        m_globalsRegistered = true;
    }
    qv_VFX_PublishScriptObject();
}

// The globals hold closures over this manager: a script that calls one after the manager is gone must
// find nil, not a dangling manager.
void VFXManager::ForgetLuaGlobals() {
    if (!m_globalsRegistered) return;
    m_globalsRegistered = false;
    qvServiceUseGuard<ActiveDataService> guard(ActiveDataService::Instance());
    CLua* lua = SharedContext(guard);
    if (!lua || !lua->GetLuaState()) return;
    std::lock_guard<CLuaLock> hold(*lua->GetLuaLock());
    lua_State* L = lua->GetLuaState();
    for (const ModuleKindGlobal& global : kModuleKindGlobals) {
        lua_pushnil(L);
        qv_LuaProtectedSetGlobal(L, global.name);
    }
}

// ---- Module-kind functions -----------------------------------------------------------------------------

// The kind functions' body (DefineScriptType); the find-or-create of each kind is CreateOrGet or
// GetOrCreateBehaviour (FindOrCreateType).
int VFXManager::DefineModule(int kind, CLuaStack& stack) {
    lua_State* L = stack.getState();
    if (!lua_istable(L, 1)) {
        lua_settop(L, 0);
        stack.error("expected table");
    }
    // "_NAME" goes first on the stack, where the text read takes it from (a value that is not text
    // raises the stack's mismatch error, and nothing is made).
    lua_getfield(L, 1, "_NAME");
    lua_insert(L, 1);
    std::string name;
    stack.get_textAsString(name);  // the module table is at 1 again
    const std::uint32_t key = qv_String_Crc32OrZero(name.c_str());
    switch (kind) {
        case kQvVFXModuleEffect:
            BindDefinitionTable(L, VFXEffect::Accessors(), CreateOrGet(&VFXManager::m_effects, key, name.c_str()));
            break;
        case kQvVFXModuleComponent: {
            VFXBehaviour* behaviour = GetOrCreateBehaviour(name.c_str(), key);
            const std::vector<std::string> preset = PresetFields(L);
            BindBehaviourTable(L, behaviour);
            ReassignPresetFields(L, preset);
            break;
        }
        case kQvVFXModuleAttractor:
            BindDefinitionTable(L, VFXAttractor::Accessors(),
                                CreateOrGet(&VFXManager::m_attractors, key, name.c_str()));
            break;
        case kQvVFXModuleModifiers:
            BindDefinitionTable(L, VFXModifierChannels::Accessors(), CreateOrGet(&VFXManager::m_modifiers, key));
            break;
        case kQvVFXModuleTendril:
            BindDefinitionTable(L, VFXLightningScript::Accessors(),
                                CreateOrGet(&VFXManager::m_tendrilScripts, key, name.c_str()));
            break;
        case kQvVFXModuleShrubbery:
            BindDefinitionTable(L, VFXShrimp::Accessors(), CreateOrGet(&VFXManager::m_shrubbery, key, name.c_str()));
            break;
        default:
            break;
    }
    lua_settop(L, 0);
    return 0;
}

// ---- Loaders -------------------------------------------------------------------------------------------

template <class T>
T* VFXManager::Find(Registry<T> VFXManager::*registry, std::uint32_t key) const {
    if (key == 0) return nullptr;
    qvSharedLockGuard hold(m_registryLock);
    const Registry<T>& map = this->*registry;
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.get();
}

template <class T>
T* VFXManager::Load(int kind, const char* name, Registry<T> VFXManager::*registry) {
    std::string module;
    qv_VFX_ModuleName(name, kind, module);
    if (module.empty()) return nullptr;
    const std::uint32_t key = qv_String_Crc32OrZero(module.c_str());
    if (T* found = Find(registry, key)) return found;
    {
        // The locks come before the service's use bracket, which takes the context's Lua lock itself. The
        // context lives as long as the service, from start-up to shut-down, so its lock is found without
        // a bracket. The registry lock is not held here: the module's kind function takes it to insert.
        ActiveDataService* service = ActiveDataService::Instance();
        auto* shared = service ? static_cast<CLua*>(service->GetScriptState()) : nullptr;
        ModuleRunLocks locks(shared ? shared->GetLuaLock() : nullptr);
        qvServiceUseGuard<ActiveDataService> guard(service);
        if (CLua* lua = SharedContext(guard)) {
            const std::pair<int, std::uint32_t> running(kind, key);
            {
                qvLockGuard hold(m_registryLock);
                m_modulesLoading.insert(running);
            }
            lua->require(module.c_str());
            qvLockGuard hold(m_registryLock);
            m_modulesLoading.erase(running);
        }
    }
    if (T* found = Find(registry, key)) return found;
    qv_Log("Couldn't load VFX module %s.", module.c_str());
    return nullptr;
}

VFXEffect* VFXManager::LoadEffect(const char* name) { return Load(kQvVFXModuleEffect, name, &VFXManager::m_effects); }
VFXBehaviour* VFXManager::LoadComponent(const char* name) {
    return Load(kQvVFXModuleComponent, name, &VFXManager::m_components);
}
VFXAttractor* VFXManager::LoadAttractor(const char* name) {
    return Load(kQvVFXModuleAttractor, name, &VFXManager::m_attractors);
}
VFXModifierChannels* VFXManager::LoadModifierChannels(const char* name) {
    return Load(kQvVFXModuleModifiers, name, &VFXManager::m_modifiers);
}
VFXLightningScript* VFXManager::LoadTendrilScript(const char* name) {
    return Load(kQvVFXModuleTendril, name, &VFXManager::m_tendrilScripts);
}
VFXShrimp* VFXManager::LoadShrubbery(const char* name) {
    return Load(kQvVFXModuleShrubbery, name, &VFXManager::m_shrubbery);
}

VFXEffect* VFXManager::LoadEffectAndParts(const char* name, std::uint32_t hint, bool vfxActive) {
    std::set<std::uint32_t> loading;
    return LoadEffectAndParts(name, hint, vfxActive, loading);
}

// loading holds the effects on the way down: an effect that is (through its components' secondary effects)
// its own secondary effect is loaded once, not forever.
VFXEffect* VFXManager::LoadEffectAndParts(const char* name, std::uint32_t hint, bool vfxActive,
                                          std::set<std::uint32_t>& loading) {
    const std::uint32_t key = qv_VFX_EffectKey(name);
    if (key == 0) return nullptr;
    if (vfxActive) {
        if (VFXEffect* registered = FindEffect(key)) return registered;
    }
    VFXEffect* effect = LoadEffect(name);
    if (!effect || !loading.insert(key).second) return effect;
    (void)hint;
    for (std::uint32_t i = 0; i < effect->GetComponentCount(); ++i) {
        const VFXComponentEntry& entry = effect->GetComponents()[i];
        if (!entry.modifier.empty()) LoadModifierChannels(entry.modifier.c_str());
        for (const VFXAttractorEntry& attractor : entry.attractors) LoadAttractor(qv_VFX_AttractorName(attractor).c_str());
        VFXBehaviour* behaviour = LoadComponent(effect->GetComponentModuleName(i).c_str());
        if (!behaviour || vfxActive) continue;
        ReserveEmitters(behaviour, hint);
        if (behaviour->flags & VFXBehaviour::kHasSecondaryEffect)
            LoadEffectAndParts(behaviour->secondary_effect.c_str(), behaviour->secondary_effect_limit, vfxActive,
                               loading);
    }
    return effect;
}

bool VFXManager::IsEffectRegistered(std::uint32_t key) const { return Find(&VFXManager::m_effects, key) != nullptr; }
VFXEffect* VFXManager::FindEffect(std::uint32_t key) const { return Find(&VFXManager::m_effects, key); }
VFXBehaviour* VFXManager::FindComponent(std::uint32_t key) const { return Find(&VFXManager::m_components, key); }
VFXAttractor* VFXManager::FindAttractor(std::uint32_t key) const { return Find(&VFXManager::m_attractors, key); }
VFXModifierChannels* VFXManager::FindModifierChannels(std::uint32_t key) const {
    return Find(&VFXManager::m_modifiers, key);
}
VFXLightningScript* VFXManager::FindTendrilScript(std::uint32_t key) const {
    return Find(&VFXManager::m_tendrilScripts, key);
}
VFXShrimp* VFXManager::FindShrubbery(std::uint32_t key) const { return Find(&VFXManager::m_shrubbery, key); }

bool VFXManager::IsModuleLoaded(int kind, const char* name) const {
    const std::uint32_t key = qv_VFX_ModuleKey(name, kind);
    switch (kind) {
        case kQvVFXModuleEffect:
            return FindEffect(key) != nullptr;
        case kQvVFXModuleComponent:
            return FindComponent(key) != nullptr;
        case kQvVFXModuleAttractor:
            return FindAttractor(key) != nullptr;
        case kQvVFXModuleModifiers:
            return FindModifierChannels(key) != nullptr;
        case kQvVFXModuleTendril:
            return FindTendrilScript(key) != nullptr;
        case kQvVFXModuleShrubbery:
            return FindShrubbery(key) != nullptr;
        default:
            return false;
    }
}

std::vector<std::string> VFXManager::GetLoadedModuleNames(int kind) const {
    std::vector<std::string> names;
    qvSharedLockGuard hold(m_registryLock);
    if (kind == kQvVFXModuleEffect) {
        for (const auto& [key, effect] : m_effects) names.push_back(effect->GetName());
    } else if (kind == kQvVFXModuleComponent) {
        for (const auto& [key, behaviour] : m_components) names.push_back(behaviour->GetName());
    }
    return names;
}

// The definitions go in this order, then the scripts are forgotten so that the next use runs them again.
void VFXManager::DeleteDefinitions() {
    // A placement job may still read a shrubbery definition's layers.
    VFXShrubbery::WaitForJobs();
    // The registries are emptied under their lock and the definitions deleted after it: a behaviour
    // releases its material, which takes the graphics lock, and the graphics lock comes before the
    // registry lock elsewhere.
    Registry<VFXModifierChannels> modifiers;
    Registry<VFXLightningScript> tendrilScripts;
    Registry<VFXAttractor> attractors;
    Registry<VFXBehaviour> components;
    Registry<VFXEffect> effects;
    Registry<VFXShrimp> shrubbery;
    {
        qvLockGuard hold(m_registryLock);
        modifiers.swap(m_modifiers);
        tendrilScripts.swap(m_tendrilScripts);
        attractors.swap(m_attractors);
        components.swap(m_components);
        effects.swap(m_effects);
        shrubbery.swap(m_shrubbery);
    }
    modifiers.clear();
    tendrilScripts.clear();
    attractors.clear();
    components.clear();
    effects.clear();
    shrubbery.clear();
    qvServiceUseGuard<ActiveDataService> guard(ActiveDataService::Instance());
    if (CLua* lua = SharedContext(guard)) {
        DetachModuleTables(*lua);
        lua->unloadModulesMatching("effects.*");
    }
}

}  // namespace QV
