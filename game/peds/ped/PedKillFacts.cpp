#include "game/peds/ped/PedKillFacts.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedAppData.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"

namespace {

PedKillAttacker ClassifyAttacker(const QV::Lump* lump) {
    if (!lump) return PedKillAttacker::None;
    if (Lump_IsAccessoryFamily(lump)) return PedKillAttacker::Accessory;
    switch (Lump_OwnerKind(lump)) {
        case kLumpOwner_Ped: return PedKillAttacker::Pedestrian;
        case kLumpOwner_Vehicle:
            switch (Lump_OwnerSubKind(lump)) {
                case kLumpSubKind_JointedPart: return PedKillAttacker::OwnPart;
                case kLumpSubKind_DetachedPart: return PedKillAttacker::DetachedPart;
                default: return PedKillAttacker::Vehicle;
            }
        default: return PedKillAttacker::None;
    }
}

}  // namespace

void PedKill_ReadImpact(const CImpactDetails* record, PedKillFacts* facts) {
    QV_ASSERT_MSG(facts, "PedKill_ReadImpact needs its facts");
    facts->impact = PedImpactFacts{};
    facts->attackerKind = PedKillAttacker::None;
    if (!record) return;
    PedImpactFacts& impact = facts->impact;
    impact.hasRecord = true;
    impact.attackerIsVehicle = record->attackerVehicle != nullptr;
    impact.attacker = record->attackerMotion;
    impact.victim = record->targetMotion;
    impact.hitDirection = ImpactDetails_GetTargetDirection(record);
    impact.hitTimeMs = record->time;
    impact.k0 = record->callerFlag;
    impact.k1 = record->bonusMarks;
    const QV::Lump* attacker = ImpactDetails_GetAttackerLump(record);
    facts->attackerKind = ClassifyAttacker(attacker);
    if (facts->attackerKind == PedKillAttacker::Pedestrian) {
        if (const CPed* other = Lump_GetPed(attacker)) {
            facts->attackerFemale = other->IsGirl();
            facts->attackerAnimal = other->IsAnimal();
            facts->attackerElderly = other->IsOAP();
        }
    }
    // left out(game/vehicles): a part attacker's powerup flag and whether its nearest jointed parent flaps
    // out (the vehicle part's description names no powerup flag, nor the joint tests the flap asks: a part
    // that can flap, open joints, a joint level).
}

PedKillFacts PedKill_GatherFacts(const CPed& ped) {
    PedKillFacts facts;
    CPedDynamicsInstance* body = ped.GetDynamics();
    PedKill_ReadImpact(body ? static_cast<const CImpactDetails*>(body->GetImpactDetails(true)) : nullptr, &facts);
    ped.GetPosition(&facts.position);
    facts.height = facts.position.y;
    if (const CPedBrainRandomWalk* brain = ped.GetBrain()) facts.brainState = brain->GetState();
    // A parked body counts as off the ground: it joins no strike and measures no fall.
    facts.detachedFromGround = ped.IsHidden();
    facts.impaledRecently = ped.IsPinnedRecently();
    if (body) {
        facts.fallArmed = body->IsFallArmed();
        facts.fallCancelled = body->IsFallInContact();
        facts.fallLargest = body->GetLargestFall();
        facts.fallHighest = body->GetFallReferenceHeight();
        facts.hideAmount = body->GetBloodLost();
    }
    if (const CPedTypeDefinition* definition = ped.GetType().GetDefinition()) {
        facts.hideMaximum = definition->BloodLoss.TotalBlood;
    }
    facts.chaseSeconds = ped.GetChaseSeconds();
    if (const PedAppData* data = ped.GetAppData()) facts.burning = data->appDataType == PedAppData::kTypeElectrocuted;
    // left out(game/peds): the spam condition (nothing says what makes a kill one): no kill is spam.
    facts.female = ped.IsGirl();
    facts.animal = ped.IsAnimal();
    facts.elderly = ped.IsOAP();
    if (const CPedTypeDefinition* definition = ped.GetType().GetDefinition()) {
        facts.creditValue = definition->CreditsForKill;
        facts.killBonus = definition->KillBonus;
        facts.killBonusChance = definition->KillBonusPercentageChange;
    }
    return facts;
}

IPedKiller* PedKill_KillerOf(CVehicle* vehicle) {
    return vehicle ? dynamic_cast<IPedKiller*>(vehicle->GetOwner()) : nullptr;
}
