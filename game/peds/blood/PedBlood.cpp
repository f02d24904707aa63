#include "game/peds/blood/PedBlood.h"

#include <cstdint>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "game/core/CConfig.h"

namespace {

// The graphics profile's texture budget of the blood.
constexpr const char* kBloodTextureProfile = "ped";
// The sampler's address modes of both blood materials (clamped: a splat's edge must not repeat).
constexpr std::uint16_t kBloodAddressMode = 3;
// The smear skips the material test and its sampler takes the second option bit.
constexpr std::uint32_t kSmearMaterialFlag = 0x40000000u;
constexpr std::uint8_t kSmearSamplerFlag = 0x80u;

QV::Material* MakeBloodMaterial(const char* image, const char* name, bool smear) {
    QV::LumpContext context;
    context.imageTag = Config_GetVramProfileInt(kBloodTextureProfile);
    qvImage* loaded = qv_Image_Load(image, &context);
    QV::Material* material = qv_Material_CreateDefault(name, loaded);
    if (loaded) qv_Image_Release(loaded);  // the material holds its own
    if (!material) return nullptr;
    if (material->GetLayers().empty()) material->SetLayerCount(1);
    QV::MaterialLayer& sampler = material->GetLayers().front();
    sampler.addressU = kBloodAddressMode;
    sampler.addressV = kBloodAddressMode;
    if (smear) {
        material->SetFlag(kSmearMaterialFlag, true);
        sampler.flags2 |= kSmearSamplerFlag;
    }
    return material;
}

}  // namespace

QV::Material* PedBlood_GetSmearMaterial() {
    static QV::Material* const smear = MakeBloodMaterial("blood_smear", "Blood smear", true);
    return smear;
}

QV::Material* PedBlood_GetSplatMaterial() {
    static QV::Material* const splat = MakeBloodMaterial("blood_splat", "Blood splat", false);
    return splat;
}
