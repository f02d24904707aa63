// Default materials and material helpers.
#include "engine/graphics/data/material/qv_MaterialDefaults.h"

#include <memory>
#include <new>
#include <strings.h>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageOps.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/data/material/qv_MaterialsState.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

// The log channel of material memory reports.
constexpr std::uint32_t kQvMaterialLogChannel = 0x20;

namespace {

constexpr int kQvPlainSampler = 0;  // point filtering, no mips, wrap

}  // namespace

// Creates the two shared materials and, if the graphic system has none yet, its default texture.
// qv_Material_ReleaseDefaults undoes this and must run before the defaults can be created again.
void qv_Material_CreateDefaults() {
    qvDefaultMaterials& defaults = qv_GraphicsData_MaterialsState().defaults;
    QV_ASSERT(!defaults.defaultMaterial && !defaults.invalidUV);
    // Keeps a repeated call from overwriting the stored pointers, which would lose the materials
    // already created.
    if (defaults.defaultMaterial) return;
    defaults.defaultMaterial = QV::Material::MaterialWithColour("Default", kQvDefaultMaterialColour);
    defaults.defaultMaterial->SetEffect("Default");
    defaults.invalidUV = QV::Material::MaterialWithColour("InvalidUV", kQvDefaultMaterialColour);
    defaults.invalidUV->SetEffect("Invalid_UV");
    // The texture a material without a diffuse map draws with: one opaque white texel, so that its colour
    // is its diffuse colour alone (without it, such a material showed whatever map the material drawn
    // before it had left bound to the effect).
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    // A default texture set by someone else is left alone, and ownsDefaultTexture then stays
    // unset.
    if (use && !use->GetDefaultTexture()) {
        qvImage* white = qv_Image_Create(1, 1, QV_IMAGE_8888, kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed,
                                         "DefaultWhite", nullptr);
        if (white) {
            qv_Image_FillColour(white, 0xFFFFFFFFu);
            use->SetDefaultTexture(white);
            qv_Image_Release(white);  // the graphic system holds it
            // Remembered so that the release clears the default texture only when it was set here.
            defaults.ownsDefaultTexture = true;
        }
    }
}

void qv_Material_ReleaseDefaults() {
    qvDefaultMaterials& defaults = qv_GraphicsData_MaterialsState().defaults;
    // Makes the call harmless when nothing was created or when the defaults were already released.
    if (!defaults.defaultMaterial) return;
    qv_Material_Release(defaults.invalidUV);
    qv_Material_Release(defaults.defaultMaterial);
    if (defaults.ownsDefaultTexture) {
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        if (use) use->SetDefaultTexture(nullptr);
    }
    // Clears the pointers and the ownership flag, so the getters return null and a later create
    // starts afresh.
    defaults = qvDefaultMaterials();
}

// Null before creation and after release. No reference is added, so the caller must not release
// the result as its own.
QV::Material* qv_Material_GetDefault() { return qv_GraphicsData_MaterialsState().defaults.defaultMaterial; }
QV::Material* qv_Material_GetInvalidUV() { return qv_GraphicsData_MaterialsState().defaults.invalidUV; }

// Builds a material with one diffuse texture and one diffuse sampler, without reading a file. The
// caller owns the result and still owns its reference on the image.
QV::Material* qv_Material_CreateStandalone(const char* name, qvImage* image, const char* effect, int sampler) {
    QV::Material* material = new QV::Material(name);
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    // A null image falls back to the default texture, which can itself be null when there is no
    // graphic system or none was set. No reference is taken here in either case.
    QV::Graphics::GpuResource* texture = image ? image : (use ? use->GetDefaultTexture() : nullptr);
    if (material->SetTextureSlot(QV::Graphics::kQvTexId_DiffuseColour, texture) && material->GetEffect())
        material->GetEffect()->SetImage(QV::Graphics::kQvTexId_DiffuseColour, nullptr);
    material->mState &= ~QV::kMaterialState_VirtualUploaded;
    // The sampler comes from the shared cache, and no reference is released here, unlike the
    // sampler the MT2 reader creates for itself.
    if (material->SetSamplerSlot(QV::Graphics::kQvSamplerId_Diffuse, qv_GetCachedSamplerState(sampler)) &&
        material->GetEffect())
        material->GetEffect()->ClearSampler(QV::Graphics::kQvSamplerId_Diffuse);
    material->SetEffect(effect);
    return material;
}

QV::Material* qv_Material_CreateDefault(const char* name, qvImage* image) {
    return qv_Material_CreateStandalone(name, image, kQvOldMaterialEffect, kQvPlainSampler);
}

QV::Material* qv_Material_CreateChecker(const char* name, unsigned a, unsigned b) {
    constexpr int kSide = 64;
    // 64 / 4 gives 16 squares along each side. The count is derived from the side so that the
    // squares stay 4 pixels wide if the side changes.
    constexpr int kCells = kSide / 4;  // 4 x 4 pixel squares
    qvImage* image = qv_Image_Create(kSide, kSide, QV_IMAGE_8888,
                                     kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed, name, nullptr);
    if (!image) return nullptr;
    qv_Image_FillChecker(image, a, b, kCells, kCells);
    QV::Material* material = qv_Material_CreateDefault(name, image);
    qv_Image_Release(image);  // the material holds its own
    return material;
}

QV::Material* qv_Material_CreatePedCrossSection(const char* imageName) {
    QV::LumpContext context;
    // A missing name or a failed load leaves null, and the material is then made with the default
    // texture. The caller gets a material either way.
    qvImage* image = imageName ? qv_Image_Load(imageName, &context) : nullptr;
    QV::Material* material = qv_Material_CreateDefault("PedsDamageCrossSection", image);
    if (image) qv_Image_Release(image);  // the material holds its own
    return material;
}

QV::Material* qv_Material_New(const char* name) { return new QV::Material(name); }

QV::Material* qv_Material_CreateFromMemory(const char* path, const void* data, std::size_t size, bool isMT2,
                                           const QV::MaterialContext* context) {
    QV::Material* material = new QV::Material(path);
    // On failure the partly filled material is released and null returned, so the caller never
    // sees half-read data. On success the caller owns the material.
    if (qv_Material_ReadFromMemory(material, path, data, size, isMT2, context)) return material;
    qv_Material_Release(material);
    return nullptr;
}

// Copies six floats into the layer, so the caller's array need not outlive the call. Returns 14
// when memory runs out and 0 otherwise, also when bad arguments made it do nothing.
int qv_SetMaterialTransformPtr(QV::Material* material, int layer, const float transform[6]) {
    if (!material || layer < 0 || !transform) return 0;
    // Layer 2 needs a count of 3. The layer reference is taken after this step, because growing
    // the list may move its elements.
    if (static_cast<int>(material->GetLayers().size()) < layer + 1) material->SetLayerCount(layer + 1);
    QV::MaterialLayer& target = material->GetLayers()[static_cast<std::size_t>(layer)];
    // An array that already exists is written over in place, so repeated updates allocate nothing.
    if (!target.transform) {
        target.transform.reset(new (std::nothrow) float[6]);
        if (!target.transform) {
            qv_LogChannel(kQvMaterialLogChannel, "qv_SetMaterialTransformPtr::QV_ERROR_NO_MEMORY");
            return 14;
        }
    }
    for (int i = 0; i < 6; ++i) target.transform[i] = transform[i];
    return 0;
}

// Frees the transform but keeps the layer and the layer count. A layer out of range or without a
// transform is no error, and the result is 0 in every case.
int qv_Material_FreeLayerTransform(QV::Material* material, int layer) {
    if (!material || layer < 0 || layer >= static_cast<int>(material->GetLayers().size())) return 0;
    material->GetLayers()[static_cast<std::size_t>(layer)].transform.reset();
    return 0;
}

QV::MaterialLayer* qv_Material_GetSecondLayer(QV::Material* material) {
    return material ? &material->GetSecondLayer() : nullptr;
}

// Tests one material and does not search: it returns the same pointer, with no added reference,
// when its full or short name equals the given one regardless of case, and null otherwise.
QV::Material* qv_Material_MatchName(QV::Material* material, const char* name) {
    if (!material || !name) return nullptr;
    const bool named = strcasecmp(material->GetName().c_str(), name) == 0 ||
                       strcasecmp(material->GetShortName().c_str(), name) == 0;
    return named ? material : nullptr;
}
