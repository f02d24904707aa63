#include "game/peds/ped/CImpaledPed.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/joints/qv_DynJointLimits.h"
#include "engine/dynamics/joints/qv_DynJoints.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/PedImpaleReplay.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

qvPhysicsObject* BodyOf(const QV::Lump* lump) { return lump ? lump->physicsObject : nullptr; }

// The slide-range limit of the jointed lump's joint with the partner (the slider's), or null.
qvPhysicsJointLimit* SliderLimit(QV::Lump* lump, QV::Lump* partner) {
    qvPhysicsJoint* joint = nullptr;
    if (!BodyOf(lump) || !partner || !qv_Physics_GetJoint(lump, partner, &joint) || !joint) return nullptr;
    for (qvPhysicsJointLimit* limit = joint->limits; limit; limit = limit->next)
        if (limit->kind == kQvLimitSlideRange) return limit;
    return nullptr;
}

// The lump's sub-body hanging from it on a joint (a limb's lower piece), or null.
QV::Lump* AttachedSubBody(QV::Lump* lump) {
    QV::Lump* child = lump ? lump->firstChild : nullptr;
    const qvPhysicsObject* body = BodyOf(child);
    return body && body->parentLump == lump ? child : nullptr;
}

}  // namespace

void ImpaledPed_PartFrame(const CVehiclePart* part, const QV::Lump* vehicleLump, qvM34* out) {
    QV::Lump::GetRelativeMatrix(out, part ? part->lump : nullptr, vehicleLump);
}

CImpaledPed::~CImpaledPed() { Unregister(); }

void CImpaledPed::Unregister() {
    if (m_part && !m_partGoing) VehiclePart_RemoveObserver(m_part, this);
    m_part = nullptr;
}

QV::Lump* CImpaledPed::VehicleLump() const {
    const qvDynSimpleObject* body = m_vehicle ? m_vehicle->GetBody() : nullptr;
    return body ? body->lump : nullptr;
}

void CImpaledPed::Set(CVehicle* vehicle, CVehiclePart* part, float spikeLength, QV::Lump* jointLump, int axis,
                      const qvV3& anchorInVehicle) {
    if (m_part != part) {
        Unregister();
        if (part) VehiclePart_AddObserver(part, this);
    }
    m_vehicle = vehicle;
    m_part = part;
    m_spikeLength = spikeLength;
    m_jointLump = jointLump;
    m_axis = axis;
    m_released = false;
    // The anchor kept in the part's own frame: the part's frame, wherever it has moved, gives it back.
    qvM34 frame{};
    ImpaledPed_PartFrame(part, VehicleLump(), &frame);
    qvM34 inverse{};
    qv_M34_Invert(&inverse, frame);
    qv_V3_MulM34To(&m_offset, anchorInVehicle, inverse);
}

qvV3 CImpaledPed::CurrentAnchor() const {
    qvM34 frame{};
    ImpaledPed_PartFrame(m_part, VehicleLump(), &frame);
    qvV3 anchor{};
    qv_V3_MulM34To(&anchor, m_offset, frame);
    return anchor;
}

void CImpaledPed::OnPartAction(CVehiclePart* part, std::int32_t action) {
    (void)part;
    if (action == kActionBrokeOff) {
        if (!qv_AR_IsPlayingBack() && m_ped) m_ped->BlowApart(false);
        return;
    }
    if (action != kActionMoved || !m_ped || !m_part) return;
    QV::Lump* vehicleLump = VehicleLump();
    QV::Lump* body = m_ped->GetLump();
    if (!BodyOf(vehicleLump) || !BodyOf(body) || !vehicleLump->physicsObject->firstChildLump) return;
    // Only while the ped still hangs from this vehicle's body.
    if (qv_Physics_GetParentLump(body) != vehicleLump) return;
    const qvV3 anchor = CurrentAnchor();
    qv_Physics_SetJointAnchors(m_jointLump ? m_jointLump : body, vehicleLump, nullptr, &anchor);
}

void CImpaledPed::OnPartDestroyed(CVehiclePart* part) {
    if (part != m_part) return;
    VehiclePart_RemoveObserver(part, this);
    m_partGoing = true;
    Release();
}

void CImpaledPed::OnVehicleReset(CVehiclePart* part) {
    if (part == m_part) Release();
}

void CImpaledPed::Release() {
    if (m_released) return;
    m_released = true;
    CPed* ped = m_ped;
    QV::Lump* body = ped ? ped->GetLump() : nullptr;
    QV::Lump* vehicleLump = VehicleLump();
    if (BodyOf(body)) {
        CPed::EnableSelfCollision(body);
        if (m_jointLump && m_jointLump != body) {
            CPed::EnableSelfCollision(m_jointLump);
            CPed::EnableSelfCollision(AttachedSubBody(m_jointLump));
        }
        QV::Lump* held = m_jointLump ? m_jointLump : body;
        if (BodyOf(held) && vehicleLump) qv_Physics_ReleaseJoint(held, vehicleLump);
        if (BodyOf(body)->parentLump) qv_Physics_Unjoin(body);
        // The part's lump placed again from its part (the ped's weight no longer hangs on it).
        if (m_part && !m_partGoing && m_part->lump) m_part->lump->MarkMatrixDirty();
    }
    if (!qv_AR_IsPlayingBack() && ped) {
        QV::Lump* limb = m_jointLump && m_jointLump != body ? m_jointLump : nullptr;
        PedImpale_RecordRelease(m_vehicle, *ped, m_part, m_axis, limb, CurrentAnchor());
    }
    Unregister();
    // The manager deletes this record: nothing of it may be touched after.
    if (CPedManager* manager = ped ? ped->GetManager() : nullptr) manager->RemoveImpaledPed(ped);
}

void CImpaledPed::Slide() {
    if (!m_ped || m_spikeLength == 0.0f) return;
    QV::Lump* body = m_ped->GetLump();
    QV::Lump* vehicleLump = VehicleLump();
    QV::Lump* held = m_jointLump ? m_jointLump : body;
    const qvPhysicsObject* bodyObject = BodyOf(body);
    if (!bodyObject || !bodyObject->parentLump || !vehicleLump) return;
    qvPhysicsJointLimit* limit = SliderLimit(held, vehicleLump);
    qvPhysicsJoint* joint = limit ? limit->joint : nullptr;
    if (!joint) return;
    // The travel along the spike: the held lump's anchor carried into the vehicle body's frame, measured
    // from the partner anchor along the slider's axis (the measure the slider's range is kept in).
    qvM34 heldToVehicle{};
    QV::Lump::GetRelativeMatrix(&heldToVehicle, held, vehicleLump);
    qvV3 at{};
    qv_V3_MulM34To(&at, joint->anchorA, heldToVehicle);
    const float travel = qv_V3_Dot(at, limit->w) - qv_V3_Dot(joint->anchorB, limit->w);
    const float reach = m_spikeLength - kSpikeEndMargin;
    // The lower bound only ever moves on along the spike.
    if (limit->value2 - kSlideStep > travel) {
        const float lower = std::max(travel + kSlideStep, reach);
        if (lower > limit->value2) limit->value2 = lower;
    }
    if (travel < reach / 3.0f) qv_Physics_ReanchorJoint(held, vehicleLump, &joint->anchorA, &at);
}
