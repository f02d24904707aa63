// The in-car camera: the viewpoint, the look round, the near plane and the vehicle's own calls.
#include "game/cameras/dollies/CInCarCameraDolly.h"

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/dollies/CChaseCameraDolly.h"
#include "game/cameras/mounts/ChaseMaths.h"
#include "game/cameras/mounts/CameraMountEffects.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/input/CInput.h"

namespace {

using namespace chase_maths;

constexpr float kQvRadiansToDegrees = 57.29578f;

}  // namespace

// The four look actions are resolved by name once, here. Without an input service they keep the
// index -1 from their declaration.
CInCarCameraDolly::CInCarCameraDolly(int playerIndex, const char* settingsName)
    : CBaseCameraMount(settingsName), m_player(playerIndex) {
    if (CInput* input = qv_Cameras_GetServices().input) {
        m_left = input->GetActionIndex("GAME_LOOK_LEFT");
        m_right = input->GetActionIndex("GAME_LOOK_RIGHT");
        m_forward = input->GetActionIndex("GAME_LOOK_FORWARD");
        m_back = input->GetActionIndex("GAME_LOOK_BACK");
    }
}

void CInCarCameraDolly::SetTarget(ICameraTarget* target) {
    CBaseCameraMount::SetTarget(target);
    m_body.OnTarget(target);
}

void CInCarCameraDolly::Deactivate() { m_body.Show(GetTarget()); }
void CInCarCameraDolly::OnIntroStart() { m_body.OnIntroStart(GetTarget()); }
void CInCarCameraDolly::OnIntroEnd() { m_body.OnIntroEnd(GetTarget()); }

// Placement comes first because the eject view works on the lump that PlaceInCar has just set. The
// viewer position is read back after that call, so the target hears of the pose including any
// eject change, but before the base update, water and wobble steps.
int CInCarCameraDolly::Update() {
    PlaceInCar();
    SetNearDistance(ViewCamera(), kNear);
    ICameraTarget* target = GetTarget();
    QV::Lump* lump = GetCameraLump();
    if (target && lump) {
        target->ApplyEjectView(lump);
        const qvV3 position = Row(lump->localMatrix, 3);
        target->SetViewerPosition(&position);
    }
    CBaseCameraMount::Update();
    UpdateWater(kInCarWaterDepth);
    ApplyWobble();
    return 0;
}

void CInCarCameraDolly::PlaceInCar() {
    ICameraTarget* target = GetTarget();
    QV::Lump* lump = GetCameraLump();
    if (!target || !lump) return;
    qvV3 viewpoint{};
    // Without a viewpoint the bumper placement is the whole job: ApplyLook is skipped and
    // m_lookAngle keeps its last value.
    if (!target->GetInCarPosition(&viewpoint)) {
        qv_Cameras_PlaceOnBumper(target, lump, qv_Control_IsActionDown(m_back, m_player) != 0);
        return;
    }
    qvM34 m;
    target->GetMatrix(&m);
    // The viewpoint is in vehicle space. For an unrotated vehicle at (10, 0, 5), a viewpoint of
    // (0, 1, 0) gives (10, 1, 5).
    const qvV3 position = Add(Row(m, 3), Turn(viewpoint, m));
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    // The matrix is rebuilt from the target before each look turn. ApplyLook multiplies its
    // rotation into it, so turning last frame's matrix again would add the angles up.
    lump->SetMatrix(m);
    ApplyLook();
}

float CInCarCameraDolly::ReadAction(std::int32_t action) const {
    float value = 0.0f;
    int kind = 0;
    qv_Control_GetActionValueAndKind(action, m_player, &value, &kind);
    return value;
}

void CInCarCameraDolly::ApplyLook() {
    float f = 0.0f, s = 0.0f;
    ICameraRaceContext* race = qv_Cameras_GetServices().race;
    // While the replay is viewed only the mouse and keyboard look around.
    if (!race || !race->IsReplayViewing() || camera_effects::IsMenusMouseSource()) {
        f = ReadAction(m_forward) - ReadAction(m_back);
        s = ReadAction(m_right) - ReadAction(m_left);
    }
    // Forward is 0 degrees, right 90, left -90 and back 180. A centred stick asks for 0, so the
    // view swings forward again.
    const float wanted = f * f + s * s > kCentred ? qv_ATan2(s, f) * kQvRadiansToDegrees : 0.0f;
    // Shifting by a full turn makes the blend take the short way: from -170 to 170 the angle
    // becomes 190 and moves 20 degrees instead of 340.
    if (wanted - m_lookAngle > 180.0f) m_lookAngle += 360.0f;
    if (m_lookAngle - wanted > 180.0f) m_lookAngle -= 360.0f;
    const float t = qv_Cameras_GetTurnTime();
    const float dt = std::fabs(qv_Time_GetFrameDelta());
    // A turn time of 0 (or a step as long) snaps to the stick: the blend would divide by zero.
    m_lookAngle = t > 0.0f && dt <= t ? ((t - dt) * m_lookAngle + dt * wanted) / t : wanted;
    QV::Lump* lump = GetCameraLump();
    lump->MarkMatrixDirty();
    qv_M34_PreRotateY(&lump->localMatrix, m_lookAngle);
}
