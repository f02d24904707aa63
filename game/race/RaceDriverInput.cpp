/*
 * Turns the race phase into one action per driver: poll the controls, reset, or nothing. Recovery
 * is tested before the phase, and a phase with no case of its own serves both lists, the first one
 * first.
 */
#include "game/race/RaceDriverInput.h"

#include "game/core/drivers/IVehicleDriver.h"
#include "game/race/states/RaceStates.h"
#include "game/rules/properties/CGameRulesPlayerState.h"

namespace {

// An entry without rules counts as not completed, so its driver still updates its controls.
void ServeList(const std::vector<RaceInputEntry>& list) {
    for (const RaceInputEntry& entry : list) {
        if (!entry.driver) continue;
        if (entry.rules && entry.rules->IsRaceCompleted()) {
            entry.driver->Reset();
        } else {
            entry.driver->UpdateControls();
        }
    }
}

}  // namespace

void Race_ServeDriverInput(std::uint16_t state, bool recovering, const std::vector<RaceInputEntry>& first,
                           const std::vector<RaceInputEntry>& second) {
    if (recovering) return;
    switch (state) {
        case RaceState_Free:
        case RaceState_Exit:
            return;
        case RaceState_Paused:
        case RaceState_PIS:
            // The rules are not asked here: these drivers are reset whether or not their player
            // has completed the race.
            for (const RaceInputEntry& entry : first)
                if (entry.driver) entry.driver->Reset();
            return;
        case RaceState_SetupOnce:
        case RaceState_SetupEveryTime:
        case RaceState_NetworkSync:
        case RaceState_WaitingForWin:
        case RaceState_Win:
        case RaceState_PostRace:
            return;
        default:
            ServeList(first);
            ServeList(second);
            return;
    }
}
