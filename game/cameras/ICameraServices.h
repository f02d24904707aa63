// The camera-services record: what the cameras need of the game libraries above them (the race, the
// game view, the menus' host, the replay control), as narrow interfaces that those libraries implement
// and install.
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
class ICameraTarget;
class CZorvProperties;
class qvAccessorValue;
namespace QV {
class ILuaStateProvider;
class Lump;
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
    // The rest answers as "no such thing" unless the race has it.
    // Tells the race that its intro cameras began (the race's intro-started flag).
    virtual void SetIntroStarted() {}
    // The replay-camera flag, set while the placeable replay camera is in use.
    virtual void SetReplayCameraFlag() {}
    // The placement marker: shown for the placeable camera, detached with its two values cleared otherwise.
    virtual void ShowPlacementMarker() {}
    virtual void HidePlacementMarker() {}
    // The marker follows the view camera: it is handed the view camera's local matrix every frame the
    // placeable camera runs, and is refreshed after a look-at placement when the race's marker switch is
    // on.
    virtual void SetPlacementMarkerMatrix(const qvM34&) {}
    virtual void RefreshPlacementMarker() {}
    // Whether a world position lies outside the level's play area (false without a level).
    virtual bool IsOutsidePlayArea(const qvV3&) { return false; }
    // Whether a world position lies in a region of the level where cameras may not stand (false without
    // a level).
    virtual bool IsCameraBlocked(const qvV3&) { return false; }
    // The level's world lump that camera queries look into (null without a level).
    virtual QV::Lump* GetWorldLump() { return nullptr; }
    // Whether the player is viewing the action replay.
    virtual bool IsReplayViewing() { return false; }
    // The camera went under water or came out of it (the race starts or stops its under-water sound).
    virtual void SetCameraUnderwater(bool) {}
    // The intro is over (or automation skipped it): the race shows its main HUD at its next racing update.
    virtual void RequestMainHud() {}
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
    // The viewport of a view index (null without one; the first view is index 0).
    virtual QV::Viewport* GetViewport(int index) { return index == 0 ? GetFirstViewport() : nullptr; }
    // Puts a camera lump in the viewport of a view index, under the scene root; false without that view.
    virtual bool ReplaceViewportCamera(int, QV::Lump*) { return false; }
    // Gives the viewport of a view index the views' default camera lump back.
    virtual void RestoreDefaultCamera(int) {}
};

// Told of the profile manager's notifications (the manager keeps them in a list).
class ICameraProfileListener {
public:
    virtual ~ICameraProfileListener() = default;
    // The named profile is about to be saved: last chance to write into its data.
    virtual void OnProfileSaving(const char*) {}
    // The named profile changed.
    virtual void OnProfileChanged(const char*) {}
};

// The profile manager as the cameras use it: the current profile's name and the listener list. The
// profiles' data itself is read through the application's local profile trees.
class ICameraProfile {
public:
    virtual ~ICameraProfile() = default;
    // The current profile's name (null without one).
    virtual const char* GetCurrentName() = 0;
    virtual void AddListener(ICameraProfileListener* listener) = 0;
    virtual void RemoveListener(ICameraProfileListener* listener) = 0;
};

// The race's pedestrians, for the pedestrian cameras.
class ICameraPedestrians {
public:
    virtual ~ICameraPedestrians() = default;
    virtual int GetCount() = 0;
    // The lump of the pedestrian at a list position (null when it has gone).
    virtual QV::Lump* GetLump(int index) = 0;
    // The list-changed flag, and clearing it.
    virtual bool HasListChanged() = 0;
    virtual void ClearListChanged() = 0;
    virtual void SetSelectedIndex(int index) = 0;
    // The list position of the pedestrian whose lump is under the mouse cursor in the first view
    // (collision mask 255, group 48), or -1.
    virtual int PickUnderCursor() = 0;
    // The pedestrians that recorded incidents name (opaque to the cameras; they answer as gone unless
    // the manager knows them): the pedestrian's lump, its position, and whether its dynamics are in the
    // dying state 4 and that state's time has come.
    virtual QV::Lump* GetPedestrianLump(void*) { return nullptr; }
    virtual bool GetPedestrianPosition(void*, qvV3*) { return false; }
    virtual bool IsPedestrianDeathDue(void*) { return false; }
};

// Kinds of a recorded action-camera incident (lower kinds are the better shots).
inline constexpr int kCameraIncidentPedestrian = 0;
inline constexpr int kCameraIncidentVehicle = 1;
inline constexpr int kCameraIncidentCrash = 2;

// One recorded action-camera incident as the replay answers it (the recording keeps it as a 20-byte
// payload with its kind; the replay decodes it).
struct CameraIncident {
    int kind = kCameraIncidentCrash;
    float magnitude = 0.0f;
    void* pedestrian = nullptr;        // pedestrian: the pedestrian hit (see ICameraPedestrians)
    QV::Lump* other = nullptr;         // pedestrian: the lump of the other object involved
    ICameraTarget* vehicle = nullptr;  // vehicle: the vehicle of the incident
    qvV3 position{};                   // crash: where it happened (world)
};

// The action replay's incident search (the application's replay control keeps the recorded incidents).
class ICameraActionReplay {
public:
    virtual ~ICameraActionReplay() = default;
    // The first recorded incident more than `after` ms past `from` in the playback direction (after -1
    // takes one at `from` itself) and at most 5000 ms from `from`, skipping pedestrian incidents whose
    // pedestrian's lump is not active; forward, of several at one time the last. Answers its time (0:
    // none) and gives the incident and its signed offset from `from`.
    virtual std::int32_t FindNextIncident(std::int32_t from, std::int32_t after, CameraIncident* out,
                                          std::int32_t* offset) = 0;
};

// The automated-task runner (present only while automation runs).
class ICameraAutomation {
public:
    virtual ~ICameraAutomation() = default;
    virtual bool IsTaskRunning() = 0;
};

// What the 3D sound listener follows: a camera grip's current camera lump and its target, read afresh at
// every listener update.
class ICameraListenerSource {
public:
    virtual ~ICameraListenerSource() = default;
    virtual QV::Lump* GetListenerLump() = 0;
    virtual ICameraTarget* GetListenerTarget() = 0;
};

// The game audio's listener modes, which the grips switch with their camera type.
class ICameraAudioListener {
public:
    virtual ~ICameraAudioListener() = default;
    // The camera's own placement (replay playback).
    virtual void FollowCamera(ICameraListenerSource* source) = 0;
    // The camera's placement with the target's velocity; the second without a forward direction.
    virtual void FollowVehicleCamera(ICameraListenerSource* source) = 0;
    virtual void FollowVehicleCameraNoForward(ICameraListenerSource* source) = 0;
    // Forgets the source when the listener follows it (a grip going away).
    virtual void StopFollowing(ICameraListenerSource* source) = 0;
};

struct CameraServices {
    ICameraRaceContext* race = nullptr;
    ICameraViews* views = nullptr;
    ICameraAutomation* automation = nullptr;
    CZorvProperties* uiProperties = nullptr;      // the menus' game-wide property store
    QV::ILuaStateProvider* uiLua = nullptr;       // the menus' Lua state
    QV::ILuaStateProvider* scriptingHost = nullptr;  // the game's scripting host
    CInput* input = nullptr;                      // the input action table
    ICameraProfile* profile = nullptr;            // the profile manager
    ICameraPedestrians* pedestrians = nullptr;    // the race's pedestrian manager
    ICameraActionReplay* actionReplay = nullptr;  // the application's replay control
    ICameraAudioListener* audioListener = nullptr;  // the game audio
};
