// The post-process interface's shared part, the simple system and its copy to output.
#include "engine/graphics/render/qv_PostProcess.h"

#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_View.h"

namespace QV {

namespace {
// Built during static initialisation and shared by every viewport for the whole process.
SimplePPContext g_simpleContext;
}  // namespace

PostProcessGenericInterface::~PostProcessGenericInterface() { SetVelocityImage(nullptr); }

void PostProcessGenericInterface::DisplayResized(Graphics::RendererBase* renderer, std::uint32_t width, std::uint32_t height) {
    // The graphics system's renderer is always the render library's.
    Resize(static_cast<Renderer*>(renderer), width, height);
}

void PostProcessGenericInterface::SetVelocityImage(qvImage* image) {
    if (image == m_velocity) return;
    if (image) qv_Image_TryAddRef(image);
    if (m_velocity) qv_Image_Release(m_velocity);
    m_velocity = image;
}

void SimplePostProcessSystem::Render(Renderer* renderer, Graphics::View* view, IPPContext* /*context*/, qvImage* source) {
    qv_PostProcess_CopyToOutput(renderer, view, source);
}

IPPContext* SimplePostProcessSystem::CreateContext(const char* /*script*/) { return &g_simpleContext; }

std::int32_t qv_PostProcess_CopyShaderFor(const qvImage* target) {
    const bool wide = target && (qv_ImageFormat_GetInfo(target->format).flags & kQvImageFormatWide) != 0;
    return wide ? kQvCopyShaderWide : kQvCopyShaderNarrow;
}

void qv_PostProcess_CopyToOutput(Renderer* renderer, Graphics::View* view, qvImage* source) {
    Graphics::CommandProcessor* processor = renderer ? renderer->GetCommandProcessor() : nullptr;
    if (!processor || !view) return;
    view->Bind(*processor);
    qv2DThreadState& thread = qv_2D_GetThreadState();
    const std::int32_t saved = thread.shaderOverride;
    thread.shaderOverride = qv_PostProcess_CopyShaderFor(view->GetTarget(0));
    processor->SetVertexConstantBuffer(kQvViewConstantsVertexSlot, view->GetConstantBuffer());
    if (!source) source = renderer->GetHdrTarget();
    if (source) {
        // The source over the viewport: at its corner and size, read from (0, 0) at that size.
        std::int32_t viewport[4];
        view->GetViewport(viewport);
        const float region[4] = {0.0f, 0.0f, static_cast<float>(viewport[2]), static_cast<float>(viewport[3])};
        renderer->Get2D().BlitImage(*renderer, static_cast<float>(viewport[0]), static_cast<float>(viewport[1]),
                                    region[2], region[3], region, source, kQvCopyBlendNone);
    }
    thread.shaderOverride = saved;
}

}  // namespace QV

QV::PostProcessGenericInterface* qv_PostProcess_Get() {
    QV::GraphicSystem* system = QV::GraphicSystem::Instance();
    if (!system) return nullptr;
    // Every system the graphics system holds is one of this library's.
    return static_cast<QV::PostProcessGenericInterface*>(system->GetPostProcessSystem().get());
}

void qv_PostProcess_InstallDefaultMaker() {
    qv_GraphicSystem_SetPostProcessMaker([]() -> std::shared_ptr<QV::Graphics::PostProcessSystemBase> {
        return std::make_shared<QV::SimplePostProcessSystem>();
    });
}
