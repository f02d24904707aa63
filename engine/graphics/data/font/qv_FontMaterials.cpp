// Font material sets.
#include "engine/graphics/data/font/qv_FontMaterials.h"

#include <string>

#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace {

// Each font's pages are drawn with materials held in per-font maps keyed by the page's address, so
// a map is useful only while the font's page chain stays the same. A freshly built font gets one
// loaded material shared by its pages in set 0, while the on-demand getter and the set builder
// create a separate material for each page that lacks one. The maps hold raw pointers with counted
// references, so each path that stores, replaces or drops an entry has to balance the count
// itself.
constexpr std::int32_t kQvAddressClamp = 3;
constexpr const char* const kQvMaterialFileExtensions[] = {"MT2", ""};

bool MaterialsValidSet(int setIndex) { return setIndex >= 0 && setIndex < kQvFontMaterialSetCount; }

// Makes the set on first use and does not check setIndex: callers either pass 0 or have tested the
// index with MaterialsValidSet. The reference stays good until qv_Font_ReleaseMaterialSets resets
// the set.
qvFontMaterialMap& MaterialsSet(qvFont* font, int setIndex) {
    std::unique_ptr<qvFontMaterialMap>& set = font->materialSets[static_cast<std::size_t>(setIndex)];
    if (!set) set = std::make_unique<qvFontMaterialMap>();
    return *set;
}

// The font's own page that page names, or null when page is none of the font's.
qvImage* MaterialsOwnPage(const qvFont* font, const qvImage* page) {
    // Only addresses are compared, so a foreign page is never dereferenced, and the chain's own
    // pointer gives callers a mutable image from a const one.
    for (qvImage* own = font->image; own; own = own->next)
        if (own == page) return own;
    return nullptr;
}

// Atlases holding alpha alone (88, ALPHA, A8) are drawn by the alpha-only technique.
bool MaterialsAlphaOnly(const qvImage* image) {
    if (!image) return false;
    return image->format == QV_IMAGE_88 || image->format == QV_IMAGE_ALPHA || image->format == QV_IMAGE_A8;
}

// The material file found for name in "#MATERIAL" with the MT2 extension, loaded (one reference); null
// when there is no such file or it does not load.
QV::Material* MaterialsLoadFound(const std::string& name, bool* found) {
    std::string path;
    *found = !name.empty() && qv_Content_FindFile("#MATERIAL", kQvMaterialFileExtensions, name, path, false, nullptr);
    return *found ? qv_Material_Load(path.c_str(), nullptr, 0, nullptr) : nullptr;
}

// The caller owns the returned state and must release it; null when there is no graphic system or
// no render device.
qvD3D11SamplerState* MaterialsClampedSampler(std::int32_t filter) {
    QV::Graphics::SamplerDesc desc;
    desc.addressU = desc.addressV = desc.addressW = kQvAddressClamp;
    desc.minFilter = desc.magFilter = desc.mipFilter = filter;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    QV::Graphics::RenderDevice* device = use ? use->GetRenderDevice() : nullptr;
    return device ? device->CreateSamplerState(desc) : nullptr;
}

}  // namespace

// A null material is accepted and leaves null entries, which qv_Font_GetOrCreatePageMaterial later
// treats as missing.
void qv_Font_SetPageMaterial(qvFont* font, QV::Material* material) {
    if (!font) return;
    qvFontMaterialMap& set = MaterialsSet(font, 0);
    for (const qvImage* page = font->image; page; page = page->next) {
        // The new reference is taken before the old one is released: if the entry already holds
        // this same material with its last reference, the opposite order would destroy it.
        if (material) material->AddRef();
        QV::Material*& entry = set[page];
        if (entry) qv_Material_Release(entry);
        entry = material;
    }
}

void qv_Font_ReleaseMaterialSets(qvFont* font) {
    if (!font) return;
    for (auto& set : font->materialSets) {
        if (!set) continue;
        // The map stores raw pointers, so destroying it in the next step would not release them.
        for (auto& entry : *set) qv_Material_Release(entry.second);
        set.reset();
    }
}

// The pointer is borrowed, with no reference added. Nothing is created here, unlike in
// qv_Font_GetOrCreatePageMaterial.
QV::Material* qv_Font_GetPageMaterial(const qvFont* font, const qvImage* page) {
    if (!font || !MaterialsValidSet(font->materialSet)) return nullptr;
    const std::unique_ptr<qvFontMaterialMap>& set = font->materialSets[static_cast<std::size_t>(font->materialSet)];
    if (!set) return nullptr;
    auto it = set->find(page);
    return it == set->end() ? nullptr : it->second;
}

void qv_Font_SetupMaterials(qvFont* font) {
    if (!font) return;
    bool found = false;
    QV::Material* material = MaterialsLoadFound(font->name, &found);
    // The fallback depends on found, not on the pointer: a file that exists but does not load
    // leaves found true, so the base material is not tried and the sets stay as they were.
    if (!found) material = MaterialsLoadFound(kQvFontBaseMaterial, &found);
    if (!material) return;
    // Only the first page's format is looked at, and the choice holds for the whole chain because
    // the pages share this one material.
    material->SetLightingTechnique(MaterialsAlphaOnly(font->image) ? "Alpha_only" : "Default");
    qv_Font_SetPageMaterial(font, material);
    font->materialSet = 0;
    // With three pages the load's single reference grows to four and drops to three here, one per
    // entry.
    qv_Material_Release(material);
}

QV::Material* qv_Font_GetOrCreatePageMaterial(qvFont* font, const qvImage* page) {
    if (!font || !MaterialsValidSet(font->materialSet)) return nullptr;
    qvFontMaterialMap& set = MaterialsSet(font, font->materialSet);
    auto it = set.find(page);
    if (it != set.end() && it->second) return it->second;
    qvImage* own = MaterialsOwnPage(font, page);
    if (!own) return nullptr;
    QV::Material* material = qv_Material_CreateDefault(font->name.c_str(), own);
    material->SetEffect(kQvFontPageEffect);
    material->mFlags |= QV::kMaterialFlag_PostSortAlpha;
    set[own] = material;  // the set takes the creation reference
    return material;
}

void qv_Font_CreateMaterialSet(qvFont* font, int setIndex, std::uint32_t flagBits, const char* effectName,
                               const char* techniqueName, std::int32_t samplerFilter) {
    if (!font || !MaterialsValidSet(setIndex)) return;
    qvFontMaterialMap& set = MaterialsSet(font, setIndex);
    qvD3D11SamplerState* sampler = MaterialsClampedSampler(samplerFilter);
    for (qvImage* page = font->image; page; page = page->next) {
        QV::Material*& material = set[page];
        if (!material) material = qv_Material_CreateDefault(font->name.c_str(), page);
        // Bits are only added, so bits from an earlier call on the same set remain. A material
        // already in the set is changed in place, for every page that shares it.
        material->mFlags |= flagBits;
        material->SetEffect(effectName);
        if (techniqueName) material->SetLightingTechnique(techniqueName);
        // Each material's sampler table holds a reference of its own; the effect's binding of the id
        // is cleared when the table's entry changed.
        if (sampler) material->SetSampler(QV::Graphics::kQvSamplerId_Diffuse, sampler);
    }
    if (sampler) sampler->Release();
}

void qv_Font_CloneMaterialSet(qvFont* font, int setIndex, std::uint64_t setMask, std::uint64_t clearMask) {
    if (!font || !MaterialsValidSet(setIndex)) return;
    // Read directly instead of through MaterialsSet, so that a missing set is not created just to
    // be found empty.
    const std::unique_ptr<qvFontMaterialMap>& set = font->materialSets[static_cast<std::size_t>(setIndex)];
    if (!set) return;
    for (auto& entry : *set) {
        QV::Material* source = entry.second;
        if (!source) continue;
        QV::Material* copy = QV::Material::Clone(source, "font_clone");
        if (setMask || clearMask) {
            const auto set32 = static_cast<std::uint32_t>(setMask);
            const auto clear32 = static_cast<std::uint32_t>(clearMask);
            // Clearing comes last and wins where the masks overlap: flags 1 with set 6 and clear 2
            // give 7, then 5.
            copy->mFlags = (copy->mFlags | set32) & ~clear32;
        }
        if (source->mSourceKey) qv_Material_Release(source->mSourceKey);
        source->mSourceKey = copy;  // holds the copy's creation reference
    }
}
