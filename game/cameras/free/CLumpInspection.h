// The orbiting inspection cameras of replay viewing. CLumpInspection ("lump_inspection",
// "ped_inspection") circles a chosen lump about its world position, the orbit aligned with the world's
// axes; for a pedestrian it can lock the centre's height to the hips ("PED_CAM_FOLLOW_HIPS", outside
// replay). CPointCameraMount ("point") orbits its camera target in the target's own frame and can be
// panned in the camera's axes. Both can be activated only while a replay plays back.
//
// Controls (held on any device): the debug left/right keys turn (a degree a frame), up/down pitch (a
// degree a frame, at most 85 key steps either way from the last activation, whatever the mouse did in
// between), the debug forward/backward keys change the distance (0.1 a frame; forward only while the
// camera is behind the centre), and the mouse turns while "INSPECTION_CAMERA_ORBIT" is held. With
// "GAME_FREE_LOOK_MODIFIER" held the keys and the mouse pan instead (0.05 a step).
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/cameras/mounts/CBaseCameraMount.h"

class CLumpInspection : public CBaseCameraMount {
public:
    static constexpr float kMaxPitch = 85.0f;
    static constexpr float kStartDistance = -3.0f;
    static constexpr float kPanStep = 0.05f;
    static constexpr float kDistanceStep = 0.1f;
    // The hips sit this far above a pedestrian's root.
    static constexpr float kHipsHeight = 1.5f;

    explicit CLumpInspection(const char* settingsName);
    ~CLumpInspection() override;

    int Activate() override;
    int Update() override;
    void SetTarget(ICameraTarget*) override {}
    void SetSubject(void* subject) override;
    bool CanActivate() override;
    void Deactivate() override {}
    void OnIntroStart() override {}
    void OnIntroEnd() override {}
    // Reads the controls once for the frame.
    virtual void HandleInput();

    QV::Lump* GetInspected() const { return m_inspected; }
    float GetYaw() const { return m_yaw; }
    float GetPitch() const { return m_pitch; }
    float GetKeyPitchCount() const { return m_keyPitch; }
    float GetDistance() const { return m_distance; }
    const qvV3& GetPanOffset() const { return m_pan; }
    bool IsHeightLocked() const { return m_heightLock; }
    float GetLockedHeight() const { return m_lockedHeight; }

protected:
    // The orbit: (0, 0, distance), turned about X by the pitch, then about Y by the yaw.
    qvM34 OrbitMatrix() const;

    QV::Lump* m_inspected = nullptr;
    std::int32_t m_left = -1, m_right = -1, m_up = -1, m_down = -1, m_forward = -1, m_backward = -1,
                 m_modifier = -1, m_reset = -1, m_orbit = -1, m_hips = -1;
    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
    float m_keyPitch = 0.0f;
    float m_distance = kStartDistance;
    qvV3 m_pan{};
    bool m_heightLock = false;
    float m_lockedHeight = 0.0f;
    qvV3 m_panStep{};
    bool m_resetPressed = false;
};

class CPointCameraMount : public CLumpInspection {
public:
    static constexpr float kPointPitch = 33.0f;
    static constexpr float kPointDistance = -7.0f;

    CPointCameraMount();

    int Activate() override;
    int Update() override;
    void SetTarget(ICameraTarget* target) override;
    void SetSubject(void*) override {}
    void OnIntroStart() override {}
    void OnIntroEnd() override {}
};
