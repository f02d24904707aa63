// The complicated wheels' live axles: the structure's role assignments and the per-frame solve that rolls
// the axle so that its ends meet the two hub targets, with the trailing arms holding it from their mounts.
#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Log.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/attachments/SuspensionParts.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

// Below this x spread of the two hub targets the axle is taken as level (no roll).
constexpr float kQvLevelSpread = 0.001f;

bool AxleIsZero(const qvV3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

qvV3 AxleSub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

float AxleLength(const qvV3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Where the level line through the target meets the circle of half track about the axle's midpoint, on
// the target's side; false when it does not.
bool AxleTiltPoint(const qvV3& target, const qvV3& middle, float half_track, qvV2* out) {
    qvV2 points[2];
    // Only x and y matter here. With the middle at (0, 0), a half track of 0.75 and a target at
    // (0.7, 0.45), the line y = 0.45 cuts the circle at x = 0.6 and x = -0.6, and the target's
    // positive x picks 0.6.
    const int count = qv_Line_IntersectCircle({middle.x, middle.y}, half_track, {target.x, target.y}, {1.0f, 0.0f}, points);
    if (count == 0) return false;
    if (count == 1) {
        *out = points[0];
    } else {
        *out = (target.x - middle.x) * (points[0].x - middle.x) > 0.0f ? points[0] : points[1];
    }
    return true;
}

}  // namespace

// Gets an axle by number and makes it if needed, which is what the Assign methods rely on. A
// number outside the range returns null and is logged once per object, however often it recurs.
CLiveAxle* CComplicatedWheels::GetLiveAxle(std::int32_t n) {
    if (n < 0 || n >= kLiveAxleMax) {
        if (!m_axleRangeReported) {
            qv_Log("%s: Live axle number %d is not an axle a vehicle can have (0 to %d)",
                   m_vehicle ? Vehicle_Car(m_vehicle)->GetVehicleName().c_str() : "", n, kLiveAxleMax - 1);
        }
        m_axleRangeReported = true;
        return nullptr;
    }
    // The list has no gaps: asking for axle 2 on an empty list makes axles 0, 1 and 2 with wheels
    // 0/1, 2/3 and 4/5. Each axle is a separate allocation, so pointers handed out earlier stay
    // valid when the list grows.
    while (m_liveAxles.size() <= static_cast<std::size_t>(n)) {
        auto axle = std::make_unique<CLiveAxle>();
        axle->wheelA = static_cast<std::int32_t>(m_liveAxles.size()) * 2;
        axle->wheelB = axle->wheelA + 1;
        axle->owner = this;
        m_liveAxles.push_back(std::move(axle));
    }
    return m_liveAxles[static_cast<std::size_t>(n)].get();
}

// Looks up without creating or logging, so it can be const; an axle not made yet is null.
CLiveAxle* CComplicatedWheels::FindLiveAxle(std::int32_t n) const {
    if (n < 0 || static_cast<std::size_t>(n) >= m_liveAxles.size()) return nullptr;
    return m_liveAxles[static_cast<std::size_t>(n)].get();
}

// True only once a trailing arm has been assigned; an axle part alone is not enough. The sign test
// matters because -1 / 2 is 0 in C++, so wheel -1 would otherwise find axle 0.
bool CComplicatedWheels::HasLiveAxle(std::int32_t wheel) const {
    const CLiveAxle* axle = wheel >= 0 ? FindLiveAxle(wheel / 2) : nullptr;
    return axle && axle->hasTrailingArm;
}

// A second assignment is logged but still replaces the first.
void CComplicatedWheels::AssignLiveAxle(std::int32_t wheel, CVehiclePart* part, const qvV3& point) {
    CLiveAxle* axle = wheel >= 0 ? GetLiveAxle(wheel / 2) : nullptr;
    if (!axle) return;
    const CVehicle* vehicle = GetVehicle();
    if (axle->axle && vehicle) {
        qv_Log("%s: Live-axle #%d: This live axle (%s) has already been assigned once (to %s)",
               Vehicle_Car(vehicle)->GetVehicleName().c_str(), wheel, SuspensionPart_Name(part),
               SuspensionPart_Name(axle->axle));
    }
    axle->axle = part;
    axle->wheelA = wheel;
    axle->wheelB = wheel + 1;
    // Only end B's point is given; end A is its mirror image across x = 0.
    axle->axlePointA = {-point.x, point.y, point.z};
    axle->axlePointB = point;
    if (part && part->lump) axle->restMatrix = part->lump->localMatrix;
    VehiclePart_SetSuspensionRest(part);
}

// The code holds both axle and side: code 5 is axle 2, side 1. This call also makes HasLiveAxle
// answer true for the axle's wheels.
void CComplicatedWheels::AssignLiveAxleTrailingArm(std::int32_t code, CVehiclePart* part, const qvV3& p1, const qvV3& p2) {
    CLiveAxle* axle = code >= 0 ? GetLiveAxle(code / 2) : nullptr;
    if (!axle) return;
    const int side = code & 1;
    const CVehicle* vehicle = GetVehicle();
    if (axle->trailingArm[side] && vehicle) {
        qv_Log("%s: Live-axle: This trailing arm (%d-%s) has already been assigned once (to %s)",
               Vehicle_Car(vehicle)->GetVehicleName().c_str(), side, SuspensionPart_Name(part),
               SuspensionPart_Name(axle->trailingArm[side]));
    }
    axle->trailingArm[side] = part;
    axle->armPoint1[side] = p1;
    axle->armPoint2[side] = p2;
    axle->hasTrailingArm = 1;
    VehiclePart_SetSuspensionRest(part);
}

// Uses the same code split as the arms. The point is stored as given, and SolveLiveAxle converts
// it to vehicle space on each call.
void CComplicatedWheels::AssignLiveAxleTrailingArmMount(std::int32_t code, CVehiclePart* part, const qvV3& point) {
    CLiveAxle* axle = code >= 0 ? GetLiveAxle(code / 2) : nullptr;
    if (!axle) return;
    const int side = code & 1;
    const CVehicle* vehicle = GetVehicle();
    if (axle->trailingArmMount[side] && vehicle) {
        qv_Log("%s: Live-axle: This trailing arm mount (%d-%s) has already been assigned once (to %s)",
               Vehicle_Car(vehicle)->GetVehicleName().c_str(), side, SuspensionPart_Name(part),
               SuspensionPart_Name(axle->trailingArmMount[side]));
    }
    axle->trailingArmMount[side] = part;
    axle->mountPoint[side] = point;
}

// Unlike the other assignments, a repeated hub replaces the earlier one without a log line.
void CComplicatedWheels::AssignLiveAxleHub(std::int32_t code, CVehiclePart* part, const qvV3& point) {
    CLiveAxle* axle = code >= 0 ? GetLiveAxle(code / 2) : nullptr;
    if (!axle) return;
    const int side = code & 1;
    axle->hub[side] = part;
    axle->hubPoint[side] = point;
    VehiclePart_SetSuspensionRest(part);
}

// Turns the two hub targets into goals for the axle's own end points, then rotates the axle part
// to meet them. False means a part is detached or the geometry does not reach; the goals in
// targets then keep their previous values.
bool CComplicatedWheels::SolveLiveAxle(CLiveAxle* axle, const qvV3& target_a, const qvV3& target_b) {
    if (!axle) return false;
    if (SuspensionPart_IsDetached(axle->axle) || SuspensionPart_IsDetached(axle->trailingArmMount[0]) ||
        SuspensionPart_IsDetached(axle->trailingArmMount[1])) {
        return false;
    }
    axle->processed = 1;
    const bool first = axle->initialised == 0;
    const char* name = m_vehicle ? Vehicle_Car(m_vehicle)->GetVehicleName().c_str() : "";
    const int a = axle->wheelA;
    const int b = axle->wheelB;
    // The set-up runs on the first solve that gets past the detached test, and its results are
    // reused afterwards. Parts or points assigned later do not refresh the lengths and offsets
    // worked out here. Missing parts are logged but do not stop the solve.
    if (first) {
        if (!axle->axle) qv_Log("%s: Wheel #%d/%d: Axle part not defined for live-axle", name, a, b);
        if (!axle->trailingArm[0]) qv_Log("%s: Wheel #%d: Trailing arm part not defined for live-axle", name, a);
        if (!axle->trailingArm[1]) qv_Log("%s: Wheel #%d: Trailing arm part not defined for live-axle", name, b);
        if (!axle->trailingArmMount[0]) qv_Log("%s: Wheel #%d: Trailing arm mount part not defined for live-axle", name, a);
        if (!axle->trailingArmMount[1]) qv_Log("%s: Wheel #%d: Trailing arm mount part not defined for live-axle", name, b);
        if (!axle->hub[0]) qv_Log("%s: Wheel #%d: Hub part not defined for live-axle", name, a);
        if (!axle->hub[1]) qv_Log("%s: Wheel #%d: Hub part not defined for live-axle", name, b);
        // Identity stays in place when the hub or axle part is missing, so the hub point is then
        // read as already being in axle space.
        qv_M34_SetIdentity(&axle->hubToAxle);
        if (axle->hub[0] && axle->axle) {
            qvM34 axle_inverse;
            qv_M34_Invert(&axle_inverse, VehiclePart_GetWorldMatrix(axle->axle));
            // Takes a point from hub space to world space and on into axle space.
            qv_M34_Mul(&axle->hubToAxle, VehiclePart_GetWorldMatrix(axle->hub[0]), axle_inverse);
        }
        qv_V3_MulM34To(&axle->hubA, axle->hubPoint[0], axle->hubToAxle);
        // Hub B is mirrored from hub A, so hubPoint[1] plays no part in the solve.
        axle->hubB = {-axle->hubA.x, axle->hubA.y, axle->hubA.z};
        // Offsets from hub to axle end, in axle space. They are rolled and added to the solved hub
        // positions below.
        axle->offsetA = AxleSub(axle->axlePointA, axle->hubA);
        axle->offsetB = AxleSub(axle->axlePointB, axle->hubB);
        // Because the hubs mirror each other, this equals the size of hubA.x: 0.7 for a hub at x =
        // -0.7.
        axle->halfTrack = AxleLength(AxleSub(axle->hubA, axle->hubB)) * 0.5f;
        axle->trailingArmLength = AxleLength(AxleSub(axle->armPoint1[0], axle->armPoint2[1]));
        if (AxleIsZero(axle->offsetA)) qv_Log("%s: Wheel #%d: Hub and mount for live-axle are in same place - seems unlikely", name, a);
        if (AxleIsZero(axle->offsetB)) qv_Log("%s: Wheel #%d: Hub and mount for live-axle are in same place - seems unlikely", name, b);
        if (axle->trailingArmLength == 0.0f) {
            qv_Log("%s: Wheel #%d/%d: Trailing arm for live-axle has zero length - seems unlikely", name, a, b);
        }
        // End B comes first here, and the targets must be filled in the same order at the end of
        // the solve.
        axle->localPoints[0] = axle->axlePointB;
        axle->localPoints[1] = axle->axlePointA;
        axle->targets[0] = axle->targets[1] = qvV3{};
        // The block is cleared before its own points go in, and they must be in place before
        // PartIK_PrepareBlock is given it.
        axle->ik = PartIKBlock{};
        axle->ik.ownPoint1 = axle->localPoints[0];
        axle->ik.ownPoint2 = axle->localPoints[1];
        if (axle->axle) PartIK_PrepareBlock(&axle->axle->animation, &axle->ik);
        axle->initialised = 1;
    }
    // The roll: where each end meets the circle of the half track about the middle, on its own level.
    const qvV3 middle{(target_a.x + target_b.x) * 0.5f, (target_a.y + target_b.y) * 0.5f, (target_a.z + target_b.z) * 0.5f};
    qvV2 end_a{};
    qvV2 end_b{};
    // This fails when the target's height differs from the middle's by more than the half track.
    // The message is limited to the first solve, as the same failure could recur every frame.
    if (!AxleTiltPoint(target_a, middle, axle->halfTrack, &end_a)) {
        if (first) qv_Log("%s: Wheel #%d: Couldn't complete the live-axle tilt maths - something doesn't reach", name, a);
        return false;
    }
    if (!AxleTiltPoint(target_b, middle, axle->halfTrack, &end_b)) {
        if (first) qv_Log("%s: Wheel #%d: Couldn't complete the live-axle tilt maths - something doesn't reach", name, b);
        return false;
    }
    float s = 0.0f;
    float c = 1.0f;
    // When the ends are too close in x, or in reverse order, the axle keeps zero roll, which also
    // avoids dividing by almost nothing. The clamp keeps the square root's argument from going
    // negative.
    if (end_b.x - end_a.x > kQvLevelSpread) {
        s = std::clamp((end_b.y - end_a.y) / (end_b.x - end_a.x), -1.0f, 1.0f);
        c = std::sqrt(1.0f - s * s);
    }
    axle->rollSine = s;
    axle->rollCosine = c;
    // Rolls an offset in the x-y plane and moves it to the solved hub end, with z taken from the
    // target. With s = 0.6 and c = 0.8, an offset of (0.1, 0, 0) becomes (0.08, 0.06, 0) before
    // the move.
    const auto rolled = [&](const qvV3& d, const qvV2& end, float z) {
        return qvV3{d.x * c - d.y * s + end.x, d.x * s + d.y * c + end.y, d.z + z};
    };
    qvV3 goal[2] = {rolled(axle->offsetA, end_a, target_a.z), rolled(axle->offsetB, end_b, target_b.z)};
    // The trailing arms: each end slides along z to where its arm reaches from the mount.
    for (int side = 0; side < 2; ++side) {
        // Without a mount part the stored point is used unchanged, as if already in vehicle space.
        const qvV3 mount = axle->trailingArmMount[side] ? SuspensionPart_ToVehicleSpace(axle->trailingArmMount[side], axle->mountPoint[side])
                                                         : axle->mountPoint[side];
        qvV3 near_point{};
        qvV3 far_point{};
        // The arm's reach is a sphere about the mount, and the goal moves along z until it lies on
        // it, keeping its x and y. With an arm of 0.5 and a goal 0.3 away in the x-y plane, the
        // crossings are 0.4 either side of the mount's z.
        if (!qv_Ray_IntersectSphere(mount, goal[side], axle->trailingArmLength, {0.0f, 0.0f, 1.0f}, &near_point, &far_point)) {
            if (first) qv_Log("%s: Wheel #%d: Couldn't complete the live-axle trailing arm maths - something doesn't reach", name, a);
            return false;
        }
        // Of the two crossings, the one on the same z side of the mount as the middle of the axle
        // is kept, so the arm does not flip to the other side.
        goal[side] = (near_point.z - mount.z) * (middle.z - mount.z) > 0.0f ? near_point : far_point;
    }
    // Swapped on purpose: localPoints[0] is end B, so targets[0] must be B's goal. Pairing them
    // the other way would turn the axle end for end.
    axle->targets[0] = goal[1];
    axle->targets[1] = goal[0];
    // The axle's end B sits on its target and the axle turns so that end A points at its own.
    axle->ik.targetPoint1 = axle->targets[0];
    axle->ik.targetPoint2 = axle->targets[1];
    // Without an axle part or lump nothing is rotated, yet the roll and targets are stored and the
    // solve still succeeds.
    if (axle->axle && axle->axle->lump) PartIK_RotateToPoint(&axle->axle->animation, &axle->ik, axle->axle->lump);
    return true;
}
