// Morphological anti-aliasing: resources, lookup tables and the three passes.
#include "engine/graphics/post/qv_Smaa.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV {

namespace {

// Smooths jagged edges in a finished image with three full-screen draws of one effect, each
// reading what an earlier one wrote. The constructor builds the parts that do not depend on the
// screen size (quad buffer, lookup tables, rasterizer state, constant buffer) and then calls
// Resize for the screen images. Resize ends by binding images to the effect, which leaves Run to
// set the input, the samplers and the viewport block. Without the effect, Run hands its input
// back.
constexpr const char* kEffectName = "smaa";
constexpr std::uint32_t kScreenFlags = 0x86;
constexpr std::uint32_t kTableFlags = 7;
constexpr int kAreaFormat = QV_IMAGE_R8G8_UNORM;
constexpr int kLinearWrapNoMips = 8;
constexpr int kPointWrapNoMips = 0;
constexpr std::int32_t kPatterns = 5;
constexpr std::int32_t kDistances = 16;
// 80 is half of kAreaWidth, and kSubsampleRows blocks of 80 rows make 560, which is kAreaHeight; a
// change to one of these counts has to be matched there.
constexpr std::int32_t kOrthogonalSide = kPatterns * kDistances;  // 80
constexpr std::int32_t kSubsampleRows = 7;
// The heights at which a line leaves a crossing of each kind, and the sub-sample offsets of the rows.
constexpr float kCrossingHeight[kPatterns] = {0.0f, -0.5f, 0.5f, -0.5f, 0.5f};
constexpr float kSubsampleOffset[kSubsampleRows] = {0.0f, -0.25f, 0.25f, -0.125f, 0.125f, -0.375f, 0.375f};

// Each float takes the next four bytes: four values at offset 528 fill bytes 528 to 543. The bound
// is checked once, before the first write.
void PutFloats(std::uint8_t* block, std::size_t offset, std::initializer_list<float> values) {
    QV_ASSERT_MSG(block && offset + values.size() * sizeof(float) <= SmaaResources::kBlockBytes, "values inside the viewport block");
    for (const float value : values) {
        std::memcpy(block + offset, &value, sizeof value);
        offset += sizeof value;
    }
}

// The description points into the caller's vector, which the constructor passes as a temporary
// that lives until this call has returned.
qvImage* MakeTable(const std::vector<std::uint8_t>& pixels, std::int32_t width, std::int32_t height, int format,
                   const char* name) {
    qvTextureDesc desc;
    qv_TextureDesc_Init(&desc);
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.flags = kTableFlags;
    desc.name = name;
    desc.initialPixels = pixels.data();
    return qv_Image_CreateFromDesc(&desc, nullptr);
}

// Takes the pointer by reference so that it can null it; a later Resize or the destructor then
// does not release the same image twice.
void Release(qvImage*& image) {
    if (image) qv_Image_Release(image);
    image = nullptr;
}

}  // namespace

std::vector<std::uint8_t> SmaaResources::MakeAreaTable() {
    // Starting from zero keeps the right 80 columns at 0, and in the left half the one channel of
    // each texel that the loop does not write.
    std::vector<std::uint8_t> table(static_cast<std::size_t>(kAreaWidth) * kAreaHeight * 2, 0);
    for (std::int32_t row = 0; row < kSubsampleRows; ++row)
        for (std::int32_t y = 0; y < kOrthogonalSide; ++y)
            for (std::int32_t x = 0; x < kOrthogonalSide; ++x) {
                // Each axis packs a crossing kind and a distance: y = 37 gives left = 37 / 16 = 2
                // and d1 = 37 % 16 = 5.
                const std::int32_t left = y / kDistances, right = x / kDistances;
                const float d1 = static_cast<float>(y % kDistances), d2 = static_cast<float>(x % kDistances);
                // The pixel itself adds 1, so the length is at least 1 and the division below
                // cannot meet zero.
                const float length = d1 + d2 + 1.0f;
                const float hl = kCrossingHeight[left], hr = kCrossingHeight[right];
                // The mean height of the joining line over the pixel after d1, shifted by the sub-sample.
                float area = hl + (hr - hl) * (d1 + 0.5f) / length;
                // Skipping the offset here keeps such texels at 0 in all seven sub-sample rows.
                // The exact comparison works because the heights come straight from the constant
                // table.
                if (hl == 0.0f && hr == 0.0f) area = 0.0f;  // no crossing on either side: no line
                else area += kSubsampleOffset[row] * 0.5f;
                // Stores the magnitude, as the sign goes into the choice of channel. For row 0, y
                // = 16, x = 0: hl = -0.5, hr = 0 and length = 1, so area = -0.25 and the byte is
                // round(63.75) = 64.
                const auto scaled = static_cast<std::uint8_t>(std::min(255.0f, std::round(std::fabs(area) * 255.0f)));
                const std::size_t at = (static_cast<std::size_t>(row * kOrthogonalSide + y) * kAreaWidth + static_cast<std::size_t>(x)) * 2;
                // Zero and positive areas go to the first channel, negative ones to the second.
                // The texel at y = 16, x = 0 starts at byte 16 * 160 * 2 = 5120, so its -0.25
                // lands in byte 5121.
                table[at + (area >= 0.0f ? 0 : 1)] = scaled;
            }
    return table;
}

// Adds one for the upper half of each axis, split at x = 33 and y = 16: (40, 20) gives 2, (40, 3)
// gives 1 and (5, 3) gives 0.
std::vector<std::uint8_t> SmaaResources::MakeSearchTable() {
    std::vector<std::uint8_t> table(static_cast<std::size_t>(kSearchWidth) * kSearchHeight, 0);
    for (std::int32_t y = 0; y < kSearchHeight; ++y)
        for (std::int32_t x = 0; x < kSearchWidth; ++x)
            table[static_cast<std::size_t>(y * kSearchWidth + x)] =
                static_cast<std::uint8_t>((x >= kSearchWidth / 2 ? 1 : 0) + (y >= kSearchHeight / 2 ? 1 : 0));
    return table;
}

// Resize has to come last: it uploads into m_quad and binds the two tables to m_effect, so these
// must exist by then. If the system or its effect library is not there, m_effect stays empty and
// the rest is still built.
SmaaResources::SmaaResources(Graphics::RenderDevice& device, std::uint32_t width, std::uint32_t height) : m_device(device) {
    m_quad = device.CreateVertexBuffer(kQuadStride, 4, kQuadFormat, "full_screen_quad_buffer");
    {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        if (Graphics::LuaEffectContext* library = use ? use->GetEffectLibrary() : nullptr)
            library->GetEffect(m_effect, kEffectName);
    }
    m_area = MakeTable(MakeAreaTable(), kAreaWidth, kAreaHeight, kAreaFormat, "area_texture");
    m_search = MakeTable(MakeSearchTable(), kSearchWidth, kSearchHeight, QV_IMAGE_R8_UNORM, "search_texture");
    qvD3D11RasterizerDesc raster{};
    raster.FillMode = QVD3D11_FILL_SOLID;
    raster.CullMode = QVD3D11_CULL_NONE;
    raster.DepthClipEnable = true;
    // With the scissor test on, the rectangle that YebisPostProcessSystem::Render sets before Run
    // can bound the passes.
    raster.ScissorEnable = true;
    m_rasterizer = device.CreateRasterizerState(raster);
    m_block = device.CreateConstantBuffer(kBlockBytes);
    Resize(width, height);
}

// Holds the graphic system in use until the last release. The quad goes back through m_device, a
// plain reference, so the device must outlive this object.
SmaaResources::~SmaaResources() {
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    ReleaseScreenImages();
    Release(m_area);
    Release(m_search);
    if (m_rasterizer) m_rasterizer->Release();
    m_device.ReleaseBuffer(m_quad);
    m_block.Release();
}

void SmaaResources::ReleaseScreenImages() {
    Release(m_edges);
    Release(m_blend);
    Release(m_output);
}

// Pointers fetched earlier through GetOutput, GetEdges or GetBlend are out of date after this
// call, since the old images are released before the new ones are made.
void SmaaResources::Resize(std::uint32_t width, std::uint32_t height) {
    // (x, y, z, u, v) of the strip's four corners.
    const float quad[20] = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, -1, 0, 1, 1, 1, 1, 0, 1, 0};
    if (!m_quad.IsEmpty()) {
        if (qvD3D11DeviceContext* context = m_device.GetImmediateContext()) {
            qvGraphicsLockScope lock;
            // For a buffer the box counts bytes, with the right end excluded: at offset 256 the 80
            // bytes of the quad fill 256 to 335. Starting at the offset spares whatever else
            // shares the pooled buffer.
            const qvD3D11Box box{m_quad.offset, 0, 0, m_quad.offset + static_cast<std::uint32_t>(sizeof quad), 1, 1};
            context->UpdateSubresource(m_quad.buffer, 0, &box, quad, 0, 0);
        }
    }
    ReleaseScreenImages();
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    m_output = qv_Image_Create(w, h, QV_IMAGE_A16B16G16R16F, kScreenFlags, "SM_AA HDR texture", nullptr);
    m_edges = qv_Image_Create(w, h, QV_IMAGE_A8R8G8B8, kScreenFlags, "SM_AA Edge texture", nullptr);
    m_blend = qv_Image_Create(w, h, QV_IMAGE_A8R8G8B8, kScreenFlags, "SM_AA Blend texture", nullptr);
    // The effect still refers to the released edge and blend images until this binds the new ones.
    BindEffect();
}

// The input image is not among these, because it can differ from run to run; Run sets it as
// colorTex.
void SmaaResources::BindEffect() {
    if (!m_effect) return;
    m_effect->SetImage(qv_ShaderParam_GetId("areaTex"), m_area);
    m_effect->SetImage(qv_ShaderParam_GetId("searchTex"), m_search);
    m_effect->SetImage(qv_ShaderParam_GetId("edgesTex"), m_edges);
    m_effect->SetImage(qv_ShaderParam_GetId("blendTex"), m_blend);
}

void SmaaResources::FillViewportBlock(const std::int32_t v[4], std::uint32_t imageWidth, std::uint32_t imageHeight,
                                      std::uint8_t* block) {
    QV_ASSERT_MSG(v && block, "a viewport and a block to fill");
    std::memset(block, 0, kBlockBytes);
    const float x = static_cast<float>(v[0]), y = static_cast<float>(v[1]);
    const float w = static_cast<float>(v[2]), h = static_cast<float>(v[3]);
    // A size of 0, which Run passes when it has no input, becomes 1 so that the divisions below
    // stay finite.
    const float iw = imageWidth ? static_cast<float>(imageWidth) : 1.0f;
    const float ih = imageHeight ? static_cast<float>(imageHeight) : 1.0f;
    PutFloats(block, 480, {w, h, x, y});
    PutFloats(block, 496, {1.0f / iw, 1.0f / ih, 0.0f, 0.0f});
    // The viewport as fractions of the image: 960 x 540 at (480, 270) in a 1920 x 1080 image gives
    // 0.5, 0.5, 0.25, 0.25.
    PutFloats(block, 512, {w / iw, h / ih, x / iw, y / ih});
    PutFloats(block, 528, {w != 0.0f ? 2.0f / w : 0.0f, h != 0.0f ? 2.0f / h : 0.0f, -0.5f, 1.0f});
}

// Uses m_effect without a check, so callers test it first, as Run does. A pass that cannot be
// applied is skipped and the following ones are still drawn.
void SmaaResources::DrawTechnique(Graphics::CommandProcessor& processor, const char* technique) {
    const Graphics::Effect::PassRange passes = m_effect->GetTechnique(Graphics::MakeTechniqueKey(technique, kQuadFormat));
    for (const Graphics::Pass* pass = passes.first; pass != passes.second; ++pass) {
        if (!Graphics::Pass::Apply(pass, processor, m_effect.get(), 0)) continue;
        processor.SetInputLayout(kQuadFormat);
        const Graphics::PooledVertexBuffer* streams[1] = {&m_quad};
        processor.SetVertexBuffers(1, streams);
        processor.SetPrimitiveTopology(QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        processor.Draw(4, 0);
    }
}

void SmaaResources::UploadViewportBlock(Graphics::CommandProcessor& processor, const Graphics::ConstantBuffer& buffer,
                                        const std::uint8_t* block) {
    processor.UpdateBuffer(buffer, block, kBlockBytes);
}

// The returned output image still belongs to this object and lasts until the next Resize. The
// render target and rasterizer state set here stay bound, so the caller has to bind its own again
// before drawing.
qvImage* SmaaResources::Run(Renderer& /*renderer*/, Graphics::CommandProcessor& processor, qvImage* input,
                            const std::int32_t viewport[4]) {
    if (!m_effect) return input;
    std::uint8_t block[kBlockBytes];
    FillViewportBlock(viewport, input ? static_cast<std::uint32_t>(input->width.load()) : 0u,
                      input ? static_cast<std::uint32_t>(input->height.load()) : 0u, block);
    // Held to the end of the run, so that no other holder of the lock can change the bindings
    // between the passes.
    qvGraphicsLockScope lock;
    UploadViewportBlock(processor, m_block, block);
    m_effect->SetConstantBuffer(1, &m_block);
    m_effect->SetSampler(qv_ShaderParam_GetId("LinearSampler"), qv_GetCachedSamplerState(kLinearWrapNoMips));
    m_effect->SetSampler(qv_ShaderParam_GetId("PointSampler"), qv_GetCachedSamplerState(kPointWrapNoMips));
    processor.SetRasterizerState(m_rasterizer);
    // Edges: cleared to the packed value 1 (blue 1/255), not to zero.
    constexpr float kEdgeClear[4] = {0.0f, 0.0f, 1.0f / 255.0f, 0.0f};
    constexpr float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Graphics::GpuResource* target[1] = {m_edges};
    processor.SetRenderTargetImages(1, target, nullptr, 0);
    processor.ClearBoundRenderTargets(kEdgeClear);
    // Stays set for the later techniques too, since nothing below replaces it.
    m_effect->SetImage(qv_ShaderParam_GetId("colorTex"), input);
    DrawTechnique(processor, "MSAA_edge_detection");
    // Moving the target on from m_edges also frees that image for reading: Direct3D 11 does not
    // let a resource be a render target and a shader input at once.
    target[0] = m_blend;
    processor.SetRenderTargetImages(1, target, nullptr, 0);
    processor.ClearBoundRenderTargets(kZero);
    DrawTechnique(processor, "MSAA_blend_weight");
    target[0] = m_output;
    processor.SetRenderTargetImages(1, target, nullptr, 0);
    // The output was not cleared, so pixels this draw does not touch keep their earlier contents.
    DrawTechnique(processor, "MSAA_blending");
    return m_output;
}

}  // namespace QV
