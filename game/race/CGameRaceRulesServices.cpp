// The race as the game rules see it: the listed players and cops with their rules states, the ped
// manager's peds, the track's checkpoints and the level's spawn points, and the menus' properties the
// rules post their events and bonuses into. An index outside a list is logged once and answered empty.
#include "game/race/CGameRaceRulesServices.h"

#include <cinttypes>
#include <cstdint>
#include <vector>

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/IGameApplication.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/levels/accessories/SpawnPoint.h"
#include "game/peds/ped/CPedManager.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/rules/CGameRules.h"

namespace {

void WriteUiS32(SettingKey key, std::int32_t value) { GameSetup_WriteS32(key, value); }

}  // namespace

void CGameRaceRulesServices::NoteBadIndex(const char* list, std::int32_t index) {
    if (m_badIndexLogged) return;
    m_badIndexLogged = true;
    qv_Log("Race: %s index %" PRId32 " is outside the list; the empty result is given", list, index);
}

// ---- Game rules --------------------------------------------------------------------------------------------
// The listed players are the player manager's racers, the third list its cops; each answers with its rules
// state; the peds are the ped manager's list.
// The checkpoint positions the rules measure to are the track's checkpoints', in order.

std::int32_t CGameRaceRulesServices::GetListedPlayerCount() {
    return m_playerManager ? static_cast<std::int32_t>(m_playerManager->GetRacers().size()) : 0;
}

CGameRulesPlayerState* CGameRaceRulesServices::GetListedPlayerProperties(std::int32_t index) {
    if (index < 0 || index >= GetListedPlayerCount()) {
        NoteBadIndex("listed player", index);
        return nullptr;
    }
    return &m_playerManager->GetRacers()[static_cast<std::size_t>(index)]->GetRulesPlayerState();
}

CPed* CGameRaceRulesServices::GetPed(std::int32_t index) {
    if (index < 0 || index >= GetPedCount()) {
        NoteBadIndex("ped", index);
        return nullptr;
    }
    return m_pedManager->GetPeds()[static_cast<std::size_t>(index)].get();
}

void CGameRaceRulesServices::OnPropertyChanged(std::int32_t /*ignored*/, const std::uint32_t* key) {
    if (m_rules && key) m_rules->DesyncPropertyFixed(*key);
}

CCheckpoint* CGameRaceRulesServices::FindCheckpoint(std::int32_t index) const {
    if (!m_track || index < 0) return nullptr;
    const auto& checkpoints = m_track->GetCheckpoints();
    return index < static_cast<std::int32_t>(checkpoints.size()) ? checkpoints[static_cast<std::size_t>(index)].get()
                                                                  : nullptr;
}

std::int32_t CGameRaceRulesServices::GetCheckpointCount() {
    return m_track ? static_cast<std::int32_t>(m_track->GetCheckpoints().size()) : 0;
}

qvM34 CGameRaceRulesServices::GetCheckpointPosition(std::int32_t index) {
    qvM34 matrix;
    qv_M34_SetIdentity(&matrix);
    const CCheckpoint* checkpoint = FindCheckpoint(index);
    if (!checkpoint) {
        NoteBadIndex("checkpoint", index);
    } else if (checkpoint->BaseLump) {
        checkpoint->BaseLump->GetWorldMatrix(&matrix);
    }
    return matrix;
}

std::int32_t CGameRaceRulesServices::GetPedCount() {
    return m_pedManager ? static_cast<std::int32_t>(m_pedManager->GetPeds().size()) : 0;
}

std::int32_t CGameRaceRulesServices::GetPedsRemaining() { return m_pedManager ? m_pedManager->GetRemaining() : 0; }

void CGameRaceRulesServices::EndRace() {
    if (INetworkGameLink* network = GetNetworkGame()) {
        // The session host ends the period for every machine; each race follows its end.
        network->EndGamePeriod();
    } else {
        FeedEvent(RaceEvent_RaceFinished);
        m_periodFinished.store(true, std::memory_order_relaxed);
    }
    m_progressLog.OnRulesEnd();
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SessionLog("EndRace", true, false);
}

std::int32_t CGameRaceRulesServices::GetSpawnPointCount() { return SpawnPoint_GetCount(); }

const qvM34* CGameRaceRulesServices::GetSpawnPoint(std::int32_t index) { return SpawnPoint_Get(index); }

void CGameRaceRulesServices::SetCheckpointActive(std::int32_t index, bool active) {
    // A new target while racing live (not the replay playing back) calls attention to itself.
    if (active && !qv_AR_IsPlayingBack() && IsInProgress() && IsRacingStarted())
        if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) audio->PlaySoundByName("checkpoint_rush_new_target");
    if (CCheckpoint* checkpoint = FindCheckpoint(index)) {
        Checkpoint_SetDisplayState(*checkpoint, active ? kCheckpointShown : kCheckpointDeactivated);
    }
}

void CGameRaceRulesServices::SetCheckpointHidden(std::int32_t index, bool hidden) {
    if (CCheckpoint* checkpoint = FindCheckpoint(index)) Checkpoint_SetHidden(*checkpoint, hidden);
}

CPed* CGameRaceRulesServices::GetRandomLivePed() {
    // Near the track's route network when it has one (the ped manager's draws).
    return m_pedManager ? m_pedManager->PickPed(m_track ? m_track->GetRouteGraph() : nullptr) : nullptr;
}

bool CGameRaceRulesServices::DoesCameraVetoReplay() {
    // left out(game/cameras): the first grip's current camera's replay veto: the cameras' descriptions give
    // the grip mounts, not a camera list, and no mount a veto query; without one nothing vetoes.
    return false;
}

std::int32_t CGameRaceRulesServices::GetThirdListCount() {
    return m_playerManager ? static_cast<std::int32_t>(m_playerManager->GetCops().size()) : 0;
}

CGameRulesPlayerState* CGameRaceRulesServices::GetThirdListProperties(std::int32_t index) {
    if (index < 0 || index >= GetThirdListCount()) {
        NoteBadIndex("cop player", index);
        return nullptr;
    }
    return &m_playerManager->GetCops()[static_cast<std::size_t>(index)]->GetRulesPlayerState();
}

void CGameRaceRulesServices::PostTimeBonus(std::int32_t value) { WriteUiS32(SettingKeys::time_bonus(), value); }
void CGameRaceRulesServices::PostAdditionalBonus(std::int32_t value) { WriteUiS32(SettingKeys::additional_bonus(), value); }
void CGameRaceRulesServices::PostEventLaps(std::int32_t value) { WriteUiS32(SettingKeys::event_laps(), value); }
void CGameRaceRulesServices::PostEventTime(std::int32_t value) { WriteUiS32(SettingKeys::event_time(), value); }
void CGameRaceRulesServices::PostEventTargetPeds(std::int32_t value) { WriteUiS32(SettingKeys::event_target_peds(), value); }
void CGameRaceRulesServices::PostEventCheckpoints(std::int32_t value) { WriteUiS32(SettingKeys::event_checkpoints(), value); }
void CGameRaceRulesServices::PostEventFoxTime(std::int32_t value) { WriteUiS32(SettingKeys::event_fox_time(), value); }

void CGameRaceRulesServices::HideAllCheckpoints() {
    if (!m_track) return;
    for (const auto& checkpoint : m_track->GetCheckpoints()) Checkpoint_SetDisplayState(*checkpoint, kCheckpointDeactivated);
}

void CGameRaceRulesServices::SetCheckpointEventsEnabled(std::int32_t index, bool enabled) {
    if (CCheckpoint* checkpoint = FindCheckpoint(index)) Checkpoint_SetEnabled(*checkpoint, enabled);
}

void CGameRaceRulesServices::DisableAllCheckpointEvents() {
    if (!m_track) return;
    for (const auto& checkpoint : m_track->GetCheckpoints()) Checkpoint_SetEnabled(*checkpoint, false);
}

void CGameRaceRulesServices::GetCheckpointPositions(std::vector<qvV3>* out) {
    if (m_track) m_track->GetCheckpointPositions(out);
}

void CGameRaceRulesServices::SetUiProperty(std::uint32_t key, const CZorvProperty& value) {
    if (CZorvProperty* property = GameSetup_GetProperty(key)) *property = value;
}

void CGameRaceRulesServices::SetUiPropertyText(std::uint32_t key, const char16_t* text) {
    if (CZorvProperty* property = GameSetup_GetProperty(key)) property->setWideString(text ? text : u"");
}
