// The placeable replay camera.
#include "game/cameras/replay/CPlaceableCamera.h"

#include <memory>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/debugging/qv_FlyCamera.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/dollies/CChaseCameraDolly.h"
#include "game/cameras/mounts/ChaseMaths.h"
#include "game/cameras/mounts/CameraMountEffects.h"
#include "game/cameras/replay/CPlaceableMouseControlledCameraCapability.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/input/CInput.h"

using chase_maths::Add;
using chase_maths::Point;
using chase_maths::Row;
using chase_maths::Sub;

namespace {

constexpr const char* kQvPlaceableAttachedProperty = "placeable_camera_attached";
constexpr const char* kQvCanvasActive = "camera_canvas_active";

// A lump parked out of the world: its matrix is not where it will be.
bool IsParked(const QV::Lump* lump) { return lump && (lump->poolFlags & kQvLumpOutOfWorld) != 0; }

// Reads the lump without a check, so callers must rule out null first.
qvV3 WorldPosition(const QV::Lump* lump) {
    qvM34 world;
    lump->GetWorldMatrix(&world);
    return Row(world, 3);
}

}  // namespace

// The capability is handed this mount and the address of m_savedCamera, so both must stay where
// they are for as long as it exists. Without an input service m_lockedAction keeps its initial
// value.
CPlaceableCamera::CPlaceableCamera(ICamera* camera, const char* settingsName)
    : CBaseCameraMount(settingsName), m_savedCamera(*qv_M34_Identity()), m_savedLookAt(*qv_M34_Identity()) {
    CInput* input = qv_Cameras_GetServices().input;
    if (input) m_lockedAction = input->GetActionIndex("GAME_PLACEABLE_CAMERA_LOCKED");
    // The lock reset (entering a replay) hands the player the camera unlocked.
    m_lockedByDefault = false;
    CMouseControlledCameraCapability::Settings capability;
    capability.attachedKey = camera_effects::UiKey(kQvPlaceableAttachedProperty);
    capability.orbitEnabled = true;
    capability.maxDistance = qv_Cameras_GetFreeCameraDistance();
    m_capability =
        std::make_unique<CPlaceableMouseControlledCameraCapability>(input, camera, this, capability, &m_savedCamera);
}

bool CPlaceableCamera::CanActivate() { return qv_AR_IsPlayingBack(); }

int CPlaceableCamera::Activate() {
    CBaseCameraMount::Activate();
    camera_effects::SetUiBool("pis_disabled", true);
    return 0;
}

void CPlaceableCamera::Deactivate() { camera_effects::SetUiBool(kQvCanvasActive, false); }

// The base call comes first so that the updates act on the new camera, and the position comes
// before the look-at because the viewing direction depends on it. The canvas flag raised here is
// lowered in Deactivate.
void CPlaceableCamera::SetCamera(ICamera* camera) {
    CBaseCameraMount::SetCamera(camera);
    UpdatePosition();
    UpdateLookAt();
    camera_effects::SetUiBool(kQvCanvasActive, true);
}

void CPlaceableCamera::SetTarget(ICameraTarget* target) {
    CBaseCameraMount::SetTarget(target);
    ICamera* camera = GetCamera();
    // The fly camera follows the lump of the target's physics body, which is fetched separately
    // from the target's own lump below. A null target clears it.
    if (qvFlyCamera* fly = camera ? camera->GetFlyCamera() : nullptr) {
        qvPhysicsObject* body = target ? target->GetWaterPlane() : nullptr;
        fly->followedLump = body ? body->lump : nullptr;
    }
    QV::Lump* lump = target ? target->GetLump() : nullptr;
    // A placement survives a change of target: either lump being set is enough to keep it. Reset
    // clears both, so the next target gets the default placement.
    if (!lump || m_positionLump || m_lookAtLump) return;
    // Not placed yet: above and behind the target, looking at it.
    const qvV3 p = WorldPosition(lump);
    SetPositionOnLump(lump, Add(p, m_defaultPlacement));
    SetLookAtOnLump(lump, p);
}

// The offset is a plain difference in world axes, so the camera travels with the lump but does not
// turn with it. A lump at (10,0,5) and a point (10,3,0) give (0,3,-5); once the lump is at
// (20,0,5) the camera goes to (20,3,0), whatever its heading.
void CPlaceableCamera::SetPositionOnLump(QV::Lump* lump, const qvV3& point) {
    if (!lump) return;
    m_placedByInput = false;
    if (QV::Lump* camera = GetCameraLump()) camera->SetPosition(point);
    m_positionOffset = Sub(point, WorldPosition(lump));
    m_positionLump = lump;
    m_capability->ClearOrbit();
    m_capability->ApplyCameraAngles();
    m_capability->ResetOffset();
}

void CPlaceableCamera::SetLookAtOnLump(QV::Lump* lump, const qvV3& point) {
    if (!lump) return;
    m_placedByInput = false;
    ICameraRaceContext* race = qv_Cameras_GetServices().race;
    // A blocked point leaves the earlier look-at lump and offset in force.
    if (race && race->IsCameraBlocked(point)) return;
    LookAt(point, 0.0f);
    qvM34 world;
    lump->GetWorldMatrix(&world);
    qvM34 inverse;
    qv_M34_Invert(&inverse, world);
    // Unlike the position offset, this one is stored in the lump's own space, so the watched point
    // turns with the lump and stays on the same part of it.
    m_lookAtOffset = Point(point, inverse);
    m_lookAtLump = lump;
    QV::Lump* camera = GetCameraLump();
    // Taken again from where the camera stands now, so that the next UpdatePosition does not move
    // it back to an older offset. With no position lump there is nothing to measure from and it
    // becomes zero.
    m_positionOffset =
        m_positionLump && camera ? Sub(Row(camera->localMatrix, 3), WorldPosition(m_positionLump)) : qvV3{};
    m_capability->SetOrbitPivotOffset(m_lookAtOffset);
    m_capability->ClearOrbit();
    m_capability->ResetOffset();
    if (race) race->RefreshPlacementMarker();
}

// Hands out the last matrix saved while the look-at lump was in the world, or identity if none has
// been saved since a reset.
bool CPlaceableCamera::GetTargetMatrix(qvM34* out) {
    if (out) *out = m_savedLookAt;
    return true;
}

void CPlaceableCamera::GetTargetPosition(qvV3* out) {
    if (out) *out = m_lookAtLump ? WorldPosition(m_lookAtLump) : qvV3{};
}

// Only rebinds the lumps and offsets; the camera itself moves at the next UpdatePosition and
// UpdateLookAt.
void CPlaceableCamera::ResetPosition() {
    ICameraTarget* target = GetTarget();
    if (!target) return;
    m_lookAtLump = target->GetLump();
    m_positionLump = target->GetLump();
    m_savedCamera = *qv_M34_Identity();
    m_positionOffset = m_defaultPlacement;
    m_lookAtOffset = qvV3{};
}

void CPlaceableCamera::Reset() {
    m_positionOffset = qvV3{};
    m_lookAtOffset = qvV3{};
    CBaseCameraMount::SetTarget(nullptr);
    m_lookAtLump = nullptr;
    m_positionLump = nullptr;
    // Takes the present input state as the starting point, so input already held during the reset
    // is not seen by Update as the player just taking over.
    m_lastInputActive = m_capability->IsInputActive();
    m_defaultPlacement = kDefaultPlacement;
    m_placedByInput = false;
    m_savedCamera = *qv_M34_Identity();
    m_savedLookAt = *qv_M34_Identity();
}

// While the lump is parked its position means nothing, so the camera holds the last saved matrix
// instead of jumping to the parking place. The save at the end happens before UpdateLookAt turns
// the camera.
void CPlaceableCamera::UpdatePosition() {
    QV::Lump* camera = GetCameraLump();
    if (!camera) return;
    if (m_positionLump) {
        if (IsParked(m_positionLump)) {
            camera->SetMatrix(m_savedCamera);
        } else {
            camera->SetPosition(Add(WorldPosition(m_positionLump), m_positionOffset));
        }
    }
    m_savedCamera = camera->localMatrix;
}

void CPlaceableCamera::UpdateLookAt() {
    if (!m_lookAtLump) return;
    // Starts from the saved matrix, so a parked lump is still watched where it was last seen. The
    // capability's angles go on after LookAt has set the base direction.
    qvM34 matrix = m_savedLookAt;
    if (!IsParked(m_lookAtLump)) m_lookAtLump->GetWorldMatrix(&matrix);
    LookAt(Point(m_lookAtOffset, matrix), 0.0f);
    m_capability->ApplyCameraAngles();
}

// Rebuilds the camera from the stored lumps and offsets each frame, then applies the water, wobble
// and near plane steps.
int CPlaceableCamera::Update() {
    // Saved ahead of everything else, because UpdateLookAt falls back on this matrix in a later
    // frame if the lump gets parked.
    if (m_lookAtLump && !IsParked(m_lookAtLump)) m_lookAtLump->GetWorldMatrix(&m_savedLookAt);
    const bool inputActive = m_capability->IsInputActive();
    // Acts on changes only, so holding the input does not place the camera again every frame.
    if (inputActive != m_lastInputActive) {
        m_lastInputActive = inputActive;
        if (inputActive && !m_placedByInput && m_lookAtLump && !IsParked(m_lookAtLump)) {
            // The player takes the camera: it moves to its default spot from the look-at lump.
            SetPositionOnLump(m_lookAtLump, Add(Add(WorldPosition(m_lookAtLump), m_defaultPlacement), m_lookAtOffset));
            // Has to follow the call, since SetPositionOnLump clears the flag. While it is set,
            // letting go and taking over again keeps the player's placement.
            m_placedByInput = true;
        }
    }
    if (QV::Lump* camera = GetCameraLump()) {
        camera->MarkMatrixDirty();
        // Starting from identity keeps last frame's turn and wobble from piling up. UpdatePosition
        // and UpdateLookAt must follow to restore the pose.
        camera->SetMatrix(*qv_M34_Identity());
    }
    UpdatePosition();
    UpdateLookAt();
    CBaseCameraMount::Update();
    UpdateWater(kWaterDepth);
    ApplyWobble();
    FitNearPlane(kMinimumNear, false);
    ICameraRaceContext* race = qv_Cameras_GetServices().race;
    ICameraViews* views = qv_Cameras_GetServices().views;
    QV::Viewport* viewport = views ? views->GetFirstViewport() : nullptr;
    QV::Lump* viewCamera = viewport ? viewport->GetCameraLump() : nullptr;
    // Done last so that the marker gets this frame's finished matrix when the first viewport shows
    // this camera. It is skipped if the race, the views, the viewport or its camera is absent.
    if (race && viewCamera) race->SetPlacementMarkerMatrix(viewCamera->localMatrix);
    return 0;
}
