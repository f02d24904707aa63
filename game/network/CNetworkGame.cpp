#include "game/network/CNetworkGame.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/netstate/qv_DynNetObjects.h"
#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/netstate/qv_DynNetSyncCheck.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/qv_DataBlock.h"
#include "engine/network/qv_Guarantee.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/netsync/qv_NetControls.h"
#include "engine/netsync/qv_NetHostEvents.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/netsync/qv_NetSyncFixes.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/services/qv_GogMultiplayerService.h"
#include "engine/services/qv_PlatformService.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/IGameApplication.h"
#include "game/core/IMessageHandler.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/Version.h"
#include "game/core/content/CContent.h"
#include "game/core/network/INetworkRace.h"
#include "game/network/CGameSessionStateSyncStartGame.h"
#include "platform/win32/qvWin_SystemInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

CNetworkGame* g_game = nullptr;
bool g_desyncIcon = true;

constexpr const char* kFrozenKeys[] = {"vehicle", "paint_job", "wheel_set", "level", "race", "game_type"};
constexpr std::size_t kNameBytes = 127;
constexpr std::uint16_t kGameMessageFlags = 0x0001;  // guaranteed
constexpr std::uint16_t kGameMessageSize = 8;        // header + 4 body bytes by default
constexpr int kFixHeaderBytes = 5;                   // player index and game time
constexpr int kStateFixBytes = 512;                  // the state form's stream
constexpr std::uint32_t kStateFixMark = 128;         // added to the state form's index byte
constexpr int kControlBytes = 8;
constexpr int kStateIdBytes = 4;

struct MessageRow {
    const char* name;
    int (CNetworkGame::*handler)(const void*, qvNetMember*, int, int);
};
constexpr MessageRow kMessages[] = {
    {"StartLoading", &CNetworkGame::OnStartLoading},
    {"DesyncRecover", &CNetworkGame::OnRecoverControl},
    {"DesyncRecover", &CNetworkGame::OnRecoverVehicleState},
    {"DesyncRecover", &CNetworkGame::OnVehicleFix},
};
enum { kMsgStartLoading, kMsgControl, kMsgVehicleState, kMsgVehicleFix };

std::int32_t GetS32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
void PutS32(std::uint8_t* p, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

CZorvProperties* Global() { return qv_Properties_GetGlobal(); }
void SetGlobalBool(const char* name, bool value) {
    if (CZorvProperties* g = Global()) g->createProperty(qv_String_Crc32OrZero(name))->setBool(value);
}
void SetGlobalS32(const char* name, std::int32_t value) {
    if (CZorvProperties* g = Global()) g->createProperty(qv_String_Crc32OrZero(name))->setS32(value);
}
std::int32_t GetGlobalS32(const char* name) {
    const CZorvProperties* g = Global();
    const CZorvProperty* p = g ? g->findProperty(qv_String_Crc32OrZero(name)) : nullptr;
    return p ? p->getS32() : 0;
}
bool GetGlobalBool(const char* name) {
    const CZorvProperties* g = Global();
    const CZorvProperty* p = g ? g->findProperty(qv_String_Crc32OrZero(name)) : nullptr;
    return p && p->getBool();
}

// The platform user's name in UTF-8 (at most 127 bytes); the computer's name without a signed-in user.
std::string DisplayName() {
    std::string name;
    if (QV::PlatformDependentServices::ServicesProvider* services = QV::PlatformDependentServices::ServicesProvider::GetInstance(); services && services->IsLoggedOn()) {
        std::u16string wide;
        services->GetLocalUserName(wide);
        name = qv_WStringToUTF8(wide);
    }
    if (name.empty()) name = qvWin_GetComputerName();
    if (name.size() > kNameBytes) name.resize(kNameBytes);
    return name;
}

void LargeDataReceived(int transfer, std::vector<std::uint8_t> data, qvNetMember*, std::uint32_t) {
    if (CNetworkGame* game = CNetworkGame::Get()) game->OnLargeData(transfer, data.data(), data.size());
}

}  // namespace

std::uint32_t CNetworkGame_GuardWord() {
    std::uint32_t h = qvHash_NameSeed;
    for (const char* c = "Rustpail"; *c; ++c) h = (h ^ static_cast<std::uint8_t>(*c)) * 16777619u;
    return h + 2;
}

NetworkDiagnosticSwitches& CNetworkGame_Diagnostics() {
    static NetworkDiagnosticSwitches switches;
    return switches;
}

std::int32_t CNetworkGame::GameTimeMs() { return qv_Time_GetMechanicsMs(); }

CNetworkGame* CNetworkGame::Get() { return g_game; }
void CNetworkGame::SetDesyncIconEnabled(bool on) { g_desyncIcon = on; }
bool CNetworkGame::IsDesyncIconEnabled() { return g_desyncIcon; }

CNetworkGame::CNetworkGame() {
    g_desyncIcon = true;
    g_game = this;
    qv_DynEvents_SetHostPlayer(this);
    for (const char* key : kFrozenKeys) FreezePropertyKey(qv_String_Crc32OrZero(key));
    QV::ClassFactory::Register<CNetworkSession, unsigned int>("NetworkSession", 0u);
    qv_Net_SetOption(22, 0);
    qv_DataBlock_SetCallback(LargeDataReceived);
    BindPropertyCallback(qv_String_Crc32OrZero("net_diag"), [this](CZorvPropertyIndex) { ReadNetworkDiagnostics(); });
    BindPropertyCallback(qv_String_Crc32OrZero("net_pr"), [this](CZorvPropertyIndex) { ReadNetworkDiagnostics(); });
    CNetworkGame_Diagnostics().d = false;
    qv_DataDist_SetGuardWord(CNetworkGame_GuardWord());
    CGameSessionStateSyncStartGame::InstallHooks();
    NetworkGameLink_Install(this);
    RegisterSessionProperty("data_version");
    qv_DataDist_SetRelayTopology(1);
}

CNetworkGame::~CNetworkGame() {
    // The menus outlive this object (the application deletes it first): they stop reading its set.
    if (QV::CMenuSystemWrapper* host = GetScriptingHost()) host->SetExtraProperties(nullptr);
    m_vehicleStates.clear();
    // The lobby transport this object started goes with it.
    if (m_platformTransport) {
        if (QV::PlatformDependentServices::MultiplayerService* service = MultiplayerService()) service->Stop();
        m_platformTransport = false;
    }
    // The layer keeps its players past this object: they and the factory must not reach it any more.
    for (CNetworkPlayer* player : m_players) player->ForgetManager();
    m_players.clear();
    QV::ClassFactory::Register<CNetworkPlayer, CNetworkGame*>("NetworkPlayer", nullptr);
    qv_DataBlock_SetCallback(nullptr);
    if (g_game == this) {
        CGameSessionStateSyncStartGame::RemoveHooks();
        NetworkGameLink_Remove(this);
        qv_DynEvents_SetHostPlayer(nullptr);
        g_game = nullptr;
    }
}

std::string CNetworkGame::DescribeResync() {
    // What the dynamics state layer last noted: the reason code of its first mismatch (class x 10000 +
    // detail), its reason flags, the peers that disagreed and the latest fix.
    char line[160];
    std::snprintf(line, sizeof line, "Resync reason %d flags 0x%X peers 0x%08X latest fix %d",
                  static_cast<int>(qv_DynNetStates_ResyncReason()),
                  static_cast<unsigned>(qv_DynNetStates_ResyncReasonFlags()),
                  static_cast<unsigned>(qv_DynNetStates_PeerMismatchMask()), static_cast<int>(m_latestFixMs));
    return line;
}

void CNetworkGame::Log(const std::string& line) const {
    if (IGameApplication* app = IGameApplication::GetInstance()) app->SessionLog(line.c_str(), false, false);
}

void CNetworkGame::SetApplicationSettings(const std::string& diagnostics, bool partialRewind) {
    m_diagnosticsSetting = diagnostics;
    m_partialRewindSetting = partialRewind;
}

// ---- the engine object's slots ----

void CNetworkGame::RecordFingerprint() {
    m_fingerprint = 0;
    IGameApplication* app = IGameApplication::GetInstance();
    if (app && app->GetContent()) m_fingerprint = app->GetContent()->GetArchiveDigest();
    // The join handshake carries it: a host refuses a machine whose game data differ from its own.
    qv_NetNal_SetDataVersion(m_fingerprint);
}

int CNetworkGame::InstallProviders() {
    RecordFingerprint();
    // Signed in to the platform, its multiplayer service carries the sessions over its lobbies; otherwise
    // the local network does.
    if (QV::PlatformDependentServices::MultiplayerService* service = SignedInMultiplayerService()) {
        const int result = service->Start();
        m_platformTransport = result == 0;
        return result;
    }
    return QV::NetworkGame::InstallProviders();
}

QV::PlatformDependentServices::MultiplayerService* CNetworkGame::MultiplayerService() {
    QV::PlatformDependentServices::ServicesProvider* services =
        QV::PlatformDependentServices::ServicesProvider::GetInstance();
    QV::PlatformDependentServices::MultiplayerService* service = nullptr;
    return services && services->GetMultiplayerService(&service) ? service : nullptr;
}

QV::PlatformDependentServices::MultiplayerService* CNetworkGame::SignedInMultiplayerService() {
    QV::PlatformDependentServices::ServicesProvider* services =
        QV::PlatformDependentServices::ServicesProvider::GetInstance();
    return services && services->IsLoggedOn() ? MultiplayerService() : nullptr;
}

void CNetworkGame::RegisterScripting(QV::CMenuSystemWrapper* host) {
    // A host given up no longer reads the set.
    QV::CMenuSystemWrapper* previous = GetScriptingHost();
    if (previous && previous != host) previous->SetExtraProperties(nullptr);
    QV::NetworkGame::RegisterScripting(host);
    // The menus' scripts drive online play through the network game's classes.
    if (QV::CLua* lua = host ? host->GetMenuScriptContext() : nullptr) {
        std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
        RegisterLuaClasses(lua->GetLuaState());
    }
    // The menus are told of the changes to the game's own networked set, so that menu items that watch
    // networked properties follow it.
    if (host && GetProperties()) host->SetExtraProperties(&GetProperties()->GetProperties());
    QV::ClassFactory::Register<CNetworkPlayer, CNetworkGame*>("NetworkPlayer", this);
    if (m_messages[0]) return;  // made once: their numbers must stay where every machine has them
    for (int i = 0; i < 4; ++i)
        m_messages[i] = std::make_unique<Message>(this, kMessages[i].handler, i, kMessages[i].name, kGameMessageFlags,
                                                  kGameMessageSize);
}

int CNetworkGame::GetMessageNumber(int index) const {
    return index >= 0 && index < 4 && m_messages[index] ? m_messages[index]->Number() : -1;
}

void CNetworkGame::OnHostCompleted(int result) {
    if (QV::NetworkProperties* own = GetProperties()) own->GetProperties().removeProperty(qv_String_Crc32OrZero("host_data_check"));
    Log("Created Network Session");
    if (result == 0) CreateLocalPlayer();
}

void CNetworkGame::OnJoinCompleted(int result) {
    Log("Joined Network Session");
    if (result == 0) CreateLocalPlayer();
    // The join an invitation asked for is over, whatever its result.
    if (QV::PlatformDependentServices::MultiplayerService* service = MultiplayerService()) {
        service->ClearJoinRequest();
        service->SetJoinActive(false);
    }
}

namespace {

// The platform's voice chat, when the provider built one.
// The first local profile's "microphone_enabled"; on without a profile.
bool ProfileMicrophoneEnabled() {
    IGameApplication* app = IGameApplication::GetInstance();
    LocalProfileTrees trees;
    if (!app || !app->GetLocalProfile(0, &trees) || !trees.options) return true;
    return PlayerProfile_GetMicrophoneEnabled(*trees.options);
}

QV::PlatformDependentServices::VoiceChatService* VoiceChat() {
    QV::PlatformDependentServices::ServicesProvider* services = QV::PlatformDependentServices::ServicesProvider::GetInstance();
    QV::PlatformDependentServices::VoiceChatService* voice = nullptr;
    return services && services->GetService(&voice) ? voice : nullptr;
}

}  // namespace

void CNetworkGame::CreateLocalPlayer() {
    qvNalPlayerRecord record;
    if (QV::PlatformDependentServices::MultiplayerService* service = MultiplayerService())
        if (service->IsPrivateJoin()) record.flags |= kQvNalPlayerPrivateSlot;
    const std::string name = DisplayName();
    std::memset(record.name, 0, sizeof record.name);
    std::memcpy(record.name, name.data(), std::min(name.size(), sizeof record.name - 1));
    if (qv_DataDist_GetState() == kQvNetStateInSession) qv_DataDist_RequestPlayer(record);
    // The voice chat hears that the session starts (it takes no listener).
    if (auto* voice = VoiceChat()) voice->AddListener(nullptr);
    // The platform traces its lobby's data for the session now joined or hosted (for the session log's
    // reader; nothing changes).
    if (QV::PlatformDependentServices::MultiplayerService* service = MultiplayerService())
        service->DescribeLobby(qv_DataDist_GetSession());
}

void CNetworkGame::OnGameStarted(std::uint32_t value) {
    if (m_race) m_race->GamePeriodStarted(static_cast<std::int32_t>(value));
    m_lastMismatchMs = 0;
    m_inputsOutOfStep = false;
    qv_NetInputSync_Get()->resync = false;
}

void CNetworkGame::OnGameEnded(const std::uint8_t* data, int size) {
    QV_ASSERT_MSG(size <= 0 || data, "a game's end carries the bytes it counts");
    if (m_race) m_race->GamePeriodFinished(data, size > 0 ? static_cast<std::uint32_t>(size) : 0u);
    if (ManagesSession()) {
        if (QV::NetworkProperties* own = GetProperties())
            own->GetProperties().removeProperty(qv_String_Crc32OrZero("host_data_check"));
    }
}

void CNetworkGame::OnSessionEnded() {
    SetGlobalBool("use_migrated_playlist", false);
    if (QV::NetworkProperties* own = GetProperties()) {
        CZorvProperty empty(qv_String_Crc32OrZero("net_diag"));
        empty.setString("");
        own->SetProperty(empty.getIndex(), empty);
    }
}

void CNetworkGame::OnMigrationFinished(int migrationState) {
    std::string line = "Finished host migration num members=";
    line += std::to_string(qv_DataDist_GetState() == kQvNetStateInSession ? qv_DataDist_GetMemberCount() : 0);
    if (m_race)
        if (const int players = m_race->GetPlayerCountForLog(); players >= 0) line += "," + std::to_string(players);
    Log(line);
    for (const CNetworkPlayer* player : m_players) {
        const int owner = player->owner ? player->owner->id : -1;
        Log(std::to_string(player->id + 1) + " member=" + std::to_string(owner) + " flags=" +
            std::to_string(player->flags) + " " + player->GetName());
    }
    if (ManagesSession()) {
        if (QV::NetworkSession* session = qv_DataDist_GetSession()) session->SetName(qvWin_GetComputerName());
        if (!GetGlobalBool("in_network_game") && GetProperties()) GetProperties()->SendAll();
        if (qv_Net_GetOption(22) == 0) {
            // The leave-reason flag at 0 leaves the orphans to the new host: it destroys them itself.
            std::vector<CNetworkPlayer*> orphans;
            for (CNetworkPlayer* p : m_players)
                if (p->IsOrphan()) orphans.push_back(p);
            for (CNetworkPlayer* p : orphans) qv_DataDist_DestroyPlayer(p);
        }
    }
    if (m_race) m_race->ScheduleDroppedPlayerEvents();
    (void)migrationState;
}

void CNetworkGame::OnLeaveCompleted(int) {
    if (!m_leaveReset) return;
    m_leaveReset = false;
    // The application's network-game reset follows the leave: its leave-session message, marked as the
    // reset of a leave already made, so that its handler follows a waiting invitation without running the
    // exit that began the leave a second time.
    if (IGameApplication* application = IGameApplication::GetInstance()) {
        m_leaveCompletedReset = true;
        application->PostMessage(kGameMessageLeaveSession);
        return;
    }
    // Without an application there is no one to reset: an invitation that waited for this leave is
    // followed now.
    FollowInvitation();
}

bool CNetworkGame::TakeLeaveCompletedReset() {
    const bool posted = m_leaveCompletedReset;
    m_leaveCompletedReset = false;
    return posted;
}

bool CNetworkGame::HasProcessedInvitation() const {
    const QV::PlatformDependentServices::CGogMultiplayerService* service =
        QV::PlatformDependentServices::CGogMultiplayerService::Instance();
    return service && service->IsJoinDone() && service->GetJoinSession();
}

void CNetworkGame::FollowInvitation() {
    if (!HasProcessedInvitation()) return;
    QV::PlatformDependentServices::CGogMultiplayerService* service =
        QV::PlatformDependentServices::CGogMultiplayerService::Instance();
    QV::NetworkSession* session = service->GetJoinSession();
    if (IsInNetworkSession()) {
        if (IsCurrentLobby(session) && session->lobbyId && *session->lobbyId != 0) {
            service->ClearJoinDone();  // already in the invited lobby's session
            return;
        }
        if (!m_leaveReset) {
            Log("Leaving the session to follow an invitation");
            m_leaveReset = true;
            LeaveSession();
        }
        return;
    }
    if (IsBusy()) return;  // a leave or a search still runs: its end comes back here or the next call does
    if (!IsConnectionOpen() && StartNetworkConnection() != 0) return;
    service->ClearJoinDone();
    Log("Joining the invited session");
    JoinSession(*session);  // a refusal reaches the menus as any join's does
}

void CNetworkGame::OnConnectionLost() {
    if (m_race) m_race->ReportNetworkError();
}

bool CNetworkGame::IsHostMigrationAllowed() {
    Log("Start Host Migration");
    return m_race ? m_race->SetPeerFlag() : true;
}

void CNetworkGame::FillSessionDefaults(QV::NetworkSessionDesc& description) {
    std::int32_t n = GetGlobalS32("number_network_players");
    if (n == 0) n = 6;
    const auto count = static_cast<std::int16_t>(n);
    description.maxMembers = count;
    description.maxPlayers = count;
    description.currentMaxPlayers = count;
    description.privateSlots = 0;
    description.SetName(DisplayName());
    RecordFingerprint();
    QV::NetworkProperties* own = GetProperties();
    if (!own) return;
    CZorvProperty diag(qv_String_Crc32OrZero("net_diag"));
    diag.setString(m_diagnosticsSetting.c_str());
    own->SetProperty(diag.getIndex(), diag);
    CZorvProperty rewind(qv_String_Crc32OrZero("net_pr"));
    rewind.setBool(m_partialRewindSetting);
    own->SetProperty(rewind.getIndex(), rewind);
    CZorvProperty version(qv_String_Crc32OrZero("data_version"));
    version.setS32(static_cast<std::int32_t>(m_fingerprint));
    own->SetProperty(version.getIndex(), version);
}

bool CNetworkGame::IsGameReadyToStart() { return qv_Guarantee_Pending() == 0; }

void CNetworkGame::PrepareEnumeration(std::vector<std::string>& filters) {
    filters.clear();
    // With the platform's multiplayer service, one lobby filter: key, value and comparison kind 2, so that
    // only this build's lobbies are listed.
    if (MultiplayerService()) filters = {"BUILD_NUMBER", std::string("v1.0.0.") + kQvBuildNumber, "2"};
}

void CNetworkGame::InviteFriends() {
    QV::PlatformDependentServices::ServicesProvider* services =
        QV::PlatformDependentServices::ServicesProvider::GetInstance();
    QV::PlatformDependentServices::OverlayService* overlay = nullptr;
    if (services && services->GetOverlayService(&overlay) && overlay)
        overlay->ShowOverlayPage(QV::PlatformDependentServices::OverlayService::kPageInviteFriends);
}

void CNetworkGame::InviteParty() {
    if (QV::PlatformDependentServices::MultiplayerService* service = MultiplayerService()) service->SendPartyInvitation();
}

bool CNetworkGame::IsPartyActive() {
    QV::PlatformDependentServices::MultiplayerService* service = MultiplayerService();
    return service && service->IsPartyActive();
}

// Whether the invitation asked for one of the slots kept for invited players (the byte the join request
// carries); the invited session is made on first use.
bool CNetworkGame::WasThePlayerInvited() {
    if (!MultiplayerService()) return false;
    const QV::NetworkSession* session = GetInvitedSession();
    return session && session->joinIntoPrivateSlot != 0;
}

void CNetworkGame::StartMatchmaking(const std::map<std::string, std::string>& criteria, bool flag) {
    if (QV::PlatformDependentServices::MultiplayerService* service = MultiplayerService())
        service->StartMatchmaking(criteria, flag);
}

void CNetworkGame::CancelMatchmaking() {
    if (QV::PlatformDependentServices::MultiplayerService* service = MultiplayerService()) service->CancelMatchmaking();
}

void CNetworkGame::SetPlatformNetworking(bool enable) {
    QV::PlatformDependentServices::ServicesProvider* services =
        QV::PlatformDependentServices::ServicesProvider::GetInstance();
    if (!services || enable == services->IsLoggedOn()) return;
    QV::PlatformDependentServices::MultiplayerService* service = MultiplayerService();
    if (!service) return;
    if (services->IsLoggedOn()) {
        // To the local network: the lobby transport goes (its stop closes the layer), the layer starts
        // again with the local network's transport.
        service->Stop();
        m_platformTransport = false;
        if (qv_DataDist_GetState() == kQvNetStateStopped) qv_DataDist_Init();
        QV::NetworkGame::InstallProviders();
        return;
    }
    qv_DataDist_Shutdown();
    qv_DataDist_Init();
    m_platformTransport = service->Start() == 0;
}

bool CNetworkGame::IsCurrentLobby(const QV::NetworkSession* session) const {
    QV::PlatformDependentServices::MultiplayerService* service = MultiplayerService();
    return service && service->IsCurrentSession(const_cast<QV::NetworkSession*>(session));
}

void CNetworkGame::AbortRace(std::int32_t reason) {
    if (m_race) m_race->AbortRace(reason);
}

// ---- players ----

void CNetworkGame::AddPlayer(CNetworkPlayer* player) {
    if (!player) return;
    if (auto* voice = VoiceChat()) {
        voice->OnPlayerJoined(player);
        // A player who switched the microphone off is not heard: the capture the join started stops.
        if (!ProfileMicrophoneEnabled()) voice->StopCapture();
    }
    m_players.push_back(player);
    std::stable_sort(m_players.begin(), m_players.end(),
                     [](const CNetworkPlayer* a, const CNetworkPlayer* b) { return a->id < b->id; });
}

bool CNetworkGame::RemovePlayer(CNetworkPlayer* player) {
    m_players.erase(std::remove(m_players.begin(), m_players.end(), player), m_players.end());
    if (m_race) m_race->DetachNetworkPlayer(player);
    if (auto* voice = VoiceChat()) voice->OnPlayerLeft(player);
    return false;
}

int CNetworkGame::GetPlayerCountWithoutOrphans() const {
    return static_cast<int>(std::count_if(m_players.begin(), m_players.end(), [](const CNetworkPlayer* p) { return !p->IsOrphan(); }));
}

// ---- diagnostics ----

void CNetworkGame::ReadNetworkDiagnostics() {
    NetworkDiagnosticSwitches& s = CNetworkGame_Diagnostics();
    QV::NetworkProperties* own = GetProperties();
    const CZorvProperty* diag = own ? own->GetProperties().findProperty(qv_String_Crc32OrZero("net_diag")) : nullptr;
    bool any = false;
    if (diag && diag->getType() != kQvPropertyType_None) {
        const std::string text = diag->getString() ? diag->getString() : "";
        s.d = text.find('d') != std::string::npos;
        s.v = text.find('v') != std::string::npos;
        s.p = text.find('p') != std::string::npos;
        any = s.d || s.v || s.p;
    }
    s.none = !any;
    const CZorvProperty* pr = own ? own->GetProperties().findProperty(qv_String_Crc32OrZero("net_pr")) : nullptr;
    if (pr && pr->getType() != kQvPropertyType_None) s.partialRewind = pr->getBool();
    // The vehicles file their changed frames for the partial rewind as the hosted session says.
    qv_NetInputSync_Get()->partialRewindOn = s.partialRewind;
}

void CNetworkGame::SetNetworkRace(INetworkRace* race) {
    m_race = race;
    qv_NetSync_SetSyncEnabled(race != nullptr);
}

// ---- the frame ----

void CNetworkGame::Update(float seconds) {
    // The controls go out before the base update flushes the frame's bundles.
    RunControlsStream();
    QV::NetworkGame::Update(seconds);
    CheckSync();
}

void CNetworkGame::RunControlsStream() {
    if (!m_race || !IsGameRunning() || qv_DataDist_GetState() != kQvNetStateInSession) return;
    const bool host = qv_DataDist_IsHost();
    // The host decides the input of streams whose owners fell behind, then every member whose period came
    // round this frame gets the local controls since its last ones.
    qv_NetInputSync_Update(qv_NetInputSync_Get(), qv_NetSync_GetNetworkTime(), host);
    qv_NetSync_CheckPeriods();
    qv_NetSync_SendControls(qv_Time_GetMechanicsMs());
    // The host's events of the steps around now go with them.
    qv_NetSync_SendHostEvents(qv_Time_GetMechanicsMs());
}

void CNetworkGame::CheckSync() {
    const std::int32_t now = GameTimeMs();
    // The input streams' own check: a machine whose simulation or whose members' input fell out of the
    // session's time line is out of step as surely as one whose checksums differ. The race's physics frame
    // runs the check (it waits while the check says so); its last answer is read here.
    m_inputsOutOfStep = m_race && IsGameRunning() && qv_DataDist_GetState() == kQvNetStateInSession &&
                        qv_NetInputSync_Get()->resync;
    if (m_race && IsGameRunning()) {
        if (m_latestFixMs != 0 && m_latestFixMs - (now - kOutOfSyncWindowMs) >= 0) {
            SetGlobalBool("game_out_of_sync", g_desyncIcon);
            // Fixes that keep coming for longer than the limit make the host recover the whole game.
            if (now - m_lastInSyncMs > kRecoverAfterMs && ManagesSession()) {
                SetGlobalBool("game_out_of_sync", false);
                m_lastInSyncMs = now;
                TriggerDesyncRecovery();
            }
        } else if (m_inputsOutOfStep || (m_lastMismatchMs != 0 && m_lastMismatchMs - (now - kOutOfSyncWindowMs) >= 0)) {
            SetGlobalBool("game_out_of_sync", g_desyncIcon);
            m_lastInSyncMs = now;
        } else {
            SetGlobalBool("game_out_of_sync", false);
            m_lastInSyncMs = now;
        }
    } else {
        m_lastInSyncMs = now;
    }
    if (qv_DataDist_GetState() == kQvNetStateInSession) {
        if (auto* voice = VoiceChat()) voice->Tick();
    }
}

void CNetworkGame::TriggerDesyncRecovery() {
    if (!IsGameRunning() || !ManagesSession()) return;
    Log(DescribeResync());
    if (!m_race || !m_race->TriggerDesyncRecovery()) return;
    const std::int32_t now = GameTimeMs();
    m_recoveryStartMs = now;
    std::uint8_t body[kControlBytes];
    PutS32(body, kRecoverBegin);
    PutS32(body + 4, now);
    if (m_messages[kMsgControl]) m_messages[kMsgControl]->SendToAll(body, kControlBytes);
}

int CNetworkGame::SendRecoveryResume(std::int32_t time) {
    if (!m_messages[kMsgControl]) return kQvNetErrUnknownType;
    std::uint8_t body[kControlBytes];
    PutS32(body, kRecoverResume);
    PutS32(body + 4, time);
    return m_messages[kMsgControl]->SendToAll(body, kControlBytes);
}

int CNetworkGame::SendVehicleState(std::int32_t objectId, const void* data, int size) {
    if (size < 0 || size > kVehicleStateLimit || (size > 0 && !data)) return kQvNetErrGeneric;
    std::vector<std::uint8_t> body(static_cast<std::size_t>(size) + kStateIdBytes);
    PutS32(body.data(), objectId);
    if (size > 0) std::memcpy(body.data() + kStateIdBytes, data, static_cast<std::size_t>(size));
    const int result = m_messages[kMsgVehicleState]
                           ? m_messages[kMsgVehicleState]->SendToAll(body.data(), static_cast<int>(body.size()))
                           : kQvNetErrUnknownType;
    // The host applies exactly what the clients apply.
    m_vehicleStates.push_back({objectId, std::vector<std::uint8_t>(body.begin() + kStateIdBytes, body.end())});
    return result;
}

void CNetworkGame::ApplyReceivedVehicleStates() {
    std::vector<VehicleState> states;
    states.swap(m_vehicleStates);
    for (const VehicleState& s : states)
        if (m_race) m_race->ApplyVehicleState(s.id, s.block.data(), static_cast<std::uint32_t>(s.block.size()));
}

int CNetworkGame::SendDamageFix(std::uint8_t playerIndex, const void* damage, int size, std::int32_t time,
                                QV::IDynRecordedDynamicObject* state) {
    if (size < 0 || (size > 0 && !damage)) return kQvNetErrGeneric;
    std::vector<std::uint8_t> body(static_cast<std::size_t>(size) + kFixHeaderBytes);
    body[0] = playerIndex;
    PutS32(body.data() + 1, time);
    if (size > 0) std::memcpy(body.data() + kFixHeaderBytes, damage, static_cast<std::size_t>(size));
    const int result = m_messages[kMsgVehicleFix]
                           ? m_messages[kMsgVehicleFix]->SendToAll(body.data(), static_cast<int>(body.size()))
                           : kQvNetErrUnknownType;
    qv_DynEvents_AddLocal(kEventDamageFix, time, body.data(), static_cast<int>(body.size()), this);
    SendStateFix(playerIndex, time, state);
    qv_DynNetStates_NoteChangeAt(time);
    // The fixes this machine sends count as those it receives do: fixes that keep coming show the game out
    // of step, and on the host start the recovery.
    if (m_latestFixMs == 0 || time - m_latestFixMs > 0) m_latestFixMs = time;
    return result;
}

void CNetworkGame::SendStateFix(std::uint8_t playerIndex, std::int32_t time, QV::IDynRecordedDynamicObject* state) {
    if (!state) return;
    std::uint8_t buffer[kStateFixBytes] = {};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, kStateFixBytes);
    // The set top bit tells the receiver this form from the damage form, whose first byte is the same index.
    qv_BitStream_WriteBits(&stream, static_cast<std::uint32_t>(playerIndex + kStateFixMark) & 0xFFu, 8);
    qv_BitStream_WriteBits(&stream, static_cast<std::uint32_t>(time), 32);
    if (stream.overflow || !state->WriteRecord(time, &stream) || stream.overflow) return;
    const int used = static_cast<int>(qv_BitStream_BytesUsed(&stream));
    if (m_messages[kMsgVehicleFix]) m_messages[kMsgVehicleFix]->SendToAll(buffer, used);
    qv_DynEvents_AddLocal(kEventStateFix, time, buffer, used, this);
}

void CNetworkGame::QueueObjectKick(std::int32_t objectIndex) {
    std::uint8_t payload[4];
    PutS32(payload, objectIndex);
    qv_DynEvents_AddHost(kEventObjectKick, GameTimeMs() + kKickLeadMs, payload, 4);
}

void CNetworkGame::PlayEvent(int type, const std::uint8_t* data, int size) {
    if (type == kEventObjectKick) {
        if (size < 4 || !data) return;
        // Every machine plays it at the same step, so the body leaves the ground alike everywhere.
        const QV::Lump* lump = qv_DynNetObjects_Find(static_cast<std::uint32_t>(GetS32(data)));
        if (qvPhysicsObject* body = lump ? lump->physicsObject : nullptr) body->velocity.y += kKickSpeed;
        return;
    }
    if (m_race) m_race->PlayGameEvent(static_cast<std::uint8_t>(type), data, size > 0 ? static_cast<std::uint32_t>(size) : 0u);
}

void CNetworkGame::OnLargeData(int type, const std::uint8_t*, std::size_t) {
    // Only the race's own transfer is taken; the block is freed whatever its type.
    if (type == kRaceDataTransfer && m_race) m_race->MarkRulesForResend();
}

int CNetworkGame::GetMatchmakingState() const {
    const CZorvProperties* global = qv_Properties_GetGlobal();
    const CZorvProperty* p = global ? global->findProperty(qv_String_Crc32OrZero("matchmaking_state")) : nullptr;
    return p ? p->getS32() : 0;
}

bool CNetworkGame::HasQueuedMessages() const { return qv_Guarantee_Pending() > 0; }

void CNetworkGame::AddLostTime(std::int32_t ms) {
    if (ms > 0) qv_NetSync_AddLostTime(ms);
}

std::int32_t CNetworkGame::GetNetworkTime() const { return qv_NetSync_GetNetworkTime(); }

std::vector<NetworkRecoveryPlayer> CNetworkGame::GetRecoveryPlayers() const {
    const qvNetMember* host = qv_DataDist_GetHostMember();
    const CZorvPropertyIndex key = qv_String_Crc32OrZero("resyncing");
    std::vector<NetworkRecoveryPlayer> out;
    for (const CNetworkPlayer* player : m_players) {
        NetworkRecoveryPlayer view;
        view.id = player->id;
        view.local = player->IsLocal();
        view.orphan = (player->flags & kQvPlayerOrphan) != 0;
        view.hostsSession = host && player->owner == host;
        const QV::NetworkProperties* set = player->GetPropertySet();
        const CZorvProperty* value = set ? set->GetProperties().findProperty(key) : nullptr;
        view.resyncing = value && value->getType() != kQvPropertyType_None;
        out.push_back(view);
    }
    return out;
}

void CNetworkGame::SetPlayerResyncing(std::uint32_t id, bool on) {
    const CZorvPropertyIndex key = qv_String_Crc32OrZero("resyncing");
    for (CNetworkPlayer* player : m_players) {
        if (player->id != id) continue;
        QV::NetworkProperties* set = player->GetPropertySet();
        if (!set) return;
        // Cleared is a value of no type, which travels like any other (a removal would stay on this machine).
        CZorvProperty property(key);
        if (on) property.setBool(true);
        set->SetProperty(key, property);
        return;
    }
}

std::vector<NetworkRacePlayer> CNetworkGame::GetRacePlayers() const {
    std::vector<NetworkRacePlayer> out;
    for (CNetworkPlayer* player : m_players) {
        NetworkRacePlayer view;
        view.record = static_cast<QV::NetworkPlayer*>(player);
        view.id = player->id;
        view.local = player->IsLocal();
        view.name = player->GetName();
        view.vehicle = player->GetStringProperty(qv_String_Crc32OrZero("vehicle"));
        view.paintJob = player->GetStringProperty(qv_String_Crc32OrZero("paint_job"));
        view.wheelSet = player->GetStringProperty(qv_String_Crc32OrZero("wheel_set"));
        view.driver = player->GetStringProperty(qv_String_Crc32OrZero("driver"));
        out.push_back(std::move(view));
    }
    return out;
}

void CNetworkGame::EndGamePeriod() {
    if (ManagesSession() && IsInNetworkSession()) EndGamePeriodIfRunning();
}

int CNetworkGame::CountActiveMembers() const {
    int count = 0;
    // A member that timed out, went or is leaving no longer takes part, even before the layer lets it go.
    constexpr std::uint32_t kNotTakingPart = kQvNetMemberSilent | kQvNetMemberGone | kQvNetMemberLeaving | kQvNetMemberTimedOut;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m))
        if (!(m->flags & kNotTakingPart)) ++count;
    return count;
}

int CNetworkGame::CountCountedPlayers() const {
    int count = 0;
    for (const CNetworkPlayer* player : m_players)
        if (!player->IsOrphan() && !player->IsLeaving()) ++count;
    return count;
}

bool CNetworkGame::HasPlayerLeft(const void* record) const {
    for (const CNetworkPlayer* player : m_players)
        if (static_cast<const QV::NetworkPlayer*>(player) == record) return player->IsAnnounced();
    return false;
}

// ---- messages ----

namespace {
bool FromHost(const qvNetMember* from) {
    const qvNetMember* host = qv_DataDist_GetHostMember();
    return from && host && from == host;
}
}  // namespace

int CNetworkGame::OnStartLoading(const void*, qvNetMember*, int, int) {
    SetGlobalS32("start_loading", 1);
    return 0;
}

int CNetworkGame::OnRecoverControl(const void* body, qvNetMember* from, int size, int) {
    if (!m_race || !FromHost(from) || size < kControlBytes) return 0;
    const auto* p = static_cast<const std::uint8_t*>(body);
    const std::int32_t kind = GetS32(p);
    const std::int32_t time = GetS32(p + 4);
    if (kind == kRecoverBegin) {
        // A begin message while a recovery runs is ignored: the running one keeps its start time.
        const std::int32_t previous = m_recoveryStartMs;
        m_recoveryStartMs = time;
        if (!m_race->TriggerDesyncRecovery()) m_recoveryStartMs = previous;
    } else if (kind == kRecoverResume) {
        m_resumeMs = time;
        // The host's world is the one that counts from the resume on: nothing older is kept to roll back to.
        qv_DynNetStates_ResetHistoryAt(time);
        m_latestFixMs = 0;
        // Comparisons start again from the recovered state: no peer is held in mismatch and nothing is
        // simulated again from before the resume.
        qv_DynNetStates_ResetSync();
        qv_DynNetStates_SetOldestRestorableTime(time);
        qv_NetInputSync_ResetAll(qv_NetInputSync_Get(), time);
        qv_NetSync_ClearFixTime();
    }
    return 0;
}

int CNetworkGame::OnRecoverVehicleState(const void* body, qvNetMember* from, int size, int) {
    if (!FromHost(from)) return 0;
    if (size < kStateIdBytes + 1 || size > kStateIdBytes + kVehicleStateLimit) {
        qv_Log("ReceivedResyncVehicle corrupt message");
        return 0;
    }
    const auto* p = static_cast<const std::uint8_t*>(body);
    m_vehicleStates.push_back({GetS32(p), std::vector<std::uint8_t>(p + kStateIdBytes, p + size)});
    return 0;
}

int CNetworkGame::OnVehicleFix(const void* body, qvNetMember* from, int size, int) {
    if (!from) return 0;
    if (size < kFixHeaderBytes) {
        qv_Log("Vehicle fix refused: %d bytes", size);
        return 0;
    }
    const auto* p = static_cast<const std::uint8_t*>(body);
    // Both forms start with the index byte and the game time (the state form writes them as 8 and 32
    // bits of a bit stream, least significant first: the same bytes).
    const std::int32_t time = GetS32(p + 1);
    const std::int32_t now = GameTimeMs();
    if (time - now > kFixHorizonMs || now - time > kFixHorizonMs) {
        qv_Log("Vehicle fix refused: game time %d is too far from %d", time, now);
        return 0;
    }
    const int kind = (p[0] & 0x80) ? kEventStateFix : kEventDamageFix;
    qv_DynEvents_AddLocal(kind, time, p, size, this);
    qv_DynNetStates_NoteChangeAt(time);
    if (m_latestFixMs == 0 || time - m_latestFixMs > 0) m_latestFixMs = time;
    return 0;
}
