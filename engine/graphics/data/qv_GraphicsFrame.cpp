#include "engine/graphics/data/qv_GraphicsFrame.h"

#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/device/qv_GraphicSystem.h"

void qv_Graphics_FrameUpdate(bool withMovies) {
    if (!withMovies) return;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    QV::Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
    qv_Movie_UpdateAll(device ? device->GetImmediateContext() : nullptr);
}
