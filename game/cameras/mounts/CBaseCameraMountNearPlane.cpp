// The mount base's near-plane fitting: the view camera's near distance pulled in front of the level
// faces and the bodies the view rectangle would cut, never below a minimum (where the camera may back
// away from the face instead).
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/geometry/qv_Distance.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_WorldSphereQuery.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_ScratchBuffer.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/mounts/ChaseMaths.h"
#include "game/cameras/mounts/CBaseCameraMount.h"

namespace {

using namespace chase_maths;

// The query box reaches this far behind the camera, so a face through the camera itself is found.
constexpr float kQvBehindCamera = 0.001f;
// A face whose normal is this close to the view direction faces away: it never shortens the near plane.
constexpr float kQvFacingAway = 0.85f;
// A face this far behind the camera still counts.
constexpr float kQvBehindFace = 0.01f;
// A corner ray meeting the plane this far behind the camera still counts.
constexpr float kQvBehindCorner = 0.001f;
// Larger than any near distance.
constexpr float kQvNoCut = 1000.0f;

}  // namespace

void CBaseCameraMount::QueryNearFaces(const qvBox& box, const qvM34& placement, qvFaceList* list) {
    ICameraRaceContext* race = qv_Cameras_GetServices().race;
    QV::Lump* level = race ? race->GetWorldLump() : nullptr;
    if (!level) return;
    qv_CollisionQuery_SetBox(&box, &placement);
    // A full list keeps its first faces; the rest are not looked at.
    qv_Lump_QueryBox(level, list, nullptr, kNearOwnerMask, kNearOwnerValue, 0, 0, nullptr, false);
    qv_CollisionQuery_SetBox(nullptr, nullptr);
}

void CBaseCameraMount::NearPlaneSpread(const QV::Camera& camera, float* t, float* u) const {
    QV_ASSERT_MSG(t && u, "the spread is written to two places");
    ICameraViews* views = qv_Cameras_GetServices().views;
    QV::Viewport* viewport = views ? views->GetFirstViewport() : nullptr;
    *t = camera.GetFovTangent();
    *u = (viewport ? viewport->GetAspect() : 1.0f) * *t;
}

qvBox CBaseCameraMount::NearPlaneBox(const QV::Camera& camera, float near) const {
    float t = 0.0f, u = 0.0f;
    NearPlaneSpread(camera, &t, &u);
    return qvBox{qvV3{-u * near, -t * near, -kQvBehindCamera}, qvV3{u * near, t * near, near}};
}

void CBaseCameraMount::SetNearDistance(QV::Camera* camera, float near) {
    if (!camera || near == camera->GetNear()) return;
    camera->SetNear(near);
    camera->Invalidate();
}

void CBaseCameraMount::FitNearPlane(float minimumNear, bool pushOut) {
    QV::Camera* camera = ViewCamera();
    if (!camera || !GetCameraLump()) return;
    if (m_defaultNear == 0.0f) m_defaultNear = camera->GetNear();
    SetNearDistance(camera, FitToFaces(camera, minimumNear, pushOut));
    FitToBodies(camera, minimumNear);
}

float CBaseCameraMount::FitToFaces(QV::Camera* camera, float minimumNear, bool pushOut) {
    QV::Lump* lump = GetCameraLump();
    const float o = m_defaultNear;
    const qvBox box = NearPlaneBox(*camera, o);
    float t = 0.0f, u = 0.0f;
    NearPlaneSpread(*camera, &t, &u);
    const qvM34& w = lump->localMatrix;
    const qvV3 x = Row(w, 0), y = Row(w, 1), forward = Row(w, 2), p = Row(w, 3);

    QV::CScratchBuffer scratch(qv_FaceList_SizeFor(kMaxNearFaces) + alignof(qvFace));
    qvBumpBuffer buffer{static_cast<std::uint8_t*>(scratch.Data()), 0, scratch.Size()};
    qvFaceList* faces = scratch.Data() ? qv_FaceList_AllocFrom(&buffer, kMaxNearFaces) : nullptr;
    if (!faces) return o;
    faces->count = 0;
    QueryNearFaces(box, w, faces);
    const int count = std::min(faces->count, kMaxNearFaces);
    if (count == 0) return o;

    const float diagonal = std::sqrt(u * u + t * t + 1.0f);
    const float reach = diagonal * o;
    float cut = kQvNoCut;
    float push = 0.0f;
    qvV3 pushNormal{};
    for (int i = 0; i < count; ++i) {
        const qvFace& face = *qv_FaceList_At(faces, i);
        qvV3 n = face.normal;
        float d = face.planeDistance;
        float facing = qv_V3_Dot(n, forward);
        // A double-sided face seen from behind is turned towards the camera.
        if (facing > 0.0f && (face.flags & kQvFace_DoubleSided)) {
            n = Scale(n, -1.0f);
            d = -d;
            facing = -facing;
        }
        if (facing >= kQvFacingAway) continue;
        const float in = qv_V3_Dot(n, p) - d;
        if (!(in >= -kQvBehindFace && in <= reach)) continue;
        if (!(qv_Triangle_PointDistance(face.vertices[0], face.vertices[1], face.vertices[2], p, nullptr) < reach)) continue;
        // The corner of the view rectangle nearest the plane: its ray meets the plane first.
        const float sx = qv_V3_Dot(x, n) > 0.0f ? -u : u;
        const float sy = qv_V3_Dot(y, n) > 0.0f ? -t : t;
        const qvV3 corner = Add(Add(forward, Scale(x, sx)), Scale(y, sy));
        const float a = qv_V3_Dot(corner, forward);
        const float b = qv_V3_Dot(corner, n);
        // A corner ray parallel to the plane (or to the view) never meets it.
        if (a == 0.0f || b == 0.0f) continue;
        const float v = a * (-in / b);
        if (v > -kQvBehindCorner && v < o && v < minimumNear) {
            const float needed = -in - b * minimumNear / a;
            if (needed > push) {
                push = needed;
                pushNormal = n;
            }
        }
        cut = std::min(cut, v);
    }

    if (cut < o && minimumNear <= cut) return cut;
    if (cut <= minimumNear) {
        if (pushOut && push > 0.0f) {
            const qvV3 moved = Add(p, Scale(pushNormal, push));
            lump->MarkMatrixDirty();
            lump->localMatrix.m[3][0] = moved.x;
            lump->localMatrix.m[3][1] = moved.y;
            lump->localMatrix.m[3][2] = moved.z;
            LookAtTarget();
        }
        return minimumNear;
    }
    return o;
}

void CBaseCameraMount::FitToBodies(QV::Camera* camera, float minimumNear) {
    QV_ASSERT_MSG(camera, "a mount fits the near plane of a camera it is given");
    QV::Lump* lump = GetCameraLump();
    const qvV3 forward = Row(lump->localMatrix, 2);
    const qvV3 p = Row(lump->localMatrix, 3);
    float limit = camera->GetNear();
    std::vector<QV::Lump*> bodies;
    qv_World_QuerySphere(p, limit, &bodies);
    for (QV::Lump* bodyLump : bodies) {
        const qvPhysicsObject* body = bodyLump->physicsObject;
        if (!body || !body->shape) continue;
        const qvM34& placement = bodyLump->localMatrix;
        float nearest = 0.0f, farthest = 0.0f;
        qv_Shape_ExtentAlong(&nearest, &farthest, *body->shape, TurnBack(forward, placement));
        const float ahead = qv_V3_Dot(Sub(Row(placement, 3), p), forward) + nearest;
        limit = std::min(limit, ahead);
    }
    SetNearDistance(camera, std::max(minimumNear, limit));
}
