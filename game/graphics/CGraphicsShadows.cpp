// The shadow side of CGraphics: the shadow quality table and what a level changes in the lights under the
// scene root, the shadow-map pool requests, translucent shadows, the sun's switches and the recovery-plane
// box the big shadow map is captured over.
#include "game/graphics/CGraphics.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/occlusion/qv_OcclusionSettings.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/shadows/qv_ShadowMapPool.h"
#include "engine/graphics/render/shadows/qv_ShadowViewUpdater.h"
#include "engine/graphics/render/shadows/qv_WorldShadows.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/CConfig.h"

#include <cmath>

namespace {

// 10 raised to the level's exponent, in double precision, kept as a float.
float CullingDistance(double exponent) { return float(std::pow(10.0, exponent)); }

const ShadowQualityRow kRowOff{0, 0, false, 50, CullingDistance(2.0)};
const ShadowQualityRow kRowLow{3, 0, false, 70, CullingDistance(2.4)};
const ShadowQualityRow kRowMedium{3, 1, true, 90, CullingDistance(2.8)};
const ShadowQualityRow kRowHigh{4, 2, true, 100, CullingDistance(3.0)};

constexpr const char* kSunName = "sun";
// Every pool entry the game asks for serves lights nearer than this.
constexpr float kPoolEntryDistance = 50.0f;

struct LightWalk {
    bool castShadows;
};

int MarkLight(QV::Lump* lump, void* user) {
    QV::LumpObject* object = lump->GetObject();
    QV::Light* light = object ? object->AsLight() : nullptr;
    if (!light) return 0;
    std::uint32_t flags = light->GetFlags();
    flags = static_cast<const LightWalk*>(user)->castShadows ? (flags | QV::F_LIGHT_CASTS_SHADOWS)
                                                             : (flags & ~QV::F_LIGHT_CASTS_SHADOWS);
    light->SetFlags(flags | QV::F_LIGHT_SHADOWS_SUPPRESSED);
    return 0;  // the walk never stops early
}

// The sun's filtering as a quality level and back.
std::int32_t LevelOfFiltering(std::int32_t filtering) {
    return filtering == 1 ? kQvQualityMedium : filtering == 2 ? kQvQualityHigh : kQvQualityLow;
}
std::int32_t FilteringOfLevel(std::int32_t level) {
    return level == kQvQualityMedium ? 1 : level == kQvQualityHigh ? 2 : 0;
}

}  // namespace

const ShadowQualityRow& ShadowQuality_Row(std::int32_t level) {
    switch (level) {
        case kQvQualityLow: return kRowLow;
        case kQvQualityMedium: return kRowMedium;
        case kQvQualityHigh: return kRowHigh;
        default: return kRowOff;
    }
}

void CGraphics::ApplyShadowQuality() {
    const ShadowQualityRow& row = ShadowQuality_Row(m_shadowQuality);
    m_shadowPoolOn = row.poolOn;
    m_appliedRow = &row;
    qv_OcclusionSettings_SetLightCulling(row.lightCullingValue, row.lightCullingDistance);
    RebuildShadowPool();
    if (m_sceneRoot) {
        LightWalk walk{m_shadowQuality >= kQvQualityLow};
        QV::Lump::FindInHierarchy(m_sceneRoot, MarkLight, &walk);
    }
    QV::Light* sun = FindSceneLight(kSunName, nullptr);
    if (!sun) return;
    std::uint32_t flags = sun->GetFlags() | QV::F_LIGHT_SHADOW_SETTINGS_CHANGED;
    flags = row.sunCascades != 0 ? (flags | QV::F_LIGHT_CASTS_SHADOWS) : (flags & ~QV::F_LIGHT_CASTS_SHADOWS);
    sun->SetFlags(flags & ~QV::F_LIGHT_SHADOWS_SUPPRESSED);
    sun->SetCascadeCount(row.sunCascades);
    sun->SetShadowFiltering(row.sunFiltering);
}

void CGraphics::RebuildShadowPool() {
    qvServiceUseGuard<QV::GraphicSystem> system(QV::GraphicSystem::Instance());
    QV::Graphics::ShadowMapPool* pool = system ? qv_GetShadowMapPool() : nullptr;
    if (!pool) return;
    pool->Clear();
    if (!m_shadowPoolOn) return;
    for (const ShadowPoolRequest& request : m_shadowRequests) {
        if (request.width <= 0 || request.count <= 0) continue;
        QV::Graphics::ShadowMapPool::Request make;
        make.width = std::uint32_t(request.width);
        make.height = request.height;
        make.count = std::uint32_t(request.count);
        make.maxDistance = kPoolEntryDistance;
        pool->Create(make);
    }
}

void CGraphics::AddShadowPoolRequest(std::int32_t width, std::int32_t height, std::int32_t count) {
    m_shadowRequests.push_back({width, height, count});
}

void CGraphics::HandTranslucentShadowsToPool(bool on) {
    qvServiceUseGuard<QV::GraphicSystem> system(QV::GraphicSystem::Instance());
    QV::Graphics::ShadowMapPool* pool = system ? qv_GetShadowMapPool() : nullptr;
    // The pool re-makes its maps only when the switch changes.
    if (pool && pool->GetTranslucentShadows() != on) pool->SetTranslucentShadows(on);
}

void CGraphics::SetTranslucentShadows(bool on) {
    HandTranslucentShadowsToPool(on);
    WriteBool("graphics.translucent_shadows", on);
}

QV::Light* CGraphics::FindSun() const { return FindSceneLight(kSunName, nullptr); }

bool CGraphics::IsSunCastingShadows() const {
    const QV::Light* sun = FindSceneLight(kSunName, nullptr);
    return sun && (sun->GetFlags() & QV::F_LIGHT_CASTS_SHADOWS) != 0;
}

void CGraphics::SetSunCastsShadows(bool on) {
    if (QV::Light* sun = FindSceneLight(kSunName, nullptr)) sun->SetCastsShadows(on);
}

std::int32_t CGraphics::GetSunShadowLevel() const {
    const QV::Light* sun = FindSceneLight(kSunName, nullptr);
    return sun ? LevelOfFiltering(sun->GetShadowFiltering()) : kQvQualityLow;
}

void CGraphics::SetSunShadowLevel(std::int32_t level) {
    if (QV::Light* sun = FindSceneLight(kSunName, nullptr)) sun->SetShadowFiltering(FilteringOfLevel(level));
}

void CGraphics::SetRecoveryPlaneBounds(const qvBox& box) { m_recoveryBox = std::make_unique<qvBox>(box); }

void CGraphics::CaptureBigShadowMap() {
    QV::Lump* sunLump = nullptr;
    if (!FindSceneLight(kSunName, &sunLump) || !sunLump) return;
    QV::World* world = qv_World_GetDefault();
    if (!world) return;
    // The bounds come from the drawable list, which only the frame rebuilds: at a race's start it does not
    // list the level yet, and a box of zeros would put every cascade's depth range behind the ground.
    world->RefreshDrawables();
    qvBox worldBox;
    world->GetBounds(&worldBox);
    QV::Renderer* renderer = qv_GetRenderer();
    QV::Graphics::WorldShadows* shadows = renderer ? renderer->GetWorldShadows(world) : nullptr;
    // While the big map exists the world's cascades stretch over the whole world along the light.
    if (shadows) shadows->SetCascadeUpdater(std::make_shared<QV::Graphics::BoundCascadeShadowViewUpdater>(worldBox));
    if (!m_recoveryBox)
        qv_Log("You are trying to set the big shadow map from a recovery plane but there isn't one!\nReverting to world "
               "bound");
    if (renderer) renderer->CaptureGlobalShadow(world, sunLump, m_recoveryBox ? *m_recoveryBox : worldBox);
}
