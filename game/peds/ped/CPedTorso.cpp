// The breakable torso of a ped body: while the type has one, the body's breakable is the instance's, which
// asks the type's torso whether a hit breaks the body and, when it does, tears the limbs off before the
// torso's replacement takes the body's place.
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedProps.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/body/IPedDynamicsPed.h"

bool CPedTorsoBreakable::ShouldBreak(QV::Lump* lump, float impulse, void* rows, int row_count, float* scale) {
    return m_owner.ShouldBreak(lump, impulse, rows, row_count, scale);
}

void CPedTorsoBreakable::SetImpulseScale(float scale) {
    if (qvDynBreakableReplace* torso = m_owner.GetPedType()->GetBreakableTorso()) torso->SetImpulseScale(scale);
}

void CPedTorsoBreakable::Break(QV::Lump* lump, void* rows) { m_owner.Break(lump, rows); }

namespace {

// The first body the rows hold against the lump's (null for the level or without rows).
const qvPhysicsObject* StrikerOf(const QV::Lump* lump, void* rows, int rowCount) {
    const qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    auto* const* contacts = static_cast<qvPhysicsContact* const*>(rows);
    if (!body || !contacts) return nullptr;
    for (int i = 0; i < rowCount; ++i) {
        const qvPhysicsContact* row = contacts[i];
        if (!row) continue;
        if (row->bodyA == body && row->bodyB) return row->bodyB;
        if (row->bodyB == body && row->bodyA) return row->bodyA;
    }
    return nullptr;
}

}  // namespace

bool CPedDynamicsInstance::ShouldBreak(QV::Lump* lump, float impulse, void* rows, int rowCount, float* scale) {
    qvDynBreakableReplace* torso = m_pedType.GetBreakableTorso();
    if (!torso) return false;
    const qvPhysicsObject* striker = StrikerOf(lump, rows, rowCount);
    if (striker && striker->substance == kSoftStrikerSubstance) impulse *= 0.25f;
    return torso->ShouldBreak(lump, impulse, rows, rowCount, scale);
}

void CPedDynamicsInstance::Break(QV::Lump* lump, void* rows) {
    if (!lump) return;
    if (m_ped) {
        m_ped->EnsureAttached();
        if (m_lump && m_lump->physicsObject && m_lump->physicsObject->parentLump) ReleaseImpalementHeldBy(nullptr);
        if (m_ped->IsBeingPushed() && m_props) m_props->DropProps();
    }
    std::vector<QV::Lump*> torn;
    m_pedType.DetachAllLimbs(lump, torn);
    for (QV::Lump* limb : torn) {
        AddLostLimb(limb);
        limb->flags2 |= CPedType::kLumpDetachedFlag;
    }
    MarkTouchingVehiclesWithBlood(lump->physicsObject, false);
    if (qvDynBreakableReplace* torso = m_pedType.GetBreakableTorso()) torso->Break(lump, rows);
}

void CPedDynamicsInstance::TakeBreakable(qvPhysicsObject* body) {
    if (!body || body->breakable == &m_torsoBreakable) return;
    if (body->breakable) body->breakable->Release();
    body->breakable = &m_torsoBreakable;
}

void CPedDynamicsInstance::GiveBackBreakable(qvPhysicsObject* body) {
    if (body && body->breakable == &m_torsoBreakable) body->breakable = nullptr;
}
