/*
 * Defines a vehicle's coupling point, looks for a partner whose acceptance box meets its own, and
 * joins the two bodies with a ball joint. TestCandidate ignores a hitch until MakeFake or
 * SetFromPart has defined it; the partner it stores is handed over once by TakeCandidate, and
 * Couple makes the joint that Release undoes. The point is kept in its part's frame but the box in
 * the vehicle's frame, so the two go through different matrices before they can be compared with
 * another vehicle.
 */
#include "game/vehicles/structure/model/VehicleHitch.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/joints/qv_DynJoints.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

// Without a vehicle the identity comes back, so a point sent through it keeps its coordinates.
qvM34 WorldOf(CVehicle* vehicle) {
    qvM34 world{};
    if (vehicle) {
        Vehicle_Car(vehicle)->GetMatrix(&world);
    } else {
        qv_M34_SetIdentity(&world);
    }
    return world;
}

// The marked half of a vehicle pair (the one made from its partner) takes no hitch.
bool IsMarkedHalf(const CVehicle* vehicle) {
    return Vehicle_Car(vehicle)->GetDamageObject().partner && Vehicle_Car(vehicle)->GetDamageObject().firstOfPair;
}

}  // namespace

VehicleHitchRules VehicleHitch_Rules(const CGameParameters* game) {
    VehicleHitchRules rules;
    if (!game) return rules;
    rules.widthFactor = game->FakeTrailerHitch_WidthFactor;
    rules.heightFactor = game->FakeTrailerHitch_HeightFactor;
    rules.depthFactor = game->FakeTrailerHitch_DepthFactor;
    rules.yFactor = game->FakeTrailerHitch_Y_posFactor;
    rules.zFactor = game->FakeTrailerHitch_Z_posFactor;
    rules.maxPenetration = game->FakeTrailerHitch_MaxPenetration;
    rules.minHeight = game->FakeTrailerHitch_MinHeight;
    rules.maxHeight = game->FakeTrailerHitch_MaxHeight;
    rules.minSize = {game->FakeTrailerHitch_X_MinSize, game->FakeTrailerHitch_Y_MinSize,
                     game->FakeTrailerHitch_Z_MinSize};
    return rules;
}

void VehicleHitch::MakeFake(const qvBox& from, CVehiclePart* on_part, CVehicle* owner, bool at_front,
                            const VehicleHitchRules& rules) {
    defined = true;
    madeUp = true;
    mask = kVehicleHitchFakeMask;
    part = on_part;
    vehicle = owner;
    box = from;
    const float width = from.max.x - from.min.x;
    const float height = from.max.y - from.min.y;
    const float half_depth = (from.max.z - from.min.z) * 0.5f;
    qvV3 at{(from.min.x + from.max.x) * 0.5f, 0.0f, 0.0f};
    box.min.x = at.x - rules.widthFactor * width * 0.5f;
    box.max.x = at.x + rules.widthFactor * width * 0.5f;
    // With the default rules, a box 1.4 high whose bottom is at 0.2 gives 0.25 * 1.4 + 0.2 = 0.55,
    // inside the 0.4 to 0.7 range; a taller box stops at 0.7.
    at.y = std::min(std::max(rules.yFactor * height + from.min.y, rules.minHeight), rules.maxHeight);
    box.min.y = at.y - rules.heightFactor * height * 0.5f;
    box.max.y = at.y + rules.heightFactor * height * 0.5f;
    // The cap keeps long vehicles from hiding the point deep in the body: a half length of 3 gives
    // 0.2 * 3 = 0.6, while 5 would give 1.0 and is held to 0.75.
    const float inset = std::min(rules.zFactor * half_depth, rules.maxPenetration);
    at.z = at_front ? from.max.z - inset : from.min.z + inset;
    box.max.z = at.z + rules.depthFactor * half_depth * 0.5f;
    // The point is kept in the part's frame, as a structure hitch's is.
    point = at;
    // This is the inverse of the step in GetVehiclePoint. Without a part the point stays in the
    // vehicle's frame, and GetVehiclePoint then returns it as it is.
    if (part) qv_V3_MulM34To(&point, at, VehiclePart_GetInverseWorldMatrix(part));
}

void VehicleHitch::SetFromPart(CVehiclePart* on_part, const qvV3& at, std::uint32_t hitch_mask,
                               const VehicleHitchRules& rules) {
    point = at;
    mask = hitch_mask;
    defined = true;
    madeUp = false;
    part = on_part;
    vehicle = on_part && on_part->structure ? on_part->structure->vehicle : nullptr;
    // A hitch without a part still counts as defined, but keeps whatever box it had before.
    if (!on_part) return;
    box = VehiclePart_GetCarBounds(on_part);
    for (int axis = 0; axis < 3; ++axis) {
        const float shortfall =
            qv_V3_Component(rules.minSize, axis) - (qv_V3_Component(box.max, axis) - qv_V3_Component(box.min, axis));
        if (shortfall <= 0.0f) continue;
        // The missing size is split between both sides so that the centre stays put: an extent of
        // 0.6 against a minimum of 1.0 grows by 0.2 at each end.
        qv_V3_ComponentRef(box.min, axis) -= shortfall * 0.5f;
        qv_V3_ComponentRef(box.max, axis) += shortfall * 0.5f;
    }
}

qvV3 VehicleHitch::GetVehiclePoint() {
    if (!part) return point;
    qvV3 out{};
    qv_V3_MulM34To(&out, point, VehiclePart_GetWorldMatrix(part));
    return out;
}

// The returned reference is to the worldPoint member, so the next call overwrites what an earlier
// caller still holds.
const qvV3& VehicleHitch::GetWorldPosition() {
    if (lump && useLump) {
        qvM34 world{};
        lump->GetWorldMatrix(&world);
        worldPoint = {world.m[3][0], world.m[3][1], world.m[3][2]};
        return worldPoint;
    }
    const qvV3 local = GetVehiclePoint();
    qv_V3_MulM34To(&worldPoint, local, WorldOf(vehicle));
    return worldPoint;
}

void VehicleHitch::TestCandidate(CVehicle* other) {
    if (!vehicle || !other || other == vehicle || !defined || !Vehicle_Car(other)->GetHitch().defined) return;
    if (IsMarkedHalf(vehicle) || IsMarkedHalf(other)) return;
    const qvM34 mine = WorldOf(vehicle);
    const qvM34 theirs = WorldOf(other);
    qvBox carried{};
    qv_Box_Transform(&carried, Vehicle_Car(other)->GetHitch().box, theirs);
    // The other box goes to the world and then into this vehicle's frame, because this hitch's box
    // is stored there.
    qv_Box_ToLocalRigid(&carried, carried, mine);
    if (!qv_Box_OverlapsBox(carried, box)) return;
    // Dot product of the two z axes: vehicles at right angles give 0 and are refused, as are
    // opposed ones.
    const float facing = mine.m[2][0] * theirs.m[2][0] + mine.m[2][1] * theirs.m[2][1] + mine.m[2][2] * theirs.m[2][2];
    if (facing <= 0.0f) return;
    // A later vehicle that passes replaces an earlier one, and a hold byte left by SetCandidate is
    // cleared with it.
    candidate = other;
    candidateHold = 0;
}

void VehicleHitch::SetCandidate(CVehicle* other, std::uint8_t hold) {
    candidate = other;
    candidateHold = hold;
}

bool VehicleHitch::TakeCandidate(CVehicle** out, std::uint8_t* hold) {
    QV_ASSERT_MSG(hold, "TakeCandidate needs its hold");
    *out = candidate;
    *hold = candidateHold;
    candidate = nullptr;
    candidateHold = 0;
    return *out != nullptr;
}

// Only this hitch records the joint; the other one's coupledTo is not touched, so Release has to
// be called on the same hitch that coupled. On failure coupledTo keeps its value.
bool VehicleHitch::Couple(VehicleHitch& other, bool hold) {
    QV::Lump* mine = vehicle ? Vehicle_Car(vehicle)->GetVehicleLump() : nullptr;
    QV::Lump* theirs = other.vehicle ? Vehicle_Car(other.vehicle)->GetVehicleLump() : nullptr;
    if (!mine || !theirs || !mine->physicsObject || !theirs->physicsObject) return false;
    const qvV3 child = GetVehiclePoint();
    const qvV3 partner = other.GetVehiclePoint();
    if (qv_Physics_SetBallJoint(mine, theirs, &child, &partner) != 0) return false;
    if (hold) qv_Physics_LockJointOrientation(mine, theirs);
    coupledTo = other.vehicle;
    return true;
}

void VehicleHitch::Release() {
    if (!coupledTo) return;
    QV::Lump* mine = vehicle ? Vehicle_Car(vehicle)->GetVehicleLump() : nullptr;
    QV::Lump* theirs = Vehicle_Car(coupledTo)->GetVehicleLump();
    if (mine && theirs) qv_Physics_ReleaseJoint(mine, theirs);
    // Cleared even when a lump is missing and no joint could be released, so the hitch does not go
    // on naming a partner.
    coupledTo = nullptr;
}

void VehicleHitch::Forget(const CVehicle* gone) {
    if (candidate == gone) {
        candidate = nullptr;
        candidateHold = 0;
    }
    // Release reads the partner's lump, so Forget has to run while the leaving vehicle still
    // exists.
    if (coupledTo == gone) Release();
}
