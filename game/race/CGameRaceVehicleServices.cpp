// The race's answers to its vehicles (IVehicleRace) that it reads from the objects it owns or borrows: the
// graphics' scene, the track's roots and recovery data, the run's cached balancing, the rules' random
// state, the network game, the interactive tutorial, the game set-up, the statistics, the car lot and the
// game audio. Each answer reads its owner when it is asked, so a value the owner changes (a new run's
// balancing, a tutorial made later, a network game that goes) is seen at once.
#include "game/race/CGameRace.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/system/time/qv_Time.h"
#include "game/core/IAutomatedTasks.h"
#include "game/core/IGameApplication.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/core/race/IInteractiveTutorial.h"
#include "game/core/settings/GameSetupData.h"
#include "game/graphics/CGraphics.h"
#include "game/levels/CGameTrack.h"
#include "game/profile/CGameStats.h"
#include "game/race/RaceAudio.h"
#include "game/race/RaceBalancing.h"
#include "game/race/rules/CGameRules.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/shared/IVehicleCarLot.h"
#include "game/vehicles/vehicle/shared/IVehicleOwner.h"
#include "game/vehicles/vehicle/shared/VehicleShared.h"

namespace {

// The announcer's mode that waits for the line it is saying, and the variation the game audio picks.
constexpr int kQvAnnouncerQueue = 1;
constexpr int kQvAnnouncerAnyVariation = -1;
// The session's clock is shared once two players or more race; alone, a machine keeps its own clocks.
constexpr int kQvSharedClockPlayers = 2;

}  // namespace

QV::Lump* CGameRace::GetSceneRoot() const {
    IGameApplication* application = IGameApplication::GetInstance();
    CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    return graphics ? graphics->GetSceneRootLump() : nullptr;
}

QV::Lump* CGameRace::GetWorldRoot() const { return m_track ? m_track->GetTrackRoot() : nullptr; }

QV::Lump* CGameRace::GetPlayAreaLump() const { return m_track ? m_track->GetRespawnLump() : nullptr; }

const std::vector<VehicleRecoveryExclusion>* CGameRace::GetRecoveryExclusions() const {
    if (!m_track) return nullptr;
    m_recoveryExclusions.clear();
    // The track measures from where each accessory's placement put it; so does the recovery.
    for (const CGameTrack::RecoveryExclusion& exclusion : m_track->GetRecoveryExclusions()) {
        if (!exclusion.lump) continue;
        const qvM34& at = exclusion.lump->localMatrix;
        m_recoveryExclusions.push_back({{at.m[3][0], at.m[3][1], at.m[3][2]}, exclusion.radius});
    }
    return &m_recoveryExclusions;
}

float CGameRace::GetDamageFactor(const char* key) const {
    float value = 0.0f;
    return RaceBalancing_FindCached(m_balancing, key, &value) ? value : IVehicleRace::GetDamageFactor(key);
}

bool CGameRace::IsDamageOff() const {
    IGameApplication* application = IGameApplication::GetInstance();
    const IAutomatedTasks* tasks = application ? application->GetAutomatedTasks() : nullptr;
    // A game of wrecking (the rules keep damage on) is no game without damage, whatever the run asked.
    return tasks && !tasks->IsDamageEnabled() && !(m_rules && m_rules->KeepsDamageOn());
}

int CGameRace::GetWreckRepairCost() const {
    const float price = m_balancing.carUnwastingPrice;
    // A script's price beyond the counter's range charges the most it can hold.
    if (!std::isfinite(price)) return 0;
    if (price >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (price <= static_cast<float>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(price);
}

std::uint32_t CGameRace::GetSharedSeed() const { return m_rules ? m_rules->GetBaseSeed() : 0u; }

int CGameRace::DrawDeterministicRandom() {
    return m_rules ? static_cast<int>(qv_Random_Step(m_rules->GetRandomStateRef())) : 0;
}

bool CGameRace::GetSharedClockMs(std::int32_t* out) const {
    const INetworkGameLink* network = GetNetworkGame();
    if (!out || !network || network->CountCountedPlayers() < kQvSharedClockPlayers) return false;
    *out = network->GetNetworkTime();
    return true;
}

bool CGameRace::IsNetworkClient() const {
    const INetworkGameLink* network = GetNetworkGame();
    return network && !network->IsSessionHost();
}

CVehicle* CGameRace::GetTutorialVehicle() const { return m_tutorial ? m_tutorial->GetMainVehicle() : nullptr; }

void CGameRace::QueueTutorialEvent(int type, CVehicle* vehicle) {
    const IVehicleOwner* owner = vehicle ? vehicle->GetOwner() : nullptr;
    if (m_tutorial && owner) m_tutorial->QueueVehicleEvent(type, owner->GetPlayerId());
}

void CGameRace::AddTutorialGameplayEvent(const QV::CDataObject& event) {
    if (m_tutorial) m_tutorial->AddGameplayEvent(event);
}

void CGameRace::NoteWreckTimeline(int value) {
    IGameApplication* application = IGameApplication::GetInstance();
    if (GameSetupData* setup = application ? application->GetGameSetup() : nullptr)
        setup->wreckTimeline.push_back({qv_Time_GetGameTime(), value});
}

bool CGameRace::StealCar(const char* vehicle_name) {
    IGameApplication* application = IGameApplication::GetInstance();
    const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    // Only a career lets the player keep the cars it wastes.
    if (!vehicle_name || !setup || setup->raceOptions.menuReturn != kQvMenuReturnCareer) return false;
    IVehicleCarLot* lot = Vehicles_GetCarLot();
    return lot && lot->StealCar(vehicle_name);
}

void CGameRace::RecordGameStat(int stat) {
    if (CGameStats* stats = GameStats_Get()) stats->RecordStat(stat, 1);
}

void CGameRace::PlayAnnouncerCue(const char* cue) {
    if (IRaceAudio* audio = Race_GetAudio(); audio && cue) audio->AnnouncerSay(cue, kQvAnnouncerQueue, kQvAnnouncerAnyVariation);
}
