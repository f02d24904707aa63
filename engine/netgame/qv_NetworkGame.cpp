/*
 * Runs this machine's side of a network session as a state machine: hosting, joining, enumerating
 * and leaving set m_state, and Update polls the running operation each frame until it ends. After
 * the poll it flushes and receives, and session notifications come back through static forwarders
 * that look up g_instance. Progress and errors are published as global properties, and whether the
 * machine is in a session is read back from there. Initialise creates the property set, the
 * heart-beat and the disconnection check; steps that need one of them are skipped while it is
 * absent.
 */
#include "engine/netgame/qv_NetworkGame.h"

#include "engine/network/qv_Migration.h"

#include "engine/maths/random/qv_Random.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/network/qv_Guarantee.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/qv_NetNotify.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimeHelpers.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "platform/win32/qvWin_SystemInfo.h"

#include <cstdio>

namespace QV {

namespace {

// Not owned. The latest constructor sets it and only the object it points to clears it, so
// destroying an older game leaves a newer one reachable.
NetworkGame* g_instance = nullptr;

// A stop flushes while guaranteed messages are out, for at most the countdown; the turn bound keeps a
// clock that does not move (the tests' virtual clock) from holding it for ever.
constexpr int kStopFlushTurns = 10000;

// Null when no global property set exists; the setters below then drop the write without an error.
CZorvProperty* GlobalProperty(const char* name) {
    QV_ASSERT_MSG(name, "the name of a global property");
    CZorvProperties* global = qv_Properties_GetGlobal();
    return global ? global->createProperty(qv_String_Crc32OrZero(name)) : nullptr;
}

void SetGlobalS32(const char* name, std::int32_t value) {
    if (CZorvProperty* p = GlobalProperty(name)) p->setS32(value);
}
void SetGlobalBool(const char* name, bool value) {
    if (CZorvProperty* p = GlobalProperty(name)) p->setBool(value);
}
void SetGlobalString(const char* name, const char* value) {
    if (CZorvProperty* p = GlobalProperty(name)) p->setString(value);
}
// Signals a change without writing a value, for events that carry none, such as a player refresh.
void MarkGlobal(const char* name) {
    QV_ASSERT_MSG(name, "the name of a global property");
    qv_Properties_MarkGlobalChanged(name);
}
// A missing global set or a missing property reads as false, so the session queries built on this
// work before anything has been published.
bool GetGlobalBool(const char* name) {
    QV_ASSERT_MSG(name, "the name of a global property");
    CZorvProperties* global = qv_Properties_GetGlobal();
    const CZorvProperty* p = global ? global->findProperty(qv_String_Crc32OrZero(name)) : nullptr;
    return p && p->getBool();
}

// These strings are hashed into property keys, so a reader that spells a name differently finds
// another key and gets no error.
constexpr const char* kNetworkState = "network_state";
constexpr const char* kHostMigrating = "host_migrating";
constexpr const char* kInSession = "in_network_session";
constexpr const char* kInGame = "in_network_game";
constexpr const char* kMatchmakingState = "matchmaking_state";
constexpr const char* kInSync = "network_session_is_in_sync";
constexpr const char* kErrorCode = "network_game_error_code";
constexpr const char* kErrorText = "network_game_error";
constexpr const char* kPlayerRefresh = "player_refresh";
constexpr const char* kPlayerTransferred = "player_transferred";
constexpr const char* kHostMigrated = "host_migrated";
constexpr const char* kPlayerPropertyChanged = "player_property_changed";

// The properties' transport owns the "NetworkProperties" type. Its number is its registration place, so
// it is made once per process, however many network game objects a process sees.
NetworkPropertiesTransport* Transport() {
    static std::unique_ptr<NetworkPropertiesTransport> transport = std::make_unique<NetworkPropertiesTransport>();
    return transport.get();
}

// Reads four bytes, lowest first, whatever the machine's byte order or the pointer's alignment: 01
// 02 00 00 gives 513. The offset counts from the header's start, so at = 4 needs a size of 8 or
// more; a shorter or null delivery gives 0, which callers cannot tell from a sent 0.
std::uint32_t BodyU32(const qvNetDelivery* d, int at) {
    QV_ASSERT_MSG(at >= 0, "an offset inside the message body");
    if (!d || !d->header || d->size < at + 4) return 0;
    const std::uint8_t* p = d->header + at;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The forwarders of the session notifications. Only this machine's own notifications count: a copy that
// arrives from a socket is somebody else's idea of our session.
template <int (NetworkGame::*Slot)(qvNetDelivery*)>
int Forward(qvNetDelivery* d) {
    // The slot is a template argument, so each one yields a plain function that fits the handler
    // table. The object is looked up at delivery time, so a notification that arrives after the
    // game is destroyed just returns 0.
    NetworkGame* game = NetworkGame::Instance();
    if (!game || !d || d->mode != kQvNetAddrLoopback) return 0;
    return (game->*Slot)(d);
}

struct ForwarderRow {
    std::uint16_t alias;
    qvNetReceiveHandler handler;
};

// A new notification needs a row here and a slot with the same signature; the order of the rows
// does not matter.
constexpr ForwarderRow kForwarders[] = {
    {kQvNetAliasPlayerCreated, Forward<&NetworkGame::OnPlayerCreated>},
    {kQvNetAliasPlayerDestroyed, Forward<&NetworkGame::OnPlayerDestroyed>},
    {kQvNetAliasPlayerLeaving, Forward<&NetworkGame::OnPlayerLeaving>},
    {kQvNetAliasMemberJoined, Forward<&NetworkGame::OnMemberJoined>},
    {kQvNetAliasMemberLeft, Forward<&NetworkGame::OnMemberLeft>},
    {kQvNetAliasSessionClosed, Forward<&NetworkGame::OnSessionClosed>},
    {kQvNetAliasGamePeriodStarted, Forward<&NetworkGame::OnGamePeriodStarted>},
    {kQvNetAliasGamePeriodEnded, Forward<&NetworkGame::OnGamePeriodEnded>},
    {kQvNetAliasArbitrationStarted, Forward<&NetworkGame::OnArbitrationStarted>},
    {kQvNetAliasArbitrationEnded, Forward<&NetworkGame::OnArbitrationEnded>},
    {kQvNetAliasMigrationStarted, Forward<&NetworkGame::OnMigrationStarted>},
    {kQvNetAliasMigrationEnded, Forward<&NetworkGame::OnMigrationEnded>},
    {kQvNetAliasPlayerCreateFailed, Forward<&NetworkGame::OnPlayerCreateFailed>},
    {kQvNetAliasPlayerTransferred, Forward<&NetworkGame::OnPlayerTransferred>},
};

}  // namespace

namespace {
// The seeding's network clock: the synchronised game time while this process's network game runs.
bool NetworkGameClock(std::uint32_t* ms) {
    // On false *ms is left unwritten, so the caller must not use it. Outside a running game there
    // is no shared time that the machines could agree on.
    const NetworkGame* game = NetworkGame::Instance();
    if (!game || qv_DataDist_GetState() <= kQvNetStateStarted || !game->IsGameRunning()) return false;
    *ms = static_cast<std::uint32_t>(qv_NetSync_GetNetworkTime());
    return true;
}
}  // namespace

NetworkGame::NetworkGame() {
    g_instance = this;
    qv_Random_SetNetworkClock(NetworkGameClock);
}

// Unregister undoes what Initialise registered, so it depends on m_initialised. The held list and
// the invited session each carry references that must be given back. The random clock goes only
// together with the instance pointer, because a newer game has installed it again for itself.
NetworkGame::~NetworkGame() {
    if (m_initialised) NetworkProperties::Unregister();
    m_properties.reset();
    ForgetSessionList();
    if (m_invitedSession) m_invitedSession->Release();
    if (g_instance == this) {
        g_instance = nullptr;
        qv_Random_SetNetworkClock(nullptr);
    }
}

// Created on first use and kept until the destructor releases it, so callers must not release the
// reference they see here. If creation gives null, the next call tries again.
NetworkSession* NetworkGame::GetInvitedSession() {
    if (!m_invitedSession) {
        NetworkSessionManager* manager = CreateSessionManager();
        m_invitedSession = manager ? manager->CreateSession() : nullptr;
    }
    return m_invitedSession;
}

NetworkGame* NetworkGame::Instance() { return g_instance; }

// Carries on after a failed step and returns the first error: results 0, 7, 9 give 7.
// m_initialised is set even then, because the property registration has been made and the
// destructor must undo it.
int NetworkGame::Initialise() {
    m_reserved = 0;
    m_frozen = false;
    int first_error = 0;
    auto note = [&first_error](int result) {
        if (result != 0 && first_error == 0) first_error = result;
    };
    if (qv_DataDist_GetState() == kQvNetStateStopped) note(qv_DataDist_Init());
    const int installed = InstallProviders();
    if (installed != kQvNetErrGeneric) note(installed);  // 123: installed already
    note(qv_NetSync_Init());
    note(RegisterNotifications());
    if (Transport()->RegistrationResult() != 0) note(Transport()->RegistrationResult());
    NetworkProperties::Register(this, Transport());
    if (!m_heartBeat) m_heartBeat = std::make_unique<CNetworkHeartBeat>();
    if (!m_disconnections) m_disconnections = std::make_unique<CNetworkDisconnections>(kQvDisconnectTimeoutMs);
    // A repeated call replaces the property set, so its values are lost, while the heart-beat and
    // the disconnection check from the first call are kept.
    m_properties = std::make_unique<NetworkProperties>(static_cast<std::uint16_t>(kNetGameOwnSetOwner));
    m_properties->SetDelegate(this);
    qv_Migration_SetFlags(kQvMigrationFlagAllowed);
    m_initialised = true;
    return first_error;
}

// An alias that does not resolve is skipped rather than reported, so the result is 0 in either
// case.
int NetworkGame::RegisterNotifications() {
    for (const ForwarderRow& row : kForwarders) {
        if (qv_NetMessage_ResolveAlias(row.alias) < 0) continue;  // a notification this layer does not post
        qv_NetMessage_SetHandler(row.alias, row.handler);
    }
    return 0;
}

NetworkPropertiesTransport* NetworkGame::GetTransport() { return Transport(); }

int NetworkGame::InstallProviders() { return InstallLocalNetworkProvider(); }

void NetworkGame::RegisterScripting(CMenuSystemWrapper* host) {
    m_host = host;
    // The script classes join the host's state through RegisterLuaClasses, and the game's own set reaches
    // the menus as their extra container: the game does both with the host (this library sits below the
    // menus).
}

// ---- state and properties ----

void NetworkGame::SetState(int state) {
    // All state changes here go through this method; a direct write to m_state would leave
    // network_state showing the old value.
    m_state = state;
    SetGlobalS32(kNetworkState, state);
}

// Joined, enumerating, leaving and kicked do not count as busy, so StopNetworkConnection and
// OnHostLost still act in those states.
bool NetworkGame::IsBusy() const {
    return m_state == kNetGameMigrating || m_state == kNetGameHosting || m_state == kNetGameJoining;
}

bool NetworkGame::ManagesSession() { return qv_DataDist_GetState() == kQvNetStateInSession && qv_DataDist_IsHost(); }

// This is the published flag, not the layer's state: it stays true through a host migration, when
// the old session is already being left.
bool NetworkGame::IsInNetworkSession() const { return GetGlobalBool(kInSession); }
bool NetworkGame::IsInNetworkGame() const { return GetGlobalBool(kInGame); }
void NetworkGame::SetInNetworkGame(bool value) { SetGlobalBool(kInGame, value); }
void NetworkGame::SetMatchmakingState(int value) { SetGlobalS32(kMatchmakingState, value); }
void NetworkGame::ResetMatchmaking() { SetGlobalS32(kMatchmakingState, -1); }

// Keeps only the latest failure. A new host or join sets the code back to 0 but not the text, so
// the code tells whether the text applies.
void NetworkGame::ReportError(int code) {
    QV_ASSERT_MSG(code != 0, "an error report carries the failed operation's non-zero code: 0 is success");
    SetGlobalS32(kErrorCode, code);
    SetGlobalString(kErrorText, qv_NetGame_ErrorText(code).c_str());
}

void NetworkGame::RefreshPlayers() { MarkGlobal(kPlayerRefresh); }

void NetworkGame::FillSessionDefaults(NetworkSessionDesc& description) {
    description.maxMembers = 6;
    description.maxPlayers = 6;
    description.currentMaxPlayers = 6;
    description.SetName(qvWin_GetComputerName());
}

// Stored twice because OnPropertyChanged receives only the hashed key and needs the name back to
// write to the session.
void NetworkGame::RegisterSessionProperty(const std::string& name) {
    m_sessionProperties.insert(name);
    m_sessionPropertyNames[qv_String_Crc32OrZero(name.c_str())] = name;
}

// The name stays in the key map, which is why OnPropertyChanged also looks in the set before it
// copies a value.
void NetworkGame::UnregisterSessionProperty(const std::string& name) { m_sessionProperties.erase(name); }

void NetworkGame::FreezePropertyKey(CZorvPropertyIndex key) { m_frozenKeys.insert(key); }

// One callback per key: a later bind replaces the earlier one, and binding an empty function turns
// the callback off.
void NetworkGame::BindPropertyCallback(CZorvPropertyIndex key, std::function<void(CZorvPropertyIndex)> callback) {
    m_callbacks[key] = std::move(callback);
}

// ---- the property sets' delegate ----

bool NetworkGame::IsPropertyBlocked(CZorvPropertyIndex key) {
    // While a migration or a leave runs inside a session, all keys are blocked. Otherwise a key is
    // blocked only if it is in the frozen set and m_frozen is on, so either one alone has no
    // effect.
    if ((qv_Migration_IsActive() || m_state == kNetGameLeaving) && IsInNetworkSession()) return true;
    return m_frozen && m_frozenKeys.count(key) != 0;
}

// The owner plays no part: a player's set follows the same rule as the game's own.
bool NetworkGame::ShouldIgnore(CZorvPropertyIndex key, std::uint16_t /*owner*/) { return IsPropertyBlocked(key); }

void NetworkGame::OnPropertyChanged(CZorvPropertyIndex key, std::uint16_t owner, const CZorvProperty& property) {
    // A change in any other owner's set only raises the mark; session copies and callbacks belong
    // to the game's own set.
    if (owner != kNetGameOwnSetOwner) {
        MarkGlobal(kPlayerPropertyChanged);
        return;
    }
    // Both the published flag and the layer's state are asked, because the flag can outlast the
    // layer's session during a migration. The callback below runs whether or not the value was
    // copied.
    const auto named = m_sessionPropertyNames.find(key);
    if (named != m_sessionPropertyNames.end() && m_sessionProperties.count(named->second) && IsInNetworkSession() &&
        qv_DataDist_GetState() == kQvNetStateInSession) {
        if (NetworkSession* session = qv_DataDist_GetSession()) session->SetProperty(named->second, property, true);
    }
    const auto bound = m_callbacks.find(key);
    if (bound != m_callbacks.end() && bound->second) bound->second(key);
}

// ---- the frame ----

void NetworkGame::Update(float /*seconds*/) {
    if (qv_DataDist_GetState() > kQvNetStateStarted) {
        // Skipped while leaving: OnHostLost does not treat leaving as busy, so a silent host could
        // otherwise start a migration of a session this machine is giving up.
        if (qv_DataDist_GetState() == kQvNetStateInSession && m_state != kNetGameLeaving) {
            if (m_heartBeat) m_heartBeat->Update();
            if (m_disconnections) m_disconnections->Update(*this);
        }
        // m_state is read after the disconnection check, so a host lost above can already be
        // polled as leaving in this same frame.
        switch (m_state) {
            case kNetGameMigrating: qv_Migration_Update(); break;
            case kNetGameHosting: PollHosting(); break;
            case kNetGameEnumerating: PollEnumerating(false); break;
            case kNetGameJoining: PollJoining(); break;
            case kNetGameJoined: PollJoined(); break;
            case kNetGameStopping:
                // Idle comes before the stop because the stop still receives messages, and
                // handlers such as OnPlayerDestroyed look at the state.
                SetState(kNetGameIdle);
                StopNetworkConnection();
                break;
            case kNetGameLeaving:
            case kNetGameKicked: PollLeaving(); break;
            default: break;
        }
        // Asked again because the poll above may have closed the connection; there is then nothing
        // to flush, and the sync flag falls to false below.
        if (qv_DataDist_GetState() > kQvNetStateStarted) {
            qv_DataDist_Flush(kQvNetFlushEverything);
            qv_DataDist_Receive();
            SetGlobalBool(kInSync, qv_DataDist_GetState() == kQvNetStateInSession && IsGameReadyToStart());
            if (m_matchmakingReset) ResetMatchmaking();
            return;
        }
    }
    SetGlobalBool(kInSync, false);
}

// ---- connection ----

int NetworkGame::StartNetworkConnection() {
    // Starting twice is harmless: an open connection returns 0 and keeps its provider. Otherwise
    // the first enabled provider is taken, so with a disabled one, A and B in that order, A is
    // attached; if that fails, its error is returned and B is not tried.
    if (IsBusy()) return kQvNetErrGeneric;
    if (m_connectionOpen) return 0;
    m_provider = nullptr;
    for (int i = 0; i < qv_DataDist_GetProviderCount(); ++i) {
        const qvSessionProvider* p = qv_DataDist_GetProvider(i);
        if (!p || p->disabled) continue;
        m_provider = p;
        break;
    }
    if (!m_provider) return kNetGameNoProvider;
    const int result = qv_DataDist_AttachTransport(m_provider);
    if (result != 0) {
        m_provider = nullptr;
        return result;
    }
    m_connectionOpen = true;
    return 0;
}

void NetworkGame::StopNetworkConnection() {
    // Does nothing while hosting, joining or migrating: the connection stays open and the caller
    // gets no sign of it, so those operations must end first.
    if (IsBusy()) return;
    m_reserved = 0;
    float countdown = kNetGameStopFlushSeconds;
    // Ends when the layer goes down, nothing is pending, the countdown runs out or 10000 turns
    // have passed. The countdown is tested last, so it ticks only while messages are pending.
    for (int turns = 0; turns < kStopFlushTurns && qv_DataDist_GetState() > kQvNetStateStarted &&
                        qv_Guarantee_Pending() > 0 && !qv_CountdownTimer_Tick(countdown);
         ++turns) {
        qv_DataDist_Flush(kQvNetFlushEverything);
        qv_DataDist_Receive();
    }
    if (m_connectionOpen) {
        qv_DataDist_Close();
        m_connectionOpen = false;
    }
    m_provider = nullptr;
}

// ---- finding sessions ----

void NetworkGame::ForgetSessionList() {
    // m_sessionList points into the sessions released here, so it must be cleared along with them.
    for (NetworkSession* s : m_heldSessions) s->Release();
    m_heldSessions.clear();
    m_sessionList = nullptr;
}

// Needs the idle state and no current session. The first poll is made at once; a return of 0 means
// that the search has finished, not that it succeeded, and the outcome goes to
// OnEnumerationCompleted.
int NetworkGame::EnumerateSessions(int flags) {
    if (m_state != kNetGameIdle || IsInNetworkSession()) return kNetGameNoProvider;
    SetState(kNetGameEnumerating);
    ForgetSessionList();
    m_enumerationFlags = static_cast<std::uint32_t>(flags);
    PollEnumerating(true);
    return m_state == kNetGameEnumerating ? kQvNetErrStillRunning : 0;
}

void NetworkGame::PollEnumerating(bool first) {
    NetworkSession* list = nullptr;
    // The preset error ends the search when the layer is not running, instead of leaving the state
    // at enumerating for good.
    int result = kQvNetErrWrongState;
    if (qv_DataDist_GetState() > kQvNetStateStarted)
        result = qv_DataDist_Enumerate(&list, static_cast<int>(m_enumerationFlags));
    if (result == kQvNetErrStillRunning) return;
    // Idle is set before the completion call, so a handler that starts another search is not
    // refused for the state.
    SetState(kNetGameIdle);
    if (result == 0) {
        // The entries are the provider's until its next hand-over; the list keeps them alive while it is
        // shown, so a join from it never reads a freed session.
        for (NetworkSession* s = list; s; s = s->next) {
            s->AddRef();
            m_heldSessions.push_back(s);
        }
        m_sessionList = list;
    }
    // A failure in the first poll is not published as a global error; it reaches only
    // OnEnumerationCompleted.
    if (!first && result != 0) ReportError(result);
    OnEnumerationCompleted(result);
}

// ---- hosting ----

int NetworkGame::HostSession(const NetworkSessionDesc& description) {
    qv_NetSync_Reset();  // a new session starts with no lost time
    SetState(kNetGameHosting);
    SetGlobalBool(kHostMigrated, false);
    SetGlobalS32(kPlayerTransferred, 0);
    SetGlobalS32(kErrorCode, 0);
    const int result = qv_DataDist_Host(&description);
    // The state stays at hosting, and PollHosting finishes the job from Update.
    if (result == kQvNetErrHostInProgress) return result;
    SetState(kNetGameIdle);
    if (result != 0) {
        SetGlobalBool(kInSession, false);
        ReportError(result);
        OnHostCompleted(result);
        return result;
    }
    SetGlobalBool(kInSession, true);
    OnHostCompleted(0);
    return 0;
}

// Ends a slow host call exactly as HostSession ends one that finishes at once; a change to one
// ending belongs in the other too.
void NetworkGame::PollHosting() {
    const int result = qv_DataDist_ContinueHost();
    if (result == kQvNetErrHostInProgress) return;
    SetState(kNetGameIdle);
    if (result != 0) {
        SetGlobalBool(kInSession, false);
        ReportError(result);
        OnHostCompleted(result);
        return;
    }
    SetGlobalBool(kInSession, true);
    OnHostCompleted(0);
}

int NetworkGame::StartNetworkGame() {
    NetworkSessionManager* manager = CreateSessionManager();
    NetworkSession* made = manager ? manager->CreateSession() : nullptr;
    if (!made) return kQvNetErrOutOfMemory;
    // The defaults first: they may set session properties themselves (the game's data version), and
    // the copy must carry those values, not the ones from before.
    FillSessionDefaults(*made);
    // Goes through registered names only. Where there is no value, the description keeps what the
    // defaults gave it.
    for (const std::string& name : m_sessionProperties) {
        CZorvProperty* value = m_properties ? m_properties->GetProperties().getProperty(qv_String_Crc32OrZero(name.c_str()))
                                            : nullptr;
        if (value) made->SetProperty(name, *value, true);
    }
    qv_Migration_ResetAll();
    const int result = HostSession(*made);
    // The layer keeps its own copy of the description; the properties travel with the hosted session.
    if (NetworkSession* hosted = qv_DataDist_GetSession(); hosted && (result == 0 || result == kQvNetErrHostInProgress)) {
        // Done for a host call still in progress too, because PollHosting does not copy properties
        // when it ends.
        for (const auto& [name, value] : made->GetProperties()) hosted->SetProperty(name, value, true);
    }
    made->Release();
    return result;
}

// ---- joining ----

int NetworkGame::JoinSession(const NetworkSessionDesc& session) {
    qv_Migration_ResetAll();
    // The host sends its whole set to a new member (OnMemberJoined), so values from an earlier
    // session must be gone before those arrive.
    if (m_properties) m_properties->Clear();
    SetGlobalS32(kErrorCode, 0);
    qv_NetSync_Reset();
    SetState(kNetGameJoining);
    SetGlobalBool(kHostMigrated, false);
    SetGlobalS32(kPlayerTransferred, 0);
    // Armed here but ticked only in PollJoined, so time spent in PollJoining does not use it up.
    m_joinTimer = kNetGameJoinSeconds;
    const int result = qv_DataDist_Join(&session);
    if (result == kQvNetErrJoinInProgress) return result;
    if (result == 0) {
        // Joined at once: the host's own record is still to come, as after a joining poll.
        SetState(kNetGameJoined);
        return 0;
    }
    // A join refused at once ends like one refused later: the menus hear of it.
    SetState(kNetGameIdle);
    ReportError(result);
    OnJoinCompleted(result);
    return result;
}

// Success leads to joined, not idle: the session flag and OnJoinCompleted(0) wait until PollJoined
// sees the host's member record.
void NetworkGame::PollJoining() {
    const int result = qv_DataDist_ContinueJoin();
    if (result == kQvNetErrJoinInProgress) return;
    if (result != 0) {
        SetState(kNetGameIdle);
        ReportError(result);
        OnJoinCompleted(result);
        return;
    }
    SetState(kNetGameJoined);
}

void NetworkGame::PollJoined() {
    // The timer is tested before the host record, so a record that arrives in the frame where the
    // time runs out still counts as a failed join.
    if (qv_CountdownTimer_Tick(m_joinTimer)) {
        SetState(kNetGameIdle);
        ReportError(kNetGameErrJoinFailure);
        OnJoinCompleted(kNetGameErrJoinFailure);
        // Replaces the idle state set above with leaving, so Update keeps polling until the layer
        // has let go of the session.
        LeaveSessionQuietly();
        return;
    }
    if (qv_DataDist_GetHostMember()) {
        SetState(kNetGameIdle);
        SetGlobalBool(kInSession, true);
        OnJoinCompleted(0);
    }
}

// ---- leaving ----

void NetworkGame::FinishLeave(int result, bool fromPoll) {
    if (result == 0) qv_Migration_Reset();
    // Leaving the old session can be part of a migration, and the players are then still in a
    // network session as far as the menus know.
    if (!m_hostMigrating && !qv_NetNal_IsMigrationPending()) SetGlobalBool(kInSession, false);
    if (!fromPoll || result == 0) OnLeaveCompleted(result);
    SetGlobalBool(kHostMigrated, false);
    if (fromPoll) SetState(kNetGameIdle);
}

void NetworkGame::LeaveSession() {
    ResetMatchmaking();
    int result = 0;
    // With no transport attached there is nothing to leave, so the result stays 0 and the leave
    // completes at once as a success.
    if (qv_DataDist_GetState() >= kQvNetStateAttached) result = qv_DataDist_LeaveStep();
    if (result == kQvNetErrLeaveInProgress) {
        SetState(kNetGameLeaving);
        SetGlobalBool(kHostMigrated, false);
        return;
    }
    FinishLeave(result, false);
}

void NetworkGame::PollLeaving() {
    // Read before the step, which may itself end the session. A wrong-state error then means
    // "already left" only if there was no session beforehand; with one, it stays an error.
    const bool wasInSession = qv_DataDist_GetState() == kQvNetStateInSession;
    int result = qv_DataDist_LeaveStep();
    if (result == kQvNetErrLeaveInProgress) return;
    // A session that ended under the leave (its closing notice, an earlier step) is left all the same.
    if (result == kQvNetErrWrongState && !wasInSession) result = 0;
    FinishLeave(result, true);
}

void NetworkGame::LeaveSessionQuietly() {
    SetState(kNetGameLeaving);
    // The result can be dropped because PollLeaving steps again. If this step already finished the
    // leave, a wrong-state answer there is turned into 0 and OnLeaveCompleted follows from the
    // poll.
    if (qv_DataDist_GetState() >= kQvNetStateAttached) qv_DataDist_LeaveStep();
    m_gameRunning = false;
    SetGlobalBool(kHostMigrated, false);
}

void NetworkGame::OnHostLost() {
    // The disconnection check calls this each frame while the host is silent; once
    // OnMigrationStarted has set the migrating state, further calls end here.
    if (IsBusy()) return;
    if (qv_Migration_IsAllowed(qv_Migration_CountCandidates(false))) {
        qv_Migration_Begin();
        return;
    }
    // No migration is possible, so the session is given up. The state is leaving before
    // OnConnectionLost runs, and PollLeaving completes the rest.
    if (qv_DataDist_GetState() >= kQvNetStateAttached && qv_DataDist_LeaveStep() == 0) qv_Migration_Reset();
    SetState(kNetGameLeaving);
    OnConnectionLost();
}

void NetworkGame::BeginGamePeriod() {
    if (!ManagesSession()) return;
    // One reading serves both the local game start and the notice to the members, so the two
    // cannot differ. m_gameRunning is not set here but in OnGamePeriodStarted.
    const std::int32_t start = qv_NetSync_GetNetworkTime();
    qv_NetSync_SetGameStart(start);
    qv_DataDist_StartGamePeriod(static_cast<std::uint32_t>(start), nullptr);
}

void NetworkGame::EndGamePeriodIfRunning() {
    // m_gameRunning goes false in OnGamePeriodEnded, not here. On a client this does nothing, as
    // only the host may end the period.
    if (ManagesSession() && m_gameRunning) qv_DataDist_EndGamePeriod(nullptr, 0);
}

// ---- session notifications ----

int NetworkGame::OnPlayerCreated(qvNetDelivery*) {
    RefreshPlayers();
    return 0;
}

int NetworkGame::OnPlayerDestroyed(qvNetDelivery* d) {
    const NetworkPlayer* player = qv_NetNotify_FindPlayer(BodyU32(d, 4));
    // Only a kick of this machine's own player matters, and only when idle, so an operation under
    // way keeps its state. Update then polls kicked like leaving.
    if (player && player->IsLocal() && (player->flags & kQvPlayerKicked) && m_state == kNetGameIdle)
        SetState(kNetGameKicked);
    RefreshPlayers();
    return 0;
}

int NetworkGame::OnPlayerLeaving(qvNetDelivery*) {
    RefreshPlayers();
    return 0;
}

int NetworkGame::OnMemberJoined(qvNetDelivery* d) {
    if (!ManagesSession()) return 0;
    qvNetMember* member = qv_NetNotify_FindMember(BodyU32(d, 4));
    // The host's own record is skipped, since it holds these values already; a remote member needs
    // the full property set and the lost time to match the host.
    if (!member || (member->flags & kQvNetMemberLocal)) return 0;
    if (m_properties) m_properties->SendAll(member->id);
    qv_NetSync_SendLostTime(member);
    return 0;
}

int NetworkGame::OnMemberLeft(qvNetDelivery*) {
    // left out(dynamics): the networked objects the member owned go to the session host (to no one while
    // a migration runs); the networked objects keep no owning member (they are the pool's numbered bodies,
    // which every machine simulates), and the dynamics give them none.
    return 0;
}

int NetworkGame::OnSessionClosed(qvNetDelivery*) {
    // During a migration the old session is expected to close, so the session flag and the
    // properties are kept for its successor.
    if (m_hostMigrating || qv_NetNal_IsMigrationPending()) return 0;
    SetGlobalBool(kInSession, false);
    // Called before the set is cleared, so a handler can still read the session's last values.
    OnSessionEnded();
    if (m_properties) m_properties->Clear();
    return 0;
}

int NetworkGame::OnGamePeriodStarted(qvNetDelivery* d) {
    qv_NetMessage_ClearStats();
    // Set before OnGameStarted, so that code called from there finds the game running and random
    // seeding can already use the network clock.
    m_gameRunning = true;
    OnGameStarted(BodyU32(d, 4));
    return 0;
}

int NetworkGame::OnGamePeriodEnded(qvNetDelivery* d) {
    SetState(kNetGameIdle);
    m_gameRunning = false;
    // The result data follows the first 4 bytes: a delivery of 10 bytes passes on 6, one of 4
    // passes null and 0. The pointer leads into the delivery itself, not to a copy.
    if (d && d->header && d->size > 4) {
        OnGameEnded(d->header + 4, d->size - 4);
    } else {
        OnGameEnded(nullptr, 0);
    }
    return 0;
}

int NetworkGame::OnArbitrationStarted(qvNetDelivery*) { return 0; }
int NetworkGame::OnArbitrationEnded(qvNetDelivery*) { return 0; }

int NetworkGame::OnMigrationStarted(qvNetDelivery*) {
    // m_hostMigrating is what makes FinishLeave and OnSessionClosed keep the session flag. If
    // migration is not allowed, the one just begun is reset and the state stays as it was.
    if (IsHostMigrationAllowed()) {
        SetState(kNetGameMigrating);
        m_hostMigrating = true;
        SetGlobalBool(kHostMigrating, true);
    }
    else qv_Migration_Reset();
    return 0;
}

int NetworkGame::OnMigrationEnded(qvNetDelivery*) {
    SetState(kNetGameIdle);
    m_hostMigrating = false;
    SetGlobalBool(kHostMigrating, false);
    // Read before the reset at the end, and handed to OnMigrationFinished while the migration's
    // data still stands.
    const int migrationState = qv_Migration_GetState();
    if (migrationState == kQvMigrationSuccessful && qv_DataDist_IsHost()) {
        // left out(dynamics): the networked objects' time stamps re-based on the new host; the networked
        // objects keep no time stamps of their own to re-base.
        qv_NetSync_AddLostTime(0);
        SetGlobalBool(kHostMigrated, true);
        // Marked explicitly as well, so the event is signalled whatever value the property held
        // before.
        MarkGlobal(kHostMigrated);
    }
    OnMigrationFinished(migrationState);
    qv_Migration_Reset();
    return 0;
}

int NetworkGame::OnPlayerCreateFailed(qvNetDelivery*) { return 0; }

int NetworkGame::OnPlayerTransferred(qvNetDelivery*) {
    MarkGlobal(kPlayerTransferred);
    return 0;
}

}  // namespace QV

// A property without a type counts as not found, as do a null name and a missing game. The pointer
// belongs to the game's own set and must not be kept past a new Initialise or the game's end.
const CZorvProperty* qv_NetGame_FindProperty(const char* name) {
    QV::NetworkGame* game = QV::NetworkGame::Instance();
    QV::NetworkProperties* own = game ? game->GetProperties() : nullptr;
    const CZorvProperty* p = own && name ? own->GetProperties().findProperty(qv_String_Crc32OrZero(name)) : nullptr;
    return p && p->getType() != kQvPropertyType_None ? p : nullptr;
}

std::string qv_NetGame_ErrorText(int code) {
    switch (code) {
        case QV::kNetGameErrNoResponse: return "No Response";
        case QV::kNetGameErrJoinFailure: return "Join failure";
        case kQvNetErrNoPlayerSlot: return "DD failure";
        case kQvNetErrWrongState: return "Invalid DD run level";
        case QV::kNetGameErrJoinRefused: return "Join failure";
        default: break;
    }
    // Unlisted codes show their number. The longest text is 10 characters plus 11 for -2147483648
    // and the terminator, 22 in all, so it fits in 32.
    char text[32];
    std::snprintf(text, sizeof text, "QV Errror %d", code);  // the spelling players have always seen
    return text;
}
