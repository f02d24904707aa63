#include "engine/graphics/render/qv_MaterialDraw.h"

#include <algorithm>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/render/qv_InstanceSlots.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_RasterizerSet.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/device/qv_ViewContext.h"
#include "engine/graphics/render/qv_ForwardLighting.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_SystemFrame.h"

namespace {

constexpr std::uint32_t kHashPrime = 16777619u;
// The cached sampler state a lit material reads the view's cube map through.
constexpr int kQvCubeMapSamplerState = 9;
// The cached sampler state the scene depth is read through.
constexpr int kQvSceneDepthSamplerState = 0;
// The cached sampler state a gobo image is projected through.
constexpr int kQvGoboSamplerState = 15;

}  // namespace

void qv_Renderer_BindGoboImages(QV::Material& material, const qvForwardLightSet& lights) {
    int gobos = 0;
    const int count = std::min<int>(lights.count, kQvForwardLightMax);
    for (int i = 0; i < count && gobos < QV::Graphics::kQvGoboSlotCount; ++i) {
        const QV::Lump* lump = lights.lumps[i];
        const QV::Light* light = lump && lump->object ? lump->object->AsLight() : nullptr;
        if (!light || !(light->GetFlags() & QV::F_LIGHT_USES_GOBO)) continue;
        // The light block numbers this light's gobo whatever its image; one inside the virtual texture (an
        // atlas view, sampled through pages) cannot be projected, so its slot stays empty.
        qvImage* image = light->GetGoboImage();
        if (image && image->GetAtlasRectangle()) image = nullptr;
        material.SetTexture(QV::Graphics::kQvTexId_Gobo0 + gobos, image);
        material.SetSampler(QV::Graphics::kQvSamplerId_Gobo0 + gobos, image ? qv_GetCachedSamplerState(kQvGoboSamplerState) : nullptr);
        ++gobos;
    }
    // A shared material keeps no gobo of the lump it drew before.
    for (; gobos < QV::Graphics::kQvGoboSlotCount; ++gobos) {
        material.SetTexture(QV::Graphics::kQvTexId_Gobo0 + gobos, nullptr);
        material.SetSampler(QV::Graphics::kQvSamplerId_Gobo0 + gobos, nullptr);
    }
}

void qv_Renderer_BindShadowMaps(QV::Renderer& renderer, QV::Material& material, const qvForwardLightSet& lights) {
    QV::Graphics::GpuResource* cascaded = nullptr;
    int singles = 0;
    const int count = std::min<int>(lights.count, kQvForwardLightMax);
    for (int i = 0; i < count; ++i) {
        const qvForwardShadowKind kind = qv_LightSet_ShadowKind(lights, i);
        if (kind == qvForwardShadowKind::None) continue;
        QV::Graphics::GpuResource* map = lights.shadows[i]->map;
        if (kind == qvForwardShadowKind::Cascaded) {
            if (!cascaded) cascaded = map;
        } else if (singles < QV::Graphics::kQvShadowSlotCount) {
            material.SetResource(QV::Graphics::kQvTexId_Shadow0 + singles, map);
            ++singles;
        }
    }
    material.SetResource(QV::Graphics::kQvTexId_CascadeShadow0, cascaded);
    for (; singles < QV::Graphics::kQvShadowSlotCount; ++singles)
        material.SetResource(QV::Graphics::kQvTexId_Shadow0 + singles, nullptr);
    material.SetSampler(QV::Graphics::kQvSamplerId_Shadow, renderer.GetComparisonSampler());
}

void qv_Renderer_AddShadowRenderers(const QV::Renderer& renderer, qvForwardLightSet* lights) {
    if (!lights) return;
    const int count = std::min<int>(lights->count, kQvForwardLightMax);
    for (int i = 0; i < count; ++i) {
        const qvForwardShadowRenderer* shadow = renderer.FindForwardShadowRenderer(lights->lumps[i]);
        lights->shadows[i] = shadow;
        if (shadow)
            lights->flags[i] |= kForwardLight_ShadowedThisFrame;
        else
            lights->flags[i] &= static_cast<std::uint8_t>(~kForwardLight_ShadowedThisFrame);
    }
}

void qv_Renderer_BindLightsToMaterial(QV::Renderer& renderer, QV::Material& material, const qvForwardLightSet* lights,
                                      const QV::Lump* lump) {
    material.SetConstantBuffer(QV::Graphics::kQvCBufferId_LightData,
                               lights ? qv_ForwardLighting_PrepareObject(renderer, *lights, lump)
                                      : renderer.GetDefaultLightConstants());
    qv_Renderer_BindViewToMaterial(renderer, material);
    if (lights) qv_Renderer_BindGoboImages(material, *lights);
    // A draw without lights takes no shadow map either (nor keeps the last lump's).
    const qvForwardLightSet none;
    qv_Renderer_BindShadowMaps(renderer, material, lights ? *lights : none);
}

void qv_Renderer_BindViewToMaterial(QV::Renderer& renderer, QV::Material& material) {
    // The view's reflection: the material's own environment image when it names one, else the shared one
    // every view reflects. A named index the renderer has nothing at (past its list, or an empty entry)
    // reflects the shared image too, so that a level missing one probe does not paint its materials black.
    const std::uint32_t index =
        material.mEnvIdOverride > 0 ? static_cast<std::uint32_t>(material.mEnvIdOverride) : QV::Graphics::kQvDefaultCubeMapId;
    qvImage* cube = renderer.GetEnvironmentImage(renderer.HasEnvironmentImage(index) ? index : QV::Graphics::kQvDefaultCubeMapId);
    material.SetTexture(QV::Graphics::kQvTexId_EnvMap, cube);
    material.SetSampler(QV::Graphics::kQvSamplerId_LocalCubeMap, qv_GetCachedSamplerState(kQvCubeMapSamplerState));
}

void qv_Renderer_MakeTechniqueKey(QV::Graphics::TechniqueKey* out, std::uint32_t word, const qvForwardLightSet* set,
                                  const QV::Material& material) {
    QV_ASSERT_MSG(out, "qv_Renderer_MakeTechniqueKey needs its technique key");
    std::uint32_t low = 0, high = 0;
    if (set) {
        const int count = std::min<int>(set->count, kQvForwardLightMax);
        for (int i = 0; i < count; ++i) {
            if (set->flags[i] & kForwardLight_KeyLow) ++low;
            if (set->flags[i] & kForwardLight_KeyHigh) ++high;
        }
    }
    std::uint32_t h = qv_Graphics_HashStateBits(word, material.GetLightingTechniqueHash());
    if (material.mFlags & QV::kMaterialFlag_OldStyle) {
        const std::vector<QV::MaterialLayer>& layers = material.GetLayers();
        const std::uint32_t firstIsCode1 = !layers.empty() && layers[0].code == 1 ? 1u : 0u;
        h = firstIsCode1 ^ (h * kHashPrime);
    }
    out->hash = ((h * kHashPrime) ^ (low & 0xFFu)) * kHashPrime ^ (high & 0xFFu);
    out->pipelineState = word;
}

QV::Graphics::TechniqueKey qv_Renderer_MakeDeferredTechniqueKey(std::uint32_t word, const QV::Material& material,
                                                                std::uint32_t globalBit) {
    const std::uint32_t h = qv_Graphics_HashStateBits(word, material.GetDeferredTechniqueHash());
    return {(h * kHashPrime) ^ globalBit, word};
}

std::pair<const QV::Graphics::Pass*, const QV::Graphics::Pass*>
qv_Renderer_SelectTechnique(QV::Material& material, std::uint32_t word, bool deferredPass, std::uint8_t passFlag,
                            const qvForwardLightSet* lights, const QV::Graphics::TechniqueKey* explicitKey,
                            QV::Graphics::TechniqueKey* chosen) {
    QV::Graphics::TechniqueKey key;
    if (explicitKey) {
        key = *explicitKey;
    } else if (deferredPass) {
        key = qv_Renderer_MakeDeferredTechniqueKey(word, material, passFlag);
    } else {
        qv_Renderer_MakeTechniqueKey(&key, word, (material.mFlags & QV::kMaterialFlag_Lit) ? lights : nullptr, material);
    }
    QV::Graphics::Effect::PassRange range = material.GetTechnique(key);
    if (!explicitKey && !deferredPass && range.first == range.second) {
        key = qv_Renderer_MakeDeferredTechniqueKey(word, material, passFlag);
        range = material.GetTechnique(key);
    }
    if (chosen) *chosen = key;
    return range;
}

int qv_Renderer_MaterialRasterizerIndex(const QV::Material& material, bool mirroredView) {
    const int cullNone = 1, cullBack = 3;
    const bool doubleSided = (material.mFlags & QV::kMaterialFlag_DoubleSided) != 0;
    return QV::Graphics::RasterizerSet::IndexOf(doubleSided ? cullNone : cullBack, mirroredView);
}

std::uint8_t qv_Renderer_DrawWithMaterial(const QV::Graphics::RenderContext& pass, QV::Material& material,
                                          qvMaterialDrawCallback callback, void* user, std::uint32_t word,
                                          const QV::Graphics::TechniqueKey* explicitKey, const qvForwardLightSet* lights) {
    if (!pass.processor || !pass.view || !callback) return 0;
    // A lit material takes the draw's lights and the view's cube map before its technique binds its
    // tables to the effect; with the renderer's lighting off, or for an unlit material, the set is dropped.
    QV::Renderer* renderer = pass.renderer ? pass.renderer : qv_GetRenderer();
    // The caller's lights with the shadows this frame gave them; dropped for the rest of the draw (its
    // lighting key included) when they light nothing.
    qvForwardLightSet shadowed;
    const qvForwardLightSet* used = nullptr;
    const bool lighting = renderer && renderer->IsLightingEnabled();
    if (lighting && (material.mFlags & QV::kMaterialFlag_Lit)) {
        if (lights) {
            shadowed = *lights;
            qv_Renderer_AddShadowRenderers(*renderer, &shadowed);
            used = &shadowed;
        }
        qv_Renderer_BindLightsToMaterial(*renderer, material, used);
        material.SetResource(QV::Graphics::kQvBufferId_LightProbes, pass.lightProbes);
    } else if (lighting) {
        // An unlit material may still reflect the view's surroundings.
        qv_Renderer_BindViewToMaterial(*renderer, material);
    }
    const QV::Graphics::Effect::PassRange range =
        qv_Renderer_SelectTechnique(material, word, pass.deferred, pass.passFlag, used, explicitKey);
    // Held for the draw: a reload may replace the material's effect meanwhile.
    const std::shared_ptr<QV::Graphics::Effect> effect = material.GetEffect();
    if (!effect || range.first == range.second) return 0;
    pass.processor->SetRasterizerState(pass.rasterizer);
    // left out(graphics/render): qv_Renderer_BindMaterialLayers, the binding of each layer's textures to
    // numbered texture slots 26 to 30, of extra resources to sampler slots from 50, of sampler slot 49 and of
    // a shader variant looked up by the stages' identifiers. This renderer has no numbered slot tables or
    // variant table: the material's update below binds its textures to its effect's named parameters, and
    // its technique picks the permutation.
    // The material's constant blocks go up before its first draw of the frame (frame numbers from 1, as
    // the model draws count them).
    QV::Graphics::ViewContext upload;
    upload.frameId = qv_System_GetFrameCount() + 1;
    upload.commandProcessor = pass.processor;
    material.Update(upload);
    effect->SetConstantBuffer(QV::kQvViewportValuesId, &pass.view->GetConstantBuffer());
    // What every material draw may read of the scene behind it (soft edges against the opaques): the
    // opaques' depth along the view, through the point sampler.
    const QV::Graphics::View* sceneDepth = renderer ? renderer->GetLinearDepthView() : nullptr;
    effect->SetImage(QV::Graphics::kQvTexId_SceneDepth, sceneDepth ? sceneDepth->GetTarget(0) : nullptr);
    effect->SetSampler(QV::Graphics::kQvSamplerId_SceneDepth, qv_GetCachedSamplerState(kQvSceneDepthSamplerState));
    // left out(graphics/render): the pass's object constants on the effect: no pass hands a lump object's
    // draw an object block (each object that draws itself binds its own placement), and constant buffer 1
    // of this renderer's effects is the view's block bound above, which an object block would replace.
    std::uint8_t result = 0;
    for (const QV::Graphics::Pass* p = range.first; p != range.second; ++p) {
        if (!QV::Graphics::Pass::Apply(p, *pass.processor, effect.get(), 0)) continue;
        result = callback(*pass.processor, user);
    }
    return result;
}
