#include "engine/graphics/render/qv_FixedDraw.h"

#include "engine/graphics/device/qv_BlendStateDesc.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/render/qv_DebugLines.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_RendererConstants.h"
#include "engine/graphics/render/qv_View.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace {

constexpr std::uint32_t kQvFixedStencilRef = 255;
constexpr std::uint32_t kQvFixedSampleMaskTag = 255;

bool MakeStates(QV::Graphics::FixedDrawStates& states, QV::Graphics::RenderDevice& device) {
    for (int i = 0; i < 4; ++i) {
        qvD3D11RasterizerDesc raster{};
        raster.FillMode = (i & 2) ? QVD3D11_FILL_WIREFRAME : QVD3D11_FILL_SOLID;
        raster.CullMode = (i & 1) ? QVD3D11_CULL_BACK : QVD3D11_CULL_NONE;
        raster.DepthClipEnable = true;
        states.rasterizers[i] = device.CreateRasterizerState(raster);
    }
    for (int i = 0; i < 2; ++i) {
        QV::Graphics::DepthStencilStateDesc depth;
        depth.depthEnable = i;
        depth.depthWriteMask = 0;
        states.depth[i] = device.CreateDepthStencilState(depth);
        QV::Graphics::BlendStateDesc blend;
        blend.SetBlend(0, i != 0);
        states.blends[i] = device.CreateBlendState(blend);
    }
    bool all = true;
    for (qvD3D11RasterizerState* state : states.rasterizers) all = all && state;
    for (int i = 0; i < 2; ++i) all = all && states.depth[i] && states.blends[i];
    if (!all) states.Release();
    return all;
}

}  // namespace

void QV::Graphics::FixedDrawStates::Release() {
    for (qvD3D11RasterizerState*& state : rasterizers) {
        if (state) state->Release();
        state = nullptr;
    }
    for (int i = 0; i < 2; ++i) {
        if (depth[i]) depth[i]->Release();
        if (blends[i]) blends[i]->Release();
        depth[i] = nullptr;
        blends[i] = nullptr;
    }
    made = false;
}

bool qv_Renderer_DrawFixed(QV::Renderer* renderer, const qvDynamicVertexRange* vertices, std::uint32_t count,
                           std::uint32_t start, const QV::Graphics::View* view, int blendIndex, std::uint32_t flags,
                           bool strip) {
    QV::Graphics::CommandProcessor* processor = renderer ? renderer->GetCommandProcessor() : nullptr;
    if (!processor || !vertices || count < 3) return false;
    QV::Graphics::FixedDrawStates& states = renderer->GetFixedDrawStates();
    if (!states.made) {
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        QV::Graphics::RenderDevice* device = use ? qv_GraphicSystem_GetDevice() : nullptr;
        if (!device) return false;
        const qvGraphicsLockScope lock;
        states.made = MakeStates(states, *device);
        if (!states.made) return false;
    }
    // The program of the format: the line pipeline's for position and colour, the 2D back end's for the
    // plain screen formats.
    if (vertices->format == kQvDebugLineFormat) {
        if (!qv_Renderer_SetupLinePipeline(renderer, processor)) return false;
    } else {
        qvD3D11VertexShader* program = renderer->Get2D().GetVertexShader(vertices->format);
        if (!program) return false;
        processor->SetInputLayout(vertices->format);
        processor->SetVertexShader(program);
    }
    processor->SetRasterizerState(states.rasterizers[(flags >> 1) & 3]);
    processor->SetDepthStencilState(states.depth[(flags & QV::Graphics::kQvFixedDraw_DepthTest) ? 1 : 0], kQvFixedStencilRef);
    if (blendIndex >= 0 && blendIndex <= QV::Graphics::kQvFixedDrawLastBlendMode)
        renderer->SetBlendMode(*processor, blendIndex);
    else
        processor->SetBlendState(states.blends[(flags & QV::Graphics::kQvFixedDraw_Blend) ? 1 : 0], kQvFixedSampleMaskTag);
    processor->SetVertexConstantBuffer(QV::kQvViewportValuesId, view ? view->GetConstantBuffer() : QV::Graphics::ConstantBuffer{});
    if (strip)
        processor->DrawPrimitives(vertices, QV::Graphics::kQvTopologyTriangleStrip, count - 2, start);
    else
        processor->DrawPrimitives(vertices, QV::Graphics::kQvTopologyTriangleList, count / 3, start);
    return true;
}

// left out(graphics/render): the draw of a geometry record with its format's vertex program under cached
// states, and the line list of points taken from 44-byte entries as position-only vertices: the renderer
// has no geometry record to draw so, and nothing hands it such entries (line lists draw through
// qv_Debug_DrawLineList with the line pipeline, and vertices already placed through qv_Renderer_DrawFixed).
// left out(graphics/render): a lump's view's constant block bound as the object constants of vertex and
// pixel programs: no lump carries a view here; a draw's view constants go with the pass's view (its block
// on the material's effect, or the view handed to qv_Renderer_DrawFixed).
