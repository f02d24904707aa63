// The automatic win: the three "..._REALISTIC" commands store a mode, and every racing frame after the
// shortcut poll the manager plays the first player's way to a win, one step at a time, through the same
// events and hits real play would raise (so the rules script scores them as it scores a real race).
#include <cstring>

#include "engine/maths/random/qv_Random.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/debug/cheats/CCheatManager.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/race/states/RaceStates.h"
#include "game/race/rules/CGameRules.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/rules/events/GameEvent.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// The steps, by what the game mode wins on.
enum class AutoWinStep { kNone, kWrecks, kCheckpoints, kFox, kRush, kPedChase, kPeds };

struct StepTiming {
    std::int32_t timeLimitMs;  // the race timer is lowered to this at the set-up (0: left alone)
    bool awardsTime;           // the set-up posts the award-time event
    std::int32_t intervalMs;   // a step acts once more than this has passed (-1: every frame)
};

StepTiming TimingOf(AutoWinStep step) {
    switch (step) {
    case AutoWinStep::kWrecks: return {5000, false, 500};
    case AutoWinStep::kRush: return {5000, false, 500};
    case AutoWinStep::kCheckpoints: return {2500, true, 500};
    case AutoWinStep::kPedChase: return {11000, true, 1100};
    case AutoWinStep::kFox: return {0, false, -1};
    case AutoWinStep::kPeds: return {0, true, 25};
    case AutoWinStep::kNone: break;
    }
    return {0, false, 0};
}

CZorvProperty* UiProperty(const char* name) { return GameSetup_GetProperty(SettingKey_Compute(name, std::strlen(name))); }

AutoWinStep StepOfGameMode() {
    CZorvProperty* property = UiProperty("game_type");
    if (!property) return AutoWinStep::kNone;
    const std::string mode = property->getText();
    if (mode == "classic" || mode == "dev_race" || mode == "car_crusher") return AutoWinStep::kWrecks;
    if (mode == "death_race") return AutoWinStep::kCheckpoints;
    if (mode == "fox_n_hounds") return AutoWinStep::kFox;
    if (mode == "checkpoint_rush") return AutoWinStep::kRush;
    if (mode == "ped_chase") return AutoWinStep::kPedChase;
    return AutoWinStep::kNone;
}

// The first player's vehicle hits the ped and kills it, so the kill is credited as one of its own.
void RunDownPed(CPed* ped, CVehicle* vehicle) {
    if (!ped || !ped->IsAlive()) return;
    if (CPedDynamicsInstance* dynamics = ped->GetDynamics()) {
        if (auto* record = static_cast<CImpactDetails*>(dynamics->GetImpactDetails(false)))
            ImpactDetails_RegisterHit(record, ped->GetLump(), vehicle, nullptr, nullptr, -1.0f, nullptr, -1.0f, 0, 0);
    }
    ped->Kill(nullptr, true, false, false);
}

}  // namespace

void CCheatManager::RunAutoWin() {
    if (m_autoWinMode == 0) return;
    CGameRace* race = CGameRace::GetCurrent();
    if (!race || race->GetRaceState() != RaceState_InProgress || !race->IsRaceRunning()) return;
    const AutoWinStep step = m_autoWinMode == 1   ? StepOfGameMode()
                             : m_autoWinMode == 2 ? AutoWinStep::kPeds
                             : m_autoWinMode == 3 ? AutoWinStep::kCheckpoints
                                                  : AutoWinStep::kNone;
    if (step == AutoWinStep::kNone) return;
    CGamePlayerManager* players = race->GetPlayerManager();
    CGamePlayer* first = players && !players->GetAllPlayers().empty() ? players->GetAllPlayers().front() : nullptr;
    if (!first) return;
    CVehicle* vehicle = first->GetVehicle();
    const StepTiming timing = TimingOf(step);

    // The set-up frame: a shorter clock, money to spend, time in hand, maybe an upgrade token.
    if (m_autoWinStep < 0) {
        if (CGameRules* rules = race->GetRules(); rules && timing.timeLimitMs > 0 && rules->GetTimerMs() > timing.timeLimitMs)
            rules->SetTimerMs(timing.timeLimitMs);
        first->AwardCredits(8000);
        if (timing.awardsTime) {
            if (GameEvent* event = GameEvents_Push(kGameEvent_AwardTime)) {
                event->player = &first->GetRulesPlayerState();
                event->awardTime = 600;
            }
        }
        m_autoWinStep = 0;
        if ((qv_RandomRaw() & 1u) != 0 && vehicle) vehicle->AwardTriadToken();
        return;
    }

    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (timing.intervalMs >= 0 && now - m_autoWinTime <= timing.intervalMs) return;
    m_autoWinTime = now;

    switch (step) {
    case AutoWinStep::kWrecks: {
        // The opponent at the step's position among the computer players still in play.
        int position = 0;
        CVehicle* target = nullptr;
        for (CGamePlayer* player : players->GetAllPlayers()) {
            CVehicle* other = player ? player->GetVehicle() : nullptr;
            if (!other || player->GetKind() != kVehiclePlayer_Computer || other->IsWrecked()) continue;
            if (position++ == m_autoWinStep) {
                target = other;
                break;
            }
        }
        if (!target) {
            m_autoWinStep = 0;
            break;
        }
        // left out(game/vehicles): the strong wreck damage settings: the damage is described with no such
        // settings, so the opponent is wrecked outright, the hit credited to the first player as the damage
        // would have been.
        target->ApplyPendingHit(vehicle);
        target->Wreck();
        ++m_autoWinStep;
        break;
    }
    case AutoWinStep::kRush:
    case AutoWinStep::kCheckpoints: {
        GameEvent* event = GameEvents_Push(kGameEvent_Checkpoint);
        if (!event) break;
        event->player = &first->GetRulesPlayerState();
        if (step == AutoWinStep::kCheckpoints) {
            if (CZorvProperty* next = UiProperty("next_checkpoint_index")) event->index = next->getS32();
        }
        if (vehicle) {
            vehicle->NoteInteraction();
            if (race->GetTutorialVehicle() == vehicle) race->QueueTutorialEvent(kGameEvent_Checkpoint, vehicle);
        }
        break;
    }
    case AutoWinStep::kFox: {
        CGameRulesPlayerState* fox = nullptr;
        CGameRules* rules = race->GetRules();
        if (rules) RecordedProperties_GetPlayer(rules->GetRuleProperties(), fox);
        CGameRulesPlayerState* self = &first->GetRulesPlayerState();
        if (fox != self) {
            // The fox passes on by a touch: the old fox touches the first player.
            if (GameEvent* event = GameEvents_Push(kGameEvent_PlayersTouch)) {
                event->player = fox ? fox : self;
                event->SetSecondPlayer(self);
            }
        }
        RecordedProperties_SetS32(first->GetProperties(), RecordedProperties_Key("fox_time"), 1000);
        if (qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr) {
            body->velocity.y += 50.0f;
            body->velocity.z += 30.0f;
        }
        break;
    }
    case AutoWinStep::kPedChase: {
        CPed* target = nullptr;
        if (CGameRules* rules = race->GetRules()) RecordedProperties_GetPed(rules->GetRuleProperties(), target);
        RunDownPed(target, vehicle);
        break;
    }
    case AutoWinStep::kPeds: {
        CPedManager* peds = race->GetPedManager();
        if (!peds) break;
        for (const auto& ped : peds->GetPeds()) {
            if (ped && ped->IsAlive()) {
                RunDownPed(ped.get(), vehicle);
                break;
            }
        }
        break;
    }
    case AutoWinStep::kNone: break;
    }
}
