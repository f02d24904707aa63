// The whole-vehicle part operations: smash, detach, flaps open and shut, repairs during recovery and the
// resets, each a walk over the one part list that holds the parts it concerns.
//
// Random decisions come from each part's own generator (VehiclePart_ChanceTest), which is re-seeded from
// the structure's seed once per mechanics time, so every machine of a networked race takes the same parts.
//
// Threads: the game-update thread (the script commands and the vehicle's step).
#include <algorithm>
#include <cstdint>

#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/Smashing.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/actions/PartDetach.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/actions/PartJointing.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/structure/loading/StructureSetUp.h"
#include "game/vehicles/structure/welds/PartWelds.h"
#include "game/vehicles/structure/welds/WeldFailure.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

// A smash with a negative max smashes by the weight alone, this much at weight 1.
// The mechanics' re-simulation mode while they roll back for the network's re-synchronisation.
constexpr int kStructureRollingBack = 2;
constexpr float kQvWeightOnlySmash = 5.0f;
// Parts lighter than this in the falloff are not torn off, nor opened.
constexpr float kQvMinDetachWeight = 0.01f;
constexpr float kQvMinFlapWeight = 0.1f;
// A chance of 100 or more opens every flap it can: the frame's flap budget does not apply.
constexpr float kQvCertainChance = 100.0f;
constexpr std::int32_t kQvUnlimitedFlapBudget = 10000;
// Below this crush amount a re-attached part's smashed items are put back.
constexpr float kQvSmashResetCrush = 0.001f;
// The mode of a part torn off by a damage command: it may stay in the world as debris.
constexpr std::int32_t kQvScriptedDetachMode = kDetachMode_Debris;
// The largest force factor of a part torn off while the game sets none.
constexpr float kQvMinDetachForceFactor = 1.0f;
// The model root's lump flags while it has no collision budget: hidden from the renderer and the
// queries; and its shown bit.
constexpr std::uint32_t kQvHiddenLumpFlags = 0x30000000u;
constexpr std::uint32_t kQvShownLumpFlag = 0x1u;

// The part or an ancestor was torn off, or the part belongs to the other half of a split pair.
bool IsGone(const CVehiclePart* part) {
    return VehiclePart_IsDetachedLineage(part) || part->split.state == kPartSplitState_OtherVehicle;
}

bool WeldsCurrent(const CVehiclePart* part) { return PartWelds_AreCurrent(part); }

// The part swings on a joint of one of its welds.
bool IsSwinging(const CVehiclePart* part) { return PartWelds_HasActiveJoint(part); }

// Whether the part is held in place by something outside its welds (a holder of the body code).
bool IsHeld(const CVehiclePart* part) {
    // left out(game/vehicles): what holds a part in place besides its welds; the part lists' text names a held
    // flag and its release, and no text says what sets it, so no part is held.
    (void)part;
    return false;
}

// A welded part swinging freely on its joint, with nothing pending on its welds.
bool IsOpenFlap(CVehiclePart* part) {
    return VehiclePart_IsWelded(part) && IsSwinging(part) && !IsHeld(part) && WeldsCurrent(part);
}

// The part's welds let it flap at the kind: an intact weld carries joints, and a weld breaks at that level
// (or one of its joints flaps at it).
bool WeldsAdmitFlapKind(CVehiclePart* part, std::int32_t flapKind) {
    return PartWelds_CanHangAtLevel(part, flapKind, true);
}

// The part, or the solid welded group it belongs to, carries a wheel.
bool IsInWheelGroup(CVehiclePart* part) {
    if (part->wheelIndex >= 0) return true;
    CVehiclePart* head = VehiclePart_GetWeldedSolidRoot(part);
    struct Search {
        CVehiclePart* head;
        bool found;
    } search{head, false};
    VehiclePart_ForEach(
        head,
        [](CVehiclePart* at, void* user) -> std::int32_t {
            auto* s = static_cast<Search*>(user);
            if (at != s->head && VehiclePart_GetWeldedSolidRoot(at) != s->head) return 1;  // another group
            if (at->wheelIndex >= 0) s->found = true;
            return s->found ? 1 : 0;
        },
        &search);
    return search.found;
}

// The part's weight in the falloff about the point (1 without a point); false to skip the part.
bool PartWeight(CVehiclePart* part, const qvV3* point, float inner, float outer, float* weight) {
    *weight = 1.0f;
    if (!point) return true;
    const qvM34& matrix = VehiclePart_GetWorldMatrix(part);
    const qvV3 position{matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]};
    return CarStructure_PartFalloff(qv_V3_Distance(position, *point), inner, outer, weight);
}

// Smashes the part's items to a random step between low and the strength; the amount smashed is how far
// the part's smash state rose (0 when no group moved up to a worse state).
float SmashPartItems(CVehiclePart* part, float low, float strength) {
    const int before = SmashData_GetState(&part->smash);
    VehiclePart_ApplyRandomSmash(part, low, strength);
    return static_cast<float>(std::max(0, SmashData_GetState(&part->smash) - before));
}

// The attacker's player earns the equivalent of the work done on this vehicle, worth as much as the car is.
void CreditAttacker(CCarStructure* structure, CVehicle* attacker, VehicleAward award, float amount) {
    if (!attacker || !structure->characteristics) return;
    Vehicle_Car(attacker)->CreditDamageDone(structure->vehicle, award,
                                            amount * structure->characteristics->ValueFactor);
}

// The physics settles the body's joints at once, so that an opened flap hangs where it should this frame.
void SolveConstraints(CCarStructure* structure) {
    QV::Lump* root = structure->modelRoot;
    if (root && root->physicsObject && root->physicsObject->world) qv_PhysForce_SolveConstraints(root->physicsObject);
}

// Opens the part's flap: it lets go of its plain welds and starts hanging on its jointed one.
void OpenFlap(CVehiclePart* part) {
    if (part->repairTime != 0) VehiclePart_ClearRepair(part);
    if (IsSwinging(part)) return;
    PartWelds_FailAllButOneJointed(part, true, nullptr);
    VehiclePart_StartHanging(part);
}

std::int32_t NowMs() { return qv_Time_GetMechanicsMs(); }

}  // namespace

bool CarStructure_PartFalloff(float distance, float inner, float outer, float* weight) {
    QV_ASSERT_MSG(weight, "CarStructure_PartFalloff needs its weight");
    *weight = 1.0f;
    if (outer == 0.0f) return true;
    if (distance >= outer) return false;
    // Equal radii would divide by zero: the whole weight inside them.
    const float span = outer - inner;
    *weight = span > 0.0f ? std::min(1.0f, 1.0f - (distance - inner) / span) : 1.0f;
    return true;
}

float CarStructure_SmashStrength(float min, float max, float weight, float* low) {
    QV_ASSERT_MSG(low, "CarStructure_SmashStrength needs its low");
    if (max < 0.0f) {
        *low = 0.0f;
        return weight * kQvWeightOnlySmash;
    }
    *low = std::max(min, 0.0f);
    return weight == 1.0f ? max : (max - *low) * weight + *low;
}

float CCarStructure::SmashParts(float chance, float min, float max, const qvV3* point, float inner, float outer,
                                CVehicle* attacker) {
    if (min < 0.0f) {
        min = 1000.0f;
        max = 1000.0f;
    }
    float total = 0.0f;
    for (CVehiclePart* part : partLists[5].parts) {
        if (!VehiclePart_ChanceTest(part, chance)) continue;
        float weight = 1.0f;
        if (!PartWeight(part, point, inner, outer, &weight)) continue;
        float low = 0.0f;
        const float strength = CarStructure_SmashStrength(min, max, weight, &low);
        if (strength == 0.0f) continue;
        const float amount = SmashPartItems(part, low, strength);
        total += amount;
        CreditAttacker(this, attacker, VehicleAward::SmashPart, amount);
    }
    return total;
}

void CCarStructure::SmashEjectionPart(float strength) {
    if (CVehiclePart* part = GetEjectionPart()) SmashData_Apply(&part->smash, strength, 1);
}

std::int32_t CCarStructure::DetachParts(float chance, float wheelChance, const qvV3* point, float inner, float outer,
                                        CVehicle* attacker) {
    struct Pass {
        CCarStructure* structure;
        float chance, wheelChance;
        const qvV3* point;
        float inner, outer;
        CVehicle* attacker;
        std::int32_t detached;
    } pass{this, chance, wheelChance, point, inner, outer, attacker, 0};
    partLists[2].ForEach(
        [](CVehiclePart* part, void* user) -> std::int32_t {
            auto* p = static_cast<Pass*>(user);
            if (part->detached) return 1;
            if (!VehiclePart_ChanceTest(part, IsInWheelGroup(part) ? p->wheelChance : p->chance)) return 0;
            float weight = 1.0f;
            if (!PartWeight(part, p->point, p->inner, p->outer, &weight) || weight < kQvMinDetachWeight) return 0;
            // left out(game/tuning): the game's maximum detach factor, which the text names by role only and
            // no game parameter holds: the draw is made (so the part's stream is as it will be) and the factor
            // stays at its least.
            const float maxFactor = kQvMinDetachForceFactor;
            const float r = static_cast<float>(VehiclePart_Draw(part)) / kPartDrawMax;
            const float factor = 1.0f + (maxFactor - 1.0f) * r;
            if (!VehiclePart_Detach(part, nullptr, nullptr, false, kQvScriptedDetachMode, factor)) return 0;
            ++p->detached;
            CreditAttacker(p->structure, p->attacker, VehicleAward::DetachPart, part->bodyMass);
            return 1;
        },
        &pass);
    return pass.detached;
}

std::int32_t CCarStructure::CountOpenFlaps() {
    std::int32_t count = 0;
    partLists[1].ForEach(
        [](CVehiclePart* part, void* user) -> std::int32_t {
            if (!IsSwinging(part)) return 0;
            CVehiclePart* welded = part;
            while (welded && !VehiclePart_IsWelded(welded)) welded = welded->parent;
            if (!welded || !WeldsCurrent(welded)) return 0;
            ++*static_cast<std::int32_t*>(user);
            return 1;
        },
        &count);
    return count;
}

std::int32_t CCarStructure::OpenFlaps(float chance, std::int32_t number, std::int32_t flapKind, const qvV3* point,
                                      float inner, float outer, CVehicle* attacker) {
    (void)number;  // the count of flaps is bounded by the structure's limit and the budget instead
    RepairParts();
    const CGameParameters* game = GameParameters_Current();
    std::int32_t budget = kQvUnlimitedFlapBudget;
    if (chance < kQvCertainChance) {
        budget = game ? static_cast<std::int32_t>(game->Damage_Flapping_MaxPartsInOneFrame) : 0;
    }
    if (game && flapKind == game->Damage_StandardJointLevelFlapsPowerup) lastFlapRequestTime = NowMs();
    struct Pass {
        CCarStructure* structure;
        float chance;
        std::int32_t flapKind;
        const qvV3* point;
        float inner, outer;
        CVehicle* attacker;
        std::int32_t budget, opened;
    } pass{this, chance, flapKind, point, inner, outer, attacker, budget, 0};
    partLists[1].ForEachUntil(
        [](CVehiclePart* part, void* user) -> std::int32_t {
            auto* p = static_cast<Pass*>(user);
            if (IsGone(part)) return 0;
            if (!VehiclePart_ChanceTest(part, p->chance)) return 0;
            if (!WeldsAdmitFlapKind(part, p->flapKind)) return 0;
            float weight = 1.0f;
            if (!PartWeight(part, p->point, p->inner, p->outer, &weight) || weight < kQvMinFlapWeight) return 0;
            if (p->structure->CountOpenFlaps() >= p->structure->jointedPartLimit) return 1;
            if (p->budget <= 0) return 1;
            --p->budget;
            const bool wasOpen = IsSwinging(part);
            OpenFlap(part);
            // Only a flap this pass opened earns the attacker anything: one already hanging was paid for.
            if (!wasOpen && IsSwinging(part)) {
                ++p->opened;
                CreditAttacker(p->structure, p->attacker, VehicleAward::FlapPart, part->bodyMass);
            }
            return 0;
        },
        &pass);
    SolveConstraints(this);
    return pass.opened;
}

void CCarStructure::CloseFlaps(float chance, std::int32_t flapKind) {
    struct Pass {
        float chance;
        std::int32_t flapKind;
    } pass{chance, flapKind};
    partLists[1].ForEach(
        [](CVehiclePart* part, void* user) -> std::int32_t {
            const auto* p = static_cast<const Pass*>(user);
            if (IsGone(part) || !VehiclePart_IsWelded(part) || !IsSwinging(part) || IsHeld(part)) return 0;
            if (!VehiclePart_ChanceTest(part, p->chance)) return 0;
            // A part that always hangs on its joint is never shut.
            if (!WeldsAdmitFlapKind(part, p->flapKind) || part->parameters.AlwaysJointed) return 0;
            // The repair swings the flap shut over the next steps (a human player may be charged).
            VehiclePart_Repair(part, false);
            return 0;
        },
        &pass);
    SolveConstraints(this);
}

bool CCarStructure::AllFlapsSettled(std::int32_t flapKind) {
    return partLists[1].ForEachUntil(
               [](CVehiclePart* part, void* user) -> std::int32_t {
                   const std::int32_t kind = *static_cast<const std::int32_t*>(user);
                   if (VehiclePart_IsDetachedLineage(part) && part->split.state != kPartSplitState_OtherVehicle) {
                       return 0;
                   }
                   if (!WeldsAdmitFlapKind(part, kind) || IsOpenFlap(part)) return 0;
                   return 1;
               },
               &flapKind) == 0;
}

void CCarStructure::ToggleFlaps(float chance, std::int32_t number, std::int32_t flapKind) {
    if (AllFlapsSettled(flapKind)) {
        CloseFlaps(chance, flapKind);
        return;
    }
    OpenFlaps(chance, number, flapKind, nullptr, 0.0f, 0.0f, nullptr);
    // The pedestrians around hear the flaps open.
    constexpr int kFlapsPedEvent = 2;
    constexpr float kFlapsPedEventSeconds = 0.3f;
    IVehicleRace* race = Vehicles_GetRace();
    // The vehicle's body, or the structure's root when the vehicle has no body of its own yet.
    QV::Lump* body = vehicle ? Vehicle_Car(vehicle)->GetVehicleLump() : nullptr;
    if (!body && root) body = root->lump;
    if (race && body) {
        qvM34 world;
        body->GetWorldMatrix(&world);
        race->AddPedEvent(kFlapsPedEvent, {world.m[3][0], world.m[3][1], world.m[3][2]}, vehicle, kFlapsPedEventSeconds);
    }
}

bool CCarStructure::RepairParts() {
    bool changed = false;
    // left out(game/vehicles): unless the vehicle's split is already active, a pending split record is reset
    // (and counts as a change): the split record's pending test and reset are named without their rules.
    for (CVehiclePart* part : partLists[4].parts) {
        if (part->repairTime == 0) continue;
        VehiclePart_ClearRepair(part);
        changed = true;
    }
    return changed;
}

bool CCarStructure::ReattachParts(bool onlyWheelGroups, bool free) {
    if (vehicle) Vehicle_Car(vehicle)->SetLastResetTime(NowMs());
    bool changed = false;
    for (CVehiclePart* part : partLists[4].parts) {
        if (onlyWheelGroups && !IsInWheelGroup(part)) continue;
        if (part->detached || IsOpenFlap(part)) {
            // A refused charge leaves this part and every later one as it is.
            if (!VehiclePart_Repair(part, free)) break;
            changed = true;
        }
        // A part with next to no crush left shows its undamaged materials again.
        if (part->crushAmount < kQvSmashResetCrush) SmashData_Apply(&part->smash, 0.0f, -1);
    }
    return changed;
}

bool CCarStructure::AnyPartLoose(bool quick) {
    return partLists[kCarStructureList_PreOrder].ForEachUntil(
               [](CVehiclePart* part, void* user) -> std::int32_t {
                   const bool isQuick = *static_cast<const bool*>(user);
                   if (!isQuick && (part->detached || IsOpenFlap(part))) return 1;
                   // left out(game/vehicles): the structure's loose-part test of the part: it is named
                   // without its rule.
                   return part->crushAmount != 0.0f && !VehiclePart_IsDetachedLineage(part) ? 1 : 0;
               },
               &quick) != 0;
}

bool CCarStructure::UpdateJointedParts() {
    bool moving = false;
    for (CVehiclePart* part : partLists[3].parts) {
        std::uint32_t flags = 0;
        // Every part takes its step: the answers are combined, not short-circuited.
        moving = Part_UpdateJointed(part, &flags) || moving;
    }
    return moving;
}

void CCarStructure::MarkLumpHit(const QV::Lump* lump) {
    if (!lump) return;
    for (CVehiclePart* part : partLists[kCarStructureList_PreOrder].parts) VehiclePart_ShowChildLump(part, lump);
}

void CCarStructure::ResetPartLumps() {
    for (CVehiclePart* part : partLists[kCarStructureList_PreOrder].parts) {
        if (part == root.get() || part->detached || !part->lump) continue;
        part->lump->MarkMatrixDirty();
        part->lump->localMatrix = part->restLocalMatrix;
        VehiclePart_MarkMoved(part);
    }
}

void CCarStructure::SettleWelds() {
    for (CVehiclePart* part : partLists[4].parts) {
        VehiclePart_ApplyPendingWeldFailures(part);
        // left out(game/vehicles): a held part that is attached and has no running repair is released once
        // its welds no longer hold (no text says what holds a part, so none is held).
    }
}

void CCarStructure::ReattachSwingingLumps() {
    partLists[1].ForEach(
        [](CVehiclePart* part, void*) -> std::int32_t {
            if (!VehiclePart_IsWelded(part) || !IsSwinging(part) || !WeldsCurrent(part) || !part->lump) return 0;
            part->lump->MakeParentRelative();
            return 1;
        },
        nullptr);
}

void CCarStructure::ApplyCollisionBudget(std::int32_t budget) {
    // left out(game/vehicles): each part's collision set up with the frame's budget and flag: the part budget
    // rule (PartDetail_NoCollision) reads a part's minimum level, full-collision level, optional mark and
    // always-collide flag, and no part text gives a part any of them.
    if (!modelRoot) return;
    if (budget == 0) {
        modelRoot->flags = (modelRoot->flags | kQvHiddenLumpFlags) & ~kQvShownLumpFlag;
    } else {
        modelRoot->flags = (modelRoot->flags & ~kQvHiddenLumpFlags) | kQvShownLumpFlag;
    }
}

void CCarStructure::UpdateMovedParts() {
    if (!root) return;
    VehiclePart_ForEach(
        root.get(),
        [](CVehiclePart* part, void*) -> std::int32_t {
            if (part->carMatrixDirty) VehiclePart_UpdateCarSpaceMatrix(part);
            return 0;
        },
        nullptr);
}

void CCarStructure::CheckLumpBounds() {
    if (!root) return;
    // Each part takes its child lumps afresh: their origins are checked against their models' bounds and
    // each is tied to the part's nearest crumple point, so that it follows the part's crumpling.
    VehiclePart_ForEach(
        root.get(),
        [](CVehiclePart* part, void*) -> std::int32_t {
            part->childLumps.clear();
            VehiclePart_CollectChildLumps(part, true);
            return 0;
        },
        nullptr);
    // A vehicle that can be split has the cut's effect ready before its first cut (no vehicle is a ghost:
    // nothing makes one).
    if (vehicle && VehicleSplit_Of(vehicle)) VehicleSplit_PreloadEffect();
    // left out(game/vehicles): the vehicle's split tree refreshed: no text says what refreshing a vehicle's
    // split tree does (the damage-state packing builds its per-part trees of boxes as it packs).
}

void CCarStructure::ResetPartSeeds() {
    for (CVehiclePart* part : partLists[kCarStructureList_PreOrder].parts) part->seedTime = 0;
    seedTime = 0;
}

void CCarStructure::StepTimedParts() {
    bool arrived = false;
    for (CVehiclePart* part : partLists[4].parts) {
        if (!part->detached || part->repairTime == 0) continue;
        std::uint32_t flags = 0;
        // The repair moves the part back undamaged: its crumple is reset when it arrives.
        if (!VehiclePart_ReattachFromFree(part, &flags, 0)) arrived = true;
    }
    if (arrived && vehicle) VehicleDamage_UpdateStructure(&Vehicle_Car(vehicle)->GetDamageObject(), true, true);
    partLists[1].ForEach(
        [](CVehiclePart* part, void*) -> std::int32_t {
            if (part->detached) return 1;
            // A part with no repair under way is passed over before its welds are walked: most parts of a car
            // have none, every step.
            if (part->repairTime == 0) return 0;
            if (!VehiclePart_IsWelded(part) || !IsSwinging(part) || IsHeld(part) || !WeldsCurrent(part)) return 0;
            std::uint32_t flags = 0;
            VehiclePart_Reattach(part, &flags);
            return 0;
        },
        nullptr);
    // The car's split record joins the race's meld queue, which steps it at the end of the dynamics frame.
    // While the mechanics roll back (state 2) a melding car stays out of it: only its interaction is noted.
    if (vehicle && Vehicle_Car(vehicle)->GetDamageObject().partner && !Vehicle_Car(vehicle)->GetDamageObject().isHalf) {
        const bool held = qv_Physics_GetResimulationMode() == kStructureRollingBack &&
                          VehicleSplit_IsMelding(&Vehicle_Car(vehicle)->GetDamageObject());
        if (held) {
            Vehicle_Car(vehicle)->NoteInteraction();
        } else {
            VehicleSplit_QueueMeld(&Vehicle_Car(vehicle)->GetDamageObject());
        }
    }
}
