/*
 * Answers a track view's requests by finding the target at the moment of the call: the graphics
 * object through the application, the vehicles through the current race, the renderer through the
 * graphic system. The only state held between calls is the table of cube-map face records. Callers
 * edit the records they get from GetViewEnvironment and GetCubeMapFace, and CommitEnvironment then
 * applies them to the views and face viewports, so it has to follow the edits.
 */
#include "game/view/env/CTrackViewServices.h"

#include <limits>

#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/cubemap/qv_DynamicCubeMap.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/system/services/qv_Service.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"
#include "game/graphics/CGraphics.h"
#include "game/race/CGameRace.h"
#include "game/race/RaceAudio.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// The vehicle's reflection, or null (no race, no such vehicle, or a vehicle without one).
QV::DynamicCubeMap* ReflectionOf(int player) {
    const CGameRace* race = CGameRace::GetCurrent();
    // The range check comes before GetVehicle, which lets CommitEnvironment pass slot numbers left
    // over from a race with more vehicles.
    const CVehicle* vehicle = race && player >= 0 && player < race->GetVehicleCount() ? race->GetVehicle(player) : nullptr;
    return vehicle ? vehicle->GetReflectionMap() : nullptr;
}

}  // namespace

// Built on the first call and kept until the program ends, so the face records outlast a race.
CTrackViewServices& CTrackViewServices::Instance() {
    static CTrackViewServices services;
    return services;
}

CGraphics* CTrackViewServices::Graphics() {
    IGameApplication* application = IGameApplication::GetInstance();
    return application ? application->GetGraphics() : nullptr;
}

int CTrackViewServices::GetRenderViewCount() { return Graphics() ? CGraphics::kViewCount : 0; }

TrackEnvironmentRecord* CTrackViewServices::GetViewEnvironment(int view) {
    CGraphics* graphics = Graphics();
    return graphics ? graphics->GetViewEnvironment(view) : nullptr;
}

void CTrackViewServices::SetViewLightSource(int view, QV::Lump* lights) {
    if (CGraphics* graphics = Graphics()) graphics->SetViewWorldLump(view, lights);
}

int CTrackViewServices::GetPlayerCount() {
    const CGameRace* race = CGameRace::GetCurrent();
    return race ? race->GetVehicleCount() : 0;
}

// The returned pointer leads into m_faces. Growing the table for a higher player can move the
// records, so pointers must be fetched again after such a call.
TrackEnvironmentRecord* CTrackViewServices::GetCubeMapFace(int player, int face) {
    if (face < 0 || face >= kQvCubeMapFaces || !ReflectionOf(player)) return nullptr;
    // ReflectionOf has already ruled out a negative player. Asking for player 2 first grows the
    // table to three slots, with default records in slots 0 and 1.
    if (m_faces.size() <= static_cast<std::size_t>(player)) m_faces.resize(static_cast<std::size_t>(player) + 1);
    return &m_faces[static_cast<std::size_t>(player)][static_cast<std::size_t>(face)];
}

void CTrackViewServices::CommitEnvironment() {
    if (CGraphics* graphics = Graphics()) {
        for (int view = 0; view < CGraphics::kViewCount; ++view) graphics->ApplyViewEnvironment(view);
    }
    // The table never shrinks, so it can have more slots than the race has vehicles; those find no
    // reflection and are skipped. For the others every face record is applied, including ones no
    // caller asked for.
    for (std::size_t player = 0; player < m_faces.size(); ++player) {
        QV::DynamicCubeMap* reflection = ReflectionOf(static_cast<int>(player));
        if (!reflection) continue;
        for (int face = 0; face < kQvCubeMapFaces; ++face) {
            if (QV::Viewport* viewport = reflection->GetFaceViewport(face))
                ViewEnvironment_Apply(m_faces[player][static_cast<std::size_t>(face)], *viewport);
        }
    }
}

void CTrackViewServices::SetEnvironmentLights(QV::Lump*, const QV::Light*) {
    // The new rig hangs under the track, inside the scene root: its light takes the shadow settings again.
    if (CGraphics* graphics = Graphics()) graphics->ApplyShadowQuality();
}

void CTrackViewServices::SetEnvironmentLightParameters(const qvV3&, const qvV3&, float) {
    // left out(game/graphics): the graphics object's environment-light call of two vectors and a value;
    // nothing says what it sets, and nothing in the game makes the call.
}

void CTrackViewServices::SetEnvironmentImage(int slot, qvImage* image) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    // A negative slot is dropped here, before the cast below would turn it into a huge index.
    QV::Renderer* renderer = use && slot >= 0 ? qv_GetRenderer() : nullptr;
    if (renderer) renderer->SetEnvironmentImage(static_cast<std::uint32_t>(slot), image);
}

int CTrackViewServices::GetEnvironmentSlotCount() {
    // The renderer's list grows with the slots used.
    return std::numeric_limits<int>::max();
}

qvImage* CTrackViewServices::GetDefaultTexture() {
    // The guard is taken before the renderer is looked up and stays in scope until the call on it
    // has returned.
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    QV::Renderer* renderer = use ? qv_GetRenderer() : nullptr;
    return renderer ? renderer->GetDefaultImage() : nullptr;
}

void CTrackViewServices::RequestLightBufferRebuild() {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (QV::Renderer* renderer = use ? qv_GetRenderer() : nullptr) renderer->RequestLightBufferRebuild();
}

// Without an application or a game setup the sky counts as off.
bool CTrackViewServices::IsSkyEnabled() {
    IGameApplication* application = IGameApplication::GetInstance();
    const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    return setup && setup->raceOptions.sky;
}

void CTrackViewServices::SetAlternateAudio(bool on) {
    if (IRaceAudio* audio = Race_GetAudio()) audio->SetUnderwater(on);
}
