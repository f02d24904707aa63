// The fixed camera.
#include "game/cameras/free/CFixedDolly.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "game/cameras/free/CFloatingDolly.h"
#include "game/core/targets/ICameraTarget.h"

// Keeps the camera at a stored point by writing that point into the lump on each update and then
// turning it to the target, if there is one.
CFixedDolly::CFixedDolly() : CBaseCameraMount("fixed_dolly") { qv_Cameras_UseDebugFreeLook(&m_freeLookActions); }

void CFixedDolly::SetFixedPosition(const qvV3& position) {
    m_position = position;
    m_positionSet = true;
}

int CFixedDolly::Activate() {
    CBaseCameraMount::Activate();
    // Nothing sets the position before use unless a caller does: stand where the camera is.
    QV::Lump* lump = GetCameraLump();
    // Without a lump the position stays unset, so a later activation can still take it; a position
    // set by a caller beforehand is kept.
    if (!m_positionSet && lump) SetFixedPosition(qvV3{lump->localMatrix.m[3][0], lump->localMatrix.m[3][1],
                                                      lump->localMatrix.m[3][2]});
    return 0;
}

int CFixedDolly::Update() {
    CBaseCameraMount::Update();
    QV::Lump* lump = GetCameraLump();
    if (!lump) return 0;
    lump->MarkMatrixDirty();
    // The position is written before the turn, so that the aim is taken from the fixed point.
    lump->localMatrix.m[3][0] = m_position.x;
    lump->localMatrix.m[3][1] = m_position.y;
    lump->localMatrix.m[3][2] = m_position.z;
    if (ICameraTarget* target = GetTarget()) LookAtTargetPoint(target, 0.0f);
    return 0;
}
