#include "engine/services/qv_GogMultiplayerService.h"

#include <cstring>

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/qv_NetNotify.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_SessionLeave.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/services/qv_GogSession.h"
#include "engine/services/qv_GogTransport.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/text/qv_UTF8.h"
#include "platform/net/qvNet_Sockets.h"

namespace QV::PlatformDependentServices {

namespace {

constexpr int kPdMessagePosition = 20;       // "PD_Message" in the session protocol's table
constexpr std::uint32_t kPdMessageBytes = 12;
constexpr std::uint32_t kClosedSessionFlag = 0x8000;
constexpr int kJoinableEvent = 21;
constexpr int kPublicSlotsEvent = 23;

CGogMultiplayerService* g_instance = nullptr;

bool InSession() { return qv_DataDist_GetState() == kQvNetStateInSession && qv_DataDist_GetSession(); }

bool OwnsCurrentLobby() {
    IGogLobby& lobby = qv_GogNet_Lobby();
    return lobby.GetLobbyID() != 0 && lobby.GetLobbyOwner(0) == qv_Gog_GetUserId();
}

qvNetMemberDesc OwnDesc() {
    qvNetMemberDesc own;
    qv_Gog_MakePeerAddress(own.reported, qv_Gog_GetUserId());
    own.seenFrom = own.reported;
    return own;
}

void ReleaseJoining(GogNetState& s) {
    if (s.joining) s.joining->Release();
    s.joining = nullptr;
}

// ---- the transport record's operations ----

int Initialise() {
    GogNetState& s = qv_GogNet_State();
    if (s.initialised) return 0;
    // The socket layer is started for the transport's life (and cleaned up by its shut-down), as every
    // transport of the layer does, although the platform's packets need no socket of their own.
    if (qvNet_WSAStartup() != 0) return kQvNetErrGeneric;
    s.initialised = true;
    return 0;
}

int Open() {
    const std::uint64_t user = qv_Gog_GetUserId();
    if (user == 0) return kQvNetErrGeneric;
    qv_GogTransport_SetLocalUser(user);
    qv_GogNet_State().opened = true;
    return 0;
}

int Close() {
    qv_GogNet_Disconnect();
    qv_GogNet_State().opened = false;
    return 0;
}

int ShutdownTransport() {
    qv_GogNet_ReleaseSessions();
    if (qv_GogNet_State().initialised) qvNet_WSACleanup();
    qv_GogNet_State().initialised = false;
    return 0;
}

int HostSession(const void* handed) {
    GogNetState& s = qv_GogNet_State();
    auto* session = const_cast<NetworkSession*>(static_cast<const NetworkSession*>(handed));
    switch (s.hostState) {
        case 0:
            if (!session) return kQvNetErrGeneric;
            s.data.ClearRecordedValues();
            if (!qv_GogNet_Lobby().Create(session->maxPlayers)) return kQvNetErrGeneric;
            s.hostState = 1;
            return kGogHostPending;
        case 1: return kGogHostPending;
        case 2: {
            s.hostState = 0;
            if (!session) return kQvNetErrGeneric;
            const qvNetMemberDesc own = OwnDesc();
            qvNetMember* local = nullptr;
            if (qv_DataDist_AddMember(&own, kQvNetMemberLocal | kQvNetMemberHost, -1, &local) != 0 || !local)
                return kQvNetErrGeneric;
            session->address = own.reported;
            static_assert(sizeof own <= sizeof session->hostDescription);
            std::memcpy(session->hostDescription, &own, sizeof own);
            return s.data.PublishSessionDescription(session);
        }
        default:
            s.hostState = 0;
            return kQvNetErrGeneric;
    }
}

// The lobby's peer packets are relayed by the platform: its handshake waits 25 s for the first answer and
// 30 s for the join's, and the second running out is the generic failure, not the member-information one.
constexpr qvNetJoinWaits kGogJoinWaits{25000, 30000, 136, 193};

// One turn of the layer's join handshake with the lobby's owner; the end settles the join. It is the
// session protocol's own handshake (prejoin, join, member information), the one every host of this game
// answers, so a lobby host needs no second protocol for the joiners that arrive through the platform.
// The order is the protocol's and not member information first: the messages are the protocol's, with
// its sizes, which every machine registers alike (a prejoin of 6 bytes, whose guaranteed delivery starts
// the joiner's guarantee ids afresh before anything else it sends the host, and a member-information
// message of 34 bytes carrying the joiner's own address), so a prejoin sent last with the joiner's
// addresses in it would fit neither its size nor its place in the guarantee sequence.
int ContinueHandshake(GogNetState& s) {
    const int result = qv_NetNal_PollJoin(s.joining, qv_NetNal_GetDataVersion(), kGogJoinWaits);
    if (result == kGogJoinPending) {
        s.joinState = 2;
        return result;
    }
    s.joinState = 0;
    ReleaseJoining(s);
    if (result != 0) {
        qv_GogNet_Lobby().Leave();
        return result;
    }
    const qvNetMemberDesc own = OwnDesc();
    qvNetMember* local = nullptr;
    if (qv_DataDist_AddMember(&own, kQvNetMemberLocal, qv_NetNal_GetJoinedMemberId(), &local) != 0 || !local) {
        qv_GogNet_Lobby().Leave();
        return kQvNetErrGeneric;
    }
    return 0;
}

int JoinSession(const void* handed) {
    GogNetState& s = qv_GogNet_State();
    auto* session = const_cast<NetworkSession*>(static_cast<const NetworkSession*>(handed));
    switch (s.joinState) {
        case 0:
            if (!session || !session->lobbyId || *session->lobbyId == 0) return kQvNetErrGeneric;
            if (!qv_GogNet_Lobby().Enter(*session->lobbyId)) {
                s.joinState = 4;
                return kGogJoinFailed;
            }
            ReleaseJoining(s);
            s.joining = session;
            session->AddRef();
            s.joinState = 1;
            return kGogJoinPending;
        case 1: return kGogJoinPending;
        case 2: return ContinueHandshake(s);
        case 3: {
            if (!s.joining || !s.joining->lobbyId) return kGogJoinFailed;
            // The session is reached at the machine that owns its lobby: the handshake talks to that
            // user, and the host's messages come from it.
            const std::uint64_t owner = qv_GogNet_Lobby().GetLobbyOwner(*s.joining->lobbyId);
            if (owner == 0) return kGogJoinFailed;
            qv_Gog_MakePeerAddress(s.joining->address, owner);
            qv_NetNal_ResetJoin();
            return ContinueHandshake(s);
        }
        default:
            qv_GogNet_Lobby().Leave();
            s.joinState = 0;
            ReleaseJoining(s);
            return kGogJoinFailed;
    }
}

// The layer's leave sequence, then the lobby is left.
int LeaveSession() {
    const int result = qv_NetNal_Leave(qv_GogNet_State().leave, nullptr);
    if (result == 0) qv_GogNet_Lobby().Leave();
    return result;
}

int FindSessions(QV::NetworkSession** list, int /*flags*/) {
    GogNetState& s = qv_GogNet_State();
    if (list) *list = nullptr;
    switch (s.findState) {
        case 0: {
            // Only lobbies of this build are listed.
            GogLobbyFilterSet filters;
            if (!s.data.GetBuildNumber().empty()) SetBuildFilter(s.data.GetBuildNumber().c_str(), filters);
            ApplyLobbyFilters(filters);
            if (!qv_GogNet_Lobby().List(false)) return kQvNetErrGeneric;
            s.findState = 1;
            return kGogFindPending;
        }
        case 1: return kGogFindPending;
        case 2:
            if (list) *list = s.chain;
            s.findState = 0;
            return 0;
        default:
            s.findState = 0;
            return kQvNetErrGeneric;
    }
}

int SetOption(int option, int value) {
    GogNetState& s = qv_GogNet_State();
    switch (option) {
        case 6: s.holdOffMs = value; break;
        case 15: qv_GogTransport_HoldOff(s.holdOffMs); break;
        case kJoinableEvent: qv_GogNet_SessionEvent(kJoinableEvent, value); break;
        default: break;
    }
    return 0;
}

// Kind and length equal, and the bytes the length covers.
bool CompareAddresses(const qvNetAddress* a, const qvNetAddress* b) {
    if (!a || !b) return a == b;
    if (a->kind != b->kind || a->length != b->length) return false;
    const std::size_t n = a->length < sizeof a->data ? a->length : sizeof a->data;
    return std::memcmp(a->data, b->data, n) == 0;
}

int AddressText(char* text, std::size_t size, const qvNetAddress* address) {
    if (!text || size == 0) return 0;
    const std::uint64_t id = address ? qv_Gog_PeerIdOf(*address) : 0;
    std::snprintf(text, size, "Gog:%016llx", static_cast<unsigned long long>(id));
    return 0;
}

int GetStatus() { return qv_GogNet_State().opened ? 3 : 0; }

// A member the layer gave up on: the host removes it and tells the others (its players leave with it);
// when that fails, whatever is queued goes out at once. A client waits for the host's word.
int UpdateMembers(qvNetMember* member) {
    if (qv_DataDist_IsHost() && qv_NetNal_RemoveMember(member, true) != 0) qv_DataDist_Flush(kQvNetFlushEverything);
    return 0;
}

const qvSessionProvider& Record() {
    static const qvSessionProvider record = [] {
        qvSessionProvider p;
        // The one address this transport offers is the platform user's own, and it goes by the platform's
        // name wherever connections are listed (the console's connection list).
        p.name = "Gog";
        p.Initialise = Initialise;
        p.Open = Open;
        p.Close = Close;
        p.Shutdown = ShutdownTransport;
        p.Host = HostSession;
        p.Join = JoinSession;
        p.Leave = LeaveSession;
        p.SendBundle = SendMessage;
        p.ReadPacket = ReceiveMessage;
        p.SetOption = SetOption;
        p.CompareAddress = CompareAddresses;
        p.AddressText = AddressText;
        p.Enumerate = FindSessions;
        p.GetStatus = GetStatus;
        p.DestroyPlayer = qv_NetNal_DestroyPlayer;
        p.RemoveMember = UpdateMembers;
        p.PlayerOrphaned = qv_NetNal_PlayerOrphaned;
        // Players and game periods are the session protocol's, over the lobby's peer packets as over
        // the local network; the lobby has no adapters to list, no text form of a peer address to read
        // and no information entries of its own.
        p.CreatePlayer = qv_NetNal_CreatePlayer;
        p.StartGamePeriod = qv_NetSession_StartGamePeriod;
        p.EndGamePeriod = qv_NetNal_EndGamePeriod;
        p.IsGamePeriodRunning = qv_NetNal_IsGamePeriodRunning;
        return p;
    }();
    return record;
}

int PdMessageReceived(qvNetDelivery* d) {
    CGogMultiplayerService* service = CGogMultiplayerService::Instance();
    if (!service || !d || !d->header) return 0;
    return service->OnPdMessage(d->header, d->size, d->address);
}

bool AcceptHost(const qvNetMember* /*member*/, const std::uint8_t* body) {
    CGogMultiplayerService* service = CGogMultiplayerService::Instance();
    // A client hearing of its new host has nothing of the lobby to do.
    if (body || !service) return true;
    return service->HostMigrationProcess(false);
}

}  // namespace

GogNetState& qv_GogNet_State() {
    static GogNetState state;
    return state;
}

IGogLobby& qv_GogNet_Lobby() {
    GogNetState& s = qv_GogNet_State();
    return s.lobby ? *s.lobby : GogLobby::Get();
}

const qvSessionProvider* qv_GogNet_GetProvider() { return &Record(); }

void qv_GogNet_ReleaseSessions() {
    GogNetState& s = qv_GogNet_State();
    s.sessionList.clear();
    NetworkSession* next = nullptr;
    for (NetworkSession* at = s.chain; at; at = next) {
        next = at->next;
        at->next = nullptr;
        at->Release();  // one still held elsewhere lives on there
    }
    s.chain = nullptr;
}

int qv_GogNet_Disconnect() {
    GogNetState& s = qv_GogNet_State();
    if (qv_GogNet_Lobby().GetLobbyID() != 0) qv_GogNet_Lobby().Leave();
    qv_GogNet_ReleaseSessions();
    s.findState = 0;
    s.hostState = 0;
    s.joinState = 0;
    s.leave = {};
    ReleaseJoining(s);
    qv_NetNal_ResetJoin();
    return 0;
}

int qv_GogNet_SessionEvent(int event, int value) {
    NetworkSession* session = qv_DataDist_GetSession();
    if (!session) return 0;
    if (event == kJoinableEvent && qv_GogNet_Lobby().GetLobbyID() != 0) {
        qv_GogNet_Lobby().SetLobbyJoinable(value != 0, 0);
    } else if (event == kPublicSlotsEvent) {
        qv_GogNet_State().data.PublishPublicSlotsAfterJoin(*session);
    }
    return 0;
}

std::uint64_t qv_Gog_ReadConnectArgument(const char* commandLine) {
    if (!commandLine) return 0;
    const char* found = std::strstr(commandLine, "+connect");
    if (!found || std::strlen(found) < 15) return 0;
    const char* digits = found + 15;
    std::uint64_t value = 0;
    int count = 0;
    for (; *digits && *digits != ' ' && *digits != '\t'; ++digits) {
        if (*digits < '0' || *digits > '9' || ++count > 20) return 0;
        const std::uint64_t d = static_cast<std::uint64_t>(*digits - '0');
        if (value > (UINT64_MAX - d) / 10) return 0;
        value = value * 10 + d;
    }
    return value;
}

// ---- the service ----

CGogMultiplayerService::CGogMultiplayerService(ServicesProvider* provider, const CDataObject& configuration)
    : MultiplayerService(provider, configuration) {
    g_instance = this;
}

CGogMultiplayerService::~CGogMultiplayerService() {
    if (m_started) Stop();
    if (m_joinSession) m_joinSession->Release();
    if (g_instance == this) g_instance = nullptr;
}

CGogMultiplayerService* CGogMultiplayerService::Instance() { return g_instance; }

void CGogMultiplayerService::SetLaunchInfo(const char* commandLine, const std::string& build) {
    m_commandLine = commandLine ? commandLine : "";
    qv_GogNet_State().data.SetBuildNumber(build);
}

int CGogMultiplayerService::Initialise() {
    m_launchLobby = qv_Gog_ReadConnectArgument(m_commandLine.c_str());
    m_launchPending = m_launchLobby != 0;
    qv_GogNet_ReleaseSessions();
    return 0;
}

void CGogMultiplayerService::Update() {
    if (m_launchPending && m_started && qv_Gog_IsSignedIn() && !IsJoinActive()) {
        // The game was started to join this lobby: a join request like the overlay's, for the lobby itself.
        m_launchPending = false;
        qv_Gog_Trace("OnGameJoinRequested - launch lobby %Lu\n", m_launchLobby);
        GogLobbyData& data = qv_GogNet_State().data;
        data.SetInviter(0);
        data.SetInviteLobby(0);
        m_launchListing = m_launchLobby;
        qv_GogNet_Lobby().List(false);
        SetJoinActive(true);
    }
    MultiplayerService::Update();
    if (!qv_DataDist_IsHost()) return;
    IGogLobby& lobby = qv_GogNet_Lobby();
    if (lobby.GetAction() == GogLobby::kMigrate || lobby.GetLobbyID() == 0) return;
    GogLobbyData& data = qv_GogNet_State().data;
    data.PublishSessionProperties(InSession() ? qv_DataDist_GetSession() : nullptr);
    data.ReassertRecordedValues();
}

int CGogMultiplayerService::Start() {
    if (m_started) return kQvNetErrGeneric;
    if (qv_DataDist_GetState() == kQvNetStateStopped) {
        if (const int started = qv_DataDist_Init(); started != 0) return started;
    }
    // The platform carries packets of at most 1200 bytes: the layer's bundles are made that size when a
    // transport is attached.
    qv_DataDist_SetLargestBundle(kGogLargestPacket);
    qv_DataDist_RegisterProviderFirst(qv_GogNet_GetProvider());
    qv_NetNal_RegisterMessages();
    qv_Migration_RegisterMessages();
    m_started = true;
    m_previousAccept = qv_Migration_SetHostAcceptHook(AcceptHost);
    qv_Migration_SetOwnerSource(this);
    if (const int number = qv_NetNal_TypeNumber(kPdMessagePosition); number >= 0)
        qv_NetMessage_SetHandler(static_cast<std::uint16_t>(number), PdMessageReceived);
    // The platform session may have been made again since the lobby object first registered.
    if (!qv_GogNet_State().lobby) GogLobby::Get().RegisterListeners();
    qv_GogNet_Lobby().AddCallbacks(this);
    return 0;
}

void CGogMultiplayerService::Stop() {
    qv_GogNet_Lobby().RemoveCallbacks(this);
    qv_Migration_SetHostAcceptHook(m_previousAccept);
    m_previousAccept = nullptr;
    qv_Migration_SetOwnerSource(nullptr);
    if (const int number = qv_NetNal_TypeNumber(kPdMessagePosition); number >= 0)
        qv_NetMessage_SetHandler(static_cast<std::uint16_t>(number), nullptr);
    m_started = false;
    qv_DataDist_UnregisterProvider(qv_GogNet_GetProvider());
    qv_DataDist_Shutdown();
    // The record is no longer registered, so the layer's shut-down did not reach it.
    ShutdownTransport();
}

bool CGogMultiplayerService::IsCurrentSession(NetworkSession* session) {
    if (!session || !session->lobbyId) return true;
    return *session->lobbyId == qv_GogNet_Lobby().GetLobbyID();
}

void CGogMultiplayerService::DescribeLobby(NetworkSession* session) {
    IGogLobby& lobby = qv_GogNet_Lobby();
    if (!session || lobby.GetLobbyID() == 0) return;
    static const char* const kLines[][2] = {
        {"name", "Lobby Name: %s"},
        {"GAME_TYPE", "Game Type: %s"},
        {"GAME_VARIANT", "Game Variant: %s"},
        {"MATCH_TYPE", "Match Variant: %s"},
        {"SET_TYPE", "Set Type(Host): %s"},
        {"PROPERTY_PACKBITS0", "Content Bits 1: %s"},
        {"PROPERTY_PACKBITS1", "Content Bits 2: %s"},
        {"PROPERTY_PACKBITS2", "Content Bits 3: %s"},
        {"PROPERTY_PACKBITS3", "Content Bits 4: %s"},
        {"DISPLAY_SERVER", "Display Server: %s"},
    };
    for (const auto& line : kLines) qv_TracePrintf(line[1], lobby.GetLobbyData(line[0], 0).c_str());
}

bool CGogMultiplayerService::ProcessJoinRequest() {
    qv_Gog_Trace("OnLobbyJoinRequested - UpdateInvite\n");
    IGogLobby& lobby = qv_GogNet_Lobby();
    if (lobby.GetAction() == GogLobby::kList) return false;
    GogLobbyData& data = qv_GogNet_State().data;
    const std::uint64_t invite = data.GetInviteLobby();
    const std::string name = lobby.GetLobbyData("name", invite);
    const std::string gameType = lobby.GetLobbyData("GAME_TYPE", invite);
    if (!m_joinSession) {
        NetworkSessionManager* manager = CreateSessionManager();
        m_joinSession = manager ? manager->CreateSession() : nullptr;
        if (!m_joinSession) return false;
    }
    m_joinSession->lobbyId.reset();
    m_joinSession->gameType.reset();
    data.ReadSessionFromLobby(invite, *m_joinSession, true);
    if (!gameType.empty()) m_joinSession->gameType = qv_UTF8ToWString(gameType.c_str());
    m_joinSession->lobbyId = invite;
    m_joinSession->sessionFlags = kGogLobbySessionFlags;
    m_joinSession->SetName(name);
    qv_Gog_SetLobbyAddress(*m_joinSession, invite);
    data.ReadSessionFromLobby(invite, *m_joinSession, true);
    return true;
}

// ---- lobby events ----

void CGogMultiplayerService::OnCreated(std::uint64_t /*lobby*/, bool success) {
    GogNetState& s = qv_GogNet_State();
    if (success) {
        s.data.ClearRecordedValues();
        if (InSession()) {
            if (!(qv_DataDist_GetSession()->sessionFlags & kClosedSessionFlag)) qv_GogNet_Lobby().SetLobbyJoinable(true, 0);
            PublishHostIdentity();
            s.hostState = 2;
            return;
        }
        qv_GogNet_Lobby().Leave();  // nobody hosts any more: the lobby is not kept
    }
    s.hostState = 3;
}

void CGogMultiplayerService::OnEntered(std::uint64_t /*lobby*/, bool success) {
    if (OwnsCurrentLobby()) return;
    GogNetState& s = qv_GogNet_State();
    s.data.ClearRecordedValues();
    s.joinState = success ? 3 : 4;
}

void CGogMultiplayerService::OnMigrated(std::uint64_t lobby, bool success) {
    if (!success || !InSession()) return;
    GogNetState& s = qv_GogNet_State();
    NetworkSession* session = qv_DataDist_GetSession();
    s.data.ClearRecordedValues();
    PublishHostIdentity();
    s.data.PublishSessionDescription(session);
    if (!(session->sessionFlags & kClosedSessionFlag)) qv_GogNet_Lobby().SetLobbyJoinable(true, 0);
    AnnounceLobby(lobby);
}

void CGogMultiplayerService::OnRejoined(std::uint64_t /*lobby*/, bool /*success*/) {
    if (OwnsCurrentLobby()) return;
    qv_GogNet_State().data.ClearRecordedValues();
    if (qv_DataDist_GetState() != kQvNetStateInSession) qv_GogNet_Lobby().Leave();
}

void CGogMultiplayerService::OnMessageReceived(std::uint64_t, std::uint64_t, std::uint32_t, const void*, std::uint32_t) {
    // Every lobby message means the host moved the game: find its new lobby.
    qv_GogNet_Lobby().Rejoin();
}

void CGogMultiplayerService::OnListing(std::vector<std::uint64_t> lobbies, bool ioFailure) {
    GogNetState& s = qv_GogNet_State();
    qv_GogNet_ReleaseSessions();
    s.findState = ioFailure ? 3 : 2;
    NetworkSessionManager* manager = CreateSessionManager();
    if (!manager) return;
    for (const std::uint64_t lobby : lobbies) {
        NetworkSession* session = manager->CreateSession();
        if (!session) break;
        s.data.ReadSessionFromLobby(lobby, *session, true);
        session->next = s.chain;
        s.chain = session;
        s.sessionList.push_back(session);
        if (m_launchListing != 0 && lobby == m_launchListing) s.data.SetInviteLobby(lobby);
    }
    if (m_launchListing != 0) {
        // A launch lobby that is gone, full or racing is not joined: without it the request would fill
        // the join from whatever lobby is current.
        if (s.data.GetInviteLobby() != m_launchListing) {
            qv_Gog_Trace("OnGameJoinRequested - launch lobby %Lu not listed\n", m_launchListing);
            SetJoinActive(false);
        }
        m_launchListing = 0;
    }
}

void CGogMultiplayerService::OnDataUpdated(std::uint64_t lobby, std::uint64_t /*member*/) {
    GogNetState& s = qv_GogNet_State();
    for (NetworkSession* session : s.sessionList) {
        if (session->lobbyId && *session->lobbyId == lobby) {
            s.data.ReadSessionFromLobby(lobby, *session, false);
            return;
        }
    }
}

void CGogMultiplayerService::OnGameJoinRequested(std::uint64_t user, const char* connection) {
    qv_Gog_Trace("OnGameJoinRequested - %Lu, %s\n", user, connection ? connection : "null");
    if (IsJoinActive()) return;
    GogLobbyData& data = qv_GogNet_State().data;
    data.SetInviter(user);
    data.SetInviteLobby(0);
    qv_GogNet_Lobby().List(false);
    SetJoinActive(true);
    qv_Gog_Trace("OnGameJoinRequested - ProcessingInvite\n");
}

// ---- migration ----

bool CGogMultiplayerService::TakeOwnerChange() { return qv_GogNet_Lobby().TakeOwnerChange(); }

std::uint64_t CGogMultiplayerService::CurrentOwnerId() const { return qv_GogNet_Lobby().GetLobbyOwner(0); }

bool CGogMultiplayerService::HostMigrationProcess(bool refuse) {
    IGogLobby& lobby = qv_GogNet_Lobby();
    qv_Gog_Trace("MP %Lu Gog_HostMigrationProcess( %Lu )\n", qv_Gog_GetUserId(), lobby.GetLobbyID());
    if (!(qv_Migration_GetFlags() & kQvMigrationFlagAllowed)) return true;
    if (refuse || !m_lobbyMigration) return false;
    static const char kRejoin[] = "REJOIN";
    lobby.DoMessage(kRejoin, sizeof kRejoin, 0);
    NetworkSession* session = qv_DataDist_GetSession();
    lobby.Migrate(session ? session->maxPlayers : 0);
    return true;
}

int CGogMultiplayerService::OnPdMessage(const std::uint8_t* body, int size, const qvNetAddress& from) {
    if (!body || size < static_cast<int>(kPdMessageBytes)) return 0;
    const qvNetMember* host = qv_DataDist_GetHostMember();
    if (!host || !CompareAddresses(&host->address, &from)) return 0;
    std::uint64_t lobby = 0;
    for (int b = 0; b < 8; ++b) lobby |= static_cast<std::uint64_t>(body[4 + b]) << (8 * b);
    if (lobby != qv_GogNet_Lobby().GetLobbyID()) qv_GogNet_Lobby().Rejoin();
    return 0;
}

int CGogMultiplayerService::AnnounceLobby(std::uint64_t lobby) {
    const int number = qv_NetNal_TypeNumber(kPdMessagePosition);
    if (number < 0) return kQvNetErrUnknownType;
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(number);
    request.mode = kQvNetModeAll;
    request.requestFlags = kQvNetReqSize;
    request.size = kPdMessageBytes;
    if (const int reserved = qv_NetMessage_Reserve(&request); reserved != 0) return reserved;
    std::uint8_t* m = request.header;
    m[3] = 1;
    for (int b = 0; b < 8; ++b) m[4 + b] = static_cast<std::uint8_t>(lobby >> (8 * b));
    return 0;
}

}  // namespace QV::PlatformDependentServices
