// CGamePlayerManager: making, loading, updating and deleting the players; the commands and the look-ups.
#include "game/players/CGamePlayerManager.h"

#include <algorithm>

#include "engine/dynamics/console/qv_HandlingConsole.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_Time.h"
#include "game/ai/manager/CAIVehicleManager.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/system/text/qv_UTF8.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/IGameApplication.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/core/race/CLoadTimingTable.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/content/CContent.h"
#include "game/core/content/PreloadedArchives.h"
#include "game/core/drivers/IVehicleDriver.h"
#include "game/core/rules/ICurrentGameRules.h"
#include "game/core/settings/GameSetupData.h"
#include "game/graphics/WaterSplash.h"
#include "game/players/PlayerServices.h"
#include "game/players/PlayerVehicleNames.h"
#include "game/rules/debris/CDebrisManager.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// The preloading orders of a player's vehicle archive and of the trailers' archive.
constexpr std::int32_t kQvVehiclePreloadOrder = 10;
constexpr std::int32_t kQvTrailersPreloadOrder = 5;
// Where a test player starts: ahead of the first human's vehicle along its heading, and raised.
constexpr float kQvTestPlayerAhead = 5.0f;
constexpr float kQvTestPlayerRaise = 3.0f;

// Pushes an archive onto the application's preloaded archives; whether it went on (a missing archive or
// one too big for the area does not, and must not be popped).
bool PushPreload(const std::string& name, std::int32_t order) {
    IGameApplication* application = IGameApplication::GetInstance();
    CContent* content = application ? application->GetContent() : nullptr;
    if (!content || !content->GetPreloadedArchives()) return false;
    const std::size_t before = content->GetPreloadedArchives()->GetEntries().size();
    content->PushPreloadedArchive(name.c_str(), order);
    return content->GetPreloadedArchives()->GetEntries().size() > before;
}

void PopPreload(bool pushed) {
    if (!pushed) return;
    IGameApplication* application = IGameApplication::GetInstance();
    if (CContent* content = application ? application->GetContent() : nullptr) content->PopPreloadedArchive();
}

std::u16string WideOfNarrow(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A set-up record the manager makes itself: passive and computer players take the default paint job.
CGamePlayerSetup GeneratedSetup(int kind, const std::string& name, int number, const std::string& vehicle) {
    CGamePlayerSetup setup;
    setup.type = kind;
    setup.name = WideOfNarrow(name);
    setup.shortName = setup.name;
    setup.narrowName = name;
    setup.playerNumber = number;
    setup.localOrder = 0;
    setup.car = vehicle;
    setup.paintJob = "default";
    setup.wheel = "default";
    setup.driver.clear();
    return setup;
}

template <class T>
void EraseFromList(std::vector<T*>& list, const T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

CGamePlayerManager::CGamePlayerManager()
    : m_aiDebugAction(Players_ActionIndex("VEHICLE_AI_DEBUG_TOGGLE")),
      m_aiControlAction(Players_ActionIndex("VEHICLE_AI_PLAYER_CONTROL_TOGGLE")) {
    // left out(game/vehicles): the action replay's "Vehicle" record type (24-byte items, flags 2) with the
    // vehicle's replay callback: the vehicles' descriptions give the callback and its per-frame records no
    // content (the vehicles' bodies replay through the dynamics' own records).
    m_aiManager = std::make_unique<CAIVehicleManager>(this);
}

CGamePlayerManager::~CGamePlayerManager() {
    DeleteAllPlayers();
    m_aiManager.reset();
}

CGamePlayer* CGamePlayerManager::MakePlayer(const CGamePlayerSetup& setup) {
    m_owned.push_back(std::make_unique<CGamePlayer>(setup));
    return m_owned.back().get();
}

void CGamePlayerManager::DiscardPlayer(CGamePlayer* player) {
    if (!player) return;
    // The AI forgets the player first: its record and every target naming it go.
    if (m_aiManager) m_aiManager->Forget(player);
    for (std::vector<CGamePlayer*>* list : {&m_humans, &m_racers, &m_cops, &m_trailers, &m_splitHalves, &m_allPlayers}) {
        EraseFromList(*list, player);
    }
    if (CVehicle* vehicle = player->GetVehicle()) {
        // A vehicle that leaves may not be switched into, nor stay the handling commands' car.
        const auto found = std::find(m_switchable.begin(), m_switchable.end(), vehicle);
        if (found != m_switchable.end()) {
            const int at = static_cast<int>(found - m_switchable.begin());
            m_switchable.erase(found);
            if (at < m_switchPosition || m_switchPosition >= static_cast<int>(m_switchable.size())) {
                m_switchPosition = m_switchable.empty() ? 0 : std::max(0, m_switchPosition - 1);
            }
        }
        if (QV::Lump* lump = vehicle->GetVehicleLump(); lump && qv_Handling_GetCurrentLump() == lump) {
            qv_Handling_SetCurrentLump(nullptr);
        }
    }
    const auto owned = std::find_if(m_owned.begin(), m_owned.end(), [player](const auto& p) { return p.get() == player; });
    if (owned == m_owned.end()) return;
    std::unique_ptr<CGamePlayer> going = std::move(*owned);
    m_owned.erase(owned);
    // The vehicle, then the driver, then the player (its property set leaves the list of sets with it).
    going->ReleaseVehicle().reset();
    going->ReleaseDriver().reset();
}

// ---- Set-up ------------------------------------------------------------------------------------------------

void CGamePlayerManager::CreatePlayers() {
    // A network race's players are the session's: this machine's own as local humans, the others as remote
    // ones, each with the car it published (LoadVehicle refuses a name that could leave the vehicles
    // folder). Every other race takes its players from the game set-up.
    INetworkGameLink* network = NetworkGameLink_Get();
    const ICurrentRace* race = ICurrentRace::Get();
    // The numbers the cops take follow the highest player number: in a network race that counts the
    // session's players who published no car too.
    int count = 0;
    if (network && race && race->IsInNetworkSession()) {
        count = CreateNetworkPlayers(*network);
    } else {
        IGameApplication* application = IGameApplication::GetInstance();
        const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
        if (setup) {
            for (const GameSetupSlot& slot : setup->participants) {
                if (slot.type == kQvSlotFree) continue;
                CGamePlayer* player = MakePlayer(slot);
                if (player->IsLocalHuman()) m_humans.push_back(player);
                m_racers.push_back(player);
                m_allPlayers.push_back(player);
            }
        }
        count = static_cast<int>(m_racers.size());
    }
    for (const CopRequest& request : m_copRequests) {
        CGamePlayerSetup cop = GeneratedSetup(kVehiclePlayer_Police, "COP", ++count, request.vehicleName);
        cop.spawnPosition = request.position;
        cop.spawnDirection = request.direction;
        CGamePlayer* player = MakePlayer(cop);
        m_cops.push_back(player);
        m_allPlayers.push_back(player);
    }
    m_copRequests.clear();
}

int CGamePlayerManager::CreateNetworkPlayers(INetworkGameLink& network) {
    IGameApplication* application = IGameApplication::GetInstance();
    int highest = 0;
    for (const NetworkRacePlayer& entry : network.GetRacePlayers()) {
        CGamePlayerSetup setup;
        setup.type = entry.local ? kVehiclePlayer_LocalHuman : kVehiclePlayer_RemoteHuman;
        setup.narrowName = entry.name;
        setup.name = qv_UTF8ToWString(entry.name.c_str());
        setup.shortName = setup.name;
        setup.playerNumber = static_cast<std::int32_t>(entry.id) + 1;
        setup.car = entry.vehicle;
        if (!entry.paintJob.empty()) setup.paintJob = entry.paintJob;
        setup.wheel = entry.wheelSet;
        highest = std::max(highest, setup.playerNumber);
        // The session's own line names the player twice (its wide and its narrow name, the same text here).
        if (application) {
            const std::string line = "Creating net player " + entry.name + " " + entry.name + " car:" + entry.vehicle + "\r\n";
            application->SessionLog(line.c_str(), false, false);
        }
        // A player who published no car races with none: no player is made for it.
        if (entry.vehicle.empty()) continue;
        m_owned.push_back(std::make_unique<CGamePlayer>(setup, entry.record));
        CGamePlayer* player = m_owned.back().get();
        if (player->IsLocalHuman()) m_humans.push_back(player);
        m_racers.push_back(player);
        m_allPlayers.push_back(player);
    }
    return highest;
}

void CGamePlayerManager::LoadPlayerVehicle(CGamePlayer* player, int* nextNumber) {
    QV_ASSERT_MSG(player, "a player's vehicle is loaded for a player the manager lists");
    const bool pushed = PushPreload("vehicle_" + player->GetSetup().car, kQvVehiclePreloadOrder);
    if (!player->LoadVehicle()) {
        DiscardPlayer(player);
    } else {
        CVehicle* vehicle = player->GetVehicle();
        if (!player->IsCop() && !vehicle->IsSplitHalf() && !vehicle->IsTrailer()) AddSplitHalf(*player, (*nextNumber)++);
    }
    PopPreload(pushed);
}

void CGamePlayerManager::AddSplitHalf(CGamePlayer& source, int number) {
    const CGamePlayerSetup& from = source.GetSetup();
    CGamePlayerSetup setup = GeneratedSetup(kVehiclePlayer_Passive, "SPLIT_HALF_" + from.narrowName, number, from.car);
    setup.paintJob = from.paintJob;
    setup.wheel = from.wheel;
    // The half is the same car: it loads from the folder its source loaded from.
    const std::string& folder = source.GetVehicleFolder();
    const std::string root = folder.substr(0, folder.size() - from.car.size());
    CGamePlayer* half = MakePlayer(setup);
    if (!half->LoadVehicle(root.c_str(), source.GetVehicle())) {
        DiscardPlayer(half);
        return;
    }
    half->GetVehicle()->MarkSplitHalf();
    // The twin stays out of the world and the scene until a split needs it: loaded, its body joined the
    // world at the origin, where the race's twins lay on each other, collided and were stepped and drawn.
    VehicleSplit_DeactivateHalf(VehicleSplit_Of(source.GetVehicle()));
    m_splitHalves.push_back(half);
}

void CGamePlayerManager::LoadPassives(int* nextNumber) {
    const bool pushed = PushPreload("vehicle_trailers", kQvTrailersPreloadOrder);
    CLoadTimingTable* timing = LoadTiming_Current();
    if (timing && m_passiveRequests.empty()) {
        // Nothing to load: the loading screen counts the trailers' share as done.
        timing->BeginModule(kLoadPlayersOnceTrailers);
        timing->EndModule(kLoadPlayersOnceTrailers);
    } else if (timing) {
        timing->SetEntryCount(kLoadPlayersOnceTrailers, m_passiveRequests.size());
    }
    std::size_t entry = 0;
    for (const PassiveRequest& request : m_passiveRequests) {
        LoadTimingEntryScope timed(kLoadPlayersOnceTrailers, entry++);
        CGamePlayerSetup setup =
            GeneratedSetup(kVehiclePlayer_Passive, "PASSIVE_" + request.name, (*nextNumber)++, request.name);
        CGamePlayer* player = MakePlayer(setup);
        if (!player->LoadVehicle(kPlayerTrailersRoot)) {
            DiscardPlayer(player);
            continue;
        }
        m_trailers.push_back(player);
        m_allPlayers.push_back(player);
        CVehicle* vehicle = player->GetVehicle();
        if (!vehicle->IsSplitHalf() && !vehicle->IsTrailer()) AddSplitHalf(*player, (*nextNumber)++);
    }
    m_passiveRequests.clear();
    PopPreload(pushed);
}

void CGamePlayerManager::LoadVehicles() {
    // The vehicles load their models with the graphics profile's car detail themselves.
    int highest = 0;
    for (const CGamePlayer* player : m_allPlayers) highest = std::max(highest, player->GetId());
    int nextNumber = highest + 1;
    const std::vector<CGamePlayer*> players = m_allPlayers;  // as the step found it: halves join below
    // The loading screen's progress over the vehicles comes from one timed entry per player.
    CLoadTimingTable* timing = LoadTiming_Current();
    if (timing) timing->SetEntryCount(kLoadPlayersOnceLoad, players.size());
    for (std::size_t i = 0; i < players.size(); ++i) {
        LoadTimingEntryScope timed(kLoadPlayersOnceLoad, i);
        LoadPlayerVehicle(players[i], &nextNumber);
    }
    LoadPassives(&nextNumber);
    m_allPlayers.insert(m_allPlayers.end(), m_splitHalves.begin(), m_splitHalves.end());
    if (timing) timing->SetEntryCount(kLoadPlayersOnceNetworkSetup, m_allPlayers.size());
    for (std::size_t i = 0; i < m_allPlayers.size(); ++i) {
        CGamePlayer* player = m_allPlayers[i];
        LoadTimingEntryScope timed(kLoadPlayersOnceNetworkSetup, i);
        HandNetworkPlayerToVehicle(player);
        if (player->IsCop()) {
            if (IVehicleDriver* driver = player->GetVehicleDriver()) {
                driver->SetStartPlacement(player->GetSetup().spawnPosition, player->GetSetup().spawnDirection);
            }
        }
    }
    CollectSwitchableVehicles();
}

void CGamePlayerManager::HandNetworkPlayerToVehicle(CGamePlayer* player) {
    QV_ASSERT_MSG(player, "a vehicle is handed to a player the manager lists");
    // In a network race the player's network player owns its vehicle's input stream, under its id.
    if (auto* owner = static_cast<QV::NetworkPlayer*>(player->GetNetworkPlayer())) {
        if (CVehicle* vehicle = player->GetVehicle()) vehicle->SetNetworkOwner(owner->id, owner);
    }
}

void CGamePlayerManager::CollectSwitchableVehicles() {
    m_switchable.clear();
    m_switchPosition = 0;
    if (m_humans.empty()) return;
    const CVehicle* first = m_humans.front()->GetVehicle();
    for (CGamePlayer* player : m_allPlayers) {
        if (player->IsPassive() || !player->GetVehicle()) continue;
        if (player->GetVehicle() == first) m_switchPosition = static_cast<int>(m_switchable.size());
        m_switchable.push_back(player->GetVehicle());
    }
}

void CGamePlayerManager::RunDriverSetups() {
    if (CLoadTimingTable* timing = LoadTiming_Current()) timing->SetEntryCount(kLoadPlayersOnceGraphicalDriver, m_allPlayers.size());
    for (std::size_t i = 0; i < m_allPlayers.size(); ++i) {
        LoadTimingEntryScope timed(kLoadPlayersOnceGraphicalDriver, i);
        m_allPlayers[i]->RunDriverSetup();
    }
}

void CGamePlayerManager::ReleaseDriverFigures() {
    for (CGamePlayer* player : m_allPlayers)
        if (CVehicle* vehicle = player->GetVehicle()) vehicle->ReleaseDriverFigures();
}

void CGamePlayerManager::SetupPlayersForRace() {
    RemoveAllConditions();
    for (CGamePlayer* player : m_allPlayers) {
        Players_SetScriptCar(player->GetVehicle());
        player->ResetForRace();
        Players_SetScriptCar(nullptr);
    }
    if (m_aiManager) m_aiManager->SetUp();
    if (!m_humans.empty()) Players_SetScriptCar(m_humans.front()->GetVehicle());
}

// ---- Per frame ---------------------------------------------------------------------------------------------

void CGamePlayerManager::UpdatePlayers() {
    for (CGamePlayer* player : m_allPlayers) player->Update();
}

void CGamePlayerManager::UpdateVehicles() {
    // A recording playing back moves the vehicles itself.
    if (qv_Time_IsReplayPlaying()) return;
    const float frameSeconds = qv_Time_GetFrameDelta();
    for (CGamePlayer* player : m_allPlayers) {
        // left out(game/vehicles): a local human's vehicle reads its local input here: the vehicles'
        // descriptions give a vehicle no per-frame input update of its own (its driver fills the controls
        // in the step).
        const float timer = player->GetCreditsDisplayTimer();
        if (timer >= 0.0f) player->SetCreditsDisplayTimer(timer - frameSeconds);
    }
    // left out(game/vehicles): every vehicle's per-frame update with the "Vehicle" replay record type: the
    // vehicles' descriptions name the update and give it no work beyond their step.
}

void CGamePlayerManager::UpdateToggles() {
    if (qv_Control_IsActionPressed(m_aiDebugAction, -1)) m_aiDebug = !m_aiDebug;
    // "VEHICLE_AI_PLAYER_CONTROL_TOGGLE" is looked up with the debug toggle, but no step hands a human's
    // car to the AI: nothing reads it.
    (void)m_aiControlAction;
    for (CGamePlayer* player : m_humans) {
        if (!player->IsRaceCompleted() && !player->GetWatchedActions().IsEmpty()) player->HandleToggles();
    }
}

void CGamePlayerManager::ProcessCommands() {
    if (m_commands.empty()) return;
    // A command's steps may post nothing new; the queue is taken whole first all the same.
    const std::vector<PlayerCommand> commands = std::move(m_commands);
    m_commands.clear();
    for (const PlayerCommand& command : commands) {
        if (command.flags & PlayerCommand::kDeleteLastRacer) DeleteLastRacer();
        if (command.flags & PlayerCommand::kAddTestPlayer) AddTestPlayer(command.vehicleName);
        if (command.flags & PlayerCommand::kSwitch) Switch(command.racerIndex, (command.flags & PlayerCommand::kBackwards) != 0);
    }
    // Players came and went: the debris is watched by the vehicles there are now.
    SetDebrisManager(m_debrisManager);
}

void CGamePlayerManager::SetDebrisManager(CDebrisManager* manager) {
    if (m_debrisManager) m_debrisManager->ClearObservers();
    m_debrisManager = manager;
    if (!manager) return;
    for (CGamePlayer* player : m_allPlayers) {
        if (CVehicle* vehicle = player->GetVehicle()) manager->AddObserver(vehicle);
    }
}

void CGamePlayerManager::DeleteLastRacer() {
    if (m_racers.size() <= m_humans.size()) return;
    // The last racer that is not a local human (a human's player must stay: its screen and input are
    // bound to it).
    const auto last = std::find_if(m_racers.rbegin(), m_racers.rend(), [](const CGamePlayer* p) { return !p->IsLocalHuman(); });
    if (last == m_racers.rend()) return;
    CGamePlayer* player = *last;
    player->ClearRaceState();
    // Its split half is the other half of the same car: it goes with it (it would keep the deleted vehicle
    // as its partner).
    std::vector<CGamePlayer*> halves;
    for (CGamePlayer* half : m_splitHalves) {
        if (half->GetVehicle() && player->GetVehicle() && half->GetVehicle()->partner == player->GetVehicle()) halves.push_back(half);
    }
    for (CGamePlayer* half : halves) {
        half->ClearRaceState();
        DiscardPlayer(half);
    }
    DiscardPlayer(player);
}

void CGamePlayerManager::AddTestPlayer(const std::string& vehicleName) {
    if (!Players_AcceptVehicleName(vehicleName) || !CVehicle::FolderHasModel(vehicleName.c_str())) return;
    CGamePlayerSetup setup =
        GeneratedSetup(kVehiclePlayer_Computer, "Test AI player", static_cast<int>(m_racers.size()) + 1, vehicleName);
    setup.wheel.clear();
    CGamePlayer* player = MakePlayer(setup);
    if (!player->LoadVehicle()) {
        DiscardPlayer(player);
        return;
    }
    // Test players race, but stay out of the all-players list: the frame's walks do not reach them.
    m_racers.push_back(player);
    player->RunDriverSetup();
    HandNetworkPlayerToVehicle(player);
    player->ResetForRace();
    // left out(game/vehicles, game/race): the vehicle's respawn index -1 and its body attached to the race's
    // world lump: the vehicles' descriptions give a vehicle no respawn index, and its lump joins the
    // track's root when the race places it.
    CVehicle* vehicle = player->GetVehicle();
    if (!m_humans.empty() && m_humans.front()->GetVehicle()) {
        qvM34 lead{};
        m_humans.front()->GetVehicle()->GetMatrix(&lead);
        const qvV3 z{lead.m[2][0], lead.m[2][1], lead.m[2][2]};
        const qvV3 at{lead.m[3][0] + z.x * kQvTestPlayerAhead, lead.m[3][1] + z.y * kQvTestPlayerAhead + kQvTestPlayerRaise,
                      lead.m[3][2] + z.z * kQvTestPlayerAhead};
        vehicle->PlaceAtMatrix(at, &z);
    }
    // The rules set the newcomer up (with its property set) like the race's other players.
    if (ICurrentGameRules* rules = ICurrentGameRules::Get()) rules->SetUpPlayer(&player->GetRulesPlayerState());
    if (IVehicleDriver* driver = player->GetVehicleDriver()) driver->OnVehiclePlaced();
}

CGamePlayer* CGamePlayerManager::OwnerOf(const CVehicle* vehicle) const {
    for (const auto& player : m_owned) {
        if (player->GetVehicle() == vehicle) return player.get();
    }
    return nullptr;
}

void CGamePlayerManager::Switch(int racerIndex, bool backwards) {
    CGamePlayer* player = nullptr;
    for (CGamePlayer* racer : m_racers) {
        if (racer->GetId() == racerIndex + 1) player = racer;
    }
    const int count = static_cast<int>(m_switchable.size());
    if (!player || count < 2) return;
    m_switchPosition += backwards ? -1 : 1;
    if (m_switchPosition < 0) m_switchPosition = count - 1;
    if (m_switchPosition >= count) m_switchPosition = 0;
    CGamePlayer* other = OwnerOf(m_switchable[static_cast<std::size_t>(m_switchPosition)]);
    if (!other || other == player) return;
    player->SwapVehicles(*other);
    // The screen of that index follows the player into its new car at once.
    if (const ICurrentRace* race = ICurrentRace::Get()) {
        if (CGameCameraGrip* grip = race->GetCameraGrip(racerIndex)) {
            grip->SetTarget(player->GetVehicle());
            grip->RetargetCurrentMount();
        }
    }
    // The handling commands act on the car the player drives now.
    if (CVehicle* vehicle = player->GetVehicle()) qv_Handling_SetCurrentLump(vehicle->GetVehicleLump());
}

// ---- Requests ---------------------------------------------------------------------------------------------

void CGamePlayerManager::QueueTrailer(const char* name, CVehicle* vehicle) {
    PassiveRequest request;
    request.kind = PassiveRequest::kTrailer;
    request.name = name ? name : "";
    request.contentPath = std::string(kPlayerVehiclesRoot) + request.name;
    request.towing = vehicle;
    m_passiveRequests.push_back(request);
}

void CGamePlayerManager::QueueSpawnedPassive(const char* name, const qvM34& placement) {
    PassiveRequest request;
    request.kind = PassiveRequest::kSpawned;
    request.name = name ? name : "";
    request.contentPath = std::string(kPlayerVehiclesRoot) + request.name;
    request.placement = placement;
    m_passiveRequests.push_back(request);
}

void CGamePlayerManager::QueueCop(const char* name, const qvV3& position, const qvV3& direction) {
    m_copRequests.push_back(CopRequest{name ? name : "", position, direction});
}

void CGamePlayerManager::SwitchToNextCar() {
    if (m_racers.size() >= 2) PostCommand({std::string(), 0, PlayerCommand::kSwitch});
}

void CGamePlayerManager::SwitchToPreviousCar() {
    if (m_racers.size() >= 2) PostCommand({std::string(), 0, PlayerCommand::kSwitch | PlayerCommand::kBackwards});
}

// ---- Clean-up ----------------------------------------------------------------------------------------------

void CGamePlayerManager::ResetPlayersForCleanup() {
    if (m_aiManager) m_aiManager->Clear();
    if (!m_humans.empty()) Players_SetScriptCar(nullptr);
    for (const auto& player : m_owned) player->ClearRaceState();
    // The splashes follow bodies that the clean-up is about to take away.
    WaterSplash_ReleaseAll();
}

void CGamePlayerManager::DeleteAllPlayers() {
    // No vehicle that goes may stay a watcher of the debris.
    if (m_debrisManager) m_debrisManager->ClearObservers();
    // The AI keeps no record of a player that goes.
    if (m_aiManager) m_aiManager->Clear();
    m_humans.clear();
    m_racers.clear();
    m_cops.clear();
    m_trailers.clear();
    m_splitHalves.clear();
    m_allPlayers.clear();
    m_switchable.clear();
    m_switchPosition = 0;
    if (!m_owned.empty()) {
        if (QV::Lump* lump = qv_Handling_GetCurrentLump()) {
            for (const auto& player : m_owned) {
                if (player->GetVehicle() && player->GetVehicle()->GetVehicleLump() == lump) qv_Handling_SetCurrentLump(nullptr);
            }
        }
    }
    // Test players too: the owning list holds every player made.
    for (auto& player : m_owned) {
        player->ReleaseVehicle().reset();
        player->ReleaseDriver().reset();
        player.reset();
    }
    m_owned.clear();
}

// ---- Look-ups ----------------------------------------------------------------------------------------------

CGamePlayer* CGamePlayerManager::GetNearestRacer(const qvV3& point, float* outDistanceSquared) const {
    CGamePlayer* nearest = nullptr;
    float best = -1.0f;
    for (CGamePlayer* racer : m_racers) {
        qvV3 at{};
        if (!racer->GetVehiclePosition(&at)) continue;
        const float dx = at.x - point.x, dy = at.y - point.y, dz = at.z - point.z;
        const float distance = dx * dx + dy * dy + dz * dz;
        if (!nearest || distance < best) {
            nearest = racer;
            best = distance;
        }
    }
    if (outDistanceSquared) *outDistanceSquared = best;
    return nearest;
}

CGamePlayer* CGamePlayerManager::GetNextPlayer(int number) const {
    const std::size_t count = m_allPlayers.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (m_allPlayers[i]->GetId() == number) return m_allPlayers[(i + 1) % count];
    }
    return nullptr;
}

CGamePlayer* CGamePlayerManager::GetPreviousPlayer(int number) const {
    const std::size_t count = m_allPlayers.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (m_allPlayers[i]->GetId() == number) return m_allPlayers[(i + count - 1) % count];
    }
    return nullptr;
}

int CGamePlayerManager::CountIntactRacers(const CGamePlayer* exceptPlayer) const {
    int intact = 0;
    for (const CGamePlayer* racer : m_racers) {
        if (racer != exceptPlayer && !racer->IsVehicleWrecked()) ++intact;
    }
    if (!exceptPlayer) intact = std::max(0, intact - 1);
    return intact;
}

void CGamePlayerManager::SetDamageTarget(int value) {
    // left out(game/vehicles): each player's vehicle damage state takes the value: the damage's descriptions
    // give its state no slot for a target.
    (void)value;
}

void CGamePlayerManager::ListLiveVehicles(std::vector<CVehicle*>* list) const {
    if (!list) return;
    for (CGamePlayer* racer : m_racers) {
        if (!racer->IsAI(false) && racer->GetVehicle()) list->push_back(racer->GetVehicle());
    }
}
