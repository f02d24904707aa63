// The overhead pedestrian camera.
#include "game/cameras/free/CPedOverheadCam.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/input/qv_Mouse.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/mounts/CameraMountEffects.h"
#include "game/input/CInput.h"

// Without an input service the action indices keep their header default of -1.
CPedOverheadCam::CPedOverheadCam() : CBaseCameraMount("ped_overhead") {
    if (CInput* input = qv_Cameras_GetServices().input) {
        m_left = input->GetActionIndex("GAME_FREE_LOOK_LEFT_DEBUG");
        m_right = input->GetActionIndex("GAME_FREE_LOOK_RIGHT_DEBUG");
        m_up = input->GetActionIndex("GAME_FREE_LOOK_UP");
        m_down = input->GetActionIndex("GAME_FREE_LOOK_DOWN");
        m_forward = input->GetActionIndex("GAME_FREE_LOOK_FORWARD_DEBUG");
        m_backward = input->GetActionIndex("GAME_FREE_LOOK_BACKWARD_DEBUG");
        m_orbit = input->GetActionIndex("INSPECTION_CAMERA_ORBIT");
    }
    CPedOverheadCam::Activate();
}

// Clears the subject, so SetSubject has to come after activation; until then Update leaves the
// camera where it is.
int CPedOverheadCam::Activate() {
    CBaseCameraMount::Activate();
    m_subject = nullptr;
    m_yaw = 0.0f;
    m_pitch = kPitch;
    m_distance = kDistance;
    camera_effects::SetUiBool("pis_disabled", true);
    return 0;
}

void CPedOverheadCam::HandleInput() {
    if (qv_Cameras_IsActionHeld(m_left)) m_yaw += kYawStep;
    if (qv_Cameras_IsActionHeld(m_right)) m_yaw -= kYawStep;
    // Distance is negative while the camera is behind its centre, so forward steps stop once it
    // reaches zero or more.
    if (qv_Cameras_IsActionHeld(m_forward) && m_distance < 0.0f) m_distance += kDistanceStep;
    if (qv_Cameras_IsActionHeld(m_backward)) m_distance -= kDistanceStep;
    if (qv_Cameras_IsActionHeld(m_orbit)) {
        std::int32_t dx = 0, wheel = 0;
        qv_Mouse_GetMotion(&dx, nullptr, &wheel);  // the wheel count is cleared and thrown away
        // One count of mouse motion turns one degree, the same as a frame of a held key.
        m_yaw += static_cast<float>(dx);
    }
}

int CPedOverheadCam::Update() {
    CBaseCameraMount::Update();
    QV::Lump* lump = GetCameraLump();
    // Returning before the input step keeps held keys from changing yaw or distance while there is
    // nothing to frame.
    if (!lump || !m_subject) return 0;
    HandleInput();
    qvM34 f = *qv_M34_Identity();
    // The offset goes in before the turns so that they swing it round the centre: at pitch 90, (0,
    // 0, -16) lands on the vertical axis, and yaw then spins the view without moving the camera.
    f.m[3][2] = m_distance;
    qvM34 turn;
    qv_M34_SetRotateX(&turn, m_pitch);
    qv_M34_PostMul(&f, turn);
    qv_M34_SetRotateY(&turn, m_yaw);
    qv_M34_PostMul(&f, turn);
    // Only the subject's position is added, so its own turning does not rotate the view.
    const float* s = m_subject->localMatrix.m[3];
    f.m[3][0] += s[0];
    f.m[3][1] += s[1];
    f.m[3][2] += s[2];
    lump->MarkMatrixDirty();
    lump->SetMatrix(f);
    return 0;
}
