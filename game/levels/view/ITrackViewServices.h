// ITrackViewServices: what the track view needs of the renderer, the game's graphics object and the game
// audio, none of which this library may call directly (they sit above it or are reached through the
// game's graphics object). The game view's services implement it over the graphics object, the race's
// vehicles and the game audio, and the game view's maker hands them to the race's track view; while no one
// has, the view keeps its own state (lumps, images, override records) and binds nothing.
//
// The environment records are the graphics object's (a player view's) or the services' (a cube-map face's):
// the view writes into them through the pointers it is given, on the game thread between frames, and then
// commits them, which pushes them into the viewports the renderer reads.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/graphics/ViewEnvironment.h"

class qvImage;
namespace QV {
class Light;
class Lump;
}  // namespace QV

class ITrackViewServices {
public:
    virtual ~ITrackViewServices() = default;

    // ---- Render views ----
    virtual int GetRenderViewCount() = 0;
    // The environment record of a view, or null.
    virtual TrackEnvironmentRecord* GetViewEnvironment(int view) = 0;
    // Makes the lump (or none) the light source of the view.
    virtual void SetViewLightSource(int view, QV::Lump* lights) = 0;
    // The players' dynamic cube-map renderers: how many players the race has, and the face record of a
    // player's renderer (null when that player has none).
    virtual int GetPlayerCount() = 0;
    virtual TrackEnvironmentRecord* GetCubeMapFace(int player, int face) = 0;
    // What was written into the records reaches the views and the cube-map faces they stand for.
    virtual void CommitEnvironment() = 0;

    // ---- Graphics system and renderer ----
    // The new environment lights, with the light state saved from the previous ones (or none).
    virtual void SetEnvironmentLights(QV::Lump* lights, const QV::Light* savedState) = 0;
    virtual void SetEnvironmentLightParameters(const qvV3& a, const qvV3& b, float value) = 0;
    // Binds the image (none unbinds) to the renderer's environment slot.
    virtual void SetEnvironmentImage(int slot, qvImage* image) = 0;
    // How many environment slots the renderer has.
    virtual int GetEnvironmentSlotCount() = 0;
    // The renderer's default texture (bound where a map is missing), or null.
    virtual qvImage* GetDefaultTexture() = 0;
    // The renderer rebuilds its light buffer (after the world's light list changed).
    virtual void RequestLightBufferRebuild() = 0;
    // The game set-up's sky switch.
    virtual bool IsSkyEnabled() = 0;

    // ---- Game audio ----
    // Makes the two alternate-lighting effect units active (on) or bypassed (off), through the audio
    // thread's deferred calls.
    virtual void SetAlternateAudio(bool on) = 0;
};
