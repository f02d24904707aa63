// The victory orbit camera.
#include "game/cameras/dollies/CWinChaseCameraDolly.h"

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/mounts/CameraMountEffects.h"
#include "game/cameras/mounts/CameraMountSettings.h"
#include "game/core/targets/ICameraTarget.h"

namespace {

constexpr float kQvFullTurn = 360.0f;

}  // namespace

CWinChaseCameraDolly::CWinChaseCameraDolly(const char* settingsName) : CChaseCameraDolly(settingsName) {
    if (QV::CDataObject* node = GetSettingsNode()) {
        if (const QV::CDataObject* rate = node->FindPath("general.degrees_of_rotation_per_second")) {
            m_turnRate = qv_CameraSettings_ReadInt(*rate);
        }
    }
    // The class is named because a virtual call made during construction could not reach a further
    // derived override anyway.
    CWinChaseCameraDolly::Activate();
}

// Restarts the orbit at angle 0, so each activation begins from the same side; the turn rate read
// at construction is kept.
int CWinChaseCameraDolly::Activate() {
    CChaseCameraDolly::Activate();
    m_distance = kOrbitDistance;
    m_angle = 0.0f;
    m_pitch = kOrbitPitch;
    camera_effects::SetUiBool("pis_disabled", true);
    return 0;
}

void CWinChaseCameraDolly::SetTarget(ICameraTarget* target) {
    // The orbit centres on the target's position, not on its look pivot.
    CBaseCameraMount::SetTarget(target);
}

void CWinChaseCameraDolly::LookAtTarget() {
    ICameraTarget* target = GetTarget();
    QV::Lump* lump = GetCameraLump();
    if (!target || !lump) return;
    qvV3 position;
    target->GetPosition(&position);
    const qvV3 up{0.0f, 1.0f, 0.0f};
    qv_M34_LookAt(&lump->localMatrix, position, 0.0f, &up);
    lump->MarkMatrixDirty();
}

// Builds the orbit offset around the origin, clips it, and only then adds the target's position.
int CWinChaseCameraDolly::Update() {
    CBaseCameraMount::Update();
    ICameraTarget* target = GetTarget();
    QV::Lump* lump = GetCameraLump();
    if (!lump || !target) return 0;

    // A rate of 90 adds 1.5 degrees in a frame of 1/60 s. The wrap below keeps the angle small, so
    // float precision does not suffer on a long orbit.
    m_angle += std::fabs(qv_Time_GetRealFrameDelta()) * static_cast<float>(m_turnRate);
    while (m_angle >= kQvFullTurn) m_angle -= kQvFullTurn;

    qvM34 frame;
    qv_M34_SetIdentity(&frame);
    // The distance goes in as a translation before the turns, so they swing it round the origin: 8
    // at a pitch of 30 degrees becomes 4 of height and 6.93 along the ground.
    frame.m[3][2] = m_distance;
    qvM34 turn;
    qv_M34_SetRotateX(&turn, m_pitch);
    qv_M34_PostMul(&frame, turn);
    qv_M34_SetRotateY(&turn, m_angle);
    qv_M34_PostMul(&frame, turn);
    qvV3 offset{frame.m[3][0], frame.m[3][1], frame.m[3][2]};
    qvV3 position;
    target->GetPosition(&position);

    ClipOffsetToWorld(position, offset);
    frame.m[3][0] = position.x + offset.x;
    frame.m[3][1] = position.y + offset.y;
    frame.m[3][2] = position.z + offset.z;
    lump->SetMatrix(frame);

    PushOutOfBodies(position);
    // Clipping and pushing may have moved the camera off its orbit, so the rotation built above no
    // longer has to face the target and is replaced here.
    LookAtTarget();
    UpdateWater(kWaterDepth);
    FitNearPlaneDefault();
    ApplyWobble();
    return 0;
}
