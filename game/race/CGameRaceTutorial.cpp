// The race services the interactive tutorial's lesson scripts ask for: the main player's input slot, the
// HUD highlights of level objects and the checkpoints hidden while a lesson runs.
#include <cstring>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/players/PlayerAnnouncer.h"
#include "game/race/CGameRace.h"
#include "game/race/rules/CGameRules.h"

namespace {

// The highlight kind a lesson gives the objects it points at.
constexpr std::int32_t kQvTutorialHighlight = 4;

bool HasExactName(const QV::Lump* lump, const char* name) {
    return lump && lump->GetName() && std::strcmp(lump->GetName(), name) == 0;
}

}  // namespace

int CGameRaceTutorial::GetControllerSlotOf(const CVehicle* vehicle) const {
    if (!vehicle || !m_playerManager) return -1;
    for (CGamePlayer* player : m_playerManager->GetHumans())
        if (player->GetVehicle() == vehicle) return player->IsLocalHuman() ? player->GetSetup().localOrder : -1;
    return -1;
}

void CGameRaceTutorial::ShowMapOf(const CVehicle* vehicle) {
    IPlayerAnnouncer* announcer = Players_GetAnnouncer();
    if (!vehicle || !m_playerManager || !announcer) return;
    for (CGamePlayer* player : m_playerManager->GetHumans())
        if (player->GetVehicle() == vehicle) return announcer->ShowMapIfHidden(*player);
}

void CGameRaceTutorial::HighlightLevelObject(const char* name) {
    CGameRules* rules = m_rules.get();
    if (!rules || !name) return;
    for (const CGameRules::SpecialObject& entry : rules->GetSpecialObjects())
        if (HasExactName(entry.lump, name)) return;
    // The track's root holds the loaded level and what the race placed in its world.
    QV::Lump* world = m_track ? m_track->GetTrackRoot() : nullptr;
    if (QV::Lump* lump = QV::Lump::FindByName(world, name)) rules->AddSpecialObject(lump, kQvTutorialHighlight);
}

void CGameRaceTutorial::RemoveHighlightedObject(const char* name) {
    CGameRules* rules = m_rules.get();
    if (!rules || !name) return;
    const std::vector<CGameRules::SpecialObject>& entries = rules->GetSpecialObjects();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (HasExactName(entries[i].lump, name)) {
            rules->RemoveSpecialObjectAt(i);
            return;
        }
    }
}

void CGameRaceTutorial::HideCheckpointsKeepingDisplay() {
    if (!m_track) return;
    for (const auto& checkpoint : m_track->GetCheckpoints()) Checkpoint_SaveAndDeactivate(*checkpoint);
}

void CGameRaceTutorial::RestoreKeptCheckpointDisplay() {
    if (m_track) m_track->RestoreCheckpointDisplay();
}
