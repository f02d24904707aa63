// QV::VFXManagerServer: the engine service that owns the VFX manager, and the face through which
// instances, the lump system, the frame and the game reach it.
//
// The server is made on first use (GetInstance: a new manager, a new service id, live flag 2, use count
// 0), entered in the service table (Register) and destroyed at shut-down (Destroy: flag and count 0, the
// manager deleted, the table entry removed). Every user brackets its use (qvServiceUseGuard).
//
// Threads: QueueStart and QueueStop may be called from any thread; the rest runs on the main thread
// (see qv_VFXManager.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXTendrilObject.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/services/qv_Service.h"

namespace QV {

class Lump;
class VFXInstance;

// A game value fed into a spawned effect's modifier channel: the channel's name, the value the caller
// keeps up to date for the effect's life, and the value's kind (2 and 5 are vectors).
struct VFXChannelBinding {
    const char* name = nullptr;
    const float* value = nullptr;
    std::int32_t kind = 0;
};

class VFXManagerServer : public Service<VFXManagerServer> {
public:
    VFXManagerServer();
    ~VFXManagerServer() override;

    // The server, made on first use.
    static VFXManagerServer* GetInstance();
    // Enters the server in the service table under its id (live flag 2); whether it is non-null.
    static bool Register(VFXManagerServer* server);
    // Flag and count 0, the server (and its manager) deleted, its table entry removed.
    static void Destroy();
    // The lump system's hook: every destroyed lump while a server exists.
    static void NotifyLumpDestroyed(Lump* lump);

    VFXManager& GetManager() { return *m_manager; }

    bool IsLive() const { return m_manager->IsLive(); }
    int QueueStart(VFXInstance* instance, std::uint32_t argument) { return m_manager->QueueStart(instance, argument); }
    int QueueStop(VFXInstance* instance, std::uint32_t mode) { return m_manager->QueueStop(instance, mode); }
    void SetRoot(Lump* lump) { m_manager->SetRoot(lump); }
    void OnLumpDestroyed(Lump* lump) { m_manager->OnLumpDestroyed(lump); }
    void FlushPending() { m_manager->FlushPending(); }

    // ---- Pooled effects and tendrils (any thread; handles of qv_VFXInstancePool.h, 0 = none) ----
    // Claims an instance-pool slot, gives its instance the named effect, places the slot lump (matrix,
    // under the parent or the root), subscribes the channel bindings and queues the start; a positive
    // lifetime arms the instance's timer. 0 when the pool is full (silent) or the name is unknown (logged,
    // the slot freed again). While a recording plays back nothing is started or timed.
    std::uint32_t SpawnEffect(float lifetime, const char* name, const qvM34& matrix, Lump* parent,
                              const VFXChannelBinding* bindings, std::size_t bindingCount);
    // SpawnEffect with lifetime 0 and an identity rotation at the position.
    std::uint32_t SpawnEffectAt(const char* name, const qvV3& position, Lump* parent);
    // The handle's instance stopped with fade 0 and the mode (1 at once, 0 fade out).
    void StopEffect(std::uint32_t handle, int mode);
    bool IsEffectAlive(std::uint32_t handle);
    // A start with argument 1 queued (state 2) unless the instance waits for its start already.
    void RestartEffect(std::uint32_t handle);
    void SetEffectPosition(std::uint32_t handle, const qvV3& position);
    // The pooled effect on the lump: the slot whose lump it is, else the first bound to it, stopped with
    // fade 0 and the mode; nothing when none.
    void StopEffectOnLump(Lump* lump, int mode);
    // A tendril-pool slot bound to the tendril script of the name and started; 0 when none is free.
    std::uint32_t SpawnTendril(const char* name, const VFXTendrilStart& start);
    void StopTendril(std::uint32_t handle);
    bool IsTendrilAlive(std::uint32_t handle);

private:
    std::unique_ptr<VFXManager> m_manager;
};

}  // namespace QV

// The server's frame lists, the face through which the frame, the instances and the tests reach them
// (each a no-op for a null server). The sweeps and queue passes take their own list's lock for the run.
// Older names kept as the server's face: ApplyStarts runs QV::VFXManager::ProcessStarts, ApplyStops
// ProcessStops, and the attached-lump list is the manager's frozen-refresh list.
void qv_VFXServer_SweepTendrils(QV::VFXManagerServer* server, float step);
void qv_VFXServer_SweepInstances(QV::VFXManagerServer* server, float step);
void qv_VFXServer_ApplyStarts(QV::VFXManagerServer* server);
void qv_VFXServer_ApplyStops(QV::VFXManagerServer* server);
// The attached-lump list: an instance adds its lump when it binds its first emitter and removes it when
// its last goes; a second add of the same lump and the removal of an unlisted lump change nothing.
void qv_VFXServer_AddAttached(QV::VFXManagerServer* server, QV::Lump* lump);
void qv_VFXServer_RemoveAttached(QV::VFXManagerServer* server, QV::Lump* lump);
// One attachment's prepared particle geometry drawn once in the instance's draw (see
// QV::VFXManager::DrawAttachedEmitter).
void qv_VFXServer_DrawAttachedEmitter(QV::VFXManagerServer* server, const QV::Graphics::RenderContext& pass,
                                      const QV::VFXEffect* effect, const qvForwardLightSet* lights,
                                      std::int32_t slot, std::int32_t emitterIndex, std::uint32_t viewIndex = 0);

// The queries of the VFX scripting bindings: whether the server's manager holds a definition of the
// name's key in that kind's registry (no loading; false without a server).
bool qv_VFX_IsEffectLoaded(const char* name);
bool qv_VFX_IsComponentLoaded(const char* name);
bool qv_VFX_IsAttractorLoaded(const char* name);
bool qv_VFX_IsModifierChannelsLoaded(const char* name);
