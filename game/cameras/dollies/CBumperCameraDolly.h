// The first-person cameras' bumper view. CBumperCameraDolly rides on the front of the vehicle's bounding
// box at mid height (or, while the look-back control is held outside a halted replay or a pause, on the
// rear, turned round); CBumperCameraDolly2 is the bumper camera the grip makes ("bumper"): it nudges the
// camera 0.06 off the box, pulls it back towards the vehicle when the level lies in between, fits the
// near plane to what is close, handles the water and, in replay, lets the player take the camera over
// (orbit disabled).
//
// Both first-person cameras (this one and the in-car camera) hide the vehicle's body while the race is
// under way: from the end of the race intro every new target's body is hidden, and the intro's start or
// a switch to another camera shows it again.
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>

#include "engine/content/lump/qv_LumpRay.h"
#include "game/cameras/dollies/ReplayAttachment.h"
#include "game/cameras/mounts/CBaseCameraMount.h"


// The body hiding of a first-person camera.
struct FirstPersonBody {
    bool raceRunning = false;
    void OnTarget(ICameraTarget* target);
    void Show(ICameraTarget* target);
    void OnIntroStart(ICameraTarget* target);
    void OnIntroEnd(ICameraTarget* target);
};

// Puts the camera lump on the front of the target's box at mid height (on the rear, turned 180 degrees
// about its own Y axis, when looking back); false without a target or a lump.
bool qv_Cameras_PlaceOnBumper(ICameraTarget* target, QV::Lump* lump, bool lookingBack);

class CBumperCameraDolly : public CBaseCameraMount {
public:
    CBumperCameraDolly(int playerIndex, const char* settingsName);

    int Update() override;
    void SetTarget(ICameraTarget* target) override;
    void SetSubject(void*) override {}
    void Deactivate() override;
    void OnIntroStart() override;
    void OnIntroEnd() override;

    // The look-back control on the player's device, ignored while the replay is halted or paused.
    bool IsLookingBack() const;
    bool IsRaceRunning() const { return m_body.raceRunning; }
    bool IsAttached() const { return m_replay.attached; }

protected:
    bool PlaceOnBumper() { return qv_Cameras_PlaceOnBumper(GetTarget(), GetCameraLump(), IsLookingBack()); }

    std::int32_t m_lookBack = -1;
    int m_player;
    FirstPersonBody m_body;
    CameraReplayAttachment m_replay;
};

class CBumperCameraDolly2 : public CBumperCameraDolly {
public:
    // The level query between the vehicle and the camera, reaching 5 % past the camera; a hit keeps the
    // camera at 90 % of the way to it.
    static constexpr QV::LumpRayFilter kClipFilter = {3, 0x80000000u, 0, 255, 16, 0, 0};
    static constexpr float kClipReach = 1.05f;
    static constexpr float kClipKeep = 0.9f;
    // How far the camera stands off the bumper.
    static constexpr float kNudge = 0.06f;
    // Faces this close to the view direction face away; the fitted near plane keeps this margin and
    // never comes closer than the minimum.
    static constexpr float kFacingAway = 0.85f;
    static constexpr float kNearMargin = 0.01f;
    static constexpr float kMinimumNear = 0.05f;
    static constexpr std::uint32_t kVehicleOwner = 32;

    // camera: the grip's camera, which the capability flies in replay.
    CBumperCameraDolly2(ICamera* camera, int playerIndex, const char* settingsName);

    int Update() override;
    // Pulls the camera back towards the target's position when the level lies between them.
    void ClipToTarget();
    // The near plane fitted to the level faces in front of the camera and the bodies within it.
    void FitBumperNearPlane();
    float GetOwnNear() const { return m_ownNear; }

private:
    float m_ownNear = 0.0f;  // the camera's near distance before any fitting, read on first use
};
