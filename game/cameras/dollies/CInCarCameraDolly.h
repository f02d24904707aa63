// CInCarCameraDolly: the in-car camera ("in_car"). It sits at the vehicle's in-car viewpoint and turns
// with the four look controls: the stick's direction (when pushed further than half way) is the look
// angle it approaches over the camera turn time; a vehicle without a viewpoint gets the bumper placement
// (looking back with the look-back control, even while the replay is halted). The near plane is 0.1, the
// water band 0.05 deep, and the vehicle is told where the camera is for its driver figures and its eject
// view. Its body is hidden as for the bumper camera.
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>

#include "game/cameras/dollies/CBumperCameraDolly.h"
#include "game/cameras/mounts/CBaseCameraMount.h"

class CInCarCameraDolly : public CBaseCameraMount {
public:
    static constexpr float kNear = 0.1f;
    static constexpr float kInCarWaterDepth = 0.05f;
    // A stick deflection (f² + s²) up to this counts as centred.
    static constexpr float kCentred = 0.25f;

    CInCarCameraDolly(int playerIndex, const char* settingsName);

    int Update() override;
    void SetTarget(ICameraTarget* target) override;
    void SetSubject(void*) override {}
    void Deactivate() override;
    void OnIntroStart() override;
    void OnIntroEnd() override;

    float GetLookAngle() const { return m_lookAngle; }
    bool IsRaceRunning() const { return m_body.raceRunning; }

private:
    void PlaceInCar();
    void ApplyLook();
    float ReadAction(std::int32_t action) const;

    std::int32_t m_left = -1, m_right = -1, m_forward = -1, m_back = -1;
    int m_player;
    float m_lookAngle = 0.0f;
    FirstPersonBody m_body;
};
