// The material record: construction, names, reference counting, copies and old-style layers.
//
// CopyFrom takes the colours and every constant (not the direction angle or the extra factor: the copy
// keeps its own), the flags, hash, old-format value, surface flags, substances, sort key, packed word,
// layers (deep), the pass blend modes, the soft-particle distance and particle constants, effect name
// and shared effect, technique hashes, texture animations and the environment override; the binding
// tables with one more reference per object and their slot caches; and every user constant buffer as a
// new record with its own CPU copy and no GPU buffer (made at the next update). The copy uploads its
// material data again (state 0x1 and 0x2 cleared, 0x8 set).
#include "engine/content/model/qv_Material.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_ContentModelState.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/system/hash/qv_Hash.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <atomic>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace QV {

namespace {

constexpr float kQvByteToUnit = 0.003921569f;   // 1/255
// The packed word's low byte is 255 x cos(7.5 degrees), truncated; its high byte 0xBF.
constexpr double kQvPackedAngle = 0.1308997;
constexpr std::uint16_t kQvPackedHigh = 0xBF00;

// Indexed directly by the blend mode number in qv_BlendMode_GetName, so the order is part of the
// meaning: a new name belongs at the end.
const char* const kQvBlendModeNames[] = {
    "QV_BLEND_MODE_NORMAL",      "QV_BLEND_MODE_ADDITIVE",    "QV_BLEND_MODE_MODULATE",
    "QV_BLEND_MODE_SUBTRACTIVE", "QV_BLEND_MODE_SHADOWMAP",   "QV_BLEND_MODE_SPECULARMAP",
    "QV_BLEND_MODE_MODULATEX2",  "QV_BLEND_MODE_VERTEXALPHA", "QV_BLEND_MODE_ENVMAPMASK",
    "QV_BLEND_MODE_NONE",        "QV_BLEND_MODE_PREMULTALPHA",
};

}  // namespace

// ---- Layers ---------------------------------------------------------------------------------------

MaterialLayer::MaterialLayer(const MaterialLayer& other) { *this = other; }

// A deep copy: the transform gets its own six floats, while the image is shared and counted
// through SetImage. The copy constructor relies on this too, so a new field has to be added here
// or copies will lose it.
MaterialLayer& MaterialLayer::operator=(const MaterialLayer& other) {
    if (this == &other) return *this;
    if (other.transform) {
        transform = std::make_unique<float[]>(6);
        std::memcpy(transform.get(), other.transform.get(), 6 * sizeof(float));
    } else {
        transform.reset();
    }
    SetImage(other.image);
    param0 = other.param0;
    factor = other.factor;
    param1 = other.param1;
    param2 = other.param2;
    addressU = other.addressU;
    addressV = other.addressV;
    mode = other.mode;
    code = other.code;
    unstored = other.unstored;
    option0 = other.option0;
    option1 = other.option1;
    option2 = other.option2;
    flags = other.flags;
    flags2 = other.flags2;
    return *this;
}

// Gives back the reference the layer holds on its image. Clearing or shrinking a material's layer
// list therefore releases the images as well.
MaterialLayer::~MaterialLayer() { SetImage(nullptr); }

void MaterialLayer::SetImage(Graphics::GpuResource* newImage) {
    if (newImage == image) return;
    // The new reference is taken before the old one is dropped. Two different images may have the
    // same reference owner, and releasing first could then end the owner while it is still needed.
    if (newImage) newImage->GetReferenceOwner()->AddRef();
    if (image) image->GetReferenceOwner()->Release();
    image = newImage;
}

// ---- Construction ---------------------------------------------------------------------------------

Material::Material(const char* name, const char* /*unused*/) {
    // A material exists before any lump can hold one as its override: install the lump's reference
    // operations on first construction.
    static const bool hooksInstalled = (qv_Material_InstallLumpHooks(), true);
    (void)hooksInstalled;
    // The counter is shared by all threads that make materials. Relaxed order is enough because
    // only the uniqueness of the number matters; the first material gets 1.
    static std::atomic<std::uint32_t> made{0};
    mCreationOrder = made.fetch_add(1, std::memory_order_relaxed) + 1;
    Initialise(name, 0xFFFFFFFFu);
}

// The constructor starts the material as opaque white, then the diffuse colour is replaced. The
// array is in red, green, blue, alpha order: 0x80FF0000 becomes about {1, 0, 0, 0.502}.
Material* Material::MaterialWithColour(const char* name, std::uint32_t argb) {
    auto* material = new Material(name);
    const float alphaAndColour[4] = {
        static_cast<float>((argb >> 16) & 0xFF) * kQvByteToUnit, static_cast<float>((argb >> 8) & 0xFF) * kQvByteToUnit,
        static_cast<float>(argb & 0xFF) * kQvByteToUnit, static_cast<float>(argb >> 24) * kQvByteToUnit};
    for (int i = 0; i < 4; ++i) material->mDiffuseColour[i] = alphaAndColour[i];
    return material;
}

Material* Material::MaterialEmpty() { return new Material(nullptr); }

// A null source gives a material with the default values. Without a name the clone takes the
// source's through CopyFrom; a given name replaces it afterwards.
Material* Material::Clone(const Material* source, const char* name) {
    Material* material = MaterialEmpty();
    if (source) material->CopyFrom(*source, false);
    if (name) material->SetName(name);
    return material;
}

// Sets the starting values that the constructor relies on and enters the material in the library.
// Unlike CopyFrom, it does not empty layers or binding tables, so it is meant for a material that
// has none yet.
void Material::Initialise(const char* name, std::uint32_t argb) {
    mFlags = kMaterialFlag_Lit;
    mState = 0;
    mOldFormatValue = 0;
    mSurfaceFlags = 0;
    mEffect.reset();
    SetName(name);
    SetLightingTechnique("Lighting");
    SetDeferredTechnique("Deferred");
    qv_MaterialLibrary_Add(this);
    // 255 x cos(0.1308997) is about 252.8, cut to 252 (0xFC), so the word becomes 0xBFFC.
    mPackedWord = static_cast<std::uint16_t>(kQvPackedHigh + static_cast<int>(255.0 * std::cos(kQvPackedAngle)));
    for (float& c : mEmissiveColour) c = 0.0f;
    mDiffuseColour[0] = static_cast<float>((argb >> 16) & 0xFF) * kQvByteToUnit;
    mDiffuseColour[1] = static_cast<float>((argb >> 8) & 0xFF) * kQvByteToUnit;
    mDiffuseColour[2] = static_cast<float>(argb & 0xFF) * kQvByteToUnit;
    mDiffuseColour[3] = static_cast<float>(argb >> 24) * kQvByteToUnit;
    for (float& c : mMultiplier) c = 1.0f;
    for (float& c : mSpecularColour) c = 0.0f;
    mSpecPower = mAlphaCutoff = mEmissiveFactor = 0.0f;
    mBlendFactor = mFalloff = mUnitFactor = 1.0f;
    for (float& f : mUVSlots) f = 0.0f;
    mExtraFactor = 0.5f;
    mSubstance = 0;
    mSubstance2 = -1;
    for (std::uint8_t& used : mTextureAnimationUsed) used = 0;
    // Every fixed slot starts as not looked up, with no slot known; the ids set below say which
    // constant buffer each one stands for.
    for (int i = 0; i < 3; ++i) mFixedSlots[i] = {kMaterialNoSlot, 0};
    mFixedSlots[0].id = 4;  // "MaterialData"
    mFixedSlots[1].id = 7;  // "MaterialMats"
    mFixedSlots[2].id = 3;  // "VirtualTexturing"
    if (!(mState & kMaterialState_BuffersMade)) {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        // A material can be made before the device is ready. It then has its CPU-side values but
        // no constant buffers from here, and kMaterialState_AlwaysTransforms stays unset.
        if (use && use->IsDeviceReady()) {
            CreateConstantBuffers(use->GetRenderDevice());
            mState |= kMaterialState_AlwaysTransforms;
        }
    }
}

Material::~Material() {
    // Normally gone already (the last release takes it out); a material deleted outright must not stay
    // listed.
    qv_MaterialLibrary_Remove(this);
    // Must come before mEffect.reset(), because ReleaseBindings clears the bindings through
    // mEffect.
    ReleaseBindings();
    mMaterialDataBuffer.Release();
    mTextureTransformBuffer.Release();
    mVirtualTexturingBuffer.Release();
    mEffect.reset();
    mLayers.clear();
    // The font material sets hand the material a reference on their clone; it ends with the material.
    if (mSourceKey) mSourceKey->Release();
    mSourceKey = nullptr;
}

// The graphics lock is held for the whole clearing, since the effect is shared with other
// materials and its bindings must not change halfway.
void Material::ReleaseBindings() {
    qvGraphicsLockScope lock;
    // The effect is shared and carries the bindings of the material drawn last: none may outlive us.
    if (mEffect) mEffect->ClearBindings();
    ClearTextures();
    ClearSamplers();
    ClearConstantBuffers();
    ClearResources();
}

// Acts only when the count reaches zero. The library entry goes first, so that no name look-up can
// find the material while the loader and the dying hook are being told about it.
void Material::OnRelease(std::int32_t newCount) {
    if (newCount != 0) return;
    qv_MaterialLibrary_Remove(this);
    // Only a named material is reported to the loader's register, and forgetMaterial may be empty,
    // in which case nothing is forgotten.
    if (!mName.empty()) {
        if (const qvModelForgetLoaded forget = qv_Content_ModelState().forgetMaterial) forget(this);
    }
    if (qvMaterialDyingHook dying = qv_MaterialLibrary_GetDyingHook()) dying(this);
}

// A result below 2 counts as failure: the material had no other reference left to keep it alive.
// qv_Material_AddRef then gives its caller null.
bool Material::TryAddRef() { return ThreadedReferenceCount::TryAddRef() >= 2; }

// ---- Names ----------------------------------------------------------------------------------------

void Material::SetName(const char* name) {
    // A null name is the unnamed state: empty text and hash 0.
    if (!name) {
        mName.clear();
        mNameHash = 0;
    } else {
        mName = name;
        // The extension is cut before hashing, so "props\crate.mtl" and "props\crate" get the same
        // hash. Renaming needs no change in the library's set, which is ordered by address and not
        // by name.
        const std::size_t dot = mName.find_last_of('.');
        if (dot != std::string::npos) mName.erase(dot);
        mNameHash = qv_HashNameNoCase(mName.c_str());
    }
    UpdateShortName();
}

// Keeps what follows the last backslash: "props\crates\lid" gives "lid", and a name without a
// backslash is kept whole. SetName calls this after each change, so the two names stay in step.
void Material::UpdateShortName() {
    const std::size_t slash = mName.find_last_of('\\');
    mShortName = slash == std::string::npos ? mName : mName.substr(slash + 1);
}

// Null selects the default technique and does not clear the hash.
void Material::SetLightingTechnique(const char* name) { mLightingTechniqueHash = qv_HashName(name ? name : "Lighting"); }

void Material::SetDeferredTechnique(const char* name) { mDeferredTechniqueHash = qv_HashName(name ? name : "Deferred"); }

// ---- Copies ---------------------------------------------------------------------------------------

void Material::CopyFrom(const Material& source, bool keepOwnName) {
    // Copying onto itself has to stop here: the Clear calls further down would empty the very
    // tables that are about to be read.
    if (&source == this) return;
    std::memcpy(mDiffuseColour, source.mDiffuseColour, sizeof(mDiffuseColour));
    std::memcpy(mEmissiveColour, source.mEmissiveColour, sizeof(mEmissiveColour));
    mEmissiveFactor = source.mEmissiveFactor;
    std::memcpy(mSpecularColour, source.mSpecularColour, sizeof(mSpecularColour));
    mSpecPower = source.mSpecPower;
    std::memcpy(mMultiplier, source.mMultiplier, sizeof(mMultiplier));
    mAlphaCutoff = source.mAlphaCutoff;
    std::memcpy(mUVSlots, source.mUVSlots, sizeof(mUVSlots));
    mBlendFactor = source.mBlendFactor;
    mFalloff = source.mFalloff;
    mUnitFactor = source.mUnitFactor;
    mSpareWord = source.mSpareWord;
    mSourceKey = source.mSourceKey;
    if (mSourceKey) mSourceKey->AddRef();  // each holder of the key releases its own reference
    mFlags = source.mFlags;
    mNameHash = source.mNameHash;
    mOldFormatValue = source.mOldFormatValue;
    mSurfaceFlags = source.mSurfaceFlags;
    mSubstance = source.mSubstance;
    mSubstance2 = source.mSubstance2;
    mWaterType = source.mWaterType;
    mConveyor = source.mConveyor;
    mSpeedU = source.mSpeedU;
    mSpeedV = source.mSpeedV;
    mBatchSortKey = source.mBatchSortKey;
    mPackedWord = source.mPackedWord;
    mRayFilter = source.mRayFilter;
    mTypeIndex = source.mTypeIndex;
    mFileName = source.mFileName;
    mPassBlendModes = source.mPassBlendModes;
    mSoftParticleDistance = source.mSoftParticleDistance;
    std::memcpy(mParticleConstants, source.mParticleConstants, sizeof(mParticleConstants));
    mParticleConstantsChanged = source.mParticleConstantsChanged;
    // Assigns layer by layer through MaterialLayer, so transforms are duplicated and each image
    // gains a reference.
    mLayers = source.mLayers;
    SetEffect(source.mEffectName.c_str());
    // Placed after SetEffect so that both materials end up with the very same effect object,
    // whatever the look-up by name settled on.
    mEffect = source.mEffect;
    mLightingTechniqueHash = source.mLightingTechniqueHash;
    mDeferredTechniqueHash = source.mDeferredTechniqueHash;
    for (int i = 0; i < kMaterialTexCoordSlots; ++i) {
        mTextureAnimations[i] = source.mTextureAnimations[i];
        mTextureAnimationUsed[i] = source.mTextureAnimationUsed[i];
    }
    mEnvIdOverride = source.mEnvIdOverride;
    // The other state bits stay this material's own. kMaterialState_BuffersMade, for one,
    // describes its own GPU buffers, and those are not copied.
    mState = (mState & ~(kMaterialState_DataUploaded | kMaterialState_VirtualUploaded)) | kMaterialState_AlwaysTransforms;

    // The old bindings are let go through the Clear calls before the tables are overwritten;
    // assignment alone would drop the pointers without giving back their references.
    ClearTextures();
    ClearResources();
    ClearSamplers();
    ClearConstantBuffers();
    mTextures = source.mTextures;
    mResources = source.mResources;
    mSamplers = source.mSamplers;
    for (int i = 0; i < 3; ++i) mFixedSlots[i] = source.mFixedSlots[i];
    // The table assignments copied bare pointers. Each object needs a reference for this material
    // as well, or the two materials would release it twice on a single count. The source's own
    // references keep the objects alive until then.
    for (const auto& entry : mTextures.entries)
        if (entry.object) entry.object->GetReferenceOwner()->AddRef();
    for (const auto& entry : mResources.entries)
        if (entry.object) entry.object->GetReferenceOwner()->AddRef();
    for (const auto& entry : mSamplers.entries)
        if (entry.object) entry.object->AddRef();
    for (const MaterialConstantBuffer& record : source.mConstantBuffers) {
        MaterialConstantBuffer copy;
        copy.slot = record.slot;
        copy.id = record.id;
        copy.handle.size = record.handle.size;
        copy.handle.rendererWord = record.handle.rendererWord;
        copy.data = record.data;
        mConstantBuffers.push_back(std::move(copy));
    }
    // An empty source name is passed as null to take SetName's unnamed branch, which sets the hash
    // to 0.
    if (!keepOwnName) SetName(source.mName.empty() ? nullptr : source.mName.c_str());
}

// ---- Layers ---------------------------------------------------------------------------------------

void Material::SetLayerCount(int count) {
    if (count <= 0) {
        mLayers.clear();
        mFlags &= ~kMaterialFlag_OldStyle;
        return;
    }
    // Layers that already exist keep their values; only the added ones get defaults. Growing from
    // 1 to 4 gives layers 1, 2 and 3 a factor of 1 and an option2 of 1, 0 and 1.
    const std::size_t before = mLayers.size();
    mLayers.resize(static_cast<std::size_t>(count));
    for (std::size_t i = before; i < mLayers.size(); ++i) {
        mLayers[i].factor = 1.0f;
        mLayers[i].option2 = static_cast<std::uint8_t>(i & 1);
    }
    mFlags |= kMaterialFlag_OldStyle;
}

// ---- Particles -------------------------------------------------------------------------------------

void Material::SetPassCount(int count) { mPassBlendModes.resize(count > 0 ? static_cast<std::size_t>(count) : 0u, 0); }

// Words outside the range are ignored. The changed mark is set even when the value is the same as
// before.
void Material::SetParticleConstant(int word, std::uint32_t value) {
    if (word < 0 || word >= kMaterialParticleConstantWords) return;
    mParticleConstants[word] = value;
    mParticleConstantsChanged = 1;
}

// Stores the float's bit pattern, not a converted number: 1.0f is kept as 0x3F800000.
void Material::SetParticleConstant(int word, float value) { SetParticleConstant(word, std::bit_cast<std::uint32_t>(value)); }

MaterialLayer& Material::GetSecondLayer() {
    // Grows the list directly, so unlike SetLayerCount it does not set kMaterialFlag_OldStyle. The
    // returned reference ends when the layer list is resized again.
    if (mLayers.size() < 2) mLayers.resize(2);
    return mLayers[1];
}

// ---- Small accessors -------------------------------------------------------------------------------

void Material::SetSpecularColour(float r, float g, float b) {
    mSpecularColour[0] = r;
    mSpecularColour[1] = g;
    mSpecularColour[2] = b;
    MarkConstantsChanged();
}

void Material::SetSpecPower(float power) {
    mSpecPower = power;
    MarkConstantsChanged();
}

void Material::ResetMultiplier() {
    for (float& c : mMultiplier) c = 1.0f;
    MarkConstantsChanged();
}

void Material::ResetEmissiveColour() {
    // Black is put through the same power curve as any emissive colour; with a positive gamma the
    // result is 0.
    for (float& c : mEmissiveColour) c = std::pow(0.0f, kMaterialEmissiveGamma);
    MarkConstantsChanged();
}

int Material::GetLoadError() const { return (mFlags & kMaterialFlag_NotLoaded) ? 30 : 0; }

// Counts the used slots from the front and stops at the first unused one: used marks of 1, 1, 0, 1
// give 2.
int Material::CountTextureAnimations() const {
    int count = 0;
    while (count < kMaterialTexCoordSlots && mTextureAnimationUsed[count]) ++count;
    return count;
}

}  // namespace QV

// The caller must go on with the returned pointer: null means that no reference was gained, even
// if the argument was not null.
QV::Material* qv_Material_AddRef(QV::Material* material) {
    if (!material) return nullptr;
    return material->TryAddRef() ? material : nullptr;
}

// Returns null once Release reports true and the material otherwise, so a caller can store the
// result back over its own pointer.
QV::Material* qv_Material_Release(QV::Material* material) {
    if (!material) return nullptr;
    return material->Release() ? nullptr : material;
}

const char* qv_BlendMode_GetName(int mode) {
    // The limit comes from the table's size, so a name added there is accepted without a change
    // here.
    if (mode < 0 || mode >= static_cast<int>(sizeof(QV::kQvBlendModeNames) / sizeof(QV::kQvBlendModeNames[0])))
        return "QV_BLEND_MODE_INVALID";
    return QV::kQvBlendModeNames[mode];
}

// Lets lumps count materials without knowing the class. Neither lambda checks for null, so the
// lump code must pass a real material. Installing again stores the same operations.
void qv_Material_InstallLumpHooks() {
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    hooks.materialAddRef = [](QV::Material* material) { material->AddRef(); };
    hooks.materialRelease = [](QV::Material* material) { material->Release(); };
}

// Half a texel in texture coordinates, from the width of the first layer's image: 512 wide gives
// 0.0009765625. The default serves a null material, one without layers and an image without a
// width.
float qv_Material_HalfTexel(const QV::Material* material) {
    constexpr float kDefaultHalfTexel = 0.001953125f;  // half a texel of a 256-wide image
    if (!material || material->GetLayers().empty()) return kDefaultHalfTexel;
    const QV::Graphics::GpuResource* image = material->GetLayers().front().image;
    const int width = image ? image->GetImageWidth() : 0;
    // An image still loading has no width yet; dividing by it would put infinities into the model.
    if (width <= 0) return kDefaultHalfTexel;
    return 0.5f / static_cast<float>(width);
}

// Null is accepted, and the result is 0 in either case, so it tells nothing about whether a
// material was marked.
int qv_Material_Mark(QV::Material* material) {
    if (material) material->mFlags |= QV::kMaterialFlag_Marked;
    return 0;
}

// The wanted name travels through the search's untyped user pointer. The const_cast only fits that
// parameter; the callback reads it as const again.
QV::Material* qv_Lump_FindMaterialByName(QV::Lump* lump, const char* name) {
    if (!lump || !name) return nullptr;
    return QV::Lump::FindMaterialInHierarchy(
        lump,
        [](QV::Material* material, void* user) -> void* {
            const char* wanted = static_cast<const char*>(user);
            // Either name may match, without regard to case. SetName cuts the extension, so a
            // search for "crate.mtl" depends on mFileName while "crate" can match the material's
            // name.
            const bool named = strcasecmp(material->GetName().c_str(), wanted) == 0 ||
                               strcasecmp(material->mFileName.c_str(), wanted) == 0;
            return named ? material : nullptr;
        },
        const_cast<char*>(name));
}
