// The material's binding tables, its effect binding and the per-frame upload of its GPU constants.
//
// Binding writes through slot caches: a table entry's cache holds the effect's parameter slot for its id
// (0xFFFF until the first bind after the effect was bound), so a warm bind is a straight walk that
// stores each object at its slot.
#include "engine/content/model/qv_Material.h"

#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_EffectLookup.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_ViewContext.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace QV {

namespace {

// Cached sampler states of the frame resources: linear, point mips, clamped (15) and point mips (1).
constexpr int kQvSamplerLinearClampMips = 15;
constexpr int kQvSamplerPointMips = 1;

// The virtual-texturing block: eight layers of atlas rectangles (two float4 arrays), the facts from
// float row 16 on, the layer word (3 bits per virtual texture) at byte 304.
constexpr int kQvVirtualLayers = 8;
// Three bits hold the layer numbers 0 to 7, so this width and the eight layers have to change
// together.
constexpr int kQvVirtualLayerBits = 3;
// A row is four floats, so row 16 starts at float 64 (byte 256), directly behind the 2 x 8
// rectangle rows.
constexpr int kQvVirtualFactsRow = 16;
// 304 / 4 is float 76, the first float of row 19, which leaves rows 16 to 18 for the facts.
constexpr int kQvVirtualLayerWordFloat = 304 / 4;

// The virtual-texture layer of a texture id, or -1 (none).
int VirtualLayerOf(std::int32_t id) {
    // Several ids share a layer: 19 and 20 both give 7, and 21 gives 0 just as id 0 does. In
    // UploadVirtualTexturing the table is walked in rising id order, so of two atlas textures on
    // one layer the higher id leaves its rectangle in the block.
    if (id < 0 || id > Graphics::kQvTexId_Last) return -1;
    if (id <= 5) return id;
    if (id <= 17) return -1;
    if (id == 18) return 6;
    if (id == 19 || id == 20) return 7;
    if (id == Graphics::kQvTexId_PageTable) return -1;
    return 0;  // 21, 22 and 24 to 40
}

// One of these bits is enough for BindFrameResources to bind the scaled render target and the
// environment table. kMaterialFlag_NoSortAlpha is not among them.
constexpr std::uint32_t kQvSeeThroughFlags =
    kMaterialFlag_PostSortAlpha | kMaterialFlag_PostPostSortAlpha | kMaterialFlag_Translucent;

// These overloads let the table templates serve both object types. A GPU resource is counted on
// the owner it names, so taking and giving back must both go through GetReferenceOwner or the
// counts of two objects would drift apart.
void AddRefObject(Graphics::GpuResource* object) { object->GetReferenceOwner()->AddRef(); }
void ReleaseObject(Graphics::GpuResource* object) { object->GetReferenceOwner()->Release(); }
void AddRefObject(qvD3D11SamplerState* object) { object->AddRef(); }
void ReleaseObject(qvD3D11SamplerState* object) { object->Release(); }

// Adds, replaces or removes the entry of one id, keeping entries and cache in step: a null object
// removes, anything else is stored with a reference of its own. The result is true only for a
// removal, which tells SetTexture, SetResource and SetSampler to clear the effect's binding too.
// Example: with ids 0, 4 and 9 present, a new id 5 goes in at position 2 of both vectors.
template <typename Object>
bool SetSlot(Material::BindingTable<Object>& table, std::int32_t id, Object* object) {
    auto at = std::lower_bound(table.entries.begin(), table.entries.end(), id,
                               [](const Material::Binding<Object>& entry, std::int32_t wanted) { return entry.id < wanted; });
    // Kept as a number because erasing or inserting in entries invalidates the iterator, while the
    // cache still has to be changed at the same position.
    const std::size_t index = static_cast<std::size_t>(at - table.entries.begin());
    const bool found = at != table.entries.end() && at->id == id;
    if (found) {
        // Setting the object already held changes no count, so callers may repeat a binding
        // without cost.
        if (object == at->object) return false;
        if (object) {
            // The new reference is taken before the old one is given back, so the new object
            // survives even if the old one was what kept it alive. The cached slot stays, since it
            // depends on the id and the effect, not on the object.
            AddRefObject(object);
            if (at->object) ReleaseObject(at->object);
            at->object = object;
            return false;
        }
        if (at->object) ReleaseObject(at->object);
        table.entries.erase(at);
        table.cache.erase(table.cache.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }
    if (!object) return false;
    AddRefObject(object);
    // The new entry starts unresolved and gets its effect slot at the next BindToEffect. The id is
    // repeated in the cache because the resource and sampler loops there look the slot up from the
    // cache alone.
    table.entries.insert(at, Material::Binding<Object>{id, object});
    table.cache.insert(table.cache.begin() + static_cast<std::ptrdiff_t>(index),
                       MaterialSlotCache{kMaterialNoSlot, static_cast<std::uint32_t>(id)});
    QV_ASSERT(table.entries.size() == table.cache.size());
    return false;
}

// Gives back the reference of each entry and empties both vectors. The bound effect is not told,
// unlike a removal through SetTexture, SetResource or SetSampler.
template <typename Object>
void ClearTable(Material::BindingTable<Object>& table) {
    for (auto& entry : table.entries)
        if (entry.object) ReleaseObject(entry.object);
    table.entries.clear();
    table.cache.clear();
}

// Binary search, which relies on the order SetSlot keeps. The pointer is borrowed: no reference is
// added, so it is good only while the table holds the object.
template <typename Object>
Object* FindObject(const Material::BindingTable<Object>& table, std::int32_t id) {
    auto at = std::lower_bound(table.entries.begin(), table.entries.end(), id,
                               [](const Material::Binding<Object>& entry, std::int32_t wanted) { return entry.id < wanted; });
    return at != table.entries.end() && at->id == id ? at->object : nullptr;
}

// The slot of a fixed buffer: cached, or looked up (searchFirst: without creating) and then created.
std::uint32_t ResolveFixedSlot(Graphics::Effect& effect, MaterialSlotCache& cache, bool searchFirst) {
    // With searchFirst, a slot the effect already has is used, and only a miss falls through to
    // the creating call below. Once cached, neither look-up runs until ResetParameterSlots.
    if (cache.slot == kMaterialNoSlot && searchFirst) cache.slot = effect.FindConstantBufferSlot(cache.id).index;
    if (cache.slot == kMaterialNoSlot) cache.slot = effect.GetConstantBufferSlot(cache.id).index;
    return cache.slot;
}

}  // namespace

// ---- Tables ---------------------------------------------------------------------------------------

bool Material::SetTextureSlot(std::int32_t id, Graphics::GpuResource* image) { return SetSlot(mTextures, id, image); }

bool Material::SetResourceSlot(std::int32_t id, Graphics::GpuResource* resource) {
    return SetSlot(mResources, id, resource);
}

bool Material::SetSamplerSlot(std::int32_t id, qvD3D11SamplerState* sampler) { return SetSlot(mSamplers, id, sampler); }

// Serves textures and resources alike, because both tables are bound as images of the effect.
void Material::ClearEffectTexture(std::int32_t id) {
    if (mEffect) mEffect->ClearImage(static_cast<std::uint32_t>(id));
}

// Only a removal reaches the effect at once. A new or replaced texture shows up there at the next
// BindToEffect.
void Material::SetTexture(std::int32_t id, Graphics::GpuResource* image) {
    if (SetTextureSlot(id, image)) ClearEffectTexture(id);
}

void Material::SetResource(std::int32_t id, Graphics::GpuResource* resource) {
    if (SetResourceSlot(id, resource)) ClearEffectTexture(id);
}

void Material::SetSampler(std::int32_t id, qvD3D11SamplerState* sampler) {
    if (SetSamplerSlot(id, sampler) && mEffect) mEffect->ClearSampler(static_cast<std::uint32_t>(id));
}

void Material::ClearTextures() { ClearTable(mTextures); }
void Material::ClearResources() { ClearTable(mResources); }
void Material::ClearSamplers() { ClearTable(mSamplers); }

void Material::ClearConstantBuffers() {
    // The references are given back by hand before the records go, as the counterpart of the
    // AddRef in SetConstantBuffer.
    for (MaterialConstantBuffer& record : mConstantBuffers) record.handle.Release();
    mConstantBuffers.clear();
}

Graphics::GpuResource* Material::GetTexture(std::int32_t id) const { return FindObject(mTextures, id); }

qvD3D11SamplerState* Material::GetSampler(std::int32_t id) const { return FindObject(mSamplers, id); }

void Material::SetConstantBuffer(std::int32_t id, const Graphics::ConstantBuffer& handle) {
    auto at = std::lower_bound(mConstantBuffers.begin(), mConstantBuffers.end(), id,
                               [](const MaterialConstantBuffer& record, std::int32_t wanted) { return record.id < wanted; });
    const bool found = at != mConstantBuffers.end() && at->id == id;
    if (handle.IsValid()) {
        // The reference is taken first so that setting the buffer the record already holds cannot
        // drop its count to zero in between.
        handle.AddRef();
        if (found) {
            at->handle.Release();
            // Only the handle is exchanged. The record's slot remains valid because its id is the
            // same, and its CPU copy is left as it was.
            at->handle = handle;
        } else {
            MaterialConstantBuffer record;
            record.id = id;
            record.handle = handle;
            mConstantBuffers.insert(at, std::move(record));
        }
        return;
    }
    if (found) {
        at->handle.Release();
        mConstantBuffers.erase(at);
    }
    // Reached for every empty handle, even when there was no record, so the call also clears a
    // binding of that id which did not come from this material.
    if (mEffect) mEffect->ClearConstantBuffer(static_cast<std::uint32_t>(id));
}

// ---- Effect ---------------------------------------------------------------------------------------

void Material::SetEffect(const char* effectName) {
    mEffectName = effectName ? effectName : "";
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // characters above 127 have where char is signed.
    for (char& c : mEffectName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Cleared even when the name is unchanged, so setting the same effect again allows one more
    // look-up after a failed one.
    m_effectMissing = false;
    if (mEffect && mEffect->GetName() != mEffectName) {
        // The cached slots are indexes into the old effect's arrays and mean nothing in another
        // effect, so they go together with it. The new effect is not fetched here but at the next
        // GetTechnique.
        ResetParameterSlots();
        mEffect.reset();
    }
}

// Only slots are reset. Ids and objects stay, which is all BindToEffect needs to resolve them
// again.
void Material::ResetParameterSlots() {
    for (MaterialSlotCache& cache : mTextures.cache) cache.slot = kMaterialNoSlot;
    for (MaterialSlotCache& cache : mResources.cache) cache.slot = kMaterialNoSlot;
    for (MaterialSlotCache& cache : mSamplers.cache) cache.slot = kMaterialNoSlot;
    for (MaterialConstantBuffer& record : mConstantBuffers) record.slot = kMaterialNoSlot;
    for (MaterialSlotCache& cache : mFixedSlots) cache.slot = kMaterialNoSlot;
}

// Finds the effect on first use, writes the material's bindings into it, then asks it for the
// passes. The binding comes with every call because other materials write to the same effect
// between two draws.
std::pair<const Graphics::Pass*, const Graphics::Pass*> Material::GetTechnique(const Graphics::TechniqueKey& key) {
    if (!mEffect && !mEffectName.empty() && !m_effectMissing) {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        // Without a graphics system the effect is not marked missing, so the look-up is tried
        // again at the next call.
        if (use) {
            mEffect = qv_Graphics_FindEffect(use.Get(), mEffectName.c_str());
            // A material is drawn every frame: an effect the content does not hold is reported once and the
            // material draws nothing from then on, until it is given another effect.
            if (!mEffect) {
                m_effectMissing = true;
                qv_LogChannel(kQvLogChannelMaterials, "Material %s: effect \"%s\" not found, the material is not drawn",
                              mName.c_str(), mEffectName.c_str());
            }
        }
    }
    if (!mEffect) return qv_Graphics_EmptyPassList();
    BindToEffect();
    return mEffect->GetTechnique(key);
}

void Material::BindToEffect() {
    if (!mEffect) return;
    Graphics::Effect& effect = *mEffect;
    for (std::size_t i = 0; i < mTextures.entries.size(); ++i) {
        MaterialSlotCache& cache = mTextures.cache[i];
        if (cache.slot == kMaterialNoSlot) {
            cache.id = static_cast<std::uint32_t>(mTextures.entries[i].id);
            // An existing slot is preferred; GetImageSlot is asked only when the search finds
            // none.
            cache.slot = effect.FindImageSlot(cache.id).index;
            if (cache.slot == kMaterialNoSlot) cache.slot = effect.GetImageSlot(cache.id).index;
        }
        Graphics::GpuResource* image = mTextures.entries[i].object;
        // What gets bound is the image's binding resource, which is another object when the image
        // lives inside an atlas. UploadVirtualTexturing relies on the same distinction.
        effect.SetImageAt(cache.slot, image ? image->GetBindingResource() : nullptr);
    }
    // The effect's images are shared by every material drawn with it: one without a diffuse map binds the
    // white default texture there, or it would draw with the map the material before it left.
    if (!FindObject(mTextures, Graphics::kQvTexId_DiffuseColour)) {
        // Only searched, never created: an effect without a diffuse slot needs no white texture.
        const std::uint32_t slot = effect.FindImageSlot(Graphics::kQvTexId_DiffuseColour).index;
        if (slot != Graphics::kQvEffectNoSlot) {
            qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
            Graphics::GpuResource* white = use ? use->GetDefaultTexture() : nullptr;
            effect.SetImageAt(slot, white ? white->GetBindingResource() : nullptr);
        }
    }
    for (std::size_t i = 0; i < mResources.entries.size(); ++i) {
        MaterialSlotCache& cache = mResources.cache[i];
        if (cache.slot == kMaterialNoSlot) cache.slot = effect.GetImageSlot(cache.id).index;
        // Resources use the same image-slot look-up as textures and are written after them. The
        // object itself is bound here, without going through GetBindingResource.
        effect.SetImageAt(cache.slot, mResources.entries[i].object);
    }
    for (std::size_t i = 0; i < mSamplers.entries.size(); ++i) {
        MaterialSlotCache& cache = mSamplers.cache[i];
        if (cache.slot == kMaterialNoSlot) cache.slot = effect.GetSamplerSlot(cache.id).index;
        effect.SetSamplerAt(cache.slot, mSamplers.entries[i].object);
    }
    for (MaterialConstantBuffer& record : mConstantBuffers) {
        if (record.slot == kMaterialNoSlot)
            record.slot = effect.GetConstantBufferSlot(static_cast<std::uint32_t>(record.id)).index;
        effect.SetConstantBufferAt(record.slot, &record.handle);
    }
    effect.SetConstantBufferAt(ResolveFixedSlot(effect, mFixedSlots[0], true), &mMaterialDataBuffer);
    effect.SetConstantBufferAt(ResolveFixedSlot(effect, mFixedSlots[1], false), &mTextureTransformBuffer);
    effect.SetConstantBufferAt(ResolveFixedSlot(effect, mFixedSlots[2], false), &mVirtualTexturingBuffer);
}

// ---- Per-frame upload ------------------------------------------------------------------------------

void Material::CreateConstantBuffers(Graphics::RenderDevice* device) {
    // Held for the whole exchange, so the three buffers are made and the old ones released under
    // one hold of the device lock.
    qvGraphicsLockScope lock;
    Graphics::ConstantBuffer* buffers[3] = {&mMaterialDataBuffer, &mTextureTransformBuffer, &mVirtualTexturingBuffer};
    const std::uint32_t sizes[3] = {kMaterialDataBytes, kMaterialTransformBytes, kMaterialVirtualBytes};
    for (int i = 0; i < 3; ++i) {
        Graphics::ConstantBuffer made = Graphics::CreateConstantBuffer(device, sizes[i]);
        buffers[i]->Release();
        *buffers[i] = made;
    }
    // The new virtual-texturing buffer has no contents yet, so its uploaded bit is cleared and the
    // next UploadVirtualTexturing fills it.
    mState = (mState & ~kMaterialState_VirtualUploaded) | kMaterialState_BuffersMade;
}

void Material::Update(const Graphics::ViewContext& context) {
    // A material drawn many times in a frame does the work below on the first call only. Values
    // changed after that reach the GPU with a later frame identifier.
    if (context.frameId == mLastUpdateFrame) return;
    mLastUpdateFrame = context.frameId;
    bool force = (mState & kMaterialState_AlwaysTransforms) != 0;
    if (!(mState & kMaterialState_BuffersMade)) {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        CreateConstantBuffers(use ? use->GetRenderDevice() : nullptr);
        // A fresh transform buffer must be written once even if nothing moves, since
        // UploadTextureTransforms otherwise uploads only when a transform changed.
        force = true;
    }
    for (MaterialConstantBuffer& record : mConstantBuffers) {
        if (!record.handle.IsValid()) {
            qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
            // Read before the handle is replaced: a record without a buffer still carries the size
            // it needs.
            const std::uint32_t size = record.handle.size;
            Graphics::ConstantBuffer made = Graphics::CreateConstantBuffer(use ? use->GetRenderDevice() : nullptr, size);
            record.handle.Release();
            record.handle = made;
            // The flag is set on the new handle so that the test below sends the CPU copy in this
            // same pass.
            if (!record.data.empty()) record.handle.flags |= Graphics::kQvConstantBufferChanged;
        }
        if ((record.handle.flags & Graphics::kQvConstantBufferChanged) && context.commandProcessor) {
            context.commandProcessor->UpdateBuffer(record.handle, record.data.data(),
                                                   static_cast<std::uint32_t>(record.data.size()));
            // Cleared only after an upload. Without a command processor the flag stays, and the
            // data goes out in a later frame.
            record.handle.flags &= ~Graphics::kQvConstantBufferChanged;
        }
    }
    UploadVirtualTexturing(context);
    UploadMaterialData(context);
    UploadTextureTransforms(context, force);
}

// Lays the values out as seven rows of four floats, 28 floats or 112 bytes. The order is the
// shaders' layout: mAlphaCutoff is float 15, and the transmissive factor, mUVSlots[4], is float
// 24. A field moved here has to move in the shaders as well.
void Material::BuildMaterialData(float out[kMaterialDataBytes / 4]) const {
    const float block[kMaterialDataBytes / 4] = {
        mDiffuseColour[0],  mDiffuseColour[1],  mDiffuseColour[2],  mDiffuseColour[3],
        mSpecularColour[0], mSpecularColour[1], mSpecularColour[2], mSpecPower,
        mEmissiveColour[0], mEmissiveColour[1], mEmissiveColour[2], mEmissiveFactor,
        mMultiplier[0],     mMultiplier[1],     mMultiplier[2],     mAlphaCutoff,
        mBlendFactor,       mFalloff,           mUnitFactor,        mExtraFactor,
        mUVSlots[0],        mUVSlots[1],        mUVSlots[2],        mUVSlots[3],
        mUVSlots[4],        mUVSlots[5],        mUVSlots[6],        mUVSlots[7],
    };
    // The size is taken from block because out, though written as an array, is a pointer, and its
    // sizeof would be that of a pointer.
    std::memcpy(out, block, sizeof(block));
}

void Material::UploadMaterialData(const Graphics::ViewContext& context) {
    if (mState & kMaterialState_DataUploaded) return;
    float block[kMaterialDataBytes / 4];
    BuildMaterialData(block);
    if (context.commandProcessor) context.commandProcessor->UpdateBuffer(mMaterialDataBuffer, block, kMaterialDataBytes);
    mState |= kMaterialState_DataUploaded;
    // The frame resources are bound only on this path, so MarkConstantsChanged is also what makes
    // the material take up the context's current targets.
    BindFrameResources(context);
}

// Puts the view's targets into the material's own tables, which then hold references on them. A
// null target removes its entry and clears the effect's binding at once, while an added one
// reaches the effect only with the next BindToEffect.
void Material::BindFrameResources(const Graphics::ViewContext& context) {
    if (mFlags & kQvSeeThroughFlags) {
        SetResource(Graphics::kQvTexId_ScaledRT, context.scaledRenderTarget);
        SetSampler(Graphics::kQvSamplerId_Env, qv_GetCachedSamplerState(kQvSamplerLinearClampMips));
        SetResource(Graphics::kQvTexId_EnvBrdf, context.environmentBrdf);
    }
    // A projected decal finds the surface under each of its pixels from the view's depth.
    if (mFlags & kMaterialFlag_Bucket1000000) SetResource(Graphics::kQvTexId_LinearDepth, context.linearDepth);
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    // The page table belongs to virtual texturing, which registers with the graphics system; until then
    // there is none to bind.
    SetResource(Graphics::kQvTexId_PageTable, use ? qv_Graphics_GetPageTableResource(use.Get()) : nullptr);
    SetSampler(Graphics::kQvSamplerId_PageTable, qv_GetCachedSamplerState(kQvSamplerPointMips));
}

void Material::UploadTextureTransforms(const Graphics::ViewContext& context, bool force) {
    if (qv_AreTexCoordTransformsSuppressed()) return;
    // Rows (a, c, e, 0) and (b, d, f, 0) of each slot's 2x3 transform; identity for unused slots.
    float block[kMaterialTransformBytes / 4] = {};
    bool changed = false;
    // Layers beyond the fourth have no slot in the block, and slots without a layer can still be
    // animated.
    for (int slot = 0; slot < kMaterialTexCoordSlots; ++slot) {
        float t[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        // The slot's explicit matrix (its layer's, which the game moves) wins over every animation.
        const float* explicitMatrix =
            slot < static_cast<int>(mLayers.size()) ? mLayers[static_cast<std::size_t>(slot)].transform.get() : nullptr;
        if (explicitMatrix) {
            std::copy(explicitMatrix, explicitMatrix + 6, t);
            // An explicit matrix always counts as changed, because nothing records whether the
            // game moved it; such a material uploads its transforms each frame.
            changed = true;
        } else if (mTextureAnimationUsed[slot]) {
            // The |= evaluates the animation even when an earlier slot already set changed. That
            // matters because the block is uploaded whole, so every slot needs its current values.
            changed |= qv_Graphics_EvaluateTexCoordSource(&mTextureAnimations[slot], t);
        }
        // Eight floats, or 32 bytes, per slot. A transform {2, 0, 0, 3, 0.5, 0.25} becomes the
        // rows (2, 0, 0.5, 0) and (0, 3, 0.25, 0), so each row gives one output coordinate from u,
        // v and 1.
        float* rows = block + slot * 8;
        rows[0] = t[0];
        rows[1] = t[2];
        rows[2] = t[4];
        rows[4] = t[1];
        rows[5] = t[3];
        rows[6] = t[5];
    }
    if ((force || changed) && context.commandProcessor)
        context.commandProcessor->UpdateBuffer(mTextureTransformBuffer, block, kMaterialTransformBytes);
}

void Material::UploadVirtualTexturing(const Graphics::ViewContext& context) {
    // The block is built once and then kept until CreateConstantBuffers or other code clears the
    // bit.
    if (mState & kMaterialState_VirtualUploaded) return;
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    qvVirtualTexturingFacts facts;
    qv_Graphics_GetVirtualTexturingFacts(use ? use.Get() : nullptr, &facts);

    // Rows 0-7: first halves of the layers' atlas rectangles; rows 8-15: second halves; (0, 0, 1, 1)
    // by default. Then the system's facts, the page table's, the count and the layer word.
    float block[kMaterialVirtualBytes / 4] = {};
    // Sixteen rows, covering both rectangle arrays, so layers without an atlas texture keep the
    // full (0, 0, 1, 1) range.
    for (int row = 0; row < 2 * kQvVirtualLayers; ++row) {
        block[row * 4 + 2] = 1.0f;
        block[row * 4 + 3] = 1.0f;
    }
    std::uint32_t layerWord = 0;
    int shift = 0;
    int counted = 0;
    int largestShift = 0;
    for (const Binding<Graphics::GpuResource>& entry : mTextures.entries) {
        Graphics::GpuResource* image = entry.object;
        const float* rectangle = image ? image->GetAtlasRectangle() : nullptr;
        // Textures outside the atlas have no rectangle and take no part in the count, the layer
        // word or the halvings.
        if (!rectangle) continue;
        const int layer = VirtualLayerOf(entry.id);
        const bool insideParent = image->GetBindingResource() != image;
        if (!insideParent || layer < 0) {
            const char* imageName = image->GetResourceName();
            qv_Log("Texture %s used in material %s is inside the virtual texture table, but on a material that don't "
                   "allow VT.",
                   imageName ? imageName : "", mName.c_str());
            continue;
        }
        // The layers are packed in table order, the first in the lowest bits. Textures with ids 0,
        // 2 and 18 have layers 0, 2 and 6 and give 0 + (2 << 3) + (6 << 6) = 400. The test avoids
        // shifting a 32-bit value by 32 or more, which is undefined; the twelfth texture would
        // shift by 33.
        if (shift < 32) layerWord |= static_cast<std::uint32_t>(layer) << shift;
        shift += kQvVirtualLayerBits;
        // The rectangle is eight floats, split over the two arrays: for layer 6 the first four go
        // to floats 24 to 27, the other four to floats 56 to 59.
        std::memcpy(&block[layer * 4], rectangle, 4 * sizeof(float));
        std::memcpy(&block[(kQvVirtualLayers + layer) * 4], rectangle + 4, 4 * sizeof(float));
        ++counted;
        // The sides compare as the 16-bit values images store.
        int size = std::max(static_cast<std::int16_t>(image->GetImageWidth()),
                            static_cast<std::int16_t>(image->GetImageHeight()));
        int halvings = 0;
        // Counts how often the longer side must be halved to come down to facts.sizeValue, up to
        // facts.mipCount. For a 2048 x 1024 image and a sizeValue of 256 that is 3, or 2 if
        // mipCount is 2.
        while (size > facts.sizeValue && halvings < facts.mipCount) {
            size >>= 1;
            ++halvings;
        }
        // One value serves the whole material, so the largest image decides it.
        largestShift = std::max(largestShift, halvings);
    }
    // Without any atlas texture the facts stay zero. The count in facts0[9] is what tells that
    // case from a single texture on layer 0, as the layer word is 0 in both.
    if (counted > 0) {
        float* facts0 = &block[kQvVirtualFactsRow * 4];
        facts0[0] = static_cast<float>(facts.sizeValue);
        facts0[1] = static_cast<float>(facts.sizeValue);
        facts0[2] = static_cast<float>(facts.dimensions[0]);
        facts0[3] = static_cast<float>(facts.dimensions[1]);
        Graphics::GpuResource* pageTable = facts.pageTableImage;
        // The page table must be loaded before its size means anything.
        if (pageTable && !pageTable->IsReadyForUse()) pageTable->WaitUntilReadyForUse();
        facts0[4] = pageTable ? static_cast<float>(pageTable->GetImageWidth()) : 0.0f;
        facts0[5] = pageTable ? static_cast<float>(pageTable->GetImageHeight()) : 0.0f;
        facts0[6] = static_cast<float>(largestShift);
        facts0[8] = facts.parameter;
        facts0[9] = static_cast<float>(counted);
    }
    // Copied bit for bit; an assignment would convert the integer to a float value and lose the
    // 3-bit fields.
    std::memcpy(&block[kQvVirtualLayerWordFloat], &layerWord, sizeof(layerWord));
    if (context.commandProcessor)
        context.commandProcessor->UpdateBuffer(mVirtualTexturingBuffer, block, kMaterialVirtualBytes);
    mState |= kMaterialState_VirtualUploaded;
}

}  // namespace QV
