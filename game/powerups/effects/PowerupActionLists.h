// game/powerups/effects: how an effect's action lists run over its targets.
//
// PowerupActionLists: a list run for one target (every action in order, the results OR-ed), a list run
// for every target of a kind (records that left before now are skipped; with the retire flag a target
// whose actions all report false is retired: its leave time becomes now), and the once-a-step entering
// and leaving bookkeeping of a kind:
//   1. leavers whose leave time lies after now (the clock went back) return, their leave time cleared;
//   2. every earlier target still found hands its entry time on; one not found runs the end actions,
//      gets its leave time and joins the history;
//   3. every target found now without an earlier record runs the start actions.
// Accessories compare by the lump they stand for. Pedestrians wait for the pedestrians.
//
// The list runs report whether the effect should gather again: an accessory sent out of the world or
// torn off during its run (outside a networked race), a vehicle part sent out of the world (always).
//
// Threads: the race's game update.
#pragma once

#include <vector>

#include "game/powerups/definitions/CPowerupAction.h"
#include "game/powerups/targets/PowerupTargetRecords.h"

class CPowerupEffectDefinition;
class CPowerupEffectInstance;
class CPowerupEffectTargets;
class CVehicle;

// Every action of the list for the one target; true when any reported true.
bool PowerupActions_RunListForTarget(const std::vector<CPowerupAction>& list, CPowerupEffectInstance* instance,
                                     CVehicle* owner, const PowerupActionTarget& target, float factor,
                                     const qvV3& offset, bool sustained);

// The list for every record of a kind; true when any action reported true. *again (may be null) is set
// when the run asks for new targets.
bool PowerupActions_RunOnVehicles(const std::vector<CPowerupAction>& list, CPowerupEffectInstance* instance,
                                  std::vector<PowerupTargetRecord>& records, CVehicle* owner, bool retire, bool sustained);
bool PowerupActions_RunOnPeds(const std::vector<CPowerupAction>& list, CPowerupEffectInstance* instance,
                              std::vector<PowerupTargetRecord>& records, CVehicle* owner, bool retire, bool sustained);
bool PowerupActions_RunOnAccessories(const std::vector<CPowerupAction>& list, CPowerupEffectInstance* instance,
                                     std::vector<PowerupAccessoryTargetRecord>& records, CVehicle* owner, bool retire,
                                     bool sustained, bool* again);
bool PowerupActions_RunOnParts(const std::vector<CPowerupAction>& list, CPowerupEffectInstance* instance,
                               std::vector<PowerupTargetRecord>& records, CVehicle* owner, bool retire, bool sustained,
                               bool* again);

// The entering and leaving targets of a kind (see the header comment); true when the run asks for new
// targets.
bool PowerupActions_UpdateVehicles(CPowerupEffectInstance* instance, CVehicle* owner,
                                   std::vector<PowerupTargetRecord>& found, std::vector<PowerupTargetRecord>& previous,
                                   std::vector<PowerupTargetRecord>& history, const CPowerupEffectDefinition& definition);
bool PowerupActions_UpdatePeds(CPowerupEffectInstance* instance, CVehicle* owner, std::vector<PowerupTargetRecord>& found,
                               std::vector<PowerupTargetRecord>& previous, std::vector<PowerupTargetRecord>& history,
                               const CPowerupEffectDefinition& definition);
bool PowerupActions_UpdateAccessories(CPowerupEffectInstance* instance, CVehicle* owner,
                                      std::vector<PowerupAccessoryTargetRecord>& found,
                                      std::vector<PowerupAccessoryTargetRecord>& previous,
                                      std::vector<PowerupAccessoryTargetRecord>& history,
                                      const CPowerupEffectDefinition& definition);
bool PowerupActions_UpdateParts(CPowerupEffectInstance* instance, CVehicle* owner, std::vector<PowerupTargetRecord>& found,
                                std::vector<PowerupTargetRecord>& previous, std::vector<PowerupTargetRecord>& history,
                                const CPowerupEffectDefinition& definition);

// The list on the gathered targets: vehicles, pedestrians, accessories, vehicle parts in that order (the
// OR of the four); a request for new targets clears the targets' valid flag. With TargetType "NONE" the
// list runs once without a target and the result is false.
bool PowerupEffect_RunActionList(CPowerupEffectInstance* instance, const std::vector<CPowerupAction>& list,
                                 CVehicle* owner, CPowerupEffectTargets& targets, bool retire, bool sustained);
