#include "engine/graphics/data/qv_GraphicsFrame.h"

#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/device/qv_GraphicSystem.h"

void qv_Graphics_FrameUpdate(bool withMovies) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (withMovies) {
        QV::Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
        qv_Movie_UpdateAll(device ? device->GetImmediateContext() : nullptr);
    }
    // The views are rendered once the display is open (the renderer has a device to draw with).
    if (use && use->IsDeviceReady())
        if (QV::Graphics::RendererBase* renderer = use->GetRenderer()) renderer->RenderFrame();
}
