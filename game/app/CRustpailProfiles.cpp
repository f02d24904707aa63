// The application's profile managers: the profile manager with its storage and the menus' save manager,
// the local players' profiles at start-up, and the hosts through which the profile library and the
// cameras reach what the application owns.
#include "game/app/CRustpail.h"
#include "game/race/driver/CGraphicalVehicleDriver.h"

#include "engine/services/qv_GogSession.h"
#include "engine/services/qv_ServicesProvider.h"
#include "game/cameras/CamerasState.h"
#include "game/core/race/ICurrentRace.h"
#include "game/frontend/CGameSetupInfo.h"
#include "game/frontend/CLuaCollectibles.h"
#include "game/frontend/LeaderboardSupport.h"
#include "game/frontend/carlot/CLuaCarLotManager.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/race/config/CLuaRaceConfig.h"
#include "game/profile/CProfile.h"
#include "game/profile/CSaveSlot.h"

namespace {

// Without a platform persona the first local player's profile is the one of this id, under this name; the
// second local player's is always the same one.
constexpr std::int32_t kNoPersonaProfileId = 256;
constexpr const char16_t* kNoPersonaName = u"Player1Gog";
constexpr std::int32_t kSecondPlayerProfileId = 1;
constexpr const char16_t* kSecondPlayerName = u"Player 2 Gog";

}  // namespace

// ---- Managers -----------------------------------------------------------------------------------------------

void CRustpail::CreateProfileManager() {
    m_profileManager = std::make_unique<PlayerProfile::CPDManager>();
    // Each device slot's game-pad preset comes from its local player's active save slot.
    if (m_input) m_input->SetProfiles(m_profileManager.get());
    m_progressionHost = std::make_unique<AppProgressionHost>(*this);
    PlayerProfile_SetProgressionHost(m_progressionHost.get());
    m_cameraProfile = std::make_unique<CameraProfileBridge>(*m_profileManager);
}

void CRustpail::DeleteProfileManager() {
    CameraServices services = qv_Cameras_GetServices();
    if (services.profile == m_cameraProfile.get()) services.profile = nullptr;
    qv_Cameras_SetServices(services);
    m_cameraProfile.reset();
    if (PlayerProfile_GetProgressionHost() == m_progressionHost.get()) PlayerProfile_SetProgressionHost(nullptr);
    m_progressionHost.reset();
    if (m_input) m_input->SetProfiles(nullptr);
    m_profileManager.reset();
}

// The menus' Lua state exists once the UI host has started: the object is registered there (StepCreateGameObjects).
void CRustpail::CreateSaveManager() { m_saveManager = std::make_unique<CLuaGameSave>(); }

void CRustpail::DeleteSaveManager() { m_saveManager.reset(); }

void CRustpail::CreateStorage() {
    m_storage = std::make_unique<Wrakk::CStorage>();
    if (m_profileManager) m_profileManager->SetStorage(m_storage.get());
}

void CRustpail::DeleteStorage() {
    if (m_profileManager) m_profileManager->SetStorage(nullptr);
    m_storage.reset();
}

void CRustpail::DeleteGameAudio() {
    // No vehicle is made after the game's shut-down began.
    GraphicalDriver_Uninstall();
    m_gameAudio.reset();
}

void CRustpail::CreateLeaderboardObject() {
    m_leaderboard = std::make_unique<CLuaLeaderboard>();
    CLuaLeaderboard::SetTestScoreHandler(&SubmitTestLeaderboardScore);
}
void CRustpail::DeleteLeaderboardObject() {
    CLuaLeaderboard::SetTestScoreHandler(nullptr);
    m_leaderboard.reset();
}
void CRustpail::CreateNetworkPlaylist() { m_networkPlaylist = std::make_unique<CLuaNetworkPlaylist>(); }
void CRustpail::DeleteNetworkPlaylist() { m_networkPlaylist.reset(); }
void CRustpail::CreateInterface() { m_interface = std::make_unique<CLuaInterface>(); }
void CRustpail::DeleteInterface() { m_interface.reset(); }
void CRustpail::CreateMapHeightIndicators() {
    m_mapHeightIndicators = std::make_unique<CLuaMapHeightIndicatorDataManager>();
}
void CRustpail::DeleteMapHeightIndicators() { m_mapHeightIndicators.reset(); }
void CRustpail::CreateGameOptions() { m_gameOptions = std::make_unique<CLuaGameOptions>(); }
void CRustpail::DeleteGameOptions() { m_gameOptions.reset(); }

// Bound to the input action table, which the creation order makes first.
void CRustpail::CreateInputConfigurator() { m_inputConfigurator = std::make_unique<CInputConfiguratorManager>(m_input.get()); }
void CRustpail::DeleteInputConfigurator() { m_inputConfigurator.reset(); }

// The platform's presence hears of the shut-down first.
void CRustpail::DeleteRichPresence() {
    if (m_richPresence) m_richPresence->Stop();
    m_richPresence.reset();
}

// The services' shut-down hooks; then the provider goes, while the engine heap it lives on still runs.
void CRustpail::ShutDownPlatformServices() {
    SetPlatformServicesRunning(false);
    if (!m_servicesProvider) return;
    for (const auto& service : m_servicesProvider->GetServices())
        if (service) service->Shutdown();
    m_servicesProvider.reset();
}

// The platform session ends, just before the engine.
void CRustpail::ShutDownPlatformSdk() { qv_Gog_Shutdown(); }

// ---- Local players ------------------------------------------------------------------------------------------

void CRustpail::RegisterLocalPlayers() {
    if (!m_profileManager) return;
    PlayerProfile::ProfileRequest first{0, PlayerProfile_GetPersonaName(), kNoPersonaProfileId};
    QV::PlatformDependentServices::ServicesProvider* services = QV::PlatformDependentServices::ServicesProvider::GetInstance();
    if (first.playerName.empty() || !services) {
        first.playerName = kNoPersonaName;
    } else {
        // The platform's user id, whose low 32 bits (signed) are the profile's id.
        first.profileId = static_cast<std::int32_t>(services->GetLocalUserId());
    }
    m_profileManager->Fetch(first);
    m_profileManager->Fetch({1, kSecondPlayerName, kSecondPlayerProfileId});
}

bool CRustpail::GetLocalProfile(int player, LocalProfileTrees* out) {
    PlayerProfile::CProfile* profile = m_profileManager ? m_profileManager->FindActiveProfile(player) : nullptr;
    if (!profile || !out) return false;
    out->options = &profile->GetPlayerNode();
    out->slot = &profile->GetActiveSlot()->GetNode();
    return true;
}

void CRustpail::HandleExitMessage() {
    // A lobby without a running game is left; the menus hear of it through "in_network_session".
    // The platform leaves the current lobby itself when it can; nothing keeps a current session to name,
    // so the service is asked about its own.
    QV::PlatformDependentServices::MultiplayerService* multiplayer = nullptr;
    if (m_networkGame) {
        QV::PlatformDependentServices::ServicesProvider* services =
            QV::PlatformDependentServices::ServicesProvider::GetInstance();
        if (services) services->GetService(&multiplayer);
    }
    if (m_networkGame && m_networkGame->IsInNetworkSession() && !m_networkGame->IsInNetworkGame()) {
        if (multiplayer && multiplayer->LeaveLobby(nullptr)) return;
        m_networkGame->LeaveSession();
        return;
    }
    if (multiplayer && multiplayer->LeaveLobby(nullptr)) return;
    if (m_profileManager) m_profileManager->HandleExitRequest();
}

// ---- Hosts --------------------------------------------------------------------------------------------------

void AppProgressionHost::ReloadSettingsFromProfile() {
    if (CGameSetupInfo* setup = m_application.GetSetupInfo()) setup->LoadFromProfile(false, true);
}

void AppProgressionHost::ReinitialiseInput() {
    if (CInput* input = m_application.GetInput()) input->InitialiseInput();
}

std::int32_t AppProgressionHost::CountSlotCars(int slot) {
    CGameSetupInfo* setup = m_application.GetSetupInfo();
    return setup ? setup->GetCarLot()->CountUnlockedCarsInSlot(slot) : 0;
}

std::int32_t AppProgressionHost::CountCars() {
    CGameSetupInfo* setup = m_application.GetSetupInfo();
    return setup ? static_cast<std::int32_t>(setup->GetCarLot()->GetCarCount()) : 0;
}

std::int32_t AppProgressionHost::CountCollectibles() {
    // The hidden totems the collectibles manager read from the "collectibles" script (the slot details'
    // "bushes" total); none before the game set-up has loaded it.
    CGameSetupInfo* setup = m_application.GetSetupInfo();
    const CLuaCollectibles* collectibles = setup ? setup->GetCollectibles() : nullptr;
    return collectibles ? static_cast<std::int32_t>(collectibles->GetBushes().size()) : 0;
}

std::int32_t AppProgressionHost::CountFilteredCars(std::uint32_t flags, std::int32_t minState) {
    CGameSetupInfo* setup = m_application.GetSetupInfo();
    if (!setup) return 0;
    CarLotFilter filter;
    filter.flags = flags;
    filter.min_progress = minState;
    return static_cast<std::int32_t>(setup->GetCarLot()->GetFilteredCars(filter).size());
}

void AppProgressionHost::UnlockSkin(const std::string& vehicle, const std::string& paint, bool silent) {
    CGameSetupInfo* setup = m_application.GetSetupInfo();
    if (CLuaCollectibles* collectibles = setup ? setup->GetCollectibles() : nullptr) collectibles->UnlockSkin(vehicle, paint, silent);
}

void AppProgressionHost::UnlockRim(const std::string& vehicle, const std::string& rims, bool silent) {
    CGameSetupInfo* setup = m_application.GetSetupInfo();
    if (CLuaCollectibles* collectibles = setup ? setup->GetCollectibles() : nullptr) collectibles->UnlockRim(vehicle, rims, silent);
}

void AppProgressionHost::QueueTickerMessage(std::int32_t kind, std::int32_t id, const std::u16string& text) {
    // The id is the entry's key, which the ticker does not read.
    (void)id;
    CGameSetupInfo* setup = m_application.GetSetupInfo();
    if (CLuaTickerManager* ticker = setup ? setup->GetTicker() : nullptr) {
        CTickerMessageEntry entry;
        entry.kind = kind;
        entry.text = text;
        ticker->QueueMessages({entry}, false, false);
    }
}

bool AppProgressionHost::IsRaceCurrent() { return ICurrentRace::Get() != nullptr; }

void AppProgressionHost::AnnounceOnFirstPlayer(const std::u16string& text, std::int32_t kind) {
    CGameRace* race = CGameRace::GetCurrent();
    CGamePlayerManager* players = race ? race->GetPlayerManager() : nullptr;
    if (!players || players->GetAllPlayers().empty() || !players->GetAllPlayers().front()) return;
    players->GetAllPlayers().front()->AnnounceText(text, kind);
}

bool AppProgressionHost::GetRaceDisplayText(const std::string& environment, const std::string& level,
                                            const std::string& race, std::u16string* out) {
    CLuaRaceConfig* config = m_application.GetRaceConfig();
    const RaceEntry* entry = config ? config->FindRace(environment, level, race) : nullptr;
    if (!entry || !out) return false;
    *out = entry->name;
    return true;
}

// ---- The statistics ---------------------------------------------------------------------------------------

CGameStats* CRustpail::GetGameStats() { return m_setupInfo ? m_setupInfo->GetGameStats() : nullptr; }

namespace {

// One camera listener's place among the profile manager's listeners.
class CameraListenerLink : public PlayerProfile::CProfileListeners {
public:
    CameraListenerLink(PlayerProfile::CManager& manager, ICameraProfileListener& listener)
        : CProfileListeners(&manager), m_listener(listener) {}
    void OnProfileLoaded(const char* key) override { m_listener.OnProfileChanged(key); }
    void OnProfileSaving(const char* key) override { m_listener.OnProfileSaving(key); }

private:
    ICameraProfileListener& m_listener;
};

}  // namespace

CameraProfileBridge::CameraProfileBridge(PlayerProfile::CManager& manager) : m_manager(manager) {}

CameraProfileBridge::~CameraProfileBridge() = default;

const char* CameraProfileBridge::GetCurrentName() {
    const PlayerProfile::CProfile* profile = m_manager.FindActiveProfile(0);
    return profile ? profile->GetKey().c_str() : nullptr;
}

void CameraProfileBridge::AddListener(ICameraProfileListener* listener) {
    if (!listener || m_listeners.count(listener)) return;
    m_listeners.emplace(listener, std::make_unique<CameraListenerLink>(m_manager, *listener));
}

void CameraProfileBridge::RemoveListener(ICameraProfileListener* listener) { m_listeners.erase(listener); }
