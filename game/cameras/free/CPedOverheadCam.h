// CPedOverheadCam ("ped_overhead"): looks straight down on a pedestrian's lump from 16 metres; the debug
// keys turn it (a degree a frame) and raise or lower it (0.1 a frame, never past the pedestrian), and
// the mouse turns it while "INSPECTION_CAMERA_ORBIT" is held. Every activation forgets the subject.
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>

#include "game/cameras/mounts/CBaseCameraMount.h"

class CPedOverheadCam : public CBaseCameraMount {
public:
    static constexpr float kPitch = 90.0f;
    static constexpr float kDistance = -16.0f;
    static constexpr float kYawStep = 1.0f;
    static constexpr float kDistanceStep = 0.1f;

    CPedOverheadCam();

    int Activate() override;
    int Update() override;
    void SetSubject(void* subject) override { m_subject = static_cast<QV::Lump*>(subject); }
    void OnIntroStart() override {}
    void OnIntroEnd() override {}

    QV::Lump* GetSubject() const { return m_subject; }
    float GetYaw() const { return m_yaw; }
    float GetPitch() const { return m_pitch; }
    float GetDistance() const { return m_distance; }

private:
    void HandleInput();

    QV::Lump* m_subject = nullptr;
    std::int32_t m_left = -1, m_right = -1, m_up = -1, m_down = -1, m_forward = -1, m_backward = -1, m_orbit = -1;
    float m_yaw = 0.0f;
    float m_pitch = kPitch;
    float m_distance = kDistance;
};
