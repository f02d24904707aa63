// The renderer's screen-space resources (blend, depth and rasterizer states, the three small constant
// buffers, the environment-BRDF image) and the image copies that screen passes and streaming use.
//
// Screen block (608 bytes, the view constant layout): zero but for a 4 x 4 identity at byte 272 and
// (2 / width, 2 / height, -0.5, 1) at byte 528, which the 2D vertex shaders use to map pixels to clip space.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_BlendStateDesc.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_MovieConversion.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/render/qv_PreintegratedBrdf.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_View.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"

namespace QV {

namespace {

constexpr std::uint32_t kScreenPixelConstantBytes = 1024;
constexpr std::uint32_t kScreenViewConstantBytes = 608;
constexpr std::uint32_t kConvolutionConstantBytes = 16;
constexpr std::size_t kScreenIdentityOffset = 272;
constexpr std::size_t kScreenScaleOffset = 528;
constexpr std::uint32_t kEnvMapImageId = 24;            // "Envmap"
constexpr int kPointClampSampler = 15;                  // the sampler cache's point-clamp variant
// FilterCubeMap writes levels 1 to 6 and leaves level 0 as it is.
constexpr std::uint32_t kFilteredLevels = 6;
constexpr std::uint32_t kCubeFaces = 6;
constexpr std::uint32_t kScreenQuadVertices = 4;
constexpr std::uint32_t kScreenTriangleVertices = 3;
// The largest size that still rounds down to the 1024-byte pixel constant buffer: 1039 / 16 is 64
// whole rows, or 1024 bytes, while 1040 would make 65 rows.
constexpr std::uint32_t kScreenQuadMostConstantBytes = 1039;
constexpr std::uint32_t kScreenQuadConstantRow = 16;
constexpr std::uint32_t kScreenQuadResourceSlots = 16;

// Setting the pointer to null lets a second release do nothing, and lets EnsureScreenStates and
// GetWireframeRasterizer make the state again, since both create only what is null.
template <typename T>
void ReleaseState(T*& state) {
    if (state) state->Release();
    state = nullptr;
}

// The texture of an image with its description; false when it has none.
bool TextureOf(qvImage* image, qvD3D11Texture2D** texture, qvD3D11Texture2DDesc* desc) {
    // The texture handed out is the image's own pointer with no reference added, so it is good
    // only while the image keeps it. On false neither output is written.
    if (!image || !image->texture) return false;
    *texture = image->texture;
    image->texture->GetDesc(desc);
    return true;
}


}  // namespace

// Each state is tested on its own, so a repeated call creates only those that are still missing.
// Without a device nothing is made and the pointers stay as they were.
void Renderer::EnsureScreenStates() {
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (!use || !use->GetRenderDevice()->HasDevice()) return;
    Graphics::RenderDevice& device = *use->GetRenderDevice();
    if (!m_screenOpaque) m_screenOpaque = device.CreateBlendState(Graphics::BlendStateDesc());
    if (!m_screenAlpha) {
        Graphics::BlendStateDesc alpha;  // source alpha over inverse source alpha, added
        alpha.SetBlend(0, true);
        m_screenAlpha = device.CreateBlendState(alpha);
    }
    if (!m_screenDepth) {
        Graphics::DepthStencilStateDesc depth;
        // Screen passes neither test nor write depth, so they cover the target whatever its depth
        // buffer holds.
        depth.depthEnable = 0;
        depth.depthWriteMask = 0;
        m_screenDepth = device.CreateDepthStencilState(depth);
    }
    if (!m_screenRasterizer) {
        qvD3D11RasterizerDesc desc{};
        desc.FillMode = QVD3D11_FILL_SOLID;
        // Without culling, the winding of a quad's or a triangle's corners does not matter.
        desc.CullMode = QVD3D11_CULL_NONE;
        desc.DepthClipEnable = true;
        // Scissoring is on, so the scissor rectangle clips every draw made with this state; one
        // left over from a smaller target would cut the pass off.
        desc.ScissorEnable = true;
        m_screenRasterizer = device.CreateRasterizerState(desc);
    }
}

// Made on first use and kept until ReleaseScreenStates. A null result is not remembered as a
// failure: the next call tries again.
qvD3D11RasterizerState* Renderer::GetWireframeRasterizer() {
    if (m_wireframeRasterizer) return m_wireframeRasterizer;
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (!use || !use->GetRenderDevice()->HasDevice()) return nullptr;
    qvD3D11RasterizerDesc desc{};
    desc.FillMode = QVD3D11_FILL_WIREFRAME;
    desc.CullMode = QVD3D11_CULL_NONE;
    desc.DepthClipEnable = true;
    desc.ScissorEnable = true;
    m_wireframeRasterizer = use->GetRenderDevice()->CreateRasterizerState(desc);
    return m_wireframeRasterizer;
}

void Renderer::ReleaseScreenStates() {
    ReleaseState(m_wireframeRasterizer);
    ReleaseState(m_screenOpaque);
    ReleaseState(m_screenAlpha);
    ReleaseState(m_screenDepth);
    ReleaseState(m_screenRasterizer);
}

void Renderer::CreateScreenConstantBuffers() {
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (!use || !use->GetRenderDevice()->HasDevice()) return;
    Graphics::RenderDevice& device = *use->GetRenderDevice();
    // The buffers are made anew on each call, so the old ones go first. This comes after the
    // device test: without a device the existing buffers are left alone.
    ReleaseScreenConstantBuffers();
    m_screenPixelConstants = device.CreateConstantBuffer(kScreenPixelConstantBytes);
    m_screenViewConstants = device.CreateConstantBuffer(kScreenViewConstantBytes);
    m_convolutionConstants = device.CreateConstantBuffer(kConvolutionConstantBytes);
}

void Renderer::ReleaseScreenConstantBuffers() {
    m_screenPixelConstants.Release();
    m_screenViewConstants.Release();
    m_convolutionConstants.Release();
}

// Can be called again: states and the environment-BRDF image are kept when they exist, while the
// constant buffers are remade and the effects looked up anew.
void Renderer::CreateScreenResources() {
    EnsureScreenStates();
    CreateScreenConstantBuffers();
    if (!m_envBrdf) m_envBrdf = Graphics::CreatePreintegratedBrdfImage();
    EnableRenderingMode();
    LoadUtilityEffects();
}

// Binds the members as they stand, and they are null until EnsureScreenStates has made them, so
// that has to run before the first screen pass.
void Renderer::BindScreenStates(Graphics::CommandProcessor& processor, bool alphaBlend) const {
    processor.SetBlendState(alphaBlend ? m_screenAlpha : m_screenOpaque, 0);
    processor.SetDepthStencilState(m_screenDepth, 0);
    processor.SetRasterizerState(m_screenRasterizer);
}

void Renderer::UploadScreenBlock(Graphics::CommandProcessor& processor, std::uint32_t width, std::uint32_t height) const {
    std::uint8_t block[kScreenViewConstantBytes] = {};
    float identity[16] = {};
    // Index i * 5 walks the diagonal of the 4 x 4 matrix: 0, 5, 10, 15.
    for (int i = 0; i < 4; ++i) identity[i * 5] = 1.0f;
    std::memcpy(block + kScreenIdentityOffset, identity, sizeof identity);
    // A zero size maps nothing: its scale stays zero instead of infinite.
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // For 1280 x 720 the first two values are 0.0015625 and about 0.00278: pixel 1280 times its
    // scale is 2, the whole span of clip space from -1 to 1.
    const float scale[4] = {w > 0.0f ? 2.0f / w : 0.0f, h > 0.0f ? 2.0f / h : 0.0f, -0.5f, 1.0f};
    std::memcpy(block + kScreenScaleOffset, scale, sizeof scale);
    // The buffer is bound only when its update worked. Vertex slot 1 is also where DrawScreenQuad
    // puts the view's own constants, so the last one bound decides how pixels are mapped.
    if (processor.UpdateBuffer(m_screenViewConstants, block, kScreenViewConstantBytes))
        processor.SetVertexConstantBuffer(1, m_screenViewConstants);
}

// The viewport and the block have to use the same size, or pixel positions would be scaled for
// another area than the one drawn to. DrawTriangles2D pairs them in the same way with its target's
// size.
void Renderer::SetupScreenSpace2D(Graphics::CommandProcessor& processor) const {
    processor.SetViewport(0.0f, 0.0f, static_cast<float>(m_screenWidth), static_cast<float>(m_screenHeight));
    UploadScreenBlock(processor, m_screenWidth, m_screenHeight);
}

// ---- Screen quads and triangles ----------------------------------------------------------------------

bool Renderer::DrawScreenQuad(Graphics::View& view, Graphics::GpuResource* image, std::uint32_t imageWidth,
                              std::uint32_t imageHeight, const Graphics::ScreenQuadDesc& desc) {
    // Draws one image as a four-vertex strip into the view. False means nothing was drawn, but
    // when vertex space runs out that is found late, and the view, resources, states and shaders
    // are already bound by then.
    Graphics::CommandProcessor* processor = m_processor;
    if (!processor) return false;
    // Constants past the buffer cancel the draw before anything is bound.
    if (desc.constantBytes > kScreenQuadMostConstantBytes) return false;
    qvGraphicsLockScope lock;
    view.Bind(*processor);
    processor->SetPixelShaderResource(0, image);
    processor->BindPixelSampler(0, qv_GetCachedSamplerState(qv_ScreenQuad_SamplerVariant(desc)));
    // Slot 0 holds the main image and cannot be replaced from the list; an entry with slot 0 or a
    // slot above 16 is passed over without an error.
    for (const auto& [slot, resource] : desc.resources)
        if (slot >= 1 && slot <= kScreenQuadResourceSlots) processor->SetPixelShaderResource(slot, resource);
    // With fewer than 16 bytes, or null constants, nothing is uploaded and pixel slot 0 keeps the
    // buffer it had. 40 bytes upload as 32: the last 8 are dropped.
    if (desc.constantBytes >= kScreenQuadConstantRow && desc.constants) {
        // Whole 16-byte rows only.
        const std::uint32_t bytes = desc.constantBytes / kScreenQuadConstantRow * kScreenQuadConstantRow;
        if (processor->UpdateBuffer(m_screenPixelConstants, desc.constants, bytes))
            processor->SetPixelConstantBuffer(0, m_screenPixelConstants);
    }
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    // The destination is given by its corners, the viewport by position and size, so only the
    // first needs the subtraction: 100, 50, 300, 250 becomes x 100, y 50, w 200, h 200. Without a
    // destination the quad fills the view's viewport.
    if (desc.hasDestination) {
        x = desc.destination[0];
        y = desc.destination[1];
        w = desc.destination[2] - desc.destination[0];
        h = desc.destination[3] - desc.destination[1];
    } else {
        std::int32_t viewport[4];
        view.GetViewport(viewport);
        x = static_cast<float>(viewport[0]);
        y = static_cast<float>(viewport[1]);
        w = static_cast<float>(viewport[2]);
        h = static_cast<float>(viewport[3]);
    }
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    // The source rectangle is in pixels of the image: 0, 0, 128, 64 of a 256 x 256 image gives u1
    // = 0.5 and v1 = 0.25. With a zero image size the whole 0 to 1 range stays, which avoids a
    // division by zero.
    if (desc.hasSource && imageWidth > 0 && imageHeight > 0) {
        u0 = desc.source[0] / static_cast<float>(imageWidth);
        v0 = desc.source[1] / static_cast<float>(imageHeight);
        u1 = desc.source[2] / static_cast<float>(imageWidth);
        v1 = desc.source[3] / static_cast<float>(imageHeight);
    }
    BindScreenStates(*processor, desc.alphaBlend);
    processor->SetVertexShader(m_2d.GetVertexShader(kQv2DFormat_TwoTextures));
    processor->SetGeometryShader(nullptr);
    // The corners are in pixels, and the vertex shader maps them to clip space with the view's
    // constants. They are bound as they are, so the caller has to have brought them up to date.
    processor->SetVertexConstantBuffer(1, view.GetConstantBuffer());
    processor->SetPixelConstantBuffer(1, view.GetConstantBuffer());
    processor->SetPixelShaderByIndex(static_cast<std::uint32_t>(desc.program));

    qvDynamicVertexSpace space;
    const qvDynamicVertexDesc layout{kQv2DFormat_TwoTextures, sizeof(qv2DVertexTwoTextures), 4};
    auto* vertices = static_cast<qv2DVertexTwoTextures*>(qv_DynamicVertices_Alloc(&space, layout));
    if (!vertices) return false;
    // The second pair of texture coordinates is the first divided by the divisor: with 4, a
    // coordinate of 1 becomes 0.25. A divisor of 0 counts as 1.
    const float d = 1.0f / static_cast<float>(std::max<std::uint16_t>(desc.divisor, 1));
    // The order top left, top right, bottom left, bottom right is what a triangle strip needs: its
    // two triangles share the edge from top right to bottom left and together fill the rectangle.
    const float corners[4][4] = {{x, y, u0, v0}, {x + w, y, u1, v0}, {x, y + h, u0, v1}, {x + w, y + h, u1, v1}};
    for (int i = 0; i < 4; ++i) {
        const float* c = corners[i];
        vertices[i] = {c[0], c[1], 0.0f, 0xFFFFFFFFu, c[2], c[3], c[2] * d, c[3] * d};
    }
    qvDynamicVertexRange* range = qv_DynamicVertices_Commit(&space);
    if (!range) return false;
    processor->DrawPrimitives(range, Graphics::kQvTopologyTriangleStrip, 2, 0);
    return true;
}

// The image's size is used only to turn a source rectangle into texture coordinates; a description
// without one draws the whole image.
bool Renderer::DrawImage(Graphics::View& view, qvImage* image, const Graphics::ScreenQuadDesc& desc) {
    if (!image) return false;
    return DrawScreenQuad(view, image, static_cast<std::uint32_t>(image->width.load(std::memory_order_relaxed)),
                          static_cast<std::uint32_t>(image->height.load(std::memory_order_relaxed)), desc);
}

bool Renderer::ConvertMovieFrame(qvImage* output, Graphics::GpuResource* const planes[Graphics::kMovieConversionPlanes],
                                 std::int32_t program, const float constant[4]) {
    if (!output || !planes[0] || !m_processor) return false;
    // The output is drawn into through a view, so an image without the render-target flag is
    // refused before a view is taken.
    if (!(output->flagsA.load(std::memory_order_relaxed) & kQvImageA_RenderTarget)) return false;
    qvGraphicsLockScope lock;
    std::unique_ptr<Graphics::View> view = m_compositor.GetView(output);
    // DrawScreenQuad binds the view's constant buffer without refreshing it, so pending changes
    // have to be uploaded first or the quad would be mapped with old values.
    view->UpdateConstantsIfDirty(*m_processor);
    Graphics::ScreenQuadDesc desc;
    desc.program = program;
    // Plane 0 goes in as the quad's main image in slot 0, and each further plane in the slot of
    // its own number. A null plane is left out, and its slot is not touched.
    for (int plane = 1; plane < Graphics::kMovieConversionPlanes; ++plane)
        if (planes[plane]) desc.resources.emplace_back(static_cast<std::uint32_t>(plane), planes[plane]);
    desc.constants = constant;
    // Four floats are 16 bytes, exactly one constant row and the least that DrawScreenQuad
    // uploads.
    desc.constantBytes = 4 * sizeof(float);
    const std::uint32_t width = static_cast<std::uint32_t>(output->width.load(std::memory_order_relaxed));
    const std::uint32_t height = static_cast<std::uint32_t>(output->height.load(std::memory_order_relaxed));
    const bool drawn = DrawScreenQuad(*view, planes[0], width, height, desc);
    // The view goes back to the compositor whether or not the quad was drawn.
    m_compositor.ReturnView(std::move(view));
    return drawn;
}

// An output that is not an image casts to null, which ConvertMovieFrame refuses. Its result is
// dropped here, so a conversion that failed gives the caller no sign.
void Renderer::MoviePass::Convert(Graphics::GpuResource* output,
                                  Graphics::GpuResource* const planes[Graphics::kMovieConversionPlanes], std::int32_t shader,
                                  const float constant[4]) {
    // A movie's output is always an image of its own.
    m_renderer.ConvertMovieFrame(dynamic_cast<qvImage*>(output), planes, shader, constant);
}

bool Renderer::DrawTriangles2D(qvImage* target, const Graphics::ScreenTriangleVertex* positions, std::size_t count,
                               const float* coordinates, int blend, std::int32_t program, qvImage* source) {
    // False is kept for a missing source, target or processor. Too few vertices for a triangle, or
    // no vertex space, still give true with nothing drawn, though the target, states and source
    // are bound by then.
    if (!source || !target || !m_processor) return false;
    Graphics::CommandProcessor& processor = *m_processor;
    qvGraphicsLockScope lock;
    Graphics::GpuResource* targets[1] = {target};
    processor.SetRenderTargetImages(1, targets, nullptr, 0);
    // The screen states come first because they include the opaque blend state; bound after
    // SetBlendMode, that state would replace the mode the caller asked for.
    BindScreenStates(processor, false);
    SetBlendMode(processor, blend);
    // left out(graphics/data): the source's replacement image bound in its place when it has one: nothing
    // in the engine gives an image a replacement, so the source binds as itself.
    processor.SetPixelShaderResource(0, source);
    processor.BindPixelSampler(0, qv_GetCachedSamplerState(8));
    processor.SetPixelShaderByIndex(static_cast<std::uint32_t>(program));
    const std::uint32_t width = static_cast<std::uint32_t>(target->width.load(std::memory_order_relaxed));
    const std::uint32_t height = static_cast<std::uint32_t>(target->height.load(std::memory_order_relaxed));
    processor.SetViewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    // Only whole triangles are drawn: 7 positions give 2 triangles, and the seventh is ignored.
    const std::uint32_t triangles = static_cast<std::uint32_t>(count / 3);
    if (triangles == 0) return true;
    qvDynamicVertexSpace space;
    const qvDynamicVertexDesc layout{kQv2DFormat_TwoTextures, sizeof(qv2DVertexTwoTextures), triangles * 3};
    auto* vertices = static_cast<qv2DVertexTwoTextures*>(qv_DynamicVertices_Alloc(&space, layout));
    if (!vertices) return true;
    for (std::uint32_t i = 0; i < triangles * 3; ++i) {
        const Graphics::ScreenTriangleVertex& p = positions[i];
        // Positions are fractions of the target: x = 0.5 on a target 800 wide becomes pixel 400.
        // Coordinates, when given, hold two floats a vertex, u at 2 * i and v at 2 * i + 1;
        // without them both are 0.
        vertices[i] = {p.x * static_cast<float>(width), p.y * static_cast<float>(height), 0.0f, qv_2D_VertexColour(p.colour),
                       coordinates ? coordinates[2 * i] : 0.0f, coordinates ? coordinates[2 * i + 1] : 0.0f, 0.0f, 0.0f};
    }
    qvDynamicVertexRange* range = qv_DynamicVertices_Commit(&space);
    // No view is bound on this path, so the pixel mapping comes from a screen block made for the
    // target's own size.
    UploadScreenBlock(processor, width, height);
    processor.SetVertexShader(m_2d.GetVertexShader(kQv2DFormat_TwoTextures));
    processor.SetGeometryShader(nullptr);
    processor.DrawPrimitives(range, Graphics::kQvTopologyTriangleList, triangles, 0);
    return true;
}

bool Renderer::CopyHdrToHalfResolution() {
    // Gives false while either the half-size view or the HDR target is missing. Sampler choices 1
    // and 3 below both miss the special cases of qv_ScreenQuad_SamplerVariant, so the variant is
    // 0.
    if (!m_halfView || !m_hdrTarget) return false;
    Graphics::ScreenQuadDesc desc;
    desc.program = 1;
    desc.samplerFirst = 1;
    desc.samplerSecond = 3;
    return DrawImage(*m_halfView, m_hdrTarget, desc);
}

// ---- Utility effects ---------------------------------------------------------------------------------

void Renderer::LoadUtilityEffects() {
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    Graphics::LuaEffectContext* library = use ? use->GetEffectLibrary() : nullptr;
    // Without an effect library the effects from an earlier load stay in use.
    if (!library) return;
    std::shared_ptr<Graphics::Effect> convolve;
    library->GetEffect(convolve, "convolve_envmap");
    m_convolve = std::move(convolve);
    // 0xFFFF marks a slot that is not known. The old number belonged to the effect just replaced,
    // so it is reset even when no new effect was found; FilterCubeMap asks again while it still
    // reads 0xFFFF.
    m_convolutionSlot = 0xFFFF;
    if (m_convolve)
        m_convolutionSlot =
            m_convolve->FindConstantBufferSlot(qv_ShaderParam_GetConstantBufferId("ConvolutionParam")).index;
    std::shared_ptr<Graphics::Effect> particles;
    library->GetEffect(particles, "particle_composition");
    m_particleComposition = std::move(particles);
    if (!m_particleComposition) return;
    // The half view's target is read now and not when the effect is drawn; without a half view the
    // effect gets a null image.
    m_particleComposition->SetImage(0, m_halfView ? m_halfView->GetTarget(0) : nullptr);
    m_particleComposition->SetSampler(qv_ShaderParam_GetId("Point_Sampler"), qv_GetCachedSamplerState(kPointClampSampler));
}

// Draws each face of each level into the corner of the one scratch image, then copies it to its
// place in the cube. The scratch image has to hold at least level 1: for a cube 256 wide that is
// 128 x 128, and level 6 needs only 4 x 4.
void Renderer::FilterCubeMap(qvImage* cube, qvImage* scratch) {
    if (!m_convolve || !cube || !scratch || !m_processor || !cube->texture) return;
    Graphics::CommandProcessor& processor = *m_processor;
    qvGraphicsLockScope lock;
    m_convolve->SetImage(kEnvMapImageId, cube);
    if (m_convolutionSlot == 0xFFFF)
        m_convolutionSlot = m_convolve->GetConstantBufferSlot(qv_ShaderParam_GetConstantBufferId("ConvolutionParam")).index;
    m_convolve->SetConstantBufferAt(m_convolutionSlot, &m_convolutionConstants);
    const Graphics::Effect::PassRange passes = m_convolve->GetTechnique(Graphics::MakeTechniqueKey("filter", 0));
    // No vertex buffer or input layout is used: four vertices are drawn as a strip, and the
    // effect's vertex shader has to make the corners itself.
    processor.SetInputLayout(0);
    processor.SetPrimitiveTopology(QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    qvD3D11RenderTargetView* target = scratch->GetRenderTargetView(0);
    processor.SetRenderTargets(1, &target, nullptr);
    const auto width = static_cast<std::uint32_t>(cube->width.load());
    const auto height = static_cast<std::uint32_t>(cube->height.load());
    for (std::uint32_t level = 1; level <= kFilteredLevels; ++level) {
        // The lower bound keeps the viewport from vanishing on small cubes: a width of 16 shifted
        // by 6 is 0 and becomes 1.
        const std::uint32_t w = std::max<std::uint32_t>(width >> level, 1);
        const std::uint32_t h = std::max<std::uint32_t>(height >> level, 1);
        processor.SetViewport(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h));
        for (std::uint32_t face = 0; face < kCubeFaces; ++face) {
            // The passes learn which level and face they filter only from this block, so it is
            // updated before they are drawn.
            const float parameters[4] = {static_cast<float>(level), static_cast<float>(face), 0.0f, 0.0f};
            processor.UpdateBuffer(m_convolutionConstants, parameters, sizeof parameters);
            for (const Graphics::Pass* pass = passes.first; pass != passes.second; ++pass)
                if (Graphics::Pass::Apply(pass, processor, m_convolve.get(), 0)) processor.Draw(kScreenQuadVertices, 0);
            // The copy has to come before the next face, which is drawn over the same area of the
            // scratch image.
            processor.CopyImageRegion(cube, scratch, {level, face, 0}, {0, 0, 0});
        }
    }
}

void Renderer::UpscaleParticles(Graphics::CommandProcessor& processor) {
    if (!m_particleComposition) return;
    // The key is made once, on the first call, and reused after that.
    static const Graphics::TechniqueKey kKey = Graphics::MakeTechniqueKey("upscale_particles", 0);
    const Graphics::Effect::PassRange passes = m_particleComposition->GetTechnique(kKey);
    processor.SetPrimitiveTopology(QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    processor.SetRasterizerState(m_screenRasterizer);
    processor.SetInputLayout(0);
    // One triangle that covers the screen, its corners made by the vertex shader: no vertex buffer.
    for (const Graphics::Pass* pass = passes.first; pass != passes.second; ++pass)
        if (Graphics::Pass::Apply(pass, processor, m_particleComposition.get(), 0))
            processor.Draw(kScreenTriangleVertices, 0);
}

// ---- Image copies ------------------------------------------------------------------------------------

void Renderer::CopyImage(Graphics::CommandProcessor& processor, qvImage* destination, qvImage* source) const {
    qvD3D11Texture2D* to = nullptr;
    qvD3D11Texture2D* from = nullptr;
    qvD3D11Texture2DDesc toDesc{};
    qvD3D11Texture2DDesc fromDesc{};
    if (!TextureOf(destination, &to, &toDesc) || !TextureOf(source, &from, &fromDesc)) return;
    qvGraphicsLockScope lock;
    // Takes the whole top level of the source to 0, 0 of the destination's top level. Sizes and
    // formats are not compared here, so the caller has to pass images that fit.
    const qvD3D11Box box{0, 0, 0, fromDesc.Width, fromDesc.Height, 1};
    processor.GetContext()->CopySubresourceRegion(to, 0, 0, 0, 0, from, 0, &box);
}

bool Renderer::CopyImageRegion(Graphics::CommandProcessor& processor, qvImage* destination, qvImage* source,
                               std::uint32_t level, std::uint32_t levels, const std::int32_t* destinationRect,
                               const std::int32_t* sourceRect) const {
    qvD3D11Texture2D* to = nullptr;
    qvD3D11Texture2D* from = nullptr;
    qvD3D11Texture2DDesc toDesc{};
    qvD3D11Texture2DDesc fromDesc{};
    if (!TextureOf(destination, &to, &toDesc) || !TextureOf(source, &from, &fromDesc)) return false;
    if (toDesc.Format != fromDesc.Format) return false;
    std::uint32_t box[4] = {0, 0, fromDesc.Width, fromDesc.Height};
    // Negative sides are raised to 0, since the box is unsigned: -8, 0, 64, 64 becomes 0, 0, 64,
    // 64. The right and bottom sides are not cut to the source's size.
    if (sourceRect)
        for (int i = 0; i < 4; ++i) box[i] = static_cast<std::uint32_t>(std::max(sourceRect[i], 0));
    // The box is halved levels - 1 times: with levels = 3 a side of 256 becomes 64, while 0 or 1
    // leaves it alone. The destination corner is not halved, so it has to be given in pixels of
    // the level written.
    for (std::uint32_t extra = 1; extra < levels; ++extra)
        for (std::uint32_t& side : box) side >>= 1;
    const std::uint32_t x = destinationRect ? static_cast<std::uint32_t>(std::max(destinationRect[0], 0)) : 0;
    const std::uint32_t y = destinationRect ? static_cast<std::uint32_t>(std::max(destinationRect[1], 0)) : 0;
    qvGraphicsLockScope lock;
    const qvD3D11Box region{box[0], box[1], 0, box[2], box[3], 1};
    // Each side uses its own texture's level count for the subresource index. For array slice 0
    // that index is simply the level.
    processor.GetContext()->CopySubresourceRegion(to, qvD3D11_CalcSubresource(level, 0, toDesc.MipLevels), x, y, 0,
                                                  from, qvD3D11_CalcSubresource(level, 0, fromDesc.MipLevels), &region);
    return true;
}

bool Renderer::CopyImageWithMips(Graphics::CommandProcessor& processor, qvImage* destination, qvImage* source,
                                 const std::int32_t* rect) const {
    qvD3D11Texture2D* to = nullptr;
    qvD3D11Texture2D* from = nullptr;
    qvD3D11Texture2DDesc toDesc{};
    qvD3D11Texture2DDesc fromDesc{};
    if (!TextureOf(destination, &to, &toDesc) || !TextureOf(source, &from, &fromDesc)) return false;
    if (toDesc.Format != fromDesc.Format) return false;
    qvGraphicsLockScope lock;
    qvD3D11DeviceContext* context = processor.GetContext();
    // Textures of equal size and level count are copied whole in one call, and the rectangle is
    // not looked at.
    if (toDesc.Width == fromDesc.Width && toDesc.Height == fromDesc.Height && toDesc.MipLevels == fromDesc.MipLevels) {
        context->CopyResource(to, from);
        return true;
    }
    if (!rect) return false;
    // The differences are taken in 64 bits so that extreme corners cannot overflow. The rectangle
    // has to match the destination's top level exactly; nothing is scaled or clipped.
    const std::int64_t rectWidth = std::int64_t{rect[2]} - rect[0];
    const std::int64_t rectHeight = std::int64_t{rect[3]} - rect[1];
    if (rect[0] < 0 || rect[1] < 0 || rectWidth != toDesc.Width || rectHeight != toDesc.Height) return false;
    const std::uint32_t levels = std::min(toDesc.MipLevels, fromDesc.MipLevels);
    for (std::uint32_t level = 0; level < levels; ++level) {
        // The rectangle shrinks with the level: 64 to 128 at level 0 is 32 to 64 at level 1. Only
        // levels that both textures have are copied.
        const qvD3D11Box box{static_cast<std::uint32_t>(rect[0]) >> level, static_cast<std::uint32_t>(rect[1]) >> level,
                             0, static_cast<std::uint32_t>(rect[2]) >> level,
                             static_cast<std::uint32_t>(rect[3]) >> level, 1};
        // A side from 4 to 5 is 2 to 2 at level 1, and would be empty at each deeper level too, so
        // the loop can end here. The result is still true.
        if (box.right <= box.left || box.bottom <= box.top) break;  // the rectangle has shrunk to nothing
        context->CopySubresourceRegion(to, qvD3D11_CalcSubresource(level, 0, toDesc.MipLevels), 0, 0, 0, from,
                                       qvD3D11_CalcSubresource(level, 0, fromDesc.MipLevels), &box);
    }
    return true;
}

bool Renderer::ResolveImage(Graphics::CommandProcessor& processor, qvImage* destination, qvImage* source) const {
    qvD3D11Texture2D* to = nullptr;
    qvD3D11Texture2D* from = nullptr;
    qvD3D11Texture2DDesc toDesc{};
    qvD3D11Texture2DDesc fromDesc{};
    if (!TextureOf(destination, &to, &toDesc) || !TextureOf(source, &from, &fromDesc)) return false;
    qvGraphicsLockScope lock;
    qvD3D11DeviceContext* context = processor.GetContext();
    // The resolve call returns nothing, so the context's copy count, read before and after it
    // under the lock, shows whether a copy took place.
    const std::uint32_t before = context->GetCopyCount();
    context->ResolveSubresource(to, 0, from, 0, fromDesc.Format);
    return context->GetCopyCount() != before;
}

bool Renderer::GenerateMips(Graphics::CommandProcessor& processor, qvImage* image) const {
    // Mips are generated through the image's shader view, so an image without one is refused. True
    // means that the call was made, not that the levels were checked.
    if (!image || !image->texture || !image->GetView()) return false;
    qvGraphicsLockScope lock;
    processor.GetContext()->GenerateMips(image->GetView());
    return true;
}

bool Renderer::UploadImageData(Graphics::CommandProcessor& processor, qvImage* image, const void* data, std::size_t size,
                               const std::int32_t* rect) const {
    qvD3D11Texture2D* texture = nullptr;
    qvD3D11Texture2DDesc desc{};
    if (!TextureOf(image, &texture, &desc) || !data || size < kQvTdxHeaderSize) return false;
    // An immutable texture cannot change after its creation, and a dynamic one is written by
    // mapping it, which needs CPU write access.
    if (desc.Usage == QVD3D11_USAGE_IMMUTABLE || desc.Usage == QVD3D11_USAGE_STAGING) return false;
    const bool dynamic = desc.Usage == QVD3D11_USAGE_DYNAMIC;
    if (dynamic && !(desc.CPUAccessFlags & QVD3D11_CPU_ACCESS_WRITE)) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const qvTextureHeader header = qv_Tdx_ParseHeader(bytes);
    // The data and the texture may differ in levels: with 10 in the header and 8 in the texture, 8
    // are written but the sizes of all 10 are checked.
    const std::uint32_t levels = std::min<std::uint32_t>(header.levels, desc.MipLevels);
    const std::int64_t left = rect ? rect[0] : 0, top = rect ? rect[1] : 0;
    const std::int64_t right = rect ? rect[2] : std::int64_t{desc.Width}, bottom = rect ? rect[3] : std::int64_t{desc.Height};
    if (left < 0 || top < 0 || right <= left || bottom <= top) return false;
    // Every level's bytes are measured against the data before anything is written.
    struct Level {
        std::size_t offset;
        std::uint32_t pitch, rows;
        qvD3D11Box box;
    };
    std::vector<Level> plan;
    std::size_t offset = kQvTdxHeaderSize;
    // Every level the header announces must be in the data, written or not: a shorter file is damaged.
    for (std::uint32_t level = 0; level < header.levels; ++level) {
        // The level count comes from the data, and shifting a 32-bit value by 32 or more is
        // undefined in C++, so the shift stops at 31. Sizes never fall below 1.
        const std::uint32_t width = std::max(1u, std::uint32_t{header.width} >> std::min(level, 31u));
        const std::uint32_t height = std::max(1u, std::uint32_t{header.height} >> std::min(level, 31u));
        std::uint32_t pitch = 0;
        if (!qvDXGI_ComputePitch(desc.Format, width, height, &pitch, nullptr)) return false;
        // Block-compressed formats store several pixel lines in one row, so the row count is asked
        // of the format and not taken from the height.
        const std::uint32_t rows = qvDXGI_RowCount(desc.Format, height);
        const std::size_t need = std::size_t{pitch} * rows;
        // Comparing with what is left avoids a sum that could wrap. The subtraction cannot go
        // below zero: the header was checked to fit, and offset grows only by sizes that passed
        // this test.
        if (need > size - offset) return false;
        if (level < levels) {
            // Right and bottom ends are held at 1 or more: a side from 0 to 4 at level 3 would
            // shift to 0 to 0 and becomes 0 to 1.
            const auto shifted = [level](std::int64_t value, bool end) {
                const std::int64_t v = value >> level;
                return static_cast<std::uint32_t>(end ? std::max<std::int64_t>(v, 1) : v);
            };
            // The box never reaches past the level's own rows in the data.
            qvD3D11Box box{shifted(left, false), shifted(top, false), 0, shifted(right, true), shifted(bottom, true), 1};
            // With a rectangle 256 wide and data whose level is 128 wide, the box is cut to 128,
            // so the upload does not read beyond a row.
            box.right = std::min(box.right, box.left + width);
            box.bottom = std::min(box.bottom, box.top + height);
            plan.push_back({offset, pitch, rows, box});
        }
        offset += need;
    }
    // The lock is taken only once the whole plan stands, so refused data never reaches the
    // context.
    qvGraphicsLockScope lock;
    qvD3D11DeviceContext* context = processor.GetContext();
    for (std::uint32_t level = 0; level < levels; ++level) {
        // The plan has an entry for each of these levels, because levels is never more than the
        // header's count.
        const Level& at = plan[level];
        const std::uint32_t subresource = qvD3D11_CalcSubresource(level, 0, desc.MipLevels);
        if (!dynamic) {
            context->UpdateSubresource(texture, subresource, &at.box, bytes + at.offset, at.pitch, 0);
            continue;
        }
        qvD3D11MappedSubresource mapped{};
        // Levels are written one at a time, so a failed map can leave the earlier ones already
        // replaced when this gives false.
        if (qvD3D_Failed(context->Map(texture, subresource, QVD3D11_MAP_WRITE_DISCARD, 0, &mapped)) || !mapped.pData) return false;
        // The mapped rows may be wider apart than those in the data, so they are copied one by
        // one: 256-byte rows into a row pitch of 512 copy 256 bytes and step 512. The smaller
        // pitch bounds both the read and the write.
        const std::uint32_t copy = std::min(at.pitch, mapped.RowPitch);
        for (std::uint32_t row = 0; row < at.rows; ++row)
            std::memcpy(static_cast<std::uint8_t*>(mapped.pData) + std::size_t{row} * mapped.RowPitch,
                        bytes + at.offset + std::size_t{row} * at.pitch, copy);
        context->Unmap(texture, subresource);
    }
    return true;
}

}  // namespace QV

// The two choices are separate bits of the sampler cache's variant: first 2 alone gives 8, second
// 1 alone gives 6, both give 14, and other values add nothing.
int qv_ScreenQuad_SamplerVariant(const QV::Graphics::ScreenQuadDesc& desc) {
    return (desc.samplerFirst == 2 ? 8 : 0) | (desc.samplerSecond == 1 ? 6 : 0);
}
