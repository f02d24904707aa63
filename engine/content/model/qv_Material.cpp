// The material record: names, colour, effect and reference counting.
#include "engine/content/model/qv_Material.h"

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/system/hash/qv_Hash.h"

#include <cctype>
#include <strings.h>

namespace QV {

void Material::OnRelease(std::int32_t newCount) {
    if (newCount == 0) qv_ContentRegister_ForgetObject(kContentType_Material, this);
}

Material::Material(const char* name) {
    // A material exists before any lump can hold one as its override: install the lump's reference
    // operations on first construction.
    static const bool hooksInstalled = (qv_Material_InstallLumpHooks(), true);
    (void)hooksInstalled;
    SetName(name);
}

Material* Material::MaterialWithColour(const char* name, std::uint32_t argb) {
    auto* material = new Material(name);
    material->mDiffuseColour[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    material->mDiffuseColour[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    material->mDiffuseColour[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    material->mDiffuseColour[3] = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
    return material;
}

void Material::SetName(const char* name) {
    if (!name) {
        mName.clear();
        mNameHash = 0;
    } else {
        mName = name;
        const std::size_t dot = mName.find_last_of('.');
        if (dot != std::string::npos) mName.erase(dot);
        mNameHash = qv_HashNameNoCase(mName.c_str());
    }
    const std::size_t slash = mName.find_last_of('\\');
    mShortName = slash == std::string::npos ? mName : mName.substr(slash + 1);
}

void Material::SetEffect(const char* effectName) {
    mEffectName = effectName ? effectName : "";
    for (char& c : mEffectName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void Material::CopyFrom(const Material& other) {
    mFlags = other.mFlags;
    for (int i = 0; i < 4; ++i) mDiffuseColour[i] = other.mDiffuseColour[i];
    mSurfaceFlags = other.mSurfaceFlags;
    mSubstance = other.mSubstance;
    mSubstance2 = other.mSubstance2;
    mTypeIndex = other.mTypeIndex;
    mFileName = other.mFileName;
    mName = other.mName;
    mShortName = other.mShortName;
    mNameHash = other.mNameHash;
    mEffectName = other.mEffectName;
}

}  // namespace QV

QV::Material* qv_Material_Release(QV::Material* material) {
    if (!material) return nullptr;
    return material->Release() ? nullptr : material;
}

void qv_Material_InstallLumpHooks() {
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    hooks.materialAddRef = [](QV::Material* material) { material->AddRef(); };
    hooks.materialRelease = [](QV::Material* material) { material->Release(); };
}

int qv_Material_Mark(QV::Material* material) {
    if (material) material->mFlags |= QV::kMaterialFlag_Marked;
    return 0;
}

QV::Material* qv_Lump_FindMaterialByName(QV::Lump* lump, const char* name) {
    if (!lump || !name) return nullptr;
    return QV::Lump::FindMaterialInHierarchy(
        lump,
        [](QV::Material* material, void* user) -> void* {
            const char* wanted = static_cast<const char*>(user);
            const bool named = strcasecmp(material->GetName().c_str(), wanted) == 0 ||
                               strcasecmp(material->mFileName.c_str(), wanted) == 0;
            return named ? material : nullptr;
        },
        const_cast<char*>(name));
}
