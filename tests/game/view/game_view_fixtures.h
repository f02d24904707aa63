// What the game view's tests share: a track view with one render view, and a graphics object whose scene
// may hold a sun.
#pragma once

#include <memory>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/system/platform/qv_Window.h"
#include "game/core/CConfig.h"
#include "game/graphics/CGraphics.h"
#include "game/levels/view/ITrackViewServices.h"
#include "game/view/env/CGameViewImp.h"
#include "platform/d3d11/qvDXGI_Enumeration.h"

namespace game_view_test {

// One render view whose environment record the fog blocks are applied to (and a player's cube map).
class OneViewServices : public ITrackViewServices {
public:
    TrackEnvironmentRecord view;
    int applied = 0;
    int GetRenderViewCount() override { return 1; }
    TrackEnvironmentRecord* GetViewEnvironment(int index) override {
        ++applied;
        return index == 0 ? &view : nullptr;
    }
    void SetViewLightSource(int, QV::Lump*) override {}
    // One player whose vehicle's cube map has its six faces, when players is 1.
    int players = 0;
    TrackEnvironmentRecord faces[kQvCubeMapFaces];
    int GetPlayerCount() override { return players; }
    TrackEnvironmentRecord* GetCubeMapFace(int player, int face) override {
        return player == 0 && face >= 0 && face < kQvCubeMapFaces ? &faces[face] : nullptr;
    }
    int commits = 0;
    void CommitEnvironment() override { ++commits; }
    void SetEnvironmentLights(QV::Lump*, const QV::Light*) override {}
    void SetEnvironmentLightParameters(const qvV3&, const qvV3&, float) override {}
    void SetEnvironmentImage(int, qvImage*) override {}
    int GetEnvironmentSlotCount() override { return 8; }
    qvImage* GetDefaultTexture() override { return nullptr; }
    void RequestLightBufferRebuild() override {}
    bool IsSkyEnabled() override { return true; }
    void SetAlternateAudio(bool) override {}
};

// A graphics object whose scene holds a sun (or not).
// The scene root comes with the display, so each of these runs in a child that opens the headless one.
struct SunScene {
    CConfig config;
    std::unique_ptr<CGraphics> owned;
    CGraphics& graphics;
    QV::Light* sun = nullptr;
    std::unique_ptr<CGameViewImp> view;
    SunScene() : owned(Open(config)), graphics(*owned), view(std::make_unique<CGameViewImp>(nullptr, owned.get())) {}
    static std::unique_ptr<CGraphics> Open(CConfig& config) {
        qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();
        profile.modes.push_back({1280, 720, 60, 1, profile.modes.empty() ? 28u : profile.modes[0].format, 0, 0});
        qvDXGI_SetProfile(profile);
        qv_GraphicsDevice_ResetState();
        qv_Window_ResetState();
        qv_Window_SetGraphicsEnabled(true);
        config.WriteBool("display.start_in_fullscreen", false);
        config.WriteInt("display.windowed.width", 1280);
        config.WriteInt("display.windowed.height", 720);
        auto graphics = std::make_unique<CGraphics>(&config);
        graphics->OpenDisplay();
        return graphics;
    }
    void AddSun() {
        auto* lump = new QV::Lump("SUN");
        sun = new QV::Light("SUN");
        lump->SetObject(sun);
        sun->Release();
        graphics.GetSceneRootLump()->AppendChild(lump);
    }
};

}  // namespace game_view_test
