// The camera-services record: what the cameras need of the game libraries above them (the race, the
// game view, the menus' host), as narrow interfaces that those libraries implement and install.
//
// The cameras sit below the race, the vehicles, the view and the audio, which all call into them; they
// reach back only through this record. A null interface means its owner is not there: no race (so "not
// racing", never paused), no graphics view (nothing is drawn, so view settings are not written), no
// menus (no UI properties, no UI Lua state). Each caller takes that branch itself.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class CInput;
class CZorvProperties;
class qvAccessorValue;
namespace QV {
class ILuaStateProvider;
class Viewport;
}  // namespace QV

// Race phases the cameras look at.
inline constexpr int kCameraRacePhaseRacing = 4;
inline constexpr int kCameraRacePhaseReplayHalted = 6;
inline constexpr int kCameraRacePhasePaused = 12;
inline constexpr int kCameraRacePhasePausedMenu = 13;

// The current race, as the cameras see it.
class ICameraRaceContext {
public:
    virtual ~ICameraRaceContext() = default;
    // The race's phase (kCameraRacePhase...).
    virtual int GetPhase() = 0;
};

// The game's graphics views (the first one is the one a camera drives) and their post-process settings.
class ICameraViews {
public:
    virtual ~ICameraViews() = default;
    // The first view's viewport, or null when no view exists.
    virtual QV::Viewport* GetFirstViewport() = 0;
    // Whether the first view has post-process settings.
    virtual bool HasPostProcess() = 0;
    // Reads the named post-process value of the first view into out (empty when it has none).
    virtual void GetPostProcessValue(const char* name, qvAccessorValue* out) = 0;
    // Sets the named post-process value of the first view.
    virtual void SetPostProcessValue(const char* name, const qvAccessorValue& value) = 0;
    // The first view's view distance.
    virtual float GetViewDistance() = 0;
    virtual void SetViewDistance(float distance) = 0;
    // The first view's screen transform (a 3x3 turn with a zero translation).
    virtual void SetScreenTransform(const qvM34& transform) = 0;
};

// The automated-task runner (present only while automation runs).
class ICameraAutomation {
public:
    virtual ~ICameraAutomation() = default;
    virtual bool IsTaskRunning() = 0;
};

struct CameraServices {
    ICameraRaceContext* race = nullptr;
    ICameraViews* views = nullptr;
    ICameraAutomation* automation = nullptr;
    CZorvProperties* uiProperties = nullptr;      // the menus' game-wide property store
    QV::ILuaStateProvider* uiLua = nullptr;       // the menus' Lua state
    QV::ILuaStateProvider* scriptingHost = nullptr;  // the game's scripting host
    CInput* input = nullptr;                      // the input action table
};
