// CCamera: a camera grip's camera: the lump "camera" (field of view 45, five units up) and its fly
// camera, whose speeds come from the optional script globals "debugging.mousecam.*" and whose controls
// are bound to the free-look input actions.
//
// Ownership: owns its lump and its fly camera. Threads: main thread only.
#pragma once

#include <memory>

#include "engine/debugging/qv_FlyCamera.h"
#include "game/cameras/ICamera.h"

class CCamera : public ICamera {
public:
    static constexpr float kFieldOfView = 45.0f;
    static constexpr float kHeight = 5.0f;

    // Reads the speed globals from the scripting host and the action indices from the input table of the
    // cameras' services (each left at the fly camera's default without them).
    CCamera();
    ~CCamera() override;
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    QV::Lump* GetLump() override { return m_lump; }
    qvFlyCamera* GetFlyCamera() override { return m_fly.get(); }
    bool IsReplayPlaying() override;
    void SetFreeLookActions(const CameraFreeLookActions& actions) override;

private:
    QV::Lump* m_lump = nullptr;
    std::unique_ptr<qvFlyCamera> m_fly;
};
