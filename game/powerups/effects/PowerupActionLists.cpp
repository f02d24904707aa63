/*
 * Runs an effect's action lists over its gathered targets and keeps the entry and leave times that
 * decide which targets still count. Two templates carry the work for the four kinds of target: one
 * runs a list over the records and may retire them, the other compares newly found records with
 * earlier ones and runs end and start actions. The functions per kind supply a callback that
 * builds the action target and adds that kind's own checks. A request for new targets ends in the
 * targets' valid flag being cleared.
 */
#include "game/powerups/effects/PowerupActionLists.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/powerups/definitions/CPowerupEffectDefinition.h"
#include "game/powerups/parameters/CPowerupTargetsParameters.h"
#include "game/powerups/targets/CPowerupEffectTargets.h"
#include "game/powerups/targets/PowerupPedHooks.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// Both templates read this once per call, so the records handled in one call are all judged by the
// same time.
std::int32_t ActionListNow() { return qv_Time_GetMechanicsMs(); }

// With no race at hand the answer is false, so accessories then follow the rule for races that are
// not networked.
bool IsNetworkedRace() {
    IVehicleRace* race = Vehicles_GetRace();
    return race && race->IsNetworked();
}

// A null lump counts as neither out of the world nor torn off, so the callers need no null test of
// their own.
bool OutOfWorld(const QV::Lump* lump) { return lump && (lump->poolFlags & kQvLumpOutOfWorld); }
bool TornOff(const QV::Lump* lump) { return lump && (lump->poolFlags & kQvLumpFreeJointBroken); }

// The four builders set the kind and the one pointer that belongs to it; the other fields keep the
// defaults of PowerupActionTarget.
PowerupActionTarget VehicleTarget(CVehicle* vehicle) {
    PowerupActionTarget t;
    t.kind = kActionTargetVehicle;
    t.vehicle = vehicle;
    return t;
}

PowerupActionTarget PartTarget(QV::Lump* lump) {
    PowerupActionTarget t;
    t.kind = kActionTargetPart;
    t.part = lump;
    return t;
}

PowerupActionTarget PedTarget(CPowerupVfxTarget* ped) {
    PowerupActionTarget t;
    t.kind = kActionTargetPed;
    t.ped = ped;
    return t;
}

// The callers pass the address of a member of the record, so the pointer holds only while the
// record stays in place in its vector.
PowerupActionTarget AccessoryTarget(CAccessoryTargetInstance* instance) {
    PowerupActionTarget t;
    t.kind = kActionTargetAccessory;
    t.accessory = instance;
    return t;
}

template <class Record>
void RemoveMarked(std::vector<Record>& records) {
    records.erase(std::remove_if(records.begin(), records.end(), [](const Record& r) { return r.remove != 0; }),
                  records.end());
}

// The loop every kind shares: run(record) gives the record's result.
template <class Record, class RunOne>
bool RunOnRecords(std::vector<Record>& records, bool retire, RunOne run) {
    // run must not add or remove records: record is a reference into the vector and may still be
    // written after run returns.
    const std::int32_t now = ActionListNow();
    bool any = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        Record& record = records[i];
        // Zero means the target has not left. With now at 1000, a record that left at 980 is
        // skipped, while one that left at 1000 still runs, so retiring a target does not shut it
        // out of another list run at the same clock reading.
        if (record.leftTime != 0 && record.leftTime < now) continue;
        if (run(record)) any = true;
        else if (retire) record.leftTime = now;
    }
    // Marked records go only after the loop, so indices and references stay put while actions run.
    // The loop does not look at the mark, so a record marked before its turn still gets its run.
    RemoveMarked(records);
    return any;
}

// The bookkeeping every kind shares: run(list, record) runs the list for the record's target.
template <class Record, class RunList>
void UpdateRecords(std::vector<Record>& found, std::vector<Record>& previous, std::vector<Record>& history,
                   const CPowerupEffectDefinition& definition, RunList run) {
    // previous is working storage: returning leavers are added to it and its records get leave
    // times, so the caller passes a copy it no longer needs. found and history carry the result.
    const std::int32_t now = ActionListNow();
    // 1. Leavers after now come back.
    for (std::size_t i = 0; i < history.size();) {
        // If a target left at 1000 and the clock now reads 900, it is treated as an earlier target
        // again. Provided it entered before 900, it either goes on without new start actions or
        // leaves a second time, running the end actions.
        if (history[i].leftTime > now) {
            history[i].leftTime = 0;
            previous.push_back(history[i]);
            // The next record slides into place i, so i is not advanced after an erase.
            history.erase(history.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    const std::vector<CPowerupAction>& ends = definition.GetActions(kPowerupActionEnd);
    const std::vector<CPowerupAction>& starts = definition.GetActions(kPowerupActionStart);
    // 2. Earlier targets: still here, or gone.
    for (Record& earlier : previous) {
        // An entry time of 500 counts as earlier at 501 but not at 500. Such a record hands
        // nothing on and runs no end actions; step 3 applies the same test, so the target runs its
        // start actions if it is found.
        if (earlier.enteredTime >= now) continue;
        const auto still = std::find_if(found.begin(), found.end(), [&](const Record& r) { return r.SameTarget(earlier); });
        if (still != found.end()) {
            // Entered at 500 and found again at 520, the new record still says 500, so later
            // updates keep seeing a known target.
            still->enteredTime = earlier.enteredTime;
            continue;
        }
        run(ends, earlier);
        earlier.leftTime = now;
        // The copy is made after the end actions and the leave time, so the history also holds
        // whatever the run changed in the record.
        history.push_back(earlier);
    }
    // 3. New targets.
    for (Record& record : found) {
        // previous includes the leavers returned in step 1, which keeps them from being started
        // again when they are found.
        const bool known = std::any_of(previous.begin(), previous.end(), [&](const Record& r) {
            return r.enteredTime < now && r.SameTarget(record);
        });
        if (!known) run(starts, record);
    }
}

}  // namespace

// There is no early exit: a true result does not keep the later actions from running. An empty
// list gives false, which retires the target when the caller runs with retire.
bool PowerupActions_RunListForTarget(const std::vector<CPowerupAction>& list, CPowerupEffectInstance* instance,
                                     CVehicle* owner, const PowerupActionTarget& target, float factor,
                                     const qvV3& offset, bool sustained) {
    bool any = false;
    for (const CPowerupAction& action : list) {
        // Actions hold no state of their own; a run changes nothing in the definition.
        if (const_cast<CPowerupAction&>(action).Run(instance, owner, target, factor, offset, sustained).result) any = true;
    }
    return any;
}

bool PowerupActions_RunOnVehicles(const std::vector<CPowerupAction>& list, CPowerupEffectInstance* instance,
                                  std::vector<PowerupTargetRecord>& records, CVehicle* owner, bool retire, bool sustained) {
    return RunOnRecords(records, retire, [&](PowerupTargetRecord& r) {
        return PowerupActions_RunListForTarget(list, instance, owner, VehicleTarget(r.Vehicle()), r.strength, r.offset,
                                               sustained);
    });
}

bool PowerupActions_RunOnPeds(const std::vector<CPowerupAction>& list, CPowerupEffectInstance* instance,
                              std::vector<PowerupTargetRecord>& records, CVehicle* owner, bool retire, bool sustained) {
    // A dead ped (or one that has gone) counts as if no action reported true.
    return RunOnRecords(records, retire, [&](PowerupTargetRecord& r) {
        // With retire set, a dead ped gets its leave time without any action having run.
        if (PowerupPeds_IsDead(r.Ped())) return false;
        return PowerupActions_RunListForTarget(list, instance, owner, PedTarget(r.Ped()), r.strength, r.offset, sustained);
    });
}

bool PowerupActions_RunOnAccessories(const std::vector<CPowerupAction>& list, CPowerupEffectInstance* instance,
                                     std::vector<PowerupAccessoryTargetRecord>& records, CVehicle* owner, bool retire,
                                     bool sustained, bool* again) {
    const bool networked = IsNetworkedRace();
    return RunOnRecords(records, retire, [&](PowerupAccessoryTargetRecord& r) {
        QV::Lump* lump = r.Lump();
        // Only the change to torn off counts, so the state is taken before the run; an accessory
        // torn off earlier would otherwise ask for new targets on each run. Being out of the world
        // has no such comparison and asks whenever the record is run.
        const bool tornBefore = TornOff(lump);
        const bool result =
            PowerupActions_RunListForTarget(list, instance, owner, AccessoryTarget(&r.instance), r.strength, r.offset, sustained);
        // The flag is only ever set here, so the caller clears it first and can collect the
        // requests of several calls in it.
        if (again && !networked && (OutOfWorld(lump) || (!tornBefore && TornOff(lump)))) *again = true;
        return result;
    });
}

bool PowerupActions_RunOnParts(const std::vector<CPowerupAction>& list, CPowerupEffectInstance* instance,
                               std::vector<PowerupTargetRecord>& records, CVehicle* owner, bool retire, bool sustained,
                               bool* again) {
    return RunOnRecords(records, retire, [&](PowerupTargetRecord& r) {
        const bool result =
            PowerupActions_RunListForTarget(list, instance, owner, PartTarget(r.Part()), r.strength, r.offset, sustained);
        if (again && OutOfWorld(r.Part())) *again = true;
        return result;
    });
}

// The actions' results are dropped, since only presence decides who enters or leaves. The constant
// false lets CompareWith treat the four kinds alike.
bool PowerupActions_UpdateVehicles(CPowerupEffectInstance* instance, CVehicle* owner,
                                   std::vector<PowerupTargetRecord>& found, std::vector<PowerupTargetRecord>& previous,
                                   std::vector<PowerupTargetRecord>& history, const CPowerupEffectDefinition& definition) {
    UpdateRecords(found, previous, history, definition, [&](const std::vector<CPowerupAction>& list, PowerupTargetRecord& r) {
        PowerupActions_RunListForTarget(list, instance, owner, VehicleTarget(r.Vehicle()), r.strength, r.offset, false);
    });
    return false;
}

bool PowerupActions_UpdatePeds(CPowerupEffectInstance* instance, CVehicle* owner, std::vector<PowerupTargetRecord>& found,
                               std::vector<PowerupTargetRecord>& previous, std::vector<PowerupTargetRecord>& history,
                               const CPowerupEffectDefinition& definition) {
    // No start or end actions for a ped reported dead; the records are kept as for the other kinds.
    UpdateRecords(found, previous, history, definition, [&](const std::vector<CPowerupAction>& list, PowerupTargetRecord& r) {
        if (PowerupPeds_IsDead(r.Ped())) return;
        PowerupActions_RunListForTarget(list, instance, owner, PedTarget(r.Ped()), r.strength, r.offset, false);
    });
    return false;
}

bool PowerupActions_UpdateAccessories(CPowerupEffectInstance* instance, CVehicle* owner,
                                      std::vector<PowerupAccessoryTargetRecord>& found,
                                      std::vector<PowerupAccessoryTargetRecord>& previous,
                                      std::vector<PowerupAccessoryTargetRecord>& history,
                                      const CPowerupEffectDefinition& definition) {
    UpdateRecords(found, previous, history, definition,
                  [&](const std::vector<CPowerupAction>& list, PowerupAccessoryTargetRecord& r) {
                      PowerupActions_RunListForTarget(list, instance, owner, AccessoryTarget(&r.instance), r.strength,
                                                      r.offset, false);
                  });
    return false;
}

// The world test follows start and end lists alike, so a part that has just left can ask for new
// targets too. CompareWith passes an empty local history, so no part returns from it when the
// clock goes back.
bool PowerupActions_UpdateParts(CPowerupEffectInstance* instance, CVehicle* owner, std::vector<PowerupTargetRecord>& found,
                                std::vector<PowerupTargetRecord>& previous, std::vector<PowerupTargetRecord>& history,
                                const CPowerupEffectDefinition& definition) {
    bool again = false;
    UpdateRecords(found, previous, history, definition, [&](const std::vector<CPowerupAction>& list, PowerupTargetRecord& r) {
        PowerupActions_RunListForTarget(list, instance, owner, PartTarget(r.Part()), r.strength, r.offset, false);
        if (OutOfWorld(r.Part())) again = true;
    });
    return again;
}

bool PowerupEffect_RunActionList(CPowerupEffectInstance* instance, const std::vector<CPowerupAction>& list,
                                 CVehicle* owner, CPowerupEffectTargets& targets, bool retire, bool sustained) {
    if (targets.GetTargetType() == kTargetNone) {
        // The run's result is not used: an effect without targets never sustains.
        PowerupActions_RunListForTarget(list, instance, owner, PowerupActionTarget{}, 0.0f, {}, sustained);
        return false;
    }
    PowerupTargetLists& lists = targets.GetLists();
    bool again = false;
    bool any = PowerupActions_RunOnVehicles(list, instance, lists.vehicles, owner, retire, sustained);
    // The call stands left of the || so that it is made whatever any holds; the other way round, a
    // vehicle reporting true would keep the later kinds from running.
    any = PowerupActions_RunOnPeds(list, instance, lists.peds, owner, retire, sustained) || any;
    any = PowerupActions_RunOnAccessories(list, instance, lists.accessories, owner, retire, sustained, &again) || any;
    any = PowerupActions_RunOnParts(list, instance, lists.parts, owner, retire, sustained, &again) || any;
    // Cleared only after all four kinds have run. The next Refresh then does not take its early
    // return for a valid list.
    if (again) targets.SetValid(false);
    return any;
}
