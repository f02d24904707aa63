// What scripts and blades do to a ped's limbs: the test for named limbs, tearing named limbs off a
// knocked-down ped and throwing them at the car that hit it, and the cut at the waist.
#include <algorithm>
#include <cmath>
#include <strings.h>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/replay/qv_ARPlayback.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedLumpPool.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/profile/CGameStats.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"

namespace {

// The script's limb names and the body form's limbs they stand for.
struct NamedLimb {
    const char* name;
    int limb;
};
constexpr NamedLimb kLimbNames[] = {{"left_leg", CPedBodyForm::kLeftLeg},
                                   {"right_leg", CPedBodyForm::kRightLeg},
                                   {"head", CPedBodyForm::kHead},
                                   {"left_arm", CPedBodyForm::kLeftArm},
                                   {"right_arm", CPedBodyForm::kRightArm}};
// A limb thrown at the car that hit the body flies this much higher than the car.
constexpr float kThrowLift = 5.0f;
constexpr float kThrowSpeedFactor = 2.0f;
// The application's statistic counting a local human's sliced peds.
constexpr std::int32_t kSlicedPedsStat = 10;

std::uint64_t MaskOfLimbName(const CPedBodyForm* form, const std::string& name) {
    if (!form) return 0;
    for (const NamedLimb& entry : kLimbNames)
        if (name == entry.name) return form->LimbMask(entry.limb);
    return 0;
}

qvV3 WorldPosition(const QV::Lump* lump) {
    qvM34 world{};
    lump->GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

// The weld of the piece (or of its attached sub-body) gives way, through its handler as a broken weld
// would.
void BreakWeld(QV::Lump* piece) {
    for (QV::Lump* lump : {piece, piece ? piece->firstChild : nullptr}) {
        qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
        qvPhysicsJoint* joint = body && body->parentLump ? body->joint : nullptr;
        qvJointWeakness* weakness = joint ? joint->weakness : nullptr;
        auto* handler = weakness ? static_cast<qvIDynWeaknessConstraints*>(weakness->linear.weaknessObject) : nullptr;
        if (!handler) continue;
        const qvHierarchyRowDescription none = {nullptr, 0, 0};
        qvPhysicsObject* parent = body->parentLump ? body->parentLump->physicsObject : nullptr;
        handler->OnLimit(body, parent, false, std::sqrt(weakness->linear.limit), &none);
        return;
    }
}

}  // namespace

bool CPed::AnyLimbs(const std::vector<std::string>& names) const {
    if (!IsAliveState() || m_lowLevelState >= kPedLowLevelKnockedDown || !m_dynamics) return false;
    const std::uint64_t intact = m_dynamics->GetIntactPartMask();
    const CPedBodyForm* form = m_type.GetBodyForm();
    for (const std::string& name : names)
        if (MaskOfLimbName(form, name) & intact) return true;
    return false;
}

void CPed::RemoveLimbs(float spin, const std::vector<std::string>& names) {
    if (m_lowLevelState != kPedLowLevelKnockedDown || !m_lump) return;
    const CPedTypeDefinition* definition = m_type.GetDefinition();
    const float limit = definition ? definition->LimbRippingOmega : 0.0f;
    spin = std::clamp(spin, 0.0f, std::max(limit, 0.0f));
    if (spin == 0.0f) spin = limit;
    std::vector<QV::Lump*> found;
    for (const std::string& name : names) {
        for (QV::Lump* child = m_lump->firstChild; child; child = child->nextSibling) {
            if (child->GetName() && strcasecmp(child->GetName(), name.c_str()) == 0) {
                found.push_back(child);
                break;
            }
        }
    }
    const auto* hit = m_dynamics ? static_cast<const CImpactDetails*>(m_dynamics->GetImpactDetails(true)) : nullptr;
    CVehicle* vehicle = hit && hit->hitKind == 0 ? hit->attackerVehicle : nullptr;
    QV::Lump* vehicleLump = vehicle ? vehicle->GetLump() : nullptr;
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        QV::Lump* limb = *it;
        BreakWeld(limb);
        if (vehicleLump) {
            m_limbRemover = vehicle;
            if (qvPhysicsObject* body = limb->physicsObject) {
                const qvV3 to = WorldPosition(vehicleLump);
                const qvV3 from = WorldPosition(limb);
                body->velocity = {(to.x - from.x) * kThrowSpeedFactor, to.y + kThrowLift - from.y,
                                  (to.z - from.z) * kThrowSpeedFactor};
                // The spin turns the limb about its own long axis.
                if (spin != 0.0f)
                    body->omega = {body->worldMatrix.m[1][0] * spin, body->worldMatrix.m[1][1] * spin,
                                   body->worldMatrix.m[1][2] * spin};
            }
        }
        // A re-run of past mechanics steps loses the limb again, silently: it was heard the first time.
        if (qv_Physics_GetResimulationMode() == 0) PlayPopSever(limb);
    }
}

void CPed::DetachBone(int tag) {
    if (m_lowLevelState != kPedLowLevelKnockedDown || !m_lump) return;
    QV::Lump* piece = m_lump->firstChild;
    while (piece && PedLump_GetTag(piece) != tag) piece = piece->nextSibling;
    if (!piece) return;
    BreakWeld(piece);
    const auto* hit = m_dynamics ? static_cast<const CImpactDetails*>(m_dynamics->GetImpactDetails(true)) : nullptr;
    CVehicle* vehicle = hit && hit->hitKind == 0 ? hit->attackerVehicle : nullptr;
    QV::Lump* vehicleLump = vehicle ? vehicle->GetLump() : nullptr;
    qvPhysicsObject* body = piece->physicsObject;
    if (!vehicleLump || !body) return;
    m_limbRemover = vehicle;
    const qvV3 to = WorldPosition(vehicleLump);
    const qvV3 from = WorldPosition(piece);
    body->velocity = {(to.x - from.x) * kThrowSpeedFactor, to.y + kThrowLift - from.y, (to.z - from.z) * kThrowSpeedFactor};
}

void CPed::PlayPopSever(QV::Lump* lump) {
    if (!lump) return;
    qv_SoundSet_PlayAtPoint(nullptr, "pop_sever", WorldPosition(lump));
}

void CPed::Slice(QV::Lump* blade, int axis, CVehicle* vehicle) {
    if (!blade || !m_lump || IsHidden() || !m_dynamics) return;
    const qvPhysicsObject* body = m_lump->physicsObject;
    if (!body || body->parentLump) return;
    if (axis < 0 || axis > 2) return;
    qvM34 bladeWorld{};
    blade->GetWorldMatrix(&bladeWorld);
    qvM34 bodyWorld{};
    m_lump->GetWorldMatrix(&bodyWorld);
    // The blade's axis carried into the body's frame (the rows of the body's rotation are its axes).
    const qvV3 a{bladeWorld.m[axis][0], bladeWorld.m[axis][1], bladeWorld.m[axis][2]};
    qvV3 local{};
    for (int i = 0; i < 3; ++i) {
        const float v = a.x * bodyWorld.m[i][0] + a.y * bodyWorld.m[i][1] + a.z * bodyWorld.m[i][2];
        (i == 0 ? local.x : i == 1 ? local.y : local.z) = v;
    }
    if (!m_dynamics->Split(local) || qv_AR_IsPlayingBack()) return;
    IVehicleOwner* owner = vehicle ? vehicle->GetOwner() : nullptr;
    if (owner) owner->AnnounceBonus("UI_IG_BONUS_HAM_CARVER_UCASE", kBladeBonusKind);
    PlaySlice();
    if (owner && owner->GetPlayerKind() == kVehiclePlayer_LocalHuman) {
        if (CGameStats* stats = GameStats_Get()) stats->RecordStat(kSlicedPedsStat, 1);
    }
}
