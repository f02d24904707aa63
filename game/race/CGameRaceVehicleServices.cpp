// The race's answers to its vehicles (IVehicleRace), read from the objects it owns or borrows: the
// graphics' scene, the track's roots and recovery data, the run's cached balancing and repair prices, the
// rules' random state and game events, the ped events, the decals' pools, the first camera's shake, the
// network game, the interactive tutorial, the game set-up, the statistics, the car lot and the game
// audio. Each answer reads its owner when it is asked, so a value the owner changes (a new run's
// balancing, a tutorial made later, a network game that goes) is seen at once.
#include "game/race/CGameRace.h"

#include <cmath>
#include <cstdint>
#include <limits>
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
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/VehicleShared.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/mounts/CBaseCameraMount.h"
#include "game/peds/blood/PedBloodDecals.h"
#include "game/peds/ped/CPedManager.h"
#include "game/players/CGamePlayerManager.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/peds/ped/PedEvents.h"
#include "game/rules/balancing/CGameBalancingManager.h"
#include "game/rules/events/GameEvent.h"
#include "game/rules/properties/CGameRulesPlayerState.h"

namespace {

// The announcer's mode that waits for the line it is saying, and the variation the game audio picks.
constexpr int kQvAnnouncerQueue = 1;
constexpr int kQvAnnouncerAnyVariation = -1;
// The session's clock is shared once two players or more race; alone, a machine keeps its own clocks.
constexpr int kQvSharedClockPlayers = 2;

}  // namespace

QV::Lump* CGameRaceVehicleServices::GetSceneRoot() const {
    IGameApplication* application = IGameApplication::GetInstance();
    CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    return graphics ? graphics->GetSceneRootLump() : nullptr;
}

QV::Lump* CGameRaceVehicleServices::GetWorldRoot() const { return m_track ? m_track->GetTrackRoot() : nullptr; }

QV::Lump* CGameRaceVehicleServices::GetPlayAreaLump() const { return m_track ? m_track->GetRespawnLump() : nullptr; }

const std::vector<VehicleRecoveryExclusion>* CGameRaceVehicleServices::GetRecoveryExclusions() const {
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

float CGameRaceVehicleServices::GetDamageFactor(const char* key) const {
    float value = 0.0f;
    return RaceBalancing_FindCached(m_balancing, key, &value) ? value : IVehicleRace::GetDamageFactor(key);
}

bool CGameRaceVehicleServices::IsDamageOff() const {
    IGameApplication* application = IGameApplication::GetInstance();
    const IAutomatedTasks* tasks = application ? application->GetAutomatedTasks() : nullptr;
    // A game of wrecking (the rules keep damage on) is no game without damage, whatever the run asked.
    return tasks && !tasks->IsDamageEnabled() && !(m_rules && m_rules->KeepsDamageOn());
}

int CGameRaceVehicleServices::GetWreckRepairCost() const {
    const float price = m_balancing.carUnwastingPrice;
    // A script's price beyond the counter's range charges the most it can hold.
    if (!std::isfinite(price)) return 0;
    if (price >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (price <= static_cast<float>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(price);
}

std::uint32_t CGameRaceVehicleServices::GetSharedSeed() const { return m_rules ? m_rules->GetBaseSeed() : 0u; }

int CGameRaceVehicleServices::DrawDeterministicRandom() {
    return m_rules ? static_cast<int>(qv_Random_Step(m_rules->GetRandomStateRef())) : 0;
}

bool CGameRaceVehicleServices::GetSharedClockMs(std::int32_t* out) const {
    const INetworkGameLink* network = GetNetworkGame();
    if (!out || !network || network->CountCountedPlayers() < kQvSharedClockPlayers) return false;
    *out = network->GetNetworkTime();
    return true;
}

bool CGameRaceVehicleServices::IsNetworkClient() const {
    const INetworkGameLink* network = GetNetworkGame();
    return network && !network->IsSessionHost();
}

CVehicle* CGameRaceVehicleServices::GetTutorialVehicle() const { return m_tutorial ? m_tutorial->GetMainVehicle() : nullptr; }

void CGameRaceVehicleServices::QueueTutorialEvent(int type, CVehicle* vehicle) {
    const IVehicleOwner* owner = vehicle ? vehicle->GetOwner() : nullptr;
    if (m_tutorial && owner) m_tutorial->QueueVehicleEvent(type, owner->GetPlayerId());
}

void CGameRaceVehicleServices::AddTutorialGameplayEvent(const QV::CDataObject& event) {
    if (m_tutorial) m_tutorial->AddGameplayEvent(event);
}

void CGameRaceVehicleServices::NoteWreckTimeline(int value) {
    IGameApplication* application = IGameApplication::GetInstance();
    if (GameSetupData* setup = application ? application->GetGameSetup() : nullptr)
        setup->wreckTimeline.push_back({qv_Time_GetGameTime(), value});
}

bool CGameRaceVehicleServices::StealCar(const char* vehicle_name) {
    IGameApplication* application = IGameApplication::GetInstance();
    const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    // Only a career lets the player keep the cars it wastes.
    if (!vehicle_name || !setup || setup->raceOptions.menuReturn != kQvMenuReturnCareer) return false;
    IVehicleCarLot* lot = Vehicles_GetCarLot();
    return lot && lot->StealCar(vehicle_name);
}

void CGameRaceVehicleServices::RecordGameStat(int stat) {
    if (CGameStats* stats = GameStats_Get()) stats->RecordStat(stat, 1);
}

void CGameRaceVehicleServices::PlayAnnouncerCue(const char* cue) {
    if (IRaceAudio* audio = Race_GetAudio(); audio && cue) audio->AnnouncerSay(cue, kQvAnnouncerQueue, kQvAnnouncerAnyVariation);
}

// ---- Vehicles' race ----------------------------------------------------------------------------------------

void CGameRaceVehicleServices::QueueTrailer(CVehicle* vehicle, const char* name, const char* /*folder*/) {
    if (m_playerManager) m_playerManager->QueueTrailer(name, vehicle);
}

int CGameRaceVehicleServices::GetVehicleCount() const {
    return m_playerManager ? static_cast<int>(m_playerManager->GetAllPlayers().size()) : 0;
}

CVehicle* CGameRaceVehicleServices::GetVehicle(int index) const {
    if (!m_playerManager || index < 0 || index >= GetVehicleCount()) return nullptr;
    return m_playerManager->GetAllPlayers()[static_cast<std::size_t>(index)]->GetVehicle();
}

bool CGameRaceVehicleServices::HasGameEvents() const { return m_rules != nullptr; }

namespace {

// The rules' state of a vehicle's player, or null (no vehicle, no owner, or an owner without one).
CGameRulesPlayerState* RulesStateOf(CVehicle* vehicle) {
    IVehicleOwner* owner = vehicle ? vehicle->GetOwner() : nullptr;
    return owner ? owner->GetRulesState() : nullptr;
}

}  // namespace

void CGameRaceVehicleServices::PushGameEvent(int type, CVehicle* first, CVehicle* second) {
    GameEvent* event = m_rules ? GameEvents_Push(type) : nullptr;
    if (!event) return;
    event->player = RulesStateOf(first);
    if (first && event->player) first->NoteInteraction();
    event->SetSecondPlayer(RulesStateOf(second));
}

void CGameRaceVehicleServices::AddPedEvent(int type, const qvV3& position, CVehicle* source, float seconds) {
    if (!m_pedManager) return;
    PedEvents_Add(m_pedManager->GetEvents(), type, position, reinterpret_cast<std::uintptr_t>(source), seconds,
                  qv_Time_GetMechanicsSeconds());
}

void CGameRaceVehicleServices::PushPlayerGameEvent(int type, IVehicleOwner* player) {
    GameEvent* event = m_rules ? GameEvents_Push(type) : nullptr;
    if (!event || !player) return;
    event->player = player->GetRulesState();
    if (IGameRulesPlayer* rulesPlayer = event->player ? event->player->GetPlayer() : nullptr)
        rulesPlayer->NoteVehicleInteraction();
}

void CGameRaceVehicleServices::PopParameterChangeRecorder() {
    if (!m_recorders.empty()) m_recorders.pop_back();
}

void CGameRaceVehicleServices::ShakeFirstCamera(float strength, const qvV3& direction) {
    CGameCameraGrip* grip = GetCameraGrip(0);
    auto* mount = grip ? dynamic_cast<CBaseCameraMount*>(grip->GetCurrentMount()) : nullptr;
    if (mount) mount->AddShake(strength, direction);
}

// ---- The run's balancing values ----

float CGameRaceVehicleServices::GetTyreRepairPrice(int tyre_state) const {
    switch (tyre_state) {
        case 1: return m_balancing.puncturedTyreRepair;
        case 2: return m_balancing.derimmedTyreRepair;
        case 3: return m_balancing.missingTyreRepair;
        default: return 0.0f;
    }
}

float CGameRaceVehicleServices::GetBalancingValue(const char* key) const {
    float value = 0.0f;
    return RaceBalancing_FindCached(m_balancing, key, &value) ? value : IVehicleRace::GetBalancingValue(key);
}

bool CGameRaceVehicleServices::GetBalancingEntry(const char* key, QV::CDataObject* out) const { return GameBalancing_GetValue(key, out); }

bool CGameRaceVehicleServices::FindPool(const qvV3& point, float reach, qvV3* position, float* radius, qvColour* colour) {
    IBloodPoolManager* pools = m_effects ? m_effects->GetPoolQuery() : nullptr;
    return pools && pools->FindBloodPool(point, reach, position, radius, colour);
}

float CGameRaceVehicleServices::GetBalancingField(const char* table, const char* field) const {
    return RaceBalancing_ReadField(table, field);
}
