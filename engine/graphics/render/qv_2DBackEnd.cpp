/*
 * Draws linked lists of 2D commands through the renderer's command processor and owns the programs
 * and fixed states this takes. Programs come from Create2DShaders and states from Create2DState;
 * until the second has run, Draw2DList just lets go of the commands' references. The list walk
 * picks target, textures, samplers, blend mode and programs for a command, and a small cache
 * leaves out calls that would repeat the last one. A list that needs HDR processing goes to a
 * pooled target first, is post-processed there and is then laid over its real target with
 * BlitImage.
 */
#include "engine/graphics/render/qv_2DBackEnd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "engine/graphics/data/image/qv_DefaultRenderTarget.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_VertexLayoutRegistry.h"
#include "engine/graphics/render/qv_BuiltInVertexShaders.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/system/diag/qv_Log.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3dcompiler/qvD3DEmbeddedShader.h"

extern const qvEmbeddedShader kQvBuiltIn2DShaders[];
extern const std::size_t kQvBuiltIn2DShadersCount;

namespace QV::Graphics {

namespace {

// The position here is also the index into m_addedLayouts, which Create2DShaders fills and
// Release2DShaders reads.
constexpr std::uint32_t kVertexFormats[3] = {kQv2DFormat_Colour, kQv2DFormat_Textured, kQv2DFormat_TwoTextures};
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlitVertices = 4;
constexpr std::uint32_t kBlitPrimitives = 2;
constexpr std::int32_t kAddressClamp = 3;
constexpr std::int32_t kFilterLinear = 1;
// Single-channel engine formats: their programs take the colour from the vertices and alpha from the texture.
constexpr std::uint8_t kAlphaFormats[3] = {3, 10, 13};

// The built-in programs by table id, read once from the program's embedded table ("ps2d_NN").
struct EmbeddedTable {
    // One entry more than there are slots, so that the terminator with id -1 fits even when every
    // slot is used.
    EmbeddedShaderDesc entries[kQvPixelShaderTableSlots + 1];
    EmbeddedTable() {
        std::size_t count = 0;
        for (std::size_t i = 0; i < kQvBuiltIn2DShadersCount; ++i) {
            const qvEmbeddedShader& shader = kQvBuiltIn2DShaders[i];
            if (std::strncmp(shader.name, "ps2d_", 5) != 0 || count >= kQvPixelShaderTableSlots) continue;
            // The digits after "ps2d_" become the table id, not the position: "ps2d_07" gets id 7
            // wherever it stands in the embedded table.
            entries[count++] = {std::atoi(shader.name + 5), shader.bytes, static_cast<std::uint32_t>(shader.size)};
        }
        entries[count] = {-1, nullptr, 0};
    }
};

// Item kinds to device topologies; 0 draws nothing.
std::uint32_t TopologyOf(std::uint32_t kind) {
    switch (kind) {
        case kQv2DKind_Quad:
        case kQv2DKind_Strip:
            return kQvTopologyTriangleStrip;
        case kQv2DKind_Lines:
        case kQv2DKind_Outline:
            return kQvTopologyLineList;
        case kQv2DKind_LineStrip:
            return kQvTopologyLineStrip;
        case kQv2DKind_Triangles:
            return kQvTopologyTriangleList;
        default:
            return 0;
    }
}

bool IsPremultipliedTexture(const qvImage* image) {
    return image && (image->flagsD.load(std::memory_order_relaxed) & kQvImageD_Flag20) != 0;
}

// Bit 1 is the blend mode and bit 0 the texture, giving 0 to 3. Create2DState fills m_flags by the
// same rule, so the two must change together: premultiplied blending with an ordinary texture is
// 2, whose buffer starts with 1, 0.
std::uint32_t FlagIndex(bool premultiplyBlend, bool premultipliedTexture) {
    return (premultiplyBlend ? 2u : 0u) + (premultipliedTexture ? 1u : 0u);
}

}  // namespace

// Built once on the first call; later calls return the same array, which is walked up to the entry
// with id -1.
const EmbeddedShaderDesc* GetEmbeddedShaderTable() {
    static const EmbeddedTable table;
    return table.entries;
}

// The table passed in must have kQvPixelShaderTableSlots entries, since ids are checked against
// that number. Slots already filled are kept and not counted, so a second call tries just the
// programs that are still absent.
std::uint32_t LoadEmbeddedShaders(DeviceRef<qvD3D11PixelShader>* table, RenderDevice& device) {
    std::uint32_t made = 0;
    for (const EmbeddedShaderDesc* d = GetEmbeddedShaderTable(); d->id >= 0; ++d) {
        if (d->id >= static_cast<std::int32_t>(kQvPixelShaderTableSlots) || !d->bytecode || d->size == 0) continue;
        DeviceRef<qvD3D11PixelShader>& slot = table[d->id];
        if (slot) continue;
        slot = device.CreatePixelShader(d->bytecode, d->size);
        if (slot) ++made;
    }
    return made;
}

// What the list walk set last, so that each call is made only on a change.
struct TwoDBackEnd::Cache {
    std::uint32_t blend = ~0u;
    std::int32_t shader = -1;
    std::uint32_t format = 0;
    qvD3D11VertexShader* vertexShader = nullptr;
    // FlagIndex yields 0 to 3, so the start value ~0u makes the first drawn item bind its flag
    // buffer.
    std::uint32_t flagBuffer = ~0u;
};

TwoDBackEnd::TwoDBackEnd() = default;

TwoDBackEnd::~TwoDBackEnd() {
    Destroy2DState();
    Release2DShaders();
}

std::uint32_t TwoDBackEnd::Create2DShaders(RenderDevice& device) {
    std::uint32_t made = LoadEmbeddedShaders(m_shaders.data(), device);
    // m_table holds plain pointers beside the owning references in m_shaders, null where no
    // program exists. It is copied again after each load and cleared in Release2DShaders along
    // with the references.
    for (std::uint32_t i = 0; i < kQvPixelShaderTableSlots; ++i) m_table[i] = m_shaders[i].Get();
    for (std::size_t i = 0; i < std::size(kVertexFormats); ++i) {
        const int slot = qv_BuiltInVertexShader_Slot(kVertexFormats[i]);
        if (m_vertexShaders.slots[static_cast<std::size_t>(slot)]) continue;
        VertexLayoutRegistry* layouts = qv_VertexLayoutRegistry_Get();
        // The registry is asked before the program is made, because making it can add the layout
        // and the answer would then be lost. The start value true means that without a registry no
        // layout is counted as added.
        bool cached = true;
        if (layouts) (void)layouts->FindInputLayout(kVertexFormats[i], &cached);
        if (!qv_BuiltInVertexShader_Get(&m_vertexShaders, kVertexFormats[i], &device)) continue;
        ++made;
        // A layout this creation added goes with the program (it is a device object of the 2D back end's).
        if (!cached) m_addedLayouts[i] = true;
    }
    return made;
}

// Removes just the layouts that Create2DShaders marked as added; those that were registered before
// stay for their other users. The marks are cleared even when the registry is gone.
void TwoDBackEnd::Release2DShaders() {
    for (auto& shader : m_shaders) shader.Reset();
    for (auto& shader : m_vertexShaders.slots) shader.Reset();
    m_table.fill(nullptr);
    VertexLayoutRegistry* layouts = qv_VertexLayoutRegistry_Get();
    for (std::size_t i = 0; i < std::size(kVertexFormats); ++i) {
        if (m_addedLayouts[i] && layouts) layouts->RemoveInputLayout(kVertexFormats[i]);
        m_addedLayouts[i] = false;
    }
}

qvD3D11VertexShader* TwoDBackEnd::GetVertexShader(std::uint32_t format) const {
    // Only what Create2DShaders made: a program made here would leave its input layout behind.
    const int slot = qv_BuiltInVertexShader_Slot(format);
    // A format without a slot gives null, as does one whose program was not made.
    return slot >= 0 ? m_vertexShaders.slots[static_cast<std::size_t>(slot)].Get() : nullptr;
}

void TwoDBackEnd::Create2DState(Renderer& renderer, RenderDevice& device) {
    // The rasterizer state doubles as the sign that the set exists, so a second call does nothing
    // until Destroy2DState has cleared it.
    if (m_rasterizer) return;
    qvD3D11RasterizerDesc raster{};
    raster.FillMode = QVD3D11_FILL_SOLID;
    // No culling, so a quad mirrored by a negative width or height, whose winding is reversed, is
    // still drawn.
    raster.CullMode = QVD3D11_CULL_NONE;
    raster.DepthClipEnable = true;
    raster.ScissorEnable = true;
    m_rasterizer = device.CreateRasterizerState(raster);
    DepthStencilStateDesc depth;
    // Without depth test and depth writes, the order of the list decides which item covers
    // another.
    depth.depthEnable = 0;
    depth.depthWriteMask = 0;
    m_depth = device.CreateDepthStencilState(depth);
    CommandProcessor* processor = renderer.GetCommandProcessor();
    for (std::uint32_t i = 0; i < 4; ++i) {
        m_flags[i] = device.CreateConstantBuffer(kQv2DFlagBufferBytes);
        // Index 2 gives 1, 0 and index 3 gives 1, 1, matching FlagIndex; floats after the first
        // two are zero.
        const float values[kQv2DFlagBufferBytes / sizeof(float)] = {static_cast<float>(i >> 1), static_cast<float>(i & 1)};
        if (processor) processor->UpdateBuffer(m_flags[i], values, sizeof(values));
    }
}

// Clearing both pointers keeps a second call from releasing them twice, lets Create2DState build
// the set again and makes Draw2DList skip drawing.
void TwoDBackEnd::Destroy2DState() {
    for (ConstantBuffer& buffer : m_flags) buffer.Release();
    if (m_depth) m_depth->Release();
    if (m_rasterizer) m_rasterizer->Release();
    m_depth = nullptr;
    m_rasterizer = nullptr;
}

// The first rule that fits wins: the item's override, the colour program when there is no texture,
// the alpha program for formats 3, 10 and 13, else the textured one. A mask is not looked at here;
// Draw2DList replaces the result for it.
std::int32_t TwoDBackEnd::PixelShaderFor(const qv2DCommand& item) {
    if (item.shaderOverride != 0) return item.shaderOverride;
    if (!item.textureImage) return kQv2DShaderColour;
    const std::uint8_t format = item.textureImage->format;
    if (std::find(std::begin(kAlphaFormats), std::end(kAlphaFormats), format) != std::end(kAlphaFormats))
        return kQv2DShaderAlphaTexture;
    return kQv2DShaderTextured;
}

// Bit 1 stands for clamping in U, bit 2 for clamping in V and bit 3 for linear filtering: filter 1
// with address modes 3 and 3 gives 8 | 2 | 4 = 14, and filter 1 with no clamping gives 8.
int TwoDBackEnd::SamplerVariantFor(std::int32_t filter, std::int32_t addressU, std::int32_t addressV) {
    return (filter == kFilterLinear ? 8 : 0) | (addressU == kAddressClamp ? 2 : 0) | (addressV == kAddressClamp ? 4 : 0);
}

void TwoDBackEnd::ForgetCache(Cache& cache) const { cache = Cache{}; }

// Consumes the list: each command's references are released once, on the early way out as well as
// after drawing. The walk reads next after that release, so the release must leave the command
// itself readable.
void TwoDBackEnd::Draw2DList(Renderer& renderer, const TwoDListHeader& header, qv2DCommand* first) {
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    CommandProcessor* processor = renderer.GetCommandProcessor();
    if (!use || !processor || !m_rasterizer) {
        for (qv2DCommand* item = first; item; item = item->next.load(std::memory_order_acquire))
            qv_2D_ReleaseCommandReferences(item);
        return;
    }
    Compositor& compositor = renderer.GetCompositor();
    // 1. The default target: off-screen for an HDR-processed header, when a pooled target is there.
    qvImage* const listTarget = header.target ? header.target : qv_Image_GetDefaultRenderTarget();
    qvImage* defaultTarget = listTarget;
    qvImage* offscreen = nullptr;
    if (header.classification >= kQv2DOffscreenClassification && header.postProcess && header.postProcess->IsHDREnabled()) {
        // When no pooled target is to be had, the list is drawn straight to its own target and the
        // post-processing at the end is skipped.
        offscreen = compositor.RequestRenderTarget(header.width, header.height);
        if (offscreen) {
            constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            // Alpha is cleared to 0 along with the colour, so that places no item touches start
            // out transparent for the premultiplied blit at the end.
            processor->ClearRenderTargets(offscreen, kBlack, -1);
            defaultTarget = offscreen;
        }
    }
    // 2. The fixed state.
    processor->SetRasterizerState(m_rasterizer);
    processor->SetDepthStencilState(m_depth, kQv2DStencilRef);
    qv_DynamicVertices_Upload(kQv2DVertexConsumer);

    Cache cache;
    std::unique_ptr<View> view;
    qvImage* currentTarget = nullptr;
    GpuResource* bound[kQv2DTextureSlots] = {};
    for (qv2DCommand* item = first; item; item = item->next.load(std::memory_order_acquire)) {
        // a. Target and viewport, on a change of target.
        qvImage* target = item->destination ? item->destination : defaultTarget;
        // The test for a missing view covers the first item, whose target could equal the initial
        // null.
        if (!view || target != currentTarget) {
            if (view) compositor.ReturnView(std::move(view));
            view = compositor.GetView(target);
            currentTarget = target;
            const std::int32_t width = static_cast<std::int32_t>(view->GetWidth());
            const std::int32_t height = static_cast<std::int32_t>(view->GetHeight());
            // The clip rectangle belongs to the list's own target; items sent to another
            // destination and off-screen lists use the whole target.
            if (header.hasClip && target == defaultTarget && !offscreen) {
                // A rectangle reaching past the target is cut to it; one wholly outside is empty.
                const std::int32_t x = std::clamp(header.clip[0], 0, width);
                const std::int32_t y = std::clamp(header.clip[1], 0, height);
                // With a target 1280 wide, a clip at x 1200 and 200 wide is cut to min(80, 200) =
                // 80; one at x 1400 is clamped to 1280 and gets width 0.
                view->SetViewport(x, y, std::max(0, std::min(width - x, header.clip[2])),
                                  std::max(0, std::min(height - y, header.clip[3])));
            } else {
                view->SetViewport(0, 0, width, height);
            }
            view->UpdateConstantsIfDirty(*processor);
            view->Bind(*processor);
            processor->SetVertexConstantBuffer(kQv2DViewConstantSlot, view->GetConstantBuffer());
            processor->SetPixelConstantBuffer(kQv2DViewConstantSlot, view->GetConstantBuffer());
            // Direct3D 11 drops a texture from the shader inputs when it is bound as a render
            // target, so after a change of target the record of bound textures may no longer hold.
            // Emptying it makes the next item bind its textures again.
            std::fill(std::begin(bound), std::end(bound), nullptr);
        }
        if (item->kind == kQv2DKind_Viewport) {
            // b. The command's scene drawn into the current target. It goes through a view of its own for
            // the target, so the list's view keeps its 2D camera and rectangle.
            if (item->viewport) {
                std::unique_ptr<View> scene = compositor.GetView(currentTarget);
                if (renderer.Render3DIn2D(*item->viewport, *scene)) ++m_scenes;
                compositor.ReturnView(std::move(scene));
            }
            // The scene's passes left their own targets, states and programs bound.
            ForgetCache(cache);
            // The cache covers blend mode, programs and flag buffer. What it does not cover is
            // restored here by hand: target, view constants, textures, rasterizer and depth state.
            view->Bind(*processor);
            processor->SetVertexConstantBuffer(kQv2DViewConstantSlot, view->GetConstantBuffer());
            processor->SetPixelConstantBuffer(kQv2DViewConstantSlot, view->GetConstantBuffer());
            std::fill(std::begin(bound), std::end(bound), nullptr);
            processor->SetRasterizerState(m_rasterizer);
            processor->SetDepthStencilState(m_depth, kQv2DStencilRef);
        } else if (item->vertexData && item->primitiveCount > 0 && TopologyOf(item->kind) != 0) {
            // c. Textures: the image and its chain, then the mask.
            std::uint32_t slot = 0;
            for (qvImage* image = item->textureImage; image; image = image->next) {
                // The last slot is left for the mask, which therefore still fits after a chain
                // that was cut. The counter rises for each such item, while the log line appears
                // once per back end.
                if (slot >= kQv2DTextureSlots - 1) {
                    ++m_longChains;
                    if (!m_loggedLongChain) {
                        qv_Log("2D: an image chain longer than %u images; the rest is not bound",
                               kQv2DTextureSlots - 1);
                        m_loggedLongChain = true;
                    }
                    break;
                }
                if (bound[slot] != image) processor->SetPixelShaderResource(slot, image);
                bound[slot++] = image;
            }
            std::int32_t shader = PixelShaderFor(*item);
            // The mask goes into the slot right after the images: slot 1 for a single texture,
            // slot 0 for none. An item with an override keeps that program even with a mask.
            if (item->maskImage && slot < kQv2DTextureSlots) {
                if (bound[slot] != item->maskImage) processor->SetPixelShaderResource(slot, item->maskImage);
                bound[slot] = item->maskImage;
                if (item->shaderOverride == 0) shader = kQv2DShaderMasked;
            }
            // Samplers: the item's own pair, or the cached variant of its settings.
            if (item->samplerSet) {
                processor->SetPixelSamplers(0, 2, item->samplerSet->states);
            } else if (item->textureImage) {
                // One cached sampler serves both slots. An item with neither a sampler set nor a
                // texture leaves the earlier samplers bound.
                qvD3D11SamplerState* sampler =
                    qv_GetCachedSamplerState(SamplerVariantFor(item->filterMode, item->addressModeU, item->addressModeV));
                qvD3D11SamplerState* const pair[2] = {sampler, sampler};
                processor->SetPixelSamplers(0, 2, pair);
            }
            // Blend, flags, programs.
            if (item->blend != cache.blend) {
                renderer.SetBlendMode(*processor, static_cast<int>(item->blend));
                cache.blend = item->blend;
            }
            const std::uint32_t flags =
                FlagIndex(item->blend == kQv2DBlendPremultiplied, IsPremultipliedTexture(item->textureImage));
            if (flags != cache.flagBuffer) {
                processor->SetPixelConstantBuffer(kQv2DFlagBufferSlot, m_flags[flags]);
                cache.flagBuffer = flags;
            }
            if (shader != cache.shader) {
                processor->SetPixelShaderByIndex(static_cast<std::uint32_t>(shader));
                cache.shader = shader;
            }
            if (item->vertexData->format != cache.format) {
                // A new format leads to a lookup, but the program is set only when the lookup
                // gives a different one, so formats that share a program cost no extra call.
                cache.format = item->vertexData->format;
                qvD3D11VertexShader* vertex = GetVertexShader(cache.format);
                if (vertex != cache.vertexShader) {
                    processor->SetVertexShader(vertex);
                    cache.vertexShader = vertex;
                }
            }
            processor->DrawPrimitives(item->vertexData, TopologyOf(item->kind), item->primitiveCount, 0);
        }
        // d. The item's references.
        qv_2D_ReleaseCommandReferences(item);
    }
    if (view) compositor.ReturnView(std::move(view));
    if (!offscreen) return;
    // 5. The off-screen list: post-processed, then laid over the default target.
    std::unique_ptr<View> offscreenView = compositor.GetView(offscreen);
    // Without a post-process object the off-screen image is laid over the target as it is.
    if (PostProcessGenericInterface* post = qv_PostProcess_Get())
        post->Render(&renderer, offscreenView.get(), header.postProcess, offscreen);
    compositor.ReturnView(std::move(offscreenView));
    std::unique_ptr<View> output = compositor.GetView(listTarget);
    output->SetViewport(0, 0, static_cast<std::int32_t>(output->GetWidth()), static_cast<std::int32_t>(output->GetHeight()));
    output->UpdateConstantsIfDirty(*processor);
    output->Bind(*processor);
    processor->SetVertexConstantBuffer(kQv2DViewConstantSlot, output->GetConstantBuffer());
    // The null source takes the whole image. BlitImage sets the states and programs it needs but
    // no target, which is why the output view is bound first.
    BlitImage(renderer, 0.0f, 0.0f, static_cast<float>(header.width), static_cast<float>(header.height), nullptr,
              offscreen, kQv2DBlendPremultiplied);
    compositor.ReturnView(std::move(output));
    // Given back last, since the blit above still samples the image.
    compositor.DeferTargetRelease(offscreen);
}

// Draws one textured rectangle into whatever target and view constants are bound, with program
// override, filter and addressing taken from the 2D thread state. The checks that can fail come
// before the first state change, so a result other than kQv2DBlitDone means that no state was set
// and nothing was drawn.
int TwoDBackEnd::BlitImage(Renderer& renderer, float x, float y, float width, float height, const float* source,
                           qvImage* image, std::uint32_t blend) {
    if (!image || !qv_Image_IsReady(image)) return kQv2DBlitNotReady;
    CommandProcessor* processor = renderer.GetCommandProcessor();
    if (!processor) return kQv2DBlitNoVertices;
    const float imageWidth = static_cast<float>(image->width.load(std::memory_order_relaxed));
    const float imageHeight = static_cast<float>(image->height.load(std::memory_order_relaxed));
    // Both zero asks for the image's own size; a single zero stays and gives a rectangle without
    // area.
    if (width == 0.0f && height == 0.0f) {
        width = imageWidth;
        height = imageHeight;
    }
    // The source holds left, top, right and bottom in pixels, not a size: on a 256 by 256 image
    // {64, 0, 128, 64} gives u from 0.25 to 0.5 and v from 0 to 0.25.
    float s[4] = {0.0f, 0.0f, imageWidth, imageHeight};
    if (source) std::copy(source, source + 4, s);
    // An image without width or height gets coordinates of 0 instead of a division by zero.
    const float u0 = imageWidth > 0.0f ? s[0] / imageWidth : 0.0f;
    const float u1 = imageWidth > 0.0f ? s[2] / imageWidth : 0.0f;
    const float v0 = imageHeight > 0.0f ? s[1] / imageHeight : 0.0f;
    const float v1 = imageHeight > 0.0f ? s[3] / imageHeight : 0.0f;

    qvDynamicVertexSpace space;
    const qvDynamicVertexDesc desc{kQv2DFormat_Textured, sizeof(qv2DVertexTextured), kBlitVertices};
    // The vertices are written between allocation and commit, and the range that the draw needs
    // comes from the commit; null from either ends the call.
    auto* vertices = static_cast<qv2DVertexTextured*>(qv_DynamicVertices_Alloc(&space, desc));
    if (!vertices) return kQv2DBlitNoVertices;
    const float x1 = x + width;
    const float y1 = y + height;
    // Strip order: triangles 0-1-2 and 1-2-3 share the edge between vertices 1 and 2 and together
    // fill the rectangle. Going round the corners instead would leave part of it uncovered.
    vertices[0] = {x, y, 0.0f, kWhite, u0, v0};
    vertices[1] = {x, y1, 0.0f, kWhite, u0, v1};
    vertices[2] = {x1, y, 0.0f, kWhite, u1, v0};
    vertices[3] = {x1, y1, 0.0f, kWhite, u1, v1};
    qvDynamicVertexRange* range = qv_DynamicVertices_Commit(&space);
    if (!range) return kQv2DBlitNoVertices;

    processor->SetRasterizerState(m_rasterizer);
    processor->SetDepthStencilState(m_depth, kQv2DStencilRef);
    renderer.SetBlendMode(*processor, static_cast<int>(blend));
    const qv2DThreadState& thread = qv_2D_GetThreadState();
    const std::int32_t shader = thread.shaderOverride != 0 ? thread.shaderOverride : kQv2DShaderTextured;
    processor->SetPixelShaderByIndex(static_cast<std::uint32_t>(shader));
    processor->SetPixelConstantBuffer(kQv2DFlagBufferSlot,
                                      m_flags[FlagIndex(blend == kQv2DBlendPremultiplied, IsPremultipliedTexture(image))]);
    processor->SetPixelShaderResource(0, image);
    qvD3D11SamplerState* sampler =
        qv_GetCachedSamplerState(SamplerVariantFor(thread.filterMode, thread.addressModeU, thread.addressModeV));
    qvD3D11SamplerState* const pair[2] = {sampler, sampler};
    processor->SetPixelSamplers(0, 2, pair);
    processor->SetVertexShader(GetVertexShader(kQv2DFormat_Textured));
    processor->DrawPrimitives(range, kQvTopologyTriangleStrip, kBlitPrimitives, 0);
    return kQv2DBlitDone;
}

}  // namespace QV::Graphics
