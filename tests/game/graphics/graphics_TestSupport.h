// The game's graphics object on the headless display, as the tests that need its views or its
// post-processing open it: a display profile with one mode of the size, the device and window records
// fresh, the renderer's and the shadow-map pool's makers installed, and a windowed display of that size.
// The display opens once per process, so callers run in a child process.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/shadows/qv_ShadowMapPool.h"
#include "engine/system/platform/qv_Window.h"
#include "game/core/CConfig.h"
#include "game/graphics/CGraphics.h"
#include "platform/d3d11/qvDXGI_Enumeration.h"

namespace graphics_test {

inline std::unique_ptr<CGraphics> OpenHeadlessGraphics(CConfig& config, std::uint32_t width, std::uint32_t height) {
    qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();
    profile.modes.push_back({width, height, 60, 1, profile.modes.empty() ? 28u : profile.modes[0].format, 0, 0});
    qvDXGI_SetProfile(profile);
    qv_GraphicsDevice_ResetState();
    qv_Window_ResetState();
    qv_Window_SetGraphicsEnabled(true);
    qv_ShadowMapPool_InstallMaker();
    qv_Renderer_InstallMaker();
    config.WriteBool("display.start_in_fullscreen", false);
    config.WriteInt("display.windowed.width", static_cast<std::int32_t>(width));
    config.WriteInt("display.windowed.height", static_cast<std::int32_t>(height));
    auto graphics = std::make_unique<CGraphics>(&config);
    graphics->OpenDisplay();
    return graphics;
}

}  // namespace graphics_test
