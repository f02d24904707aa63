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

#include <cstdint>
#include <memory>

#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/system/services/qv_Service.h"

namespace QV {

class Lump;
class VFXInstance;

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

private:
    std::unique_ptr<VFXManager> m_manager;
};

}  // namespace QV

// The queries of the VFX scripting bindings: whether the server's manager holds a definition of the
// name's key in that kind's registry (no loading; false without a server).
bool qv_VFX_IsEffectLoaded(const char* name);
bool qv_VFX_IsComponentLoaded(const char* name);
bool qv_VFX_IsAttractorLoaded(const char* name);
bool qv_VFX_IsModifierChannelsLoaded(const char* name);
