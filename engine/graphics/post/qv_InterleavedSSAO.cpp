// Screen-space ambient occlusion at half resolution.
#include "engine/graphics/post/qv_InterleavedSSAO.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/device/qv_VertexLayoutRegistry.h"
#include "engine/graphics/render/qv_GBuffer.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV::Post {

namespace {

// Darkens creases from depth and normals, drawing into images half the viewport's size and handing
// the result to the renderer. Apply drives everything: it rebuilds the resources when the half
// size changes, uploads the constants, draws the occlusion and, with blur on, runs two more draws
// before publishing. The half rectangle doubles as the rebuild marker, which is why SetBlur zeroes
// it. CreateResources relies on that rectangle being set and on stale images having been released,
// since it makes only what is missing.
constexpr const char* kEffectName = "ssao";
// Matches the sixteen floats of ComputeGlobalConstants, as the 32 bytes below match the eight
// per-pass floats in Apply. Direct3D 11 wants constant buffer sizes in multiples of 16 bytes.
constexpr std::uint32_t kGlobalBytes = 64;
constexpr std::uint32_t kPerPassBytes = 32;
constexpr int kFinalFormat = 1;        // one 8-bit channel
constexpr std::uint32_t kFinalFlags = 0x4083;
constexpr int kBlurFormat = 29;        // two 16-bit float channels
constexpr std::uint32_t kBlurFlags = 0x83;
// The least sample radius used, which keeps the division by its square finite.
constexpr float kSmallest = 1.1920929e-7f;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr std::int32_t kPointFilter = 1;
constexpr std::int32_t kClampAddress = 3;
constexpr std::size_t kUniformValues = 1024;

// The sample table's source: 1024 values in 0.0013 .. 0.9988. The first four are the ones the passes
// depend on; the rest come from a fixed linear congruential sequence, so that the table never changes.
std::vector<float> UniformValues() {
    std::vector<float> values = {0.463937f, 0.340042f, 0.223035f, 0.468465f};
    std::uint32_t state = 0x2545F491u;
    while (values.size() < kUniformValues) {
        // Unsigned arithmetic wraps modulo 2^32, which the sequence needs, and makes the table the
        // same on every run.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so the quotient lies from 0 up to, but not
        // including, 1.
        const float unit = static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
        values.push_back(0.0013f + unit * (0.9988f - 0.0013f));
    }
    return values;
}

// Any missing link, be it the viewport, its camera lump, the lump's object or an object that is
// not a camera, gives null, which Apply accepts.
Camera* CameraOf(const Viewport* viewport) {
    Lump* lump = viewport ? viewport->GetCameraLump() : nullptr;
    LumpObject* object = lump ? lump->GetObject() : nullptr;
    return object ? object->AsCamera() : nullptr;
}

qvImage* MakeImage(std::int32_t width, std::int32_t height, int format, std::uint32_t flags, const char* name) {
    return qv_Image_Create(width, height, format, flags, name, nullptr);
}

}  // namespace

InterleavedSSAO::InterleavedSSAO() {
    const std::vector<float> values = UniformValues();
    m_samples.resize(kSampleCount);
    for (std::size_t i = 0; i < kSampleCount; ++i) {
        const float angle = values[(3 * i) % kUniformValues] * kTwoPi * 0.125f;
        m_samples[i] = qvV4{std::cos(angle), std::sin(angle), values[(3 * i + 1) % kUniformValues],
                            values[(3 * i + 2) % kUniformValues]};
    }
}

InterleavedSSAO::~InterleavedSSAO() {
    ReleaseImages();
    m_global.Release();
    m_perPass.Release();
    if (m_sampler) m_sampler->Release();
}

void InterleavedSSAO::SetBlur(bool on) {
    if (on == m_blur) return;
    m_blur = on;
    // A zero half size differs from that of any viewport Apply accepts, so the next Apply goes
    // through the rebuild. The images themselves stay until then.
    std::fill(std::begin(m_half), std::end(m_half), 0);
}

void InterleavedSSAO::ReleaseImages() {
    for (qvImage** image : {&m_final, &m_blur1, &m_blur2}) {
        // The pointer is nulled after its release because CreateResources makes an image only
        // where it finds null, and so that the destructor does not release it twice.
        if (*image) qv_Image_Release(*image);
        *image = nullptr;
    }
}

// Fills the array in the order the shader's global buffer is uploaded, so entries may not be moved
// on their own. Each division by a size or by the tangent has a zero case that yields 0 instead of
// infinity.
void InterleavedSSAO::ComputeGlobalConstants(std::uint32_t halfWidth, std::uint32_t halfHeight, float t, bool vertical,
                                             float out[16]) const {
    const float w = static_cast<float>(halfWidth);
    const float h = static_cast<float>(halfHeight);
    const float aspect = h != 0.0f ? w / h : 0.0f;
    const float radius = m_sampleOffset < kSmallest ? kSmallest : m_sampleOffset;
    out[0] = m_groups[0] ? 1.0f / static_cast<float>(m_groups[0]) : 0.0f;
    out[1] = m_groups[1] ? 1.0f / static_cast<float>(m_groups[1]) : 0.0f;
    out[2] = w != 0.0f ? 1.0f / w : 0.0f;
    out[3] = h != 0.0f ? 1.0f / h : 0.0f;
    // Two scale and offset pairs: as u goes from 0 to 1, u * out[4] + out[6] runs from -t * aspect
    // to t * aspect, while v * out[5] + out[7] runs from t down to -t. For 960 by 540 and t = 0.5
    // the four values are about 1.778, -1, -0.889 and 0.5.
    out[4] = 2.0f * t * aspect;
    out[5] = -2.0f * t;
    out[6] = -t * aspect;
    out[7] = t;
    // The radius in half-size pixels at unit depth, measured along the side the angle belongs to.
    // Radius 1, a vertical angle, height 540 and t = 0.5 give 1 * 0.5 * 540 / 0.5 = 540.
    out[8] = t != 0.0f ? radius * 0.5f * (vertical ? h : w) / t : 0.0f;
    out[9] = radius * radius;
    out[10] = -1.0f / (radius * radius);
    // Held within 0.0005 and 1, so the default bias of 0.0001 reaches the shader as 0.0005.
    out[11] = m_bias <= 0.0005f ? 0.0005f : (m_bias >= 1.0f ? 1.0f : m_bias);
    out[12] = m_scale;
    out[13] = m_powerExponent > 0.0f ? m_powerExponent : 0.0f;
    out[14] = m_bilateralSensitivity > 0.0f ? m_bilateralSensitivity : 0.0f;
    // Unused filler that completes the sixteenth float, so that the whole buffer is defined.
    out[15] = 0.0f;
}

// Each step tests for what is already there, so the effect, sampler and constant buffers outlive a
// change of size while the released images are made anew. The half size must be set beforehand,
// since the images take their dimensions from it.
int InterleavedSSAO::CreateResources() {
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (!use) return kQvSsaoFailed;
    if (!m_effect) {
        if (Graphics::LuaEffectContext* library = use->GetEffectLibrary()) library->GetEffect(m_effect, kEffectName);
    }
    if (!m_effect) return kQvSsaoFailed;
    Graphics::RenderDevice* device = use->GetRenderDevice();
    if (!device) return kQvSsaoFailed;
    if (!m_sampler) {
        Graphics::SamplerDesc desc;
        desc.addressU = desc.addressV = desc.addressW = kClampAddress;
        desc.minFilter = desc.magFilter = desc.mipFilter = kPointFilter;
        m_sampler = device->CreateSamplerState(desc);
    }
    if (!m_global.IsValid()) m_global = device->CreateConstantBuffer(kGlobalBytes);
    if (!m_perPass.IsValid()) m_perPass = device->CreateConstantBuffer(kPerPassBytes);
    if (!m_global.IsValid() || !m_perPass.IsValid()) return kQvSsaoFailed;
    if (!m_final) m_final = MakeImage(m_half[2], m_half[3], kFinalFormat, kFinalFlags, "Final SSAO");
    // The blur buffers exist only while blur is on; without it the occlusion is drawn straight
    // into the final image.
    if (m_blur) {
        if (!m_blur1) m_blur1 = MakeImage(m_half[2], m_half[3], kBlurFormat, kBlurFlags, "SSAO Blur buffer 1");
        if (!m_blur2) m_blur2 = MakeImage(m_half[2], m_half[3], kBlurFormat, kBlurFlags, "SSAO Blur buffer 2");
    }
    if (!m_final || (m_blur && (!m_blur1 || !m_blur2))) return kQvSsaoFailed;
    // Hands over the buffers' addresses, not their contents; Apply fills them through the command
    // processor for each frame.
    m_effect->SetConstantBuffer(qv_ShaderParam_GetConstantBufferId("GlobalConstantBuffer"), &m_global);
    m_effect->SetConstantBuffer(qv_ShaderParam_GetConstantBufferId("PerPassConstantBuffer"), &m_perPass);
    m_effect->SetSampler(qv_ShaderParam_GetId("PointClampSampler"), m_sampler);
    return 0;
}

// Binds the target, then draws one triangle for each pass of the technique. A pass that cannot be
// applied stops the draw, and Apply answers that with kQvSsaoFailed.
bool InterleavedSSAO::DrawTechnique(Graphics::CommandProcessor& processor, qvImage* target,
                                    const Graphics::TechniqueKey& key) {
    Graphics::GpuResource* targets[1] = {target};
    processor.SetRenderTargetImages(1, targets, nullptr, 0);
    const Graphics::Effect::PassRange passes = m_effect->GetTechnique(key);
    for (const Graphics::Pass* pass = passes.first; pass != passes.second; ++pass) {
        if (!Graphics::Pass::Apply(pass, processor, m_effect.get(), 0)) return false;
        processor.Draw(3, 0);
    }
    return true;
}

int InterleavedSSAO::Apply(Renderer* renderer, Viewport* viewport) {
    if (!renderer || !viewport) return kQvSsaoFailed;
    Graphics::CommandProcessor* processor = renderer->GetCommandProcessor();
    if (!processor) return kQvSsaoFailed;
    const std::int32_t width = static_cast<std::int32_t>(viewport->GetWidth());
    const std::int32_t height = static_cast<std::int32_t>(viewport->GetHeight());
    // 1. The resources follow the viewport's half size whenever either side changed.
    if (m_half[2] != width / 2 || m_half[3] != height / 2 || !m_final) {
        // A side of 1 pixel halves to 0. Leaving here comes before any member is changed, so the
        // earlier images and size stay in place.
        if (width / 2 == 0 || height / 2 == 0) return kQvSsaoFailed;  // no zero-sized images
        // A quarter of each side, rounded up so that a partial block counts: 1920 gives 480, and
        // 1922 gives 481. The constants use the reciprocals.
        m_groups[0] = static_cast<std::uint32_t>((width + 3) / 4);
        m_groups[1] = static_cast<std::uint32_t>((height + 3) / 4);
        m_half[0] = m_half[1] = 0;
        m_half[2] = width / 2;
        m_half[3] = height / 2;
        // Must precede CreateResources, which would otherwise keep the images of the old size.
        ReleaseImages();
        if (const int error = CreateResources()) return error;
    }
    qvGraphicsLockScope lock;
    // 2. The global constants for the viewport's camera.
    const Camera* camera = CameraOf(viewport);
    float constants[16];
    // Without a camera the tangent is 0, so the position scales and the projected radius come out
    // as 0 and the passes still run.
    ComputeGlobalConstants(static_cast<std::uint32_t>(m_half[2]), static_cast<std::uint32_t>(m_half[3]),
                           camera ? camera->GetFovTangent() : 0.0f, camera && camera->IsFovVertical(), constants);
    processor->UpdateBuffer(m_global, constants, sizeof constants);
    // 3-4. Topology, the half-size viewport, and what the passes read.
    processor->SetPrimitiveTopology(QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    processor->SetViewport(0.0f, 0.0f, static_cast<float>(m_half[2]), static_cast<float>(m_half[3]));
    Graphics::View* linear = renderer->GetLinearDepthView();
    // A missing linear depth view binds no image instead of leaving the one from an earlier frame
    // in the effect.
    m_effect->SetImage(qv_ShaderParam_GetId("depth_tx"), linear ? linear->GetTarget(0) : nullptr);
    m_effect->SetImage(qv_ShaderParam_GetId("normal_tx"), renderer->GetGBuffer().GetTarget(3));
    // 5. Occlusion: into the second blur buffer with blur on, else straight into the result.
    const qvV4& sample = m_samples[0];
    // Only the first of the 128 samples is used for this draw. The last four floats complete the
    // 32 bytes of the buffer.
    const float perPass[8] = {sample.x, sample.y, sample.z, sample.w, 0.5f, 0.5f, 0.0f, 0.0f};
    processor->UpdateBuffer(m_perPass, perPass, sizeof perPass);
    processor->SetInputLayout(0);
    Graphics::TechniqueKey occlusion = Graphics::MakeTechniqueKey("SeparableAO", 0);
    // Extends the key's hash by two option bytes in the FNV-1 manner, multiplying by the prime and
    // then XORing the byte: first 0, then 1 with blur on or 0 with it off. The order and number of
    // bytes are part of the key, so changing them selects a different technique.
    for (const std::uint8_t byte : {std::uint8_t{0}, static_cast<std::uint8_t>(m_blur ? 1 : 0)})
        occlusion.hash = occlusion.hash * 16777619u ^ byte;
    if (!DrawTechnique(*processor, m_blur ? m_blur2 : m_final, occlusion)) return kQvSsaoFailed;
    // 6. The separable blur, horizontal then vertical.
    if (m_blur) {
        processor->SetViewport(0.0f, 0.0f, static_cast<float>(m_half[2]), static_cast<float>(m_half[3]));
        const std::uint32_t source = qv_ShaderParam_GetId("blur_source");
        // The images take turns: the second blur buffer is read into the first, and the first into
        // the final image. No draw reads the image it writes, which Direct3D 11 does not allow.
        m_effect->SetImage(source, m_blur2);
        if (!DrawTechnique(*processor, m_blur1, Graphics::MakeTechniqueKey("BlurX", 0))) return kQvSsaoFailed;
        m_effect->SetImage(source, m_blur1);
        if (!DrawTechnique(*processor, m_final, Graphics::MakeTechniqueKey("BlurY", 0))) return kQvSsaoFailed;
    }
    // 7. The result for the view's lighting.
    renderer->SetAuxiliaryImage(m_final);
    return 0;
}

}  // namespace QV::Post
