// CTrackViewServices: the race's track view reaching the render views, the renderer and the game audio.
// The render views are the graphics object's player views (their environment records and light lumps are
// the graphics object's); the "players" are the race's vehicles, each with the six face viewports of its
// dynamic cube map (their records are kept here, one set per vehicle slot); the alternate lighting's
// sound is the game audio's under-water switch.
//
// One object serves every race (the game view's maker hands it to each race's track view), so it outlives
// the track view's last unload. It keeps no pointer into a race: the current race, the application's
// graphics object and the renderer are looked up at each call, and a call without them does nothing.
//
// Threads: the game thread, between frames (the track view's calls and the game view's script calls).
#pragma once

#include <array>
#include <vector>

#include "game/levels/view/ITrackViewServices.h"

class CGraphics;

class CTrackViewServices final : public ITrackViewServices {
public:
    // The one the game view's maker hands to the races.
    static CTrackViewServices& Instance();

    int GetRenderViewCount() override;
    TrackEnvironmentRecord* GetViewEnvironment(int view) override;
    void SetViewLightSource(int view, QV::Lump* lights) override;
    int GetPlayerCount() override;
    TrackEnvironmentRecord* GetCubeMapFace(int player, int face) override;
    void CommitEnvironment() override;

    void SetEnvironmentLights(QV::Lump* lights, const QV::Light* savedState) override;
    void SetEnvironmentLightParameters(const qvV3& a, const qvV3& b, float value) override;
    void SetEnvironmentImage(int slot, qvImage* image) override;
    int GetEnvironmentSlotCount() override;
    qvImage* GetDefaultTexture() override;
    void RequestLightBufferRebuild() override;
    bool IsSkyEnabled() override;

    void SetAlternateAudio(bool on) override;

private:
    static CGraphics* Graphics();

    std::vector<std::array<TrackEnvironmentRecord, kQvCubeMapFaces>> m_faces;  // per vehicle slot
};
