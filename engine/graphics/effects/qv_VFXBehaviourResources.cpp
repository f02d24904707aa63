/*
 * Keeps one material per effect component and writes the component's texture and animation values
 * into it. LoadMaterial installs either a private copy of the named material or a generated one,
 * then the Apply methods write the constants into whichever was installed. LoadImage resolves the
 * named image, or a stand-by texture, and BindImage puts it with a sampler into the current
 * material. Bindings belong to that material, so an image bound before LoadMaterial replaces it
 * does not carry over. The other methods dereference the material without a check, relying on the
 * constructor having installed one.
 */
#include "engine/graphics/effects/qv_VFXBehaviourResources.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/system/diag/qv_Log.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <cmath>

namespace {

constexpr const char* kGeneratedMaterialName = "VFX_Generated";
constexpr const char* kParticleEffect = "particles";
constexpr std::uint32_t kGeneratedMaterialFlags =
    QV::kMaterialFlag_Class40000000 | QV::kMaterialFlag_Particle | QV::kMaterialFlag_DoubleSided;

// A frame count truncated toward zero into one byte; values outside 0..255 (and NaN) are clamped first,
// since converting them straight to a byte is undefined.
std::uint32_t FrameByte(float value) {
    // Negated so that NaN, which fails every comparison, returns 0 here instead of reaching the
    // cast.
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<std::uint32_t>(value);
}

// Replaces one byte of the word and keeps the other three: byte 1 with value 8 turns 0x05040000
// into 0x05040800. The byte index must be 0 to 3, since a shift of 32 or more is undefined.
std::uint32_t WithByte(std::uint32_t word, int byte, std::uint32_t value) {
    const int shift = byte * 8;
    return (word & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
}

}  // namespace

QV::Material* qv_VFX_CreateGeneratedMaterial(int blendMode) {
    auto* material = new QV::Material(kGeneratedMaterialName);
    material->SetPassCount(1);
    material->mPassBlendModes[0] = static_cast<std::uint8_t>(blendMode);
    material->SetEffect(kParticleEffect);
    material->mFlags = kGeneratedMaterialFlags;
    return material;
}

namespace QV {

// The material name is still empty here, so this takes the generated path.
VFXBehaviourResources::VFXBehaviourResources() { LoadMaterial(); }

VFXBehaviourResources::~VFXBehaviourResources() {
    if (m_material) qv_Material_Release(m_material);
}

// Does nothing when a generated material is already in use; blendMode is read only when a new one
// is made.
void VFXBehaviourResources::UseGenerated() {
    if (m_material && m_generated) return;
    if (m_material) qv_Material_Release(m_material);
    m_material = qv_VFX_CreateGeneratedMaterial(blendMode);
    m_generated = true;
    // The particle techniques sample the image slot: without an image it holds what keeps their colour.
    if (Graphics::GpuResource* plain = image.empty() ? NoImageTexture() : nullptr) BindImage(plain);
}

// Returns a borrowed pointer; a caller that keeps it must add its own reference. The inner block
// ends the graphics system's use bracket before the renderer is asked.
Graphics::GpuResource* VFXBehaviourResources::NoImageTexture() {
    {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        if (use && use->GetDefaultTexture()) return use->GetDefaultTexture();
    }
    Renderer* renderer = qv_GetRenderer();
    return renderer ? renderer->GetWhiteImage() : nullptr;
}

void VFXBehaviourResources::LoadMaterial() {
    bool loaded = false;
    if (!material.empty()) {
        LumpContext context;
        context.vfxSetting = qv_VFX_GetLoadSetting();
        if (Material* found = qv_Material_Load(material.c_str(), nullptr, 0, &context)) {
            // The clone is taken while the loaded material's reference is still held, and the old
            // material goes only once its replacement exists.
            Material* copy = Material::Clone(found, material.c_str());
            qv_Material_Release(found);
            if (m_material) qv_Material_Release(m_material);
            m_material = copy;
            m_generated = false;
            loaded = true;
        } else {
            qv_Log("VFX: failed to load material '%s'", material.c_str());
        }
    }
    // A failed load leaves the previous material in place until here, where UseGenerated swaps out
    // a named copy.
    if (!loaded) UseGenerated();
    ApplyUVScrolling();
    ApplyFlipBook();
    ApplyTextureFlags();
}

void VFXBehaviourResources::LoadImage() {
    qvImage* loaded = nullptr;
    // Only a successful plain load updates lastLoadedImage, so a name that failed is tried the
    // plain way again.
    if (image == lastLoadedImage) {
        // The image that loaded last time is asked for afresh rather than shared.
        ImageContext fresh(kQvImageLoad_Fresh);
        fresh.vfxSetting = qv_VFX_GetLoadSetting();
        loaded = qv_Image_Load(image.c_str(), &fresh);
    } else {
        ImageContext plain;
        plain.vfxSetting = qv_VFX_GetLoadSetting();
        loaded = qv_Image_Load(image.c_str(), &plain);
        if (loaded) lastLoadedImage = image;
    }

    Graphics::GpuResource* texture = loaded;
    if (!loaded) {
        qv_Log("VFX: failed to load image '%s'", image.c_str());
        texture = NoImageTexture();
        // The borrowed fallback gets a reference for the duration of the bind, balanced by the
        // Release below.
        if (texture) texture->GetReferenceOwner()->AddRef();
    }
    BindImage(texture);

    // The material holds its own reference now.
    if (loaded) {
        qv_Image_Release(loaded);
    } else if (texture) {
        texture->GetReferenceOwner()->Release();
    }
}

void VFXBehaviourResources::BindImage(Graphics::GpuResource* texture) {
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    Graphics::SamplerDesc desc;
    qv_SamplerDesc_SetDefaults(&desc);
    Graphics::RenderDevice* device = use ? use->GetRenderDevice() : nullptr;
    qvD3D11SamplerState* sampler = device ? device->CreateSamplerState(desc) : nullptr;
    const std::shared_ptr<Graphics::Effect>& effect = m_material->GetEffect();
    // The slot call stands left of the && so that it runs even when the material has no effect.
    if (m_material->SetSamplerSlot(kVFXSamplerSlot, sampler) && effect) effect->ClearSampler(kVFXSamplerSlot);
    if (sampler) sampler->Release();

    if (m_material->SetTextureSlot(kVFXImageSlot, texture) && effect) effect->ClearImage(kVFXImageSlot);
    m_material->mState &= ~kMaterialState_VirtualUploaded;
}

void VFXBehaviourResources::ApplyUVScrolling() {
    m_material->SetParticleConstant(kVFXConstantUvScrollX, uvScrolling.x);
    m_material->SetParticleConstant(kVFXConstantUvScrollY, uvScrolling.y);
}

void VFXBehaviourResources::ApplyFlipBook() {
    std::uint32_t packed = m_material->GetParticleConstant(kVFXConstantFlipBookPacked);
    // The first write also updates the local word, so the second builds on it: 8 columns and 4
    // rows give 0x00040800, with bytes 0 and 3 untouched.
    m_material->SetParticleConstant(kVFXConstantFlipBookPacked, packed = WithByte(packed, 1, FrameByte(flipBook.x)));
    m_material->SetParticleConstant(kVFXConstantFlipBookPacked, WithByte(packed, 2, FrameByte(flipBook.y)));
    m_material->SetParticleConstant(kVFXConstantFlipBookRate, flipBook.z);
}

void VFXBehaviourResources::ApplyTextureFlags() {
    const std::uint32_t packed = m_material->GetParticleConstant(kVFXConstantFlipBookPacked);
    // Only the low byte of textureFlags survives: 0x5 turns 0x00040800 into 0x05040800.
    m_material->SetParticleConstant(kVFXConstantFlipBookPacked, WithByte(packed, 3, textureFlags));
}

void VFXBehaviourResources::SetMaterialFlag(std::uint32_t flag, bool on) { m_material->SetFlag(flag, on); }

void VFXBehaviourResources::SetSoftParticles(bool on) {
    m_material->SetFlag(kMaterialFlag_SoftParticles, on);
    // The distance is copied when switching off as well.
    m_material->mSoftParticleDistance = softParticleDistance;
    m_material->MarkConstantsChanged();
    ApplyTextureFlags();
}

}  // namespace QV
