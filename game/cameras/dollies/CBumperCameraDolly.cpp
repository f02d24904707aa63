// The bumper cameras: placement on the bumper, the pull towards the vehicle, the near-plane fit and the
// first-person body hiding.
#include "game/cameras/dollies/CBumperCameraDolly.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_WorldSphereQuery.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/memory/qv_ScratchBuffer.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/dollies/CChaseCameraDolly.h"
#include "game/cameras/mounts/ChaseMaths.h"
#include "game/cameras/mounts/CMouseControlledCameraCapability.h"
#include "game/cameras/mounts/CameraMountEffects.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/input/CInput.h"

namespace {

using namespace chase_maths;

// The UI property that tells the menus the player has taken the bumper camera over in replay.
constexpr const char* kQvBumperAttachedProperty = "bumper_camera_attached";
// Larger than any near distance.
constexpr float kQvBumperNoContact = 1000.0f;

}  // namespace

// ---- Body hiding ------------------------------------------------------------------------------------------

void FirstPersonBody::OnTarget(ICameraTarget* target) {
    // Until OnIntroEnd has set raceRunning, a new target's body keeps whatever visibility it has.
    if (target && raceRunning) target->SetBodyVisible(false);
}
void FirstPersonBody::Show(ICameraTarget* target) {
    if (target) target->SetBodyVisible(true);
}
void FirstPersonBody::OnIntroStart(ICameraTarget* target) {
    raceRunning = false;
    Show(target);
}
void FirstPersonBody::OnIntroEnd(ICameraTarget* target) {
    // The flag is set even without a target, so that a target given later is hidden by OnTarget.
    raceRunning = true;
    if (target) target->SetBodyVisible(false);
}

// ---- Placement ---------------------------------------------------------------------------------------------

bool qv_Cameras_PlaceOnBumper(ICameraTarget* target, QV::Lump* lump, bool lookingBack) {
    if (!target || !lump) return false;
    qvM34 m;
    target->GetMatrix(&m);
    float bounds[6];
    target->GetBounds(bounds);
    // The turn is applied to a copy, so the offsets below still run along the vehicle's own axes.
    qvM34 b = m;
    // The bounds hold the minimum corner in 0 to 2 and the maximum corner in 3 to 5. With Z from
    // -2.0 to 2.1 the camera goes 2.1 along the vehicle's Z axis, or -2.0 when looking back; with
    // Y from 0.2 to 1.4 it then rises by 0.8.
    qvV3 position = Add(Row(m, 3), Scale(Row(m, 2), lookingBack ? bounds[2] : bounds[5]));
    if (lookingBack) qv_M34_PreRotateY(&b, 180.0f);
    position = Add(position, Scale(Row(m, 1), (bounds[1] + bounds[4]) * 0.5f));
    // The position is written after the turn, so the turn decides only the axes and not where the
    // camera stands.
    b.m[3][0] = position.x;
    b.m[3][1] = position.y;
    b.m[3][2] = position.z;
    lump->SetMatrix(b);
    return true;
}

// ---- The bumper camera base -----------------------------------------------------------------------------------

CBumperCameraDolly::CBumperCameraDolly(int playerIndex, const char* settingsName)
    : CBaseCameraMount(settingsName), m_player(playerIndex) {
    // The action index is looked up once, here, so the input table has to be installed before the
    // mount is made; otherwise the index stays -1.
    if (CInput* input = qv_Cameras_GetServices().input) m_lookBack = input->GetActionIndex("GAME_LOOK_BACK");
}

bool CBumperCameraDolly::IsLookingBack() const {
    // The phase is tested before the control, so holding look-back through a pause gives the
    // forward view until the pause ends.
    if (qv_Cameras_IsHaltedOrPaused()) return false;
    return qv_Control_IsActionDown(m_lookBack, m_player) != 0;
}

int CBumperCameraDolly::Update() {
    CBaseCameraMount::Update();
    // CBumperCameraDolly2 calls this Update last, so the attachment receives the camera lump as
    // this frame's placement, clipping and wobble left it.
    qv_Cameras_UpdateReplayAttachment(m_replay, GetTarget(), GetCameraLump(), IsMouseUnlocked() > 0);
    return 0;
}

void CBumperCameraDolly::SetTarget(ICameraTarget* target) {
    CBaseCameraMount::SetTarget(target);
    m_body.OnTarget(target);
}

// Showing the body leaves raceRunning as it is, so a target set on this mount later in the same
// race is hidden again.
void CBumperCameraDolly::Deactivate() { m_body.Show(GetTarget()); }
void CBumperCameraDolly::OnIntroStart() { m_body.OnIntroStart(GetTarget()); }
void CBumperCameraDolly::OnIntroEnd() { m_body.OnIntroEnd(GetTarget()); }

// ---- The grip's bumper camera ---------------------------------------------------------------------------------

CBumperCameraDolly2::CBumperCameraDolly2(ICamera* camera, int playerIndex, const char* settingsName)
    : CBumperCameraDolly(playerIndex, settingsName) {
    CMouseControlledCameraCapability::Settings capability;
    capability.attachedKey = camera_effects::UiKey(kQvBumperAttachedProperty);
    capability.orbitEnabled = false;
    capability.maxDistance = qv_Cameras_GetFreeCameraDistance();
    m_capability = std::make_unique<CMouseControlledCameraCapability>(qv_Cameras_GetServices().input,
                                                                      camera, this, capability);
}

int CBumperCameraDolly2::Update() {
    // The control is read once, so that the placement and the nudge below agree on the direction
    // within a frame.
    const bool lookingBack = IsLookingBack();
    // Without a target or a lump the nudge is skipped, but the remaining steps still run; the clip
    // and the near-plane fit make their own checks.
    if (qv_Cameras_PlaceOnBumper(GetTarget(), GetCameraLump(), lookingBack)) {
        QV::Lump* lump = GetCameraLump();
        const qvV3 z = Row(lump->localMatrix, 2);
        const qvV3 p = Add(Row(lump->localMatrix, 3), Scale(z, lookingBack ? kNudge : -kNudge));
        lump->MarkMatrixDirty();
        lump->localMatrix.m[3][0] = p.x;
        lump->localMatrix.m[3][1] = p.y;
        lump->localMatrix.m[3][2] = p.z;
    }
    ClipToTarget();
    // This has to follow the clip, because the fit measures from the lump's position, which the
    // clip may just have moved.
    FitBumperNearPlane();
    UpdateWater(kWaterDepth);
    ApplyWobble();
    return CBumperCameraDolly::Update();
}

void CBumperCameraDolly2::ClipToTarget() {
    ICameraTarget* target = GetTarget();
    QV::Lump* lump = GetCameraLump();
    if (!target || !lump) return;
    qvV3 p{};
    target->GetPosition(&p);
    const qvV3 d = Scale(Sub(Row(lump->localMatrix, 3), p), kClipReach);
    SurfaceHit hit;
    if (!QuerySurface(p, d, kClipFilter, &hit)) return;
    // The fraction counts along the lengthened ray. A hit at 0.5 leaves the camera at 0.45 of that
    // ray, which is 0.4725 of its former offset; even a hit at the ray's very end gives 0.945, so
    // a hit always draws the camera in.
    const qvV3 c = Add(p, Scale(d, kClipKeep * hit.fraction));
    lump->MarkMatrixDirty();
    lump->localMatrix.m[3][0] = c.x;
    lump->localMatrix.m[3][1] = c.y;
    lump->localMatrix.m[3][2] = c.z;
}

void CBumperCameraDolly2::FitBumperNearPlane() {
    QV::Camera* view = ViewCamera();
    QV::Lump* lump = GetCameraLump();
    if (!view || !lump) return;
    // Zero means not read yet. The value must be taken before the first SetNearDistance below, or
    // an already fitted distance would pass for the camera's own.
    if (m_ownNear == 0.0f) m_ownNear = view->GetNear();
    const qvM34& w = lump->localMatrix;
    const qvV3 z = Row(w, 2), c = Row(w, 3);

    // The extra bytes leave room to align the list inside the scratch memory. If no memory is had,
    // the list stays null and the count 0, which takes the same path as finding no faces.
    QV::CScratchBuffer scratch(qv_FaceList_SizeFor(kMaxNearFaces) + alignof(qvFace));
    qvBumpBuffer buffer{static_cast<std::uint8_t*>(scratch.Data()), 0, scratch.Size()};
    qvFaceList* faces = scratch.Data() ? qv_FaceList_AllocFrom(&buffer, kMaxNearFaces) : nullptr;
    int count = 0;
    if (faces) {
        faces->count = 0;
        // The box is built from the camera's own near distance, not the fitted one, so last
        // frame's fit does not shrink the space searched now.
        QueryNearFaces(NearPlaneBox(*view, m_ownNear), w, faces);
        count = std::min(faces->count, kMaxNearFaces);
    }
    if (count > 0) {
        float v = kQvBumperNoContact;
        for (int i = 0; i < count; ++i) {
            const qvFace& face = *qv_FaceList_At(faces, i);
            const float facing = qv_V3_Dot(face.normal, z);
            if (facing >= kFacingAway) continue;
            const float distance = qv_V3_Dot(face.normal, c) - face.planeDistance;
            // The running value is scaled again at every face that is kept, so it is not a plain
            // minimum. One face with facing -0.9 at distance 0.5 gives 0.81 * 0.85 * 0.5, about
            // 0.344, and the margin then makes it about 0.334.
            v = facing * facing * kFacingAway * std::min(v, distance);
        }
        // When every face was skipped, v is still close to 1000, so the test below fails and the
        // near distance is not touched. The faces can therefore only bring the plane closer than
        // the camera's own near.
        v = std::max(v - kNearMargin, kMinimumNear);
        if (v < m_ownNear) SetNearDistance(view, v);
    } else {
        // The mount's own camera (the first view's for the first player) goes back to its own near.
        QV::LumpObject* object = lump->GetObject();
        SetNearDistance(object ? object->AsCamera() : nullptr, m_ownNear);
    }

    // The distance is read back after the face fit, so the bodies can only shorten it further.
    float near = view->GetNear();
    std::vector<QV::Lump*> bodies;
    qv_World_QuerySphere(c, near, &bodies);
    for (QV::Lump* bodyLump : bodies) {
        const qvPhysicsObject* body = bodyLump->physicsObject;
        if (!body || !body->shape || (bodyLump->ownerType & 0xFFu) == kVehicleOwner) continue;
        const qvM34& placement = bodyLump->localMatrix;
        // The view direction is brought into the body's own space, where its shape is measured.
        const qvV3 g = TurnBack(z, placement);
        float lo = 0.0f, hi = 0.0f;
        qv_Shape_ExtentAlong(&lo, &hi, *body->shape, g);
        // This is the depth at which the body begins along the view. If its nearest extent lies at
        // 12.3 and the camera at 12.0, k is 0.3; a body that begins behind the camera gives a
        // negative k, which the minimum below catches.
        const float k = qv_V3_Dot(Point(Scale(g, lo), placement), z) - qv_V3_Dot(c, z);
        near = std::min(near, k);
    }
    SetNearDistance(view, std::max(near, kMinimumNear));
}
