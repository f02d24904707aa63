// CMainChaseCameraDolly: the camera that follows the player's vehicle during a race ("main_chase", one per
// camera grip). It frames the vehicle from behind and above, between a near and a far framing chosen by
// the player's distance fraction (the grip holds the preset's plane definitions), turns smoothly after
// the direction of travel, lags the camera height behind the vehicle, keeps the camera out of walls,
// floors and bodies, and aims at the vehicle's look pivot with a tilt. The player can look left, right
// and back, zoom between the framings, and the view turns back by itself while reversing.
//
// Smoothing is closed-form (exp of the step), so it behaves alike at any frame rate; only the pivot
// smoothing (0.85/0.15 per frame) is not.
//
// The distance fraction and the horizontal invert are kept in step with the menus' properties and profile
// 0 (per vehicle section); the profile hears of them through OnProfileChanged.
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/cameras/ICameraServices.h"
#include "game/cameras/dollies/CChaseCameraDolly.h"

class CGameCameraGrip;
class GameUIPropertyListener;
class CZorvProperty;

class CMainChaseCameraDolly : public CChaseCameraDolly, public ICameraProfileListener {
public:
    // Look-around input: the dead zone, and the scales that stretch what is left to 0..1 and shape it.
    static constexpr float kDeadZone = 0.15f;
    static constexpr float kDeadZoneScale = 1.1764706f;
    static constexpr float kShapeScale = 1.1764705f;
    static constexpr float kFullInput = 0.85f;
    // The UI property (and profile section value) of the distance fraction, in percent.
    static constexpr const char* kDistanceProperty = "camera_distance";

    CMainChaseCameraDolly(CGameCameraGrip& grip, int playerIndex, const char* settingsName);
    ~CMainChaseCameraDolly() override;

    int Activate() override;
    int Update() override;
    void SetTarget(ICameraTarget* target) override;
    void OnIntroStart() override {}
    void OnIntroEnd() override {}
    void LookAtTarget() override;

    // The menus' property change notice ("cam_invert_x", "camera_distance").
    void OnPropertyChanged(const CZorvProperty& property);
    void OnProfileChanged(const char* profileName) override;

    // ---- Steps of the frame (public for tests) -------------------------------------------------------
    void ResetChaseDirection();
    void UpdateLookBack();
    void UpdateReverseBlend();
    // Turns the placement offset by the smoothed look-around angle.
    void ApplyLookAround(qvV3& offset);
    void ApplyZoom();
    bool IsTiltedLookRequested();
    qvV3 UpdateChaseDirection();
    float ClipOffsetRaised(const qvV3& centre, qvV3& offset);
    void KeepAboveGround();

    // ---- State ----------------------------------------------------------------------------------------
    const qvV3& GetChaseDirection() const { return m_chaseDirection; }
    void SetChaseDirection(const qvV3& direction) { m_chaseDirection = direction; }
    bool IsLookingBack() const { return m_lookingBack; }
    void SetLookingBack(bool back) { m_lookingBack = back; }
    bool IsLookingAround() const { return m_lookingAround; }
    float GetLookAngle() const { return m_lookAngle; }
    float GetReverseWeight() const { return m_reverseWeight; }
    void SetReverseWeight(float weight) { m_reverseWeight = weight; }
    float GetTilt() const { return m_tilt; }
    float GetCameraHeight() const { return m_cameraHeight; }
    float GetDistanceFraction() const { return m_distanceFraction; }
    void SetDistanceFraction(float fraction) { m_distanceFraction = fraction; }
    float GetPitchOffset() const { return m_pitchOffset; }
    int GetHorizontalInvert() const { return m_invert; }
    const qvV3& GetUp() const { return m_up; }
    bool IsMovingAgainstNose() const { return m_movingAgainstNose; }

private:
    struct Actions {
        int left = 0, right = 0, forward = 0, back = 0, zoomIn = 0, zoomOut = 0;
    };
    float ReadAction(int action) const;
    bool ControlsReadable() const;
    bool ZoomRequested() const;
    void ApplyUpDirection(const qvM34& m, float dt, bool tilted);
    void Frame(float e1, float e2, float* pitch, float* distance);
    void AddTiltCorrection();
    void ApplyHeightLag(const qvV3& worldPivot, float dt, qvV3& offset);
    void ClipToBounds(const qvM34& m);

    CGameCameraGrip& m_grip;
    int m_player;
    ICameraProfile* m_profile = nullptr;  // the profile manager joined at construction
    qvV3 m_chaseDirection{};
    bool m_lookingBack = false;
    Actions m_actions;
    qvV3 m_nearOffset;
    qvV3 m_farOffset;
    float m_lookAngle = 0.0f;
    bool m_lookingAround = false;
    float m_reverseWeight = 0.0f;
    float m_tilt = -15.0f;
    float m_cameraHeight = 0.0f;
    float m_distanceFraction = -1.0f;
    float m_pitchOffset = 0.0f;
    bool m_zooming = false;
    float m_lastGripDefault = -1.0f;
    qvV3 m_up{0.0f, 1.0f, 0.0f};
    float m_upBlendTimer = 0.5f;
    std::int32_t m_lastUpdateMs = 0;
    std::string m_vehicleName;
    bool m_distanceChanged = false;
    int m_invert = 1;
    std::unique_ptr<GameUIPropertyListener> m_menusListener;  // the menus' property reports
};
