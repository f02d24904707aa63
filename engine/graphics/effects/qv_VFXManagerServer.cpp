// The VFX manager server.
#include "engine/graphics/effects/qv_VFXManagerServer.h"

#include "engine/graphics/effects/qv_VFXModules.h"

namespace {

// The guard keeps the server in use for the length of the lookup. It tests false when there is no
// server, and the && then skips the manager, so the four queries below answer false.
bool IsLoaded(int kind, const char* name) {
    qvServiceUseGuard<QV::VFXManagerServer> server(QV::VFXManagerServer::Instance());
    return server && server->GetManager().IsModuleLoaded(kind, name);
}

}  // namespace

namespace QV {

VFXManagerServer::VFXManagerServer() : m_manager(std::make_unique<VFXManager>()) {}

VFXManagerServer::~VFXManagerServer() = default;

VFXManagerServer* VFXManagerServer::GetInstance() { return Get(); }

bool VFXManagerServer::Register(VFXManagerServer* server) {
    // Null and the server that is already the instance skip the adoption. The table entry on the
    // next line is made in either case, so the result tells about the argument alone.
    if (server && server != Instance()) Adopt(server);
    Service<VFXManagerServer>::Register();
    return server != nullptr;
}

void VFXManagerServer::Destroy() {
    // The use count is cleared first, while the server still exists; the base class's Destroy then
    // takes it down.
    ClearUse();
    Service<VFXManagerServer>::Destroy();
}

void VFXManagerServer::NotifyLumpDestroyed(Lump* lump) {
    // Guarded like the queries: a lump that dies when no server exists is ignored.
    qvServiceUseGuard<VFXManagerServer> server(Instance());
    if (server) server->OnLumpDestroyed(lump);
}

}  // namespace QV

bool qv_VFX_IsEffectLoaded(const char* name) { return IsLoaded(kQvVFXModuleEffect, name); }
bool qv_VFX_IsComponentLoaded(const char* name) { return IsLoaded(kQvVFXModuleComponent, name); }
bool qv_VFX_IsAttractorLoaded(const char* name) { return IsLoaded(kQvVFXModuleAttractor, name); }
bool qv_VFX_IsModifierChannelsLoaded(const char* name) { return IsLoaded(kQvVFXModuleModifiers, name); }

// The functions from here on take the server from the caller and set no use guard of their own.
// The null test is their only check, so the caller must keep the server alive for the call.
void qv_VFXServer_SweepTendrils(QV::VFXManagerServer* server, float step) {
    if (server) server->GetManager().SweepTendrils(step);
}

void qv_VFXServer_SweepInstances(QV::VFXManagerServer* server, float step) {
    if (server) server->GetManager().SweepInstances(step);
}

void qv_VFXServer_ApplyStarts(QV::VFXManagerServer* server) {
    if (server) server->GetManager().ProcessStarts();
}

void qv_VFXServer_ApplyStops(QV::VFXManagerServer* server) {
    if (server) server->GetManager().ProcessStops();
}

void qv_VFXServer_AddAttached(QV::VFXManagerServer* server, QV::Lump* lump) {
    if (server) server->GetManager().AddFrozenRefresh(lump);
}

void qv_VFXServer_RemoveAttached(QV::VFXManagerServer* server, QV::Lump* lump) {
    if (server) server->GetManager().RemoveFrozenRefresh(lump);
}

void qv_VFXServer_DrawAttachedEmitter(QV::VFXManagerServer* server, const QV::Graphics::RenderContext& pass,
                                      const QV::VFXEffect* effect, const qvForwardLightSet* lights,
                                      std::int32_t slot, std::int32_t emitterIndex, std::uint32_t viewIndex) {
    if (server) server->GetManager().DrawAttachedEmitter(pass, effect, lights, slot, emitterIndex, viewIndex);
}
