// A ped put on a vehicle's spike: the test that decides whether the spike goes through the body, the joint
// that holds the body on it, and the bonus and statistic the impalement earns.
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/joints/qv_DynJointLimits.h"
#include "engine/dynamics/joints/qv_DynJoints.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "game/peds/ped/CImpaledPed.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/PedImpaleReplay.h"
#include "game/profile/CGameStats.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"

namespace {

// The collision bit an impaled ped's pieces carry in both words, so that they and the spike pass through
// each other instead of fighting the joint.
constexpr std::uint32_t kImpaledCollisionBit = 0x20u;
// A spike reaches this much past its part's own length.
constexpr float kSpikeTipAllowance = 0.2f;
constexpr float kDefaultPedThickness = 0.2f;
// The application's statistic counting a local human's impaled peds.
constexpr std::int32_t kImpaledPedsStat = 9;
constexpr const char* kSkeweredBonus = "UI_IG_BONUS_SKEWERED_UCASE";
constexpr const char* kKebabedBonus = "UI_IG_BONUS_KEBABED_UCASE";

qvV3 Row(const qvM34& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

qvV3 Normalised(const qvV3& v) {
    const float length = qv_V3_Length(v);
    return length > 0.0f ? qvV3{v.x / length, v.y / length, v.z / length} : v;
}

qvV3 Along(const qvV3& from, const qvV3& direction, float distance) {
    return {from.x + direction.x * distance, from.y + direction.y * distance, from.z + direction.z * distance};
}

bool IsPedPiece(const QV::Lump* lump) {
    const std::uint32_t group = lump->ownerType & 0xFFu;
    return group == CPedBodyForm::kBodyGroup || group == CPedBodyForm::kLimbGroup;
}

// Sets or clears the impaled bit in the body's group word and ignore word, each through the physics
// layer's collision parameters (the ignore word travels as its complement).
void ChangeImpaledBit(QV::Lump* lump, bool on) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body || !IsPedPiece(lump)) return;
    const std::uint32_t group = on ? body->groupMasks[0] | kImpaledCollisionBit : body->groupMasks[0] & ~kImpaledCollisionBit;
    const std::uint32_t ignore = on ? body->groupMasks[1] | kImpaledCollisionBit : body->groupMasks[1] & ~kImpaledCollisionBit;
    SetCollisionParameter(kQvCollisionParameter_Group, lump, group);
    SetCollisionParameter(kQvCollisionParameter_IgnoreMask, lump, static_cast<std::uint32_t>(~ignore));
}

bool IsLocalHuman(const CVehicle* vehicle) {
    const IVehicleOwner* owner = vehicle ? vehicle->GetOwner() : nullptr;
    return owner && owner->GetPlayerKind() == kVehiclePlayer_LocalHuman;
}

}  // namespace

float ImpaledPed_SpikeLength(const CVehiclePart* part, int axis) {
    if (!part || axis < 0 || axis > 2) return 0.0f;
    const qvBox& box = part->localBounds;
    const float extent = axis == 0 ? box.max.x - box.min.x : axis == 1 ? box.max.y - box.min.y : box.max.z - box.min.z;
    return extent + kSpikeTipAllowance;
}

void CPed::DisableSelfCollision(QV::Lump* body) { ChangeImpaledBit(body, true); }

void CPed::EnableSelfCollision(QV::Lump* body) { ChangeImpaledBit(body, false); }

void CPed::Impale(QV::Lump* spikeLump, int axis, CVehicle* vehicle) {
    // 1.
    const qvPhysicsObject* bodyObject = m_lump ? m_lump->physicsObject : nullptr;
    if (!bodyObject || bodyObject->parentLump || m_pushed || !m_dynamics || !IsRagDoll()) return;
    // A body its animation still holds is no loose rag-doll to carry off.
    if (bodyObject->motionMode == kQvMotionAnimated) return;
    if (!spikeLump || !vehicle || axis < 0 || axis > 2) return;
    const qvDynSimpleObject* vehicleBody = vehicle->GetBody();
    QV::Lump* vehicleLump = vehicleBody ? vehicleBody->lump : nullptr;
    if (!vehicleLump) return;
    // 3. The target: the body, or the limb being hit (thinner).
    const CGameParameters* parameters = GameParameters_Current();
    float half = (parameters ? parameters->WeaponPedThickness : kDefaultPedThickness) * 0.5f;
    QV::Lump* hitLimb = m_dynamics->GetCollidingLimb();
    QV::Lump* target = m_lump;
    if (hitLimb && hitLimb->physicsObject) {
        target = hitLimb;
        half *= 0.5f;
    } else {
        hitLimb = nullptr;
    }
    const qvShape* shape = target->physicsObject ? target->physicsObject->shape : nullptr;
    if (!shape) return;
    // 4. The spike's part; a lump that is no part of the vehicle impales nothing.
    CVehiclePart* part = vehicle->structure.FindPartByLump(spikeLump, true);
    if (!part || part == CCarStructure::OwnedMarker()) return;
    const float length = ImpaledPed_SpikeLength(part, axis);
    // 2. The spike's frame in the target's frame: its axis row is the direction, its origin the base.
    qvM34 spike{};
    QV::Lump::GetRelativeMatrix(&spike, spikeLump, target);
    const qvV3 direction = Normalised(Row(spike, axis));
    const qvV3 across = Normalised(Row(spike, (axis + 1) % 3));
    const qvV3 third = Normalised(Row(spike, (axis + 2) % 3));
    const qvV3 base = Row(spike, 3);
    // 5. All five lines must meet the target; the first one's hit is the anchor.
    const qvV3 starts[5] = {base, Along(base, across, half), Along(base, across, -half), Along(base, third, half),
                            Along(base, third, -half)};
    qvV3 anchor{};
    for (int i = 0; i < 5; ++i) {
        qvV3 hit{};
        if (!qv_Shape_SegmentHit(&hit, starts[i], *shape, Along(starts[i], direction, length))) return;
        if (i == 0) anchor = hit;
    }
    // 6.
    Kill(nullptr, false, false, true);
    qvM34 targetToVehicle{};
    QV::Lump::GetRelativeMatrix(&targetToVehicle, target, vehicleLump);
    qvV3 anchorInVehicle{};
    qv_V3_MulM34To(&anchorInVehicle, anchor, targetToVehicle);
    qvM34 axes{};
    ImpaledPed_PartFrame(part, vehicleLump, &axes);
    if (ImpaleOnPart(vehicle, length, part, anchorInVehicle, axes, axis, hitLimb))
        PedImpale_Record(vehicle, *this, part, axis, hitLimb, anchorInVehicle);
    // 7.
    if (IsLocalHuman(vehicle)) {
        if (CGameStats* stats = GameStats_Get()) stats->RecordStat(kImpaledPedsStat, 1);
    }
}

bool CPed::ImpaleOnPart(CVehicle* vehicle, float spikeLength, CVehiclePart* part, const qvV3& anchor, const qvM34& axes,
                        int direction, QV::Lump* hitLump) {
    // 1. A vehicle carries two at most.
    if (!vehicle || !part || !m_manager || !m_lump || direction < 0 || direction > 2) return false;
    const std::int32_t carried = m_manager->CountImpaledPeds(vehicle);
    if (carried >= 2) return false;
    const qvDynSimpleObject* vehicleBody = vehicle->GetBody();
    QV::Lump* vehicleLump = vehicleBody ? vehicleBody->lump : nullptr;
    // A body the physics cannot attach is left where it is rather than taken out of its world for nothing.
    if (!vehicleLump || !m_lump->physicsObject || !m_lump->dynElement) return false;
    // 2. The body hangs from the vehicle's body at the anchor, in the vehicle body's joint group.
    qvM34 vehicleToBody{};
    QV::Lump::GetRelativeMatrix(&vehicleToBody, vehicleLump, m_lump);
    qvV3 bodyAnchor{};
    qv_V3_MulM34To(&bodyAnchor, anchor, vehicleToBody);
    qv_Physics_DetachChild(m_lump);
    if (qv_Physics_AttachChild(vehicleLump, m_lump, &anchor, &bodyAnchor, vehicleBody->flags, kQvJointTypeBall) != 0)
        return false;
    // 3.
    QV::Lump* jointLump = hitLump ? hitLump : m_lump;
    DisableSelfCollision(jointLump);
    // 4. The slider along the spike, its travel starting past the first ped when there is one.
    const qvV3 along = Normalised(Row(axes, direction));
    const float start = carried == 0 ? 0.0f : (spikeLength - CImpaledPed::kSpikeEndMargin) * 0.5f;
    qv_Physics_SetSliderJoint(jointLump, vehicleLump, spikeLength, along, -start);
    qvPhysicsJoint* joint = nullptr;
    if (qv_Physics_GetJoint(jointLump, vehicleLump, &joint) && joint) {
        for (qvPhysicsJointLimit* limit = joint->limits; limit; limit = limit->next)
            if (limit->kind == kQvLimitSlideRange) qv_JointLimit_SetSlideRange(limit, &along, start, spikeLength);
    }
    if (hitLump) {
        qvM34 vehicleToLimb{};
        QV::Lump::GetRelativeMatrix(&vehicleToLimb, vehicleLump, hitLump);
        qvV3 limbAnchor{};
        qv_V3_MulM34To(&limbAnchor, anchor, vehicleToLimb);
        qv_Physics_SetJointAnchors(hitLump, vehicleLump, &limbAnchor, &anchor);
        for (QV::Lump* piece = hitLump->firstChild; piece; piece = piece->nextSibling) {
            if (piece->physicsObject && piece->physicsObject->parentLump == hitLump) DisableSelfCollision(piece);
        }
    }
    // 5.
    CImpaledPed* record = m_manager->GetImpaledPedRecord(this);
    record->Set(vehicle, part, spikeLength, jointLump, direction, anchor);
    // 6.
    if (qv_AR_IsPlayingBack()) return true;
    if (IVehicleOwner* owner = vehicle->GetOwner()) {
        const bool first = m_manager->CountImpaledPedsOnPart(part) < 2;
        owner->AnnounceBonus(first ? kSkeweredBonus : kKebabedBonus, CPed::kBladeBonusKind);
    }
    return true;
}
