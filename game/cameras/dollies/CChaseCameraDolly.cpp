// The chase dolly base: offset clipping against the level, pushing out of bodies, and the replay
// rigid attachment.
#include "game/cameras/dollies/CChaseCameraDolly.h"

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/render/occlusion/qv_VisibilitySettings.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/mounts/ChaseMaths.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/tuning/CGameParameters.h"

namespace {

using namespace chase_maths;

// The hold time's value before the game parameters are read.
constexpr float kQvDefaultSmoothTime = 0.4f;
// Used by qv_Cameras_GetTurnTime while there are no game parameters.
constexpr float kQvDefaultTurnTime = 0.05f;
constexpr float kQvDefaultFreeCameraDistance = 20.0f;
// The roof query: from this far above the look pivot, straight down.
constexpr float kQvRoofHeight = 50.0f;
// A re-aim from the roof that hits nothing goes just past the camera.
constexpr float kQvPastTheEnd = 1.00001f;
// A heavy-body hit at or beyond this fraction is no contact.
constexpr float kQvPushContactLimit = 1.01f;
// A light body's containment probe: its length, and how near the hit the camera is placed.
constexpr float kQvProbeLength = 1000.0f;
constexpr float kQvProbeKeep = 0.999f;
// How far along a heavy body's contact the slide starts.
constexpr float kQvSlideKeep = 0.99f;

// The faces of the box count as inside. SlideOnBodies uses this as a cheap test before asking the
// exact shape.
bool InsideBox(const qvBox& box, const qvV3& p) {
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

}  // namespace

float qv_Cameras_GetSmoothTime() {
    const CGameParameters* parameters = qv_Cameras_GetGameParameters();
    return parameters ? parameters->CameraSmoothTime : kQvDefaultSmoothTime;
}

float qv_Cameras_GetTurnTime() {
    const CGameParameters* parameters = qv_Cameras_GetGameParameters();
    return parameters ? parameters->CameraTurnTime : kQvDefaultTurnTime;
}

float qv_Cameras_GetFreeCameraDistance() {
    const CGameParameters* parameters = qv_Cameras_GetGameParameters();
    return parameters ? parameters->FreeCameraMaxDistanceFromCarTarget : kQvDefaultFreeCameraDistance;
}

// The hold time is read from the game parameters once, at construction; ClipOffsetToWorld copies
// it into m_directionHold each time it clips.
CChaseCameraDolly::CChaseCameraDolly(const char* settingsName)
    : CBaseCameraMount(settingsName), m_holdTime(qv_Cameras_GetSmoothTime()) {}

void CChaseCameraDolly::SetTarget(ICameraTarget* target) {
    CBaseCameraMount::SetTarget(target);
    // The pivot is in the target's own space, as FindRoof relies on. A null target leaves the
    // previous pivot in place.
    if (target) target->GetLookPivot(&m_lookPivot);
}

int CChaseCameraDolly::Update() {
    CBaseCameraMount::Update();
    UpdateReplayAttachment();
    return 0;
}

// Without a lump this answers the origin, which a caller cannot tell from a real position;
// PushOutOfBodies therefore checks the lump first.
qvV3 CChaseCameraDolly::GetCameraPosition() {
    QV::Lump* lump = GetCameraLump();
    return lump ? Row(lump->localMatrix, 3) : qvV3{};
}

void CChaseCameraDolly::WriteCameraPosition(const qvV3& position) {
    QV::Lump* lump = GetCameraLump();
    if (!lump) return;
    lump->MarkMatrixDirty();
    lump->localMatrix.m[3][0] = position.x;
    lump->localMatrix.m[3][1] = position.y;
    lump->localMatrix.m[3][2] = position.z;
}

// Answers false, with the hit left unwritten, when there is no race, no level or nothing in the
// way. The fraction is relative to the length of direction: 0.5 along a direction 10 long is 5
// from the origin.
bool CChaseCameraDolly::QueryLevel(const qvV3& origin, const qvV3& direction, const QV::LumpRayFilter& filter,
                                   LevelHit* hit) {
    QV_ASSERT_MSG(hit, "QueryLevel needs its hit");
    ICameraRaceContext* race = qv_Cameras_GetServices().race;
    QV::Lump* level = race ? race->GetWorldLump() : nullptr;
    if (!level) return false;
    const QV::LumpRay ray{origin, direction, 0};
    QV::LumpRayHit detail{};
    float fraction = 0.0f;
    if (!QV::Lump::RayIntersectDetailed(level, ray, &filter, &detail, &fraction)) return false;
    hit->fraction = fraction;
    hit->face = detail.face;
    hit->normal = detail.normal;
    hit->flipped = false;
    if (detail.lump && detail.lump->GetObject()) {
        // The normal itself is stored unchanged; the flag only lets the caller reverse it for such
        // a model.
        if (const QV::Model* model = detail.lump->GetObject()->GetModel()) hit->flipped = (model->modelFlags & 0x1) != 0;
    }
    return true;
}

// ---- Clipping against the level --------------------------------------------------------------------------

float CChaseCameraDolly::ClipOffsetToWorld(const qvV3& pivot, qvV3& offset) {
    const qvV3 reach = Scale(offset, kClipReach);
    LevelHit hit;
    // Without a hit the offset, the direction hold and the culling's obstruction value all stay as
    // they were. The return value is 0 everywhere except after a successful re-aim from the roof.
    if (!QueryLevel(pivot, reach, kClipFilter, &hit)) return 0.0f;
    // The culling learns how much of the level stands between the camera and its target: all of it for a
    // bounding box, else more the nearer the hit is to the pivot.
    if (hit.face < 0) {
        qv_VisibilitySettings_SetCameraObstruction(1.0f, nullptr);
    } else {
        // A hit halfway gives 1 - 0.25 = 0.75, while one at 0.9 gives only 0.19.
        qv_VisibilitySettings_SetCameraObstruction(1.0f - hit.fraction * hit.fraction, &hit.normal);
    }
    if (!QueryLevel(pivot, reach, kClipFilter, &hit)) return 0.0f;

    if (hit.face < 0) {
        // The fraction was measured along reach but is applied to the offset itself, so kClipReach
        // decides the gap left between the camera and the hit.
        offset = Scale(offset, hit.fraction);
        m_directionHold = m_holdTime;
        return 0.0f;
    }
    float upness = hit.normal.y;
    // On a flipped model, a ray running the same way as the normal has met the face from behind,
    // so its up direction is reversed before the floor test.
    if (hit.flipped && qv_V3_Dot(reach, hit.normal) > 0.0f) upness = -upness;
    if (upness > kFloorNormalY) {
        // A floor between pivot and camera: aim again from the target's roof, so the camera rises over it.
        m_directionHold = m_holdTime;
        qvM34 target;
        qvV3 roof;
        // If no roof can be found, the offset stays unclipped, although the direction hold has
        // already been restarted.
        if (!GetTargetMatrix(&target) || !FindRoof(target, &roof)) return 0.0f;
        const qvV3 roofWorld = Point(roof, target);
        // The offset has not been shortened yet, so this aims at the place the camera wanted.
        const qvV3 toCamera = Sub(Add(pivot, offset), roofWorld);
        LevelHit again;
        const float g = QueryLevel(roofWorld, toCamera, kClipFilter, &again) ? again.fraction : kQvPastTheEnd;
        // The result is made relative to the pivot again. With the roof 2 above the pivot, an
        // offset of (0, 1, -6) and g = 0.5, the ray is (0, -1, -6) and the new offset (0, 1.5,
        // -3): nearer, but higher.
        offset = Sub(Add(roofWorld, Scale(toCamera, g)), pivot);
        return g;
    }
    // A wall or ceiling shortens the offset and then moves it off the surface along the normal.
    offset = Add(Scale(offset, hit.fraction), Scale(hit.normal, kWallPush));
    m_directionHold = m_holdTime;
    return 0.0f;
}

bool CChaseCameraDolly::FindRoof(const qvM34&, qvV3* roof) {
    QV_ASSERT_MSG(roof, "FindRoof needs its roof");
    ICameraTarget* target = GetTarget();
    qvPhysicsObject* body = target ? target->GetWaterPlane() : nullptr;
    if (!body || !body->shape) return false;
    // The ray is in the target's own space and ends exactly at the look pivot, so only a surface
    // between the pivot and 50 above it is found. A hit at 0.96 means a roof 2 above the pivot;
    // the caller turns the point into world space.
    const qvRay ray{Add(m_lookPivot, qvV3{0.0f, kQvRoofHeight, 0.0f}), qvV3{0.0f, -kQvRoofHeight, 0.0f}, false};
    float t = 0.0f;
    qvV3 point, normal;
    if (!qv_Shape_RayIntersect(*body->shape, ray, &t, &point, &normal)) return false;
    *roof = Add(ray.start, Scale(ray.delta, t));
    return true;
}

// ---- Pushing out of bodies ---------------------------------------------------------------------------------

bool CChaseCameraDolly::PushOutOfBodies(const qvV3& point) {
    ICameraTarget* target = GetTarget();
    // SlideOnBodies uses the target without a check of its own, so this test must stay ahead of
    // it.
    if (!target || !target->GetWaterPlane() || !GetCameraLump()) return false;
    bool slid = false;
    // Sliding off one body can bring the camera up against another, so the scan is repeated from
    // the new position until a pass finds no contact or the passes run out.
    for (int pass = 0; pass < kMaxPushPasses; ++pass) {
        bool contact = false;
        SlideOnBodies(point, &slid, &contact);
        if (!contact) return slid;
    }
    return true;
}

void CChaseCameraDolly::SlideOnBodies(const qvV3& point, bool* slid, bool* contact) {
    // One pass over the physics world's bodies. The first contact with a heavy or locked body
    // moves the camera and ends the pass; a light body that contains the camera moves it without
    // setting either flag, so that alone causes no further pass.
    const qvV3 camera = GetCameraPosition();
    qvV3 towards = Sub(point, camera);
    const float lengthSquared = qv_V3_LengthSquared(towards);
    // A camera standing on the point has no direction towards it, so a fixed axis replaces the
    // division by zero.
    towards = lengthSquared <= kTinySquared ? qvV3{1.0f, 0.0f, 0.0f} : Scale(towards, 1.0f / std::sqrt(lengthSquared));
    // The test starts one near distance in front of the camera, at the near plane, since that is
    // where a body would be cut open.
    const qvV3 start = Add(camera, Scale(towards, GetDefaultNear()));

    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    QV::Lump* own = GetTarget()->GetLump();
    for (QV::Lump* lump = world ? world->bodies : nullptr; lump;) {
        qvPhysicsObject* body = lump->physicsObject;
        QV::Lump* next = body ? body->nextLump : nullptr;
        if (!body || lump == own || !body->shape) {
            lump = next;
            continue;
        }
        const qvM34& placement = lump->localMatrix;
        const qvV3 q = Row(placement, 3);
        // Both ends go into the body's own space, where the shape queries work.
        const qvV3 s = TurnBack(Sub(start, q), placement);
        const qvV3 p = TurnBack(Sub(point, q), placement);
        if ((body->stateFlags & kQvStateLockTranslation) != 0 || body->mass >= kHeavyMass) {
            // The ray runs from the point out to the camera, so it meets the side of the body that
            // faces the point. A fraction of exactly 0 is not taken as a contact.
            const qvV3 segment = Sub(s, p);
            float f = 0.0f;
            qvV3 hitPoint, n;
            if (qv_Shape_RayIntersect(*body->shape, qvRay{p, segment, false}, &f, &hitPoint, &n) && f != 0.0f &&
                f < kQvPushContactLimit) {
                // Slide: back to just short of the contact, then along the face and off it.
                const qvV3 h = Add(p, Scale(segment, kQvSlideKeep * f));
                // Dividing by the normal's squared length removes the part along it even when the
                // normal is not of unit length.
                const qvV3 tangent = Sub(segment, Scale(n, qv_V3_Dot(n, segment) / qv_V3_Dot(n, n)));
                qvV3 normal = Turn(n, placement);
                const float length = qv_V3_Length(normal);
                normal = length < kShortLength ? qvV3{0.0f, 0.0f, 1.0f} : Scale(normal, 1.0f / length);
                // The part of the segment beyond the contact. With f = 0.75 and a segment 4 long
                // meeting the face squarely, the tangent is zero, so the camera ends 2.97 from the
                // point and then 0.25 along the normal.
                const float rest = 1.0f - f;
                WriteCameraPosition(Add(Add(Point(h, placement), Scale(Turn(tangent, placement), rest)), Scale(normal, rest)));
                *slid = true;
                *contact = true;
                // The start computed above belongs to the old camera position, so the next pass
                // has to begin afresh.
                return;
            }
        } else if (InsideBox(body->shape->bounds, s) && qv_Shape_ContainsPoint(*body->shape, s)) {
            qvV3 w = Sub(p, s);
            const float length = qv_V3_Length(w);
            w = length > 0.0f ? Scale(w, kQvProbeLength / length) : qvV3{kQvProbeLength, 0.0f, 0.0f};
            // The probe starts 1000 from the camera on the side away from the point and runs back
            // to it, so it finds the surface behind the camera. A hit at 0.998 is 2 behind the
            // start; keeping 0.999 of it puts the camera about 3 behind, roughly 1 clear of the
            // body.
            const qvV3 probe = Sub(s, w);
            float f = 0.0f;
            qvV3 hitPoint, n;
            if (qv_Shape_RayIntersect(*body->shape, qvRay{probe, w, false}, &f, &hitPoint, &n)) {
                WriteCameraPosition(Point(Add(probe, Scale(w, kQvProbeKeep * f)), placement));
            }
        }
        lump = next;
    }
}

// ---- Replay rigid attachment -----------------------------------------------------------------------------

void CChaseCameraDolly::UpdateReplayAttachment() {
    // An unlocked mouse is passed on as the player's wish to steer; m_replay carries the
    // attachment's state from one frame to the next.
    qv_Cameras_UpdateReplayAttachment(m_replay, GetTarget(), GetCameraLump(), IsMouseUnlocked() > 0);
}
