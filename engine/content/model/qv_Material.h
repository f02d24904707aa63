// QV::Material: the engine's surface description, shared by models, lumps, decals, fonts and 2D drawing.
//
// It holds the colours and factors that go to the shaders, the flags that decide sorting, culling,
// shadows, lighting and game behaviour (walkable, substance...), the textures, resources and sampler
// states bound by semantic id, the name of the effect that draws it, and the old-style texture layers
// of materials read from old material files.
//
// Sharing: reference counted (interlocked, one reference at creation). Every live material is listed in
// the material library (qv_MaterialLibrary) from its constructor until its last release, which takes it
// out of the library and the content register before the destructor runs, so no look-up hands out a
// dying material.
//
// GPU side (qv_MaterialBinding.cpp, qv_MaterialConstants.cpp): three binding tables sorted by semantic
// id, each with a parallel cache of the bound effect's parameter slot (0xFFFF until resolved), so a
// warm bind writes the effect's arrays by index; user constant buffers sorted by buffer id; and three
// fixed constant buffers (material data 112 bytes, texture transforms 128, virtual texturing 320) kept
// current once per frame by Update. Every table entry holds one reference on its object.
//
// Threads: a material is filled by one thread before it is handed out; binding and uploads run on the
// render submission thread. The count is interlocked; buffer creation and the destructor's unbinding run
// under the graphics-device lock.
#pragma once

#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/graphics/device/qv_TexCoordSource.h"
#include "engine/system/memory/qv_ClearMemory.h"
#include "engine/system/objects/qv_ReferenceCount.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct qvWaterType;

class qvD3D11SamplerState;

namespace QV {

class Lump;

namespace Graphics {
class Effect;
class GpuResource;
struct Pass;
class RenderDevice;
struct TechniqueKey;
struct ViewContext;
}  // namespace Graphics

// Material flags (mFlags).
inline constexpr std::uint32_t kMaterialFlag_DoubleSided = 0x1;
inline constexpr std::uint32_t kMaterialFlag_UseMask = 0x2;
// Casts no shadow ("CastsShadows" FALSE). Material passes (saving, listing) and highlights set it to
// pick materials; such materials count as see-through to the model drawing code.
inline constexpr std::uint32_t kMaterialFlag_Marked = 0x4;
inline constexpr std::uint32_t kMaterialFlag_SkipPrepass = 0x8;
inline constexpr std::uint32_t kMaterialFlag_SoftParticles = 0x20;  // particles fade where they meet geometry
// Particles drawn with it carry a packed normal in each vertex (old-file bit 0x100).
inline constexpr std::uint32_t kMaterialFlag_ParticleNormals = 0x40;
inline constexpr std::uint32_t kMaterialFlag_Lit = 0x80;
inline constexpr std::uint32_t kMaterialFlag_OldStyle = 0x400;      // has old-style layers
// A material made for particles carries the old-style bit on purpose, without any layer. Code that walks
// old-style layers finds none in it; the particle code knows its own materials by how it made them, never
// by this bit alone (a copy of an old-style file material has it too).
inline constexpr std::uint32_t kMaterialFlag_Particle = kMaterialFlag_OldStyle;
inline constexpr std::uint32_t kMaterialFlag_NotLoaded = 0x800;     // newer old file, or MT2 without effect
inline constexpr std::uint32_t kMaterialFlag_Converted = 0x1000;    // from an older old-file version
inline constexpr std::uint32_t kMaterialFlag_Unpickable = 0x8000;
inline constexpr std::uint32_t kMaterialFlag_NotDrawn = 0x10000;    // "Ignore": parts resolving to it are not drawn
inline constexpr std::uint32_t kMaterialFlag_NoShareRef = 0x20000;  // handed out by a find without a reference
inline constexpr std::uint32_t kMaterialFlag_Bucket80000 = 0x80000;
inline constexpr std::uint32_t kMaterialFlag_NoSortAlpha = 0x100000;
inline constexpr std::uint32_t kMaterialFlag_PostSortAlpha = 0x200000;
inline constexpr std::uint32_t kMaterialFlag_PostPostSortAlpha = 0x400000;
inline constexpr std::uint32_t kMaterialFlag_Translucent = 0x800000;
inline constexpr std::uint32_t kMaterialFlag_Bucket1000000 = 0x1000000;
inline constexpr std::uint32_t kMaterialFlag_Refractive = 0x2000000;
// One of the three class bits 0x70000000 (old-file bits 0x1, 0x4 and 0x800 or 0x100000); the generated
// particle and lightning materials are of this class.
inline constexpr std::uint32_t kMaterialFlag_Class40000000 = 0x40000000;

// Surface flags (mSurfaceFlags).
inline constexpr std::uint32_t kMaterialSurface_Walkable = 0x1;
inline constexpr std::uint32_t kMaterialSurface_Panickable = 0x4;
inline constexpr std::uint32_t kMaterialSurface_Sitable = 0x8;
inline constexpr std::uint32_t kMaterialSurface_DirectionSet = 0x10;

// State bits (mState).
inline constexpr std::uint32_t kMaterialState_DataUploaded = 0x1;
inline constexpr std::uint32_t kMaterialState_VirtualUploaded = 0x2;
inline constexpr std::uint32_t kMaterialState_BuffersMade = 0x4;
inline constexpr std::uint32_t kMaterialState_AlwaysTransforms = 0x8;

inline constexpr std::uint32_t kMaterialNoSlot = 0xFFFF;
// Emissive colours are given in display gamma and kept linear: each component raised to this power.
inline constexpr float kMaterialEmissiveGamma = 2.2f;
inline constexpr int kMaterialTexCoordSlots = 4;
inline constexpr std::uint32_t kMaterialDataBytes = 112;
inline constexpr std::uint32_t kMaterialTransformBytes = 128;
inline constexpr std::uint32_t kMaterialVirtualBytes = 320;
// The words of the particle constant block (texture scrolling and flip-book values of particle draws).
inline constexpr int kMaterialParticleConstantWords = 13;

// An old-style texture layer. Copies get their own transform and their own reference on the image.
struct MaterialLayer {
    MaterialLayer() = default;
    MaterialLayer(const MaterialLayer& other);
    MaterialLayer& operator=(const MaterialLayer& other);
    ~MaterialLayer();

    // Holds a reference on the new image (null allowed) and releases the old one.
    void SetImage(Graphics::GpuResource* newImage);

    std::unique_ptr<float[]> transform;  // 2x3 texture-coordinate transform, null for identity
    Graphics::GpuResource* image = nullptr;
    std::uint32_t param0 = 0;
    float factor = 0.0f;
    std::uint32_t param1 = 0;
    std::uint32_t param2 = 0;
    std::uint16_t addressU = 1;  // device address modes, 1 = wrap
    std::uint16_t addressV = 1;
    std::uint8_t mode = 0;
    std::uint8_t code = 0;
    std::uint8_t unstored = 0;
    std::uint8_t option0 = 0;
    std::uint8_t option1 = 0;
    std::uint8_t option2 = 0;
    std::uint8_t flags = 0;
    std::uint8_t flags2 = 0;
};

// The parameter slot a binding has in the bound effect, and its semantic id.
struct MaterialSlotCache {
    std::uint32_t slot = kMaterialNoSlot;
    std::uint32_t id = 0;
};

// A user constant buffer: the effect slot, the buffer id (sort key), the GPU handle and the CPU copy.
struct MaterialConstantBuffer {
    std::uint32_t slot = kMaterialNoSlot;
    std::int32_t id = 0;
    Graphics::ConstantBuffer handle;
    std::vector<std::uint8_t> data;  // empty: no CPU copy
};

class Material : public ClearMemory, public ThreadedReferenceCount {
public:
    template <typename Object>
    struct Binding {
        std::int32_t id;
        Object* object;
    };
    template <typename Object>
    struct BindingTable {
        std::vector<Binding<Object>> entries;  // sorted by id, no duplicates
        std::vector<MaterialSlotCache> cache;  // one per entry, same position
    };

    // A named material, white and opaque (the second text, when given, is not used).
    explicit Material(const char* name, const char* unused = nullptr);
    // A named material of an ARGB colour.
    static Material* MaterialWithColour(const char* name, std::uint32_t argb);
    // An unnamed white material (the start of a clone).
    static Material* MaterialEmpty();
    // A new material (one reference) holding a copy of source, renamed when name is given.
    static Material* Clone(const Material* source, const char* name);
    ~Material() override;

    // ---- Names and identity ----
    // Stores the name cut at its last "." and derives the short name and the hash; null empties it.
    void SetName(const char* name);
    // mShortName = the part of mName after its last backslash.
    void UpdateShortName();
    const std::string& GetName() const { return mName; }
    const std::string& GetShortName() const { return mShortName; }
    std::uint32_t GetNameHash() const { return mNameHash; }
    // Technique hashes of the lighting and deferred passes (null: "Lighting" / "Deferred").
    void SetLightingTechnique(const char* name);
    void SetDeferredTechnique(const char* name);
    std::uint32_t GetLightingTechniqueHash() const { return mLightingTechniqueHash; }
    std::uint32_t GetDeferredTechniqueHash() const { return mDeferredTechniqueHash; }
    const std::string& GetEffectName() const { return mEffectName; }

    // ---- References ----
    // One more reference unless none was held (false: the material is being destroyed).
    bool TryAddRef();

    // ---- Copies ----
    // Takes source's definition (see the header comment of qv_Material.cpp); nothing for itself.
    void CopyFrom(const Material& source, bool keepOwnName = false);

    // ---- Old-style layers ----
    // 0 drops every layer and clears kMaterialFlag_OldStyle; otherwise resizes and sets it.
    void SetLayerCount(int count);
    // The second layer, adding layers up to two.
    MaterialLayer& GetSecondLayer();
    std::vector<MaterialLayer>& GetLayers() { return mLayers; }
    const std::vector<MaterialLayer>& GetLayers() const { return mLayers; }

    // ---- Small accessors (constant setters also mark the material data for upload) ----
    void SetSpecularColour(float r, float g, float b);
    void SetSpecPower(float power);
    void SetExtraFactor(float factor) { mExtraFactor = factor; }
    void ResetMultiplier();
    void ResetEmissiveColour();
    void MarkConstantsChanged() { mState &= ~kMaterialState_DataUploaded; }
    void SetStateBits(std::uint32_t mask) { mState |= mask; }
    bool TestStateBits(std::uint32_t mask) const { return (mState & mask) != 0; }
    void SetFlag(std::uint32_t mask, bool on) { mFlags = on ? (mFlags | mask) : (mFlags & ~mask); }
    void SetSurfaceFlag(std::uint32_t mask, bool on) {
        mSurfaceFlags = on ? (mSurfaceFlags | mask) : (mSurfaceFlags & ~mask);
    }
    void SetPackedWord(std::uint16_t word) { mPackedWord = word; }
    // 30 when the material was not fully loaded, else 0.
    int GetLoadError() const;
    // The leading active texture animations (0..4).
    int CountTextureAnimations() const;
    TexCoordSource& GetTextureAnimation(int slot) { return mTextureAnimations[slot]; }
    const TexCoordSource& GetTextureAnimation(int slot) const { return mTextureAnimations[slot]; }
    void SetTextureAnimationUsed(int slot, bool used) { mTextureAnimationUsed[slot] = used ? 1 : 0; }
    bool IsTextureAnimationUsed(int slot) const { return mTextureAnimationUsed[slot] != 0; }

    // ---- Particles ----
    // Sizes the pass list; new passes blend normally (mode 0).
    void SetPassCount(int count);
    // Stores a word of the particle constant block and marks the block changed.
    void SetParticleConstant(int word, std::uint32_t value);
    void SetParticleConstant(int word, float value);
    std::uint32_t GetParticleConstant(int word) const { return mParticleConstants[word]; }

    // ---- Binding tables (true only when an entry was removed) ----
    bool SetTextureSlot(std::int32_t id, Graphics::GpuResource* image);
    bool SetResourceSlot(std::int32_t id, Graphics::GpuResource* resource);
    bool SetSamplerSlot(std::int32_t id, qvD3D11SamplerState* sampler);
    // The slot setters that also clear the bound effect's binding of a removed id.
    void SetTexture(std::int32_t id, Graphics::GpuResource* image);
    void SetResource(std::int32_t id, Graphics::GpuResource* resource);
    void SetSampler(std::int32_t id, qvD3D11SamplerState* sampler);
    // A handle with a buffer replaces or adds the record of that id (own reference); an empty one
    // removes the record and clears the bound effect's binding of id.
    void SetConstantBuffer(std::int32_t id, const Graphics::ConstantBuffer& handle);
    void ClearTextures();
    void ClearResources();
    void ClearSamplers();
    void ClearConstantBuffers();
    const BindingTable<Graphics::GpuResource>& GetTextures() const { return mTextures; }
    const BindingTable<Graphics::GpuResource>& GetResources() const { return mResources; }
    const BindingTable<qvD3D11SamplerState>& GetSamplers() const { return mSamplers; }
    const std::vector<MaterialConstantBuffer>& GetConstantBuffers() const { return mConstantBuffers; }
    Graphics::GpuResource* GetTexture(std::int32_t id) const;
    qvD3D11SamplerState* GetSampler(std::int32_t id) const;

    // ---- Constants ----
    // Sets a constant row from count (1..4) numbers read at the cursor, which moves past what was read;
    // see qv_MaterialConstants.cpp.
    void SetConstant(std::int32_t row, std::int32_t count, const char*& cursor);
    void SetConstantFromText(std::int32_t row, std::int32_t count, const char* text);
    // Typed writes of a material constant (row: its index in the parameter registry): nothing for row 0,
    // for a constant whose type is not of that width, for a buffer without a fixed size, or for a row that
    // reaches past its buffer. The buffer's entry is made (zero-filled) on its first write; the write
    // marks it changed.
    void SetConstantFloat(std::int32_t row, const float* value);
    void SetConstantFloat2(std::int32_t row, const float* value);
    void SetConstantFloat3(std::int32_t row, const float* value);
    void SetConstantFloat4(std::int32_t row, const float* value);

    // ---- Effect and per-frame upload ----
    // Stores the effect's name in lower case; another name than the bound effect's drops the effect
    // and every cached slot (null: none).
    void SetEffect(const char* effectName);
    // Every cached parameter slot back to unresolved.
    void ResetParameterSlots();
    // The passes of the technique for key; the empty pass list without an effect.
    std::pair<const Graphics::Pass*, const Graphics::Pass*> GetTechnique(const Graphics::TechniqueKey& key);
    // Writes every binding into the bound effect's arrays (resolving slots not cached yet).
    void BindToEffect();
    // Brings the GPU constant buffers up to date, once per frame identifier.
    void Update(const Graphics::ViewContext& context);
    void CreateConstantBuffers(Graphics::RenderDevice* device);
    void UploadMaterialData(const Graphics::ViewContext& context);
    void BindFrameResources(const Graphics::ViewContext& context);
    void UploadTextureTransforms(const Graphics::ViewContext& context, bool force);
    void UploadVirtualTexturing(const Graphics::ViewContext& context);
    const std::shared_ptr<Graphics::Effect>& GetEffect() const { return mEffect; }
    const Graphics::ConstantBuffer& GetMaterialDataBuffer() const { return mMaterialDataBuffer; }
    const Graphics::ConstantBuffer& GetTextureTransformBuffer() const { return mTextureTransformBuffer; }
    const Graphics::ConstantBuffer& GetVirtualTexturingBuffer() const { return mVirtualTexturingBuffer; }
    const MaterialSlotCache& GetFixedSlot(int which) const { return mFixedSlots[which]; }
    // The 112-byte material-data block of the current values.
    void BuildMaterialData(float out[kMaterialDataBytes / 4]) const;

    // ---- Fields (in the order of the GPU blocks and of copying) ----
    std::uint32_t mFlags = kMaterialFlag_Lit;
    float mDirectionAngle = 0.0f;
    float mDiffuseColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mEmissiveColour[3] = {};  // linear: given values raised to the power 2.2
    float mEmissiveFactor = 0.0f;
    float mSpecularColour[3] = {};
    float mSpecPower = 0.0f;
    float mMultiplier[3] = {1.0f, 1.0f, 1.0f};
    float mAlphaCutoff = 0.0f;
    // The eight floats of the block's last two rows: blend-UV, layer-1 and layer-2 UV slots (mBlendUVSlot,
    // mLayer1UVSlot, mLayer2UVSlot), one unnamed, the transmissive factor (mTransmissiveFactor) and three
    // unnamed; one array, indexed by kBlendUVSlot .. kTransmissiveFactor, so that the block copies whole.
    float mUVSlots[8] = {};
    float mBlendFactor = 1.0f;
    float mFalloff = 1.0f;
    float mUnitFactor = 1.0f;
    float mExtraFactor = 0.5f;
    std::uint32_t mSpareWord = 0;
    Material* mSourceKey = nullptr;  // a reference held (font material sets store their clone here)
    // The shared material this one was copied from for one user of its own (a vehicle's paint), or null
    // for a shared material. No reference is held: compare it, never follow it. Copies do not take it.
    const Material* mCloneSource = nullptr;
    std::uint32_t mState = 0;
    std::uint32_t mOldFormatValue = 0;
    std::uint32_t mSurfaceFlags = 0;
    std::int32_t mSubstance = 0;
    std::int32_t mSubstance2 = -1;
    std::int16_t mBatchSortKey = 0;
    // The order materials were made in: draws of different materials with one batch key are ordered by it,
    // so that a frame draws in the same order whatever addresses the heap handed out. Copies keep their own.
    std::uint32_t mCreationOrder = 0;
    std::uint16_t mPackedWord = 0;
    std::int32_t mEnvIdOverride = 0;
    std::uint32_t mRayFilter = 0;   // tested by ray casts that filter faces by material
    std::int32_t mTypeIndex = 0;    // into the material type table of the renderer
    std::int32_t mTableIndex = -1;  // written by the model writer while it lists a model's materials
    // The water contact type the dynamics bound to the material: bodies meeting its faces are in that
    // water. Null for none.
    const qvWaterType* mWaterType = nullptr;
    // A conveyor surface moves what rests on it at the speed its texture coordinates advance, mSpeedU and
    // mSpeedV texture units per second along u and v; with both 0 it does not move, switch or not. Read
    // by the game's conveyor accessories.
    std::uint8_t mConveyor = 0;
    float mSpeedU = 0.0f;
    float mSpeedV = 0.0f;
    std::string mFileName;          // the file the material was read from, when it was
    // One blend-mode byte per pass (the particle draws set them; 0 blends normally).
    std::vector<std::uint8_t> mPassBlendModes;
    // Where soft particles fade out, in world units from the geometry behind them.
    float mSoftParticleDistance = 0.0f;
    std::uint32_t mParticleConstants[kMaterialParticleConstantWords] = {};
    // Set after every write to the particle constants; the draw that uploads them clears it.
    std::uint8_t mParticleConstantsChanged = 0;
    // Four values a script hands to the material's shader each frame (a menu scene's shader value).
    float mShaderValue[4] = {};

    static constexpr int kBlendUVSlot = 0;
    static constexpr int kLayer1UVSlot = 1;
    static constexpr int kLayer2UVSlot = 2;
    static constexpr int kTransmissiveFactor = 4;

protected:
    // At the last release the material leaves the library and the content register.
    void OnRelease(std::int32_t newCount) override;

private:
    void Initialise(const char* name, std::uint32_t argb);
    void ReleaseBindings();
    void ClearEffectTexture(std::int32_t id);

    std::string mName;
    std::string mShortName;
    std::uint32_t mNameHash = 0;
    std::vector<MaterialLayer> mLayers;
    std::shared_ptr<Graphics::Effect> mEffect;
    std::string mEffectName;
    bool m_effectMissing = false;  // the effect was looked up and not found: not looked up again
    std::uint32_t mLightingTechniqueHash = 0;
    std::uint32_t mDeferredTechniqueHash = 0;
    Graphics::ConstantBuffer mMaterialDataBuffer;
    Graphics::ConstantBuffer mTextureTransformBuffer;
    Graphics::ConstantBuffer mVirtualTexturingBuffer;
    // Effect slots of the three fixed buffers: material data, texture transforms, virtual texturing.
    MaterialSlotCache mFixedSlots[3];
    std::uint32_t mLastUpdateFrame = 0;
    TexCoordSource mTextureAnimations[kMaterialTexCoordSlots];
    std::uint8_t mTextureAnimationUsed[kMaterialTexCoordSlots] = {};
    BindingTable<Graphics::GpuResource> mTextures;
    BindingTable<Graphics::GpuResource> mResources;
    BindingTable<qvD3D11SamplerState> mSamplers;
    std::vector<MaterialConstantBuffer> mConstantBuffers;  // sorted by id
    // The entry of a buffer id, made when there is none (null when the buffer has no fixed size or its
    // block cannot be had).
    MaterialConstantBuffer* FindOrAddConstantBuffer(std::int32_t id);
    void WriteTypedConstant(std::int32_t row, std::uint32_t bytes, const float* value);
};

}  // namespace QV

// One more reference: null for null, or when the material's count had already reached 0.
QV::Material* qv_Material_AddRef(QV::Material* material);
// Releases one reference: the material while references remain, null once it was the last.
QV::Material* qv_Material_Release(QV::Material* material);
// "QV_BLEND_MODE_NORMAL" ... ; "QV_BLEND_MODE_INVALID" for anything outside 0..10.
const char* qv_BlendMode_GetName(int mode);
// Reads 2, 3 or 4 floats; a component that cannot be read stays 1.0.
// The cursor moves past what was read.
void qv_ReadFloat2(const char*& cursor, float out[2]);
void qv_ReadFloat3(const char*& cursor, float out[3]);
void qv_ReadFloat4(const char*& cursor, float out[4]);

// The first material of the lump's hierarchy whose name or file name equals name, ignoring case; null
// when none does (or for a null lump or name).
QV::Material* qv_Lump_FindMaterialByName(QV::Lump* lump, const char* name);

// Half a texel of the image in the material's first texture layer (0.5 / its width), which keeps
// procedural texture coordinates off the image's edge rows; 1/512 for a null material, one without
// layers, a first layer without image, or an image whose width is not known yet.
float qv_Material_HalfTexel(const QV::Material* material);

// Sets the marked flag; 0, so that it serves as a callback of material walks.
int qv_Material_Mark(QV::Material* material);

// Installs the material reference operations the lump code uses for its material overrides (done by
// the first material made).
void qv_Material_InstallLumpHooks();
