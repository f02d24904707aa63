// The scripts' VFX object.
#include "engine/graphics/effects/qv_VfxImp.h"

#include <set>

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXEffect.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXInstancePool.h"
#include "engine/graphics/effects/qv_VFXLightningTendril.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/graphics/effects/qv_VFXTendrilObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/system/services/qv_ServiceActiveData.h"

namespace {

using Server = qvServiceUseGuard<QV::VFXManagerServer>;

// Squares tiny components to exactly zero: a length of 1e-23 gives 1e-46, below what a float can
// hold, so PlayTendril takes such a vector as not given.
float LengthSquared(const qvV3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// Empties the collection first, so names from an earlier call never mix with the new ones. The
// collection object itself stays the same, and a reference already handed out sees the new
// contents.
void Refill(CVfxImp::Names& names, const std::vector<std::string>& texts) {
    names.Clear();
    for (const std::string& text : texts) names.Append(QV::LuaString(text.data(), text.size()));
}

}  // namespace

CVfxImp::CVfxImp() = default;
CVfxImp::~CVfxImp() {
    // The tendrils this object started follow its remembered points: they stop before the points go.
    Server server(QV::VFXManagerServer::Instance());
    // With no server or no pools there is no tendril to look through, so the object goes without
    // further work.
    QV::VFXPooledEffects* pools = server ? server->GetManager().GetPooledEffects() : nullptr;
    if (!pools) return;
    QV::VFXTendrilPool& tendrils = pools->Tendrils();
    for (std::int32_t slot = 0; slot < tendrils.Count(); ++slot) {
        // The cast gives null both for a null slot and for a tendril of another type; either is
        // passed over.
        auto* tendril = dynamic_cast<QV::VFXLightningTendril*>(tendrils.Tendril(slot));
        // One matching point is enough. The points are passed by address, so a tendril started by
        // another object with equal coordinates is not meant.
        if (tendril && (tendril->Follows(&m_tendrilStart) || tendril->Follows(&m_tendrilEnd))) tendril->Stop();
    }
}

// Methods that take the stack push their own results and return how many; the others are bound by
// their plain argument and result types. Keep the sequence when adding a method, as it is the id
// order.
void CVfxImp::RegisterLuaMembers() {
    RegisterMethod("query_support", &CVfxImp::QuerySupport);
    RegisterMethod("get_game_path", &CVfxImp::GetGamePath);
    RegisterMethod("get_content_path", &CVfxImp::GetContentPath);
    RegisterMethod("restart", &CVfxImp::Restart);
    RegisterMethod("activate", &CVfxImp::Activate);
    RegisterMethod("deactivate", &CVfxImp::Deactivate);
    RegisterMethod("set_effect", &CVfxImp::SetEffect);
    RegisterMethod("get_effect", &CVfxImp::GetEffect);
    RegisterMethod("play_tendril", &CVfxImp::PlayTendril);
    RegisterMethod("play_effect", &CVfxImp::PlayEffect);
    RegisterMethod("stop_effect", &CVfxImp::StopEffect);
    RegisterMethod("restart_effect", &CVfxImp::RestartEffect);
    RegisterMethod("is_effect_loaded", &CVfxImp::IsEffectLoaded);
    RegisterMethod("is_component_loaded", &CVfxImp::IsComponentLoaded);
    RegisterMethod("is_attractor_loaded", &CVfxImp::IsAttractorLoaded);
    RegisterMethod("is_modifier_loaded", &CVfxImp::IsModifierLoaded);
    RegisterMethod("get_effect_fullname", &CVfxImp::GetEffectFullname);
    RegisterMethod("get_component_fullname", &CVfxImp::GetComponentFullname);
    RegisterMethod("get_attractor_fullname", &CVfxImp::GetAttractorFullname);
    RegisterMethod("get_loaded_effects", &CVfxImp::GetLoadedEffects);
    RegisterMethod("get_visible_effects", &CVfxImp::GetVisibleEffects);
    RegisterMethod("get_loaded_components", &CVfxImp::GetLoadedComponents);
    RegisterMethod("set_simulation_speed", &CVfxImp::SetSimulationSpeed);
    RegisterMethod("get_simulation_speed", &CVfxImp::GetSimulationSpeed);
    RegisterMethod("enable_diagnostics", &CVfxImp::EnableDiagnostics);
    RegisterMethod("is_diagnostics_enabled", &CVfxImp::IsDiagnosticsEnabled);
}

void qv_VFX_PublishScriptObject() {
    qvServiceUseGuard<QV::ActiveDataService> guard(QV::ActiveDataService::Instance());
    auto* context = guard ? static_cast<QV::CLua*>(guard->GetScriptState()) : nullptr;
    if (!context || !context->GetLuaState()) return;
    {
        // The collection type is registered before the object becomes reachable, because the list
        // methods hand such collections to scripts. The inner block ends this stack's life before
        // SetGlobal works on the same context.
        QV::CStack stack(*context);
        CVfxImp::Names::LuaRegister(stack.getState());
    }
    CVfxImp::SetGlobal(*context, CVfxImp::kLuaTypeName, qv_VFX_GetScriptObject());
}

int CVfxImp::GetGamePath(IStack& stack) {
    // Copied while the lock is held: the source may go once it is released.
    std::string path;
    // Kept apart from the text, so that a source with an empty root path still yields an empty
    // string and only a missing source yields nil.
    bool found = false;
    {
        qvRWSpinLockReadGuard hold(qv_Content_GetLock());
        if (const QV::ContentSource* source = qv_Content_GetSource()) {
            path = source->GetRootPath();
            found = true;
        }
    }
    // The push waits until the lock is released, so no scripting work runs while the content lock
    // is held.
    if (found) {
        stack.push_qvString(path);
    } else {
        stack.return_nil();
    }
    return 1;
}

// ---- The current instance ---------------------------------------------------------------------------------

void CVfxImp::StartCurrent(std::uint32_t argument, bool unlessPlaying) {
    QV::VFXInstance* instance = m_currentInstance;
    // An instance without an effect has nothing to start, and during a playback the recording
    // decides what plays.
    if (!instance || !instance->effect || qv_AR_IsPlayingBack()) return;
    // A start already queued absorbs later ones, and the first argument stands: activate followed
    // at once by restart queues a single start with 0, and the restart's 1 is dropped.
    if (instance->state.load() == QV::VFXInstance::kStartPending) return;
    if (unlessPlaying && instance->IsPlaying()) return;
    Server server(QV::VFXManagerServer::Instance());
    if (!server) return;
    // The state turns pending only once the request is queued. Without a server the function has
    // already returned with the state untouched, so a later call can try again.
    server->QueueStart(instance, argument);
    instance->state = QV::VFXInstance::kStartPending;
}

void CVfxImp::Restart() { StartCurrent(1, false); }
void CVfxImp::Activate() { StartCurrent(0, true); }

// Stops the instance directly, not through the server's queue as a start does, so it needs no
// server guard.
void CVfxImp::Deactivate() {
    if (m_currentInstance && !qv_AR_IsPlayingBack()) m_currentInstance->Stop(0.0f, 1);
}

// True means the instance took the name, not that it now plays: Activate leaves an instance alone
// that is already playing or has a start pending, and does nothing during a playback.
bool CVfxImp::SetEffect(const char* name) {
    if (!m_currentInstance || !m_currentInstance->SetEffect(name)) return false;
    Activate();
    return true;
}

int CVfxImp::GetEffect(IStack& stack) {
    if (!m_currentInstance) {
        stack.push_qvString(std::string());
    } else if (const char* name = m_currentInstance->GetEffectName()) {
        stack.push_qvString(std::string(name));
    } else {
        stack.return_nil();
    }
    return 1;
}

// ---- Playing by name --------------------------------------------------------------------------------------

std::uint32_t CVfxImp::PlayTendril(const char* name, float extraTime, const qvV3& start, const qvV3& end,
                                   const qvV3& up) {
    // Missing points (start = end) replay the last ones.
    const qvV3 span{end.x - start.x, end.y - start.y, end.z - start.z};
    // Tested for exact zero. The first points differ by 20 along Z, giving 400, so such a pair is
    // stored; two omitted points are both zero vectors, giving 0, and the stored pair stays.
    if (LengthSquared(span) != 0.0f) {
        m_tendrilStart = start;
        m_tendrilEnd = end;
    }
    if (LengthSquared(up) != 0.0f) m_tendrilUp = up;
    // Tested after the points and the up vector are stored, so a call during a playback still
    // changes what a later call without points uses.
    if (qv_AR_IsPlayingBack()) return 0;
    Server server(QV::VFXManagerServer::Instance());
    if (!server) return 0;
    // The tendril follows the remembered points themselves: a later call that moves them moves its ends too.
    QV::VFXTendrilStart request;
    // These addresses point into this object, which is why the destructor has to stop the
    // tendrils. The up vector below is handed over by value, so a later change of it does not
    // reach a running tendril.
    request.fromPoint = &m_tendrilStart;
    request.toPoint = &m_tendrilEnd;
    request.direction = m_tendrilUp;
    request.extraTime = extraTime;
    return server->SpawnTendril(name, request);
}

int CVfxImp::PlayEffect(IStack& stack) {
    std::string name;
    // Each read takes its value off the front, so the placement is at index 1 afterwards. With the
    // name alone, the effect plays at the identity transform with duration 0 and no parent.
    stack.get_textAsString(name);
    qvM34 transform = *qv_M34_Identity();
    float duration = 0.0f;
    QV::Lump* parent = nullptr;
    if (stack.size() != 0) {
        if (stack.isClass(kQvLuaClassM34, 1)) {
            stack.get_qvM34(transform);
        } else {
            // A point is where the effect plays: the position row, the axes left as they are.
            qvV3 position{};
            stack.get_qvV3(position);
            transform.m[3][0] = position.x;
            transform.m[3][1] = position.y;
            transform.m[3][2] = position.z;
        }
        stack.get_qvScalar(duration);  // a placement needs its duration
        if (stack.size() != 0) stack.get_qvLump(parent);
    }
    std::uint32_t id = 0;
    // Checked only after all arguments are read, so a wrong argument raises the same error during
    // a playback as in live play.
    if (!qv_AR_IsPlayingBack()) {
        Server server(QV::VFXManagerServer::Instance());
        if (server) id = server->SpawnEffect(duration, name.c_str(), transform, parent, nullptr, 0);
    }
    stack.push_qvU32(id);
    return 1;
}

void CVfxImp::StopEffect(std::uint32_t id) {
    // 0 is what a play returns when nothing was started, so a script can pass such a result on
    // without testing it.
    if (id == 0 || qv_AR_IsPlayingBack()) return;
    Server server(QV::VFXManagerServer::Instance());
    if (server) server->StopEffect(id, 0);
}

void CVfxImp::RestartEffect(std::uint32_t id) {
    if (id == 0 || qv_AR_IsPlayingBack()) return;
    Server server(QV::VFXManagerServer::Instance());
    if (server) server->RestartEffect(id);
}

// ---- Queries ----------------------------------------------------------------------------------------------

bool CVfxImp::IsEffectLoaded(const char* name) { return qv_VFX_IsEffectLoaded(name); }
bool CVfxImp::IsComponentLoaded(const char* name) { return qv_VFX_IsComponentLoaded(name); }
bool CVfxImp::IsAttractorLoaded(const char* name) { return qv_VFX_IsAttractorLoaded(name); }
bool CVfxImp::IsModifierLoaded(const char* name) { return qv_VFX_IsModifierChannelsLoaded(name); }

// The text starts empty and is returned as the resolver leaves it; the script gets no separate
// sign of whether the name was found.
std::string CVfxImp::GetEffectFullname(const char* name) {
    std::string out;
    qv_VFX_ResolveEffectPath(name, out);
    return out;
}
std::string CVfxImp::GetComponentFullname(const char* name) {
    std::string out;
    qv_VFX_ResolveComponentPath(name, out);
    return out;
}
std::string CVfxImp::GetAttractorFullname(const char* name) {
    std::string out;
    qv_VFX_ResolveAttractorPath(name, out);
    return out;
}

CVfxImp::Names& CVfxImp::GetLoadedEffects() {
    Server server(QV::VFXManagerServer::Instance());
    // Without a server the list is emptied, so a script never sees the names of an earlier call as
    // still loaded.
    Refill(m_loadedEffects, server ? server->GetManager().GetLoadedModuleNames(kQvVFXModuleEffect)
                                   : std::vector<std::string>());
    return m_loadedEffects;
}

CVfxImp::Names& CVfxImp::GetLoadedComponents() {
    Server server(QV::VFXManagerServer::Instance());
    Refill(m_loadedComponents, server ? server->GetManager().GetLoadedModuleNames(kQvVFXModuleComponent)
                                      : std::vector<std::string>());
    return m_loadedComponents;
}

CVfxImp::Names& CVfxImp::GetVisibleEffects() {
    // A set of effects, so three drawn instances of one effect give one name. It is ordered by
    // address: scripts must not rely on the order of the names.
    std::set<const QV::VFXEffect*> effects;
    Server server(QV::VFXManagerServer::Instance());
    if (server) {
        // An instance drawn in the last frame is visible.
        for (QV::VFXInstance* instance : server->GetManager().GetActiveInstances())
            if (instance->effect && instance->drawn) effects.insert(instance->effect);
        // A replay's playback advances no instance through the active list: the instances it shows hang
        // on the lumps whose matrices the manager keeps refreshing.
        if (qv_AR_IsPlayingBack()) {
            // An entry may be null, have no object, or carry an object that is no VFX instance;
            // each step passes null on until the final test drops it.
            for (QV::Lump* lump : server->GetManager().GetFrozenRefresh()) {
                QV::LumpObject* object = lump ? lump->GetObject() : nullptr;
                QV::VFXInstance* instance = object ? object->AsVFXInstance() : nullptr;
                if (instance && instance->effect && instance->drawn) effects.insert(instance->effect);
            }
        }
    }
    std::vector<std::string> names;
    // The server guard is still held here, as the names are read from effects reached through its
    // manager.
    for (const QV::VFXEffect* effect : effects) names.push_back(effect->GetName());
    Refill(m_visibleEffects, names);
    return m_visibleEffects;
}

// ---- Diagnostics ------------------------------------------------------------------------------------------

void CVfxImp::EnableDiagnostics(bool on) { qv_VFX_SetDiagnostics(on); }

// The flag can be switched on without a server, since EnableDiagnostics takes no guard; this still
// answers false until a server is there.
bool CVfxImp::IsDiagnosticsEnabled() {
    Server server(QV::VFXManagerServer::Instance());
    return server && qv_VFX_GetDiagnostics();
}
