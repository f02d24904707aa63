// The mount base's water handling: whether the camera is in its target's water, the water-line push,
// the under-water wobble and the switch of the under-water look.
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/mounts/ChaseMaths.h"
#include "game/cameras/mounts/CBaseCameraMount.h"
#include "game/core/targets/ICameraTarget.h"

namespace {

using namespace chase_maths;

// The lump owner type of vehicles: only a vehicle's camera looks along the segment to its target.
constexpr std::uint32_t kQvVehicleOwner = 32;
// The search for a water surface above the camera reaches this far.
constexpr float kQvWaterSearchHeight = 1000.0f;
// The water-line push waits this many seconds in the band, then eases in over 1 / kQvWaterLineRate s.
constexpr float kQvWaterLineDelay = 100.0f;
constexpr float kQvWaterLineRate = 0.00052631577f;
// Below this depth under the surface the wobble is full; above it the wobble never drops under the floor.
constexpr float kQvFullWobbleDepth = 1.0f;
constexpr float kQvWobbleFloor = 0.2f;

// Every surface of the level's collision group (owner mask 240, group 16: not the cars and props that
// hang in the same world), seen from either side (the camera may look up at the water from below).
constexpr QV::LumpRayFilter kQvSegmentFilter = {QV::kRayFilter_Owner | QV::kRayFilter_CullByFilter | QV::kRayFilter_BothSides,
                                                0, 0, CBaseCameraMount::kNearOwnerMask, CBaseCameraMount::kNearOwnerValue, 0, 0};
// Water surfaces of that group only.
constexpr QV::LumpRayFilter kQvWaterFilter = {
    QV::kRayFilter_Owner | QV::kRayFilter_Material | QV::kRayFilter_CullByFilter | QV::kRayFilter_BothSides,
    CBaseCameraMount::kWaterSurface, CBaseCameraMount::kWaterSurface, CBaseCameraMount::kNearOwnerMask,
    CBaseCameraMount::kNearOwnerValue, 0, 0};

qvV3 CameraWorldPosition(QV::Lump* lump) {
    qvM34 world;
    lump->GetWorldMatrix(&world);
    return Row(world, 3);
}

}  // namespace

bool CBaseCameraMount::QuerySurface(const qvV3& origin, const qvV3& direction, const QV::LumpRayFilter& filter,
                                    SurfaceHit* hit) {
    QV_ASSERT_MSG(hit, "QuerySurface needs its hit");
    ICameraRaceContext* race = qv_Cameras_GetServices().race;
    QV::Lump* level = race ? race->GetWorldLump() : nullptr;
    if (!level) return false;
    QV::LumpRayHit detail{};
    float fraction = 0.0f;
    if (!QV::Lump::RayIntersectDetailed(level, QV::LumpRay{origin, direction, 0}, &filter, &detail, &fraction)) return false;
    hit->fraction = fraction;
    hit->normal = detail.normal;
    // The plane through the hit point, in world space whatever space the face was stored in.
    hit->planeDistance = qv_V3_Dot(detail.normal, Add(origin, Scale(direction, fraction)));
    hit->water = detail.material && (detail.material->mRayFilter & kWaterSurface) != 0;
    return true;
}

bool CBaseCameraMount::FindWaterSurface(float depth) {
    ICameraTarget* target = m_target;
    QV::Lump* camera = GetCameraLump();
    if (!target || !camera) return false;
    const qvV3 c = CameraWorldPosition(camera);
    qvM34 matrix;
    target->GetMatrix(&matrix);
    const qvV3 p = Row(matrix, 3);
    float bounds[6];
    target->GetBounds(bounds);
    const float height = bounds[4] - bounds[1];
    const qvV3 start{c.x, c.y - depth, c.z};
    qvPhysicsObject* body = target->GetWaterPlane();

    QV::Lump* lump = target->GetLump();
    if (lump && (lump->ownerType & 0xFFu) == kQvVehicleOwner) {
        const qvV3 end{p.x, p.y + height * 0.5f, p.z};
        SurfaceHit hit;
        if (!QuerySurface(start, Sub(end, start), kQvSegmentFilter, &hit)) {
            if (!body || body->waterData == 0) return target->GetWaterFlag();
            const qvV4& plane = body->waterPlane;
            return plane.x * c.x + plane.y * c.y + plane.z * c.z - plane.w < 0.0f;
        }
        // Water between the camera and the car: under it when the line rises to the car.
        if (hit.water) return end.y > start.y;
    }
    SurfaceHit above;
    if (!QuerySurface(start, qvV3{0.0f, kQvWaterSearchHeight, 0.0f}, kQvWaterFilter, &above)) return false;
    // The plane is kept on the target's body; a target without one has nowhere to keep it.
    if (!body) return false;
    body->waterPlane = qvV4{above.normal.x, above.normal.y, above.normal.z, above.planeDistance};
    return true;
}

void CBaseCameraMount::UpdateWater(float depth) {
    SetWobble(0.0f);
    bool underwater = false;
    float& timer = qv_Cameras_WaterLineTimer();
    QV::Lump* camera = GetCameraLump();
    qvPhysicsObject* body = m_target ? m_target->GetWaterPlane() : nullptr;
    // Without the target's body there is no plane to measure against (the flag alone cannot place it).
    if (camera && body && FindWaterSurface(depth)) {
        const qvV4& plane = body->waterPlane;
        const qvV3 c = CameraWorldPosition(camera);
        const float h = plane.x * c.x + plane.y * c.y + plane.z * c.z - plane.w;
        if (depth > h) {
            underwater = true;
            // Seconds spent in the band, so the push starts after 100 of them, whatever the engine's age.
            timer += qv_Time_GetRealFrameDelta();
            if (h > -depth) {
                const float s = (timer - kQvWaterLineDelay) * kQvWaterLineRate + (1.0f - (h / depth + 1.0f) * 0.5f);
                const float f = s <= 0.0f ? 0.0f : s >= 1.0f ? 1.0f : s * s * (3.0f - 2.0f * s);
                const float push = -(depth + h) * f;
                camera->MarkMatrixDirty();
                camera->localMatrix.m[3][0] += plane.x * push;
                camera->localMatrix.m[3][1] += plane.y * push;
            }
            if (h < 0.0f) {
                float wobble = 1.0f;
                if (h >= -kQvFullWobbleDepth) wobble = std::fmax(kQvWobbleFloor, 1.0f - std::fabs(h + 1.0f));
                SetWobble(std::fmin(wobble, 1.0f));
            }
        }
    }
    if (timer > 0.0f && !underwater) timer = 0.0f;
    if (underwater != m_underwater || m_settingsApplyPending) {
        m_settingsApplyPending = false;
        if (ICameraRaceContext* race = qv_Cameras_GetServices().race) race->SetCameraUnderwater(underwater);
        m_underwater = underwater;
        ReapplyCameraSetup();
    }
}

void CBaseCameraMount::UpdateWaterAndWobble() {
    UpdateWater(kWaterDepth);
    ApplyWobble();
}
