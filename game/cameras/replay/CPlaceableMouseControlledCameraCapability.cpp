// The placeable camera's mouse capability.
#include "game/cameras/replay/CPlaceableMouseControlledCameraCapability.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/debugging/qv_FlyCamera.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/ICamera.h"
#include "game/cameras/mounts/ChaseMaths.h"
#include "game/cameras/mounts/CBaseCameraMount.h"

using chase_maths::Add;
using chase_maths::Row;
using chase_maths::Sub;

// Turns flight input into m_offset, which is added to wherever the mount's placement puts the
// camera. Each frame the mount first writes the placement to the lump, then UpdateUnlocked steps
// the fly camera from there and writes back placement plus offset. ResyncFromCamera works the
// other way and derives the offset from where the lump already is.
CPlaceableMouseControlledCameraCapability::CPlaceableMouseControlledCameraCapability(CInput* input, ICamera* camera,
                                                                                     CBaseCameraMount* mount,
                                                                                     const Settings& settings,
                                                                                     const qvM34* placement)
    : CMouseControlledCameraCapability(input, camera, mount, settings), m_placement(placement) {}

// Clears the flown position only; the turns kept in m_angleOffsets stay.
void CPlaceableMouseControlledCameraCapability::ResetOffset() { m_offset = qvV3{}; }

void CPlaceableMouseControlledCameraCapability::ResyncFromCamera() {
    if (!m_mount || !m_mount->GetTarget() || !m_lump || !m_placement) return;
    ApplyCameraAngles();
    // Needs the lump still at the flown position: lump x 12 against placement x 10 gives an offset
    // of 2.
    m_offset = Sub(Row(m_lump->localMatrix, 3), Row(*m_placement, 3));
}

void CPlaceableMouseControlledCameraCapability::HandleOrbitInput() {
    if (!OrbitInputLocked()) ReadOrbitControls();
}

void CPlaceableMouseControlledCameraCapability::UpdateUnlocked() {
    if (!m_lump || !m_camera) return;
    qvFlyCamera* fly = m_camera->GetFlyCamera();
    // The lump must hold the bare placement here. With placement x 10, offset 2 and a move of 1, x
    // becomes 13; starting the next frame from 13 would add the offset twice.
    const qvM34 placement = m_lump->localMatrix;
    float before[3] = {0.0f, 0.0f, 0.0f};
    if (fly) {
        for (int i = 0; i < 3; ++i) before[i] = fly->angles[i];
    }
    qvM34 stepped = placement;
    qv_FlyCamera_Step(fly, qv_Time_GetRealFrameDelta(), &stepped);
    qvV3 move = Sub(Row(stepped, 3), Row(placement, 3));
    // Held at the maximum distance: no flying further out.
    const bool clamped = m_clampDirection.x != 0.0f || m_clampDirection.y != 0.0f || m_clampDirection.z != 0.0f;
    // The whole move is dropped, sideways part included: direction (0, 0, 1) and move (1, 0, 0.5)
    // give a dot product of 0.5, so nothing is added. Turning still works.
    if (clamped && qv_V3_Dot(move, m_clampDirection) > 0.0f) move = qvV3{};
    m_offset = Add(m_offset, move);
    const qvV3 position = Add(Row(placement, 3), m_offset);
    stepped.m[3][0] = position.x;
    stepped.m[3][1] = position.y;
    stepped.m[3][2] = position.z;
    m_lump->MarkMatrixDirty();
    m_lump->SetMatrix(stepped);
    if (fly) {
        m_angleOffsets =
            qvV3{m_angleOffsets.x + fly->angles[0] - before[0], m_angleOffsets.y + fly->angles[1] - before[1],
                 m_angleOffsets.z + fly->angles[2] - before[2]};
    }
}
