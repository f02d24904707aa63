/*
 * Loads a track's environment (light rig, probe list, environment maps, sky) and passes it to the
 * render views and cube map faces through m_services, which may be null: the assets are then still
 * loaded and kept. Asynchronous maps come by way of TrackViewMapInbox: the load's callback posts
 * them, and DrainLoadedMaps installs those whose generation is still current. The class owns the
 * light and sky lumps and one reference on each installed map. Unload gives these back and raises
 * the generation, so a map requested earlier is released instead of shown.
 */
#include "game/levels/view/CGameTrackView.h"

#include <strings.h>
#include <cstring>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/loading/qv_ImageRequests.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/CConfig.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/data/LevelDataNames.h"

namespace {

constexpr const char* kQvLightsFolder = "[ENVIRONMENT_LIGHTS]\\";
constexpr const char* kQvMapsFolder = "[ENVIRONMENT_MAPS]\\";
// Graphics profile values: the texture quality of the maps and of the sky.
constexpr const char* kQvMapProfile = "acc";
constexpr const char* kQvSkyProfile = "sky";
// The light flags a reload keeps.
constexpr std::uint32_t kQvKeptLightFlags = QV::F_LIGHT_CASTS_SHADOWS | QV::F_LIGHT_RUNTIME;
// The render views the lights light.
constexpr int kQvLitViews = 2;

// The light is borrowed from the lump's object; null for a null root or a rig without a light.
QV::Light* FirstLight(QV::Lump* root) {
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        if (QV::LumpObject* object = at->GetObject()) {
            if (QV::Light* light = object->AsLight()) return light;
        }
    }
    return nullptr;
}

// Writes the saved state back into a light (a light cannot be assigned: it is a shared lump object).
void RestoreLight(QV::Light& light, const QV::Light& saved) {
    const qvV4 colour = saved.GetColour();
    light.SetColour(colour.x, colour.y, colour.z);
    light.SetIntensity(saved.GetIntensity());
    light.SetRange(saved.GetRange());
    light.SetShadowNear(saved.GetShadowNear());
    light.SetInnerAngle(saved.GetInnerAngle());
    light.SetOuterAngle(saved.GetOuterAngle());
    light.SetShadowSettings(saved.GetShadowParams());
    light.SetSplitDistribution(saved.GetSplitDistribution());
    // The kept bits come from the saved light even when they are clear there; the other bits stay
    // as the new light has them.
    light.SetFlags((light.GetFlags() & ~kQvKeptLightFlags) | (saved.GetFlags() & kQvKeptLightFlags));
}

}  // namespace

// The caller's reference passes to the entry: whoever takes the entry out has to release the
// image.
void TrackViewMapInbox::Post(qvImage* image, std::uint32_t generation) {
    qvLockGuard<qvMutex> hold(m_lock);
    m_entries.push_back({image, generation});
}

std::vector<TrackViewMapInbox::Entry> TrackViewMapInbox::Take() {
    qvLockGuard<qvMutex> hold(m_lock);
    std::vector<Entry> taken;
    // Swapping empties the inbox under a short lock; the caller then works on the images without
    // holding it.
    taken.swap(m_entries);
    return taken;
}

CGameTrackView::CGameTrackView() : m_inbox(std::make_shared<TrackViewMapInbox>()) {}

CGameTrackView::~CGameTrackView() {
    Unload();
    // Completions still on their way find the inbox gone and release their images themselves.
    m_inbox.reset();
}

// Null for an empty or refused name or a failed load; otherwise the caller owns the lump. A null
// profile leaves the context's own image tag in place.
QV::Lump* CGameTrackView::LoadEnvironmentHierarchy(const char* what, const char* name, const char* profile) const {
    const std::string text = name ? name : "";
    if (text.empty() || !Level_CheckDataName(what, text)) return nullptr;
    QV::LumpContext context;
    if (profile) context.imageTag = Config_GetVramProfileInt(profile);
    return QV::Lump::LoadFromFile((std::string(kQvLightsFolder) + text).c_str(), context);
}

void CGameTrackView::LoadEnvironmentLights(const char* name, bool force) {
    // Without force a loaded rig stays, even when the name differs.
    if (!force && m_lightsLump) return;
    const std::string text = name ? name : "";
    if (!Level_CheckDataName("Environment lights", text)) return;
    // A reload of the same rig keeps what the race did to its light.
    QV::Light* saved = nullptr;
    if (m_lightsLump && strcasecmp(m_lightsName.c_str(), text.c_str()) == 0) {
        // The copy has to be made before the old rig is deleted below. It is counted like other
        // lights, so it ends with Release and not with delete.
        if (QV::Light* light = FirstLight(m_lightsLump)) saved = new QV::Light(*light);
    }
    // The views let go of the old lights before they go.
    if (m_services && m_lightsLump) {
        for (int view = 0; view < kQvLitViews; ++view) m_services->SetViewLightSource(view, nullptr);
    }
    delete m_lightsLump;
    m_lightsLump = LoadEnvironmentHierarchy("Environment lights", text.c_str(), nullptr);
    m_lightsName = m_lightsLump ? text : std::string();
    if (m_lightsLump && m_track && m_track->GetTrackRoot()) m_track->GetTrackRoot()->AttachChild(m_lightsLump);
    if (m_services) m_services->SetEnvironmentLights(m_lightsLump, saved);
    if (saved) {
        if (QV::Light* light = FirstLight(m_lightsLump)) RestoreLight(*light, *saved);
        saved->Release();
    }
    // The views get the rig last, once the saved state is back in its light; after a failed load
    // they get null.
    if (m_services) {
        for (int view = 0; view < kQvLitViews; ++view) m_services->SetViewLightSource(view, m_lightsLump);
    }
}

void CGameTrackView::LoadEnvironmentLightList(const char* name) {
    const std::string text = name ? name : "";
    if (text.empty() || !Level_CheckDataName("Environment light list", text)) return;
    std::vector<qvSHProbe> list;
    // A load that yields no probes still replaces the list, and the default world then ends up
    // with none.
    qv_SHProbes_Load((std::string(kQvLightsFolder) + text).c_str(), list);
    m_lightList = std::move(list);
    // The default world's probes become the list's; the renderer reads them at its next buffer rebuild.
    QV::World* world = qv_World_GetDefault();
    world->ClearLightProbes();
    for (const qvSHProbe& probe : m_lightList) {
        QV::LightProbeRecord record;
        std::memcpy(record.lead, probe.position, sizeof(probe.position));
        std::memcpy(&record.lead[3], &probe.value, sizeof(probe.value));
        std::memcpy(record.coefficients, probe.coefficients, sizeof(record.coefficients));
        world->AddLightProbe(record);
    }
    if (m_services) m_services->RequestLightBufferRebuild();
}

void CGameTrackView::LoadEnvMapAsync(const char* name) {
    if (!name || !*name) return;
    QV::ImageContext context(kQvEnvMapAsyncFlags);
    context.imageTag = Config_GetVramProfileInt(kQvMapProfile);
    // The callback captures the inbox weakly and the generation by value, not this, since it may
    // run after the view is destroyed.
    std::weak_ptr<TrackViewMapInbox> inbox = m_inbox;
    const std::uint32_t generation = m_generation;
    QV::AsyncLoadHandler<qvImage> handle;
    qv_Image_LoadAsync(
        handle, name, context,
        [inbox, generation](const char*, QV::AsyncStatus status, qvImage* image, std::uint32_t) {
            // A failed load posts nothing, so no default texture takes its place as in LoadEnvMap.
            // On success the callback holds a reference that it must either post or release.
            if (status != QV::AsyncStatus_OK || !image) return;
            if (std::shared_ptr<TrackViewMapInbox> target = inbox.lock()) {
                target->Post(image, generation);
            } else {
                qv_Image_Release(image);
            }
        },
        0);
}

void CGameTrackView::DrainLoadedMaps() {
    for (const TrackViewMapInbox::Entry& entry : m_inbox->Take()) {
        // SetEnvironmentMap takes its own reference, so the inbox's one is released whether the
        // map was installed, refused or out of date. A map requested at generation 3 and drained
        // after one Unload meets generation 4 and is just released.
        if (entry.generation == m_generation) SetEnvironmentMap(entry.image);
        qv_Image_Release(entry.image);
    }
}

void CGameTrackView::LoadEnvMap(const char* name) {
    const std::string text = name ? name : "";
    qvImage* image = nullptr;
    if (!text.empty() && Level_CheckDataName("Environment map", text)) {
        QV::ImageContext context;
        context.imageTag = Config_GetVramProfileInt(kQvMapProfile);
        image = qv_Image_Load((std::string(kQvMapsFolder) + text).c_str(), &context);
    }
    if (image) {
        SetEnvironmentMap(image);
        qv_Image_Release(image);
    } else if (m_services) {
        // The default texture takes a slot like a loaded map, so the maps after it keep their
        // places.
        SetEnvironmentMap(m_services->GetDefaultTexture());
    }
}

bool CGameTrackView::SetEnvironmentMap(qvImage* image) {
    if (!image) return false;
    // Slots follow the order of installing: the third map gets the first slot's number plus 2, and
    // is refused when the slot count is that number or less.
    const int slot = static_cast<int>(m_environmentMaps.size()) + kQvFirstEnvironmentMapSlot;
    if (m_services && slot >= m_services->GetEnvironmentSlotCount()) {
        qv_Log("Environment map %s refused: the renderer has no environment slot %d", qv_Image_GetName(image), slot);
        return false;
    }
    // Taken before the renderer or the list gets the image, so a failure here changes neither.
    if (!qv_Image_TryAddRef(image)) return false;
    if (m_services) m_services->SetEnvironmentImage(slot, image);
    m_environmentMaps.push_back(image);
    return true;
}

void CGameTrackView::ReleaseEnvironmentMaps() {
    for (std::size_t i = 0; i < m_environmentMaps.size(); ++i) {
        // The slot is emptied before the release, so the renderer is not left with an image that
        // may go with it. The index gives the slot back because maps are appended and never
        // removed singly.
        if (m_services) m_services->SetEnvironmentImage(static_cast<int>(i) + kQvFirstEnvironmentMapSlot, nullptr);
        qv_Image_Release(m_environmentMaps[i]);
        m_environmentMaps[i] = nullptr;
    }
    m_environmentMaps.clear();
}

void CGameTrackView::LoadSky(const char* name) {
    delete m_skyLump;
    m_skyLump = LoadEnvironmentHierarchy("Sky", name, kQvSkyProfile);
    // A sky the views show hangs in the track's scene, as the lights do, and its effect draws it behind
    // everything around the camera; with the game set-up's sky switch off it is kept but not shown.
    const bool shown = !m_services || m_services->IsSkyEnabled();
    if (shown && m_skyLump && m_track && m_track->GetTrackRoot()) m_track->GetTrackRoot()->AttachChild(m_skyLump);
    if (!m_services) return;
    if (m_services->IsSkyEnabled()) {
        for (int view = 0; view < m_services->GetRenderViewCount(); ++view) {
            if (TrackEnvironmentRecord* record = m_services->GetViewEnvironment(view)) record->sky = m_skyLump;
        }
    }
    // The faces get the sky even when the switch is off. A null from a failed load is written as
    // well, so they do not keep the lump deleted above.
    for (int player = 0; player < m_services->GetPlayerCount(); ++player) {
        for (int face = 0; face < kQvCubeMapFaces; ++face) {
            if (TrackEnvironmentRecord* record = m_services->GetCubeMapFace(player, face)) record->sky = m_skyLump;
        }
    }
}

// Fields whose mask bit is clear keep the target's value: with just the scalarA bit set, flags,
// worldValue, values and scalarB stay as they are.
void CGameTrackView::ApplyToRecord(const LightingOverrides& record, TrackEnvironmentRecord& target) const {
    if (record.Mask & kQvOverrideFlagOn) {
        target.flags = record.FlagOn ? (target.flags | kQvEnvironmentOverrideFlag) : (target.flags & ~kQvEnvironmentOverrideFlag);
    }
    if (record.Mask & kQvOverrideWorldValue) target.worldValue = record.WorldValue;
    if (record.Mask & kQvOverrideValues) {
        for (int i = 0; i < 4; ++i) target.values[i] = record.Values[i];
    }
    if (record.Mask & kQvOverrideScalarA) target.scalarA = record.ScalarA;
    if (record.Mask & kQvOverrideScalarB) target.scalarB = record.ScalarB;
}

void CGameTrackView::ApplyOverrides(const LightingOverrides& record) {
    if (!m_services) return;
    for (int view = 0; view < m_services->GetRenderViewCount(); ++view) {
        if (TrackEnvironmentRecord* target = m_services->GetViewEnvironment(view)) ApplyToRecord(record, *target);
    }
    for (int player = 0; player < m_services->GetPlayerCount(); ++player) {
        for (int face = 0; face < kQvCubeMapFaces; ++face) {
            if (TrackEnvironmentRecord* target = m_services->GetCubeMapFace(player, face)) ApplyToRecord(record, *target);
        }
    }
    // One commit, after the last record has been changed.
    m_services->CommitEnvironment();
}

void CGameTrackView::SetAlternateLighting(bool on) {
    // Re-running past steps must not switch the sound again: it was switched when they first ran.
    if (qv_Physics_GetResimulationMode() == 0 && !qv_Physics_IsRewinding() && on != m_alternateOn && m_services) {
        m_services->SetAlternateAudio(on);
    }
    m_alternateOn = on;
    // Applied on each call, also when steps are re-run. As ApplyToRecord writes masked fields
    // only, switching back undoes just what m_normalOverrides masks too: a scalarB masked by the
    // alternate record alone would stay.
    ApplyOverrides(on ? m_alternateOverrides : m_normalOverrides);
}

void CGameTrackView::SetEnvironmentLightParameters(float value) {
    if (m_services) m_services->SetEnvironmentLightParameters(qvV3{0.0f, 0.0f, 0.0f}, qvV3{0.0f, 0.0f, 0.0f}, value);
}

void CGameTrackView::MarkFirstViewDirty() {
    if (!m_services || m_services->GetRenderViewCount() == 0) return;
    if (TrackEnvironmentRecord* record = m_services->GetViewEnvironment(0)) record->flags |= kQvEnvironmentDirty;
    m_services->CommitEnvironment();
}

// May run repeatedly, and the destructor runs it once more: the pointers are nulled and deleting
// null does nothing. The views let go of the light source and sky before either lump is deleted.
void CGameTrackView::Unload() {
    if (m_services) {
        for (int view = 0; view < m_services->GetRenderViewCount(); ++view) {
            m_services->SetViewLightSource(view, nullptr);
            if (TrackEnvironmentRecord* record = m_services->GetViewEnvironment(view)) record->sky = nullptr;
        }
    }
    delete m_lightsLump;
    m_lightsLump = nullptr;
    m_lightsName.clear();
    delete m_skyLump;
    m_skyLump = nullptr;
    if (m_services) {
        for (int player = 0; player < m_services->GetPlayerCount(); ++player) {
            for (int face = 0; face < kQvCubeMapFaces; ++face) {
                if (TrackEnvironmentRecord* record = m_services->GetCubeMapFace(player, face)) record->sky = nullptr;
            }
        }
    }
    ReleaseEnvironmentMaps();
    // Maps of this race still being loaded belong to no race now.
    ++m_generation;
    // Maps already posted are released here; those posted later carry the old generation and are
    // released by DrainLoadedMaps.
    for (const TrackViewMapInbox::Entry& entry : m_inbox->Take()) qv_Image_Release(entry.image);
}
