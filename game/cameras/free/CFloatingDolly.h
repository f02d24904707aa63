// The free cameras: CFloatingDolly ("floating_dolly") and CPedFloatingCam ("ped_floating") are fly
// cameras steered with the debug free-look actions, placed 10 behind and 6 above the target the first
// time they are activated and left where the player flew them after that. They answer CanActivate with
// false, so the grip's own switching never gives them its camera; a caller that does (the crush test)
// drives them itself. Suspend freezes the camera (wobble included) until Resume.
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/cameras/mounts/CBaseCameraMount.h"

// Replaces the free-look kinds 0-4 and 6 of a mount's map with the debug actions (kind 5 keeps its own).
void qv_Cameras_UseDebugFreeLook(CameraFreeLookActions* actions);

class CFloatingDolly : public CBaseCameraMount {
public:
    // Where the camera is placed from the target on first use: behind along the camera's Z, and up.
    static constexpr float kBehind = 10.0f;
    static constexpr float kAbove = 6.0f;

    explicit CFloatingDolly(const char* settingsName = "floating_dolly");

    int Activate() override;
    int Update() override;
    void SetCamera(ICamera* camera) override;
    void SetTarget(ICameraTarget* target) override;
    void SetSubject(void*) override {}
    bool CanActivate() override { return false; }
    void Resume() override { m_frozen = false; }
    void Suspend() override { m_frozen = true; }
    void Deactivate() override {}
    void OnIntroStart() override {}
    void OnIntroEnd() override {}
    void ResetPosition() override;

    bool IsFrozen() const { return m_frozen; }
    bool IsPlaced() const { return m_placed; }
    const qvV3& GetSavedPosition() const { return m_savedPosition; }

private:
    std::int32_t m_gotoCar = -1;
    bool m_frozen = false;
    qvV3 m_savedPosition{};
    bool m_placed = false;
};

class CPedFloatingCam : public CFloatingDolly {
public:
    CPedFloatingCam() : CFloatingDolly("ped_floating") {}
};
