// The inspection and point cameras.
#include "game/cameras/free/CLumpInspection.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/input/qv_Mouse.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/mounts/CameraMountEffects.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/input/CInput.h"

namespace {

constexpr int kQvInspectionAnySlot = -1;

}  // namespace

// Looks the action indices up once, so that HandleInput can query them by number on each frame.
CLumpInspection::CLumpInspection(const char* settingsName) : CBaseCameraMount(settingsName) {
    if (CInput* input = qv_Cameras_GetServices().input) {
        m_left = input->GetActionIndex("GAME_FREE_LOOK_LEFT_DEBUG");
        m_right = input->GetActionIndex("GAME_FREE_LOOK_RIGHT_DEBUG");
        m_up = input->GetActionIndex("GAME_FREE_LOOK_UP");
        m_down = input->GetActionIndex("GAME_FREE_LOOK_DOWN");
        m_forward = input->GetActionIndex("GAME_FREE_LOOK_FORWARD_DEBUG");
        m_backward = input->GetActionIndex("GAME_FREE_LOOK_BACKWARD_DEBUG");
        m_modifier = input->GetActionIndex("GAME_FREE_LOOK_MODIFIER");
        m_reset = input->GetActionIndex("GAME_FREE_LOOK_RESET");
        m_orbit = input->GetActionIndex("INSPECTION_CAMERA_ORBIT");
        m_hips = input->GetActionIndex("PED_CAM_FOLLOW_HIPS");
    }
    CLumpInspection::Activate();
}

// The view is reset once more on the way out (the menus see "pis_disabled" set); the write goes through
// the services record, whose owner clears the property store from it before deleting the store.
CLumpInspection::~CLumpInspection() { CLumpInspection::Activate(); }

// Puts the orbit back to its start values. The height lock is released too, so the centre follows
// the inspected lump's own height again.
int CLumpInspection::Activate() {
    m_yaw = 0.0f;
    m_pitch = 0.0f;
    m_keyPitch = 0.0f;
    m_distance = kStartDistance;
    m_pan = qvV3{};
    m_heightLock = false;
    m_lockedHeight = 0.0f;
    camera_effects::SetUiBool("pis_disabled", true);
    return 0;
}

void CLumpInspection::SetSubject(void* subject) {
    // The cast is unchecked, so callers must pass a QV::Lump or null. The locked height was
    // measured on the previous lump, hence the release below.
    m_inspected = static_cast<QV::Lump*>(subject);
    m_heightLock = false;
}

bool CLumpInspection::CanActivate() { return qv_Time_IsReplayPlaying(); }

// Turns the held actions into changes of yaw, pitch and distance, which both Update methods use
// through OrbitMatrix. The pan step and the reset flag are only recorded here;
// CPointCameraMount::Update applies them.
void CLumpInspection::HandleInput() {
    const bool modifier = qv_Cameras_IsActionHeld(m_modifier);
    m_resetPressed = qv_Control_IsActionPressed(m_reset, kQvInspectionAnySlot) != 0;
    // The step belongs to a single frame; without this clearing, a pan would go on after its key
    // was released.
    m_panStep = qvV3{};
    if (qv_Cameras_IsActionHeld(m_left)) {
        if (modifier) m_panStep.x -= kPanStep;
        else m_yaw += 1.0f;
    }
    if (qv_Cameras_IsActionHeld(m_right)) {
        if (modifier) m_panStep.x += kPanStep;
        else m_yaw -= 1.0f;
    }
    if (qv_Cameras_IsActionHeld(m_up)) {
        if (modifier) {
            // With the modifier held the same keys pan instead of turning.
            m_panStep.y += kPanStep;
        } else if (m_keyPitch < kMaxPitch) {
            m_pitch += 1.0f;
            // m_keyPitch counts what the keys alone have added, and the key limit is tested
            // against it; the mouse changes only m_pitch, which it clamps itself.
            m_keyPitch += 1.0f;
        }
    }
    if (qv_Cameras_IsActionHeld(m_down)) {
        if (modifier) {
            m_panStep.y -= kPanStep;
        } else if (m_keyPitch > -kMaxPitch) {
            m_pitch -= 1.0f;
            m_keyPitch -= 1.0f;
        }
    }
    // The distance is negative while the camera is behind its centre, so moving forward raises it,
    // and stops once it is no longer below 0.
    if (qv_Cameras_IsActionHeld(m_forward) && m_distance < 0.0f) m_distance += kDistanceStep;
    if (qv_Cameras_IsActionHeld(m_backward)) m_distance -= kDistanceStep;
    // The replay test comes first, so that during a replay the press is not consumed.
    if (!qv_Time_IsReplayPlaying() && qv_Control_ConsumeActionPressed(m_hips, kQvInspectionAnySlot)) {
        if (m_heightLock) {
            m_heightLock = false;
        } else if (QV::SkinnedModel* skinned = m_inspected ? qv_Lump_GetSkinnedModel(m_inspected) : nullptr) {
            m_heightLock = true;
            // The height is taken once, at the press. Update then follows the lump in x and z but
            // holds this y, so the view does not bob with the body.
            m_lockedHeight = skinned->baseTransform.m[3][1] + kHipsHeight;
        }
    }
    if (qv_Cameras_IsActionHeld(m_orbit)) {
        std::int32_t dx = 0, dy = 0, wheel = 0;
        qv_Mouse_GetMotion(&dx, &dy, &wheel);  // clears the wheel and recentres the cursor
        if (modifier) {
            // Dragging to the right pans to the left, so the scene seems to move along with the
            // mouse.
            m_panStep.x -= static_cast<float>(dx) * kPanStep;
            m_panStep.y += static_cast<float>(dy) * kPanStep;
        } else {
            m_yaw += static_cast<float>(dx);
            m_pitch = std::clamp(m_pitch + static_cast<float>(dy), -kMaxPitch, kMaxPitch);
        }
    }
}

// The pitch turn comes before the yaw turn, which keeps the camera level: in the other order, a
// yawed camera would be pitched about a fixed world axis and roll.
qvM34 CLumpInspection::OrbitMatrix() const {
    qvM34 o = *qv_M34_Identity();
    o.m[3][2] = m_distance;
    qvM34 turn;
    qv_M34_SetRotateX(&turn, m_pitch);
    qv_M34_PostMul(&o, turn);
    qv_M34_SetRotateY(&turn, m_yaw);
    qv_M34_PostMul(&o, turn);
    return o;
}

int CLumpInspection::Update() {
    QV::Lump* lump = GetCameraLump();
    if (!lump || !m_inspected) return 0;
    HandleInput();
    qvM34 world;
    m_inspected->GetWorldMatrix(&world);
    // Only the lump's position goes into the centre. Its rotation is left out, so the view does
    // not spin with an inspected lump that turns.
    qvM34 centre = *qv_M34_Identity();
    centre.m[3][0] = world.m[3][0];
    centre.m[3][1] = m_heightLock ? m_lockedHeight : world.m[3][1];
    centre.m[3][2] = world.m[3][2];
    qvM34 camera;
    qv_M34_Mul(&camera, OrbitMatrix(), centre);
    lump->SetMatrix(camera);
    return 0;
}

// ---- The point camera ---------------------------------------------------------------------------------------

CPointCameraMount::CPointCameraMount() : CLumpInspection("point") {
    // The base constructor has already run its own Activate and set the inspection start values,
    // so they are replaced here.
    m_yaw = 0.0f;
    m_pitch = kPointPitch;
    m_distance = kPointDistance;
}

// Unlike the base version this leaves yaw, pitch, distance and pan alone, so a view comes back as
// it was left.
int CPointCameraMount::Activate() {
    m_heightLock = true;
    m_lockedHeight = 0.0f;
    camera_effects::SetUiBool("pis_disabled", true);
    return 0;
}

void CPointCameraMount::SetTarget(ICameraTarget* target) {
    CBaseCameraMount::SetTarget(target);
    m_inspected = GetCameraLump();
}

int CPointCameraMount::Update() {
    CBaseCameraMount::Update();
    QV::Lump* lump = GetCameraLump();
    ICameraTarget* target = GetTarget();
    if (!lump || !target) return 0;
    HandleInput();
    if (m_resetPressed) {
        // A reset wins over a pan step made in the same frame.
        m_pan = qvV3{};
    } else {
        m_pan = qvV3{m_pan.x + m_panStep.x, m_pan.y + m_panStep.y, m_pan.z + m_panStep.z};
    }
    qvM34 m;
    target->GetMatrix(&m);
    qvM34 camera;
    // The whole target matrix is used, so this camera turns with its target, unlike the inspection
    // orbit.
    qv_M34_Mul(&camera, OrbitMatrix(), m);
    const float pan[3] = {m_pan.x, m_pan.y, m_pan.z};
    for (int axis = 0; axis < 3; ++axis) {
        // The pan runs along the camera's own axes, rows 0 to 2. A pan x of 2 with the first axis
        // at (0, 0, 1) moves the camera by 2 in world z. Only row 3 is written, so the axes stay
        // intact during the loop.
        for (int k = 0; k < 3; ++k) camera.m[3][k] += pan[axis] * camera.m[axis][k];
    }
    lump->SetMatrix(camera);
    UpdateWater(kWaterDepth);
    ApplyWobble();
    return 0;
}
