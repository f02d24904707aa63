// The floating fly cameras.
#include "game/cameras/free/CFloatingDolly.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/debugging/qv_FlyCamera.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/mounts/CameraMountEffects.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/input/CInput.h"

// Looks up the debug actions by name and writes their indices over a mount's own. Without the
// input service or a map it returns early, and the mount keeps the actions it had.
void qv_Cameras_UseDebugFreeLook(CameraFreeLookActions* actions) {
    CInput* input = qv_Cameras_GetServices().input;
    if (!input || !actions) return;
    static constexpr struct {
        std::uint32_t kind;
        const char* name;
    } kDebug[] = {{0, "GAME_FREE_LOOK_FORWARD_DEBUG"}, {1, "GAME_FREE_LOOK_BACKWARD_DEBUG"},
                  {2, "GAME_FREE_LOOK_LEFT_DEBUG"},    {3, "GAME_FREE_LOOK_RIGHT_DEBUG"},
                  {4, "GAME_FREE_LOOK_SLOW_DEBUG"},    {6, "GAME_FREE_LOOK_FAST_DEBUG"}};
    // Each entry carries its kind because the kinds have a gap at 5 and cannot be taken from the
    // position in the table.
    for (const auto& entry : kDebug) (*actions)[entry.kind] = input->GetActionIndex(entry.name);
}

CFloatingDolly::CFloatingDolly(const char* settingsName) : CBaseCameraMount(settingsName) {
    if (CInput* input = qv_Cameras_GetServices().input) m_gotoCar = input->GetActionIndex("FREECAM_GOTO_CAR");
    qv_Cameras_UseDebugFreeLook(&m_freeLookActions);
}

int CFloatingDolly::Activate() {
    if (!m_placed) {
        m_placed = true;
        ResetPosition();
    }
    camera_effects::SetUiBool("pis_disabled", true);
    return 0;
}

void CFloatingDolly::SetCamera(ICamera* camera) {
    CBaseCameraMount::SetCamera(camera);
    if (QV::Lump* lump = GetCameraLump()) {
        lump->MarkMatrixDirty();
        // A newly assigned camera starts from the position stored by the last ResetPosition, or
        // from the origin before the first one; flying does not update it.
        lump->SetPosition(m_savedPosition);
    }
}

void CFloatingDolly::SetTarget(ICameraTarget* target) {
    CBaseCameraMount::SetTarget(target);
    ICamera* camera = GetCamera();
    qvFlyCamera* fly = camera ? camera->GetFlyCamera() : nullptr;
    if (!fly) return;
    qvPhysicsObject* body = target ? target->GetWaterPlane() : nullptr;
    // Without a target or body the followed lump is cleared, so the fly camera does not hold on to
    // the previous target's lump.
    fly->followedLump = body ? body->lump : nullptr;
}

void CFloatingDolly::ResetPosition() {
    ICameraTarget* target = GetTarget();
    QV::Lump* lump = GetCameraLump();
    if (!target || !lump) return;
    qvV3 p{};
    target->GetPosition(&p);
    const float* z = lump->localMatrix.m[2];
    // Behind is taken from the camera's own Z axis, not the target's, so the view direction is
    // kept. With Z = (0, 0, 1) and the target at the origin the camera goes to (0, 6, -10).
    m_savedPosition = qvV3{p.x - z[0] * kBehind, p.y - z[1] * kBehind + kAbove, p.z - z[2] * kBehind};
    lump->MarkMatrixDirty();
    lump->SetPosition(m_savedPosition);
    if (qvFlyCamera* fly = GetCamera()->GetFlyCamera()) fly->positionChanged = true;
}

int CFloatingDolly::Update() {
    if (m_frozen) return 0;
    QV::Lump* lump = GetCameraLump();
    ICamera* camera = GetCamera();
    if (lump && camera) {
        // The step works on a matrix handed to it; the lump takes the result.
        qvM34 m = lump->localMatrix;
        // Real time is used, so the camera can still be flown while the game clock is stopped or
        // slowed.
        qv_FlyCamera_Step(camera->GetFlyCamera(), qv_Time_GetRealFrameDelta(), &m);
        lump->MarkMatrixDirty();
        lump->SetMatrix(m);
    }
    UpdateWater(kWaterDepth);
    ApplyWobble();
    return 0;
}
