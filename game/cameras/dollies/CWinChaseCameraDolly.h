// CWinChaseCameraDolly: the victory orbit ("win_chase"): the camera circles the target at a fixed
// distance and pitch, turning at the settings' "general"."degrees_of_rotation_per_second" of real time
// (so it keeps turning while the game clock stands still), kept out of the level and of bodies.
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>

#include "game/cameras/dollies/CChaseCameraDolly.h"

class CWinChaseCameraDolly : public CChaseCameraDolly {
public:
    static constexpr float kOrbitDistance = -8.0f;  // behind the target
    static constexpr float kOrbitPitch = 30.0f;

    // Reads the turn rate (0, a still camera, without the settings entry), then activates once.
    explicit CWinChaseCameraDolly(const char* settingsName);

    int Activate() override;
    int Update() override;
    void SetTarget(ICameraTarget* target) override;
    void OnIntroStart() override {}
    void OnIntroEnd() override {}
    void LookAtTarget() override;

    float GetAngle() const { return m_angle; }
    std::int32_t GetTurnRate() const { return m_turnRate; }

private:
    float m_angle = 0.0f;
    float m_pitch = kOrbitPitch;
    float m_distance = kOrbitDistance;
    std::int32_t m_turnRate = 0;
};
