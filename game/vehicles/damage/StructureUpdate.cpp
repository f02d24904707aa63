// The structure's catching up after crumpling: settle passes, crush amounts and z-sorts, bounds and the
// car's box, and repairs that run the same machinery backwards.
#include "game/vehicles/damage/VehicleDamage.h"

#include <algorithm>
#include <vector>

#include "engine/dynamics/vehicle/qv_DynVehicleSetupOps.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CCaterpillarTracks.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/VehicleHitch.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/actions/PartBody.h"
#include "game/vehicles/structure/actions/PartBodyShape.h"
#include "game/vehicles/structure/shape/PartCrumple.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr float kRepairEverything = 1000000.0f;
constexpr float kAccumulatorStart = 10000.0f;
constexpr int kRepairSoundCategory = 11;
constexpr int kRepairAllRounds = 11;
constexpr int kRepairChargeReason = 1;

enum : int { kListCrumple = 0, kListCrushable = 6 };

struct SettlePass {
    CCrumpleSettleStep* step;
    bool any;
};

bool IsCrumpleBegun(CVehiclePart* part, void* user) {
    if (!part->crumpleBegun) return false;
    static_cast<SettlePass*>(user)->any = true;
    return true;
}

void SettlePart(CVehiclePart* part, std::int32_t slice, void* user) {
    (void)slice;
    VehiclePart_EndCrumple(part, 1.0f, static_cast<SettlePass*>(user)->step);
}

// A part's car matrix waits to be worked out again.
bool AnyFrameDirty(const std::vector<CVehiclePart*>& parts) {
    return std::any_of(parts.begin(), parts.end(), [](const CVehiclePart* part) { return part->carMatrixDirty != 0; });
}

// One settle pass; false when no part took part.
bool SettleOnce(CCarStructure& structure, CCrumpleSettleStep* step) {
    // The matrices are worked out here, before the pass's jobs read them; with none waiting the refresh
    // would only take every part's lock and walk its ancestors to find nothing to do.
    if (AnyFrameDirty(structure.partLists[kListCrushable].parts)) {
        PartList_RefreshFrames(structure.partLists[kListCrushable].parts);
    }
    SettlePass pass{step, false};
    structure.partLists[kListCrushable].ForEachParallel(SettlePart, IsCrumpleBegun, &pass, true);
    return pass.any;
}

void RefreshBounds(CVehiclePart* part) {
    if (!part->reshaped) return;
    if (part->crumpleModel) part->crumpleModel->UpdatePartBounds();
    part->reshaped = 0;
}

bool SameBox(const qvBox& a, const qvBox& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}

// A part whose lump has no model keeps an empty box at its origin: it has no geometry to measure.
bool HasGeometry(const qvBox& box) { return box.max.x > box.min.x || box.max.y > box.min.y || box.max.z > box.min.z; }

void Merge(qvBox* into, const qvBox& box) {
    into->min = {std::min(into->min.x, box.min.x), std::min(into->min.y, box.min.y), std::min(into->min.z, box.min.z)};
    into->max = {std::max(into->max.x, box.max.x), std::max(into->max.y, box.max.y), std::max(into->max.z, box.max.z)};
}

void UpdateCrushAmountJob(CVehiclePart* part) {
    VehiclePart_UpdateCrushAmount(part, false);
    part->crumpleModel->SortByZ();
}

bool NeedsRepair(CVehiclePart* part) {
    CVehiclePart* detached = nullptr;
    if (part->detached || VehiclePart_FindDetachedAncestor(part, &detached)) return false;
    if (part->crushAmount != 0.0f) return true;
    const CVehiclePart* parent = part->parent;
    return parent && parent->IsCrushable() && parent->crushAmount == 0.0f && VehiclePart_IsDisplaced(part);
}

struct RepairPass {
    float amount;
    bool atOnce;
};

bool NeedsRepairTest(CVehiclePart* part, void* user) {
    (void)user;
    return NeedsRepair(part);
}

void RepairZone(CVehiclePart* part, std::int32_t zone, void* user) {
    const auto* pass = static_cast<const RepairPass*>(user);
    if (part->crushAmount != 0.0f) {
        if (part->crumpleModel) part->crumpleModel->Repair(pass->amount, part->structure, zone, pass->atOnce);
        return;
    }
    // A displaced part on an uncrushed crushable parent goes back to where it was built (once per part).
    if (zone <= 0) VehiclePart_RestoreRestMatrix(part);
}

}  // namespace

std::int32_t VehicleDamage_MaxCrushIterations() {
    const IVehicleRace* race = Vehicles_GetRace();
    if (race && race->IsNetworked()) return 0;
    const std::int32_t own = race ? race->GetMaxCrushIterations() : -1;
    const CGameParameters* game = GameParameters_Current();
    return own >= 0 ? own : (game ? game->Damage_MaxCrushIterations_Ideal : 0);
}

void VehicleDamage_ResetPartFlags(CCollisionManager* damage) {
    if (Damage_RunsStep()) {
        if (CVehicle* vehicle = damage->GetDamageSubject()) {
            if (CSystemsDamage* systems = Vehicle_Car(vehicle)->GetSystemsDamage()) systems->evaluated = 0;
        }
    }
    for (CVehiclePart* part : damage->structure.partLists[kListCrumple].parts) part->crumpleBegun = 0;
}

bool VehicleDamage_RunSettleSchedule(const SettleSchedule& schedule, SettlePassFn pass, SettleStepFn between,
                                     SettleStepFn last, void* user) {
    float tolerance = schedule.tolerance;
    std::uint32_t flags = 0;
    if (schedule.maxIterations < 1) {
        if (!pass(tolerance, &flags, user)) return false;
        between(user);
        last(user);
        return flags != 0;
    }
    std::int32_t k = schedule.moreIterations ? 2 * schedule.maxIterations + 2 : schedule.maxIterations + 1;
    std::uint32_t all = 0;
    for (;;) {
        std::uint32_t result = 0;
        if (!pass(tolerance, &result, user)) return false;
        all |= result;
        if (result != 0 && --k > 0) {
            between(user);
            tolerance *= schedule.factor;
            continue;
        }
        last(user);
        return all != 0;
    }
}

namespace {

struct SettleRun {
    CCarStructure* structure;
    CCrumpleSettleStep* step;
};

bool SettleRunPass(float tolerance, std::uint32_t* flags, void* user) {
    auto* run = static_cast<SettleRun*>(user);
    run->step->tolerance = tolerance;
    run->step->resultFlags.store(0);
    const bool any = SettleOnce(*run->structure, run->step);
    *flags = run->step->resultFlags.load();
    return any;
}

void SettleRunImpulses(void* user) { static_cast<SettleRun*>(user)->structure->ApplyQueuedImpulses(); }

void SettleRunEnd(void* user) { static_cast<SettleRun*>(user)->structure->impulseCount.store(0); }

}  // namespace

bool VehicleDamage_SettleCrumple(CCollisionManager* damage, bool more_iterations, bool no_clamp) {
    const CGameParameters* parameters = GameParameters_Current();
    if (!parameters) return {};  // outside a game nothing is damaged
    const CGameParameters& game = *parameters;
    CCarStructure& structure = damage->structure;
    CCrumpleSettleStep step;
    step.forceRelaxation = more_iterations ? 1u : 0u;
    step.noClamp = (no_clamp || damage->noClamp != 0) ? 1u : 0u;
    SettleSchedule schedule;
    schedule.maxIterations = VehicleDamage_MaxCrushIterations();
    schedule.moreIterations = more_iterations;
    schedule.tolerance = game.Damage_InitialCrushTolerance;
    schedule.factor = game.Damage_PerIterationCrushToleranceFactor;
    SettleRun run{&structure, &step};
    const bool flags = VehicleDamage_RunSettleSchedule(schedule, SettleRunPass, SettleRunImpulses, SettleRunEnd, &run);
    for (CVehiclePart* part : structure.partLists[kListCrumple].parts) part->crumpleBegun = 0;
    return flags;
}

float VehicleDamage_UpdateStructure(CCollisionManager* damage, bool only_changed, bool parallel) {
    QV_ASSERT_MSG(damage, "VehicleDamage_UpdateStructure needs its damage");
    VehicleDamage_SettleCrumple(damage, false, false);
    CCarStructure& structure = damage->structure;
    // The parts' bounds gathering: the include-all flag is !only_changed, the box starts
    // inside out, the value is the crush total and the gathered list the changed parts. Local values: the
    // list's storage goes with the call, on every way out.
    qvBox box{{kAccumulatorStart, kAccumulatorStart, kAccumulatorStart},
              {-kAccumulatorStart, -kAccumulatorStart, -kAccumulatorStart}};
    bool measured = false;
    float total = 0.0f;
    // left out(game/vehicles): the car structure record's update begun here and its repair finished after a
    // repair (with its still-busy answer, which would make a repair wait a step): the structure record's
    // update bracket is named but not described.
    std::vector<CVehiclePart*> changed;
    for (CVehiclePart* part : structure.partLists[kListCrushable].parts) {
        if (!part->crumpleModel) continue;
        if (!only_changed || part->crumpleModel->changed) changed.push_back(part);
    }
    if (!changed.empty()) {
        QV::TaskGroup* group = structure.GetTaskGroup();
        if (parallel && Damage_IsMultiThreaded() && group) {
            PartList_RefreshFrames(changed);
            for (CVehiclePart* part : changed) group->Submit([part]() { UpdateCrushAmountJob(part); }, "UpdateCrushAmount");
            group->Wait(QV::TaskGroup::kWaitRunQueued);
        } else {
            for (CVehiclePart* part : changed) UpdateCrushAmountJob(part);
        }
        // Summed in list order on the calling thread: every machine adds them up alike.
        for (CVehiclePart* part : changed) total += part->crushAmount;
    }
    for (CVehiclePart* part : structure.partLists[kListCrumple].parts) {
        RefreshBounds(part);
        if (!part->jointedLineageKnown) VehiclePart_ComputeJointedLineage(part);
        CVehiclePart* holder = nullptr;
        if (part->jointedLineage && VehiclePart_FindActiveJointHolder(part, false, false, &holder) && holder) {
            holder->shapeStale = 1;
        }
    }
    for (CVehiclePart* part : structure.partLists[kCarStructureList_PreOrder].parts) {
        RefreshBounds(part);
        // A body that carries parts which changed gets its shape, mass and centre again.
        if (part->shapeStale) {
            if (qvShape* rebuilt = Part_BuildBodyShape(part, nullptr, nullptr, nullptr)) rebuilt->Release();
        }
        // A part swinging on a joint squeaks now and then.
        if (PartWelds_HasActiveJoint(part)) Part_Squeak(part);
        // left out(physics): the released flag of a detached part's jointed body past its release time: no
        // text gives a jointed body a release time or says what reads the flag.
        CVehiclePart* detached = nullptr;
        if (VehiclePart_FindDetachedAncestor(part, &detached)) continue;
        // left out(game/vehicles): an attached part's weld-chain state brought up to date before its box is
        // merged: no text says what that state holds or what reads it.
        if (part->split.state == kPartSplitState_OtherVehicle || VehiclePart_GetWheel(part)) continue;
        if (HasGeometry(part->localBounds)) measured = true;
        Merge(&box, VehiclePart_GetCarBounds(part));
    }
    // A hitched trailer's hitch point follows its part.
    if (CVehicle* trailer = damage->GetDamageSubject(); trailer && Vehicle_Car(trailer)->IsTowedTrailer()) {
        Vehicle_Car(trailer)->GetHitch().GetWorldPosition();
    }
    if (!only_changed || !changed.empty() || !SameBox(box, damage->structureBounds)) {
        damage->structureBounds = box;
        // Parts without geometry (none at all, or models without bounds) say nothing about the car's size:
        // the structure keeps the box it has rather than shrink to their origins.
        if (measured) CarStructure_Refresh(&structure, &box);
        if (CVehicle* vehicle = damage->GetDamageSubject()) {
            qvDynWheelsAttachment* wheels = Vehicle_Car(vehicle)->GetWheelsAttachment();
            if (qvDynVehicle* dyn = wheels ? wheels->GetVehicle() : nullptr) qv_DynVehicle_ReapplySetup(dyn);
        }
    }
    damage->noClamp = 0;
    if (changed.empty()) return -1.0f;
    const float result = total - damage->lastStructureTotal;
    damage->lastStructureTotal = total;
    return result;
}

bool VehicleDamage_Repair(CCollisionManager* damage, float amount, bool full) {
    QV_ASSERT_MSG(damage, "VehicleDamage_Repair needs its damage");
    CCarStructure& structure = damage->structure;
    const CGameParameters* game = GameParameters_Current();
    const std::uint32_t saved = damage->noClamp;
    damage->noClamp = 1;
    const PartList& crumple = structure.partLists[kListCrumple];
    bool needed = false;
    for (CVehiclePart* part : crumple.parts) {
        if (NeedsRepair(part)) {
            needed = true;
            break;
        }
    }
    const auto done = [&](bool result) {
        damage->noClamp = saved;
        return result;
    };
    if (needed) {
        if (CrashSounds_AreActive() && structure.crashSounds.definition) {
            CrashSounds_Record(&structure.crashSounds, &structure, structure.crashSounds.definition, kRepairSoundCategory,
                               -1, 0.0f, structure.modelRoot, nullptr, 1.0f, 1.0f);
        }
        const IVehicleRace* race = Vehicles_GetRace();
        const std::int32_t phasing = game ? game->Damage_RepairPhasing : 0;
        if (race && race->IsNetworked() && phasing != 0 && !full) {
            // Each vehicle repairs in its own 40 ms step of the cycle, by the whole cycle's amount.
            const std::int32_t step = qv_Time_GetMechanicsMs() / kDamageFrameMs;
            if (static_cast<std::uint32_t>(step % phasing) != structure.repairSlot) return done(false);
            amount *= static_cast<float>(phasing);
        }
        // Nothing to move back: only the sound and the phasing ran.
        if (!full && amount == 0.0f) return done(true);
        CVehicle* vehicle = damage->GetDamageSubject();
        IVehicleOwner* owner = vehicle ? Vehicle_Car(vehicle)->GetOwner() : nullptr;
        if (owner && !Vehicle_Car(vehicle)->IsComputerDriven(true) && !owner->HasFreeRepairs() && !full) {
            const float price = race ? race->GetBalancingValue("crumpling_repair_per_unit") : 0.0f;
            owner->ChargeForRepair(static_cast<int>(price * amount), kRepairChargeReason);
        }
    }
    if (!full && amount == 0.0f) return done(true);
    RepairPass pass{full ? kRepairEverything : (game ? game->CrumplingRepairRate : 0.0f) * amount, full};
    crumple.ForEachParallel(RepairZone, NeedsRepairTest, &pass, false);
    damage->noClamp = 1;
    const float result = VehicleDamage_UpdateStructure(damage, true, true);
    if (needed && result == 0.0f) {
        pass.amount = kRepairEverything;
        crumple.ForEachParallel(RepairZone, NeedsRepairTest, &pass, false);
        damage->noClamp = 1;
        VehicleDamage_UpdateStructure(damage, true, true);
    }
    damage->noClamp = saved;
    if (needed) CarStructure_Refresh(&structure, nullptr);
    return true;
}

bool VehicleDamage_NeedsRepair(CCollisionManager* damage) {
    QV_ASSERT_MSG(damage, "VehicleDamage_NeedsRepair needs its damage");
    const PartList& crumple = damage->structure.partLists[kListCrumple];
    return std::any_of(crumple.parts.begin(), crumple.parts.end(), NeedsRepair);
}

void VehicleDamage_HealStep(CCollisionManager* damage, float amount) {
    QV_ASSERT_MSG(damage, "VehicleDamage_HealStep needs its damage");
    CCarStructure& structure = damage->structure;
    const PartList& crumple = structure.partLists[kListCrumple];
    if (std::none_of(crumple.parts.begin(), crumple.parts.end(), NeedsRepair)) return;
    const std::uint32_t saved = damage->noClamp;
    RepairPass pass{amount, false};
    crumple.ForEachParallel(RepairZone, NeedsRepairTest, &pass, false);
    damage->noClamp = 1;
    VehicleDamage_UpdateStructure(damage, true, true);
    damage->noClamp = saved;
    CarStructure_Refresh(&structure, nullptr);
}

void VehicleDamage_RepairAll(CVehicle* vehicle) {
    CCollisionManager* damage = VehicleDamage_Of(vehicle);
    VehicleSplit_Unsplit(damage);
    // left out(dynamics): the vehicle's network state receiving the structure's repair count; the dynamics'
    // network states keep no per-vehicle record and no text says what one does with the count.
    VehicleDamage_ClearRequestQueue(damage);
    CCarStructure& structure = damage->structure;
    structure.SettleWelds();
    for (int round = 0; round < kRepairAllRounds; ++round) {
        // Torn-off and swinging parts go back on (free of charge), with their welds.
        if (!structure.ReattachParts(false, true)) break;
        VehicleDamage_UpdateStructure(damage, true, true);
    }
    VehicleDamage_Repair(damage, 0.0f, true);
    // The caterpillar tracks find their wheels back on.
    // left out(game/vehicles): a reset of the tracks' own state (the tracks describe none; their set-up runs
    // once).
    if (CComplicatedWheels* wheels = Vehicle_Car(vehicle)->GetComplicatedWheels()) wheels->GetTracks()->Update();
}
