// A graphics system on a headless device for the life of the object, for tests of the device layer and
// of everything that draws through it.
#pragma once

#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "platform/d3d11/qvD3D_Types.h"

#include <cstdint>

namespace qv_device_test {

class HeadlessSystem {
public:
    explicit HeadlessSystem(std::uint32_t featureLevel = QVD3D_FEATURE_LEVEL_11_0) {
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(featureLevel);
    }
    ~HeadlessSystem() { QV::GraphicSystem::Destroy(); }
    HeadlessSystem(const HeadlessSystem&) = delete;
    HeadlessSystem& operator=(const HeadlessSystem&) = delete;
    QV::Graphics::RenderDevice* Device() const { return QV::GraphicSystem::Instance()->GetRenderDevice(); }
};

}  // namespace qv_device_test
